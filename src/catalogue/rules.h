#pragma once
// Pure rules over the catalogue: preset numbering, title extensions and the values behind the
// texts of the six advanced lists.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/tables.h"
#include "media/frame_size.h"

namespace zemlo::catalogue {

// Category code of a category-list index; -1 for an index outside the list.
int CategoryCode(int categoryIndex);

// The key of the parameter and assignment tables: (category code + 1) * 100 + preset index.
int PresetCode(int categoryIndex, int presetIndex);

// The number kept in a list row: (category index + 1) * 100 + preset index.
int RowPresetKey(int categoryIndex, int presetIndex);
struct RowPresetPosition {
    int categoryIndex;
    int presetIndex;
};
// Inverse of RowPresetKey; nullopt for text that is not a key of an existing preset.
std::optional<RowPresetPosition> DecodeRowPresetKey(std::string_view key);

// True for the presets whose video may be encoded on a hardware device when the user allows it:
// the H.264 and H.265 presets of the high-efficiency category. Older presets keep their software
// encoders so that their outputs stay as they always were.
bool OffersHardwareEncoding(int presetCode);

// The output file extension named at the end of a preset title: "...(*.mp4)" -> ".mp4".
std::string PresetTitleExtension(std::string_view title);

// Replaces the extension of the last path element (from its last dot), or appends one.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// Special entries of the advanced lists.
inline constexpr std::string_view kKeepResolution = "保持原分辨率";
inline constexpr std::string_view kNoVideoResolution = "该格式无视频";
inline constexpr std::string_view kNoVideo = "无视频";
inline constexpr std::string_view kKeepFrameRate = "保持原帧速率";
inline constexpr std::string_view kAutoAudioBitrate = "自动音频比特率";
inline constexpr std::string_view kAutoSampleRate = "自动音频采样率";
inline constexpr std::string_view kKeepAspect = "保持原视频模式";
// Stands for a preset that leaves the video bit rate to the encoder; no catalogue list holds it.
inline constexpr std::string_view kAutoVideoBitrate = "自动视频比特率";

// The constant-quality entries of a video bit-rate list, best first (their level is the index).
inline constexpr std::array<std::string_view, kQualityLevelCount> kQualityEntries = {"画质优先 高", "画质优先 中",
                                                                                    "画质优先 低"};
// The level a constant-quality entry names; nullopt for any other text.
std::optional<int> VideoQualityLevelOf(std::string_view text);

// Bit rates in bits per second; -1000 for the no-video / automatic entry; nullopt when the text
// is not a "<number> kbps" entry. Video takes whole kilobits, audio allows decimals ("4.75 kbps").
std::optional<int> VideoBitrateOf(std::string_view text);
std::optional<int> AudioBitrateOf(std::string_view text);
// Empty for the keep / no-video entries, otherwise the text itself.
// The size an entry of the 视频分辨率 list stands for; nothing for a text that is no size.
std::optional<media::TFrameSize> FrameSizeOf(std::string_view text);
std::string FrameRateOf(std::string_view text);
// "4:3", "16:9", "37:20", "47:20", "" for keep / no video; nullopt for any other text.
std::optional<std::string> AspectOf(std::string_view text);
// The automatic entry gives autoValue ("AUTO" when reading choices, "" in a list change).
std::string SampleRateOf(std::string_view text, std::string_view autoValue);

// Twelve characters: two digits per list in the order resolution, video bit rate, audio bit rate,
// aspect, frame rate, sample rate. Position of a list's pair (0-based character offset).
int OptionIndexOffset(OptionKind kind);
std::string TwoDigits(int index);

} // namespace zemlo::catalogue
