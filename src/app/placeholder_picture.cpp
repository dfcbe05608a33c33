/*
 * Paints the empty-list picture into a pixmap sized to the label and shows it, repainting whenever
 * the size, palette, style or font changes. The base colour's lightness picks the film strip's
 * colour, and the dashed border blends base toward text. drawPlaceholder needs no widget, so it
 * can render at any size.
 */
#include "app/placeholder_picture.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace zemlo::app {

namespace {

// Lightness below 128 on the 0 to 255 scale counts as dark.
bool isDark(const QColor& c) { return c.lightness() < 128; }

// `a` moved `t` of the way toward `b`.
QColor mix(const QColor& a, const QColor& b, double t)
{
    // Linear blend per channel: t 0 gives a, t 1 gives b, and 0.35 lands about a third of the way.
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

QPixmap drawPlaceholder(const QPalette& palette, QSize size, const QFont& font)
{
    QPixmap pixmap(size);
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const bool dark = isDark(base);
    pixmap.fill(base);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // The dashed drop zone.
    QPen dashes(mix(base, text, 0.35), 3, Qt::DashLine);
    // The pattern is in units of pen width, so at width 3 it draws 6 px dashes with 6 px gaps.
    dashes.setDashPattern({2.0, 2.0});
    p.setPen(dashes);
    p.setBrush(Qt::NoBrush);
    // The half-pixel insets put the 3 px pen's edges on whole pixels, for example 16 to 19 on the
    // left.
    p.drawRect(QRectF(17.5, 13.5, size.width() - 35.0, size.height() - 27.0));

    // The picture sits a little above the middle to leave a line for the words under it.
    constexpr double wordsHeight = 34;
    // The centre is the middle of the space above the 34 px words band, moved 4 px down; a 400
    // px-high picture puts it at y 187.
    const QPointF centre(size.width() / 2.0, (size.height() - wordsHeight) / 2.0 + 4);
    // The film: a strip with two frames and sprocket holes on both sides.
    const QRectF film(centre.x() - 108, centre.y() - 66, 122, 132);
    const QColor strip = dark ? QColor(0x8a, 0x96, 0xa8) : QColor(0x4a, 0x55, 0x63);
    p.setPen(Qt::NoPen);
    p.setBrush(strip);
    p.drawRoundedRect(film, 8, 8);
    p.setBrush(QColor(0x7a, 0xa7, 0xe0));
    p.drawRoundedRect(QRectF(film.left() + 27, film.top() + 11, 68, 50), 5, 5);
    p.drawRoundedRect(QRectF(film.left() + 27, film.top() + 71, 68, 50), 5, 5);
    p.setBrush(base);
    // Six holes per side, 20 px apart from 12 px down, end at 122 px inside the 132 px strip;
    // base-coloured fill makes them look punched out.
    for (int i = 0; i < 6; ++i) {
        const double y = film.top() + 12 + i * 20;
        p.drawRect(QRectF(film.left() + 7, y, 11, 10));
        p.drawRect(QRectF(film.right() - 18, y, 11, 10));
    }

    // The arrow into the list.
    QPainterPath arrow;
    // Starts 16 px right of the film, with a 20 px-high shaft 40 px long and a 56 px-high head
    // whose tip is 72 px from the start.
    const double ax = film.right() + 16;
    arrow.moveTo(ax, centre.y() - 10);
    arrow.lineTo(ax + 40, centre.y() - 10);
    arrow.lineTo(ax + 40, centre.y() - 28);
    arrow.lineTo(ax + 72, centre.y());
    arrow.lineTo(ax + 40, centre.y() + 28);
    arrow.lineTo(ax + 40, centre.y() + 10);
    arrow.lineTo(ax, centre.y() + 10);
    arrow.closeSubpath();
    p.setBrush(QColor(0xe8, 0x8e, 0x1e));
    p.drawPath(arrow);

    // The plus sign.
    const QPointF plus(ax + 104, centre.y());
    p.setBrush(QColor(0x2e, 0x9e, 0x48));
    p.drawEllipse(plus, 41, 41);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(plus.x() - 20, plus.y() - 5, 40, 10));
    p.drawRect(QRectF(plus.x() - 5, plus.y() - 20, 10, 40));

    QFont words = font;
    // A font sized in pixels reports point size -1, so it gets 12 pt instead of being scaled.
    words.setPointSizeF(words.pointSizeF() > 0 ? words.pointSizeF() * 1.25 : 12);
    p.setFont(words);
    p.setPen(text);
    // The words band runs from 4 px under the film to 16 px above the bottom, 20 px in from each
    // side.
    const QRectF line(20, film.bottom() + 4, size.width() - 40, size.height() - 16 - film.bottom() - 4);
    p.drawText(line, Qt::AlignCenter, QString::fromUtf8(PlaceholderText));
    return pixmap;
}

PlaceholderPicture::PlaceholderPicture(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QString::fromUtf8(PlaceholderText));
    setAccessibleDescription(QStringLiteral("转换列表是空的"));
}

void PlaceholderPicture::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::FontChange)
        redraw();
}

void PlaceholderPicture::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    redraw();
}

void PlaceholderPicture::redraw()
{
    // Nothing is drawn while the label has zero width or height; the first real resize draws it.
    if (!size().isEmpty())
        setPixmap(drawPlaceholder(palette(), size(), font()));
}

} // namespace zemlo::app
