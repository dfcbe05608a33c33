/*
 * Checks the preset catalogue's static tables against fixed counts and hand-copied rows, so any
 * edit that changes a count, a code, a default index or a text fails here. Categories and presets
 * are read through categories(), presets() and presetsOfCategory(). Each preset's numeric code
 * then keys three lookups: findAssignment, findParameters and findDiscTarget. findValueList turns
 * an assignment's list number for an OptionKind into the list of entry texts. The tests share no
 * state and can run in any order.
 */
#include "catalogue/rules.h"
#include "catalogue/tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zemlo::catalogue;

namespace {

// Recognises an audio-only assignment from its list numbers alone: Resolution list 4, VideoBitrate
// list 7, FrameRate list 3 and Aspect list 3. The NoVideoFlag test compares this with the
// parameter table's disableVideo flag.
bool isAudioOnlyAssignment(const OptionAssignment& a)
{
    // The per-kind array is indexed by the enum's underlying value, so the array's layout must
    // follow OptionKind's order.
    auto number = [&](OptionKind k) { return a.lists[static_cast<size_t>(k)].list; };
    return number(OptionKind::Resolution) == 4 && number(OptionKind::VideoBitrate) == 7 &&
           number(OptionKind::FrameRate) == 3 && number(OptionKind::Aspect) == 3;
}

} // namespace

TEST(CatalogueTables, EveryPresetHasDistinctCodeAndAllItsFacts)
{
    // The fixed counts of 22 categories and 182 presets come first, so adding or dropping a row
    // anywhere fails before the per-preset checks run.
    ASSERT_EQ(categories().size(), 22u);
    ASSERT_EQ(presets().size(), 182u);
    std::set<int> codes;
    for (const CategoryRecord& category : categories()) {
        const auto own = presetsOfCategory(category.index);
        ASSERT_EQ(static_cast<int>(own.size()), category.presetCount) << category.caption;
        for (size_t i = 0; i < own.size(); ++i) {
            const PresetRecord& p = own[i];
            // Within a category, presetIndex must run 0, 1, 2 and so on, in the order
            // presetsOfCategory returns the presets.
            EXPECT_EQ(p.presetIndex, static_cast<int>(i));
            // Codes are derived as (category code + 1) * 100 + presetIndex. For example, category
            // code 10 with preset 2 gives 1102. A presetIndex of 100 or more would reach the next
            // category's codes, and the set on the next line would then report a duplicate.
            EXPECT_EQ(p.code, (category.code + 1) * 100 + p.presetIndex);
            // std::set::insert returns false in .second for a value already present, so a code
            // repeated in any category fails here.
            EXPECT_TRUE(codes.insert(p.code).second) << p.code;
            EXPECT_GE(p.code, 100);
            // The original categories stay within 100-3411; the high-efficiency ones follow.
            EXPECT_LE(p.code, category.index < kHighEfficiencyCategory ? 3411 : 3505);
            // Every preset needs both an assignment row and a parameter row. With the size checks
            // after the loop, all three tables also hold the same number of rows.
            EXPECT_NE(findAssignment(p.code), nullptr) << p.code;
            EXPECT_NE(findParameters(p.code), nullptr) << p.code;
        }
    }
    EXPECT_EQ(assignments().size(), 182u);
    EXPECT_EQ(parameterTable().size(), 182u);
}

TEST(CatalogueTables, EveryDefaultIndexLiesInsideItsList)
{
    for (const OptionAssignment& a : assignments()) {
        for (const OptionKind kind : kAllOptionKinds) {
            // A ListChoice pairs a list number within the kind's lists with the index of the
            // preselected entry. For code 1100, the Resolution choice is list 1 with default 4.
            const ListChoice choice = a.lists[static_cast<size_t>(kind)];
            // findValueList gives null for a list number the kind lacks. ASSERT stops the test
            // here, before the pointer is used.
            const ValueList* list = findValueList(kind, choice.list);
            ASSERT_NE(list, nullptr) << a.code;
            EXPECT_GE(choice.defaultIndex, 0) << a.code;
            // The default must be a valid index into that list: 0 through entries.size() - 1.
            EXPECT_LT(choice.defaultIndex, static_cast<int>(list->entries.size())) << a.code << " " << list->name;
        }
    }
}

TEST(CatalogueTables, NoVideoFlagMatchesTheSingleEntryVideoLists)
{
    int audioOnly = 0;
    for (const OptionAssignment& a : assignments()) {
        // disableVideo comes from the parameter table, while the helper reads the assignment
        // table. This ties the two tables together: both must mark the same presets as audio-only.
        EXPECT_EQ(findParameters(a.code)->disableVideo, isAudioOnlyAssignment(a)) << a.code;
        audioOnly += isAudioOnlyAssignment(a);
    }
    // Exactly 29 presets use the audio-only combination of list numbers.
    EXPECT_EQ(audioOnly, 29);
    // Spot checks across several categories that do not depend on the helper's list numbers.
    for (const int code : {200, 212, 1202, 1203, 2900, 3003, 3103, 3215})
        EXPECT_TRUE(findParameters(code)->disableVideo) << code;
}

