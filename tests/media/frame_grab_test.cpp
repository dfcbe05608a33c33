// One picture of a file at a given time, as the trim dialog shows it.

#include "media/frame_grab.h"
#include "media/frame_grabber.h"

#include "support/fixtures.h"
#include "support/stalled_fifo.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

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

// A source that never answers holds neither the caller nor a later request, and is let go as soon
// as the grab is broken off: by a newer request, or by the grabber going.
TEST(FrameGrabber, AStalledSourceIsBrokenOffAndOnlyTheNewestRequestIsDelivered)
{
    for (const bool byNewerRequest : {true, false}) {
        SCOPED_TRACE(byNewerRequest ? "a newer request" : "the grabber going");
        test::TempDir dir;
        test::StalledFifo fifo(dir.path() / "stalled.mp4");
        ASSERT_TRUE(fifo.made());
        TPumpedQueue host;
        std::map<uint64_t, TFrameGrab> delivered;
        auto grabber = std::make_unique<TFrameGrabber>(
            host, [&](uint64_t id, const TFrameGrab& grab) { delivered.emplace(id, grab); });

        const uint64_t stalled = grabber->request(fifo.path().string(), 0, 100, 100);
        ASSERT_TRUE(fifo.waitForReader(5000)); // the grab has the FIFO open and waits for data
        host.runFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(grabber->pending(), stalled);

        if (byNewerRequest) {
            const uint64_t newer = grabber->request(steppedClip(), 2'000'000, 200, 200);
            EXPECT_NE(newer, stalled);
            ASSERT_TRUE(host.runUntil([&] { return !delivered.empty(); }, std::chrono::seconds(20)));
            ASSERT_EQ(delivered.count(newer), 1u);
            EXPECT_TRUE(delivered[newer].error.empty()) << delivered[newer].error;
            EXPECT_EQ(delivered[newer].picture.PtsUs, 2'000'000);
            EXPECT_NEAR(middleGrey(delivered[newer].picture), 36 * 2 * 255 / 219, 8);
            EXPECT_EQ(grabber->pending(), 0u);
        } else {
            grabber.reset();
        }
        EXPECT_TRUE(fifo.waitUntilUnread(1000)) << "the stalled grab still reads its source";
        host.runFor(std::chrono::milliseconds(100));
        EXPECT_EQ(delivered.count(stalled), 0u);
        EXPECT_EQ(delivered.size(), byNewerRequest ? 1u : 0u);
    }
}

// Requests in quick succession: whichever grab ends first, only the last request's picture comes.
TEST(FrameGrabber, ALaterRequestsPictureWinsOverAnEarlierOne)
{
    TPumpedQueue host;
    std::map<uint64_t, TFrameGrab> delivered;
    TFrameGrabber grabber(host, [&](uint64_t id, const TFrameGrab& grab) { delivered.emplace(id, grab); });
    uint64_t last = 0;
    for (const int64_t posUs : {3'250'000, 500'000, 1'990'000, 1'000'000})
        last = grabber.request(steppedClip(), posUs, 200, 200);
    ASSERT_TRUE(host.runUntil([&] { return grabber.pending() == 0; }, std::chrono::seconds(20)));
    host.runFor(std::chrono::milliseconds(200));
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_EQ(delivered.begin()->first, last);
    EXPECT_EQ(delivered.begin()->second.picture.PtsUs, 1'000'000);
    EXPECT_NEAR(middleGrey(delivered.begin()->second.picture), 36 * 1 * 255 / 219, 8);

    // Broken off by hand: nothing comes.
    grabber.request(steppedClip(), 0, 200, 200);
    grabber.cancel();
    EXPECT_EQ(grabber.pending(), 0u);
    host.runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(delivered.size(), 1u);
}

} // namespace
} // namespace zemlo::media
