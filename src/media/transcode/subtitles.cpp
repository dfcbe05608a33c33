/*
 * Carries the source's subtitle streams into the output. add() makes one Track per source stream
 * and opens a decoder and an encoder only when the plan names an encoder. setOutput() must then
 * give each track its output stream index and time base before run(). run() takes packets from the
 * input queue, drops those of streams without a track, and either copies them with shifted and
 * trimmed timestamps or decodes and re-encodes them; it then pushes an empty packet to mark the
 * end.
 */
#include "media/transcode/subtitles.h"

#include <algorithm>
#include <cstring>

namespace zemlo::media::transcoding {

// Room for one encoded subtitle event.
constexpr size_t kSubtitleBufferBytes = 1 << 16;

bool SubtitleStage::add(const SubtitlePlan& plan, const AVStream& source, const VideoPlan* video, bool globalHeader)
{
    auto track = std::make_unique<Track>();
    track->source = &source;
    track->sourceIndex = source.index;
    track->sourceTimeBase = source.time_base;
    // The source's start time in the stream's ticks, subtracted from every copied timestamp.
    track->startPts = av_rescale_q(timing_.startUs, AV_TIME_BASE_Q, source.time_base);
    if (plan.encoder && !openCodecs(*track, *plan.encoder, video, globalHeader))
        return false;
    tracks_.push_back(std::move(track));
    return true;
}

bool SubtitleStage::openCodecs(Track& track, const AVCodec& encoder, const VideoPlan* video, bool globalHeader)
{
    const AVStream& in = *track.source;
    const AVCodec* decoder = avcodec_find_decoder(in.codecpar->codec_id);
    if (!decoder)
        return control_.fail(std::string("No decoder for the ") + avcodec_get_name(in.codecpar->codec_id) +
                             " subtitles of \"" + fileName_ + "\".");
    track.dec.reset(avcodec_alloc_context3(decoder));
    AVCodecContext* dec = track.dec.get();
    avcodec_parameters_to_context(dec, in.codecpar);
    dec->pkt_timebase = in.time_base;
    int ret = avcodec_open2(dec, decoder, nullptr);
    if (ret < 0)
        return control_.fail(std::string("Cannot open the ") + decoder->name + " decoder: " + avErrorText(ret));
    track.enc.reset(avcodec_alloc_context3(&encoder));
    AVCodecContext* enc = track.enc.get();
    enc->time_base = AV_TIME_BASE_Q;
    if (video) {
        enc->width = video->width;
        enc->height = video->height;
    }
    // The text encoders take the styles the decoder describes its events with.
    if (dec->subtitle_header && dec->subtitle_header_size > 0) {
        // Allocating one byte more with av_mallocz keeps the copied header zero-terminated.
        enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(size_t(dec->subtitle_header_size) + 1));
        if (!enc->subtitle_header)
            return control_.fail("Out of memory.");
        std::memcpy(enc->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
        enc->subtitle_header_size = dec->subtitle_header_size;
    }
    if (globalHeader)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ret = avcodec_open2(enc, &encoder, nullptr);
    if (ret < 0)
        return control_.fail(std::string("Cannot open the subtitle encoder \"") + encoder.name +
                             "\": " + avErrorText(ret));
    return true;
}

SubtitleStage::Track* SubtitleStage::trackOf(int sourceIndex) const
{
    for (const auto& track : tracks_) {
        if (track->sourceIndex == sourceIndex)
            return track.get();
    }
    return nullptr;
}

const AVCodecContext* SubtitleStage::encoderOf(int sourceIndex) const
{
    const Track* track = trackOf(sourceIndex);
    return track ? track->enc.get() : nullptr;
}

void SubtitleStage::setOutput(int sourceIndex, int streamIndex, AVRational timeBase)
{
    if (Track* track = trackOf(sourceIndex)) {
        track->outIndex = streamIndex;
        track->outTimeBase = timeBase;
    }
}

void SubtitleStage::run(StageQueue<PacketPtr>& in, StageQueue<PacketPtr>& out)
{
    for (;;) {
        std::optional<PacketPtr> pkt = control_.next(in);
        if (!pkt)
            break;
        // Packets of streams with no track are dropped. A false from pass ends the loop, and the
        // end marker is still pushed.
        Track* track = trackOf((*pkt)->stream_index);
        if (track && !pass(*track, pkt->get(), out))
            break;
    }
    // An empty packet tells the next stage that the subtitles have ended.
    out.push(PacketPtr{});
}

// False when the conversion is broken off.
bool SubtitleStage::pass(Track& track, AVPacket* pkt, StageQueue<PacketPtr>& out)
{
    return track.enc ? convert(track, pkt, out) : copy(track, pkt, out);
}

// Measured from the trim's start: what ends before it or starts after its end is left out, what
// straddles an edge is cut to it.
bool SubtitleStage::copy(Track& track, AVPacket* pkt, StageQueue<PacketPtr>& out)
{
    // A packet with no timestamp at all cannot be placed, so it is dropped.
    if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE)
        return true;
    const AVRational inTb = track.sourceTimeBase;
    const int64_t trimTicks = av_rescale_q(timing_.trimStartUs, AV_TIME_BASE_Q, inTb);
    int64_t pts = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) - track.startPts - trimTicks;
    // Example: with time base 1/1000 and a trim start of 10 s, a packet at 9500 lasting 2000 gets
    // pts -500, so it is kept with duration 1500 from 0. Without a trim, anything before the
    // source's start is dropped.
    if (pts < 0) {
        if (!timing_.trimming() || pkt->duration <= 0 || pts + pkt->duration <= 0)
            return true; // shown before the output begins
        pkt->duration += pts;
        pts = 0;
    }
    if (timing_.trimLengthUs > 0) {
        const int64_t endTicks = av_rescale_q(timing_.trimLengthUs, AV_TIME_BASE_Q, inTb);
        if (pts >= endTicks)
            return true;
        // The duration is cut so that it reaches no further than the trim's end; a duration of 0
        // or less is left as is.
        if (pkt->duration > 0)
            pkt->duration = std::min(pkt->duration, endTicks - pts);
    }
    pkt->pts = pts;
    pkt->dts = pts;
    pkt->pos = -1;
    av_packet_rescale_ts(pkt, inTb, track.outTimeBase);
    pkt->stream_index = track.outIndex;
    PacketPtr item = makePacket();
    // The packet's data moves into a new packet, leaving pkt empty.
    av_packet_move_ref(item.get(), pkt);
    return out.push(std::move(item));
}

