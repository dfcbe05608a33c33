#pragma once
// What the catalogue controller needs from the widgets it drives. The main window adapts its
// office-style lists, fixed-style lists and the file list to these; tests and zemlo-cli use the
// plain models of list_models.h.

#include <string>
#include <vector>

namespace zemlo::catalogue {

struct OfficeItem {
    std::string title;
    std::string caption;
    int imageIndex = -1;
};

// The category list and the preset list. Setting the selected index ALWAYS raises the list's
// change event, even when the index stays the same.
class IOfficeList {
public:
    virtual ~IOfficeList() = default;
    virtual int selectedIndex() const = 0; // -1 when nothing is selected
    virtual int count() const = 0;
    virtual OfficeItem item(int index) const = 0;
    virtual void clearItems() = 0;
    virtual void addItem(const OfficeItem& item) = 0;
    virtual void setSelectedIndex(int index) = 0;
};

// One of the six advanced lists (pick only). Its change event is raised exactly when the displayed
// text differs from the text shown before the call; a refill that ends on the same text, or a
// switch between two equal entries, raises nothing, and neither does emptying the list.
class IOptionList {
public:
    virtual ~IOptionList() = default;
    virtual std::vector<std::string> items() const = 0;
    virtual int currentIndex() const = 0; // -1 when nothing is selected
    virtual std::string currentText() const = 0;
    // Replaces every entry and selects `index` (-1: none).
    virtual void setItems(const std::vector<std::string>& items, int index) = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

} // namespace zemlo::catalogue
