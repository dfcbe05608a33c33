#pragma once
// JSON text for zemlo-cli's machine-readable output.

#include <string>
#include <string_view>

namespace zemlo::cli {

// A JSON string literal. File names on Linux are bytes; bytes that are not UTF-8 become U+FFFD so
// that the output always stays valid JSON.
std::string jsonString(std::string_view text);

// True when the text is valid UTF-8 throughout.
bool isUtf8(std::string_view text);

// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

// `"key":"name"` for a file name, followed by `,"key_bytes":"<base64 of the name's bytes>"` when
// the name is not UTF-8: JSON cannot hold such bytes, and a script needs them to find the file.
std::string jsonName(const std::string& key, std::string_view name);

} // namespace zemlo::cli
