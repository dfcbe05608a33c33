/*
 * Decodes one picture from a media file at a requested time and returns it scaled into a box,
 * turned upright and made opaque, along with the file's duration and the picture's own time.
 * GrabFrame reads through a PolledFile so that both blocking reads and the demuxer's interrupt
 * callback stop once the cancel flag is set. It keeps only the best video stream, seeks to at or
 * before the target and decodes forward, keeping the last frame that starts no later than the
 * target. toPicture then converts that frame. Any failure stops early and leaves a message in the
 * result's error text.
 */
#include "media/frame_grab.h"

#include "media/cpu_routines.h"
#include "media/display_orientation.h"
#include "media/ffmpeg_util.h"
#include "media/polled_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zemlo::media {

namespace {

// Returning 1 makes a blocking FFmpeg call give up; a null flag never interrupts.
int interruptCallback(void* opaque)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(opaque);
    return cancel && cancel->load() ? 1 : 0;
}

// The frame scaled into the box with its display aspect and turned upright, as 0xAARRGGBB pixels.
bool toPicture(const AVFrame* frame, const Orientation& orientation, int maxWidth, int maxHeight,
               TVideoPicture& picture)
{
    // Scaled as stored into the box as stored; the turn makes it fit the box given.
    if (orientation.swapsSides())
        std::swap(maxWidth, maxHeight);
    // A sample aspect ratio turns the stored width into the display width, e.g. 720 stored at
    // 32:27 shows as about 853.3; an unset ratio keeps the stored width.
    double displayWidth = frame->width;
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
        displayWidth *= av_q2d(frame->sample_aspect_ratio);
    // The cap of 1 means pictures are never enlarged; e.g. 853.3x480 into a 320x240 box gives
    // min(0.375, 0.5, 1) = 0.375, so the result is 320x180.
    const double scale = std::min({double(maxWidth) / displayWidth, double(maxHeight) / frame->height, 1.0});
    const int width = std::max(1, int(std::lround(displayWidth * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));
    // The source is read at its stored size, so the display aspect comes only from the chosen
    // width and height.
    SwsPtr sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                              AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws)
        return false;
    picture.Width = width;
    picture.Height = height;
    // The rows are packed with no padding, so the stride passed to sws_scale is exactly width*4
    // bytes.
    picture.Pixels.assign(size_t(width) * height, 0);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture.Pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * 4, 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    // Alpha is forced to full so every pixel is opaque, whatever the source gave.
    for (uint32_t& pixel : picture.Pixels)
        pixel |= 0xff000000u;
    picture = orientation.apply(picture);
    return true;
}

} // namespace

TFrameGrab GrabFrame(const std::string& fileName, int64_t posUs, int maxWidth, int maxHeight,
                     const std::atomic<bool>* cancel)
{
    settleCpuRoutines();
    TFrameGrab result;
    // Read through polls of our own: a stalled source (a FIFO, a device) ends when `cancel` is set.
    PolledFile file(fileName, cancel);
    if (!file.io()) {
        result.error = "Cannot open \"" + fileName + "\": " + avErrorText(file.error());
        return result;
    }
    // The context is allocated bare so that pb can be the polled reader; avformat_open_input frees
    // it on failure, so no handle owns it until the open succeeds.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        result.error = "Out of memory.";
        return result;
    }
    raw->pb = file.io();
    raw->interrupt_callback = {&interruptCallback, const_cast<std::atomic<bool>*>(cancel)};
    int ret = avformat_open_input(&raw, fileName.c_str(), nullptr, nullptr);
    if (ret < 0) {
        result.error = "Cannot open \"" + fileName + "\": " + avErrorText(ret);
        return result;
    }
    InputFormatPtr in(raw);
    ret = avformat_find_stream_info(in.get(), nullptr);
    if (ret < 0) {
        result.error = "Cannot read the streams of \"" + fileName + "\": " + avErrorText(ret);
        return result;
    }
    // The duration is in AV_TIME_BASE units, i.e. microseconds; an unknown or zero duration leaves
    // the result's default.
    if (in->duration != AV_NOPTS_VALUE && in->duration > 0)
        result.durationUs = in->duration;
    const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        result.error = "\"" + fileName + "\" has no picture.";
        return result;
    }
    AVStream* stream = in->streams[index];
    // Discarding every other stream lets the demuxer skip their packets.
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContextPtr dec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) {
        result.error = "No decoder for the picture of \"" + fileName + "\".";
        return result;
    }
    dec->pkt_timebase = stream->time_base;
    dec->thread_count = 0;
    // Slice threading is used because frame threads would only delay the one frame wanted.
    dec->thread_type = FF_THREAD_SLICE; // frame threads would only delay the one frame wanted
    if ((ret = avcodec_open2(dec.get(), decoder, nullptr)) < 0) {
        result.error = std::string("Cannot open the ") + decoder->name + " decoder: " + avErrorText(ret);
        return result;
    }

    // posUs counts from the file's start time. The seek's upper bound is the target itself, so it
    // lands at or before it, and its failure is ignored, so decoding then starts from wherever the
    // input stands.
    const int64_t startUs = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    const int64_t targetUs = startUs + std::max<int64_t>(0, posUs);
    if (posUs > 0)
        avformat_seek_file(in.get(), -1, std::numeric_limits<int64_t>::min(), targetUs, targetUs, 0);
    const int64_t target = av_rescale_q(targetUs, AV_TIME_BASE_Q, stream->time_base);

    FramePtr frame = makeFrame();
    FramePtr shown = makeFrame(); // the last picture that begins at or before the target
    PacketPtr pkt = makePacket();
    bool ended = false;
    bool done = false;
    // Once a frame is kept, a later frame that starts after the target ends the search. For a
    // target of 100 with frames 90, 95 and 105, the 95 frame is kept. A first frame past the
    // target is still kept. Frames with no timestamp always replace the kept one.
    const auto takeFrames = [&] {
        while (!done && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            const int64_t pts = frame->best_effort_timestamp;
            if (shown->buf[0] && pts != AV_NOPTS_VALUE && pts > target) {
                done = true;
            } else {
                av_frame_unref(shown.get());
                av_frame_move_ref(shown.get(), frame.get());
                done = pts != AV_NOPTS_VALUE && pts > target; // the first picture comes after it
            }
            av_frame_unref(frame.get());
        }
    };
    while (!done && !ended) {
        if (cancel && cancel->load()) {
            result.error = "Broken off.";
            return result;
        }
        // Both end of file and a read error count as the end; the null packet flushes the decoder
        // so that buffered frames still come out.
        ret = av_read_frame(in.get(), pkt.get());
        if (ret < 0) {
            ended = true;
            avcodec_send_packet(dec.get(), nullptr);
        } else {
            if (pkt->stream_index == index)
                avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
        }
        takeFrames();
    }
    if (!shown->buf[0]) {
        result.error = "No picture of \"" + fileName + "\" could be decoded.";
        return result;
    }
    if (!toPicture(shown.get(), Orientation::ofStream(stream), maxWidth, maxHeight, result.picture)) {
        result.error = "Cannot convert the picture of \"" + fileName + "\".";
        return result;
    }
    const int64_t pts = shown->best_effort_timestamp;
    // PtsUs is measured from the file's start in microseconds, or -1 when the frame has no
    // timestamp.
    result.picture.PtsUs =
        pts != AV_NOPTS_VALUE ? av_rescale_q(pts, stream->time_base, AV_TIME_BASE_Q) - startUs : -1;
    return result;
}

} // namespace zemlo::media
