/*
 * Turns catalogue facts and list texts into values. Preset codes and row keys are built from
 * category and preset indexes, a preset title yields its output extension, and the texts of the
 * six advanced lists are read back into bit rates, sizes, rates and aspects. Everything here is
 * stateless and reads the fixed tables only through findCategory, findPreset and findParameters.
 * Bit rates come out in bits per second, with -1000 for the automatic or no-video entry, and
 * nullopt marks text that is not an entry of the expected form.
 */
#include "catalogue/rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zemlo::catalogue {

namespace {

std::string_view trim(std::string_view s)
{
    // Only spaces and tabs are stripped; any other whitespace stays and makes wholeNumber fail.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Byte offsets of the UTF-8 characters of s.
std::vector<size_t> characterStarts(std::string_view s)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i) {
        // A byte counts as a character start unless it is a UTF-8 continuation byte (10xxxxxx), so
        // each multi-byte character adds exactly one offset.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    return starts;
}

std::optional<std::string_view> kbpsNumber(std::string_view text)
{
    // Only the text before the first "kbps" is kept, trimmed; anything after the unit is ignored,
    // and "kbps" alone gives nullopt.
    const size_t pos = text.find("kbps");
    if (pos == std::string_view::npos)
        return std::nullopt;
    const std::string_view number = trim(text.substr(0, pos));
    if (number.empty())
        return std::nullopt;
    return number;
}

std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    // from_chars accepts no leading '+' or space and must consume the whole text, so "12a" and
    // "1.5" both fail; a leading '-' is accepted.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<int> thousandTimes(std::optional<int> kilo)
{
    // 2147483 * 1000 = 2147483000 still fits a 32-bit int, but 2147484 * 1000 would not, so larger
    // magnitudes give nullopt instead of overflowing.
    if (!kilo || *kilo > 2147483 || *kilo < -2147483)
        return std::nullopt;
    return *kilo * 1000;
}

} // namespace

int CategoryCode(int categoryIndex)
{
    const CategoryRecord* category = findCategory(categoryIndex);
    return category ? category->code : -1;
}

bool OffersHardwareEncoding(int presetCode)
{
    const PresetRecord* preset = findPreset(presetCode);
    const PresetParameters* p = findParameters(presetCode);
    // Both the preset record and its parameter row must exist, and the preset must be in category
    // 21; presets in any other category give false whatever their codec.
    if (!preset || !p || preset->categoryIndex != kHighEfficiencyCategory)
        return false;
    return p->videoCodec == "libx264" || p->videoCodec == "libx265";
}

int PresetCode(int categoryIndex, int presetIndex)
{
    // Uses the category's code, not its index: code 5 with preset 3 gives 603. An unknown index
    // makes the code -1, so the result is just presetIndex.
    return (CategoryCode(categoryIndex) + 1) * 100 + presetIndex;
}

int RowPresetKey(int categoryIndex, int presetIndex)
{
    // Unlike PresetCode, this uses the list position itself: category index 2 with preset 7 gives
    // 307.
    return (categoryIndex + 1) * 100 + presetIndex;
}

std::optional<RowPresetPosition> DecodeRowPresetKey(std::string_view key)
{
    const std::optional<int> value = wholeNumber(trim(key));
    // Values below 100 would decode to a category index of -1 or less.
    if (!value || *value < 100)
        return std::nullopt;
    // 307 splits into category 2 (307 / 100 - 1) and preset 7 (307 % 100). Preset indexes of 100
    // or more cannot come back out of a key.
    const RowPresetPosition position{*value / 100 - 1, *value % 100};
    const CategoryRecord* category = findCategory(position.categoryIndex);
    // The key must name an existing category and a preset index below that category's preset
    // count.
    if (!category || position.presetIndex >= category->presetCount)
        return std::nullopt;
    return position;
}

std::string PresetTitleExtension(std::string_view title)
{
    // The four characters before the last one: "...(*.mp4)" -> ".mp4".
    const std::vector<size_t> starts = characterStarts(title);
    const size_t n = starts.size();
    // Positions count characters, not bytes, so titles with Chinese text still cut at character
    // boundaries; for "(*.rm)" the four characters are "*.rm". A title under five characters gives
    // all but its last character, and a title of one character or none gives an empty tail.
    const size_t first = n >= 5 ? n - 5 : 0;
    const size_t last = n >= 1 ? n - 1 : 0; // one past the taken characters
    std::string tail;
    if (first < last)
        tail = std::string(title.substr(starts[first], starts[last] - starts[first]));

    // Maps four-character tails that are not already a dotted extension to that extension, such as
    // "*.rm" from a two-letter extension or "flac" from a four-letter one. Any other tail is
    // returned as it is.
    static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
        {"lac)", ".alac"}, {"flac", ".flac"}, {"aiff", ".aiff"},
        {"mpeg", ".mpeg"}, {"*.rm", ".rm"},   {"*.ra", ".ra"},
        {"webm", ".webm"}, {"opus", ".opus"},
    };
    for (const auto& [pattern, ext] : kFixed) {
        if (tail == pattern)
            return std::string(ext);
    }
    return tail;
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    std::string result;
    // Only '/' separates path elements, and a dot before the last slash is ignored: "a.b/c" with
    // ".mp4" becomes "a.b/c.mp4". A name that starts with its only dot is replaced whole.
    if (dot != std::string_view::npos && dot >= nameStart)
        result = std::string(path.substr(0, dot));
    else
        result = std::string(path);
    result += ext;
    return result;
}

