#pragma once
// The stored skin choice, option.ini [Skin] SetSkin: the index of the chosen skin in decimal.

#include "settings/app_settings.h"
#include "settings/skin_data.h"

namespace zemlo::settings {

// The start-up read. With no settings file yet, stores "0" for the next start and keeps the skin
// in force. Otherwise applies the stored index: a missing value stores and applies "0"; a value
// that is not a decimal number is repaired the same way; an index outside the list leaves the skin
// and the stored value as they are (the next use of the chooser stores the skin in force).
void LoadSkinSetting(AppSettings& settings, SkinData& skinData);

// Stores the skin in force.
bool SaveSkinSetting(AppSettings& settings, const SkinData& skinData);

} // namespace zemlo::settings
