#include "media/transcode/conversion.h"

// Decoders and the stages that run them; frames outside the trim are dropped here.

namespace zemlo::media::transcoding {

// Codec threads per codec: the cores shared among the conversions running at once, so that
// their stages and codec threads together do not outnumber the cores by much.
int Transcoder::codecThreads() const
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / std::max(1, req_.tasksAtOnce));
}

// Threads for a decoder. With two cores per conversion, the filter and encoder stages already
// keep the second core busy while the decoder runs on the first; frame threads then add their
// lock-step waits and hand-overs without gaining a core, and a single decoding thread is
// faster up to 720p pictures (measured with bench/pipeline_vs_ffmpeg.py: about 8 % less
// wall time for presets 1100, 2504 and 100). Larger pictures make decoding the bulk of the
// work, and frame threads win again.
int Transcoder::decoderThreads(const AVCodecParameters& par) const
{
    const int threads = codecThreads();
    if (threads == 2 && par.codec_type == AVMEDIA_TYPE_VIDEO && par.width > 0 && par.height > 0 &&
        int64_t(par.width) * par.height <= int64_t(1280) * 720)
        return 1;
    return threads;
}

bool Transcoder::openDecoder(StreamPath& path)
{
    const AVCodec* decoder = avcodec_find_decoder(path.inStream->codecpar->codec_id);
    if (!decoder)
        return fail(std::string("No decoder for the ") +
                    avcodec_get_name(path.inStream->codecpar->codec_id) + " stream of \"" +
                    req_.input.FileName + "\".");
    path.dec.reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(path.dec.get(), path.inStream->codecpar);
    path.dec->pkt_timebase = path.inStream->time_base;
    if (path.dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        path.pictures = std::make_unique<PictureBuffers>();
        path.pictures->install(path.dec.get());
    }
    path.dec->thread_count = decoderThreads(*path.inStream->codecpar);
    path.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int ret = avcodec_open2(path.dec.get(), decoder, nullptr);
    if (ret < 0)
        return fail(std::string("Cannot open the ") + decoder->name + " decoder: " +
                    avErrorText(ret));
    // Output time starts at the source's start (or the trim's), keeping the streams' offsets
    // to each other.
    path.startPts = av_rescale_q(sat_add(startUs_, trimStartUs_), AV_TIME_BASE_Q, path.inStream->time_base);
    return true;
}

void Transcoder::videoDecodeStage()
{
    video_.decoded = makeFrame();
    if (decodeAll(video_, videoPackets_))
        decodePacket(video_, nullptr);
    videoFrames_.close();
}

// Decodes the stream's packets until they end; false when broken off.
bool Transcoder::decodeAll(StreamPath& path, StageQueue<PacketPtr>& packets)
{
    for (;;) {
        waitWhilePaused();
        if (stopRequested())
            return false;
        std::optional<PacketPtr> pkt = packets.pop();
        if (!pkt)
            return !stopRequested();
        if (!decodePacket(path, pkt->get()))
            return false;
    }
}

bool Transcoder::decodePacket(StreamPath& path, const AVPacket* pkt)
{
    if (pkt && (pkt->flags & AV_PKT_FLAG_CORRUPT))
        log(kLogWarning, "A damaged packet at stream " + std::to_string(pkt->stream_index) +
                             " is decoded as far as possible.");
    int ret = avcodec_send_packet(path.dec.get(), pkt);
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
        log(kLogWarning, "A damaged packet of stream " + std::to_string(path.inIndex) +
                             " was skipped: " + avErrorText(ret));
        return true;
    }
    return receiveFrames(path);
}

bool Transcoder::receiveFrames(StreamPath& path)
{
    for (;;) {
        AVFrame* frame = path.decoded.get();
        int ret = avcodec_receive_frame(path.dec.get(), frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0) {
            log(kLogWarning, "A damaged frame of stream " + std::to_string(path.inIndex) +
                                 " was skipped: " + avErrorText(ret));
            continue;
        }
        if (stopRequested())
            return false;
        stampFrame(path, frame);
        if (trimming() && !keepTrimmed(path, frame))
            continue;
        if (path.dec->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (!filterFrame(path, frame))
                return false;
            continue;
        }
        FramePtr item = makeFrame();
        av_frame_move_ref(item.get(), frame);
        if (!videoFrames_.push(std::move(item)))
            return false;
    }
}

