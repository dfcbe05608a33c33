#pragma once
// The VCD, SVCD and DVD settings, with the same numbers as FFmpeg's own tools use.

#include "media/records.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <string>

namespace zemlo::media {

struct DiscTarget {
    std::string muxer;
    std::string videoEncoder;
    std::string audioEncoder;
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};
    int gopSize = 0;
    int videoBitrate = 0;
    int videoMaxRate = 0;
    int videoMinRate = 0;
    int videoBufSize = 0; // bits
    int audioBitrate = 0;
    int audioSampleRate = 0;
    int audioChannels = 0; // 0: keep the source's
    int packetSize = 0;
    int muxRate = 0;       // bits per second, 0: muxer default
    double muxPreload = 0; // seconds, 0: muxer default
    bool forceYuv420p = false;
    bool scanOffset = false;
};

enum class TvNorm { Pal, Ntsc };

// Settings of a target; type must not be ttIgnore.
DiscTarget discTarget(TOptionTargetType type, TvNorm norm);

// The norm for ntAuto from the source's frame rate. A rate that says nothing (or no video) gives
// PAL, and *why is set to a sentence for the log.
TvNorm normFromFrameRate(AVRational sourceRate, std::string* why);

TvNorm resolveNorm(TOptionNormType type, AVRational sourceRate, std::string* why);

} // namespace zemlo::media
