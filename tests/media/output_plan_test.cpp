// The rules a plan applies to what was asked, each with the note that tells the user, checked on
// plans alone: nothing is opened or encoded.

#include "media/output_plan.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <string>

using namespace zemlo::media;

namespace {

// A source with one video and one audio stream. By default it is 320x240 4:2:0 at 25 fps with
// stereo 44.1 kHz float planar sound; callers change only the size, rate or channels.
SourceFacts source(int w = 320, int h = 240, AVRational rate = {25, 1}, int channels = 2)
{
    SourceFacts facts;
    facts.video = SourceVideo{w, h, AV_PIX_FMT_YUV420P, rate};
    facts.audio = SourceAudio{44100, channels, AV_SAMPLE_FMT_FLTP};
    return facts;
}

// Plans as the converter would: the muxer is chosen from the options first, then the plan is made
// with an input name of "in.mp4". Only planMuxer's error is reported here; planOutput's failures
// show in the plan's ok() and error.
OutputPlan plan(const TOutputOptions& options, const SourceFacts& facts)
{
    std::string error;
    const AVOutputFormat* muxer = planMuxer(options, facts, &error);
    EXPECT_NE(muxer, nullptr) << error;
    return planOutput(options, facts, muxer, "in.mp4");
}

// True when any note contains part, so cases match a phrase rather than a whole note.
bool hasNote(const OutputPlan& p, const std::string& part)
{
    for (const PlanNote& n : p.notes)
        if (n.text.find(part) != std::string::npos)
            return true;
    return false;
}

// The container is chosen by the file's extension; every other option keeps its default.
TOutputOptions output(const std::string& name)
{
    TOutputOptions o;
    o.FileName = "/out/" + name;
    return o;
}

} // namespace

