// A raw H.264 elementary stream has no time stamps at all; the preview must still show and play it.

#include "media/ff_player.h"

#include "support/fixtures.h"
#include "media/host_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace zemlo::media;

using HostQueue = zemlo::media::TPumpedQueue;

TEST(FFPlayerUntimedStream, ShowsTheFirstPictureAndPlaysAtTheStreamRate)
{
    const auto raw = zemlo::test::makeFixture("player_raw_160x120.h264",
                                              "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                                              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264");
    // The player's picture and state callbacks write into the locals below, and runUntil on this
    // queue is what the test waits on while they arrive.
    HostQueue host;
    TFFPlayer player;
    std::vector<std::shared_ptr<const TVideoPicture>> pictures;
    bool ended = false;
    player.SetAudioOutput(false);
    player.SetHostQueue(&host);
    player.SetRenderSize(240, 145);
    player.SetOnPicture([&](std::shared_ptr<const TVideoPicture> p) { pictures.push_back(std::move(p)); });
    // ended latches: once psEnd has been seen it stays true, whatever state is reported after it.
    player.SetOnState([&](TPlayState s) { ended = ended || s == TPlayState::psEnd; });

    player.Open(raw.string(), true);
    ASSERT_TRUE(host.runUntil([&] { return !pictures.empty(); }, std::chrono::milliseconds(3000)))
        << "no first picture of an untimed stream " << player.LastErrMsg();
    // With no time stamps in the stream, the first picture's time is expected to count from zero.
    EXPECT_EQ(pictures.front()->PtsUs, 0);

    // The clock starts just before Resume, so the measured span covers playback only, not the open
    // and the first decode.
    const auto started = std::chrono::steady_clock::now();
    player.Resume();
    ASSERT_TRUE(host.runUntil([&] { return ended; }, std::chrono::milliseconds(8000)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // 50 frames at 25 per second: played in about two seconds, in order, not all at once.
    EXPECT_GT(seconds, 1.5);
    // More than 20 pictures are required so that the ordering check below runs over real playback,
    // not just the first picture.
    ASSERT_GT(pictures.size(), 20u);
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_GE(pictures[i]->PtsUs, pictures[i - 1]->PtsUs) << i;
    // The last of 50 frames at 40 000 µs each starts at 49 × 40 000 = 1 960 000 µs; the 80 000 µs
    // margin allows two frame periods.
    EXPECT_NEAR(static_cast<double>(pictures.back()->PtsUs), 1'960'000, 80'000);
    player.Stop();
}
