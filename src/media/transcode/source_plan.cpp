#include "media/transcode/conversion.h"

// What the conversion learns of the source to plan its output.

namespace zemlo::media::transcoding {

// What the conversion needs to know of the source for planning, read once it is open.
SourceFacts Transcoder::probeSource()
{
    SourceFacts facts;
    const int vIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int aIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Cover art is not a picture stream to convert.
    if (vIndex >= 0 && !(in_->streams[vIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        const AVCodecParameters* par = in_->streams[vIndex]->codecpar;
        facts.video = SourceVideo{par->width, par->height, AVPixelFormat(par->format),
                                  av_guess_frame_rate(in_.get(), in_->streams[vIndex], nullptr)};
        facts.video->orientation = Orientation::ofStream(in_->streams[vIndex]);
        describeScanAndColour(*in_->streams[vIndex], *facts.video);
        video_.inIndex = vIndex;
    }
    if (aIndex >= 0) {
        const AVCodecParameters* par = in_->streams[aIndex]->codecpar;
        facts.audio = SourceAudio{par->sample_rate, par->ch_layout.nb_channels, AVSampleFormat(par->format), aIndex};
        audio_.inIndex = aIndex;
    }
    if (out_.AllStreams)
        probeOtherStreams(facts, aIndex);
    for (unsigned i = 0; i < in_->nb_streams && !facts.cover; ++i) {
        const AVStream* st = in_->streams[i];
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0)
            facts.cover = SourceCover{int(i), st->codecpar->codec_id};
    }
    return facts;
}

void Transcoder::describeScanAndColour(const AVStream& stream, SourceVideo& video)
{
    const AVCodecParameters* par = stream.codecpar;
    video.fieldOrder = par->field_order;
    video.colorTrc = par->color_trc;
    video.colorPrimaries = par->color_primaries;
    video.colorSpace = par->color_space;
    size_t size = 0;
    if (const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
        data && size >= sizeof(AVMasteringDisplayMetadata))
        video.masteringDisplay = *reinterpret_cast<const AVMasteringDisplayMetadata*>(data);
    if (const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
        data && size >= sizeof(AVContentLightMetadata))
        video.contentLight = *reinterpret_cast<const AVContentLightMetadata*>(data);
}

// What only the pictures tell: combing in a stream that does not say it is interlaced, and
// the HDR10 description of streams that carry it in their pictures. Looked for only when the
// output has a picture to make.
void Transcoder::samplePictures(SourceFacts& facts, const AVOutputFormat* muxer)
{
    if (!facts.video || out_.DisableVideo ||
        (muxer->video_codec == AV_CODEC_ID_NONE && out_.VideoCodec.empty()))
        return;
    SourceVideo& video = *facts.video;
    const bool lookForCombing =
        out_.Deinterlace == TDeinterlaceMode::dmAuto && !isInterlacedOrder(video.fieldOrder);
    const bool lookForHdr = isHdrTransfer(video.colorTrc) && !video.masteringDisplay;
    if (!lookForCombing && !lookForHdr)
        return;
    SampleRequest request;
    request.path = req_.input.FileName;
    request.format = in_->iformat;
    request.streamIndex = video_.inIndex;
    request.lookForCombing = lookForCombing;
    request.stop = [this] { return stopRequested(); };
    const PictureSample sample = media::samplePictures(request);
    if (sample.combing == AV_FIELD_TT || sample.combing == AV_FIELD_BB) {
        video.fieldOrder = sample.combing;
        log(kLogInfo, std::string("The pictures of \"") + req_.input.FileName + "\" are interlaced (" +
                          (sample.combing == AV_FIELD_TT ? "top" : "bottom") +
                          " field first), though the stream does not say so.");
    }
    if (!video.masteringDisplay)
        video.masteringDisplay = sample.masteringDisplay;
    if (!video.contentLight)
        video.contentLight = sample.contentLight;
}

void Transcoder::probeOtherStreams(SourceFacts& facts, int bestAudio)
{
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream* st = in_->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && int(i) != bestAudio) {
            // One stream this FFmpeg cannot read must not cost the file its other streams.
            if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || !avcodec_find_decoder(par->codec_id)) {
                log(kLogWarning, "Audio stream " + std::to_string(i) + " (" + avcodec_get_name(par->codec_id) +
                                     ") of \"" + req_.input.FileName + "\" cannot be decoded and is left out.");
                continue;
            }
            facts.otherAudio.push_back(
                SourceAudio{par->sample_rate, par->ch_layout.nb_channels, AVSampleFormat(par->format), int(i)});
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            const AVDictionaryEntry* language = av_dict_get(st->metadata, "language", nullptr, 0);
            facts.subtitles.push_back({int(i), par->codec_id, language ? language->value : ""});
        }
    }
}

