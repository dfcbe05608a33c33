/*
 * Builds the private options that cap the thread pools of x265 and SVT-AV1. It also merges option
 * lists, joining values of "-params" keys with ':' instead of replacing them.
 */
#include "media/encoder_threads.h"

#include <algorithm>

namespace zemlo::media {

namespace {

bool isParameterList(const std::string& key)
{
    constexpr std::string_view suffix = "-params";
    // The key must be longer than the suffix, so "-params" on its own does not count as a list.
    return key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

EncoderOptions encoderThreadOptions(const std::string& encoder, int threads)
{
    if (threads < 1)
        return {};
    if (encoder == "libx265") {
        // Frame threads each hold whole pictures; beyond two they buy little when other
        // conversions already keep the cores busy.
        const int frameThreads = threads >= 4 ? 2 : 1;
        return {{"x265-params", "pools=" + std::to_string(threads) + ":frame-threads=" + std::to_string(frameThreads)}};
    }
    if (encoder == "libsvtav1")
        return {{"svtav1-params", "lp=" + std::to_string(threads)}};
    return {};
}

void mergeEncoderOptions(EncoderOptions& options, const EncoderOptions& more)
{
    for (const auto& entry : more) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        // Only the first entry with the key is changed.
        const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == key; });
        if (it == options.end())
            options.emplace_back(key, value);
        else if (isParameterList(key) && !it->second.empty())
            it->second += ":" + value;
        else
            it->second = value;
    }
}

} // namespace zemlo::media
