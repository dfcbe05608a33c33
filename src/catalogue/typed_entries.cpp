/*
 * Lets the user type list values as plain words and numbers instead of the catalogue texts.
 * PlainEntryText turns a list entry into its typed form: special entries become "keep", "auto" or
 * "none", quality entries become quality words, and sizes, rates and ratios become short numbers.
 * MatchTypedEntry maps typed text back to the index of an entry in a given list. It first tries
 * the exact entry text, then the lowercased, trimmed word against quality levels and special
 * entries, and finally compares the value the text stands for with each entry's value by kind. The
 * plain forms made here match again the same way, so "128k" or "1920x1080" lead back to their
 * entries.
 */
#include "catalogue/typed_entries.h"

#include "catalogue/rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace zemlo::catalogue {

namespace {

// Keep also covers the automatic entries, so any keep-like word finds an automatic entry, and
// "auto" finds a keep entry.
enum class Special { None, Keep, NoVideo };

struct SpecialEntry {
    std::string_view text;
    Special kind;
    std::string_view plain;
};

// plain is the word PlainEntryText gives for the entry; kind decides which typed words find it.
constexpr SpecialEntry kSpecialEntries[] = {
    {kKeepResolution, Special::Keep, "keep"},   {kKeepFrameRate, Special::Keep, "keep"},
    {kKeepAspect, Special::Keep, "keep"},       {kAutoAudioBitrate, Special::Keep, "auto"},
    {kAutoSampleRate, Special::Keep, "auto"},   {kAutoVideoBitrate, Special::Keep, "auto"},
    {kNoVideoResolution, Special::NoVideo, "none"}, {kNoVideo, Special::NoVideo, "none"},
};

const SpecialEntry* specialEntry(std::string_view text)
{
    for (const SpecialEntry& e : kSpecialEntries) {
        if (e.text == text)
            return &e;
    }
    return nullptr;
}

// Only spaces and tabs are trimmed and only ASCII letters are lowered; the bytes of multi-byte
// characters pass through unchanged.
std::string lowerTrimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Plain words of the constant-quality entries, by level.
constexpr std::string_view kQualityWords[kQualityLevelCount] = {"quality-high", "quality-medium", "quality-low"};

// What a typed word stands for among the special entries.
Special specialWord(const std::string& word)
{
    // Four words all mean Keep, so "source" selects the list's first keep or automatic entry.
    if (word == "keep" || word == "auto" || word == "original" || word == "source")
        return Special::Keep;
    if (word == "none")
        return Special::NoVideo;
    return Special::None;
}

std::optional<double> decimal(std::string_view text)
{
    // Leading signs are refused before strtod, and zero or negative results are refused after it,
    // so every accepted value is positive and finite.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<int> whole(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars already refuses '+'; zero and negatives are also rejected, so sizes and ratios
    // are always positive.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value <= 0)
        return std::nullopt;
    return value;
}

// Splits "a<sep>b" at the first of the separators; both parts must be whole positive numbers.
std::optional<std::pair<int, int>> numberPair(std::string_view text, std::initializer_list<std::string_view> separators)
{
    // Separators are tried in the order given. If one is found but its two parts are not both
    // whole numbers, the next one is tried: "16/9" with {":", "/"} finds no ':' and splits at '/'.
    for (const std::string_view sep : separators) {
        const size_t at = text.find(sep);
        if (at == std::string_view::npos)
            continue;
        const auto a = whole(text.substr(0, at));
        const auto b = whole(text.substr(at + sep.size()));
        if (a && b)
            return std::pair{*a, *b};
    }
    return std::nullopt;
}

bool removeSuffix(std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    text.resize(text.size() - suffix.size());
    // Spaces before the removed suffix are dropped too, so "128 kbps" becomes "128". The
    // comparison is case-sensitive, so callers pass lowercased text.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return true;
}

// Bits per second of "128", "128k", "128 kbps", "1.5M", "4.75k".
std::optional<long long> typedBitrate(std::string text)
{
    double scale = 1000;
    bool unit = false;
    // The unit flag lets at most one unit be stripped, longer spellings first, and text without a
    // unit counts as kilobits. "4.75k" gives 4750, "1.5m" gives 1500000 and "128" gives 128000.
    for (const std::string_view suffix : {"kbit/s", "kb/s", "kbps", "kbit", "k"}) {
        if (!unit && removeSuffix(text, suffix))
            unit = true;
    }
    for (const std::string_view suffix : {"mbit/s", "mb/s", "mbps", "mbit", "m"}) {
        if (!unit && removeSuffix(text, suffix)) {
            unit = true;
            scale = 1e6;
        }
    }
    const auto value = decimal(text);
    if (!value)
        return std::nullopt;
    // llround rounds to the nearest whole number of bits per second before the value is compared
    // with the entries.
    return std::llround(*value * scale);
}

// Hertz of "44100", "44100Hz", "44.1k", "44.1 kHz", "48" (kHz: no rate is below 1000 Hz).
std::optional<long long> typedSampleRate(std::string text)
{
    // "khz" is tried before "k", and "hz" only when neither matched, so "44.1 khz" and "44.1k"
    // both leave "44.1".
    bool kilo = removeSuffix(text, "khz") || removeSuffix(text, "k");
    if (!kilo)
        removeSuffix(text, "hz");
    const auto value = decimal(text);
    if (!value)
        return std::nullopt;
    // A value below 1000 counts as kilohertz whether or not a unit was given: "48" gives 48000,
    // "44.1k" gives 44100 and "44100hz" gives 44100.
    if (*value < 1000)
        kilo = true;
    return std::llround(*value * (kilo ? 1000 : 1));
}

std::optional<double> typedFrameRate(std::string text)
{
    removeSuffix(text, "fps");
    // "30000/1001" divides to about 29.97; text without a usable slash is read as a decimal.
    if (const auto pair = numberPair(text, {"/"}))
        return static_cast<double>(pair->first) / pair->second;
    return decimal(text);
}

// Index of the entry whose value this text gives, by kind; -1 for none.
int matchByValue(OptionKind kind, const std::vector<std::string>& entries, const std::string& typed)
{
    switch (kind) {
    case OptionKind::Resolution: {
        // Typed sizes accept 'x', '*' or the multiplication sign and are rebuilt as "W*H", the
        // only form compared with the entries: "1920x1080" looks for "1920*1080".
        const auto size = numberPair(typed, {"x", "*", "\xC3\x97"}); // ×
        if (!size)
            return -1;
        const std::string wanted = std::to_string(size->first) + "*" + std::to_string(size->second);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == wanted)
                return static_cast<int>(i);
        }
        return -1;
    }
    case OptionKind::VideoBitrate:
    case OptionKind::AudioBitrate: {
        const auto bits = typedBitrate(typed);
        if (!bits)
            return -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto rate = kind == OptionKind::VideoBitrate ? VideoBitrateOf(entries[i]) : AudioBitrateOf(entries[i]);
            // Entries are read with the same functions the settings use, and only positive rates
            // count, so the -1000 automatic entries are never matched by value.
            if (rate && *rate > 0 && *rate == *bits)
                return static_cast<int>(i);
        }
        return -1;
    }
    case OptionKind::FrameRate: {
        const auto rate = typedFrameRate(typed);
        if (!rate)
            return -1;
        int best = -1;
        // The nearest entry within just over 0.01 frames per second wins, and a later entry must
        // be strictly nearer to replace it. Typed "30000/1001" (29.97003) matches an entry
        // "29.97". Entries that are not plain positive decimals are skipped.
        double bestDistance = 0.0101;
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto entryRate = decimal(entries[i]);
            if (entryRate && std::fabs(*entryRate - *rate) < bestDistance) {
                bestDistance = std::fabs(*entryRate - *rate);
                best = static_cast<int>(i);
            }
        }
        return best;
    }
    case OptionKind::SampleRate: {
        const auto hertz = typedSampleRate(typed);
        if (!hertz)
            return -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Entries are compared as whole hertz; an automatic entry does not parse and is
            // skipped.
            if (const auto rate = whole(entries[i]); rate && *rate == *hertz)
                return static_cast<int>(i);
        }
        return -1;
    }
    case OptionKind::Aspect: {
        const auto ratio = numberPair(typed, {":", "/"});
        if (!ratio)
            return -1;
        // The ratio is not reduced, so "32:18" finds no "16:9" entry. "16/9" is rewritten as
        // "16:9" and compared with the aspect each entry stands for.
        const std::string wanted = std::to_string(ratio->first) + ":" + std::to_string(ratio->second);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (const auto aspect = AspectOf(entries[i]); aspect && *aspect == wanted)
                return static_cast<int>(i);
        }
        return -1;
    }
    }
    return -1;
}

} // namespace

