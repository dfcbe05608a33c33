#pragma once
// The encoding stage of one stream: filtered frames in, packets for the muxer out. Video may be
// encoded on a VAAPI device.

#include "media/hardware_encoding.h"
#include "media/output_plan.h"
#include "media/transcode/filter_graph.h"
#include "media/transcode/progress.h"

namespace zemlo::media::transcoding {

struct EncoderSetup {
    int tasksAtOnce = 1;
    bool globalHeader = false; // the container keeps the codec's headers itself
};

class EncodeStage {
public:
    EncodeStage(RunControl& control, ProgressCounters& counters) : control_(control), counters_(counters) {}
    EncodeStage(const EncodeStage&) = delete;
    EncodeStage& operator=(const EncodeStage&) = delete;

    // The device a hardware plan encodes on.
    bool openDevice(const VideoPlan& plan);
    // True when the filters upload the pictures to the device (VAAPI): it is theirs to use.
    bool uploadsToDevice() const { return device_ && api_ == HardwareApi::Vaapi; }
    AVBufferRef* device() const { return uploadsToDevice() ? device_.get() : nullptr; }
    // The plan's filter description ending in the pictures the device's encoder takes.
    std::string uploadingChain(const std::string& chain) const;

    bool openVideo(const VideoPlan& plan, const FilteredFormat& input, const AVCodecContext& dec,
                   const EncoderSetup& setup);
    bool openAudio(const AudioPlan& plan, const EncoderSetup& setup);
    // The time base of the frames that come in (the filters' output).
    void setInputTimeBase(AVRational timeBase) { inTimeBase_ = timeBase; }
    // For sound encoders that take frames of one size only; 0 for any size.
    int fixedFrameSize() const;
    const AVCodecContext& context() const { return *enc_; }
    float quality() const { return float(enc_->global_quality) / FF_QP2LAMBDA; }
    // The output stream, as the muxer settled it once its header was written.
    void setOutput(int streamIndex, AVRational timeBase);

    // Hands one end marker (an empty packet) to `out` when it ends, however it ends.
    void run(StageQueue<FramePtr>& in, StageQueue<PacketPtr>& out);

private:
    int encoderThreads(const AVCodec& codec, int tasksAtOnce) const;
    static void describeOutputPictures(const VideoPlan& plan, const AVCodecContext& dec, AVCodecContext& enc);
    void markFields(AVFrame* frame) const;
    bool encodeFrame(const AVFrame* frame, StageQueue<PacketPtr>& out);

    RunControl& control_;
    ProgressCounters& counters_;
    BufferRefPtr device_; // the device when the plan encodes on one
    HardwareApi api_ = HardwareApi::Vaapi;
    CodecContextPtr enc_;
    bool video_ = false;
    AVFieldOrder fieldOrder_ = AV_FIELD_UNKNOWN;
    AVRational inTimeBase_{0, 1};
    int outIndex_ = -1;
    AVRational outTimeBase_{0, 1};
};

} // namespace zemlo::media::transcoding
