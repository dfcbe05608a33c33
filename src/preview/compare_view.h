#pragma once
// Before and after: a finished row's source and output at the same moment, side by side or on
// the two sides of a line the user drags across one picture. Both pictures are grabbed off the
// UI thread; the slider moves through the output, and the source is shown at the matching time
// (the output starts where the row's trim starts).
//
// Threading: UI thread only.

#include "media/frame_grabber.h"
#include "qthost/qt_host_queue.h"

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QSlider;

namespace zemlo::preview {

// Paints the two pictures. In the split form the source is left of the line, the output right.
class ComparePicture : public QWidget {
    Q_OBJECT
public:
    enum class Mode { SideBySide, Split };

    explicit ComparePicture(QWidget* parent = nullptr);

    void setPictures(const QImage& before, const QImage& after);
    void setBefore(const QImage& before);
    void setAfter(const QImage& after);
    const QImage& before() const { return before_; }
    const QImage& after() const { return after_; }

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    // Where the line stands, 0 (left edge) to 1 (right edge) of the picture.
    double split() const { return split_; }
    void setSplit(double fraction);
    // The area the pictures are drawn in, in the split form.
    QRect splitArea() const;

    QSize sizeHint() const override { return {640, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect fitted(const QImage& image, const QRect& room) const;
    void dragTo(int x);

    QImage before_;
    QImage after_;
    Mode mode_ = Mode::Split;
    double split_ = 0.5;
};

class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // `outputStartUs`: where in the source the output begins; `outputDurationUs`: -1 unknown.
    CompareDialog(const std::string& source, const std::string& output, int64_t outputStartUs,
                  int64_t outputDurationUs, QWidget* parent = nullptr);

    // Shows both files at `outputPosUs` of the output.
    void showAt(int64_t outputPosUs);
    int64_t positionUs() const { return positionUs_; }
    // Neither picture is still being read.
    bool idle() const { return beforeGrabber_.pending() == 0 && afterGrabber_.pending() == 0; }

    ComparePicture* picture;
    QComboBox* modeBox;    // 分割线 / 并排
    QSlider* positionSlider; // milliseconds of the output
    QLabel* timeLabel;

private:
    void shown(bool before, const media::TFrameGrab& grab);

    std::string source_;
    std::string output_;
    int64_t outputStartUs_ = 0;
    int64_t positionUs_ = 0;
    // The queue outlives the grabbers that post to it.
    qthost::QtHostQueue grabResults_;
    media::TFrameGrabber beforeGrabber_;
    media::TFrameGrabber afterGrabber_;
};

} // namespace zemlo::preview
