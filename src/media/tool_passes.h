#pragma once
// The short passes some picture and sound tools need before a conversion is planned: the black
// bars found for an automatic crop, the sound measured for loudness normalisation, the subtitles
// to draw checked. Their findings go into the output options, so the plan stays pure.

#include "media/records.h"

#include <functional>
#include <string>

namespace zemlo::media {

struct ToolPassHooks {
    std::function<bool()> stop;
    std::function<void(int level, const std::string&)> log;
};

// Empty when the conversion can go on (a tool that finds nothing to do leaves the picture or
// sound as it is, with a log line); otherwise why the file cannot be converted.
std::string runToolPasses(TOutputOptions& options, const std::string& source, const ToolPassHooks& hooks);

} // namespace zemlo::media
