#pragma once
// The source input stage: opens the source, seeks to the trim's start, and then reads it, closing
// timestamp jumps and stopping at the trim's end, handing each stream's packets to its queue.

#include "media/transcode/stage_context.h"

#include <vector>

namespace zemlo::media::transcoding {

class SourceInput {
public:
    SourceInput(const TranscodeRequest& request, RunControl& control) : req_(request), control_(control) {}
    SourceInput(const SourceInput&) = delete;
    SourceInput& operator=(const SourceInput&) = delete;

    // Checks the names, opens the source and seeks to the trim's start.
    bool open();
    // The open source, for planning and setting up the other stages before they run.
    AVFormatContext* format() const { return in_.get(); }
    const SourceTiming& timing() const { return timing_; }
    // How much output the conversion makes: the source's length, or the trim's part of it; 0 when
    // not known.
    int64_t keptUs() const;

    // Packets of stream `inIndex` go to `queue`. Decoded streams (`decoded`) have their timestamps
    // repaired and end at the trim's end; other streams (subtitles) pass as read. Streams without a
    // queue are not read at all.
    void route(int inIndex, StageQueue<PacketPtr>& queue, bool decoded);
    void discardUnrouted();

    // The stage: reads until the source or the trim ends, then closes every queue it feeds.
    void run();

    // After run(): false (with the failure) when the source was cut short. Only `convertedStreams`
    // count: a longer stream left out must not.
    bool checkComplete(const std::vector<int>& convertedStreams);

private:
    struct Route {
        StageQueue<PacketPtr>* queue = nullptr;
        bool decoded = false;
        // Timestamp jumps closed so far, and where the next packet is expected (microseconds).
        int64_t shiftUs = 0;
        int64_t expectedUs = 0;
        bool haveLast = false;
        bool pastTrimEnd = false; // no later packet of the stream shows before the trim's end
    };

    static std::string sourceErrorText(int ret);
    bool checkNames();
    bool openInput();
    void measureSourceLength();
    bool setUpTrim();
    void followTimestamps(int inIndex, Route& route, AVPacket* pkt);
    bool pastTrimEnd(Route& route, const AVPacket* pkt) const;
    bool everyStreamPastTrimEnd() const;
    void closeQueues();

    const TranscodeRequest& req_;
    RunControl& control_;
    InputFormatPtr in_;
    SourceTiming timing_;
    int64_t totalUs_ = 0;
    bool durationDeclared_ = false;
    int64_t sourceSize_ = -1;
    int64_t reachedUs_ = 0; // how far the source's packets go, from its start
    std::vector<Route> routes_; // by stream index
};

} // namespace zemlo::media::transcoding
