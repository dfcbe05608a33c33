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
class RowModel : public ISelectedRow {
public:
    static constexpr int kColumnCount = 25;
    bool selected = false;
    std::array<std::string, kColumnCount> columns;
    int focusRequests = 0;

    bool hasSelection() const override { return selected; }
    std::string text(int column) const override;
    void setText(int column, const std::string& text) override;
    void focusFileList() override { ++focusRequests; }
};

struct FixedOutputSettings : IOutputSettings {
    std::string folder;
    bool overwrite = false;
    std::set<std::string> reserved; // output paths already given to other rows
    std::string outputFolder() const override { return folder; }
    bool overwriteOutputFiles() const override { return overwrite; }
    bool isOutputPathReserved(const std::string& path) const override { return reserved.count(path) > 0; }
};

} // namespace zemlo::catalogue
