#pragma once
// Text laid out for a terminal, where a Chinese character takes two columns.

#include <cstdio>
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

// Names for a line of text output: control characters (a newline in a file name, ESC, C1) become
// C escapes (\n, \t, \r, \xHH) and a backslash is doubled, so one name stays on one line and
// can be read back. Other bytes, UTF-8 or not, pass as they are.
std::string escapeControls(std::string_view text);

// True when both streams write to one file, pipe or terminal (as after 2>&1): a message meant
// for both is then written once.
bool sameFile(std::FILE* a, std::FILE* b);

} // namespace zemlo::cli
