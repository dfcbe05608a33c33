#include "cli/commands.h"
#include "cli/json_text.h"

#include <cstdio>
#include <string>

#include "catalogue/catalogue_session.h"
#include "catalogue/rules.h"
#include "catalogue/tables.h"

namespace zemlo::cli {

namespace {

using catalogue::OptionKind;

const char* const kCatalogueUsage =
    "usage: zemlo-cli catalogue [--json]\n"
    "  prints every output category and preset; with --json the whole catalogue as one JSON object\n";

std::string field(std::string_view name, const std::string& jsonValue)
{
    return jsonString(name) + ":" + jsonValue;
}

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
    session.presetList().setSelectedIndex(presetIndex);
    const catalogue::OfficeItem item = session.presetList().item(presetIndex);
    const int code = controller.CurrentPresetCode();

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
    std::string out = "{\"categories\":[";
    for (const catalogue::CategoryRecord& category : catalogue::categories()) {
        session.categoryList().setSelectedIndex(category.index);
        out += category.index ? "," : "";
        out += "{" + field("index", std::to_string(category.index)) + "," +
               field("caption", jsonString(session.categoryList().item(category.index).caption)) + "," +
               field("code", std::to_string(catalogue::CategoryCode(category.index))) + ",\"presets\":[";
        for (int i = 0; i < session.presetList().count(); ++i)
            out += (i ? "," : "") + presetJson(session, category.index, i);
        out += "]}";
    }
    return out + "]}";
}

void printTable()
{
    for (const catalogue::CategoryRecord& category : catalogue::categories()) {
        std::printf("%s (%d)\n", std::string(category.caption).c_str(), category.code);
        for (const catalogue::PresetRecord& preset : catalogue::presetsOfCategory(category.index))
            std::printf("  %4d  %s\n", preset.code, std::string(preset.title).c_str());
    }
}

} // namespace

int runCatalogueCommand(const std::vector<std::string>& args)
{
    if (args.empty()) {
        printTable();
        return 0;
    }
    if (args.size() == 1 && args[0] == "--json") {
        const std::string json = catalogueJson();
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kCatalogueUsage, stdout);
        return 0;
    }
    std::fputs(kCatalogueUsage, stderr);
    return 2;
}

} // namespace zemlo::cli
