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

// The preset's parameters as the current settings hold them right after applying it.
std::string paramsJson(const catalogue::CurrentSettings& s, const catalogue::PresetParameters& p)
{
    std::string out = "{";
    out += field("ext", jsonString(p.ext)) + ",";
    out += field("file_ext", jsonString(s.Video_FileExt)) + ",";
    out += field("video_codec", jsonString(s.Video_VideoCodec)) + ",";
    out += field("video_tag", jsonString(s.Video_VideoTag)) + ",";
    out += field("frame_size", jsonString(s.Video_FrameSize)) + ",";
    out += field("frame_rate", jsonString(s.Video_FrameRate)) + ",";
    out += field("aspect", jsonString(s.Video_FrameAspectRatio)) + ",";
    out += field("video_bitrate", std::to_string(s.Video_VideoBitrate)) + ",";
    out += field("audio_codec", jsonString(s.Video_AudioCodec)) + ",";
    out += field("audio_channels", jsonString(s.Video_AudioChannels)) + ",";
    out += field("audio_sample_rate", jsonString(s.Video_AudioSampleRate)) + ",";
    out += field("audio_bitrate", std::to_string(s.Video_AudioBitrate)) + ",";
    out += field("disable_video", s.Video_DisableVideo ? "true" : "false") + ",";
    out += field("target_type", jsonString(s.Video_TargetType)) + ",";
    out += field("norm_type", jsonString(s.Video_NormType));
    return out + "}";
}

std::string presetJson(catalogue::CatalogueSession& session, int categoryIndex, int presetIndex)
{
    catalogue::PresetController& controller = session.controller();
    session.presetList().setSelectedIndex(presetIndex);
    const catalogue::OfficeItem item = session.presetList().item(presetIndex);
    const int code = controller.CurrentPresetCode();

    controller.settings().Video_AddFileName = "source";
    controller.ApplyPresetData();
    const catalogue::PresetParameters* parameters = catalogue::findParameters(code);

    std::string out = "{";
    out += field("index", std::to_string(presetIndex)) + ",";
    out += field("code", std::to_string(code)) + ",";
    out += field("row_key", std::to_string(catalogue::RowPresetKey(categoryIndex, presetIndex))) + ",";
    out += field("title", jsonString(item.title)) + ",";
    out += field("caption", jsonString(item.caption)) + ",";
    out += field("title_ext", jsonString(catalogue::PresetTitleExtension(item.title))) + ",";
    out += field("params", parameters ? paramsJson(controller.settings(), *parameters) : "null") + ",";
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
    // Output names are composed but never written, so files on disk must not rename them.
    session.output().overwrite = true;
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
