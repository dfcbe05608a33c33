#include "media/transcode/conversion.h"

// The multiplexing stage, the output's streams and header, the cover picture and the end of the file.

namespace zemlo::media::transcoding {

bool Transcoder::openStreams()
{
    if (amrBridge_ && !openAmrBridge())
        return false;
    if (!amrBridge_) {
        if (!temp_.reserve(finalPath_, &error_))
            return false;
        AVFormatContext* oc = nullptr;
        const int ret = avformat_alloc_output_context2(&oc, format_, nullptr, temp_.tempPath().c_str());
        if (ret < 0 || !oc)
            return fail("Cannot set up the " + std::string(format_->name) + " output: " + avErrorText(ret));
        outCtx_.reset(oc);
    }
    if (plan_.video && !(openDecoder(video_) && setUpVideo()))
        return false;
    if (plan_.audio && !(openDecoder(audio_) && setUpAudio(audio_, *plan_.audio)))
        return false;
    for (const auto& extra : moreAudio_) {
        if (!(openDecoder(extra->path) && setUpAudio(extra->path, extra->plan)))
            return false;
    }
    for (const auto& subtitle : subtitles_) {
        if (!setUpSubtitle(*subtitle))
            return false;
    }
    if (plan_.cover && !setUpCover(*plan_.cover))
        return false;
    keepSourceDescription();
    return true;
}

// The source's picture packet is copied as it is; the demuxer read it with the header.
bool Transcoder::setUpCover(const CoverPlan& cover)
{
    const AVStream* in = in_->streams[cover.sourceIndex];
    if (cover.way == CoverWay::PictureComment) {
        const std::string comment = pictureComment(*in->codecpar, in->attached_pic);
        if (!comment.empty())
            av_dict_set(&outCtx_->metadata, "METADATA_BLOCK_PICTURE", comment.c_str(), 0);
        return true;
    }
    AVStream* st = avformat_new_stream(outCtx_.get(), nullptr);
    if (!st)
        return fail("Cannot add a stream to the output.");
    const int ret = avcodec_parameters_copy(st->codecpar, in->codecpar);
    if (ret < 0)
        return fail("Cannot copy the cover picture: " + avErrorText(ret));
    st->codecpar->codec_tag = 0;
    st->time_base = in->time_base;
    st->disposition = AV_DISPOSITION_ATTACHED_PIC;
    // The picture's kind ("Cover (front)") and description.
    for (const char* key : {"comment", "title"}) {
        if (const AVDictionaryEntry* tag = av_dict_get(in->metadata, key, nullptr, 0))
            av_dict_set(&st->metadata, key, tag->value, 0);
    }
    coverStream_ = st;
    return true;
}

// Right after the header: the MP3 and FLAC muxers hold the sound back until the pictures came.
bool Transcoder::writeCover()
{
    if (!coverStream_)
        return true;
    PacketPtr pkt = makePacket();
    const int ret = av_packet_ref(pkt.get(), &in_->streams[plan_.cover->sourceIndex]->attached_pic);
    if (ret < 0)
        return fail("Cannot copy the cover picture: " + avErrorText(ret));
    pkt->stream_index = coverStream_->index;
    pkt->pts = pkt->dts = 0;
    pkt->duration = 0;
    pkt->pos = -1;
    const int written = av_write_frame(outCtx_.get(), pkt.get());
    if (written < 0)
        return failWrite(written, "Cannot write the cover picture to ");
    return true;
}

bool Transcoder::addOutputStream(StreamPath& path, AVRational frameRate)
{
    if (!outCtx_)
        return true;
    AVStream* st = avformat_new_stream(outCtx_.get(), nullptr);
    if (!st)
        return fail("Cannot add a stream to the output.");
    const AVCodecContext* enc = path.enc.get();
    avcodec_parameters_from_context(st->codecpar, enc);
    st->time_base = enc->time_base;
    if (frameRate.num > 0) {
        st->avg_frame_rate = frameRate;
        st->r_frame_rate = frameRate;
        st->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
    if (&path == &video_ && plan_.video->codecTag)
        st->codecpar->codec_tag = plan_.video->codecTag;
    if (&path == &video_)
        addHdrDescription(*st, *plan_.video);
    path.outStream = st;
    return true;
}

// Containers that describe HDR (Matroska, WebM) take it from the stream.
void Transcoder::addHdrDescription(AVStream& st, const VideoPlan& plan)
{
    if (plan.masteringDisplay) {
        if (uint8_t* data = av_stream_new_side_data(&st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                                                    sizeof *plan.masteringDisplay))
            std::memcpy(data, &*plan.masteringDisplay, sizeof *plan.masteringDisplay);
    }
    if (plan.contentLight) {
        if (uint8_t* data =
                av_stream_new_side_data(&st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof *plan.contentLight))
            std::memcpy(data, &*plan.contentLight, sizeof *plan.contentLight);
    }
}

bool Transcoder::openMuxer()
{
    if (!outCtx_)
        return true;
    AVFormatContext* oc = outCtx_.get();
    if (!(format_->flags & AVFMT_NOFILE)) {
        const std::string url = "file:" + temp_.tempPath();
        // Writes look at the stop too: finishing a large file can take a while.
        oc->interrupt_callback = {&Transcoder::interruptCallback, this};
        const int ret = avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
        if (ret < 0)
            return fail("Cannot write " + describeWriteError(finalPath_, AVUNERROR(ret)));
    }
    const MuxPlan& mux = plan_.mux;
    AVDictionary* opts = nullptr;
    if (mux.packetSize > 0)
        av_dict_set_int(&opts, "packetsize", mux.packetSize, 0);
    if (mux.muxRate > 0)
        av_dict_set_int(&opts, "muxrate", mux.muxRate, 0);
    if (mux.preloadSeconds > 0)
        av_dict_set_int(&opts, "preload", int64_t(mux.preloadSeconds * AV_TIME_BASE), 0);
    if (mux.maxDelayUs > 0)
        oc->max_delay = mux.maxDelayUs;
    const int ret = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return failWrite(ret, "Cannot start the " + std::string(format_->name) + " file ");
    return writeCover();
}

bool Transcoder::failWrite(int ret, const std::string& what)
{
    int err = AVUNERROR(ret);
    if (outCtx_ && outCtx_->pb && outCtx_->pb->error < 0)
        err = AVUNERROR(outCtx_->pb->error);
    if (err == ENOSPC || err == EDQUOT || err == EACCES || err == EROFS || err == EIO ||
        err == EFBIG)
        return fail("Cannot write " + describeWriteError(finalPath_, err));
    // The disk took everything so far: the muxer refused what the source gave it.
    return fail("Cannot convert \"" + req_.input.FileName + "\": its data cannot be written as " +
                format_->name + " (" + what + "the output: " + avErrorText(ret) + ").");
}

// True when every encoding stage delivered all it had.
bool Transcoder::muxStage(int encoders)
{
    int ended = 0;
    while (ended < encoders) {
        waitWhilePaused();
        if (stopRequested())
            return false;
        std::optional<PacketPtr> item;
        const auto got = muxQueue_.popFor(kPollInterval, &item);
        if (got == StageQueue<PacketPtr>::Wait::Ended)
            return false;
        if (got == StageQueue<PacketPtr>::Wait::Item) {
            if (!*item)
                ++ended; // a stage's end
            else if (!writePacket(item->get()))
                return false;
        }
        maybeReportProgress();
    }
    return true;
}

bool Transcoder::writePacket(AVPacket* pkt)
{
    StreamPath* path = nullptr;
    for (StreamPath* candidate : streamPaths()) {
        if (candidate->outStream && pkt->stream_index == candidate->outIndex)
            path = candidate;
    }
    const int64_t endTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : pkt->dts;
    if (path && endTs != AV_NOPTS_VALUE) // subtitles say nothing about progress
        path->lastOutUs = std::max(path->lastOutUs.load(),
                                   av_rescale_q(endTs, path->outStream->time_base, AV_TIME_BASE_Q));
    const int ret = av_interleaved_write_frame(outCtx_.get(), pkt);
    if (ret < 0)
        return failWrite(ret, "Cannot write ");
    // Some muxers leave a failed write to the I/O context; stop at once, not at the end.
    if (outCtx_->pb && outCtx_->pb->error < 0)
        return failWrite(outCtx_->pb->error, "Cannot write ");
    wroteSomething_ = true;
    return true;
}

bool Transcoder::finishFile()
{
    // Sound encoders take frames of up to about this long.
    static constexpr int64_t kLongestSoundFrameUs = AV_TIME_BASE / 10;
    if (!wroteSomething_ && trimLengthUs_ > 0 && trimLengthUs_ < kLongestSoundFrameUs)
        return fail("Nothing of \"" + req_.input.FileName + "\" was converted: the " + shortSecondsText(trimLengthUs_) +
                    " to convert are shorter than one sound frame of the output. Give a longer length.");
    if (!wroteSomething_ && trimStartUs_ > 0)
        return fail("Nothing of \"" + req_.input.FileName + "\" could be decoded after " +
                    secondsText(trimStartUs_) + ".");
    if (!wroteSomething_)
        return fail("Nothing could be decoded from \"" + req_.input.FileName + "\".");
    if (!checkSourceComplete() || stopRequested())
        return false;
    if (outCtx_) {
        int ret = av_write_trailer(outCtx_.get());
        if (ret < 0)
            return failWrite(ret, "Cannot finish ");
        if (outCtx_->pb) {
            avio_flush(outCtx_->pb);
            if (outCtx_->pb->error < 0)
                return failWrite(outCtx_->pb->error, "Cannot write ");
            knownBytes_ = avio_tell(outCtx_->pb);
            ret = avio_closep(&outCtx_->pb);
            if (ret < 0)
                return failWrite(ret, "Cannot write ");
        }
    }
    if (amr_) {
        if (!amr_->finish())
            return failAmr();
        knownBytes_ = amr_->byteCount();
    }
    reportProgress();
    // A stop up to the moment the file is moved into place still leaves nothing behind.
    if (!temp_.commit(&error_, req_.mayReplace, [this] { return stopRequested(); }))
        return false;
    if (temp_.finalPath() != finalPath_)
        log(kLogWarning, "\"" + finalPath_ + "\" appeared during the conversion; the output is \"" +
                             temp_.finalPath() + "\".");
    return true;
}

void Transcoder::closeOutput()
{
    if (outCtx_ && outCtx_->pb && !(format_->flags & AVFMT_NOFILE))
        avio_closep(&outCtx_->pb);
}

} // namespace zemlo::media::transcoding
