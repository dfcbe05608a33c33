#include "media/transcoder.h"

#include "media/amr_bridge.h"
#include "media/disc_target.h"
#include "media/encoder_resolution.h"
#include "media/ffmpeg_util.h"
#include "media/source_file.h"
#include "media/temp_output.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace zemlo::media {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 5;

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

struct StreamPath {
    int inIndex = -1;
    AVStream* inStream = nullptr;
    CodecContextPtr dec;
    CodecContextPtr enc;
    FilterGraphPtr graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVStream* outStream = nullptr;
    int64_t startPts = 0;      // subtracted from every decoded timestamp (stream time base)
    int64_t nextPts = 0;       // for frames without a timestamp
    int64_t framesEncoded = 0;
    int64_t lastOutUs = 0;
    bool decoderFlushed = false;
    // Timestamp jumps closed so far, and where the next packet is expected (microseconds).
    int64_t shiftUs = 0;
    int64_t expectedUs = 0;
    bool haveLast = false;
};

class Transcoder {
public:
    Transcoder(const TranscodeRequest& request, const TranscodeHooks& hooks)
        : req_(request), out_(request.output), hooks_(hooks)
    {
    }

    TranscodeResult run()
    {
        started_ = Clock::now();
        if (!prepare() || !openInput() || !planOutput() || !openStreams() || !openMuxer())
            return failed();
        reportProgress(); // the host learns the task has begun
        if (!pumpPackets())
            return stopped_ ? stoppedResult() : failed();
        if (stopRequested())
            return stoppedResult();
        if (!flushAll() || !finishFile())
            return stopped_ ? stoppedResult() : failed();
        return {TranscodeOutcome::Finished, {}, temp_.finalPath()};
    }

private:
    // --- results -------------------------------------------------------------------------

    bool fail(std::string message)
    {
        if (error_.empty())
            error_ = std::move(message);
        return false;
    }

    TranscodeResult failed()
    {
        amr_.reset();
        closeOutput();
        temp_.discard();
        return {TranscodeOutcome::Failed, error_.empty() ? "Conversion failed." : error_, {}};
    }

    TranscodeResult stoppedResult()
    {
        amr_.reset();
        closeOutput();
        temp_.discard();
        return {TranscodeOutcome::Stopped, {}, {}};
    }

    void log(int level, const std::string& text) const
    {
        if (hooks_.log)
            hooks_.log(level, text);
    }

    bool stopRequested()
    {
        if (!stopped_ && hooks_.stopRequested && hooks_.stopRequested())
            stopped_ = true;
        return stopped_;
    }

    // --- set-up --------------------------------------------------------------------------

    bool prepare()
    {
        finalPath_ = out_.FileName;
        if (finalPath_.empty())
            return fail("No output file is set for " + req_.input.FileName + ".");
        if (samePath(finalPath_, req_.input.FileName))
            return fail("The output file is the source file itself: " + finalPath_ +
                        ". Choose another output name or folder.");
        std::string notAFile;
        if (!isRegularSource(req_.input.FileName, &notAFile))
            return fail(notAFile);
        if (out_.TargetType != TOptionTargetType::ttIgnore)
            target_ = true;
        return true;
    }

    static int interruptCallback(void* opaque)
    {
        return static_cast<Transcoder*>(opaque)->stopRequested() ? 1 : 0;
    }

    // Reading a damaged source gives codes that say little to people ("Cannot allocate memory"
    // for a bogus size field); say what they mean here.
    static std::string sourceErrorText(int ret)
    {
        if (ret == AVERROR(ENOMEM) || ret == AVERROR_INVALIDDATA || ret == AVERROR_PATCHWELCOME ||
            ret == AVERROR_BUG || ret == AVERROR(EINVAL))
            return "the file is damaged or of an unsupported kind (" + avErrorText(ret) + ")";
        return avErrorText(ret);
    }

    bool openInput()
    {
        const std::string& path = req_.input.FileName;
        const AVInputFormat* forced = nullptr;
        if (!req_.input.FileFormat.empty())
            forced = av_find_input_format(req_.input.FileFormat.c_str());
        AVFormatContext* ic = avformat_alloc_context();
        ic->interrupt_callback = {&Transcoder::interruptCallback, this};
        // Always the file protocol: a local name like "concat:a|b" or "pipe:0" is a file name.
        const std::string url = "file:" + path;
        int ret = avformat_open_input(&ic, url.c_str(), forced, nullptr);
        if (ret < 0)
            return fail("Cannot open the source file \"" + path + "\": " + sourceErrorText(ret));
        in_.reset(ic);
        ret = avformat_find_stream_info(ic, nullptr);
        if (ret < 0)
            return fail("Cannot read the streams of \"" + path + "\": " + sourceErrorText(ret));
        startUs_ = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
        totalUs_ = ic->duration != AV_NOPTS_VALUE ? std::max<int64_t>(0, ic->duration) : 0;
        // A length guessed from the bit rate is no promise to hold the source to.
        durationDeclared_ = totalUs_ > 0 && ic->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            sourceSize_ = st.st_size;
        return true;
    }

