/*
 * Turns a job list into a BatchPlan before anything is converted. It picks a hardware encoding
 * device, checks and applies a name pattern, makes output names distinct within the list and free
 * in the output folder, then resolves each job into output options or a problem. A refusal
 * affecting the whole run comes back in plan.refusal with no planned jobs, while a problem of one
 * job stays in that job's entry. PrepareOutputFolders later creates the top folder and each job's
 * subfolder. DescribeRun and DescribePlannedJob write a plan out as key=value text.
 */
#include "jobs/batch_plan.h"

#include "catalogue/rules.h"

#include "media/free_name.h"

#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

namespace zemlo::jobs {

namespace {

std::string absenceText(const media::HardwareEncoding& found)
{
    // Under auto the loop has set found.api, so this names the kind that was actually tried.
    const std::string api = found.api == media::HardwareApi::Vaapi   ? "VAAPI"
                            : found.api == media::HardwareApi::Nvenc ? "NVENC"
                                                                     : "QSV";
    switch (found.absence) {
    case media::HardwareAbsence::NoEncoder: return "this FFmpeg has no " + api + " encoder for H.264 or H.265";
    case media::HardwareAbsence::NoRenderNode: return "no render node opens for reading and writing";
    case media::HardwareAbsence::NoDevice:
        return found.api == media::HardwareApi::Nvenc ? "no CUDA device opens" : "no QSV session opens";
    // None has no text, because an available device has no absence to describe.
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
        // Examples under auto: "0" means NVENC only, and "/dev/dri/renderD128" means VAAPI first,
        // then QSV. Any other name means QSV only. An empty node never reaches front(), as it
        // returned above.
        if (node.find_first_not_of("0123456789") == std::string::npos)
            return {media::HardwareApi::Nvenc};
        if (node.front() == '/')
            return {media::HardwareApi::Vaapi, media::HardwareApi::Qsv};
        return {media::HardwareApi::Qsv};
    case HardwareUse::Vaapi: return {media::HardwareApi::Vaapi};
    case HardwareUse::Nvenc: return {media::HardwareApi::Nvenc};
    case HardwareUse::Qsv: return {media::HardwareApi::Qsv};
    // Off tries no device at all, so the plan has no hardware device.
    case HardwareUse::Off: break;
    }
    return {};
}

} // namespace

media::HardwareEncoding FindHardware(media::HardwareApi api, const std::string& node)
{
    // VAAPI alone has a search without a named node; the other kinds always go through
    // detectDeviceApi with the node as given.
    if (api != media::HardwareApi::Vaapi)
        return media::detectDeviceApi(api, node);
    return node.empty() ? media::detectVaapi() : media::detectVaapiNode(node);
}

BatchPlan PlanBatch(JobList& list, const std::string& outputFolder, const RunOptions& run,
                    const std::function<bool(const Job&)>& only, const HardwareFinder& findHardware)
{
    BatchPlan plan;
    plan.run = run;
    // The first available kind wins and clears the notes about kinds tried before it. Under auto
    // each kind that fails adds "KIND: reason" to the note, joined by "; ". If all of them fail,
    // the plan has no device and no refusal.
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
        // A kind chosen by name that is not available refuses the whole run instead of encoding
        // without hardware.
        if (run.hardware != HardwareUse::Auto) {
            const std::string word = api == media::HardwareApi::Vaapi ? "VAAPI" : api == media::HardwareApi::Nvenc ? "NVENC" : "QSV";
            const std::string node = run.hardwareNode.empty() ? word : "\"" + run.hardwareNode + "\"";
            plan.refusal = "cannot encode on " + node + ": " + absenceText(found);
            return plan;
        }
    }
    if (auto problem = NamePatternProblem(run.naming.pattern)) {
        plan.refusal = *problem;
        return plan;
    }
    // Names are applied only after every job has one. A refusal partway therefore leaves the
    // list's names unchanged. Each job gets its 1-based position as its number.
    if (run.naming.planned()) {
        std::map<std::string, const Job*> holders;
        std::vector<std::pair<JobId, std::string>> names;
        for (int i = 0; i < list.size(); ++i) {
            const Job& job = list.at(i);
            std::string problem;
            const std::optional<std::string> name = PlannedOutputName(job, run.naming, i + 1, &problem);
            if (!name) {
                plan.refusal = problem;
                return plan;
            }
            const auto [held, fresh] = holders.emplace(*name, &job);
            // A pattern that is just the plain name may repeat, and NumberApart separates such
            // names below.
            if (!fresh && !run.naming.plainName()) {
                plan.clash = {held->second->source, job.source, *name};
                plan.refusal = "the name pattern \"" + run.naming.pattern + "\" gives \"" + held->second->source +
                               "\" and \"" + job.source + "\" one output name, \"" + *name +
                               "\"; add {n} or another field that tells them apart";
                return plan;
            }
            names.emplace_back(job.id, *name);
        }
        for (const auto& [id, name] : names)
            list.rename(id, name, name);
    }
    // Numbering apart within the list comes before the check against files in the folder, so two
    // jobs never end up with one free name.
    NumberApart(list);
    AssignFreeNames(list, {outputFolder, run.overwrite, run.skipExisting}, only);
    for (const Job& job : list.jobs()) {
        // Jobs the filter rejects get no planned entry, so plan.jobs can be shorter than the list.
        if (only && !only(job))
            continue;
        PlannedJob planned{job.id, job.source, {}, {}};
        try {
            // ResolveJob throwing invalid_argument marks only this job with a problem and empty
            // options; the remaining jobs are still planned.
            planned.options = ResolveJob(job, outputFolder, run.keep);
            // Only presets that offer hardware encoding get the device text.
            if (catalogue::OffersHardwareEncoding(job.settings.presetCode))
                planned.options.HardwareDevice = media::HardwareDeviceText(plan.hardwareKind, plan.hardwareDevice);
            // outputExists is set only when skipping existing outputs and the resolved name is
            // already taken.
            planned.outputExists =
                run.skipExisting && media::nameState(planned.options.FileName) == media::NameState::Taken;
        } catch (const std::invalid_argument& error) {
            planned.options = {};
            planned.problem = error.what();
        }
        plan.jobs.push_back(std::move(planned));
    }
    return plan;
}

