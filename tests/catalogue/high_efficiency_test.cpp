// The high-efficiency category: its presets follow the original catalogue, and their video bit-rate
// lists offer constant quality, which reaches the output options as the encoder's own number.

#include "catalogue/preset_choices.h"
#include "catalogue/rules.h"
#include "catalogue/tables.h"
#include "catalogue/typed_entries.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zemlo::catalogue;

namespace {

// Checks the high-efficiency category against a table of its six presets, each row giving the
// extension, encoders and default quality number that resolving the preset must produce. The first
// test confirms the category is the last one and its presets trail the whole catalogue. The others
// walk each video preset's shown bit-rate list, resolve quality entries and kbps entries through
// ResolvePreset to see that each clears the other field, match typed command-line words to list
// entries, and check which codes offer hardware encoding. withVideoBitrate builds a PresetChoice
// whose only filled slot is the video bit-rate, indexed by the OptionKind's integer value.
struct ModernPreset {
    int code;
    const char* ext;
    const char* videoCodec; // "" for audio only
    const char* audioCodec;
    int defaultQuality;     // crf of "画质优先 中"; -1 for audio only
};

// Order matters: row i is compared with the i-th preset the category returns, so rows follow
// preset code order. An empty videoCodec marks the audio-only preset, which later loops skip or
// expect to disable video.
const ModernPreset kModern[] = {
    {3500, ".mp4", "libx265", "aac", 26},     {3501, ".mkv", "libx265", "libopus", 26},
    {3502, ".webm", "libvpx-vp9", "libopus", 33}, {3503, ".mkv", "libsvtav1", "libopus", 35},
    {3504, ".mp4", "libx264", "aac", 23},     {3505, ".opus", "", "libopus", -1},
};

// All other choice slots stay empty, so the resolver keeps the preset's own value for them and
// only the video bit-rate is overridden.
PresetChoice withVideoBitrate(int code, const char* text)
{
    PresetChoice choice{code, {}};
    choice.choices[static_cast<size_t>(OptionKind::VideoBitrate)] = std::string(text);
    return choice;
}

} // namespace

TEST(HighEfficiency, IsTheLastCategoryAndItsPresetsComeAfterAllOthers)
{
    // The category's index and code are separate numbers; code 34 is what gives its presets the
    // codes 3500 to 3505.
    const CategoryRecord& last = categories().back();
    EXPECT_EQ(last.index, kHighEfficiencyCategory);
    EXPECT_EQ(last.caption, "高效视频");
    EXPECT_EQ(last.code, 34);
    const auto own = presetsOfCategory(kHighEfficiencyCategory);
    ASSERT_EQ(own.size(), std::size(kModern));
    // Compares addresses, not values: the category's last preset must be the very element that
    // ends presets(), so own refers into the same storage.
    EXPECT_EQ(&own.back(), &presets().back());
    // Index 175 is the 176th preset; with the six new ones after it the catalogue holds 182, the
    // count the exhaustive choice test expects.
    EXPECT_EQ(presets()[175].code, 3103); // the original catalogue ends where it always did
    for (size_t i = 0; i < own.size(); ++i) {
        const ModernPreset& m = kModern[i];
        SCOPED_TRACE(m.code);
        EXPECT_EQ(own[i].code, m.code);
        EXPECT_EQ(PresetTitleExtension(own[i].title), m.ext);
        EXPECT_EQ(PresetOutputExtension(m.code), m.ext);
        // An empty choice array resolves the preset with every list at its default.
        const auto o = ResolvePreset({m.code, {}});
        EXPECT_EQ(o.VideoCodec, m.videoCodec);
        EXPECT_EQ(o.AudioCodec, m.audioCodec);
        // Defaults use constant quality, so VideoQuality carries the crf from the table while
        // VideoBitrate stays -1; for the audio-only preset both are -1.
        EXPECT_EQ(o.VideoQuality, m.defaultQuality);
        EXPECT_EQ(o.VideoBitrate, -1);
        // DisableVideo must be set exactly when the table's video codec is the empty string.
        EXPECT_EQ(o.DisableVideo, *m.videoCodec == '\0');
        EXPECT_FALSE(o.FrameSize.isPixels()); // never upscales: the source's size unless chosen
        EXPECT_EQ(o.FrameRate, "");
    }
}

