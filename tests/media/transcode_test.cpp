// What each output field does to a converted file, checked by probing the result with ffprobe.

#include "media/ff_engine.h"

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::probeOutput;
using test::ProbedOutput;
using test::TempDir;

// The outcome of one conversion: the task's own terminate report and ffprobe's view of the written
// file.
struct Converted {
    TTerminateInfo end;
    ProbedOutput probe;
    std::string log;
};

// Runs one task through a fresh TFFEngine started with 1 and polls every 5 ms, for at most 60 s,
// until the run ends. Failures here are non-fatal EXPECTs, so the output is still probed after a
// failed or timed-out run, and the caller's check of probe.ok decides whether to go on.
Converted convert(const fs::path& input, const fs::path& output, const TOutputOptions& options)
{
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    Converted result;
    std::atomic<bool> done{false};
    // Reports with TaskIndex >= 0 belong to the task and are kept; one with a negative index marks
    // the end of the whole run. done is atomic because the callback sets it and the polling loop
    // below reads it.
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex >= 0)
            result.end = t;
        else
            done = true;
    });
    const int task = engine.AddTask(input.string());
    EXPECT_GE(task, 0) << engine.LastErrMsg();
    engine.SetOutputFile(task, output.string(), options);
    EXPECT_TRUE(engine.Start(1));
    // The deadline keeps a hung engine from blocking the suite; once it passes, done stays false
    // and the next expectation fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    EXPECT_TRUE(result.end.Finished) << result.end.ExceptionMsg;
    // Probed whatever happened above, so a missing or broken file shows up as probe.ok being
    // false.
    result.probe = probeOutput(output.string());
    return result;
}

// A 29.97 fps source, for the norm taken from the source.
fs::path ntscClip()
{
    // The source runs at 30000/1001 fps with a stereo 48 kHz tone; NormFollowsTheSourceFrameRate
    // uses it to make the automatic norm choose NTSC.
    return test::makeFixture("clip_320x240_2997.mp4",
                             "-f lavfi -i testsrc=size=320x240:rate=30000/1001:duration=1 -f lavfi "
                             "-i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:v libx264 "
                             "-pix_fmt yuv420p -c:a aac -shortest");
}

// Grainy pictures, so that the bit rate rather than the content decides the size.
fs::path noiseClip()
{
    // Temporal noise (allf=t) changes every frame, and CRF 12 keeps the grain in the fixture, so
    // the encoder cannot shrink the video much below the bit rate it is given.
    return test::makeFixture("grain_320x240.mp4",
                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1,"
                             "noise=alls=6:allf=t -c:v libx264 -crf 12 -pix_fmt yuv420p");
}

// One row of the field table. name becomes the test's suffix, outputName's extension chooses the
// container unless FileFormat is set, and set changes only the fields under test on default
// options.
struct FieldCase {
    const char* name;
    const char* outputName;
    std::function<void(TOutputOptions&)> set;
    // stream type ("video", "audio", "format") -> key -> expected value; "" means: no such stream
    std::vector<std::tuple<std::string, std::string, std::string>> expect;
};

class OutputFields : public ::testing::TestWithParam<FieldCase> {};

// Each expectation is read by its first item. "format" looks for the value inside format_name, an
// empty key asserts that the stream is absent, and any other key compares the stream's field
// exactly as ffprobe prints it.
TEST_P(OutputFields, ShowInTheProbedFile)
{
    const FieldCase& c = GetParam();
    TempDir dir;
    TOutputOptions options;
    c.set(options);
    const Converted r = convert(test::standardClip(), dir.path() / c.outputName, options);
    ASSERT_TRUE(r.probe.ok);
    for (const auto& [where, key, value] : c.expect) {
        // format_name can list several names joined by commas, as in "matroska,webm", so a
        // substring match is used.
        if (where == "format") {
            EXPECT_NE(r.probe.format.at("format_name").find(value), std::string::npos)
                << r.probe.format.at("format_name");
        } else if (key.empty()) {
            EXPECT_EQ(r.probe.stream(where), nullptr) << "unexpected " << where << " stream";
        } else {
            // Any stream type other than "video" is read from the audio stream.
            const std::string got = where == "video" ? r.probe.video(key) : r.probe.audio(key);
            EXPECT_EQ(got, value) << where << "." << key;
        }
    }
}