std::string PlainEntryText(OptionKind kind, std::string_view entry)
{
    // Special entries are checked first, so keep, automatic and no-video texts of every kind
    // become their plain word.
    if (const SpecialEntry* special = specialEntry(entry))
        return std::string(special->plain);
    // A quality entry gets its word only in a video bit-rate list; in any other list its text
    // falls through to that kind's handling.
    if (const auto level = VideoQualityLevelOf(entry); level && kind == OptionKind::VideoBitrate)
        return std::string(kQualityWords[*level]);
    switch (kind) {
    case OptionKind::Resolution:
        // Only entries of the form "W*H" with positive whole numbers are rewritten: "1920*1080"
        // becomes "1920x1080".
        if (const auto size = numberPair(entry, {"*"}))
            return std::to_string(size->first) + "x" + std::to_string(size->second);
        break;
    case OptionKind::VideoBitrate:
    case OptionKind::AudioBitrate: {
        std::string number(entry);
        // removeSuffix also drops the space before the unit: "128 kbps" gives "128k" and "4.75
        // kbps" gives "4.75k".
        if (removeSuffix(number, "kbps") && decimal(number))
            return number + "k";
        break;
    }
    case OptionKind::FrameRate: {
        std::string number(entry);
        // Only decimals with a dot lose their trailing zeros and then a bare dot: "25.000" gives
        // "25" and "29.970" gives "29.97", while "30" stays as it is.
        if (number.find('.') != std::string::npos && decimal(number)) {
            while (number.back() == '0')
                number.pop_back();
            if (number.back() == '.')
                number.pop_back();
            return number;
        }
        break;
    }
    case OptionKind::SampleRate: break;
    case OptionKind::Aspect:
        // The empty aspect of keep and no-video never gets here, because specialEntry has already
        // caught those texts.
        if (const auto aspect = AspectOf(entry); aspect && !aspect->empty())
            return *aspect;
        break;
    }
    return std::string(entry);
}