    bool planOutput()
    {
        AVRational srcRate{0, 1};
        const int vIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int aIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // Cover art is not a picture stream to convert.
        const bool realVideo =
            vIndex >= 0 && !(in_->streams[vIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (realVideo)
            srcRate = av_guess_frame_rate(in_.get(), in_->streams[vIndex], nullptr);

        if (target_) {
            std::string why;
            const TvNorm norm = resolveNorm(out_.NormType, srcRate, &why);
            if (!why.empty())
                log(kLogWarning, why);
            disc_ = discTarget(out_.TargetType, norm);
        }

        std::string formatName = out_.FileFormat;
        if (formatName.empty() && disc_)
            formatName = disc_->muxer;
        format_ = guessOutputFormat(formatName, finalPath_);
        if (!format_) {
            if (!formatName.empty())
                return fail("Unknown output format \"" + formatName + "\".");
            return fail("No output format is known for the file name \"" + finalPath_ + "\".");
        }

        const bool containerHasVideo = format_->video_codec != AV_CODEC_ID_NONE ||
                                       !out_.VideoCodec.empty();
        wantVideo_ = realVideo && !out_.DisableVideo && containerHasVideo;
        if (realVideo && !out_.DisableVideo && !containerHasVideo)
            log(kLogInfo, std::string("The ") + format_->name +
                              " format holds no video; the picture is left out.");
        wantAudio_ = aIndex >= 0 && !out_.DisableAudio && format_->audio_codec != AV_CODEC_ID_NONE;
        if (wantVideo_) {
            video_.inIndex = vIndex;
            video_.inStream = in_->streams[vIndex];
        }
        if (wantAudio_) {
            audio_.inIndex = aIndex;
            audio_.inStream = in_->streams[aIndex];
        }
        if (!wantVideo_ && !wantAudio_)
            return fail("Nothing to convert: \"" + req_.input.FileName +
                        "\" has no stream the output can take.");
        // Demuxers skip the data of discarded streams, so an audio-only output does not
        // read the whole picture stream just to drop it.
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            if (int(i) != video_.inIndex && int(i) != audio_.inIndex)
                in_->streams[i]->discard = AVDISCARD_ALL;
        }
        return true;
    }

    // Picks the encoder for one kind: the record's name, then the target's, then the container's
    // default; an encoder the container cannot hold gives way to the container's default.
    const AVCodec* chooseEncoder(AVMediaType kind, std::string requested)
    {
        const char* kindText = kind == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
        if (requested == "AUTO")
            requested.clear();
        if (requested.empty() && disc_)
            requested = kind == AVMEDIA_TYPE_VIDEO ? disc_->videoEncoder : disc_->audioEncoder;
        const AVCodecID containerDefault =
            kind == AVMEDIA_TYPE_VIDEO ? format_->video_codec : format_->audio_codec;

        if (requested.empty()) {
            const AVCodec* codec = findDefaultEncoder(containerDefault);
            if (!codec)
                fail(std::string("No ") + kindText + " encoder is available for the " +
                     format_->name + " format (" + avcodec_get_name(containerDefault) + ").");
            return codec;
        }
        const std::string name = canonicalEncoderName(requested);
        if (name != requested)
            log(kLogInfo, "Encoder \"" + requested + "\" is provided by \"" + name + "\" here.");
        if (name == kAmrBridgeEncoder) {
            if (std::strcmp(format_->name, "amr") == 0) {
                amrBridge_ = true;
                return nullptr;
            }
        }
        const AVCodec* codec = findEncoderByName(name);
        if (!codec && name != kAmrBridgeEncoder) {
            fail(std::string("The ") + kindText + " encoder \"" + requested +
                 "\" is not available in this FFmpeg build.");
            return nullptr;
        }
        const AVCodecID id = codec ? codec->id : AV_CODEC_ID_AMR_NB;
        if (codec && codec->type != kind) {
            fail("\"" + requested + "\" is not a " + kindText + " encoder.");
            return nullptr;
        }
        if (!containerCanHold(format_, id)) {
            const AVCodec* replacement = findDefaultEncoder(containerDefault);
            if (!replacement) {
                fail(std::string("The ") + format_->name + " format cannot hold " +
                     avcodec_get_name(id) + " " + kindText + " and has no default " + kindText +
                     " encoder.");
                return nullptr;
            }
            log(kLogWarning, std::string("The ") + format_->name + " format cannot hold " +
                                 avcodec_get_name(id) + " " + kindText + "; using \"" +
                                 replacement->name + "\" instead of \"" + requested + "\".");
            return replacement;
        }
        return codec;
    }

    bool openDecoder(StreamPath& path)
    {
        const AVCodec* decoder = avcodec_find_decoder(path.inStream->codecpar->codec_id);
        if (!decoder)
            return fail(std::string("No decoder for the ") +
                        avcodec_get_name(path.inStream->codecpar->codec_id) + " stream of \"" +
                        req_.input.FileName + "\".");
        path.dec.reset(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(path.dec.get(), path.inStream->codecpar);
        path.dec->pkt_timebase = path.inStream->time_base;
        path.dec->thread_count = 0;
        path.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        const int ret = avcodec_open2(path.dec.get(), decoder, nullptr);
        if (ret < 0)
            return fail(std::string("Cannot open the ") + decoder->name + " decoder: " +
                        avErrorText(ret));
        // Output time starts at the source's start, keeping the streams' offsets to each other.
        path.startPts = av_rescale_q(startUs_, AV_TIME_BASE_Q, path.inStream->time_base);
        return true;
    }

    bool openStreams()
    {
        if (wantVideo_) {
            videoCodec_ = chooseEncoder(AVMEDIA_TYPE_VIDEO, out_.VideoCodec);
            if (!videoCodec_)
                return false;
        }
        if (wantAudio_) {
            audioCodec_ = chooseEncoder(AVMEDIA_TYPE_AUDIO, out_.AudioCodec);
            if (!audioCodec_ && !amrBridge_)
                return false;
            if (amrBridge_ && !openAmrBridge())
                return false;
        }
        if (!amrBridge_ && !temp_.reserve(finalPath_, &error_))
            return false;
        if (!amrBridge_) {
            AVFormatContext* oc = nullptr;
            const int ret =
                avformat_alloc_output_context2(&oc, format_, nullptr, temp_.tempPath().c_str());
            if (ret < 0 || !oc)
                return fail("Cannot set up the " + std::string(format_->name) +
                            " output: " + avErrorText(ret));
            outCtx_.reset(oc);
        }
        if (wantVideo_ && !(openDecoder(video_) && setUpVideo()))
            return false;
        if (wantAudio_ && !(openDecoder(audio_) && setUpAudio()))
            return false;
        return true;
    }

    // --- video ---------------------------------------------------------------------------

    bool setUpVideo()
    {
        const AVCodecContext* dec = video_.dec.get();
        // Size: the record's, then the target's, then the source's.
        int w = dec->width, h = dec->height;
        if (auto size = parseFrameSize(out_.FrameSize)) {
            std::tie(w, h) = *size;
        } else {
            if (!out_.FrameSize.empty())
                log(kLogWarning, "Picture size \"" + out_.FrameSize + "\" is not understood; "
                                                                      "keeping the source's.");
            if (disc_) {
                w = disc_->width;
                h = disc_->height;
            }
        }
        // Rate: the record's, then the target's, then the source's.
        AVRational rate = av_guess_frame_rate(in_.get(), video_.inStream, nullptr);
        if (rate.num <= 0 || rate.den <= 0)
            rate = {25, 1};
        if (auto r = parseRate(out_.FrameRate))
            rate = *r;
        else if (disc_)
            rate = disc_->frameRate;

        const AVCodec* codec = videoCodec_;
        // MPEG-1 lists extra rates that its encoder refuses unless told to break the standard.
        static constexpr AVRational kMpeg1Rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                                     {30, 1},       {50, 1}, {60000, 1001}, {60, 1},
                                                     {0, 0}};
        const AVRational* rates =
            codec->id == AV_CODEC_ID_MPEG1VIDEO ? kMpeg1Rates : codec->supported_framerates;
        if (rates) {
            const int idx = av_find_nearest_q_idx(rate, rates);
            const AVRational nearest = rates[idx];
            if (av_cmp_q(nearest, rate) != 0) {
                log(kLogInfo, std::string("Frame rate ") + std::to_string(av_q2d(rate)) +
                                  " is not available for " + codec->name + "; using " +
                                  std::to_string(av_q2d(nearest)) + ".");
                rate = nearest;
            }
        }
        if (codec->id == AV_CODEC_ID_MPEG4 && (rate.num > 65535 || rate.den > 65535)) {
            av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
        }

        // Pixel format.
        AVPixelFormat pixFmt = dec->pix_fmt;
        if (disc_ && disc_->forceYuv420p)
            pixFmt = AV_PIX_FMT_YUV420P;
        else if (codec->pix_fmts)
            pixFmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, dec->pix_fmt, 0, nullptr);
        if (pixFmt == AV_PIX_FMT_NONE)
            pixFmt = AV_PIX_FMT_YUV420P;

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
            log(kLogInfo, "Picture size " + std::to_string(origW) + "x" + std::to_string(origH) +
                              " adjusted to " + std::to_string(w) + "x" + std::to_string(h) +
                              " for " + codec->name + ".");

        // Filter chain.
        std::string chain;
        if (!out_.VideoFilters.empty())
            chain += out_.VideoFilters + ",";
        chain += "fps=" + std::to_string(rate.num) + "/" + std::to_string(rate.den);
        if (w != dec->width || h != dec->height)
            chain += ",scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bicubic";
        if (auto dar = parseAspect(out_.FrameAspectRatio))
            chain += ",setdar=" + std::to_string(dar->num) + "/" + std::to_string(dar->den);
        else if (!out_.FrameAspectRatio.empty())
            log(kLogWarning, "Aspect ratio \"" + out_.FrameAspectRatio + "\" is not understood.");
        chain += ",format=" + std::string(av_get_pix_fmt_name(pixFmt));
        if (!buildVideoGraph(chain))
            return false;

        // Encoder.
        video_.enc.reset(avcodec_alloc_context3(codec));
        AVCodecContext* enc = video_.enc.get();
        enc->width = av_buffersink_get_w(video_.sink);
        enc->height = av_buffersink_get_h(video_.sink);
        enc->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(video_.sink));
        enc->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(video_.sink);
        if (enc->sample_aspect_ratio.num <= 0)
            enc->sample_aspect_ratio = {0, 1};
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        enc->thread_count = 0;
        enc->color_range = dec->color_range;
        enc->colorspace = dec->colorspace;
        enc->color_primaries = dec->color_primaries;
        enc->color_trc = dec->color_trc;
        if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
            enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;

