// Phone clips stored on their side with a display matrix that turns them, converted by zemlo-cli
// under presets of every kind: each output stands upright in the shape a viewer saw and carries no
// matrix of its own; probe says how the source is shown.

#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "support/fixtures.h"
#include "support/oriented_clips.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// Every portrait clip is converted under every preset in portraitOutputs(). Each output is then
// checked for three things: its probed shape, its display aspect, and its picture quarters.
TEST(CliUpright, PortraitClipsComeOutUprightUnderEveryKindOfPreset)
{
    TempDir dir;
    for (const char* clip : zemlo::test::kPortraitClips) {
        const fs::path source = zemlo::test::orientedClipFile(clip);
        for (const zemlo::test::PortraitOutput& p : zemlo::test::portraitOutputs()) {
            SCOPED_TRACE(std::string(clip) + " " + std::to_string(p.preset));
            // Each clip and preset pair gets its own folder, because outputs of one clip share a
            // stem and would otherwise collide.
            const fs::path folder = dir.path() / (std::string(clip) + "_" + std::to_string(p.preset));
            fs::create_directories(folder);
            // The expected output path is the source's stem with the preset's extension, inside
            // that folder.
            const fs::path out = folder / (source.stem().string() + p.ext);
            const auto r = runCommand(cli() + " convert --preset " + std::to_string(p.preset) + " --output-dir " +
                                      shellQuote(folder.string()) + " " + shellQuote(source.string()) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(zemlo::test::probedShape(out), p.shape);
            EXPECT_EQ(zemlo::test::displayAspect(out), p.aspect);
            // The quarters read from the output, cropped as the preset needs, must match the
            // quarters a viewer saw in the source.
            EXPECT_EQ(zemlo::test::fileQuarters(out, p.crop), zemlo::test::orientedClip(clip).shown);
        }
    }
}

// Probe reports a coded size of 640x360 for every clip. The display size, rotation and mirroring
// it reports must match what the clip's matrix shows.
TEST(CliUpright, ProbeSaysHowTheSourceIsShown)
{
    for (const char* name : {"upright", "rot90", "rot270", "transpose"}) {
        SCOPED_TRACE(name);
        const zemlo::test::OrientedClip& clip = zemlo::test::orientedClip(name);
        const auto r = runCommand(cli() + " probe --json " +
                                  shellQuote(zemlo::test::orientedClipFile(name).string()) + " 2>/dev/null");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const zemlo::test::Json file = zemlo::test::JsonReader(r.output).document();
        // Stream 0 is read as the video and stream 1 as the audio.
        const zemlo::test::Json& video = file["streams"].array().at(0);
        EXPECT_EQ(video["width"].number(), 640);
        EXPECT_EQ(video["height"].number(), 360);
        EXPECT_EQ(video["display_width"].number(), clip.shownWidth);
        EXPECT_EQ(video["display_height"].number(), clip.shownHeight);
        EXPECT_EQ(video["rotation"].number(), clip.rotation);
        EXPECT_EQ(video["mirrored"].boolean(), clip.mirrored);
        const zemlo::test::Json& audio = file["streams"].array().at(1);
        // Rotation and mirroring are reported only for video, so the audio stream has both as
        // null.
        EXPECT_TRUE(audio["rotation"].isNull());
        EXPECT_TRUE(audio["mirrored"].isNull());
    }
}

} // namespace
