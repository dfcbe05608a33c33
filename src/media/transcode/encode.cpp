#include "media/transcode/encode.h"

#include "media/encoder_threads.h"
#include "media/hardware_encoding.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
}

namespace zemlo::media::transcoding {

// Threads for a video encoder. Alone, an encoder that runs threads of its own picks its own
// count: x264 keeps more frames in flight than there are cores and is faster for it. FFmpeg's
// own MPEG-1, MPEG-2, MPEG-4 and H.263+ encoders thread only by slices, and their slice
// threads meet several times in every picture. With two cores, which the decoder's threads
// and the other stages already keep busy, each meeting waits for a slice whose thread was put
// aside, and one thread is faster: preset 100 (MPEG-4) takes 0.85 instead of 0.91 of
// the ffmpeg program's time on a 1080p clip and 0.67 instead of 0.74 on a 720p clip, with
// 4-7 % less CPU and 13-30 MiB less memory; MPEG-2 (preset 2504) is the same either way.
int EncodeStage::encoderThreads(const AVCodec& codec, int tasksAtOnce) const
{
    if (tasksAtOnce > 1)
        return codecThreads(tasksAtOnce);
    const bool ownThreads = codec.capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS);
    return !ownThreads && codecThreads(tasksAtOnce) <= 2 ? 1 : 0;
}

bool EncodeStage::openDevice(const VideoPlan& plan)
{
    // VAAPI takes pictures the filters uploaded to the device; NVENC and QSV take NV12 pictures
    // from memory and upload them themselves.
    const HardwareDeviceName hardware = ParseHardwareDevice(plan.hardware->device);
    api_ = hardware.api;
    const AVHWDeviceType type = api_ == HardwareApi::Nvenc ? AV_HWDEVICE_TYPE_CUDA
                                : api_ == HardwareApi::Qsv ? AV_HWDEVICE_TYPE_QSV
                                                           : AV_HWDEVICE_TYPE_VAAPI;
    std::string name = hardware.device;
    AVDictionary* deviceOptions = nullptr;
    if (api_ == HardwareApi::Qsv && !name.empty() && name.front() == '/') {
        av_dict_set(&deviceOptions, "child_device", name.c_str(), 0);
        name = "hw";
    }
    AVBufferRef* device = nullptr;
    const int ret = av_hwdevice_ctx_create(&device, type, name.c_str(), deviceOptions, 0);
    av_dict_free(&deviceOptions);
    device_.reset(device);
    const std::string kind = api_ == HardwareApi::Nvenc ? "CUDA" : api_ == HardwareApi::Qsv ? "QSV" : "VAAPI";
    if (ret < 0)
        return control_.fail("Cannot open the " + kind + " device " + plan.hardware->device + ": " + avErrorText(ret));
    return true;
}

std::string EncodeStage::uploadingChain(const std::string& chain) const
{
    return chain.substr(0, chain.rfind(",format=")) + (uploadsToDevice() ? ",format=nv12,hwupload" : ",format=nv12");
}

bool EncodeStage::openVideo(const VideoPlan& plan, const FilteredFormat& input, const AVCodecContext& dec,
                            const EncoderSetup& setup)
{
    video_ = true;
    fieldOrder_ = plan.fieldOrder;
    inTimeBase_ = input.timeBase;
    const AVCodec* codec = plan.hardware ? plan.hardware->encoder : plan.encoder;
    enc_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = enc_.get();
    enc->width = input.width;
    enc->height = input.height;
    enc->pix_fmt = static_cast<AVPixelFormat>(input.format);
    if (plan.hardware && !uploadsToDevice())
        enc->hw_device_ctx = av_buffer_ref(device_.get());
    if (plan.hardware && uploadsToDevice()) {
        if (!input.deviceFrames)
            return control_.fail("The VAAPI device " + plan.hardware->device + " gave no picture surfaces.");
        enc->hw_frames_ctx = av_buffer_ref(input.deviceFrames);
    }
    enc->sample_aspect_ratio = input.sampleAspect;
    if (enc->sample_aspect_ratio.num <= 0)
        enc->sample_aspect_ratio = {0, 1};
    enc->time_base = av_inv_q(plan.frameRate);
    enc->framerate = plan.frameRate;
    enc->thread_count = encoderThreads(*codec, setup.tasksAtOnce);
    describeOutputPictures(plan, dec, *enc);
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
        enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    const RateControl& rc = plan.rateControl;
    if (rc.quality >= 0) {
        // No target rate at all: a rate would turn constant quality into constrained quality.
        enc->bit_rate = 0;
        if (plan.hardware && api_ != HardwareApi::Nvenc)
            enc->global_quality = rc.quality; // VAAPI's constant QP, QSV's intelligent constant quality
    }
    if (rc.bitRate > 0)
        enc->bit_rate = rc.bitRate;
    if (rc.maxRate > 0)
        enc->rc_max_rate = rc.maxRate;
    if (rc.minRate > 0)
        enc->rc_min_rate = rc.minRate;
    if (rc.bufSize > 0)
        enc->rc_buffer_size = rc.bufSize;
    if (rc.tolerance > 0)
        enc->bit_rate_tolerance = rc.tolerance;
    if (rc.gopSize > 0)
        enc->gop_size = rc.gopSize;
    if (setup.globalHeader)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    EncoderOptions options;
    if (plan.hardware && api_ == HardwareApi::Nvenc && rc.quality >= 0)
        options = {{"rc", "vbr"}, {"cq", std::to_string(rc.quality)}}; // NVENC's constant quality
    if (!plan.hardware) {
        options = plan.encoderOptions;
        if (setup.tasksAtOnce > 1)
            mergeEncoderOptions(options, encoderThreadOptions(codec->name, codecThreads(setup.tasksAtOnce)));
    }
    AVDictionary* opts = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&opts, key.c_str(), value.c_str(), 0);
    const int ret = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return control_.fail(std::string("Cannot open the video encoder \"") + codec->name + "\" (" +
                             std::to_string(enc->width) + "x" + std::to_string(enc->height) + ", " +
                             std::to_string(av_q2d(plan.frameRate)) + " fps): " + avErrorText(ret));
    if (plan.hardware)
        control_.log(kLogInfo,
                     std::string("Encoding the video with ") + codec->name + " on " + plan.hardware->device + ".");
    return true;
}

