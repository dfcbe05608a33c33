// TFFEngine: task list, scheduling, pause/stop, notification order and the safety of outputs.

#include "media/ff_engine.h"

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A clip long enough that a conversion is still running when the test acts on it.
fs::path longClip()
{
    // 8 s at 25 fps of a 640x480 test pattern and a 440 Hz stereo tone, cut to the shorter of the
    // two streams.
    return test::makeFixture(
        "clip_640x480_8s.mp4",
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=8 -ac 2 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest");
}

// Returns names only, as a set, so comparisons ignore directory order but still fail on any extra
// or temporary file.
std::set<std::string> listFolder(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Reads the whole file as bytes. A missing file reads as an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mpeg4 video with MP3 audio at fixed rates. There is no file name, since SetOutputFile supplies
// the path. The same options serve both .mp4 and .avi outputs.
TOutputOptions mp4Options()
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "libmp3lame";
    o.VideoBitrate = 400000;
    o.AudioBitrate = 96000;
    return o;
}

// One record per notification, in arrival order. Only the field that matches kind is filled; the
// other stays default.
struct Event {
    char kind; // 'p' progress, 't' termination
    int task;
    TProgressInfo progress;
    TTerminateInfo termination;
};

// An engine whose notifications are delivered on the test thread, as a GUI host would.
class Harness {
public:
    // Reports arrive at most every 100 ms. A termination with a negative TaskIndex is the batch
    // end and sets batchDone.
    Harness()
    {
        engine.SetProgressInterval(100);
        engine.SetOnProgress([this](const TProgressInfo& p) { events.push_back({'p', p.TaskIndex, p, {}}); });
        engine.SetOnTerminate([this](const TTerminateInfo& t) {
            events.push_back({'t', t.TaskIndex, {}, t});
            if (t.TaskIndex < 0)
                batchDone = true;
        });
    }

    // Handlers run only inside waitAndPump, so events grows only here, and each round pumps for up
    // to 20 ms. Returns false once the timeout (60 s by default) passes with done still false.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            dispatcher.waitAndPump(20);
        }
        return true;
    }

    void pumpFor(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
            dispatcher.waitAndPump(10);
    }

    bool waitBatch() { return pumpUntil([this] { return batchDone; }); }

    int addTask(const fs::path& input, const fs::path& output, const TOutputOptions& options)
    {
        // The index is returned even when AddTask failed, as -1, after the EXPECTs have recorded
        // the failure.
        const int task = engine.AddTask(input.string());
        EXPECT_GE(task, 0) << engine.LastErrMsg();
        EXPECT_TRUE(engine.SetOutputFile(task, output.string(), options)) << engine.LastErrMsg();
        return task;
    }

    std::vector<TTerminateInfo> terminations() const
    {
        std::vector<TTerminateInfo> out;
        for (const Event& e : events) {
            if (e.kind == 't')
                out.push_back(e.termination);
        }
        return out;
    }

    // Index in events of the first event of a task of the given kind, or -1.
    int firstIndex(char kind, int task) const
    {
        // Events are in arrival order, so a smaller index means an earlier notification.
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind == kind && events[i].task == task)
                return int(i);
        }
        return -1;
    }

    // Every task has exactly one termination, and the batch-complete one comes last.
    void expectWellFormedEnd(int taskCount) const
    {
        // The first taskCount terminations belong to the tasks, each index once. The batch end
        // comes last, finished and without an exception.
        const auto ends = terminations();
        ASSERT_EQ(int(ends.size()), taskCount + 1);
        std::set<int> seen;
        for (int i = 0; i < taskCount; ++i) {
            EXPECT_GE(ends[size_t(i)].TaskIndex, 0);
            EXPECT_TRUE(seen.insert(ends[size_t(i)].TaskIndex).second);
        }
        EXPECT_LT(ends.back().TaskIndex, 0);
        EXPECT_TRUE(ends.back().Finished);
        EXPECT_FALSE(ends.back().Exception);
        // Nothing of a task arrives after its own termination.
        for (int t = 0; t < taskCount; ++t) {
            // end is the first termination of task t. If a task has none, end is -1 and
            // size_t(-1)+1 wraps to 0, so every event of that task then fails the check.
            const int end = firstIndex('t', t);
            for (size_t i = size_t(end) + 1; i < events.size(); ++i)
                EXPECT_NE(events[i].task, t) << "event after the end of task " << t;
        }
    }

    // The dispatcher is declared before the engine, so it is built first and destroyed after the
    // engine.
    TPumpedQueue dispatcher;
    TFFEngine engine{dispatcher};
    std::vector<Event> events;
    bool batchDone = false;
};

