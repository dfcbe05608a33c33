/*
 * Keeps the jobs in a vector in list order and, after each change, tells every observer, passing
 * the job's index at that moment. Ids come from a counter that starts at 1 and is never reset, not
 * even by clear, so an id is never reused for the list's life. Lookups are a linear search by id.
 * Setters return false for an unknown id and true otherwise; most notify only when the value
 * really changes, while setPreset, setProgress and setState always notify.
 */
#include "jobs/job_list.h"

#include <algorithm>

namespace zemlo::jobs {

JobId JobList::add(Job job)
{
    job.id = nextId_++;
    jobs_.push_back(std::move(job));
    const Job& added = jobs_.back();
    // The appended job's index is size() - 1.
    for (JobObserver* o : observers_)
        o->jobAdded(added, size() - 1);
    return added.id;
}

bool JobList::remove(JobId id)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    // Removed before notifying; observers receive the index the job had.
    jobs_.erase(jobs_.begin() + index);
    for (JobObserver* o : observers_)
        o->jobRemoved(id, index);
    return true;
}

void JobList::clear()
{
    jobs_.clear();
    for (JobObserver* o : observers_)
        o->jobsCleared();
}

bool JobList::move(JobId id, int to)
{
    const int from = indexOf(id);
    // `to` is the job's final index and must be a current position. Example: A,B,C with A moved to
    // 2 gives B,C,A, and observers see from 0, to 2.
    if (from < 0 || to < 0 || to >= size())
        return false;
    if (from == to)
        return true;
    Job job = std::move(jobs_[static_cast<size_t>(from)]);
    jobs_.erase(jobs_.begin() + from);
    jobs_.insert(jobs_.begin() + to, std::move(job));
    for (JobObserver* o : observers_)
        o->jobMoved(id, from, to);
    return true;
}

bool JobList::setPreset(JobId id, int presetCode)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    // Clears every per-option choice along with the code, and notifies even when the code is the
    // same.
    job->settings = catalogue::PresetChoice{presetCode, {}};
    changed(*job);
    return true;
}

bool JobList::setChoice(JobId id, catalogue::OptionKind kind, const std::optional<std::string>& choice)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    // The kind's value is the index into the choice array.
    auto& slot = job->settings.choices[static_cast<size_t>(kind)];
    if (slot == choice)
        return true;
    slot = choice;
    changed(*job);
    return true;
}

bool JobList::setDeinterlace(JobId id, media::TDeinterlaceMode mode)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    if (job->deinterlace == mode)
        return true;
    job->deinterlace = mode;
    changed(*job);
    return true;
}

bool JobList::setTools(JobId id, const PictureSoundTools& tools)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    if (job->tools == tools)
        return true;
    job->tools = tools;
    changed(*job);
    return true;
}

bool JobList::setTrim(JobId id, const Trim& trim)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    if (job->trim == trim)
        return true;
    job->trim = trim;
    changed(*job);
    return true;
}

bool JobList::rename(JobId id, const std::string& outputName, const std::string& wantedName)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    // wantedName is stored even when outputName is unchanged, and that alone sends no
    // notification.
    job->wantedName = wantedName.empty() ? outputName : wantedName;
    if (job->outputName != outputName) {
        job->outputName = outputName;
        changed(*job);
    }
    return true;
}

bool JobList::setWrittenPath(JobId id, const std::string& path)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    if (job->writtenPath != path) {
        job->writtenPath = path;
        changed(*job);
    }
    return true;
}

bool JobList::setProgress(JobId id, const media::TProgressInfo& progress, double speed, double secondsLeft)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    // Notifies on every call, since progress arrives continually while converting.
    job->progress = progress;
    job->hasProgress = true;
    job->speed = speed;
    job->secondsLeft = secondsLeft;
    changed(*job);
    return true;
}

bool JobList::setState(JobId id, JobState state, const std::string& reason)
{
    Job* job = findMutable(id);
    if (!job)
        return false;
    job->state = state;
    job->reason = reason;
    // Going back to Waiting drops the last progress; any state but Running sets speed and time
    // left back to unknown (0 and -1).
    if (state == JobState::Waiting) {
        job->hasProgress = false;
        job->progress = {};
    }
    if (state != JobState::Running) {
        job->speed = 0;
        job->secondsLeft = -1;
    }
    changed(*job);
    return true;
}

const Job* JobList::find(JobId id) const
{
    const int index = indexOf(id);
    // The pointer is into the vector, so add, remove, move or clear can leave it dangling.
    return index < 0 ? nullptr : &jobs_[static_cast<size_t>(index)];
}

Job* JobList::findMutable(JobId id)
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &jobs_[static_cast<size_t>(index)];
}

int JobList::indexOf(JobId id) const
{
    const auto it = std::find_if(jobs_.begin(), jobs_.end(), [id](const Job& j) { return j.id == id; });
    return it == jobs_.end() ? -1 : static_cast<int>(it - jobs_.begin());
}

void JobList::changed(const Job& job)
{
    // The index is looked up again, since callers hold only the job.
    const int index = indexOf(job.id);
    for (JobObserver* o : observers_)
        o->jobChanged(job, index);
}

void JobList::addObserver(JobObserver* observer)
{
    // The list stores the pointer only and does not check for duplicates: an observer added twice
    // is told twice.
    observers_.push_back(observer);
}

void JobList::removeObserver(JobObserver* observer)
{
    // Removes every occurrence of the observer.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

} // namespace zemlo::jobs
