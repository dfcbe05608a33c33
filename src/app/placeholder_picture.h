#pragma once
// The picture over the empty conversion list: a drop zone with a film, an arrow and a plus sign.
// It is drawn in the colours of the skin the window wears, light or dark, and drawn again when
// the skin changes.

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QSize>

namespace zemlo::app {

// The picture at `size` for a list whose background is `palette`'s Base colour.
QPixmap drawPlaceholder(const QPalette& palette, QSize size);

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
