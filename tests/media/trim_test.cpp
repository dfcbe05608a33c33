// Converting part of a source: where the output starts and ends, checked by its content, and the
// sound and the picture kept together.

#include "media/ff_engine.h"

#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr double kFrame = 0.04; // the fixture's 25 fps

// Six seconds whose picture brightness steps up every second (luma 16 + 36 * second) and whose
// 440 Hz tone is loud in odd seconds and quiet in even ones. Key frames every two seconds, so a
// start between them has to be decoded up to.
fs::path steppedClip()
{
    return test::makeFixture(
        "trim_steps_6s.mp4",
        "-f lavfi -i \"color=c=black:s=160x120:r=25:d=6,format=yuv420p,geq=lum='16+36*floor(T)':cb=128:cr=128\" "
        "-f lavfi -i \"aevalsrc='if(mod(floor(t),2),0.5,0.05)*sin(2*PI*440*t)':s=48000:d=6\" "
        "-c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest");
}

struct Outcome {
    TTerminateInfo end;
    std::vector<TProgressInfo> progress;
};

Outcome convert(const fs::path& input, const fs::path& output, TOutputOptions options)
{
    TDirectQueue dispatcher;
    TFFEngine engine(dispatcher);
    Outcome run;
    std::atomic<bool> done{false};
    engine.SetProgressInterval(20);
    engine.SetOnProgress([&](const TProgressInfo& p) { run.progress.push_back(p); });
    engine.SetOnTerminate([&](const TTerminateInfo& t) {
        if (t.TaskIndex >= 0)
            run.end = t;
        else
            done = true;
    });
    const int task = engine.AddTask(input.string());
    EXPECT_GE(task, 0) << engine.LastErrMsg();
    options.FileName = output.string();
    engine.SetOutputFile(task, output.string(), options);
    EXPECT_TRUE(engine.Start(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    return run;
}

struct Picture {
    double t;
    double luma;
};

// Every picture of the output with its time, as ffprobe decodes it.
std::vector<Picture> pictures(const fs::path& file)
{
    const test::CommandResult r = test::runCommand(
        "ffprobe -v error -f lavfi -i " + test::shellQuote("movie=" + file.string() + ",signalstats") +
        " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0");
    std::vector<Picture> out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos)
            out.push_back({std::atof(line.c_str()), std::atof(line.c_str() + comma + 1)});
    }
    return out;
}

struct Sound {
    double start = 0; // of the audio stream
    int rate = 48000;
    std::vector<int16_t> samples; // mono
};

Sound sound(const fs::path& file, const fs::path& scratch)
{
    Sound s;
    const fs::path raw = scratch / "sound.raw";
    test::runCommand("ffmpeg -v error -nostdin -y -i " + test::shellQuote(file.string()) +
                     " -map 0:a -ac 1 -ar 48000 -f s16le " + test::shellQuote(raw.string()));
    const test::CommandResult r = test::runCommand(
        "ffprobe -v error -select_streams a -show_entries stream=start_time -of csv=p=0 " +
        test::shellQuote(file.string()));
    s.start = std::atof(r.output.c_str());
    std::ifstream in(raw, std::ios::binary);
    int16_t v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v))
        s.samples.push_back(v);
    return s;
}

// Loudness of 5 ms around each time.
double level(const Sound& s, double t)
{
    const int window = s.rate / 200;
    const long first = std::lround((t - s.start) * s.rate);
    double sum = 0;
    int n = 0;
    for (long i = first; i < first + window; ++i) {
        if (i >= 0 && i < long(s.samples.size())) {
            sum += double(s.samples[size_t(i)]) * s.samples[size_t(i)];
            ++n;
        }
    }
    return n ? std::sqrt(sum / n) / 32768.0 : 0;
}

// When the first sample louder than a fifth of the quiet tone's peak plays.
double firstSoundAt(const Sound& s)
{
    for (size_t i = 0; i < s.samples.size(); ++i) {
        if (std::abs(int(s.samples[i])) > 330)
            return s.start + double(i) / s.rate;
    }
    return -1;
}

