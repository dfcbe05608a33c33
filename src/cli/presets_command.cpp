// zemlo-cli presets: the user's own presets (我的预设), the same ones the window keeps.

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/preset_rows.h"
#include "cli/terminal_text.h"
#include "cli/user_preset_lookup.h"

#include "catalogue/preset_choices.h"
#include "catalogue/tables.h"
#include "catalogue/typed_entries.h"
#include "jobs/deinterlace_choice.h"
#include "jobs/user_preset_store.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace zemlo::cli {

namespace {

using catalogue::OptionKind;

// Indexed by static_cast<int>(kind), so the order of these names must follow the OptionKind
// values; they serve both as the shown --flags and as the JSON keys.
constexpr const char* kFlagOfKind[] = {"resolution", "video-bitrate", "frame-rate", "audio-bitrate", "sample-rate", "aspect"};

// True only when all the bytes were accepted; a short write, such as to a closed pipe while
// SIGPIPE is ignored, gives false.
bool put(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// The flush makes a failure of buffered output count as well; a failed earlier write or a failed
// flush both give kExitFailed.
int finish(bool written)
{
    return written && std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int failed(const std::string& message)
{
    std::fprintf(stderr, "zemlo-cli presets: %s\n", message.c_str());
    return kExitFailed;
}

// Empty when the preset's base code is not in the catalogue.
std::string baseTitle(int code)
{
    const catalogue::PresetRecord* record = catalogue::findPreset(code);
    return record ? std::string(record->title) : std::string();
}

// Only kinds that have a choice appear under "choices", keyed by flag name with the entry's plain
// text; a preset with only a resolution chosen gives {"resolution":"1280x720"}.
std::string presetJson(const jobs::UserPreset& p)
{
    std::string choices = "{";
    bool first = true;
    // first decides whether a comma goes before the next member.
    for (const OptionKind kind : catalogue::kAllOptionKinds) {
        if (const auto& choice = p.settings.choices[static_cast<size_t>(kind)]) {
            choices += (first ? "" : ",") + jsonString(kFlagOfKind[static_cast<int>(kind)]) + ":" +
                       jsonString(catalogue::PlainEntryText(kind, *choice));
            first = false;
        }
    }
    choices += "}";
    return "{" + jsonString("name") + ":" + jsonString(p.name) + "," + jsonString("description") + ":" +
           jsonString(p.description) + "," + jsonString("base") + ":" + std::to_string(p.settings.presetCode) + "," +
           jsonString("base_title") + ":" + jsonString(baseTitle(p.settings.presetCode)) + "," +
           jsonString("choices") + ":" + choices + "," + jsonString("deinterlace") + ":" +
           jsonString(jobs::DeinterlaceWord(p.deinterlace)) + "}";
}

int list(const jobs::UserPresetStore& store, const CommandLine& line)
{
    bool ok = true;
    // --names prints the bare names, one per line, and is checked before --json; once a write
    // fails, the && skips every later write.
    if (line.has("names")) {
        for (const jobs::UserPreset& p : store.presets())
            ok = ok && put(p.name + "\n");
        return finish(ok);
    }
    if (line.has("json")) {
        std::string out = "[";
        for (size_t i = 0; i < store.presets().size(); ++i)
            out += (i ? "," : "") + presetJson(store.presets()[i]);
        return finish(put(out + "]\n"));
    }
    // Problems the store met while loading are printed only for the table form, so the --names and
    // --json output stays as it is.
    for (const std::string& problem : store.problems())
        std::fprintf(stderr, "zemlo-cli presets: %s\n", problem.c_str());
    // An empty store is not an error: the message goes to standard error and the exit is success.
    if (store.presets().empty()) {
        std::fprintf(stderr, "zemlo-cli presets: you have no presets yet (in %s)\n", store.folder().c_str());
        return kExitOk;
    }
    // The name column is as wide as the widest display width among the header and all names, so
    // the base column lines up.
    int width = displayWidth("name");
    for (const jobs::UserPreset& p : store.presets())
        width = std::max(width, displayWidth(p.name));
    ok = put(padToWidth("name", width) + "  base  description\n");
    for (const jobs::UserPreset& p : store.presets()) {
        // Without a description of its own, the base preset's title fills the column.
        const std::string description = p.description.empty() ? baseTitle(p.settings.presetCode) : p.description;
        // The base code is padded to 4 columns so that it sits under the "base" header.
        ok = ok && put(padToWidth(p.name, width) + "  " + padToWidth(std::to_string(p.settings.presetCode), 4) + "  " +
                       description + "\n");
    }
    return finish(ok);
}

int show(const jobs::UserPreset& p, bool json)
{
    if (json)
        return finish(put(presetJson(p) + "\n"));
    std::string text = p.name + "\n";
    if (!p.description.empty())
        text += p.description + "\n";
    // The labels are padded to 18 columns, the same width as the fixed "--deinterlace     " label
    // below.
    text += "\nbase              " + std::to_string(p.settings.presetCode) + "  " + baseTitle(p.settings.presetCode) + "\n";
    for (const OptionKind kind : catalogue::kAllOptionKinds) {
        if (const auto& choice = p.settings.choices[static_cast<size_t>(kind)])
            text += padToWidth(std::string("--") + kFlagOfKind[static_cast<int>(kind)], 18) +
                    catalogue::PlainEntryText(kind, *choice) + " (" + *choice + ")\n";
    }
    text += "--deinterlace     " + std::string(jobs::DeinterlaceWord(p.deinterlace)) + "\n";
    return finish(put(text));
}

} // namespace

int runPresetsCommand(const std::vector<std::string>& args)
{
    // When readCommand has already answered, for example with help or a usage error, its status is
    // returned unchanged.
    const ReadCommand read = readCommand("presets", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    const CommandLine& line = read.line;
    if (line.operands.empty())
        return usageError(command, "what to do? list, show, export, import or delete");
    const std::string action = line.operands.front();
    const std::vector<std::string> rest(line.operands.begin() + 1, line.operands.end());
    jobs::UserPresetStore store;

    // Returns either an exit status to hand straight back, after a usage or lookup failure, or the
    // preset that was found; callers test for the int first.
    const auto onePreset = [&](const char* what) -> std::variant<int, const jobs::UserPreset*> {
        if (rest.empty())
            return usageError(command, std::string("which preset? presets ") + what + " NAME");
        const PresetLookup lookup = lookUpUserPreset(store, rest.front());
        if (!lookup.preset)
            return failed(lookup.error);
        return lookup.preset;
    };

    if (action == "list") {
        if (!rest.empty())
            return usageError(command, "presets list takes no NAME");
        return list(store, line);
    }
    if (action == "show") {
        if (rest.size() > 1)
            return usageError(command, "presets show takes one NAME");
        const auto found = onePreset("show");
        if (const int* status = std::get_if<int>(&found))
            return *status;
        return show(*std::get<const jobs::UserPreset*>(found), line.has("json"));
    }
    if (action == "export") {
        if (rest.size() > 2)
            return usageError(command, "presets export takes a NAME and a FILE");
        const auto found = onePreset("export");
        if (const int* status = std::get_if<int>(&found))
            return *status;
        const jobs::UserPreset& p = *std::get<const jobs::UserPreset*>(found);
        // Without FILE, or with "-", the preset's text goes to standard output.
        if (rest.size() < 2 || rest[1] == "-")
            return finish(put(jobs::UserPresetText(p)));
        std::string error;
        if (!store.exportTo(p.name, rest[1], &error))
            return failed(error);
        return kExitOk;
    }
    if (action == "import") {
        if (rest.size() != 1)
            return usageError(command, "presets import takes one FILE");
        // Without --name, an empty string is passed to the store.
        const std::string newName = line.value("name").value_or("");
        const jobs::UserPresetStore::Imported imported =
            rest.front() == "-" ? [&] {
                std::string text;
                char buffer[8192];
                size_t n = 0;
                while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0 && text.size() <= jobs::kUserPresetMaxFileBytes)
                    text.append(buffer, n);
                return store.importText(text, line.has("replace"), newName);
            }()
                                : store.importFile(rest.front(), line.has("replace"), newName);
        // When the name is already taken, the message adds both ways out, --replace and --name.
        if (!imported.ok)
            return failed(rest.front() + ": " + imported.error +
                          (imported.nameTaken ? " (--replace replaces it, --name NEW keeps both)" : ""));
        std::printf("imported \"%s\"\n", imported.name.c_str());
        return finish(true);
    }
    if (action == "delete") {
        if (rest.empty())
            return usageError(command, "which preset? presets delete NAME...");
        int status = kExitOk;
        // Every name is tried even after a failure, and the exit status is failed if any removal
        // failed.
        for (const std::string& name : rest) {
            // Only the exact name: a prefix is no way to say which preset to lose.
            std::string error;
            if (!store.remove(name, &error))
                status = failed(error);
        }
        return status;
    }
    return usageError(command, "unknown action \"" + action + "\": list, show, export, import or delete");
}

} // namespace zemlo::cli
