// Per codec family encoder settings: the limits of discs and devices kept in the plan, and the
// bit rate asked delivered over a clip long enough for rate control to settle.

#include "media/ff_engine.h"
#include "media/output_plan.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;

// Video of the given size and rate in YUV420P, with 48 kHz stereo planar-float audio. There is no
// cover and no source bit rate.
SourceFacts source(int w, int h, AVRational rate)
{
    SourceFacts facts;
    facts.video = SourceVideo{w, h, AV_PIX_FMT_YUV420P, rate};
    facts.audio = SourceAudio{48000, 2, AV_SAMPLE_FMT_FLTP};
    return facts;
}

// The muxer is chosen from the options and facts as a conversion would choose it, then the plan is
// made for an input named in.mp4. A missing muxer is reported through EXPECT.
OutputPlan plan(const TOutputOptions& options, const SourceFacts& facts)
{
    std::string error;
    const AVOutputFormat* muxer = planMuxer(options, facts, &error);
    EXPECT_NE(muxer, nullptr) << error;
    return planOutput(options, facts, muxer, "in.mp4");
}

// An absent key yields the empty string, which the case table uses for "not set".
std::string option(const VideoPlan& v, const std::string& key)
{
    std::string value;
    for (const auto& [k, val] : v.encoderOptions)
        if (k == key)
            value = val; // the last one is what the encoder sees
    return value;
}

TEST(EncoderEffort, PlanKeepsDiscAndDeviceLimits)
{
    struct Case {
        const char* what;
        std::string name;
        TOptionTargetType target;
        TOptionNormType norm;
        std::string codec;
        TPlaybackDevice device;
        int width, height;
        AVRational rate;
        // -1 leaves quality unset so that the bit rate drives the encoder. The phone row asks for
        // quality 23 instead, and then no rate limit is expected.
        int quality;
        // Expected: largest GOP, largest max rate (0: none), buffer (0: any), constant rate,
        // B-frames, H.264 profile and level ("" none).
        int maxGop;
        int64_t maxRateCeiling;
        int bufSize;
        bool constantRate;
        std::string bFrames, profile, level;
    };
    using T = TOptionTargetType;
    using N = TOptionNormType;
    using D = TPlaybackDevice;
    // Disc rows give the norm's picture and rate; for example, PAL DVD is 720x576 at 25 fps with a
    // GOP of at most 15, and NTSC allows 18. Every row expects no B-frame option at all.
    const Case cases[] = {
        {"DVD PAL", "a.mpg", T::ttDVD, N::ntPAL, "", D::pdAny, 720, 576, {25, 1}, -1, 15, 9800000, 1835008, false, "", "", ""},
        {"DVD NTSC", "a.mpg", T::ttDVD, N::ntNTSC, "", D::pdAny, 720, 480, {30000, 1001}, -1, 18, 9800000, 1835008, false, "", "", ""},
        {"SVCD", "a.mpg", T::ttSVCD, N::ntPAL, "", D::pdAny, 720, 576, {25, 1}, -1, 15, 2516000, 1835008, false, "", "", ""},
        {"VCD", "a.mpg", T::ttVCD, N::ntPAL, "", D::pdAny, 352, 288, {25, 1}, -1, 15, 1150000, 327680, true, "", "", ""},
        {"MPEG-4 Part 2: no B-frames for Simple Profile players", "a.mp4", T::ttIgnore, N::ntAuto, "mpeg4", D::pdAppleHandheld, 320, 240, {25, 1}, -1, 250, 0, 0, false, "", "", ""},
        {"H.263 refreshes every macroblock within 132 pictures", "a.3gp", T::ttIgnore, N::ntAuto, "h263", D::pdAny, 176, 144, {25, 1}, -1, 132, 0, 0, false, "", "", ""},
        {"FLV is H.263 underneath", "a.flv", T::ttIgnore, N::ntAuto, "flv", D::pdAny, 320, 240, {25, 1}, -1, 132, 0, 0, false, "", "", ""},
        {"PSP: Main 3.0", "a.mp4", T::ttIgnore, N::ntAuto, "libx264", D::pdPsp, 320, 240, {30000, 1001}, -1, 0, 10000000, 10000000, false, "", "main", "3.0"},
        {"Apple TV 720p: Main 3.1", "a.mp4", T::ttIgnore, N::ntAuto, "libx264", D::pdAppleTv, 1280, 720, {25, 1}, -1, 0, 14000000, 14000000, false, "", "main", "3.1"},
        {"iPad 1080p: the later models' High 4.1", "a.mp4", T::ttIgnore, N::ntAuto, "libx264", D::pdTablet, 1920, 1080, {30, 1}, -1, 0, 62500000, 78125000, false, "", "high", "4.1"},
        {"phone at constant quality: profile and level, no rate", "a.mp4", T::ttIgnore, N::ntAuto, "libx264", D::pdPhone, 1280, 720, {25, 1}, 23, 0, 0, 0, false, "", "high", "4.1"},
        {"a computer's file: the encoder's own profile", "a.mp4", T::ttIgnore, N::ntAuto, "libx264", D::pdAny, 1280, 720, {25, 1}, -1, 0, 0, 0, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOutputOptions o;
        o.FileName = "/out/" + c.name;
        o.TargetType = c.target;
        o.NormType = c.norm;
        o.VideoCodec = c.codec;
        o.Device = c.device;
        o.VideoQuality = c.quality;
        // Only non-disc rows get an 800 kb/s bit rate and an explicit frame size. Disc targets
        // take theirs from the target and norm.
        if (c.target == T::ttIgnore) {
            o.VideoBitrate = 800000;
            o.FrameSize = *TFrameSize::pixels(c.width, c.height);
            if (c.codec == "h263")
                o.AudioCodec = "aac";
        }
        const OutputPlan p = plan(o, source(c.width, c.height, c.rate));
        ASSERT_TRUE(p.ok()) << p.error;
        ASSERT_TRUE(p.video);
        const RateControl& rc = p.video->rateControl;
        // maxGop 0 skips the GOP check.
        if (c.maxGop > 0) {
            EXPECT_GT(rc.gopSize, 0);
            EXPECT_LE(rc.gopSize, c.maxGop);
        }
        if (c.maxRateCeiling > 0) {
            EXPECT_GT(rc.maxRate, 0);
            EXPECT_LE(rc.maxRate, c.maxRateCeiling);
        } else {
            // A zero ceiling means the plan must set no maximum rate at all.
            EXPECT_EQ(rc.maxRate, 0);
        }
        if (c.bufSize > 0) {
            // Buffer sizes must match exactly: 1835008 for DVD and SVCD, 327680 for VCD.
            EXPECT_EQ(rc.bufSize, c.bufSize);
        }
        if (c.constantRate) {
            // For VCD, the minimum, maximum and target rates are one value.
            EXPECT_EQ(rc.minRate, rc.bitRate);
            EXPECT_EQ(rc.maxRate, rc.bitRate);
        }
        if (p.disc && p.disc->muxRate > 0) { // the mux rate holds the video at its peak beside the audio
            EXPECT_LE(rc.maxRate + p.disc->audioBitrate, p.disc->muxRate);
        }
        EXPECT_EQ(option(*p.video, "bf"), c.bFrames);
        EXPECT_EQ(option(*p.video, "profile"), c.profile);
        EXPECT_EQ(option(*p.video, "level"), c.level);
    }
}

// An asked key-frame interval and rate tolerance are the user's, even beyond the family's habit.
TEST(EncoderEffort, AskedValuesWin)
{
    // A GOP of 30 and a tolerance of 2000000 must reach the plan's rate control exactly as given.
    TOutputOptions o;
    o.FileName = "/out/a.avi";
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 800000;
    o.GroupPictureSize = 30;
    o.VideoBitRateTolerance = 2000000;
    const OutputPlan p = plan(o, source(320, 240, {25, 1}));
    ASSERT_TRUE(p.video);
    EXPECT_EQ(p.video->rateControl.gopSize, 30);
    EXPECT_EQ(p.video->rateControl.tolerance, 2000000);
}

// Moving, grainy pictures for 30 s: hard enough that the quantiser never reaches its floor, so
// the rate control alone decides the size.
fs::path thirtySecondClip()
{
    // 176x144 at 25 fps for 30 s, with temporal noise added to every frame so that each picture
    // differs.
    return test::makeFixture("busy_176x144_30s.mp4",
                             "-f lavfi -i testsrc2=size=176x144:rate=25:duration=30,noise=alls=8:allf=t "
                             "-c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p");
}

int64_t videoBits(const fs::path& file)
{
    // ffprobe prints one packet size per line for the first video stream. Blank lines are skipped,
    // and the byte total is turned into bits.
    const auto r = test::runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " +
                                    test::shellQuote(file.string()));
    std::istringstream lines(r.output);
    int64_t bytes = 0;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            bytes += std::stoll(line);
    return bytes * 8;
}

