#include "media/ff_player.h"

#include "support/fixtures.h"
#include "media/host_queue.h"
#include "support/stalled_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <fstream>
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
    std::vector<std::string> failures;

    explicit Harness(bool audio = true)
    {
        player.SetAudioOutput(audio);
        player.SetHostQueue(&host);
        player.SetRenderSize(240, 145);
        player.SetOnFileOpen([this](int64_t duration, int w, int h) {
            openedDuration = duration;
            openedWidth = w;
            openedHeight = h;
        });
        player.SetOnOpenFailed([this](const std::string& reason) { failures.push_back(reason); });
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
    bool waitOpened(int ms = 3000)
    {
        return host.runUntil([&] { return openedDuration >= 0 || !failures.empty(); },
                             std::chrono::milliseconds(ms)) &&
               failures.empty();
    }
    void forget()
    {
        pictures.clear();
        positions.clear();
        states.clear();
    }
};

} // namespace

TEST(FFPlayer, OpensPausedOnTheFirstPictureThenPlaysToTheEndInTime)
{
    Harness h;
    const auto called = Clock::now();
    h.player.Open(zemlo::test::standardClip().string(), true);
    // Generous for sanitizer builds on a busy machine: a blocking open takes the whole probe.
    EXPECT_LT(Clock::now() - called, std::chrono::milliseconds(500)) << "opening happens off the caller's thread";
    ASSERT_TRUE(h.waitOpened()) << h.player.LastErrMsg();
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
    h.player.Open(zemlo::test::standardClip().string(), true);
    // Generous: on a loaded machine the open alone may take seconds; the seeks are the subject.
    ASSERT_TRUE(h.waitPictures(1, 10000)) << h.player.LastErrMsg() << (h.player.IsOpening() ? " still opening" : "");

    struct Case {
        int64_t target;
        int64_t expectedPts;
    };
    // The last frame starts at 1.96 s; a place past the end is clamped and shows it. Each check
    // sees only what this seek brought.
    for (const Case c : {Case{1'000'000, 1'000'000}, Case{520'000, 520'000}, Case{9'000'000, 1'960'000},
                         Case{1'960'000, 1'960'000}, Case{0, 0}}) {
        h.forget();
        h.player.Seek(c.target, sfAny);
        ASSERT_TRUE(h.waitPictures(1, 5000)) << c.target;
        EXPECT_NEAR(h.pictures.front()->PtsUs, c.expectedPts, 21'000) << c.target;
        EXPECT_TRUE(h.player.Paused());
        h.host.runFor(std::chrono::milliseconds(100));
        EXPECT_EQ(h.pictures.size(), 1u) << "a paused seek shows one picture, target " << c.target;
        EXPECT_TRUE(h.states.empty()) << c.target;
    }

    // Seeking to the end while playing ends the file.
    h.forget();
    h.player.Resume();
    h.player.Seek(1'900'000, 0);
    ASSERT_TRUE(h.waitState(TPlayState::psEnd, 3000));
}

// A slider dragged across the file asks for many places in a row; the picture that stays is the
// one of the last place, and while playing nothing from before a seek shows after its picture.
TEST(FFPlayer, RapidSeeksAndSeeksWhilePlayingShowTheLastPlace)
{
    Harness h;
    h.player.Open(zemlo::test::standardClip().string(), true);
    ASSERT_TRUE(h.waitPictures(1)) << h.player.LastErrMsg();

    h.forget();
    for (int64_t place = 40'000; place <= 1'960'000; place += 80'000)
        h.player.Seek(place, 0);
    h.player.Seek(720'000, 0);
    ASSERT_TRUE(h.host.runUntil(
        [&] { return !h.pictures.empty() && std::abs(h.pictures.back()->PtsUs - 720'000) < 21'000; },
        std::chrono::seconds(3)));
    h.host.runFor(std::chrono::milliseconds(150));
    EXPECT_NEAR(h.pictures.back()->PtsUs, 720'000, 21'000) << "a later picture replaced the last place's";
    EXPECT_TRUE(h.player.Paused());

    h.player.Resume();
    ASSERT_TRUE(h.host.runUntil([&] { return h.pictures.size() >= 5; }, std::chrono::seconds(2)));
    for (const int64_t place : {1'500'000, 200'000}) {
        h.player.Seek(place, 0);
        h.forget();
        ASSERT_TRUE(h.host.runUntil(
            [&] { return !h.pictures.empty() && std::abs(h.pictures.back()->PtsUs - place) < 21'000; },
            std::chrono::seconds(2)))
            << place;
        const size_t first = h.pictures.size() - 1;
        h.host.runFor(std::chrono::milliseconds(200));
        for (size_t i = first + 1; i < h.pictures.size(); ++i)
            EXPECT_GT(h.pictures[i]->PtsUs, h.pictures[i - 1]->PtsUs) << "after the seek to " << place;
    }
}

TEST(FFPlayer, SoundOnlyFilePlaysOnTheDeviceOrTheSystemClock)
{
    for (const bool audio : {true, false}) {
        Harness h(audio);
        h.player.Open(zemlo::test::audioClip().string(), true);
        ASSERT_TRUE(h.waitOpened()) << h.player.LastErrMsg();
        EXPECT_EQ(h.openedWidth, 0);
        EXPECT_FALSE(h.player.HasVideo());
        ASSERT_TRUE(h.waitPictures(1)) << "a paused sound-only file shows its wave";
        // Paused seeks show the wave at the new place, also when sound decoded earlier waits.
        for (const int64_t place : {1'000'000, 0}) {
            const size_t shown = h.pictures.size();
            h.player.Seek(place, sfAny);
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
    h.player.Seek(1000, 0);
    h.player.Stop();
    h.host.runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(h.states.empty());
    EXPECT_TRUE(h.player.CurrentFrame().empty());

    // A file that does not open is reported with its reason, and nothing else comes of it.
    struct Failure {
        std::string file;
        std::string reason;
    };
    const zemlo::test::TempDir scratch;
    const std::string notMedia = (scratch.path() / "notes.mp4").string();
    std::ofstream(notMedia) << "not a video at all, only some words in a file named like one\n";
    for (const Failure& f : {Failure{"/no/such/clip.mp4", "File not found"}, Failure{notMedia, "Not a media file"},
                             Failure{scratch.path().string(), "folder"}}) {
        h.forget();
        h.failures.clear();
        h.player.Open(f.file, true);
        EXPECT_FALSE(h.waitOpened()) << f.file;
        ASSERT_EQ(h.failures.size(), 1u) << f.file;
        EXPECT_NE(h.failures[0].find(f.reason), std::string::npos) << h.failures[0];
        EXPECT_EQ(h.player.LastErrMsg(), h.failures[0]);
        EXPECT_FALSE(h.player.IsOpen()) << f.file;
        EXPECT_TRUE(h.pictures.empty() && h.states.empty()) << f.file;
    }

    h.player.SetMute(true);
    h.player.Open(zemlo::test::standardClip().string(), false);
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
    h.player.Open(zemlo::test::audioClip().string(), true);
    EXPECT_EQ(h.states.back(), TPlayState::psStop) << "reported by the stop inside Open, at once";
    const size_t firstOfNew = h.pictures.size();
    h.player.Resume();
    h.host.runFor(std::chrono::milliseconds(300));
    ASSERT_GT(h.pictures.size(), firstOfNew);
    for (size_t i = firstOfNew; i < h.pictures.size(); ++i)
        EXPECT_EQ(h.pictures[i]->Width, 240) << "picture " << i << " is not the new file's wave";

    // Stop delivers its own report before it returns, and nothing of the file comes after it.
    h.host.runFor(std::chrono::milliseconds(100));
    h.player.Stop();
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
        auto h = std::make_unique<Harness>();
        h->player.Open(file.string(), false);
        h->host.runFor(std::chrono::milliseconds(1500)); // past the leap
        auto before = std::chrono::steady_clock::now();
        h->player.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500)) << file;
        EXPECT_FALSE(h->player.IsOpen());
        // The threads end on their own, promptly: the player's end waits for them.
        before = std::chrono::steady_clock::now();
        h.reset();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_LT(seconds, 3.0) << file; // well under one on a quiet machine; sanitizer builds are slower
    }
}

// A source that never delivers (a stalled mount, a pipe nobody writes) holds neither the caller
// nor the player: Open returns at once, the host goes on, and a Stop or the next Open ends the
// stalled open.
TEST(FFPlayer, AStalledSourceIsEndedByStopOrTheNextOpen)
{
    for (const bool byNextOpen : {false, true}) {
        SCOPED_TRACE(byNextOpen ? "ended by the next open" : "ended by stop");
        zemlo::test::StalledSource stalled("stalled_clip.mp4");
        ASSERT_TRUE(stalled.ready());
        Harness h;
        const auto called = Clock::now();
        h.player.Open(stalled.path().string(), true);
        EXPECT_LT(Clock::now() - called, std::chrono::milliseconds(500)); // a blocking open never returns
        ASSERT_TRUE(stalled.waitReaders(1, std::chrono::seconds(2))) << "the player never opened the source";
        h.host.runFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(h.player.IsOpening());
        EXPECT_TRUE(h.failures.empty() && h.pictures.empty());

        const auto ending = Clock::now();
        if (byNextOpen)
            h.player.Open(zemlo::test::standardClip().string(), true);
        else
            h.player.Stop();
        EXPECT_LT(Clock::now() - ending, std::chrono::milliseconds(500));
        EXPECT_TRUE(stalled.waitReaders(0, std::chrono::seconds(1))) << "the stalled open goes on";
        if (byNextOpen) {
            ASSERT_TRUE(h.waitPictures(1)) << h.player.LastErrMsg();
            EXPECT_EQ(h.openedWidth, 320);
        }
        EXPECT_TRUE(h.failures.empty()) << "a stopped open is not a failure";
    }
}
