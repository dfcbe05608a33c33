// Sources that would keep a conversion going for hours or hang it, and sources that end too soon:
// each ends promptly, and none passes for a complete conversion.

#include "media/ff_engine.h"
#include "media/transcoder.h"

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::TempDir;

// A 2-second clip whose clock leaps ten hours after its first second.
fs::path timestampJumpClip()
{
    return test::makeFixture("jump_10h.mkv",
                             "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 "
                             "-vf 'setpts=PTS+gte(T\\,1)*36000/TB' -fps_mode passthrough -c:v mjpeg");
}

// A 1-second MPEG-TS whose 13th picture is to be shown an hour late; its decoding times run on.
// (The filter sees the 90 kHz clock of MPEG-TS.)
fs::path ptsLeapClip()
{
    const fs::path clip = test::makeFixture("pts_leap_1h.ts",
                                            "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg2video "
                                            "-bsf:v 'setts=pts=if(eq(N\\,12)\\,PTS+3600*90000\\,PTS)' -f mpegts");
    // The leap is there, or the test that uses the clip would pass for nothing.
    const test::CommandResult latest = test::runCommand(
        "ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " + test::shellQuote(clip.string()) +
        " | sort -g | tail -n 1");
    EXPECT_GT(std::atof(latest.output.c_str()), 3600.0) << latest.output;
    return clip;
}

struct Outcome {
    TTerminateInfo end;
    double stopToEndSeconds = -1;
    bool ended = false;
};

// Converts source to output; stopAfterMs >= 0 asks for a stop that long after the start.
Outcome convert(const fs::path& source, const fs::path& output, TOutputOptions options, int stopAfterMs = -1)
{
    TPumpedQueue dispatcher;
    TFFEngine engine(dispatcher);
    Outcome run;
    bool done = false;
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex < 0)
            done = true;
        else
            run.end = t;
    });
    const int task = engine.AddTask(source.string());
    EXPECT_GE(task, 0) << engine.LastErrMsg();
    EXPECT_TRUE(engine.SetOutputFile(task, output.string(), options)) << engine.LastErrMsg();
    EXPECT_TRUE(engine.Start(1));
    const auto started = Clock::now();
    std::optional<Clock::time_point> stoppedAt;
    // Generous: a conversion that runs away would take hours.
    const auto deadline = started + std::chrono::seconds(60);
    while (!done && Clock::now() < deadline) {
        if (stopAfterMs >= 0 && !stoppedAt && Clock::now() - started > std::chrono::milliseconds(stopAfterMs)) {
            stoppedAt = Clock::now();
            engine.Stop(false);
        }
        dispatcher.waitAndPump(10);
    }
    run.ended = done;
    if (stoppedAt)
        run.stopToEndSeconds = std::chrono::duration<double>(Clock::now() - *stoppedAt).count();
    if (!done)
        engine.Stop(true);
    return run;
}

