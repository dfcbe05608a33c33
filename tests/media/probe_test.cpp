/*
 * Checks what TAVProbe reports about a media file: container and stream facts, the summary text,
 * odd file names, failures with named causes, truncation, and a forced demuxer. Fixtures are built
 * by running ffmpeg through makeFixture, and damaged inputs are made by writing or cutting files
 * in a TempDir. Each failure case first loads a good clip, so the test can check that a failed
 * load clears everything the earlier load filled in. clockText gets its own test for negative,
 * rounded and very large microsecond values.
 */
#include "media/av_probe.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zemlo::media;
using zemlo::test::TempDir;

namespace {

// Writes the bytes as they are; an empty string leaves an empty file of 0 bytes.
void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Keeps the first fraction of the file, truncating the count: 0.5 of a 1001-byte file keeps 500
// bytes.
void copyPrefix(const fs::path& from, const fs::path& to, double fraction)
{
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    writeFile(to, data.substr(0, static_cast<size_t>(data.size() * fraction)));
}

// The same clip with its index in front, so that a cut copy still opens.
fs::path faststartClip()
{
    // The +faststart flag puts the index ahead of the media data, so a copy cut by copyPrefix
    // still carries a complete index.
    return zemlo::test::makeFixture("clip_faststart.mp4",
                                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                                    "-ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "
                                    "-movflags +faststart");
}

} // namespace

TEST(AVProbe, ReadsContainerAndStreamsOfAVideoClip)
{
    const fs::path clip = zemlo::test::standardClip();
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(clip.string())) << probe.LastErrMsg();

    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(clip)));
    // Durations are in microseconds: two seconds, within a tenth of a second.
    EXPECT_NEAR(probe.Duration(), 2'000'000, 100'000);
    const TFileStreamInfo& info = probe.StreamInfo();
    EXPECT_EQ(info.Duration, probe.Duration());
    EXPECT_NE(info.FormatName.find("mp4"), std::string::npos);
    EXPECT_EQ(info.VideoStreamCount, 1);
    EXPECT_EQ(info.AudioStreamCount, 1);
    EXPECT_EQ(info.Width, 320);
    EXPECT_EQ(info.Height, 240);
    EXPECT_DOUBLE_EQ(info.FrameRate, 25.0);
    EXPECT_EQ(info.SampleRate, 44100);
    EXPECT_EQ(info.Channels, 2);
    EXPECT_GT(info.BitRate, 0);
    EXPECT_FALSE(probe.Truncated());

    ASSERT_EQ(probe.Streams().size(), 2u);
    ASSERT_GE(probe.BestVideoStream(), 0);
    ASSERT_GE(probe.BestAudioStream(), 0);
    EXPECT_EQ(probe.Streams()[probe.BestVideoStream()].CodecName, "h264");
    EXPECT_EQ(probe.Streams()[probe.BestAudioStream()].CodecName, "aac");
    // 320x240 with square pixels shows as 4:3.
    EXPECT_EQ(probe.Streams()[probe.BestVideoStream()].DisplayAspectNum, 4);
    EXPECT_EQ(probe.Streams()[probe.BestVideoStream()].DisplayAspectDen, 3);

    const std::string text = probe.FileInfoText();
    for (const char* part : {"h264", "320x240", "25 fps", "aac", "44100 Hz", "2 channels", "00:00:02.0"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " missing in:\n" << text;
    // The summary text names the file by its full path.
    EXPECT_NE(text.find(clip.string()), std::string::npos);
}

TEST(AVProbe, AudioOnlyFilesHaveNoVideo)
{
    // Cover art is stored as a picture stream; it is not the file's video.
    const fs::path withCover = zemlo::test::makeFixture(
        "tone_with_cover.mp3", "-i " + zemlo::test::shellQuote(zemlo::test::audioClip().string()) +
                                   " -f lavfi -i color=c=red:size=64x64:duration=0.1 -map 0:a -map 1:v -frames:v 1 "
                                   "-c:a copy -c:v mjpeg -disposition:v attached_pic");
    // Both the plain tone and the copy with cover art must look like audio only.
    for (const fs::path& file : {zemlo::test::audioClip(), withCover}) {
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file.string())) << probe.LastErrMsg();
        EXPECT_EQ(probe.StreamInfo().VideoStreamCount, 0) << file;
        EXPECT_EQ(probe.BestVideoStream(), -1) << file;
        // Width is -1 when there is no video stream.
        EXPECT_EQ(probe.StreamInfo().Width, -1) << file;
        EXPECT_EQ(probe.StreamInfo().SampleRate, 44100);
        EXPECT_EQ(probe.StreamInfo().Channels, 2);
        EXPECT_NEAR(probe.Duration(), 2'000'000, 100'000);
        EXPECT_NE(probe.FileInfoText().find("mp3"), std::string::npos);
    }
    // The cover still counts as one of the two streams and is named in the text; it is only kept
    // out of the video count.
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(withCover.string()));
    ASSERT_EQ(probe.Streams().size(), 2u);
    EXPECT_NE(probe.FileInfoText().find("attached picture"), std::string::npos) << probe.FileInfoText();
}

