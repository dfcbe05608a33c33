// zemlo-cli convert: the files become jobs of a conversion list exactly as files added in the
// main window do, every override is the user's choice of that entry in its list, and the jobs are
// resolved into output options by the same function the window's start uses.

#include "cli/commands.h"
#include "cli/json_text.h"

#include "catalogue/preset_choices.h"
#include "catalogue/tables.h"
#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "media/host_queue.h"
#include "media/ff_engine.h"
#include "media/source_file.h"
#include "media/temp_output.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace zemlo::cli {

namespace {

namespace fs = std::filesystem;
using catalogue::OptionKind;
using Clock = std::chrono::steady_clock;

const char* const kConvertUsage =
    "usage: zemlo-cli convert --preset CODE [options] FILE...\n"
    "\n"
    "options (each value must be an entry of the preset's list):\n"
    "  --resolution TEXT      picture size, e.g. 1280*720\n"
    "  --video-bitrate TEXT   e.g. \"816 kbps\"\n"
    "  --frame-rate TEXT      e.g. 25\n"
    "  --audio-bitrate TEXT   e.g. \"128 kbps\"\n"
    "  --sample-rate TEXT     e.g. 44100\n"
    "  --aspect TEXT          e.g. 16:9\n"
    "  --output-dir DIR       where the outputs go (default: the current folder)\n"
    "  --threads N            files converted at once, 1-19 (default 1)\n"
    "  --priority P           idle, lowest, lower or normal (default normal)\n"
    "  --overwrite            replace existing outputs instead of adding _1, _2, ...\n"
    "  --json                 print the results as a JSON array\n"
    "  --dry-run              print each file's output name and settings; convert nothing\n"
    "\n"
    "Prints \"OK <input> -> <output>\" or \"FAILED <input>: <reason>\" per file.\n"
    "Exit status: 0 all converted, 1 some failed, 2 usage error.\n";

struct OverrideOption {
    const char* flag;
    OptionKind kind;
};

constexpr OverrideOption kOverrides[] = {
    {"--resolution", OptionKind::Resolution},     {"--video-bitrate", OptionKind::VideoBitrate},
    {"--frame-rate", OptionKind::FrameRate},      {"--audio-bitrate", OptionKind::AudioBitrate},
    {"--sample-rate", OptionKind::SampleRate},    {"--aspect", OptionKind::Aspect},
};

struct Arguments {
    int preset = -1;
    std::map<OptionKind, std::string> overrides;
    std::string outputDir = ".";
    int threads = 1;
    media::TThreadPriority priority = media::TThreadPriority::tpNormal;
    bool overwrite = false;
    bool json = false;
    bool dryRun = false;
    std::vector<std::string> files;
};

struct FileResult {
    std::string input;
    std::string output;
    bool ok = false;
    std::string error;
    double seconds = 0;
    std::optional<Clock::time_point> startedAt;
    int percent = -1;
};

std::atomic<int> gInterrupted{0}; // the signal that asked us to stop, 0 for none

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int sig)
{
    gInterrupted = sig;
    // A second signal ends the program at once; the next run clears what it leaves.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
}

// Ctrl-C, a closed terminal and a plain kill all stop the batch the same way: the running files
// are broken off without leaving partial files, and every file's result is still printed.
class StopSignals {
public:
    StopSignals()
    {
        gInterrupted = 0;
        struct sigaction act {};
        act.sa_handler = onInterrupt;
        sigemptyset(&act.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &act, &previous_[i]);
    }
    ~StopSignals()
    {
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previous_[std::size(kStopSignals)] {};
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "zemlo-cli convert: %s\n\n%s", message.c_str(), kConvertUsage);
    return 2;
}

std::optional<int> parseInt(const std::string& text)
{
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Returns a usage message, or nothing when the arguments are fine.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Arguments& out)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& into) -> bool {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--") {
            out.files.insert(out.files.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        if (arg.rfind("--", 0) != 0) {
            out.files.push_back(arg);
            continue;
        }
        if (arg == "--overwrite") {
            out.overwrite = true;
            continue;
        }
        if (arg == "--json") {
            out.json = true;
            continue;
        }
        if (arg == "--dry-run") {
            out.dryRun = true;
            continue;
        }
        if (!value(text))
            return arg + " needs a value";
        bool matched = false;
        for (const OverrideOption& o : kOverrides) {
            if (arg == o.flag) {
                out.overrides[o.kind] = text;
                matched = true;
            }
        }
        if (matched)
            continue;
        if (arg == "--preset") {
            const auto code = parseInt(text);
            if (!code)
                return "--preset needs a preset code, e.g. 1100 (see zemlo-cli catalogue)";
            out.preset = *code;
        } else if (arg == "--output-dir") {
            out.outputDir = text;
        } else if (arg == "--threads") {
            const auto n = parseInt(text);
            if (!n || *n < 1 || *n > 19)
                return "--threads takes a number from 1 to 19";
            out.threads = *n;
        } else if (arg == "--priority") {
            static const std::map<std::string, media::TThreadPriority> kPriorities{
                {"idle", media::TThreadPriority::tpIdle},
                {"lowest", media::TThreadPriority::tpLowest},
                {"lower", media::TThreadPriority::tpLower},
                {"normal", media::TThreadPriority::tpNormal},
            };
            const auto it = kPriorities.find(text);
            if (it == kPriorities.end())
                return "--priority takes idle, lowest, lower or normal";
            out.priority = it->second;
        } else {
            return "unknown option " + arg;
        }
    }
    if (out.preset < 0)
        return "--preset CODE is required";
    if (out.files.empty())
        return "no input files given";
    return std::nullopt;
}

