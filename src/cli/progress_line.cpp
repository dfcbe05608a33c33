/*
 * Formats one file's progress as a single line: its place in the run and its name, then the
 * percent done, or the media time done when the total is unknown, and, once half a second has
 * passed, the speed against real time and an ETA.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zemlo::cli {

std::string clockText(double seconds)
{
    // Negative, zero, NaN or infinite seconds show as 00:00:00; any other value is rounded to
    // whole seconds, so 3725.4 gives 01:02:05.
    const long long whole = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

std::string progressLine(const FileProgress& p)
{
    std::string line = "[" + std::to_string(p.position) + "/" + std::to_string(p.total) + "] " + p.name;
    const double doneSeconds = std::max<int64_t>(p.doneUs, 0) / 1e6;
    const bool known = p.totalUs > 0;
    if (known) {
        // Clamping keeps the percent between 0 and 100 if the time done overshoots the total, and
        // long double keeps done * 100 from overflowing; 43 s of 100 s gives 43%, and 99.9% shows
        // as 99.
        const int64_t done = std::clamp<int64_t>(p.doneUs, 0, p.totalUs);
        line += "  " + std::to_string(static_cast<int>(static_cast<long double>(done) * 100 / p.totalUs)) + "%";
    } else {
        line += "  " + clockText(doneSeconds) + " done";
    }
    // The first moments say nothing about the speed.
    if (p.elapsedSeconds >= 0.5 && doneSeconds > 0) {
        // Speed is media seconds per wall-clock second; the doneSeconds > 0 test above keeps it
        // above zero for the division below.
        const double speed = doneSeconds / p.elapsedSeconds;
        char text[48];
        std::snprintf(text, sizeof text, "  %.1f\xC3\x97 real time", speed);
        line += text;
        if (known) {
            // Time left is the media time remaining divided by the speed: 60 s remaining at 3×
            // real time gives ETA 00:00:20.
            const double left = std::max(0.0, p.totalUs / 1e6 - doneSeconds) / speed;
            line += "  ETA " + clockText(left);
        }
    }
    return line;
}

} // namespace zemlo::cli
