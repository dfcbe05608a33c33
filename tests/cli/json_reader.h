#pragma once
// The tests read zemlo-cli's JSON output with the program's own reader.

#include "cli/json_lines.h"

namespace zemlo::test {
using cli::Json;
using cli::JsonReader;
using cli::jsonLines;
using cli::keysOf;
} // namespace zemlo::test