// Output time for a decoded frame, and pictures of a changed size brought to the first one's.
void Transcoder::stampFrame(StreamPath& path, AVFrame* frame)
{
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = path.nextPts;
    else
        pts -= path.startPts;
    frame->pts = pts;
    if (path.dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        const int64_t dur = av_rescale_q(frame->nb_samples, {1, frame->sample_rate},
                                         path.inStream->time_base);
        path.nextPts = pts + dur;
    } else {
        path.nextPts = pts + std::max<int64_t>(frame->pkt_duration, 1);
    }
    if (&path == &video_ && (frame->width != path.dec->width || frame->height != path.dec->height ||
                              frame->format != path.dec->pix_fmt)) {
        // The filter input was set up for the first picture's geometry; later pictures of
        // another size are scaled to it first.
        if (!conformFrame(path, frame))
            av_frame_unref(frame); // dropped; an empty frame is skipped by the next stage
    }
}

// Within the trim, a frame is kept, cut or dropped (false). Sound is cut to the sample; the
// picture on show at the start begins the output. The end of what is kept becomes the end of
// the stream.
bool Transcoder::keepTrimmed(StreamPath& path, AVFrame* frame)
{
    if (!frame->buf[0] && !frame->hw_frames_ctx)
        return true;
    const AVRational tb = path.inStream->time_base;
    const int64_t endPts = trimLengthUs_ > 0 ? av_rescale_q(trimLengthUs_, AV_TIME_BASE_Q, tb)
                                             : std::numeric_limits<int64_t>::max();
    const int64_t pts = frame->pts;
    if (&path == &video_) {
        const int64_t ticks = frame->pkt_duration > 0 ? frame->pkt_duration : path.frameTicks;
        const int64_t end = pts + std::max<int64_t>(ticks, 1);
        if (end <= 0 || pts >= endPts) {
            av_frame_unref(frame);
            path.nextPts = std::min(path.nextPts, endPts);
            return false;
        }
        frame->pts = std::max<int64_t>(0, pts);
        path.nextPts = std::min(end, endPts);
        return true;
    }
    const AVRational sampleTb{1, frame->sample_rate};
    const int64_t first = av_rescale_q(pts, tb, sampleTb);
    const int64_t from = std::max<int64_t>(0, -first);
    int64_t to = frame->nb_samples;
    if (trimLengthUs_ > 0)
        to = std::min(to, av_rescale_q(trimLengthUs_, AV_TIME_BASE_Q, sampleTb) - first);
    if (to <= from) {
        av_frame_unref(frame);
        path.nextPts = std::min(path.nextPts, endPts);
        return false;
    }
    if (from > 0 || to < frame->nb_samples) {
        if (!cutSamples(frame, int(from), int(to - from))) {
            av_frame_unref(frame);
            fail("Out of memory while cutting the sound of \"" + req_.input.FileName + "\".");
            return false;
        }
        frame->pts = av_rescale_q(first + from, sampleTb, tb);
        path.nextPts = av_rescale_q(first + to, sampleTb, tb);
    }
    return true;
}

bool Transcoder::cutSamples(AVFrame* frame, int from, int count)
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

bool Transcoder::conformFrame(StreamPath& path, AVFrame* frame)
{
    FramePtr scaled = makeFrame();
    scaled->width = path.dec->width;
    scaled->height = path.dec->height;
    scaled->format = path.dec->pix_fmt;
    if (av_frame_get_buffer(scaled.get(), 0) < 0)
        return false;
    conformSws_.reset(sws_getCachedContext(
        conformSws_.release(), frame->width, frame->height, AVPixelFormat(frame->format),
        scaled->width, scaled->height, AVPixelFormat(scaled->format), SWS_BICUBIC, nullptr,
        nullptr, nullptr));
    if (!conformSws_)
        return false;
    sws_scale(conformSws_.get(), frame->data, frame->linesize, 0, frame->height, scaled->data,
              scaled->linesize);
    av_frame_copy_props(scaled.get(), frame);
    av_frame_unref(frame);
    av_frame_move_ref(frame, scaled.get());
    return true;
}

} // namespace zemlo::media::transcoding
