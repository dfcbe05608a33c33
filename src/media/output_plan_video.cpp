#include "media/output_planner.h"

#include "media/encoder_resolution.h"
#include "media/hardware_encoding.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/avstring.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace zemlo::media::planning {

bool Planner::planVideo()
{
    if (!plan_.video)
        return true;
    VideoPlan& v = *plan_.video;
    const SourceVideo& in = *src_.video;
    const AVCodec* codec = v.encoder;

    // The source's size as a viewer sees it, turned upright, then cropped.
    auto [shownWidth, shownHeight] = in.orientation.shownSize(in.width, in.height);
    std::string cropped;
    if (!planCrop(shownWidth, shownHeight, cropped))
        return false;
    // Size: the options', then the target's, then the source's.
    int w = shownWidth, h = shownHeight;
    if (opt_.FrameSize.isPixels()) {
        w = opt_.FrameSize.width;
        h = opt_.FrameSize.height;
    } else if (disc()) {
        w = disc()->width;
        h = disc()->height;
    }
    // Rate: the options', then the target's, then the source's.
    AVRational rate = in.frameRate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = {25, 1};
    if (auto r = parseRate(opt_.FrameRate))
        rate = *r;
    else if (disc())
        rate = disc()->frameRate;

    // MPEG-1 lists extra rates that its encoder refuses unless told to break the standard.
    static constexpr AVRational kMpeg1Rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                                 {50, 1},       {60000, 1001}, {60, 1}, {0, 0}};
    const AVRational* rates = codec->id == AV_CODEC_ID_MPEG1VIDEO ? kMpeg1Rates : codec->supported_framerates;
    if (rates) {
        const AVRational nearest = rates[av_find_nearest_q_idx(rate, rates)];
        if (av_cmp_q(nearest, rate) != 0) {
            note(kLogInfo, std::string("Frame rate ") + std::to_string(av_q2d(rate)) + " is not available for " +
                               codec->name + "; using " + std::to_string(av_q2d(nearest)) + ".");
            rate = nearest;
        }
    }
    if (codec->id == AV_CODEC_ID_MPEG4 && (rate.num > 65535 || rate.den > 65535))
        av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);

    AVPixelFormat pixFmt = choosePixelFormat(codec, in.pixFmt);
    planColour(v, in, pixFmt);

    // Sizes the encoder can take.
    const int origW = w, origH = h;
    if (codec->id == AV_CODEC_ID_H263) {
        std::tie(w, h) = nearestH263Size(w, h);
    } else {
        int multiple = 1;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixFmt);
        if (desc && (desc->log2_chroma_w || desc->log2_chroma_h))
            multiple = 2;
        if (codec->id == AV_CODEC_ID_RV10)
            multiple = 16;
        else if (codec->id == AV_CODEC_ID_RV20)
            multiple = 4;
        w = roundDownTo(w, multiple);
        h = roundDownTo(h, multiple);
    }
    if (w != origW || h != origH)
        note(kLogInfo, "Picture size " + std::to_string(origW) + "x" + std::to_string(origH) + " adjusted to " +
                           std::to_string(w) + "x" + std::to_string(h) + " for " + codec->name + ".");

    planScan(v, in, rate);

    // Fields are woven back before the picture is turned: a turn mixes the lines of both.
    const std::string upright = uprightFilters(in.orientation);
    std::string chain = deinterlacePiece(v, in) + upright + cropped + denoisePiece();
    if (!opt_.VideoFilters.empty())
        chain += opt_.VideoFilters + ",";
    chain += "fps=" + rateText(rate);
    const std::optional<AVRational> dar = parseAspect(opt_.FrameAspectRatio);
    if (w != shownWidth || h != shownHeight) {
        const AVRational frameAspect = dar.value_or(AVRational{4, 3});
        const int inner = portraitWidthInMpegFrame(codec->id, shownWidth, shownHeight, w, frameAspect);
        const std::string fields = isInterlacedOrder(v.fieldOrder) && upright.empty() ? ":interl=1" : "";
        if (inner > 0) {
            note(kLogInfo, std::string("The picture is taller than wide, which ") + codec->name +
                               " cannot mark; it goes between black bars in the " + std::to_string(w) + "x" +
                               std::to_string(h) + " frame.");
            chain += ",scale=" + std::to_string(inner) + ":" + std::to_string(h) + ":flags=bicubic" + fields +
                     ",pad=" + std::to_string(w) + ":" + std::to_string(h) + ":" +
                     std::to_string((w - inner) / 2) + ":0" + (dar ? "" : ",setdar=" + rateText(frameAspect));
        } else
            chain += ",scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bicubic" + fields;
    }
    chain += toneMapPiece(v, in);
    chain += subtitlePiece(rate);
    if (dar)
        chain += ",setdar=" + rateText(*dar);
    else if (!opt_.FrameAspectRatio.empty())
        note(kLogWarning, "Aspect ratio \"" + opt_.FrameAspectRatio + "\" is not understood.");
    chain += ",format=" + std::string(av_get_pix_fmt_name(pixFmt));

    v.width = w;
    v.height = h;
    v.frameRate = rate;
    v.pixFmt = pixFmt;
    v.filterChain = chain;

    RateControl& rc = v.rateControl;
    const DiscTarget* t = disc();
    rc.bitRate = std::max(0, pick(opt_.VideoBitrate, t ? t->videoBitrate : 0));
    const int maxRate = pick(opt_.VideoMaxRate, t ? t->videoMaxRate : 0);
    const int minRate = pick(opt_.VideoMinRate, t ? t->videoMinRate : 0);
    // Limits are held to the encoder's own default rate when none is asked for.
    const int64_t bitRate = rc.bitRate > 0 ? rc.bitRate : defaultBitRate(codec);
    if (maxRate > 0)
        rc.maxRate = std::max<int64_t>(maxRate, bitRate);
    if (minRate > 0)
        rc.minRate = std::min<int64_t>(minRate, bitRate > 0 ? bitRate : minRate);
    rc.bufSize = std::max(0, pick(opt_.VideoBufSize, t ? t->videoBufSize : 0));
    rc.tolerance = std::max(0, opt_.VideoBitRateTolerance);
    rc.gopSize = std::max(0, pick(opt_.GroupPictureSize, t ? t->gopSize : 0));

    if (t && t->scanOffset)
        v.encoderOptions.emplace_back("scan_offset", "1");
    planVideoPreset(v);
    planEncoderEffort(v);
    for (const EncoderTuning& tuning : kEncoderTuning) {
        if (std::strcmp(codec->name, tuning.encoder) == 0)
            v.encoderOptions.emplace_back(tuning.key, tuning.value);
    }
    planVideoQuality(v);
    planVideoTag(v);
    planHardware(v);
    planHdrParams(v, in);
    return true;
}

