/*
 * Serves two commands from the catalogue's tables. catalogue either dumps the whole catalogue as
 * one JSON object, or prints a table of the built-in preset rows and the user's presets that pass
 * the filter options and words. The JSON dump walks a CatalogueSession through every category and
 * preset and reads its six option lists. preset prints one preset by its code, either as JSON from
 * the same walk or as text followed by each option list. Every read from a session comes after the
 * category and preset it concerns have been selected.
 */
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/option_flags.h"
#include "cli/preset_rows.h"
#include "cli/terminal_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "catalogue/catalogue_session.h"
#include "catalogue/rules.h"
#include "catalogue/tables.h"
#include "catalogue/typed_entries.h"
#include "jobs/user_preset_store.h"

namespace zemlo::cli {

namespace {

using catalogue::OptionKind;

// Joins a quoted name to a value that is already JSON text, so strings must pass through
// jsonString first while numbers and nested objects go in as they are.
std::string field(std::string_view name, const std::string& jsonValue)
{
    return jsonString(name) + ":" + jsonValue;
}

// The list's entries as a JSON array of strings, with "default" set to the session's current
// index: three entries with the second current give {"entries":["a","b","c"],"default":1}.
std::string optionJson(const catalogue::OptionListModel& list)
{
    std::string entries = "[";
    const auto items = list.items();
    for (size_t i = 0; i < items.size(); ++i)
        entries += (i ? "," : "") + jsonString(items[i]);
    entries += "]";
    return "{" + field("entries", entries) + "," + field("default", std::to_string(list.currentIndex())) + "}";
}

// The preset's own parameters, with the disc target it converts for.
std::string paramsJson(const catalogue::PresetParameters& p)
{
    // Null when the code has no disc target; both disc fields then come out as empty strings
    // rather than being left out.
    const catalogue::DiscTarget* disc = catalogue::findDiscTarget(p.code);
    std::string out = "{";
    out += field("ext", jsonString(p.ext)) + ",";
    out += field("file_ext", jsonString(p.fileExt)) + ",";
    out += field("video_codec", jsonString(p.videoCodec)) + ",";
    out += field("video_tag", jsonString(p.videoTag)) + ",";
    out += field("frame_size", jsonString(p.frameSize)) + ",";
    out += field("frame_rate", jsonString(p.frameRate)) + ",";
    out += field("aspect", jsonString(p.aspect)) + ",";
    out += field("video_bitrate", std::to_string(p.videoBitrate)) + ",";
    out += field("audio_codec", jsonString(p.audioCodec)) + ",";
    out += field("audio_channels", jsonString(p.audioChannels)) + ",";
    out += field("audio_sample_rate", jsonString(p.audioSampleRate)) + ",";
    out += field("audio_bitrate", std::to_string(p.audioBitrate)) + ",";
    out += field("disable_video", p.disableVideo ? "true" : "false") + ",";
    out += field("target_type", jsonString(disc ? disc->targetType : "")) + ",";
    out += field("norm_type", jsonString(disc ? disc->normType : ""));
    return out + "}";
}

std::string presetJson(catalogue::CatalogueSession& session, int categoryIndex, int presetIndex)
{
    catalogue::PresetController& controller = session.controller();
    // The selection comes first: the code, the item and all six option lists below are read from
    // the session after it.
    session.presetList().setSelectedIndex(presetIndex);
    const catalogue::OfficeItem item = session.presetList().item(presetIndex);
    const int code = controller.CurrentPresetCode();

    // A code without parameters gives "params":null rather than an error.
    const catalogue::PresetParameters* parameters = catalogue::findParameters(code);

    std::string out = "{";
    out += field("index", std::to_string(presetIndex)) + ",";
    out += field("code", std::to_string(code)) + ",";
    out += field("row_key", std::to_string(catalogue::RowPresetKey(categoryIndex, presetIndex))) + ",";
    out += field("title", jsonString(item.title)) + ",";
    out += field("caption", jsonString(item.caption)) + ",";
    out += field("title_ext", jsonString(catalogue::PresetTitleExtension(item.title))) + ",";
    out += field("params", parameters ? paramsJson(*parameters) : "null") + ",";
    out += field("options",
                 "{" + field("resolution", optionJson(session.optionList(OptionKind::Resolution))) + "," +
                     field("video_bitrate", optionJson(session.optionList(OptionKind::VideoBitrate))) + "," +
                     field("frame_rate", optionJson(session.optionList(OptionKind::FrameRate))) + "," +
                     field("audio_bitrate", optionJson(session.optionList(OptionKind::AudioBitrate))) + "," +
                     field("sample_rate", optionJson(session.optionList(OptionKind::SampleRate))) + "," +
                     field("aspect", optionJson(session.optionList(OptionKind::Aspect))) + "}");
    return out + "}";
}

std::string catalogueJson()
{
    catalogue::CatalogueSession session;
    // A comma goes before every category whose index is not 0, so the JSON stays valid only while
    // the first category has index 0 and no later one does.
    std::string out = "{\"categories\":[";
    for (const catalogue::CategoryRecord& category : catalogue::categories()) {
        // The loop below counts and reads the preset list only after this selection, and
        // presetJson then selects each preset within it.
        session.categoryList().setSelectedIndex(category.index);
        out += category.index ? "," : "";
        out += "{" + field("index", std::to_string(category.index)) + "," +
               field("caption", jsonString(session.categoryList().item(category.index).caption)) + "," +
               field("code", std::to_string(catalogue::CategoryCode(category.index))) + ",\"presets\":[";
        for (int i = 0; i < session.presetList().count(); ++i)
            out += (i ? "," : "") + presetJson(session, category.index, i);
        out += "]}";
    }
    out += "],\"user_presets\":[";
    // User presets carry only their name, description and the code of the catalogue preset they
    // start from; their own list choices are not written.
    const jobs::UserPresetStore store;
    for (size_t i = 0; i < store.presets().size(); ++i) {
        const jobs::UserPreset& p = store.presets()[i];
        out += (i ? "," : "") + std::string("{") + field("name", jsonString(p.name)) + "," +
               field("description", jsonString(p.description)) + "," +
               field("base", std::to_string(p.settings.presetCode)) + "}";
    }
    return out + "]}";
}

// The user's presets as rows of the table after the catalogue's: the base preset's facts under
// the name, with no code of their own.
std::vector<PresetRow> userPresetRows()
{
    std::vector<PresetRow> rows;
    const jobs::UserPresetStore store;
    for (const jobs::UserPreset& p : store.presets()) {
        // A user preset whose base code has no catalogue row is left out of the table.
        const PresetRow* base = findPresetRow(p.settings.presetCode);
        if (!base)
            continue;
        PresetRow row = *base;
        // -1 marks a row with no code of its own; printTable shows it as "-".
        row.code = -1;
        row.category = std::string(catalogue::kUserPresetCategoryCaption);
        row.title = p.name;
        row.caption = p.description;
        // A resolution choice replaces the base's frame size with its plain form, e.g. "1280*720"
        // shown as "1280x720"; a base that writes no video keeps its own value.
        if (const auto& size = p.settings.choices[static_cast<size_t>(OptionKind::Resolution)]; size && !row.videoCodec.empty())
            row.videoSize = catalogue::PlainEntryText(OptionKind::Resolution, *size);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Columns padded to the widest cell shown; the title comes last and is never cut, so that a
// line stays whole for grep.
void printTable(const std::vector<const PresetRow*>& rows)
{
    // Each row gives one cell per header column, in the header's order; the width loop below
    // relies on the equal lengths.
    const std::vector<std::string> header = {"code", "category", "ext", "video", "audio", "title"};
    std::vector<std::vector<std::string>> cells;
    for (const PresetRow* row : rows)
        cells.push_back({row->code < 0 ? "-" : std::to_string(row->code), row->category, row->ext, row->videoColumn(),
                         row->audioCodec.empty() ? "-" : row->audioCodec, row->title});
    std::vector<int> widths;
    for (const std::string& h : header)
        widths.push_back(displayWidth(h));
    // Each width is the widest display width in its column, header included: "code" (4) over the
    // cells "7" and "12345" makes the column 5 wide.
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(line[i]));
    }
    // Pads every cell but the last to its column and joins them with two spaces; the title is
    // written as it is, so a long title never shifts the other columns.
    auto print = [&](const std::vector<std::string>& line) {
        std::string text;
        for (size_t i = 0; i + 1 < line.size(); ++i)
            text += padToWidth(line[i], widths[i]) + "  ";
        text += line.back() + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    };
    print(header);
    for (const auto& line : cells)
        print(line);
}

// A preset code only when the whole word is a number: "12x", " 12", "+12", an empty word and a
// number beyond int all give no code.
std::optional<int> presetCodeOf(const std::string& text)
{
    int code = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return code;
}

// "keep (保持原分辨率), 128x96, *1280x720, ..." wrapped under the option's name.
void printOptionList(const char* flag, catalogue::OptionKind kind, int code)
{
    const catalogue::ShownOptionList shown = catalogue::ShownList(code, kind);
    // Entries start in column 18, under the flag padded to that width, and lines wrap before
    // column 100.
    const int indent = 18;
    std::string text = padToWidth(std::string("--") + flag, indent);
    // A disabled list gets a single dash line instead of its entries.
    if (!shown.enabled) {
        text += "- (the preset writes no video)\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    // column counts display width, not bytes, so entries with wide characters are measured as they
    // appear.
    int column = indent;
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        const std::string& entry = shown.entries[i];
        const std::string plain = catalogue::PlainEntryText(kind, entry);
        // The entry at defaultIndex is starred; its plain form leads, with the entry's own text in
        // parentheses when the two differ, e.g. "*1280x720 (1280*720)".
        std::string item = (static_cast<int>(i) == shown.defaultIndex ? "*" : "") + plain;
        if (plain != entry)
            item += " (" + entry + ")";
        item += i + 1 < shown.entries.size() ? "," : "";
        const int width = displayWidth(item);
        // Wraps before an item that would pass column 100, counting its separating space: at
        // column 95 an item 6 wide needs 95 + 1 + 6 = 102 and moves to the next line. The first
        // item of a line never wraps, so an item wider than 82 runs past 100.
        if (column > indent && column + 1 + width > 100) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            text += " ";
            ++column;
        }
        text += item;
        column += width;
    }
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void printPreset(const PresetRow& row)
{
    std::string text = std::to_string(row.code) + "  " + row.title + "\n";
    // The caption lines up under the title: the code's digits plus two spaces, e.g. 6 spaces for
    // code 1234.
    text += std::string(std::to_string(row.code).size() + 2, ' ') + row.caption + "\n\n";
    text += "category          " + row.category + "\n";
    text += "writes            ." + row.ext + ": ";
    if (!row.videoCodec.empty())
        text += "video " + row.videoColumn() + (row.audioCodec.empty() ? "" : ", ");
    if (!row.audioCodec.empty())
        text += "audio " + row.audioCodec;
    text += "\n\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // One option list per flag, in the order of kOptionFlags.
    for (const OptionFlag& option : kOptionFlags)
        printOptionList(option.flag, option.kind, row.code);
}

} // namespace

int runCatalogueCommand(const std::vector<std::string>& args)
{
    const ReadCommand read = readCommand("catalogue", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    const CommandLine& line = read.line;
    PresetFilter filter;
    // An option that is absent leaves its filter field empty; the operand words filter as well.
    filter.category = line.value("category").value_or("");
    filter.ext = line.value("ext").value_or("");
    filter.codec = line.value("codec").value_or("");
    filter.words = line.operands;
    const bool filtered = !filter.category.empty() || !filter.ext.empty() || !filter.codec.empty() ||
                          !filter.words.empty();
    if (line.has("json")) {
        // --json combined with any filter is a usage error, not a filtered dump.
        if (filtered)
            return usageError(command, "--json prints the whole catalogue and takes no filter");
        const std::string json = catalogueJson();
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fputc('\n', stdout);
        // A write error that shows up at the flush makes the command fail.
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    // Built-in rows come first and the user's rows follow, so user presets are listed after the
    // catalogue's.
    std::vector<const PresetRow*> rows;
    for (const PresetRow& row : presetRows()) {
        if (matches(row, filter))
            rows.push_back(&row);
    }
    // rows holds pointers into ownRows, so ownRows must outlive printTable and must not grow while
    // those pointers are held.
    const std::vector<PresetRow> ownRows = userPresetRows();
    for (const PresetRow& row : ownRows) {
        if (matches(row, filter))
            rows.push_back(&row);
    }
    // When nothing matches, the command fails with a message on standard error instead of printing
    // an empty table.
    if (rows.empty()) {
        std::fputs("zemlo-cli catalogue: no preset matches\n", stderr);
        return kExitFailed;
    }
    printTable(rows);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int runPresetCommand(const std::vector<std::string>& args)
{
    const ReadCommand read = readCommand("preset", args);
    if (read.answered)
        return *read.answered;
    const CommandSpec& command = read.command;
    const CommandLine& line = read.line;
    // Exactly one operand is accepted; none and several get different messages.
    if (line.operands.size() != 1)
        return usageError(command, line.operands.empty() ? "which preset? give its CODE" : "give one preset CODE");
    const auto code = presetCodeOf(line.operands.front());
    const PresetRow* row = code ? findPresetRow(*code) : nullptr;
    const catalogue::PresetRecord* record = code ? catalogue::findPreset(*code) : nullptr;
    // The code must name both a table row and a catalogue record; a word that is no number also
    // ends here, quoted as it was typed.
    if (!row || !record)
        return usageError(command, "there is no preset \"" + line.operands.front() + "\" (zemlo-cli catalogue lists them)");
    if (line.has("json")) {
        // A fresh session is pointed at the preset's category first, since presetJson then selects
        // the preset inside it by index.
        catalogue::CatalogueSession session;
        session.categoryList().setSelectedIndex(record->categoryIndex);
        const std::string json = presetJson(session, record->categoryIndex, record->presetIndex);
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fputc('\n', stdout);
    } else {
        printPreset(*row);
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

} // namespace zemlo::cli
