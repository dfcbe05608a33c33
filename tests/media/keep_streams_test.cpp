// What a conversion keeps of its source besides the picture and the best sound — tags, stream
// languages, chapters, the other audio streams and the subtitles — checked by probing real
// outputs of a two-audio, one-subtitle MKV with ffprobe.

#include "media/transcoder.h"

#include "media/stream_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zemlo::media {
namespace {

namespace fs = std::filesystem;
using test::probeStreams;
using test::StreamProbe;
using test::TempDir;

struct Converted {
    TranscodeResult result;
    std::string log;
    StreamProbe probe;
};

Converted convert(const fs::path& output, TOutputOptions options)
{
    TranscodeRequest request;
    request.taskIndex = 0;
    request.input.FileName = test::multiTrackClip().string();
    options.FileName = output.string();
    request.output = options;
    Converted converted;
    std::mutex logMutex;
    TranscodeHooks hooks;
    hooks.log = [&](int, const std::string& text) {
        std::lock_guard lock(logMutex);
        converted.log += text + "\n";
    };
    converted.result = transcode(request, hooks);
    EXPECT_EQ(converted.result.outcome, TranscodeOutcome::Finished) << converted.result.message;
    converted.probe = probeStreams(output.string());
    return converted;
}

// The codecs a preset of each container would pick; the same sample rate for every stream shows
// that each one went through the audio settings.
TOutputOptions presetLike(const std::string& audioCodec)
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = audioCodec;
    o.AudioSampleRate = 44100;
    return o;
}

using Strings = std::vector<std::string>;

TEST(KeepStreams, EachTargetGetsTheStreamsItCanHoldAndOnlyTheBestAudioWithoutTheOption)
{
    struct Case {
        const char* name;
        const char* audioCodec;
        bool allStreams;
        Strings audioChannels;   // the source's best is stereo "eng", the other mono "jpn"
        Strings audioLanguages;  // empty: the container stores none
        const char* subtitleCodec; // nullptr: no subtitle stream
        const char* logPart;     // what the log must say, nullptr: nothing in particular
    };
    const Case cases[] = {
        {"a.mkv", "libmp3lame", false, {"2"}, {"eng"}, nullptr, nullptr},
        {"b.mkv", "libmp3lame", true, {"2", "1"}, {"eng", "jpn"}, "subrip", nullptr},
        {"a.mp4", "aac", false, {"2"}, {"eng"}, nullptr, nullptr},
        {"b.mp4", "aac", true, {"2", "1"}, {"eng", "jpn"}, "mov_text", "converted to mov_text"},
        {"a.avi", "libmp3lame", false, {"2"}, {}, nullptr, nullptr},
        {"b.avi", "libmp3lame", true, {"2", "1"}, {}, nullptr,
         "The avi format holds no subtitles; subtitles left out: stream 3 (subrip, chi)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TOutputOptions options = presetLike(c.audioCodec);
        options.AllStreams = c.allStreams;
        const Converted r = convert(dir.path() / c.name, options);
        ASSERT_TRUE(r.probe.ok);
        EXPECT_EQ(r.probe.of("video").size(), 1u);
        EXPECT_EQ(r.probe.column("audio", "channels"), c.audioChannels);
        const std::string codec = c.audioCodec == std::string("libmp3lame") ? "mp3" : c.audioCodec;
        for (const auto& audio : r.probe.of("audio")) {
            EXPECT_EQ(StreamProbe::value(audio, "codec_name"), codec);
            EXPECT_EQ(StreamProbe::value(audio, "sample_rate"), "44100");
            EXPECT_GT(std::stoi(StreamProbe::value(audio, "nb_read_packets")), 40) << "the stream holds its sound";
        }
        if (!c.audioLanguages.empty()) {
            EXPECT_EQ(r.probe.column("audio", "tag:language"), c.audioLanguages);
        }
        const auto subtitles = r.probe.of("subtitle");
        if (c.subtitleCodec) {
            ASSERT_EQ(subtitles.size(), 1u);
            EXPECT_EQ(StreamProbe::value(subtitles[0], "codec_name"), c.subtitleCodec);
            EXPECT_EQ(StreamProbe::value(subtitles[0], "tag:language"), "chi");
            // Both lines, each at its own time (the source shows them at 0.223 s and 1.023 s, for
            // 0.7 s and 0.8 s; the muxer may move everything by an encoder's start delay).
            const std::vector<test::SubtitleCue> cues = test::subtitleCues((dir.path() / c.name).string());
            ASSERT_EQ(cues.size(), 2u);
            EXPECT_EQ(cues[0].text, "Hello");
            EXPECT_EQ(cues[1].text, "World");
            EXPECT_NEAR(cues[0].startSeconds, 0.223, 0.05);
            EXPECT_NEAR(cues[1].startSeconds, 1.023, 0.05);
            EXPECT_NEAR(cues[0].endSeconds - cues[0].startSeconds, 0.7, 0.002);
            EXPECT_NEAR(cues[1].endSeconds - cues[1].startSeconds, 0.8, 0.002);
        } else {
            EXPECT_TRUE(subtitles.empty());
        }
        if (c.logPart) {
            EXPECT_NE(r.log.find(c.logPart), std::string::npos) << r.log;
        }
    }
}

// A trim cuts the subtitles with the sound and the picture: a cue that straddles the start is
// shortened to begin at 0, one that runs past the end stops there, whether copied or converted.
TEST(KeepStreams, SubtitlesAreCutToATrim)
{
    TempDir dir;
    for (const char* name : {"trim.mkv", "trim.mp4"}) {
        SCOPED_TRACE(name);
        TOutputOptions o = presetLike(std::string(name).ends_with(".mkv") ? "libmp3lame" : "aac");
        o.AllStreams = true;
        o.TimeStart = 500'000;  // inside "Hello" (0.223 to 0.923)
        o.TimeLength = 1'000'000; // ends inside "World" (1.023 to 1.823)
        const Converted r = convert(dir.path() / name, o);
        const std::vector<test::SubtitleCue> cues = test::subtitleCues((dir.path() / name).string());
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[0].text, "Hello");
        EXPECT_NEAR(cues[0].startSeconds, 0.0, 0.05);
        EXPECT_NEAR(cues[0].endSeconds, 0.423, 0.05);
        EXPECT_EQ(cues[1].text, "World");
        EXPECT_NEAR(cues[1].startSeconds, 0.523, 0.05);
        EXPECT_NEAR(cues[1].endSeconds, 1.0, 0.05);
    }
}

