#pragma once
// What a preset converts with, and what the six advanced lists show for it.
//
// A choice for one list is either the preset's own value (nullopt) or the text of one of the
// list's entries. The preset's own value is the list's default entry: the catalogue entry that
// stands for it, or, when the catalogue list has none, an entry added in the list's own wording
// ("528 kbps", "720*576" for a PAL DVD). So the lists always show what a row converts with.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/tables.h"
#include "media/records.h"

namespace zemlo::catalogue {

using OptionChoices = std::array<std::optional<std::string>, kOptionKindCount>; // by OptionKind

// A preset and the user's six choices: everything a row's conversion settings come from.
struct PresetChoice {
    int presetCode = -1;
    OptionChoices choices;

    bool operator==(const PresetChoice&) const = default;
};

struct ShownOptionList {
    std::vector<std::string> entries;
    int defaultIndex = -1; // the entry standing for the preset's own value
    bool enabled = true;
};

// The entries one list shows for a preset; empty for an unknown preset.
ShownOptionList ShownList(int presetCode, OptionKind kind);
// Where a choice stands in a shown list: the default entry for nullopt or for a text the list
// does not hold.
int ShownIndex(const ShownOptionList& list, const std::optional<std::string>& choice);
// The choice an entry stands for: nullopt for the default entry or an index outside the list.
std::optional<std::string> ChoiceAt(const ShownOptionList& list, int index);

// The entry of the list shown for the preset that a person typed: the entry text itself or one of
// its plain forms (typed_entries.h). nullopt when the list has no such entry.
std::optional<std::string> FindEntry(int presetCode, OptionKind kind, std::string_view text);

// The converter's output options for a preset and choices; FileName is left empty. Throws
// std::invalid_argument for an unknown preset or a choice that is no value of its list.
media::TOutputOptions ResolvePreset(const PresetChoice& choice);

// The extension of the files a preset writes, with its dot (".mp4"); empty for an unknown preset.
std::string PresetOutputExtension(int presetCode);

media::TOptionTargetType TargetTypeOf(std::string_view text);
media::TOptionNormType NormTypeOf(std::string_view text);

} // namespace zemlo::catalogue
