/*
 * Opens the source again on its own, decodes the first pictures of one stream within a picture
 * count and a time limit, and reports how many decoded, the first HDR mastering and light-level
 * descriptions seen, and, if asked, a field order. The Deadline limits both the demuxer's blocking
 * reads, through the interrupt callback, and the read loop. Decoded pictures also feed a buffer,
 * idet, buffersink graph held by CombDetector. judge turns idet's running counts into TT, BB,
 * PROGRESSIVE or UNKNOWN.
 */
#include "media/picture_sample.h"

#include "media/ffmpeg_util.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zemlo::media {

namespace {

using Clock = std::chrono::steady_clock;

// Passes once the end time is reached, or once a non-empty stop function returns true; stop points
// at the request's function and is checked for emptiness before it is called.
struct Deadline {
    Clock::time_point end;
    const std::function<bool()>* stop;
    bool passed() const { return Clock::now() >= end || (*stop && (*stop)()); }
};

// libavformat's interrupt callback: a non-zero return aborts the blocking open, stream-info and
// read calls.
int interrupt(void* opaque)
{
    return static_cast<const Deadline*>(opaque)->passed() ? 1 : 0;
}

// idet's counts so far, from the metadata it puts on each picture.
struct CombCounts {
    long tff = 0;
    long bff = 0;
    long progressive = 0;
};

long metaNumber(const AVFrame* frame, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(frame->metadata, key, nullptr, 0);
    return entry ? std::strtol(entry->value, nullptr, 10) : 0;
}

// open must succeed before add and finish do anything; a failed push into the graph is ignored, so
// that picture is simply not counted.
class CombDetector {
public:
    bool open(const AVCodecContext* dec, AVRational timeBase)
    {
        graph_.reset(avfilter_graph_alloc());
        if (!graph_)
            return false;
        graph_->nb_threads = 1;
        char args[256];
        // The buffer source's size and format are fixed here from the decoder, which is why take
        // only passes pictures that still match them.
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", dec->width,
                      dec->height, dec->pix_fmt, timeBase.num, timeBase.den);
        AVFilterContext* idet = nullptr;
        return avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                            graph_.get()) >= 0 &&
               // Stricter than idet's own threshold: fine horizontal lines in progressive pictures
               // pass for combing at its default, and deinterlacing them would blur them.
               avfilter_graph_create_filter(&idet, avfilter_get_by_name("idet"), "idet", "intl_thres=2", nullptr,
                                            graph_.get()) >= 0 &&
               avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                            graph_.get()) >= 0 &&
               avfilter_link(src_, 0, idet, 0) >= 0 && avfilter_link(idet, 0, sink_, 0) >= 0 &&
               avfilter_graph_config(graph_.get(), nullptr) >= 0;
    }

    void add(AVFrame* frame)
    {
        // KEEP_REF leaves the caller's frame untouched, so take can still unref it afterwards.
        if (!graph_ || av_buffersrc_add_frame_flags(src_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return;
        drain();
    }

    void finish()
    {
        if (!graph_)
            return;
        // A null frame marks the end of input, so the graph flushes the pictures idet still holds.
        if (av_buffersrc_add_frame(src_, nullptr) >= 0)
            drain();
    }

    const CombCounts& counts() const { return counts_; }

private:
    // The "multiple" counts are running totals, so each picture overwrites the last and the final
    // one wins.
    void drain()
    {
        FramePtr out(av_frame_alloc());
        while (out && av_buffersink_get_frame(sink_, out.get()) >= 0) {
            // Several pictures together judge better than one.
            counts_.tff = metaNumber(out.get(), "lavfi.idet.multiple.tff");
            counts_.bff = metaNumber(out.get(), "lavfi.idet.multiple.bff");
            counts_.progressive = metaNumber(out.get(), "lavfi.idet.multiple.progressive");
            av_frame_unref(out.get());
        }
    }

    FilterGraphPtr graph_;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    CombCounts counts_;
};

void keepHdrDescription(const AVFrame* frame, PictureSample& sample)
{
    if (!sample.masteringDisplay) {
        if (const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
            sample.masteringDisplay = *reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
    }
    if (!sample.contentLight) {
        if (const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
            sample.contentLight = *reinterpret_cast<const AVContentLightMetadata*>(sd->data);
    }
}

// Example: 32 pictures with tff 20, bff 2 and progressive 5 gives 27 judged, at least 16, and 22
// interlaced, more than 10, so TT. With only 10 judged of 32 the result is UNKNOWN.
AVFieldOrder judge(const CombCounts& c, int pictures)
{
    const long interlaced = c.tff + c.bff;
    // idet needs a few pictures before it judges at all.
    if (pictures < 8 || interlaced + c.progressive < pictures / 2)
        return AV_FIELD_UNKNOWN;
    if (interlaced > 2 * c.progressive)
        return c.tff >= c.bff ? AV_FIELD_TT : AV_FIELD_BB;
    return AV_FIELD_PROGRESSIVE;
}

} // namespace

PictureSample samplePictures(const SampleRequest& request)
{
    PictureSample sample;
    // Declared before the format context that points at it, so it outlives that context.
    Deadline deadline{Clock::now() + std::chrono::seconds(request.maxSeconds), &request.stop};
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return sample;
    raw->interrupt_callback = {&interrupt, &deadline};
    // The explicit file protocol keeps the path from being taken as a URL or another protocol.
    const std::string url = "file:" + request.path;
    // On failure avformat_open_input frees the context itself, so raw needs no cleanup here.
    if (avformat_open_input(&raw, url.c_str(), request.format, nullptr) < 0)
        return sample;
    InputFormatPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0 || request.streamIndex < 0 ||
        unsigned(request.streamIndex) >= in->nb_streams)
        return sample;
    const AVStream* stream = in->streams[request.streamIndex];
    // Only the sampled stream is demuxed; discarding the others saves reading and parsing them.
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == request.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return sample;
    CodecContextPtr dec(avcodec_alloc_context3(decoder));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0)
        return sample;
    dec->pkt_timebase = stream->time_base;
    dec->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;
    if (avcodec_open2(dec.get(), decoder, nullptr) < 0)
        return sample;

    CombDetector combs;
    bool detecting = false;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return sample;
    // Drains every picture the decoder has ready and stops at maxPictures. The detector opens on
    // the first picture, once the decoder context knows its size and format.
    const auto take = [&]() {
        while (sample.pictures < request.maxPictures && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            ++sample.pictures;
            keepHdrDescription(frame.get(), sample);
            if (request.lookForCombing && !detecting)
                detecting = combs.open(dec.get(), stream->time_base);
            if (detecting && frame->format == dec->pix_fmt && frame->width == dec->width &&
                frame->height == dec->height)
                combs.add(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // Packets of other streams are dropped by the demuxer; a bound on reads still keeps a file
    // whose pictures never decode from taking long.
    for (int reads = 0; reads < 4 * request.maxPictures + 64 && sample.pictures < request.maxPictures; ++reads) {
        if (deadline.passed())
            return sample;
        const int ret = av_read_frame(in.get(), packet.get());
        if (ret < 0)
            break;
        if (packet->stream_index == request.streamIndex)
            avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
        take();
    }
    // Flushing the decoder gives back the pictures that frame threads still hold.
    if (sample.pictures < request.maxPictures && !deadline.passed()) {
        avcodec_send_packet(dec.get(), nullptr);
        take();
    }
    // The verdict comes only when the detector opened; otherwise combing stays UNKNOWN.
    if (detecting) {
        combs.finish();
        sample.combing = judge(combs.counts(), sample.pictures);
    }
    return sample;
}

} // namespace zemlo::media
