/*
 * Joins the catalogue controller to in-memory list models: each model's change hook calls the
 * matching controller handler, just as widget events would.
 */
#include "catalogue/catalogue_session.h"

namespace zemlo::catalogue {

namespace {

std::array<IOptionList*, kOptionKindCount> pointersTo(std::array<OptionListModel, kOptionKindCount>& lists)
{
    // The pointers refer into options_, which is declared before controller_ and so already exists
    // when the controller is built.
    std::array<IOptionList*, kOptionKindCount> pointers{};
    for (size_t i = 0; i < lists.size(); ++i)
        pointers[i] = &lists[i];
    return pointers;
}

} // namespace

CatalogueSession::CatalogueSession()
    : controller_(CatalogueViews{categories_, presets_, pointersTo(options_)})
{
    // Hooks are set before FillCategoryList so the selection that filling makes already reaches
    // the controller.
    categories_.onChange = [this] { controller_.CategoryChanged(); };
    presets_.onChange = [this] { controller_.PresetChanged(); };
    for (const OptionKind kind : kAllOptionKinds)
        optionList(kind).onChange = [this, kind] { controller_.OptionChanged(kind); };
    controller_.FillCategoryList();
}

bool CatalogueSession::selectPreset(int code)
{
    const PresetRecord* preset = findPreset(code);
    if (!preset)
        return false;
    // The category is chosen first. Each setSelectedIndex raises its change hook, and the preset
    // index is then applied within that category.
    categories_.setSelectedIndex(preset->categoryIndex);
    presets_.setSelectedIndex(preset->presetIndex);
    return true;
}

} // namespace zemlo::catalogue
