/*
 * Resolves a typed preset name against the user's store in up to two passes. The store's own
 * lookup of the exact text comes first. After that comes a prefix match with ASCII letters folded
 * to lower case. A single prefix match is taken, while none or several give an error message and a
 * null preset.
 */
#include "cli/user_preset_lookup.h"

#include <algorithm>
#include <cctype>

namespace zemlo::cli {

namespace {

std::string folded(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    return text;
}

} // namespace

PresetLookup lookUpUserPreset(const jobs::UserPresetStore& store, const std::string& text)
{
    PresetLookup lookup;
    // An exact hit wins even when the text is also the start of other preset names.
    if (const jobs::UserPreset* exact = store.find(text)) {
        lookup.preset = exact;
        return lookup;
    }
    const std::string wanted = folded(text);
    std::vector<const jobs::UserPreset*> candidates;
    for (const jobs::UserPreset& p : store.presets()) {
        // Empty text matches no prefix, so it ends in the "there is no preset" message. Example:
        // for presets "Web" and "Web small", typing "we" finds both and lists them.
        if (!wanted.empty() && folded(p.name).rfind(wanted, 0) == 0)
            candidates.push_back(&p);
    }
    if (candidates.size() == 1) {
        lookup.preset = candidates.front();
        return lookup;
    }
    if (candidates.empty()) {
        lookup.error = "there is no preset \"" + text +
                       "\" (zemlo-cli catalogue lists the catalogue's codes, zemlo-cli presets list your own)";
        return lookup;
    }
    lookup.error = "\"" + text + "\" could be more than one of your presets:";
    for (const jobs::UserPreset* p : candidates)
        lookup.error += " \"" + p->name + "\"";
    return lookup;
}

} // namespace zemlo::cli
