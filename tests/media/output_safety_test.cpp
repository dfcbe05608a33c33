// What the engine writes: never a source of the batch, never a file that appeared meanwhile,
// no leftovers of this program's temporary files, sane names and modes.

#include "media/ff_engine.h"
#include "media/temp_output.h"

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A missing or unreadable file yields an empty string, so comparing it with earlier bytes fails
// instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only file names, sorted, without the folder; tests compare the result with an exact set so that
// any leftover file shows up.
std::set<std::string> listFolder(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Every task writes mpeg4 video with MP3 audio; the tests check the mpeg4 part through the probed
// codec_name.
TOutputOptions aviOptions()
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "libmp3lame";
    return o;
}

// Runs one batch to its end on the calling thread; returns each task's termination.
std::vector<TTerminateInfo> runBatch(const std::vector<std::pair<fs::path, fs::path>>& tasks,
                                     const std::function<void()>& afterStart = {},
                                     const std::function<void(TFFEngine&)>& beforeStart = {})
{
    // The engine's callbacks are delivered through dispatcher and run inside waitAndPump on this
    // thread, so done and ends are touched from one thread only.
    TPumpedQueue dispatcher;
    TFFEngine engine(dispatcher);
    std::vector<TTerminateInfo> ends(tasks.size());
    bool done = false;
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        // A negative TaskIndex marks the end of the whole batch; any other index fills that task's
        // slot.
        if (t.TaskIndex < 0)
            done = true;
        else
            ends[size_t(t.TaskIndex)] = t;
    });
    for (const auto& [input, output] : tasks) {
        const int task = engine.AddTask(input.string());
        EXPECT_GE(task, 0) << engine.LastErrMsg();
        engine.SetOutputFile(task, output.string(), aviOptions());
    }
    // beforeStart runs after every output name is set and before Start, the window in which a test
    // changes settings or creates a file at a chosen name.
    if (beforeStart)
        beforeStart(engine);
    EXPECT_TRUE(engine.Start(1)) << engine.LastErrMsg();
    if (afterStart)
        afterStart();
    // Pumps in 20 ms slices for up to 120 seconds; on timeout done stays false and the check below
    // fails, while unfilled slots keep their default values.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < deadline)
        dispatcher.waitAndPump(20);
    EXPECT_TRUE(done);
    return ends;
}

