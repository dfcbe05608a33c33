#pragma once
// The picture over the empty conversion list: a drop zone with a film, an arrow and a plus sign,
// and under them what to do, in words. It is drawn in the colours of the skin the window wears, light or dark, and drawn again when
// the skin changes.

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QSize>

namespace zemlo::app {

// What the empty list tells a first-time user.
inline constexpr const char* PlaceholderText = "拖放文件到这里，或点击「添加」";

// The picture at `size` for a list whose background is `palette`'s Base colour; the words are in
// its Text colour, in `font`.
QPixmap drawPlaceholder(const QPalette& palette, QSize size, const QFont& font = {});

class PlaceholderPicture : public QLabel {
    Q_OBJECT
public:
    explicit PlaceholderPicture(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
};

} // namespace zemlo::app
