// zemlo-cli convert, driven from outside like a user would, outputs checked with ffprobe.

#include "cli/cli_command.h"
#include "cli/json_reader.h"
#include "media/output_probe.h"
#include "media/stream_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <variant>

namespace {

namespace fs = std::filesystem;
using zemlo::test::CommandResult;
using zemlo::test::probeOutput;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;
using zemlo::test::Json;

using zemlo::test::cli;

// Merges stderr into the captured output, so messages and results can be searched in one text.
CommandResult convert(const std::string& args)
{
    return runCommand(cli() + " convert " + args + " 2>&1");
}

// Eight seconds of 640x480: long enough to be stopped while it runs.
fs::path longClip()
{
    // In ffmpeg's terms, the arguments describe 8 s of 640x480 test video at 25 pictures a second
    // plus a 440 Hz stereo tone. The video is x264 ultrafast in yuv420p and the audio is AAC, and
    // -shortest ends at the shorter stream.
    return zemlo::test::makeFixture(
        "clip_640x480_8s.mp4",
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=8 -ac 2 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest");
}

// Starts a convert in the background with the stop signals at their defaults (a shell without
// job control would have its background jobs ignore Ctrl-C), waits until its first file is being
// written, sends the signal and waits for the end.
std::string signalledRun(const std::string& convertArgs, const fs::path& outputDir, const std::string& signal)
{
    // The shell checks up to 600 times, 0.1 s apart, for a name ending in .part in the output
    // folder, which shows a conversion is writing. It then sends the signal, and wait returns the
    // CLI's own exit status.
    const std::string dir = shellQuote(outputDir.string());
    return "env --default-signal=INT,TERM,HUP " + cli() + " convert " + convertArgs + " & pid=$!; " +
           "for i in $(seq 600); do ls -A " + dir + " | grep -q '[.]part$' && break; sleep 0.1; done; " +
           "kill -" + signal + " $pid; wait $pid";
}

// Only the file names, sorted by the set, so two listings compare equal regardless of the order
// the directory returns them in.
std::set<std::string> listFolder(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The expected values are compared as ffprobe reports them: the container as part of format_name,
// the size as WxH and the rate as a fraction.
struct PresetCase {
    int code;
    const char* ext;
    const char* container;
    const char* video; // empty: no video stream
    const char* size;
    const char* rate;
    const char* audio;
    const char* sampleRate;
    const char* channels;
};

class ConvertPreset : public ::testing::TestWithParam<PresetCase> {};

// A representative handful; bench/check_all_presets.py runs every preset.
TEST_P(ConvertPreset, GivesTheContainerEncodersAndStreamParametersOfThePreset)
{
    const PresetCase& c = GetParam();
    TempDir dir;
    // The source is copied into in/movie.mp4 so that the output name is movie plus the preset's
    // extension.
    const fs::path source = dir.path() / "in" / "movie.mp4";
    fs::create_directories(source.parent_path());
    fs::copy_file(zemlo::test::standardClip(), source);
    const fs::path out = dir.path() / (std::string("movie") + c.ext);

    const CommandResult r = convert("--preset " + std::to_string(c.code) + " --output-dir " +
                                    shellQuote(dir.path().string()) + " " + shellQuote(source.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A successful file reports "OK source -> output" with both paths in full.
    EXPECT_NE(r.output.find("OK " + source.string() + " -> " + out.string()), std::string::npos) << r.output;

    const auto probed = probeOutput(out.string());
    ASSERT_TRUE(probed.ok);
    // ffprobe's format_name can list several comma-separated names (mp4 files read as
    // "mov,mp4,m4a,..."), so the container is matched as a substring.
    EXPECT_NE(probed.format.at("format_name").find(c.container), std::string::npos)
        << probed.format.at("format_name");
    // An empty video field means the preset writes no video, and then no video stream may exist at
    // all.
    if (*c.video) {
        EXPECT_EQ(probed.video("codec_name"), c.video);
        EXPECT_EQ(probed.video("width") + "x" + probed.video("height"), c.size);
        // r_frame_rate is a fraction, such as 25/1 or 30000/1001 for 2501.
        EXPECT_EQ(probed.video("r_frame_rate"), c.rate);
    } else {
        EXPECT_EQ(probed.stream("video"), nullptr);
    }
    EXPECT_EQ(probed.audio("codec_name"), c.audio);
    EXPECT_EQ(probed.audio("sample_rate"), c.sampleRate);
    EXPECT_EQ(probed.audio("channels"), c.channels);
}

// The name generator uses the preset code, so a failure reads as Cli/ConvertPreset.<test>/2501.
INSTANTIATE_TEST_SUITE_P(
    Cli, ConvertPreset,
    ::testing::Values(PresetCase{1100, ".mp4", "mp4", "mpeg4", "320x240", "25/1", "mp3", "44100", "2"},
                      PresetCase{2701, ".mp4", "mp4", "h264", "1280x720", "25/1", "mp3", "48000", "2"},
                      PresetCase{100, ".avi", "avi", "mpeg4", "320x240", "25/1", "mp3", "44100", "2"},
                      PresetCase{1404, ".mpg", "mpeg", "mpeg2video", "1280x720", "25/1", "mp2", "48000", "2"},
                      PresetCase{2504, ".mpg", "mpeg", "mpeg2video", "720x576", "25/1", "ac3", "48000", "2"},
                      PresetCase{2501, ".mpg", "mpeg", "mpeg1video", "352x240", "30000/1001", "mp2", "44100", "2"},
                      PresetCase{200, ".mp3", "mp3", "", "", "", "mp3", "48000", "2"},
                      PresetCase{212, ".amr", "amr", "", "", "", "amr_nb", "8000", "1"}),
    [](const auto& info) { return std::to_string(info.param.code); });

TEST(CliConvert, OverridesInPlainFormsReplaceOneSettingEach)
{
    TempDir dir;
    // Each override replaces one setting: the size becomes 176x144, the audio bitrate 64 kbps and
    // the sample rate 22050 Hz from 22.05k. --aspect keep leaves the aspect to the source.
    const CommandResult r = convert("--preset=1100 --resolution 176x144 --audio-bitrate 64k "
                                    "--sample-rate 22.05k --aspect keep -o " + shellQuote(dir.path().string()) +
                                    " " + shellQuote(zemlo::test::standardClip().string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The output is named after the source's own stem, clip_320x240_25, plus preset 1100's .mp4.
    const auto probed = probeOutput((dir.path() / "clip_320x240_25.mp4").string());
    EXPECT_EQ(probed.video("width") + "x" + probed.video("height"), "176x144");
    EXPECT_EQ(probed.video("r_frame_rate"), "25/1"); // the preset's own
    // A tolerance of 2000 allows for the difference between the requested 64000 and the measured
    // rate.
    EXPECT_NEAR(std::stod(probed.audio("bit_rate")), 64000, 2000); // as the container measures it
    EXPECT_EQ(probed.audio("sample_rate"), "22050");
}

TEST(CliConvert, AllStreamsAndNoMetadataReachTheConversion)
{
    TempDir dir;
    const std::string input = shellQuote(zemlo::test::multiTrackClip().string());
    const std::string out = shellQuote(dir.path().string());
    // -n is the dry run. Its Name=value lines show KeepMetadata true and AllStreams false without
    // the flags, and both flipped with them. The newlines on either side keep the two settings
    // adjacent and in that order.
    CommandResult r = convert("-n -p 105 -o " + out + " " + input);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\nKeepMetadata=true\nAllStreams=false\n"), std::string::npos) << r.output;
    r = convert("-n -p 105 --all-streams --no-metadata -o " + out + " " + input);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\nKeepMetadata=false\nAllStreams=true\n"), std::string::npos) << r.output;

    r = convert("-p 105 --all-streams --no-metadata -o " + out + " " + input);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The multi-track source's output keeps both audio tracks, re-encoded to mp3, and its subrip
    // subtitle, and its title tag is empty.
    const auto probe = zemlo::test::probeStreams((dir.path() / "tracks_2audio_srt.mkv").string());
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.column("audio", "codec_name"), (std::vector<std::string>{"mp3", "mp3"}));
    EXPECT_EQ(probe.column("subtitle", "codec_name"), std::vector<std::string>{"subrip"});
    EXPECT_EQ(zemlo::test::StreamProbe::value(probe.format, "tag:title"), "");
}

TEST(CliConvert, NamesAvoidExistingFilesUnlessOverwriting)
{
    TempDir dir;
    const fs::path a = dir.path() / "a" / "clip.mp4";
    const fs::path b = dir.path() / "b" / "clip.mp4";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    fs::copy_file(zemlo::test::standardClip(), a);
    fs::copy_file(zemlo::test::standardClip(), b);
    const fs::path outDir = dir.path() / "out";
    fs::create_directory(outDir);
    // A file already at clip.avi forces the new outputs onto other names.
    std::ofstream(outDir / "clip.avi") << "older";

    // Two sources of the same name and an existing output: three different names.
    CommandResult r = convert("--preset 100 --output-dir " + shellQuote(outDir.string()) + " " +
                              shellQuote(a.string()) + " " + shellQuote(b.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(listFolder(outDir), (std::set<std::string>{"clip.avi", "clip_1.avi", "clip_2.avi"}));

    // With --overwrite, clip.avi is replaced in place. The count stays at three, and the old text
    // file is now a real mpeg4 video.
    r = convert("--preset 100 --overwrite --output-dir " + shellQuote(outDir.string()) + " " +
                shellQuote(a.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(probeOutput((outDir / "clip.avi").string()).video("codec_name"), "mpeg4");
    EXPECT_EQ(listFolder(outDir).size(), 3u);
}

TEST(CliConvert, ReportsEachFileAndFailsTheRunWhenOneFails)
{
    TempDir dir;
    const fs::path junk = dir.path() / "junk.mp4";
    std::ofstream(junk) << "not really a video";
    const std::string good = zemlo::test::standardClip().string();
    const std::string files = shellQuote(junk.string()) + " " + shellQuote(good);

    // The junk file fails without stopping the good one, and one failure makes the whole run exit
    // 1.
    CommandResult r = convert("--preset 1100 --threads 2 --output-dir " + shellQuote(dir.path().string()) +
                              " " + files);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("FAILED " + junk.string() + ": "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("OK " + good + " -> "), std::string::npos) << r.output;

    // JSON Lines on standard output alone: one object per file, the same keys on every line.
    r = runCommand("(" + cli() + " convert --json --preset 1100 --output-dir " + shellQuote(dir.path().string()) +
                   " " + files + " 2>/dev/null)");
    EXPECT_EQ(r.exitCode, 1);
    std::vector<Json> lines;
    ASSERT_NO_THROW(lines = zemlo::test::jsonLines(r.output)) << r.output;
    ASSERT_EQ(lines.size(), 2u) << r.output;
    // Failed and ok lines carry the same keys. A value that does not apply is JSON null instead of
    // a missing key.
    const std::vector<std::string> keys = {"duration", "elapsed", "input", "output", "reason", "status"};
    for (const Json& line : lines)
        EXPECT_EQ(zemlo::test::keysOf(line), keys) << r.output;
    // Lines come in input order: the junk file first, then the good clip.
    const Json& failed = lines[0];
    EXPECT_EQ(failed["input"].text(), junk.string());
    EXPECT_EQ(failed["status"].text(), "failed");
    EXPECT_TRUE(failed["output"].isNull());
    EXPECT_NE(failed["reason"].text(), "");
    const Json& ok = lines[1];
    EXPECT_EQ(ok["input"].text(), good);
    EXPECT_EQ(ok["status"].text(), "ok");
    EXPECT_TRUE(ok["reason"].isNull());
    // The name ends in _1 because the first run already wrote clip_320x240_25.mp4 into this
    // folder.
    EXPECT_EQ(ok["output"].text(), (dir.path() / "clip_320x240_25_1.mp4").string());
    EXPECT_NEAR(ok["duration"].number(), 2.0, 0.1); // of the source, in seconds
    EXPECT_GE(ok["elapsed"].number(), 0.0);
    EXPECT_EQ(probeOutput(ok["output"].text()).video("codec_name"), "mpeg4");
}

// A program following the run reads each file's line when that file ends, not at the end.
TEST(CliConvert, JsonLinesArriveAsEachFileEnds)
{
    TempDir dir;
    const fs::path log = dir.path() / "out.jsonl";
    // The CLI writes its JSON to a file in the background while the loop waits for that file to
    // become non-empty. kill -0 then only asks whether the process is still alive. "still running"
    // proves the short clip's line was written before the long clip finished.
    const CommandResult r = runCommand(
        "(" + cli() + " convert --json -p 2701 -o " + shellQuote(dir.path().string()) + " " +
        shellQuote(zemlo::test::standardClip().string()) + " " + shellQuote(longClip().string()) + " > " +
        shellQuote(log.string()) + " 2>/dev/null & pid=$!; "
        "for i in $(seq 600); do [ -s " + shellQuote(log.string()) + " ] && break; sleep 0.1; done; "
        "if kill -0 $pid; then echo still running; fi; wait $pid)");
    // wait passes on the CLI's exit status, which must be 0 once both files are done.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("still running"), std::string::npos) << r.output;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(zemlo::test::jsonLines(text).size(), 2u) << text;
}

TEST(CliConvert, UsageErrorsAreOneLineAndExitWithTwo)
{
    const std::string clip = shellQuote(zemlo::test::standardClip().string());
    struct Case {
        std::string args;
        std::string says;
    };
    // Every usage error exits 2 with exactly two lines: "zemlo-cli convert: <message>" and the
    // --help hint. Both --threads 0 and -j 20 fall outside 1 to 19. 1:75, -1 and 2s are refused as
    // times. --end before --start is reported with both times as hh:mm:ss.mmm. A refused override
    // lists the plain forms its preset takes.
    const std::vector<Case> cases = {
        {clip, "--preset CODE or NAME, or --preset-file FILE, is required"},
        {"--preset 1100", "no input files"},
        {"--preset 9999 " + clip, "there is no preset \"9999\""},
        {"-p 1100 --threads 0 " + clip, "1 to 19"},
        {"-p 1100 -j 20 " + clip, "1 to 19"},
        {"--preset 1100 --priority high " + clip, "idle, lowest, lower or normal"},
        {"--preset 1100 --bogus 1 " + clip, "unknown option '--bogus'"},
        {"--preset 1100 --output-dir " + clip + " " + clip, "is not a folder"},
        {"-p 1100 --name '{title}' " + clip, "unknown field {title}; it takes {name}, {preset}, {code}, {date} and {n}"},
        {"-p 1100 --name '{name' " + clip, "never closed"},
        {"-p 1100 --overwrite --skip-existing " + clip, "exclude each other"},
        {"-p 1100 --base /tmp " + clip, "give --keep-tree too"},
        {"-p 1100 --keep-tree --base /no/such " + clip, "give --base with a folder above every file"},
        {"-p 1100 --shard 4/4 " + clip, "K counts from 0"},
        {"-p 1100 --progress=never " + clip, "--progress takes a number of seconds"},
        {"-p 1100 -T /no/such/list", "cannot open \"/no/such/list\""},
        // The valid entries are named in their plain forms.
        {"--preset 1100 --frame-rate 26 " + clip, "it takes keep, 10, 13, 15, 18, 20, 23, 23.97, 24, 25, 29.97, 30"},
        {"--preset 1100 --resolution 1920x1080 " + clip, ", 320x240"},
        {"--preset 200 --resolution keep " + clip, "it writes no video"},
        {"-p 1100 --start 1:75 " + clip, "--start takes a time: seconds (90, 12.5) or [hh:]mm:ss[.mmm]"},
        {"-p 1100 --start=-1 " + clip, "--start takes a time"},
        {"-p 1100 --length 2s " + clip, "--length takes a time"},
        {"-p 1100 --length 0 " + clip, "--length must be more than 0"},
        {"-p 1100 --start 5 --end 00:00:04 " + clip, "--end (00:00:04.000) must come after --start (00:00:05.000)"},
        {"-p 1100 --end 2 --length 1 " + clip, "--length and --end exclude each other"},
    };
    for (const Case& c : cases) {
        const CommandResult r = convert(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(r.output.rfind("zemlo-cli convert: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find("\nTry 'zemlo-cli convert --help'.\n"), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
    }
}

// --start with --length or --end: each output is that part of its source, and the JSON line
// tells its length.
TEST(CliConvert, StartWithLengthOrEndConvertsThatPart)
{
    TempDir dir;
    const std::string clip = shellQuote(longClip().string());
    // --end alone starts at 0, so --end 0:01.2 gives 1.2 s. --start 6.5 with --length 30 is cut
    // off by the 8 s source and gives 1.5 s. The JSON duration reports the part's length, not the
    // source's.
    const struct {
        std::string args;
        double seconds;
    } cases[] = {
        {"--start 2 --length 3", 3.0},
        {"--start 00:00:06 --end 7.5", 1.5},
        {"--end 0:01.2", 1.2},
        {"--start 6.5 --length 30", 1.5}, // the source ends first
    };
    for (const auto& c : cases) {
        const CommandResult r = convert("-p 2701 --json --overwrite " + c.args + " -o " +
                                        shellQuote(dir.path().string()) + " " + clip);
        ASSERT_EQ(r.exitCode, 0) << c.args << "\n" << r.output;
        const auto lines = zemlo::test::jsonLines(r.output);
        ASSERT_EQ(lines.size(), 1u) << r.output;
        const Json& line = lines[0];
        // The JSON duration must match within 0.001 s, while the written file's probed duration is
        // allowed 0.05 s.
        EXPECT_NEAR(line["duration"].number(), c.seconds, 0.001) << c.args;
        const auto probed = probeOutput(line["output"].text());
        EXPECT_NEAR(std::atof(probed.format.at("duration").c_str()), c.seconds, 0.05) << c.args;
    }
    // The dry run shows the part as the converter takes it.
    const CommandResult dry = convert("-p 2701 -n --start 1:02:03.5 --end 1:02:04 " + clip);
    EXPECT_NE(dry.output.find("\nTimeStart=3723500000\nTimeLength=500000\n"), std::string::npos) << dry.output;

    // --start 9 lies past the 8 s clip. The file fails with exit 1, and the reason gives where the
    // source ends.
    const CommandResult late = convert("-p 2701 --start 9 -o " + shellQuote(dir.path().string()) + " " + clip);
    EXPECT_EQ(late.exitCode, 1) << late.output;
    EXPECT_NE(late.output.find("FAILED"), std::string::npos) << late.output;
    EXPECT_NE(late.output.find("the source ends at 8.000 s"), std::string::npos) << late.output;

    // A part too short for one picture, or one sound frame, says so: the source is not damaged.
    const struct {
        const char* preset;
        const char* says;
    } tiny[] = {
        {"2701", "shorter than one picture of the output (0.04 s at 25 pictures a second)"},
        {"200", "shorter than one sound frame of the output"},
    };
    for (const auto& t : tiny) {
        const CommandResult r =
            convert("-p " + std::string(t.preset) + " --length 0.0001 -o " + shellQuote(dir.path().string()) + " " + clip);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(t.says), std::string::npos) << r.output;
    }
}

// The file running when the signal comes is STOPPED, the others SKIPPED, all in input order; the
// exit status says which signal; no partial file is left.
TEST(CliConvert, StopSignalsStopTheBatchAndLeaveNoPartialFile)
{
    const fs::path clip = longClip();
    const struct {
        const char* signal;
        int exitCode;
    } cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        const fs::path second = dir.path() / "in" / "second.mp4";
        fs::create_directories(second.parent_path());
        fs::copy_file(zemlo::test::standardClip(), second);
        // The long clip comes first and last with the short one between. The signal lands during
        // the first file, and both later files are reported skipped in input order.
        const CommandResult r = runCommand(signalledRun(
            "--preset 2701 --output-dir " + shellQuote(dir.path().string()) + " " + shellQuote(clip.string()) + " " +
                shellQuote(second.string()) + " " + shellQuote(clip.string()) + " > " +
                shellQuote((dir.path() / "log.txt").string()) + " 2>&1",
            dir.path(), c.signal));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        std::ifstream in(dir.path() / "log.txt");
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        const std::string by = std::string("SIG") + c.signal;
        const std::string expected = "STOPPED " + clip.string() + ": broken off by " + by + "\n" + "SKIPPED " +
                                     second.string() + ": not begun: the run was stopped by " + by + "\n" +
                                     "SKIPPED " + clip.string() + ": not begun: the run was stopped by " + by +
                                     "\n" + "zemlo-cli convert: stopped by " + by + "\n";
        EXPECT_EQ(log, expected);
        // Once in/ is removed, only log.txt may remain: no output from the stopped file, finished
        // or .part.
        fs::remove_all(dir.path() / "in");
        EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"log.txt"});
    }
}

TEST(CliConvert, StoppedRunsInJsonSayStoppedAndSkippedInInputOrder)
{
    TempDir dir;
    const fs::path clip = longClip();
    const std::string good = zemlo::test::standardClip().string();
    // Two at once: both long files run when the signal comes, the short one waits.
    const CommandResult r = runCommand(
        "(" + signalledRun("--json -j 2 -p 2701 -o " + shellQuote(dir.path().string()) + " " +
                               shellQuote(clip.string()) + " " + shellQuote(clip.string()) + " " + shellQuote(good) +
                               " 2>/dev/null",
                           dir.path(), "INT") +
        ")");
    EXPECT_EQ(r.exitCode, 130) << r.output;
    std::vector<Json> lines;
    ASSERT_NO_THROW(lines = zemlo::test::jsonLines(r.output)) << r.output;
    ASSERT_EQ(lines.size(), 3u) << r.output;
    // Input order holds in JSON too. Each line, stopped or skipped, has a null output and a reason
    // naming SIGINT.
    const char* statuses[] = {"stopped", "stopped", "skipped"};
    const std::string inputs[] = {clip.string(), clip.string(), good};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]["status"].text(), statuses[i]) << r.output;
        EXPECT_EQ(lines[i]["input"].text(), inputs[i]);
        EXPECT_TRUE(lines[i]["output"].isNull());
        EXPECT_NE(lines[i]["reason"].text().find("SIGINT"), std::string::npos);
    }
}

// nohup's hangup and a non-interactive shell's Ctrl-C for background jobs are ignored on purpose:
// the run goes on to the end.
TEST(CliConvert, StopSignalsTheCallerIgnoresStayIgnored)
{
    const struct {
        const char* launcher;
        const char* signal;
    } cases[] = {{"nohup", "HUP"}, {"env --ignore-signal=TERM", "TERM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher);
        TempDir dir;
        const std::string out = shellQuote(dir.path().string());
        const CommandResult r = runCommand(
            std::string(c.launcher) + " " + cli() + " convert --preset 2701 --output-dir " + out + " " +
            shellQuote(longClip().string()) + " > " + shellQuote((dir.path() / "log.txt").string()) +
            " 2>&1 & pid=$!; for i in $(seq 600); do ls -A " + out +
            " | grep -q '[.]part$' && break; sleep 0.1; done; kill -" + c.signal + " $pid; wait $pid");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::ifstream in(dir.path() / "log.txt");
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(log.rfind("OK ", 0), 0u) << log;
    }
}

TEST(CliConvert, OverwritingNeverWritesOverAnotherSource)
{
    TempDir dir;
    fs::copy_file(zemlo::test::standardClip(), dir.path() / "a.mp4");
    // a.avi is a real mpeg4 file and also an input. Converting a.mp4 with preset 100 would
    // otherwise be named a.avi, the same path.
    runCommand("ffmpeg -y -hide_banner -loglevel error -nostdin -i " +
               shellQuote(zemlo::test::standardClip().string()) + " -c:v mpeg4 -c:a mp3 " +
               shellQuote((dir.path() / "a.avi").string()));
    std::ifstream in(dir.path() / "a.avi", std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(before.empty());

    // Even with --overwrite, a.avi must not be replaced because it is another source of the run.
    // Its bytes are compared before and after.
    const CommandResult r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + cli() +
                                       " convert --preset 100 --overwrite --output-dir . a.mp4 a.avi 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream after(dir.path() / "a.avi", std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(after)), {}) == before) << r.output;
    // Each OK line names a file that is there.
    for (const char* input : {"a.mp4", "a.avi"}) {
        const size_t at = r.output.find(std::string("OK ") + input + " -> ");
        ASSERT_NE(at, std::string::npos) << r.output;
        // Skips "OK ", the input name and the four characters " -> " to cut out the output path up
        // to the newline.
        const size_t from = at + std::string("OK ").size() + std::strlen(input) + 4;
        const std::string output = r.output.substr(from, r.output.find('\n', from) - from);
        EXPECT_NE(output, "./a.avi");
        EXPECT_EQ(probeOutput((dir.path() / output).string()).video("codec_name"), "mpeg4") << output;
    }
}

TEST(CliConvert, TwoRunsIntoOneFolderKeepEachOthersOutputs)
{
    TempDir dir;
    const std::string clip = shellQuote(zemlo::test::standardClip().string());
    const std::string run = cli() + " convert --preset 100 --output-dir " + shellQuote(dir.path().string()) + " " +
                            clip + " " + clip;
    // Two identical runs, one in the background, each convert the clip twice into the same folder
    // at the same time.
    const CommandResult r = runCommand("(" + run + " > " + shellQuote((dir.path() / "1.log").string()) + " 2>&1 & " +
                                       run + " > " + shellQuote((dir.path() / "2.log").string()) +
                                       " 2>&1; wait)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> written;
    for (const char* log : {"1.log", "2.log"}) {
        std::ifstream in(dir.path() / log);
        for (std::string line; std::getline(in, line);) {
            const size_t arrow = line.find(" -> ");
            // Every log line must be an OK line, with the output path after " -> ".
            ASSERT_EQ(line.rfind("OK ", 0), 0u) << line;
            written.insert(line.substr(arrow + 4));
        }
    }
    // Four distinct outputs show the runs saw each other's files and never chose the same name.
    EXPECT_EQ(written.size(), 4u);
    for (const std::string& output : written)
        EXPECT_EQ(probeOutput(output).video("codec_name"), "mpeg4") << output;
    EXPECT_EQ(listFolder(dir.path()).size(), 6u); // four outputs and two logs
}

TEST(CliConvert, NamesAreFilesNeverFFmpegUrls)
{
    TempDir dir;
    fs::copy_file(zemlo::test::standardClip(), dir.path() / "a.mp4");
    // Junk files whose names read as URLs of another file or of standard input.
    for (const char* name : {"concat:a.mp4", "file:a.mp4", "pipe:0"}) {
        SCOPED_TRACE(name);
        std::ofstream(dir.path() / name) << "not a video";
        const CommandResult r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + cli() +
                                           " convert --preset 100 --output-dir . " + shellQuote(name) +
                                           " < a.mp4 2>&1");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(std::string("FAILED ") + name + ": "), std::string::npos) << r.output;
    }
    // An output folder of such a name is a folder of that name, made as any missing one.
    const CommandResult r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + cli() +
                                       " convert --preset 100 --output-dir pipe:1 a.mp4 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The folder named pipe:1 is made under the current folder, and the output lands inside it.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "pipe:1" / "a.avi")) << r.output;
}

TEST(CliConvert, OddInputsFailAloneAndQuickly)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = zemlo::test::standardClip().string();
    // timeout: a FIFO that is opened waits for a writer for ever.
    const CommandResult r = runCommand("cd " + shellQuote(dir.path().string()) + " && timeout 60 " + cli() +
                                       " convert --preset 100 --output-dir . -- " + shellQuote(fifo.string()) +
                                       " -h " + shellQuote(good) + " 2>&1");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("FAILED " + fifo.string() + ": \"" + fifo.string() + "\" is a FIFO"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("FAILED -h: "), std::string::npos) << r.output; // a file name after --
    EXPECT_NE(r.output.find("OK " + good + " -> "), std::string::npos) << r.output;
}

// A dry run for a program: the line a conversion would write, status "planned", with the very
// settings the text dry run prints, typed; a file that cannot be converted fails with its reason.
TEST(CliConvert, DryRunInJsonGivesEachFilesPlanWithTypedSettings)
{
    TempDir dir;
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    const std::string good = zemlo::test::standardClip().string();
    // The JSON and text dry runs get identical arguments, so their settings can be compared one
    // for one.
    const std::string args = "--preset 1100 --dry-run --output-dir " + shellQuote(dir.path().string()) + " " +
                             shellQuote(good) + " " + shellQuote(folder.string());
    const CommandResult json = runCommand(cli() + " convert --json " + args + " 2>/dev/null");
    const CommandResult text = runCommand(cli() + " convert " + args + " 2>/dev/null");
    // The run exits 1 because the folder operand fails.
    EXPECT_EQ(json.exitCode, 1) << json.output;
    std::vector<Json> lines;
    ASSERT_NO_THROW(lines = zemlo::test::jsonLines(json.output)) << json.output;
    ASSERT_EQ(lines.size(), 2u) << json.output;
    // A dry run's lines carry estimatedSize and settings in place of a real run's duration and
    // elapsed.
    const std::vector<std::string> keys = {"estimatedSize", "input", "output", "reason", "settings", "status"};
    for (const Json& line : lines)
        EXPECT_EQ(zemlo::test::keysOf(line), keys) << json.output;

    const Json& planned = lines[0];
    EXPECT_EQ(planned["input"].text(), good);
    EXPECT_EQ(planned["status"].text(), "planned");
    EXPECT_TRUE(planned["reason"].isNull());
    EXPECT_EQ(planned["output"].text(), (dir.path() / "clip_320x240_25.mp4").string());
    const Json& settings = planned["settings"];
    EXPECT_EQ(settings["FileName"].text(), planned["output"].text());
    EXPECT_EQ(settings["VideoCodec"].text(), "mpeg4");
    // 528000 is preset 1100's own video bitrate from the parameter table.
    EXPECT_EQ(settings["VideoBitrate"].number(), 528000);
    EXPECT_TRUE(settings["KeepMetadata"].boolean());
    // Every "Name=value" line of the text dry run's file is a setting of the same value (the
    // run's own lines come first, up to an empty line).
    std::istringstream described(text.output);
    std::string line;
    // Skips the run's own lines up to the first empty line, where the settings begin.
    while (std::getline(described, line) && !line.empty()) {
    }
    int compared = 0;
    while (std::getline(described, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const Json& value = settings[line.substr(0, eq)];
        const std::string want = line.substr(eq + 1);
        // Each value is checked by its JSON type: strings as text, booleans as true or false, and
        // numbers as doubles after stod.
        if (std::holds_alternative<std::string>(value.value))
            EXPECT_EQ(value.text(), want) << line;
        else if (std::holds_alternative<bool>(value.value))
            EXPECT_EQ(value.boolean() ? "true" : "false", want) << line;
        else
            EXPECT_DOUBLE_EQ(value.number(), std::stod(want)) << line;
        ++compared;
    }
    // Requiring more than 40 compared settings keeps the loop from passing on a truncated output.
    EXPECT_GT(compared, 40) << text.output;

    const Json& failed = lines[1];
    EXPECT_EQ(failed["status"].text(), "failed");
    EXPECT_TRUE(failed["output"].isNull());
    EXPECT_TRUE(failed["settings"].isNull());
    EXPECT_EQ(failed["input"].text(), folder.string());
    EXPECT_NE(failed["reason"].text().find("is a folder"), std::string::npos);
    // Only folder/ may exist afterwards, because a dry run writes nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing written";
}

TEST(CliConvert, AClosedOutputPipeEndsTheRunCleanly)
{
    TempDir dir;
    const std::string clip = shellQuote(zemlo::test::standardClip().string());
    // head -n 1 exits after the first OK line and closes the pipe, so the CLI's later writes meet
    // a closed pipe. The subshell writes the CLI's status to a file because the pipeline's status
    // is head's.
    const CommandResult r = runCommand("(" + cli() + " convert --preset 100 --output-dir " +
                                       shellQuote(dir.path().string()) + " " + clip + " " + clip + " " + clip +
                                       " 2>/dev/null; echo $? > " + shellQuote((dir.path() / "status").string()) +
                                       ") | head -n 1");
    EXPECT_EQ(r.output.rfind("OK ", 0), 0u) << r.output;
    std::ifstream in(dir.path() / "status");
    std::string status;
    in >> status;
    // Not 141 (killed by SIGPIPE): the program noticed and ended.
    EXPECT_EQ(status, "1");
    // No .part file may remain from the conversion that was running when the pipe closed.
    for (const std::string& name : listFolder(dir.path()))
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

} // namespace
