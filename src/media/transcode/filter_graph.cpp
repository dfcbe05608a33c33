/*
 * Builds a libavfilter graph that runs from a buffer source through a text filter chain to a
 * buffer sink, for decoded video or audio, and then works as a stage. Frames taken from the input
 * queue go into the source, and every frame the sink gives is pushed to the output queue and, when
 * a previewer is set, offered to it. buildVideo or buildAudio must come first, since they set
 * graph_, src_ and sink_, which output(), setFrameSize() and run() use. An item without a frame
 * ends the input: the source is closed at that item's end time, the graph is drained and an empty
 * frame is handed on.
 */
#include "media/transcode/filter_graph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include <cstdio>
#include <cstring>

namespace zemlo::media::transcoding {

bool FilterGraphStage::buildVideo(const AVCodecContext& dec, const AVStream& stream, AVRational frameRate,
                                  const std::string& chain, AVBufferRef* device)
{
    const AVRational tb = stream.time_base;
    AVRational sar = dec.sample_aspect_ratio;
    // A missing or invalid ratio, such as the decoder's 0/1, goes to the source as square pixels.
    if (sar.num <= 0 || sar.den <= 0)
        sar = {1, 1};
    // The pixel format goes in as its enum number. The time base is the stream's, matching the
    // timestamps the frames carry.
    std::string args = "video_size=" + std::to_string(dec.width) + "x" + std::to_string(dec.height) +
                       ":pix_fmt=" + std::to_string(dec.pix_fmt) + ":time_base=" + std::to_string(tb.num) + "/" +
                       std::to_string(tb.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
                       std::to_string(sar.den);
    // An unknown rate such as 0/1 is left out rather than passed on.
    if (frameRate.num > 0 && frameRate.den > 0)
        args += ":frame_rate=" + std::to_string(frameRate.num) + "/" + std::to_string(frameRate.den);
    return build("buffer", "buffersink", args, chain, device);
}

bool FilterGraphStage::buildAudio(const AVCodecContext& dec, const AVStream& stream, const std::string& chain)
{
    AVChannelLayout srcLayout{};
    // A layout with unspecified order is replaced by the default layout for its channel count, so
    // the text below names a layout and not just a count.
    if (dec.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&srcLayout, dec.ch_layout.nb_channels);
    else
        av_channel_layout_copy(&srcLayout, &dec.ch_layout);
    char srcLayoutText[128] = {};
    av_channel_layout_describe(&srcLayout, srcLayoutText, sizeof srcLayoutText);
    // Only the text is kept, so the copy is released here.
    av_channel_layout_uninit(&srcLayout);
    const AVRational tb = stream.time_base;
    char args[512];
    std::snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", tb.num,
                  tb.den, dec.sample_rate, av_get_sample_fmt_name(dec.sample_fmt), srcLayoutText);
    return build("abuffer", "abuffersink", args, chain, nullptr);
}

bool FilterGraphStage::build(const char* srcName, const char* sinkName, const std::string& srcArgs,
                             const std::string& chain, AVBufferRef* device)
{
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        return control_.fail("Cannot set up the filters: out of memory.");
    AVFilterGraph* graph = graph_.get();
    graph->nb_threads = 1; // the stage is the thread
    int ret = avfilter_graph_create_filter(&src_, avfilter_get_by_name(srcName), "in", srcArgs.c_str(), nullptr,
                                           graph);
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&sink_, avfilter_get_by_name(sinkName), "out", nullptr, nullptr, graph);
    if (ret < 0)
        return control_.fail("Cannot set up the filters: " + avErrorText(ret));
    // The chain's unlabelled input is joined to the source and its unlabelled output to the sink.
    // Parsing may consume these lists, and whatever remains is freed afterwards.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    ret = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Only when a device is given: each hwupload filter without a device gets a reference to it
    // before configuration.
    for (unsigned i = 0; ret >= 0 && device && i < graph->nb_filters; ++i) {
        AVFilterContext* filter = graph->filters[i];
        if (std::strcmp(filter->filter->name, "hwupload") == 0 && !filter->hw_device_ctx)
            filter->hw_device_ctx = av_buffer_ref(device);
    }
    if (ret >= 0)
        ret = avfilter_graph_config(graph, nullptr);
    if (ret < 0)
        return control_.fail("Cannot set up the filters \"" + chain + "\": " + avErrorText(ret));
    return true;
}

void FilterGraphStage::setFrameSize(unsigned samples)
{
    // Makes the sink give frames of exactly this many samples, for encoders that take one frame
    // size only.
    av_buffersink_set_frame_size(sink_, samples);
}

FilteredFormat FilterGraphStage::output() const
{
    FilteredFormat format;
    format.width = av_buffersink_get_w(sink_);
    format.height = av_buffersink_get_h(sink_);
    format.format = av_buffersink_get_format(sink_);
    format.sampleAspect = av_buffersink_get_sample_aspect_ratio(sink_);
    format.timeBase = av_buffersink_get_time_base(sink_);
    // Not null only when the chain ends on a device. The sink keeps ownership, so the receiver
    // takes its own reference.
    format.deviceFrames = av_buffersink_get_hw_frames_ctx(sink_);
    return format;
}

void FilterGraphStage::run(StageQueue<FrameItem>& in, StageQueue<FramePtr>& out)
{
    for (;;) {
        std::optional<FrameItem> item = control_.next(in);
        if (!item)
            break; // a stop, or broken off upstream: no end to hand on
        if (!item->frame) {
            // The end marker is sent only when closing and draining both succeed. A stop or
            // failure sends none.
            if (close(item->endPts, out))
                out.push(FramePtr{});
            break;
        }
        if (!filterFrame(item->frame.get(), out))
            break;
    }
    // Closed however the loop ends, so the next stage never waits forever.
    out.close();
}

bool FilterGraphStage::filterFrame(AVFrame* frame, StageQueue<FramePtr>& out)
{
    // KEEP_REF makes the source take its own reference, so the caller's frame is unreferenced
    // right after, whether adding succeeded or not.
    const int ret = av_buffersrc_add_frame_flags(src_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_unref(frame);
    if (ret < 0)
        return control_.fail("Filtering \"" + fileName_ + "\" failed: " + avErrorText(ret));
    return drain(out);
}

// The end of the input: what the filters still hold.
bool FilterGraphStage::close(int64_t endPts, StageQueue<FramePtr>& out)
{
    if (control_.stopRequested())
        return false;
    // Closing at the end of the last frame keeps its full duration through the filters.
    if (av_buffersrc_close(src_, endPts, AV_BUFFERSRC_FLAG_PUSH) < 0)
        return control_.fail("Filtering failed at the end of the input.");
    return drain(out);
}

bool FilterGraphStage::drain(StageQueue<FramePtr>& out)
{
    // Read once, because the sink's time base does not change while frames are drained.
    const AVRational timeBase = av_buffersink_get_time_base(sink_);
    for (;;) {
        // A filter can give many frames for one (frame-rate conversion over a gap).
        if (control_.stopRequested())
            return false;
        FramePtr filtered = makeFrame();
        const int ret = av_buffersink_get_frame(sink_, filtered.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return control_.fail("Filtering \"" + fileName_ + "\" failed: " + avErrorText(ret));
        if (previewer_)
            previewer_->offer(*filtered, timeBase);
        if (!out.push(std::move(filtered)))
            return false;
    }
}

} // namespace zemlo::media::transcoding
