#include "media/transcode/source_input.h"

#include <algorithm>

// The source input's stage: reads the source, repairs timestamps, hands packets on.

namespace zemlo::media::transcoding {

void SourceInput::run()
{
    PacketPtr pkt = makePacket();
    for (;;) {
        control_.waitWhilePaused();
        if (control_.stopRequested())
            break;
        const int ret = av_read_frame(in_.get(), pkt.get());
        if (ret == AVERROR_EOF || ret == AVERROR_EXIT)
            break;
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret < 0) {
            // A damaged tail ends the input; what came before is still converted.
            control_.log(kLogWarning, "Reading \"" + req_.input.FileName + "\" stopped early: " + avErrorText(ret));
            break;
        }
        const int index = pkt->stream_index;
        Route* route = index >= 0 && size_t(index) < routes_.size() ? &routes_[size_t(index)] : nullptr;
        if (!route || !route->queue) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (route->decoded) {
            followTimestamps(index, *route, pkt.get());
            if (timing_.trimLengthUs > 0 && pastTrimEnd(*route, pkt.get())) {
                av_packet_unref(pkt.get());
                if (everyStreamPastTrimEnd())
                    break; // the rest of the source is not wanted
                continue;
            }
        }
        PacketPtr item = makePacket();
        av_packet_move_ref(item.get(), pkt.get());
        if (!route->queue->push(std::move(item)))
            break;
    }
    closeQueues();
}

void SourceInput::closeQueues()
{
    for (const Route& route : routes_) {
        if (route.queue)
            route.queue->close();
    }
}

// Notes how far into the source the data goes, and closes timestamp jumps of more than
// kMaxJumpUs within a stream, of the decoding times and of a presentation time from its
// decoding time: a damaged or spliced file whose clock leaps by hours would otherwise become
// hours of repeated pictures. Past a jump the stream continues where it was.
void SourceInput::followTimestamps(int inIndex, Route& route, AVPacket* pkt)
{
    // Per stream, so a gap in one stream cannot shift the others; the margin is wide because a
    // real gap in one stream only (a stalled camera) is then closed too and the streams drift
    // apart by its length.
    static constexpr int64_t kMaxJumpUs = 60 * int64_t(AV_TIME_BASE);
    const AVRational tb = in_->streams[inIndex]->time_base;
    if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE) {
        // A picture is shown a few frames after it is decoded, never hours: such a time is
        // damage, and the decoder makes a better one from the decoding time.
        const int64_t leadUs = av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) - av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        if (leadUs > kMaxJumpUs || leadUs < -kMaxJumpUs) {
            control_.log(kLogWarning, "A packet of stream " + std::to_string(inIndex) + " of \"" + req_.input.FileName +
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
    reachedUs_ = std::max(reachedUs_, satAdd(shown, durUs) - timing_.startUs);

    const int64_t us = satAdd(sourceUs, route.shiftUs);
    if (route.haveLast) {
        const int64_t jump = us - route.expectedUs;
        if (jump > kMaxJumpUs || jump < -kMaxJumpUs) {
            route.shiftUs -= jump;
            control_.log(kLogWarning, "The timestamps of stream " + std::to_string(inIndex) + " of \"" +
                                          req_.input.FileName + "\" jump by " + std::to_string(jump / AV_TIME_BASE) +
                                          " s; the stream is continued without the gap.");
        }
    }
    if (route.shiftUs != 0) {
        const int64_t shift = av_rescale_q(route.shiftUs, AV_TIME_BASE_Q, tb);
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts = satAdd(pkt->pts, shift);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts = satAdd(pkt->dts, shift);
    }
    route.haveLast = true;
    route.expectedUs = std::max(route.expectedUs, satAdd(satAdd(sourceUs, route.shiftUs), durUs));
}

// Packets come in decoding order: once one decodes at or after the trim's end, no later one
// shows before it. Presentation times alone may still go back by a few pictures.
bool SourceInput::pastTrimEnd(Route& route, const AVPacket* pkt) const
{
    if (route.pastTrimEnd)
        return true;
    const bool haveDts = pkt->dts != AV_NOPTS_VALUE;
    const int64_t ts = haveDts ? pkt->dts : pkt->pts;
    if (ts == AV_NOPTS_VALUE)
        return false;
    const int64_t us = av_rescale_q(ts, in_->streams[pkt->stream_index]->time_base, AV_TIME_BASE_Q) -
                       satAdd(timing_.startUs, timing_.trimStartUs);
    route.pastTrimEnd = us >= satAdd(timing_.trimLengthUs, haveDts ? 0 : AV_TIME_BASE);
    return route.pastTrimEnd;
}

bool SourceInput::everyStreamPastTrimEnd() const
{
    return std::all_of(routes_.begin(), routes_.end(),
                       [](const Route& route) { return !route.decoded || route.pastTrimEnd; });
}

} // namespace zemlo::media::transcoding
