/*
 * Covers the catalogue's small parsing and numbering rules. Category index and code together give
 * a preset code and a row key, and row keys decode back. An extension is cut out of a preset
 * title, and a file's extension is replaced. List texts become bit rates, sizes, rates and
 * aspects, and each list's two-digit index has a fixed place in the option-index string. Several
 * tests run the rules over every catalogue entry, so a table change that breaks a parser fails
 * here.
 */
#include "catalogue/rules.h"
#include "catalogue/tables.h"

#include <gtest/gtest.h>

using namespace zemlo::catalogue;

TEST(PresetNumbering, PresetCodeUsesCategoryCodeWhileRowKeyUsesCategoryIndex)
{
    // "WAV音频": index 20, code 30. "常用视频": index 2, code 0.
    EXPECT_EQ(CategoryCode(20), 30);
    // The cases fit preset code = (category code + 1) * 100 + preset index, so code 30 gives 3100
    // + 3. They also fit row key = (category index + 1) * 100 + preset index, so index 20 gives
    // 2100 + 3.
    EXPECT_EQ(PresetCode(20, 0), 3100);
    EXPECT_EQ(PresetCode(20, 3), 3103);
    EXPECT_EQ(RowPresetKey(20, 0), 2100);
    EXPECT_EQ(RowPresetKey(20, 3), 2103);
    EXPECT_EQ(CategoryCode(2), 0);
    EXPECT_EQ(PresetCode(2, 14), 114);
    EXPECT_EQ(RowPresetKey(2, 14), 314);
    EXPECT_EQ(PresetCode(0, 4), 1104);
    EXPECT_EQ(RowPresetKey(0, 4), 104);
    EXPECT_EQ(CategoryCode(21), 34);
    EXPECT_EQ(PresetCode(21, 5), 3505);
    EXPECT_EQ(RowPresetKey(21, 5), 2205);
    // Indexes past the last category, 21, or below zero give -1.
    EXPECT_EQ(CategoryCode(22), -1);
    EXPECT_EQ(CategoryCode(-1), -1);
}

TEST(PresetNumbering, RowKeyDecodesOnlyToExistingPresets)
{
    // Decoding reverses the row-key numbering into category and preset index, and only for presets
    // that exist.
    const auto wav = DecodeRowPresetKey("2103");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->categoryIndex, 20);
    EXPECT_EQ(wav->presetIndex, 3);
    const auto common = DecodeRowPresetKey("314");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->categoryIndex, 2);
    EXPECT_EQ(common->presetIndex, 14);
    const auto modern = DecodeRowPresetKey("2205");
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->categoryIndex, 21);
    EXPECT_EQ(modern->presetIndex, 5);
    // Rejected keys are empty or non-numeric text, keys below the first category, keys one past a
    // category's last preset (2104, 2206), keys past the last category (2300) and negative keys.
    for (const char* bad : {"", "abc", "99", "2104", "2206", "2300", "105", "-100"})
        EXPECT_FALSE(DecodeRowPresetKey(bad)) << bad;
}