// H.264 goes out as 8-bit 4:2:0 whatever the source: High 10 and the 4:2:2/4:4:4 profiles
// play almost nowhere.
AVPixelFormat Planner::choosePixelFormat(const AVCodec* codec, AVPixelFormat wanted) const
{
    AVPixelFormat pixFmt = wanted;
    if ((disc() && disc()->forceYuv420p) || codec->id == AV_CODEC_ID_H264)
        pixFmt = AV_PIX_FMT_YUV420P;
    else if (codec->pix_fmts)
        pixFmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, wanted, 0, nullptr);
    return pixFmt == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : pixFmt;
}

// An HDR source keeps its HDR only in a codec that carries it and at 10 bits or more; any
// other output is tone-mapped to BT.709, as an 8-bit picture of PQ or HLG values looks grey
// and flat.
void Planner::planColour(VideoPlan& v, const SourceVideo& in, AVPixelFormat& pixFmt)
{
    if (!isHdrTransfer(in.colorTrc))
        return;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixFmt);
    if (carriesHdr(v.encoder) && !disc() && desc && desc->comp[0].depth >= 10) {
        v.keepsHdr = true;
        v.masteringDisplay = in.masteringDisplay;
        v.contentLight = in.contentLight;
        return;
    }
    v.toneMapped = true;
    pixFmt = choosePixelFormat(v.encoder, AV_PIX_FMT_YUV420P);
    v.colorTrc = AVCOL_TRC_BT709;
    v.colorPrimaries = AVCOL_PRI_BT709;
    v.colorSpace = AVCOL_SPC_BT709;
    v.colorRange = AVCOL_RANGE_MPEG;
    note(kLogInfo, std::string("The HDR picture (") + av_color_transfer_name(in.colorTrc) +
                       ") is tone-mapped to BT.709 for " + v.encoder->name + ".");
}