int MatchTypedEntry(OptionKind kind, const std::vector<std::string>& entries, std::string_view typed)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        // The untouched text is tried first, so text equal to a catalogue entry selects the first
        // entry with that text, even if it would also read as a word or a value.
        if (entries[i] == typed)
            return static_cast<int>(i);
    }
    const std::string word = lowerTrimmed(typed);
    // Text made only of spaces and tabs matches nothing.
    if (word.empty())
        return -1;
    if (kind == OptionKind::VideoBitrate) {
        for (int level = 0; level < kQualityLevelCount; ++level) {
            if (word != kQualityWords[level])
                continue;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (VideoQualityLevelOf(entries[i]) == level)
                    return static_cast<int>(i);
            }
            // A quality word with no quality entry in this list gives -1 instead of being read as
            // a number.
            return -1;
        }
    }
    if (const Special wanted = specialWord(word); wanted != Special::None) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const SpecialEntry* special = specialEntry(entries[i]);
            if (special && special->kind == wanted)
                return static_cast<int>(i);
        }
        // A special word matches only a special entry of the same kind, never an entry by value.
        return -1;
    }
    // The lowercased word goes on to value matching, so "128 KBPS" and "44.1 KHz" are read like
    // their lowercase forms.
    return matchByValue(kind, entries, word);
}

} // namespace zemlo::catalogue