// Each adjustment the encoder or container forces, the values it leads to and the note saying so.
TEST(OutputPlan, AdjustsWhatTheEncoderCannotTakeAndSaysSo)
{
    struct Case {
        const char* what;
        TOutputOptions options;
        SourceFacts facts;
        int width, height;
        AVRational rate;
        const char* note;
    };
    // with copies the options and applies change to the copy, so each case starts from a fresh
    // output().
    auto with = [](TOutputOptions o, auto change) { change(o); return o; };
    // Worked values: 321x241 asked for mpeg4 rounds down to 320x240; a 853x481 source becomes
    // 852x480; 320x240 for h263 moves to 352x288; 322x242 for rv20 goes down to 320x240; 20 fps
    // for mpeg1video becomes 24000/1001.
    const Case cases[] = {
        {"odd size made even for 4:2:0", with(output("a.mp4"), [](auto& o) { o.VideoCodec = "mpeg4"; o.FrameSize = *zemlo::media::TFrameSize::pixels(321, 241); }),
         source(), 320, 240, {25, 1}, "adjusted to 320x240"},
        {"odd source size made even", with(output("a.avi"), [](auto& o) { o.VideoCodec = "mpeg4"; }),
         source(853, 481), 852, 480, {25, 1}, "853x481 adjusted to 852x480"},
        {"H.263 snaps to its picture sizes", with(output("a.3gp"), [](auto& o) { o.VideoCodec = "h263"; o.AudioCodec = "aac"; o.FrameSize = *zemlo::media::TFrameSize::pixels(320, 240); }),
         source(), 352, 288, {25, 1}, "adjusted to 352x288"},
        {"RealVideo 2 takes multiples of 4", with(output("a.rm"), [](auto& o) { o.VideoCodec = "rv20"; o.FrameSize = *zemlo::media::TFrameSize::pixels(322, 242); }),
         source(), 320, 240, {25, 1}, "adjusted to 320x240"},
        {"MPEG-1 takes the nearest standard rate", with(output("a.mpg"), [](auto& o) { o.VideoCodec = "mpeg1video"; o.FrameRate = "20"; }),
         source(), 320, 240, {24000, 1001}, "Frame rate 20.000000 is not available for mpeg1video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputPlan p = plan(c.options, c.facts);
        ASSERT_TRUE(p.ok()) << p.error;
        ASSERT_TRUE(p.video);
        EXPECT_EQ(p.video->width, c.width);
        EXPECT_EQ(p.video->height, c.height);
        EXPECT_EQ(av_cmp_q(p.video->frameRate, c.rate), 0) << p.video->frameRate.num << "/" << p.video->frameRate.den;
        EXPECT_TRUE(hasNote(p, c.note)) << "no note \"" << c.note << "\"";
        // The filter chain ends in exactly the planned picture.
        if (c.width != c.facts.video->width || c.height != c.facts.video->height) {
            EXPECT_NE(p.video->filterChain.find("scale=" + std::to_string(c.width) + ":" + std::to_string(c.height)),
                      std::string::npos)
                << p.video->filterChain;
        }
    }
}

// Encoders: asked-for, successor, disc target's, container default when none or when the
// container cannot hold the one asked for.
TEST(OutputPlan, ChoosesEncodersAndNotesEveryReplacement)
{
    struct Case {
        const char* what;
        TOutputOptions options;
        const char* video; // nullptr: no video stream
        const char* audio;
        const char* note;  // "" for none expected
    };
    auto with = [](TOutputOptions o, auto change) { change(o); return o; };
    // A case with an empty note checks no note at all. Naming no encoder gives the container's
    // own. A replaced name comes with a note naming its successor, and a codec the container
    // cannot hold is swapped for the container's choice with a note.
    const Case cases[] = {
        {"container defaults when none is named", output("a.avi"), "mpeg4", "libmp3lame", ""},
        {"an old name served by its successor", with(output("a.mp4"), [](auto& o) { o.AudioCodec = "libfaac"; }),
         "libx264", "aac", "\"libfaac\" is provided by \"aac\""},
        {"a program stream takes no AAC", with(output("a.mpg"), [](auto& o) { o.AudioCodec = "aac"; }),
         "mpeg1video", "mp2", "cannot hold aac audio; using \"mp2\""},
        {"AUTO means the container's default", with(output("a.mkv"), [](auto& o) { o.AudioCodec = "AUTO"; }),
         "libx264", "libvorbis", ""},
        {"an audio-only container leaves the picture out", output("a.wav"), nullptr, "pcm_s16le", "holds no video"},
        {"the disc target's encoders", with(output("a.mpg"), [](auto& o) { o.TargetType = TOptionTargetType::ttDVD; }),
         "mpeg2video", "ac3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputPlan p = plan(c.options, source());
        ASSERT_TRUE(p.ok()) << p.error;
        if (c.video) {
            ASSERT_TRUE(p.video);
            EXPECT_STREQ(p.video->encoder->name, c.video);
        } else {
            // A WAV output has no video plan but still an audio plan.
            EXPECT_FALSE(p.video);
        }
        ASSERT_TRUE(p.audio);
        EXPECT_STREQ(p.audio->encoder->name, c.audio);
        if (*c.note) {
            EXPECT_TRUE(hasNote(p, c.note)) << "no note \"" << c.note << "\"";
        }
    }
}

// The DVD target from the source's rate: 29.97 is NTSC, 25 is PAL, a rate that tells neither is
// PAL with a warning; the target's numbers reach the plan, record values win over them.
TEST(OutputPlan, DiscTargetFollowsTheSourceRateAndGivesWayToRecordValues)
{
    TOutputOptions dvd = output("a.mpg");
    dvd.TargetType = TOptionTargetType::ttDVD;

    // A 30000/1001 source makes an NTSC disc: 720x480, the dvd muxer with 2048-byte packets, a
    // 9000000 maximum rate, 18-frame groups and 48 kHz sound.
    const OutputPlan ntsc = plan(dvd, source(640, 480, {30000, 1001}));
    ASSERT_TRUE(ntsc.ok()) << ntsc.error;
    EXPECT_EQ(ntsc.video->width, 720);
    EXPECT_EQ(ntsc.video->height, 480);
    EXPECT_EQ(av_cmp_q(ntsc.video->frameRate, AVRational{30000, 1001}), 0);
    EXPECT_STREQ(ntsc.mux.format->name, "dvd");
    EXPECT_EQ(ntsc.mux.packetSize, 2048);
    EXPECT_EQ(ntsc.video->rateControl.maxRate, 9000000);
    EXPECT_EQ(ntsc.video->rateControl.gopSize, 18);
    EXPECT_EQ(ntsc.audio->sampleRate, 48000);

    // 25 fps gives PAL, with 576 lines and 15-frame groups.
    const OutputPlan pal = plan(dvd, source(640, 480, {25, 1}));
    EXPECT_EQ(pal.video->height, 576);
    EXPECT_EQ(pal.video->rateControl.gopSize, 15);

    // 17 fps matches neither norm; the plan falls back to PAL and says so in a note.
    const OutputPlan odd = plan(dvd, source(640, 480, {17, 1}));
    EXPECT_EQ(odd.video->height, 576);
    EXPECT_TRUE(hasNote(odd, "does not tell PAL from NTSC"));

    // A frame size and bit rate set in the options replace the target's, while the target's
    // 9000000 maximum rate stays.
    dvd.FrameSize = *zemlo::media::TFrameSize::pixels(352, 288);
    dvd.VideoBitrate = 2000000;
    const OutputPlan own = plan(dvd, source(640, 480, {25, 1}));
    EXPECT_EQ(own.video->width, 352);
    EXPECT_EQ(own.video->rateControl.bitRate, 2000000);
    EXPECT_EQ(own.video->rateControl.maxRate, 9000000);
}

TEST(OutputPlan, AudioTakesTheNearestRateAndChannelsTheEncoderHas)
{
    TOutputOptions o = output("a.mp3");
    // For the mp3 container's encoder, 44000 Hz goes to the nearest rate it has, 44100, and 6
    // channels go to 2, each with a note.
    o.AudioSampleRate = 44000;
    o.AudioChannels = 6;
    o.AudioVolume = 512;
    const OutputPlan p = plan(o, source());
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.audio->sampleRate, 44100);
    EXPECT_EQ(p.audio->channels, 2);
    EXPECT_TRUE(hasNote(p, "Sample rate 44000 Hz is not available"));
    EXPECT_TRUE(hasNote(p, "6 channels are not available"));
    // A volume of 512 is expected as a gain of 2.0 at the very start of the audio chain. The
    // filter that fixes the stereo layout comes later.
    EXPECT_EQ(p.audio->filterChain.rfind("volume=2.0", 0), 0u) << p.audio->filterChain;
    EXPECT_NE(p.audio->filterChain.find("channel_layouts=stereo"), std::string::npos) << p.audio->filterChain;

    TOutputOptions amr = output("a.amr");
    amr.AudioCodec = "libopencore_amrnb";
    const OutputPlan bridge = plan(amr, source());
    // The AMR-NB encoder goes through the bridge, which fixes the audio at 8000 Hz mono whatever
    // the source holds.
    ASSERT_TRUE(bridge.ok()) << bridge.error;
    EXPECT_TRUE(bridge.audio->amrBridge);
    EXPECT_EQ(bridge.audio->sampleRate, 8000);
    EXPECT_EQ(bridge.audio->channels, 1);
}

// Requests that cannot be met fail the plan with the reason, before any file is touched.
TEST(OutputPlan, FailsWithTheReasonWhenTheRequestCannotBeMet)
{
    struct Case {
        const char* what;
        TOutputOptions options;
        SourceFacts facts;
        const char* error;
    };
    auto with = [](TOutputOptions o, auto change) { change(o); return o; };
    // Without audio, the source gives a WAV output nothing it can take.
    SourceFacts videoOnly = source();
    videoOnly.audio.reset();
    const Case cases[] = {
        {"an encoder this build lacks", with(output("a.mp4"), [](auto& o) { o.VideoCodec = "nosuchenc"; }), source(),
         "\"nosuchenc\" is not available"},
        {"an audio encoder named for video", with(output("a.mp4"), [](auto& o) { o.VideoCodec = "aac"; }), source(),
         "\"aac\" is not a video encoder"},
        {"nothing the output can take", output("a.wav"), videoOnly, "Nothing to convert"},
        // The AMR bridge writes bare .amr files; a 3GP stream of it would have no encoder.
        {"AMR-NB inside another container", with(output("a.3gp"), [](auto& o) { o.AudioCodec = "libopencore_amrnb"; }),
         source(), "AMR-NB audio can only be written to .amr files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputPlan p = plan(c.options, c.facts);
        // Each failure shows as ok() being false, with a reason in error that is matched by part.
        EXPECT_FALSE(p.ok());
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
    std::string error;
    // An unknown extension fails earlier, in planMuxer, which returns null and fills error.
    EXPECT_EQ(planMuxer(output("a.nosuchext"), source(), &error), nullptr);
    EXPECT_NE(error.find("No output format is known"), std::string::npos) << error;
}

namespace {

// A source with a stereo 44.1 kHz best audio stream (1), a 5.1 48 kHz one (2) and the subtitle
// streams given, numbered from 3.
SourceFacts manyStreams(std::initializer_list<AVCodecID> subtitles)
{
    // The best audio is source stream 1. The other audio is stream 2, at 48 kHz with 6 channels.
    SourceFacts facts = source();
    facts.audio->index = 1;
    facts.otherAudio.push_back(SourceAudio{48000, 6, AV_SAMPLE_FMT_FLTP, 2});
    // Subtitle streams are numbered on from 3 in the order given, each tagged "eng".
    int index = 3;
    for (const AVCodecID codec : subtitles)
        facts.subtitles.push_back({index++, codec, "eng"});
    return facts;
}

std::string subtitleWays(const OutputPlan& p)
{
    // Writes each kept subtitle as "index:encoder " with a trailing space, using "copy" when it
    // passes unchanged. An empty string means none was kept.
    std::string text;
    for (const SubtitlePlan& s : p.subtitles)
        text += std::to_string(s.sourceIndex) + ":" + (s.encoder ? s.encoder->name : "copy") + " ";
    return text;
}

std::string optionValue(const VideoPlan& v, const std::string& key)
{
    // Returns the first value set for key among the encoder options, or an empty string when it is
    // unset.
    for (const auto& [k, value] : v.encoderOptions)
        if (k == key)
            return value;
    return {};
}

} // namespace

// Which subtitles each container takes, as they are or in its own text format, and the one note
// naming those left out.
TEST(OutputPlan, KeepsTheSubtitlesTheContainerCanHold)
{
    const AVCodecID text[] = {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_ASS, AV_CODEC_ID_MOV_TEXT};
    const AVCodecID bitmap[] = {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE};
    struct Case {
        const char* name;
        std::initializer_list<AVCodecID> subtitles;
        const char* ways;
        const char* dropNote; // nullptr: nothing left out
    };
    // MKV copies text and bitmap subtitles alike but converts mov_text to srt. MP4 converts subrip
    // and ass to mov_text and copies mov_text, leaving bitmaps out. MOV converts subrip to
    // mov_text and WebM to webvtt, while AVI and FLV keep none.
    const Case cases[] = {
        {"a.mkv", {text[0], text[1], bitmap[0], bitmap[1]}, "3:copy 4:copy 5:copy 6:copy ", nullptr},
        {"b.mkv", {text[2]}, "3:srt ", nullptr},
        {"a.mp4", {text[0], text[1], text[2]}, "3:mov_text 4:mov_text 5:copy ", nullptr},
        {"b.mp4", {text[0], bitmap[0], bitmap[1]}, "3:mov_text ",
         "The mp4 format holds only text subtitles (mov_text); subtitles left out: stream 4 (dvd_subtitle, eng), "
         "stream 5 (hdmv_pgs_subtitle, eng)."},
        {"a.mov", {text[0]}, "3:mov_text ", nullptr},
        {"a.webm", {text[0]}, "3:webvtt ", nullptr},
        {"a.avi", {text[0], text[1]}, "",
         "The avi format holds no subtitles; subtitles left out: stream 3 (subrip, eng), stream 4 (ass, eng)."},
        {"a.flv", {text[0]}, "", "The flv format holds no subtitles; subtitles left out: stream 3 (subrip, eng)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOutputOptions o = output(c.name);
        o.AllStreams = true;
        const OutputPlan p = plan(o, manyStreams(c.subtitles));
        ASSERT_TRUE(p.ok()) << p.error;
        EXPECT_EQ(subtitleWays(p), c.ways);
        // All streams left out are named in one note of level 4 with exactly the expected text.
        // When nothing is left out, no note mentions it.
        int dropNotes = 0;
        for (const PlanNote& n : p.notes) {
            if (n.text.find("left out") == std::string::npos)
                continue;
            ++dropNotes;
            EXPECT_EQ(n.text, c.dropNote);
            EXPECT_EQ(n.level, 4);
        }
        EXPECT_EQ(dropNotes, c.dropNote ? 1 : 0);
    }
}

// Every other audio stream gets the best one's settings, each from its own source stream; the
// option off, or a container for one stream, keeps only the best.
TEST(OutputPlan, ConvertsEveryAudioStreamWithTheSameSettingsWhenAllAreKept)
{
    TOutputOptions o = output("a.mkv");
    o.AudioCodec = "libmp3lame";
    o.AudioChannels = 2;
    o.AudioSampleRate = 22050;
    o.AllStreams = true;
    OutputPlan p = plan(o, manyStreams({AV_CODEC_ID_SUBRIP}));
    ASSERT_TRUE(p.ok()) << p.error;
    ASSERT_TRUE(p.audio);
    EXPECT_EQ(p.audio->sourceIndex, 1);
    ASSERT_EQ(p.otherAudio.size(), 1u);
    const AudioPlan& other = p.otherAudio[0];
    EXPECT_EQ(other.sourceIndex, 2);
    // The other stream shares the best one's encoder and filter chain and is converted to the
    // asked 22050 Hz stereo, though its source is 48 kHz with 6 channels.
    EXPECT_EQ(other.encoder, p.audio->encoder);
    EXPECT_EQ(other.sampleRate, 22050);
    EXPECT_EQ(other.channels, 2);
    EXPECT_EQ(other.filterChain, p.audio->filterChain);

    // mp2 has no 8000 Hz: the note says so once, not once per stream.
    TOutputOptions mp2 = o;
    mp2.AudioCodec = "mp2";
    mp2.AudioSampleRate = 8000;
    // mp2 has no 8000 Hz, so both streams take 16000 Hz, and the note about it appears only once.
    p = plan(mp2, manyStreams({}));
    ASSERT_EQ(p.otherAudio.size(), 1u);
    EXPECT_EQ(p.otherAudio[0].sampleRate, 16000);
    int rateNotes = 0;
    for (const PlanNote& n : p.notes)
        rateNotes += n.text.find("Sample rate 8000 Hz") != std::string::npos;
    EXPECT_EQ(rateNotes, 1);

    // With AllStreams off, the extra audio and the subtitle are dropped without any note.
    o.AllStreams = false;
    p = plan(o, manyStreams({AV_CODEC_ID_SUBRIP}));
    EXPECT_TRUE(p.otherAudio.empty());
    EXPECT_TRUE(p.subtitles.empty());
    EXPECT_TRUE(p.notes.empty()) << p.notes[0].text;

    TOutputOptions mp3 = output("a.mp3");
    mp3.AllStreams = true;
    // An MP3 output holds one audio stream and no subtitles even with AllStreams on, and a note
    // says which one was kept.
    p = plan(mp3, manyStreams({AV_CODEC_ID_SUBRIP}));
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_TRUE(p.otherAudio.empty());
    EXPECT_TRUE(p.subtitles.empty());
    EXPECT_TRUE(hasNote(p, "The mp3 format holds one audio stream; the best of the 2 audio streams is kept."));
}

TEST(OutputPlan, KeepsTheTagsThatDescribeTheContentNotTheMaker)
{
    // Container tags that describe the content are kept in any letter case. Tags naming the maker
    // or the file's brand are not, and neither is the empty name.
    for (const char* kept : {"title", "artist", "album", "date", "comment", "creation_time", "genre", "TITLE", "ARTIST"})
        EXPECT_TRUE(isKeptContainerTag(kept)) << kept;
    for (const char* left : {"encoder", "ENCODER", "major_brand", "minor_version", "compatible_brands", "handler_name", ""})
        EXPECT_FALSE(isKeptContainerTag(left)) << left;
    // Stream tags keep the language and the title, in any letter case.
    for (const char* kept : {"language", "title", "LANGUAGE"})
        EXPECT_TRUE(isKeptStreamTag(kept)) << kept;
    for (const char* left : {"DURATION", "encoder", "handler_name", "BPS"})
        EXPECT_FALSE(isKeptStreamTag(left)) << left;
}

// Constant quality goes to each encoder as its crf with no target rate; a bit rate asked for at
// the same time gives way, and an encoder without a quality setting keeps its rate and says so.
TEST(OutputPlan, ConstantQualityReplacesTheBitRateWithTheEncodersCrf)
{
    const struct {
        const char* file;
        const char* encoder;
        int quality;
        const char* crf; // "" when the encoder has no crf
        int64_t bitRate;
    } cases[] = {
        {"a.mp4", "libx264", 19, "19", 0},     {"a.mkv", "libx265", 30, "30", 0},
        {"a.webm", "libvpx-vp9", 33, "33", 0}, {"a.mkv", "libsvtav1", 35, "35", 0},
        {"a.mp4", "mpeg4", 23, "", 900000},
    };
    // Each case asks for a quality together with a 900000 bit rate and a 2000000 maximum. Encoders
    // with a crf get the quality as that option, a bit rate and maximum of 0, and the quality in
    // rateControl. mpeg4 has no crf, so it keeps 900000, a quality of -1 and a note.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        TOutputOptions o = output(c.file);
        o.VideoCodec = c.encoder;
        o.VideoQuality = c.quality;
        o.VideoBitrate = 900000;
        o.VideoMaxRate = 2000000;
        const OutputPlan p = plan(o, source());
        ASSERT_TRUE(p.ok()) << p.error;
        EXPECT_EQ(optionValue(*p.video, "crf"), c.crf);
        EXPECT_EQ(p.video->rateControl.bitRate, c.bitRate);
        EXPECT_EQ(p.video->rateControl.quality, *c.crf ? c.quality : -1);
        if (*c.crf) {
            EXPECT_EQ(p.video->rateControl.maxRate, 0);
        } else {
            EXPECT_TRUE(hasNote(p, "Constant quality does not apply to mpeg4"));
        }
    }
    // Without a quality nothing changes for the same encoders.
    TOutputOptions rated = output("a.webm");
    rated.VideoCodec = "libvpx-vp9";
    rated.VideoBitrate = 900000;
    const OutputPlan p = plan(rated, source());
    EXPECT_EQ(optionValue(*p.video, "crf"), "");
    EXPECT_EQ(p.video->rateControl.bitRate, 900000);
    // Without a quality, the VP9 plan still carries a cpu-used option of "4".
    EXPECT_EQ(optionValue(*p.video, "cpu-used"), "4");
}

// A hardware device stands in only for the encoders it has a counterpart for; the software
// encoder stays in the plan for the fallback.
TEST(OutputPlan, HardwareDeviceReplacesOnlyH264AndH265Encoders)
{
    const struct {
        const char* file;
        const char* encoder;
        const char* hardware; // "" for none
    } cases[] = {
        {"a.mp4", "libx264", "h264_vaapi"},
        {"a.mkv", "libx265", "hevc_vaapi"},
        {"a.webm", "libvpx-vp9", ""},
        {"a.mp4", "mpeg4", ""},
    };
    // The software encoder stays in p.video->encoder in every case. A hardware counterpart, when
    // the encoder has one, sits beside it with the device path. VP9 and mpeg4 have none and get a
    // note that they run in software.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        TOutputOptions o = output(c.file);
        o.VideoCodec = c.encoder;
        o.HardwareDevice = "/dev/dri/renderD128";
        const OutputPlan p = plan(o, source());
        ASSERT_TRUE(p.ok()) << p.error;
        EXPECT_STREQ(p.video->encoder->name, c.encoder);
        if (!*c.hardware) {
            EXPECT_FALSE(p.video->hardware.has_value());
            EXPECT_TRUE(hasNote(p, "in software"));
            continue;
        }
        // GTEST_SKIP ends the whole test when this FFmpeg build lacks the counterpart, so the
        // remaining cases and the final check do not run.
        if (!avcodec_find_encoder_by_name(c.hardware))
            GTEST_SKIP() << "this FFmpeg has no " << c.hardware;
        ASSERT_TRUE(p.video->hardware.has_value());
        EXPECT_STREQ(p.video->hardware->encoder->name, c.hardware);
        EXPECT_EQ(p.video->hardware->device, "/dev/dri/renderD128");
    }
    // With no device set, the plan has no hardware part.
    TOutputOptions software = output("a.mp4");
    software.VideoCodec = "libx264";
    EXPECT_FALSE(plan(software, source()).video->hardware.has_value());
}

namespace {

SourceFacts shaped(AVPixelFormat pixFmt, AVColorTransferCharacteristic trc, AVFieldOrder order,
                   AVRational rate = {25, 1}, int w = 720, int h = 576)
{
    // A 720x576 25 fps source unless told otherwise. Any stated transfer brings BT.2020 primaries
    // and matrix; an unspecified one leaves them unspecified too.
    SourceFacts facts = source(w, h, rate);
    facts.video->pixFmt = pixFmt;
    facts.video->colorTrc = trc;
    facts.video->colorPrimaries = trc == AVCOL_TRC_UNSPECIFIED ? AVCOL_PRI_UNSPECIFIED : AVCOL_PRI_BT2020;
    facts.video->colorSpace = trc == AVCOL_TRC_UNSPECIFIED ? AVCOL_SPC_UNSPECIFIED : AVCOL_SPC_BT2020_NCL;
    facts.video->fieldOrder = order;
    return facts;
}

bool chainHas(const OutputPlan& p, const std::string& part)
{
    return p.video->filterChain.find(part) != std::string::npos;
}

} // namespace

// The pixel format, colour and scan each kind of output gets from each kind of source.
TEST(OutputPlan, PicturesFitTheOutputsColourDepthAndScan)
{
    // P is progressive; none, pq and hlg are the transfers handed to shaped().
    constexpr auto P = AV_FIELD_PROGRESSIVE;
    constexpr auto none = AVCOL_TRC_UNSPECIFIED;
    constexpr auto pq = AVCOL_TRC_SMPTE2084;
    constexpr auto hlg = AVCOL_TRC_ARIB_STD_B67;
    const struct {
        const char* what;
        const char* file;
        const char* encoder; // "" for a DVD
        TDeinterlaceMode deinterlace;
        SourceFacts facts;
        AVPixelFormat pixFmt;
        bool toneMapped, keepsHdr, deinterlaced;
        AVFieldOrder fieldOrder;
    } cases[] = {
        {"PQ into H.264", "a.mp4", "libx264", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P10LE, pq, P),
         AV_PIX_FMT_YUV420P, true, false, false, P},
        {"HLG into MPEG-4", "a.mp4", "mpeg4", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P10LE, hlg, P),
         AV_PIX_FMT_YUV420P, true, false, false, P},
        {"PQ into a DVD", "a.mpg", "", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P10LE, pq, P),
         AV_PIX_FMT_YUV420P, true, false, false, P},
        {"PQ kept by H.265", "a.mp4", "libx265", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P10LE, pq, P),
         AV_PIX_FMT_YUV420P10LE, false, true, false, P},
        {"HLG kept by VP9", "a.webm", "libvpx-vp9", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P10LE, hlg, P),
         AV_PIX_FMT_YUV420P10LE, false, true, false, P},
        // An 8-bit HDR source has no 10-bit picture to keep.
        {"8-bit PQ into H.265", "a.mp4", "libx265", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P, pq, P),
         AV_PIX_FMT_YUV420P, true, false, false, P},
        {"10-bit 4:2:2 SDR into H.264", "a.mp4", "libx264", TDeinterlaceMode::dmAuto,
         shaped(AV_PIX_FMT_YUV422P10LE, none, P), AV_PIX_FMT_YUV420P, false, false, false, P},
        {"8-bit 4:4:4 into H.264", "a.mkv", "libx264", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV444P, none, P),
         AV_PIX_FMT_YUV420P, false, false, false, P},
        {"10-bit 4:2:2 SDR kept by H.265", "a.mkv", "libx265", TDeinterlaceMode::dmAuto,
         shaped(AV_PIX_FMT_YUV422P10LE, none, P), AV_PIX_FMT_YUV422P10LE, false, false, false, P},
        {"25i into H.264", "a.mp4", "libx264", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_TT),
         AV_PIX_FMT_YUV420P, false, false, true, P},
        {"25i kept by a PAL DVD", "a.mpg", "", TDeinterlaceMode::dmAuto, shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_TT),
         AV_PIX_FMT_YUV420P, false, false, false, AV_FIELD_TT},
        {"29.97i bottom first kept by an NTSC DVD", "a.mpg", "", TDeinterlaceMode::dmAuto,
         shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_BB, {30000, 1001}, 720, 480), AV_PIX_FMT_YUV420P, false, false,
         false, AV_FIELD_BB},
        {"25i, never deinterlace", "a.mp4", "libx264", TDeinterlaceMode::dmOff,
         shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_TT), AV_PIX_FMT_YUV420P, false, false, false, P},
        // Off leaves the pictures alone, but a disc still codes woven fields as fields.
        {"25i on a DVD, never deinterlace", "a.mpg", "", TDeinterlaceMode::dmOff,
         shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_TT), AV_PIX_FMT_YUV420P, false, false, false, AV_FIELD_TT},
        {"25i on a DVD, always deinterlace", "a.mpg", "", TDeinterlaceMode::dmOn,
         shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_TT), AV_PIX_FMT_YUV420P, false, false, true, P},
        {"progressive, always deinterlace", "a.mp4", "libx264", TDeinterlaceMode::dmOn,
         shaped(AV_PIX_FMT_YUV420P, none, P), AV_PIX_FMT_YUV420P, false, false, true, P},
        {"unknown scan", "a.mp4", "libx264", TDeinterlaceMode::dmAuto,
         shaped(AV_PIX_FMT_YUV420P, none, AV_FIELD_UNKNOWN), AV_PIX_FMT_YUV420P, false, false, false, P},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TOutputOptions o = output(c.file);
        o.VideoCodec = c.encoder;
        o.Deinterlace = c.deinterlace;
        // An empty encoder name selects the DVD target, which picks its own encoder and keeps or
        // drops fields by its norm.
        if (!*c.encoder)
            o.TargetType = TOptionTargetType::ttDVD;
        const OutputPlan p = plan(o, c.facts);
        ASSERT_TRUE(p.ok()) << p.error;
        const VideoPlan& v = *p.video;
        EXPECT_STREQ(av_get_pix_fmt_name(v.pixFmt), av_get_pix_fmt_name(c.pixFmt));
        // The format filter is expected after another filter, hence the leading comma, and it
        // names the same pixel format as the plan.
        EXPECT_TRUE(chainHas(p, std::string(",format=") + av_get_pix_fmt_name(c.pixFmt))) << v.filterChain;
        EXPECT_EQ(v.toneMapped, c.toneMapped);
        EXPECT_EQ(chainHas(p, "tonemap=hable"), c.toneMapped) << v.filterChain;
        // Tone-mapped output is marked BT.709. Any other output leaves the plan's transfer
        // unspecified, even when it keeps HDR.
        EXPECT_EQ(v.colorTrc, c.toneMapped ? AVCOL_TRC_BT709 : AVCOL_TRC_UNSPECIFIED);
        EXPECT_EQ(v.keepsHdr, c.keepsHdr);
        EXPECT_EQ(v.deinterlaced, c.deinterlaced);
        // Fields are made frames before the rate or the size changes anything.
        EXPECT_EQ(v.filterChain.rfind("bwdif=mode=send_frame:", 0) == 0, c.deinterlaced) << v.filterChain;
        // Deinterlaced or progressive sources come out progressive; a DVD that keeps fields keeps
        // the source's order.
        EXPECT_EQ(v.fieldOrder, c.fieldOrder);
    }
}

