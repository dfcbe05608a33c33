// Thread limits for the encoders that size their own pools, and that the encoders take them.

#include "media/encoder_threads.h"
#include "media/ffmpeg_util.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace zemlo::media;

TEST(EncoderThreads, PoolSizingEncodersAreHeldToTheirShare)
{
    const struct {
        const char* encoder;
        int threads;
        EncoderOptions expected;
    } cases[] = {
        {"libx265", 1, {{"x265-params", "pools=1:frame-threads=1"}}},
        {"libx265", 2, {{"x265-params", "pools=2:frame-threads=1"}}},
        {"libx265", 8, {{"x265-params", "pools=8:frame-threads=2"}}},
        {"libsvtav1", 3, {{"svtav1-params", "lp=3"}}},
        {"libx264", 2, {}},     // the codec context's thread count is enough
        {"libvpx-vp9", 2, {}},
        {"libx265", 0, {}},     // alone: the encoder chooses
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoderThreadOptions(c.encoder, c.threads), c.expected) << c.encoder << " " << c.threads;
}

TEST(EncoderThreads, ParameterListsAreJoinedOtherOptionsReplaced)
{
    EncoderOptions options = {{"x265-params", "log-level=error"}, {"crf", "26"}};
    mergeEncoderOptions(options, {{"x265-params", "pools=2:frame-threads=1"}, {"crf", "30"}, {"preset", "fast"}});
    const EncoderOptions expected = {
        {"x265-params", "log-level=error:pools=2:frame-threads=1"}, {"crf", "30"}, {"preset", "fast"}};
    EXPECT_EQ(options, expected);
}

// The options are real ones: each encoder opens with them and leaves none unused. The encoders
// are closed without a frame, as a stopped conversion closes them: that must not hang (SVT-AV1
// does unless it is told the stream ended).
TEST(EncoderThreads, EncodersAcceptTheirLimits)
{
    for (const char* name : {"libx265", "libsvtav1"}) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) {
            ADD_FAILURE() << "this FFmpeg has no " << name;
            continue;
        }
        CodecContextPtr context(avcodec_alloc_context3(codec));
        AVCodecContext* enc = context.get();
        enc->width = 160;
        enc->height = 120;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = {1, 25};
        enc->framerate = {25, 1};
        EncoderOptions options = {{"x265-params", "log-level=error"}};
        mergeEncoderOptions(options, encoderThreadOptions(name, 1));
        AVDictionary* dict = nullptr;
        for (const auto& [key, value] : options)
            av_dict_set(&dict, key.c_str(), value.c_str(), 0);
        EXPECT_EQ(avcodec_open2(enc, codec, &dict), 0) << name;
        // x265-params means nothing to SVT-AV1, so exactly that one is left over there.
        EXPECT_EQ(av_dict_count(dict), std::string(name) == "libx265" ? 0 : 1) << name;
        av_dict_free(&dict);
    }
}
