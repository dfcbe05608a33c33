/*
 * Builds a combo box whose list items carry a title, a caption and an index into an image list,
 * stored as item data under three custom roles. addOfficeItem writes those roles plus the closed
 * box's text and icon. The private delegate reads them back on each paint, looks the image up
 * through image(), and takes the height, drop-down width, title and separator settings from the
 * box it was given. setImages re-resolves the icon of every existing item, so images may be set
 * before or after items are added. OfficeListView adapts the box to the catalogue list interface,
 * and the two configure functions apply the fixed looks.
 */
#include "app/office_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

// Resources of a static library must be registered by name, outside any namespace.
static void registerCatalogueIcons()
{
    Q_INIT_RESOURCE(catalogue_icons);
}

namespace zemlo::app::widgets {

namespace {

// Each icon set holds this many files, numbered with two zero-padded digits from 00 to 34.
constexpr int kIconCount = 35;

// Builds the paths kind_NN.png for NN from 00 to 34; for example, kind "preset" with i 7 gives
// ":/catalogue/preset_07.png". One entry is appended for every number, so an item's image index
// selects the file with that number.
QList<QIcon> loadIcons(const QString& kind)
{
    // Registers the resources before any path under :/catalogue is opened.
    registerCatalogueIcons();
    QList<QIcon> icons;
    for (int i = 0; i < kIconCount; ++i)
        icons.append(QIcon(QStringLiteral(":/catalogue/%1_%2.png").arg(kind).arg(i, 2, 10, QLatin1Char('0'))));
    return icons;
}

// Paints image, bold title and caption; the item height comes from the box.
class OfficeItemDelegate : public QStyledItemDelegate {
public:
    // Keeps the box so its display settings are read at paint time; the box is also the delegate's
    // QObject parent, so the delegate is deleted with it.
    explicit OfficeItemDelegate(OfficeComboBox* box) : QStyledItemDelegate(box), box_(box) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Every row gets the box's item height. The width is the larger of the offered width and
        // the drop-down width; for example, 120 offered and 140 set gives 140.
        return {qMax(option.rect.width(), box_->dropDownWidth()), box_->itemHeight()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Lets the style draw only the row background and the selection: text and icon are cleared
        // so they do not show under the custom content.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        opt.text.clear();
        opt.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        // Content sits in a 4 px inset, and the image is a square as tall as that inset. For
        // example, a 50 px row gives a 42 px image, and the text starts 6 px to its right.
        const QRect r = option.rect.adjusted(4, 4, -4, -4);
        // A row under 8 px high would give a negative side, so it is clamped to zero.
        const int iconSide = qMax(0, r.height());
        // An image index outside the list, including -1, gives a null icon, and then no image is
        // drawn.
        const QIcon icon = box_->image(index.data(OfficeComboBox::ImageIndexRole).toInt());
        if (!icon.isNull())
            icon.paint(painter, QRect(r.left(), r.top(), iconSide, iconSide));
        const QRect textRect = r.adjusted(iconSide + 6, 0, 0, 0);

        // The text colour follows selection so it stays readable on the highlight.
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
        const QString title = index.data(OfficeComboBox::TitleRole).toString();
        const QString caption = index.data(OfficeComboBox::CaptionRole).toString();
        // save and restore keep the pen and font changes from carrying into later rows painted
        // with the same painter.
        painter->save();
        painter->setPen(option.palette.color(textRole));
        // With titles on and present, the text area splits in half, with a bold title above the
        // caption; otherwise the caption alone is centred in the full area. Either way the text is
        // elided to fit.
        if (box_->showItemTitles() && !title.isEmpty()) {
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            const QRect top(textRect.left(), textRect.top(), textRect.width(), textRect.height() / 2);
            painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(bold).elidedText(title, Qt::ElideRight, top.width()));
            painter->setFont(option.font);
            // The caption half starts at top.bottom() and takes the remaining height, so an odd
            // height's extra pixel goes to the caption.
            const QRect bottom(textRect.left(), top.bottom(), textRect.width(), textRect.height() - top.height());
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(caption, Qt::ElideRight, bottom.width()));
        } else {
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(caption, Qt::ElideRight, textRect.width()));
        }
        if (box_->showSeparators()) {
            painter->setPen(option.palette.color(QPalette::Mid));
            // The separator runs along the row's full bottom edge, not the inset one.
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        painter->restore();
    }

private:
    OfficeComboBox* box_;
};

} // namespace

