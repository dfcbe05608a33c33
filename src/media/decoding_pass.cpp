/*
 * Decodes one stream of a file on its own. open() opens the file with an interrupt callback and a
 * decoder. setFilters() builds a graph between a source matching the decoder and a sink. run()
 * seeks and feeds the frames of a time window into it, and finish() flushes it; drain() passes
 * every frame out of the sink to onFiltered. setFilters and run rely on the stream and decoder
 * that open sets. passed() combines a deadline fixed at construction with the stop callback. It is
 * checked by the demuxer's interrupt callback and between packets.
 */
#include "media/decoding_pass.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include <cstdio>
#include <cstdlib>

namespace zemlo::media {

DecodingPass::DecodingPass(std::function<bool()> stop, int maxSeconds)
    : stop_(std::move(stop))
    , end_(std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds))
{
}

bool DecodingPass::passed() const
{
    return std::chrono::steady_clock::now() >= end_ || (stop_ && stop_());
}

int DecodingPass::interrupt(void* opaque)
{
    // libavformat aborts a blocking operation when this returns nonzero. `opaque` is the pass
    // registered in open.
    return static_cast<const DecodingPass*>(opaque)->passed() ? 1 : 0;
}

bool DecodingPass::open(const std::string& path, AVMediaType type)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return false;
    // The callback is set before opening, so probing and reading the header can be cut off as
    // well.
    raw->interrupt_callback = {&DecodingPass::interrupt, this};
    // The "file:" prefix makes libavformat treat the whole path as a local file, even when it
    // contains a colon.
    const std::string url = "file:" + path;
    if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0)
        return false;
    in_.reset(raw);
    if (avformat_find_stream_info(in_.get(), nullptr) < 0)
        return false;
    const int index = av_find_best_stream(in_.get(), type, -1, -1, nullptr, 0);
    // A stream flagged as an attached picture (cover art) is refused.
    if (index < 0 || (in_->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return false;
    stream_ = in_->streams[index];
    // All other streams are discarded, so the demuxer drops their packets early.
    for (unsigned i = 0; i < in_->nb_streams; ++i)
        in_->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // The start is in AV_TIME_BASE units (microseconds). run adds it, so callers give times from
    // the source's start.
    startUs_ = in_->start_time != AV_NOPTS_VALUE ? in_->start_time : 0;
    const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!decoder)
        return false;
    dec_.reset(avcodec_alloc_context3(decoder));
    if (!dec_ || avcodec_parameters_to_context(dec_.get(), stream_->codecpar) < 0)
        return false;
    // Setting the packet time base makes the decoded frames' timestamps come out in the stream's
    // time base, which run compares against.
    dec_->pkt_timebase = stream_->time_base;
    dec_->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;
    // An unordered layout is replaced by the default layout for its channel count, so
    // av_channel_layout_describe can name it for the abuffer arguments.
    if (dec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && dec_->ch_layout.nb_channels > 0) {
        const int channels = dec_->ch_layout.nb_channels;
        av_channel_layout_uninit(&dec_->ch_layout);
        av_channel_layout_default(&dec_->ch_layout, channels);
    }
    return avcodec_open2(dec_.get(), decoder, nullptr) >= 0;
}

int64_t DecodingPass::durationUs() const
{
    if (!in_)
        return -1;
    // The container duration is already in microseconds. The stream duration is rescaled to
    // microseconds, and -1 means the duration is unknown.
    if (in_->duration > 0)
        return in_->duration;
    if (stream_ && stream_->duration > 0)
        return av_rescale_q(stream_->duration, stream_->time_base, AV_TIME_BASE_Q);
    return -1;
}

bool DecodingPass::setFilters(const std::string& chain)
{
    graph_.reset(avfilter_graph_alloc());
    if (!graph_ || !dec_)
        return false;
    graph_->nb_threads = 1;
    const AVRational tb = stream_->time_base;
    char args[512];
    const bool video = dec_->codec_type == AVMEDIA_TYPE_VIDEO;
    if (video) {
        // The buffer source is fixed to the decoder's size and pixel format as they stand now. run
        // skips any frame that differs, since the graph would not accept it.
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", dec_->width,
                      dec_->height, dec_->pix_fmt, tb.num, tb.den);
    } else {
        char layout[128] = {};
        av_channel_layout_describe(&dec_->ch_layout, layout, sizeof layout);
        std::snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", tb.num,
                      tb.den, dec_->sample_rate, av_get_sample_fmt_name(dec_->sample_fmt), layout);
    }
    if (avfilter_graph_create_filter(&src_, avfilter_get_by_name(video ? "buffer" : "abuffer"), "in", args,
                                     nullptr, graph_.get()) < 0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name(video ? "buffersink" : "abuffersink"), "out",
                                     nullptr, nullptr, graph_.get()) < 0)
        return false;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The chain is joined between the source's pad labelled "in" and the sink's pad labelled
    // "out". Whatever lists remain after parsing are freed below.
    int ret = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return ret >= 0 && avfilter_graph_config(graph_.get(), nullptr) >= 0;
}

