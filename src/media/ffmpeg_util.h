#pragma once
// Owning handles for FFmpeg objects, one deleter each, and error-code text.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <string>

namespace zemlo::media {

// An input opened with avformat_open_input.
struct InputFormatDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

// An output made with avformat_alloc_output_context2. Closes pb when the muxer owns a file.
// Close pb yourself first (avio_closep) when its result matters, e.g. to report a full disk.
struct OutputFormatDeleter {
    void operator()(AVFormatContext* ctx) const
    {
        if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

// A context opened with avio_open / avio_open2.
struct AvioDeleter {
    void operator()(AVIOContext* ctx) const { avio_closep(&ctx); }
};
using AvioPtr = std::unique_ptr<AVIOContext, AvioDeleter>;

// SVT-AV1 waits for ever in its clean-up unless its stream was ended and drained, and its drain
// waits for ever when it never had a picture. So an AV1 encoder closed early (a stop, a failed
// file) is given one blank picture, ended and drained; what it writes then goes nowhere.
//
// libavcodec's x265 wrapper keeps a small record per picture in flight and frees it only as the
// picture's packet comes out, so an x265 encoder closed early is ended and drained as well.
inline void endEncoderStream(AVCodecContext* ctx)
{
    if (!ctx || !ctx->codec || !avcodec_is_open(ctx) || !av_codec_is_encoder(ctx->codec))
        return;
    if (std::strcmp(ctx->codec->name, "libx265") == 0) {
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return;
        int ret = avcodec_send_frame(ctx, nullptr);
        for (int i = 0; i < 100000 && (ret >= 0 || ret == AVERROR(EAGAIN)); ++i) {
            ret = avcodec_receive_packet(ctx, packet);
            if (ret >= 0)
                av_packet_unref(packet);
        }
        av_packet_free(&packet);
        return;
    }
    if (std::strcmp(ctx->codec->name, "libsvtav1") != 0)
        return;
    AVFrame* blank = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (blank && packet) {
        blank->width = ctx->width;
        blank->height = ctx->height;
        blank->format = ctx->pix_fmt;
        blank->pts = 0;
        if (av_frame_get_buffer(blank, 0) >= 0) {
            for (AVBufferRef* plane : blank->buf) {
                if (plane)
                    std::memset(plane->data, 0, plane->size);
            }
            // A full input queue empties as packets are taken; a bounded number of tries.
            int ret = AVERROR(EAGAIN);
            for (int i = 0; i < 1000 && ret == AVERROR(EAGAIN); ++i) {
                ret = avcodec_send_frame(ctx, blank);
                if (ret == AVERROR(EAGAIN) && avcodec_receive_packet(ctx, packet) >= 0)
                    av_packet_unref(packet);
            }
            // AVERROR_EOF: it had ended already, nothing more to do.
            if (ret >= 0) {
                for (int i = 0; i < 1000 && avcodec_send_frame(ctx, nullptr) == AVERROR(EAGAIN); ++i) {
                    if (avcodec_receive_packet(ctx, packet) >= 0)
                        av_packet_unref(packet);
                }
                while (avcodec_receive_packet(ctx, packet) >= 0)
                    av_packet_unref(packet);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&blank);
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* ctx) const
    {
        endEncoderStream(ctx);
        avcodec_free_context(&ctx);
    }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

struct SwsDeleter {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

struct SwrDeleter {
    void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

struct DictionaryDeleter {
    void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

struct BufferRefDeleter {
    void operator()(AVBufferRef* p) const { av_buffer_unref(&p); }
};
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// The text FFmpeg gives for an AVERROR code, e.g. "No such file or directory".
inline std::string avErrorText(int errnum)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(errnum, buf, sizeof buf) < 0)
        return "error " + std::to_string(errnum);
    return buf;
}

} // namespace zemlo::media
