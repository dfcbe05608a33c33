#pragma once
// The six option lists as a person types them on a command line. Every entry keeps its own text
// and also answers to a plain form: "keep" / "auto" for the keep-the-source and automatic
// entries, "none" for the no-video ones, "1280x720" for "1280*720", "25" for "25.00", "16:9" for
// "宽屏视频16:9模式", "128k" / "128" / "128 kbps" for "128 kbps", "44.1k" for "44100",
// "quality-high" / "quality-medium" / "quality-low" for the constant-quality entries.

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/tables.h"

namespace zemlo::catalogue {

// The shortest plain form of an entry; the entry itself when it has none.
std::string PlainEntryText(OptionKind kind, std::string_view entry);

// Index of the entry that `typed` names, -1 when none does. The entry's own text wins; then the
// plain forms, compared by value: frame rates to the nearest entry within 0.01 ("23.976",
// "30000/1001"), bit rates and sample rates in whole units.
int MatchTypedEntry(OptionKind kind, const std::vector<std::string>& entries, std::string_view typed);

} // namespace zemlo::catalogue
