#include "media/transcode/conversion.h"

// Filter graphs, and the video stage that filters decoded pictures and feeds the encoder.

namespace zemlo::media::transcoding {

bool Transcoder::buildVideoGraph(const std::string& chain)
{
    const AVCodecContext* dec = video_.dec.get();
    video_.graph.reset(avfilter_graph_alloc());
    if (!video_.graph)
        return failNoGraph();
    AVFilterGraph* graph = video_.graph.get();
    graph->nb_threads = 1; // the stage is the thread
    const AVRational tb = video_.inStream->time_base;
    AVRational sar = dec->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        sar = {1, 1};
    const AVRational fr = av_guess_frame_rate(in_.get(), video_.inStream, nullptr);
    if (fr.num > 0 && fr.den > 0)
        video_.frameTicks = av_rescale_q(1, av_inv_q(fr), tb);
    char args[512];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d%s",
                  dec->width, dec->height, dec->pix_fmt, tb.num, tb.den, sar.num, sar.den,
                  fr.num > 0 && fr.den > 0
                      ? (":frame_rate=" + std::to_string(fr.num) + "/" + std::to_string(fr.den))
                            .c_str()
                      : "");
    return buildGraph(video_, "buffer", "buffersink", args, chain);
}

bool Transcoder::buildGraph(StreamPath& path, const char* srcName, const char* sinkName,
                const std::string& srcArgs, const std::string& chain)
{
    AVFilterGraph* graph = path.graph.get();
    int ret = avfilter_graph_create_filter(&path.src, avfilter_get_by_name(srcName), "in",
                                           srcArgs.c_str(), nullptr, graph);
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&path.sink, avfilter_get_by_name(sinkName), "out",
                                           nullptr, nullptr, graph);
    if (ret < 0)
        return fail("Cannot set up the filters: " + avErrorText(ret));
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = path.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = path.sink;
    ret = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    for (unsigned i = 0; ret >= 0 && hwDevice_ && i < graph->nb_filters; ++i) {
        AVFilterContext* filter = graph->filters[i];
        if (std::strcmp(filter->filter->name, "hwupload") == 0 && !filter->hw_device_ctx)
            filter->hw_device_ctx = av_buffer_ref(hwDevice_.get());
    }
    if (ret >= 0)
        ret = avfilter_graph_config(graph, nullptr);
    if (ret < 0)
        return fail("Cannot set up the filters \"" + chain + "\": " + avErrorText(ret));
    return true;
}

void Transcoder::videoEncodeStage()
{
    video_.filtered = makeFrame();
    bool ok = true;
    for (;;) {
        waitWhilePaused();
        if (stopRequested()) {
            ok = false;
            break;
        }
        std::optional<FramePtr> frame = videoFrames_.pop();
        if (!frame)
            break;
        if (!filterFrame(video_, frame->get())) {
            ok = false;
            break;
        }
    }
    if (ok && !stopRequested())
        flushPath(video_);
    muxQueue_.push(PacketPtr{});
}

// The end of the input: what the filters and the encoder still hold.
bool Transcoder::flushPath(StreamPath& path)
{
    // Closing at the end of the last frame keeps its full duration through the filters.
    if (av_buffersrc_close(path.src, path.nextPts, AV_BUFFERSRC_FLAG_PUSH) < 0)
        return fail("Filtering failed at the end of the input.");
    if (!drainFilter(path))
        return false;
    return !path.enc || encodeFrame(path, nullptr);
}

bool Transcoder::filterFrame(StreamPath& path, AVFrame* frame)
{
    if (!frame->buf[0] && !frame->hw_frames_ctx)
        return true;
    int ret = av_buffersrc_add_frame_flags(path.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_unref(frame);
    if (ret < 0)
        return fail("Filtering \"" + req_.input.FileName + "\" failed: " + avErrorText(ret));
    return drainFilter(path);
}

bool Transcoder::drainFilter(StreamPath& path)
{
    for (;;) {
        // A filter can give many frames for one (frame-rate conversion over a gap).
        if (stopRequested())
            return false;
        const int ret = av_buffersink_get_frame(path.sink, path.filtered.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return fail("Filtering \"" + req_.input.FileName + "\" failed: " + avErrorText(ret));
        if (amrBridge_ && &path == &audio_) {
            const bool ok = writeAmr(path.filtered.get());
            av_frame_unref(path.filtered.get());
            if (!ok)
                return false;
            continue;
        }
        const AVRational sinkTb = av_buffersink_get_time_base(path.sink);
        if (path.filtered->pts != AV_NOPTS_VALUE)
            path.filtered->pts = av_rescale_q(path.filtered->pts, sinkTb, path.enc->time_base);
        if (&path == &video_) {
            maybePreview(path.filtered.get());
            markFields(path.filtered.get());
        }
        path.filtered->pict_type = AV_PICTURE_TYPE_NONE;
        const bool ok = encodeFrame(path, path.filtered.get());
        av_frame_unref(path.filtered.get());
        if (!ok)
            return false;
    }
}

// An interlaced encoder takes the field order from each picture; pictures found combed by
// sampling were never marked.
void Transcoder::markFields(AVFrame* frame) const
{
    const AVFieldOrder order = plan_.video->fieldOrder;
    if (!isInterlacedOrder(order))
        return;
    frame->interlaced_frame = 1;
    frame->top_field_first = order == AV_FIELD_TT ? 1 : 0;
}

} // namespace zemlo::media::transcoding
