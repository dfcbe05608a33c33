#pragma once
// Keeps the list's size estimates fresh: a waiting row whose output size only a sample tells
// (constant quality, an encoder's own rate) gets one encoded on the sampler's thread whenever
// its settings or trim change, and keeps the measured rate with the settings it was measured
// with. Also adds up the estimates for the status line.
//
// Threading: UI thread only; results arrive through the host queue.

#include "jobs/job_list.h"
#include "jobs/size_estimate.h"
#include "media/size_estimate.h"

#include <QObject>
#include <QString>
#include <map>
#include <string>

namespace zemlo::list {

class SizeSampling : public QObject, private jobs::JobObserver {
    Q_OBJECT
public:
    SizeSampling(jobs::JobList& jobs, media::THostQueue& host, const std::string& scratchFolder,
                 QObject* parent = nullptr);
    ~SizeSampling() override;

    // Rows whose sample is asked for and not back yet.
    int pending() const { return static_cast<int>(asked_.size()); }
    const jobs::SampledRates& rates() const { return rates_; }
    // "预计总大小：…" over the rows still to convert; empty when no estimate is known.
    QString totalText() const;
    // Samples are not taken while a batch runs: it needs the cores.
    void setHeld(bool held);

signals:
    // Some row's estimate, or the rows counted in the total, may have changed.
    void estimatesChanged();
    // A sample of the job came back: its row's estimate changed.
    void jobSampled(qint64 id);

private:
    void jobAdded(const jobs::Job& job, int index) override;
    void jobRemoved(jobs::JobId id, int index) override;
    void jobMoved(jobs::JobId, int, int) override {}
    void jobChanged(const jobs::Job& job, int index) override;
    void jobsCleared() override;

    void consider(const jobs::Job& job);
    void sampled(int64_t id, const std::string& tag, const media::SampledRate& rate);

    jobs::JobList& jobs_;
    jobs::SampledRates rates_;
    media::TSizeSampler sampler_;
    std::map<jobs::JobId, std::string> asked_; // the tag each pending sample was asked under
    bool held_ = false;
};

} // namespace zemlo::list