TEST(KeepMetadata, TagsLanguagesAndChaptersReachTheOutputUnlessLeftOut)
{
    struct Case {
        const char* name;
        const char* audioCodec;
        bool keep;
        bool chapters; // the container stores chapters
    };
    const Case cases[] = {
        {"a.mkv", "libmp3lame", true, true},  {"a.mp4", "aac", true, true},
        {"b.mkv", "libmp3lame", false, true}, {"b.mp4", "aac", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TOutputOptions options = presetLike(c.audioCodec);
        options.KeepMetadata = c.keep;
        const Converted r = convert(dir.path() / c.name, options);
        ASSERT_TRUE(r.probe.ok);
        const auto& f = r.probe.format;
        const std::vector<std::pair<std::string, std::string>> tags{
            {"tag:title", "Two Tracks"}, {"tag:artist", "Test Artist"}, {"tag:album", "Test Album"},
            {"tag:date", "2024"},        {"tag:comment", "made for tests"},
        };
        for (const auto& [key, value] : tags)
            EXPECT_EQ(StreamProbe::value(f, key), c.keep ? value : "") << key;
        EXPECT_EQ(StreamProbe::value(f, "tag:creation_time").substr(0, 19), c.keep ? "2024-05-01T10:00:00" : "")
            << StreamProbe::value(f, "tag:creation_time");
        // What the source's maker wrote is not passed off as ours.
        EXPECT_EQ(StreamProbe::value(f, "tag:encoder").find("Lavf59"), 0u);
        EXPECT_EQ(r.probe.column("audio", "tag:language") == Strings{"eng"}, c.keep);
        if (std::string(c.name).ends_with(".mkv")) {
            EXPECT_EQ(r.probe.column("audio", "tag:title") == Strings{"Main mix"}, c.keep);
        }
        if (c.chapters) {
            ASSERT_EQ(r.probe.chapters.size(), c.keep ? 2u : 0u);
            if (c.keep) {
                EXPECT_EQ(StreamProbe::value(r.probe.chapters[0], "tag:title"), "Opening");
                EXPECT_EQ(StreamProbe::value(r.probe.chapters[1], "tag:title"), "Ending");
                EXPECT_NEAR(std::stod(StreamProbe::value(r.probe.chapters[1], "start_time")), 1.0, 0.01);
            }
        }
    }
}

TEST(KeepMetadata, TheAviInfoListTakesTheTagsItKnows)
{
    TempDir dir;
    const Converted r = convert(dir.path() / "a.avi", presetLike("libmp3lame"));
    ASSERT_TRUE(r.probe.ok);
    EXPECT_EQ(StreamProbe::value(r.probe.format, "tag:title"), "Two Tracks");
    EXPECT_EQ(StreamProbe::value(r.probe.format, "tag:artist"), "Test Artist");
    EXPECT_EQ(StreamProbe::value(r.probe.format, "tag:comment"), "made for tests");
}

} // namespace
} // namespace zemlo::media
