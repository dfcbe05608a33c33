#pragma once
// The catalogue's side of the main window: the category and preset lists and the six advanced
// lists. Qt-free; it drives the widgets through the views of list_views.h.
//
// What the lists show is held here as a value (shown()): a preset and the six choices. It is what
// the next added file gets, and, while a row is selected, that row's settings. A change the user
// makes in a list is passed to the sink, which applies it to the selected row; Show() puts a
// row's settings on the lists without telling the sink.
//
// Wiring (main window). The widgets come with adapters to the views (src/app):
//   widgets::OfficeListView over bsSkinOfficeComboBox2 (category list) and bsSkinOfficeComboBox1
//   (preset list); widgets::OptionListView over bsSkinComboBox1/2/9/3/10/4, in OptionKind order.
//   Signals, all direct connections (the handlers must run inside the calls that raise them):
//   - OfficeComboBox::changed of the category list  -> CategoryChanged()
//   - OfficeComboBox::changed of the preset list    -> PresetChanged()
//   - FixedComboBox::changed of each advanced list  -> OptionChanged(its OptionKind)
//   Start-up, after connecting: FillCategoryList() (selects item 0, which fills the preset list,
//   which selects preset 0, which fills the option lists).
//
// Threading: UI thread only.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/list_views.h"
#include "catalogue/preset_choices.h"
#include "catalogue/tables.h"

namespace zemlo::catalogue {

struct CatalogueViews {
    IOfficeList& categoryList;
    IOfficeList& presetList;
    std::array<IOptionList*, kOptionKindCount> optionLists; // indexed by OptionKind, none null
};

// Where the user's choices in the lists go.
class IChoiceSink {
public:
    virtual ~IChoiceSink() = default;
    virtual void presetChosen(int presetCode) = 0;
    virtual void optionChosen(OptionKind kind, const std::optional<std::string>& choice) = 0;
    // One of 我的预设 chosen: its base preset and all six choices at once.
    virtual void userPresetChosen(int index, const PresetChoice& settings)
    {
        (void)index;
        presetChosen(settings.presetCode);
        for (const OptionKind kind : kAllOptionKinds)
            optionChosen(kind, settings.choices[static_cast<size_t>(kind)]);
    }
};

// A user preset as the preset list shows it under 我的预设.
struct UserPresetItem {
    std::string name;
    std::string caption;
    PresetChoice settings;
};

class PresetController {
public:
    explicit PresetController(const CatalogueViews& views);

    void setSink(IChoiceSink* sink) { sink_ = sink; }

    // The presets under 我的预设, in list order. While that category is shown its list is filled
    // again, without telling the sink: a row keeps what it was given.
    void setUserPresets(std::vector<UserPresetItem> presets);
    const std::vector<UserPresetItem>& userPresets() const { return userPresets_; }
    // The index of the user preset chosen in the lists; -1 when the lists show a catalogue preset.
    int SelectedUserPresetIndex() const;

    // The preset and choices the lists show.
    const PresetChoice& shown() const { return shown_; }
    int All_Trant_Number() const { return shown_.presetCode; }

    // Adds the categories and selects the first one.
    void FillCategoryList();
    void FillPresetList();
    void CategoryChanged();
    void PresetChanged();
    void FillOptionLists();
    void OptionChanged(OptionKind kind);

    // Puts a row's settings on the lists: its category, its preset, then each list's choice.
    // False (lists unchanged) for a preset the catalogue does not have.
    bool Show(const PresetChoice& choice);
    bool showing() const { return showing_ > 0; }

    int SelectedCategoryIndex() const;
    int SelectedPresetIndex() const;
    int CurrentPresetCode() const; // from the two lists; -1 without a choice

private:
    IOptionList& list(OptionKind kind) const;

    CatalogueViews views_;
    IChoiceSink* sink_ = nullptr;
    PresetChoice shown_;
    std::array<ShownOptionList, kOptionKindCount> lists_;
    int showing_ = 0;
    std::vector<UserPresetItem> userPresets_;
};

// The number kept in a list row for a preset: (category index + 1) * 100 + preset index; -1 for
// an unknown preset.
int RowPresetKeyOf(int presetCode);
// Twelve characters: each list's shown index for the choices, two digits per list.
std::string OptionIndexString(const PresetChoice& choice);

} // namespace zemlo::catalogue