// The first job holding a name keeps it, and each later duplicate gets a numbered form of its
// wanted name, or of its output name when there is none. The new name must not be any name in the
// list, including names of later jobs. Example: "sub/clip.mp4" keeps "sub/" and numbers only
// "clip.mp4", checked against NAME_MAX.
void NumberApart(JobList& list)
{
    std::set<std::string> all;
    for (const Job& job : list.jobs())
        all.insert(job.outputName);
    std::set<std::string> held;
    for (int i = 0; i < list.size(); ++i) {
        const Job& job = list.at(i);
        if (held.insert(job.outputName).second)
            continue;
        // Not a name a later job holds either: that one keeps its own.
        const std::string wanted = job.wantedName.empty() ? job.outputName : job.wantedName;
        const size_t slash = wanted.find_last_of('/');
        const std::string folders = slash == std::string::npos ? std::string() : wanted.substr(0, slash + 1);
        const std::string file = wanted.substr(folders.size());
        const media::NameSearch search = media::searchNumberedName(
            file, NAME_MAX, [&](const std::string& candidate, int*) {
                return all.count(folders + candidate) ? media::NameState::Taken : media::NameState::Free;
            });
        if (search.name.empty())
            continue; // ten thousand of one name: the folder check numbers it or fails it
        const std::string name = folders + search.name;
        all.insert(name);
        held.insert(name);
        // The wanted name is kept, so a later renumbering still starts from it.
        list.rename(job.id, name, wanted);
    }
}

namespace {

// An existing folder gives no error and created false. Anything else at that path is an error.
// Otherwise the folder is made with its parents, and created is true only when this call made it.
FolderPreparation makeFolder(const std::string& folder)
{
    FolderPreparation made;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return made;
    if (std::filesystem::exists(folder, ec)) {
        made.error = "\"" + folder + "\" is not a folder";
        return made;
    }
    made.created = std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        made.error = "cannot create the folder \"" + folder + "\": " + (ec ? ec.message() : std::string("not a folder"));
    return made;
}

} // namespace

FolderPreparation PrepareOutputFolder(const std::string& outputFolder)
{
    // An empty folder means the current one, ".".
    return makeFolder(outputFolder.empty() ? std::string(".") : outputFolder);
}

// The top folder comes first, and its error ends the call. After that each job's parent folder is
// made, skipping jobs that have a problem, jobs whose existing output is skipped, and names with
// no slash or with only a leading one ("/x"). A subfolder that cannot be made fails only its own
// job.
FolderPreparation PrepareOutputFolders(BatchPlan& plan, const std::string& outputFolder)
{
    FolderPreparation top = PrepareOutputFolder(outputFolder);
    if (!top.error.empty())
        return top;
    for (PlannedJob& job : plan.jobs) {
        if (!job.problem.empty() || job.outputExists)
            continue;
        const std::string& file = job.options.FileName;
        const size_t slash = file.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            continue;
        const FolderPreparation made = makeFolder(file.substr(0, slash));
        if (!made.error.empty())
            job.problem = made.error;
    }
    return top;
}

std::string DescribeRun(const BatchPlan& plan)
{
    const RunOptions& run = plan.run;
    const auto truth = [](bool on) { return on ? "true" : "false"; };
    // HardwareKind is written empty when no device was found, because hardwareKind then keeps its
    // default.
    return "FilesAtOnce=" + std::to_string(run.filesAtOnce) + "\nPriority=" + PriorityWord(run.priority) +
           "\nOverwrite=" + truth(run.overwrite) + "\nKeepMetadata=" + truth(run.keep.metadata) +
           "\nAllStreams=" + truth(run.keep.allStreams) + "\nHardware=" + HardwareWord(run.hardware) +
           "\nHardwareDevice=" + plan.hardwareDevice +
           "\nHardwareKind=" + (plan.hardwareDevice.empty() ? "" : media::HardwareApiWord(plan.hardwareKind)) +
           "\nAfterDone=" + AfterDoneWord(run.afterDone) + "\nSkipExisting=" + truth(run.skipExisting) +
           "\nKeepTree=" + truth(run.naming.keepTree) + "\nNamePattern=" + run.naming.pattern + "\n";
}

std::string DescribePlannedJob(const PlannedJob& job)
{
    // A job with a problem shows that problem instead of its options, which are empty in that
    // case.
    if (!job.problem.empty())
        return job.source + "\nProblem=" + job.problem + "\n";
    return job.source + "\n" + DescribeOptions(job.options);
}

} // namespace zemlo::jobs
