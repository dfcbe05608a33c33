#pragma once
// lvFiles as a view of the job list: one row per job, in list order, every cell derived from its
// job here and nowhere else. A row's item carries its job's id.
//
// Threading: UI thread only.

#include "jobs/job_list.h"

#include <QStringList>

namespace zemlo::list {

class FileListView;

class JobRows : public jobs::JobObserver {
public:
    JobRows(jobs::JobList& jobs, FileListView& files);
    ~JobRows() override;
    JobRows(const JobRows&) = delete;
    JobRows& operator=(const JobRows&) = delete;

    // The job shown in `row`; 0 for none.
    jobs::JobId jobAt(int row) const;
    // The selected row's job; 0 when no row is selected.
    jobs::JobId selectedJob() const;

    // The 25 cell texts of a job at list position `index`.
    static QStringList cellTexts(const jobs::Job& job, int index);

    void jobAdded(const jobs::Job& job, int index) override;
    void jobRemoved(jobs::JobId id, int index) override;
    void jobMoved(jobs::JobId id, int from, int to) override;
    void jobChanged(const jobs::Job& job, int index) override;
    void jobsCleared() override;

private:
    void write(int index);
    void writeFrom(int index); // every row from index on (their numbers moved)

    jobs::JobList& jobs_;
    FileListView& files_;
};

} // namespace zemlo::list