bool Planner::carriesHdr(const AVCodec* codec)
{
    static constexpr std::array kHdrEncoders{"libx265", "libvpx-vp9", "libsvtav1", "libaom-av1", "librav1e"};
    return std::any_of(kHdrEncoders.begin(), kHdrEncoders.end(),
                       [&](const char* name) { return std::strcmp(codec->name, name) == 0; });
}

std::string Planner::toneMapPiece(const VideoPlan& v, const SourceVideo& in)
{
    if (!v.toneMapped)
        return {};
    // To linear light, then hable's curve in BT.709 primaries, then back to BT.709 video.
    const char* transfer = in.colorTrc == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
    const char* matrix = in.colorSpace == AVCOL_SPC_BT2020_CL ? "bt2020c" : "bt2020nc";
    return std::string(",zscale=tin=") + transfer + ":min=" + matrix +
           ":pin=bt2020:rin=tv:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
           "zscale=t=bt709:m=bt709:r=tv";
}

// Interlaced pictures are made progressive for a progressive output. A disc keeps them
// interlaced, field for field, when its rate is the source's; at another rate the fields
// would no longer meet, so it gets progressive pictures too.
void Planner::planScan(VideoPlan& v, const SourceVideo& in, AVRational rate)
{
    const bool interlaced = isInterlacedOrder(in.fieldOrder);
    const bool discKeeps = interlaced && disc() && v.encoder->id == AV_CODEC_ID_MPEG2VIDEO &&
                           av_cmp_q(rate, in.frameRate) == 0 && opt_.Deinterlace != TDeinterlaceMode::dmOn &&
                           in.orientation.filters().empty(); // a turned picture mixes the fields' lines
    if (discKeeps) {
        v.fieldOrder = topFieldFirst(in.fieldOrder) ? AV_FIELD_TT : AV_FIELD_BB;
        return;
    }
    if (opt_.Deinterlace == TDeinterlaceMode::dmOff || (opt_.Deinterlace == TDeinterlaceMode::dmAuto && !interlaced))
        return;
    v.deinterlaced = true;
    if (interlaced && disc() && v.encoder->id == AV_CODEC_ID_MPEG2VIDEO && opt_.Deinterlace == TDeinterlaceMode::dmAuto)
        note(kLogInfo, "The interlaced picture is made progressive: the disc's rate " + rateText(rate) +
                           " is not the source's " + rateText(in.frameRate) + ".");
}

std::string Planner::deinterlacePiece(const VideoPlan& v, const SourceVideo& in)
{
    if (!v.deinterlaced)
        return {};
    const char* parity = !isInterlacedOrder(in.fieldOrder) ? "auto" : topFieldFirst(in.fieldOrder) ? "tff" : "bff";
    // One picture per picture, and every picture: pictures of a stream found combed by
    // sampling are not marked interlaced.
    return std::string("bwdif=mode=send_frame:parity=") + parity + ":deint=all,";
}

// x265 writes the mastering display and light levels into the stream only when told them.
void Planner::planHdrParams(VideoPlan& v, const SourceVideo& in)
{
    if (!v.keepsHdr || std::strcmp(v.encoder->name, "libx265") != 0)
        return;
    std::string params;
    if (in.masteringDisplay && in.masteringDisplay->has_primaries && in.masteringDisplay->has_luminance) {
        const AVMasteringDisplayMetadata& m = *in.masteringDisplay;
        const auto chroma = [](AVRational r) { return std::to_string(std::lround(av_q2d(r) * 50000)); };
        const auto light = [](AVRational r) { return std::to_string(std::lround(av_q2d(r) * 10000)); };
        const auto point = [&](const char* name, const AVRational* xy) {
            return std::string(name) + "(" + chroma(xy[0]) + "," + chroma(xy[1]) + ")";
        };
        // x265 lists green, blue, red; FFmpeg keeps red, green, blue.
        params += ":master-display=" + point("G", m.display_primaries[1]) + point("B", m.display_primaries[2]) +
                  point("R", m.display_primaries[0]) + point("WP", m.white_point) + "L(" +
                  light(m.max_luminance) + "," + light(m.min_luminance) + ")";
    }
    if (in.contentLight)
        params += ":max-cll=" + std::to_string(in.contentLight->MaxCLL) + "," +
                  std::to_string(in.contentLight->MaxFALL);
    if (params.empty())
        return; // HLG has none
    params = "hdr10=1" + params;
    for (auto& [key, value] : v.encoderOptions) {
        if (key == "x265-params") {
            value += ":" + params;
            return;
        }
    }
    v.encoderOptions.emplace_back("x265-params", params);
}

