/*
 * Turns the open source into a planned conversion. Planner first probes the streams: the best
 * picture stream unless it is cover art, the best sound stream, the first attached cover and, with
 * AllStreams, the other decodable sound streams and every subtitle stream. It then asks planMuxer
 * for the output container, samples decoded pictures only when the stream leaves interlacing or
 * HDR metadata unknown, and hands the facts to planOutput. probeSource must run first, because the
 * stream indices it stores feed the sampling and the returned PlannedConversion. Each failure is
 * recorded on the RunControl and yields nothing.
 */
#include "media/transcode/source_plan.h"

#include "media/display_orientation.h"
#include "media/picture_sample.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <cstdio>

namespace zemlo::media::transcoding {

namespace {

class Planner {
public:
    Planner(const SourceInput& source, const TranscodeRequest& request, RunControl& control)
        : in_(source.format()), trim_(source.timing()), req_(request), out_(request.output), control_(control)
    {
    }

    std::optional<PlannedConversion> plan();

private:
    SourceFacts probeSource();
    static void describeScanAndColour(const AVStream& stream, SourceVideo& video);
    void samplePictures(SourceFacts& facts, const AVOutputFormat* muxer);
    void probeOtherStreams(SourceFacts& facts, int bestAudio);
    bool checkTrimHoldsAPicture(const OutputPlan& plan);

