/*
 * Keeps a combo box of deinterlace modes in step with the job list. The constructor fills the box
 * from kDeinterlaceModes in table order, so a box index is a table index. chosen turns a user's
 * pick into shown_ and writes it to the selected job. showSelectedRow copies a newly selected
 * job's mode into shown_ and the box, without writing anything back.
 */
#include "list/deinterlace_chooser.h"

#include "jobs/deinterlace_choice.h"
#include "jobs/job_list.h"
#include "list/file_list_view.h"
#include "list/job_rows.h"

#include <QComboBox>
#include <iterator>

namespace zemlo::list {

DeinterlaceChooser::DeinterlaceChooser(QComboBox& box, jobs::JobList& jobs, JobRows& rows, FileListView& files,
                                       QObject* parent)
    : QObject(parent)
    , box_(box)
    , jobs_(jobs)
    , rows_(rows)
{
    box_.clear();
    for (const media::TDeinterlaceMode mode : jobs::kDeinterlaceModes) {
        const std::string_view label = jobs::DeinterlaceLabel(mode);
        box_.addItem(QString::fromUtf8(label.data(), static_cast<int>(label.size())));
    }
    box_.setCurrentIndex(0);
    // activated: only the user's own choices, never the list following the selection.
    connect(&box_, &QComboBox::activated, this, &DeinterlaceChooser::chosen);
    connect(&files, &FileListView::rowSelectionChanged, this, &DeinterlaceChooser::showSelectedRow);
}

void DeinterlaceChooser::chosen(int index)
{
    // An index outside the table, such as -1 from an empty box, leaves shown_ and every job
    // unchanged.
    if (index < 0 || index >= static_cast<int>(std::size(jobs::kDeinterlaceModes)))
        return;
    shown_ = jobs::kDeinterlaceModes[index];
    // With no row selected, only shown_ changes, so the choice waits for the next added file.
    if (const jobs::JobId id = rows_.selectedJob())
        jobs_.setDeinterlace(id, shown_);
}

void DeinterlaceChooser::choose(media::TDeinterlaceMode mode)
{
    for (int i = 0; i < static_cast<int>(std::size(jobs::kDeinterlaceModes)); ++i) {
        if (jobs::kDeinterlaceModes[i] == mode) {
            box_.setCurrentIndex(i);
            // setCurrentIndex does not emit activated, so chosen is called by hand to give the
            // mode to the selected row.
            chosen(i);
        }
    }
}

void DeinterlaceChooser::showSelectedRow()
{
    const jobs::Job* job = jobs_.find(rows_.selectedJob());
    // With no selected job, shown_ and the box keep what they showed before.
    if (!job)
        return;
    shown_ = job->deinterlace;
    for (int i = 0; i < static_cast<int>(std::size(jobs::kDeinterlaceModes)); ++i) {
        if (jobs::kDeinterlaceModes[i] == shown_)
            box_.setCurrentIndex(i);
    }
}

} // namespace zemlo::list
