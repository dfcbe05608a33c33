#include "media/transcode/decode.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <limits>

// Decoders; frames outside the trim are dropped here.

namespace zemlo::media::transcoding {

// Threads for a decoder. With two cores per conversion, the filter and encoder stages already
// keep the second core busy while the decoder runs on the first; frame threads then add their
// lock-step waits and hand-overs without gaining a core, and a single decoding thread is
// faster up to 720p pictures (measured with bench/pipeline_vs_ffmpeg.py: about 8 % less
// wall time for presets 1100, 2504 and 100). Larger pictures make decoding the bulk of the
// work, and frame threads win again.
int DecodeStage::decoderThreads(int tasksAtOnce) const
{
    const int threads = codecThreads(tasksAtOnce);
    const AVCodecParameters& par = *stream_.codecpar;
    if (threads == 2 && par.codec_type == AVMEDIA_TYPE_VIDEO && par.width > 0 && par.height > 0 &&
        int64_t(par.width) * par.height <= int64_t(1280) * 720)
        return 1;
    return threads;
}

bool DecodeStage::open(int tasksAtOnce, AVRational frameRate)
{
    const AVCodecID id = stream_.codecpar->codec_id;
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder)
        return control_.fail(std::string("No decoder for the ") + avcodec_get_name(id) + " stream of \"" + fileName_ +
                             "\".");
    dec_.reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(dec_.get(), stream_.codecpar);
    dec_->pkt_timebase = timeBase_;
    if (video_) {
        pictures_ = std::make_unique<PictureBuffers>();
        pictures_->install(dec_.get());
    }
    dec_->thread_count = decoderThreads(tasksAtOnce);
    dec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int ret = avcodec_open2(dec_.get(), decoder, nullptr);
    if (ret < 0)
        return control_.fail(std::string("Cannot open the ") + decoder->name + " decoder: " + avErrorText(ret));
    // Output time starts at the source's start (or the trim's), keeping the streams' offsets
    // to each other.
    startPts_ = av_rescale_q(satAdd(timing_.startUs, timing_.trimStartUs), AV_TIME_BASE_Q, timeBase_);
    if (video_ && frameRate.num > 0 && frameRate.den > 0)
        frameTicks_ = av_rescale_q(1, av_inv_q(frameRate), timeBase_);
    decoded_ = makeFrame();
    return true;
}

void DecodeStage::run(StageQueue<PacketPtr>& in, StageQueue<FrameItem>& out)
{
    if (decodeAll(in, out) && decodePacket(nullptr, out))
        out.push(FrameItem{nullptr, nextPts_});
    out.close();
}

// Decodes the stream's packets until they end; false when broken off.
bool DecodeStage::decodeAll(StageQueue<PacketPtr>& in, StageQueue<FrameItem>& out)
{
    for (;;) {
        std::optional<PacketPtr> pkt = control_.next(in);
        if (!pkt)
            return !control_.stopRequested();
        if (!decodePacket(pkt->get(), out))
            return false;
    }
}

bool DecodeStage::decodePacket(const AVPacket* pkt, StageQueue<FrameItem>& out)
{
    if (pkt && (pkt->flags & AV_PKT_FLAG_CORRUPT))
        control_.log(kLogWarning, "A damaged packet at stream " + std::to_string(pkt->stream_index) +
                                      " is decoded as far as possible.");
    const int ret = avcodec_send_packet(dec_.get(), pkt);
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
        control_.log(kLogWarning, "A damaged packet of stream " + std::to_string(index_) +
                                      " was skipped: " + avErrorText(ret));
        return true;
    }
    return receiveFrames(out);
}

bool DecodeStage::receiveFrames(StageQueue<FrameItem>& out)
{
    for (;;) {
        AVFrame* frame = decoded_.get();
        const int ret = avcodec_receive_frame(dec_.get(), frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0) {
            control_.log(kLogWarning, "A damaged frame of stream " + std::to_string(index_) +
                                          " was skipped: " + avErrorText(ret));
            continue;
        }
        if (control_.stopRequested())
            return false;
        stampFrame(frame);
        if (timing_.trimming() && !keepTrimmed(frame)) {
            if (control_.cancelled())
                return false;
            continue;
        }
        if (!frame->buf[0] && !frame->hw_frames_ctx)
            continue; // dropped
        FramePtr item = makeFrame();
        av_frame_move_ref(item.get(), frame);
        if (!out.push(FrameItem{std::move(item), 0}))
            return false;
    }
}

