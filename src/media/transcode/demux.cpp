#include "media/transcode/conversion.h"

// The demultiplexing stage: reads the source, repairs timestamps, hands packets to the decoders.

namespace zemlo::media::transcoding {

void Transcoder::demuxStage()
{
    PacketPtr pkt = makePacket();
    for (;;) {
        waitWhilePaused();
        if (stopRequested())
            break;
        const int ret = av_read_frame(in_.get(), pkt.get());
        if (ret == AVERROR_EOF || ret == AVERROR_EXIT)
            break;
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret < 0) {
            // A damaged tail ends the input; what came before is still converted.
            log(kLogWarning, "Reading \"" + req_.input.FileName + "\" stopped early: " + avErrorText(ret));
            break;
        }
        if (SubtitlePath* subtitle = subtitleOf(pkt->stream_index)) {
            const bool ok = passSubtitle(*subtitle, pkt.get());
            av_packet_unref(pkt.get());
            if (!ok)
                break;
            continue;
        }
        StreamPath* path = nullptr;
        StageQueue<PacketPtr>* queue = nullptr;
        if (pkt->stream_index == video_.inIndex) {
            path = &video_;
            queue = &videoPackets_;
        } else if (pkt->stream_index == audio_.inIndex) {
            path = &audio_;
            queue = &audioPackets_;
        } else {
            for (const auto& extra : moreAudio_) {
                if (pkt->stream_index == extra->path.inIndex) {
                    path = &extra->path;
                    queue = &extra->packets;
                }
            }
        }
        if (!path) {
            av_packet_unref(pkt.get());
            continue;
        }
        followTimestamps(*path, pkt.get());
        if (trimLengthUs_ > 0 && pastTrimEnd(*path, pkt.get())) {
            av_packet_unref(pkt.get());
            if (everyStreamPastTrimEnd())
                break; // the rest of the source is not wanted
            continue;
        }
        PacketPtr item = makePacket();
        av_packet_move_ref(item.get(), pkt.get());
        if (!queue->push(std::move(item)))
            break;
    }
    videoPackets_.close();
    audioPackets_.close();
    for (const auto& extra : moreAudio_)
        extra->packets.close();
    if (!subtitles_.empty())
        muxQueue_.push(PacketPtr{});
}

// Notes how far into the source the data goes, and closes timestamp jumps of more than
// kMaxJumpUs within a stream, of the decoding times and of a presentation time from its
// decoding time: a damaged or spliced file whose clock leaps by hours would otherwise become
// hours of repeated pictures. Past a jump the stream continues where it was.
void Transcoder::followTimestamps(StreamPath& path, AVPacket* pkt)
{
    // Per stream, so a gap in one stream cannot shift the others; the margin is wide because a
    // real gap in one stream only (a stalled camera) is then closed too and the streams drift
    // apart by its length.
    static constexpr int64_t kMaxJumpUs = 60 * int64_t(AV_TIME_BASE);
    const AVRational tb = path.inStream->time_base;
    if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE) {
        // A picture is shown a few frames after it is decoded, never hours: such a time is
        // damage, and the decoder makes a better one from the decoding time.
        const int64_t leadUs = av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) - av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        if (leadUs > kMaxJumpUs || leadUs < -kMaxJumpUs) {
            log(kLogWarning, "A packet of stream " + std::to_string(path.inIndex) + " of \"" + req_.input.FileName +
                                 "\" is to be shown " + std::to_string(leadUs / AV_TIME_BASE) +
                                 " s from its decoding time; that time is left out.");
            pkt->pts = AV_NOPTS_VALUE;
        }
    }
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts == AV_NOPTS_VALUE)
        return;
    const int64_t durUs = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q) : 0;
    const int64_t sourceUs = av_rescale_q(ts, tb, AV_TIME_BASE_Q);
    const int64_t shown = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) : sourceUs;
    reachedUs_ = std::max(reachedUs_, sat_add(shown, durUs) - startUs_);

    const int64_t us = sat_add(sourceUs, path.shiftUs);
    if (path.haveLast) {
        const int64_t jump = us - path.expectedUs;
        if (jump > kMaxJumpUs || jump < -kMaxJumpUs) {
            path.shiftUs -= jump;
            log(kLogWarning, "The timestamps of stream " + std::to_string(path.inIndex) + " of \"" +
                                 req_.input.FileName + "\" jump by " + std::to_string(jump / AV_TIME_BASE) +
                                 " s; the stream is continued without the gap.");
        }
    }
    if (path.shiftUs != 0) {
        const int64_t shift = av_rescale_q(path.shiftUs, AV_TIME_BASE_Q, tb);
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts = sat_add(pkt->pts, shift);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts = sat_add(pkt->dts, shift);
    }
    path.haveLast = true;
    path.expectedUs = std::max(path.expectedUs, sat_add(sat_add(sourceUs, path.shiftUs), durUs));
}

// Packets come in decoding order: once one decodes at or after the trim's end, no later one
// shows before it. Presentation times alone may still go back by a few pictures.
bool Transcoder::pastTrimEnd(StreamPath& path, const AVPacket* pkt)
{
    if (path.pastTrimEnd)
        return true;
    const bool haveDts = pkt->dts != AV_NOPTS_VALUE;
    const int64_t ts = haveDts ? pkt->dts : pkt->pts;
    if (ts == AV_NOPTS_VALUE)
        return false;
    const int64_t us =
        av_rescale_q(ts, path.inStream->time_base, AV_TIME_BASE_Q) - sat_add(startUs_, trimStartUs_);
    path.pastTrimEnd = us >= sat_add(trimLengthUs_, haveDts ? 0 : AV_TIME_BASE);
    return path.pastTrimEnd;
}

bool Transcoder::everyStreamPastTrimEnd() const
{
    if (video_.inIndex >= 0 && !video_.pastTrimEnd)
        return false;
    if (audio_.inIndex >= 0 && !audio_.pastTrimEnd)
        return false;
    for (const auto& extra : moreAudio_) {
        if (!extra->path.pastTrimEnd)
            return false;
    }
    return true;
}

} // namespace zemlo::media::transcoding
