#pragma once
// The pipeline: owns the stages of one conversion and the queues between them, runs each stage on
// a thread of its own (writing the output on the calling thread), and ends them all at once when
// one fails or a stop comes.
//
//   source input -> packets -> decode -> frames -> filter graph -> frames -> encode -+-> mux
//                                                                     (or AMR output) |
//                -> subtitle packets -> subtitles --------------------------------------+

#include "media/transcode/amr_output.h"
#include "media/transcode/decode.h"
#include "media/transcode/encode.h"
#include "media/transcode/filter_graph.h"
#include "media/transcode/mux.h"
#include "media/transcode/source_input.h"
#include "media/transcode/subtitles.h"

#include <functional>
#include <memory>
#include <vector>

namespace zemlo::media::transcoding {

// One decoded stream's stages and the queues between them.
struct StreamStages {
    StreamStages(const AVStream& source, StreamRole streamRole, size_t decodedQueue, size_t filteredQueue,
                 const SourceTiming& timing, RunControl& control, ProgressCounters& counters,
                 const std::string& fileName)
        : role(streamRole), decode(source, timing, control, fileName), decoded(decodedQueue),
          filter(control, fileName), filtered(filteredQueue), encode(control, counters)
    {
    }

    const StreamRole role;
    StageQueue<PacketPtr> packets{kPacketQueue};
    DecodeStage decode;
    StageQueue<FrameItem> decoded;
    FilterGraphStage filter;
    StageQueue<FramePtr> filtered;
    EncodeStage encode; // not run when the sound goes to the AMR output
};

class Pipeline {
public:
    Pipeline(SourceInput& source, RunControl& control);
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Setting up, before run().
    // The queues hold up to `decodedQueue` decoded and `filteredQueue` filtered frames.
    StreamStages& addStream(const AVStream& stream, StreamRole role, size_t decodedQueue, size_t filteredQueue,
                            ProgressCounters& counters, const std::string& fileName);
    // The subtitle stage, made on first use; `source`'s packets go to it.
    SubtitleStage& subtitlesFor(const AVStream& source, const std::string& fileName);
    void setMuxer(std::unique_ptr<Muxer> muxer) { muxer_ = std::move(muxer); }
    void setAmrOutput(std::unique_ptr<AmrOutput> amr) { amr_ = std::move(amr); }
    Muxer* muxer() const { return muxer_.get(); }
    SubtitleStage* subtitles() const { return subtitles_.get(); }
    AmrOutput* amrOutput() const { return amr_.get(); }
    const std::vector<std::unique_ptr<StreamStages>>& streams() const { return streams_; }

    // Runs every stage and writes the output until they end; `onWait` runs on this thread between
    // packets and at least every few milliseconds. True when every stage delivered all it had.
    bool run(const std::function<void()>& onWait);
    // Once run() returned: the outputs' files are closed without their ends.
    void abandonOutput();

private:
    bool collect(int producers, const std::function<void()>& onWait);
    void cancelQueues();

    SourceInput& source_;
    RunControl& control_;
    std::vector<std::unique_ptr<StreamStages>> streams_;
    std::unique_ptr<SubtitleStage> subtitles_;
    StageQueue<PacketPtr> subtitlePackets_{kPacketQueue};
    std::unique_ptr<AmrOutput> amr_;
    std::unique_ptr<Muxer> muxer_;
    // Encoded packets of every stream; an empty packet marks the end of one producing stage.
    StageQueue<PacketPtr> muxQueue_{kMuxQueue};
};

} // namespace zemlo::media::transcoding
