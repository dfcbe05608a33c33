#pragma once
// Shows the selected row's crop over the preview picture: the black bars found for an automatic
// crop (looked for on a thread of its own, as the conversion will), or the edges typed. The
// frame follows the selection and the row's choice.
//
// Threading: UI thread; the look for bars runs on its own thread and reports back through the
// application's event queue, dropped when the selection or choice changed meanwhile.

#include "jobs/job_list.h"

#include <QObject>
#include <QRectF>
#include <atomic>
#include <memory>

namespace zemlo::list {
class FileListView;
class JobRows;
} // namespace zemlo::list

namespace zemlo::preview {
class VideoSurface;
}

namespace zemlo::app {

class CropAreaView : public QObject, public jobs::JobObserver {
    Q_OBJECT
public:
    CropAreaView(jobs::JobList& jobs, list::JobRows& rows, list::FileListView& files, preview::VideoSurface& surface,
                 QObject* parent = nullptr);
    ~CropAreaView() override;

    // The area of the last answer, for tests: fractions of the shown picture.
    QRectF shownArea() const;
    // True while a look for bars runs.
    bool looking() const { return looking_; }

    void jobAdded(const jobs::Job&, int) override {}
    void jobRemoved(jobs::JobId, int) override { follow(); }
    void jobMoved(jobs::JobId, int, int) override {}
    void jobChanged(const jobs::Job& job, int) override;
    void jobsCleared() override { follow(); }

private:
    void follow();

    jobs::JobList& jobs_;
    list::JobRows& rows_;
    preview::VideoSurface& surface_;
    jobs::JobId shownJob_ = 0;
    jobs::PictureSoundTools shownTools_;
    // Each look gets its own number; the answer of an older one is dropped.
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
    bool looking_ = false;
};

} // namespace zemlo::app