TEST(FFEngine, LoadsTheLinkedLibraries)
{
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    // A new engine reports the libraries unloaded until LoadAVLib runs.
    EXPECT_FALSE(engine.AVLibLoaded());
    EXPECT_TRUE(engine.LoadAVLib()) << engine.LastErrMsg();
    EXPECT_TRUE(engine.AVLibLoaded());
}

// AddTask only looks at the directory entry; what does not convert fails its own task when the
// worker opens it, with the file named, and the other tasks convert.
TEST(FFEngine, AddTaskRefusesMissingFilesAndTheWorkerFailsWhatDoesNotConvert)
{
    TempDir dir;
    const fs::path text = dir.path() / "notes.mp4";
    std::ofstream(text) << "this is not a media file, just some words\n";
    Harness h;

    // A path with no directory entry is refused at once and named in the message. The text file is
    // accepted because only its entry is looked at.
    EXPECT_EQ(h.engine.AddTask((dir.path() / "missing.mp4").string()), -1);
    EXPECT_NE(h.engine.LastErrMsg().find("missing.mp4"), std::string::npos) << h.engine.LastErrMsg();
    // The refused call took no index, so the first accepted task is 0.
    EXPECT_EQ(h.addTask(text, dir.path() / "notes.avi", mp4Options()), 0);
    EXPECT_EQ(h.addTask(test::audioClip(), dir.path() / "tone.avi", mp4Options()), 1);
    EXPECT_EQ(h.engine.TaskCount(), 2);

    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    h.expectWellFormedEnd(2);
    const auto ends = h.terminations();
    // With one worker the tasks end in order. The text file fails with its own name in the
    // message, and the tone still converts.
    EXPECT_TRUE(ends[0].Exception);
    EXPECT_NE(ends[0].ExceptionMsg.find("notes.mp4"), std::string::npos) << ends[0].ExceptionMsg;
    EXPECT_TRUE(ends[1].Finished && !ends[1].Exception) << ends[1].ExceptionMsg;
    EXPECT_FALSE(fs::exists(dir.path() / "notes.avi"));
    EXPECT_TRUE(fs::exists(dir.path() / "tone.avi"));

    EXPECT_TRUE(h.engine.RemoveTask(0));
    // Index 5 lies past the list and is refused.
    EXPECT_FALSE(h.engine.RemoveTask(5));
    EXPECT_TRUE(h.engine.ClearTasks());
    EXPECT_EQ(h.engine.TaskCount(), 0);
}

