// zemlo-cli watch: converts each file that arrives in a folder, once it has finished arriving,
// with the same jobs, start pass and engine as convert. What was done is kept in a state file
// in the output folder, so a restarted watch goes on where it stopped and never converts a file
// twice; a file that fails is reported and not tried again until it changes.

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"

#include "catalogue/tables.h"
#include "jobs/batch_plan.h"
#include "jobs/folder_watch.h"
#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "jobs/watch_state.h"
#include "media/ff_engine.h"
#include "media/host_queue.h"
#include "media/source_file.h"
#include "media/temp_output.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zemlo::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Number of the signal that asked the watch to stop, 0 while none has. The main loop, the
// conversion wait loop and the "stopped" reason all read it.
std::atomic<int> gWatchStop{0};

extern "C" void onWatchStop(int sig)
{
    gWatchStop = sig;
    // A second signal ends the program at once; the next start clears what it leaves.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Only this signal goes back to its default action. The other watched signals keep this
    // handler.
    sigaction(sig, &dfl, nullptr);
}

// Without SA_RESTART, so that a signal also ends the folder watch's wait.
class WatchSignals {
public:
    // Installs the handler for SIGINT, SIGTERM and SIGHUP with an empty mask and no flags. A
    // signal that was already being ignored is left alone, so a watch started under nohup keeps
    // ignoring SIGHUP.
    WatchSignals()
    {
        gWatchStop = 0;
        struct sigaction act {};
        act.sa_handler = onWatchStop;
        sigemptyset(&act.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], nullptr, &previous_[i]);
            installed_[i] = previous_[i].sa_handler != SIG_IGN;
            if (installed_[i])
                sigaction(kSignals[i], &act, nullptr);
        }
    }
    // Puts back the saved action only for the signals this object replaced.
    ~WatchSignals()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            if (installed_[i])
                sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    WatchSignals(const WatchSignals&) = delete;
    WatchSignals& operator=(const WatchSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] {};
    bool installed_[std::size(kSignals)] {};
};

const char* signalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    }
    return "a signal";
}

