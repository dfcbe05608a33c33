#pragma once
// The words for a row's deinterlacing choice: in saved lists and on zemlo-cli's command line
// ("auto", "on", "off"), and in the window ("自动", "总是", "从不").

#include <optional>
#include <string_view>

#include "media/records.h"

namespace zemlo::jobs {

using media::TDeinterlaceMode;

std::string_view DeinterlaceWord(TDeinterlaceMode mode);
std::optional<TDeinterlaceMode> DeinterlaceOfWord(std::string_view word);

// In the window's list order: 自动, 总是, 从不.
std::string_view DeinterlaceLabel(TDeinterlaceMode mode);
constexpr TDeinterlaceMode kDeinterlaceModes[] = {TDeinterlaceMode::dmAuto, TDeinterlaceMode::dmOn,
                                                  TDeinterlaceMode::dmOff};

} // namespace zemlo::jobs