std::string flagOf(OptionKind kind)
{
    for (const OverrideOption& o : kOverrides) {
        if (o.kind == kind)
            return o.flag;
    }
    return {};
}

// Checks every override against the preset's lists and turns it into the job's choice.
std::optional<std::string> readChoices(const Arguments& args, catalogue::PresetChoice& settings)
{
    for (const auto& [kind, text] : args.overrides) {
        const catalogue::ShownOptionList shown = catalogue::ShownList(args.preset, kind);
        if (const auto entry = catalogue::FindEntry(args.preset, kind, text)) {
            // Choosing the entry that stands for the preset's own value is no choice at all.
            settings.choices[static_cast<size_t>(kind)] = catalogue::ChoiceAt(shown, catalogue::ShownIndex(shown, entry));
            continue;
        }
        std::string message = "\"" + text + "\" is not an entry of " + flagOf(kind) +
                              " for preset " + std::to_string(args.preset) + "; valid entries:";
        for (const std::string& item : shown.entries)
            message += "\n  " + item;
        return message;
    }
    return std::nullopt;
}

class ProgressBars {
public:
    explicit ProgressBars(bool enabled) : enabled_(enabled) {}

    void show(const std::vector<FileResult>& results, const std::set<int>& running)
    {
        if (!enabled_)
            return;
        std::string line = "\r";
        for (const int i : running) {
            const FileResult& r = results[size_t(i)];
            const int pct = std::clamp(r.percent, 0, 100);
            const int filled = pct / 10;
            line += fs::path(r.input).filename().string() + " [" + std::string(size_t(filled), '#') +
                    std::string(size_t(10 - filled), '.') + "] " +
                    (r.percent >= 0 ? std::to_string(pct) + "%" : "N/A") + "  ";
        }
        line += "\033[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }

    void clear()
    {
        if (enabled_ && drawn_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        drawn_ = false;
    }

private:
    bool enabled_;
    bool drawn_ = false;
};

} // namespace

int runConvertCommand(const std::vector<std::string>& rawArgs)
{
    for (const std::string& a : rawArgs) {
        if (a == "--")
            break; // after it, "-h" is a file name
        if (a == "--help" || a == "-h") {
            std::fputs(kConvertUsage, stdout);
            return 0;
        }
    }
    Arguments args;
    if (const auto problem = parseArguments(rawArgs, args))
        return usageError(*problem);

    std::error_code ec;
    if (!fs::is_directory(args.outputDir, ec))
        return usageError("the output folder \"" + args.outputDir + "\" does not exist or is not a folder");
    media::removeStaleTempFiles(args.outputDir);

    catalogue::PresetChoice settings{args.preset, {}};
    if (!catalogue::findParameters(args.preset))
        return usageError("there is no preset " + std::to_string(args.preset) +
                          " (zemlo-cli catalogue lists them)");
    if (const auto problem = readChoices(args, settings))
        return usageError(*problem);

    // Every failure reaches the user as a FAILED line with its reason; library chatter would only
    // repeat it.
    av_log_set_level(AV_LOG_FATAL);
    media::TPumpedQueue dispatcher;
    media::TFFEngine engine(dispatcher);
    if (!engine.LoadAVLib()) {
        std::fprintf(stderr, "zemlo-cli convert: %s\n", engine.LastErrMsg().c_str());
        return 1;
    }
    engine.SetThreadPriority(args.priority);
    // Without --overwrite nothing is replaced, not even a file another run wrote meanwhile.
    engine.SetOverwrite(args.overwrite);

    // The files become a conversion list; names are kept apart from each other, from the sources
    // and (unless overwriting) from files already there, as the window's list does.
    const jobs::NamePolicy names{args.outputDir, args.overwrite};
    jobs::JobList list;
    for (const std::string& file : args.files) {
        jobs::Job job;
        job.source = file;
        job.settings = settings;
        job.outputName = jobs::DefaultOutputName(file, args.preset);
        list.add(std::move(job));
    }
    // Named once every source is known, so that no output lands on a later source.
    jobs::AssignFreeNames(list, names);
    if (args.dryRun) {
        for (const jobs::Job& job : list.jobs()) {
            std::printf("%s\n%s\n", job.source.c_str(),
                        jobs::DescribeOptions(jobs::ResolveJob(job, args.outputDir)).c_str());
        }
        return 0;
    }

    std::vector<FileResult> results(args.files.size());
    std::vector<int> taskFile; // engine task -> index into results
    StopSignals stopSignals;
    for (size_t i = 0; i < args.files.size(); ++i) {
        FileResult& r = results[i];
        const jobs::Job& job = list.at(static_cast<int>(i));
        r.input = job.source;
        // A FIFO or a device would block the preparation below forever.
        if (!media::isRegularSource(r.input, &r.error))
            continue;
        if (gInterrupted) {
            r.error = "not converted: the run was stopped before it began";
            continue;
        }
        const media::TOutputOptions options = jobs::ResolveJob(job, args.outputDir);
        r.output = options.FileName;
        const int task = engine.AddTask(r.input);
        if (task < 0) {
            r.error = engine.LastErrMsg();
            continue;
        }
        // A refused output fails the task with the same reason when the batch reaches it.
        engine.SetOutputFile(task, options.FileName, options);
        taskFile.push_back(int(i));
    }

    ProgressBars bars(isatty(STDERR_FILENO) && !args.json);
    std::set<int> running;
    // Standard output gone (a closed pipe): nobody can learn the results, so the run ends.
    bool outputBroken = false;
    auto report = [&](const FileResult& r) {
        if (args.json || outputBroken)
            return;
        bars.clear();
        if (r.ok)
            std::printf("OK %s -> %s\n", r.input.c_str(), r.output.c_str());
        else
            std::printf("FAILED %s: %s\n", r.input.c_str(), r.error.c_str());
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            outputBroken = true;
        bars.show(results, running);
    };
    for (const FileResult& r : results) {
        if (!r.error.empty())
            report(r);
    }

    if (!taskFile.empty()) {
        bool batchDone = false;
        engine.SetOnProgress([&](const media::TProgressInfo& p) {
            FileResult& r = results[size_t(taskFile[size_t(p.TaskIndex)])];
            if (!r.startedAt)
                r.startedAt = Clock::now();
            r.percent = p.TotalDuration > 0
                            ? int(std::clamp<__int128>(static_cast<__int128>(p.CurrentDuration) * 100 /
                                                                p.TotalDuration,
                                                            0, 100))
                            : -1;
            running.insert(taskFile[size_t(p.TaskIndex)]);
            bars.show(results, running);
        });
        engine.SetOnTerminate([&](const media::TTerminateInfo& t) {
            if (t.TaskIndex < 0) {
                batchDone = true;
                return;
            }
            const int fileIndex = taskFile[size_t(t.TaskIndex)];
            FileResult& r = results[size_t(fileIndex)];
            running.erase(fileIndex);
            r.ok = t.Finished && !t.Exception;
            if (r.ok && !t.OutputFileName.empty())
                r.output = t.OutputFileName;
            r.seconds = r.startedAt ? std::chrono::duration<double>(Clock::now() - *r.startedAt).count()
                                    : 0.0;
            if (!r.ok)
                r.error = t.Exception   ? t.ExceptionMsg
                          : r.startedAt ? "stopped before the conversion ended"
                                        : "not converted: the run was stopped before it began";
            report(r);
        });

        if (!engine.Start(args.threads)) {
            std::fprintf(stderr, "zemlo-cli convert: %s\n", engine.LastErrMsg().c_str());
            return 1;
        }
        while (!batchDone) {
            if (gInterrupted || outputBroken) {
                engine.Stop(true);
                break;
            }
            dispatcher.waitAndPump(50);
        }
        dispatcher.pump();
        bars.clear();
    }

    if (args.json) {
        std::string out = "[";
        for (size_t i = 0; i < results.size(); ++i) {
            const FileResult& r = results[i];
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
            out += std::string(i ? "," : "") + "\n  {\"input\": " + jsonString(r.input) +
                   ", \"output\": " + jsonString(r.output) + ", \"ok\": " + (r.ok ? "true" : "false") +
                   ", \"error\": " + (r.ok ? "null" : jsonString(r.error)) + ", \"seconds\": " + seconds +
                   "}";
        }
        out += results.empty() ? "]\n" : "\n]\n";
        std::fputs(out.c_str(), stdout);
    }
    if (gInterrupted)
        std::fprintf(stderr, "zemlo-cli convert: stopped by signal %d (%s)\n", gInterrupted.load(),
                     strsignal(gInterrupted));
    for (const FileResult& r : results) {
        if (!r.ok)
            return 1;
    }
    return outputBroken ? 1 : 0;
}

} // namespace zemlo::cli
