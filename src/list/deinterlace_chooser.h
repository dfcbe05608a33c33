#pragma once
// The 去隔行 list of the advanced tab. Like the preset's lists, it shows the selected row's
// choice, and what it shows is what the next added file gets; a choice the user makes goes to
// the selected row.
//
// Threading: UI thread only.

#include <QObject>

#include "media/records.h"

class QComboBox;

namespace zemlo::jobs {
class JobList;
}

namespace zemlo::list {

class FileListView;
class JobRows;

class DeinterlaceChooser : public QObject {
    Q_OBJECT
public:
    // Fills `box` with 自动, 总是, 从不 and follows the list's selection.
    DeinterlaceChooser(QComboBox& box, jobs::JobList& jobs, JobRows& rows, FileListView& files,
                       QObject* parent = nullptr);

    media::TDeinterlaceMode shown() const { return shown_; }
    // Shows the mode and gives it to the selected row, as the user's own choice would.
    void choose(media::TDeinterlaceMode mode);

private:
    void chosen(int index);
    void showSelectedRow();

    QComboBox& box_;
    jobs::JobList& jobs_;
    JobRows& rows_;
    media::TDeinterlaceMode shown_ = media::TDeinterlaceMode::dmAuto;
};

} // namespace zemlo::list
