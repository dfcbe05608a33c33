/*
 * Plans output file names from a source path alone. NamePatternProblem checks a pattern once;
 * FieldsOf gathers the source's stem, the preset's title and code, the modification day and the
 * batch place; ExpandNamePattern fills those into the pattern. PlannedOutputName adds the preset's
 * extension, or uses DefaultOutputName when the pattern is only the source name. When the tree is
 * kept, it puts in front the source's folder relative to the job's base folder, taken from
 * RelativeFolder. The expansion relies on each '{' having a '}' after it, which the check ensures.
 */
#include "jobs/output_naming.h"

#include "catalogue/preset_choices.h"
#include "catalogue/tables.h"
#include "jobs/job.h"
#include "jobs/job_resolution.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

namespace zemlo::jobs {

namespace {

namespace fs = std::filesystem;

// The only field names NamePatternProblem accepts between braces; ExpandNamePattern has one branch
// for each.
constexpr const char* kFields[] = {"name", "preset", "code", "date", "n"};

std::string stemOf(const std::string& source)
{
    // Takes the part after the last '/', then drops from the last '.'; a dot at the very start is
    // kept, so "/v/.hidden" gives ".hidden" and "/v/a.b.mkv" gives "a.b".
    const size_t slash = source.find_last_of('/');
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

std::string sourceDay(const std::string& source)
{
    struct stat info {};
    // Falls back to the current time when stat fails, for example for a source that is gone, so
    // {date} still gets a day.
    std::time_t when = std::time(nullptr);
    if (::stat(source.c_str(), &info) == 0)
        when = info.st_mtime;
    std::tm local {};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A field's text as one file name's part: no folder separators, no control characters.
std::string fileSafe(std::string text)
{
    // Replaces each '/', each byte below 0x20 and DEL with '_'; bytes from 0x80 up are left as
    // they are, so UTF-8 names keep their characters.
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    return text;
}

} // namespace

std::optional<std::string> NamePatternProblem(const std::string& pattern)
{
    const std::string known = "{name}, {preset}, {code}, {date} and {n}";
    if (pattern.empty())
        return std::nullopt; // the source's own name
    if (pattern.find('/') != std::string::npos)
        return "the name pattern \"" + pattern + "\" holds a \"/\": it names a file, not a folder";
    // literal gathers the text outside fields with doubled braces folded to one, so the final
    // check can tell whether a field-free pattern would name nothing.
    bool fieldSeen = false;
    std::string literal;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Doubled braces are tested before single ones, so "{{name}}" is the literal text
        // "{name}", not a field.
        if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
            literal += '{';
            ++i;
            continue;
        }
        if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            literal += '}';
            ++i;
            continue;
        }
        if (c == '}')
            return "the name pattern \"" + pattern + "\" has a \"}\" that closes nothing (\"}}\" writes one)";
        if (c != '{') {
            literal += c;
            continue;
        }
        // The field runs to the first '}' after the '{', so "{na{me}" names the field "na{me" and
        // is rejected as unknown.
        const size_t close = pattern.find('}', i);
        if (close == std::string::npos)
            return "the name pattern \"" + pattern + "\" has a \"{\" that is never closed (\"{{\" writes one)";
        const std::string field = pattern.substr(i + 1, close - i - 1);
        bool found = false;
        for (const char* k : kFields)
            found = found || field == k;
        if (!found)
            return "the name pattern \"" + pattern + "\" has an unknown field {" + field + "}; it takes " + known;
        fieldSeen = true;
        // i lands on the '}', and the loop's ++i steps past it.
        i = close;
    }
    // A pattern with any field is accepted here; ExpandNamePattern prefixes '_' if the expansion
    // comes out empty, "." or "..".
    if (!fieldSeen && (literal.empty() || literal == "." || literal == ".."))
        return "the name pattern \"" + pattern + "\" names no file";
    return std::nullopt;
}

std::string ExpandNamePattern(const std::string& pattern, const NameFields& fields)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        const size_t close = pattern.find('}', i);
        const std::string field = pattern.substr(i + 1, close - i - 1);
        // Only name and preset pass through fileSafe; code and n are written as decimal digits and
        // date as the formatted day.
        if (field == "name")
            out += fileSafe(fields.name);
        else if (field == "preset")
            out += fileSafe(fields.preset);
        else if (field == "code")
            out += std::to_string(fields.code);
        else if (field == "date")
            out += fields.date;
        else if (field == "n")
            out += std::to_string(fields.n);
        i = close;
    }
    // "." and ".." are the folder itself and its parent, never a new file.
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

NameFields FieldsOf(const std::string& source, int presetCode, int n)
{
    NameFields fields;
    fields.name = stemOf(source);
    fields.code = presetCode;
    // An unknown preset code leaves preset empty.
    if (const catalogue::PresetRecord* preset = catalogue::findPreset(presetCode)) {
        std::string title(preset->title);
        // Cuts at the last "(*.", so "MP4 video (*.mp4)" becomes "MP4 video " with its trailing
        // space; a title that starts with "(*." is kept whole.
        const size_t open = title.rfind("(*.");
        if (open != std::string::npos && open > 0)
            title.resize(open);
        fields.preset = title;
    }
    fields.date = sourceDay(source);
    fields.n = n;
    return fields;
}

std::optional<std::string> RelativeFolder(const std::string& source, const std::string& base)
{
    std::error_code ec;
    // Both paths are normalised lexically, without reading the disk. Example: source
    // "/m/a/b/x.mkv" with base "/m" gives "a/b/"; a source directly in "/m" gives ""; a source in
    // "/n" gives "../n" and so nullopt.
    const fs::path folder = fs::absolute(fs::path(source), ec).lexically_normal().parent_path();
    // An empty base is taken as the current folder.
    const fs::path top = fs::absolute(fs::path(base.empty() ? "." : base), ec).lexically_normal();
    const fs::path relative = folder.lexically_relative(top);
    if (relative.empty())
        return std::nullopt;
    const std::string text = relative.string();
    if (text == ".")
        return std::string();
    if (text == ".." || text.starts_with("../"))
        return std::nullopt;
    return text + "/";
}

std::optional<std::string> PlannedOutputName(const Job& job, const NamingChoices& naming, int n, std::string* problem)
{
    const int code = job.settings.presetCode;
    // A non-plain pattern never writes its own extension: "{name}_{code}" on "clip.mov" with code
    // 12 expands to "clip_12", and the preset's extension is appended.
    std::string name = naming.plainName() ? DefaultOutputName(job.source, code)
                                          : ExpandNamePattern(naming.pattern, FieldsOf(job.source, code, n)) +
                                                catalogue::PresetOutputExtension(code);
    // Without keepTree, or for a job with no base folder, the name stays flat.
    if (!naming.keepTree || job.baseFolder.empty())
        return name;
    const std::optional<std::string> folder = RelativeFolder(job.source, job.baseFolder);
    // problem is filled only when the caller passed somewhere to put it.
    if (!folder) {
        if (problem)
            *problem = "\"" + job.source + "\" is not below \"" + job.baseFolder + "\", so its folder cannot be kept";
        return std::nullopt;
    }
    return *folder + name;
}

} // namespace zemlo::jobs
