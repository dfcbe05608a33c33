#include "media/measured_length.h"

#include "media/ffmpeg_util.h"

#include <algorithm>
#include <limits>

namespace zemlo::media {

namespace {

using Clock = std::chrono::steady_clock;

// As the converter does, a jump in a stream's clock by more than this is closed up rather than
// counted: a damaged file must not measure hours.
constexpr int64_t kMaxJumpUs = 60 * int64_t(AV_TIME_BASE);

struct StreamSpan {
    bool seen = false;
    int64_t firstUs = 0;   // where the stream begins
    int64_t closedUs = 0;  // length of the parts before the last jump
    int64_t partStartUs = 0;
    int64_t partEndUs = 0;
    int64_t lastUs = 0;    // decoding time of the last packet, to see jumps
    int64_t untimedUs = 0; // packets without a time (raw H.264) count by their durations

    bool any() const { return seen || untimedUs > 0; }
    int64_t begin() const { return seen ? firstUs : 0; }

    void add(int64_t decodeUs, int64_t shownUs, int64_t durationUs)
    {
        if (!seen) {
            seen = true;
            firstUs = partStartUs = shownUs;
            partEndUs = shownUs + durationUs;
            lastUs = decodeUs;
            return;
        }
        const int64_t jump = decodeUs - lastUs;
        lastUs = decodeUs;
        if (jump > kMaxJumpUs || jump < -kMaxJumpUs) {
            closedUs += partEndUs - partStartUs;
            partStartUs = shownUs;
            partEndUs = shownUs + durationUs;
            return;
        }
        partStartUs = std::min(partStartUs, shownUs);
        partEndUs = std::max(partEndUs, shownUs + durationUs);
    }
    int64_t lengthUs() const { return seen ? closedUs + (partEndUs - partStartUs) : untimedUs; }
};

struct Deadline {
    const std::function<bool()>* stop;
    Clock::time_point end;
    bool reached() const { return (*stop && (*stop)()) || Clock::now() >= end; }
};

int interruptAtDeadline(void* opaque)
{
    return static_cast<const Deadline*>(opaque)->reached() ? 1 : 0;
}

MeasuredLength readToEnd(AVFormatContext* fmt, const Deadline& deadline)
{
    MeasuredLength result;
    std::vector<StreamSpan> spans(fmt->nb_streams);
    PacketPtr pkt = makePacket();
    for (;;) {
        if (deadline.reached())
            return result;
        const int ret = av_read_frame(fmt, pkt.get());
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret < 0) {
            if (ret != AVERROR_EOF && deadline.reached())
                return result;
            break; // the end, or a damaged tail the converter stops at as well
        }
        const unsigned index = unsigned(pkt->stream_index);
        if (index >= spans.size()) {
            spans.resize(fmt->nb_streams); // a stream that appeared on the way
            if (index >= spans.size()) {
                av_packet_unref(pkt.get());
                continue;
            }
        }
        const AVStream* st = fmt->streams[index];
        const int64_t decodeTs = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        const int64_t shownTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const AVRational tb = st->time_base;
        const int64_t durationUs = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q) : 0;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            // a cover lasts no time
        } else if (decodeTs != AV_NOPTS_VALUE)
            spans[index].add(av_rescale_q(decodeTs, tb, AV_TIME_BASE_Q), av_rescale_q(shownTs, tb, AV_TIME_BASE_Q),
                             durationUs);
        else
            spans[index].untimedUs += durationUs;
        av_packet_unref(pkt.get());
    }

    int64_t firstUs = std::numeric_limits<int64_t>::max();
    int64_t endUs = std::numeric_limits<int64_t>::min();
    for (const StreamSpan& span : spans) {
        result.streamsUs.push_back(span.any() ? span.lengthUs() : -1);
        if (!span.any())
            continue;
        firstUs = std::min(firstUs, span.begin());
        endUs = std::max(endUs, span.begin() + span.lengthUs());
    }
    if (endUs > firstUs)
        result.durationUs = endUs - firstUs;
    return result;
}

} // namespace

bool lengthNeedsMeasuring(const AVFormatContext* fmt)
{
    return fmt->duration == AV_NOPTS_VALUE || fmt->duration <= 0 ||
           fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

MeasuredLength measureLength(AVFormatContext* fmt, const std::function<bool()>& stop, std::chrono::milliseconds budget)
{
    const Deadline deadline{&stop, Clock::now() + budget};
    const AVIOInterruptCB saved = fmt->interrupt_callback;
    fmt->interrupt_callback = {&interruptAtDeadline, const_cast<Deadline*>(&deadline)};
    MeasuredLength result = readToEnd(fmt, deadline);
    fmt->interrupt_callback = saved;
    return result;
}

MeasuredLength measureFileLength(const std::string& path, const AVInputFormat* format,
                                 const std::function<bool()>& stop, std::chrono::milliseconds budget)
{
    const Deadline deadline{&stop, Clock::now() + budget};
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return {};
    raw->interrupt_callback = {&interruptAtDeadline, const_cast<Deadline*>(&deadline)};
    // Always the file protocol, as everywhere a source is opened.
    const std::string url = "file:" + path;
    if (avformat_open_input(&raw, url.c_str(), format, nullptr) < 0)
        return {};
    InputFormatPtr fmt(raw);
    // Frame durations of raw streams come from the parameters found here, as in the converter.
    std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
    for (AVDictionary*& o : options)
        av_dict_set(&o, "threads", "1", 0);
    const int ret = avformat_find_stream_info(fmt.get(), options.empty() ? nullptr : options.data());
    for (AVDictionary*& o : options)
        av_dict_free(&o);
    if (ret < 0)
        return {};
    return readToEnd(fmt.get(), deadline);
}

} // namespace zemlo::media