// The whole text must be a decimal int. Empty text, trailing characters ("12ms"), leading spaces,
// a '+' sign and values that overflow int give nullopt. A leading '-' parses, and callers' range
// checks reject it.
std::optional<int> wholeNumber(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Defaults: one file converted at a time, and a settle time of 3000 ms handed to the folder watch.
struct WatchSettings {
    std::string folder;
    int preset = 0;
    std::string outputDir;
    std::string doneDir; // empty: sources stay where they are
    bool keepTree = false;
    bool json = false;
    int filesAtOnce = 1;
    std::chrono::milliseconds settle{3000};
};

// Returns the first problem as a message for the usage error, or nullopt when all settings are
// usable. Fields are filled in as they are read, so s is only partly set after a problem. The
// on-disk checks of the folder come last.
std::optional<std::string> readWatchSettings(const CommandLine& line, WatchSettings& s)
{
    if (line.operands.size() != 1)
        return line.operands.empty() ? "which folder? give the folder to watch" : "give one folder to watch";
    s.folder = line.operands.front();
    const auto preset = line.value("preset");
    if (!preset)
        return "which preset? --preset CODE is required (zemlo-cli catalogue lists them)";
    const auto code = wholeNumber(*preset);
    // The code must both parse and be known to the catalogue.
    if (!code || !catalogue::findParameters(*code))
        return "there is no preset \"" + *preset + "\" (zemlo-cli catalogue lists them)";
    s.preset = *code;
    const auto out = line.value("output-dir");
    if (!out || out->empty())
        return "where to? --output-dir DIR is required";
    s.outputDir = *out;
    s.doneDir = line.value("done-dir").value_or("");
    s.keepTree = line.has("keep-tree");
    s.json = line.has("json");
    if (const auto jobs = line.value("jobs")) {
        const auto n = wholeNumber(*jobs);
        // Allowed range is 1 to 19 files converted at once.
        if (!n || *n < 1 || *n > 19)
            return "--jobs takes a number from 1 to 19";
        s.filesAtOnce = *n;
    }
    if (const auto settle = line.value("settle")) {
        const auto ms = wholeNumber(*settle);
        // Accepts 100 ms to 3600000 ms, that is from a tenth of a second to one hour.
        if (!ms || *ms < 100 || *ms > 3600000)
            return "--settle takes milliseconds from 100 to 3600000";
        s.settle = std::chrono::milliseconds(*ms);
    }
    std::error_code ec;
    if (!fs::is_directory(s.folder, ec))
        return "the folder \"" + s.folder + "\" does not exist or is not a folder";
    if (!s.doneDir.empty() && media::samePath(s.doneDir, s.folder))
        return "--done-dir must not be the watched folder itself";
    return std::nullopt;
}

// Where a source's output goes: the output folder, or with --keep-tree the subfolder of it that
// matches the source's folder below the watched one.
std::string outputFolderFor(const WatchSettings& s, const std::string& relative)
{
    // Example: with --keep-tree, output folder "/out" and relative "a/b/clip.mov", the result is
    // "/out/a/b". A file directly in the watched folder goes to "/out".
    if (!s.keepTree)
        return s.outputDir;
    const fs::path parent = fs::path(relative).parent_path();
    return parent.empty() ? s.outputDir : (fs::path(s.outputDir) / parent).string();
}

// Moves a converted source below the done folder, keeping its path below the watched one; never
// over a file already there.
std::string moveToDone(const std::string& doneDir, const jobs::ArrivedFile& file)
{
    // Returns an empty string when the source was moved, otherwise a message. The source is then
    // left where it is, except when its removal after a copy fails.
    fs::path target = fs::path(doneDir) / file.relative;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return target.parent_path().string() + ": " + ec.message();
    // symlink_status makes a dangling link at the target count as taken, too.
    if (fs::exists(fs::symlink_status(target, ec))) {
        const media::NameSearch free = media::nextFreeName(target.string(), [](const std::string&) { return false; });
        if (free.name.empty())
            return target.string() + ": " + free.error;
        target = free.name;
    }
    // A hard link first: it never replaces a file that appeared meanwhile.
    if (::link(file.path.c_str(), target.c_str()) == 0) {
        ::unlink(file.path.c_str());
        return {};
    }
    // EXDEV (another file system), EPERM and EMLINK fall back to copying. Any other link failure,
    // including a name taken since the check above, ends with a message.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK)
        return target.string() + ": " + std::strerror(errno);
    // copy_options::none fails rather than write over a file that already exists.
    fs::copy_file(file.path, target, fs::copy_options::none, ec);
    if (ec)
        return target.string() + ": " + ec.message();
    fs::remove(file.path, ec);
    return {};
}

// Stopped results are never recorded in the state, so such files are converted again at the next
// start.
enum class Outcome { Ok, Failed, Stopped };

// durationUs stays -1 until the engine reports a positive total duration. startedAt is set at the
// first progress report for the file.
struct Result {
    jobs::ArrivedFile file;
    std::string output;
    Outcome outcome = Outcome::Failed;
    std::string reason;
    std::int64_t durationUs = -1;
    std::optional<Clock::time_point> startedAt;
};

// Builds one line per file. JSON gives one object per line, with output null unless ok and reason
// null when ok. Duration is in seconds with three decimals (2500000 µs gives "2.500"), or null
// when unknown. Elapsed counts from the first progress report, or is 0.000 when the file never
// started.
std::string resultLine(const Result& r, bool json)
{
    const double elapsed = r.startedAt ? std::chrono::duration<double>(Clock::now() - *r.startedAt).count() : 0.0;
    if (json) {
        char numbers[64];
        std::string duration = "null";
        if (r.durationUs > 0) {
            std::snprintf(numbers, sizeof numbers, "%.3f", r.durationUs / 1e6);
            duration = numbers;
        }
        std::snprintf(numbers, sizeof numbers, "%.3f", elapsed);
        const bool ok = r.outcome == Outcome::Ok;
        const char* status = ok ? "ok" : r.outcome == Outcome::Stopped ? "stopped" : "failed";
        return "{" + jsonName("input", r.file.path) + "," + (ok ? jsonName("output", r.output) : "\"output\":null") +
               ",\"status\":" + jsonString(status) + ",\"reason\":" + (ok ? "null" : jsonString(r.reason)) +
               ",\"duration\":" + duration + ",\"elapsed\":" + numbers + "}\n";
    }
    const std::string input = escapeControls(r.file.path);
    switch (r.outcome) {
    case Outcome::Ok: return "OK " + input + " -> " + escapeControls(r.output) + "\n";
    case Outcome::Failed: return "FAILED " + input + ": " + escapeControls(r.reason) + "\n";
    case Outcome::Stopped: return "STOPPED " + input + ": " + escapeControls(r.reason) + "\n";
    }
    return {};
}

bool sameFileNow(const jobs::ArrivedFile& file)
{
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0)
        return false;
    // Packs the modification time into nanoseconds the same way it is compared with file.mtimeNs.
    const std::int64_t mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // A file that has gone, changed size or been touched since the folder watch reported it gives
    // false.
    return static_cast<std::uint64_t>(st.st_size) == file.size && mtimeNs == file.mtimeNs;
}

