#include "media/transcode/conversion.h"

// The stages run on threads of their own and meet only through the stage queues; a failure or a
// stop anywhere ends every stage at once.

namespace zemlo::media::transcoding {

// Any stage may fail; the first reason is kept and every stage is told to end.
bool Transcoder::fail(std::string message)
{
    {
        std::lock_guard lock(errorMutex_);
        if (error_.empty())
            error_ = std::move(message);
    }
    cancelStages();
    return false;
}

void Transcoder::cancelStages()
{
    cancelled_ = true;
    releaseQueues();
}

void Transcoder::releaseQueues()
{
    for (StageQueue<PacketPtr>* q : {&videoPackets_, &audioPackets_, &muxQueue_})
        q->cancel();
    for (const auto& extra : moreAudio_)
        extra->packets.cancel();
    videoFrames_.cancel();
}

void Transcoder::log(int level, const std::string& text) const
{
    if (hooks_.log)
        hooks_.log(level, text);
}

// True once the conversion must be broken off: the host asked, or a stage failed.
bool Transcoder::stopRequested()
{
    if (!stopped_ && hooks_.stopRequested && hooks_.stopRequested())
        stopped_ = true;
    return stopped_ || cancelled_;
}

// A stage that fails while the batch is paused must not leave its peers waiting for the resume:
// the task ends now, with its failure.
void Transcoder::waitWhilePaused() const
{
    if (hooks_.waitWhilePaused)
        hooks_.waitWhilePaused([this] { return cancelled_.load(); });
}

// The stages: demultiplexing, video decoding, video filtering and encoding, audio decoding,
// filtering and encoding, each on its own thread, and multiplexing on this one, joined by
// bounded queues. Every stage waits while the batch is paused and ends on a stop or on
// another stage's failure.
bool Transcoder::runStages()
{
    lastProgress_ = Clock::now();
    for (StreamPath* path : streamPaths()) {
        if (path->outStream) {
            path->outIndex = path->outStream->index;
            path->outTimeBase = path->outStream->time_base;
        }
    }
    for (const auto& subtitle : subtitles_) {
        subtitle->outIndex = subtitle->outStream->index;
        subtitle->outTimeBase = subtitle->outStream->time_base;
    }
    std::vector<std::thread> threads;
    int encoders = 0;
    bool ok = true;
    try {
        threads.emplace_back([this] { demuxStage(); });
        if (video_.inIndex >= 0) {
            threads.emplace_back([this] { videoDecodeStage(); });
            threads.emplace_back([this] { videoEncodeStage(); });
            ++encoders;
        }
        if (audio_.inIndex >= 0) {
            threads.emplace_back([this] { audioStage(audio_, audioPackets_); });
            ++encoders;
        }
        for (const auto& extra : moreAudio_) {
            ExtraAudio* e = extra.get();
            threads.emplace_back([this, e] { audioStage(e->path, e->packets); });
            ++encoders;
        }
        // The demultiplexing stage hands the subtitles over itself and says when it ends.
        if (!subtitles_.empty())
            ++encoders;
    } catch (const std::system_error& e) {
        ok = fail(std::string("Cannot start the conversion's threads: ") + e.what());
    }
    ok = ok && muxStage(encoders);
    if (!ok)
        cancelStages();
    // Stages that end on a stop still hand over their end, so the multiplexing stage can end
    // while the demultiplexing stage waits on a full queue nobody reads any more. After a
    // complete run every queue is empty and this changes nothing.
    releaseQueues();
    for (std::thread& t : threads)
        t.join();
    return ok && !cancelled_;
}

// The paths whose streams are decoded and encoded again.
std::vector<StreamPath*> Transcoder::streamPaths()
{
    std::vector<StreamPath*> paths{&video_, &audio_};
    for (const auto& extra : moreAudio_)
        paths.push_back(&extra->path);
    return paths;
}

void Transcoder::audioStage(StreamPath& path, StageQueue<PacketPtr>& packets)
{
    path.decoded = makeFrame();
    path.filtered = makeFrame();
    if (decodeAll(path, packets) && decodePacket(path, nullptr))
        flushPath(path);
    muxQueue_.push(PacketPtr{});
}

} // namespace zemlo::media::transcoding