// The source is 320x240, 25 fps, 44.1 kHz stereo.
INSTANTIATE_TEST_SUITE_P(
    Engine, OutputFields,
    ::testing::Values(
        FieldCase{"FrameSize", "a.mp4", [](TOutputOptions& o) { o.FrameSize = *zemlo::media::TFrameSize::pixels(176, 144); },
                  {{"video", "width", "176"}, {"video", "height", "144"}}},
        FieldCase{"OddFrameSizeMadeEven", "a.mp4",
                  [](TOutputOptions& o) {
                      // The size 175x131 is expected back as 174x130: each odd side is brought
                      // down by one pixel to an even number.
                      o.VideoCodec = "libx264";
                      o.FrameSize = *zemlo::media::TFrameSize::pixels(175, 131);
                  },
                  {{"video", "width", "174"}, {"video", "height", "130"}}},
        FieldCase{"FrameRate", "a.mp4", [](TOutputOptions& o) { o.FrameRate = "15"; },
                  {{"video", "r_frame_rate", "15/1"}}},
        FieldCase{"FrameRateBroughtToWhatTheEncoderTakes", "a.mpg",
                  [](TOutputOptions& o) {
                      // mpeg1video takes only a fixed set of frame rates; for 12 the expected
                      // result is 24000/1001, about 23.976.
                      o.VideoCodec = "mpeg1video";
                      o.FrameRate = "12";
                  },
                  {{"video", "r_frame_rate", "24000/1001"}}},
        FieldCase{"Aspect", "a.mp4", [](TOutputOptions& o) { o.FrameAspectRatio = "16:9"; },
                  {{"video", "display_aspect_ratio", "16:9"}}},
        FieldCase{"SampleRateAndChannels", "a.mp3",
                  [](TOutputOptions& o) {
                      // An MP3 keeps 22050 Hz mono as asked, unlike the MP2 case next, where 8000
                      // is expected to become 16000.
                      o.AudioSampleRate = 22050;
                      o.AudioChannels = 1;
                  },
                  {{"audio", "sample_rate", "22050"}, {"audio", "channels", "1"}}},
        FieldCase{"SampleRateBroughtToWhatTheEncoderTakes", "a.mp2",
                  [](TOutputOptions& o) { o.AudioSampleRate = 8000; },
                  {{"audio", "sample_rate", "16000"}}},
        FieldCase{"AudioBitrate", "a.mp3", [](TOutputOptions& o) { o.AudioBitrate = 64000; },
                  {{"audio", "bit_rate", "64000"}}},
        FieldCase{"VideoTag", "a.avi",
                  [](TOutputOptions& o) {
                      // The MPEG-4 stream in AVI gets the four-character tag given, which ffprobe
                      // shows as codec_tag_string.
                      o.VideoCodec = "mpeg4";
                      o.VideoTag = "XVID";
                  },
                  {{"video", "codec_tag_string", "XVID"}}},
        FieldCase{"DisableVideo", "a.mkv", [](TOutputOptions& o) { o.DisableVideo = true; },
                  {{"video", "", ""}, {"audio", "codec_type", "audio"}}},
        FieldCase{"X264DefaultPreset", "a.mkv",
                  [](TOutputOptions& o) {
                      // A named preset with libx264; the case only checks that the conversion
                      // gives an H.264 stream.
                      o.VideoCodec = "libx264";
                      o.VideoPreset = "libx264-default";
                  },
                  {{"video", "codec_name", "h264"}}},
        FieldCase{"FaacBecomesAac", "a.m4a", [](TOutputOptions& o) { o.AudioCodec = "libfaac"; },
                  {{"audio", "codec_name", "aac"}}},
        FieldCase{"AacInProgramStreamReplaced", "a.mpg",
                  [](TOutputOptions& o) {
                      // libfaac in an MPEG program stream: the container is expected to stay MPEG
                      // and the audio to come out as MP2 in place of AAC.
                      o.VideoCodec = "mpeg2video";
                      o.AudioCodec = "libfaac";
                  },
                  {{"format", "", "mpeg"}, {"audio", "codec_name", "mp2"}}},
        FieldCase{"FileFormatBeatsTheExtension", "a.bin",
                  [](TOutputOptions& o) { o.FileFormat = "matroska"; },
                  {{"format", "", "matroska"}}},
        FieldCase{"EmptyEncodersTakeTheContainersDefaults", "a.flv", [](TOutputOptions&) {},
                  {{"video", "codec_name", "flv1"}, {"audio", "codec_name", "mp3"}}},
        FieldCase{"Amr", "a.amr",
                  [](TOutputOptions& o) {
                      // AMR-NB takes only 8000 Hz mono, so the 2 channels and 44100 Hz asked for
                      // here are expected as 1 and 8000; 7400 is one of its fixed bit rates.
                      o.AudioCodec = "libopencore_amrnb";
                      o.AudioBitrate = 7400;
                      o.AudioChannels = 2;
                      o.AudioSampleRate = 44100;
                  },
                  {{"format", "", "amr"},
                   {"audio", "codec_name", "amr_nb"},
                   {"audio", "sample_rate", "8000"},
                   {"audio", "channels", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same grainy clip at 200 kbit/s and at 2 Mbit/s, with MPEG-4 and no audio. The rates differ
// tenfold, but only more than twice the size is required, which leaves room for overshoot at the
// low rate and for container overhead.
TEST(OutputFieldsEffect, VideoBitrateControlsTheSize)
{
    TempDir dir;
    auto sizeAt = [&](int bitrate) {
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.VideoBitrate = bitrate;
        o.DisableAudio = true;
        const fs::path out = dir.path() / ("v" + std::to_string(bitrate) + ".mp4");
        convert(noiseClip(), out, o);
        return fs::file_size(out);
    };
    const auto small = sizeAt(200000);
    const auto large = sizeAt(2000000);
    EXPECT_GT(large, small * 2);
}

// The test treats AudioVolume 256 as unchanged and 64 as a quarter of the amplitude. WAV output
// keeps the measured samples as the engine scaled them.
TEST(OutputFieldsEffect, VolumeScalesTheSound)
{
    TempDir dir;
    auto maxVolumeDb = [&](int volume) {
        TOutputOptions o;
        o.AudioVolume = volume;
        const fs::path out = dir.path() / ("vol" + std::to_string(volume) + ".wav");
        convert(test::standardClip(), out, o);
        // ffmpeg's volumedetect filter prints max_volume on stderr, hence 2>&1; decoding to the
        // null muxer writes no file.
        const auto r = test::runCommand("ffmpeg -hide_banner -nostdin -i " + test::shellQuote(out.string()) +
                                        " -af volumedetect -f null - 2>&1");
        std::smatch m;
        const std::regex re("max_volume: (-?[0-9.]+) dB");
        EXPECT_TRUE(std::regex_search(r.output, m, re)) << r.output;
        // Without a match, 0.0 is returned instead of calling stod on an empty group, and the
        // regex expectation above has already printed the output.
        return m.empty() ? 0.0 : std::stod(m[1]);
    };
    const double unchanged = maxVolumeDb(256);
    const double quarter = maxVolumeDb(64);
    EXPECT_NEAR(unchanged - quarter, 12.0, 1.0); // a quarter of the amplitude is 12 dB down
}

// Expected codec names, size, frame rate and sample rate for one target and norm, as strings in
// ffprobe's own form.
struct TargetCase {
    TOptionTargetType type;
    TOptionNormType norm;
    const char* video;
    const char* audio;
    const char* width;
    const char* height;
    const char* rate;
    const char* sampleRate;
};

class DiscTargets : public ::testing::TestWithParam<TargetCase> {};

// Only the target, the norm and the presets' negative bit rates are set, so codecs, size, rate and
// sample rate must all come from the target and norm.
TEST_P(DiscTargets, FollowTheTargetAndNorm)
{
    const TargetCase& c = GetParam();
    TempDir dir;
    TOutputOptions o;
    o.TargetType = c.type;
    o.NormType = c.norm;
    o.VideoBitrate = -1000; // what the disc presets store
    o.AudioBitrate = -1000;
    const Converted r = convert(test::standardClip(), dir.path() / "disc.mpg", o);
    ASSERT_TRUE(r.probe.ok);
    EXPECT_NE(r.probe.format.at("format_name").find("mpeg"), std::string::npos);
    EXPECT_EQ(r.probe.video("codec_name"), c.video);
    EXPECT_EQ(r.probe.audio("codec_name"), c.audio);
    EXPECT_EQ(r.probe.video("width"), c.width);
    EXPECT_EQ(r.probe.video("height"), c.height);
    EXPECT_EQ(r.probe.video("r_frame_rate"), c.rate);
    EXPECT_EQ(r.probe.audio("sample_rate"), c.sampleRate);
}

// VCD is expected as MPEG-1 with MP2, SVCD as MPEG-2 with MP2, and DVD as MPEG-2 with AC-3 at 48
// kHz. PAL rows have 25/1 and 288 or 576 lines; NTSC rows have 30000/1001 and 240 or 480.
INSTANTIATE_TEST_SUITE_P(
    Engine, DiscTargets,
    ::testing::Values(
        TargetCase{TOptionTargetType::ttVCD, TOptionNormType::ntPAL, "mpeg1video", "mp2", "352", "288", "25/1", "44100"},
        TargetCase{TOptionTargetType::ttVCD, TOptionNormType::ntNTSC, "mpeg1video", "mp2", "352", "240", "30000/1001", "44100"},
        TargetCase{TOptionTargetType::ttSVCD, TOptionNormType::ntPAL, "mpeg2video", "mp2", "480", "576", "25/1", "44100"},
        TargetCase{TOptionTargetType::ttSVCD, TOptionNormType::ntNTSC, "mpeg2video", "mp2", "480", "480", "30000/1001", "44100"},
        TargetCase{TOptionTargetType::ttDVD, TOptionNormType::ntPAL, "mpeg2video", "ac3", "720", "576", "25/1", "48000"},
        TargetCase{TOptionTargetType::ttDVD, TOptionNormType::ntNTSC, "mpeg2video", "ac3", "720", "480", "30000/1001", "48000"}));

// With ntAuto the norm is taken from the source: the 25 fps standard clip gives a PAL DVD of 576
// lines, and the 29.97 fps clip an NTSC one of 480 lines at 30000/1001.
TEST(DiscTargetsAuto, NormFollowsTheSourceFrameRate)
{
    TempDir dir;
    TOutputOptions o;
    o.TargetType = TOptionTargetType::ttDVD;
    o.NormType = TOptionNormType::ntAuto;
    const Converted pal = convert(test::standardClip(), dir.path() / "pal.mpg", o);
    EXPECT_EQ(pal.probe.video("height"), "576");
    const Converted ntsc = convert(ntscClip(), dir.path() / "ntsc.mpg", o);
    EXPECT_EQ(ntsc.probe.video("height"), "480");
    EXPECT_EQ(ntsc.probe.video("r_frame_rate"), "30000/1001");
}

// Size, sample rate and audio bit rate set in the options win over the VCD PAL values, while the
// frame rate, left unset, stays the target's 25/1.
TEST(DiscTargetsAuto, RecordValuesOverrideTheTarget)
{
    TempDir dir;
    TOutputOptions o;
    o.TargetType = TOptionTargetType::ttVCD;
    o.NormType = TOptionNormType::ntPAL;
    o.FrameSize = *zemlo::media::TFrameSize::pixels(320, 240);
    o.AudioSampleRate = 48000;
    o.AudioBitrate = 128000;
    const Converted r = convert(test::standardClip(), dir.path() / "vcd.mpg", o);
    EXPECT_EQ(r.probe.video("width"), "320");
    EXPECT_EQ(r.probe.video("height"), "240");
    EXPECT_EQ(r.probe.video("r_frame_rate"), "25/1"); // not overridden: the target's
    EXPECT_EQ(r.probe.audio("sample_rate"), "48000");
    EXPECT_EQ(r.probe.audio("bit_rate"), "128000");
}

// A stream with undecodable packets in its middle should still convert to a finished MPEG-4 file.
TEST(DamagedInput, IsConvertedAsFarAsItGoes)
{
    TempDir dir;
    // The middle of the file overwritten with junk: packets there fail to decode.
    const fs::path damaged = dir.path() / "damaged.ts";
    // Stream copy into MPEG-TS, so the damage lands on packets as the source stored them.
    test::runCommand("ffmpeg -y -hide_banner -loglevel error -nostdin -i " +
                     test::shellQuote(test::standardClip().string()) + " -c copy -f mpegts " +
                     test::shellQuote(damaged.string()));
    {
        // Opened for both reading and writing so the file is not truncated; 4000 bytes at its
        // middle are overwritten in place.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(fs::file_size(damaged) / 2));
        const std::string junk(4000, '\x5a');
        f.write(junk.data(), std::streamsize(junk.size()));
    }
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    const Converted r = convert(damaged, dir.path() / "out.mp4", o);
    EXPECT_TRUE(r.end.Finished) << r.end.ExceptionMsg;
    ASSERT_TRUE(r.probe.ok);
    EXPECT_EQ(r.probe.video("codec_name"), "mpeg4");
}

} // namespace
} // namespace zemlo::media