TEST(FFEngine, SetOutputFileChecksFormatFolderAndSource)
{
    TempDir dir;
    const fs::path source = dir.path() / "source.mp4";
    fs::copy_file(test::standardClip(), source);
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    const int task = engine.AddTask(source.string());
    ASSERT_EQ(task, 0);

    struct Case {
        std::string output;
        std::string format;
        bool ok;
        std::string messagePart;
    };
    // An unknown extension with no format name fails, but the same name succeeds with matroska
    // given. An unknown format name is echoed back. A missing folder fails. The source path is
    // refused, even when spelled with a "." component.
    const std::vector<Case> cases = {
        {(dir.path() / "out.mp4").string(), "", true, ""},
        {(dir.path() / "out.unknownext").string(), "", false, "No output format"},
        {(dir.path() / "out.unknownext").string(), "matroska", true, ""},
        {(dir.path() / "out.mkv").string(), "nosuchformat", false, "nosuchformat"},
        {(dir.path() / "no-folder" / "out.mp4").string(), "", false, "does not exist"},
        {source.string(), "", false, "source file itself"},
        {(dir.path() / "." / "source.mp4").string(), "", false, "source file itself"},
    };
    for (const Case& c : cases) {
        TOutputOptions o;
        o.FileFormat = c.format;
        EXPECT_EQ(engine.SetOutputFile(task, c.output, o), c.ok) << c.output;
        if (!c.ok) {
            EXPECT_NE(engine.LastErrMsg().find(c.messagePart), std::string::npos)
                << c.output << ": " << engine.LastErrMsg();
        }
    }
}

TEST(FFEngine, RefusedOutputFailsItsTaskAndTheSourceIsUntouched)
{
    TempDir dir;
    const fs::path source = dir.path() / "source.mp4";
    fs::copy_file(test::standardClip(), source);
    const std::string before = readFile(source);
    Harness h;
    const int task = h.engine.AddTask(source.string());
    // A refused output does not stop the run. Start still runs the task, which then fails with the
    // same message and leaves the source and folder unchanged.
    EXPECT_FALSE(h.engine.SetOutputFile(task, source.string(), mp4Options()));
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    const auto ends = h.terminations();
    // One termination for the task, plus the batch end.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].Exception);
    EXPECT_FALSE(ends[0].Finished);
    EXPECT_NE(ends[0].ExceptionMsg.find("source file itself"), std::string::npos);
    EXPECT_EQ(readFile(source), before);
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"source.mp4"});
}

