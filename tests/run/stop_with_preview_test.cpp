// A stop of the batch also stops the preview. The player must not run anything the engine has
// queued meanwhile: a batch end already waiting in the host's queue is handled once, after the
// stop has returned.

#include "run/batch_runner.h"

#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "media/ff_player.h"
#include "run/run_fakes.h"
#include "jobs/run_options.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zemlo::run {
namespace {

// The host's queue, telling how many closures wait in it.
class CountingQueue final : public media::THostQueue {
public:
    // Counts a closure as waiting before passing it on, and wraps it so the count drops just
    // before the closure runs. The test reads the count while sleeping on another thread, hence
    // the atomic counter.
    void post(std::function<void()> fn) override
    {
        ++waiting_;
        // The wrapper captures this, so the queue must outlive every closure posted to it.
        inner_.post([this, fn = std::move(fn)] {
            --waiting_;
            fn();
        });
    }
    void pump() override { inner_.pump(); }
    // Not an override: it only forwards, so the test can pump while waiting on a condition.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        return inner_.runUntil(done, timeout);
    }
    int waiting() const { return waiting_; }

private:
    media::TPumpedQueue inner_;
    std::atomic<int> waiting_{0};
};

TEST(StopWithPreview, ABatchEndWaitingInTheHostQueueRunsOnceAfterTheStop)
{
    zemlo::test::TempDir dir;
    CountingQueue host;
    media::TFFEngine engine(host);
    jobs::JobList jobs;
    list::FileListView files;
    list::JobRows rows(jobs, files);
    fakes::RecordingWindow window;
    fakes::RecordingMessages messages;
    fakes::RecordingAfterDone afterDone;
    BatchRunner runner(BatchRunner::Parts{engine, jobs, files, window, [&] { return dir.path().string(); }});
    jobs::RunOptions runOptions;
    // Choosing OpenOutputFolder makes the after-done step visible as the tag "open".
    runOptions.afterDone = jobs::AfterDone::OpenOutputFolder;
    runner.setRunOptions(&runOptions);
    runner.setMessageSink(&messages);
    runner.setAfterDoneActions(&afterDone);

    media::TFFPlayer player;
    player.SetAudioOutput(false);
    player.SetHostQueue(&host);
    bool pictureShown = false;
    std::vector<media::TPlayState> playerStates;
    player.SetOnPicture([&](std::shared_ptr<const media::TVideoPicture>) { pictureShown = true; });
    player.SetOnState([&](media::TPlayState state) { playerStates.push_back(state); });
    // The runner calls this during its stop, which is how stopping the batch reaches the player.
    runner.setStopPreview([&] { player.Stop(); });
    player.Open(zemlo::test::standardClip().string(), true);
    // The preview must actually be showing pictures before the batch starts, or the stop would
    // have nothing to stop.
    ASSERT_TRUE(host.runUntil([&] { return pictureShown; }, std::chrono::seconds(5))) << player.LastErrMsg();

    jobs::Job job;
    job.source = zemlo::test::standardClip().string();
    job.settings.presetCode = 1100;
    job.outputName = "a.mp4";
    const jobs::JobId id = jobs.add(job);
    ASSERT_TRUE(runner.start());
    ASSERT_TRUE(host.runUntil([&] { return jobs.find(id)->state == jobs::JobState::Done; }, std::chrono::seconds(60)));
    // The file's own end is handled; the batch's end comes after it and is left waiting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeping instead of pumping leaves whatever the engine posts after the file's end sitting in
    // the queue.
    while (host.waiting() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(host.waiting(), 0);
    // The engine still working proves the waiting closure is the batch's end, not yet handled.
    ASSERT_TRUE(engine.Working()) << "the batch's end was handled already";
    // Cleared so that only the states set by stop() and what follows are compared.
    window.states.clear();

    runner.stop();
    // Inside stop() only stopBegin may appear. "complete" there would mean the queued batch end
    // ran during the stop.
    EXPECT_EQ(window.states, QStringList{"stopBegin"}) << "the batch's end ran inside the stop";
    EXPECT_TRUE(afterDone.actions.isEmpty());
    // The player reports exactly one state change, psStop, and is closed.
    EXPECT_EQ(playerStates, std::vector<media::TPlayState>{media::TPlayState::psStop});
    EXPECT_FALSE(player.IsOpen());

    ASSERT_TRUE(host.runUntil([&] { return !runner.stopping(); }, std::chrono::seconds(5)));
    // Pumping a further 200 ms gives any second run of the batch end time to appear as a repeated
    // "complete" or "open".
    host.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(window.states, (QStringList{"stopBegin", "complete", "stopEnd"}));
    EXPECT_EQ(afterDone.actions, QStringList{"open"});
    EXPECT_FALSE(engine.Working());
}

} // namespace
} // namespace zemlo::run
