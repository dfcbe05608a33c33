#pragma once
// The part of a source a job converts: a start and a length, in microseconds from the start of
// the source. Either may be unset (-1): from the beginning, to the end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemlo::jobs {

struct Trim {
    std::int64_t startUs = -1;
    std::int64_t lengthUs = -1;

    bool isSet() const { return startUs > 0 || lengthUs > 0; }
    bool operator==(const Trim&) const = default;
};

// A time as people write it: seconds ("90", "12.5") or "[[hh:]mm:]ss[.fff]" with minutes and
// seconds below 60 after the first field ("1:02:03.250", "02:03"). nullopt for anything else,
// negative times included, and for times beyond a hundred thousand hours.
std::optional<std::int64_t> ParseTimeUs(std::string_view text);

// "hh:mm:ss.mmm", hours not wrapped ("25:00:00.000"); negative reads as 0.
std::string FormatTimeUs(std::int64_t us);

// How much of a source of `durationUs` (-1: unknown) the trim keeps; -1 when not known.
std::int64_t KeptDurationUs(std::int64_t durationUs, const Trim& trim);

} // namespace zemlo::jobs
