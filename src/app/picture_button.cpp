/*
 * Tool button whose icon is a toolbar picture chosen by enabled state. setPictures stores the two
 * indexes, and both it and enabled-state changes go through showPicture, which picks an index and
 * skips work when that picture already shows.
 */
#include "app/picture_button.h"

#include "app/pictures.h"

#include <QEvent>
#include <QIcon>

namespace zemlo::app {

PictureButton::PictureButton(QWidget* parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(48, 48));
    setAutoRaise(true);
}

void PictureButton::setPictures(int enabledIndex, int disabledIndex)
{
    enabledIndex_ = enabledIndex;
    disabledIndex_ = disabledIndex;
    showPicture();
}

void PictureButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        showPicture();
}

void PictureButton::showPicture()
{
    // A negative disabled index keeps the enabled picture: for example, (3, -1) shows 3 either
    // way.
    const int index = (isEnabled() || disabledIndex_ < 0) ? enabledIndex_ : disabledIndex_;
    // Avoids rebuilding the icon when the chosen index has not changed.
    if (index == shownIndex_)
        return;
    shownIndex_ = index;
    // Both modes get the same picture so the style never greys out our own disabled picture.
    const QPixmap pixmap = toolbarPicture(index);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    icon.addPixmap(pixmap, QIcon::Active);
    setIcon(icon);
}

} // namespace zemlo::app