TEST(HighEfficiency, ListsDefaultToBalancedQualityAndTheSourceSize)
{
    for (const ModernPreset& m : kModern) {
        if (!*m.videoCodec)
            continue;
        SCOPED_TRACE(m.code);
        const ShownOptionList rates = ShownList(m.code, OptionKind::VideoBitrate);
        // The three quality levels lead the list and at least one more entry must follow them.
        ASSERT_GE(rates.entries.size(), 4u);
        EXPECT_EQ(rates.entries[0], "画质优先 高");
        EXPECT_EQ(rates.entries[1], "画质优先 中");
        EXPECT_EQ(rates.entries[2], "画质优先 低");
        // Index 1 is the middle quality level, the one whose crf the table lists as each preset's
        // default.
        EXPECT_EQ(rates.defaultIndex, 1);
        EXPECT_TRUE(rates.enabled);
        const ShownOptionList sizes = ShownList(m.code, OptionKind::Resolution);
        // The resolution default is the keep-source-size entry, which agrees with FrameSize not
        // being pixels in the first test.
        EXPECT_EQ(sizes.entries[static_cast<size_t>(sizes.defaultIndex)], kKeepResolution);
    }
    // The audio-only preset shows its video bit-rate list disabled.
    const ShownOptionList opus = ShownList(3505, OptionKind::VideoBitrate);
    EXPECT_FALSE(opus.enabled);
}

TEST(HighEfficiency, QualityAndBitRateChoicesReplaceEachOther)
{
    // Each row expects exactly one of quality and bit rate to be set, the other -1. A kbps entry
    // gives bits per second: "2000 kbps" becomes 2000000, and on 3501 an 8000 kbps choice replaces
    // the crf default.
    const struct {
        int code;
        const char* choice;
        int quality;
        int bitrate;
    } cases[] = {
        {3500, "画质优先 高", 22, -1},  {3500, "画质优先 低", 30, -1},   {3502, "画质优先 高", 28, -1},
        {3502, "画质优先 低", 38, -1},  {3503, "画质优先 高", 27, -1},   {3503, "画质优先 低", 43, -1},
        {3504, "画质优先 高", 19, -1},  {3504, "画质优先 低", 27, -1},   {3504, "2000 kbps", -1, 2000000},
        {3501, "8000 kbps", -1, 8000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.choice);
        const auto o = ResolvePreset(withVideoBitrate(c.code, c.choice));
        EXPECT_EQ(o.VideoQuality, c.quality);
        EXPECT_EQ(o.VideoBitrate, c.bitrate);
    }
    // Better quality always means a lower number on every encoder's scale.
    for (const EncoderQualityScale& scale : qualityScales()) {
        // levels run high, medium, low in list order; for libx264 the cases give 19 < 23 < 27.
        EXPECT_LT(scale.levels[0], scale.levels[1]) << scale.encoder;
        EXPECT_LT(scale.levels[1], scale.levels[2]) << scale.encoder;
    }
    // An encoder without a quality scale cannot be asked for one.
    EXPECT_THROW(ResolvePreset(withVideoBitrate(1100, "画质优先 高")), std::invalid_argument);
}

TEST(HighEfficiency, QualityEntriesHavePlainWordsForTheCommandLine)
{
    const ShownOptionList rates = ShownList(3504, OptionKind::VideoBitrate);
    const struct {
        const char* typed;
        const char* entry;
    } cases[] = {
        {"quality-high", "画质优先 高"}, {"Quality-Medium", "画质优先 中"}, {"quality-low", "画质优先 低"},
        {"画质优先 低", "画质优先 低"},  {"2000k", "2000 kbps"},
    };
    for (const auto& c : cases) {
        // A match is a non-negative index into entries. The cases show the plain words match in
        // any letter case, the entry's own text matches itself, and "2000k" reaches "2000 kbps".
        const int index = MatchTypedEntry(OptionKind::VideoBitrate, rates.entries, c.typed);
        ASSERT_GE(index, 0) << c.typed;
        EXPECT_EQ(rates.entries[static_cast<size_t>(index)], c.entry) << c.typed;
    }
    // PlainEntryText maps the other way, giving the lowercase word for a quality entry.
    EXPECT_EQ(PlainEntryText(OptionKind::VideoBitrate, "画质优先 中"), "quality-medium");
    // Preset 2702 is outside this category, and the quality word finds no entry in its list.
    EXPECT_EQ(FindEntry(2702, OptionKind::VideoBitrate, "quality-high"), std::nullopt);
}

TEST(HighEfficiency, OnlyItsH264AndH265PresetsMayUseHardwareEncoding)
{
    // These three presets use libx265 or libx264.
    for (const int code : {3500, 3501, 3504})
        EXPECT_TRUE(OffersHardwareEncoding(code)) << code;
    // The VP9, AV1 and audio-only presets of the category are refused, as are codes of other
    // categories and the out-of-range 9999.
    for (const int code : {3502, 3503, 3505, 2702, 1103, 200, 9999})
        EXPECT_FALSE(OffersHardwareEncoding(code)) << code;
}
