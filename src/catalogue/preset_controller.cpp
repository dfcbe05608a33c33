/*
 * Keeps the category, preset and six option widgets in step with one PresetChoice value, shown_.
 * Filling the category list selects a category, whose change fills the preset list, whose change
 * fills the option lists from ShownList and resets shown_ to that preset with no choices. Option
 * changes update shown_ and go to the sink. The showing_ counter, raised around changes the code
 * makes itself, keeps the sink from hearing them while shown_ still follows each widget.
 */
#include "catalogue/preset_controller.h"

#include "catalogue/rules.h"

namespace zemlo::catalogue {

PresetController::PresetController(const CatalogueViews& views)
    : views_(views)
{
}

IOptionList& PresetController::list(OptionKind kind) const
{
    return *views_.optionLists[static_cast<size_t>(kind)];
}

int PresetController::SelectedCategoryIndex() const
{
    return views_.categoryList.selectedIndex();
}

int PresetController::SelectedPresetIndex() const
{
    return views_.presetList.selectedIndex();
}

int PresetController::SelectedUserPresetIndex() const
{
    // -1 unless the user-preset category is selected and the preset index lies within
    // userPresets_.
    if (SelectedCategoryIndex() != kUserPresetCategory)
        return -1;
    const int index = SelectedPresetIndex();
    return index >= 0 && index < static_cast<int>(userPresets_.size()) ? index : -1;
}

int PresetController::CurrentPresetCode() const
{
    const int category = SelectedCategoryIndex();
    // A user preset stands for its base preset's code.
    if (category == kUserPresetCategory) {
        const int index = SelectedUserPresetIndex();
        return index < 0 ? -1 : userPresets_[static_cast<size_t>(index)].settings.presetCode;
    }
    const int preset = SelectedPresetIndex();
    // -1 when CategoryCode rejects the category or no preset is selected.
    if (CategoryCode(category) < 0 || preset < 0)
        return -1;
    return PresetCode(category, preset);
}

void PresetController::FillCategoryList()
{
    views_.categoryList.clearItems();
    for (const CategoryRecord& category : categories())
        views_.categoryList.addItem({"", std::string(category.caption), category.code});
    views_.categoryList.addItem({"", std::string(kUserPresetCategoryCaption), -1});
    views_.categoryList.setSelectedIndex(0);
}

void PresetController::FillPresetList()
{
    IOfficeList& presetList = views_.presetList;
    presetList.clearItems();
    const int category = SelectedCategoryIndex();
    if (category == kUserPresetCategory) {
        for (const UserPresetItem& preset : userPresets_)
            presetList.addItem({preset.name, preset.caption, -1});
    } else {
        const int code = CategoryCode(category);
        // Each catalogue row carries its category's code; user preset rows carry -1.
        for (const PresetRecord& preset : presetsOfCategory(category))
            presetList.addItem({std::string(preset.title), std::string(preset.caption), code});
    }
    presetList.setSelectedIndex(0);
}

void PresetController::setUserPresets(std::vector<UserPresetItem> presets)
{
    userPresets_ = std::move(presets);
    if (SelectedCategoryIndex() != kUserPresetCategory)
        return;
    // Read before the refill selects item 0, then restored when it still lies in the new list.
    const int index = SelectedPresetIndex();
    ++showing_;
    FillPresetList();
    if (index >= 0 && index < views_.presetList.count())
        views_.presetList.setSelectedIndex(index);
    --showing_;
}

void PresetController::CategoryChanged()
{
    FillPresetList();
}

void PresetController::PresetChanged()
{
    FillOptionLists();
    const int user = SelectedUserPresetIndex();
    if (user >= 0) {
        // A user preset is its base preset with its choices on the lists.
        const PresetChoice& wanted = userPresets_[static_cast<size_t>(user)].settings;
        // Raised while the choices are set, so the option change events update shown_ without
        // reaching the sink, which then gets all six at once.
        ++showing_;
        for (const OptionKind kind : kAllOptionKinds) {
            const auto k = static_cast<size_t>(kind);
            list(kind).setCurrentIndex(ShownIndex(lists_[k], wanted.choices[k]));
            // Read back from the widget, so a text the list does not hold becomes nullopt in
            // shown_.
            shown_.choices[k] = ChoiceAt(lists_[k], list(kind).currentIndex());
        }
        --showing_;
        if (sink_ && !showing())
            sink_->userPresetChosen(user, shown_);
        return;
    }
    // An empty 我的预设 names no preset; the selected row keeps its own.
    if (sink_ && !showing() && shown_.presetCode >= 0)
        sink_->presetChosen(shown_.presetCode);
}

void PresetController::FillOptionLists()
{
    // Every choice resets to nullopt before the lists are refilled.
    shown_ = PresetChoice{CurrentPresetCode(), {}};
    // Each list is complete with its default selected before the next is filled; a list whose
    // displayed text changes raises its own change event here, which finds the default chosen.
    for (const OptionKind kind : kAllOptionKinds) {
        ShownOptionList& shown = lists_[static_cast<size_t>(kind)];
        shown = ShownList(shown_.presetCode, kind);
        list(kind).setEnabled(shown.enabled);
        list(kind).setItems(shown.entries, shown.defaultIndex);
    }
}

void PresetController::OptionChanged(OptionKind kind)
{
    const std::optional<std::string> choice = ChoiceAt(lists_[static_cast<size_t>(kind)], list(kind).currentIndex());
    shown_.choices[static_cast<size_t>(kind)] = choice;
    // shown_ is updated even while showing, so it follows changes the code makes itself.
    if (sink_ && !showing())
        sink_->optionChosen(kind, choice);
}

bool PresetController::Show(const PresetChoice& choice)
{
    const PresetRecord* preset = findPreset(choice.presetCode);
    if (!preset)
        return false;
    // Held for the whole call, so neither the preset change nor any option change reaches the
    // sink.
    ++showing_;
    // Selecting always raises the change events, which refill the lists with the defaults.
    views_.categoryList.setSelectedIndex(preset->categoryIndex);
    views_.presetList.setSelectedIndex(preset->presetIndex);
    for (const OptionKind kind : kAllOptionKinds) {
        const auto& wanted = choice.choices[static_cast<size_t>(kind)];
        list(kind).setCurrentIndex(ShownIndex(lists_[static_cast<size_t>(kind)], wanted));
        // A switch between entries of equal text raises nothing; the choice still counts.
        shown_.choices[static_cast<size_t>(kind)] =
            ChoiceAt(lists_[static_cast<size_t>(kind)], list(kind).currentIndex());
    }
    --showing_;
    return true;
}

int RowPresetKeyOf(int presetCode)
{
    const PresetRecord* preset = findPreset(presetCode);
    return preset ? RowPresetKey(preset->categoryIndex, preset->presetIndex) : -1;
}

std::string OptionIndexString(const PresetChoice& choice)
{
    // Twelve zeros, with each list's two digits written at its OptionIndexOffset. The lists come
    // afresh from ShownList, not from the widgets.
    std::string text(12, '0');
    for (const OptionKind kind : kAllOptionKinds) {
        const int index = ShownIndex(ShownList(choice.presetCode, kind), choice.choices[static_cast<size_t>(kind)]);
        text.replace(static_cast<size_t>(OptionIndexOffset(kind)), 2, TwoDigits(index));
    }
    return text;
}

} // namespace zemlo::catalogue
