#pragma once
// "剪辑": choosing the part of a row's source that its conversion keeps. Start and end are typed
// as hh:mm:ss.mmm and checked against the source's length; the picture at the start is shown
// beside them, decoded off the UI thread.
//
// Threading: UI thread; the preview is opened and decoded on a thread of its own, and a source
// that never answers (a FIFO, a stalled mount) neither holds the window nor delays its closing.

#include "jobs/job_list.h"
#include "media/frame_grabber.h"
#include "qthost/qt_host_queue.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zemlo::list {

class TrimDialog : public QDialog {
    Q_OBJECT
public:
    explicit TrimDialog(const jobs::Job& job, QWidget* parent = nullptr);
    ~TrimDialog() override; // breaks off a preview being decoded, without waiting for it
    TrimDialog(const TrimDialog&) = delete;
    TrimDialog& operator=(const TrimDialog&) = delete;

    // The fields read as a trim, or why they cannot be (a message for the user).
    struct Checked {
        std::optional<jobs::Trim> trim;
        QString problem;
    };
    Checked check() const;

    // What an accepted dialog chose: the fields' trim, or none after "不剪辑".
    jobs::Trim chosenTrim() const { return chosen_; }

    // The length the fields are checked against: the row's, or the one the preview found; -1
    // while unknown.
    std::int64_t sourceDurationUs() const { return durationUs_; }
    // The start time of the picture on show; -1 while none is.
    std::int64_t previewPositionUs() const { return shownUs_; }
    // No preview is being decoded.
    bool previewIdle() const { return grabber_.pending() == 0; }

    QLineEdit* startEdit = nullptr;  // 起始时间
    QLineEdit* endEdit = nullptr;    // 结束时间
    QLabel* keptLabel = nullptr;     // the length kept
    QLabel* problemLabel = nullptr;  // why OK was refused
    QLabel* pictureLabel = nullptr;  // the picture at the start
    QPushButton* okButton = nullptr;
    QPushButton* clearButton = nullptr; // 不剪辑
    QPushButton* cancelButton = nullptr;

    void accept() override; // only with fields that pass the checks
    void done(int result) override; // also breaks off the preview being decoded

private:
    void fieldsEdited();
    void requestPreview(std::int64_t posUs);
    void grabDone(const media::TFrameGrab& grab);

    std::string source_;
    std::int64_t durationUs_ = -1;
    jobs::Trim chosen_;
    // The preview: a start typed while one is decoded breaks that one off; only the picture of
    // the last start typed is shown. The queue outlives the grabber that posts to it.
    qthost::QtHostQueue grabResults_;
    media::TFrameGrabber grabber_;
    std::int64_t requestedUs_ = -1;
    std::int64_t shownUs_ = -1;
};

// Shows "剪辑" for the job: OK sets the trim through the list, "不剪辑" removes it. True when the
// job's trim changed.
bool editTrim(QWidget* parent, jobs::JobList& jobs, jobs::JobId id);

} // namespace zemlo::list
