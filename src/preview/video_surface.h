#pragma once
// The preview's video surface (Panel6): black, with the latest picture of the player centred on
// it. Pictures arrive already scaled to the surface's size; a larger one is shrunk to fit.
// UI thread only.

#include "media/ff_player.h"

#include <QFrame>
#include <QImage>
#include <memory>

namespace zemlo::preview {

class VideoSurface : public QFrame {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);

    // Shows the picture from the next paint on; the pixels are shared, not copied.
    void setPicture(std::shared_ptr<const media::TVideoPicture> picture);
    // Back to plain black.
    void clearPicture();

    bool hasPicture() const { return !image_.isNull(); }
    const QImage& picture() const { return image_; }
    // Where the picture lands inside the surface.
    QRect pictureRect() const;
    // A frame drawn over the picture around the part a crop keeps, in fractions of the picture
    // (0..1); an empty one draws none.
    void setCropArea(const QRectF& fraction);
    const QRectF& cropArea() const { return cropArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QRectF cropArea_;
};

} // namespace zemlo::preview
