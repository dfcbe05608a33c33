#include "media/transcode/pipeline.h"

#include <system_error>
#include <thread>

namespace zemlo::media::transcoding {

// How often the writing thread looks at the stop flag and the progress clock while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

Pipeline::Pipeline(SourceInput& source, RunControl& control) : source_(source), control_(control)
{
    // A failure or a stop anywhere ends every stage at once, paused or not: none is left waiting
    // on a queue whose other side has gone.
    control_.onCancel([this] { cancelQueues(); });
}

StreamStages& Pipeline::addStream(const AVStream& stream, StreamRole role, size_t decodedQueue, size_t filteredQueue,
                                  ProgressCounters& counters, const std::string& fileName)
{
    streams_.push_back(std::make_unique<StreamStages>(stream, role, decodedQueue, filteredQueue, source_.timing(),
                                                      control_, counters, fileName));
    source_.route(stream.index, streams_.back()->packets, true);
    return *streams_.back();
}

SubtitleStage& Pipeline::subtitlesFor(const AVStream& source, const std::string& fileName)
{
    if (!subtitles_)
        subtitles_ = std::make_unique<SubtitleStage>(source_.timing(), control_, fileName);
    source_.route(source.index, subtitlePackets_, false);
    return *subtitles_;
}

void Pipeline::cancelQueues()
{
    for (const auto& stream : streams_) {
        stream->packets.cancel();
        stream->decoded.cancel();
        stream->filtered.cancel();
    }
    subtitlePackets_.cancel();
    muxQueue_.cancel();
}

bool Pipeline::run(const std::function<void()>& onWait)
{
    std::vector<std::thread> threads;
    int producers = 0;
    bool ok = true;
    try {
        threads.emplace_back([this] { source_.run(); });
        for (const auto& owned : streams_) {
            StreamStages* s = owned.get();
            threads.emplace_back([s] { s->decode.run(s->packets, s->decoded); });
            threads.emplace_back([s] { s->filter.run(s->decoded, s->filtered); });
            if (amr_ && s->role == StreamRole::MainSound)
                threads.emplace_back([this, s] { amr_->run(s->filtered, muxQueue_); });
            else
                threads.emplace_back([this, s] { s->encode.run(s->filtered, muxQueue_); });
            ++producers;
        }
        if (subtitles_) {
            threads.emplace_back([this] { subtitles_->run(subtitlePackets_, muxQueue_); });
            ++producers;
        }
    } catch (const std::system_error& e) {
        ok = control_.fail(std::string("Cannot start the conversion's threads: ") + e.what());
    }
    ok = ok && collect(producers, onWait);
    if (!ok)
        control_.cancel();
    // Stages that end on a stop still hand over their end, so the writing can end while the source
    // waits on a full queue nobody reads any more. After a complete run every queue is empty and
    // this changes nothing.
    cancelQueues();
    for (std::thread& t : threads)
        t.join();
    return ok && !control_.cancelled();
}

// The multiplexing stage's loop: true when every producing stage delivered all it had.
bool Pipeline::collect(int producers, const std::function<void()>& onWait)
{
    int ended = 0;
    while (ended < producers) {
        control_.waitWhilePaused();
        if (control_.stopRequested())
            return false;
        std::optional<PacketPtr> item;
        const auto got = muxQueue_.popFor(kPollInterval, &item);
        if (got == StageQueue<PacketPtr>::Wait::Ended)
            return false;
        if (got == StageQueue<PacketPtr>::Wait::Item) {
            if (!*item)
                ++ended;
            else if (!muxer_ || !muxer_->write(item->get()))
                return false;
        }
        onWait();
    }
    return true;
}

void Pipeline::abandonOutput()
{
    if (amr_)
        amr_->close();
    if (muxer_)
        muxer_->close();
}

} // namespace zemlo::media::transcoding
