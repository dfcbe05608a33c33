// One picture of a file at a given time, as the trim dialog shows it.

#include "media/frame_grab.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace zemlo::media {
namespace {

// Four seconds of 160x120 whose brightness steps up every second (luma 16 + 36 * second), with a
// key frame every two seconds, stored with square pixels shown 2:1 wide.
std::string steppedClip()
{
    return test::makeFixture("grab_steps_4s.mp4",
                             "-f lavfi -i \"color=c=black:s=160x120:r=25:d=4,format=yuv420p,"
                             "geq=lum='16+36*floor(T)':cb=128:cr=128,setsar=2\" -c:v libx264 -preset ultrafast "
                             "-g 50 -pix_fmt yuv420p")
        .string();
}

int middleGrey(const TVideoPicture& p)
{
    const uint32_t pixel = p.Pixels[size_t(p.Height / 2) * p.Width + p.Width / 2];
    return int((pixel >> 16 & 0xff) + (pixel >> 8 & 0xff) + (pixel & 0xff)) / 3;
}

TEST(FrameGrab, GivesThePictureOnShowAtTheTimeScaledWithItsAspect)
{
    const struct {
        int64_t posUs;
        int64_t framePtsUs; // the picture that begins at or before the time
        int second;
    } cases[] = {
        {0, 0, 0},
        {1'990'000, 1'960'000, 1}, // just before a key frame
        {2'000'000, 2'000'000, 2},
        {3'250'000, 3'240'000, 3},
        {9'000'000, 3'960'000, 3}, // past the end: the last picture
    };
    for (const auto& c : cases) {
        const TFrameGrab got = GrabFrame(steppedClip(), c.posUs, 200, 200);
        ASSERT_TRUE(got.error.empty()) << got.error;
        EXPECT_EQ(got.durationUs, 4'000'000);
        EXPECT_EQ(got.picture.PtsUs, c.framePtsUs) << c.posUs;
        // 320x120 shown, brought into 200x200.
        EXPECT_EQ(got.picture.Width, 200);
        EXPECT_EQ(got.picture.Height, 75);
        ASSERT_EQ(got.picture.Pixels.size(), 200u * 75u);
        EXPECT_NEAR(middleGrey(got.picture), 36 * c.second * 255 / 219, 8) << c.posUs;
        EXPECT_EQ(got.picture.Pixels[0] >> 24, 0xffu);
    }
}

TEST(FrameGrab, FilesWithoutAPictureOrBrokenOffGiveAReason)
{
    EXPECT_NE(GrabFrame(test::audioClip().string(), 0, 100, 100).error.find("has no picture"), std::string::npos);
    EXPECT_NE(GrabFrame("/no/such/file.mp4", 0, 100, 100).error.find("Cannot open"), std::string::npos);
    const std::atomic<bool> cancel{true};
    const TFrameGrab got = GrabFrame(steppedClip(), 1'000'000, 100, 100, &cancel);
    EXPECT_FALSE(got.error.empty());
    EXPECT_TRUE(got.picture.empty());
}

} // namespace
} // namespace zemlo::media
