#pragma once
// The catalogue's side of the main window: category and preset choice, the six advanced lists,
// the current settings and the selected row's hidden columns. Qt-free; it drives the widgets
// through the views of list_views.h.
//
// Wiring (main window):
//   - category list (bsSkinOfficeComboBox2) change     -> CategoryChanged()
//   - preset list (bsSkinOfficeComboBox1) change       -> PresetChanged()
//   - bsSkinComboBox1/2/9/3/10/4 change                -> OptionChanged(Resolution / VideoBitrate /
//                                                        FrameRate / AudioBitrate / SampleRate / Aspect)
//   The events must reach the handlers synchronously (direct connections): FillPresetList and
//   FillOptionLists rely on them running inside the calls that raise them.
//   - start-up, after connecting: FillCategoryList() (selects item 0, which fills the preset list,
//     which selects preset 0, which fills the option lists).
//   - adding a file: ResetCurrentSettings(); settings().Video_AddFileName = path; ApplyPresetData();
//     ReadOptionChoices(); options = BuildOutputOptions(settings()); options.FileName =
//     settings().Video_OutPutFileName; row columns 9 and 10 from RowPresetKey() and
//     OptionIndexString().
//   - batch start, per row: BuildOutputOptions(rowColumns, record) (output_options.h).
//
// Threading: UI thread only.

#include <array>

#include "catalogue/current_settings.h"
#include "catalogue/list_views.h"
#include "catalogue/output_options.h"
#include "catalogue/tables.h"

namespace zemlo::catalogue {

// Hidden columns of a list row.
namespace column {
inline constexpr int OutputName = 3;
inline constexpr int PresetKey = 9;
inline constexpr int OptionIndexes = 10;
inline constexpr int VideoCodec = 11;
inline constexpr int AudioCodec = 12;
inline constexpr int AudioChannels = 13;
inline constexpr int VideoTag = 14;
inline constexpr int FileExt = 15;
inline constexpr int FrameSize = 16;
inline constexpr int VideoBitrate = 17;
inline constexpr int FrameRate = 18;
inline constexpr int AudioBitrate = 19;
inline constexpr int AudioSampleRate = 20;
inline constexpr int FrameAspectRatio = 21;
inline constexpr int DisableVideo = 22;
inline constexpr int TargetType = 23;
inline constexpr int NormType = 24;
inline constexpr int Count = 25;
} // namespace column

struct CatalogueViews {
    IOfficeList& categoryList;
    IOfficeList& presetList;
    std::array<IOptionList*, kOptionKindCount> optionLists; // indexed by OptionKind, none null
    ISelectedRow& selectedRow;
    const IOutputSettings& output;
};

class PresetController {
public:
    explicit PresetController(const CatalogueViews& views);

    CurrentSettings& settings() { return settings_; }
    const CurrentSettings& settings() const { return settings_; }
    int All_Trant_Number() const { return presetCode_; }

    // Adds the 21 categories and selects the first one.
    void FillCategoryList();
    void FillPresetList();
    void CategoryChanged();
    void PresetChanged();
    void FillOptionLists();
    void ResetCurrentSettings();
    void ApplyPresetData();
    void ReadOptionChoices();
    void OptionChanged(OptionKind kind);

    // Numbers of the current choice, for the adding code.
    int SelectedCategoryIndex() const;
    int SelectedPresetIndex() const;
    int CurrentPresetCode() const;        // from the two lists; -1 without a choice
    int RowPresetKey() const;             // from the two lists; -1 without a choice
    std::string OptionIndexString() const; // from the six lists' selected indexes

private:
    IOptionList& list(OptionKind kind) const;
    void writeSettingsToRow();

    CatalogueViews views_;
    CurrentSettings settings_;
    int presetCode_ = 0;
};

} // namespace zemlo::catalogue
