#pragma once
// The start pass the window and zemlo-cli share: the run options and the list become the outputs
// each job writes, with the names free at this moment and the hardware device resolved once.

#include "jobs/job_list.h"
#include "jobs/run_options.h"
#include "media/hardware_encoding.h"
#include "media/records.h"

#include <functional>
#include <string>
#include <vector>

namespace zemlo::jobs {

struct PlannedJob {
    JobId id = 0;
    std::string source;
    media::TOutputOptions options; // FileName empty when `problem` is set
    std::string problem;           // why the job's settings could not be resolved
    bool outputExists = false;     // skipping existing outputs, and this one is there: leave the job
};

// Two sources a name pattern would write to one file.
struct NameClash {
    std::string first;  // sources, in list order
    std::string second;
    std::string name;   // the output name both would get
};

struct BatchPlan {
    RunOptions run;
    std::string hardwareDevice; // the device the hardware presets encode on; empty: none
    media::HardwareApi hardwareKind = media::HardwareApi::Vaapi;
    std::string refusal;        // set when the batch cannot run at all
    NameClash clash;            // when the refusal is two sources on one name: which
    std::string hardwareNote;   // why a device asked for "auto" was not found: encoding in software
    std::vector<PlannedJob> jobs;
};

// Looks a device of one kind up; empty `node`: the machine's first that works.
using HardwareFinder = std::function<media::HardwareEncoding(media::HardwareApi api, const std::string& node)>;
media::HardwareEncoding FindHardware(media::HardwareApi api, const std::string& node);

// Names the jobs and resolves the chosen ones (all of them without `only`), in list order. Names
// planned from the run's naming choices are given to every job first (a pattern that puts two
// sources on one name refuses the batch); then names that clash within the list are numbered
// apart in list order, which depends on the list alone, so shares of one list agree; last, the
// chosen jobs' names are checked against the folder as AssignFreeNames does.
BatchPlan PlanBatch(JobList& list, const std::string& outputFolder, const RunOptions& run,
                    const std::function<bool(const Job&)>& only = {}, const HardwareFinder& findHardware = FindHardware);

// Gives every job a name no earlier job of the list holds, numbering later clashing ones
// (stem_1.ext, ...) in list order without looking at the disk.
void NumberApart(JobList& list);

struct FolderPreparation {
    bool created = false; // the output folder was missing and is made now
    std::string error;    // it cannot be made: no job can run
};

// Makes the output folder (with its parents) when it is missing, and the folders each planned
// job writes into; a job whose folder cannot be made gets that as its problem.
FolderPreparation PrepareOutputFolders(BatchPlan& plan, const std::string& outputFolder);
// Only the output folder itself.
FolderPreparation PrepareOutputFolder(const std::string& outputFolder);

// "Name=value" lines of the run options and the device they resolved to, as zemlo-cli's dry run
// prints them before the files.
std::string DescribeRun(const BatchPlan& plan);
// A job's source line and its options' lines; the problem instead when it has one.
std::string DescribePlannedJob(const PlannedJob& job);

} // namespace zemlo::jobs
