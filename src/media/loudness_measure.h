#pragma once
// The first of loudness normalisation's two passes: the kept part of a source's sound measured
// with ebur128 (integrated loudness, loudness range, true peak), as the output will carry it.

#include "media/records.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zemlo::media {

struct LoudnessRequest {
    std::string path;
    int64_t startUs = 0;   // the kept part of the source
    int64_t lengthUs = -1; // -1: to the end
    int channels = -1;     // the output's channel count when it differs from the source's; -1: as is
    int maxSeconds = 300;
    std::function<bool()> stop{};
};

// Not valid when the source has no sound to read, the pass was broken off, or the sound is
// silence (nothing to bring up).
TLoudnessMeasure measureLoudness(const LoudnessRequest& request);

// The filters that bring a measured sound to `targetLufs` with its true peak under `truePeakDb`:
// loudnorm's one gain where the peaks allow it, otherwise the gain with a limiter on the peaks.
std::string loudnessFilters(const TLoudnessMeasure& measured, double targetLufs, double truePeakDb);

} // namespace zemlo::media