// Clocks that leap by hours inside a file of seconds: the leap is closed, and the output is as
// long as the source, not hours of repeated pictures.
TEST(Discontinuity, AJumpOfHoursIsClosedNotFilledWithRepeatedPictures)
{
    const struct {
        const char* what;
        fs::path source;
        double minSeconds;
        double maxSeconds;
    } cases[] = {
        {"every time leaps", timestampJumpClip(), 1.5, 3.5},
        {"one picture's presentation time leaps", ptsLeapClip(), 0.8, 1.5},
        // 6.6 KB of damaged MPEG-TS, 0.19 s long, whose one picture is to be shown 3 h 18 min late.
        {"a fuzzed source", fs::path(ZEMLO_SOURCE_DIR) / "fuzz/regressions/convert/slow-stop-ts-d58bf108", 0.1, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.FrameRate = "25";
        const Outcome run = convert(c.source, dir.path() / "out.avi", o);
        ASSERT_TRUE(run.ended) << "the conversion ran on";
        ASSERT_TRUE(run.end.Finished) << run.end.ExceptionMsg;
        const auto probed = test::probeOutput(run.end.OutputFileName);
        ASSERT_TRUE(probed.ok);
        const double seconds = std::stod(probed.format.at("duration"));
        EXPECT_GT(seconds, c.minSeconds);
        EXPECT_LT(seconds, c.maxSeconds);
    }
}

// Loops that would run far longer than anyone waits: a stop ends each of them promptly.
TEST(StopReachesEveryLoop, EndsTheTaskWithinASecondOrTwo)
{
    struct Case {
        const char* name;
        const char* filters; // ahead of the engine's own
        const char* size;
    };
    const Case cases[] = {
        // A filter that repeats its first picture for ever: the drain after one frame never ends.
        {"endless filter drain", "loop=loop=-1:size=1:start=0", ""},
        // A long conversion: decode, filter and encode in turn.
        {"packet loop", "", "1920*1080"},
    };
    const fs::path source = test::makeFixture(
        "clip_640x480_8s.mp4",
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=8 -ac 2 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.VideoFilters = c.filters;
        o.FrameSize = zemlo::media::TFrameSize::parse(c.size).value_or(zemlo::media::TFrameSize::keep());
        const Outcome run = convert(source, dir.path() / "out.avi", o, 300);
        ASSERT_TRUE(run.ended);
        EXPECT_FALSE(run.end.Finished);
        EXPECT_FALSE(run.end.Exception) << run.end.ExceptionMsg;
        EXPECT_LT(run.stopToEndSeconds, 3.0);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// The last step, after every stage has ended: a stop that comes before the finished file is moved
// into place still stops, and leaves nothing.
TEST(StopReachesEveryLoop, AStopDuringTheFinalStepStops)
{
    TempDir dir;
    TranscodeRequest request;
    request.taskIndex = 0;
    request.input.FileName = test::standardClip().string();
    request.output.VideoCodec = "mpeg4";
    request.output.FileName = (dir.path() / "out.avi").string();
    // With reports this rare, the conversion reports when it begins and once more as it finishes.
    int reports = 0;
    TranscodeHooks hooks;
    hooks.progressIntervalMs = [] { return 1000000; };
    hooks.progress = [&](const TProgressInfo&) { ++reports; };
    hooks.stopRequested = [&] { return reports >= 2; };
    const TranscodeResult result = transcode(request, hooks);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(result.outcome, TranscodeOutcome::Stopped) << result.message;
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(IncompleteSource, FailsWithAReasonInsteadOfPassingForComplete)
{
    TempDir dir;
    // The index at the front declares 8 seconds; the second half of the data is gone.
    const fs::path whole = test::makeFixture(
        "clip_8s_faststart.mp4",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=8 -ac 2 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart");
    const fs::path cut = dir.path() / "cut.mp4";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);

    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    const Outcome run = convert(cut, dir.path() / "out.avi", o);
    ASSERT_TRUE(run.ended);
    EXPECT_FALSE(run.end.Finished);
    EXPECT_TRUE(run.end.Exception);
    EXPECT_NE(run.end.ExceptionMsg.find("cut.mp4\" is damaged or incomplete"), std::string::npos)
        << run.end.ExceptionMsg;
    EXPECT_FALSE(fs::exists(dir.path() / "out.avi"));
}

TEST(IncompleteSource, AShortStreamConvertedAloneIsComplete)
{
    TempDir dir;
    // Eight seconds of picture, three of sound: only the sound is converted.
    const fs::path source = test::makeFixture(
        "video_8s_audio_3s.mp4",
        "-f lavfi -i testsrc=size=160x120:rate=10:duration=8 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=3 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac");
    TOutputOptions o;
    o.AudioCodec = "libmp3lame";
    o.DisableVideo = true;
    const Outcome run = convert(source, dir.path() / "out.mp3", o);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.end.Finished) << run.end.ExceptionMsg;
}

TEST(IncompleteSource, ASourceCutShortWhileConvertingFails)
{
    TempDir dir;
    const fs::path source = dir.path() / "growing.mkv";
    test::runCommand("ffmpeg -y -hide_banner -loglevel error -nostdin -f lavfi -i "
                     "testsrc=size=640x480:rate=25:duration=20 -c:v mpeg4 -q:v 5 " +
                     test::shellQuote(source.string()));
    TPumpedQueue dispatcher;
    TFFEngine engine(dispatcher);
    TTerminateInfo end;
    bool done = false;
    bool cut = false;
    engine.SetProgressInterval(100);
    engine.SetOnProgress([&](const TProgressInfo&) {
        if (!cut)
            fs::resize_file(source, fs::file_size(source) / 3);
        cut = true;
    });
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex < 0)
            done = true;
        else
            end = t;
    });
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    const int task = engine.AddTask(source.string());
    engine.SetOutputFile(task, (dir.path() / "out.avi").string(), o);
    ASSERT_TRUE(engine.Start(1));
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done && Clock::now() < deadline)
        dispatcher.waitAndPump(10);
    ASSERT_TRUE(done);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(end.Exception);
    EXPECT_NE(end.ExceptionMsg.find("growing.mkv"), std::string::npos) << end.ExceptionMsg;
}

TEST(NonRegularSource, IsRefusedBeforeAnythingOpensIt)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path path;
        const char* says;
    } cases[] = {
        {fifo, "FIFO"},
        {"/dev/zero", "device"},
        {dir.path(), "folder"},
    };
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    for (const auto& c : cases) {
        // Opening the FIFO would wait for a writer for ever; the refusal comes first.
        EXPECT_EQ(engine.AddTask(c.path.string()), -1) << c.path;
        EXPECT_NE(engine.LastErrMsg().find(c.says), std::string::npos) << engine.LastErrMsg();
    }
}

} // namespace
} // namespace zemlo::media