    AVFormatContext* in_;
    const SourceTiming& trim_;
    const TranscodeRequest& req_;
    const TOutputOptions& out_;
    RunControl& control_;
    // Stream indices chosen by probeSource. Each is -1 when the source has no usable stream of
    // that kind, and plan() copies it out only when the output keeps that stream.
    int videoIndex_ = -1;
    int audioIndex_ = -1;
};

SourceFacts Planner::probeSource()
{
    SourceFacts facts;
    // Negative when the source has no stream of that kind. A best picture stream that is cover art
    // leaves the facts without video, because no other picture stream is tried.
    const int vIndex = av_find_best_stream(in_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int aIndex = av_find_best_stream(in_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Cover art is not a picture stream to convert.
    if (vIndex >= 0 && !(in_->streams[vIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        const AVCodecParameters* par = in_->streams[vIndex]->codecpar;
        // The rate is guessed from both the container and the stream, not read from a single
        // field.
        facts.video = SourceVideo{par->width, par->height, AVPixelFormat(par->format),
                                  av_guess_frame_rate(in_, in_->streams[vIndex], nullptr)};
        facts.video->orientation = Orientation::ofStream(in_->streams[vIndex]);
        describeScanAndColour(*in_->streams[vIndex], *facts.video);
        videoIndex_ = vIndex;
    }
    if (aIndex >= 0) {
        const AVCodecParameters* par = in_->streams[aIndex]->codecpar;
        facts.audio = SourceAudio{par->sample_rate, par->ch_layout.nb_channels, AVSampleFormat(par->format), aIndex};
        audioIndex_ = aIndex;
    }
    // The best sound stream is passed so that probeOtherStreams does not list it a second time.
    if (out_.AllStreams)
        probeOtherStreams(facts, aIndex);
    // Only the first attached picture that carries data becomes the cover; the loop stops once one
    // is found.
    for (unsigned i = 0; i < in_->nb_streams && !facts.cover; ++i) {
        const AVStream* st = in_->streams[i];
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0)
            facts.cover = SourceCover{int(i), st->codecpar->codec_id};
    }
    return facts;
}

void Planner::describeScanAndColour(const AVStream& stream, SourceVideo& video)
{
    const AVCodecParameters* par = stream.codecpar;
    video.fieldOrder = par->field_order;
    video.colorTrc = par->color_trc;
    video.colorPrimaries = par->color_primaries;
    video.colorSpace = par->color_space;
    size_t size = 0;
    // Side data shorter than the struct is ignored rather than read past its end.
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
void Planner::samplePictures(SourceFacts& facts, const AVOutputFormat* muxer)
{
    // No sampling when the output makes no picture: no video was found, video is disabled, or the
    // muxer has no default picture codec and none was asked for.
    if (!facts.video || out_.DisableVideo || (muxer->video_codec == AV_CODEC_ID_NONE && out_.VideoCodec.empty()))
        return;
    SourceVideo& video = *facts.video;
    const bool lookForCombing = out_.Deinterlace == TDeinterlaceMode::dmAuto && !isInterlacedOrder(video.fieldOrder);
    const bool lookForHdr = isHdrTransfer(video.colorTrc) && !video.masteringDisplay;
    // When both facts are already known from the stream, no pictures are sampled.
    if (!lookForCombing && !lookForHdr)
        return;
    SampleRequest request;
    request.path = req_.input.FileName;
    request.format = in_->iformat;
    request.streamIndex = videoIndex_;
    request.lookForCombing = lookForCombing;
    request.stop = [this] { return control_.stopRequested(); };
    const PictureSample sample = media::samplePictures(request);
    // Only a clear top-first or bottom-first result changes the field order; any other result
    // keeps what the stream declares.
    if (sample.combing == AV_FIELD_TT || sample.combing == AV_FIELD_BB) {
        video.fieldOrder = sample.combing;
        control_.log(kLogInfo, std::string("The pictures of \"") + req_.input.FileName + "\" are interlaced (" +
                                   (sample.combing == AV_FIELD_TT ? "top" : "bottom") +
                                   " field first), though the stream does not say so.");
    }
    // Metadata the stream declares wins; the sample only fills what is still missing.
    if (!video.masteringDisplay)
        video.masteringDisplay = sample.masteringDisplay;
    if (!video.contentLight)
        video.contentLight = sample.contentLight;
}

void Planner::probeOtherStreams(SourceFacts& facts, int bestAudio)
{
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream* st = in_->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && int(i) != bestAudio) {
            // One stream this FFmpeg cannot read must not cost the file its other streams.
            if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || !avcodec_find_decoder(par->codec_id)) {
                control_.log(kLogWarning, "Audio stream " + std::to_string(i) + " (" + avcodec_get_name(par->codec_id) +
                                              ") of \"" + req_.input.FileName + "\" cannot be decoded and is left out.");
                continue;
            }
            facts.otherAudio.push_back(
                SourceAudio{par->sample_rate, par->ch_layout.nb_channels, AVSampleFormat(par->format), int(i)});
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            const AVDictionaryEntry* language = av_dict_get(st->metadata, "language", nullptr, 0);
            // The language is empty when the stream's metadata has none.
            facts.subtitles.push_back({int(i), par->codec_id, language ? language->value : ""});
        }
    }
}

std::optional<PlannedConversion> Planner::plan()
{
    SourceFacts facts = probeSource();
    std::string error;
    // The muxer is chosen before sampling, because whether it has a picture codec decides whether
    // sampling is worth doing.
    const AVOutputFormat* muxer = planMuxer(out_, facts, &error);
    if (!muxer) {
        control_.fail(error);
        return std::nullopt;
    }
    samplePictures(facts, muxer);
    // A stop during sampling ends planning with nothing and records no failure of its own.
    if (control_.stopRequested())
        return std::nullopt;
    PlannedConversion planned;
    planned.plan = media::planOutput(out_, facts, muxer, req_.input.FileName);
    // Notes are logged before the plan's own error is checked, so warnings reach the host even
    // when planning fails.
    for (const PlanNote& note : planned.plan.notes)
        control_.log(note.level, note.text);
    if (!planned.plan.ok()) {
        control_.fail(planned.plan.error);
        return std::nullopt;
    }
    if (!checkTrimHoldsAPicture(planned.plan))
        return std::nullopt;
    planned.videoIndex = planned.plan.video ? videoIndex_ : -1;
    planned.audioIndex = planned.plan.audio ? audioIndex_ : -1;
    return planned;
}

// Pictures are kept at the output's rate, to the nearest: a part shorter than half a
// picture holds none, and the output would lack its video.
bool Planner::checkTrimHoldsAPicture(const OutputPlan& plan)
{
    const int64_t lengthUs = trim_.trimLengthUs;
    // There is nothing to check without a set length, without output video, or without a known
    // rate.
    if (lengthUs <= 0 || !plan.video || plan.video->frameRate.num <= 0)
        return true;
    // The length of one output picture in microseconds. At 25 pictures a second it is 40000, so
    // any length of 20000 or more passes and 19999 fails; the message then asks for (40000 + 1) /
    // 2 = 20000.
    const int64_t pictureUs = av_rescale_q(1, av_inv_q(plan.video->frameRate), AV_TIME_BASE_Q);
    if (lengthUs * 2 >= pictureUs)
        return true;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", av_q2d(plan.video->frameRate));
    return control_.fail("Cannot convert " + shortSecondsText(lengthUs) + " of \"" + req_.input.FileName +
                         "\": that is shorter than one picture of the output (" + shortSecondsText(pictureUs) +
                         " at " + rate + " pictures a second). Give a length of at least " +
                         shortSecondsText((pictureUs + 1) / 2) + ".");
}

} // namespace

std::optional<PlannedConversion> planConversion(const SourceInput& source, const TranscodeRequest& request,
                                                RunControl& control)
{
    return Planner(source, request, control).plan();
}

} // namespace zemlo::media::transcoding