std::optional<int> VideoQualityLevelOf(std::string_view text)
{
    for (int level = 0; level < kQualityLevelCount; ++level) {
        if (kQualityEntries[static_cast<size_t>(level)] == text)
            return level;
    }
    return std::nullopt;
}

std::optional<int> VideoBitrateOf(std::string_view text)
{
    // The no-video and automatic entries both mean there is no explicit rate.
    if (text == kNoVideo || text == kAutoVideoBitrate)
        return -1000;
    const auto number = kbpsNumber(text);
    if (!number)
        return std::nullopt;
    // Only whole kilobits are accepted: "800 kbps" gives 800000, while "4.75 kbps" fails here.
    return thousandTimes(wholeNumber(*number));
}

std::optional<int> AudioBitrateOf(std::string_view text)
{
    if (text == kAutoAudioBitrate)
        return -1000;
    const auto number = kbpsNumber(text);
    if (!number)
        return std::nullopt;
    if (number->find('.') == std::string_view::npos)
        return thousandTimes(wholeNumber(*number));
    // Decimal kilobits: every entry gives a whole number of bits per second.
    const std::string copy(*number);
    char* end = nullptr;
    const double kilo = std::strtod(copy.c_str(), &end);
    // strtod must consume the whole copy. Infinities, NaN and magnitudes above 2147483 kilobits
    // are rejected so that the product fits an int.
    if (end != copy.c_str() + copy.size() || !std::isfinite(kilo) || std::fabs(kilo) > 2147483.0)
        return std::nullopt;
    char shortest[32];
    // Printing with 15 significant digits rounds away binary error in the product, so
    // 5150.000000000001 prints as "5150". wholeNumber then rejects any product that still has a
    // fraction: "4.75" gives 4750, but "4.7505" prints as "4750.5" and gives nullopt.
    std::snprintf(shortest, sizeof shortest, "%.15g", kilo * 1000.0);
    return wholeNumber(shortest);
}

std::optional<media::TFrameSize> FrameSizeOf(std::string_view text)
{
    if (text == kKeepResolution)
        return media::TFrameSize::keep();
    if (text == kNoVideoResolution)
        return media::TFrameSize::noVideo();
    return media::TFrameSize::parse(text);
}

std::string FrameRateOf(std::string_view text)
{
    // An empty string means the source frame rate is kept. Any other text is passed on unchanged,
    // without checking that it is a number.
    if (text == kKeepFrameRate || text == kNoVideo)
        return {};
    return std::string(text);
}

std::optional<std::string> AspectOf(std::string_view text)
{
    // Keep and no-video both map to an empty aspect, so the result alone cannot tell them apart.
    static constexpr std::pair<std::string_view, std::string_view> kAspects[] = {
        {kKeepAspect, ""},
        {kNoVideo, ""},
        {"普通视频4:3模式", "4:3"},
        {"宽屏视频16:9模式", "16:9"},
        {"宽屏视频37:20模式", "37:20"},
        {"宽屏视频47:20模式", "47:20"},
    };
    for (const auto& [entry, value] : kAspects) {
        if (text == entry)
            return std::string(value);
    }
    return std::nullopt;
}

std::string SampleRateOf(std::string_view text, std::string_view autoValue)
{
    if (text == kAutoSampleRate)
        return std::string(autoValue);
    return std::string(text);
}

int OptionIndexOffset(OptionKind kind)
{
    // The offsets follow the order resolution, video bit rate, audio bit rate, aspect, frame rate,
    // sample rate. This differs from the OptionKind order, so the enum value cannot be used to
    // compute them.
    switch (kind) {
    case OptionKind::Resolution:
        return 0;
    case OptionKind::VideoBitrate:
        return 2;
    case OptionKind::AudioBitrate:
        return 4;
    case OptionKind::Aspect:
        return 6;
    case OptionKind::FrameRate:
        return 8;
    case OptionKind::SampleRate:
        return 10;
    }
    // Reached only for a value outside the six enumerators.
    return 0;
}

std::string TwoDigits(int index)
{
    const std::string digits = std::to_string(index);
    // Only 0 to 9 are padded. Negatives and values of 100 or more do not come out as two
    // characters; for example, 100 gives "100".
    return index >= 0 && index < 10 ? "0" + digits : digits;
}

} // namespace zemlo::catalogue
