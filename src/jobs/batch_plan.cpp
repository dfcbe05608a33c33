#include "jobs/batch_plan.h"

#include "catalogue/rules.h"

#include <stdexcept>

namespace zemlo::jobs {

namespace {

const char* absenceText(media::HardwareAbsence absence)
{
    switch (absence) {
    case media::HardwareAbsence::NoEncoder: return "this FFmpeg has no VAAPI encoder for H.264 or H.265";
    case media::HardwareAbsence::NoRenderNode: return "no render node opens for reading and writing";
    case media::HardwareAbsence::None: break;
    }
    return "";
}

} // namespace

media::HardwareEncoding FindHardware(const std::string& node)
{
    return node.empty() ? media::detectVaapi() : media::detectVaapiNode(node);
}

BatchPlan PlanBatch(JobList& list, const std::string& outputFolder, const RunOptions& run,
                    const std::function<bool(const Job&)>& only, const HardwareFinder& findHardware)
{
    BatchPlan plan;
    plan.run = run;
    if (run.hardware != HardwareUse::Off) {
        const media::HardwareEncoding found = findHardware(run.hardwareNode);
        if (found.available()) {
            plan.hardwareDevice = found.device;
        } else if (run.hardware == HardwareUse::Vaapi) {
            const std::string node = run.hardwareNode.empty() ? std::string("VAAPI") : "\"" + run.hardwareNode + "\"";
            plan.refusal = "cannot encode on " + node + ": " + absenceText(found.absence);
            return plan;
        }
    }
    AssignFreeNames(list, {outputFolder, run.overwrite}, only);
    for (const Job& job : list.jobs()) {
        if (only && !only(job))
            continue;
        PlannedJob planned{job.id, job.source, {}, {}};
        try {
            planned.options = ResolveJob(job, outputFolder, run.keep);
            if (catalogue::OffersHardwareEncoding(job.settings.presetCode))
                planned.options.HardwareDevice = plan.hardwareDevice;
        } catch (const std::invalid_argument& error) {
            planned.options = {};
            planned.problem = error.what();
        }
        plan.jobs.push_back(std::move(planned));
    }
    return plan;
}

std::string DescribeRun(const BatchPlan& plan)
{
    const RunOptions& run = plan.run;
    const auto truth = [](bool on) { return on ? "true" : "false"; };
    return "FilesAtOnce=" + std::to_string(run.filesAtOnce) + "\nPriority=" + PriorityWord(run.priority) +
           "\nOverwrite=" + truth(run.overwrite) + "\nKeepMetadata=" + truth(run.keep.metadata) +
           "\nAllStreams=" + truth(run.keep.allStreams) + "\nHardware=" + HardwareWord(run.hardware) +
           "\nHardwareDevice=" + plan.hardwareDevice + "\nAfterDone=" + AfterDoneWord(run.afterDone) + "\n";
}

std::string DescribePlannedJob(const PlannedJob& job)
{
    if (!job.problem.empty())
        return job.source + "\nProblem=" + job.problem + "\n";
    return job.source + "\n" + DescribeOptions(job.options);
}

} // namespace zemlo::jobs
