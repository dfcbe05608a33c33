#include "media/transcoder.h"

#include "media/amr_bridge.h"
#include "media/cover_art.h"
#include "media/cpu_routines.h"
#include "media/encoder_threads.h"
#include "media/memory_use.h"
#include "media/ffmpeg_util.h"
#include "media/measured_length.h"
#include "media/output_plan.h"
#include "media/picture_buffers.h"
#include "media/picture_sample.h"
#include "media/source_file.h"
#include "media/stage_queue.h"
#include "media/temp_output.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace zemlo::media {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 5;

struct StreamPath {
    int inIndex = -1;
    AVStream* inStream = nullptr;
    std::unique_ptr<PictureBuffers> pictures; // the video decoder's; outlives it
    CodecContextPtr dec;
    CodecContextPtr enc;
    FilterGraphPtr graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVStream* outStream = nullptr;
    // The output stream's index and time base, copied for the encoding stage once the muxer has
    // settled them, so that it never reads the muxer's structures while they are written.
    int outIndex = -1;
    AVRational outTimeBase{0, 1};
    int64_t startPts = 0;      // subtracted from every decoded timestamp (stream time base)
    // Owned by the stage that decodes: the timestamp for frames without one, and at the end of the
    // input where the filters are closed (read by the filtering stage once the frames ended).
    int64_t nextPts = 0;
    int64_t frameTicks = 0; // a picture's duration when its frame does not say; 0 unknown
    FramePtr decoded;          // the decoding stage's frame
    FramePtr filtered;         // the filtering stage's frame
    std::atomic<int64_t> framesEncoded{0};
    std::atomic<int64_t> lastOutUs{0}; // end of what reached the output
    // Demultiplexing stage only: timestamp jumps closed so far, and where the next packet is
    // expected (microseconds).
    int64_t shiftUs = 0;
    int64_t expectedUs = 0;
    bool haveLast = false;
    bool pastTrimEnd = false; // no later packet of the stream shows before the trim's end
};

// An audio stream besides the best one, when every stream is kept: its own path, packet queue
// and stage.
struct ExtraAudio {
    explicit ExtraAudio(const AudioPlan& audioPlan, size_t queueSize) : plan(audioPlan), packets(queueSize) {}
    AudioPlan plan;
    StreamPath path;
    StageQueue<PacketPtr> packets;
};

// A subtitle stream kept: its packets are copied, or decoded and encoded again, as the
// demultiplexing stage reads them (they are few and small).
struct SubtitlePath {
    SubtitlePlan plan;
    AVStream* inStream = nullptr;
    CodecContextPtr dec; // only when converted
    CodecContextPtr enc;
    AVStream* outStream = nullptr;
    int outIndex = -1;
    AVRational outTimeBase{0, 1};
    int64_t startPts = 0; // the source's start in the stream's time base
};

// How many packets or frames each queue between stages holds. Pictures are the large items, so
// their queue is short; audio and compressed packets are small. When conversions run at once,
// each has fewer cores and the others keep them busy, so two pictures ahead are enough: with six
// 720p files two at once, the batch's peak memory falls by some 4 MiB and its time stays.
constexpr size_t kPacketQueue = 32;
constexpr size_t kFrameQueue = 4;
constexpr size_t kFrameQueueSharingCores = 2;
constexpr size_t kMuxQueue = 64;
// Room for one encoded subtitle event.
constexpr size_t kSubtitleBufferBytes = 1 << 16;
// How often the multiplexing stage looks at the stop flag and the progress clock while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

class Transcoder {
public:
    Transcoder(const TranscodeRequest& request, const TranscodeHooks& hooks)
        : req_(request), out_(request.output), hooks_(hooks)
    {
    }

    TranscodeResult run()
    {
        started_ = Clock::now();
        // A stop while the source opens breaks the opening off: that is no failure of the file.
        if (!prepare() || !openInput() || !setUpTrim() || !planOutput() || !openStreams() || !openMuxer())
            return stopped_ ? stoppedResult() : failed();
        reportProgress(); // the host learns the task has begun
        const bool ran = runStages();
        if (stopped_)
            return stoppedResult();
        if (!ran || !finishFile())
            return stopped_ ? stoppedResult() : failed();
        return {TranscodeOutcome::Finished, {}, temp_.finalPath()};
    }

    // True when the plan encoded (or tried to encode) the video on a device.
    bool plannedHardware() const { return plan_.video && plan_.video->hardware; }

private:
    // --- results -------------------------------------------------------------------------

    // Any stage may fail; the first reason is kept and every stage is told to end.
    bool fail(std::string message)
    {
        {
            std::lock_guard lock(errorMutex_);
            if (error_.empty())
                error_ = std::move(message);
        }
        cancelStages();
        return false;
    }

    void cancelStages()
    {
        cancelled_ = true;
        releaseQueues();
    }

    void releaseQueues()
    {
        for (StageQueue<PacketPtr>* q : {&videoPackets_, &audioPackets_, &muxQueue_})
            q->cancel();
        for (const auto& extra : moreAudio_)
            extra->packets.cancel();
        videoFrames_.cancel();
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

    // True once the conversion must be broken off: the host asked, or a stage failed.
    bool stopRequested()
    {
        if (!stopped_ && hooks_.stopRequested && hooks_.stopRequested())
            stopped_ = true;
        return stopped_ || cancelled_;
    }

    void waitWhilePaused() const
    {
        if (hooks_.waitWhilePaused)
            hooks_.waitWhilePaused();
    }

    // Codec threads per codec: the cores shared among the conversions running at once, so that
    // their stages and codec threads together do not outnumber the cores by much.
    int codecThreads() const
    {
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        return std::max(1, cores / std::max(1, req_.tasksAtOnce));
    }

    // Threads for a decoder. With two cores per conversion, the filter and encoder stages already
    // keep the second core busy while the decoder runs on the first; frame threads then add their
    // lock-step waits and hand-overs without gaining a core, and a single decoding thread is
    // faster up to 720p pictures (measured with bench/pipeline_vs_ffmpeg.py: about 8 % less
    // wall time for presets 1100, 2504 and 100). Larger pictures make decoding the bulk of the
    // work, and frame threads win again.
    int decoderThreads(const AVCodecParameters& par) const
    {
        const int threads = codecThreads();
        if (threads == 2 && par.codec_type == AVMEDIA_TYPE_VIDEO && par.width > 0 && par.height > 0 &&
            int64_t(par.width) * par.height <= int64_t(1280) * 720)
            return 1;
        return threads;
    }

    // Threads for a video encoder. Alone, an encoder that runs threads of its own picks its own
    // count: x264 keeps more frames in flight than there are cores and is faster for it. FFmpeg's
    // own MPEG-1, MPEG-2, MPEG-4 and H.263+ encoders thread only by slices, and their slice
    // threads meet several times in every picture. With two cores, which the decoder's threads
    // and the other stages already keep busy, each meeting waits for a slice whose thread was put
    // aside, and one thread is faster: preset 100 (MPEG-4) takes 0.85 instead of 0.91 of
    // the ffmpeg program's time on a 1080p clip and 0.67 instead of 0.74 on a 720p clip, with
    // 4-7 % less CPU and 13-30 MiB less memory; MPEG-2 (preset 2504) is the same either way.
    int encoderThreads(const AVCodec& codec) const
    {
        if (req_.tasksAtOnce > 1)
            return codecThreads();
        const bool ownThreads = codec.capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS);
        return !ownThreads && codecThreads() <= 2 ? 1 : 0;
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
        if (lengthNeedsMeasuring(ic))
            measureSourceLength();
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            sourceSize_ = st.st_size;
        return true;
    }

