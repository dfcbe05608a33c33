#pragma once
// JSON text for zemlo-cli's machine-readable output.

#include <string>
#include <string_view>

namespace zemlo::cli {

// A JSON string literal. File names on Linux are bytes; bytes that are not UTF-8 become U+FFFD so
// that the output always stays valid JSON.
std::string jsonString(std::string_view text);

} // namespace zemlo::cli