// Holds references to the settings, state, queue and engine, so all four must outlive it.
// stateError_ keeps the first failed state save.
class Watcher {
public:
    Watcher(const WatchSettings& s, jobs::WatchState& state, media::TPumpedQueue& queue, media::TFFEngine& engine)
        : s_(s), state_(state), queue_(queue), engine_(engine)
    {
    }

    // Converts the files; false when the state could not be kept (the watch must end).
    bool convert(const std::vector<jobs::ArrivedFile>& files);
    const std::string& stateError() const { return stateError_; }

private:
    void report(const Result& r)
    {
        const std::string text = resultLine(r, s_.json);
        // Flushing after each line lets a reader on a pipe see every result as soon as it is
        // known.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    void finish(Result& r)
    {
        // The state is recorded and saved before the report and the move to the done folder.
        // Failures are recorded as well, so the main loop skips the file while its size and mtime
        // stay the same.
        if (r.outcome != Outcome::Stopped) {
            state_.record(r.file.relative, {r.file.size, r.file.mtimeNs, r.outcome == Outcome::Ok, r.output});
            // After one failed save no further saves are tried, and convert then returns false.
            if (stateError_.empty())
                state_.save(&stateError_);
        }
        report(r);
        // Only files converted without problems are moved, and a failed move only warns.
        if (r.outcome == Outcome::Ok && !s_.doneDir.empty()) {
            if (const std::string problem = moveToDone(s_.doneDir, r.file); !problem.empty())
                std::fprintf(stderr, "zemlo-cli watch: %s stays in place: %s\n", escapeControls(r.file.path).c_str(),
                             escapeControls(problem).c_str());
        }
    }

    const WatchSettings& s_;
    jobs::WatchState& state_;
    media::TPumpedQueue& queue_;
    media::TFFEngine& engine_;
    std::string stateError_;
};

// Plans each output folder's files together and adds every file that can start as an engine task.
// Files that cannot start are reported at once. The engine then runs while the queue is pumped,
// until the batch ends or a stop signal arrives. Each file is finished exactly once, either here
// or in the terminate callback.
bool Watcher::convert(const std::vector<jobs::ArrivedFile>& files)
{
    jobs::RunOptions run;
    // AfterDone::Nothing is set because the watch keeps running after each batch.
    run.afterDone = jobs::AfterDone::Nothing;
    run.filesAtOnce = s_.filesAtOnce;

    std::vector<Result> results;
    // Filled in the order tasks are added and read with the engine's task index in the callbacks.
    std::vector<size_t> taskResult; // engine task -> results
    // Starts this batch from an empty task list.
    engine_.ClearTasks();
    // Files for one output folder are named together, so that two of them never take one name.
    std::map<std::string, std::vector<jobs::ArrivedFile>> byFolder;
    for (const jobs::ArrivedFile& file : files)
        byFolder[outputFolderFor(s_, file.relative)].push_back(file);
    for (const auto& [folder, group] : byFolder) {
        std::error_code ec;
        // A failure here is kept in ec and becomes a file's reason only when planning gave that
        // file none.
        fs::create_directories(folder, ec);
        jobs::JobList list;
        for (const jobs::ArrivedFile& file : group) {
            jobs::Job job;
            job.source = file.path;
            job.settings.presetCode = s_.preset;
            job.outputName = jobs::DefaultOutputName(file.path, s_.preset);
            list.add(std::move(job));
        }
        const jobs::BatchPlan plan = jobs::PlanBatch(list, folder, run);
        for (size_t i = 0; i < group.size(); ++i) {
            Result r;
            r.file = group[i];
            // A refusal applies to every file in the group. It also leaves plan.jobs empty, which
            // is why it is checked before jobs[i] is read. Otherwise plan.jobs[i] belongs to
            // group[i], because the list was filled in group order and no filter was given.
            r.reason = !plan.refusal.empty() ? plan.refusal : plan.jobs[i].problem;
            if (r.reason.empty() && ec)
                r.reason = folder + ": " + ec.message();
            // The source is checked again here, since it may have been replaced between arrival
            // and planning.
            if (r.reason.empty())
                media::isRegularSource(r.file.path, &r.reason);
            if (r.reason.empty()) {
                const media::TOutputOptions& options = plan.jobs[i].options;
                r.output = options.FileName;
                // A negative task number means the engine refused the source, and its last error
                // becomes the reason.
                const int task = engine_.AddTask(r.file.path);
                if (task >= 0) {
                    engine_.SetOutputFile(task, options.FileName, options);
                    taskResult.push_back(results.size());
                    results.push_back(std::move(r));
                    continue;
                }
                r.reason = engine_.LastErrMsg();
            }
            r.outcome = Outcome::Failed;
            finish(r);
        }
    }
    // When no task was added, the result depends only on whether the state saves worked.
    if (taskResult.empty())
        return stateError_.empty();

    bool batchDone = false;
    engine_.SetOnProgress([&](const media::TProgressInfo& p) {
        // The first progress report of a task marks when it started. A later positive total
        // duration replaces the earlier one.
        Result& r = results[taskResult[static_cast<size_t>(p.TaskIndex)]];
        if (!r.startedAt)
            r.startedAt = Clock::now();
        if (p.TotalDuration > 0)
            r.durationUs = p.TotalDuration;
    });
    engine_.SetOnTerminate([&](const media::TTerminateInfo& t) {
        // A negative task index signals the end of the whole batch rather than of one file.
        if (t.TaskIndex < 0) {
            batchDone = true;
            return;
        }
        Result& r = results[taskResult[static_cast<size_t>(t.TaskIndex)]];
        if (t.Finished && !t.Exception) {
            r.outcome = Outcome::Ok;
            // The engine's final name can differ from the planned one, since overwriting is off
            // and a taken name gets a number.
            if (!t.OutputFileName.empty())
                r.output = t.OutputFileName;
        } else if (t.Exception) {
            r.outcome = Outcome::Failed;
            r.reason = t.ExceptionMsg;
        } else {
            r.outcome = Outcome::Stopped;
            r.reason = std::string("broken off by ") + signalName(gWatchStop.load()) + "; converted again at the next start";
        }
        finish(r);
    });
    // If the engine does not start, every added task fails with the engine's message; outcome is
    // still Failed from the Result default.
    if (!engine_.Start(s_.filesAtOnce)) {
        for (const size_t i : taskResult) {
            results[i].reason = engine_.LastErrMsg();
            finish(results[i]);
        }
        return stateError_.empty();
    }
    while (!batchDone) {
        // On a stop signal the engine is stopped and the loop left without waiting for batchDone.
        if (gWatchStop) {
            // The engine removes what the broken-off files had written.
            engine_.Stop(true);
            break;
        }
        queue_.waitAndPump(50);
    }
    // A last pump delivers whatever is still queued. The callbacks are then cleared because they
    // capture results and batchDone, which are locals of this call.
    queue_.pump();
    engine_.SetOnProgress({});
    engine_.SetOnTerminate({});
    return stateError_.empty();
}

} // namespace

