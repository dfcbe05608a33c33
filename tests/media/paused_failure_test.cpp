// A conversion whose stage fails while the batch is paused ends with that failure at once, rather
// than when the batch resumes.

#include "media/transcoder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The batch's pause as the engine keeps it: stages wait until resume, a stop, or their own giveUp.
class Pause {
public:
    void set(bool paused)
    {
        {
            std::lock_guard lock(mutex_);
            paused_ = paused;
        }
        changed_.notify_all();
    }

    void wait(const std::function<bool()>& giveUp)
    {
        std::unique_lock lock(mutex_);
        while (paused_ && !(giveUp && giveUp()))
            changed_.wait_for(lock, 5ms);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
};

// Writes past this many bytes fail (EFBIG), as on a full or quota-bound disk; restored on leaving.
class FileSizeLimit {
public:
    FileSizeLimit() { getrlimit(RLIMIT_FSIZE, &saved_); }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    void limit(rlim_t bytes)
    {
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }

private:
    rlimit saved_{};
};

TEST(PausedFailure, AStageFailingWhilePausedEndsTheTaskWithItsFailureAtOnce)
{
    // Large pictures, so a few packets fill the writer's buffer and reach the disk.
    const fs::path source = test::makeFixture(
        "clip_1280x720_4s_paused_failure.avi",
        "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=4 -c:v mpeg4 -q:v 1");
    test::TempDir dir;
    TranscodeRequest request;
    request.taskIndex = 0;
    request.input.FileName = source.string();
    request.output.FileName = (dir.path() / "out.avi").string();
    request.output.VideoCodec = "mpeg4";
    request.output.VideoQuality = 2;
    request.output.GroupPictureSize = 12; // a key picture often: large packets reach the disk soon
    request.output.DisableAudio = true;

    std::signal(SIGXFSZ, SIG_IGN);
    FileSizeLimit sizeLimit;
    Pause pause;
    std::atomic<std::thread::id> muxThread{};
    std::atomic<bool> paused{false};
    TranscodeHooks hooks;
    // The multiplexing stage runs on the calling thread; it is the stage caught part-way through
    // its work when the pause comes, and goes on writing what the encoder already gave it.
    hooks.waitWhilePaused = [&](const std::function<bool()>& giveUp) {
        if (std::this_thread::get_id() != muxThread.load())
            pause.wait(giveUp);
    };
    hooks.progressIntervalMs = [] { return 1; };
    // Paused with the conversion under way and packets waiting to be written; from then on the
    // disk takes nothing more, so writing them fails the multiplexing stage.
    hooks.progress = [&](const TProgressInfo& info) {
        if (info.FrameNumber >= 10 && !paused.exchange(true)) {
            std::this_thread::sleep_for(1s); // the encoder runs ahead meanwhile
            pause.set(true);
            sizeLimit.limit(1);
        }
    };

    std::promise<TranscodeResult> done;
    std::thread worker([&] {
        muxThread = std::this_thread::get_id();
        done.set_value(transcode(request, hooks));
    });
    std::future<TranscodeResult> result = done.get_future();
    const bool endedWhilePaused = result.wait_for(10s) == std::future_status::ready;
    pause.set(false); // a conversion still waiting ends after all
    worker.join();
    EXPECT_TRUE(paused.load());
    EXPECT_TRUE(endedWhilePaused) << "the failure waited for the resume";
    const TranscodeResult r = result.get();
    EXPECT_EQ(r.outcome, TranscodeOutcome::Failed);
    EXPECT_NE(r.message.find("Cannot write"), std::string::npos) << r.message;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
} // namespace zemlo::media