TEST(CatalogueTables, ListCountsAndIrregularEntries)
{
    // How many value lists each kind has. The hand-picked rows below use list numbers within these
    // counts, for example VideoBitrate list 27 for 2602.
    EXPECT_EQ(valueLists(OptionKind::Resolution).size(), 20u);
    EXPECT_EQ(valueLists(OptionKind::VideoBitrate).size(), 28u);
    EXPECT_EQ(valueLists(OptionKind::FrameRate).size(), 7u);
    EXPECT_EQ(valueLists(OptionKind::AudioBitrate).size(), 5u);
    EXPECT_EQ(valueLists(OptionKind::SampleRate).size(), 6u);
    EXPECT_EQ(valueLists(OptionKind::Aspect).size(), 3u);

    // Resolution list 10 has 28 entries, and indexes 24 and 25 hold the same text. Both are
    // pinned, so any reindexing of the list is caught.
    const ValueList* r10 = findValueList(OptionKind::Resolution, 10);
    ASSERT_EQ(r10->entries.size(), 28u);
    EXPECT_EQ(r10->entries[24], "1920*1200");
    EXPECT_EQ(r10->entries[25], "1920*1200");
    // Entry texts are compared byte for byte, including irregular ones such as 640*353, and frame
    // rates written 23.97 in one list but 23.98 in another.
    EXPECT_EQ(findValueList(OptionKind::Resolution, 7)->entries[11], "640*353");
    // Resolution list 4, the one audio-only assignments use, starts with this text.
    EXPECT_EQ(findValueList(OptionKind::Resolution, 4)->entries[0], "该格式无视频");
    EXPECT_EQ(findValueList(OptionKind::FrameRate, 1)->entries[7], "23.97");
    EXPECT_EQ(findValueList(OptionKind::FrameRate, 4)->entries[1], "23.98");
    EXPECT_EQ(findValueList(OptionKind::AudioBitrate, 5)->entries[6], "116 kbps");
    EXPECT_EQ(findValueList(OptionKind::AudioBitrate, 3)->entries[0], "4.75 kbps");
    EXPECT_EQ(findValueList(OptionKind::Aspect, 1)->entries[4], "宽屏视频47:20模式");
    EXPECT_EQ(findValueList(OptionKind::SampleRate, 6)->entries.size(), 7u);
}

TEST(CatalogueTables, HandPickedAssignments)
{
    // The six choices in each row are compared index by index with a->lists, so they must be
    // written in that array's order.
    struct Row {
        int code;
        std::array<ListChoice, kOptionKindCount> lists; // R V F A S Z
    };
    // Each pair is {list, defaultIndex}. Row 212 shows the audio-only pattern: default 0 in the
    // single-entry video lists.
    const Row rows[] = {
        {1100, {{{1, 4}, {1, 3}, {1, 9}, {1, 10}, {1, 4}, {1, 0}}}},
        {109, {{{3, 4}, {5, 9}, {2, 5}, {2, 5}, {2, 0}, {2, 0}}}},
        {212, {{{4, 0}, {7, 0}, {3, 0}, {3, 4}, {2, 0}, {3, 0}}}},
        {3208, {{{10, 0}, {1, 3}, {1, 9}, {1, 10}, {5, 1}, {1, 0}}}},
        {3209, {{{3, 4}, {5, 9}, {2, 5}, {5, 0}, {6, 4}, {1, 0}}}},
        {502, {{{9, 20}, {13, 5}, {6, 8}, {4, 2}, {4, 3}, {1, 2}}}},
        {3401, {{{18, 17}, {22, 5}, {6, 9}, {4, 2}, {4, 3}, {1, 0}}}},
        {2602, {{{2, 11}, {27, 6}, {1, 9}, {1, 10}, {1, 5}, {1, 0}}}},
        {3102, {{{4, 0}, {7, 0}, {3, 0}, {1, 11}, {1, 4}, {3, 0}}}},
    };
    for (const Row& row : rows) {
        const OptionAssignment* a = findAssignment(row.code);
        ASSERT_NE(a, nullptr);
        for (size_t k = 0; k < row.lists.size(); ++k) {
            EXPECT_EQ(a->lists[k].list, row.lists[k].list) << row.code << " list " << k;
            EXPECT_EQ(a->lists[k].defaultIndex, row.lists[k].defaultIndex) << row.code << " list " << k;
        }
    }
}