TEST(AVProbe, OpensNamesThatAreNotPlainAscii)
{
    TempDir dir;
    // Chinese and spaces, and a relative name that would read as a protocol if passed on as is.
    const fs::path chinese = dir.path() / "测试 视频 (1).mp4";
    fs::copy_file(zemlo::test::standardClip(), chinese);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(chinese.string())) << probe.LastErrMsg();
    EXPECT_EQ(probe.FileName(), chinese.string());
    EXPECT_NE(probe.FileInfoText().find("测试 视频 (1).mp4"), std::string::npos);

    fs::copy_file(zemlo::test::standardClip(), dir.path() / "concat:clip.mp4");
    const fs::path previous = fs::current_path();
    // The current directory is changed so that the relative name finds the copy, and it is
    // restored before anything is asserted.
    fs::current_path(dir.path());
    const bool loaded = probe.LoadFile("concat:clip.mp4");
    fs::current_path(previous);
    EXPECT_TRUE(loaded) << probe.LastErrMsg();
    EXPECT_EQ(probe.StreamInfo().Width, 320);
}

TEST(AVProbe, FailuresNameTheirCauseAndClearEarlierResults)
{
    TempDir dir;
    const fs::path empty = dir.path() / "empty.mp4";
    writeFile(empty, "");
    const fs::path text = dir.path() / "notes.mp4"; // media extension, text inside
    writeFile(text, "This is a shopping list, not a film.\nmilk\nbread\n");
    const fs::path truncated = dir.path() / "half.mp4";
    copyPrefix(zemlo::test::standardClip(), truncated, 0.5);
    const fs::path missing = dir.path() / "nowhere.mp4";

    struct Case {
        fs::path path;
        const char* reason;
    };
    // Each reason is looked for as a part of the message, so the message may add detail around it.
    const Case cases[] = {
        {missing, "File not found"},
        {empty, "File is empty (0 bytes)"},
        {text, "Not a media file"},
        {truncated, "damaged or truncated"},
        {dir.path(), "folder"},
    };
    for (const Case& c : cases) {
        TAVProbe probe;
        // A good load first fills every field, so that the checks below show the failed load
        // cleared them.
        ASSERT_TRUE(probe.LoadFile(zemlo::test::standardClip().string()));
        EXPECT_FALSE(probe.LoadFile(c.path.string())) << c.path;
        EXPECT_NE(probe.LastErrMsg().find(c.reason), std::string::npos) << c.path << ": " << probe.LastErrMsg();
        // Every message also names the path it failed on.
        EXPECT_NE(probe.LastErrMsg().find(c.path.string()), std::string::npos) << probe.LastErrMsg();
        // Nothing of the earlier good file may survive a failed load.
        EXPECT_EQ(probe.FileSize(), -1);
        EXPECT_EQ(probe.Duration(), -1);
        EXPECT_TRUE(probe.Streams().empty());
        EXPECT_TRUE(probe.FileInfoText().empty());
    }
}

TEST(AVProbe, CutFileWithIndexInFrontOpensButIsMarkedTruncated)
{
    TempDir dir;
    const fs::path cut = dir.path() / "cut.mp4";
    // 60% of the file keeps the index in front but loses part of the media data.
    copyPrefix(faststartClip(), cut, 0.6);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(cut.string())) << probe.LastErrMsg();
    EXPECT_TRUE(probe.Truncated());
    EXPECT_NE(probe.FileInfoText().find("truncated"), std::string::npos);

    // Loading the whole file on the same object clears the truncated mark left by the cut copy.
    ASSERT_TRUE(probe.LoadFile(faststartClip().string()));
    EXPECT_FALSE(probe.Truncated());
}

TEST(AVProbe, UnknownForcedFormatIsRefused)
{
    TAVProbe probe;
    // The second argument forces a demuxer by name; an unknown name fails, and the message names
    // it.
    EXPECT_FALSE(probe.LoadFile(zemlo::test::standardClip().string(), "no-such-demuxer"));
    EXPECT_NE(probe.LastErrMsg().find("no-such-demuxer"), std::string::npos);
    EXPECT_TRUE(probe.LoadFile(zemlo::test::standardClip().string(), "mp4"));
}

TEST(ProbeClockText, NeverWrapsForHugeDurations)
{
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {-1, "N/A"},
        {0, "00:00:00.000"},
        {1'499, "00:00:00.001"},
        {3'723'500'000, "01:02:03.500"},
        {INT64_MAX, "2562047788:00:54.776"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clockText(c.us), c.text) << c.us;
}
