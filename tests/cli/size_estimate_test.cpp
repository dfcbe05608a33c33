// The dry run's size estimate against the size the conversion then really writes.

#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// 24 s of moving, noisy pictures and a tone: an encoder's rate on it is close to a camera clip's,
// not the near-zero of a still test card.
fs::path busyClip()
{
    return zemlo::test::makeFixture(
        "busy_480x270_24s.mkv",
        "-f lavfi -i testsrc2=size=480x270:rate=25:duration=24,noise=alls=10:allf=t+u "
        "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=24 "
        "-ac 2 -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a flac -shortest");
}

// Bit-rate presets land within 10 % of the estimate; constant-quality ones, whose rate only a
// sample shows, within 25 %. A trimmed file is estimated for the part kept.
TEST(SizeEstimate, TheDryRunEstimateIsCloseToTheWrittenSize)
{
    const struct {
        const char* what;
        int preset;
        std::string flags;
        double tolerance;
    } cases[] = {
        {"MPEG-4 at 528 kbit/s", 1100, "", 0.10},
        {"H.264 at 1.2 Mbit/s, trimmed", 1102, "--start 4 --end 16", 0.10},
        {"MP3 at 128 kbit/s", 200, "", 0.10},
        {"H.265 at constant quality", 3500, "", 0.25},
    };
    const fs::path source = busyClip();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string args = "--preset " + std::to_string(c.preset) + " " + c.flags + " --output-dir " +
                                 shellQuote(dir.path().string()) + " " + shellQuote(source.string());
        const auto dry = runCommand(cli() + " convert --dry-run --json " + args + " 2>&1");
        ASSERT_EQ(dry.exitCode, 0) << dry.output;
        const auto lines = zemlo::test::jsonLines(dry.output);
        ASSERT_EQ(lines.size(), 1u) << dry.output;
        ASSERT_FALSE(lines[0]["estimatedSize"].isNull()) << dry.output;
        const double estimated = lines[0]["estimatedSize"].number();
        // Nothing of the samples is left behind.
        EXPECT_TRUE(fs::is_empty(dir.path()));

        const auto run = runCommand(cli() + " convert " + args + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const fs::path output = lines[0]["output"].text();
        ASSERT_TRUE(fs::exists(output)) << run.output;
        const double written = double(fs::file_size(output));
        EXPECT_LT(std::abs(estimated - written) / written, c.tolerance)
            << "estimated " << estimated << ", written " << written;
    }
}

// The text dry run says it per file, after the file's settings, and totals several files.
TEST(SizeEstimate, TheTextDryRunSaysTheSizeAndTheTotal)
{
    TempDir dir;
    const std::string clip = zemlo::test::standardClip().string();
    const auto dry = runCommand(cli() + " convert --dry-run --preset 1100 --output-dir " +
                                shellQuote(dir.path().string()) + " " + shellQuote(clip) + " " + shellQuote(clip) + " 2>&1");
    ASSERT_EQ(dry.exitCode, 0) << dry.output;
    // 2 s at 528 + 128 kbit/s in MP4: about 164 kB each.
    const std::string each = "\nEstimated size: ";
    const size_t first = dry.output.find(each);
    ASSERT_NE(first, std::string::npos) << dry.output;
    const long long bytes = std::stoll(dry.output.substr(first + each.size()));
    EXPECT_NEAR(double(bytes), 2 * 656000 / 8.0, 2 * 656000 / 8.0 * 0.02);
    EXPECT_NE(dry.output.find(each, first + 1), std::string::npos) << dry.output;
    EXPECT_NE(dry.output.find("Estimated total: " + std::to_string(2 * bytes) + " bytes"), std::string::npos)
        << dry.output;
}

} // namespace