TEST(TitleExtension, TakesTheFourCharactersBeforeTheLastOne)
{
    // The cases show five-character extensions come back whole, a trailing space after the bracket
    // is tolerated and an empty title gives an empty result.
    const struct {
        const char* title;
        const char* ext;
    } cases[] = {
        {"MP4机播放的MP4视频格式(*.mp4)", ".mp4"},
        {"FLAC-音频格式(*.flac)", ".flac"},
        {"AIFF - 音频交换文件格式(*.aiff)", ".aiff"},
        {"RM - REAL视频格式(*.rm)", ".rm"},
        {"RA - RealAudio音频格式(*.ra)", ".ra"},
        {"某视频(*.mpeg)", ".mpeg"},
        {"VP9 WebM网页视频(*.webm)", ".webm"},
        {"Opus高效音频(*.opus)", ".opus"},
        {"某音频(*.alac) ", ".alac"},
        {"VOB  - DVD视频格式(*.vob)", ".vob"},
        {"iPad MPEG-4视频格式 XviD编码 (*.mp4)", ".mp4"},
        {"智能手机标准MP4视频(*.mp4)", ".mp4"}, // 3200: the title says .mp4 though its files are .avi
        {"x)", "x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresetTitleExtension(c.title), c.ext) << c.title;
}

TEST(TitleExtension, EveryCatalogueTitleNamesADotExtension)
{
    for (const PresetRecord& p : presets()) {
        const std::string ext = PresetTitleExtension(p.title);
        ASSERT_FALSE(ext.empty()) << p.code;
        EXPECT_EQ(ext[0], '.') << p.code;
        // The extension must appear in the title as "(*ext)", so it comes from that bracket.
        EXPECT_NE(std::string(p.title).find("(*" + ext + ")"), std::string::npos) << p.code;
    }
}

TEST(FileExtension, ReplacesOrAppendsOnTheLastPathElementOnly)
{
    // "movie.part.avi" keeps ".part": only the text after the last dot of the final path element
    // is replaced, and "v1.0" in a directory name is never taken as an extension.
    EXPECT_EQ(ChangeFileExt("movie.avi", ".mp3"), "movie.mp3");
    EXPECT_EQ(ChangeFileExt("movie.part.avi", ".flac"), "movie.part.flac");
    EXPECT_EQ(ChangeFileExt("movie", ".mp4"), "movie.mp4");
    EXPECT_EQ(ChangeFileExt("/home/u/v1.0/movie", ".mp4"), "/home/u/v1.0/movie.mp4");
    EXPECT_EQ(ChangeFileExt("/home/u/视频/片.avi", ".mkv"), "/home/u/视频/片.mkv");
}

TEST(ListValues, BitRateTexts)
{
    // kbps texts are multiplied by 1000. Audio keeps decimals, so 4.75 gives 4750, while video
    // takes whole numbers only. Each marker text parses only for its own kind, to -1000.
    const struct {
        const char* text;
        std::optional<int> video;
        std::optional<int> audio;
    } cases[] = {
        {"816 kbps", 816000, 816000},
        {"116 kbps", 116000, 116000},
        {"4.75 kbps", std::nullopt, 4750},
        {"5.15 kbps", std::nullopt, 5150},
        {"5.9 kbps", std::nullopt, 5900},
        {"7.95 kbps", std::nullopt, 7950},
        {"12.2 kbps", std::nullopt, 12200},
        {"无视频", -1000, std::nullopt},
        {"自动音频比特率", std::nullopt, -1000},
        {"kbps", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"12x kbps", std::nullopt, std::nullopt},
        {"9999999 kbps", std::nullopt, std::nullopt}, // would overflow 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoBitrateOf(c.text), c.video) << c.text;
        EXPECT_EQ(AudioBitrateOf(c.text), c.audio) << c.text;
    }
}

TEST(ListValues, EveryCatalogueBitRateEntryParses)
{
    for (const ValueList& list : valueLists(OptionKind::VideoBitrate))
        for (const std::string_view entry : list.entries)
            EXPECT_TRUE(VideoBitrateOf(entry) || VideoQualityLevelOf(entry)) << entry;
    for (const ValueList& list : valueLists(OptionKind::AudioBitrate))
        for (const std::string_view entry : list.entries) {
            const auto value = AudioBitrateOf(entry);
            ASSERT_TRUE(value) << entry;
            // Catalogue audio lists hold only real positive rates, never the -1000 auto marker.
            EXPECT_GT(*value, 0) << entry;
        }
}

TEST(ListValues, SpecialEntriesMapToEmptyOrMarkers)
{
    EXPECT_EQ(FrameSizeOf("保持原分辨率"), zemlo::media::TFrameSize::keep());
    EXPECT_EQ(FrameSizeOf("该格式无视频"), zemlo::media::TFrameSize::noVideo());
    EXPECT_EQ(FrameSizeOf("1920*1200"), zemlo::media::TFrameSize::pixels(1920, 1200));
    EXPECT_EQ(FrameRateOf("保持原帧速率"), "");
    EXPECT_EQ(FrameRateOf("无视频"), "");
    EXPECT_EQ(FrameRateOf("12"), "12");
    // For the auto entry SampleRateOf returns its second argument, so the caller picks the marker
    // text, AUTO or empty.
    EXPECT_EQ(SampleRateOf("自动音频采样率", "AUTO"), "AUTO");
    EXPECT_EQ(SampleRateOf("自动音频采样率", ""), "");
    EXPECT_EQ(SampleRateOf("44100", "AUTO"), "44100");
    EXPECT_EQ(AspectOf("保持原视频模式"), "");
    EXPECT_EQ(AspectOf("无视频"), "");
    EXPECT_EQ(AspectOf("普通视频4:3模式"), "4:3");
    EXPECT_EQ(AspectOf("宽屏视频16:9模式"), "16:9");
    EXPECT_EQ(AspectOf("宽屏视频37:20模式"), "37:20");
    EXPECT_EQ(AspectOf("宽屏视频47:20模式"), "47:20");
    // Only the entry wording is accepted; a bare ratio gives nullopt.
    EXPECT_EQ(AspectOf("16:9"), std::nullopt);
}

TEST(ListValues, OptionIndexStringPositions)
{
    // Each list takes two digits, so the offsets step by 2 in the order resolution, video
    // bit-rate, audio bit-rate, aspect, frame rate, sample rate.
    EXPECT_EQ(OptionIndexOffset(OptionKind::Resolution), 0);
    EXPECT_EQ(OptionIndexOffset(OptionKind::VideoBitrate), 2);
    EXPECT_EQ(OptionIndexOffset(OptionKind::AudioBitrate), 4);
    EXPECT_EQ(OptionIndexOffset(OptionKind::Aspect), 6);
    EXPECT_EQ(OptionIndexOffset(OptionKind::FrameRate), 8);
    EXPECT_EQ(OptionIndexOffset(OptionKind::SampleRate), 10);
    // TwoDigits zero-pads single digits to fill the fixed two-character slots.
    EXPECT_EQ(TwoDigits(4), "04");
    EXPECT_EQ(TwoDigits(25), "25");
}
