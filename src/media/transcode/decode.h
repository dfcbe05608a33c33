#pragma once
// The decoding stage of one stream: packets in, frames in output time out, with what lies outside
// the trim dropped or cut.

#include "media/picture_buffers.h"
#include "media/transcode/stage_context.h"

#include <memory>

namespace zemlo::media::transcoding {

class DecodeStage {
public:
    DecodeStage(const AVStream& stream, const SourceTiming& timing, RunControl& control, const std::string& fileName)
        : stream_(stream), index_(stream.index), timeBase_(stream.time_base),
          video_(stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO), timing_(timing), control_(control),
          fileName_(fileName)
    {
    }
    DecodeStage(const DecodeStage&) = delete;
    DecodeStage& operator=(const DecodeStage&) = delete;

    // frameRate: the source's picture rate, for pictures that do not say how long they last.
    bool open(int tasksAtOnce, AVRational frameRate);
    // What the frames are like, for setting up the filters.
    const AVCodecContext& context() const { return *dec_; }

    // Ends the frames with an end item when every packet was decoded, and closes `out`.
    void run(StageQueue<PacketPtr>& in, StageQueue<FrameItem>& out);

private:
    int decoderThreads(int tasksAtOnce) const;
    bool decodeAll(StageQueue<PacketPtr>& in, StageQueue<FrameItem>& out);
    bool decodePacket(const AVPacket* pkt, StageQueue<FrameItem>& out);
    bool receiveFrames(StageQueue<FrameItem>& out);
    void stampFrame(AVFrame* frame);
    bool keepTrimmed(AVFrame* frame);
    static bool cutSamples(AVFrame* frame, int from, int count);
    bool conformFrame(AVFrame* frame);

    // Set up from the stream; while the stages run, only the source input touches the stream.
    const AVStream& stream_;
    const int index_;
    const AVRational timeBase_;
    const bool video_;
    const SourceTiming& timing_;
    RunControl& control_;
    const std::string fileName_;
    std::unique_ptr<PictureBuffers> pictures_; // the video decoder's; outlives it
    CodecContextPtr dec_;
    int64_t startPts_ = 0; // subtracted from every decoded timestamp (stream time base)
    int64_t nextPts_ = 0;  // for frames without a timestamp, and the end of the stream
    int64_t frameTicks_ = 0; // a picture's duration when its frame does not say; 0 unknown
    FramePtr decoded_;
    SwsPtr conformSws_;
};

} // namespace zemlo::media::transcoding
