#include "jobs/batch_plan.h"

#include "catalogue/rules.h"

#include <stdexcept>

namespace zemlo::jobs {

namespace {

std::string absenceText(const media::HardwareEncoding& found)
{
    const std::string api = found.api == media::HardwareApi::Vaapi   ? "VAAPI"
                            : found.api == media::HardwareApi::Nvenc ? "NVENC"
                                                                     : "QSV";
    switch (found.absence) {
    case media::HardwareAbsence::NoEncoder: return "this FFmpeg has no " + api + " encoder for H.264 or H.265";
    case media::HardwareAbsence::NoRenderNode: return "no render node opens for reading and writing";
    case media::HardwareAbsence::NoDevice:
        return found.api == media::HardwareApi::Nvenc ? "no CUDA device opens" : "no QSV session opens";
    case media::HardwareAbsence::None: break;
    }
    return "";
}

// The kinds of device a choice may use, in the order tried. A device named under auto says its
// kind by its form: a CUDA device's number, a render node (VAAPI or QSV's), QSV's own names.
std::vector<media::HardwareApi> kindsFor(HardwareUse use, const std::string& node)
{
    switch (use) {
    case HardwareUse::Auto:
        if (node.empty())
            return {media::HardwareApi::Vaapi, media::HardwareApi::Nvenc, media::HardwareApi::Qsv};
        if (node.find_first_not_of("0123456789") == std::string::npos)
            return {media::HardwareApi::Nvenc};
        if (node.front() == '/')
            return {media::HardwareApi::Vaapi, media::HardwareApi::Qsv};
        return {media::HardwareApi::Qsv};
    case HardwareUse::Vaapi: return {media::HardwareApi::Vaapi};
    case HardwareUse::Nvenc: return {media::HardwareApi::Nvenc};
    case HardwareUse::Qsv: return {media::HardwareApi::Qsv};
    case HardwareUse::Off: break;
    }
    return {};
}

} // namespace

media::HardwareEncoding FindHardware(media::HardwareApi api, const std::string& node)
{
    if (api != media::HardwareApi::Vaapi)
        return media::detectDeviceApi(api, node);
    return node.empty() ? media::detectVaapi() : media::detectVaapiNode(node);
}

BatchPlan PlanBatch(JobList& list, const std::string& outputFolder, const RunOptions& run,
                    const std::function<bool(const Job&)>& only, const HardwareFinder& findHardware)
{
    BatchPlan plan;
    plan.run = run;
    for (const media::HardwareApi api : kindsFor(run.hardware, run.hardwareNode)) {
        media::HardwareEncoding found = findHardware(api, run.hardwareNode);
        found.api = api;
        if (found.available()) {
            plan.hardwareDevice = found.device;
            plan.hardwareKind = api;
            plan.hardwareNote.clear();
            break;
        }
        plan.hardwareNote += (plan.hardwareNote.empty() ? "" : "; ") + std::string(media::HardwareApiWord(api)) + ": " +
                             absenceText(found);
        if (run.hardware != HardwareUse::Auto) {
            const std::string word = api == media::HardwareApi::Vaapi ? "VAAPI" : api == media::HardwareApi::Nvenc ? "NVENC" : "QSV";
            const std::string node = run.hardwareNode.empty() ? word : "\"" + run.hardwareNode + "\"";
            plan.refusal = "cannot encode on " + node + ": " + absenceText(found);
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
            if (catalogue::OffersHardwareEncoding(job.settings.presetCode)) {
                planned.options.HardwareDevice = media::HardwareDeviceText(plan.hardwareKind, plan.hardwareDevice);
            }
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
           "\nHardwareDevice=" + plan.hardwareDevice +
           "\nHardwareKind=" + (plan.hardwareDevice.empty() ? "" : media::HardwareApiWord(plan.hardwareKind)) + "\nAfterDone=" + AfterDoneWord(run.afterDone) + "\n";
}

std::string DescribePlannedJob(const PlannedJob& job)
{
    if (!job.problem.empty())
        return job.source + "\nProblem=" + job.problem + "\n";
    return job.source + "\n" + DescribeOptions(job.options);
}

} // namespace zemlo::jobs
