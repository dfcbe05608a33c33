/*
 * Drives a preview pane with one media player. The constructor connects the button clicks and
 * filters the slider's mouse events. attachPlayer routes the player's file-open, failure,
 * position, state and picture reports to the pane's handlers, and the destructor clears those
 * callbacks again. Opening runs the optional library-loading hook, sizes the player's pictures
 * from the surface or the primary screen, and opens the file. The slider maps linearly onto the
 * file's duration. sliderDownUp_ holds "Down" while the mouse holds the slider, and position
 * reports move the thumb only once it reads "UP" again.
 */
#include "preview/preview_pane.h"

#include "preview/video_surface.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSlider>
#include <QStyle>

namespace zemlo::preview {

// ---- pane -----------------------------------------------------------------------------------------

PreviewPane::PreviewPane(media::TFFPlayer& player, const PreviewControls& controls, PreviewHooks hooks,
                         QObject* parent)
    : QObject(parent)
    , player_(player)
    , controls_(controls)
    , hooks_(std::move(hooks))
{
    connect(controls_.play, &QAbstractButton::clicked, this, &PreviewPane::bsSkinButton13Click);
    connect(controls_.pause, &QAbstractButton::clicked, this, &PreviewPane::bsSkinButton14Click);
    connect(controls_.stop, &QAbstractButton::clicked, this, &PreviewPane::bsSkinButton15Click);
    connect(controls_.mute, &QAbstractButton::clicked, this, &PreviewPane::bsSkinButton16Click);
    connect(controls_.unmute, &QAbstractButton::clicked, this, &PreviewPane::bsSkinButton20Click);
    // Only the mouse seeks; keyboard moves of the slider are undone by the next position report.
    controls_.slider->installEventFilter(this);
    controls_.slider->setTracking(true);
    attachPlayer();
}

PreviewPane::~PreviewPane()
{
    // Every callback captures this, so they are replaced with empty functions before the pane goes
    // away.
    detachPlayer();
}

void PreviewPane::attachPlayer()
{
    player_.SetOnFileOpen([this](int64_t duration, int width, int height) { FFPlayerFileOpen(duration, width, height); });
    player_.SetOnOpenFailed([this](const std::string& reason) { appendLog(QString::fromStdString(reason)); });
    player_.SetOnPosition([this](int64_t pts) { FFPlayerPosition(pts); });
    player_.SetOnState([this](media::TPlayState state) { FFPlayerState(state); });
    player_.SetOnPicture([this](std::shared_ptr<const media::TVideoPicture> picture) {
        FFPlayerPicture(std::move(picture));
    });
}

void PreviewPane::detachPlayer()
{
    player_.SetOnFileOpen({});
    player_.SetOnOpenFailed({});
    player_.SetOnPosition({});
    player_.SetOnState({});
    player_.SetOnPicture({});
}

std::string PreviewPane::playerPath() const
{
    // File names reach FFmpeg in the file system's own encoding.
    return QFile::encodeName(fileName_).toStdString();
}

void PreviewPane::appendLog(const QString& line)
{
    if (controls_.log)
        controls_.log->appendPlainText(line);
}

void PreviewPane::focusFileList()
{
    if (controls_.fileList)
        controls_.fileList->setFocus(Qt::OtherFocusReason);
}

void PreviewPane::OpenPreviewFile(const QString& fileName)
{
    fileName_ = fileName;
    OpenPreviewFile();
}

void PreviewPane::OpenPreviewFile()
{
    std::string error;
    // With no loader hook, opening goes straight on. A loader that fails logs its message, and
    // nothing is opened.
    if (hooks_.loadLibraries && !hooks_.loadLibraries(error)) {
        appendLog(QString::fromStdString(error));
        return;
    }
    openPaused();
}

void PreviewPane::openPaused()
{
    // The pictures are made for the surface as it is now; the desktop's size without one.
    QWidget* surface = hooks_.renderSurface ? hooks_.renderSurface() : nullptr;
    QSize size;
    if (surface) {
        size = surface->size();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        size = screen->size();
    }
    // With neither a surface nor a screen, the default QSize is invalid, so -1 by -1 is passed.
    player_.SetRenderSize(size.width(), size.height());
    player_.Open(playerPath(), true);
}

void PreviewPane::StopPreview()
{
    player_.Stop();
}

void PreviewPane::bsSkinButton13Click()
{
    player_.Resume();
    focusFileList();
}

void PreviewPane::bsSkinButton14Click()
{
    player_.Pause();
    focusFileList();
}

void PreviewPane::bsSkinButton15Click()
{
    // Stop does nothing without a hasSelectedRow hook or without a selected row. Otherwise it
    // stops and reopens the same file name; an exception from reopening leaves the player stopped.
    if (!hooks_.hasSelectedRow || !hooks_.hasSelectedRow())
        return;
    try {
        player_.Stop();
        openPaused();
        focusFileList();
    } catch (...) {
        player_.Stop();
    }
}

void PreviewPane::bsSkinButton16Click()
{
    player_.SetMute(true);
    // Only the button that undoes the current state is visible, so mute and unmute swap places.
    controls_.unmute->show();
    controls_.mute->hide();
}

void PreviewPane::bsSkinButton20Click()
{
    player_.SetMute(false);
    controls_.mute->show();
    controls_.unmute->hide();
}

void PreviewPane::bsSkinSlider1MouseDown()
{
    sliderDownUp_ = QStringLiteral("Down");
    // Playback holds while the thumb is dragged; the "Down" flag keeps position reports from
    // moving it.
    player_.Pause();
}

void PreviewPane::bsSkinSlider1MouseUp()
{
    player_.Pause();
    const int maximum = controls_.slider->maximum();
    const int64_t position =
        maximum > 0 ? static_cast<int64_t>(durationUs_) * controls_.slider->value() / maximum : 0;
    player_.Seek(position, 0);
    player_.Resume();
    // The flag turns back only after the seek and resume, so reports follow the new position.
    sliderDownUp_ = QStringLiteral("UP");
}

void PreviewPane::FFPlayerFileOpen(int64_t durationUs, int frameWidth, int frameHeight)
{
    appendLog(QString::fromStdString(player_.FileInfoText()));
    appendLog(QString::asprintf("duration: %.2f, frame size: %dx%d", static_cast<double>(durationUs) / 1000000.0,
                                frameWidth, frameHeight));
    durationUs_ = durationUs;
    QSlider* slider = controls_.slider;
    slider->setSingleStep(5);
    slider->setPageStep(5);
    slider->setMinimum(0);
    // The range is the slider's pixel width when the file opens, so one step is about one pixel.
    // Resizing the slider later keeps the old range.
    slider->setMaximum(slider->width());
    slider->setValue(0);
}

void PreviewPane::FFPlayerPosition(int64_t ptsUs)
{
    if (sliderDownUp_ != QLatin1String("UP"))
        return;
    if (ptsUs >= 0 && durationUs_ > 0)
        controls_.slider->setValue(static_cast<int>(controls_.slider->maximum() * ptsUs / durationUs_));
}

void PreviewPane::FFPlayerState(media::TPlayState state)
{
    appendLog(QString::fromLatin1(media::playStateName(state)));
    switch (state) {
    case media::TPlayState::psStop:
        // Plain black again instead of the last picture, at once.
        controls_.surface->clearPicture();
        controls_.surface->repaint();
        break;
    case media::TPlayState::psEnd:
        // Wait at the start of the file.
        player_.Seek(0, media::sfAny);
        player_.Pause();
        break;
    default:
        break;
    }
}

void PreviewPane::FFPlayerPicture(std::shared_ptr<const media::TVideoPicture> picture)
{
    // The surface takes its own share of the picture.
    controls_.surface->setPicture(std::move(picture));
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == controls_.slider) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // A double click counts as a press, so it also pauses and moves the thumb.
        case QEvent::MouseButtonDblClick: {
            bsSkinSlider1MouseDown();
            // A left press on the groove puts the thumb under the pointer, so the drag starts there.
            auto* mouse = static_cast<QMouseEvent*>(event);
            QSlider* slider = controls_.slider;
            if (mouse->button() == Qt::LeftButton && slider->orientation() == Qt::Horizontal) {
                const int thumb = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
                // The pointer is taken as the thumb's centre. The usable span is the width minus
                // the thumb's length, matching how QStyle lays the thumb along the groove.
                const int x = qRound(mouse->position().x()) - thumb / 2;
                slider->setValue(QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), x,
                                                                 slider->width() - thumb, slider->invertedAppearance()));
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            bsSkinSlider1MouseUp();
            break;
        default:
            break;
        }
    }
    // The event is not eaten, so the slider still receives the press and starts its own drag from
    // the value just set.
    return QObject::eventFilter(watched, event);
}

} // namespace zemlo::preview
