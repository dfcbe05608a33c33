#pragma once
// The conversion list: jobs in list order, addressed by id. Every change goes through here and
// is told to the observers, which derive their views (the list's rows, the advanced lists) from
// the jobs.
//
// Threading: one thread (the window's UI thread, or zemlo-cli's main thread).

#include <optional>
#include <string>
#include <vector>

#include "jobs/job.h"

namespace zemlo::jobs {

class JobObserver {
public:
    virtual ~JobObserver() = default;
    virtual void jobAdded(const Job& job, int index) = 0;
    virtual void jobRemoved(JobId id, int index) = 0;
    virtual void jobMoved(JobId id, int from, int to) = 0;
    virtual void jobChanged(const Job& job, int index) = 0;
    virtual void jobsCleared() = 0;
};

class JobList {
public:
    // Appends the job under a new id, which it returns (the id field given is ignored).
    JobId add(Job job);
    bool remove(JobId id);
    void clear();
    bool move(JobId id, int to);

    // A new preset gives the preset's own values for all six lists.
    bool setPreset(JobId id, int presetCode);
    bool setChoice(JobId id, catalogue::OptionKind kind, const std::optional<std::string>& choice);
    // The part of the source the job converts; a default Trim converts all of it.
    bool setTrim(JobId id, const Trim& trim);
    bool setDeinterlace(JobId id, media::TDeinterlaceMode mode);
    bool setTools(JobId id, const PictureSoundTools& tools);
    // The output name, and the name asked for when it had to be kept apart (empty: the same).
    bool rename(JobId id, const std::string& outputName, const std::string& wantedName = {});
    // speed and secondsLeft as in Job: 0 and -1 when not known.
    bool setProgress(JobId id, const media::TProgressInfo& progress, double speed = 0, double secondsLeft = -1);
    bool setState(JobId id, JobState state, const std::string& reason = {});
    // The file a finished conversion wrote (empty: none is known).
    bool setWrittenPath(JobId id, const std::string& path);

    int size() const { return static_cast<int>(jobs_.size()); }
    bool empty() const { return jobs_.empty(); }
    const Job& at(int index) const { return jobs_.at(static_cast<size_t>(index)); }
    const std::vector<Job>& jobs() const { return jobs_; }
    const Job* find(JobId id) const;
    int indexOf(JobId id) const; // -1 when absent

    void addObserver(JobObserver* observer);
    void removeObserver(JobObserver* observer);

private:
    Job* findMutable(JobId id);
    void changed(const Job& job);

    std::vector<Job> jobs_;
    std::vector<JobObserver*> observers_;
    JobId nextId_ = 1;
};

} // namespace zemlo::jobs
