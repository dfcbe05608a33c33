/*
 * Implements the before-and-after view. ComparePicture keeps a source image and an output image
 * and paints them either in two halves of the widget or in one fitted frame cut by a vertical
 * line, which left-button presses and drags move. CompareDialog owns two frame grabbers that post
 * their results through one host queue. Each slider change calls showAt, which asks the source
 * grabber for the output position plus the trim start and asks the output grabber for the position
 * itself. Finished grabs arrive in shown, which turns them into QImages for the picture; the
 * output's grab may also set the slider's range when the duration was not known.
 */
#include "preview/compare_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace zemlo::preview {

namespace {

// Large enough for a sharp picture on the dialog, small enough to decode while the slider moves.
constexpr int kGrabWidth = 960;
constexpr int kGrabHeight = 540;

// Returns a null image for a zero-sized or empty picture. The pixels are read as 32-bit RGB rows
// of Width*4 bytes. This QImage constructor only borrows the buffer, so copy() gives the result
// its own pixels that outlive the picture.
QImage imageOf(const media::TVideoPicture& p)
{
    if (p.Width <= 0 || p.Height <= 0 || p.Pixels.empty())
        return {};
    return QImage(reinterpret_cast<const uchar*>(p.Pixels.data()), p.Width, p.Height, p.Width * 4,
                  QImage::Format_RGB32)
        .copy();
}

// Negative times show as zero; e.g. 3723456789 us is 3723456 ms, which gives "01:02:03.456". Hours
// are not wrapped at 24.
QString timeText(int64_t us)
{
    const int64_t ms = std::max<int64_t>(0, us / 1000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The box is the text's bounds grown by 6 px left and right and 3 px above and below. It is placed
// 6 px below the area's top and 6 px in from the chosen side, on translucent black so the text
// reads over any picture.
void drawCaption(QPainter& p, const QRect& area, const QString& text, Qt::AlignmentFlag side)
{
    const QRect box = p.fontMetrics().boundingRect(text).adjusted(-6, -3, 6, 3);
    QRect placed(QPoint(0, 0), box.size());
    placed.moveTop(area.top() + 6);
    if (side == Qt::AlignLeft)
        placed.moveLeft(area.left() + 6);
    else
        placed.moveRight(area.right() - 6);
    p.fillRect(placed, QColor(0, 0, 0, 160));
    p.setPen(Qt::white);
    p.drawText(placed, Qt::AlignCenter, text);
}

} // namespace

ComparePicture::ComparePicture(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("comparePicture"));
    setMinimumSize(320, 180);
    setCursor(Qt::SplitHCursor);
    // paintEvent always fills the whole rect black first, so Qt need not clear the background
    // before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ComparePicture::setPictures(const QImage& before, const QImage& after)
{
    before_ = before;
    after_ = after;
    update();
}

void ComparePicture::setBefore(const QImage& before)
{
    before_ = before;
    update();
}

void ComparePicture::setAfter(const QImage& after)
{
    after_ = after;
    update();
}

void ComparePicture::setMode(Mode mode)
{
    mode_ = mode;
    setCursor(mode == Mode::Split ? Qt::SplitHCursor : Qt::ArrowCursor);
    update();
}

void ComparePicture::setSplit(double fraction)
{
    // A drag past either edge of the picture gives a fraction outside 0..1; the clamp parks the
    // line at that edge.
    split_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

// Gives the largest rect with the image's aspect ratio that fits in room, centred in it. For
// example, a 1920x1080 image in a 400x400 room gets 400x225 with blank bands above and below. A
// null image or an empty room returns room unchanged.
QRect ComparePicture::fitted(const QImage& image, const QRect& room) const
{
    if (image.isNull() || room.isEmpty())
        return room;
    const QSize size = image.size().scaled(room.size(), Qt::KeepAspectRatio);
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(room.center());
    return placed;
}

QRect ComparePicture::splitArea() const
{
    // The source's shape sets the frame; the output is drawn into the same one so that the two
    // halves line up even when the output was scaled.
    return fitted(!before_.isNull() ? before_ : after_, rect());
}

void ComparePicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Each half fits its own picture, with a 2 px gap on each side of the middle. An odd width
    // gives the extra column to the right half.
    if (mode_ == Mode::SideBySide) {
        const QRect left(0, 0, width() / 2, height());
        const QRect right(width() / 2, 0, width() - width() / 2, height());
        if (!before_.isNull())
            p.drawImage(fitted(before_, left.adjusted(0, 0, -2, 0)), before_);
        if (!after_.isNull())
            p.drawImage(fitted(after_, right.adjusted(2, 0, 0, 0)), after_);
        drawCaption(p, left, QStringLiteral("原始"), Qt::AlignLeft);
        drawCaption(p, right, QStringLiteral("转换后"), Qt::AlignRight);
        return;
    }
    const QRect area = splitArea();
    // For example, an area from x=100 with width 640 and a split of 0.25 puts the line at 100 +
    // 160 = 260.
    const int lineX = area.left() + int(split_ * area.width());
    if (!before_.isNull()) {
        p.save();
        // Both images are drawn stretched into the same area, and only the clip differs. The
        // source keeps the columns left of the line. The output keeps the columns from the line
        // through area.right() inclusive, hence the +1.
        p.setClipRect(QRect(area.left(), area.top(), lineX - area.left(), area.height()));
        p.drawImage(area, before_);
        p.restore();
    }
    if (!after_.isNull()) {
        p.save();
        p.setClipRect(QRect(lineX, area.top(), area.right() + 1 - lineX, area.height()));
        p.drawImage(area, after_);
        p.restore();
    }
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(lineX, area.top(), lineX, area.bottom());
    drawCaption(p, area, QStringLiteral("原始"), Qt::AlignLeft);
    drawCaption(p, area, QStringLiteral("转换后"), Qt::AlignRight);
}

void ComparePicture::dragTo(int x)
{
    // In the side-by-side form the pictures have no line, so presses and drags are ignored.
    if (mode_ != Mode::Split)
        return;
    const QRect area = splitArea();
    // The width check avoids dividing by zero while the area is empty. An x left of the area gives
    // a negative fraction, which setSplit clamps to 0.
    if (area.width() > 0)
        setSplit(double(x - area.left()) / area.width());
}

void ComparePicture::mousePressEvent(QMouseEvent* event)
{
    // A press jumps the line to the pointer; the move handler follows only while the left button
    // is held.
    if (event->button() == Qt::LeftButton)
        dragTo(event->position().toPoint().x());
}

void ComparePicture::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        dragTo(event->position().toPoint().x());
}

CompareDialog::CompareDialog(const std::string& source, const std::string& output, int64_t outputStartUs,
                             int64_t outputDurationUs, QWidget* parent)
    : QDialog(parent)
    , source_(source)
    , output_(output)
    , outputStartUs_(std::max<int64_t>(0, outputStartUs))
    , beforeGrabber_(grabResults_, [this](uint64_t, const media::TFrameGrab& grab) { shown(true, grab); })
    , afterGrabber_(grabResults_, [this](uint64_t, const media::TFrameGrab& grab) { shown(false, grab); })
{
    setObjectName(QStringLiteral("compareDialog"));
    setWindowTitle(QStringLiteral("前后对比"));
    picture = new ComparePicture(this);
    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("compareModeBox"));
    modeBox->addItem(QStringLiteral("分割线"));
    modeBox->addItem(QStringLiteral("并排"));
    positionSlider = new QSlider(Qt::Horizontal, this);
    positionSlider->setObjectName(QStringLiteral("comparePositionSlider"));
    // An unknown duration (-1) gives a range of 0..0, which shown raises later from the output's
    // grabbed duration.
    positionSlider->setRange(0, int(std::max<int64_t>(0, outputDurationUs / 1000)));
    positionSlider->setPageStep(1000);
    timeLabel = new QLabel(this);
    timeLabel->setObjectName(QStringLiteral("compareTimeLabel"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("对比方式："), this));
    controls->addWidget(modeBox);
    controls->addWidget(positionSlider, 1);
    controls->addWidget(timeLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 1);
    layout->addLayout(controls);
    resize(800, 500);