// The fields' order decides bwdif's parity; a disc at another rate than the source's cannot keep
// fields, and says why it deinterlaces.
TEST(OutputPlan, DeinterlacingFollowsTheFieldOrder)
{
    TOutputOptions mp4 = output("a.mp4");
    mp4.VideoCodec = "libx264";
    // Builds the chain for a 720x576 25 fps libx264 MP4 with the given field order.
    const auto chainFor = [&](AVFieldOrder order) {
        return plan(mp4, shaped(AV_PIX_FMT_YUV420P, AVCOL_TRC_UNSPECIFIED, order)).video->filterChain;
    };
    // bwdif's parity follows the field shown first: TT and BT give tff, BB and TB give bff. fps
    // comes right after bwdif, so the rate changes only on whole frames.
    EXPECT_EQ(chainFor(AV_FIELD_TT).rfind("bwdif=mode=send_frame:parity=tff:deint=all,fps=", 0), 0u);
    EXPECT_EQ(chainFor(AV_FIELD_BT).rfind("bwdif=mode=send_frame:parity=tff:", 0), 0u);
    EXPECT_EQ(chainFor(AV_FIELD_BB).rfind("bwdif=mode=send_frame:parity=bff:", 0), 0u);
    EXPECT_EQ(chainFor(AV_FIELD_TB).rfind("bwdif=mode=send_frame:parity=bff:", 0), 0u);

    TOutputOptions palDvd = output("a.mpg");
    palDvd.TargetType = TOptionTargetType::ttDVD;
    palDvd.NormType = TOptionNormType::ntPAL;
    // A 30000/1001 source on a PAL disc must change its rate, so its fields cannot be kept. The
    // plan deinterlaces, outputs progressive frames and names the source rate in a note.
    const OutputPlan p =
        plan(palDvd, shaped(AV_PIX_FMT_YUV420P, AVCOL_TRC_UNSPECIFIED, AV_FIELD_BB, {30000, 1001}, 720, 480));
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_TRUE(p.video->deinterlaced);
    EXPECT_EQ(p.video->fieldOrder, AV_FIELD_PROGRESSIVE);
    EXPECT_TRUE(hasNote(p, "is not the source's 30000/1001")) << p.notes.size();

    // A 1080i source on a PAL DVD keeps its fields and scales each on its own.
    const OutputPlan hd = plan(palDvd, shaped(AV_PIX_FMT_YUV420P, AVCOL_TRC_UNSPECIFIED, AV_FIELD_TT, {25, 1}, 1920, 1080));
    EXPECT_EQ(hd.video->fieldOrder, AV_FIELD_TT);
    // interl=1 in the scale filter scales each field on its own, so the fields survive the change
    // from 1080 lines to the disc's size.
    EXPECT_TRUE(chainHas(hd, ":interl=1")) << hd.video->filterChain;
}

