// A row's picture and sound tools: their words (saved lists, zemlo-cli), the subtitle files found
// beside a source, and the output options they give.

#include "jobs/job_resolution.h"
#include "jobs/row_tools.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zemlo::jobs {
namespace {

namespace fs = std::filesystem;

// Accepted: "none", "auto", or four colon-separated non-negative whole numbers; four zeros read as
// None and are written back as "none". Refused: the wrong count, a sign, a letter, an empty piece,
// a decimal, other letter case, empty text.
TEST(RowTools, CropWordsAreReadOrRefused)
{
    const struct {
        const char* word;
        bool ok;
        CropMode mode;
        CropEdges edges;
        const char* written;
    } cases[] = {
        {"none", true, CropMode::None, {}, "none"},
        {"auto", true, CropMode::Auto, {}, "auto"},
        {"10:12:0:4", true, CropMode::Manual, {10, 12, 0, 4}, "10:12:0:4"},
        {"0:0:0:0", true, CropMode::None, {}, "none"},
        {"1:2:3", false, {}, {}, ""},
        {"1:2:3:4:5", false, {}, {}, ""},
        {"1:2:3:-4", false, {}, {}, ""},
        {"1:2:3:x", false, {}, {}, ""},
        {"1::3:4", false, {}, {}, ""},
        {"1.5:2:3:4", false, {}, {}, ""},
        {"Auto", false, {}, {}, ""},
        {"", false, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        PictureSoundTools tools;
        // Prefilled with Auto so a refused word can be seen to leave the tools unchanged.
        tools.crop = CropMode::Auto; // a refused word leaves what was there
        ASSERT_EQ(SetCropFromWord(tools, c.word), c.ok);
        if (!c.ok) {
            EXPECT_EQ(tools.crop, CropMode::Auto);
            continue;
        }
        EXPECT_EQ(tools.crop, c.mode);
        EXPECT_EQ(tools.cropEdges, c.edges);
        EXPECT_EQ(CropWord(tools), c.written);
    }
}

// Each word goes out and back. Loudness is read only from the set the writer produces, and "OFF"
// reads as 0. A burn word of digits only is a stream index with no file; anything else, colons and
// commas included, is a file with stream -1.
TEST(RowTools, DenoiseLoudnessAndSubtitleWordsGoBothWays)
{
    for (const DenoiseLevel level : kDenoiseLevels)
        EXPECT_EQ(DenoiseOfWord(DenoiseWord(level)), level);
    EXPECT_FALSE(DenoiseOfWord("heavy"));
    for (const int lufs : {0, -23, -16, -14})
        EXPECT_EQ(LoudnessOfWord(LoudnessWord(lufs)), lufs);
    EXPECT_EQ(LoudnessOfWord("OFF"), 0);
    for (const char* bad : {"-20", "23", "-23.0", "", "on"})
        EXPECT_FALSE(LoudnessOfWord(bad)) << bad;
    EXPECT_EQ(BurnOfWord("2"), (SubtitleBurn{2, {}}));
    EXPECT_EQ(BurnOfWord("2.srt"), (SubtitleBurn{-1, "2.srt"}));
    EXPECT_EQ(BurnOfWord("/a/b:c,d.ass"), (SubtitleBurn{-1, "/a/b:c,d.ass"}));
    EXPECT_EQ(BurnWord(BurnOfWord("/x/y.srt")), "/x/y.srt");
    EXPECT_EQ(BurnWord(BurnOfWord("0")), "0");
}

// A file matches when its name is the source's stem, a dot, then srt, ssa or ass in any letter
// case, with an extra part such as ".zh" allowed; "clipper", ".txt" and ".srt.bak" do not. The
// list comes back in name order, and a missing folder gives an empty list.
TEST(RowTools, SubtitleFilesWithTheSourcesStemAreFound)
{
    test::TempDir dir;
    for (const char* name : {"clip.mp4", "clip.srt", "clip.zh.ASS", "clip.ssa", "clip.txt", "clipper.srt",
                             "other.srt", "clip.srt.bak"})
        std::ofstream(dir.path() / name) << "x";
    const std::string folder = dir.path().string();
    EXPECT_EQ(SiblingSubtitleFiles(folder + "/clip.mp4"),
              (std::vector<std::string>{folder + "/clip.srt", folder + "/clip.ssa", folder + "/clip.zh.ASS"}));
    EXPECT_TRUE(SiblingSubtitleFiles(folder + "/none.mp4").empty());
    EXPECT_TRUE(SiblingSubtitleFiles("/no/such/folder/clip.mp4").empty());
}

// ResolveJob copies the edges {10,12,2,4} into CropTop, CropBottom, CropLeft and CropRight in that
// order; Medium denoise becomes 2, and a burn file sets stream -1 and a font. DescribeOptions
// writes one "Key=value" line per option.
TEST(RowTools, ResolvedOptionsCarryTheRowsTools)
{
    Job job;
    job.source = "/v/a.mp4";
    job.settings.presetCode = 1100;
    job.outputName = "a.mp4";
    job.tools.crop = CropMode::Manual;
    job.tools.cropEdges = {10, 12, 2, 4};
    job.tools.denoise = DenoiseLevel::Medium;
    job.tools.burn.file = "/v/a.srt";
    job.tools.loudnessLufs = -16;
    const media::TOutputOptions o = ResolveJob(job, "/out");
    EXPECT_EQ(o.CropTop, 10);
    EXPECT_EQ(o.CropBottom, 12);
    EXPECT_EQ(o.CropLeft, 2);
    EXPECT_EQ(o.CropRight, 4);
    EXPECT_FALSE(o.CropAuto);
    EXPECT_EQ(o.Denoise, 2);
    EXPECT_EQ(o.BurnSubtitleFile, "/v/a.srt");
    EXPECT_EQ(o.BurnSubtitleStream, -1);
    EXPECT_FALSE(o.SubtitleFont.empty());
    EXPECT_EQ(o.LoudnessTarget, -16);
    const std::string described = DescribeOptions(o);
    for (const char* line : {"Denoise=medium\n", "BurnSubtitleFile=/v/a.srt\n", "LoudnessTarget=-16\n",
                             "CropTop=10\n"})
        EXPECT_NE(described.find(line), std::string::npos) << line;

    // Cleared tools with Auto crop: the edges stay -1 for the conversion to find, stream 0 is
    // burned, and loudness stays 0, the value "OFF" reads as.
    job.tools = {};
    job.tools.crop = CropMode::Auto;
    job.tools.burn.stream = 0;
    const media::TOutputOptions automatic = ResolveJob(job, "/out");
    EXPECT_TRUE(automatic.CropAuto);
    EXPECT_EQ(automatic.CropTop, -1); // found at the conversion
    EXPECT_EQ(automatic.BurnSubtitleStream, 0);
    EXPECT_EQ(automatic.LoudnessTarget, 0);
}

} // namespace
} // namespace zemlo::jobs
