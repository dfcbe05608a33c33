// zemlo-cli convert: the files become jobs of a conversion list exactly as files added in the
// main window do, every override is the user's choice of that entry in its list, and the jobs are
// resolved into output options by the same function the window's start uses.

#include "cli/convert_batch.h"

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/input_list.h"
#include "cli/json_text.h"
#include "cli/option_flags.h"
#include "cli/progress_line.h"
#include "cli/terminal_text.h"

#include "catalogue/preset_choices.h"
#include "cli/user_preset_lookup.h"
#include "jobs/user_preset_store.h"
#include "catalogue/tables.h"
#include "catalogue/typed_entries.h"
#include "jobs/batch_plan.h"
#include "jobs/job_list.h"
#include "jobs/deinterlace_choice.h"
#include "jobs/row_tools.h"
#include "jobs/job_resolution.h"
#include "jobs/list_file.h"
#include "jobs/size_estimate.h"
#include "jobs/trim.h"
#include "media/host_queue.h"
#include "media/av_probe.h"
#include "media/ff_engine.h"
#include "media/size_estimate.h"
#include "media/source_file.h"
#include "media/temp_output.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zemlo::cli {

namespace {

namespace fs = std::filesystem;
using catalogue::OptionKind;
using Clock = std::chrono::steady_clock;


enum class Status { Pending, Ok, Failed, Stopped, Skipped };

struct FileResult {
    std::string input;
    std::string output;
    bool existing = false; // the output was there already and the source was left
    Status status = Status::Pending;
    std::string reason;
    int64_t durationUs = -1; // of what is converted, once the converter told it
    int64_t doneUs = 0;
    std::optional<Clock::time_point> startedAt;
    double elapsed = 0;
    bool reported = false;
};

std::atomic<int> gStopSignal{0}; // the signal that asked us to stop, 0 for none

constexpr int kStopSignals[StopSignals::kCount] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int sig)
{
    gStopSignal = sig;
    // A second signal ends the program at once; the next run clears what it leaves.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
}

} // namespace

StopSignals::StopSignals()
{
    gStopSignal = 0;
    struct sigaction act {};
    act.sa_handler = onStopSignal;
    sigemptyset(&act.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &previous_[i]);
        installed_[i] = previous_[i].sa_handler != SIG_IGN;
        if (installed_[i])
            sigaction(kStopSignals[i], &act, nullptr);
    }
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (installed_[i])
            sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
}

namespace {


std::optional<int> wholeNumber(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string signalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    }
    return "signal " + std::to_string(sig);
}

// The override of one list, as the job's choice; an error message when the list has no entry
// for the text.
std::optional<std::string> readChoice(const OptionFlag& option, int preset, const std::string& text,
                                      catalogue::PresetChoice& into)
{
    const catalogue::ShownOptionList shown = catalogue::ShownList(preset, option.kind);
    const int index = shown.enabled ? catalogue::MatchTypedEntry(option.kind, shown.entries, text) : -1;
    if (index >= 0) {
        // Choosing the entry that stands for the preset's own value is no choice at all.
        into.choices[static_cast<size_t>(option.kind)] = catalogue::ChoiceAt(shown, index);
        return std::nullopt;
    }
    std::string message = "\"" + text + "\" is no --" + option.flag + " of preset " + std::to_string(preset);
    if (!shown.enabled)
        return message + ": it writes no video";
    message += "; it takes";
    for (size_t i = 0; i < shown.entries.size(); ++i)
        message += (i ? ", " : " ") + catalogue::PlainEntryText(option.kind, shown.entries[i]);
    return message;
}

// --start, --length and --end as the jobs' trim; an error message for the user otherwise.
std::optional<std::string> readTrim(const CommandLine& line, jobs::Trim& trim)
{
    const auto time = [&](const char* flag, std::int64_t& us) -> std::optional<std::string> {
        const auto text = line.value(flag);
        if (!text)
            return std::nullopt;
        const auto parsed = jobs::ParseTimeUs(*text);
        if (!parsed)
            return std::string("--") + flag +
                   " takes a time: seconds (90, 12.5) or [hh:]mm:ss[.mmm] (1:02:03.250), not \"" + *text + "\"";
        us = *parsed;
        return std::nullopt;
    };
    if (line.has("length") && line.has("end"))
        return "--length and --end exclude each other; give one of them";
    std::int64_t start = 0;
    std::int64_t length = -1;
    std::int64_t end = -1;
    for (auto problem : {time("start", start), time("length", length), time("end", end)}) {
        if (problem)
            return problem;
    }
    if (line.has("length") && length <= 0)
        return "--length must be more than 0";
    if (line.has("end")) {
        if (end <= start)
            return "--end (" + jobs::FormatTimeUs(end) + ") must come after --start (" +
                   jobs::FormatTimeUs(start) + ")";
        length = end - start;
    }
    trim.startUs = start > 0 ? start : -1;
    trim.lengthUs = length;
    return std::nullopt;
}

} // namespace

