#include "media/output_plan.h"

#include "media/cover_art.h"
#include "media/encoder_resolution.h"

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

namespace zemlo::media {

namespace {

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 5;

// Settings for encoders whose own defaults suit a single encode on an idle machine rather than
// a batch: libvpx-vp9 would spend its slowest effort on every frame, x265 would write its
// banner and statistics straight to the terminal.
struct EncoderTuning {
    const char* encoder;
    const char* key;
    const char* value;
};
constexpr EncoderTuning kEncoderTuning[] = {
    {"libvpx-vp9", "deadline", "good"},
    {"libvpx-vp9", "cpu-used", "4"},
    {"libvpx-vp9", "row-mt", "1"},
    {"libx265", "x265-params", "log-level=error"},
};

// The VAAPI encoder that stands in for a software encoder.
struct HardwareCounterpart {
    const char* software;
    const char* hardware;
};
constexpr HardwareCounterpart kHardwareCounterparts[] = {
    {"libx264", "h264_vaapi"},
    {"libx265", "hevc_vaapi"},
};

bool hasPrivateOption(const AVCodec* codec, const char* name)
{
    return codec->priv_class &&
           av_opt_find(const_cast<AVClass**>(&codec->priv_class), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

// "320*240" (also "320x240") -> width, height. Other texts give nothing.
std::optional<std::pair<int, int>> parseFrameSize(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::string t = text;
    std::replace(t.begin(), t.end(), '*', 'x');
    int w = 0, h = 0;
    if (av_parse_video_size(&w, &h, t.c_str()) < 0 || w <= 0 || h <= 0)
        return std::nullopt;
    return std::make_pair(w, h);
}

std::optional<AVRational> parseRate(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    AVRational r{0, 1};
    if (av_parse_video_rate(&r, text.c_str()) < 0 || r.num <= 0 || r.den <= 0)
        return std::nullopt;
    return r;
}

std::optional<AVRational> parseAspect(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    AVRational r{0, 1};
    if (av_parse_ratio(&r, text.c_str(), 255, 0, nullptr) < 0 || r.num <= 0 || r.den <= 0)
        return std::nullopt;
    return r;
}

// H.263 takes only these picture sizes.
std::pair<int, int> nearestH263Size(int w, int h)
{
    static constexpr std::array<std::pair<int, int>, 5> kSizes{
        {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}}};
    auto best = kSizes[0];
    double bestDist = std::numeric_limits<double>::max();
    for (auto s : kSizes) {
        const double d = std::fabs(double(s.first) * s.second - double(w) * h);
        if (d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    return best;
}

int roundDownTo(int v, int multiple)
{
    return std::max(multiple, v / multiple * multiple);
}

int nearestSampleRate(const AVCodec* codec, int wanted)
{
    if (!codec->supported_samplerates)
        return wanted;
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (std::abs(*r - wanted) < std::abs(best - wanted))
            best = *r;
    }
    return best;
}

AVChannelLayout chooseLayout(const AVCodec* codec, int wantedChannels)
{
    AVChannelLayout layout{};
    if (codec && codec->ch_layouts) {
        const AVChannelLayout* best = nullptr;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
            if (l->nb_channels == wantedChannels) {
                best = l;
                break;
            }
            // Otherwise the largest count below the wish, or failing that the smallest above.
            if (!best || (l->nb_channels < wantedChannels &&
                          (best->nb_channels > wantedChannels || l->nb_channels > best->nb_channels)) ||
                (best->nb_channels > wantedChannels && l->nb_channels < best->nb_channels))
                best = l;
        }
        if (best) {
            av_channel_layout_copy(&layout, best);
            return layout;
        }
    }
    av_channel_layout_default(&layout, wantedChannels);
    return layout;
}

AVSampleFormat chooseSampleFormat(const AVCodec* codec, AVSampleFormat source)
{
    if (!codec->sample_fmts)
        return source;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == source)
            return source;
    }
    // Prefer the planar/packed twin of the source, then the codec's first choice.
    const AVSampleFormat alt = av_sample_fmt_is_planar(source) ? av_get_packed_sample_fmt(source)
                                                               : av_get_planar_sample_fmt(source);
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == alt)
            return alt;
    }
    return codec->sample_fmts[0];
}

