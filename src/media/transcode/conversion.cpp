/*
 * Builds and wires the stages of one conversion. setUp goes in a fixed order: open the source,
 * plan, reserve the temporary output and create its writer (AMR bridge or muxer), add the picture,
 * main sound, other sounds and subtitles, drop the source streams nothing uses, then write the
 * header. Output stream indices are collected while the streams are added, but they are handed to
 * the encoders and the subtitle stage only after the muxer has opened, once the header has settled
 * each stream's time base. A step that fails returns false and reports its reason through
 * control_.
 */
#include "media/transcode/conversion.h"

// Building the pipeline's stages from the plan, and finishing the file.

namespace zemlo::media::transcoding {

// Members are built in declaration order: counters_ and control_ exist before reporter_ and
// source_ take them, and pipeline_ is built after source_.
Conversion::Conversion(const TranscodeRequest& request, const TranscodeHooks& hooks)
    : req_(request), hooks_(hooks), control_(hooks), reporter_(hooks, request.taskIndex, counters_), source_(request, control_),
      pipeline_(source_, control_)
{
}

bool Conversion::plannedHardware() const
{
    // False before planning, and when the plan has no video.
    return planned_ && plan().video && plan().video->hardware;
}

EncoderSetup Conversion::encoderSetup() const
{
    const Muxer* muxer = pipeline_.muxer();
    // With no muxer (the AMR bridge output) the global-header flag is false.
    return {req_.tasksAtOnce, muxer && muxer->globalHeader()};
}

bool Conversion::setUp()
{
    if (!source_.open())
        return false;
    // planned_ stays empty on failure, and plan() must not be called until this succeeds.
    planned_ = planConversion(source_, req_, control_);
    if (!planned_)
        return false;
    reporter_.setTotal(source_.keptUs());
    if (!setUpOutput())
        return false;
    AVFormatContext* in = source_.format();
    if (planned_->videoIndex >= 0 && !setUpVideo(*in->streams[planned_->videoIndex]))
        return false;
    if (planned_->audioIndex >= 0 &&
        !setUpSound(*in->streams[planned_->audioIndex], *plan().audio, StreamRole::MainSound))
        return false;
    for (const AudioPlan& audio : plan().otherAudio) {
        if (!setUpSound(*in->streams[audio.sourceIndex], audio, StreamRole::Other))
            return false;
    }
    if (!setUpSubtitles())
        return false;
    source_.discardUnrouted();
    return openOutput();
}

// The output file: the AMR bridge writes it itself, a muxer writes every other.
bool Conversion::setUpOutput()
{
    std::string error;
    // The temporary name is reserved before any stage opens, so an unwritable folder fails early.
    if (!temp_.reserve(req_.output.FileName, &error))
        return control_.fail(error);
    // When the main sound goes through the bridge, no muxer is created, so addOutputStream,
    // setUpSubtitles and openOutput do nothing later.
    if (plan().audio && plan().audio->amrBridge) {
        auto amr = std::make_unique<AmrOutput>(req_.output.FileName, control_, counters_);
        if (!amr->open(temp_.tempPath(), req_.output.AudioBitrate))
            return false;
        pipeline_.setAmrOutput(std::move(amr));
        return true;
    }
    auto muxer = std::make_unique<Muxer>(plan().mux, req_.output.FileName, req_.input.FileName, control_, counters_);
    if (!muxer->create(temp_.tempPath()))
        return false;
    pipeline_.setMuxer(std::move(muxer));
    return true;
}

bool Conversion::setUpVideo(const AVStream& stream)
{
    const VideoPlan& video = *plan().video;
    const size_t frameQueue = req_.tasksAtOnce > 1 ? kFrameQueueSharingCores : kFrameQueue;
    StreamStages& stages = pipeline_.addStream(stream, StreamRole::Picture, frameQueue, kFilteredPictureQueue,
                                               counters_, req_.input.FileName);
    // av_guess_frame_rate takes a non-const stream, hence the cast.
    const AVRational frameRate = av_guess_frame_rate(source_.format(), const_cast<AVStream*>(&stream), nullptr);
    if (!stages.decode.open(req_.tasksAtOnce, frameRate))
        return false;
    std::string chain = video.filterChain;
    // The device is opened before the filter graph, so the chain can upload to it and the filter
    // can be given the device.
    if (video.hardware) {
        if (!stages.encode.openDevice(video))
            return false;
        chain = stages.encode.uploadingChain(chain);
    }
    const AVCodecContext& dec = stages.decode.context();
    if (!stages.filter.buildVideo(dec, stream, frameRate, chain, stages.encode.device()))
        return false;
    stages.filter.showPreviews(std::make_unique<Previewer>(hooks_, req_.taskIndex));
    // The encoder is opened on the filter's output, so the filter must be built first.
    if (!stages.encode.openVideo(video, stages.filter.output(), dec, encoderSetup()))
        return false;
    reporter_.setQuality(stages.encode.quality());
    return addOutputStream(stages.encode, stream, StreamRole::Picture, &video);
}

bool Conversion::setUpSound(const AVStream& stream, const AudioPlan& audio, StreamRole role)
{
    StreamStages& stages =
        pipeline_.addStream(stream, role, kSoundFrameQueue, kSoundFrameQueue, counters_, req_.input.FileName);
    // A frame rate with numerator 0 is ignored by the decode stage, which uses it only for
    // pictures.
    if (!stages.decode.open(req_.tasksAtOnce, {0, 1}))
        return false;
    const bool toAmr = audio.amrBridge;
    // For sound the encoder opens before the filter, because its time base and fixed frame size
    // configure the filter afterwards. Bridge sound has no encoder, but its filter is still built.
    if (!toAmr && !stages.encode.openAudio(audio, encoderSetup()))
        return false;
    if (!stages.filter.buildAudio(stages.decode.context(), stream, audio.filterChain))
        return false;
    if (toAmr)
        return true;
    stages.encode.setInputTimeBase(stages.filter.output().timeBase);
    // Zero means the encoder takes frames of any size. Otherwise the filter delivers frames of
    // exactly that many samples.
    if (const int samples = stages.encode.fixedFrameSize())
        stages.filter.setFrameSize(unsigned(samples));
    return addOutputStream(stages.encode, stream, role, nullptr);
}

bool Conversion::addOutputStream(EncodeStage& encoder, const AVStream& source, StreamRole role,
                                 const VideoPlan* video)
{
    Muxer* muxer = pipeline_.muxer();
    if (!muxer)
        return true;
    const int index = muxer->addEncodedStream(encoder.context(), source, role, video);
    if (index < 0)
        return false;
    // The pair waits here until openOutput gives the encoder its stream index and time base.
    encoderOutputs_.emplace_back(&encoder, index);
    return true;
}

bool Conversion::setUpSubtitles()
{
    Muxer* muxer = pipeline_.muxer();
    if (!muxer)
        return true;
    AVFormatContext* in = source_.format();
    const VideoPlan* video = plan().video ? &*plan().video : nullptr;
    for (const SubtitlePlan& subtitle : plan().subtitles) {
        const AVStream& source = *in->streams[subtitle.sourceIndex];
        SubtitleStage& stage = pipeline_.subtitlesFor(source, req_.input.FileName);
        if (!stage.add(subtitle, source, video, muxer->globalHeader()))
            return false;
        const AVCodecContext* encoder = stage.encoderOf(source.index);
        // Subtitles that have an encoder are re-encoded; the others are copied as they are.
        const int index = encoder ? muxer->addEncodedStream(*encoder, source, StreamRole::Other)
                                  : muxer->addCopiedStream(source);
        if (index < 0)
            return false;
        subtitleOutputs_.emplace_back(source.index, index);
    }
    return true;
}

// The header, and the streams it settled told to the stages that write into them.
bool Conversion::openOutput()
{
    Muxer* muxer = pipeline_.muxer();
    if (!muxer)
        return true;
    AVFormatContext* in = source_.format();
    // The cover and the source's description must be added before open() writes the header.
    if (plan().cover && !muxer->addCover(*in->streams[plan().cover->sourceIndex], plan().cover->way))
        return false;
    muxer->keepSourceDescription(*in, source_.timing().startUs, req_.output.KeepMetadata, req_.output.AllStreams);
    if (!muxer->open())
        return false;
    // Only now are the output time bases known, so each encoder and subtitle stream is told its
    // index and time base here.
    for (const auto& [encoder, index] : encoderOutputs_)
        encoder->setOutput(index, muxer->timeBase(index));
    for (const auto& [sourceIndex, index] : subtitleOutputs_)
        pipeline_.subtitles()->setOutput(sourceIndex, index, muxer->timeBase(index));
    return true;
}

} // namespace zemlo::media::transcoding
