// Sources in today's camera and phone shapes through zemlo-cli convert, checked with the ffmpeg
// programs: HDR made SDR for 8-bit outputs and kept by H.265, every H.264 output 8-bit 4:2:0,
// interlaced pictures made progressive for progressive outputs and kept interlaced on a DVD.

#include "cli/cli_command.h"
#include "media/picture_probe.h"
#include "support/fixtures.h"
#include "support/picture_shapes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace zemlo::test;

enum class Scan {
    Any,         // not looked at (the source is progressive)
    Progressive, // few or no pictures combed
    Combed,      // most pictures combed
    KeptTff,     // coded interlaced, top field first, and the pictures still woven so
};
enum class Tone { Any, Sdr, Hdr10 };

struct ShapeCase {
    const char* name;
    fs::path (*source)();
    int preset;
    const char* extra; // more options
    const char* pixFmt;
    const char* transfer; // "" when the output must not say
    Scan scan;
    Tone tone;
};

std::string caseName(const ::testing::TestParamInfo<ShapeCase>& info)
{
    return std::string(info.param.name) + "_" + std::to_string(info.param.preset);
}

class ConvertPictureShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ConvertPictureShape, GivesAPictureEveryPlayerShowsRight)
{
    const ShapeCase& c = GetParam();
    TempDir dir;
    const fs::path source = c.source();
    const CommandResult r = runCommand(cli() + " convert --json --preset " + std::to_string(c.preset) + " " + c.extra +
                                       " --output-dir " + shellQuote(dir.path().string()) + " " +
                                       shellQuote(source.string()) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::path out;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        out = entry.path();
    ASSERT_FALSE(out.empty());

    const PictureFacts facts = pictureFacts(out.string());
    EXPECT_EQ(facts.pixFmt, c.pixFmt);
    EXPECT_EQ(facts.transfer, c.transfer);

    if (c.tone == Tone::Sdr) {
        // PQ or HLG values shown as SDR are grey and flat: mean luma about 125 here, against 80
        // for a tone-mapped picture.
        const Brightness b = brightness(out.string());
        EXPECT_GT(b.luma, 45);
        EXPECT_LT(b.luma, 110);
        EXPECT_GT(b.saturation, 15) << "grey";
    } else if (c.tone == Tone::Hdr10) {
        EXPECT_EQ(hdrDescription(out.string()), "max_luminance=10000000/10000 max_content=1000 max_average=400");
    }

    const Combing comb = combing(out.string());
    switch (c.scan) {
    case Scan::Any:
        break;
    case Scan::Progressive:
        // Of 25 or 30 pictures; idet judges its first few before it has pictures to compare.
        EXPECT_LE(comb.interlaced, 5) << "progressive " << comb.progressive;
        if (c.preset != 1100) { // MPEG-4 part 2 streams say nothing of their fields
            EXPECT_EQ(facts.fieldOrder, "progressive");
        }
        break;
    case Scan::Combed:
        EXPECT_GE(comb.interlaced, 20) << "progressive " << comb.progressive;
        break;
    case Scan::KeptTff:
        EXPECT_EQ(facts.fieldOrder, "tt");
        EXPECT_GT(comb.tff, comb.progressive);
        break;
    }
}

// 1100 MPEG-4, 1102 and 3200 H.264, 2504 PAL DVD, 3500 H.265 (high efficiency).
INSTANTIATE_TEST_SUITE_P(
    Cli, ConvertPictureShape,
    ::testing::Values(
        ShapeCase{"hdr10", hdr10Clip, 1100, "", "yuv420p", "bt709", Scan::Any, Tone::Sdr},
        ShapeCase{"hdr10", hdr10Clip, 1102, "", "yuv420p", "bt709", Scan::Any, Tone::Sdr},
        ShapeCase{"hdr10", hdr10Clip, 3200, "", "yuv420p", "bt709", Scan::Any, Tone::Sdr},
        ShapeCase{"hdr10", hdr10Clip, 2504, "", "yuv420p", "bt709", Scan::Any, Tone::Sdr},
        ShapeCase{"hdr10", hdr10Clip, 3500, "", "yuv420p10le", "smpte2084", Scan::Any, Tone::Hdr10},
        ShapeCase{"hlg", hlgClip, 1102, "", "yuv420p", "bt709", Scan::Any, Tone::Sdr},
        ShapeCase{"hlg", hlgClip, 3500, "", "yuv420p10le", "arib-std-b67", Scan::Any, Tone::Any},
        ShapeCase{"h264_422p10", deep422Clip, 1102, "", "yuv420p", "", Scan::Any, Tone::Any},
        ShapeCase{"h264_422p10", deep422Clip, 3200, "", "yuv420p", "", Scan::Any, Tone::Any},
        ShapeCase{"pal25i", pal25iClip, 1102, "", "yuv420p", "", Scan::Progressive, Tone::Any},
        ShapeCase{"pal25i", pal25iClip, 3500, "", "yuv420p", "", Scan::Progressive, Tone::Any},
        ShapeCase{"pal25i", pal25iClip, 2504, "", "yuv420p", "", Scan::KeptTff, Tone::Any},
        ShapeCase{"pal25i_off", pal25iClip, 1102, "--deinterlace off", "yuv420p", "", Scan::Combed, Tone::Any},
        ShapeCase{"ntsc30i", ntsc30iClip, 3200, "", "yuv420p", "", Scan::Progressive, Tone::Any},
        // A PAL disc from 29.97i cannot keep the fields: its pictures come at another rate.
        ShapeCase{"ntsc30i", ntsc30iClip, 2504, "", "yuv420p", "", Scan::Progressive, Tone::Any},
        ShapeCase{"combed", combedProgressiveClip, 1102, "", "yuv420p", "", Scan::Progressive, Tone::Any},
        ShapeCase{"combed_off", combedProgressiveClip, 1102, "--deinterlace off", "yuv420p", "", Scan::Combed,
                  Tone::Any}),
    caseName);

TEST(CliDeinterlace, DryRunShowsTheChoiceAndAWrongOneIsRefused)
{
    TempDir dir;
    const std::string source = shellQuote(pal25iClip().string());
    const std::string out = " --output-dir " + shellQuote(dir.path().string()) + " ";
    for (const char* word : {"auto", "on", "off"}) {
        const CommandResult r = runCommand(cli() + " convert -n -p 1102 --deinterlace " + word + out + source);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("Deinterlace=") + word + "\n"), std::string::npos) << r.output;
    }
    const CommandResult none = runCommand(cli() + " convert -n -p 1102" + out + source);
    EXPECT_NE(none.output.find("Deinterlace=auto\n"), std::string::npos) << none.output;
    const CommandResult wrong = runCommand(cli() + " convert -n -p 1102 --deinterlace yes" + out + source + " 2>&1");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.output.find("--deinterlace takes auto, on or off"), std::string::npos) << wrong.output;
}

} // namespace
