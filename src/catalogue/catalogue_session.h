#pragma once
// The controller wired to plain list models, for use without widgets (tests, zemlo-cli).
//
//   CatalogueSession s;
//   s.selectPreset(1100);                                    // lists show the preset's values
//   s.optionList(OptionKind::Resolution).setCurrentIndex(i); // a choice, as a user makes it
//   PresetChoice c = s.controller().shown();

#include "catalogue/list_models.h"
#include "catalogue/preset_controller.h"

namespace zemlo::catalogue {

class CatalogueSession {
public:
    CatalogueSession();
    CatalogueSession(const CatalogueSession&) = delete;
    CatalogueSession& operator=(const CatalogueSession&) = delete;

    // Chooses the preset of this code in the two lists; false (and no change) for an unknown code.
    bool selectPreset(int code);

    PresetController& controller() { return controller_; }
    OfficeListModel& categoryList() { return categories_; }
    OfficeListModel& presetList() { return presets_; }
    OptionListModel& optionList(OptionKind kind) { return options_[static_cast<int>(kind)]; }

private:
    OfficeListModel categories_;
    OfficeListModel presets_;
    std::array<OptionListModel, kOptionKindCount> options_;
    PresetController controller_;
};

} // namespace zemlo::catalogue
