#include "settings/skin_setting.h"

namespace zemlo::settings {

void LoadSkinSetting(AppSettings& settings, SkinData& skinData)
{
    if (!settings.fileExists()) {
        settings.writeSetSkin(0);
        return;
    }
    // readSetSkin already stores "0" for a missing value.
    bool isNumber = false;
    const int index = settings.readSetSkin().toInt(&isNumber, 10);
    if (!isNumber) {
        // A hand-edited value that is no number at all: repair it rather than stop the start-up.
        settings.writeSetSkin(0);
        skinData.setSkinIndex(0);
        return;
    }
    skinData.setSkinIndex(index);
}

bool SaveSkinSetting(AppSettings& settings, const SkinData& skinData)
{
    return settings.writeSetSkin(skinData.skinIndex());
}

} // namespace zemlo::settings