// x265 learns the source's mastering display and light levels; the hardware encoder, fed 8-bit
// pictures, gives way to it.
TEST(OutputPlan, KeptHdrCarriesItsDescription)
{
    SourceFacts facts = shaped(AV_PIX_FMT_YUV420P10LE, AVCOL_TRC_SMPTE2084, AV_FIELD_PROGRESSIVE);
    AVMasteringDisplayMetadata m{};
    // Primaries and white point are stored over 50000 and luminance over 10000. x265 takes the
    // numerators in G, B, R order, unlike this R, G, B array, and L gives the maximum then the
    // minimum, 10000000 and 1.
    const int primaries[3][2] = {{34000, 16000}, {13250, 34500}, {7500, 3000}}; // R, G, B
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            m.display_primaries[i][j] = AVRational{primaries[i][j], 50000};
    m.white_point[0] = {15635, 50000};
    m.white_point[1] = {16450, 50000};
    m.max_luminance = {10000000, 10000};
    m.min_luminance = {1, 10000};
    m.has_primaries = m.has_luminance = 1;
    facts.video->masteringDisplay = m;
    // AVContentLightMetadata holds MaxCLL then MaxFALL, which gives max-cll=1000,400 in the
    // expected parameters.
    facts.video->contentLight = AVContentLightMetadata{1000, 400};

    TOutputOptions o = output("a.mp4");
    o.VideoCodec = "libx265";
    // A device is set, but the plan that keeps HDR still leaves the hardware encoder out.
    o.HardwareDevice = "/dev/dri/renderD128";
    const OutputPlan p = plan(o, facts);
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_TRUE(p.video->keepsHdr);
    EXPECT_EQ(optionValue(*p.video, "x265-params"),
              "log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
              "L(10000000,1):max-cll=1000,400");
    EXPECT_FALSE(p.video->hardware.has_value());
    ASSERT_TRUE(p.video->masteringDisplay.has_value());
    EXPECT_EQ(p.video->contentLight->MaxFALL, 400u);

    // Made SDR, the picture leaves its HDR description behind.
    o.VideoCodec = "libx264";
    // libx264 does not keep HDR here, so the picture is tone-mapped and the mastering display is
    // dropped from the plan.
    const OutputPlan sdr = plan(o, facts);
    EXPECT_FALSE(sdr.video->masteringDisplay.has_value());
    EXPECT_TRUE(hasNote(sdr, "tone-mapped to BT.709"));
}
