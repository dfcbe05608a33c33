#pragma once
// The office-style drop-down of the category and preset lists: each item shows an image, an
// emphasised title line and a caption line. Setting the selected index always raises changed(),
// even when the index stays the same; a user's pick raises it too, also for the current item.

#include <QComboBox>
#include <QIcon>
#include <QList>

#include "catalogue/list_views.h"

namespace zemlo::app::widgets {

class OfficeComboBox : public QComboBox {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, CaptionRole, ImageIndexRole };

    explicit OfficeComboBox(QWidget* parent = nullptr);

    // The image list the items' image indexes point into.
    void setImages(const QList<QIcon>& images);
    QIcon image(int imageIndex) const;

    void setItemHeight(int pixels);
    int itemHeight() const { return itemHeight_; }
    // Width of the dropped-down list; 0 means as wide as the box. Never narrower than the box.
    void setDropDownWidth(int pixels);
    int dropDownWidth() const { return dropDownWidth_; }
    // Whether the dropped-down list shows the title lines (the closed box shows the title, or the
    // caption for items without one).
    void setShowItemTitles(bool show);
    bool showItemTitles() const { return showTitles_; }
    void setShowSeparators(bool show);
    bool showSeparators() const { return showSeparators_; }

    void addOfficeItem(const QString& title, const QString& caption, int imageIndex);
    QString itemTitle(int index) const;
    QString itemCaption(int index) const;
    int itemImageIndex(int index) const;

    void setSelectedIndex(int index);
    int selectedIndex() const { return currentIndex(); }

    void showPopup() override;

signals:
    void changed();

private:
    QList<QIcon> images_;
    int itemHeight_ = 50;
    int dropDownWidth_ = 0;
    bool showTitles_ = true;
    bool showSeparators_ = false;
};

// Lets the catalogue controller drive an office-style list.
class OfficeListView : public catalogue::IOfficeList {
public:
    explicit OfficeListView(OfficeComboBox& box) : box_(box) {}
    int selectedIndex() const override { return box_.selectedIndex(); }
    int count() const override { return box_.count(); }
    catalogue::OfficeItem item(int index) const override;
    void clearItems() override { box_.clear(); }
    void addItem(const catalogue::OfficeItem& item) override;
    void setSelectedIndex(int index) override { box_.setSelectedIndex(index); }

private:
    OfficeComboBox& box_;
};

// The 35 category icons and the 35 preset icons, indexed by category code.
QList<QIcon> categoryIcons();
QList<QIcon> presetIcons();

// The looks of the two lists: category list items 50 px high, captions only, a 140 px drop-down,
// category icons; preset list items 60 px high with titles, separator lines and preset icons.
void configureCategoryList(OfficeComboBox& box);
void configurePresetList(OfficeComboBox& box);

} // namespace zemlo::app::widgets