bool Transcoder::planOutput()
{
    SourceFacts facts = probeSource();
    std::string error;
    const AVOutputFormat* muxer = planMuxer(out_, facts, &error);
    if (!muxer)
        return fail(error);
    samplePictures(facts, muxer);
    if (stopRequested())
        return false;
    plan_ = media::planOutput(out_, facts, muxer, req_.input.FileName);
    for (const PlanNote& note : plan_.notes)
        log(note.level, note.text);
    if (!plan_.ok())
        return fail(plan_.error);
    format_ = plan_.mux.format;
    if (!checkTrimHoldsAPicture())
        return false;
    if (!plan_.video)
        video_.inIndex = -1;
    if (!plan_.audio)
        audio_.inIndex = -1;
    if (video_.inIndex >= 0)
        video_.inStream = in_->streams[video_.inIndex];
    if (audio_.inIndex >= 0)
        audio_.inStream = in_->streams[audio_.inIndex];
    amrBridge_ = plan_.audio && plan_.audio->amrBridge;
    std::vector<bool> used(in_->nb_streams, false);
    for (const int index : {video_.inIndex, audio_.inIndex}) {
        if (index >= 0)
            used[size_t(index)] = true;
    }
    for (const AudioPlan& audio : plan_.otherAudio) {
        auto extra = std::make_unique<ExtraAudio>(audio, kPacketQueue);
        extra->path.inIndex = audio.sourceIndex;
        extra->path.inStream = in_->streams[audio.sourceIndex];
        used[size_t(audio.sourceIndex)] = true;
        moreAudio_.push_back(std::move(extra));
    }
    for (const SubtitlePlan& subtitle : plan_.subtitles) {
        auto path = std::make_unique<SubtitlePath>();
        path->plan = subtitle;
        path->inStream = in_->streams[subtitle.sourceIndex];
        used[size_t(subtitle.sourceIndex)] = true;
        subtitles_.push_back(std::move(path));
    }
    // Demuxers skip the data of discarded streams, so an audio-only output does not
    // read the whole picture stream just to drop it.
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        if (!used[i])
            in_->streams[i]->discard = AVDISCARD_ALL;
    }
    return true;
}

// Pictures are kept at the output's rate, to the nearest: a part shorter than half a
// picture holds none, and the output would lack its video.
bool Transcoder::checkTrimHoldsAPicture()
{
    if (trimLengthUs_ <= 0 || !plan_.video || plan_.video->frameRate.num <= 0)
        return true;
    const int64_t pictureUs = av_rescale_q(1, av_inv_q(plan_.video->frameRate), AV_TIME_BASE_Q);
    if (trimLengthUs_ * 2 >= pictureUs)
        return true;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", av_q2d(plan_.video->frameRate));
    return fail("Cannot convert " + shortSecondsText(trimLengthUs_) + " of \"" + req_.input.FileName +
                "\": that is shorter than one picture of the output (" + shortSecondsText(pictureUs) + " at " +
                rate + " pictures a second). Give a length of at least " + shortSecondsText((pictureUs + 1) / 2) +
                ".");
}

} // namespace zemlo::media::transcoding
