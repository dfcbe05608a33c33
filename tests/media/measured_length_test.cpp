// Lengths the container does not state, or only guesses from the bit rate, read from the packets.

#include "media/av_probe.h"
#include "media/measured_length.h"

#include "support/cover_length_fixtures.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace zemlo::media;

namespace {

TEST(MeasuredLength, TheProberReadsAnUnstatedLengthFromThePackets)
{
    for (const auto& shape : zemlo::test::kUnstatedLengths) {
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(zemlo::test::unstatedLengthFile(shape).string())) << probe.LastErrMsg();
        EXPECT_TRUE(probe.DurationMeasured()) << shape.name;
        EXPECT_NEAR(probe.Duration() / 1e6, shape.seconds, 0.1) << shape.name;
        const int best = probe.BestVideoStream() >= 0 ? probe.BestVideoStream() : probe.BestAudioStream();
        EXPECT_NEAR(probe.Streams().at(best).Duration / 1e6, shape.seconds, 0.1) << shape.name;
        EXPECT_NE(probe.FileInfoText().find("(measured)"), std::string::npos) << probe.FileInfoText();
    }
}

TEST(MeasuredLength, AStatedLengthIsTakenAsItIs)
{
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
    stopped.SetStopCheck([] { return true; });
    ASSERT_TRUE(stopped.LoadFile(guessed));
    EXPECT_EQ(stopped.Duration(), -1);
    EXPECT_FALSE(stopped.DurationMeasured());


    EXPECT_EQ(measureFileLength(guessed, nullptr, [] { return true; }).durationUs, -1);
    EXPECT_NEAR(measureFileLength(guessed, nullptr, {}).durationUs / 1e6, 4.0, 0.1);
}

} // namespace
