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
};

struct BatchPlan {
    RunOptions run;
    std::string hardwareDevice; // the device the hardware presets encode on; empty: none
    media::HardwareApi hardwareKind = media::HardwareApi::Vaapi;
    std::string refusal;        // set when the batch cannot run at all
    std::string hardwareNote;   // why a device asked for "auto" was not found: encoding in software
    std::vector<PlannedJob> jobs;
};

// Looks a device of one kind up; empty `node`: the machine's first that works.
using HardwareFinder = std::function<media::HardwareEncoding(media::HardwareApi api, const std::string& node)>;
media::HardwareEncoding FindHardware(media::HardwareApi api, const std::string& node);

// Gives the chosen jobs (all of them without `only`) names free in `outputFolder` now, as
// AssignFreeNames does, and resolves each, in list order.
BatchPlan PlanBatch(JobList& list, const std::string& outputFolder, const RunOptions& run,
                    const std::function<bool(const Job&)>& only = {}, const HardwareFinder& findHardware = FindHardware);

// "Name=value" lines of the run options and the device they resolved to, as zemlo-cli's dry run
// prints them before the files.
std::string DescribeRun(const BatchPlan& plan);
// A job's source line and its options' lines; the problem instead when it has one.
std::string DescribePlannedJob(const PlannedJob& job);

} // namespace zemlo::jobs
