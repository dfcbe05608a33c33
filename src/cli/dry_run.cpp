// zemlo-cli's dry run: each file's output name and settings, and how big the output will be,
// without converting anything.

#include "cli/convert_batch.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"

#include "jobs/job_resolution.h"
#include "jobs/size_estimate.h"
#include "media/av_probe.h"
#include "media/size_estimate.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace zemlo::cli {

namespace {

// A dry run's object for a file: the same keys as a conversion's line, status "planned" and the
// settings the conversion would use (null for a file that cannot be converted).
std::string dryRunJsonLine(const std::string& input, const std::string& problem, const media::TOutputOptions* options,
                           int64_t estimatedBytes = -1)
{
    std::string settings = "null";
    if (options) {
        settings.clear();
        for (const jobs::OptionField& field : jobs::OptionFields(*options)) {
            settings += settings.empty() ? "{" : ",";
            const std::string value = jobs::OptionValueText(field);
            settings += jsonString(field.name) + ":" +
                        (std::holds_alternative<std::string>(field.value) ? jsonString(value) : value);
        }
        settings += "}";
    }
    return "{" + jsonName("input", input) + "," + (options ? jsonName("output", options->FileName) : "\"output\":null") +
           ",\"status\":" + jsonString(options ? "planned" : "failed") +
           ",\"reason\":" + (options ? "null" : jsonString(problem)) + ",\"settings\":" + settings +
           ",\"estimatedSize\":" + (estimatedBytes >= 0 ? std::to_string(estimatedBytes) : std::string("null")) + "}";
}

// How big the job's output will be: from the preset's bit rates, or by encoding samples when the
// encoder picks its own rate. -1 when neither tells (the source's length is unknown).
int64_t estimateSize(const jobs::Job& planned, const std::string& scratchFolder)
{
    jobs::Job job = planned;
    media::TAVProbe probe;
    bool hasAudio = true;
    if (probe.LoadFile(job.source)) {
        job.durationUs = probe.Duration();
        hasAudio = probe.BestAudioStream() >= 0;
    }
    jobs::JobEstimate estimate = jobs::EstimateJobSize(job, nullptr, {}, hasAudio);
    if (estimate.needsSample && estimate.bytes < 0) {
        media::TOutputOptions options = jobs::ResolveJob(job, {});
        const media::SampledRate rate =
            media::SampleOutputRate(job.source, options, jobs::KeptStartUs(job),
                                    jobs::KeptDurationUs(job.durationUs, job.trim), scratchFolder, nullptr);
        jobs::SampledRates sampled;
        sampled.set(job.id, jobs::SampleTag(job), rate.bytesPerSecond);
        estimate = jobs::EstimateJobSize(job, &sampled, {}, hasAudio);
    }
    return estimate.bytes;
}

std::string estimateLine(int64_t bytes)
{
    if (bytes < 0)
        return "Estimated size: unknown";
    char mib[32];
    std::snprintf(mib, sizeof mib, "%.1f", double(bytes) / (1024.0 * 1024.0));
    return "Estimated size: " + std::to_string(bytes) + " bytes (" + mib + " MiB)";
}

} // namespace

int dryRun(const BatchSettings& s, const jobs::BatchPlan& plan, const jobs::JobList& list)
{
    // Samples are encoded beside nothing the user owns and removed again; the estimate is all a
    // dry run says of them.
    av_log_set_level(AV_LOG_FATAL);
    std::error_code error;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path(error) / ("zemlo-cli-samples-" + std::to_string(::getpid()));
    int64_t total = 0;
    bool totalKnown = true;
    int status = kExitOk;
    // The run's own settings head the text; JSON lines stay one per file.
    if (!s.json && !s.quiet)
        std::printf("%s\n", jobs::DescribeRun(plan).c_str());
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        const Input& input = s.inputs[i];
        if (!input.problem.empty()) {
            if (s.json)
                std::printf("%s\n", dryRunJsonLine(input.path, input.problem, nullptr).c_str());
            else
                std::fprintf(stderr, "FAILED %s: %s\n", escapeControls(input.path).c_str(),
                             escapeControls(input.problem).c_str());
            status = kExitFailed;
            continue;
        }
        const jobs::PlannedJob& job = plan.jobs[i];
        if (!job.problem.empty()) {
            if (s.json)
                std::printf("%s\n", dryRunJsonLine(job.source, job.problem, nullptr).c_str());
            else
                std::fprintf(stderr, "FAILED %s: %s\n", escapeControls(job.source).c_str(),
                             escapeControls(job.problem).c_str());
            status = kExitFailed;
            continue;
        }
        if (s.quiet)
            continue;
        const jobs::Job* listed = list.find(job.id);
        const int64_t estimated = listed ? estimateSize(*listed, scratch.string()) : -1;
        total += std::max<int64_t>(0, estimated);
        totalKnown = totalKnown && estimated >= 0;
        if (s.json)
            std::printf("%s\n", dryRunJsonLine(job.source, {}, &job.options, estimated).c_str());
        else
            std::printf("%s\n%s%s\n\n", escapeControls(job.source).c_str(), jobs::DescribeOptions(job.options).c_str(),
                        estimateLine(estimated).c_str());
    }
    std::filesystem::remove_all(scratch, error);
    if (!s.json && plan.jobs.size() > 1)
        std::printf("Estimated total: %s%s\n", totalKnown ? "" : "at least ", estimateLine(total).substr(16).c_str());
    return std::fflush(stdout) == 0 ? status : kExitFailed;
}

} // namespace zemlo::cli
