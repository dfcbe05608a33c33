/*
 * Stores list and option entries in vectors and decides when to raise onChange, following the
 * rules of the list views.
 */
#include "catalogue/list_models.h"

#include <algorithm>

namespace zemlo::catalogue {

OfficeItem OfficeListModel::item(int index) const
{
    // Out-of-range indexes yield a default item with imageIndex -1 instead of failing.
    if (index < 0 || index >= count())
        return {};
    return items_[static_cast<size_t>(index)];
}

void OfficeListModel::clearItems()
{
    items_.clear();
    // Clearing resets the selection to -1 without raising onChange.
    selected_ = -1;
}

void OfficeListModel::setSelectedIndex(int index)
{
    // Any out-of-range index, including -1, selects nothing. onChange is raised on every call,
    // even when the index is unchanged.
    selected_ = index >= 0 && index < count() ? index : -1;
    if (onChange)
        onChange();
}

std::string OptionListModel::currentText() const
{
    if (current_ < 0 || current_ >= static_cast<int>(items_.size()))
        return {};
    return items_[static_cast<size_t>(current_)];
}

void OptionListModel::setItems(const std::vector<std::string>& items, int index)
{
    // The text is captured before the entries are replaced, so a refill that lands on the same
    // text raises nothing.
    const std::string before = currentText();
    items_ = items;
    current_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    raiseIfTextChanged(before);
}

void OptionListModel::setCurrentIndex(int index)
{
    const std::string before = currentText();
    current_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    raiseIfTextChanged(before);
}

int OptionListModel::indexOf(const std::string& text) const
{
    const auto it = std::find(items_.begin(), items_.end(), text);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Items {"A","A"} switching from index 0 to 1 compare "A" with "A" and raise nothing. Moving to -1
// raises nothing because current_ is negative.
void OptionListModel::raiseIfTextChanged(const std::string& before)
{
    // An emptied list has nothing to report.
    if (current_ >= 0 && currentText() != before && onChange)
        onChange();
}

} // namespace zemlo::catalogue
