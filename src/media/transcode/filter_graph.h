#pragma once
// The filtering stage of one stream: decoded frames through the plan's filter description, out as
// the encoder takes them.

#include "media/transcode/progress.h"
#include "media/transcode/stage_context.h"

#include <memory>

namespace zemlo::media::transcoding {

// What comes out of the filters, for setting up the encoder.
struct FilteredFormat {
    int width = 0;
    int height = 0;
    int format = -1;
    AVRational sampleAspect{0, 1};
    AVRational timeBase{0, 1};
    AVBufferRef* deviceFrames = nullptr; // the device's picture surfaces, when the pictures are uploaded
};

class FilterGraphStage {
public:
    FilterGraphStage(RunControl& control, const std::string& fileName) : control_(control), fileName_(fileName) {}
    FilterGraphStage(const FilterGraphStage&) = delete;
    FilterGraphStage& operator=(const FilterGraphStage&) = delete;

    // `device`: where hwupload puts the pictures, if the chain has one.
    bool buildVideo(const AVCodecContext& dec, const AVStream& stream, AVRational frameRate, const std::string& chain,
                    AVBufferRef* device);
    bool buildAudio(const AVCodecContext& dec, const AVStream& stream, const std::string& chain);
    // For encoders that take sound in frames of one size only.
    void setFrameSize(unsigned samples);
    FilteredFormat output() const;
    void showPreviews(std::unique_ptr<Previewer> previewer) { previewer_ = std::move(previewer); }

    // Ends the frames with an empty one when the input ended in order, and closes `out`.
    void run(StageQueue<FrameItem>& in, StageQueue<FramePtr>& out);

private:
    bool build(const char* srcName, const char* sinkName, const std::string& srcArgs, const std::string& chain,
               AVBufferRef* device);
    bool filterFrame(AVFrame* frame, StageQueue<FramePtr>& out);
    bool close(int64_t endPts, StageQueue<FramePtr>& out);
    bool drain(StageQueue<FramePtr>& out);

    RunControl& control_;
    const std::string fileName_;
    FilterGraphPtr graph_;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::unique_ptr<Previewer> previewer_;
};

} // namespace zemlo::media::transcoding
