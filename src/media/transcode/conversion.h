#pragma once
// One conversion: opens the source, plans the output, builds the pipeline's stages from the plan,
// runs them and finishes the file.

#include "media/temp_output.h"
#include "media/transcode/pipeline.h"
#include "media/transcode/source_plan.h"

#include <optional>

namespace zemlo::media::transcoding {

class Conversion {
public:
    Conversion(const TranscodeRequest& request, const TranscodeHooks& hooks);
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // True when the plan encoded (or tried to encode) the video on a device.
    bool plannedHardware() const;
    TranscodeResult run();

private:
    const OutputPlan& plan() const { return planned_->plan; }
    EncoderSetup encoderSetup() const;
    bool setUp();
    bool setUpOutput();
    bool setUpVideo(const AVStream& stream);
    bool setUpSound(const AVStream& stream, const AudioPlan& audio, StreamRole role);
    bool setUpSubtitles();
    bool addOutputStream(EncodeStage& encoder, const AVStream& source, StreamRole role, const VideoPlan* video);
    bool openOutput();
    bool finish();
    TranscodeResult ended(TranscodeOutcome outcome);

    const TranscodeRequest& req_;
    const TranscodeHooks& hooks_;
    RunControl control_;
    ProgressCounters counters_;
    ProgressReporter reporter_;
    SourceInput source_;
    std::optional<PlannedConversion> planned_;
    TempOutput temp_;
    // Encoders and subtitle streams by output stream, told their stream once the header settled it.
    std::vector<std::pair<EncodeStage*, int>> encoderOutputs_;
    std::vector<std::pair<int, int>> subtitleOutputs_; // source stream, output stream
    Pipeline pipeline_; // last, so its stages end before what they use
};

} // namespace zemlo::media::transcoding
