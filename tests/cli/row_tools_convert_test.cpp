// zemlo-cli's picture and sound tools, each checked on the output by the ffmpeg programs: the
// crop's size, the denoised picture nearer its clean original, burned-in Chinese subtitles present
// at their time and absent before, the loudness reached with the true peak under the limit; and
// all of them with a trim on one file.

#include "cli/cli_command.h"
#include "support/fixtures.h"
#include "support/oriented_clips.h"
#include "support/tool_clips.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::CommandResult;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

// Creates the output folder, pastes args in unquoted, and merges standard error into the output so
// refusal messages can be searched for.
CommandResult convert(const std::string& args, const fs::path& source, const fs::path& folder)
{
    fs::create_directories(folder);
    return runCommand(cli() + " convert " + args + " --output-dir " + shellQuote(folder.string()) + " " +
                      shellQuote(source.string()) + " 2>&1");
}

TEST(CliTools, CropTakesOffTheBarsOrTheGivenEdgesOfThePictureAsShown)
{
    TempDir dir;
    // The crop is top:bottom:left:right, as the dry-run keys show. For example, 32:32:0:0 on the
    // 320x240 letterbox clip leaves 240 - 64 = 176 rows, giving 320x176.
    const struct {
        const char* what;
        fs::path source;
        const char* crop;
        const char* size;
    } cases[] = {
        {"found bars", zemlo::test::letterboxClip(), "auto", "320x176"},
        {"given bars", zemlo::test::letterboxClip(), "32:32:0:0", "320x176"},
        {"no bars to find", zemlo::test::standardClip(), "auto", "320x240"},
        {"portrait phone clip", zemlo::test::orientedClipFile("rot90"), "0:0:20:20", "320x640"},
    };
    // Each case writes to its own numbered folder, because outputs from the same source share a
    // name.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir.path() / std::to_string(n++);
        const CommandResult r =
            convert(std::string("--preset 1100 --resolution keep --crop ") + c.crop, c.source, folder);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The output is named after the source's stem with the preset's .mp4.
        EXPECT_EQ(zemlo::test::pictureSize(folder / (c.source.stem().string() + ".mp4")), c.size);
    }
    // Three values instead of four are refused, and the message names the option.
    const CommandResult refused = convert("--preset 1100 --crop 10:10:10", zemlo::test::standardClip(), dir.path());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("--crop takes"), std::string::npos) << refused.output;
    // Cropping 120 from the top and 120 from the bottom of a 240-row picture leaves zero rows.
    const CommandResult nothingLeft =
        convert("--preset 1100 --crop 120:120:0:0", zemlo::test::standardClip(), dir.path() / "gone");
    EXPECT_NE(nothingLeft.exitCode, 0);
    EXPECT_NE(nothingLeft.output.find("leaves no picture"), std::string::npos) << nothingLeft.output;
}

TEST(CliTools, DenoisedPicturesHaveLessNoiseAndAreNearerTheCleanOriginal)
{
    TempDir dir;
    // Index 0 holds the "none" run and index 1 the "strong" run.
    double psnr[2] = {}, noise[2] = {};
    int i = 0;
    for (const char* level : {"none", "strong"}) {
        const fs::path folder = dir.path() / level;
        // Both runs use the same bitrate and size, so only the denoise level differs between them.
        const CommandResult r = convert(std::string("--preset 1100 --resolution keep --video-bitrate 2000k --denoise ") +
                                            level,
                                        zemlo::test::noisyClip(), folder);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // tools_still_noisy is the noisy clip's stem. PSNR is measured against the clean version
        // of the same pictures.
        psnr[i] = zemlo::test::psnrAgainst(folder / "tools_still_noisy.mp4", zemlo::test::cleanClip());
        noise[i++] = zemlo::test::temporalNoise(folder / "tools_still_noisy.mp4");
    }
    const double sourceNoise = zemlo::test::temporalNoise(zemlo::test::noisyClip());
    std::printf("noise: source %.2f, none %.2f, strong %.2f; PSNR against the clean clip: none %.2f dB, strong "
                "%.2f dB\n",
                sourceNoise, noise[0], noise[1], psnr[0], psnr[1]);
    // Frame-to-frame change in the output also depends on how much the encoder leaves unchanged
    // between key pictures, so the noise is measured against the source, and the nearness to the
    // clean original tells the denoiser's work apart from the encoder's.
    EXPECT_LT(noise[1], sourceNoise);
    // Strong denoising must bring the picture at least 0.5 dB nearer the clean clip than no
    // denoising does.
    EXPECT_GT(psnr[1], psnr[0] + 0.5);
}

