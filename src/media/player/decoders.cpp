// One decoder thread per stream. Packets carry the serial of the seek they were read for; the
// first packet of a newer serial flushes the codec and brings that seek's target, and frames
// before the target are decoded but not shown. The picture of a seek past the last frame is that
// serial's last frame, handed on at its end of file.

#include "media/player/session.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace zemlo::media::player {

namespace {

std::shared_ptr<AVFrame> shareFrame(const AVFrame* frame)
{
    return std::shared_ptr<AVFrame>(av_frame_clone(frame), [](AVFrame* f) { av_frame_free(&f); });
}

// Calls onSerial(serial, targetSec) when a new serial starts, onFrame(frame, serial) for each
// frame of the current serial, onEnd(serial) when the serial's end of file is drained.
template <typename OnSerial, typename OnFrame, typename OnEnd>
void decodeLoop(Session& s, StreamState& st, OnSerial onSerial, OnFrame onFrame, OnEnd onEnd)
{
    FramePtr frame = makeFrame();
    int serial = 0;
    while (!s.quit) {
        std::optional<PacketItem> item = st.packets.pop();
        if (!item)
            return;
        if (item->serial != serial) {
            bool stale;
            double target;
            {
                std::lock_guard lock(s.mutex);
                stale = item->serial < s.serial;
                target = s.targetSec;
            }
            if (stale)
                continue; // taken just before the seek dropped it
            avcodec_flush_buffers(st.codec.get());
            serial = item->serial;
            onSerial(serial, target);
        }
        const int sent = avcodec_send_packet(st.codec.get(), item->packet.get());
        if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN))
            continue; // a damaged packet; the decoder goes on with the next one
        for (;;) {
            const int got = avcodec_receive_frame(st.codec.get(), frame.get());
            if (got == AVERROR_EOF) {
                if (serial == s.serialNow.load())
                    onEnd(serial);
                st.finishedSerial = serial;
                s.notifyWake();
                break;
            }
            if (got < 0)
                break;
            // A seek came meanwhile: nobody will see this frame.
            const bool kept = serial == s.serialNow.load() && onFrame(frame.get(), serial);
            av_frame_unref(frame.get());
            if (s.quit)
                return;
            if (kept)
                s.notifyWake();
        }
    }
}

class VideoDecoder {
public:
    explicit VideoDecoder(Session& s) : s_(s) {}

    void startSerial(int serial, double target)
    {
        serial_ = serial;
        target_ = target;
        untimedPts_ = target == kNoTarget ? 0 : target;
        lastSkipped_.reset();
    }

    bool frame(AVFrame* frame, bool force)
    {
        const int64_t ts = frame->best_effort_timestamp;
        double pts;
        if (ts != AV_NOPTS_VALUE) {
            pts = s_.secondsOf(ts, s_.video.stream->time_base);
        } else {
            // Elementary streams (raw .h264 and the like) carry no times: count the frames at
            // the stream's rate from where decoding began.
            pts = untimedPts_;
        }
        untimedPts_ = pts + s_.frameDuration;
        if (!force && pts + s_.frameDuration / 2 < target_) {
            // Kept in case the place lies past the last frame: that one is shown then.
            lastSkipped_ = shareFrame(frame);
            return false;
        }
        lastSkipped_.reset();
        return push(frame, pts);
    }

