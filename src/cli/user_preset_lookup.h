#pragma once
// Finding a user preset by the name a person typed on zemlo-cli's command line.

#include <optional>
#include <string>

#include "jobs/user_preset_store.h"

namespace zemlo::cli {

struct PresetLookup {
    const jobs::UserPreset* preset = nullptr;
    std::string error; // when no single preset is meant: none, or the candidates
};

// The preset of exactly this name; otherwise the one preset whose name starts with the text
// (letters compared without case). More than one such preset is an error that lists them.
PresetLookup lookUpUserPreset(const jobs::UserPresetStore& store, const std::string& text);

} // namespace zemlo::cli