    connect(modeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        picture->setMode(index == 1 ? ComparePicture::Mode::SideBySide : ComparePicture::Mode::Split);
    });
    // Pictures are asked for as the slider moves; each grabber shows only its newest request's.
    connect(positionSlider, &QSlider::valueChanged, this, [this](int ms) { showAt(int64_t(ms) * 1000); });
    // The slider starts at 0 and emits no valueChanged for it, so the first pair of pictures is
    // requested here.
    showAt(0);
}

void CompareDialog::showAt(int64_t outputPosUs)
{
    // For example, a trim start of 5 s and a position of 2 s ask for the source at 7 s and the
    // output at 2 s.
    positionUs_ = std::max<int64_t>(0, outputPosUs);
    timeLabel->setText(timeText(positionUs_));
    beforeGrabber_.request(source_, outputStartUs_ + positionUs_, kGrabWidth, kGrabHeight);
    afterGrabber_.request(output_, positionUs_, kGrabWidth, kGrabHeight);
}

void CompareDialog::shown(bool before, const media::TFrameGrab& grab)
{
    // A failed grab becomes a null image, so that side shows plain black: paintEvent skips null
    // images.
    const QImage image = grab.error.empty() ? imageOf(grab.picture) : QImage();
    if (before)
        picture->setBefore(image);
    else
        picture->setAfter(image);
    // Only the output's grab sets the range, and only while the maximum is still 0, so a range
    // known at construction is never changed.
    if (!before && positionSlider->maximum() == 0 && grab.durationUs > 0)
        positionSlider->setMaximum(int(grab.durationUs / 1000));
}

} // namespace zemlo::preview
