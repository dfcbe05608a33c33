/*
 * Estimates a job's output size from its resolved settings. The size is either computed from the
 * rates those settings fix, or a sampled bytes-per-second rate is scaled over the kept duration.
 * Samples are keyed by job id and checked against a tag of the source and settings, so a sample
 * taken before the job changed is ignored.
 */
#include "jobs/size_estimate.h"

#include "media/size_estimate.h"

#include <algorithm>
#include <stdexcept>

namespace zemlo::jobs {

namespace {

bool resolve(const Job& job, const KeepChoices& keep, media::TOutputOptions& options)
{
    // A job that ResolveJob rejects with invalid_argument yields no options, so callers return an
    // empty tag or an estimate of -1.
    try {
        options = ResolveJob(job, {}, keep);
    } catch (const std::invalid_argument&) {
        return false;
    }
    // Clearing the file name and device keeps them out of the tag and the estimate, so renaming
    // the output leaves a sample fresh.
    options.FileName.clear();
    options.HardwareDevice.clear();
    return true;
}

} // namespace

std::string SampleTag(const Job& job, const KeepChoices& keep)
{
    media::TOutputOptions options;
    if (!resolve(job, keep, options))
        return {};
    return job.source + "\n" + DescribeOptions(options);
}

const SampledRates::Sample* SampledRates::fresh(const Job& job, const KeepChoices& keep) const
{
    const auto it = samples_.find(job.id);
    if (it == samples_.end() || it->second.tag != SampleTag(job, keep))
        return nullptr;
    return &it->second;
}

int64_t KeptStartUs(const Job& job)
{
    return std::max<int64_t>(0, job.trim.startUs);
}

JobEstimate EstimateJobSize(const Job& job, const SampledRates* sampled, const KeepChoices& keep, bool sourceHasAudio)
{
    JobEstimate estimate;
    media::TOutputOptions options;
    if (!resolve(job, keep, options))
        return estimate;
    if (!sourceHasAudio)
        options.DisableAudio = true;
    const int64_t keptUs = KeptDurationUs(job.durationUs, job.trim);
    estimate.needsSample = media::SizeNeedsSample(options);
    if (!estimate.needsSample) {
        estimate.bytes = media::SizeFromRates(options, keptUs);
        return estimate;
    }
    // With no sampler or no fresh sample, bytes stays -1 while needsSample tells the caller a
    // sample is wanted.
    const SampledRates::Sample* sample = sampled ? sampled->fresh(job, keep) : nullptr;
    if (!sample)
        return estimate;
    estimate.bytes = media::SizeFromSampledRate(sample->bytesPerSecond, keptUs);
    estimate.sampled = estimate.bytes >= 0;
    estimate.sampleFailed = sample->bytesPerSecond < 0;
    return estimate;
}

} // namespace zemlo::jobs
