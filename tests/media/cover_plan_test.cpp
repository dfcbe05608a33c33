// Where a source's cover picture goes, decided on plans alone: nothing is opened or encoded.

#include "media/cover_art.h"
#include "media/output_plan.h"

#include <gtest/gtest.h>

#include <string>

using namespace zemlo::media;

namespace {

// Only the cover decision and the notes are kept from the plan. The notes are joined one per line
// so that a test can search them as one text.
struct Planned {
    std::optional<CoverPlan> cover;
    std::string notes;
};

// Source facts are 44100 Hz stereo planar-float audio plus a cover picture of the given codec at
// source stream 1, and with sourceVideo also a 320x240 25 fps picture stream. The muxer comes from
// the file name. Failures are recorded with EXPECT rather than ASSERT because gtest's ASSERT
// cannot be used in a function that returns a value.
Planned planFor(const std::string& fileName, AVCodecID picture, bool keepMetadata = true, bool sourceVideo = false)
{
    SourceFacts facts;
    facts.audio = SourceAudio{44100, 2, AV_SAMPLE_FMT_FLTP, 0};
    facts.cover = SourceCover{1, picture};
    if (sourceVideo)
        facts.video = SourceVideo{320, 240, AV_PIX_FMT_YUV420P, {25, 1}};
    TOutputOptions options;
    options.FileName = fileName;
    options.KeepMetadata = keepMetadata;
    std::string error;
    const AVOutputFormat* muxer = planMuxer(options, facts, &error);
    EXPECT_NE(muxer, nullptr) << error;
    const OutputPlan plan = planOutput(options, facts, muxer, "in.mp3");
    EXPECT_TRUE(plan.ok()) << plan.error;
    Planned planned{plan.cover, {}};
    for (const PlanNote& note : plan.notes)
        planned.notes += note.text + "\n";
    return planned;
}

TEST(CoverPlan, GoesWhereTheMuxerKeepsAPictureAndSaysWhenItCannot)
{
    const struct {
        const char* file;
        AVCodecID picture;
        CoverWay way;
    } cases[] = {
        {"a.mp3", AV_CODEC_ID_MJPEG, CoverWay::PictureStream}, {"a.m4a", AV_CODEC_ID_PNG, CoverWay::PictureStream},
        {"a.mp4", AV_CODEC_ID_MJPEG, CoverWay::PictureStream}, {"a.flac", AV_CODEC_ID_PNG, CoverWay::PictureStream},
        {"a.ogg", AV_CODEC_ID_MJPEG, CoverWay::PictureComment}, {"a.opus", AV_CODEC_ID_PNG, CoverWay::PictureComment},
        {"a.wav", AV_CODEC_ID_MJPEG, CoverWay::None}, {"a.avi", AV_CODEC_ID_MJPEG, CoverWay::None},
        {"a.aac", AV_CODEC_ID_PNG, CoverWay::None},
        // A picture players would not show as a cover.
        {"a.mp3", AV_CODEC_ID_GIF, CoverWay::None},
    };
    for (const auto& c : cases) {
        const Planned p = planFor(c.file, c.picture);
        // A dropped cover must leave a note saying so, found by the words "cover picture".
        if (c.way == CoverWay::None) {
            EXPECT_FALSE(p.cover) << c.file;
            EXPECT_NE(p.notes.find("cover picture"), std::string::npos) << c.file << ":\n" << p.notes;
            continue;
        }
        ASSERT_TRUE(p.cover) << c.file;
        EXPECT_EQ(p.cover->way, c.way) << c.file;
        // The cover must be taken from the stream that planFor put at index 1.
        EXPECT_EQ(p.cover->sourceIndex, 1) << c.file;
    }
}

TEST(CoverPlan, StaysOutWithoutTheTagsAndOutOfVideoOutputs)
{
    // The first call keeps no tags. In the second, the source has video and goes to an mp4.
    EXPECT_FALSE(planFor("a.mp3", AV_CODEC_ID_MJPEG, false).cover);
    EXPECT_FALSE(planFor("a.mp4", AV_CODEC_ID_MJPEG, true, true).cover);
}

} // namespace