// The first time after `from` at which the loudness crosses halfway between quiet (0.035 rms) and
// loud (0.35 rms), in 1 ms steps.
double soundChange(const Sound& s, double from, bool toLoud)
{
    const double threshold = 0.19;
    for (double t = from; t < s.start + double(s.samples.size()) / s.rate; t += 0.001) {
        if ((level(s, t) > threshold) == toLoud)
            return t + 0.0025; // the window's middle
    }
    return -1;
}

double pictureChange(const std::vector<Picture>& pics, double lumaAbove)
{
    for (const Picture& p : pics) {
        if (p.luma > lumaAbove)
            return p.t;
    }
    return -1;
}

double streamDuration(const fs::path& file, const char* stream)
{
    const test::CommandResult r = test::runCommand(
        std::string("ffprobe -v error -select_streams ") + stream + " -show_entries stream=duration -of csv=p=0 " +
        test::shellQuote(file.string()));
    return std::atof(r.output.c_str());
}

TEST(Trim, TheOutputHoldsTheAskedPartWithSoundAndPictureTogether)
{
    // Starts between key frames and half-way into a second, so that neither a key frame nor a
    // whole second can pass for the start.
    const struct {
        double start;
        double length; // 0: to the end
    } cases[] = {{1.5, 2.2}, {2.3, 0}, {0.62, 1.9}};
    TempDir scratch;
    const Sound sourceSound = sound(steppedClip(), scratch.path());
    for (const auto& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " length " + std::to_string(c.length));
        TempDir dir;
        const fs::path out = dir.path() / "part.mp4";
        TOutputOptions options;
        options.TimeStart = std::llround(c.start * 1e6);
        if (c.length > 0)
            options.TimeLength = std::llround(c.length * 1e6);
        const Outcome run = convert(steppedClip(), out, options);
        ASSERT_TRUE(run.end.Finished) << run.end.ExceptionMsg;

        const double length = c.length > 0 ? c.length : 6.0 - c.start;
        EXPECT_NEAR(streamDuration(out, "v"), length, kFrame);
        EXPECT_NEAR(streamDuration(out, "a"), length, 0.03);

        // The picture: the first one is of the start's second, and the next second shows where
        // the source's does.
        const std::vector<Picture> pics = pictures(out);
        ASSERT_FALSE(pics.empty());
        EXPECT_NEAR(pics.front().t, 0.0, 1e-6);
        const int second = int(c.start);
        EXPECT_NEAR(pics.front().luma, 16 + 36 * second, 4) << "the first picture is of another second";
        const double nextSecond = second + 1 - c.start;
        const double pictureAt = pictureChange(pics, 16 + 36 * second + 18);
        EXPECT_NEAR(pictureAt, nextSecond, kFrame + 1e-6);

        // The sound: it starts at 0 and its loudness changes where the picture does.
        const Sound s = sound(out, dir.path());
        EXPECT_NEAR(s.start, 0.0, 0.001);
        // Kept to the end, the sound goes as far as the source's own (its last AAC frame is
        // decoded whole, a little past 6 s).
        const double soundLength = c.length > 0 ? c.length : sourceSound.samples.size() / 48000.0 - c.start;
        // Nothing kept is lost; at most the encoder's last frame is filled up with silence.
        EXPECT_GE(double(s.samples.size()) / s.rate, soundLength - 0.001);
        EXPECT_LE(double(s.samples.size()) / s.rate, soundLength + 1024.0 / 48000 + 0.001);
        EXPECT_LT(firstSoundAt(s), 0.001) << "the sound does not begin at once";
        const bool loudFirst = second % 2 == 1;
        EXPECT_EQ(level(s, 0.05) > 0.19, loudFirst);
        const double soundAt = soundChange(s, 0.0, !loudFirst);
        EXPECT_NEAR(soundAt, nextSecond, kFrame);
        EXPECT_NEAR(soundAt, pictureAt, kFrame) << "sound and picture apart";
        std::printf("[ trim ] start %.3f: picture changes at %.4f, sound at %.4f (expected %.4f); video %.4f s, "
                    "audio %.4f s (expected %.4f)\n",
                    c.start, pictureAt, soundAt, nextSecond, streamDuration(out, "v"),
                    double(s.samples.size()) / s.rate, soundLength);

        // Progress counts the part kept, and reaches it.
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back().TotalDuration, std::llround(length * 1e6));
        EXPECT_NEAR(double(run.progress.back().CurrentDuration), length * 1e6, kFrame * 1e6);
    }
}

