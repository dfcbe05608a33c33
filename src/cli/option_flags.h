#pragma once
// The convert options that choose an entry of one of the six lists.

#include "catalogue/tables.h"

namespace zemlo::cli {

struct OptionFlag {
    const char* flag; // long option name
    catalogue::OptionKind kind;
};

inline constexpr OptionFlag kOptionFlags[] = {
    {"resolution", catalogue::OptionKind::Resolution},     {"video-bitrate", catalogue::OptionKind::VideoBitrate},
    {"frame-rate", catalogue::OptionKind::FrameRate},      {"audio-bitrate", catalogue::OptionKind::AudioBitrate},
    {"sample-rate", catalogue::OptionKind::SampleRate},    {"aspect", catalogue::OptionKind::Aspect},
};

} // namespace zemlo::cli
