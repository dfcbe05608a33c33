/*
 * Turns each deinterlacing mode into its word for saved lists and the command line, and into its
 * window label; a word is read back by trying each mode of kDeinterlaceModes in turn, so a word
 * matching none gives nullopt.
 */
#include "jobs/deinterlace_choice.h"

namespace zemlo::jobs {

std::string_view DeinterlaceWord(TDeinterlaceMode mode)
{
    switch (mode) {
    case TDeinterlaceMode::dmOn:
        return "on";
    case TDeinterlaceMode::dmOff:
        return "off";
    case TDeinterlaceMode::dmAuto:
        break;
    }
    // dmAuto, and any value outside the three cases, lands here.
    return "auto";
}

std::optional<TDeinterlaceMode> DeinterlaceOfWord(std::string_view word)
{
    for (const TDeinterlaceMode mode : kDeinterlaceModes) {
        if (DeinterlaceWord(mode) == word)
            return mode;
    }
    return std::nullopt;
}

std::string_view DeinterlaceLabel(TDeinterlaceMode mode)
{
    switch (mode) {
    case TDeinterlaceMode::dmOn:
        return "总是";
    case TDeinterlaceMode::dmOff:
        return "从不";
    case TDeinterlaceMode::dmAuto:
        break;
    }
    return "自动";
}

} // namespace zemlo::jobs
