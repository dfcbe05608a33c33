#include "media/transcode/conversion.h"

#include "media/hardware_encoding.h"

// Encoders: video (on a VAAPI device when planned) and audio, and sending frames to them.

namespace zemlo::media::transcoding {

// Threads for a video encoder. Alone, an encoder that runs threads of its own picks its own
// count: x264 keeps more frames in flight than there are cores and is faster for it. FFmpeg's
// own MPEG-1, MPEG-2, MPEG-4 and H.263+ encoders thread only by slices, and their slice
// threads meet several times in every picture. With two cores, which the decoder's threads
// and the other stages already keep busy, each meeting waits for a slice whose thread was put
// aside, and one thread is faster: preset 100 (MPEG-4) takes 0.85 instead of 0.91 of
// the ffmpeg program's time on a 1080p clip and 0.67 instead of 0.74 on a 720p clip, with
// 4-7 % less CPU and 13-30 MiB less memory; MPEG-2 (preset 2504) is the same either way.
int Transcoder::encoderThreads(const AVCodec& codec) const
{
    if (req_.tasksAtOnce > 1)
        return codecThreads();
    const bool ownThreads = codec.capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS);
    return !ownThreads && codecThreads() <= 2 ? 1 : 0;
}

bool Transcoder::setUpVideo()
{
    const VideoPlan& plan = *plan_.video;
    const AVCodecContext* dec = video_.dec.get();
    std::string chain = plan.filterChain;
    const HardwareDeviceName hardware = plan.hardware ? ParseHardwareDevice(plan.hardware->device) : HardwareDeviceName{};
    const bool vaapi = plan.hardware && hardware.api == HardwareApi::Vaapi;
    if (plan.hardware) {
        // VAAPI takes pictures uploaded to the device as the filter chain's last step; NVENC and
        // QSV take NV12 pictures from memory and upload them themselves.
        const HardwareApi api = hardware.api;
        const AVHWDeviceType type = api == HardwareApi::Nvenc ? AV_HWDEVICE_TYPE_CUDA
                                    : api == HardwareApi::Qsv ? AV_HWDEVICE_TYPE_QSV
                                                              : AV_HWDEVICE_TYPE_VAAPI;
        std::string name = hardware.device;
        AVDictionary* deviceOptions = nullptr;
        if (api == HardwareApi::Qsv && !name.empty() && name.front() == '/') {
            av_dict_set(&deviceOptions, "child_device", name.c_str(), 0);
            name = "hw";
        }
        AVBufferRef* device = nullptr;
        const int ret = av_hwdevice_ctx_create(&device, type, name.c_str(), deviceOptions, 0);
        av_dict_free(&deviceOptions);
        hwDevice_.reset(device);
        const std::string kind = api == HardwareApi::Nvenc ? "CUDA" : api == HardwareApi::Qsv ? "QSV" : "VAAPI";
        if (ret < 0)
            return fail("Cannot open the " + kind + " device " + plan.hardware->device + ": " + avErrorText(ret));
        chain = chain.substr(0, chain.rfind(",format=")) + (vaapi ? ",format=nv12,hwupload" : ",format=nv12");
    }
    if (!buildVideoGraph(chain))
        return false;

    const AVCodec* codec = plan.hardware ? plan.hardware->encoder : plan.encoder;
    video_.enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = video_.enc.get();
    enc->width = av_buffersink_get_w(video_.sink);
    enc->height = av_buffersink_get_h(video_.sink);
    enc->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(video_.sink));
    if (plan.hardware && !vaapi)
        enc->hw_device_ctx = av_buffer_ref(hwDevice_.get());
    if (vaapi) {
        AVBufferRef* frames = av_buffersink_get_hw_frames_ctx(video_.sink);
        if (!frames)
            return fail("The VAAPI device " + plan.hardware->device + " gave no picture surfaces.");
        enc->hw_frames_ctx = av_buffer_ref(frames);
    }
    enc->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(video_.sink);
    if (enc->sample_aspect_ratio.num <= 0)
        enc->sample_aspect_ratio = {0, 1};
    enc->time_base = av_inv_q(plan.frameRate);
    enc->framerate = plan.frameRate;
    enc->thread_count = encoderThreads(*codec);
    describeOutputPictures(plan, *dec, *enc);
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
        enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    const RateControl& rc = plan.rateControl;
    if (rc.quality >= 0) {
        // No target rate at all: a rate would turn constant quality into constrained quality.
        enc->bit_rate = 0;
        if (plan.hardware && hardware.api != HardwareApi::Nvenc)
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
    if (outCtx_ && (format_->flags & AVFMT_GLOBALHEADER))
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    EncoderOptions options;
    if (plan.hardware && hardware.api == HardwareApi::Nvenc && rc.quality >= 0)
        options = {{"rc", "vbr"}, {"cq", std::to_string(rc.quality)}}; // NVENC's constant quality
    if (!plan.hardware) {
        options = plan.encoderOptions;
        if (req_.tasksAtOnce > 1)
            mergeEncoderOptions(options, encoderThreadOptions(codec->name, codecThreads()));
    }
    AVDictionary* opts = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&opts, key.c_str(), value.c_str(), 0);
    const int ret = avcodec_open2(enc, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail(std::string("Cannot open the video encoder \"") + codec->name + "\" (" +
                    std::to_string(enc->width) + "x" + std::to_string(enc->height) + ", " +
                    std::to_string(av_q2d(plan.frameRate)) + " fps): " + avErrorText(ret));
    if (plan.hardware)
        log(kLogInfo, std::string("Encoding the video with ") + codec->name + " on " + plan.hardware->device + ".");
    videoQuality_ = float(enc->global_quality) / FF_QP2LAMBDA;
    return addOutputStream(video_, plan.frameRate);
}