std::optional<std::string> readRunOptions(const CommandLine& line, BatchSettings& s)
{
    s.outputDir = line.value("output-dir").value_or(".");
    if (const auto threads = line.value("threads")) {
        const auto n = wholeNumber(*threads);
        if (!n || *n < 1 || *n > 19)
            return "--threads takes a number from 1 to 19";
        s.run.filesAtOnce = *n;
    }
    if (const auto priority = line.value("priority")) {
        static const std::map<std::string, media::TThreadPriority> kPriorities{
            {"idle", media::TThreadPriority::tpIdle},
            {"lowest", media::TThreadPriority::tpLowest},
            {"lower", media::TThreadPriority::tpLower},
            {"normal", media::TThreadPriority::tpNormal},
        };
        const auto it = kPriorities.find(*priority);
        if (it == kPriorities.end())
            return "--priority takes idle, lowest, lower or normal";
        s.run.priority = it->second;
    }
    if (const auto hardware = line.value("hardware")) {
        // USE:NODE names the device, for a machine with more than one: a render node for VAAPI and
        // QSV, a CUDA device number for NVENC.
        const size_t colon = hardware->find(':');
        const std::string word = hardware->substr(0, colon);
        const bool named = colon != std::string::npos;
        static const std::map<std::string, jobs::HardwareUse> kUses{
            {"off", jobs::HardwareUse::Off},     {"auto", jobs::HardwareUse::Auto}, {"vaapi", jobs::HardwareUse::Vaapi},
            {"nvenc", jobs::HardwareUse::Nvenc}, {"qsv", jobs::HardwareUse::Qsv}};
        const auto use = kUses.find(word);
        if (use == kUses.end() || (named && (use->second == jobs::HardwareUse::Off || colon + 1 == hardware->size())))
            return "--hardware takes auto, vaapi, nvenc, qsv or off, and USE:NODE for one device";
        s.run.hardware = use->second;
        s.run.hardwareNode = named ? hardware->substr(colon + 1) : std::string();
    }
    s.run.overwrite = line.has("overwrite");
    s.run.skipExisting = line.has("skip-existing");
    if (s.run.overwrite && s.run.skipExisting)
        return "--overwrite and --skip-existing exclude each other; give one of them";
    s.run.naming.keepTree = line.has("keep-tree");
    if (line.has("base") && !s.run.naming.keepTree)
        return "--base only says where --keep-tree's paths start; give --keep-tree too";
    if (const auto pattern = line.value("name")) {
        if (auto problem = jobs::NamePatternProblem(*pattern))
            return "--name: " + *problem;
        s.run.naming.pattern = *pattern;
    }
    s.run.keep.metadata = !line.has("no-metadata");
    s.run.keep.allStreams = line.has("all-streams");
    s.json = line.has("json");
    s.quiet = line.has("quiet");
    s.dryRun = line.has("dry-run");
    s.progressRefused = line.has("no-progress");
    if (const auto progress = line.value("progress")) {
        s.progressWanted = true;
        if (!progress->empty()) {
            char* end = nullptr;
            const double seconds = std::strtod(progress->c_str(), &end);
            if (end != progress->c_str() + progress->size() || !(seconds >= 0.1) || seconds > 86400)
                return "--progress takes a number of seconds, e.g. --progress=10";
            s.progressSeconds = seconds;
        }
    }
    return std::nullopt;
}

