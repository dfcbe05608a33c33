#pragma once
// Turning settings into the converter's output options.

#include <string>
#include <vector>

#include "catalogue/current_settings.h"
#include "media/records.h"

namespace zemlo::catalogue {

// A fresh record from the current settings, for a file being added. FileName is left to the caller.
media::TOutputOptions BuildOutputOptions(const CurrentSettings& settings);

// Updates a row's existing record from the row's hidden columns 11-24 when a batch starts.
// `columns[n]` is the text of column n; missing columns read as empty. FileName is left to the
// caller. Throws std::invalid_argument when a numeric column holds no number.
void BuildOutputOptions(const std::vector<std::string>& columns, media::TOutputOptions& options);

media::TOptionTargetType TargetTypeOf(const std::string& text);
media::TOptionNormType NormTypeOf(const std::string& text);

} // namespace zemlo::catalogue
