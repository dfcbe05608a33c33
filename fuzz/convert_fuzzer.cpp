// The input is a source file of any kind, damaged or not, converted with a small preset for at
// most a few seconds. Whatever happens, the source stays as it was, a conversion reported as
// finished leaves a non-empty output, and one that failed or was stopped leaves nothing behind.

#include "check.h"
#include "fuzz_support.h"
#include "media/host_queue.h"
#include "media/ff_engine.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using zemlo::fuzz::check;
using namespace zemlo::media;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(3);
// A stop should end a conversion well within a second; this leaves room for sanitizers and a busy
// machine.
constexpr auto kStopBound = std::chrono::seconds(5);

TOutputOptions tinyPreset()
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.FrameSize = *TFrameSize::pixels(64, 48);
    o.FrameRate = "5";
    o.VideoBitrate = 50000;
    o.AudioCodec = "pcm_s16le";
    o.AudioSampleRate = 8000;
    o.AudioChannels = 1;
    return o;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;

    zemlo::fuzz::clearScratch();
    const fs::path source = zemlo::fuzz::writeInput("source.bin", data, size);
    const fs::path outDir = zemlo::fuzz::scratchDir() / "out";
    fs::create_directory(outDir);
    const fs::path output = outDir / "output.avi";

    TPumpedQueue dispatcher;
    std::vector<TTerminateInfo> ends;
    bool batchDone = false;
    {
        TFFEngine engine(dispatcher);
        engine.SetOnTerminate([&](const TTerminateInfo& t) {
            ends.push_back(t);
            if (t.TaskIndex < 0)
                batchDone = true;
        });
        const int task = engine.AddTask(source.string());
        if (task < 0)
            return 0; // not a source the program would list
        if (!engine.SetOutputFile(task, output.string(), tinyPreset()))
            zemlo::fuzz::propertyFailed("the output was refused: " + engine.LastErrMsg());
        check(engine.Start(1), "the batch did not start: " + engine.LastErrMsg());

        const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
        while (!batchDone && std::chrono::steady_clock::now() < deadline)
            dispatcher.waitAndPump(20);
        if (!batchDone) {
            const auto stopAsked = std::chrono::steady_clock::now();
            engine.Stop(true);
            const auto took = std::chrono::steady_clock::now() - stopAsked;
            check(took < kStopBound, "a stop took " +
                                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                                         " ms");
        }
        check(batchDone, "the batch did not end after a stop");
    }

    check(ends.size() == 2 && ends[0].TaskIndex == 0 && ends[1].TaskIndex < 0,
          "not one termination for the task followed by the batch's");
    const TTerminateInfo& end = ends[0];
    check(readAll(source) == std::string(reinterpret_cast<const char*>(data), size), "the source was changed");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outDir))
        left.push_back(entry.path().filename().string());
    if (end.Finished && !end.Exception) {
        check(fs::is_regular_file(output) && fs::file_size(output) > 0,
              "reported as finished without an output");
        check(left.size() == 1, "files left beside the output: " + std::to_string(left.size()));
    } else {
        check(!end.Exception || !end.ExceptionMsg.empty(), "a failure without a reason");
        check(left.empty(), "a failed or stopped conversion left " + (left.empty() ? "" : left.front()));
    }
    return 0;
}