// A file name that the filter description's parsers would take apart if it were not escaped.
constexpr const char* kOddSubtitleName = "it's [字幕], a;b:c\\d.srt";

TEST(CliTools, ChineseSubtitlesAreDrawnAtTheirTimeOnly)
{
    TempDir dir;
    const fs::path source = zemlo::test::plainClip();
    // The subtitle file gets the odd name, so the path passed to --burn-subtitles carries a quote,
    // brackets, a semicolon, a colon and a backslash.
    const fs::path srt = dir.path() / kOddSubtitleName;
    zemlo::test::writeChineseSrt(srt);
    const fs::path folder = dir.path() / "out";
    const CommandResult r = convert("--preset 1100 --resolution keep --burn-subtitles " + shellQuote(srt.string()),
                                    source, folder);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path out = folder / "tools_plain.mp4";
    // The source's own frames at the same times are the reference. With the subtitle shown from
    // 1.5 s to 2.8 s, 1.0 s falls before it, 2.0 s during it and 3.5 s after it.
    const long before = zemlo::test::differingPixels(zemlo::test::greyFrame(out, 1.0), zemlo::test::greyFrame(source, 1.0));
    const long during = zemlo::test::differingPixels(zemlo::test::greyFrame(out, 2.0), zemlo::test::greyFrame(source, 2.0));
    const long after = zemlo::test::differingPixels(zemlo::test::greyFrame(out, 3.5), zemlo::test::greyFrame(source, 3.5));
    std::printf("pixels changed: before %ld, during %ld, after %ld\n", before, during, after);
    EXPECT_LT(before, 20);
    EXPECT_GT(during, 300);
    EXPECT_LT(after, 20);
}

TEST(CliTools, ASubtitleStreamOfTheSourceIsDrawnAndAMissingOneFailsTheFile)
{
    TempDir dir;
    const fs::path source = zemlo::test::multiTrackClip();
    // "0" picks the source's own subtitle stream by index.
    const CommandResult r = convert("--preset 1100 --resolution keep --burn-subtitles 0", source, dir.path() / "a");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The same conversion without subtitles is the reference, so the pixels that differ are the
    // drawn text.
    const CommandResult plain = convert("--preset 1100 --resolution keep", source, dir.path() / "b");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const fs::path name = source.stem().string() + ".mp4";
    // "Hello" from 0.2 s to 0.9 s, "World" from 1.0 s to 1.8 s.
    EXPECT_GT(zemlo::test::differingPixels(zemlo::test::greyFrame(dir.path() / "a" / name, 0.5),
                                           zemlo::test::greyFrame(dir.path() / "b" / name, 0.5)),
              80);
    // At 0.04 s, before "Hello" starts, the two outputs must nearly agree.
    EXPECT_LT(zemlo::test::differingPixels(zemlo::test::greyFrame(dir.path() / "a" / name, 0.04),
                                           zemlo::test::greyFrame(dir.path() / "b" / name, 0.04)),
              20);

    // A stream index the source lacks and a subtitle file that does not exist must each fail the
    // file with its own reason.
    const struct {
        std::string burn;
        const char* reason;
    } failures[] = {
        {"3", "there is no subtitle stream 3"},
        {(dir.path() / "missing.srt").string(), "Cannot read the subtitle file"},
    };
    for (const auto& f : failures) {
        const CommandResult failed = convert("--preset 1100 --burn-subtitles " + shellQuote(f.burn), source,
                                             dir.path() / "c");
        EXPECT_NE(failed.exitCode, 0);
        EXPECT_NE(failed.output.find(f.reason), std::string::npos) << failed.output;
    }
}

