/*
 * Turns each row's picture and sound tools (crop, denoise, loudness, subtitle burning) into short
 * words for text forms and parses them back. It also gives display labels for them and copies the
 * tools into media::TOutputOptions for a conversion. SiblingSubtitleFiles lists subtitle files
 * beside a source that share its stem.
 */
#include "jobs/row_tools.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>

namespace zemlo::jobs {

namespace {

// The CJK font the package depends on; libass finds it through fontconfig.
constexpr const char* kSubtitleFont = "WenQuanYi Micro Hei";

// Accepts only a whole, non-negative decimal in int range; empty text, trailing text such as
// "12px", overflow and negatives give nullopt.
std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0)
        return std::nullopt;
    return value;
}

bool endsWith(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Lowers ASCII letters only, so ".SRT" matches ".srt" and the bytes of UTF-8 names are left alone.
std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

} // namespace

std::string CropWord(const PictureSoundTools& tools)
{
    switch (tools.crop) {
    case CropMode::Auto:
        return "auto";
    case CropMode::Manual: {
        // Written in the order top, bottom, left, right, for example "10:10:0:0".
        const CropEdges& e = tools.cropEdges;
        return std::to_string(e.top) + ":" + std::to_string(e.bottom) + ":" + std::to_string(e.left) + ":" +
               std::to_string(e.right);
    }
    case CropMode::None:
        break;
    }
    return "none";
}

bool SetCropFromWord(PictureSoundTools& tools, std::string_view word)
{
    if (word == "none" || word == "auto") {
        tools.crop = word == "auto" ? CropMode::Auto : CropMode::None;
        tools.cropEdges = {};
        return true;
    }
    // The first three parts each run to the next ':' and the fourth to the end. "8:8:0:0" gives
    // top 8, bottom 8, left 0, right 0; "8:8:0" fails at the third colon search, and "8:8:0:0:1"
    // fails because its last part "0:1" is no whole number.
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        const size_t colon = i < 3 ? word.find(':') : word.size();
        if (colon == std::string_view::npos)
            return false;
        const auto number = wholeNumber(word.substr(0, colon));
        if (!number)
            return false;
        numbers[i] = *number;
        word = i < 3 ? word.substr(colon + 1) : std::string_view{};
    }
    tools.cropEdges = {numbers[0], numbers[1], numbers[2], numbers[3]};
    // All-zero edges mean no crop, so "0:0:0:0" parses to None and CropWord then writes "none".
    tools.crop = tools.cropEdges == CropEdges{} ? CropMode::None : CropMode::Manual;
    return true;
}

std::string_view DenoiseWord(DenoiseLevel level)
{
    switch (level) {
    case DenoiseLevel::Light:
        return "light";
    case DenoiseLevel::Medium:
        return "medium";
    case DenoiseLevel::Strong:
        return "strong";
    case DenoiseLevel::None:
        break;
    }
    return "none";
}

std::optional<DenoiseLevel> DenoiseOfWord(std::string_view word)
{
    // Matches against the word DenoiseWord writes for each entry of kDenoiseLevels,
    // case-sensitively.
    for (const DenoiseLevel level : kDenoiseLevels) {
        if (DenoiseWord(level) == word)
            return level;
    }
    return std::nullopt;
}

std::string_view DenoiseLabel(DenoiseLevel level)
{
    switch (level) {
    case DenoiseLevel::Light:
        return "轻";
    case DenoiseLevel::Medium:
        return "中";
    case DenoiseLevel::Strong:
        return "强";
    case DenoiseLevel::None:
        break;
    }
    return "无";
}

std::string LoudnessWord(int lufs)
{
    return lufs == 0 ? "off" : std::to_string(lufs);
}

std::optional<int> LoudnessOfWord(std::string_view word)
{
    // A number matches only when it equals one of kLoudnessTargets as std::to_string writes it, so
    // "-16.0" or "+16" never match.
    if (word == "off" || word == "OFF")
        return 0;
    for (const int target : kLoudnessTargets) {
        if (std::to_string(target) == word)
            return target;
    }
    return std::nullopt;
}

std::string LoudnessLabel(int lufs)
{
    // Any value other than the three listed, 0 included, gets the off label.
    switch (lufs) {
    case -23:
        return "EBU R128 −23 LUFS";
    case -16:
        return "流媒体 −16 LUFS";
    case -14:
        return "−14 LUFS";
    default:
        break;
    }
    return "关";
}

std::string BurnWord(const SubtitleBurn& burn)
{
    // A file takes precedence over a stream; with neither, the word is empty.
    if (!burn.file.empty())
        return burn.file;
    return burn.stream >= 0 ? std::to_string(burn.stream) : std::string();
}

SubtitleBurn BurnOfWord(const std::string& word)
{
    SubtitleBurn burn;
    // A whole non-negative number is a stream index; anything else, empty text included, is kept
    // as a file path.
    if (const auto number = wholeNumber(word))
        burn.stream = *number;
    else
        burn.file = word;
    return burn;
}

std::vector<std::string> SiblingSubtitleFiles(const std::string& source)
{
    const size_t slash = source.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : source.substr(0, slash);
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string other = entry->d_name;
        // Keeps names that start with the stem and a dot and have more after it: for "film.mkv",
        // "film.srt" and "film.en.ASS" match but "filmx.srt" does not.
        if (other.size() <= stem.size() + 1 || other.compare(0, stem.size() + 1, stem + ".") != 0)
            continue;
        const std::string tail = lower(other);
        if (endsWith(tail, ".srt") || endsWith(tail, ".ass") || endsWith(tail, ".ssa"))
            found.push_back(slash == std::string::npos ? other : folder + "/" + other);
    }
    ::closedir(dir);
    // readdir order is unspecified; sorting makes the list the same on every call.
    std::sort(found.begin(), found.end());
    return found;
}

void ApplyTools(const PictureSoundTools& tools, media::TOutputOptions& options)
{
    // Edges are written only for Manual; with Auto or None the crop edge fields keep whatever
    // options already held.
    options.CropAuto = tools.crop == CropMode::Auto;
    if (tools.crop == CropMode::Manual) {
        options.CropTop = tools.cropEdges.top;
        options.CropBottom = tools.cropEdges.bottom;
        options.CropLeft = tools.cropEdges.left;
        options.CropRight = tools.cropEdges.right;
    }
    options.Denoise = static_cast<int>(tools.denoise);
    // A stream is passed only when no file is set; otherwise -1 goes in, and the file is copied in
    // every case.
    options.BurnSubtitleStream = tools.burn.file.empty() ? tools.burn.stream : -1;
    options.BurnSubtitleFile = tools.burn.file;
    // The font is set only when something is burned; otherwise SubtitleFont is left untouched.
    if (tools.burn.any())
        options.SubtitleFont = kSubtitleFont;
    options.LoudnessTarget = tools.loudnessLufs;
}

} // namespace zemlo::jobs
