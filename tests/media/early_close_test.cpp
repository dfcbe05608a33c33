// Conversions broken off part-way with the encoders that keep frames in flight: the stop takes
// effect, nothing is left behind, and no encoder's clean-up waits for ever.

#include "media/transcoder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;

TEST(EarlyClose, StoppingPartWayThroughEndsEveryEncoder)
{
    const fs::path source = test::makeFixture(
        "clip_320x240_4s_early_close.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
        "-ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
    const struct {
        const char* file;
        const char* video;
        const char* audio;
    } cases[] = {
        {"out.mkv", "libsvtav1", "libopus"},
        {"out.mkv", "libx265", "libopus"},
        {"out.webm", "libvpx-vp9", "libopus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        test::TempDir dir;
        TranscodeRequest request;
        request.taskIndex = 0;
        request.input.FileName = source.string();
        request.output.FileName = (dir.path() / c.file).string();
        request.output.VideoCodec = c.video;
        request.output.AudioCodec = c.audio;
        request.output.VideoQuality = 35;
        request.tasksAtOnce = 2;
        std::atomic<int> reports{0};
        TranscodeHooks hooks;
        hooks.progressIntervalMs = [] { return 1; };
        hooks.progress = [&](const TProgressInfo&) { ++reports; };
        // Stop once some frames have gone through, the encoder holding more.
        hooks.stopRequested = [&] { return reports.load() > 3; };
        const TranscodeResult result = transcode(request, hooks);
        EXPECT_EQ(result.outcome, TranscodeOutcome::Stopped) << result.message;
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

} // namespace
} // namespace zemlo::media