TEST(CliTools, LoudnessReachesItsTargetOverTheKeptPartWithThePeakUnderTheLimit)
{
    TempDir dir;
    // The trim is applied to the output, and loudness is measured on the output, so the target
    // must hold over the kept part only.
    const struct {
        int preset;
        const char* ext;
        const char* loudness;
        const char* trim;
        double target;
    } cases[] = {
        {1100, ".mp4", "-23", "", -23},
        {1100, ".mp4", "-16", "", -16},
        {200, ".mp3", "-14", "", -14},
        // The quiet first half alone: measured over the whole file it would come out some 7 LU low.
        {200, ".mp3", "-16", "--length 4", -16},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loudness) + " " + c.trim + " " + std::to_string(c.preset));
        const fs::path folder = dir.path() / std::to_string(n++);
        const CommandResult r = convert("--preset " + std::to_string(c.preset) + " --loudness " + c.loudness + " " +
                                            c.trim,
                                        zemlo::test::quietClip(), folder);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const zemlo::test::Loudness l = zemlo::test::loudnessOf(folder / (std::string("tools_quiet") + c.ext));
        std::printf("loudness %s %s -> %.1f LUFS, true peak %.1f dBTP\n", c.loudness, c.trim, l.integrated,
                    l.truePeak);
        // Within 1 LU of the target, with the true peak below -1 dBTP.
        EXPECT_NEAR(l.integrated, c.target, 1.0);
        EXPECT_LT(l.truePeak, -1.0);
    }
    // -20 is refused, and the message names the option.
    const CommandResult refused = convert("--preset 200 --loudness -20", zemlo::test::quietClip(), dir.path());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("--loudness takes"), std::string::npos) << refused.output;
}

TEST(CliTools, AllToolsAndATrimOnOneFile)
{
    TempDir dir;
    const fs::path source = zemlo::test::letterboxClip();
    const fs::path srt = dir.path() / "subs.srt";
    zemlo::test::writeChineseSrt(srt); // 1.5 s to 2.8 s of the source: 0.5 s to 1.8 s of the output
    // Both runs share these options, so the reference differs only by denoise, loudness and
    // subtitles. The --start 1 shifts the subtitle from 1.5–2.8 s to 0.5–1.8 s of the output, so
    // 0.2 s falls before it and 1.2 s during it.
    const std::string common = "--preset 1100 --resolution keep --start 1 --length 2.5 --crop auto ";
    const CommandResult r = convert(common + "--denoise medium --loudness -16 --burn-subtitles " +
                                        shellQuote(srt.string()),
                                    source, dir.path() / "all");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const CommandResult plain = convert(common, source, dir.path() / "plain");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const fs::path out = dir.path() / "all" / "tools_letterbox.mp4";
    const fs::path reference = dir.path() / "plain" / "tools_letterbox.mp4";
    // Automatic cropping still finds the bars after the trim.
    EXPECT_EQ(zemlo::test::pictureSize(out), "320x176");
    const CommandResult length = runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                            shellQuote(out.string()));
    // ffprobe prints the container duration alone on one line, and atof reads it.
    EXPECT_NEAR(std::atof(length.output.c_str()), 2.5, 0.1);
    const long before = zemlo::test::differingPixels(zemlo::test::greyFrame(out, 0.2), zemlo::test::greyFrame(reference, 0.2), 60);
    const long during = zemlo::test::differingPixels(zemlo::test::greyFrame(out, 1.2), zemlo::test::greyFrame(reference, 1.2), 60);
    std::printf("all tools: pixels changed before %ld, during %ld\n", before, during);
    EXPECT_LT(before, 100);
    EXPECT_GT(during, 200);
    // Loudness is measured over the 2.5 s kept.
    const zemlo::test::Loudness l = zemlo::test::loudnessOf(out);
    EXPECT_NEAR(l.integrated, -16, 1.0);
    EXPECT_LT(l.truePeak, -1.0);
}

TEST(CliTools, DryRunShowsTheTools)
{
    const CommandResult r =
        runCommand(cli() + " convert --dry-run --json --preset 1100 --crop 2:4:6:8 --denoise light --loudness -14 "
                           "--burn-subtitles 1 " +
                   shellQuote(zemlo::test::standardClip().string()) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 2:4:6:8 maps to top, bottom, left and right in that order. Given edges set CropAuto to
    // false, and --burn-subtitles 1 is read as a stream index.
    for (const char* part : {"\"CropTop\":2", "\"CropBottom\":4", "\"CropLeft\":6", "\"CropRight\":8",
                             "\"Denoise\":\"light\"", "\"LoudnessTarget\":-14", "\"BurnSubtitleStream\":1",
                             "\"CropAuto\":false"})
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
}

} // namespace