TEST(Trim, AStartBeyondTheSourceOrAnImpossibleLengthFailsWithTheReason)
{
    const struct {
        int64_t start;
        int64_t length;
        const char* says;
    } cases[] = {
        {7'000'000, -1, "the source ends at 6.000 s"},
        {6'000'000, 1'000'000, "the source ends at"},
        {1'000'000, 0, "the length must be more than 0"},
        {-5, 1'000'000, "the start must not be negative"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TOutputOptions options;
        options.TimeStart = c.start;
        options.TimeLength = c.length;
        const Outcome run = convert(steppedClip(), dir.path() / "part.mp4", options);
        EXPECT_FALSE(run.end.Finished) << c.says;
        EXPECT_TRUE(run.end.Exception) << c.says;
        EXPECT_NE(run.end.ExceptionMsg.find(c.says), std::string::npos) << run.end.ExceptionMsg;
        EXPECT_FALSE(fs::exists(dir.path() / "part.mp4"));
    }
}

// Disc targets go through the same stages: their MPEG program streams hold the part only, and the
// picture starts where asked.
TEST(Trim, DiscTargetsAreTrimmedToo)
{
    for (const TOptionTargetType target : {TOptionTargetType::ttVCD, TOptionTargetType::ttDVD}) {
        TempDir dir;
        const fs::path out = dir.path() / "part.mpg";
        TOutputOptions options;
        options.TargetType = target;
        options.NormType = TOptionNormType::ntPAL;
        options.TimeStart = 2'500'000;
        options.TimeLength = 1'500'000;
        const Outcome run = convert(steppedClip(), out, options);
        ASSERT_TRUE(run.end.Finished) << run.end.ExceptionMsg;
        const std::vector<Picture> pics = pictures(out);
        ASSERT_FALSE(pics.empty());
        EXPECT_NEAR(pics.back().t - pics.front().t + kFrame, 1.5, kFrame + 1e-6);
        EXPECT_NEAR(pics.front().luma, 16 + 36 * 2, 6);
        EXPECT_NEAR(pictureChange(pics, 16 + 36 * 2 + 18) - pics.front().t, 0.5, kFrame + 1e-6);
    }
}

TEST(Trim, AnAudioOnlySourceIsCutToTheSample)
{
    // A WAV output keeps the samples as they are, so the count shows the cut exactly.
    TempDir dir;
    const fs::path source = test::makeFixture(
        "trim_tone_3s.wav", "-f lavfi -i \"aevalsrc='if(mod(floor(t),2),0.5,0.05)*sin(2*PI*440*t)':s=48000:d=3\" "
                            "-c:a pcm_s16le");
    const fs::path out = dir.path() / "part.wav";
    TOutputOptions options;
    options.TimeStart = 1'250'000;
    options.TimeLength = 1'000'000;
    options.AudioSampleRate = 48000;
    options.AudioChannels = 1;
    const Outcome run = convert(source, out, options);
    ASSERT_TRUE(run.end.Finished) << run.end.ExceptionMsg;
    const Sound s = sound(out, dir.path());
    EXPECT_EQ(s.samples.size(), 48000u);
    // Loud from 1.25 to 2.0 in the source: quiet from 0.75 in the output.
    EXPECT_NEAR(soundChange(s, 0.0, false), 0.75, 0.003);
}

} // namespace
} // namespace zemlo::media
