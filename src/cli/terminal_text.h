#pragma once
// Text laid out for a terminal, where a Chinese character takes two columns.

#include <string>
#include <string_view>

namespace zemlo::cli {

// Columns the UTF-8 text takes on a terminal; bytes that are not UTF-8 count one each.
int displayWidth(std::string_view text);

// The longest start of the text that fits in `columns`, cut between characters; "…" ends a text
// that was cut.
std::string fitToWidth(std::string_view text, int columns);

// The text padded with spaces to `columns` (never cut).
std::string padToWidth(std::string_view text, int columns);

} // namespace zemlo::cli
