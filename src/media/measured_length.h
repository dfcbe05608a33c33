#pragma once
// How long a file plays when its container does not say, or FFmpeg only guessed it from the bit
// rate (raw MPEG video streams, MP3 without a header frame): read from the timestamps of every
// packet to the end of the file, without decoding, which takes a fraction of a second for most
// files. Bounded in time and interruptible, so a huge or stalled file gives up instead.

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zemlo::media {

struct MeasuredLength {
    int64_t durationUs = -1;            // -1: not measured (no timestamps, broken off, too long)
    std::vector<int64_t> streamsUs;     // per stream of the file, -1 where it had no timestamps
};

constexpr std::chrono::milliseconds kLengthMeasureBudget{8000};

// True when the opened file's length is missing or only an estimate from its bit rate.
bool lengthNeedsMeasuring(const AVFormatContext* fmt);

// Reads the rest of fmt's packets. fmt is used up: nothing is left to read afterwards.
MeasuredLength measureLength(AVFormatContext* fmt, const std::function<bool()>& stop,
                             std::chrono::milliseconds budget = kLengthMeasureBudget);

// The same on a file opened for the purpose, with the demuxer already known (nullptr: detect).
MeasuredLength measureFileLength(const std::string& path, const AVInputFormat* format,
                                 const std::function<bool()>& stop,
                                 std::chrono::milliseconds budget = kLengthMeasureBudget);

} // namespace zemlo::media
