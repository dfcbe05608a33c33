/*
 * Watches the job list and, for each waiting row whose size estimate needs a measured rate, asks
 * the sampler for one sample under the row's current tag, remembering that tag in asked_. Answers
 * come back through sampled, which drops any whose tag no longer matches, stores the rate in
 * rates_ and signals. totalText adds up what rates_ makes estimable, and setHeld cancels every
 * request out, then reconsiders every row once released.
 */
#include "list/size_sampling.h"

#include "jobs/job_resolution.h"
#include "list/text_formats.h"

#include <stdexcept>

namespace zemlo::list {

SizeSampling::SizeSampling(jobs::JobList& jobs, media::THostQueue& host, const std::string& scratchFolder,
                           QObject* parent)
    : QObject(parent)
    , jobs_(jobs)
    , sampler_(host, [this](int64_t id, const std::string& tag, const media::SampledRate& rate) { sampled(id, tag, rate); },
               scratchFolder)
{
    // Observing starts before the pass over the existing rows, so every row is considered at least
    // once and later changes reach consider too.
    jobs_.addObserver(this);
    for (const jobs::Job& job : jobs_.jobs())
        consider(job);
}

SizeSampling::~SizeSampling()
{
    jobs_.removeObserver(this);
}

QString SizeSampling::totalText() const
{
    int64_t total = 0;
    int known = 0;
    int unknown = 0;
    for (const jobs::Job& job : jobs_.jobs()) {
        if (job.state != jobs::JobState::Waiting)
            continue;
        const jobs::JobEstimate estimate = jobs::EstimateJobSize(job, &rates_);
        if (estimate.bytes >= 0) {
            total += estimate.bytes;
            ++known;
        } else {
            ++unknown;
        }
    }
    // With nothing estimable the status line gets an empty text; with some rows unknown the sum is
    // shown as a lower bound.
    if (known == 0)
        return {};
    return QStringLiteral("预计总大小：") + (unknown > 0 ? QStringLiteral("至少 ") : QString()) + sizeText(total);
}

void SizeSampling::setHeld(bool held)
{
    if (held_ == held)
        return;
    held_ = held;
    if (held) {
        // Requests are cancelled and forgotten so that consider can ask again after the hold;
        // rates already measured stay in rates_.
        for (const auto& [id, tag] : asked_)
            sampler_.cancel(id);
        asked_.clear();
        return;
    }
    for (const jobs::Job& job : jobs_.jobs())
        consider(job);
}

void SizeSampling::jobAdded(const jobs::Job& job, int)
{
    consider(job);
    emit estimatesChanged();
}

void SizeSampling::jobRemoved(jobs::JobId id, int)
{
    rates_.forget(id);
    if (asked_.erase(id) > 0)
        sampler_.cancel(id);
    emit estimatesChanged();
}

void SizeSampling::jobChanged(const jobs::Job& job, int)
{
    consider(job);
    emit estimatesChanged();
}

void SizeSampling::jobsCleared()
{
    for (const auto& [id, tag] : asked_)
        sampler_.cancel(id);
    asked_.clear();
    rates_.clear();
    emit estimatesChanged();
}

void SizeSampling::consider(const jobs::Job& job)
{
    // Only a row with a known positive duration, waiting and not held, gets past here, and only if
    // its estimate needs a sample that has neither succeeded nor failed.
    if (held_ || job.state != jobs::JobState::Waiting || job.durationUs <= 0)
        return;
    const jobs::JobEstimate estimate = jobs::EstimateJobSize(job, &rates_);
    if (!estimate.needsSample || estimate.bytes >= 0 || estimate.sampleFailed)
        return;
    const std::string tag = jobs::SampleTag(job);
    // A request already out under the same tag is not repeated; a new tag from changed settings or
    // trim asks again, and sampled then drops the older answer.
    if (const auto it = asked_.find(job.id); it != asked_.end() && it->second == tag)
        return;
    media::TOutputOptions options;
    // Settings that cannot be resolved get no sample, so the row's estimate stays unknown.
    try {
        options = jobs::ResolveJob(job, {});
    } catch (const std::invalid_argument&) {
        return;
    }
    asked_[job.id] = tag;
    sampler_.request(job.id, tag, job.source, options, jobs::KeptStartUs(job),
                     jobs::KeptDurationUs(job.durationUs, job.trim));
}

void SizeSampling::sampled(int64_t id, const std::string& tag, const media::SampledRate& rate)
{
    const auto it = asked_.find(id);
    if (it == asked_.end() || it->second != tag)
        return; // asked again since, or the row went
    asked_.erase(it);
    rates_.set(id, tag, rate.bytesPerSecond);
    emit jobSampled(id);
    emit estimatesChanged();
}

} // namespace zemlo::list
