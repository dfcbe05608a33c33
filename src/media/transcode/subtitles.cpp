#include "media/transcode/conversion.h"

// Subtitle streams: copied, or decoded and encoded again, as the demultiplexer reads them.

namespace zemlo::media::transcoding {

bool Transcoder::setUpSubtitle(SubtitlePath& path)
{
    const AVStream* in = path.inStream;
    path.startPts = av_rescale_q(startUs_, AV_TIME_BASE_Q, in->time_base);
    AVStream* st = avformat_new_stream(outCtx_.get(), nullptr);
    if (!st)
        return fail("Cannot add a stream to the output.");
    path.outStream = st;
    const AVCodec* encoder = path.plan.encoder;
    if (!encoder) {
        const int ret = avcodec_parameters_copy(st->codecpar, in->codecpar);
        if (ret < 0)
            return fail("Cannot copy subtitle stream " + std::to_string(in->index) + ": " + avErrorText(ret));
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
        return true;
    }
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder)
        return fail(std::string("No decoder for the ") + avcodec_get_name(in->codecpar->codec_id) +
                    " subtitles of \"" + req_.input.FileName + "\".");
    path.dec.reset(avcodec_alloc_context3(decoder));
    AVCodecContext* dec = path.dec.get();
    avcodec_parameters_to_context(dec, in->codecpar);
    dec->pkt_timebase = in->time_base;
    int ret = avcodec_open2(dec, decoder, nullptr);
    if (ret < 0)
        return fail(std::string("Cannot open the ") + decoder->name + " decoder: " + avErrorText(ret));
    path.enc.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* enc = path.enc.get();
    enc->time_base = AV_TIME_BASE_Q;
    if (plan_.video) {
        enc->width = plan_.video->width;
        enc->height = plan_.video->height;
    }
    // The text encoders take the styles the decoder describes its events with.
    if (dec->subtitle_header && dec->subtitle_header_size > 0) {
        enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(size_t(dec->subtitle_header_size) + 1));
        if (!enc->subtitle_header)
            return fail("Out of memory.");
        std::memcpy(enc->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
        enc->subtitle_header_size = dec->subtitle_header_size;
    }
    if (outCtx_ && (format_->flags & AVFMT_GLOBALHEADER))
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ret = avcodec_open2(enc, encoder, nullptr);
    if (ret < 0)
        return fail(std::string("Cannot open the subtitle encoder \"") + encoder->name + "\": " + avErrorText(ret));
    ret = avcodec_parameters_from_context(st->codecpar, enc);
    if (ret < 0)
        return fail("Cannot set up the subtitle stream: " + avErrorText(ret));
    st->time_base = enc->time_base;
    return true;
}

// Runs on the demultiplexing stage: the packet goes to the multiplexing stage copied or in
// the new format. False when the conversion is broken off.
bool Transcoder::passSubtitle(SubtitlePath& path, AVPacket* pkt)
{
    const AVRational inTb = path.inStream->time_base;
    if (!path.enc) {
        if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE)
            return true;
        // Measured from the trim's start: what ends before it or starts after its end is left
        // out, what straddles an edge is cut to it.
        const int64_t trimTicks = av_rescale_q(trimStartUs_, AV_TIME_BASE_Q, inTb);
        int64_t pts = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) - path.startPts - trimTicks;
        if (pts < 0) {
            if (!trimming() || pkt->duration <= 0 || pts + pkt->duration <= 0)
                return true; // shown before the output begins
            pkt->duration += pts;
            pts = 0;
        }
        if (trimLengthUs_ > 0) {
            const int64_t endTicks = av_rescale_q(trimLengthUs_, AV_TIME_BASE_Q, inTb);
            if (pts >= endTicks)
                return true;
            if (pkt->duration > 0)
                pkt->duration = std::min(pkt->duration, endTicks - pts);
        }
        pkt->pts = pts;
        pkt->dts = pts;
        pkt->pos = -1;
        av_packet_rescale_ts(pkt, inTb, path.outTimeBase);
        pkt->stream_index = path.outIndex;
        PacketPtr item = makePacket();
        av_packet_move_ref(item.get(), pkt);
        return muxQueue_.push(std::move(item));
    }
    AVSubtitle sub{};
    int got = 0;
    int ret = avcodec_decode_subtitle2(path.dec.get(), &sub, &got, pkt);
    av_packet_unref(pkt);
    if (ret < 0) {
        log(kLogWarning, "A damaged subtitle of stream " + std::to_string(path.inStream->index) +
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
    pts += av_rescale_q(sub.start_display_time, {1, 1000}, AV_TIME_BASE_Q) - startUs_ - trimStartUs_;
    // Cut to the trim as the other streams are; a subtitle of unknown length (0) is kept whole
    // when it starts inside.
    int64_t shownUs = (int64_t(sub.end_display_time) - int64_t(sub.start_display_time)) * 1000;
    if (pts < 0 && shownUs > 0) {
        shownUs += pts;
        pts = shownUs > 0 ? 0 : pts;
    }
    if (trimLengthUs_ > 0 && shownUs > 0)
        shownUs = std::min(shownUs, trimLengthUs_ - pts);
    if (pts < 0 || (trimLengthUs_ > 0 && pts >= trimLengthUs_) || shownUs < 0) {
        avsubtitle_free(&sub);
        return true;
    }
    sub.end_display_time = uint32_t(shownUs / 1000);
    sub.start_display_time = 0;
    sub.pts = pts;
    std::vector<uint8_t> buffer(kSubtitleBufferBytes);
    ret = avcodec_encode_subtitle(path.enc.get(), buffer.data(), int(buffer.size()), &sub);
    const uint32_t shownMs = sub.end_display_time;
    avsubtitle_free(&sub);
    if (ret < 0) {
        log(kLogWarning, "A subtitle of stream " + std::to_string(path.inStream->index) +
                             " could not be converted and was left out: " + avErrorText(ret));
        return true;
    }
    PacketPtr item = makePacket();
    if (av_new_packet(item.get(), ret) < 0)
        return fail("Out of memory.");
    std::memcpy(item->data, buffer.data(), size_t(ret));
    item->pts = item->dts = av_rescale_q(pts, AV_TIME_BASE_Q, path.outTimeBase);
    item->duration = av_rescale_q(shownMs, {1, 1000}, path.outTimeBase);
    item->stream_index = path.outIndex;
    return muxQueue_.push(std::move(item));
}

SubtitlePath* Transcoder::subtitleOf(int inIndex) const
{
    for (const auto& subtitle : subtitles_) {
        if (subtitle->plan.sourceIndex == inIndex)
            return subtitle.get();
    }
    return nullptr;
}

} // namespace zemlo::media::transcoding
