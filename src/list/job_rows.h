#pragma once
// The table model lvFiles shows: one row per job, in list order, all 26 cells derived from the
// job here and nowhere else. It follows the job list as one of its observers; each row's job id
// is under JobIdRole.
//
// Threading: UI thread only.

#include "jobs/job_list.h"
#include "jobs/size_estimate.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStringList>
#include <vector>

namespace zemlo::list {

class FileListView;

// The text colour of a failed row on a list whose background is `listBase`.
QColor failedRowColour(const QColor& listBase);
// The mark in a failed row's progress cell: a red disk with "!" on the list, the selection's
// colours turned round when the row is selected, so the mark shows under any skin's selection.
QIcon failedRowMark(const QPalette& palette);

class JobRows : public QAbstractTableModel, public jobs::JobObserver {
    Q_OBJECT
public:
    static constexpr int JobIdRole = Qt::UserRole + 1;

    // Shows itself in `files`.
    JobRows(jobs::JobList& jobs, FileListView& files);
    ~JobRows() override;
    JobRows(const JobRows&) = delete;
    JobRows& operator=(const JobRows&) = delete;

    // The job shown in `row`; 0 for none.
    jobs::JobId jobAt(int row) const;
    // The selected row's job; 0 when no row is selected.
    jobs::JobId selectedJob() const;

    // The 26 cell texts of a job at list position `index`; the size estimate uses `sampled`'s
    // rates where only a sample tells.
    static QStringList cellTexts(const jobs::Job& job, int index, const jobs::SampledRates* sampled = nullptr);
    // Where the size samples are kept (none: estimates from bit rates only); outlives the rows.
    void setSampledRates(const jobs::SampledRates* sampled);
    // The job's row derived anew, e.g. after its sample came back.
    void refreshJob(jobs::JobId id);
    // What a screen reader says of the row: file, state, progress.
    static QString spokenRow(const jobs::Job& job);
    // The row's tooltip: the full source path, then how the conversion stands (speed and time
    // left while running, the reason of a failure).
    static QString rowToolTip(const jobs::Job& job);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void jobAdded(const jobs::Job& job, int index) override;
    void jobRemoved(jobs::JobId id, int index) override;
    void jobMoved(jobs::JobId id, int from, int to) override;
    void jobChanged(const jobs::Job& job, int index) override;
    void jobsCleared() override;

private:
    struct Row {
        jobs::JobId id = 0;
        QStringList cells;
        bool failed = false; // drawn bold and red
    };
    Row rowOf(int index) const;
    // Rows from..to (inclusive) derived anew, e.g. after their positions changed.
    void refresh(int from, int to);

    jobs::JobList& jobs_;
    FileListView& files_;
    mutable QIcon failedMark_;
    mutable qint64 failedMarkPalette_ = -1; // the palette the mark was drawn for
    std::vector<Row> rows_; // what the view shows, kept in step with the job list
    const jobs::SampledRates* sampled_ = nullptr;
};

} // namespace zemlo::list
