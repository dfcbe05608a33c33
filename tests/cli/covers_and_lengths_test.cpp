// Album pictures and lengths the container does not state, through zemlo-cli as a user runs it;
// outputs checked with ffprobe.

#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "media/output_probe.h"
#include "support/cover_length_fixtures.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::CommandResult;
using zemlo::test::Json;
using zemlo::test::ProbeFields;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// The one result line of a single-file convert --json.
Json convertOne(const fs::path& source, int preset, const fs::path& outDir, const std::string& more = {})
{
    const CommandResult r = runCommand(cli() + " convert --json --preset " + std::to_string(preset) + " " + more +
                                       " --output-dir " + shellQuote(outDir.string()) + " " +
                                       shellQuote(source.string()) + " 2>/dev/null");
    std::vector<Json> lines;
    EXPECT_NO_THROW(lines = zemlo::test::jsonLines(r.output)) << r.output;
    EXPECT_EQ(lines.size(), 1u) << r.output;
    return lines.empty() ? Json{} : lines[0];
}

std::vector<ProbeFields> streamsOf(const std::string& path, const std::string& type)
{
    std::vector<ProbeFields> found;
    for (auto& [section, fields] : zemlo::test::probeSections(
             path, "-show_entries stream=codec_type,codec_name:stream_disposition=attached_pic")) {
        if (section == "stream" && fields["codec_type"] == type)
            found.push_back(fields);
    }
    return found;
}

// The checksum of the file's picture as stored, to see that it came over unchanged.
std::string pictureSum(const std::string& path)
{
    return runCommand("ffmpeg -v error -nostdin -i " + shellQuote(path) + " -map 0:v -c copy -f md5 - 2>&1").output;
}

double probedSeconds(const std::string& path)
{
    const auto sections = zemlo::test::probeSections(path, "-show_entries format=duration");
    for (const auto& [section, fields] : sections) {
        if (section == "format" && fields.count("duration") && fields.at("duration") != "N/A")
            return std::stod(fields.at("duration"));
    }
    return -1;
}

TEST(CliCovers, ThePictureStaysACoverInOutputsThatHoldOneAndNeverBecomesTheVideo)
{
    const struct {
        const char* source; // "mp3": JPEG cover, "m4a": PNG cover
        int preset;
        const char* cover;  // codec of the output's cover, "" where the format keeps none
    } cases[] = {
        {"mp3", 200, "mjpeg"}, {"m4a", 200, "png"},   // MP3
        {"mp3", 204, "mjpeg"}, {"m4a", 204, "png"},   // M4A
        {"mp3", 210, "mjpeg"},                        // FLAC
        {"mp3", 205, "mjpeg"}, {"m4a", 3505, "png"},  // Ogg Vorbis, Opus: the picture comment
        {"mp3", 202, ""},                             // WAV keeps none
        // Video presets make a sound-only file of a sound-only source, as before; an MP4 keeps
        // the cover, an AVI or MPEG file has no place for it.
        {"mp3", 1100, "mjpeg"}, {"m4a", 1102, "png"}, {"mp3", 3500, "mjpeg"}, {"m4a", 3200, ""}, {"mp3", 2504, ""},
    };
    TempDir dir;
    std::map<std::string, std::string> sourceSums;
    for (const auto& c : cases) {
        const std::string label = std::string(c.source) + " -> " + std::to_string(c.preset);
        const fs::path outDir = dir.path() / label;
        fs::create_directories(outDir);
        const Json result = convertOne(zemlo::test::coveredAudio(c.source), c.preset, outDir);
        ASSERT_EQ(result["status"].text(), "ok") << label << ": " << result["reason"].text();
        const std::string out = result["output"].text();

        EXPECT_EQ(streamsOf(out, "audio").size(), 1u) << label;
        const std::vector<ProbeFields> pictures = streamsOf(out, "video");
        if (!*c.cover) {
            EXPECT_TRUE(pictures.empty()) << label;
            continue;
        }
        ASSERT_EQ(pictures.size(), 1u) << label;
        EXPECT_EQ(pictures[0].at("codec_name"), c.cover) << label;
        EXPECT_EQ(pictures[0].at("disposition:attached_pic"), "1") << label << ": taken as a video";
        std::string& sourceSum = sourceSums[c.source];
        if (sourceSum.empty())
            sourceSum = pictureSum(zemlo::test::coveredAudio(c.source).string());
        EXPECT_EQ(pictureSum(out), sourceSum) << label;
        // Players take the length from the sound, not from a one-picture "video".
        EXPECT_NEAR(probedSeconds(out), 2.0, 0.15) << label;
    }
}

TEST(CliCovers, LeavingTheTagsOutLeavesTheCoverOutToo)
{
    TempDir dir;
    for (const int preset : {200, 204}) {
        const Json result = convertOne(zemlo::test::coveredAudio("mp3"), preset, dir.path(), "--no-metadata");
        ASSERT_EQ(result["status"].text(), "ok") << preset;
        EXPECT_TRUE(streamsOf(result["output"].text(), "video").empty()) << preset;
    }
}

// The length shown before, during and after a conversion is the one the file plays for, not the
// container's guess; the conversion runs to the real end.
TEST(CliLengths, UnstatedLengthsAreMeasuredForProbeAndConvert)
{
    TempDir dir;
    for (const auto& shape : zemlo::test::kUnstatedLengths) {
        const fs::path source = zemlo::test::unstatedLengthFile(shape);
        const CommandResult probed = runCommand(cli() + " probe --json " + shellQuote(source.string()));
        ASSERT_EQ(probed.exitCode, 0) << probed.output;
        const Json info = zemlo::test::jsonLines(probed.output).at(0);
        EXPECT_NEAR(info["duration"].number(), shape.seconds, 0.1) << shape.name;
        EXPECT_NEAR(info["streams"].array().at(0)["duration"].number(), shape.seconds, 0.1) << shape.name;

        const bool sound = std::string(shape.name).ends_with(".mp3");
        for (const int preset : sound ? std::vector<int>{200, 204} : std::vector<int>{1100, 2504}) {
            const fs::path outDir = dir.path() / (std::string(shape.name) + std::to_string(preset));
            fs::create_directories(outDir);
            const Json result = convertOne(source, preset, outDir);
            ASSERT_EQ(result["status"].text(), "ok") << shape.name << " " << preset;
            ASSERT_FALSE(result["duration"].isNull()) << shape.name << " " << preset;
            EXPECT_NEAR(result["duration"].number(), shape.seconds, 0.1) << shape.name << " " << preset;
            EXPECT_NEAR(probedSeconds(result["output"].text()), shape.seconds, 0.2) << shape.name << " " << preset;
        }
    }
}

} // namespace
