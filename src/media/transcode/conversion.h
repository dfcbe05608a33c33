#pragma once
// One conversion's state. Each stage lives in a file of its own beside this one; at run time the
// stages hand packets and frames to each other only through StageQueue, and the rest is either
// settled before they start or atomic.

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
#include "media/transcoder.h"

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

namespace zemlo::media::transcoding {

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

    // True when the plan encoded (or tried to encode) the video on a device.
    bool plannedHardware() const { return plan_.video && plan_.video->hardware; }

    TranscodeResult run();

private:
    bool trimming() const { return trimStartUs_ > 0 || trimLengthUs_ > 0; }
    bool failNoGraph() { return fail("Cannot set up the filters: out of memory."); }

    // Results
    TranscodeResult failed();
    TranscodeResult stoppedResult();

    // The pipeline: stage threads, failure, stop and pause
    bool fail(std::string message);
    void cancelStages();
    void releaseQueues();
    void log(int level, const std::string& text) const;
    bool stopRequested();
    void waitWhilePaused() const;
    bool runStages();
    std::vector<StreamPath*> streamPaths();
    void audioStage(StreamPath& path, StageQueue<PacketPtr>& packets);

    // Source input: opening, interrupt, trim seek, completeness
    bool prepare();
    static int interruptCallback(void* opaque);
    static std::string sourceErrorText(int ret);
    bool openInput();
    void measureSourceLength();
    bool setUpTrim();
    int64_t keptUs() const;
    static std::string shortSecondsText(int64_t us);
    static std::string secondsText(int64_t us);
    static int64_t sat_add(int64_t a, int64_t b);
    bool checkSourceComplete();

    // Probing the source for the plan
    SourceFacts probeSource();
    static void describeScanAndColour(const AVStream& stream, SourceVideo& video);
    void samplePictures(SourceFacts& facts, const AVOutputFormat* muxer);
    void probeOtherStreams(SourceFacts& facts, int bestAudio);
    bool planOutput();
    bool checkTrimHoldsAPicture();

    // Demultiplexing stage
    void demuxStage();
    void followTimestamps(StreamPath& path, AVPacket* pkt);
    bool pastTrimEnd(StreamPath& path, const AVPacket* pkt);
    bool everyStreamPastTrimEnd() const;

    // Decoding stages
    int codecThreads() const;
    int decoderThreads(const AVCodecParameters& par) const;
    bool openDecoder(StreamPath& path);
    void videoDecodeStage();
    bool decodeAll(StreamPath& path, StageQueue<PacketPtr>& packets);
    bool decodePacket(StreamPath& path, const AVPacket* pkt);
    bool receiveFrames(StreamPath& path);
    void stampFrame(StreamPath& path, AVFrame* frame);
    bool keepTrimmed(StreamPath& path, AVFrame* frame);
    static bool cutSamples(AVFrame* frame, int from, int count);
    bool conformFrame(StreamPath& path, AVFrame* frame);

    // Filter graphs and the video filtering stage
    bool buildVideoGraph(const std::string& chain);
    bool buildGraph(StreamPath& path, const char* srcName, const char* sinkName,
                    const std::string& srcArgs, const std::string& chain);
    void videoEncodeStage();
    bool flushPath(StreamPath& path);
    bool filterFrame(StreamPath& path, AVFrame* frame);
    bool drainFilter(StreamPath& path);
    void markFields(AVFrame* frame) const;

    // Encoders (VAAPI included)
    int encoderThreads(const AVCodec& codec) const;
    bool setUpVideo();
    static void describeOutputPictures(const VideoPlan& plan, const AVCodecContext& dec, AVCodecContext& enc);
    bool setUpAudio(StreamPath& path, const AudioPlan& plan);
    bool encodeFrame(StreamPath& path, const AVFrame* frame);

    // The AMR bridge in place of an audio encoder and muxer
    bool openAmrBridge();
    bool writeAmr(const AVFrame* frame);
    bool failAmr();

    // Muxer, cover, finishing
    bool openStreams();
    bool setUpCover(const CoverPlan& cover);
    bool writeCover();
    bool addOutputStream(StreamPath& path, AVRational frameRate);
    static void addHdrDescription(AVStream& st, const VideoPlan& plan);
    bool openMuxer();
    bool failWrite(int ret, const std::string& what);
    bool muxStage(int encoders);
    bool writePacket(AVPacket* pkt);
    bool finishFile();
    void closeOutput();

    // Metadata, chapters and dispositions kept from the source
    void keepSourceDescription();
    void keepMetadata();
    void keepChapters();
    void keepDispositions();
    std::vector<std::pair<const AVStream*, AVStream*>> keptStreams() const;

    // Subtitles
    bool setUpSubtitle(SubtitlePath& path);
    bool passSubtitle(SubtitlePath& path, AVPacket* pkt);
    SubtitlePath* subtitleOf(int inIndex) const;

    // Progress and preview reports
    int64_t bytesWritten() const;
    void maybeReportProgress();
    void reportProgress();
    void maybePreview(const AVFrame* frame);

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

} // namespace zemlo::media::transcoding