bool SubtitleStage::convert(Track& track, AVPacket* pkt, StageQueue<PacketPtr>& out)
{
    const int sourceIndex = track.sourceIndex;
    AVSubtitle sub{};
    int got = 0;
    int ret = avcodec_decode_subtitle2(track.dec.get(), &sub, &got, pkt);
    // The decoder has already read the packet, so its data is released at once on every path.
    av_packet_unref(pkt);
    if (ret < 0) {
        control_.log(kLogWarning, "A damaged subtitle of stream " + std::to_string(sourceIndex) +
                                      " was skipped: " + avErrorText(ret));
        return true;
    }
    if (!got)
        return true;
    // As the encoders want it: the start in pts, shown from 0 for end_display_time ms.
    int64_t pts = sub.pts;
    if (pts == AV_NOPTS_VALUE) {
        avsubtitle_free(&sub);
        return true;
    }
    const int64_t lengthUs = timing_.trimLengthUs;
    // Moves the start onto the trim's timeline in microseconds. Example: source start 0, trim
    // start 10 s, sub.pts 9.5 s and display from 0 to 2000 ms give pts -500000 and shownUs
    // 2000000.
    pts += av_rescale_q(sub.start_display_time, {1, 1000}, AV_TIME_BASE_Q) - timing_.startUs - timing_.trimStartUs;
    // Cut to the trim as the other streams are; a subtitle of unknown length (0) is kept whole
    // when it starts inside.
    int64_t shownUs = (int64_t(sub.end_display_time) - int64_t(sub.start_display_time)) * 1000;
    // Continuing the example, shownUs becomes 1500000 and pts becomes 0. A subtitle that ends
    // before the trim keeps its negative pts and is dropped below.
    if (pts < 0 && shownUs > 0) {
        shownUs += pts;
        pts = shownUs > 0 ? 0 : pts;
    }
    // With a trim length, the display is cut at the trim's end; for example, a 5 s length and a
    // pts of 4 s leave at most 1 s.
    if (lengthUs > 0 && shownUs > 0)
        shownUs = std::min(shownUs, lengthUs - pts);
    if (pts < 0 || (lengthUs > 0 && pts >= lengthUs) || shownUs < 0) {
        avsubtitle_free(&sub);
        return true;
    }
    sub.end_display_time = uint32_t(shownUs / 1000);
    sub.start_display_time = 0;
    sub.pts = pts;
    // A fresh buffer of the fixed size for each event; avcodec_encode_subtitle returns how many
    // bytes it wrote.
    std::vector<uint8_t> buffer(kSubtitleBufferBytes);
    ret = avcodec_encode_subtitle(track.enc.get(), buffer.data(), int(buffer.size()), &sub);
    // Kept before the subtitle is freed, for use as the packet's duration.
    const uint32_t shownMs = sub.end_display_time;
    avsubtitle_free(&sub);
    if (ret < 0) {
        control_.log(kLogWarning, "A subtitle of stream " + std::to_string(sourceIndex) +
                                      " could not be converted and was left out: " + avErrorText(ret));
        return true;
    }
    PacketPtr item = makePacket();
    if (av_new_packet(item.get(), ret) < 0)
        return control_.fail("Out of memory.");
    std::memcpy(item->data, buffer.data(), size_t(ret));
    // The packet goes out in the output time base set by setOutput, with its duration taken from
    // the cut display time in milliseconds.
    item->pts = item->dts = av_rescale_q(pts, AV_TIME_BASE_Q, track.outTimeBase);
    item->duration = av_rescale_q(shownMs, {1, 1000}, track.outTimeBase);
    item->stream_index = track.outIndex;
    return out.push(std::move(item));
}

} // namespace zemlo::media::transcoding
