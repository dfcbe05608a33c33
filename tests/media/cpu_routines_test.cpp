// Leaving out the gathering routines is a choice of speed only: the scaler's pictures stay the
// same, so the choice cannot change a conversion's output.

#include "media/cpu_routines.h"
#include "media/ffmpeg_util.h"
#include "media/picture_hash.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/cpu.h>
#include <libswscale/swscale.h>
}

namespace {

using zemlo::media::FramePtr;

// Allocates the planes of a YUV420P frame with libavutil's default alignment. The pixels are left
// unset, so callers fill or overwrite them.
FramePtr picture(int width, int height)
{
    FramePtr frame = zemlo::media::makeFrame();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

// The scaled picture, with the processor routines chosen from flags.
std::string scaledHash(const AVFrame* source, int width, int height, int method, int cpuFlags)
{
    // The flags are forced before the scaler context is made, so the routines it picks follow
    // them. The forcing holds for the whole process, not just this call.
    av_force_cpu_flags(cpuFlags);
    FramePtr out = picture(width, height);
    zemlo::media::SwsPtr sws(sws_getContext(source->width, source->height, AV_PIX_FMT_YUV420P, width, height,
                                            AV_PIX_FMT_YUV420P, method, nullptr, nullptr, nullptr));
    EXPECT_NE(sws, nullptr);
    // Returning an empty hash after the failed EXPECT lets the loop go on to the other cases.
    if (!sws)
        return {};
    sws_scale(sws.get(), source->data, source->linesize, 0, source->height, out->data, out->linesize);
    return zemlo::test::pictureHash(out.get());
}

} // namespace

TEST(CpuRoutines, ScaledPicturesAreTheSameWithAndWithoutGatheringRoutines)
{
    // -1 lifts any forcing, so the flags read next are the detected ones.
    av_force_cpu_flags(-1);
    const int detected = av_get_cpu_flags();
    zemlo::media::settleCpuRoutines();
    const int settled = av_get_cpu_flags();
    // Both sides drop the gather bit, so settling may change that bit and nothing else.
    EXPECT_EQ(settled & ~AV_CPU_FLAG_SLOW_GATHER, detected & ~AV_CPU_FLAG_SLOW_GATHER)
        << "only the gather choice may change";

    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    // Downscales and upscales the presets make; widths that are multiples of 16 are the ones the
    // gathering scaler takes.
    for (const Case c : {Case{1920, 1080, 320, 240}, Case{1280, 720, 640, 360}, Case{1920, 1080, 720, 480},
                         Case{1280, 720, 352, 288}, Case{640, 480, 1280, 720}, Case{1920, 1080, 1024, 576}}) {
        FramePtr source = picture(c.fromWidth, c.fromHeight);
        for (int plane = 0; plane < 3; ++plane) {
            // 4:2:0 chroma planes are half width and half height. Rows are stepped by linesize, so
            // the padding after each row is never written.
            const int rows = plane ? c.fromHeight / 2 : c.fromHeight;
            const int columns = plane ? c.fromWidth / 2 : c.fromWidth;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    source->data[plane][y * source->linesize[plane] + x] =
                        static_cast<uint8_t>((x * 7 + y * 13 + (x * y >> 3) + plane * 50) & 0xff);
        }
        for (const int method : {SWS_BICUBIC, SWS_BILINEAR}) {
            // The two hashes use the same picture, method and flags, except for the gather bit:
            // cleared here, set for the second hash.
            const std::string with = scaledHash(source.get(), c.toWidth, c.toHeight, method,
                                                settled & ~AV_CPU_FLAG_SLOW_GATHER);
            const std::string without = scaledHash(source.get(), c.toWidth, c.toHeight, method,
                                                   settled | AV_CPU_FLAG_SLOW_GATHER);
            EXPECT_EQ(with, without) << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x"
                                     << c.toHeight << ", method " << method;
        }
    }
    // Restores detection so that later tests in the same process see the real flags.
    av_force_cpu_flags(-1);
}
