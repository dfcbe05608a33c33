/*
 * Reads and writes user preset files and checks preset names. ReadUserPreset checks size, UTF-8,
 * JSON, format, version, name, description, base, choices and deinterlace in that order and
 * returns at the first failure. It then confirms the whole choice with catalogue::ResolvePreset.
 * Only then does it gather unknown top-level members and set the preset. UserPresetText writes the
 * known fields first and the carried unknown members after them.
 */
#include "jobs/user_preset.h"

#include "catalogue/tables.h"
#include "jobs/deinterlace_choice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace zemlo::jobs {

namespace {

using catalogue::OptionKind;

// Indexed by OptionKind, so a key's position converts straight to the kind and to the slot in
// settings.choices; the order must follow the enum.
constexpr std::array<const char*, catalogue::kOptionKindCount> kChoiceKeys = {
    "resolution", "videoBitrate", "frameRate", "audioBitrate", "sampleRate", "aspect"}; // by OptionKind

// Top-level members outside this list are kept as unknown fields. A field added to UserPresetText
// but not here would be read back as unknown and written twice.
constexpr const char* kKnownFields[] = {"format", "version", "name", "description", "base", "choices", "deinterlace"};

size_t characterCount(std::string_view text)
{
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a three-byte character
    // counts once.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string fieldError(const std::string& field, const std::string& what)
{
    return "字段 \"" + field + "\" " + what;
}

std::string wrongKind(const std::string& field, const char* wanted, const json::Value& found)
{
    return fieldError(field, std::string("应为") + wanted + "，却是" + found.kindName());
}

} // namespace

std::string TrimmedName(std::string_view name)
{
    size_t begin = 0;
    size_t end = name.size();
    while (begin < end && isSpace(name[begin]))
        ++begin;
    while (end > begin && isSpace(name[end - 1]))
        --end;
    // The ideographic space counts as white space too.
    const std::string_view wide = "\xE3\x80\x80";
    std::string_view rest = name.substr(begin, end - begin);
    while (rest.substr(0, wide.size()) == wide)
        rest.remove_prefix(wide.size());
    while (rest.size() >= wide.size() && rest.substr(rest.size() - wide.size()) == wide)
        rest.remove_suffix(wide.size());
    return std::string(rest);
}

std::optional<std::string> UserPresetNameProblem(std::string_view name)
{
    if (!json::isUtf8(name))
        return "名称不是有效的 UTF-8 文本";
    if (TrimmedName(name).empty())
        return "名称不能为空";
    // A name that differs from its trimmed form has white space at an end. Because this follows
    // the empty check, an all-space name reports empty instead.
    if (TrimmedName(name) != name)
        return "名称的开头和结尾不能是空格";
    // The limit counts characters, not bytes: 60 three-byte characters (180 bytes) pass.
    if (characterCount(name) > kUserPresetMaxNameChars)
        return "名称太长（最多 " + std::to_string(kUserPresetMaxNameChars) + " 个字符）";
    // Tab or newline inside a name fails here; at an end it already failed as white space.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "名称中不能有控制字符";
    }
    return std::nullopt;
}

std::string UserPresetText(const UserPreset& preset)
{
    json::Object root;
    // Description is written only when not empty; unknown choices follow the known lists and
    // unknown fields come last, in the order read.
    root.emplace_back("format", kUserPresetFormat);
    root.emplace_back("version", kUserPresetVersion);
    root.emplace_back("name", preset.name);
    if (!preset.description.empty())
        root.emplace_back("description", preset.description);
    root.emplace_back("base", preset.settings.presetCode);
    json::Object choices;
    for (size_t i = 0; i < kChoiceKeys.size(); ++i) {
        // An unset slot leaves its key out, which ReadUserPreset reads back as the preset's own
        // value.
        if (const auto& choice = preset.settings.choices[i])
            choices.emplace_back(kChoiceKeys[i], *choice);
    }
    for (const auto& member : preset.unknownChoices)
        choices.push_back(member);
    root.emplace_back("choices", std::move(choices));
    // deinterlace is always written, auto included, though a reader accepts its absence.
    root.emplace_back("deinterlace", std::string(DeinterlaceWord(preset.deinterlace)));
    for (const auto& member : preset.unknownFields)
        root.push_back(member);
    return json::write(json::Value(std::move(root)));
}

