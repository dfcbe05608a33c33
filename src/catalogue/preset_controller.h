#pragma once
// The catalogue's side of the main window: category and preset choice, the six advanced lists,
// the current settings and the selected row's hidden columns. Qt-free; it drives the widgets
// through the views of list_views.h.
//
// Wiring (main window). The widgets come with adapters to the views (src/app):
//   widgets::OfficeListView over bsSkinOfficeComboBox2 (category list) and bsSkinOfficeComboBox1
//   (preset list), set up with configureCategoryList / configurePresetList;
//   widgets::OptionListView over bsSkinComboBox1/2/9/3/10/4, in OptionKind order (resolution,
//   video bit rate, frame rate, audio bit rate, sample rate, aspect);
//   an ISelectedRow over lvFiles' selected item; an IOutputSettings over the output-folder box and
//   the options dialog's overwrite choice (isOutputPathReserved may test the other rows' outputs).
//   Signals, all direct connections (the handlers must run inside the calls that raise them):
//   - OfficeComboBox::changed of the category list  -> CategoryChanged()
//   - OfficeComboBox::changed of the preset list    -> PresetChanged()
//   - FixedComboBox::changed of each advanced list  -> OptionChanged(its OptionKind)
//   Start-up, after connecting: FillCategoryList() (selects item 0, which fills the preset list,
//   which selects preset 0, which fills the option lists).
//   Adding a file: ResetCurrentSettings(); settings().Video_AddFileName = path; ApplyPresetData();
//   ReadOptionChoices(); options = BuildOutputOptions(settings()); options.FileName =
//   settings().Video_OutPutFileName; the new row's column 9 is RowPresetKey(), column 10
//   OptionIndexString().
//   Showing a row (SelectRow): DecodeRowPresetKey(column 9) (rules.h), set the category list's and
//   then the preset list's selected index, then each advanced list's index from column 10.
//   Batch start, per row: BuildOutputOptions(rowColumns, record) (output_options.h).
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
