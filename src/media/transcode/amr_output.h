#pragma once
// AMR-NB sound goes through the bridge, which writes the whole file itself: this stage stands in
// for the sound's encoder and the muxer.

#include "media/amr_bridge.h"
#include "media/transcode/progress.h"

#include <memory>

namespace zemlo::media::transcoding {

class AmrOutput {
public:
    // `finalPath`: the name people know the output by, for messages.
    AmrOutput(const std::string& finalPath, RunControl& control, ProgressCounters& counters)
        : finalPath_(finalPath), control_(control), counters_(counters)
    {
    }

    bool open(const std::string& tempPath, int bitRate);
    // Hands one end marker (an empty packet) to `done` when it ends, however it ends.
    void run(StageQueue<FramePtr>& in, StageQueue<PacketPtr>& done);
    bool finish();
    void close() { writer_.reset(); }

private:
    bool write(const AVFrame& frame);
    bool failWriter();

    const std::string finalPath_;
    RunControl& control_;
    ProgressCounters& counters_;
    std::string tempPath_;
    std::unique_ptr<AmrNbWriter> writer_;
};

} // namespace zemlo::media::transcoding
