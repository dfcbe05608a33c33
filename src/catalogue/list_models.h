#pragma once
// Plain in-memory implementations of the list and row views, following the same event rules as
// the widgets. Used by zemlo-cli and by tests.

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/list_views.h"

namespace zemlo::catalogue {

class OfficeListModel : public IOfficeList {
public:
    std::function<void()> onChange; // raised on every setSelectedIndex

    int selectedIndex() const override { return selected_; }
    int count() const override { return static_cast<int>(items_.size()); }
    OfficeItem item(int index) const override;
    void clearItems() override;
    void addItem(const OfficeItem& item) override { items_.push_back(item); }
    void setSelectedIndex(int index) override;

private:
    std::vector<OfficeItem> items_;
    int selected_ = -1;
};

class OptionListModel : public IOptionList {
public:
    std::function<void()> onChange; // raised when the displayed text changes

    std::vector<std::string> items() const override { return items_; }
    int currentIndex() const override { return current_; }
    std::string currentText() const override;
    void setItems(const std::vector<std::string>& items, int index) override;
    void setCurrentIndex(int index) override;
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    // Index of the first entry with this text, -1 if none.
    int indexOf(const std::string& text) const;

private:
    void raiseIfTextChanged(const std::string& before);

    std::vector<std::string> items_;
    int current_ = -1;
    bool enabled_ = true;
};

// A file-list row as 25 column texts; `selected` says whether the list has it selected.
} // namespace zemlo::catalogue