UserPresetRead ReadUserPreset(std::string_view text)
{
    UserPresetRead read;
    // Each check returns a copy of read with only error set and preset left empty.
    const auto fail = [&read](std::string message) {
        read.error = std::move(message);
        return read;
    };
    // Size is checked first so an oversized text is refused without being scanned.
    if (text.size() > kUserPresetMaxFileBytes)
        return fail("文件太大，不是预设文件（预设文件最多 " + std::to_string(kUserPresetMaxFileBytes / 1024) + " KB）");
    if (text.empty())
        return fail("文件是空的，不是预设文件");
    if (!json::isUtf8(text)) {
        // A file cut inside a character is cut short, not of another encoding.
        for (size_t cut = 1; cut <= 3 && cut < text.size(); ++cut) {
            if (json::isUtf8(text.substr(0, text.size() - cut)))
                return fail("文件不完整：在一个字符的中间中断");
        }
        return fail("文件不是 UTF-8 文本，不是预设文件");
    }
    const json::ParseResult parsed = json::parse(text);
    if (!parsed.value)
        return fail("文件不是有效的 JSON：" + parsed.error);
    const json::Object* root = parsed.value->object();
    if (!root)
        return fail("文件的内容应为一个 JSON 对象，却是" + std::string(parsed.value->kindName()));

    const json::Value* format = json::find(*root, "format");
    if (!format)
        return fail(fieldError("format", "缺失：这不是预设文件"));
    if (!format->string() || *format->string() != kUserPresetFormat)
        return fail(fieldError("format", std::string("应为 \"") + kUserPresetFormat + "\"：这不是预设文件"));

    const json::Value* version = json::find(*root, "version");
    if (!version)
        return fail(fieldError("version", "缺失"));
    const auto versionNumber = version->wholeNumber();
    // A number that wholeNumber rejects gets the integer message; any other kind gets the
    // wrong-kind message.
    if (!versionNumber)
        return fail(version->isNumber() ? fieldError("version", "应为整数") : wrongKind("version", "整数", *version));
    // A newer version is refused outright, while unknown fields within a readable version are
    // kept.
    if (*versionNumber > kUserPresetVersion)
        return fail(fieldError("version", "为 " + std::to_string(*versionNumber) + "：这个预设文件来自更新的版本，本程序只能读取版本 " +
                                              std::to_string(kUserPresetVersion)));
    if (*versionNumber < 1)
        return fail(fieldError("version", "为 " + std::to_string(*versionNumber) + "：没有这个版本"));

    UserPreset preset;
    const json::Value* name = json::find(*root, "name");
    if (!name)
        return fail(fieldError("name", "缺失"));
    if (!name->string())
        return fail(wrongKind("name", "文本", *name));
    if (const auto problem = UserPresetNameProblem(*name->string()))
        return fail(fieldError("name", "无效：" + *problem));
    preset.name = *name->string();

    if (const json::Value* description = json::find(*root, "description")) {
        if (!description->string())
            return fail(wrongKind("description", "文本", *description));
        if (characterCount(*description->string()) > kUserPresetMaxDescriptionChars)
            return fail(fieldError("description", "太长（最多 " + std::to_string(kUserPresetMaxDescriptionChars) + " 个字符）"));
        preset.description = *description->string();
    }

    const json::Value* base = json::find(*root, "base");
    if (!base)
        return fail(fieldError("base", "缺失"));
    const auto code = base->wholeNumber();
    if (!code)
        return fail(base->isNumber() ? fieldError("base", "应为整数的预设代码") : wrongKind("base", "预设代码（整数）", *base));
    // The range check comes before the int cast so a huge code cannot wrap into a valid one.
    if (*code < 0 || *code > 1000000 || !catalogue::findParameters(static_cast<int>(*code)))
        return fail(fieldError("base", "为 " + std::to_string(*code) + "：目录中没有这个预设"));
    preset.settings.presetCode = static_cast<int>(*code);

    if (const json::Value* choices = json::find(*root, "choices")) {
        const json::Object* members = choices->object();
        if (!members)
            return fail(wrongKind("choices", "对象", *choices));
        for (const auto& [key, value] : *members) {
            const std::string& name = key; // clang 14 cannot capture a structured binding
            const auto known = std::find_if(kChoiceKeys.begin(), kChoiceKeys.end(),
                                            [&name](const char* k) { return name == k; });
            // Unknown list keys are kept as read, with no check of their value.
            if (known == kChoiceKeys.end()) {
                preset.unknownChoices.emplace_back(key, value);
                continue;
            }
            const std::string field = "choices." + key;
            if (value.isNull())
                continue; // the preset's own value
            if (!value.string())
                return fail(wrongKind(field, "文本", value));
            const auto kind = static_cast<OptionKind>(known - kChoiceKeys.begin());
            const catalogue::ShownOptionList shown = catalogue::ShownList(preset.settings.presetCode, kind);
            // A list that is not enabled for the base preset refuses every value.
            const std::optional<std::string> entry =
                shown.enabled ? catalogue::FindEntry(preset.settings.presetCode, kind, *value.string()) : std::nullopt;
            if (!entry) {
                // Long values are cut at 40 bytes for the message; a cut inside a character fails
                // isUtf8 and shows as "?".
                const std::string shownValue = value.string()->size() > 40 ? value.string()->substr(0, 40) + "…"
                                                                            : *value.string();
                return fail(fieldError(field, "为 \"" + (json::isUtf8(shownValue) ? shownValue : std::string("?")) +
                                                  "\"：预设 " + std::to_string(*code) + " 的这个列表中没有这一项"));
            }
            // FindEntry's entry is located in shown.entries, and ChoiceAt turns that index into
            // the stored choice.
            const auto at = std::find(shown.entries.begin(), shown.entries.end(), *entry);
            preset.settings.choices[static_cast<size_t>(kind)] =
                catalogue::ChoiceAt(shown, static_cast<int>(at - shown.entries.begin()));
        }
    }

    if (const json::Value* deinterlace = json::find(*root, "deinterlace")) {
        if (!deinterlace->string())
            return fail(wrongKind("deinterlace", "文本（auto、on 或 off）", *deinterlace));
        const auto mode = DeinterlaceOfWord(*deinterlace->string());
        if (!mode)
            return fail(fieldError("deinterlace", "应为 auto、on 或 off"));
        preset.deinterlace = *mode;
    }

    // The same check a conversion makes: what is read here converts.
    try {
        (void)catalogue::ResolvePreset(preset.settings);
    } catch (const std::exception& e) {
        // Any exception from ResolvePreset, whichever list caused it, is reported against choices
        // with its own text appended.
        return fail(fieldError("choices", std::string("与预设不符：") + e.what()));
    }

    // Unknown top-level members are gathered only after every check has passed, in file order.
    for (const auto& member : *root) {
        if (std::find_if(std::begin(kKnownFields), std::end(kKnownFields),
                         [&member](const char* k) { return member.first == k; }) == std::end(kKnownFields))
            preset.unknownFields.push_back(member);
    }
    read.preset = std::move(preset);
    return read;
}

void ApplyUserPreset(const UserPreset& preset, Job& job)
{
    // Name, description and the unknown fields and choices stay with the preset; the job gets only
    // the settings and deinterlace mode.
    job.settings = preset.settings;
    job.deinterlace = preset.deinterlace;
}

UserPreset UserPresetOfJob(const Job& job, std::string name, std::string description)
{
    UserPreset preset;
    preset.name = std::move(name);
    preset.description = std::move(description);
    preset.settings = job.settings;
    preset.deinterlace = job.deinterlace;
    return preset;
}

std::string UserPresetFileName(std::string_view name)
{
    std::string file;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Each such byte becomes % and two hex digits, so "a/b" is stored as "a%2Fb.json".
        // Escaping % itself keeps two names from mapping to one file. Bytes from 0x80 up pass
        // unchanged, and no file name starts with a dot.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '%' || c == '\\' || (i == 0 && c == '.')) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        } else {
            file += static_cast<char>(c);
        }
    }
    return file + ".json";
}

} // namespace zemlo::jobs