    // A length the file does not store, or only guesses, is read from its packets for the
    // progress; when that fails the total stays unknown and the host shows the time converted.
    void measureSourceLength()
    {
        const MeasuredLength measured =
            measureFileLength(req_.input.FileName, in_->iformat, [this] { return stopRequested(); });
        totalUs_ = std::max<int64_t>(0, measured.durationUs);
        if (totalUs_ > 0)
            log(kLogInfo, "\"" + req_.input.FileName + "\" does not store its length; read to its end, it lasts " +
                              secondsText(totalUs_) + ".");
    }

    // The part of the source to convert. The reader goes to the key frame before its start (a
    // little before, so that sound decoders have a frame to settle on); the decoding stages drop
    // what lies outside it.
    bool setUpTrim()
    {
        if (out_.TimeStart < -1 || out_.TimeLength == 0 || out_.TimeLength < -1)
            return fail("Cannot convert part of \"" + req_.input.FileName +
                        "\": the start must not be negative and the length must be more than 0.");
        trimStartUs_ = std::max<int64_t>(0, out_.TimeStart);
        trimLengthUs_ = out_.TimeLength;
        if (trimStartUs_ == 0)
            return true;
        if (durationDeclared_ && trimStartUs_ >= totalUs_)
            return fail("Cannot convert \"" + req_.input.FileName + "\" from " + secondsText(trimStartUs_) +
                        ": the source ends at " + secondsText(totalUs_) + ".");
        static constexpr int64_t kPrerollUs = AV_TIME_BASE / 10;
        const int64_t target = std::max(startUs_, sat_add(startUs_, trimStartUs_ - kPrerollUs));
        const int ret = avformat_seek_file(in_.get(), -1, std::numeric_limits<int64_t>::min(), target, target, 0);
        if (ret < 0)
            log(kLogWarning, "Cannot seek in \"" + req_.input.FileName + "\" (" + avErrorText(ret) +
                                 "); it is read from its beginning up to " + secondsText(trimStartUs_) + ".");
        return true;
    }

    bool trimming() const { return trimStartUs_ > 0 || trimLengthUs_ > 0; }

    // How much output the conversion makes: the source's length, or the trim's part of it;
    // 0 when not known.
    int64_t keptUs() const
    {
        const int64_t rest = totalUs_ > 0 ? std::max<int64_t>(0, totalUs_ - trimStartUs_) : 0;
        if (trimLengthUs_ > 0)
            return rest > 0 ? std::min(rest, trimLengthUs_) : trimLengthUs_;
        return rest;
    }