        auto pick = [](int recordValue, int targetValue) {
            return recordValue > 0 ? recordValue : targetValue;
        };
        const int bitrate = pick(out_.VideoBitrate, disc_ ? disc_->videoBitrate : 0);
        if (bitrate > 0)
            enc->bit_rate = bitrate;
        const int maxRate = pick(out_.VideoMaxRate, disc_ ? disc_->videoMaxRate : 0);
        const int minRate = pick(out_.VideoMinRate, disc_ ? disc_->videoMinRate : 0);
        const int bufSize = pick(out_.VideoBufSize, disc_ ? disc_->videoBufSize : 0);
        if (maxRate > 0)
            enc->rc_max_rate = std::max<int64_t>(maxRate, enc->bit_rate);
        if (minRate > 0)
            enc->rc_min_rate = std::min<int64_t>(minRate, enc->bit_rate > 0 ? enc->bit_rate : minRate);
        if (bufSize > 0)
            enc->rc_buffer_size = bufSize;
        if (out_.VideoBitRateTolerance > 0)
            enc->bit_rate_tolerance = out_.VideoBitRateTolerance;
        const int gop = pick(out_.GroupPictureSize, disc_ ? disc_->gopSize : 0);
        if (gop > 0)
            enc->gop_size = gop;
        if (outCtx_ && (format_->flags & AVFMT_GLOBALHEADER))
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        AVDictionary* opts = nullptr;
        if (disc_ && disc_->scanOffset)
            av_dict_set(&opts, "scan_offset", "1", 0);
        applyVideoPreset(codec, &opts);
        const int ret = avcodec_open2(enc, codec, &opts);
        av_dict_free(&opts);
        if (ret < 0)
            return fail(std::string("Cannot open the video encoder \"") + codec->name +
                        "\" (" + std::to_string(enc->width) + "x" + std::to_string(enc->height) +
                        ", " + std::to_string(av_q2d(rate)) + " fps): " + avErrorText(ret));
        return addOutputStream(video_, rate);
    }

    void applyVideoPreset(const AVCodec* codec, AVDictionary** opts)
    {
        const std::string& preset = out_.VideoPreset;
        if (preset.empty())
            return;
        const bool x264 = std::strcmp(codec->name, "libx264") == 0;
        if (x264 && preset == "libx264-default")
            return; // the encoder's own default preset
        std::string name = preset;
        const std::string prefix = std::string(codec->name) + "-";
        if (name.rfind(prefix, 0) == 0)
            name = name.substr(prefix.size());
        if (codec->priv_class &&
            av_opt_find(const_cast<AVClass**>(&codec->priv_class), "preset", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
            av_dict_set(opts, "preset", name.c_str(), 0);
            return;
        }
        log(kLogInfo, "Video preset \"" + preset + "\" does not apply to " + codec->name + ".");
    }

    bool buildVideoGraph(const std::string& chain)
    {
        const AVCodecContext* dec = video_.dec.get();
        video_.graph.reset(avfilter_graph_alloc());
        AVFilterGraph* graph = video_.graph.get();
        graph->nb_threads = 0;
        const AVRational tb = video_.inStream->time_base;
        AVRational sar = dec->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = {1, 1};
        const AVRational fr = av_guess_frame_rate(in_.get(), video_.inStream, nullptr);
        char args[512];
        std::snprintf(args, sizeof args,
                      "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d%s",
                      dec->width, dec->height, dec->pix_fmt, tb.num, tb.den, sar.num, sar.den,
                      fr.num > 0 && fr.den > 0
                          ? (":frame_rate=" + std::to_string(fr.num) + "/" + std::to_string(fr.den))
                                .c_str()
                          : "");
        return buildGraph(video_, "buffer", "buffersink", args, chain);
    }

    bool buildGraph(StreamPath& path, const char* srcName, const char* sinkName,
                    const std::string& srcArgs, const std::string& chain)
    {
        AVFilterGraph* graph = path.graph.get();
        int ret = avfilter_graph_create_filter(&path.src, avfilter_get_by_name(srcName), "in",
                                               srcArgs.c_str(), nullptr, graph);
        if (ret >= 0)
            ret = avfilter_graph_create_filter(&path.sink, avfilter_get_by_name(sinkName), "out",
                                               nullptr, nullptr, graph);
        if (ret < 0)
            return fail("Cannot set up the filters: " + avErrorText(ret));
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = path.src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = path.sink;
        ret = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (ret >= 0)
            ret = avfilter_graph_config(graph, nullptr);
        if (ret < 0)
            return fail("Cannot set up the filters \"" + chain + "\": " + avErrorText(ret));
        return true;
    }

    // --- audio ---------------------------------------------------------------------------

    bool setUpAudio()
    {
        const AVCodecContext* dec = audio_.dec.get();
        auto pick = [](int recordValue, int targetValue) {
            return recordValue > 0 ? recordValue : targetValue;
        };
        int rate = pick(out_.AudioSampleRate, disc_ ? disc_->audioSampleRate : 0);
        if (rate <= 0)
            rate = dec->sample_rate;
        int channels = pick(out_.AudioChannels, disc_ ? disc_->audioChannels : 0);
        if (channels <= 0)
            channels = dec->ch_layout.nb_channels;
        const int bitrate = pick(out_.AudioBitrate, disc_ ? disc_->audioBitrate : 0);

        AVChannelLayout layout{};
        AVSampleFormat sampleFmt = AV_SAMPLE_FMT_S16;
        if (amrBridge_) {
            rate = 8000;
            av_channel_layout_default(&layout, 1);
        } else {
            const AVCodec* codec = audioCodec_;
            const int nearest = nearestSampleRate(codec, rate);
            if (nearest != rate) {
                log(kLogInfo, "Sample rate " + std::to_string(rate) + " Hz is not available for " +
                                  codec->name + "; using " + std::to_string(nearest) + " Hz.");
                rate = nearest;
            }
            layout = chooseLayout(codec, channels);
            if (layout.nb_channels != channels)
                log(kLogInfo, std::to_string(channels) + " channels are not available for " +
                                  codec->name + "; using " + std::to_string(layout.nb_channels) + ".");
            sampleFmt = chooseSampleFormat(codec, dec->sample_fmt);

            audio_.enc.reset(avcodec_alloc_context3(codec));
            AVCodecContext* enc = audio_.enc.get();
            enc->sample_rate = rate;
            av_channel_layout_copy(&enc->ch_layout, &layout);
            enc->sample_fmt = sampleFmt;
            enc->time_base = {1, rate};
            if (bitrate > 0)
                enc->bit_rate = bitrate;
            if (out_.AudioBitRateTolerance > 0)
                enc->bit_rate_tolerance = out_.AudioBitRateTolerance;
            enc->thread_count = 0;
            if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
                enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
            if (outCtx_ && (format_->flags & AVFMT_GLOBALHEADER))
                enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            const int ret = avcodec_open2(enc, codec, nullptr);
            if (ret < 0) {
                av_channel_layout_uninit(&layout);
                return fail(std::string("Cannot open the audio encoder \"") + codec->name + "\" (" +
                            std::to_string(rate) + " Hz, " + std::to_string(layout.nb_channels) +
                            " channels, " + std::to_string(bitrate) + " bit/s): " +
                            avErrorText(ret));
            }
        }

        // Filters: volume, then conversion to exactly what the encoder takes.
        char layoutText[128] = {};
        av_channel_layout_describe(&layout, layoutText, sizeof layoutText);
        av_channel_layout_uninit(&layout);
        std::string chain;
        if (out_.AudioVolume >= 0 && out_.AudioVolume != 256)
            chain += "volume=" + std::to_string(out_.AudioVolume / 256.0) + ",";
        chain += "aresample=" + std::to_string(rate) + ",aformat=sample_fmts=" +
                 av_get_sample_fmt_name(sampleFmt) + ":sample_rates=" + std::to_string(rate) +
                 ":channel_layouts=" + layoutText;

        AVChannelLayout srcLayout{};
        if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&srcLayout, dec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&srcLayout, &dec->ch_layout);
        char srcLayoutText[128] = {};
        av_channel_layout_describe(&srcLayout, srcLayoutText, sizeof srcLayoutText);
        av_channel_layout_uninit(&srcLayout);
        const AVRational tb = audio_.inStream->time_base;
        char args[512];
        std::snprintf(args, sizeof args,
                      "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", tb.num,
                      tb.den, dec->sample_rate, av_get_sample_fmt_name(dec->sample_fmt),
                      srcLayoutText);
        audio_.graph.reset(avfilter_graph_alloc());
        audio_.graph->nb_threads = 1;
        if (!buildGraph(audio_, "abuffer", "abuffersink", args, chain))
            return false;
        if (amrBridge_)
            return true;
        AVCodecContext* enc = audio_.enc.get();
        if (!(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && enc->frame_size > 0)
            av_buffersink_set_frame_size(audio_.sink, enc->frame_size);
        return addOutputStream(audio_, {0, 1});
    }

    bool openAmrBridge()
    {
        const int bitrate = out_.AudioBitrate > 0 ? out_.AudioBitrate : 0;
        if (!temp_.reserve(finalPath_, &error_))
            return false;
        amr_ = std::make_unique<AmrNbWriter>();
        if (!amr_->open(temp_.tempPath(), bitrate))
            return fail(amr_->lastError());
        log(kLogInfo, "AMR-NB at " + std::to_string(amr_->bitRate()) + " bit/s.");
        return true;
    }

    // --- muxer ---------------------------------------------------------------------------

    bool addOutputStream(StreamPath& path, AVRational frameRate)
    {
        if (!outCtx_)
            return true;
        AVStream* st = avformat_new_stream(outCtx_.get(), nullptr);
        if (!st)
            return fail("Cannot add a stream to the output.");
        const AVCodecContext* enc = path.enc.get();
        avcodec_parameters_from_context(st->codecpar, enc);
        st->time_base = enc->time_base;
        if (frameRate.num > 0) {
            st->avg_frame_rate = frameRate;
            st->r_frame_rate = frameRate;
            st->sample_aspect_ratio = enc->sample_aspect_ratio;
        }
        if (&path == &video_ && !out_.VideoTag.empty())
            applyVideoTag(st);
        path.outStream = st;
        return true;
    }

    void applyVideoTag(AVStream* st)
    {
        const std::string& tagText = out_.VideoTag;
        if (tagText.size() != 4) {
            log(kLogWarning, "Video tag \"" + tagText + "\" is not a four-character code; ignored.");
            return;
        }
        const uint32_t tag = MKTAG(tagText[0], tagText[1], tagText[2], tagText[3]);
        // A muxer with its own tag tables refuses tags it does not know for this codec.
        if (format_->codec_tag && av_codec_get_id(format_->codec_tag, tag) != st->codecpar->codec_id) {
            log(kLogWarning, "The " + std::string(format_->name) + " format cannot mark " +
                                 avcodec_get_name(st->codecpar->codec_id) + " video as \"" +
                                 tagText + "\"; the tag is left out.");
            return;
        }
        st->codecpar->codec_tag = tag;
    }

    bool openMuxer()
    {
        if (!outCtx_)
            return true;
        AVFormatContext* oc = outCtx_.get();
        if (!(format_->flags & AVFMT_NOFILE)) {
            const std::string url = "file:" + temp_.tempPath();
            const int ret = avio_open(&oc->pb, url.c_str(), AVIO_FLAG_WRITE);
            if (ret < 0)
                return fail("Cannot write " + describeWriteError(finalPath_, AVUNERROR(ret)));
        }
        AVDictionary* opts = nullptr;
        const int packetSize = out_.PacketSize > 0 ? out_.PacketSize : disc_ ? disc_->packetSize : 0;
        if (packetSize > 0)
            av_dict_set_int(&opts, "packetsize", packetSize, 0);
        const int muxRate = out_.MuxRate > 0 ? out_.MuxRate : disc_ ? disc_->muxRate : 0;
        if (muxRate > 0)
            av_dict_set_int(&opts, "muxrate", muxRate, 0);
        const double preload = out_.MuxPreload > 0 ? out_.MuxPreload : disc_ ? disc_->muxPreload : 0;
        if (preload > 0)
            av_dict_set_int(&opts, "preload", int64_t(preload * AV_TIME_BASE), 0);
        if (out_.MuxDelay > 0)
            oc->max_delay = int(out_.MuxDelay * AV_TIME_BASE);
        const int ret = avformat_write_header(oc, &opts);
        av_dict_free(&opts);
        if (ret < 0)
            return failWrite(ret, "Cannot start the " + std::string(format_->name) + " file ");
        return true;
    }

    bool failWrite(int ret, const std::string& what)
    {
        int err = AVUNERROR(ret);
        if (outCtx_ && outCtx_->pb && outCtx_->pb->error < 0)
            err = AVUNERROR(outCtx_->pb->error);
        if (err == ENOSPC || err == EDQUOT || err == EACCES || err == EROFS || err == EIO ||
            err == EFBIG)
            return fail("Cannot write " + describeWriteError(finalPath_, err));
        // The disk took everything so far: the muxer refused what the source gave it.
        return fail("Cannot convert \"" + req_.input.FileName + "\": its data cannot be written as " +
                    format_->name + " (" + what + "the output: " + avErrorText(ret) + ").");
    }

    // --- the loop ------------------------------------------------------------------------

    bool pumpPackets()
    {
        PacketPtr pkt = makePacket();
        frame_ = makeFrame();
        filtered_ = makeFrame();
        lastProgress_ = Clock::now();
        for (;;) {
            if (hooks_.waitWhilePaused)
                hooks_.waitWhilePaused();
            if (stopRequested())
                return true;
            const int ret = av_read_frame(in_.get(), pkt.get());
            if (ret == AVERROR_EOF || ret == AVERROR_EXIT)
                break;
            if (ret == AVERROR(EAGAIN))
                continue;
            if (ret < 0) {
                // A damaged tail ends the input; what came before is still converted.
                log(kLogWarning, "Reading \"" + req_.input.FileName + "\" stopped early: " +
                                     avErrorText(ret));
                break;
            }
            if (pkt->stream_index == video_.inIndex || pkt->stream_index == audio_.inIndex)
                followTimestamps(pkt->stream_index == video_.inIndex ? video_ : audio_, pkt.get());
            bool ok = true;
            if (pkt->stream_index == video_.inIndex)
                ok = decodePacket(video_, pkt.get());
            else if (pkt->stream_index == audio_.inIndex)
                ok = decodePacket(audio_, pkt.get());
            av_packet_unref(pkt.get());
            if (!ok)
                return false;
            maybeReportProgress();
        }
        return true;
    }

    // Notes how far into the source the data goes, and closes timestamp jumps of more than
    // kMaxJumpUs within a stream: a damaged or spliced file whose clock leaps by hours would
    // otherwise become hours of repeated pictures. Past a jump the stream continues where it was.
    void followTimestamps(StreamPath& path, AVPacket* pkt)
    {
        // Per stream, so a gap in one stream cannot shift the others; the margin is wide because a
        // real gap in one stream only (a stalled camera) is then closed too and the streams drift
        // apart by its length.
        static constexpr int64_t kMaxJumpUs = 60 * int64_t(AV_TIME_BASE);
        const AVRational tb = path.inStream->time_base;
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (ts == AV_NOPTS_VALUE)
            return;
        const int64_t durUs = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q) : 0;
        const int64_t sourceUs = av_rescale_q(ts, tb, AV_TIME_BASE_Q);
        const int64_t shown = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) : sourceUs;
        reachedUs_ = std::max(reachedUs_, sat_add(shown, durUs) - startUs_);

        const int64_t us = sat_add(sourceUs, path.shiftUs);
        if (path.haveLast) {
            const int64_t jump = us - path.expectedUs;
            if (jump > kMaxJumpUs || jump < -kMaxJumpUs) {
                path.shiftUs -= jump;
                log(kLogWarning, "The timestamps of stream " + std::to_string(path.inIndex) + " of \"" +
                                     req_.input.FileName + "\" jump by " + std::to_string(jump / AV_TIME_BASE) +
                                     " s; the stream is continued without the gap.");
            }
        }
        if (path.shiftUs != 0) {
            const int64_t shift = av_rescale_q(path.shiftUs, AV_TIME_BASE_Q, tb);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts = sat_add(pkt->pts, shift);
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts = sat_add(pkt->dts, shift);
        }
        path.haveLast = true;
        path.expectedUs = std::max(path.expectedUs, sat_add(sat_add(sourceUs, path.shiftUs), durUs));
    }

    static int64_t sat_add(int64_t a, int64_t b)
    {
        int64_t r = 0;
        if (__builtin_add_overflow(a, b, &r))
            return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return r;
    }

    // A source cut short (a partial download, a file truncated while we read it) must not pass
    // for a complete conversion.
    bool checkSourceComplete()
    {
        struct stat st {};
        if (sourceSize_ > 0 && ::stat(req_.input.FileName.c_str(), &st) == 0 && st.st_size < sourceSize_)
            return fail("\"" + req_.input.FileName + "\" became shorter while it was converted (" +
                        std::to_string(st.st_size) + " of " + std::to_string(sourceSize_) +
                        " bytes); the output would be incomplete.");
        if (!durationDeclared_)
            return true;
        // Only the streams converted are read: a longer stream left out must not count.
        int64_t declaredUs = totalUs_;
        int64_t streamsUs = 0;
        bool streamsKnown = true;
        for (const StreamPath* path : {&video_, &audio_}) {
            if (path->inIndex < 0)
                continue;
            const AVStream* st = path->inStream;
            if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) {
                streamsKnown = false;
                continue;
            }
            const int64_t startUs =
                st->start_time != AV_NOPTS_VALUE ? av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q) : startUs_;
            streamsUs = std::max(streamsUs, sat_add(av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q),
                                                    startUs - startUs_));
        }
        if (streamsKnown && streamsUs > 0)
            declaredUs = std::min(declaredUs, streamsUs);
        const int64_t slackUs = std::max<int64_t>(int64_t(1.5 * AV_TIME_BASE), declaredUs / 20);
        if (reachedUs_ < declaredUs - slackUs)
            return fail("\"" + req_.input.FileName + "\" is damaged or incomplete: its data ends at " +
                        std::to_string(reachedUs_ / AV_TIME_BASE) + " s of the " +
                        std::to_string(declaredUs / AV_TIME_BASE) + " s it declares.");
        return true;
    }

    bool decodePacket(StreamPath& path, const AVPacket* pkt)
    {
        if (pkt && (pkt->flags & AV_PKT_FLAG_CORRUPT))
            log(kLogWarning, "A damaged packet at stream " + std::to_string(pkt->stream_index) +
                                 " is decoded as far as possible.");
        int ret = avcodec_send_packet(path.dec.get(), pkt);
        if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
            log(kLogWarning, "A damaged packet of stream " + std::to_string(path.inIndex) +
                                 " was skipped: " + avErrorText(ret));
            return true;
        }
        return receiveFrames(path);
    }

    bool receiveFrames(StreamPath& path)
    {
        for (;;) {
            int ret = avcodec_receive_frame(path.dec.get(), frame_.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0) {
                log(kLogWarning, "A damaged frame of stream " + std::to_string(path.inIndex) +
                                     " was skipped: " + avErrorText(ret));
                continue;
            }
            if (stopRequested())
                return false;
            if (!filterFrame(path, frame_.get()))
                return false;
        }
    }

    bool filterFrame(StreamPath& path, AVFrame* frame)
    {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = path.nextPts;
        else
            pts -= path.startPts;
        frame->pts = pts;
        if (path.dec->codec_type == AVMEDIA_TYPE_AUDIO) {
            const int64_t dur = av_rescale_q(frame->nb_samples, {1, frame->sample_rate},
                                             path.inStream->time_base);
            path.nextPts = pts + dur;
        } else {
            path.nextPts = pts + std::max<int64_t>(frame->pkt_duration, 1);
        }
        if (&path == &video_ && (frame->width != path.dec->width || frame->height != path.dec->height ||
                                  frame->format != path.dec->pix_fmt)) {
            // The filter input was set up for the first picture's geometry; later pictures of
            // another size are scaled to it first.
            if (!conformFrame(path, frame))
                return true;
        }
        int ret = av_buffersrc_add_frame_flags(path.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        av_frame_unref(frame);
        if (ret < 0)
            return fail("Filtering \"" + req_.input.FileName + "\" failed: " + avErrorText(ret));
        return drainFilter(path);
    }

    bool conformFrame(StreamPath& path, AVFrame* frame)
    {
        FramePtr scaled = makeFrame();
        scaled->width = path.dec->width;
        scaled->height = path.dec->height;
        scaled->format = path.dec->pix_fmt;
        if (av_frame_get_buffer(scaled.get(), 0) < 0)
            return false;
        conformSws_.reset(sws_getCachedContext(
            conformSws_.release(), frame->width, frame->height, AVPixelFormat(frame->format),
            scaled->width, scaled->height, AVPixelFormat(scaled->format), SWS_BICUBIC, nullptr,
            nullptr, nullptr));
        if (!conformSws_)
            return false;
        sws_scale(conformSws_.get(), frame->data, frame->linesize, 0, frame->height, scaled->data,
                  scaled->linesize);
        av_frame_copy_props(scaled.get(), frame);
        av_frame_unref(frame);
        av_frame_move_ref(frame, scaled.get());
        return true;
    }

    bool drainFilter(StreamPath& path)
    {
        for (;;) {
            // A filter can give many frames for one (frame-rate conversion over a gap).
            if (stopRequested())
                return false;
            const int ret = av_buffersink_get_frame(path.sink, filtered_.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return fail("Filtering \"" + req_.input.FileName + "\" failed: " + avErrorText(ret));
            if (amrBridge_ && &path == &audio_) {
                const bool ok = writeAmr(filtered_.get());
                av_frame_unref(filtered_.get());
                if (!ok)
                    return false;
                continue;
            }
            const AVRational sinkTb = av_buffersink_get_time_base(path.sink);
            if (filtered_->pts != AV_NOPTS_VALUE)
                filtered_->pts = av_rescale_q(filtered_->pts, sinkTb, path.enc->time_base);
            if (&path == &video_)
                maybePreview(filtered_.get());
            filtered_->pict_type = AV_PICTURE_TYPE_NONE;
            const bool ok = encodeFrame(path, filtered_.get());
            av_frame_unref(filtered_.get());
            if (!ok)
                return false;
        }
    }

    bool writeAmr(const AVFrame* frame)
    {
        const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
        if (!amr_->write(samples, size_t(frame->nb_samples)))
            return failAmr();
        knownBytes_ = amr_->byteCount();
        audio_.lastOutUs = amr_->durationUs();
        wroteSomething_ = true;
        return true;
    }

    bool failAmr()
    {
        std::string text = amr_->lastError();
        // Name the file people know, not our temporary one.
        for (size_t at = text.find(temp_.tempPath()); !temp_.tempPath().empty() && at != std::string::npos;
             at = text.find(temp_.tempPath()))
            text.replace(at, temp_.tempPath().size(), "\"" + finalPath_ + "\"");
        if (text.find("No space") != std::string::npos || text.find("full") != std::string::npos)
            return fail("Cannot write " + describeWriteError(finalPath_, ENOSPC));
        return fail(text);
    }

    bool encodeFrame(StreamPath& path, const AVFrame* frame)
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
            pkt->stream_index = path.outStream->index;
            av_packet_rescale_ts(pkt.get(), path.enc->time_base, path.outStream->time_base);
            const int64_t endTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : pkt->dts;
            if (endTs != AV_NOPTS_VALUE)
                path.lastOutUs = std::max(
                    path.lastOutUs, av_rescale_q(endTs, path.outStream->time_base, AV_TIME_BASE_Q));
            ret = av_interleaved_write_frame(outCtx_.get(), pkt.get());
            if (ret < 0)
                return failWrite(ret, "Cannot write ");
            // Some muxers leave a failed write to the I/O context; stop at once, not at the end.
            if (outCtx_->pb && outCtx_->pb->error < 0)
                return failWrite(outCtx_->pb->error, "Cannot write ");
            wroteSomething_ = true;
        }
    }

    // --- the end -------------------------------------------------------------------------

    bool flushAll()
    {
        for (StreamPath* path : {&video_, &audio_}) {
            if (path->inIndex < 0)
                continue;
            if (stopRequested())
                return false;
            if (!decodePacket(*path, nullptr))
                return false;
            // Closing at the end of the last frame keeps its full duration through the filters.
            if (av_buffersrc_close(path->src, path->nextPts, AV_BUFFERSRC_FLAG_PUSH) < 0)
                return fail("Filtering failed at the end of the input.");
            if (!drainFilter(*path))
                return false;
            if (path->enc && !encodeFrame(*path, nullptr))
                return false;
        }
        return true;
    }

    bool finishFile()
    {
        if (!wroteSomething_)
            return fail("Nothing could be decoded from \"" + req_.input.FileName + "\".");
        if (!checkSourceComplete())
            return false;
        if (outCtx_) {
            int ret = av_write_trailer(outCtx_.get());
            if (ret < 0)
                return failWrite(ret, "Cannot finish ");
            if (outCtx_->pb) {
                avio_flush(outCtx_->pb);
                if (outCtx_->pb->error < 0)
                    return failWrite(outCtx_->pb->error, "Cannot write ");
                knownBytes_ = avio_tell(outCtx_->pb);
                ret = avio_closep(&outCtx_->pb);
                if (ret < 0)
                    return failWrite(ret, "Cannot write ");
            }
        }
        if (amr_) {
            if (!amr_->finish())
                return failAmr();
            knownBytes_ = amr_->byteCount();
        }
        reportProgress();
        if (!temp_.commit(&error_, req_.mayReplace))
            return false;
        if (temp_.finalPath() != finalPath_)
            log(kLogWarning, "\"" + finalPath_ + "\" appeared during the conversion; the output is \"" +
                                 temp_.finalPath() + "\".");
        return true;
    }

    void closeOutput()
    {
        if (outCtx_ && outCtx_->pb && !(format_->flags & AVFMT_NOFILE))
            avio_closep(&outCtx_->pb);
    }

    // --- reports -------------------------------------------------------------------------

    int64_t bytesWritten() const
    {
        if (outCtx_ && outCtx_->pb)
            return std::max<int64_t>(0, avio_tell(outCtx_->pb));
        return knownBytes_;
    }

    void maybeReportProgress()
    {
        const int interval = hooks_.progressIntervalMs ? hooks_.progressIntervalMs() : 500;
        const auto now = Clock::now();
        if (now - lastProgress_ < std::chrono::milliseconds(interval))
            return;
        lastProgress_ = now;
        reportProgress();
    }

    void reportProgress()
    {
        if (!hooks_.progress)
            return;
        TProgressInfo info;
        info.TaskIndex = req_.taskIndex;
        info.FileIndex = 0;
        info.FrameNumber = int(video_.framesEncoded);
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        info.FPS = seconds > 0 ? int(video_.framesEncoded / seconds) : 0;
        info.CurrentSize = bytesWritten();
        info.CurrentDuration = std::max(video_.lastOutUs, audio_.lastOutUs);
        info.TotalDuration = totalUs_;
        info.BitRate = info.CurrentDuration > 0
                           ? float(info.CurrentSize * 8.0 / (info.CurrentDuration / 1e6) / 1000.0)
                           : 0.0f;
        if (video_.enc) {
            info.Quality = float(video_.enc->global_quality) / FF_QP2LAMBDA;
        }
        hooks_.progress(info);
    }

    void maybePreview(const AVFrame* frame)
    {
        if (!hooks_.preview || !hooks_.previewWanted || !hooks_.previewWanted())
            return;
        const int interval = hooks_.progressIntervalMs ? hooks_.progressIntervalMs() : 500;
        const auto now = Clock::now();
        if (havePreviewed_ && now - lastPreview_ < std::chrono::milliseconds(interval))
            return;
        havePreviewed_ = true;
        lastPreview_ = now;
        TPreviewPicture picture;
        picture.TaskIndex = req_.taskIndex;
        picture.Width = frame->width;
        picture.Height = frame->height;
        picture.Stride = frame->width * 4;
        picture.PtsUs = av_rescale_q(frame->pts, video_.enc->time_base, AV_TIME_BASE_Q);
        picture.Pixels.resize(size_t(picture.Stride) * frame->height);
        previewSws_.reset(sws_getCachedContext(previewSws_.release(), frame->width, frame->height,
                                               AVPixelFormat(frame->format), frame->width,
                                               frame->height, AV_PIX_FMT_BGR0, SWS_BILINEAR,
                                               nullptr, nullptr, nullptr));
        if (!previewSws_)
            return;
        uint8_t* dst[4] = {picture.Pixels.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {picture.Stride, 0, 0, 0};
        sws_scale(previewSws_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        hooks_.preview(std::move(picture));
    }

    const TranscodeRequest& req_;
    const TOutputOptions& out_;
    const TranscodeHooks& hooks_;

    std::string error_;
    bool stopped_ = false;
    std::string finalPath_;
    bool target_ = false;
    std::optional<DiscTarget> disc_;
    InputFormatPtr in_;
    int64_t startUs_ = 0;
    int64_t totalUs_ = 0;
    bool durationDeclared_ = false;
    int64_t reachedUs_ = 0; // how far the source's packets go, from its start
    int64_t sourceSize_ = -1;
    const AVOutputFormat* format_ = nullptr;
    bool wantVideo_ = false;
    bool wantAudio_ = false;
    const AVCodec* videoCodec_ = nullptr;
    const AVCodec* audioCodec_ = nullptr;
    bool amrBridge_ = false;
    int64_t knownBytes_ = 0;
    TempOutput temp_;
    std::unique_ptr<AmrNbWriter> amr_;
    OutputFormatPtr outCtx_;
    StreamPath video_;
    StreamPath audio_;
    FramePtr frame_;
    FramePtr filtered_;
    SwsPtr conformSws_;
    SwsPtr previewSws_;
    bool wroteSomething_ = false;
    Clock::time_point started_;
    Clock::time_point lastProgress_;
    Clock::time_point lastPreview_;
    bool havePreviewed_ = false;
};

} // namespace

TranscodeResult transcode(const TranscodeRequest& request, const TranscodeHooks& hooks)
{
    Transcoder transcoder(request, hooks);
    return transcoder.run();
}

} // namespace zemlo::media