void EncodeStage::describeOutputPictures(const VideoPlan& plan, const AVCodecContext& dec, AVCodecContext& enc)
{
    enc.color_range = plan.colorRange != AVCOL_RANGE_UNSPECIFIED ? plan.colorRange : dec.color_range;
    enc.colorspace = plan.colorSpace != AVCOL_SPC_UNSPECIFIED ? plan.colorSpace : dec.colorspace;
    enc.color_primaries = plan.colorPrimaries != AVCOL_PRI_UNSPECIFIED ? plan.colorPrimaries : dec.color_primaries;
    enc.color_trc = plan.colorTrc != AVCOL_TRC_UNSPECIFIED ? plan.colorTrc : dec.color_trc;
    if (isInterlacedOrder(plan.fieldOrder)) {
        enc.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        enc.field_order = plan.fieldOrder;
    } else {
        enc.field_order = AV_FIELD_PROGRESSIVE;
    }
}

bool EncodeStage::openAudio(const AudioPlan& plan, const EncoderSetup& setup)
{
    const AVCodec* codec = plan.encoder;
    enc_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = enc_.get();
    enc->sample_rate = plan.sampleRate;
    if (av_channel_layout_from_string(&enc->ch_layout, plan.channelLayout.c_str()) < 0)
        av_channel_layout_default(&enc->ch_layout, plan.channels);
    enc->sample_fmt = plan.sampleFmt;
    enc->time_base = {1, plan.sampleRate};
    if (plan.rateControl.bitRate > 0)
        enc->bit_rate = plan.rateControl.bitRate;
    if (plan.rateControl.tolerance > 0)
        enc->bit_rate_tolerance = plan.rateControl.tolerance;
    enc->thread_count = 1;
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
        enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (setup.globalHeader)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(enc, codec, nullptr);
    if (ret < 0)
        return control_.fail(std::string("Cannot open the audio encoder \"") + codec->name + "\" (" +
                             std::to_string(plan.sampleRate) + " Hz, " + std::to_string(plan.channels) +
                             " channels, " + std::to_string(plan.rateControl.bitRate) +
                             " bit/s): " + avErrorText(ret));
    return true;
}

int EncodeStage::fixedFrameSize() const
{
    if (enc_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
        return 0;
    return std::max(0, enc_->frame_size);
}

void EncodeStage::setOutput(int streamIndex, AVRational timeBase)
{
    outIndex_ = streamIndex;
    outTimeBase_ = timeBase;
}

void EncodeStage::run(StageQueue<FramePtr>& in, StageQueue<PacketPtr>& out)
{
    for (;;) {
        std::optional<FramePtr> frame = control_.next(in);
        if (!frame)
            break; // a stop, or broken off upstream
        if (!*frame) {
            encodeFrame(nullptr, out); // the end: what the encoder still holds
            break;
        }
        AVFrame* picture = frame->get();
        if (picture->pts != AV_NOPTS_VALUE)
            picture->pts = av_rescale_q(picture->pts, inTimeBase_, enc_->time_base);
        if (video_)
            markFields(picture);
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (!encodeFrame(picture, out))
            break;
    }
    out.push(PacketPtr{});
}

// An interlaced encoder takes the field order from each picture; pictures found combed by
// sampling were never marked.
void EncodeStage::markFields(AVFrame* frame) const
{
    if (!isInterlacedOrder(fieldOrder_))
        return;
    frame->interlaced_frame = 1;
    frame->top_field_first = fieldOrder_ == AV_FIELD_TT ? 1 : 0;
}

bool EncodeStage::encodeFrame(const AVFrame* frame, StageQueue<PacketPtr>& out)
{
    int ret = avcodec_send_frame(enc_.get(), frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return control_.fail(std::string("Encoding with \"") + enc_->codec->name + "\" failed: " + avErrorText(ret));
    if (frame && video_)
        ++counters_.picturesEncoded;
    PacketPtr pkt = makePacket();
    for (;;) {
        if (control_.stopRequested())
            return false;
        ret = avcodec_receive_packet(enc_.get(), pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return control_.fail(std::string("Encoding with \"") + enc_->codec->name +
                                 "\" failed: " + avErrorText(ret));
        pkt->stream_index = outIndex_;
        av_packet_rescale_ts(pkt.get(), enc_->time_base, outTimeBase_);
        PacketPtr item = makePacket();
        av_packet_move_ref(item.get(), pkt.get());
        if (!out.push(std::move(item)))
            return false;
    }
}

} // namespace zemlo::media::transcoding