// Outputs chosen (by a host with "overwrite" on) on top of files of the batch itself.
TEST(OutputSafety, NoOutputReplacesASourceOrAnotherOutput)
{
    struct Case {
        const char* name;
        // Makes the sources in dir and returns (source, output) pairs.
        std::function<std::vector<std::pair<fs::path, fs::path>>(const fs::path& dir)> make;
    };
    // Each source is a fresh copy of the standard clip, so sources have equal bytes but distinct
    // paths.
    const auto clip = [](const fs::path& p) {
        fs::copy_file(test::standardClip(), p);
        return p;
    };
    // In each case an output path collides with a source or with another output; for example, in
    // the first case task 0 writes a.avi, which is task 1's source.
    const std::vector<Case> cases = {
        {"output is a later source",
         [&](const fs::path& d) {
             return std::vector<std::pair<fs::path, fs::path>>{
                 {clip(d / "a.mp4"), d / "a.avi"}, {clip(d / "a.avi"), d / "b.avi"}};
         }},
        {"output is an earlier source",
         [&](const fs::path& d) {
             return std::vector<std::pair<fs::path, fs::path>>{
                 {clip(d / "a.mp4"), d / "x.avi"}, {clip(d / "b.mp4"), d / "a.mp4"}};
         }},
        {"output is a link to a source",
         [&](const fs::path& d) {
             // link.avi points at a.avi, so writing through that name would replace a later
             // source.
             fs::create_symlink(clip(d / "a.avi"), d / "link.avi");
             return std::vector<std::pair<fs::path, fs::path>>{
                 {clip(d / "a.mp4"), d / "link.avi"}, {d / "a.avi", d / "c.avi"}};
         }},
        {"output is a hard link of a source",
         [&](const fs::path& d) {
             // hard.avi shares its file with a.avi, so only a check on the file's identity, not
             // its name, can catch the collision.
             fs::create_hard_link(clip(d / "a.avi"), d / "hard.avi");
             return std::vector<std::pair<fs::path, fs::path>>{
                 {clip(d / "a.mp4"), d / "hard.avi"}, {d / "a.avi", d / "c.avi"}};
         }},
        {"two outputs of one name",
         [&](const fs::path& d) {
             // Both tasks ask for same.avi; the check on written names below requires two distinct
             // final names.
             return std::vector<std::pair<fs::path, fs::path>>{
                 {clip(d / "a.mp4"), d / "same.avi"}, {clip(d / "b.mp4"), d / "same.avi"}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto tasks = c.make(dir.path());
        // Source bytes are captured before the run and compared after, so a write into a source,
        // even through a link, shows as a change.
        std::map<fs::path, std::string> before;
        for (const auto& [input, output] : tasks)
            before[input] = readFile(input);
        const auto ends = runBatch(tasks);
        std::set<std::string> written;
        for (size_t i = 0; i < tasks.size(); ++i) {
            EXPECT_TRUE(ends[i].Finished) << ends[i].ExceptionMsg;
            ASSERT_FALSE(ends[i].OutputFileName.empty());
            // insert returns false in second on a repeat, so two tasks reporting one output name
            // fail here.
            EXPECT_TRUE(written.insert(ends[i].OutputFileName).second) << ends[i].OutputFileName;
            EXPECT_EQ(test::probeOutput(ends[i].OutputFileName).video("codec_name"), "mpeg4");
        }
        for (const auto& [input, bytes] : before)
            EXPECT_TRUE(readFile(input) == bytes) << input << " was changed";
    }
}

// Another program (a second run into the same folder) takes the name once ours was chosen, or
// the host did not ask to overwrite: that file is kept and ours gets the next free name.
TEST(OutputSafety, AFileTheHostDidNotChooseToReplaceIsKept)
{
    const fs::path source = test::makeFixture(
        "clip_640x480_8s.mp4",
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=8 -ac 2 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest");
    // Writes a marker text at the name; each case later requires that the file still holds exactly
    // this text.
    const auto takeName = [](const fs::path& out) { std::ofstream(out) << "someone else's"; };
    struct Case {
        const char* name;
        bool existsBefore;
        bool overwrite;
        bool appearsBeforeStart;
        bool appearsAfterStart;
        // By default the output is out.avi and the expected free name is out_1.avi.
        std::string stem = "out";
        std::string numbered = "out_1.avi";
    };
    // 255 bytes: the number only fits with the stem cut.
    const std::string longest(251, 'n');
    // Field order is existsBefore, overwrite, appearsBeforeStart, appearsAfterStart; only the
    // cases where the file was already there turn overwrite off.
    const Case cases[] = {
        {"appears after the start", false, true, false, true},
        {"appears between naming and the start", false, true, true, false},
        {"was there, overwrite off", true, false, false, false},
        {"the longest name appears after the start", false, true, false, true, longest,
         std::string(249, 'n') + "_1.avi"},
        {"the longest name was there, overwrite off", true, false, false, false, longest,
         std::string(249, 'n') + "_1.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path out = dir.path() / (c.stem + ".avi");
        if (c.existsBefore)
            takeName(out);
        // The afterStart hook takes the name only in cases marked for it. The beforeStart hook
        // applies the overwrite setting and can take the name after it was set but before Start.
        const auto ends = runBatch(
            {{source, out}}, [&] { if (c.appearsAfterStart) takeName(out); },
            [&](TFFEngine& engine) {
                engine.SetOverwrite(c.overwrite);
                if (c.appearsBeforeStart)
                    takeName(out);
            });
        ASSERT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
        // The other file must be untouched, ours must sit at the numbered name, and the folder
        // must hold exactly those two names, so no temporary file may remain.
        EXPECT_EQ(readFile(out), "someone else's");
        EXPECT_EQ(ends[0].OutputFileName, (dir.path() / c.numbered).string());
        EXPECT_EQ(test::probeOutput(ends[0].OutputFileName).video("codec_name"), "mpeg4");
        EXPECT_EQ(listFolder(dir.path()), (std::set<std::string>{c.stem + ".avi", c.numbered}));
    }
}

TEST(OutputSafety, LongestNamesWorkAndTheModeFollowsTheUmask)
{
    TempDir dir;
    // 246 + 4 = 250 bytes, within the 255-byte limit of the longest case above.
    const std::string name = std::string(246, 'n') + ".avi"; // 250 bytes
    const auto ends = runBatch({{test::standardClip(), dir.path() / name}});
    ASSERT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / name).c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 022 and at once restored to the
    // returned value.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The file is expected to be created with 0666 minus the umask bits; for example, a mask of
    // 022 gives 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Found when the name is set, not once the whole file is converted and cannot be moved there.
TEST(OutputSafety, ANameTheFolderCannotHoldFailsBeforeAnyWork)
{
    TempDir dir;
    // 300 + 4 = 304 bytes in one name, which the check below expects to fail as "File name too
    // long".
    const fs::path out = dir.path() / (std::string(300, 'x') + ".avi");
    TPumpedQueue dispatcher;
    TFFEngine engine(dispatcher);
    const int task = engine.AddTask(test::standardClip().string());
    // The failure must come from SetOutputFile itself; Start is never called, so no conversion
    // runs.
    EXPECT_FALSE(engine.SetOutputFile(task, out.string(), aviOptions()));
    EXPECT_NE(engine.LastErrMsg().find("File name too long"), std::string::npos) << engine.LastErrMsg();
}

// A child that has exited and been reaped: its pid names no process any more.
pid_t deadPid()
{
    // The child exits at once and waitpid reaps it, so the returned pid belongs to no process.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(OutputSafety, OnlyTemporaryFilesOfVanishedRunsAreRemoved)
{
    TempDir dir;
    const pid_t dead = deadPid();
    // The parent is a running process that is not this one.
    const pid_t live = getppid();
    // Builds names of the form ".zemlo.<pid>.<tag>.part".
    const auto part = [&](pid_t pid, const char* tail) {
        return ".zemlo." + std::to_string(pid) + "." + tail + ".part";
    };
    struct Case {
        std::string name;
        bool lock; // held open and locked, as a writer in another pid namespace would
        bool removed;
    };
    // Only an unlocked file of a dead pid counts as stale. A lock, a live pid, this process's own
    // pid or a name outside the pattern keeps the file, so the expected count is 1.
    const std::vector<Case> cases = {
        {part(dead, "aaaaaaaa"), false, true},
        {part(dead, "bbbbbbbb"), true, false},
        {part(live, "cccccccc"), false, false},
        {part(getpid(), "dddddddd"), false, false},
        {".movie.avi.abcdefgh.part", false, false}, // not named by this program's pattern
        {"movie.part", false, false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        std::ofstream(dir.path() / c.name) << "partial";
        if (c.lock) {
            // The lock is taken on a separate read-only descriptor and held until the end of the
            // test, so it is still in place when removeStaleTempFiles runs.
            const int fd = ::open((dir.path() / c.name).c_str(), O_RDONLY);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
    }
    // The return value is the number of files removed, and it must be exactly the first case.
    EXPECT_EQ(removeStaleTempFiles(dir.path().string()), 1);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    for (const int fd : held)
        ::close(fd);
}

TEST(OutputSafety, StartOfABatchClearsStaleTemporaryFiles)
{
    TempDir dir;
    // A temporary file named with a reaped pid, matching what a killed run would leave.
    const fs::path stale = dir.path() / (".zemlo." + std::to_string(deadPid()) + ".zzzzzzzz.part");
    std::ofstream(stale) << "left by a killed run";
    const auto ends = runBatch({{test::audioClip(), dir.path() / "out.avi"}});
    EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
    // After the batch only out.avi may remain: the stale file is gone and this run's own temporary
    // file has been removed too.
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"out.avi"});
}

TEST(OutputSafety, ErrorTextsAreFFmpegsOwnNotUnknownErrors)
{
    // AVUNERROR turns FFmpeg's negative codes positive, so every code passed to describeWriteError
    // here is positive, like the errno values.
    const struct {
        int code;
        const char* says;
    } cases[] = {
        {AVUNERROR(AVERROR_INVALIDDATA), "Invalid data"},
        {AVUNERROR(AVERROR_PATCHWELCOME), "Not yet implemented"},
        {EINVAL, "Invalid argument"},
        {ENOSPC, "the disk is full"},
    };
    for (const auto& c : cases) {
        const std::string text = describeWriteError("/x/out.avi", c.code);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // No code may fall back to the generic "Unknown error" text.
        EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    }
}

} // namespace
} // namespace zemlo::media