    void end()
    {
        if (const auto last = std::move(lastSkipped_))
            frame(last.get(), true);
    }

private:
    bool push(AVFrame* frame, double pts)
    {
        // Scaled as stored, then turned into the shown size.
        const auto [scaledWidth, scaledHeight] = s_.orientation.shownSize(s_.pictureWidth, s_.pictureHeight);
        auto picture = std::make_shared<TVideoPicture>();
        picture->Width = scaledWidth;
        picture->Height = scaledHeight;
        picture->PtsUs = static_cast<int64_t>(std::llround(pts * 1e6));
        picture->Pixels.resize(static_cast<size_t>(scaledWidth) * scaledHeight);
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), scaledWidth, scaledHeight,
                                           AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_)
            return false;
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture->Pixels.data()), nullptr, nullptr, nullptr};
        int dstStride[4] = {scaledWidth * 4, 0, 0, 0};
        sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        std::shared_ptr<const TVideoPicture> shown = std::move(picture);
        if (!s_.orientation.upright())
            shown = std::make_shared<TVideoPicture>(s_.orientation.apply(*shown));
        return s_.pictures.push(VideoItem{std::move(shown), shareFrame(frame), pts, serial_});
    }

    Session& s_;
    SwsPtr scaler_;
    int serial_ = 0;
    double target_ = kNoTarget;
    double untimedPts_ = 0;
    std::shared_ptr<AVFrame> lastSkipped_;
};

class AudioDecoder {
public:
    explicit AudioDecoder(Session& s) : s_(s) {}
    ~AudioDecoder() { av_channel_layout_uninit(&inLayout_); }

    void startSerial(int serial, double target)
    {
        serial_ = serial;
        target_ = target;
    }

    bool frame(AVFrame* frame)
    {
        const int64_t ts = frame->best_effort_timestamp;
        const double duration = static_cast<double>(frame->nb_samples) / std::max(1, frame->sample_rate);
        const double pts = ts == AV_NOPTS_VALUE ? -1 : s_.secondsOf(ts, s_.audio.stream->time_base);
        if (pts >= 0 && pts + duration < target_)
            return false;
        if (!prepare(frame))
            return false;
        const int channels = s_.soundChannels;
        const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
        if (capacity <= 0)
            return false;
        auto samples = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(capacity) * channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples->data())};
        const int converted = swr_convert(swr_.get(), out, capacity,
                                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted <= 0)
            return false;
        samples->resize(static_cast<size_t>(converted) * channels);
        const double itemDuration = static_cast<double>(converted) / s_.soundRate;
        return s_.sounds.push(AudioItem{std::move(samples), std::max(0.0, pts), itemDuration, serial_});
    }

private:
    // A resampler for the frame's format, made anew when the format changes mid-stream.
    bool prepare(const AVFrame* frame)
    {
        AVChannelLayout inLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        const bool same = swr_ && inFormat_ == frame->format && inRate_ == frame->sample_rate &&
                          av_channel_layout_compare(&inLayout_, &inLayout) == 0;
        if (same) {
            av_channel_layout_uninit(&inLayout);
            return true;
        }
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, s_.soundChannels);
        SwrContext* raw = nullptr;
        const int err = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, s_.soundRate, &inLayout,
                                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                            nullptr);
        swr_.reset(raw);
        av_channel_layout_uninit(&outLayout);
        if (err < 0 || swr_init(swr_.get()) < 0) {
            swr_.reset();
            av_channel_layout_uninit(&inLayout);
            return false;
        }
        av_channel_layout_uninit(&inLayout_);
        inLayout_ = inLayout; // takes over what inLayout holds
        inFormat_ = frame->format;
        inRate_ = frame->sample_rate;
        return true;
    }

    Session& s_;
    SwrPtr swr_;
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    int serial_ = 0;
    double target_ = kNoTarget;
};

} // namespace

void runVideoDecoder(Session& s)
{
    VideoDecoder decoder(s);
    decodeLoop(
        s, s.video, [&](int serial, double target) { decoder.startSerial(serial, target); },
        [&](AVFrame* f, int) { return decoder.frame(f, false); }, [&](int) { decoder.end(); });
}

void runAudioDecoder(Session& s)
{
    AudioDecoder decoder(s);
    decodeLoop(
        s, s.audio, [&](int serial, double target) { decoder.startSerial(serial, target); },
        [&](AVFrame* f, int) { return decoder.frame(f); }, [](int) {});
}

} // namespace zemlo::media::player
