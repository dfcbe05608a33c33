#pragma once
// The current settings: the parameters of the last preset applied plus the user's six choices,
// held until they become a new row's output options.

#include <cstdint>
#include <string>

namespace zemlo::catalogue {

struct CurrentSettings {
    std::string Video_OutPutFileName;   // composed output path
    std::string Video_AddFileName;      // source being added; set by the adding code, never reset
    std::string Video_FileExt;          // extension recorded for the row (column 15)
    std::string Video_AudioChannels;
    std::string Video_AudioSampleRate;  // hertz, "AUTO" or empty
    std::string Video_FrameSize;        // "320*240" or empty (keep)
    std::string Video_FrameRate;
    std::string Video_NormType;         // "PAL", "NTSC" or empty
    std::string Video_VideoFilters;
    std::string Video_AudioVolume = "256"; // "256" means unchanged
    std::string Video_FrameAspectRatio; // "4:3", "16:9", "37:20", "47:20" or empty
    std::string Video_VideoCodec;
    std::string Video_AudioCodec;
    std::string Video_FileFormat;
    std::string Video_TargetType;       // "vcd", "svcd", "dvd" or empty
    std::string Video_VideoTag;
    int32_t Video_VideoBitrate = -1;    // bit/s; -1 not set, -1000 no explicit value
    int32_t Video_AudioBitrate = -1;
    bool Video_DisableVideo = false;
};

} // namespace zemlo::catalogue
