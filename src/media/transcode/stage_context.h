#pragma once
// What the stages of one conversion share besides their queues: the stop, the pause, the first
// failure and the log. Everything else a stage needs is its own, or handed to it when it is set up.

#include "media/ffmpeg_util.h"
#include "media/stage_queue.h"
#include "media/transcoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zemlo::media::transcoding {

using Clock = std::chrono::steady_clock;

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 5;

// How many packets or frames each queue between stages holds. Pictures are the large items, so
// their queues are short; sound and compressed packets are small. When conversions run at once,
// each has fewer cores and the others keep them busy, so two pictures ahead are enough: with six
// 720p files two at once, the batch's peak memory falls by some 4 MiB and its time stays.
constexpr size_t kPacketQueue = 32;
constexpr size_t kFrameQueue = 4;
constexpr size_t kFrameQueueSharingCores = 2;
// Filtered pictures wait only for the encoder, which keeps its own look-ahead: two decouple the
// stages without holding more pictures than the decoded queue already does.
constexpr size_t kFilteredPictureQueue = 2;
constexpr size_t kSoundFrameQueue = 8;
constexpr size_t kMuxQueue = 64;

// A decoded frame, or (no frame) the end of the stream: the filters are closed at endPts, so the
// last frame keeps its full duration.
struct FrameItem {
    FramePtr frame;
    int64_t endPts = 0;
};

// Where the conversion starts and how much it keeps, in microseconds.
struct SourceTiming {
    int64_t startUs = 0;      // the source's own start time
    int64_t trimStartUs = 0;  // from the source's start
    int64_t trimLengthUs = -1; // -1 to the end
    bool trimming() const { return trimStartUs > 0 || trimLengthUs > 0; }
};

class RunControl {
public:
    explicit RunControl(const TranscodeHooks& hooks) : hooks_(hooks) {}
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Any stage may fail; the first reason is kept and every stage is told to end. Returns false.
    bool fail(std::string message);
    // Ends every stage at once, without a reason of its own.
    void cancel();
    // Called by cancel(); registered before the stages start.
    void onCancel(std::function<void()> release) { cancellers_.push_back(std::move(release)); }

    // True once the conversion must be broken off: the host asked, or a stage failed.
    bool stopRequested();
    bool stopped() const { return stopped_; }
    bool cancelled() const { return cancelled_; }
    // Returns while the batch is not paused; a failure cuts the wait short.
    void waitWhilePaused() const;
    void log(int level, const std::string& text) const;
    std::string error() const;

    // A stage's next item: after any pause; nothing on a stop, a failure, or the queue's end.
    template <typename T>
    std::optional<T> next(StageQueue<T>& in)
    {
        waitWhilePaused();
        if (stopRequested())
            return std::nullopt;
        return in.pop();
    }

private:
    const TranscodeHooks& hooks_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> cancelled_{false};
    std::vector<std::function<void()>> cancellers_;
    mutable std::mutex errorMutex_;
    std::string error_;
};

// Codec threads per codec: the cores shared among the conversions running at once, so that
// their stages and codec threads together do not outnumber the cores by much.
int codecThreads(int tasksAtOnce);

// An FFmpeg interrupt callback over a RunControl: reads and writes give up on a stop.
int interruptWhenStopped(void* control);

int64_t satAdd(int64_t a, int64_t b);
std::string secondsText(int64_t us);
// Three significant digits, for lengths of a fraction of a picture.
std::string shortSecondsText(int64_t us);

} // namespace zemlo::media::transcoding