// Runs in this order: read settings, make the output and done folders, load the state, clear stale
// temporary outputs, load the FFmpeg libraries, then poll and convert until a signal arrives.
// Setup problems return kExitFailed, while a stop by signal returns kExitOk.
int runWatchCommand(const std::vector<std::string>& args)
{
    const ReadCommand read = readCommand("watch", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    // Signals are caught from here on, so a signal during setup ends the watch at its first check
    // instead of killing the program.
    WatchSignals signals;
    WatchSettings s;
    if (const auto problem = readWatchSettings(read.line, s))
        return usageError(command, *problem);
    std::error_code ec;
    fs::create_directories(s.outputDir, ec);
    if (ec || !fs::is_directory(s.outputDir, ec)) {
        std::fprintf(stderr, "zemlo-cli watch: cannot make the output folder \"%s\"\n", s.outputDir.c_str());
        return kExitFailed;
    }
    if (!s.doneDir.empty()) {
        fs::create_directories(s.doneDir, ec);
        if (ec || !fs::is_directory(s.doneDir, ec)) {
            std::fprintf(stderr, "zemlo-cli watch: cannot make the done folder \"%s\"\n", s.doneDir.c_str());
            return kExitFailed;
        }
    }
    // The state file lives in the output folder, so each output folder keeps its own record of
    // what was done.
    jobs::WatchState state((fs::path(s.outputDir) / jobs::WatchStateFileName).string());
    std::string error;
    if (!state.load(&error)) {
        std::fprintf(stderr, "zemlo-cli watch: %s\n", error.c_str());
        return kExitFailed;
    }
    // Done before the engine exists, so no running conversion's temporary file can be removed.
    media::removeStaleTempFiles(s.outputDir);

    // Lets through only FFmpeg's fatal messages, so the standard output holds nothing but result
    // lines.
    av_log_set_level(AV_LOG_FATAL);
    media::TPumpedQueue queue;
    media::TFFEngine engine(queue);
    if (!engine.LoadAVLib()) {
        std::fprintf(stderr, "zemlo-cli watch: %s\n", engine.LastErrMsg().c_str());
        return kExitFailed;
    }
    // Nothing is replaced: an output of the same name gets _1, _2, ...
    engine.SetOverwrite(false);

    jobs::FolderWatchOptions options;
    options.settle = s.settle;
    // Outputs and moved sources inside the watched folder are no new sources.
    options.excluded = {s.outputDir};
    if (!s.doneDir.empty())
        options.excluded.push_back(s.doneDir);
    jobs::FolderWatch watch(s.folder, options);
    Watcher watcher(s, state, queue, engine);
    std::fprintf(stderr, "zemlo-cli watch: watching %s%s\n", escapeControls(s.folder).c_str(),
                 watch.usesEvents() ? "" : " (scanning: no file events here)");
    while (!gWatchStop) {
        // Waits up to a second for new files, so the stop flag is checked at least once a second.
        std::vector<jobs::ArrivedFile> files = watch.poll(std::chrono::milliseconds(1000));
        std::erase_if(files, [&](const jobs::ArrivedFile& f) {
            // Drops files already recorded with this size and mtime, and files that changed or
            // vanished since they were reported.
            return state.find(f.relative, f.size, f.mtimeNs) || !sameFileNow(f);
        });
        if (files.empty())
            continue;
        if (!watcher.convert(files)) {
            std::fprintf(stderr, "zemlo-cli watch: cannot keep what was done: %s\n",
                         watcher.stateError().c_str());
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "zemlo-cli watch: stopped by %s\n", signalName(gWatchStop.load()));
    return kExitOk;
}

} // namespace zemlo::cli