// The bit rate a fresh context of the encoder starts with.
int64_t defaultBitRate(const AVCodec* codec)
{
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const int64_t rate = ctx ? ctx->bit_rate : 0;
    avcodec_free_context(&ctx);
    return rate;
}

std::string rateText(AVRational r)
{
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// A value of the options when set, otherwise the disc target's.
int pick(int optionValue, int targetValue)
{
    return optionValue > 0 ? optionValue : targetValue;
}

// Containers that hold several audio streams, with the subtitles they take.
struct StreamHome {
    const char* muxer;
    AVCodecID textSubtitles;  // their text subtitle format; AV_CODEC_ID_NONE: none at all
    bool copiesWhatItHolds;   // any subtitle codec the muxer knows is copied as it is
};

constexpr StreamHome kStreamHomes[] = {
    {"matroska", AV_CODEC_ID_SUBRIP, true},
    {"webm", AV_CODEC_ID_WEBVTT, false},
    // Players show only mov_text in the MP4 family, though the muxer takes DVD subtitles too.
    {"mp4", AV_CODEC_ID_MOV_TEXT, false},
    {"mov", AV_CODEC_ID_MOV_TEXT, false},
    {"3gp", AV_CODEC_ID_MOV_TEXT, false},
    {"3g2", AV_CODEC_ID_MOV_TEXT, false},
    {"ipod", AV_CODEC_ID_MOV_TEXT, false},
    {"psp", AV_CODEC_ID_MOV_TEXT, false},
    {"avi", AV_CODEC_ID_NONE, false},
    {"asf", AV_CODEC_ID_NONE, false},
    {"asf_stream", AV_CODEC_ID_NONE, false},
    {"mpeg", AV_CODEC_ID_NONE, false},
    {"vob", AV_CODEC_ID_NONE, false},
    {"dvd", AV_CODEC_ID_NONE, false},
    {"mpegts", AV_CODEC_ID_NONE, false},
    {"nut", AV_CODEC_ID_NONE, false},
    {"ogg", AV_CODEC_ID_NONE, false},
};

const StreamHome* streamHome(const char* muxer)
{
    for (const StreamHome& home : kStreamHomes) {
        if (std::strcmp(home.muxer, muxer) == 0)
            return &home;
    }
    return nullptr;
}

// First in the chain, so that everything after it (and the output) sees upright pictures; a
// scale after it keeps the shape the viewer saw.
std::string uprightFilters(const Orientation& orientation)
{
    const std::string filters = orientation.filters();
    return filters.empty() ? filters : filters + ",";
}

// MPEG-1 and MPEG-2 mark a picture's shape from a short table made for landscape frames, so a
// picture taller than wide, filling the frame, would be shown stretched across it. It goes into
// the frame between black bars instead, the frame shown at frameAspect: the width it takes
// there; 0 for any other picture or encoder.
int portraitWidthInMpegFrame(AVCodecID codec, int shownWidth, int shownHeight, int frameWidth, AVRational frameAspect)
{
    if ((codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO) || shownHeight <= shownWidth)
        return 0;
    const double width = double(shownWidth) / shownHeight * frameWidth / av_q2d(frameAspect);
    return std::min(frameWidth, roundDownTo(int(std::lround(width)), 2));
}

class Planner {
public:
    Planner(const TOutputOptions& options, const SourceFacts& source, const AVOutputFormat* muxer,
            const std::string& sourceName)
        : opt_(options), src_(source), sourceName_(sourceName)
    {
        plan_.mux.format = muxer;
    }

    OutputPlan run()
    {
        plan_.disc = planDiscTarget(opt_, src_, &plan_.notes);
        if (!plan_.mux.format) {
            plan_.error = "No output format is known for the file name \"" + opt_.FileName + "\".";
            return std::move(plan_);
        }
        if (chooseStreams() && planVideo() && planAudio() && planOtherStreams())
            planMux();
        return std::move(plan_);
    }

private:
    void note(int level, std::string text) { plan_.notes.push_back({level, std::move(text)}); }

    bool fail(std::string message)
    {
        if (plan_.error.empty())
            plan_.error = std::move(message);
        return false;
    }

    const AVOutputFormat* format() const { return plan_.mux.format; }
    const DiscTarget* disc() const { return plan_.disc ? &*plan_.disc : nullptr; }

    bool chooseStreams()
    {
        const bool containerHasVideo = format()->video_codec != AV_CODEC_ID_NONE || !opt_.VideoCodec.empty();
        wantVideo_ = src_.video && !opt_.DisableVideo && containerHasVideo;
        if (src_.video && !opt_.DisableVideo && !containerHasVideo)
            note(kLogInfo, std::string("The ") + format()->name + " format holds no video; the picture is left out.");
        wantAudio_ = src_.audio && !opt_.DisableAudio && format()->audio_codec != AV_CODEC_ID_NONE;
        if (!wantVideo_ && !wantAudio_)
            return fail("Nothing to convert: \"" + sourceName_ + "\" has no stream the output can take.");
        if (wantVideo_) {
            plan_.video.emplace();
            if (!(plan_.video->encoder = chooseEncoder(AVMEDIA_TYPE_VIDEO, opt_.VideoCodec)))
                return false;
        }
        if (wantAudio_) {
            plan_.audio.emplace();
            plan_.audio->encoder = chooseEncoder(AVMEDIA_TYPE_AUDIO, opt_.AudioCodec);
            if (!plan_.audio->encoder && !amrBridge_)
                return false;
            plan_.audio->amrBridge = amrBridge_;
        }
        return true;
    }

    // The options' encoder, then the target's, then the container's default; an encoder the
    // container cannot hold gives way to the container's default.
    const AVCodec* chooseEncoder(AVMediaType kind, std::string requested)
    {
        const char* kindText = kind == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
        if (requested == "AUTO")
            requested.clear();
        if (requested.empty() && disc())
            requested = kind == AVMEDIA_TYPE_VIDEO ? disc()->videoEncoder : disc()->audioEncoder;
        const AVCodecID containerDefault = kind == AVMEDIA_TYPE_VIDEO ? format()->video_codec : format()->audio_codec;

        if (requested.empty()) {
            const AVCodec* codec = findDefaultEncoder(containerDefault);
            if (!codec)
                fail(std::string("No ") + kindText + " encoder is available for the " + format()->name +
                     " format (" + avcodec_get_name(containerDefault) + ").");
            return codec;
        }
        const std::string name = canonicalEncoderName(requested);
        if (name != requested)
            note(kLogInfo, "Encoder \"" + requested + "\" is provided by \"" + name + "\" here.");
        if (name == kAmrBridgeEncoder && std::strcmp(format()->name, "amr") == 0) {
            amrBridge_ = true;
            return nullptr;
        }
        const AVCodec* codec = findEncoderByName(name);
        if (!codec && name == kAmrBridgeEncoder) {
            // The bridge writes bare .amr files only; inside another container there is no
            // encoder to fill the stream.
            fail("AMR-NB audio can only be written to .amr files; the " + std::string(format()->name) +
                 " format needs another audio encoder.");
            return nullptr;
        }
        if (!codec) {
            fail(std::string("The ") + kindText + " encoder \"" + requested +
                 "\" is not available in this FFmpeg build.");
            return nullptr;
        }
        if (codec->type != kind) {
            fail("\"" + requested + "\" is not a " + kindText + " encoder.");
            return nullptr;
        }
        if (!containerCanHold(format(), codec->id)) {
            const AVCodec* replacement = findDefaultEncoder(containerDefault);
            if (!replacement) {
                fail(std::string("The ") + format()->name + " format cannot hold " + avcodec_get_name(codec->id) +
                     " " + kindText + " and has no default " + kindText + " encoder.");
                return nullptr;
            }
            note(kLogWarning, std::string("The ") + format()->name + " format cannot hold " +
                                  avcodec_get_name(codec->id) + " " + kindText + "; using \"" + replacement->name +
                                  "\" instead of \"" + requested + "\".");
            return replacement;
        }
        return codec;
    }

    bool planVideo()
    {
        if (!plan_.video)
            return true;
        VideoPlan& v = *plan_.video;
        const SourceVideo& in = *src_.video;
        const AVCodec* codec = v.encoder;

        // The source's size as a viewer sees it, turned upright.
        const auto [shownWidth, shownHeight] = in.orientation.shownSize(in.width, in.height);
        // Size: the options', then the target's, then the source's.
        int w = shownWidth, h = shownHeight;
        if (auto size = parseFrameSize(opt_.FrameSize)) {
            std::tie(w, h) = *size;
        } else {
            if (!opt_.FrameSize.empty())
                note(kLogWarning, "Picture size \"" + opt_.FrameSize + "\" is not understood; keeping the source's.");
            if (disc()) {
                w = disc()->width;
                h = disc()->height;
            }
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
        std::string chain = deinterlacePiece(v, in) + upright;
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
    AVPixelFormat choosePixelFormat(const AVCodec* codec, AVPixelFormat wanted) const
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
    void planColour(VideoPlan& v, const SourceVideo& in, AVPixelFormat& pixFmt)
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

    static bool carriesHdr(const AVCodec* codec)
    {
        static constexpr std::array kHdrEncoders{"libx265", "libvpx-vp9", "libsvtav1", "libaom-av1", "librav1e"};
        return std::any_of(kHdrEncoders.begin(), kHdrEncoders.end(),
                           [&](const char* name) { return std::strcmp(codec->name, name) == 0; });
    }

    static std::string toneMapPiece(const VideoPlan& v, const SourceVideo& in)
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
    void planScan(VideoPlan& v, const SourceVideo& in, AVRational rate)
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

    static bool topFieldFirst(AVFieldOrder order) { return order == AV_FIELD_TT || order == AV_FIELD_BT; }

    static std::string deinterlacePiece(const VideoPlan& v, const SourceVideo& in)
    {
        if (!v.deinterlaced)
            return {};
        const char* parity = !isInterlacedOrder(in.fieldOrder) ? "auto" : topFieldFirst(in.fieldOrder) ? "tff" : "bff";
        // One picture per picture, and every picture: pictures of a stream found combed by
        // sampling are not marked interlaced.
        return std::string("bwdif=mode=send_frame:parity=") + parity + ":deint=all,";
    }

    // x265 writes the mastering display and light levels into the stream only when told them.
    void planHdrParams(VideoPlan& v, const SourceVideo& in)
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
    void planVideoQuality(VideoPlan& v)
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

    void planHardware(VideoPlan& v)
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
            if (const AVCodec* hardware = avcodec_find_encoder_by_name(pair.hardware)) {
                v.hardware = HardwarePlan{hardware, opt_.HardwareDevice};
                return;
            }
            note(kLogInfo, std::string("This FFmpeg has no ") + pair.hardware + " encoder; encoding with " +
                               v.encoder->name + ".");
            return;
        }
        note(kLogInfo, std::string("No hardware encoder stands in for ") + v.encoder->name + "; encoding in software.");
    }

    void planVideoPreset(VideoPlan& v)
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

    void planVideoTag(VideoPlan& v)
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

    bool planAudio()
    {
        if (!plan_.audio)
            return true;
        planAudioStream(*plan_.audio, *src_.audio);
        return true;
    }

    void planAudioStream(AudioPlan& a, const SourceAudio& in)
    {
        a.sourceIndex = in.index;
        const DiscTarget* t = disc();
        int rate = pick(opt_.AudioSampleRate, t ? t->audioSampleRate : 0);
        if (rate <= 0)
            rate = in.sampleRate;
        int channels = pick(opt_.AudioChannels, t ? t->audioChannels : 0);
        if (channels <= 0)
            channels = in.channels;
        a.rateControl.bitRate = std::max(0, pick(opt_.AudioBitrate, t ? t->audioBitrate : 0));
        a.rateControl.tolerance = std::max(0, opt_.AudioBitRateTolerance);

        AVChannelLayout layout{};
        if (a.amrBridge) {
            rate = 8000;
            av_channel_layout_default(&layout, 1);
            a.sampleFmt = AV_SAMPLE_FMT_S16;
        } else {
            const AVCodec* codec = a.encoder;
            const int nearest = nearestSampleRate(codec, rate);
            if (nearest != rate) {
                note(kLogInfo, "Sample rate " + std::to_string(rate) + " Hz is not available for " + codec->name +
                                   "; using " + std::to_string(nearest) + " Hz.");
                rate = nearest;
            }
            layout = chooseLayout(codec, channels);
            if (layout.nb_channels != channels)
                note(kLogInfo, std::to_string(channels) + " channels are not available for " + codec->name +
                                   "; using " + std::to_string(layout.nb_channels) + ".");
            a.sampleFmt = chooseSampleFormat(codec, in.sampleFmt);
        }
        char layoutText[128] = {};
        av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
        a.channels = layout.nb_channels;
        av_channel_layout_uninit(&layout);
        a.sampleRate = rate;
        a.channelLayout = layoutText;

        std::string chain;
        if (opt_.AudioVolume >= 0 && opt_.AudioVolume != 256)
            chain += "volume=" + std::to_string(opt_.AudioVolume / 256.0) + ",";
        chain += "aresample=" + std::to_string(rate) + ",aformat=sample_fmts=" + av_get_sample_fmt_name(a.sampleFmt) +
                 ":sample_rates=" + std::to_string(rate) + ":channel_layouts=" + a.channelLayout;
        a.filterChain = chain;
    }

    // --- every stream kept ---------------------------------------------------------------

    bool planOtherStreams()
    {
        if (!opt_.AllStreams)
            return true;
        const StreamHome* home = streamHome(format()->name);
        planOtherAudio(home);
        if (!opt_.DisableSubtitle)
            planSubtitles(home);
        return true;
    }

    void planOtherAudio(const StreamHome* home)
    {
        if (!plan_.audio || src_.otherAudio.empty())
            return;
        const std::string count = std::to_string(src_.otherAudio.size() + 1);
        if (plan_.audio->amrBridge || !home) {
            note(kLogWarning, std::string("The ") + format()->name + " format holds one audio stream; the best of the " +
                                  count + " audio streams is kept.");
            return;
        }
        // The same settings for every stream; what they need adjusted was said for the first.
        const size_t notesBefore = plan_.notes.size();
        for (const SourceAudio& in : src_.otherAudio) {
            AudioPlan a;
            a.encoder = plan_.audio->encoder;
            planAudioStream(a, in);
            plan_.otherAudio.push_back(std::move(a));
        }
        std::vector<PlanNote> added(plan_.notes.begin() + long(notesBefore), plan_.notes.end());
        plan_.notes.resize(notesBefore);
        for (PlanNote& n : added) {
            if (std::find(plan_.notes.begin(), plan_.notes.end(), n) == plan_.notes.end())
                plan_.notes.push_back(std::move(n));
        }
    }

    void planSubtitles(const StreamHome* home)
    {
        std::string dropped;
        for (const SourceSubtitle& in : src_.subtitles) {
            const AVCodecDescriptor* desc = avcodec_descriptor_get(in.codec);
            const bool text = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
            const AVCodecID own = home ? home->textSubtitles : AV_CODEC_ID_NONE;
            if (own != AV_CODEC_ID_NONE &&
                (in.codec == own || (home->copiesWhatItHolds && avformat_query_codec(format(), in.codec, FF_COMPLIANCE_NORMAL) == 1))) {
                plan_.subtitles.push_back({in.index, in.codec, nullptr});
                continue;
            }
            const AVCodec* encoder = own != AV_CODEC_ID_NONE && text ? avcodec_find_encoder(own) : nullptr;
            if (encoder && avcodec_find_decoder(in.codec)) {
                plan_.subtitles.push_back({in.index, in.codec, encoder});
                note(kLogInfo, "Subtitle stream " + std::to_string(in.index) + " (" + avcodec_get_name(in.codec) +
                                   ") is converted to " + encoder->name + " for the " + format()->name + " format.");
                continue;
            }
            dropped += (dropped.empty() ? "stream " : ", stream ") + std::to_string(in.index) + " (" +
                       avcodec_get_name(in.codec) + (in.language.empty() ? "" : ", " + in.language) + ")";
        }
        if (dropped.empty())
            return;
        if (home && home->textSubtitles != AV_CODEC_ID_NONE)
            note(kLogWarning, std::string("The ") + format()->name + " format holds only text subtitles (" +
                                  avcodec_get_name(home->textSubtitles) + "); subtitles left out: " + dropped + ".");
        else
            note(kLogWarning, std::string("The ") + format()->name + " format holds no subtitles; subtitles left out: " +
                                  dropped + ".");
    }

    void planMux()
    {
        MuxPlan& m = plan_.mux;
        const DiscTarget* t = disc();
        m.packetSize = opt_.PacketSize > 0 ? opt_.PacketSize : t ? t->packetSize : 0;
        m.muxRate = opt_.MuxRate > 0 ? opt_.MuxRate : t ? t->muxRate : 0;
        m.preloadSeconds = opt_.MuxPreload > 0 ? opt_.MuxPreload : t ? t->muxPreload : 0;
        m.maxDelayUs = opt_.MuxDelay > 0 ? int(opt_.MuxDelay * AV_TIME_BASE) : 0;
    }

    const TOutputOptions& opt_;
    const SourceFacts& src_;
    const std::string& sourceName_;
    OutputPlan plan_;
    bool wantVideo_ = false;
    bool wantAudio_ = false;
    bool amrBridge_ = false;
};

} // namespace

