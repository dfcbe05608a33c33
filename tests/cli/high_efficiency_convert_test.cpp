// The high-efficiency presets through zemlo-cli convert, checked with ffprobe, and constant quality
// checked where it ends up: in the encoders' own settings and in the sizes of the outputs.

#include "cli/cli_command.h"
#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using zemlo::test::CommandResult;
using zemlo::test::probeOutput;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

using zemlo::test::cli;

// One second of 160x120 with 44.1 kHz stereo: small enough for AV1 and x265 to be quick.
fs::path tinyClip()
{
    return zemlo::test::makeFixture("clip_160x120_1s_44k.mp4",
                                    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i "
                                    "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v libx264 -preset "
                                    "ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

CommandResult convert(const std::string& args, const fs::path& source, const fs::path& outputDir)
{
    return runCommand(cli() + " convert " + args + " --output-dir " + shellQuote(outputDir.string()) + " " +
                      shellQuote(source.string()) + " 2>&1");
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ModernCase {
    int code;
    const char* ext;
    const char* container; // part of ffprobe's format name
    const char* video;     // "" for no video
    const char* tag;       // video codec tag, "" when not checked
    const char* audio;
};

class ConvertHighEfficiency : public ::testing::TestWithParam<ModernCase> {};

TEST_P(ConvertHighEfficiency, WritesItsContainerAndCodecsAtTheSourceSize)
{
    const ModernCase& c = GetParam();
    TempDir dir;
    const CommandResult r = convert("--preset " + std::to_string(c.code), tinyClip(), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path out = dir.path() / (std::string("clip_160x120_1s_44k") + c.ext);
    const auto probed = probeOutput(out.string());
    ASSERT_TRUE(probed.ok) << r.output;
    EXPECT_NE(probed.format.at("format_name").find(c.container), std::string::npos) << probed.format.at("format_name");
    if (*c.video) {
        EXPECT_EQ(probed.video("codec_name"), c.video);
        EXPECT_EQ(probed.video("width") + "x" + probed.video("height"), "160x120"); // kept, never scaled
        EXPECT_EQ(probed.video("r_frame_rate"), "25/1");
        if (*c.tag) {
            EXPECT_EQ(probed.video("codec_tag_string"), c.tag);
        }
    } else {
        EXPECT_EQ(probed.stream("video"), nullptr);
    }
    EXPECT_EQ(probed.audio("codec_name"), c.audio);
    EXPECT_EQ(probed.audio("sample_rate"), "48000");
    EXPECT_EQ(probed.audio("channels"), "2");
    EXPECT_NEAR(std::stod(probed.format.at("duration")), 1.0, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Cli, ConvertHighEfficiency,
                         ::testing::Values(ModernCase{3500, ".mp4", "mp4", "hevc", "hvc1", "aac"},
                                           ModernCase{3501, ".mkv", "matroska", "hevc", "", "opus"},
                                           ModernCase{3502, ".webm", "webm", "vp9", "", "opus"},
                                           ModernCase{3503, ".mkv", "matroska", "av1", "", "opus"},
                                           ModernCase{3504, ".mp4", "mp4", "h264", "avc1", "aac"},
                                           ModernCase{3505, ".opus", "ogg", "", "", "opus"}),
                         [](const auto& info) { return std::to_string(info.param.code); });

// x264 and x265 write their settings into the stream: the chosen level arrives as that crf, and a
// bit rate chosen instead arrives as a bit rate.
TEST(CliHighEfficiency, TheChosenQualityIsTheEncodersCrf)
{
    const struct {
        int code;
        const char* choice;
        const char* mustHold;
        const char* mustLack;
    } cases[] = {
        {3504, "", "crf=23.0", "rc=abr"},
        {3504, "quality-high", "crf=19.0", "rc=abr"},
        {3504, "quality-low", "crf=27.0", "rc=abr"},
        {3504, "2000k", "bitrate=2000", "rc=crf"},
        {3501, "quality-high", "crf=22.0", "rc=abr"},
        {3501, "", "crf=26.0", "rc=abr"},
        {3501, "quality-low", "crf=30.0", "rc=abr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.choice);
        TempDir dir;
        const std::string choice = *c.choice ? std::string(" --video-bitrate ") + c.choice : std::string();
        const CommandResult r = convert("--preset " + std::to_string(c.code) + choice, tinyClip(), dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string bytes = fileText(dir.path() / (std::string("clip_160x120_1s_44k") +
                                                         (c.code == 3504 ? ".mp4" : ".mkv")));
        EXPECT_NE(bytes.find(c.mustHold), std::string::npos);
        EXPECT_EQ(bytes.find(c.mustLack), std::string::npos);
    }
}

// The best and the smallest level give clearly different files for every video encoder. The
// source is moving noise without sound, so that the picture's bits are all there is to compare.
TEST(CliHighEfficiency, QualityLevelsGiveClearlyDifferentSizes)
{
    const fs::path source = zemlo::test::makeFixture(
        "noise_320x240_1s.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -vf noise=alls=25:allf=t "
                                "-c:v libx264 -preset ultrafast -crf 12 -pix_fmt yuv420p -an");
    for (const int code : {3500, 3502, 3503, 3504}) {
        SCOPED_TRACE(code);
        TempDir high, low;
        ASSERT_EQ(convert("--preset " + std::to_string(code) + " --video-bitrate quality-high",
                          source, high.path()).exitCode, 0);
        ASSERT_EQ(convert("--preset " + std::to_string(code) + " --video-bitrate quality-low",
                          source, low.path()).exitCode, 0);
        const auto sizeIn = [](const fs::path& folder) {
            return fs::file_size(fs::directory_iterator(folder)->path());
        };
        EXPECT_GT(sizeIn(high.path()), sizeIn(low.path()) * 3 / 2)
            << sizeIn(high.path()) << " vs " << sizeIn(low.path());
    }
}

} // namespace
