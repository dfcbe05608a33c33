/*
 * Parses and formats clock times in microseconds and works out how much of a source a trim keeps.
 * ParseTimeUs splits the text on colons and hands each field to secondsField. secondsField reads
 * digits plus up to six decimals. Only the first field is unbounded, and every total is capped at
 * kMaxSeconds.
 */
#include "jobs/trim.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zemlo::jobs {

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
// A hundred thousand hours in seconds; the twelve-digit limit on a field keeps the digit loop from
// overflowing before this check.
constexpr std::int64_t kMaxSeconds = 100'000LL * 3600;

// "12" or "12.345": whole seconds and up to six decimals, as microseconds.
std::optional<std::int64_t> secondsField(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 12 || (dot != std::string_view::npos && fraction.empty()) ||
        fraction.size() > 6)
        return std::nullopt;
    std::int64_t seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    std::int64_t micros = 0;
    // The first decimal weighs 100000 µs, so "12.5" gives 12 s plus 500000 µs, 12500000 in all.
    std::int64_t scale = 100'000;
    for (char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        micros += (c - '0') * scale;
        scale /= 10;
    }
    if (seconds > kMaxSeconds)
        return std::nullopt;
    return seconds * kUsPerSecond + micros;
}

} // namespace

std::optional<std::int64_t> ParseTimeUs(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        fields.push_back(text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos)
            break;
        from = colon + 1;
    }
    if (fields.size() > 3)
        return std::nullopt;
    // Hours and minutes are whole numbers; a field after the first has two digits below 60.
    std::int64_t wholeMinutes = 0;
    // For "1:02:03.250" the loop leaves wholeMinutes = 1*60 + 2 = 62, and the last field adds 3.25
    // s, giving 3723250000 µs.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i].find('.') != std::string_view::npos || (i > 0 && fields[i].size() != 2))
            return std::nullopt;
        const auto us = secondsField(fields[i]);
        if (!us || (i > 0 && *us >= 60 * kUsPerSecond))
            return std::nullopt;
        wholeMinutes = wholeMinutes * 60 + *us / kUsPerSecond;
    }
    const std::string_view last = fields.back();
    const auto us = secondsField(last);
    if (!us)
        return std::nullopt;
    // After a colon the last field's whole part must have two digits, so "2:3" is refused while a
    // lone "90" is 90 seconds.
    if (fields.size() > 1 && (last.substr(0, last.find('.')).size() != 2 || *us >= 60 * kUsPerSecond))
        return std::nullopt;
    // Checked before multiplying so that wholeMinutes * 60 * kUsPerSecond stays within int64.
    if (wholeMinutes > kMaxSeconds / 60)
        return std::nullopt;
    const std::int64_t total = wholeMinutes * 60 * kUsPerSecond + *us;
    if (total > kMaxSeconds * kUsPerSecond)
        return std::nullopt;
    return total;
}

std::string FormatTimeUs(std::int64_t us)
{
    us = std::max<std::int64_t>(0, us);
    // Rounds to the nearest millisecond: 1234500 µs becomes 1235 ms, shown as 00:00:01.235.
    const std::int64_t ms = (us + 500) / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3'600'000),
                  static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::int64_t KeptDurationUs(std::int64_t durationUs, const Trim& trim)
{
    const std::int64_t start = std::max<std::int64_t>(0, trim.startUs);
    if (durationUs <= 0)
        return trim.lengthUs > 0 ? trim.lengthUs : -1;
    const std::int64_t rest = std::max<std::int64_t>(0, durationUs - start);
    // Duration 60 s, start 50 s, length 20 s: rest is 10 s and 10 s is kept; a start past the end
    // keeps 0.
    return trim.lengthUs > 0 ? std::min(rest, trim.lengthUs) : rest;
}

} // namespace zemlo::jobs
