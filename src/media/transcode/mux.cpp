/*
 * Builds the output file at a temporary path with libavformat and writes every stage's packets
 * into it. create() allocates the output context, and the add methods then create its streams,
 * recording each encoded or copied one with its source and role in streams_ for progress and for
 * the kept description. open() opens the file, writes the header with the plan's muxing options
 * and then the cover packet; write() takes packets until finish() writes the trailer and closes
 * the file. close() only releases the I/O when the run is abandoned, and write failures go through
 * failWrite, which tells disk trouble apart from data the muxer refused.
 */
#include "media/transcode/mux.h"

#include "media/cover_art.h"
#include "media/temp_output.h"

#include <cerrno>
#include <cstring>

namespace zemlo::media::transcoding {

bool Muxer::create(const std::string& tempPath)
{
    tempPath_ = tempPath;
    AVFormatContext* oc = nullptr;
    // The format comes from the plan, so the path is not used to guess it; a negative result and a
    // null context both count as failure.
    const int ret = avformat_alloc_output_context2(&oc, format_, nullptr, tempPath.c_str());
    if (ret < 0 || !oc)
        return control_.fail("Cannot set up the " + std::string(format_->name) + " output: " + avErrorText(ret));
    out_.reset(oc);
    return true;
}

AVStream* Muxer::newStream(const AVStream& source, StreamRole role)
{
    AVStream* st = avformat_new_stream(out_.get(), nullptr);
    if (!st) {
        control_.fail("Cannot add a stream to the output.");
        return nullptr;
    }
    // The cover stream made in addCover is not recorded here, so it neither moves progress nor
    // gets the source's tags or dispositions.
    streams_.push_back({&source, st, role});
    return st;
}

int Muxer::addEncodedStream(const AVCodecContext& enc, const AVStream& source, StreamRole role,
                            const VideoPlan* video)
{
    AVStream* st = newStream(source, role);
    if (!st)
        return -1;
    const int ret = avcodec_parameters_from_context(st->codecpar, &enc);
    if (ret < 0) {
        control_.fail("Cannot set up an output stream: " + avErrorText(ret));
        return -1;
    }
    // Only a request: avformat_write_header may replace the time base, which is why timeBase() is
    // read after open().
    st->time_base = enc.time_base;
    if (video) {
        st->avg_frame_rate = video->frameRate;
        st->r_frame_rate = video->frameRate;
        st->sample_aspect_ratio = enc.sample_aspect_ratio;
        // A zero tag leaves whatever avcodec_parameters_from_context set.
        if (video->codecTag)
            st->codecpar->codec_tag = video->codecTag;
        addHdrDescription(*st, *video);
    }
    return st->index;
}

int Muxer::addCopiedStream(const AVStream& source)
{
    AVStream* st = newStream(source, StreamRole::Other);
    if (!st)
        return -1;
    const int ret = avcodec_parameters_copy(st->codecpar, source.codecpar);
    if (ret < 0) {
        control_.fail("Cannot copy stream " + std::to_string(source.index) + ": " + avErrorText(ret));
        return -1;
    }
    // The source's tag belongs to the source container; zero lets this muxer choose its own.
    st->codecpar->codec_tag = 0;
    st->time_base = source.time_base;
    return st->index;
}

// Containers that describe HDR (Matroska, WebM) take it from the stream.
void Muxer::addHdrDescription(AVStream& st, const VideoPlan& plan)
{
    // The plan's structures are copied byte for byte; if the side data cannot be allocated, the
    // description is left out without a failure.
    if (plan.masteringDisplay) {
        if (uint8_t* data = av_stream_new_side_data(&st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                                                    sizeof *plan.masteringDisplay))
            std::memcpy(data, &*plan.masteringDisplay, sizeof *plan.masteringDisplay);
    }
    if (plan.contentLight) {
        if (uint8_t* data = av_stream_new_side_data(&st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof *plan.contentLight))
            std::memcpy(data, &*plan.contentLight, sizeof *plan.contentLight);
    }
}

// The source's picture packet is copied as it is; the demuxer read it with the header.
bool Muxer::addCover(const AVStream& source, CoverWay way)
{
    // Here the picture becomes a container tag, not a stream: coverStream_ stays null, so
    // writeCover() writes nothing, and an empty comment adds no tag.
    if (way == CoverWay::PictureComment) {
        const std::string comment = pictureComment(*source.codecpar, source.attached_pic);
        if (!comment.empty())
            av_dict_set(&out_->metadata, "METADATA_BLOCK_PICTURE", comment.c_str(), 0);
        return true;
    }
    AVStream* st = avformat_new_stream(out_.get(), nullptr);
    if (!st)
        return control_.fail("Cannot add a stream to the output.");
    const int ret = avcodec_parameters_copy(st->codecpar, source.codecpar);
    if (ret < 0)
        return control_.fail("Cannot copy the cover picture: " + avErrorText(ret));
    st->codecpar->codec_tag = 0;
    st->time_base = source.time_base;
    st->disposition = AV_DISPOSITION_ATTACHED_PIC;
    // The picture's kind ("Cover (front)") and description.
    for (const char* key : {"comment", "title"}) {
        if (const AVDictionaryEntry* tag = av_dict_get(source.metadata, key, nullptr, 0))
            av_dict_set(&st->metadata, key, tag->value, 0);
    }
    // Kept so writeCover() can send the source's attached picture once the header is written.
    coverSource_ = &source;
    coverStream_ = st;
    return true;
}

bool Muxer::open()
{
    AVFormatContext* oc = out_.get();
    // Formats with AVFMT_NOFILE do their own I/O and get no pb; close() checks the same flag.
    if (!(format_->flags & AVFMT_NOFILE)) {
        // The "file:" prefix makes avio treat the path as a local file even if it contains a
        // colon.
        const std::string url = "file:" + tempPath_;
        // Writes look at the stop too: finishing a large file can take a while.
        oc->interrupt_callback = {&interruptWhenStopped, &control_};
        const int ret = avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
        // Messages name finalPath_, not the temporary path being written.
        if (ret < 0)
            return control_.fail("Cannot write " + describeWriteError(finalPath_, AVUNERROR(ret)));
    }
    // Options this muxer does not know stay in the dictionary and are freed below without an
    // error.
    AVDictionary* opts = nullptr;
    if (plan_.packetSize > 0)
        av_dict_set_int(&opts, "packetsize", plan_.packetSize, 0);
    if (plan_.muxRate > 0)
        av_dict_set_int(&opts, "muxrate", plan_.muxRate, 0);
    if (plan_.preloadSeconds > 0)
        av_dict_set_int(&opts, "preload", int64_t(plan_.preloadSeconds * AV_TIME_BASE), 0);
    if (plan_.maxDelayUs > 0)
        oc->max_delay = plan_.maxDelayUs;
    const int ret = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return failWrite(ret, "Cannot start the " + std::string(format_->name) + " file ");
    publishBytes();
    return writeCover();
}

// Right after the header: the MP3 and FLAC muxers hold the sound back until the pictures came.
bool Muxer::writeCover()
{
    if (!coverStream_)
        return true;
    PacketPtr pkt = makePacket();
    // A new reference to the picture's data, so the source stream's attached_pic stays intact.
    const int ret = av_packet_ref(pkt.get(), &coverSource_->attached_pic);
    if (ret < 0)
        return control_.fail("Cannot copy the cover picture: " + avErrorText(ret));
    pkt->stream_index = coverStream_->index;
    pkt->pts = pkt->dts = 0;
    pkt->duration = 0;
    pkt->pos = -1;
    // Written directly rather than interleaved, so it lands right after the header and before any
    // sound packet.
    const int written = av_write_frame(out_.get(), pkt.get());
    if (written < 0)
        return failWrite(written, "Cannot write the cover picture to ");
    return true;
}

bool Muxer::failWrite(int ret, const std::string& what)
{
    // The I/O context's own error is preferred when set, since it names the real cause, such as a
    // full disk, where the muxer's return code may be generic.
    int err = AVUNERROR(ret);
    if (out_ && out_->pb && out_->pb->error < 0)
        err = AVUNERROR(out_->pb->error);
    // These errno values point at the disk or its permissions, so the message is about the output
    // path; anything else is blamed on the source's data.
    if (err == ENOSPC || err == EDQUOT || err == EACCES || err == EROFS || err == EIO || err == EFBIG)
        return control_.fail("Cannot write " + describeWriteError(finalPath_, err));
    // The disk took everything so far: the muxer refused what the source gave it.
    return control_.fail("Cannot convert \"" + sourceName_ + "\": its data cannot be written as " + format_->name +
                         " (" + what + "the output: " + avErrorText(ret) + ").");
}

void Muxer::publishBytes()
{
    if (out_->pb)
        counters_.bytes = std::max<int64_t>(0, avio_tell(out_->pb));
}

bool Muxer::write(AVPacket* pkt)
{
    const int index = pkt->stream_index;
    const AVStream* st = out_->streams[index];
    // The end of the packet: with a 1/1000 time base, pts 900 and duration 100 give 1000, which is
    // 1000000 us. It is read before writing because av_interleaved_write_frame takes the packet's
    // contents.
    const int64_t endTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : pkt->dts;
    for (const Kept& kept : streams_) {
        // Subtitles and further sound tracks say nothing about progress.
        if (kept.out == st && kept.role != StreamRole::Other && endTs != AV_NOPTS_VALUE)
            counters_.reached(av_rescale_q(endTs, st->time_base, AV_TIME_BASE_Q));
    }
    const int ret = av_interleaved_write_frame(out_.get(), pkt);
    if (ret < 0)
        return failWrite(ret, "Cannot write ");
    // Some muxers leave a failed write to the I/O context; stop at once, not at the end.
    if (out_->pb && out_->pb->error < 0)
        return failWrite(out_->pb->error, "Cannot write ");
    // Set only after the write and its I/O check both passed.
    counters_.wroteSomething = true;
    publishBytes();
    return true;
}

bool Muxer::finish()
{
    // Flushing after the trailer surfaces buffered write errors in pb->error before the size is
    // published and the file closed.
    int ret = av_write_trailer(out_.get());
    if (ret < 0)
        return failWrite(ret, "Cannot finish ");
    if (out_->pb) {
        avio_flush(out_->pb);
        if (out_->pb->error < 0)
            return failWrite(out_->pb->error, "Cannot write ");
        publishBytes();
        // avio_closep sets pb to null, so publishBytes() and a later close() skip it.
        ret = avio_closep(&out_->pb);
        if (ret < 0)
            return failWrite(ret, "Cannot write ");
    }
    return true;
}

void Muxer::close()
{
    // No trailer is written; the checks make this harmless after create() failed, after finish(),
    // or when the file was never opened.
    if (out_ && out_->pb && !(format_->flags & AVFMT_NOFILE))
        avio_closep(&out_->pb);
}

} // namespace zemlo::media::transcoding