// Constant quality replaces the bit rate: the encoder's crf with no target rate (libvpx-vp9
// needs the rate at 0 to leave constrained-quality mode).
void Planner::planVideoQuality(VideoPlan& v)
{
    if (opt_.VideoQuality < 0)
        return;
    const AVCodec* codec = v.encoder;
    if (!hasPrivateOption(codec, "crf")) {
        note(kLogWarning, std::string("Constant quality does not apply to ") + codec->name +
                              "; it encodes at its bit rate.");
        return;
    }
    v.rateControl.quality = opt_.VideoQuality;
    v.rateControl.bitRate = 0;
    v.rateControl.maxRate = 0;
    v.rateControl.minRate = 0;
    v.encoderOptions.emplace_back("crf", std::to_string(opt_.VideoQuality));
}

void Planner::planHardware(VideoPlan& v)
{
    if (opt_.HardwareDevice.empty())
        return;
    for (const HardwareCounterpart& pair : kHardwareCounterparts) {
        if (std::strcmp(v.encoder->name, pair.software) != 0)
            continue;
        if (v.keepsHdr) {
            // The device is fed 8-bit pictures.
            note(kLogInfo, std::string("The HDR picture is encoded in software with ") + v.encoder->name +
                               " to keep it HDR.");
            return;
        }
        const HardwareDeviceName device = ParseHardwareDevice(opt_.HardwareDevice);
        const std::string name = std::string(pair.family) + "_" + HardwareApiWord(device.api);
        if (const AVCodec* hardware = avcodec_find_encoder_by_name(name.c_str())) {
            v.hardware = HardwarePlan{hardware, opt_.HardwareDevice};
            return;
        }
        note(kLogInfo, "This FFmpeg has no " + name + " encoder; encoding with " + v.encoder->name + ".");
        return;
    }
    note(kLogInfo, std::string("No hardware encoder stands in for ") + v.encoder->name + "; encoding in software.");
}

void Planner::planVideoPreset(VideoPlan& v)
{
    const std::string& preset = opt_.VideoPreset;
    if (preset.empty())
        return;
    const AVCodec* codec = v.encoder;
    if (std::strcmp(codec->name, "libx264") == 0 && preset == "libx264-default")
        return; // the encoder's own default preset
    std::string name = preset;
    const std::string prefix = std::string(codec->name) + "-";
    if (name.rfind(prefix, 0) == 0)
        name = name.substr(prefix.size());
    if (codec->priv_class &&
        av_opt_find(const_cast<AVClass**>(&codec->priv_class), "preset", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
        v.encoderOptions.emplace_back("preset", name);
        return;
    }
    note(kLogInfo, "Video preset \"" + preset + "\" does not apply to " + codec->name + ".");
}

void Planner::planVideoTag(VideoPlan& v)
{
    const std::string& tagText = opt_.VideoTag;
    if (tagText.empty())
        return;
    if (tagText.size() != 4) {
        note(kLogWarning, "Video tag \"" + tagText + "\" is not a four-character code; ignored.");
        return;
    }
    const uint32_t tag = MKTAG(tagText[0], tagText[1], tagText[2], tagText[3]);
    // A muxer with its own tag tables refuses tags it does not know for this codec.
    const AVCodecID id = v.encoder->id;
    if (format()->codec_tag && av_codec_get_id(format()->codec_tag, tag) != id) {
        note(kLogWarning, "The " + std::string(format()->name) + " format cannot mark " + avcodec_get_name(id) +
                              " video as \"" + tagText + "\"; the tag is left out.");
        return;
    }
    v.codecTag = tag;
}

} // namespace zemlo::media::planning