bool convert(const fs::path& input, const fs::path& output, const TOutputOptions& options)
{
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    // done is atomic because, with the direct queue, the terminate handler runs on the worker
    // thread. A negative TaskIndex marks the batch end, while the task's own termination records
    // whether it finished.
    std::atomic<bool> done{false};
    bool finished = false;
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex >= 0)
            finished = t.Finished;
        else
            done = true;
    });
    const int task = engine.AddTask(input.string());
    if (task < 0)
        return false;
    engine.SetOutputFile(task, output.string(), options);
    // Runs one task at a time. Returns false if the task could not be added or the engine would
    // not start.
    if (!engine.Start(1))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    // Polls every 5 ms for up to 240 s. The result is false on timeout or if the task did not
    // finish.
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done && finished;
}

TEST(EncoderEffort, DeliversTheAskedRateWithinFivePercent)
{
    struct Case {
        const char* codec;
        const char* ext;
        int bitRate;
    };
    const Case cases[] = {
        {"mpeg4", ".avi", 300000}, {"wmv2", ".wmv", 300000}, {"flv", ".flv", 300000},
        {"mpeg1video", ".mpg", 400000}, {"libx264", ".mp4", 200000},
    };
    const fs::path clip = thirtySecondClip();
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        TOutputOptions o;
        o.FileName = (dir.path() / (std::string("out_") + c.codec + c.ext)).string();
        o.VideoCodec = c.codec;
        o.VideoBitrate = c.bitRate;
        // No audio stream is made. videoBits reads only video packets in any case.
        o.DisableAudio = true;
        ASSERT_TRUE(convert(clip, o.FileName, o));
        // Bits per second over the clip's 30 s. With 300000 asked, anything from 285000 to 315000
        // falls inside the 5 percent band.
        const double delivered = double(videoBits(o.FileName)) / 30.0;
        EXPECT_NEAR(delivered / c.bitRate, 1.0, 0.05) << "delivered " << delivered << " b/s";
    }
}

} // namespace
} // namespace zemlo::media