    // Three significant digits, for lengths of a fraction of a picture.
    static std::string shortSecondsText(int64_t us)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g s", double(us) / AV_TIME_BASE);
        return text;
    }

    static std::string secondsText(int64_t us)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", double(us) / AV_TIME_BASE);
        return text;
    }

    // What the conversion needs to know of the source for planning, read once it is open.
    SourceFacts probeSource()
    {
        SourceFacts facts;
        const int vIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int aIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // Cover art is not a picture stream to convert.
        if (vIndex >= 0 && !(in_->streams[vIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            const AVCodecParameters* par = in_->streams[vIndex]->codecpar;
            facts.video = SourceVideo{par->width, par->height, AVPixelFormat(par->format),
                                      av_guess_frame_rate(in_.get(), in_->streams[vIndex], nullptr)};
            facts.video->orientation = Orientation::ofStream(in_->streams[vIndex]);
            describeScanAndColour(*in_->streams[vIndex], *facts.video);
            video_.inIndex = vIndex;
        }
        if (aIndex >= 0) {
            const AVCodecParameters* par = in_->streams[aIndex]->codecpar;
            facts.audio = SourceAudio{par->sample_rate, par->ch_layout.nb_channels, AVSampleFormat(par->format), aIndex};
            audio_.inIndex = aIndex;
        }
        if (out_.AllStreams)
            probeOtherStreams(facts, aIndex);
        for (unsigned i = 0; i < in_->nb_streams && !facts.cover; ++i) {
            const AVStream* st = in_->streams[i];
            if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0)
                facts.cover = SourceCover{int(i), st->codecpar->codec_id};
        }
        return facts;
    }

    static void describeScanAndColour(const AVStream& stream, SourceVideo& video)
    {
        const AVCodecParameters* par = stream.codecpar;
        video.fieldOrder = par->field_order;
        video.colorTrc = par->color_trc;
        video.colorPrimaries = par->color_primaries;
        video.colorSpace = par->color_space;
        size_t size = 0;
        if (const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
            data && size >= sizeof(AVMasteringDisplayMetadata))
            video.masteringDisplay = *reinterpret_cast<const AVMasteringDisplayMetadata*>(data);
        if (const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
            data && size >= sizeof(AVContentLightMetadata))
            video.contentLight = *reinterpret_cast<const AVContentLightMetadata*>(data);
    }

    // What only the pictures tell: combing in a stream that does not say it is interlaced, and
    // the HDR10 description of streams that carry it in their pictures. Looked for only when the
    // output has a picture to make.
    void samplePictures(SourceFacts& facts, const AVOutputFormat* muxer)
    {
        if (!facts.video || out_.DisableVideo ||
            (muxer->video_codec == AV_CODEC_ID_NONE && out_.VideoCodec.empty()))
            return;
        SourceVideo& video = *facts.video;
        const bool lookForCombing =
            out_.Deinterlace == TDeinterlaceMode::dmAuto && !isInterlacedOrder(video.fieldOrder);
        const bool lookForHdr = isHdrTransfer(video.colorTrc) && !video.masteringDisplay;
        if (!lookForCombing && !lookForHdr)
            return;
        SampleRequest request;
        request.path = req_.input.FileName;
        request.format = in_->iformat;
        request.streamIndex = video_.inIndex;
        request.lookForCombing = lookForCombing;
        request.stop = [this] { return stopRequested(); };
        const PictureSample sample = media::samplePictures(request);
        if (sample.combing == AV_FIELD_TT || sample.combing == AV_FIELD_BB) {
            video.fieldOrder = sample.combing;
            log(kLogInfo, std::string("The pictures of \"") + req_.input.FileName + "\" are interlaced (" +
                              (sample.combing == AV_FIELD_TT ? "top" : "bottom") +
                              " field first), though the stream does not say so.");
        }
        if (!video.masteringDisplay)
            video.masteringDisplay = sample.masteringDisplay;
        if (!video.contentLight)
            video.contentLight = sample.contentLight;
    }

    void probeOtherStreams(SourceFacts& facts, int bestAudio)
    {
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            const AVStream* st = in_->streams[i];
            const AVCodecParameters* par = st->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && int(i) != bestAudio) {
                // One stream this FFmpeg cannot read must not cost the file its other streams.
                if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || !avcodec_find_decoder(par->codec_id)) {
                    log(kLogWarning, "Audio stream " + std::to_string(i) + " (" + avcodec_get_name(par->codec_id) +
                                         ") of \"" + req_.input.FileName + "\" cannot be decoded and is left out.");
                    continue;
                }
                facts.otherAudio.push_back(
                    SourceAudio{par->sample_rate, par->ch_layout.nb_channels, AVSampleFormat(par->format), int(i)});
            } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                const AVDictionaryEntry* language = av_dict_get(st->metadata, "language", nullptr, 0);
                facts.subtitles.push_back({int(i), par->codec_id, language ? language->value : ""});
            }
        }
    }

    bool planOutput()
    {
        SourceFacts facts = probeSource();
        std::string error;
        const AVOutputFormat* muxer = planMuxer(out_, facts, &error);
        if (!muxer)
            return fail(error);
        samplePictures(facts, muxer);
        if (stopRequested())
            return false;
        plan_ = media::planOutput(out_, facts, muxer, req_.input.FileName);
        for (const PlanNote& note : plan_.notes)
            log(note.level, note.text);
        if (!plan_.ok())
            return fail(plan_.error);
        format_ = plan_.mux.format;
        if (!checkTrimHoldsAPicture())
            return false;
        if (!plan_.video)
            video_.inIndex = -1;
        if (!plan_.audio)
            audio_.inIndex = -1;
        if (video_.inIndex >= 0)
            video_.inStream = in_->streams[video_.inIndex];
        if (audio_.inIndex >= 0)
            audio_.inStream = in_->streams[audio_.inIndex];
        amrBridge_ = plan_.audio && plan_.audio->amrBridge;
        std::vector<bool> used(in_->nb_streams, false);
        for (const int index : {video_.inIndex, audio_.inIndex}) {
            if (index >= 0)
                used[size_t(index)] = true;
        }
        for (const AudioPlan& audio : plan_.otherAudio) {
            auto extra = std::make_unique<ExtraAudio>(audio, kPacketQueue);
            extra->path.inIndex = audio.sourceIndex;
            extra->path.inStream = in_->streams[audio.sourceIndex];
            used[size_t(audio.sourceIndex)] = true;
            moreAudio_.push_back(std::move(extra));
        }
        for (const SubtitlePlan& subtitle : plan_.subtitles) {
            auto path = std::make_unique<SubtitlePath>();
            path->plan = subtitle;
            path->inStream = in_->streams[subtitle.sourceIndex];
            used[size_t(subtitle.sourceIndex)] = true;
            subtitles_.push_back(std::move(path));
        }
        // Demuxers skip the data of discarded streams, so an audio-only output does not
        // read the whole picture stream just to drop it.
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            if (!used[i])
                in_->streams[i]->discard = AVDISCARD_ALL;
        }
        return true;
    }

    // Pictures are kept at the output's rate, to the nearest: a part shorter than half a
    // picture holds none, and the output would lack its video.
    bool checkTrimHoldsAPicture()
    {
        if (trimLengthUs_ <= 0 || !plan_.video || plan_.video->frameRate.num <= 0)
            return true;
        const int64_t pictureUs = av_rescale_q(1, av_inv_q(plan_.video->frameRate), AV_TIME_BASE_Q);
        if (trimLengthUs_ * 2 >= pictureUs)
            return true;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", av_q2d(plan_.video->frameRate));
        return fail("Cannot convert " + shortSecondsText(trimLengthUs_) + " of \"" + req_.input.FileName +
                    "\": that is shorter than one picture of the output (" + shortSecondsText(pictureUs) + " at " +
                    rate + " pictures a second). Give a length of at least " + shortSecondsText((pictureUs + 1) / 2) +
                    ".");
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
        if (path.dec->codec_type == AVMEDIA_TYPE_VIDEO) {
            path.pictures = std::make_unique<PictureBuffers>();
            path.pictures->install(path.dec.get());
        }
        path.dec->thread_count = decoderThreads(*path.inStream->codecpar);
        path.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        const int ret = avcodec_open2(path.dec.get(), decoder, nullptr);
        if (ret < 0)
            return fail(std::string("Cannot open the ") + decoder->name + " decoder: " +
                        avErrorText(ret));
        // Output time starts at the source's start (or the trim's), keeping the streams' offsets
        // to each other.
        path.startPts = av_rescale_q(sat_add(startUs_, trimStartUs_), AV_TIME_BASE_Q, path.inStream->time_base);
        return true;
    }

    bool openStreams()
    {
        if (amrBridge_ && !openAmrBridge())
            return false;
        if (!amrBridge_) {
            if (!temp_.reserve(finalPath_, &error_))
                return false;
            AVFormatContext* oc = nullptr;
            const int ret = avformat_alloc_output_context2(&oc, format_, nullptr, temp_.tempPath().c_str());
            if (ret < 0 || !oc)
                return fail("Cannot set up the " + std::string(format_->name) + " output: " + avErrorText(ret));
            outCtx_.reset(oc);
        }
        if (plan_.video && !(openDecoder(video_) && setUpVideo()))
            return false;
        if (plan_.audio && !(openDecoder(audio_) && setUpAudio(audio_, *plan_.audio)))
            return false;
        for (const auto& extra : moreAudio_) {
            if (!(openDecoder(extra->path) && setUpAudio(extra->path, extra->plan)))
                return false;
        }
        for (const auto& subtitle : subtitles_) {
            if (!setUpSubtitle(*subtitle))
                return false;
        }
        if (plan_.cover && !setUpCover(*plan_.cover))
            return false;
        keepSourceDescription();
        return true;
    }

    // --- cover ---------------------------------------------------------------------------

    // The source's picture packet is copied as it is; the demuxer read it with the header.
    bool setUpCover(const CoverPlan& cover)
    {
        const AVStream* in = in_->streams[cover.sourceIndex];
        if (cover.way == CoverWay::PictureComment) {
            const std::string comment = pictureComment(*in->codecpar, in->attached_pic);
            if (!comment.empty())
                av_dict_set(&outCtx_->metadata, "METADATA_BLOCK_PICTURE", comment.c_str(), 0);
            return true;
        }
        AVStream* st = avformat_new_stream(outCtx_.get(), nullptr);
        if (!st)
            return fail("Cannot add a stream to the output.");
        const int ret = avcodec_parameters_copy(st->codecpar, in->codecpar);
        if (ret < 0)
            return fail("Cannot copy the cover picture: " + avErrorText(ret));
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
        st->disposition = AV_DISPOSITION_ATTACHED_PIC;
        // The picture's kind ("Cover (front)") and description.
        for (const char* key : {"comment", "title"}) {
            if (const AVDictionaryEntry* tag = av_dict_get(in->metadata, key, nullptr, 0))
                av_dict_set(&st->metadata, key, tag->value, 0);
        }
        coverStream_ = st;
        return true;
    }

    // Right after the header: the MP3 and FLAC muxers hold the sound back until the pictures came.
    bool writeCover()
    {
        if (!coverStream_)
            return true;
        PacketPtr pkt = makePacket();
        const int ret = av_packet_ref(pkt.get(), &in_->streams[plan_.cover->sourceIndex]->attached_pic);
        if (ret < 0)
            return fail("Cannot copy the cover picture: " + avErrorText(ret));
        pkt->stream_index = coverStream_->index;
        pkt->pts = pkt->dts = 0;
        pkt->duration = 0;
        pkt->pos = -1;
        const int written = av_write_frame(outCtx_.get(), pkt.get());
        if (written < 0)
            return failWrite(written, "Cannot write the cover picture to ");
        return true;
    }

    // --- video ---------------------------------------------------------------------------

    bool setUpVideo()
    {
        const VideoPlan& plan = *plan_.video;
        const AVCodecContext* dec = video_.dec.get();
        std::string chain = plan.filterChain;
        if (plan.hardware) {
            // The pictures are uploaded to the device as the filter chain's last step.
            AVBufferRef* device = nullptr;
            const int ret = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, plan.hardware->device.c_str(),
                                                   nullptr, 0);
            hwDevice_.reset(device);
            if (ret < 0)
                return fail("Cannot open the VAAPI device " + plan.hardware->device + ": " + avErrorText(ret));
            chain = chain.substr(0, chain.rfind(",format=")) + ",format=nv12,hwupload";
        }
        if (!buildVideoGraph(chain))
            return false;

        const AVCodec* codec = plan.hardware ? plan.hardware->encoder : plan.encoder;
        video_.enc.reset(avcodec_alloc_context3(codec));
        AVCodecContext* enc = video_.enc.get();
        enc->width = av_buffersink_get_w(video_.sink);
        enc->height = av_buffersink_get_h(video_.sink);
        enc->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(video_.sink));
        if (plan.hardware) {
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
            if (plan.hardware)
                enc->global_quality = rc.quality; // VAAPI's constant-QP mode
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

    static void describeOutputPictures(const VideoPlan& plan, const AVCodecContext& dec, AVCodecContext& enc)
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

    bool failNoGraph() { return fail("Cannot set up the filters: out of memory."); }

    bool buildVideoGraph(const std::string& chain)
    {
        const AVCodecContext* dec = video_.dec.get();
        video_.graph.reset(avfilter_graph_alloc());
        if (!video_.graph)
            return failNoGraph();
        AVFilterGraph* graph = video_.graph.get();
        graph->nb_threads = 1; // the stage is the thread
        const AVRational tb = video_.inStream->time_base;
        AVRational sar = dec->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0)
            sar = {1, 1};
        const AVRational fr = av_guess_frame_rate(in_.get(), video_.inStream, nullptr);
        if (fr.num > 0 && fr.den > 0)
            video_.frameTicks = av_rescale_q(1, av_inv_q(fr), tb);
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
        for (unsigned i = 0; ret >= 0 && hwDevice_ && i < graph->nb_filters; ++i) {
            AVFilterContext* filter = graph->filters[i];
            if (std::strcmp(filter->filter->name, "hwupload") == 0 && !filter->hw_device_ctx)
                filter->hw_device_ctx = av_buffer_ref(hwDevice_.get());
        }
        if (ret >= 0)
            ret = avfilter_graph_config(graph, nullptr);
        if (ret < 0)
            return fail("Cannot set up the filters \"" + chain + "\": " + avErrorText(ret));
        return true;
    }

    // --- audio ---------------------------------------------------------------------------

    bool setUpAudio(StreamPath& path, const AudioPlan& plan)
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

    // --- subtitles -----------------------------------------------------------------------

    bool setUpSubtitle(SubtitlePath& path)
    {
        const AVStream* in = path.inStream;
        path.startPts = av_rescale_q(startUs_, AV_TIME_BASE_Q, in->time_base);
        AVStream* st = avformat_new_stream(outCtx_.get(), nullptr);
        if (!st)
            return fail("Cannot add a stream to the output.");
        path.outStream = st;
        const AVCodec* encoder = path.plan.encoder;
        if (!encoder) {
            const int ret = avcodec_parameters_copy(st->codecpar, in->codecpar);
            if (ret < 0)
                return fail("Cannot copy subtitle stream " + std::to_string(in->index) + ": " + avErrorText(ret));
            st->codecpar->codec_tag = 0;
            st->time_base = in->time_base;
            return true;
        }
        const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
        if (!decoder)
            return fail(std::string("No decoder for the ") + avcodec_get_name(in->codecpar->codec_id) +
                        " subtitles of \"" + req_.input.FileName + "\".");
        path.dec.reset(avcodec_alloc_context3(decoder));
        AVCodecContext* dec = path.dec.get();
        avcodec_parameters_to_context(dec, in->codecpar);
        dec->pkt_timebase = in->time_base;
        int ret = avcodec_open2(dec, decoder, nullptr);
        if (ret < 0)
            return fail(std::string("Cannot open the ") + decoder->name + " decoder: " + avErrorText(ret));
        path.enc.reset(avcodec_alloc_context3(encoder));
        AVCodecContext* enc = path.enc.get();
        enc->time_base = AV_TIME_BASE_Q;
        if (plan_.video) {
            enc->width = plan_.video->width;
            enc->height = plan_.video->height;
        }
        // The text encoders take the styles the decoder describes its events with.
        if (dec->subtitle_header && dec->subtitle_header_size > 0) {
            enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(size_t(dec->subtitle_header_size) + 1));
            if (!enc->subtitle_header)
                return fail("Out of memory.");
            std::memcpy(enc->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
            enc->subtitle_header_size = dec->subtitle_header_size;
        }
        if (outCtx_ && (format_->flags & AVFMT_GLOBALHEADER))
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ret = avcodec_open2(enc, encoder, nullptr);
        if (ret < 0)
            return fail(std::string("Cannot open the subtitle encoder \"") + encoder->name + "\": " + avErrorText(ret));
        ret = avcodec_parameters_from_context(st->codecpar, enc);
        if (ret < 0)
            return fail("Cannot set up the subtitle stream: " + avErrorText(ret));
        st->time_base = enc->time_base;
        return true;
    }

    // Runs on the demultiplexing stage: the packet goes to the multiplexing stage copied or in
    // the new format. False when the conversion is broken off.
    bool passSubtitle(SubtitlePath& path, AVPacket* pkt)
    {
        const AVRational inTb = path.inStream->time_base;
        if (!path.enc) {
            if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE)
                return true;
            // Measured from the trim's start: what ends before it or starts after its end is left
            // out, what straddles an edge is cut to it.
            const int64_t trimTicks = av_rescale_q(trimStartUs_, AV_TIME_BASE_Q, inTb);
            int64_t pts = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) - path.startPts - trimTicks;
            if (pts < 0) {
                if (!trimming() || pkt->duration <= 0 || pts + pkt->duration <= 0)
                    return true; // shown before the output begins
                pkt->duration += pts;
                pts = 0;
            }
            if (trimLengthUs_ > 0) {
                const int64_t endTicks = av_rescale_q(trimLengthUs_, AV_TIME_BASE_Q, inTb);
                if (pts >= endTicks)
                    return true;
                if (pkt->duration > 0)
                    pkt->duration = std::min(pkt->duration, endTicks - pts);
            }
            pkt->pts = pts;
            pkt->dts = pts;
            pkt->pos = -1;
            av_packet_rescale_ts(pkt, inTb, path.outTimeBase);
            pkt->stream_index = path.outIndex;
            PacketPtr item = makePacket();
            av_packet_move_ref(item.get(), pkt);
            return muxQueue_.push(std::move(item));
        }
        AVSubtitle sub{};
        int got = 0;
        int ret = avcodec_decode_subtitle2(path.dec.get(), &sub, &got, pkt);
        av_packet_unref(pkt);
        if (ret < 0) {
            log(kLogWarning, "A damaged subtitle of stream " + std::to_string(path.inStream->index) +
                                 " was skipped: " + avErrorText(ret));
            return true;
        }
        if (!got)
            return true;
        // As the encoders want it: the start in pts, shown from 0 for end_display_time ms.
        int64_t pts = sub.pts;
        if (pts == AV_NOPTS_VALUE) {
            avsubtitle_free(&sub);
            return true;
        }
        pts += av_rescale_q(sub.start_display_time, {1, 1000}, AV_TIME_BASE_Q) - startUs_ - trimStartUs_;
        // Cut to the trim as the other streams are; a subtitle of unknown length (0) is kept whole
        // when it starts inside.
        int64_t shownUs = (int64_t(sub.end_display_time) - int64_t(sub.start_display_time)) * 1000;
        if (pts < 0 && shownUs > 0) {
            shownUs += pts;
            pts = shownUs > 0 ? 0 : pts;
        }
        if (trimLengthUs_ > 0 && shownUs > 0)
            shownUs = std::min(shownUs, trimLengthUs_ - pts);
        if (pts < 0 || (trimLengthUs_ > 0 && pts >= trimLengthUs_) || shownUs < 0) {
            avsubtitle_free(&sub);
            return true;
        }
        sub.end_display_time = uint32_t(shownUs / 1000);
        sub.start_display_time = 0;
        sub.pts = pts;
        std::vector<uint8_t> buffer(kSubtitleBufferBytes);
        ret = avcodec_encode_subtitle(path.enc.get(), buffer.data(), int(buffer.size()), &sub);
        const uint32_t shownMs = sub.end_display_time;
        avsubtitle_free(&sub);
        if (ret < 0) {
            log(kLogWarning, "A subtitle of stream " + std::to_string(path.inStream->index) +
                                 " could not be converted and was left out: " + avErrorText(ret));
            return true;
        }
        PacketPtr item = makePacket();
        if (av_new_packet(item.get(), ret) < 0)
            return fail("Out of memory.");
        std::memcpy(item->data, buffer.data(), size_t(ret));
        item->pts = item->dts = av_rescale_q(pts, AV_TIME_BASE_Q, path.outTimeBase);
        item->duration = av_rescale_q(shownMs, {1, 1000}, path.outTimeBase);
        item->stream_index = path.outIndex;
        return muxQueue_.push(std::move(item));
    }

    // --- what the source says about itself -------------------------------------------------

    void keepSourceDescription()
    {
        if (!outCtx_)
            return;
        if (out_.KeepMetadata)
            keepMetadata();
        if (out_.AllStreams)
            keepDispositions();
    }

    void keepMetadata()
    {
        AVFormatContext* oc = outCtx_.get();
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = av_dict_get(in_->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
            if (isKeptContainerTag(tag->key))
                av_dict_set(&oc->metadata, tag->key, tag->value, 0);
        }
        for (const auto& [in, out] : keptStreams()) {
            tag = nullptr;
            while ((tag = av_dict_get(in->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
                if (isKeptStreamTag(tag->key))
                    av_dict_set(&out->metadata, tag->key, tag->value, 0);
            }
        }
        keepChapters();
    }

    // Chapters keep their place in the output's time, which starts at the source's start.
    void keepChapters()
    {
        AVFormatContext* oc = outCtx_.get();
        for (unsigned i = 0; i < in_->nb_chapters; ++i) {
            const AVChapter* in = in_->chapters[i];
            const int64_t offset = av_rescale_q(startUs_, AV_TIME_BASE_Q, in->time_base);
            const int64_t end = in->end - offset;
            if (end <= 0)
                continue;
            auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (!chapter)
                return;
            chapter->id = in->id;
            chapter->time_base = in->time_base;
            chapter->start = std::max<int64_t>(0, in->start - offset);
            chapter->end = end;
            av_dict_copy(&chapter->metadata, in->metadata, 0);
            auto** grown = static_cast<AVChapter**>(
                av_realloc_array(oc->chapters, size_t(oc->nb_chapters) + 1, sizeof(AVChapter*)));
            if (!grown) {
                av_dict_free(&chapter->metadata);
                av_free(chapter);
                return;
            }
            oc->chapters = grown;
            oc->chapters[oc->nb_chapters++] = chapter;
        }
    }

    // Which track is the main one and which are for the hearing impaired, commentary and so on.
    void keepDispositions()
    {
        static constexpr int kKept = AV_DISPOSITION_DEFAULT | AV_DISPOSITION_DUB | AV_DISPOSITION_ORIGINAL |
                                     AV_DISPOSITION_COMMENT | AV_DISPOSITION_LYRICS | AV_DISPOSITION_KARAOKE |
                                     AV_DISPOSITION_FORCED | AV_DISPOSITION_HEARING_IMPAIRED |
                                     AV_DISPOSITION_VISUAL_IMPAIRED;
        bool audioDefault = false;
        for (const auto& [in, out] : keptStreams()) {
            if (in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                continue;
            out->disposition = in->disposition & kKept;
            if (in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && (out->disposition & AV_DISPOSITION_DEFAULT))
                audioDefault = true;
        }
        // Players start with the default track: the best one, unless the source named another.
        if (!audioDefault && audio_.outStream)
            audio_.outStream->disposition |= AV_DISPOSITION_DEFAULT;
    }

    // Every output stream with the source stream it is made from.
    std::vector<std::pair<const AVStream*, AVStream*>> keptStreams() const
    {
        std::vector<std::pair<const AVStream*, AVStream*>> streams;
        for (const StreamPath* path : {&video_, &audio_}) {
            if (path->inStream && path->outStream)
                streams.emplace_back(path->inStream, path->outStream);
        }
        for (const auto& extra : moreAudio_) {
            if (extra->path.outStream)
                streams.emplace_back(extra->path.inStream, extra->path.outStream);
        }
        for (const auto& subtitle : subtitles_) {
            if (subtitle->outStream)
                streams.emplace_back(subtitle->inStream, subtitle->outStream);
        }
        return streams;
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
        if (&path == &video_ && plan_.video->codecTag)
            st->codecpar->codec_tag = plan_.video->codecTag;
        if (&path == &video_)
            addHdrDescription(*st, *plan_.video);
        path.outStream = st;
        return true;
    }

    // Containers that describe HDR (Matroska, WebM) take it from the stream.
    static void addHdrDescription(AVStream& st, const VideoPlan& plan)
    {
        if (plan.masteringDisplay) {
            if (uint8_t* data = av_stream_new_side_data(&st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                                                        sizeof *plan.masteringDisplay))
                std::memcpy(data, &*plan.masteringDisplay, sizeof *plan.masteringDisplay);
        }
        if (plan.contentLight) {
            if (uint8_t* data =
                    av_stream_new_side_data(&st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof *plan.contentLight))
                std::memcpy(data, &*plan.contentLight, sizeof *plan.contentLight);
        }
    }

    bool openMuxer()
    {
        if (!outCtx_)
            return true;
        AVFormatContext* oc = outCtx_.get();
        if (!(format_->flags & AVFMT_NOFILE)) {
            const std::string url = "file:" + temp_.tempPath();
            // Writes look at the stop too: finishing a large file can take a while.
            oc->interrupt_callback = {&Transcoder::interruptCallback, this};
            const int ret = avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
            if (ret < 0)
                return fail("Cannot write " + describeWriteError(finalPath_, AVUNERROR(ret)));
        }
        const MuxPlan& mux = plan_.mux;
        AVDictionary* opts = nullptr;
        if (mux.packetSize > 0)
            av_dict_set_int(&opts, "packetsize", mux.packetSize, 0);
        if (mux.muxRate > 0)
            av_dict_set_int(&opts, "muxrate", mux.muxRate, 0);
        if (mux.preloadSeconds > 0)
            av_dict_set_int(&opts, "preload", int64_t(mux.preloadSeconds * AV_TIME_BASE), 0);
        if (mux.maxDelayUs > 0)
            oc->max_delay = mux.maxDelayUs;
        const int ret = avformat_write_header(oc, &opts);
        av_dict_free(&opts);
        if (ret < 0)
            return failWrite(ret, "Cannot start the " + std::string(format_->name) + " file ");
        return writeCover();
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

    // The stages: demultiplexing, video decoding, video filtering and encoding, audio decoding,
    // filtering and encoding, each on its own thread, and multiplexing on this one, joined by
    // bounded queues. Every stage waits while the batch is paused and ends on a stop or on
    // another stage's failure.
    bool runStages()
    {
        lastProgress_ = Clock::now();
        for (StreamPath* path : streamPaths()) {
            if (path->outStream) {
                path->outIndex = path->outStream->index;
                path->outTimeBase = path->outStream->time_base;
            }
        }
        for (const auto& subtitle : subtitles_) {
            subtitle->outIndex = subtitle->outStream->index;
            subtitle->outTimeBase = subtitle->outStream->time_base;
        }
        std::vector<std::thread> threads;
        int encoders = 0;
        bool ok = true;
        try {
            threads.emplace_back([this] { demuxStage(); });
            if (video_.inIndex >= 0) {
                threads.emplace_back([this] { videoDecodeStage(); });
                threads.emplace_back([this] { videoEncodeStage(); });
                ++encoders;
            }
            if (audio_.inIndex >= 0) {
                threads.emplace_back([this] { audioStage(audio_, audioPackets_); });
                ++encoders;
            }
            for (const auto& extra : moreAudio_) {
                ExtraAudio* e = extra.get();
                threads.emplace_back([this, e] { audioStage(e->path, e->packets); });
                ++encoders;
            }
            // The demultiplexing stage hands the subtitles over itself and says when it ends.
            if (!subtitles_.empty())
                ++encoders;
        } catch (const std::system_error& e) {
            ok = fail(std::string("Cannot start the conversion's threads: ") + e.what());
        }
        ok = ok && muxStage(encoders);
        if (!ok)
            cancelStages();
        // Stages that end on a stop still hand over their end, so the multiplexing stage can end
        // while the demultiplexing stage waits on a full queue nobody reads any more. After a
        // complete run every queue is empty and this changes nothing.
        releaseQueues();
        for (std::thread& t : threads)
            t.join();
        return ok && !cancelled_;
    }

    // True when every encoding stage delivered all it had.
    bool muxStage(int encoders)
    {
        int ended = 0;
        while (ended < encoders) {
            waitWhilePaused();
            if (stopRequested())
                return false;
            std::optional<PacketPtr> item;
            const auto got = muxQueue_.popFor(kPollInterval, &item);
            if (got == StageQueue<PacketPtr>::Wait::Ended)
                return false;
            if (got == StageQueue<PacketPtr>::Wait::Item) {
                if (!*item)
                    ++ended; // a stage's end
                else if (!writePacket(item->get()))
                    return false;
            }
            maybeReportProgress();
        }
        return true;
    }

    void demuxStage()
    {
        PacketPtr pkt = makePacket();
        for (;;) {
            waitWhilePaused();
            if (stopRequested())
                break;
            const int ret = av_read_frame(in_.get(), pkt.get());
            if (ret == AVERROR_EOF || ret == AVERROR_EXIT)
                break;
            if (ret == AVERROR(EAGAIN))
                continue;
            if (ret < 0) {
                // A damaged tail ends the input; what came before is still converted.
                log(kLogWarning, "Reading \"" + req_.input.FileName + "\" stopped early: " + avErrorText(ret));
                break;
            }
            if (SubtitlePath* subtitle = subtitleOf(pkt->stream_index)) {
                const bool ok = passSubtitle(*subtitle, pkt.get());
                av_packet_unref(pkt.get());
                if (!ok)
                    break;
                continue;
            }
            StreamPath* path = nullptr;
            StageQueue<PacketPtr>* queue = nullptr;
            if (pkt->stream_index == video_.inIndex) {
                path = &video_;
                queue = &videoPackets_;
            } else if (pkt->stream_index == audio_.inIndex) {
                path = &audio_;
                queue = &audioPackets_;
            } else {
                for (const auto& extra : moreAudio_) {
                    if (pkt->stream_index == extra->path.inIndex) {
                        path = &extra->path;
                        queue = &extra->packets;
                    }
                }
            }
            if (!path) {
                av_packet_unref(pkt.get());
                continue;
            }
            followTimestamps(*path, pkt.get());
            if (trimLengthUs_ > 0 && pastTrimEnd(*path, pkt.get())) {
                av_packet_unref(pkt.get());
                if (everyStreamPastTrimEnd())
                    break; // the rest of the source is not wanted
                continue;
            }
            PacketPtr item = makePacket();
            av_packet_move_ref(item.get(), pkt.get());
            if (!queue->push(std::move(item)))
                break;
        }
        videoPackets_.close();
        audioPackets_.close();
        for (const auto& extra : moreAudio_)
            extra->packets.close();
        if (!subtitles_.empty())
            muxQueue_.push(PacketPtr{});
    }

    SubtitlePath* subtitleOf(int inIndex) const
    {
        for (const auto& subtitle : subtitles_) {
            if (subtitle->plan.sourceIndex == inIndex)
                return subtitle.get();
        }
        return nullptr;
    }

    // The paths whose streams are decoded and encoded again.
    std::vector<StreamPath*> streamPaths()
    {
        std::vector<StreamPath*> paths{&video_, &audio_};
        for (const auto& extra : moreAudio_)
            paths.push_back(&extra->path);
        return paths;
    }

    void videoDecodeStage()
    {
        video_.decoded = makeFrame();
        if (decodeAll(video_, videoPackets_))
            decodePacket(video_, nullptr);
        videoFrames_.close();
    }

    void videoEncodeStage()
    {
        video_.filtered = makeFrame();
        bool ok = true;
        for (;;) {
            waitWhilePaused();
            if (stopRequested()) {
                ok = false;
                break;
            }
            std::optional<FramePtr> frame = videoFrames_.pop();
            if (!frame)
                break;
            if (!filterFrame(video_, frame->get())) {
                ok = false;
                break;
            }
        }
        if (ok && !stopRequested())
            flushPath(video_);
        muxQueue_.push(PacketPtr{});
    }

    void audioStage(StreamPath& path, StageQueue<PacketPtr>& packets)
    {
        path.decoded = makeFrame();
        path.filtered = makeFrame();
        if (decodeAll(path, packets) && decodePacket(path, nullptr))
            flushPath(path);
        muxQueue_.push(PacketPtr{});
    }

    // Decodes the stream's packets until they end; false when broken off.
    bool decodeAll(StreamPath& path, StageQueue<PacketPtr>& packets)
    {
        for (;;) {
            waitWhilePaused();
            if (stopRequested())
                return false;
            std::optional<PacketPtr> pkt = packets.pop();
            if (!pkt)
                return !stopRequested();
            if (!decodePacket(path, pkt->get()))
                return false;
        }
    }

    // The end of the input: what the filters and the encoder still hold.
    bool flushPath(StreamPath& path)
    {
        // Closing at the end of the last frame keeps its full duration through the filters.
        if (av_buffersrc_close(path.src, path.nextPts, AV_BUFFERSRC_FLAG_PUSH) < 0)
            return fail("Filtering failed at the end of the input.");
        if (!drainFilter(path))
            return false;
        return !path.enc || encodeFrame(path, nullptr);
    }

    bool writePacket(AVPacket* pkt)
    {
        StreamPath* path = nullptr;
        for (StreamPath* candidate : streamPaths()) {
            if (candidate->outStream && pkt->stream_index == candidate->outIndex)
                path = candidate;
        }
        const int64_t endTs = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : pkt->dts;
        if (path && endTs != AV_NOPTS_VALUE) // subtitles say nothing about progress
            path->lastOutUs = std::max(path->lastOutUs.load(),
                                       av_rescale_q(endTs, path->outStream->time_base, AV_TIME_BASE_Q));
        const int ret = av_interleaved_write_frame(outCtx_.get(), pkt);
        if (ret < 0)
            return failWrite(ret, "Cannot write ");
        // Some muxers leave a failed write to the I/O context; stop at once, not at the end.
        if (outCtx_->pb && outCtx_->pb->error < 0)
            return failWrite(outCtx_->pb->error, "Cannot write ");
        wroteSomething_ = true;
        return true;
    }

    // Notes how far into the source the data goes, and closes timestamp jumps of more than
    // kMaxJumpUs within a stream, of the decoding times and of a presentation time from its
    // decoding time: a damaged or spliced file whose clock leaps by hours would otherwise become
    // hours of repeated pictures. Past a jump the stream continues where it was.
    void followTimestamps(StreamPath& path, AVPacket* pkt)
    {
        // Per stream, so a gap in one stream cannot shift the others; the margin is wide because a
        // real gap in one stream only (a stalled camera) is then closed too and the streams drift
        // apart by its length.
        static constexpr int64_t kMaxJumpUs = 60 * int64_t(AV_TIME_BASE);
        const AVRational tb = path.inStream->time_base;
        if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE) {
            // A picture is shown a few frames after it is decoded, never hours: such a time is
            // damage, and the decoder makes a better one from the decoding time.
            const int64_t leadUs = av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) - av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
            if (leadUs > kMaxJumpUs || leadUs < -kMaxJumpUs) {
                log(kLogWarning, "A packet of stream " + std::to_string(path.inIndex) + " of \"" + req_.input.FileName +
                                     "\" is to be shown " + std::to_string(leadUs / AV_TIME_BASE) +
                                     " s from its decoding time; that time is left out.");
                pkt->pts = AV_NOPTS_VALUE;
            }
        }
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

    // Packets come in decoding order: once one decodes at or after the trim's end, no later one
    // shows before it. Presentation times alone may still go back by a few pictures.
    bool pastTrimEnd(StreamPath& path, const AVPacket* pkt)
    {
        if (path.pastTrimEnd)
            return true;
        const bool haveDts = pkt->dts != AV_NOPTS_VALUE;
        const int64_t ts = haveDts ? pkt->dts : pkt->pts;
        if (ts == AV_NOPTS_VALUE)
            return false;
        const int64_t us =
            av_rescale_q(ts, path.inStream->time_base, AV_TIME_BASE_Q) - sat_add(startUs_, trimStartUs_);
        path.pastTrimEnd = us >= sat_add(trimLengthUs_, haveDts ? 0 : AV_TIME_BASE);
        return path.pastTrimEnd;
    }

    bool everyStreamPastTrimEnd() const
    {
        if (video_.inIndex >= 0 && !video_.pastTrimEnd)
            return false;
        if (audio_.inIndex >= 0 && !audio_.pastTrimEnd)
            return false;
        for (const auto& extra : moreAudio_) {
            if (!extra->path.pastTrimEnd)
                return false;
        }
        return true;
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
        // A trim that ends early stops the reading there.
        if (trimLengthUs_ > 0)
            declaredUs = std::min(declaredUs, sat_add(trimStartUs_, trimLengthUs_));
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
            AVFrame* frame = path.decoded.get();
            int ret = avcodec_receive_frame(path.dec.get(), frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0) {
                log(kLogWarning, "A damaged frame of stream " + std::to_string(path.inIndex) +
                                     " was skipped: " + avErrorText(ret));
                continue;
            }
            if (stopRequested())
                return false;
            stampFrame(path, frame);
            if (trimming() && !keepTrimmed(path, frame))
                continue;
            if (path.dec->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (!filterFrame(path, frame))
                    return false;
                continue;
            }
            FramePtr item = makeFrame();
            av_frame_move_ref(item.get(), frame);
            if (!videoFrames_.push(std::move(item)))
                return false;
        }
    }

    // Output time for a decoded frame, and pictures of a changed size brought to the first one's.
    void stampFrame(StreamPath& path, AVFrame* frame)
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
                av_frame_unref(frame); // dropped; an empty frame is skipped by the next stage
        }
    }

    // Within the trim, a frame is kept, cut or dropped (false). Sound is cut to the sample; the
    // picture on show at the start begins the output. The end of what is kept becomes the end of
    // the stream.
    bool keepTrimmed(StreamPath& path, AVFrame* frame)
    {
        if (!frame->buf[0] && !frame->hw_frames_ctx)
            return true;
        const AVRational tb = path.inStream->time_base;
        const int64_t endPts = trimLengthUs_ > 0 ? av_rescale_q(trimLengthUs_, AV_TIME_BASE_Q, tb)
                                                 : std::numeric_limits<int64_t>::max();
        const int64_t pts = frame->pts;
        if (&path == &video_) {
            const int64_t ticks = frame->pkt_duration > 0 ? frame->pkt_duration : path.frameTicks;
            const int64_t end = pts + std::max<int64_t>(ticks, 1);
            if (end <= 0 || pts >= endPts) {
                av_frame_unref(frame);
                path.nextPts = std::min(path.nextPts, endPts);
                return false;
            }
            frame->pts = std::max<int64_t>(0, pts);
            path.nextPts = std::min(end, endPts);
            return true;
        }
        const AVRational sampleTb{1, frame->sample_rate};
        const int64_t first = av_rescale_q(pts, tb, sampleTb);
        const int64_t from = std::max<int64_t>(0, -first);
        int64_t to = frame->nb_samples;
        if (trimLengthUs_ > 0)
            to = std::min(to, av_rescale_q(trimLengthUs_, AV_TIME_BASE_Q, sampleTb) - first);
        if (to <= from) {
            av_frame_unref(frame);
            path.nextPts = std::min(path.nextPts, endPts);
            return false;
        }
        if (from > 0 || to < frame->nb_samples) {
            if (!cutSamples(frame, int(from), int(to - from))) {
                av_frame_unref(frame);
                fail("Out of memory while cutting the sound of \"" + req_.input.FileName + "\".");
                return false;
            }
            frame->pts = av_rescale_q(first + from, sampleTb, tb);
            path.nextPts = av_rescale_q(first + to, sampleTb, tb);
        }
        return true;
    }

    static bool cutSamples(AVFrame* frame, int from, int count)
    {
        FramePtr cut = makeFrame();
        cut->format = frame->format;
        cut->sample_rate = frame->sample_rate;
        cut->nb_samples = count;
        if (av_channel_layout_copy(&cut->ch_layout, &frame->ch_layout) < 0 || av_frame_get_buffer(cut.get(), 0) < 0 ||
            av_frame_copy_props(cut.get(), frame) < 0)
            return false;
        av_samples_copy(cut->extended_data, frame->extended_data, 0, from, count, frame->ch_layout.nb_channels,
                        AVSampleFormat(frame->format));
        av_frame_unref(frame);
        av_frame_move_ref(frame, cut.get());
        return true;
    }

    bool filterFrame(StreamPath& path, AVFrame* frame)
    {
        if (!frame->buf[0] && !frame->hw_frames_ctx)
            return true;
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
            const int ret = av_buffersink_get_frame(path.sink, path.filtered.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return fail("Filtering \"" + req_.input.FileName + "\" failed: " + avErrorText(ret));
            if (amrBridge_ && &path == &audio_) {
                const bool ok = writeAmr(path.filtered.get());
                av_frame_unref(path.filtered.get());
                if (!ok)
                    return false;
                continue;
            }
            const AVRational sinkTb = av_buffersink_get_time_base(path.sink);
            if (path.filtered->pts != AV_NOPTS_VALUE)
                path.filtered->pts = av_rescale_q(path.filtered->pts, sinkTb, path.enc->time_base);
            if (&path == &video_) {
                maybePreview(path.filtered.get());
                markFields(path.filtered.get());
            }
            path.filtered->pict_type = AV_PICTURE_TYPE_NONE;
            const bool ok = encodeFrame(path, path.filtered.get());
            av_frame_unref(path.filtered.get());
            if (!ok)
                return false;
        }
    }

    // An interlaced encoder takes the field order from each picture; pictures found combed by
    // sampling were never marked.
    void markFields(AVFrame* frame) const
    {
        const AVFieldOrder order = plan_.video->fieldOrder;
        if (!isInterlacedOrder(order))
            return;
        frame->interlaced_frame = 1;
        frame->top_field_first = order == AV_FIELD_TT ? 1 : 0;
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
            pkt->stream_index = path.outIndex;
            av_packet_rescale_ts(pkt.get(), path.enc->time_base, path.outTimeBase);
            PacketPtr item = makePacket();
            av_packet_move_ref(item.get(), pkt.get());
            if (!muxQueue_.push(std::move(item)))
                return false;
        }
    }

    // --- the end -------------------------------------------------------------------------

    bool finishFile()
    {
        // Sound encoders take frames of up to about this long.
        static constexpr int64_t kLongestSoundFrameUs = AV_TIME_BASE / 10;
        if (!wroteSomething_ && trimLengthUs_ > 0 && trimLengthUs_ < kLongestSoundFrameUs)
            return fail("Nothing of \"" + req_.input.FileName + "\" was converted: the " + shortSecondsText(trimLengthUs_) +
                        " to convert are shorter than one sound frame of the output. Give a longer length.");
        if (!wroteSomething_ && trimStartUs_ > 0)
            return fail("Nothing of \"" + req_.input.FileName + "\" could be decoded after " +
                        secondsText(trimStartUs_) + ".");
        if (!wroteSomething_)
            return fail("Nothing could be decoded from \"" + req_.input.FileName + "\".");
        if (!checkSourceComplete() || stopRequested())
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
        // A stop up to the moment the file is moved into place still leaves nothing behind.
        if (!temp_.commit(&error_, req_.mayReplace, [this] { return stopRequested(); }))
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
        info.CurrentDuration = std::max(video_.lastOutUs.load(), audio_.lastOutUs.load());
        info.TotalDuration = keptUs();
        info.BitRate = info.CurrentDuration > 0
                           ? float(info.CurrentSize * 8.0 / (info.CurrentDuration / 1e6) / 1000.0)
                           : 0.0f;
        info.Quality = videoQuality_;
        hooks_.progress(info);
    }

    void maybePreview(const AVFrame* frame)
    {
        // Pictures already on the device are not brought back for a preview.
        if (!hooks_.preview || !hooks_.previewWanted || !hooks_.previewWanted() || frame->hw_frames_ctx)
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
    std::atomic<bool> stopped_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex errorMutex_; // guards error_ once the stages run
    std::string finalPath_;
    OutputPlan plan_;
    InputFormatPtr in_;
    int64_t startUs_ = 0;
    int64_t totalUs_ = 0;
    bool durationDeclared_ = false;
    int64_t trimStartUs_ = 0;   // where the conversion starts, from the source's start
    int64_t trimLengthUs_ = -1; // how much it converts; -1 to the end
    int64_t reachedUs_ = 0; // how far the source's packets go, from its start
    int64_t sourceSize_ = -1;
    const AVOutputFormat* format_ = nullptr;
    bool amrBridge_ = false;
    std::atomic<int64_t> knownBytes_{0};
    float videoQuality_ = 0;
    TempOutput temp_;
    std::unique_ptr<AmrNbWriter> amr_;
    OutputFormatPtr outCtx_;
    StreamPath video_;
    StreamPath audio_; // the best audio stream
    std::vector<std::unique_ptr<ExtraAudio>> moreAudio_;
    std::vector<std::unique_ptr<SubtitlePath>> subtitles_;
    AVStream* coverStream_ = nullptr; // the output's picture stream when it keeps the cover
    SwsPtr conformSws_;
    SwsPtr previewSws_;
    BufferRefPtr hwDevice_; // the VAAPI device when the plan encodes on one
    std::atomic<bool> wroteSomething_{false};
    StageQueue<PacketPtr> videoPackets_{kPacketQueue};
    StageQueue<PacketPtr> audioPackets_{kPacketQueue};
    StageQueue<FramePtr> videoFrames_{req_.tasksAtOnce > 1 ? kFrameQueueSharingCores : kFrameQueue};
    // Encoded packets of both streams; an empty packet marks the end of one encoding stage.
    StageQueue<PacketPtr> muxQueue_{kMuxQueue};
    Clock::time_point started_;
    Clock::time_point lastProgress_;
    Clock::time_point lastPreview_;
    bool havePreviewed_ = false;
};

} // namespace

TranscodeResult transcode(const TranscodeRequest& request, const TranscodeHooks& hooks)
{
    settleCpuRoutines();
    settleMemoryUse();
    bool usedHardware = false;
    TranscodeResult result;
    {
        Transcoder transcoder(request, hooks);
        result = transcoder.run();
        usedHardware = transcoder.plannedHardware();
    }
    returnFreedMemory();
    if (result.outcome != TranscodeOutcome::Failed || !usedHardware)
        return result;
    // A device that opens can still refuse a size, a profile or a frame; the file is made again
    // in software rather than failed.
    if (hooks.log)
        hooks.log(kLogWarning, "Hardware encoding on " + request.output.HardwareDevice + " failed (" + result.message +
                                   "); converting " + request.input.FileName + " again with the software encoder.");
    TranscodeRequest software = request;
    software.output.HardwareDevice.clear();
    result = Transcoder(software, hooks).run();
    returnFreedMemory();
    return result;
}

} // namespace zemlo::media
