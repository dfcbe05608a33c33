#pragma once
// The subtitle stage: every subtitle stream kept, copied or decoded and encoded again, cut to the
// trim. Subtitles are few and small, so one stage serves them all.

#include "media/output_plan.h"
#include "media/transcode/stage_context.h"

#include <memory>
#include <vector>

namespace zemlo::media::transcoding {

class SubtitleStage {
public:
    SubtitleStage(const SourceTiming& timing, RunControl& control, const std::string& fileName)
        : timing_(timing), control_(control), fileName_(fileName)
    {
    }
    SubtitleStage(const SubtitleStage&) = delete;
    SubtitleStage& operator=(const SubtitleStage&) = delete;

    // `video`: the output's picture, whose size bitmap subtitles are placed in.
    bool add(const SubtitlePlan& plan, const AVStream& source, const VideoPlan* video, bool globalHeader);
    // The encoder of a converted stream, to describe its output stream; null when copied.
    const AVCodecContext* encoderOf(int sourceIndex) const;
    void setOutput(int sourceIndex, int streamIndex, AVRational timeBase);
    bool empty() const { return tracks_.empty(); }

    // Hands one end marker (an empty packet) to `out` when it ends, however it ends.
    void run(StageQueue<PacketPtr>& in, StageQueue<PacketPtr>& out);

private:
    struct Track {
        const AVStream* source = nullptr; // for setting up only: the source input reads into it
        int sourceIndex = -1;
        AVRational sourceTimeBase{0, 1};
        CodecContextPtr dec; // only when converted
        CodecContextPtr enc;
        int outIndex = -1;
        AVRational outTimeBase{0, 1};
        int64_t startPts = 0; // the source's start in the stream's time base
    };

    Track* trackOf(int sourceIndex) const;
    bool openCodecs(Track& track, const AVCodec& encoder, const VideoPlan* video, bool globalHeader);
    bool pass(Track& track, AVPacket* pkt, StageQueue<PacketPtr>& out);
    bool copy(Track& track, AVPacket* pkt, StageQueue<PacketPtr>& out);
    bool convert(Track& track, AVPacket* pkt, StageQueue<PacketPtr>& out);

    const SourceTiming& timing_;
    RunControl& control_;
    const std::string fileName_;
    std::vector<std::unique_ptr<Track>> tracks_;
};

} // namespace zemlo::media::transcoding
