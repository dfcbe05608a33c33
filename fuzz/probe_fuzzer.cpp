// The input is a media file of any kind, damaged or not. Probing must fail cleanly or describe it.

#include "check.h"
#include "fuzz_support.h"
#include "media/av_probe.h"

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

using zemlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Logging is silenced once per process by the static's initializer.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;

    const auto path = zemlo::fuzz::writeInput("input", data, size);
    zemlo::media::TAVProbe probe;
    // A refusal is accepted, but only if it comes with a message.
    if (!probe.LoadFile(path.string())) {
        check(!probe.LastErrMsg().empty(), "a failed probe gives no reason");
        return 0;
    }
    check(probe.FileSize() == int64_t(size), "the probed size is not the file's size");
    const auto& streams = probe.Streams();
    // At least one kind of stream must be found. Each best index must lie below the stream count,
    // and a negative index is allowed for the kind that is absent.
    check(probe.BestVideoStream() >= 0 || probe.BestAudioStream() >= 0, "a loaded file without audio or video");
    check(probe.BestVideoStream() < int(streams.size()) && probe.BestAudioStream() < int(streams.size()),
          "a best stream outside the stream list");
    const std::string text = probe.FileInfoText();
    check(!text.empty(), "a loaded file without a description");
    return 0;
}
