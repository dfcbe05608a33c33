/*
 * Shows the player's latest picture on a black frame without copying its pixels, shrinking it to
 * fit only when it is larger than the widget, and outlines an optional crop area over it, given in
 * fractions of the picture.
 */
#include "preview/video_surface.h"

#include <QPainter>

namespace zemlo::preview {

namespace {

// Deletes the heap-held shared pointer handed to QImage, dropping this surface's reference to the
// player's picture.
void releasePicture(void* holder)
{
    delete static_cast<std::shared_ptr<const media::TVideoPicture>*>(holder);
}

} // namespace

VideoSurface::VideoSurface(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoSurface::setPicture(std::shared_ptr<const media::TVideoPicture> picture)
{
    // A null, empty or too-short picture blanks the surface instead of being shown.
    if (!picture || picture->empty()
        || picture->Pixels.size() < static_cast<size_t>(picture->Width) * picture->Height) {
        clearPicture();
        return;
    }
    const auto* pixels = reinterpret_cast<const uchar*>(picture->Pixels.data());
    const int width = picture->Width;
    const int height = picture->Height;
    // The image keeps the player's picture alive for as long as it uses its pixels.
    auto* holder = new std::shared_ptr<const media::TVideoPicture>(std::move(picture));
    // The row stride is width*4 bytes; releasePicture runs with the holder once no QImage shares
    // these pixels any more.
    image_ = QImage(pixels, width, height, width * 4, QImage::Format_RGB32, &releasePicture, holder);
    update();
}

void VideoSurface::setCropArea(const QRectF& fraction)
{
    if (fraction == cropArea_)
        return;
    cropArea_ = fraction;
    update();
}

void VideoSurface::clearPicture()
{
    image_ = QImage();
    update();
}

QRect VideoSurface::pictureRect() const
{
    if (image_.isNull())
        return {};
    QSize size = image_.size();
    // Only shrinks: a 1280x720 picture on a 640x480 surface becomes 640x360 placed at (0, 60); a
    // smaller picture keeps its size, centred.
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    const QRect target = pictureRect();
    // Equal size means no scaling, so the plain draw is used; otherwise the picture is scaled
    // smoothly.
    if (target.size() == image_.size()) {
        painter.drawImage(target.topLeft(), image_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image_);
    }
    if (cropArea_.isEmpty())
        return;
    // Fractions map onto the drawn rectangle, not the widget: x 0.1 on a 640-wide target starts 64
    // pixels right of target.x().
    const QRectF kept(target.x() + cropArea_.x() * target.width(), target.y() + cropArea_.y() * target.height(),
                      cropArea_.width() * target.width(), cropArea_.height() * target.height());
    painter.setPen(QPen(QColor(255, 210, 0), 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // Inset by one pixel so the 2-pixel pen stays inside the kept area.
    painter.drawRect(kept.adjusted(1, 1, -1, -1));
}

} // namespace zemlo::preview
