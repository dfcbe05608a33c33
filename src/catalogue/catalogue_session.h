#pragma once
// The controller wired to plain list models, for use without widgets (zemlo-cli, tests).
//
//   CatalogueSession s;
//   s.output().folder = "/out"; s.output().overwrite = false;
//   s.selectPreset(1100);                                   // lists show the preset's defaults
//   s.optionList(OptionKind::Resolution).setCurrentIndex(i); // optional overrides
//   media::TOutputOptions o = s.prepareFile("/in/movie.avi"); // o.FileName = "/out/movie.mp4"

#include <string>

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
    FixedOutputSettings& output() { return output_; }
    RowModel& row() { return row_; }

    // What adding a source does: reset, apply the preset, read the six choices, build the options.
    // FileName is the composed output path.
    media::TOutputOptions prepareFile(const std::string& sourcePath);

private:
    OfficeListModel categories_;
    OfficeListModel presets_;
    std::array<OptionListModel, kOptionKindCount> options_;
    RowModel row_;
    FixedOutputSettings output_;
    PresetController controller_;
};

} // namespace zemlo::catalogue
