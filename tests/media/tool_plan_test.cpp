// The picture and sound tools in a plan's filter chains: crop on the picture as shown and before
// the scale, denoise levels, subtitles drawn at the output size with their times kept across a
// trim, loudness brought with the measured values; and option values that stay literal through
// the filter description's two parsers.

#include "media/output_plan.h"
#include "media/output_planner.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <string>

using namespace zemlo::media;

namespace {

// By default the source is an upright 320x240 picture at 25 pictures a second, with 48 kHz stereo
// sound.
SourceFacts source(int w = 320, int h = 240, Orientation turn = {})
{
    SourceFacts facts;
    facts.video = SourceVideo{w, h, AV_PIX_FMT_YUV420P, {25, 1}};
    facts.video->orientation = turn;
    facts.audio = SourceAudio{48000, 2, AV_SAMPLE_FMT_FLTP};
    return facts;
}

// The muxer is chosen from the options first, as planOutput expects; "/in/clip.mp4" is the source
// path that subtitle streams are read from.
OutputPlan plan(const TOutputOptions& options, const SourceFacts& facts = source())
{
    std::string error;
    const AVOutputFormat* muxer = planMuxer(options, facts, &error);
    EXPECT_NE(muxer, nullptr) << error;
    return planOutput(options, facts, muxer, "/in/clip.mp4");
}

TOutputOptions output()
{
    TOutputOptions o;
    o.FileName = "/out/a.mp4";
    o.VideoCodec = "libx264";
    o.AudioCodec = "aac";
    return o;
}

TOutputOptions cropped(int top, int bottom, int left, int right)
{
    TOutputOptions o = output();
    o.CropTop = top;
    o.CropBottom = bottom;
    o.CropLeft = left;
    o.CropRight = right;
    return o;
}

// Gives the position of part in the chain and records a failure when it is absent, so that callers
// can compare the order of filters.
size_t at(const std::string& chain, const std::string& part)
{
    const size_t i = chain.find(part);
    EXPECT_NE(i, std::string::npos) << part << " not in " << chain;
    return i;
}

} // namespace