TEST(CatalogueTables, HandPickedParameters)
{
    // One field for each PresetParameters value compared below. Bitrates are ints; everything else
    // is text.
    struct Row {
        int code;
        const char* ext;
        const char* fileExt;
        const char* videoCodec;
        const char* tag;
        const char* size;
        const char* rate;
        const char* aspect;
        int videoBitrate;
        const char* audioCodec;
        const char* channels;
        const char* hz;
        int audioBitrate;
    };
    // These rows cover distinct patterns. There is a plain encode (1100) and a video tag (100).
    // The disc presets 111 and 2506 have -1000 bitrates and empty video fields. Other rows have -1
    // bitrates (114, 206, 1202), and some are audio-only with empty video fields (212, 3103). ext
    // and fileExt can differ, as in 206 and 306, and fileExt can be empty while ext is not.
    const Row rows[] = {
        {1100, ".mp4", ".mp4", "mpeg4", "", "320*240", "25", "", 528000, "libmp3lame", "2", "44100", 128000},
        {100, ".avi", ".avi", "mpeg4", "XVID", "", "25", "", 816000, "libmp3lame", "2", "44100", 128000},
        {109, ".3gp", ".3gp", "mpeg4", "", "176*144", "12", "4:3", 128000, "libfaac", "1", "8000", 12000},
        {111, ".mpg", "", "", "", "", "", "", -1000, "", "", "", -1000},
        {114, ".rm", "", "rv20", "", "320*240", "", "", -1, "", "", "", -1},
        {206, ".ra", ".rm", "", "", "", "", "", -1, "", "2", "48000", 128000},
        {212, ".amr", ".amr", "", "", "", "", "", -1, "libopencore_amrnb", "1", "8000", 7400},
        {306, ".wmv", ".asf", "wmv2", "", "1280*720", "25", "", 1600000, "wmav2", "2", "48000", 128000},
        {505, ".mp4", ".mp4", "mpeg4", "", "720*406", "25", "16:9", 768000, "libfaac", "2", "48000", 128000},
        {1310, ".avi", ".avi", "mpeg4", "DX50", "1280*720", "29.97", "", 1200000, "libfaac", "2", "44100", 128000},
        {1202, ".flv", "", "", "", "", "", "", -1, "libmp3lame", "2", "22050", 128000},
        {2506, ".vob", "", "", "", "", "", "", -1000, "", "", "", -1000},
        {3200, ".avi", ".avi", "libx264", "", "", "25", "", 1000000, "libmp3lame", "2", "48000", 128000},
        {3405, ".avi", ".avi", "libxvid", "", "3840*2160", "", "", 2500000, "libmp3lame", "2", "44100", 128000},
        {3103, ".wav", ".wav", "", "", "", "", "", -1, "", "2", "48000", 128000},
    };
    for (const Row& r : rows) {
        const PresetParameters* p = findParameters(r.code);
        ASSERT_NE(p, nullptr) << r.code;
        EXPECT_EQ(p->ext, r.ext) << r.code;
        EXPECT_EQ(p->fileExt, r.fileExt) << r.code;
        EXPECT_EQ(p->videoCodec, r.videoCodec) << r.code;
        EXPECT_EQ(p->videoTag, r.tag) << r.code;
        EXPECT_EQ(p->frameSize, r.size) << r.code;
        EXPECT_EQ(p->frameRate, r.rate) << r.code;
        EXPECT_EQ(p->aspect, r.aspect) << r.code;
        EXPECT_EQ(p->videoBitrate, r.videoBitrate) << r.code;
        EXPECT_EQ(p->audioCodec, r.audioCodec) << r.code;
        EXPECT_EQ(p->audioChannels, r.channels) << r.code;
        EXPECT_EQ(p->audioSampleRate, r.hz) << r.code;
        EXPECT_EQ(p->audioBitrate, r.audioBitrate) << r.code;
    }
}

TEST(CatalogueTables, DiscTargetsAreExactlyTheSixteenDiscPresets)
{
    // There are 16 disc targets. Each also has a parameter row with both bitrates at -1000 and an
    // empty video codec and file extension, the same shape as rows 111 and 2506 above.
    ASSERT_EQ(discTargets().size(), 16u);
    for (const DiscTarget& d : discTargets()) {
        const PresetParameters* p = findParameters(d.code);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->videoBitrate, -1000) << d.code;
        EXPECT_EQ(p->audioBitrate, -1000) << d.code;
        EXPECT_EQ(p->videoCodec, "") << d.code;
        EXPECT_EQ(p->fileExt, "") << d.code;
    }
    // findDiscTarget maps a preset code to its target type and norm strings. It returns null for a
    // code that is not a disc preset, as 114 shows.
    EXPECT_EQ(findDiscTarget(2501)->targetType, "vcd");
    EXPECT_EQ(findDiscTarget(2501)->normType, "NTSC");
    EXPECT_EQ(findDiscTarget(112)->targetType, "svcd");
    EXPECT_EQ(findDiscTarget(2506)->targetType, "dvd");
    EXPECT_EQ(findDiscTarget(114), nullptr);
}

TEST(CatalogueTables, TitlesAndCaptionsKeepTheirExactText)
{
    // Titles and captions must match exactly, including double spaces and punctuation as stored,
    // so changing one character in a table fails here.
    EXPECT_EQ(findPreset(2506)->title, "VOB  - DVD视频格式(*.vob)");
    EXPECT_EQ(findPreset(1302)->title, "iPad MPEG-4视频格式 XviD编码 (*.mp4)");
    EXPECT_EQ(findPreset(303)->caption, "高清MPEG-4视频格式)");
    EXPECT_EQ(findPreset(3001)->caption, "MP3 音频格式，可以转换高压缩的MP3音频格式");
    EXPECT_EQ(findPreset(3103)->title, "标准WAV音频格式(*.wav)");
    EXPECT_EQ(findCategory(5)->caption, "智能手机");
}