OfficeComboBox::OfficeComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    // The delegate renders the popup rows; the closed box still shows the plain item text and
    // icon.
    setItemDelegate(new OfficeItemDelegate(this));
    // A pick from the list counts even when it re-chooses the current item.
    connect(this, &QComboBox::activated, this, [this](int) { emit changed(); });
}

// Re-resolves every existing item's icon against the new list, so items added before the images
// still get theirs.
void OfficeComboBox::setImages(const QList<QIcon>& images)
{
    images_ = images;
    for (int i = 0; i < count(); ++i)
        setItemIcon(i, image(itemImageIndex(i)));
}

QIcon OfficeComboBox::image(int imageIndex) const
{
    // Bounds-checked lookup: -1 or any index past the end gives an empty icon.
    return imageIndex >= 0 && imageIndex < images_.size() ? images_[imageIndex] : QIcon();
}

// Only stored here; the delegate's sizeHint reads it when rows are laid out.
void OfficeComboBox::setItemHeight(int pixels)
{
    itemHeight_ = pixels;
}

void OfficeComboBox::setDropDownWidth(int pixels)
{
    dropDownWidth_ = pixels;
    // The view's minimum width keeps the list at least this wide, and showPopup widens the popup
    // window as well.
    view()->setMinimumWidth(pixels);
}

void OfficeComboBox::setShowItemTitles(bool show)
{
    showTitles_ = show;
}

void OfficeComboBox::setShowSeparators(bool show)
{
    showSeparators_ = show;
}

void OfficeComboBox::addOfficeItem(const QString& title, const QString& caption, int imageIndex)
{
    // The display text is the title, or the caption when the title is empty.
    addItem(image(imageIndex), title.isEmpty() ? caption : title);
    // addItem appends, so the new item is the last row.
    const int row = count() - 1;
    setItemData(row, title, TitleRole);
    setItemData(row, caption, CaptionRole);
    setItemData(row, imageIndex, ImageIndexRole);
    // The caption doubles as the tooltip.
    setItemData(row, caption, Qt::ToolTipRole);
}

QString OfficeComboBox::itemTitle(int index) const
{
    return itemData(index, TitleRole).toString();
}

QString OfficeComboBox::itemCaption(int index) const
{
    return itemData(index, CaptionRole).toString();
}

int OfficeComboBox::itemImageIndex(int index) const
{
    const QVariant value = itemData(index, ImageIndexRole);
    // Rows without the image role report -1, which image() maps to an empty icon.
    return value.isValid() ? value.toInt() : -1;
}

void OfficeComboBox::setSelectedIndex(int index)
{
    setCurrentIndex(index);
    // Emitted after the index is set, so a handler reading selectedIndex sees the new value.
    emit changed();
}

void OfficeComboBox::showPopup()
{
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    // The popup is resized only when it is a separate window. Its width is at least the box's: for
    // example, 140 set on a 200 px box gives 200.
    if (dropDownWidth_ > 0 && popup != window())
        popup->resize(qMax(dropDownWidth_, width()), popup->height());
}

catalogue::OfficeItem OfficeListView::item(int index) const
{
    // Converts the item's roles back into a catalogue item, the inverse of addItem below.
    return {box_.itemTitle(index).toStdString(), box_.itemCaption(index).toStdString(), box_.itemImageIndex(index)};
}

void OfficeListView::addItem(const catalogue::OfficeItem& item)
{
    box_.addOfficeItem(QString::fromStdString(item.title), QString::fromStdString(item.caption), item.imageIndex);
}

QList<QIcon> categoryIcons()
{
    return loadIcons(QStringLiteral("category"));
}

QList<QIcon> presetIcons()
{
    return loadIcons(QStringLiteral("preset"));
}

void configureCategoryList(OfficeComboBox& box)
{
    box.setItemHeight(50);
    box.setDropDownWidth(140);
    box.setShowItemTitles(false);
    box.setImages(categoryIcons());
}

void configurePresetList(OfficeComboBox& box)
{
    box.setItemHeight(60);
    box.setShowItemTitles(true);
    box.setShowSeparators(true);
    box.setImages(presetIcons());
}

} // namespace zemlo::app::widgets
