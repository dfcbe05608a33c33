#pragma once
// What zemlo-cli's convert and run share: the batch's settings read from the command line, the
// stop signals, and converting a list of jobs with them as the window's start does.

#include "cli/command_line.h"
#include "cli/input_list.h"

#include "catalogue/preset_choices.h"
#include "jobs/batch_plan.h"
#include "jobs/job_list.h"
#include "jobs/row_tools.h"
#include "jobs/run_options.h"
#include "jobs/trim.h"

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace zemlo::cli {

// A terminal waits for the batch to end and does nothing after it.
inline jobs::RunOptions terminalRun()
{
    jobs::RunOptions run;
    run.afterDone = jobs::AfterDone::Nothing;
    return run;
}

struct BatchSettings {
    catalogue::PresetChoice preset;
    jobs::Trim trim;
    media::TDeinterlaceMode deinterlace = media::TDeinterlaceMode::dmAuto;
    jobs::PictureSoundTools tools;
    std::string outputDir = ".";
    jobs::RunOptions run = terminalRun();
    bool json = false;
    bool quiet = false; // --quiet: only the files that did not convert
    bool dryRun = false;
    bool progressWanted = false;   // --progress
    bool progressRefused = false;  // --no-progress
    double progressSeconds = 5;
    std::vector<Input> inputs;     // every file of the batch, in order; shares name them all alike
    std::optional<Shard> shard;
};

// Ctrl-C, a closed terminal and a plain kill all stop the batch the same way: the running files
// are broken off without leaving partial files, and every file's result is still printed.
// A signal the caller set to be ignored stays ignored: nohup ignores the hangup, and a shell
// without job control makes its background jobs deaf to Ctrl-C.
class StopSignals {
public:
    static constexpr int kCount = 3; // SIGINT, SIGTERM, SIGHUP
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previous_[kCount] {};
    bool installed_[kCount] {};
};

// The options convert and run share: where the outputs go, how the batch runs, what is printed.
std::optional<std::string> readRunOptions(const CommandLine& line, BatchSettings& s);

// Converts the jobs of `list` (one for each of s.inputs, in order) as the window's start does:
// names them, prints a dry run or converts, and reports each file. The exit status.
int convertList(const CommandSpec& command, BatchSettings& s, jobs::JobList& list);

// Prints what a conversion of the planned jobs would do, with each output's estimated size.
int dryRun(const BatchSettings& s, const jobs::BatchPlan& plan, const jobs::JobList& list);

} // namespace zemlo::cli