TEST(FFEngine, StartOneRunsTasksInOrder)
{
    TempDir dir;
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.addTask(test::standardClip(), dir.path() / ("out" + std::to_string(i) + ".mp4"), mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    EXPECT_TRUE(h.engine.Working());
    ASSERT_TRUE(h.waitBatch());
    h.expectWellFormedEnd(3);
    for (int i = 0; i < 3; ++i) {
        const TTerminateInfo end = h.terminations()[size_t(i)];
        EXPECT_EQ(end.TaskIndex, i);
        EXPECT_TRUE(end.Finished) << end.ExceptionMsg;
        if (i > 0) { // task i starts only after task i-1 ended
            EXPECT_GT(h.firstIndex('p', i), h.firstIndex('t', i - 1));
        }
        EXPECT_TRUE(test::probeOutput((dir.path() / ("out" + std::to_string(i) + ".mp4")).string()).ok);
    }
    EXPECT_FALSE(h.engine.Working());
}

TEST(FFEngine, StartTwoOfThreeStartsTheThirdWhenOneEnds)
{
    TempDir dir;
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.addTask(test::standardClip(), dir.path() / ("out" + std::to_string(i) + ".avi"), mp4Options());
    ASSERT_TRUE(h.engine.Start(2));
    // Paused straight after Start, so both workers are held once they have announced themselves.
    h.engine.Pause();
    // Both running tasks announce themselves; the third does not start while they are held.
    ASSERT_TRUE(h.pumpUntil([&] { return h.firstIndex('p', 0) >= 0 && h.firstIndex('p', 1) >= 0; }));
    // Another 300 ms shows that task 2 does not start while both slots are held.
    h.pumpFor(300);
    EXPECT_EQ(h.firstIndex('p', 2), -1);
    EXPECT_TRUE(h.terminations().empty());
    h.engine.Resume();
    ASSERT_TRUE(h.waitBatch());
    h.expectWellFormedEnd(3);
    const int firstEnd = std::min(h.firstIndex('t', 0), h.firstIndex('t', 1));
    // Task 2's first report comes after the earlier of the first two terminations.
    EXPECT_GT(h.firstIndex('p', 2), firstEnd);
    for (const TTerminateInfo& end : h.terminations())
        EXPECT_TRUE(end.Finished) << end.ExceptionMsg;
}

TEST(FFEngine, PausedBatchMakesNoProgressAndStopWhilePausedEndsIt)
{
    TempDir dir;
    const fs::path existing = dir.path() / "out0.mp4";
    // A file already sits at task 0's output path, and it must survive the stop.
    std::ofstream(existing) << "an older file of the same name";
    Harness h;
    h.addTask(longClip(), existing, mp4Options());
    h.addTask(longClip(), dir.path() / "out1.mp4", mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    // The conversion is known to be under way once the latest event is a report with time past
    // zero.
    ASSERT_TRUE(h.pumpUntil([&] {
        return !h.events.empty() && h.events.back().kind == 'p' && h.events.back().progress.CurrentDuration > 0;
    }));
    h.engine.Pause();
    EXPECT_TRUE(h.engine.Paused());
    // A report already on its way may still arrive; wait until things are quiet.
    for (size_t before = SIZE_MAX; before != h.events.size();) {
        before = h.events.size();
        h.pumpFor(300);
    }
    const size_t seen = h.events.size();
    const int64_t reached = h.events.back().progress.CurrentDuration;
    // A further 600 ms must bring neither a new event nor more time.
    h.pumpFor(600);
    EXPECT_EQ(h.events.size(), seen);
    EXPECT_EQ(h.events.back().progress.CurrentDuration, reached);
    EXPECT_FALSE(h.batchDone);

    // Both tasks end, the running one broken off and the waiting one never started. Each reports
    // neither finished nor an exception.
    h.engine.Stop(true);
    EXPECT_TRUE(h.batchDone); // handled during the waiting stop
    EXPECT_FALSE(h.engine.Working());
    h.expectWellFormedEnd(2);
    for (const TTerminateInfo& end : h.terminations()) {
        if (end.TaskIndex < 0)
            continue;
        EXPECT_FALSE(end.Finished);
        EXPECT_FALSE(end.Exception);
    }
    // The broken-off conversion left nothing and the older file is intact.
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"out0.mp4"});
    EXPECT_EQ(readFile(existing), "an older file of the same name");
    EXPECT_TRUE(h.engine.ClearTasks());
}

TEST(FFEngine, MissingEncoderFailsOnlyThatFile)
{
    TempDir dir;
    Harness h;
    TOutputOptions bad = mp4Options();
    bad.VideoCodec = "nosuchencoder264";
    h.addTask(test::standardClip(), dir.path() / "a.mp4", mp4Options());
    h.addTask(test::standardClip(), dir.path() / "b.mp4", bad);
    h.addTask(test::standardClip(), dir.path() / "c.mp4", mp4Options());
    // Running two at a time means task 1 fails beside running conversions, and those still finish.
    ASSERT_TRUE(h.engine.Start(2));
    ASSERT_TRUE(h.waitBatch());
    h.expectWellFormedEnd(3);
    for (const TTerminateInfo& end : h.terminations()) {
        if (end.TaskIndex == 1) {
            EXPECT_TRUE(end.Exception);
            EXPECT_FALSE(end.Finished);
            EXPECT_NE(end.ExceptionMsg.find("nosuchencoder264"), std::string::npos) << end.ExceptionMsg;
        } else if (end.TaskIndex >= 0) {
            EXPECT_TRUE(end.Finished) << end.ExceptionMsg;
        }
    }
    // No file is left for the failed task.
    EXPECT_EQ(listFolder(dir.path()), (std::set<std::string>{"a.mp4", "c.mp4"}));
}

