#include "media/ff_player.h"

#include "support/fixtures.h"
#include "media/host_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

using namespace zemlo::media;
using Clock = std::chrono::steady_clock;

namespace {

using HostQueue = zemlo::media::TPumpedQueue;

// A player wired to a host queue, recording everything it reports.
struct Harness {
    HostQueue host;
    TFFPlayer player;
    int64_t openedDuration = -1;
    int openedWidth = -1, openedHeight = -1;
    std::vector<std::shared_ptr<const TVideoPicture>> pictures;
    std::vector<int64_t> positions;
    std::vector<TPlayState> states;

    explicit Harness(bool audio = true)
    {
        player.SetAudioOutput(audio);
        player.SetHostQueue(&host);
        player.SetOnFileOpen([this](int64_t duration, int w, int h, int& screenW, int& screenH) {
            openedDuration = duration;
            openedWidth = w;
            openedHeight = h;
            screenW = 240;
            screenH = 145;
        });
        player.SetOnPicture([this](std::shared_ptr<const TVideoPicture> p) { pictures.push_back(std::move(p)); });
        player.SetOnPosition([this](int64_t pts) { positions.push_back(pts); });
        player.SetOnState([this](TPlayState s) { states.push_back(s); });
    }
    bool sawState(TPlayState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
    bool waitState(TPlayState s, int ms = 6000)
    {
        return host.runUntil([&] { return sawState(s); }, std::chrono::milliseconds(ms));
    }
    bool waitPictures(size_t n, int ms = 3000)
    {
        return host.runUntil([&] { return pictures.size() >= n; }, std::chrono::milliseconds(ms));
    }
};

} // namespace

TEST(FFPlayer, OpensPausedOnTheFirstPictureThenPlaysToTheEndInTime)
{
    Harness h;
    ASSERT_TRUE(h.player.Open(zemlo::test::standardClip().string(), true)) << h.player.LastErrMsg();
    EXPECT_NEAR(h.openedDuration, 2'000'000, 100'000);
    EXPECT_EQ(h.openedWidth, 320);
    EXPECT_EQ(h.openedHeight, 240);
    EXPECT_TRUE(h.player.HasVideo());
    EXPECT_NE(h.player.FileInfoText().find("h264"), std::string::npos);

    ASSERT_TRUE(h.waitPictures(1));
    // 4:3 fitted into 240x145, even sizes.
    EXPECT_EQ(h.pictures[0]->Width, 192);
    EXPECT_EQ(h.pictures[0]->Height, 144);
    EXPECT_LT(h.pictures[0]->PtsUs, 40'000);
    EXPECT_EQ(h.pictures[0]->Pixels.size(), 192u * 144u);

    const TVideoPicture frame = h.player.CurrentFrame();
    EXPECT_EQ(frame.Width, 320);
    EXPECT_EQ(frame.Height, 240);
    EXPECT_TRUE(std::any_of(frame.Pixels.begin(), frame.Pixels.end(), [](uint32_t p) { return (p & 0xffffff) != 0; }));

    // Paused: no further pictures and the clock stands.
    const int64_t before = h.player.Position();
    h.host.runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(h.pictures.size(), 1u);
    EXPECT_EQ(h.player.Position(), before);
    EXPECT_TRUE(h.states.empty());

    const auto started = Clock::now();
    h.player.Resume();
    ASSERT_TRUE(h.waitState(TPlayState::psEnd));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_GT(seconds, 1.6) << "played faster than real time";
    EXPECT_LT(seconds, 4.0);
    EXPECT_EQ(h.states.front(), TPlayState::psResume);
    EXPECT_GT(h.pictures.size(), 25u);
    for (size_t i = 1; i < h.pictures.size(); ++i)
        EXPECT_GT(h.pictures[i]->PtsUs, h.pictures[i - 1]->PtsUs);
    ASSERT_GE(h.positions.size(), 5u);
    EXPECT_TRUE(std::is_sorted(h.positions.begin(), h.positions.end())) << ::testing::PrintToString(h.positions);
    EXPECT_EQ(h.positions.back(), h.openedDuration);
}

TEST(FFPlayer, SeekingShowsThePictureAtThePlace)
{
    Harness h;
    ASSERT_TRUE(h.player.Open(zemlo::test::standardClip().string(), true));
    ASSERT_TRUE(h.waitPictures(1));

    struct Case {
        int64_t target;
        int64_t expectedPts;
    };
    // The last frame starts at 1.96 s; a place past the end is clamped and shows it.
    for (const Case c : {Case{1'000'000, 1'000'000}, Case{520'000, 520'000}, Case{9'000'000, 1'960'000}}) {
        const size_t shown = h.pictures.size();
        h.player.Seek(c.target, sfAny, true);
        ASSERT_TRUE(h.waitPictures(shown + 1)) << c.target;
        EXPECT_NEAR(h.pictures.back()->PtsUs, c.expectedPts, 21'000) << c.target;
        EXPECT_TRUE(h.player.Paused());
        h.host.runFor(std::chrono::milliseconds(100));
        EXPECT_EQ(h.pictures.size(), shown + 1) << "a paused seek shows one picture";
    }

    // Seeking to the end while playing ends the file.
    h.player.Seek(0, sfAny, false);
    h.player.Resume();
    h.player.Seek(1'900'000, 0, false);
    ASSERT_TRUE(h.waitState(TPlayState::psEnd, 3000));
}

TEST(FFPlayer, SoundOnlyFilePlaysOnTheDeviceOrTheSystemClock)
{
    for (const bool audio : {true, false}) {
        Harness h(audio);
        ASSERT_TRUE(h.player.Open(zemlo::test::audioClip().string(), true)) << h.player.LastErrMsg();
        EXPECT_EQ(h.openedWidth, 0);
        EXPECT_FALSE(h.player.HasVideo());
        ASSERT_TRUE(h.waitPictures(1)) << "a paused sound-only file shows its wave";
        // Paused seeks show the wave at the new place, also when sound decoded earlier waits.
        for (const int64_t place : {1'000'000, 0}) {
            const size_t shown = h.pictures.size();
            h.player.Seek(place, sfAny, true);
            ASSERT_TRUE(h.waitPictures(shown + 1)) << place << " audio output " << audio;
            EXPECT_NEAR(h.pictures.back()->PtsUs, place, 1'000) << place;
            // The position follows its picture.
            EXPECT_TRUE(h.host.runUntil([&] { return !h.positions.empty() && h.positions.back() == place; },
                                        std::chrono::seconds(1)))
                << place << " reported " << ::testing::PrintToString(h.positions);
        }
        h.player.Resume();
        EXPECT_EQ(h.player.HasAudioDevice(), audio); // the test main selects SDL's dummy device
        const auto started = Clock::now();
        ASSERT_TRUE(h.waitState(TPlayState::psEnd)) << "audio output " << audio;
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_GT(seconds, 1.5) << "audio output " << audio;
        EXPECT_EQ(h.states.front(), TPlayState::psResume);
        // The wave display fills the render size.
        ASSERT_FALSE(h.pictures.empty());
        EXPECT_EQ(h.pictures.back()->Width, 240);
        EXPECT_EQ(h.pictures.back()->Height, 145);
        EXPECT_GE(h.positions.size(), 5u);
        EXPECT_TRUE(h.player.CurrentFrame().empty());
    }
}

TEST(FFPlayer, PauseStopAndFailures)
{
    Harness h;
    // Nothing open: the calls do nothing and report nothing.
    h.player.Pause();
    h.player.Resume();
    h.player.Seek(1000, 0, false);
    h.player.Stop(true);
    h.host.runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(h.states.empty());
    EXPECT_TRUE(h.player.CurrentFrame().empty());

    EXPECT_FALSE(h.player.Open("/no/such/clip.mp4", true));
    EXPECT_NE(h.player.LastErrMsg().find("File not found"), std::string::npos);
    EXPECT_FALSE(h.player.IsOpen());

    h.player.SetMute(true);
    ASSERT_TRUE(h.player.Open(zemlo::test::standardClip().string(), false));
    EXPECT_TRUE(h.player.Mute()) << "mute holds from one file to the next";
    ASSERT_TRUE(h.waitPictures(3));
    ASSERT_FALSE(h.states.empty());
    EXPECT_EQ(h.states.front(), TPlayState::psPlay);
    h.player.Pause();
    h.player.Pause(); // already paused: no second report
    const int64_t at = h.player.Position();
    h.host.runFor(std::chrono::milliseconds(250));
    EXPECT_EQ(h.player.Position(), at);
    EXPECT_EQ(std::count(h.states.begin(), h.states.end(), TPlayState::psPause), 1);

    // Opening another file replaces the playing one: nothing of the old file arrives afterwards.
    h.player.Resume();
    h.host.runFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(h.player.Open(zemlo::test::audioClip().string(), true));
    EXPECT_EQ(h.states.back(), TPlayState::psStop);
    const size_t firstOfNew = h.pictures.size();
    h.player.Resume();
    h.host.runFor(std::chrono::milliseconds(300));
    ASSERT_GT(h.pictures.size(), firstOfNew);
    for (size_t i = firstOfNew; i < h.pictures.size(); ++i)
        EXPECT_EQ(h.pictures[i]->Width, 240) << "picture " << i << " is not the new file's wave";

    // Stop delivers its own report before it returns, and nothing of the file comes after it.
    h.host.runFor(std::chrono::milliseconds(100));
    h.player.Stop(true);
    EXPECT_EQ(h.states.back(), TPlayState::psStop);
    EXPECT_FALSE(h.player.IsOpen());
    const size_t pictures = h.pictures.size(), positions = h.positions.size(), states = h.states.size();
    h.host.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(h.pictures.size(), pictures);
    EXPECT_EQ(h.positions.size(), positions);
    EXPECT_EQ(h.states.size(), states);
}

namespace {

// A 2-second clip whose clock leaps ten hours after its first second (the engine's tests use it
// too).
std::filesystem::path timestampJumpClip()
{
    return zemlo::test::makeFixture("jump_10h.mkv",
                                    "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 "
                                    "-vf 'setpts=PTS+gte(T\\,1)*36000/TB' -fps_mode passthrough -c:v mjpeg");
}

} // namespace

// Stopping returns promptly (well under a second) whatever the player is waiting for: the next picture of a file whose
// clock leaps hours ahead, or a file just opened.
TEST(FFPlayer, StopReturnsPromptlyOnAnyFile)
{
    for (const std::filesystem::path& file : {timestampJumpClip(), zemlo::test::standardClip()}) {
        Harness h;
        ASSERT_TRUE(h.player.Open(file.string(), false)) << file;
        h.host.runFor(std::chrono::milliseconds(1500)); // past the leap
        const auto before = std::chrono::steady_clock::now();
        h.player.Stop(true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_LT(seconds, 3.0) << file; // well under one on a quiet machine; sanitizer builds are slower
        EXPECT_FALSE(h.player.IsOpen());
    }
}
