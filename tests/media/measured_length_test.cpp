// Lengths the container does not state, or only guesses from the bit rate, read from the packets.

#include "media/av_probe.h"
#include "media/measured_length.h"
#include "media/transcoder.h"

#include "support/cover_length_fixtures.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace zemlo::media;

namespace {

TEST(MeasuredLength, TheProberReadsAnUnstatedLengthFromThePackets)
{
    // Each shape names a file whose length its packets must give, and the seconds they cover.
    // Durations are in microseconds, hence the division by 1e6.
    for (const auto& shape : zemlo::test::kUnstatedLengths) {
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(zemlo::test::unstatedLengthFile(shape).string())) << probe.LastErrMsg();
        EXPECT_TRUE(probe.DurationMeasured()) << shape.name;
        EXPECT_NEAR(probe.Duration() / 1e6, shape.seconds, 0.1) << shape.name;
        // The per-stream length is checked on the best video stream, or on the best audio stream
        // when the file has no picture.
        const int best = probe.BestVideoStream() >= 0 ? probe.BestVideoStream() : probe.BestAudioStream();
        EXPECT_NEAR(probe.Streams().at(best).Duration / 1e6, shape.seconds, 0.1) << shape.name;
        EXPECT_NE(probe.FileInfoText().find("(measured)"), std::string::npos) << probe.FileInfoText();
    }
}

TEST(MeasuredLength, AStatedLengthIsTakenAsItIs)
{
    // Both clips state a 2 s length, so the prober keeps it and does not mark it measured.
    for (const auto& clip : {zemlo::test::standardClip(), zemlo::test::audioClip()}) {
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(clip.string()));
        EXPECT_FALSE(probe.DurationMeasured()) << clip;
        EXPECT_NEAR(probe.Duration() / 1e6, 2.0, 0.1) << clip;
    }
}

// Broken off, the length is unknown: never the guess, never a part.
TEST(MeasuredLength, ABrokenOffMeasureLeavesTheLengthUnknown)
{
    const std::string guessed = zemlo::test::unstatedLengthFile(zemlo::test::kUnstatedLengths[0]).string();
    TAVProbe stopped;
    // A stop check that always answers true breaks the measurement off at once. Loading still
    // succeeds, but the length is -1 rather than the container's guess or the part read so far.
    stopped.SetStopCheck([] { return true; });
    ASSERT_TRUE(stopped.LoadFile(guessed));
    EXPECT_EQ(stopped.Duration(), -1);
    EXPECT_FALSE(stopped.DurationMeasured());


    // measureFileLength behaves the same way: -1 when stopped. With an empty stop check it gives
    // the full 4 s of the first shape.
    EXPECT_EQ(measureFileLength(guessed, nullptr, [] { return true; }).durationUs, -1);
    EXPECT_NEAR(measureFileLength(guessed, nullptr, {}).durationUs / 1e6, 4.0, 0.1);
}

// The converter reports progress against the measured length from its first report on, and still
// converts to the real end.
TEST(MeasuredLength, TheConverterCountsProgressAgainstTheMeasuredLength)
{
    zemlo::test::TempDir dir;
    for (const auto& shape : zemlo::test::kUnstatedLengths) {
        // A sound-only shape is converted to WAV, any other to MP4 with mpeg4 video.
        const bool sound = std::string(shape.name).ends_with(".mp3");
        TranscodeRequest request;
        request.taskIndex = 0;
        request.input.FileName = zemlo::test::unstatedLengthFile(shape).string();
        request.output.FileName = (dir.path() / (std::string(shape.name) + (sound ? ".wav" : ".mp4"))).string();
        if (!sound)
            request.output.VideoCodec = "mpeg4";
        std::vector<TProgressInfo> reports;
        std::mutex mutex;
        TranscodeHooks hooks;
        hooks.progress = [&](const TProgressInfo& p) {
            std::lock_guard lock(mutex);
            reports.push_back(p);
        };
        const TranscodeResult result = transcode(request, hooks);
        ASSERT_EQ(result.outcome, TranscodeOutcome::Finished) << shape.name << ": " << result.message;
        ASSERT_FALSE(reports.empty()) << shape.name;
        // Every report, the first included, must carry the measured total. The last one must reach
        // it, which shows the conversion ran to the real end.
        for (const TProgressInfo& p : reports)
            EXPECT_NEAR(p.TotalDuration / 1e6, shape.seconds, 0.1) << shape.name;
        EXPECT_NEAR(reports.back().CurrentDuration / 1e6, shape.seconds, 0.1) << shape.name;
    }
}

} // namespace
