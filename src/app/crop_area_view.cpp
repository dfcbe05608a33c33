/*
 * Shows on the preview surface the crop area of the selected job, redoing it when the selection or
 * that job's crop settings change. Each look runs crop detection on a detached thread and posts
 * the answer back to the UI thread. A shared generation counter ties each look to the moment it
 * began: a new look or the view's destruction raises it, so an older thread can stop early and its
 * answer is dropped.
 */
#include "app/crop_area_view.h"

#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "media/crop_detect.h"
#include "preview/video_surface.h"

#include <QCoreApplication>
#include <QPointer>
#include <thread>

namespace zemlo::app {

namespace {

// Turns pixel edges into fractions of the picture. For example, 640 by 480 with left 40 and right
// 40 gives (0.0625, 0, 0.875, 1); a size that is not positive, or edges that leave nothing, gives
// an empty rectangle.
QRectF fractionOf(const media::CropFound& crop, int top, int bottom, int left, int right)
{
    if (crop.width <= 0 || crop.height <= 0 || left + right >= crop.width || top + bottom >= crop.height)
        return {};
    return QRectF(double(left) / crop.width, double(top) / crop.height, double(crop.width - left - right) / crop.width,
                  double(crop.height - top - bottom) / crop.height);
}

} // namespace

CropAreaView::CropAreaView(jobs::JobList& jobs, list::JobRows& rows, list::FileListView& files,
                           preview::VideoSurface& surface, QObject* parent)
    : QObject(parent)
    , jobs_(jobs)
    , rows_(rows)
    , surface_(surface)
{
    jobs_.addObserver(this);
    connect(&files, &list::FileListView::rowSelectionChanged, this, &CropAreaView::follow);
}

CropAreaView::~CropAreaView()
{
    ++*generation_; // a look still running gives up and its answer is dropped
    jobs_.removeObserver(this);
}

QRectF CropAreaView::shownArea() const
{
    return surface_.cropArea();
}

void CropAreaView::jobChanged(const jobs::Job& job, int)
{
    // Only changes to the selected job matter here.
    if (job.id == rows_.selectedJob())
        follow();
}

void CropAreaView::follow()
{
    const jobs::Job* job = jobs_.find(rows_.selectedJob());
    const jobs::JobId id = job ? job->id : 0;
    const jobs::PictureSoundTools tools = job ? job->tools : jobs::PictureSoundTools{};
    // When the job and its crop settings are the same as shown, unrelated changes do not restart
    // detection.
    if (id == shownJob_ && tools.crop == shownTools_.crop && tools.cropEdges == shownTools_.cropEdges)
        return;
    shownJob_ = id;
    shownTools_ = tools;
    const int generation = ++*generation_;
    // The old area is cleared at once, so the previous job's area is not shown while the new look
    // runs.
    surface_.setCropArea({});
    looking_ = false;
    if (!job || tools.crop == jobs::CropMode::None)
        return;
    // A manual crop needs only the picture's size: one picture looked at.
    media::CropRequest request;
    request.path = job->source;
    // A negative trim start is treated as 0.
    request.startUs = std::max<std::int64_t>(0, job->trim.startUs);
    request.lengthUs = job->trim.lengthUs;
    if (tools.crop == jobs::CropMode::Manual) {
        request.points = 1;
        request.picturesPerPoint = 1;
    }
    auto current = generation_;
    // The stop test lets detectCrop give up as soon as a newer look or the destructor has moved
    // the counter on.
    request.stop = [current, generation] { return current->load() != generation; };
    looking_ = true;
    QPointer<CropAreaView> self(this);
    const jobs::CropEdges edges = tools.cropEdges;
    const bool manual = tools.crop == jobs::CropMode::Manual;
    // The thread takes only copies, including the counter handle and a guarded pointer, and
    // nothing waits for it.
    std::thread([request, current, generation, self, edges, manual] {
        const std::optional<media::CropFound> found = media::detectCrop(request);
        // The answer goes to the UI thread; `self` is read there only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [found, current, generation, self, edges, manual] {
                // The answer is dropped if the view is gone or a newer look has begun.
                if (!self || current->load() != generation)
                    return;
                self->looking_ = false;
                if (!found)
                    return;
                // A manual crop applies the user's edges to the picture size that was found, while
                // an automatic crop uses the edges that were detected.
                self->surface_.setCropArea(manual ? fractionOf(*found, edges.top, edges.bottom, edges.left, edges.right)
                                                  : fractionOf(*found, found->top, found->bottom, found->left,
                                                               found->right));
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace zemlo::app