void DecodingPass::drain()
{
    FramePtr out(av_frame_alloc());
    // This pulls frames until the sink has none ready or has ended. One frame is reused, and it is
    // unreferenced after each callback.
    while (out && av_buffersink_get_frame(sink_, out.get()) >= 0) {
        if (onFiltered)
            onFiltered(out.get());
        av_frame_unref(out.get());
    }
}

bool DecodingPass::run(int64_t fromUs, int64_t toUs, int maxFrames)
{
    if (!graph_)
        return false;
    const AVRational tb = stream_->time_base;
    // For example, with fromUs = 5 000 000, startUs_ = 0 and a time base of 1/90000, fromPts is
    // 450000.
    const int64_t fromPts = av_rescale_q(startUs_ + fromUs, AV_TIME_BASE_Q, tb);
    const int64_t toPts = toUs < 0 ? INT64_MAX : av_rescale_q(startUs_ + toUs, AV_TIME_BASE_Q, tb);
    // With fromUs of 0 or less there is no seek. Otherwise the seek lands at or before the target,
    // and frames before fromPts are decoded but not fed.
    if (fromUs > 0) {
        const int64_t target = startUs_ + fromUs;
        avformat_seek_file(in_.get(), -1, INT64_MIN, target, target, 0);
    }
    // Flushing drops any frames the decoder held from before the seek.
    avcodec_flush_buffers(dec_.get());
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    int fed = 0;
    bool ended = false;
    const bool video = dec_->codec_type == AVMEDIA_TYPE_VIDEO;
    const auto take = [&]() {
        while (!ended && avcodec_receive_frame(dec_.get(), frame.get()) >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp is counted as neither before nor after the window, so it
            // is fed.
            const bool before = pts != AV_NOPTS_VALUE && pts < fromPts;
            if (pts != AV_NOPTS_VALUE && pts >= toPts) {
                ended = true;
            } else if (!before && (!video || (frame->width == dec_->width && frame->height == dec_->height &&
                                              frame->format == dec_->pix_fmt))) {
                frame->pts = pts;
                if (!video && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                    const int channels = frame->ch_layout.nb_channels;
                    av_channel_layout_uninit(&frame->ch_layout);
                    av_channel_layout_default(&frame->ch_layout, channels);
                }
                // KEEP_REF leaves the frame owned here, so the unref below stays valid.
                if (av_buffersrc_add_frame_flags(src_, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF) >= 0)
                    drain();
                // maxFrames counts frames fed to the chain, not frames decoded.
                if (maxFrames >= 0 && ++fed >= maxFrames)
                    ended = true;
            }
            av_frame_unref(frame.get());
        }
    };
    while (!ended) {
        if (passed())
            return false;
        const int ret = av_read_frame(in_.get(), packet.get());
        if (ret < 0)
            break;
        // Send errors are ignored. take() still collects whatever the decoder has ready.
        if (packet->stream_index == stream_->index)
            avcodec_send_packet(dec_.get(), packet.get());
        av_packet_unref(packet.get());
        take();
    }
    // When the read ran out before the window or the frame limit ended the run, a null packet
    // drains the frames the decoder still holds.
    if (!ended) {
        avcodec_send_packet(dec_.get(), nullptr);
        take();
    }
    // The result is false if the deadline passed or a stop was asked during the run, even when the
    // whole file was read.
    return !passed();
}

void DecodingPass::finish()
{
    // A null frame marks the end of input for the graph, so buffering filters flush. drain then
    // hands those frames on.
    if (graph_ && av_buffersrc_add_frame(src_, nullptr) >= 0)
        drain();
}

double metaValue(const AVFrame* frame, const char* key, double fallback)
{
    const AVDictionaryEntry* entry = av_dict_get(frame->metadata, key, nullptr, 0);
    if (!entry)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(entry->value, &end);
    // The fallback is returned when strtod consumed no characters. For example, "12.5" gives 12.5.
    return end == entry->value ? fallback : value;
}

} // namespace zemlo::media