void Transcoder::describeOutputPictures(const VideoPlan& plan, const AVCodecContext& dec, AVCodecContext& enc)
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

bool Transcoder::setUpAudio(StreamPath& path, const AudioPlan& plan)
{
    const AVCodecContext* dec = path.dec.get();
    if (!plan.amrBridge) {
        const AVCodec* codec = plan.encoder;
        path.enc.reset(avcodec_alloc_context3(codec));
        AVCodecContext* enc = path.enc.get();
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
        if (outCtx_ && (format_->flags & AVFMT_GLOBALHEADER))
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int ret = avcodec_open2(enc, codec, nullptr);
        if (ret < 0)
            return fail(std::string("Cannot open the audio encoder \"") + codec->name + "\" (" +
                        std::to_string(plan.sampleRate) + " Hz, " + std::to_string(plan.channels) +
                        " channels, " + std::to_string(plan.rateControl.bitRate) + " bit/s): " +
                        avErrorText(ret));
    }

    AVChannelLayout srcLayout{};
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&srcLayout, dec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&srcLayout, &dec->ch_layout);
    char srcLayoutText[128] = {};
    av_channel_layout_describe(&srcLayout, srcLayoutText, sizeof srcLayoutText);
    av_channel_layout_uninit(&srcLayout);
    const AVRational tb = path.inStream->time_base;
    char args[512];
    std::snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", tb.num,
                  tb.den, dec->sample_rate, av_get_sample_fmt_name(dec->sample_fmt), srcLayoutText);
    path.graph.reset(avfilter_graph_alloc());
    if (!path.graph)
        return failNoGraph();
    path.graph->nb_threads = 1;
    if (!buildGraph(path, "abuffer", "abuffersink", args, plan.filterChain))
        return false;
    if (plan.amrBridge)
        return true;
    AVCodecContext* enc = path.enc.get();
    if (!(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc->frame_size > 0)
        av_buffersink_set_frame_size(path.sink, enc->frame_size);
    return addOutputStream(path, {0, 1});
}

bool Transcoder::encodeFrame(StreamPath& path, const AVFrame* frame)
{
    int ret = avcodec_send_frame(path.enc.get(), frame);
    if (ret < 0 && ret != AVERROR_EOF)
        return fail(std::string("Encoding with \"") + path.enc->codec->name +
                    "\" failed: " + avErrorText(ret));
    if (frame && path.dec->codec_type == AVMEDIA_TYPE_VIDEO)
        ++path.framesEncoded;
    PacketPtr pkt = makePacket();
    for (;;) {
        if (stopRequested())
            return false;
        ret = avcodec_receive_packet(path.enc.get(), pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return fail(std::string("Encoding with \"") + path.enc->codec->name +
                        "\" failed: " + avErrorText(ret));
        pkt->stream_index = path.outIndex;
        av_packet_rescale_ts(pkt.get(), path.enc->time_base, path.outTimeBase);
        PacketPtr item = makePacket();
        av_packet_move_ref(item.get(), pkt.get());
        if (!muxQueue_.push(std::move(item)))
            return false;
    }
}

} // namespace zemlo::media::transcoding