namespace {

// --preset CODE or NAME, or --preset-file FILE: the preset and, from a user's preset, its choices
// and 去隔行, which the list options given beside it then override. A catalogue code wins over a
// user preset of the same name.
std::optional<std::string> readPreset(const CommandLine& line, BatchSettings& s)
{
    const auto preset = line.value("preset");
    const auto presetFile = line.value("preset-file");
    if (preset && presetFile)
        return "--preset and --preset-file exclude each other; give one of them";
    if (!preset && !presetFile)
        return "which preset? --preset CODE or NAME, or --preset-file FILE, is required (zemlo-cli catalogue lists them)";
    if (preset) {
        if (const auto code = wholeNumber(*preset); code && catalogue::findParameters(*code)) {
            s.preset.presetCode = *code;
            return std::nullopt;
        }
        const jobs::UserPresetStore store;
        const PresetLookup lookup = lookUpUserPreset(store, *preset);
        if (!lookup.preset)
            return lookup.error;
        s.preset = lookup.preset->settings;
        s.deinterlace = lookup.preset->deinterlace;
        return std::nullopt;
    }
    std::string error;
    const auto text = jobs::ReadSmallFile(*presetFile, jobs::kUserPresetMaxFileBytes, &error);
    if (!text)
        return "--preset-file: " + error;
    const jobs::UserPresetRead read = jobs::ReadUserPreset(*text);
    if (!read.preset)
        return "--preset-file " + *presetFile + ": " + read.error;
    s.preset = read.preset->settings;
    s.deinterlace = read.preset->deinterlace;
    return std::nullopt;
}

// Reads the command line into settings; an error message for the user otherwise.
std::optional<std::string> readSettings(const CommandLine& line, BatchSettings& s)
{
    if (auto problem = readPreset(line, s))
        return problem;
    for (const OptionFlag& option : kOptionFlags) {
        if (const auto text = line.value(option.flag)) {
            if (auto problem = readChoice(option, s.preset.presetCode, *text, s.preset))
                return problem;
        }
    }
    if (auto problem = readTrim(line, s.trim))
        return problem;
    if (const auto word = line.value("deinterlace")) {
        const auto mode = jobs::DeinterlaceOfWord(*word);
        if (!mode)
            return "--deinterlace takes auto, on or off";
        s.deinterlace = *mode;
    }
    if (const auto word = line.value("crop")) {
        if (!jobs::SetCropFromWord(s.tools, *word))
            return "--crop takes auto, none or four whole numbers TOP:BOTTOM:LEFT:RIGHT";
    }
    if (const auto word = line.value("denoise")) {
        const auto level = jobs::DenoiseOfWord(*word);
        if (!level)
            return "--denoise takes none, light, medium or strong";
        s.tools.denoise = *level;
    }
    if (const auto word = line.value("burn-subtitles")) {
        if (word->empty())
            return "--burn-subtitles takes a subtitle stream number (from 0) or a subtitle file";
        s.tools.burn = jobs::BurnOfWord(*word);
    }
    if (const auto word = line.value("loudness")) {
        const auto lufs = jobs::LoudnessOfWord(*word);
        if (!lufs)
            return "--loudness takes off, -23, -16 or -14";
        s.tools.loudnessLufs = *lufs;
    }
    if (auto problem = readRunOptions(line, s))
        return problem;

    std::vector<std::string> names = line.operands;
    bool listed = !names.empty();
    for (const CommandLine::Option& o : line.options) {
        if (o.name != "files-from")
            continue;
        listed = true;
        std::string error;
        if (!readNames(o.value, line.has("null"), names, &error))
            return error;
    }
    if (!listed)
        return "no input files given";
    std::error_code ec;
    if (fs::exists(s.outputDir, ec) && !fs::is_directory(s.outputDir, ec))
        return "the output folder \"" + s.outputDir + "\" is not a folder";

    std::vector<Input> inputs = expandInputs(names, line.has("recursive"), s.outputDir);
    if (const auto shardText = line.value("shard")) {
        std::string error;
        s.shard = parseShard(*shardText, &error);
        if (!s.shard)
            return error;
    }
    if (s.run.naming.keepTree) {
        // Files named one by one keep their path below the current folder.
        const std::optional<std::string> base = line.value("base");
        for (Input& input : inputs) {
            if (base)
                input.base = *base;
            else if (input.base.empty())
                input.base = ".";
            if (input.problem.empty() && !jobs::RelativeFolder(input.path, input.base))
                return "--keep-tree: \"" + input.path + "\" is not below \"" + input.base +
                       "\"; give --base with a folder above every file";
        }
    }
    s.inputs = std::move(inputs);
    return std::nullopt;
}

int terminalColumns()
{
    winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Progress on standard error: one line redrawn in place on a terminal, or plain lines every few
// seconds for a log.
class ProgressView {
public:
    enum class Mode { Off, Terminal, Lines };

    ProgressView(Mode mode, double intervalSeconds) : mode_(mode), interval_(intervalSeconds) {}

    void update(const std::vector<FileResult>& results, const std::set<int>& running)
    {
        if (mode_ == Mode::Off || running.empty())
            return;
        const Clock::time_point now = Clock::now();
        std::vector<std::string> lines, shortLines;
        for (const int i : running) {
            const FileResult& r = results[static_cast<size_t>(i)];
            FileProgress p;
            p.position = i + 1;
            p.total = static_cast<int>(results.size());
            p.name = escapeControls(fs::path(r.input).filename().string());
            p.doneUs = r.doneUs;
            p.totalUs = r.durationUs;
            p.elapsedSeconds = r.startedAt ? std::chrono::duration<double>(now - *r.startedAt).count() : 0;
            lines.push_back(progressLine(p));
            p.elapsedSeconds = 0; // no speed, no time left
            shortLines.push_back(progressLine(p));
        }
        if (mode_ == Mode::Terminal) {
            // Several files at once: their speeds give way before their names and percentages.
            const int columns = terminalColumns() - 1;
            const auto joined = [](const std::vector<std::string>& parts) {
                std::string line;
                for (const std::string& part : parts)
                    line += (line.empty() ? "" : "  |  ") + part;
                return line;
            };
            std::string line = joined(lines);
            if (displayWidth(line) > columns)
                line = joined(shortLines);
            line = "\r" + fitToWidth(line, columns) + "\033[K";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            drawn_ = true;
            return;
        }
        if (lastLines_ && std::chrono::duration<double>(now - *lastLines_).count() < interval_)
            return;
        lastLines_ = now;
        for (const std::string& l : lines)
            std::fprintf(stderr, "%s\n", l.c_str());
        std::fflush(stderr);
    }

    // Before anything else is written to the terminal.
    void clear()
    {
        if (mode_ == Mode::Terminal && drawn_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        drawn_ = false;
    }

private:
    Mode mode_;
    double interval_;
    bool drawn_ = false;
    std::optional<Clock::time_point> lastLines_;
};

const char* statusWord(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::Failed: return "failed";
    case Status::Stopped: return "stopped";
    case Status::Skipped: return "skipped";
    case Status::Pending: break;
    }
    return "pending";
}

std::string jsonLine(const FileResult& r)
{
    char numbers[96];
    std::string duration = "null";
    if (r.durationUs > 0) {
        std::snprintf(numbers, sizeof numbers, "%.3f", r.durationUs / 1e6);
        duration = numbers;
    }
    std::snprintf(numbers, sizeof numbers, "%.3f", r.elapsed);
    return "{" + jsonName("input", r.input) +
           "," + (r.status == Status::Ok ? jsonName("output", r.output) : "\"output\":null") +
           ",\"status\":" + jsonString(statusWord(r.status)) +
           ",\"reason\":" + (r.status == Status::Ok ? "null" : jsonString(r.reason)) +
           ",\"duration\":" + duration + ",\"elapsed\":" + numbers + (r.existing ? ",\"existing\":true" : "") + "}\n";
}

std::string textLine(const FileResult& r)
{
    // A name may hold a newline: escaped, every file stays one line.
    const std::string input = escapeControls(r.input);
    const std::string reason = escapeControls(r.reason);
    switch (r.status) {
    case Status::Ok:
        return "OK " + input + " -> " + escapeControls(r.output) + (r.existing ? " (already there)" : "") + "\n";
    case Status::Failed: return "FAILED " + input + ": " + reason + "\n";
    case Status::Stopped: return "STOPPED " + input + ": " + reason + "\n";
    case Status::Skipped: return "SKIPPED " + input + ": " + reason + "\n";
    case Status::Pending: break;
    }
    return {};
}

} // namespace

int runConvertCommand(const std::vector<std::string>& args)
{
    const ReadCommand read = readCommand("convert", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    const CommandLine& line = read.line;
    // Installed before the inputs are read and opened, which can take a while for many files.
    StopSignals stopSignals;
    BatchSettings s;
    if (const auto problem = readSettings(line, s))
        return usageError(command, *problem);

    // The files become a conversion list; names are kept apart from each other, from the sources
    // and (unless overwriting) from files already there, as the window's list does.
    const int preset = s.preset.presetCode;
    jobs::JobList list;
    for (const Input& input : s.inputs) {
        jobs::Job job;
        job.source = input.path;
        job.baseFolder = input.base;
        job.settings = s.preset;
        job.trim = s.trim;
        job.deinterlace = s.deinterlace;
        job.tools = s.tools;
        job.outputName = jobs::DefaultOutputName(input.path, preset);
        list.add(std::move(job));
    }
    return convertList(command, s, list);
}

int convertList(const CommandSpec& command, BatchSettings& s, jobs::JobList& list)
{
    // Named once every source of the whole batch is known, so that no output lands on a later
    // source and every share of the batch gives each file the same name.
    const auto inShare = [&s](const std::string& path) {
        return !s.shard || shareOf(path, s.shard->count) == s.shard->index;
    };
    jobs::BatchPlan plan = jobs::PlanBatch(list, s.outputDir, s.run,
                                           s.shard ? [&](const jobs::Job& job) { return inShare(job.source); }
                                                   : std::function<bool(const jobs::Job&)>());
    std::erase_if(s.inputs, [&](const Input& in) { return !inShare(in.path); });
    if (!plan.refusal.empty()) {
        std::fprintf(stderr, "zemlo-cli %s: %s\n", command.name, plan.refusal.c_str());
        return kExitFailed;
    }
    if (!plan.hardwareNote.empty())
        std::fprintf(stderr, "zemlo-cli %s: no graphics device works (%s); encoding in software\n", command.name,
                     plan.hardwareNote.c_str());
    if (s.dryRun)
        return dryRun(s, plan, list);
    // Made only now: a refused batch leaves no trace.
    const jobs::FolderPreparation made = jobs::PrepareOutputFolders(plan, s.outputDir);
    if (!made.error.empty()) {
        std::fprintf(stderr, "zemlo-cli %s: %s\n", command.name, made.error.c_str());
        return kExitFailed;
    }
    if (made.created)
        std::fprintf(stderr, "zemlo-cli %s: created the output folder \"%s\"\n", command.name, s.outputDir.c_str());
    // What a run of ours that was killed left half written, wherever this run writes.
    std::set<std::string> folders{s.outputDir};
    for (const jobs::PlannedJob& job : plan.jobs) {
        if (job.problem.empty())
            folders.insert(fs::path(job.options.FileName).parent_path().string());
    }
    for (const std::string& folder : folders)
        media::removeStaleTempFiles(folder.empty() ? std::string(".") : folder);

    // Every failure reaches the user as a FAILED line with its reason; library chatter would only
    // repeat it.
    av_log_set_level(AV_LOG_FATAL);
    media::TPumpedQueue dispatcher;
    media::TFFEngine engine(dispatcher);
    if (!engine.LoadAVLib()) {
        std::fprintf(stderr, "zemlo-cli %s: %s\n", command.name, engine.LastErrMsg().c_str());
        return kExitFailed;
    }
    engine.SetThreadPriority(s.run.priority);
    // Without --overwrite nothing is replaced, not even a file another run wrote meanwhile.
    engine.SetOverwrite(s.run.overwrite);

    const bool terminal = isatty(STDERR_FILENO);
    const ProgressView::Mode mode = s.progressRefused || s.quiet      ? ProgressView::Mode::Off
                                    : terminal                        ? ProgressView::Mode::Terminal
                                    : s.progressWanted                ? ProgressView::Mode::Lines
                                                                      : ProgressView::Mode::Off;
    ProgressView progress(mode, s.progressSeconds);
    std::vector<FileResult> results(s.inputs.size());
    std::set<int> running;
    // Standard output gone (a closed pipe): nobody can learn the results, so the run ends.
    bool outputBroken = false;
    auto report = [&](FileResult& r) {
        r.reported = true;
        if (outputBroken)
            return;
        if (r.status == Status::Ok && s.quiet)
            return;
        progress.clear();
        const std::string text = s.json ? jsonLine(r) : textLine(r);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            outputBroken = true;
        // A failure is also an error message: it reaches a terminal even when the results go to a
        // file or a pipe, once when both streams are the same.
        if (r.status != Status::Ok && (s.json || !sameFile(stdout, stderr))) {
            std::fputs(textLine(r).c_str(), stderr);
            std::fflush(stderr);
        }
        progress.update(results, running);
    };

    std::vector<int> taskFile; // engine task -> index into results
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        FileResult& r = results[i];
        const jobs::PlannedJob& job = plan.jobs[i];
        r.input = job.source;
        if (gStopSignal)
            continue; // reported with the others the stop left
        r.reason = s.inputs[i].problem.empty() ? job.problem : s.inputs[i].problem;
        // A FIFO or a device would block the preparation below forever.
        if (r.reason.empty())
            media::isRegularSource(r.input, &r.reason);
        if (r.reason.empty() && job.outputExists) {
            r.output = job.options.FileName;
            r.existing = true;
            r.status = Status::Ok;
            report(r);
            continue;
        }
        if (r.reason.empty()) {
            const media::TOutputOptions& options = job.options;
            r.output = options.FileName;
            const int task = engine.AddTask(r.input);
            if (task >= 0) {
                // A refused output fails the task with the same reason when the batch reaches it.
                engine.SetOutputFile(task, options.FileName, options);
                taskFile.push_back(static_cast<int>(i));
                continue;
            }
            r.reason = engine.LastErrMsg();
        }
        r.status = Status::Failed;
        report(r);
    }

    bool stopping = false;
    if (!taskFile.empty() && !gStopSignal && !outputBroken) {
        bool batchDone = false;
        engine.SetOnProgress([&](const media::TProgressInfo& p) {
            const int fileIndex = taskFile[static_cast<size_t>(p.TaskIndex)];
            FileResult& r = results[static_cast<size_t>(fileIndex)];
            if (r.status != Status::Pending)
                return;
            if (!r.startedAt)
                r.startedAt = Clock::now();
            r.doneUs = p.CurrentDuration;
            if (p.TotalDuration > 0)
                r.durationUs = p.TotalDuration;
            running.insert(fileIndex);
            progress.update(results, running);
        });
        engine.SetOnTerminate([&](const media::TTerminateInfo& t) {
            if (t.TaskIndex < 0) {
                batchDone = true;
                return;
            }
            const int fileIndex = taskFile[static_cast<size_t>(t.TaskIndex)];
            FileResult& r = results[static_cast<size_t>(fileIndex)];
            running.erase(fileIndex);
            r.elapsed = r.startedAt ? std::chrono::duration<double>(Clock::now() - *r.startedAt).count() : 0.0;
            if (t.Finished && !t.Exception) {
                r.status = Status::Ok;
                // A source that does not know its length has told it by ending.
                if (r.durationUs <= 0 && r.doneUs > 0)
                    r.durationUs = r.doneUs;
                if (!t.OutputFileName.empty())
                    r.output = t.OutputFileName;
            } else if (t.Exception) {
                r.status = Status::Failed;
                r.reason = t.ExceptionMsg;
            } else {
                // Broken off or dropped by the stop: told with the rest, in input order.
                return;
            }
            report(r);
        });

        if (!engine.Start(s.run.filesAtOnce)) {
            std::fprintf(stderr, "zemlo-cli %s: %s\n", command.name, engine.LastErrMsg().c_str());
            return kExitFailed;
        }
        while (!batchDone) {
            if (gStopSignal || outputBroken) {
                // Results already on their way count; then the files the engine is running are
                // the first unfinished ones in task order, as it starts them in that order.
                dispatcher.pump();
                int slots = s.run.filesAtOnce;
                for (const int fileIndex : taskFile) {
                    FileResult& r = results[static_cast<size_t>(fileIndex)];
                    if (r.status == Status::Pending && slots-- > 0 && !r.startedAt)
                        r.startedAt = Clock::now();
                }
                stopping = true;
                engine.Stop(true);
                break;
            }
            dispatcher.waitAndPump(50);
        }
        dispatcher.pump();
        progress.clear();
    }

    const int stopSignal = gStopSignal.load();
    const std::string by = stopSignal ? signalName(stopSignal) : std::string("a closed output");
    for (FileResult& r : results) {
        if (r.reported)
            continue;
        if (r.startedAt && stopping) {
            r.status = Status::Stopped;
            r.reason = "broken off by " + by;
        } else {
            r.status = Status::Skipped;
            r.reason = "not begun: the run was stopped by " + by;
        }
        report(r);
    }
    if (stopSignal) {
        std::fprintf(stderr, "zemlo-cli %s: stopped by %s\n", command.name, signalName(stopSignal).c_str());
        return 128 + stopSignal;
    }
    if (outputBroken)
        return kExitFailed;
    const bool allOk = std::all_of(results.begin(), results.end(), [](const FileResult& r) { return r.status == Status::Ok; });
    return allOk ? kExitOk : kExitFailed;
}

} // namespace zemlo::cli