std::optional<DiscTarget> planDiscTarget(const TOutputOptions& options, const SourceFacts& source,
                                         std::vector<PlanNote>* notes)
{
    if (options.TargetType == TOptionTargetType::ttIgnore)
        return std::nullopt;
    std::string why;
    const AVRational rate = source.video ? source.video->frameRate : AVRational{0, 1};
    const TvNorm norm = resolveNorm(options.NormType, rate, &why);
    if (!why.empty() && notes)
        notes->push_back({kLogWarning, why});
    return discTarget(options.TargetType, norm);
}

const AVOutputFormat* planMuxer(const TOutputOptions& options, const SourceFacts& source, std::string* error)
{
    std::string formatName = options.FileFormat;
    if (formatName.empty()) {
        if (const auto disc = planDiscTarget(options, source, nullptr))
            formatName = disc->muxer;
    }
    const AVOutputFormat* format = guessOutputFormat(formatName, options.FileName);
    if (!format && error) {
        *error = !formatName.empty() ? "Unknown output format \"" + formatName + "\"."
                                     : "No output format is known for the file name \"" + options.FileName + "\".";
    }
    return format;
}

bool isKeptContainerTag(const std::string& key)
{
    // Written by whatever made the source, and by our muxer anew.
    static constexpr std::array kMakers{"encoder", "major_brand", "minor_version", "compatible_brands",
                                        "handler_name", "vendor_id", "duration"};
    return !key.empty() && std::none_of(kMakers.begin(), kMakers.end(),
                                        [&](const char* maker) { return av_strcasecmp(maker, key.c_str()) == 0; });
}

bool isHdrTransfer(AVColorTransferCharacteristic trc)
{
    return trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67;
}

bool isInterlacedOrder(AVFieldOrder order)
{
    return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

bool isKeptStreamTag(const std::string& key)
{
    return av_strcasecmp(key.c_str(), "language") == 0 || av_strcasecmp(key.c_str(), "title") == 0;
}

OutputPlan planOutput(const TOutputOptions& options, const SourceFacts& source, const AVOutputFormat* muxer,
                      const std::string& sourceName)
{
    OutputPlan plan = Planner(options, source, muxer, sourceName.empty() ? options.FileName : sourceName).run();
    if (plan.ok())
        planCover(options, source, plan);
    return plan;
}

} // namespace zemlo::media
