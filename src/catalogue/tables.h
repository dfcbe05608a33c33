#pragma once
// The fixed catalogue: categories, presets, option value lists, the per-preset list assignments
// and the per-preset conversion parameters. One table per kind of fact, all joined by preset code.

#include <array>
#include <span>
#include <string_view>

namespace zemlo::catalogue {

struct CategoryRecord {
    int index;              // position in the category list
    std::string_view caption;
    int code;               // image index of the category; high part of the preset code
    int presetCount;
};

struct PresetRecord {
    int code;               // (category code + 1) * 100 + preset index
    int categoryIndex;
    int presetIndex;
    std::string_view title;
    std::string_view caption;
};

// "高效视频": constant-quality H.264/H.265/VP9/AV1 and Opus, after the original 21 categories.
inline constexpr int kHighEfficiencyCategory = 21;

// "我的预设": the user's own presets, after the catalogue's categories in the category list. It is
// no category of these tables; its presets come from the user (preset_controller.h).
inline constexpr int kUserPresetCategory = 22;
inline constexpr std::string_view kUserPresetCategoryCaption = "我的预设";

// The six advanced lists, in screen order.
enum class OptionKind { Resolution = 0, VideoBitrate, FrameRate, AudioBitrate, SampleRate, Aspect };
inline constexpr int kOptionKindCount = 6;
inline constexpr std::array<OptionKind, kOptionKindCount> kAllOptionKinds = {
    OptionKind::Resolution, OptionKind::VideoBitrate, OptionKind::FrameRate,
    OptionKind::AudioBitrate, OptionKind::SampleRate, OptionKind::Aspect};

// One of the named value lists: R1..R20, V1..V27, F1..F7, A1..A5, S1..S6, Z1..Z3.
struct ValueList {
    std::string_view name;
    std::span<const std::string_view> entries;
};

struct ListChoice {
    int list;               // number of the value list of that kind, from 1 (R10 -> 10)
    int defaultIndex;
};

struct OptionAssignment {
    int code;
    std::array<ListChoice, kOptionKindCount> lists; // indexed by OptionKind
};

// Texts are stored exactly as they go into the current settings; "" stands for a dash.
struct PresetParameters {
    int code;
    std::string_view ext;        // extension of the composed output file name
    std::string_view fileExt;    // extension recorded for the row (Video_FileExt)
    std::string_view videoCodec;
    std::string_view videoTag;
    std::string_view frameSize;
    std::string_view frameRate;
    std::string_view aspect;
    int videoBitrate;            // bit/s; -1 not set, -1000 no explicit value
    std::string_view audioCodec;
    std::string_view audioChannels;
    std::string_view audioSampleRate;
    int audioBitrate;
    bool disableVideo;
};

// A preset whose video is made at a constant quality unless a bit rate is chosen.
struct QualityDefault {
    int code;
    int level; // index into EncoderQualityScale::levels
};

inline constexpr int kQualityLevelCount = 3;

// An encoder's constant-quality number (crf) for each level, best first.
struct EncoderQualityScale {
    std::string_view encoder;
    std::array<int, kQualityLevelCount> levels;
};

struct DiscTarget {
    int code;
    std::string_view targetType; // "vcd", "svcd", "dvd"
    std::string_view normType;   // "PAL", "NTSC"
};

// Category list order.
std::span<const CategoryRecord> categories();
// Category-list order, then preset-index order.
std::span<const PresetRecord> presets();
std::span<const ValueList> valueLists(OptionKind kind);
std::span<const OptionAssignment> assignments();
std::span<const PresetParameters> parameterTable();
std::span<const DiscTarget> discTargets();
std::span<const QualityDefault> qualityDefaults();
std::span<const EncoderQualityScale> qualityScales();

// Lookups; nullptr / empty when absent.
const CategoryRecord* findCategory(int categoryIndex);
const PresetRecord* findPreset(int code);
const OptionAssignment* findAssignment(int code);
const PresetParameters* findParameters(int code);
const DiscTarget* findDiscTarget(int code);
const ValueList* findValueList(OptionKind kind, int number);
const QualityDefault* findQualityDefault(int code);
const EncoderQualityScale* findQualityScale(std::string_view encoder);

// The presets of one category in preset-index order.
std::span<const PresetRecord> presetsOfCategory(int categoryIndex);

} // namespace zemlo::catalogue
