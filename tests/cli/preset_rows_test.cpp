// The catalogue's rows as zemlo-cli catalogue shows and filters them.

#include "cli/preset_rows.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace zemlo::cli;

// Collects the code of every row in presetRows() that matches the filter. A set makes the
// comparison with the expected codes independent of row order and duplicates.
std::set<int> codesMatching(const PresetFilter& filter)
{
    std::set<int> codes;
    for (const PresetRow& row : presetRows()) {
        if (matches(row, filter))
            codes.insert(row.code);
    }
    return codes;
}

} // namespace

// What a row says a preset writes: the same codecs and sizes the conversions give when probed
// (tests/cli/convert_test.cpp converts these presets).
TEST(PresetRows, SayWhatEachPresetWrites)
{
    // Each case gives the extension, the video column as displayed ("-" for audio-only presets,
    // "keep" where the size is kept), and the audio codec.
    const struct {
        int code;
        const char* ext;
        const char* video;
        const char* audio;
    } cases[] = {
        {1100, "mp4", "mpeg4 320x240", "mp3"},    {2701, "mp4", "h264 1280x720", "mp3"},
        {100, "avi", "mpeg4 keep", "mp3"},        {1404, "mpg", "mpeg2video 1280x720", "mp2"},
        {2504, "mpg", "mpeg2video 720x576", "ac3"}, {2501, "mpg", "mpeg1video 352x240", "mp2"},
        {200, "mp3", "-", "mp3"},                 {212, "amr", "-", "amr_nb"},
        {1103, "mp4", "h264 320x240", "aac"},
    };
    for (const auto& c : cases) {
        const PresetRow* row = findPresetRow(c.code);
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(row->ext, c.ext) << c.code;
        EXPECT_EQ(row->videoColumn(), c.video) << c.code;
        EXPECT_EQ(row->audioCodec, c.audio) << c.code;
    }
    // Adding or removing a preset changes this count and the one checked for the empty filter
    // below.
    EXPECT_EQ(presetRows().size(), 182u);
    for (const PresetRow& row : presetRows()) {
        EXPECT_FALSE(row.ext.empty()) << row.code;
        // Every row writes at least one of audio or video.
        EXPECT_FALSE(row.audioCodec.empty() && row.videoCodec.empty()) << row.code;
    }
}

TEST(PresetRows, FiltersNarrowTheList)
{
    using Codes = std::set<int>;
    // Filter fields are category, extension, codec and words, as printed below. The cases show
    // that the parts combine as "and" (amr with h264 gives nothing), that the extension ignores a
    // leading dot and case, that encoder names and aliases such as x264 or AVC match h264, and
    // that a word can be a preset code.
    const struct {
        PresetFilter filter;
        Codes codes;
    } cases[] = {
        {{"", "", "", {"mkv", "h264"}}, Codes{1701, 2702}},
        {{"", "mkv", "h264", {}}, Codes{1701, 2702}},
        {{"", ".MKV", "x264", {}}, Codes{1701, 2702}},  // a dot, capitals, an encoder's name
        {{"", "", "", {"MKV", "AVC"}}, Codes{1701, 2702}},
        {{"", "", "", {"2702"}}, Codes{2702}},
        {{"h264", "avi", "", {}}, Codes{2700}},
        {{"", "", "amr", {}}, Codes{212}},
        {{"", "amr", "h264", {}}, Codes{}},
        {{"", "", "", {"no-such-thing"}}, Codes{}},
        {{"", "", "x265", {}}, Codes{3500, 3501}},
        {{"", "mkv", "av1", {}}, Codes{3503}},
        {{"", "", "opus", {"vp9"}}, Codes{3502}},
    };
    for (const auto& c : cases) {
        const PresetFilter& f = c.filter;
        EXPECT_EQ(codesMatching(f), c.codes) << f.category << "|" << f.ext << "|" << f.codec << "|"
                                             << (f.words.empty() ? "" : f.words.front());
    }
    // Every audio category, and nothing that writes video.
    const Codes audio = codesMatching({"音频", "", "", {}});
    // The audio category must give a good number of presets, and each must have an empty video
    // codec.
    EXPECT_GT(audio.size(), 20u);
    for (const int code : audio)
        EXPECT_EQ(findPresetRow(code)->videoCodec, "") << code;
    // An empty filter keeps all 182 rows.
    EXPECT_EQ(codesMatching({}).size(), 182u);
}
