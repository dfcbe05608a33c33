#include "settings/skin_data.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace zemlo::settings {

namespace {

// The skins' palettes are drawn by one base style everywhere, so a skin looks the same whatever
// the desktop's own style is. Under an application style sheet the style in place is the sheet's
// wrapper around the base style chosen before; switching styles also resets the palette, so this
// runs before a skin's palette is set.
void useBaseStyle()
{
    const QByteArray current = QApplication::style()->metaObject()->className();
    if (current != "QFusionStyle" && current != "QStyleSheetStyle")
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

} // namespace

SkinData::SkinData(SkinList list, int index, const QList<QWidget*>& targets, QObject* parent)
    : QObject(parent)
    , list_(std::move(list))
    , wholeApplication_(targets.isEmpty())
{
    for (QWidget* target : targets)
        targets_.append(target);
    if (wholeApplication_)
        useBaseStyle();
    if (list_.contains(index)) {
        index_ = index;
        apply();
    }
}

void SkinData::setSkinIndex(int index)
{
    if (index == index_ || !list_.contains(index))
        return;
    index_ = index;
    apply();
    emit skinChanged(index_);
}

void SkinData::apply()
{
    const Skin& skin = list_.skin(index_);
    if (wholeApplication_) {
        QApplication::setPalette(skin.palette);
        // Setting an unchanged sheet would still repolish every widget.
        if (qApp->styleSheet() != skin.styleSheet)
            qApp->setStyleSheet(skin.styleSheet);
        return;
    }
    for (const QPointer<QWidget>& target : targets_) {
        if (!target)
            continue;
        // A drop-down passes its palette on to its list window itself, as the skins show the list
        // as a plain list rather than as a menu.
        target->setPalette(skin.palette);
        target->setStyleSheet(skin.styleSheet);
    }
}

} // namespace zemlo::settings