TEST(FFEngine, FailedConversionLeavesTheFolderAsItWas)
{
    TempDir dir;
    const fs::path existing = dir.path() / "out.mkv";
    std::ofstream(existing) << "keep me";
    Harness h;
    TOutputOptions o = mp4Options();
    o.VideoFilters = "nosuchfilter=1"; // fails after the output has been set up
    h.addTask(test::standardClip(), existing, o);
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    const auto ends = h.terminations();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].Exception);
    EXPECT_NE(ends[0].ExceptionMsg.find("nosuchfilter"), std::string::npos) << ends[0].ExceptionMsg;
    // The older file keeps both its name and its content.
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"out.mkv"});
    EXPECT_EQ(readFile(existing), "keep me");
}

TEST(FFEngine, SuccessfulConversionReplacesAnOlderFile)
{
    TempDir dir;
    const fs::path existing = dir.path() / "out.mp4";
    std::ofstream(existing) << "old";
    Harness h;
    h.addTask(test::standardClip(), existing, mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    EXPECT_TRUE(h.terminations()[0].Finished);
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"out.mp4"});
    // The single file is now the conversion, and its video is mpeg4.
    EXPECT_EQ(test::probeOutput(existing.string()).video("codec_name"), "mpeg4");
}

TEST(FFEngine, ClearTasksIsRefusedUntilTheBatchIsReportedComplete)
{
    TempDir dir;
    Harness h;
    bool clearedInHandler = false;
    // Replaces the harness handler. Inside a task's termination the batch still counts as working,
    // so ClearTasks is refused; inside the batch-end termination it is allowed.
    h.engine.SetOnTerminate([&](const TTerminateInfo& t) {
        h.events.push_back({'t', t.TaskIndex, {}, t});
        if (t.TaskIndex >= 0) {
            EXPECT_FALSE(h.engine.ClearTasks());
            EXPECT_EQ(h.engine.LastErrMsg(), "Cannot ClearTasks while working.");
        } else {
            clearedInHandler = h.engine.ClearTasks();
            h.batchDone = true;
        }
    });
    h.addTask(test::standardClip(), dir.path() / "a.mp4", mp4Options());
    h.addTask(test::standardClip(), dir.path() / "b.mp4", mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    EXPECT_FALSE(h.engine.ClearTasks());
    EXPECT_EQ(h.engine.LastErrMsg(), "Cannot ClearTasks while working.");
    // Adding and starting are refused too while the batch runs.
    EXPECT_EQ(h.engine.AddTask(test::standardClip().string()), -1);
    EXPECT_FALSE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    EXPECT_TRUE(clearedInHandler);
    EXPECT_EQ(h.engine.TaskCount(), 0);
}

TEST(FFEngine, StopDropsWaitingTasksAndStillCompletesTheBatch)
{
    TempDir dir;
    Harness h;
    for (int i = 0; i < 3; ++i)
        h.addTask(longClip(), dir.path() / ("out" + std::to_string(i) + ".mp4"), mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    // Stops once task 0 has reported; tasks 1 and 2 have not yet started.
    ASSERT_TRUE(h.pumpUntil([&] { return h.firstIndex('p', 0) >= 0; }));
    h.engine.Stop(true);
    ASSERT_TRUE(h.batchDone);
    // Tasks that never started still get one termination each, with no report before it.
    h.expectWellFormedEnd(3);
    EXPECT_EQ(h.firstIndex('p', 1), -1);
    EXPECT_EQ(h.firstIndex('p', 2), -1);
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// A host that does not serve its queue for a while does not hold the conversion up: reports wait
// for it, the worker does not, and only the latest report of a task is kept.
TEST(FFEngine, AWorkerNeverWaitsForTheHost)
{
    TempDir dir;
    Harness h;
    // A report may be due every millisecond.
    h.engine.SetProgressInterval(1);
    h.addTask(test::standardClip(), dir.path() / "out.mp4", mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    // Without pumping: the file is converted all the same.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // No pumping here: the worker must finish the file while every notification waits in the
    // queue.
    while (!fs::exists(dir.path() / "out.mp4") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir.path() / "out.mp4"));
    ASSERT_TRUE(h.waitBatch());
    int reports = 0;
    for (const auto& e : h.events)
        reports += e.kind == 'p' ? 1 : 0;
    EXPECT_LE(reports, 2); // the one in flight and the latest, not one per frame
}

TEST(FFEngine, ProgressReportsTimeSizeAndTotal)
{
    TempDir dir;
    Harness h;
    h.addTask(test::standardClip(), dir.path() / "out.mp4", mp4Options());
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    // The event just before task 0's termination is read as its last report.
    const int last = h.firstIndex('t', 0) - 1;
    ASSERT_GE(last, 0);
    const TProgressInfo& p = h.events[size_t(last)].progress;
    // The standard clip's total time and the time reached are both about 2e6, with 50 frames
    // written.
    EXPECT_NEAR(double(p.TotalDuration), 2e6, 0.1e6);
    EXPECT_NEAR(double(p.CurrentDuration), 2e6, 0.15e6);
    // The reported size equals the size of the finished file.
    EXPECT_EQ(p.CurrentSize, int64_t(fs::file_size(dir.path() / "out.mp4")));
    EXPECT_EQ(p.FrameNumber, 50);
}

TEST(FFEngine, PreviewHandsOverPicturesOnlyWhileOn)
{
    TempDir dir;
    Harness h;
    std::vector<TPreviewPicture> pictures;
    h.engine.SetOnPreview([&](const TPreviewPicture& p) { pictures.push_back(p); });
    TOutputOptions o = mp4Options();
    o.FrameSize = *zemlo::media::TFrameSize::pixels(160, 120);
    h.addTask(test::standardClip(), dir.path() / "a.mp4", o);
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    // Preview is off by default, so the handler is set but receives nothing.
    EXPECT_TRUE(pictures.empty());

    h.engine.SetPreview(true);
    h.batchDone = false;
    // The finished batch is cleared before reuse, so the new task gets index 0 again.
    ASSERT_TRUE(h.engine.ClearTasks());
    h.addTask(test::standardClip(), dir.path() / "b.mp4", o);
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    ASSERT_FALSE(pictures.empty());
    const TPreviewPicture& p = pictures.front();
    EXPECT_EQ(p.TaskIndex, 0);
    EXPECT_EQ(p.Width, 160);
    EXPECT_EQ(p.Height, 120);
    // Pixels holds Stride bytes for each of the Height rows.
    EXPECT_EQ(p.Pixels.size(), size_t(p.Stride) * size_t(p.Height));
}

TEST(FFEngine, WorkerRunsAtTheChosenPriority)
{
    struct Case {
        TThreadPriority priority;
        int policy;
        int nice;
    };
    // A nice value of -100 means the nice level is not checked, as in the idle row.
    const Case cases[] = {
        {TThreadPriority::tpIdle, SCHED_IDLE, -100},
        {TThreadPriority::tpLowest, SCHED_OTHER, 10},
        {TThreadPriority::tpLower, SCHED_OTHER, 5},
        {TThreadPriority::tpNormal, SCHED_OTHER, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The direct dispatcher runs the handler on the worker itself.
        TDirectQueue dispatcher;
        TFFEngine engine(dispatcher);
        // Starting values that no real reading gives. They remain if no report arrives, and then
        // the checks fail.
        int policy = -1, nice = -100;
        std::atomic<bool> done{false};
        engine.SetOnProgress([&](const TProgressInfo&) {
            // Runs on the worker, so 0 and gettid read the worker's own policy and nice level.
            policy = sched_getscheduler(0);
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        // done turns true at the batch end and stays true after that.
        engine.SetOnTerminate([&](const TTerminateInfo& t) { done = done || t.TaskIndex < 0; });
        engine.SetThreadPriority(c.priority);
        const int task = engine.AddTask(test::standardClip().string());
        engine.SetOutputFile(task, (dir.path() / "out.mp4").string(), mp4Options());
        ASSERT_TRUE(engine.Start(1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(done);
        EXPECT_EQ(policy, c.policy);
        if (c.nice != -100) {
            EXPECT_EQ(nice, c.nice);
        }
    }
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER); // the host thread keeps its own
}

TEST(FFEngine, FullDiskFailsTheFileWithoutLeavingAPart)
{
    TempDir dir;
    const fs::path mountPoint = dir.path() / "small";
    fs::create_directory(mountPoint);
    // Mounting needs root; without it the test is skipped.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    // Unmounts on every way out of the test, failed asserts included. MNT_DETACH lets the mount go
    // even if something on it is still open.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    Harness h;
    TOutputOptions wav;
    wav.AudioSampleRate = 48000;
    wav.AudioChannels = 2; // 2 s of 16-bit stereo is about 384 kB
    // 48000 samples × 2 channels × 2 bytes × 2 s makes 384000 bytes, about three times the 128k
    // the tmpfs holds.
    h.addTask(test::standardClip(), mountPoint / "big.wav", wav);
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    const auto ends = h.terminations();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].Exception);
    EXPECT_NE(ends[0].ExceptionMsg.find("disk is full"), std::string::npos) << ends[0].ExceptionMsg;
    EXPECT_NE(ends[0].ExceptionMsg.find("big.wav"), std::string::npos) << ends[0].ExceptionMsg;
    // Nothing is left on the full disk, not even a partial file.
    EXPECT_TRUE(listFolder(mountPoint).empty());
}

struct Mapping {
    uintptr_t start;
    uintptr_t end;
    std::string perms;
};

// Each line starts with the hex start-end range, a space and four permission letters; the rest of
// the line is ignored.
std::vector<Mapping> mappings()
{
    std::vector<Mapping> out;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        out.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                       std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16), line.substr(space + 1, 4)});
    }
    return out;
}

// Thread stacks in the address space: mappings of the size of a new thread's stack. An ended
// thread's stack is unmapped or reused only once the thread is joined.
int threadStackCount()
{
    // Measured once: a short-lived thread looks up the mapping that holds one of its locals, and
    // that mapping's size is taken as a new thread's stack size.
    static const uintptr_t stackSize = [] {
        uintptr_t size = 0;
        std::thread([&size] {
            const int local = 0;
            const auto at = reinterpret_cast<uintptr_t>(&local);
            for (const Mapping& m : mappings()) {
                if (m.start <= at && at < m.end)
                    size = m.end - m.start;
            }
        }).join();
        return size;
    }();
    int count = 0;
    for (const Mapping& m : mappings())
        count += m.end - m.start == stackSize && m.perms == "rw-p" ? 1 : 0;
    return count;
}

TEST(FFEngine, FinishedWorkersDoNotKeepTheirStacksUntilTheBatchEnds)
{
    TempDir dir;
    Harness h;
    TOutputOptions wav;
    // 24 short audio tasks run one after another.
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i)
        h.addTask(test::audioClip(), dir.path() / ("out" + std::to_string(i) + ".wav"), wav);
    int afterFirst = -1;
    int atLast = -1;
    // Replaces the harness handler. Stacks are counted at the end of the first and of the last
    // task, and batchDone is still set here.
    h.engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex == 0)
            afterFirst = threadStackCount();
        if (t.TaskIndex == kFiles - 1)
            atLast = threadStackCount();
        if (t.TaskIndex < 0)
            h.batchDone = true;
    });
    ASSERT_TRUE(h.engine.Start(1));
    ASSERT_TRUE(h.waitBatch());
    ASSERT_GT(afterFirst, 0);
    // Kept until the batch ends, 23 more stacks would be mapped by the last file.
    EXPECT_LT(atLast - afterFirst, 8) << afterFirst << " stacks -> " << atLast;
}

} // namespace
} // namespace zemlo::media
