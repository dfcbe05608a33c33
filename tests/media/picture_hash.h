#pragma once
// MD5 of the visible bytes of every plane of a picture, so padding and line ends do not count.
// libavutil reads the pixels: decoders' threads hand pictures over in ways the thread sanitizer
// cannot see, and it ignores what uninstrumented code reads.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace zemlo::test {

inline std::string pictureHash(const AVFrame* frame)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    std::unique_ptr<AVMD5, decltype(&av_free)> md5(av_md5_alloc(), &av_free);
    av_md5_init(md5.get());
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const int bytes = av_image_get_linesize(AVPixelFormat(frame->format), frame->width, plane);
        const bool chroma = (plane == 1 || plane == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        for (int y = 0; y < rows; ++y)
            av_md5_update(md5.get(), frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], size_t(bytes));
    }
    uint8_t sum[16];
    av_md5_final(md5.get(), sum);
    return std::string(reinterpret_cast<const char*>(sum), sizeof sum);
}

} // namespace zemlo::test