TEST(ToolPlan, CropCountsOnThePictureAsShownAndComesBeforeTheScale)
{
    struct Case {
        const char* what;
        TOutputOptions options;
        SourceFacts facts;
        int width, height;
        const char* crop;
    };
    TOutputOptions scaled = cropped(32, 32, 0, 0);
    scaled.FrameSize = *TFrameSize::pixels(160, 88);
    // Crop takes edges from the picture: 240 − 32 − 32 = 176 lines, and 320 − 3 − 5 = 312 columns
    // with 240 − 1 − 2 = 237 lines, although the planned output height is 236.
    const Case cases[] = {
        {"letterbox bars", cropped(32, 32, 0, 0), source(), 320, 176, "crop=320:176:0:32"},
        {"odd edges", cropped(1, 2, 3, 5), source(), 312, 236, "crop=312:237:3:1"},
        {"portrait phone clip", cropped(0, 0, 20, 20), source(640, 360, Orientation::turned(90)), 320, 640,
         "crop=320:640:20:0"},
        {"then scaled", scaled, source(), 160, 88, "crop=320:176:0:32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutputPlan p = plan(c.options, c.facts);
        ASSERT_TRUE(p.ok()) << p.error;
        ASSERT_TRUE(p.video);
        EXPECT_EQ(p.video->width, c.width);
        EXPECT_EQ(p.video->height, c.height);
        const std::string& chain = p.video->filterChain;
        const size_t crop = at(chain, c.crop);
        // For a turned source the transpose has to come before the crop, which counts on the
        // picture as shown.
        if (!c.facts.video->orientation.upright()) {
            EXPECT_LT(at(chain, "transpose"), crop);
        }
        // When there is a scale, the crop comes first, so the edges are measured on the source's
        // pixels.
        if (chain.find("scale=") != std::string::npos) {
            EXPECT_LT(crop, chain.find("scale="));
        }
    }
}

TEST(ToolPlan, ACropThatLeavesNoPictureFailsTheFile)
{
    // Edges that take all of the height, all but one column of the width, or more than the width
    // each fail.
    for (const TOutputOptions& o : {cropped(120, 120, 0, 0), cropped(0, 0, 319, 0), cropped(0, 0, 400, 400)}) {
        const OutputPlan p = plan(o);
        EXPECT_FALSE(p.ok());
        EXPECT_NE(p.error.find("leaves no picture"), std::string::npos) << p.error;
    }
    // A crop of nothing adds no crop filter at all.
    EXPECT_TRUE(plan(cropped(0, 0, 0, 0)).video->filterChain.find("crop") == std::string::npos);
}

TEST(ToolPlan, DenoiseLevelsAreStrongerInTurn)
{
    // Level 0 adds no denoise; each later level doubles all four strengths of the one before it.
    const char* expected[] = {nullptr, "hqdn3d=2:1.5:3:2.25", "hqdn3d=4:3:6:4.5", "hqdn3d=8:6:12:9"};
    for (int level = 0; level < 4; ++level) {
        TOutputOptions o = cropped(32, 32, 0, 0);
        o.Denoise = level;
        const std::string chain = plan(o).video->filterChain;
        if (!expected[level]) {
            EXPECT_EQ(chain.find("hqdn3d"), std::string::npos);
            continue;
        }
        // On the cropped picture only: black bars are no noise to spend effort on.
        EXPECT_LT(at(chain, "crop="), at(chain, expected[level]));
    }
}

TEST(ToolPlan, SubtitlesAreDrawnAtTheOutputSizeAndKeepTheirTimesAcrossATrim)
{
    TOutputOptions file = output();
    file.FrameSize = *TFrameSize::pixels(640, 480);
    file.BurnSubtitleFile = "/subs/clip.srt";
    file.SubtitleFont = "WenQuanYi Micro Hei";
    const std::string chain = plan(file).video->filterChain;
    // Subtitles are drawn after the scale, so they are laid out on the 640x480 output.
    EXPECT_LT(at(chain, "scale=640:480"), at(chain, "subtitles=filename=/subs/clip.srt"));
    at(chain, "force_style=FontName=WenQuanYi Micro Hei");
    // Without a trim the times are left alone, so no setpts is added.
    EXPECT_EQ(chain.find("setpts"), std::string::npos);

    TOutputOptions styled = file;
    styled.BurnSubtitleFile = "/subs/clip.ASS";
    // An .ASS file, of any letter case, keeps its own styles, so no force_style is added.
    EXPECT_EQ(plan(styled).video->filterChain.find("force_style"), std::string::npos);

    TOutputOptions stream = output();
    stream.BurnSubtitleStream = 1;
    stream.TimeStart = 2'000'000;
    const std::string trimmed = plan(stream).video->filterChain;
    // 2 s at 25 pictures a second.
    const size_t subtitles = at(trimmed, "subtitles=filename=/in/clip.mp4:si=1");
    // The trimmed start is added back before the subtitles are drawn, so cue times match the
    // source, and it is taken off again after them.
    EXPECT_LT(at(trimmed, "setpts=PTS+50,"), subtitles);
    EXPECT_GT(at(trimmed, ",setpts=PTS-50"), subtitles);
}

TEST(ToolPlan, LoudnessIsBroughtWithTheMeasuredValuesInPlaceOfTheVolume)
{
    TOutputOptions o = output();
    o.AudioVolume = 512;
    o.LoudnessTarget = -16;
    // Without measured values, loudness is not brought and the volume setting stays in the chain.
    const OutputPlan unmeasured = plan(o);
    ASSERT_TRUE(unmeasured.audio);
    EXPECT_EQ(unmeasured.audio->filterChain.find("loudnorm"), std::string::npos);
    EXPECT_NE(unmeasured.audio->filterChain.find("volume="), std::string::npos);

    // The measured values are read as integrated loudness −35.4, range 9.5, true peak −22.9 and
    // threshold −45.4, as the checks below show.
    o.LoudnessMeasured = {true, -35.4, 9.5, -22.9, -45.4};
    o.AudioChannels = 1;
    const std::string chain = plan(o).audio->filterChain;
    EXPECT_EQ(chain.find("volume="), std::string::npos);
    // Mixed to the output's channels first, as the measuring pass heard it.
    EXPECT_LT(at(chain, "aformat=channel_layouts=mono"), at(chain, "loudnorm="));
    // Target −16 needs a gain of 19.4 dB, which lifts the true peak from −22.9 to −3.5, below the
    // −1.5 limit, so loudnorm runs in linear mode.
    for (const char* part : {"I=-16.0", "TP=-1.5", "measured_I=-35.40", "measured_TP=-22.90", "measured_LRA=9.50",
                             "measured_thresh=-45.40", "linear=true"})
        at(chain, part);

    // Peaks the gain would lift over the limit are held down instead.
    o.LoudnessTarget = -14;
    // Target −14 needs 21.4 dB, which would lift a −20 peak to +1.4, over the −1.5 limit, so a
    // plain volume and a limiter are planned instead.
    o.LoudnessMeasured.truePeak = -20;
    const std::string limited = plan(o).audio->filterChain;
    EXPECT_EQ(limited.find("loudnorm"), std::string::npos);
    EXPECT_LT(at(limited, "volume=21.40dB"), at(limited, "alimiter=limit=0.7499:level=0:latency=1"));
}

// Each value, escaped, set as the value of a real filter's option and read back.
TEST(ToolPlan, OptionValuesStayLiteralThroughTheFilterParsers)
{
    // The values mix quotes, colons, commas, semicolons, brackets, spaces, backslashes and
    // non-ASCII text, which are the characters that either parser might split on or strip.
    for (const std::string value :
         {"/v/plain.srt", "/v/it's.srt", "/v/a:b.srt", "/v/a,b;c.srt", "/v/[x] y.srt", "/v/back\\slash.srt",
          "/v/字幕 '测试', [1]:2\\3;.ass", "/v/''\\\\::,,.srt"}) {
        SCOPED_TRACE(value);
        AVFilterGraph* graph = avfilter_graph_alloc();
        ASSERT_NE(graph, nullptr);
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        // The trailing ",null" shows that the escaped value ends where it should and the chain
        // goes on after it.
        const std::string description =
            "metadata=mode=add:key=k:value=" + zemlo::media::planning::filterOptionValue(value) + ",null";
        ASSERT_GE(avfilter_graph_parse2(graph, description.c_str(), &inputs, &outputs), 0) << description;
        // The metadata filter is the first one in the description, so it is filters[0].
        AVFilterContext* metadata = graph->filters[0];
        uint8_t* read = nullptr;
        // av_opt_get returns its own copy of the option's value, which is freed with av_free
        // below.
        ASSERT_GE(av_opt_get(metadata->priv, "value", 0, &read), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(read)), value);
        av_free(read);
        // Exactly two filters means no part of the value was read as a separate filter.
        EXPECT_EQ(graph->nb_filters, 2u);
        avfilter_inout_free(&inputs);
        // Both lists of open pads are freed along with the graph, which frees the filters in it.
        avfilter_inout_free(&outputs);
        avfilter_graph_free(&graph);
    }
}