// Output time for a decoded frame, and pictures of a changed size brought to the first one's.
void DecodeStage::stampFrame(AVFrame* frame)
{
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = nextPts_;
    else
        pts -= startPts_;
    frame->pts = pts;
    if (!video_) {
        nextPts_ = pts + av_rescale_q(frame->nb_samples, {1, frame->sample_rate}, timeBase_);
        return;
    }
    nextPts_ = pts + std::max<int64_t>(frame->pkt_duration, 1);
    if (frame->width != dec_->width || frame->height != dec_->height || frame->format != dec_->pix_fmt) {
        // The filter input was set up for the first picture's geometry; later pictures of
        // another size are scaled to it first.
        if (!conformFrame(frame))
            av_frame_unref(frame);
    }
}

// Within the trim, a frame is kept, cut or dropped (false). Sound is cut to the sample; the
// picture on show at the start begins the output. The end of what is kept becomes the end of
// the stream.
bool DecodeStage::keepTrimmed(AVFrame* frame)
{
    if (!frame->buf[0] && !frame->hw_frames_ctx)
        return true;
    const AVRational tb = timeBase_;
    const int64_t lengthUs = timing_.trimLengthUs;
    const int64_t endPts =
        lengthUs > 0 ? av_rescale_q(lengthUs, AV_TIME_BASE_Q, tb) : std::numeric_limits<int64_t>::max();
    const int64_t pts = frame->pts;
    if (video_) {
        const int64_t ticks = frame->pkt_duration > 0 ? frame->pkt_duration : frameTicks_;
        const int64_t end = pts + std::max<int64_t>(ticks, 1);
        if (end <= 0 || pts >= endPts) {
            av_frame_unref(frame);
            nextPts_ = std::min(nextPts_, endPts);
            return false;
        }
        frame->pts = std::max<int64_t>(0, pts);
        nextPts_ = std::min(end, endPts);
        return true;
    }
    const AVRational sampleTb{1, frame->sample_rate};
    const int64_t first = av_rescale_q(pts, tb, sampleTb);
    const int64_t from = std::max<int64_t>(0, -first);
    int64_t to = frame->nb_samples;
    if (lengthUs > 0)
        to = std::min(to, av_rescale_q(lengthUs, AV_TIME_BASE_Q, sampleTb) - first);
    if (to <= from) {
        av_frame_unref(frame);
        nextPts_ = std::min(nextPts_, endPts);
        return false;
    }
    if (from > 0 || to < frame->nb_samples) {
        if (!cutSamples(frame, int(from), int(to - from))) {
            av_frame_unref(frame);
            return control_.fail("Out of memory while cutting the sound of \"" + fileName_ + "\".");
        }
        frame->pts = av_rescale_q(first + from, sampleTb, tb);
        nextPts_ = av_rescale_q(first + to, sampleTb, tb);
    }
    return true;
}

bool DecodeStage::cutSamples(AVFrame* frame, int from, int count)
{
    FramePtr cut = makeFrame();
    cut->format = frame->format;
    cut->sample_rate = frame->sample_rate;
    cut->nb_samples = count;
    if (av_channel_layout_copy(&cut->ch_layout, &frame->ch_layout) < 0 || av_frame_get_buffer(cut.get(), 0) < 0 ||
        av_frame_copy_props(cut.get(), frame) < 0)
        return false;
    av_samples_copy(cut->extended_data, frame->extended_data, 0, from, count, frame->ch_layout.nb_channels,
                    AVSampleFormat(frame->format));
    av_frame_unref(frame);
    av_frame_move_ref(frame, cut.get());
    return true;
}

bool DecodeStage::conformFrame(AVFrame* frame)
{
    FramePtr scaled = makeFrame();
    scaled->width = dec_->width;
    scaled->height = dec_->height;
    scaled->format = dec_->pix_fmt;
    if (av_frame_get_buffer(scaled.get(), 0) < 0)
        return false;
    conformSws_.reset(sws_getCachedContext(conformSws_.release(), frame->width, frame->height,
                                           AVPixelFormat(frame->format), scaled->width, scaled->height,
                                           AVPixelFormat(scaled->format), SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!conformSws_)
        return false;
    sws_scale(conformSws_.get(), frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
    av_frame_copy_props(scaled.get(), frame);
    av_frame_unref(frame);
    av_frame_move_ref(frame, scaled.get());
    return true;
}

} // namespace zemlo::media::transcoding
