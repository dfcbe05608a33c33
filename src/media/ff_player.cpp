/*
 * Plays one media file at a time with FFmpeg and SDL. Open probes the file, opens the best video
 * and audio decoders and, if allowed, an SDL sound device, then starts a reader thread, one
 * decoder thread per played stream and a render thread, all working on one Session. The reader
 * fills per-stream PacketQueues. The decoders turn packets into screen-sized RGB pictures and
 * interleaved 16-bit sound in bounded FrameQueues. The renderer shows pictures against a Clock
 * that the sound callback pulls to the samples being played. Seek and pause are requests under
 * Session::mutex that the reader and renderer pick up; each seek starts a new serial, and items of
 * older serials are dropped wherever they are met. Host notifications go through the Hub, either
 * posted to a host queue or run on the producing thread, and are dropped once the session id they
 * carry is no longer current.
 */
#include "media/ff_player.h"

#include "media/av_probe.h"
#include "media/cpu_routines.h"
#include "media/display_orientation.h"
#include "media/ffmpeg_util.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/time.h>
}

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

namespace zemlo::media {

// Gives a readable name for a state; a value outside the enumeration gives an empty string.
const char* playStateName(TPlayState state)
{
    switch (state) {
    case TPlayState::psPlay: return "Play";
    case TPlayState::psPause: return "Pause";
    case TPlayState::psResume: return "Resume";
    case TPlayState::psStep: return "Step";
    case TPlayState::psStop: return "Stop";
    case TPlayState::psEnd: return "End";
    }
    return "";
}

// Shared by shared_ptr between the player and every queued notification. A call waiting in the
// host queue can therefore outlive the Session and the player; once alive is false it does
// nothing.
struct TFFPlayer::Hub {
    std::mutex mutex; // guards the handlers and the queue
    TFileOpenHandler onFileOpen;
    TPositionHandler onPosition;
    TStateHandler onState;
    TPictureHandler onPicture;
    THostQueue* queue = nullptr;
    // Notifications of a session that has since stopped are dropped on delivery.
    std::atomic<uint64_t> session{1};
    // Cleared by the player's destructor, so a notification still waiting in the host queue never
    // calls a handler afterwards.
    std::atomic<bool> alive{true};
    // Recursive so that a handler can cause another notification on its own thread without
    // deadlocking. A handler that calls Stop with no host queue set does this, because Stop raises
    // psStop at once.
    std::recursive_mutex deliverMutex; // one handler at a time when there is no host queue
};

namespace {

using Hub = TFFPlayer::Hub;
// Real session ids start at 2: the counter starts at 1 and Open takes fetch_add(1) + 1. Zero
// therefore never matches a session and is used to mean "deliver regardless", as psStop needs
// after Stop has already moved the counter on.
constexpr uint64_t kAnySession = 0;

// The session check runs when the call runs, not when it is posted. Anything queued before Stop or
// a new Open bumped hub->session is dropped on arrival. With no host queue the call runs right
// here, on the thread that produced it.
void deliver(const std::shared_ptr<Hub>& hub, uint64_t session, std::function<void(Hub&)> call)
{
    THostQueue* queue;
    {
        std::lock_guard lock(hub->mutex);
        queue = hub->queue;
    }
    // Captures hub by shared_ptr, so the Hub stays valid while the call waits in the host queue,
    // even after the player is destroyed.
    auto run = [hub, session, call = std::move(call)] {
        if (!hub->alive.load() || (session != kAnySession && hub->session.load() != session))
            return;
        std::lock_guard one(hub->deliverMutex);
        call(*hub);
    };
    if (queue)
        queue->post(std::move(run));
    else
        run();
}

// Each state handler is copied under hub->mutex and called after the lock is released, so a
// handler may replace handlers without deadlocking.
void raiseState(const std::shared_ptr<Hub>& hub, uint64_t session, TPlayState state)
{
    deliver(hub, session, [state](Hub& h) {
        TStateHandler handler;
        {
            std::lock_guard lock(h.mutex);
            handler = h.onState;
        }
        if (handler)
            handler(state);
    });
}

// Monotonic time in seconds, taken from av_gettime_relative's microseconds; only differences of it
// are used.
double nowSeconds() { return static_cast<double>(av_gettime_relative()) / 1e6; }

// Playback time in seconds from the start of the file. It runs on the system clock while not
// paused; the sound output pulls it to the time of the samples it is playing.
class Clock {
public:
    // While running, the reading advances with the system clock from the last set or follow.
    double get() const
    {
        std::lock_guard lock(mutex_);
        return currentLocked();
    }
    // Moves the time to pts as of now and keeps the paused state; while paused, get returns pts
    // unchanged.
    void set(double pts)
    {
        std::lock_guard lock(mutex_);
        pts_ = pts;
        updated_ = nowSeconds();
    }
    // Freezes the current reading before switching, so time neither jumps nor loses what had
    // elapsed. For example, pts_ 10 set 2 s ago and running, then setPaused(true) stores 12, and
    // 12 is returned until the clock is resumed.
    void setPaused(bool paused)
    {
        std::lock_guard lock(mutex_);
        pts_ = currentLocked();
        updated_ = nowSeconds();
        paused_ = paused;
    }
    // Ignored while paused, so a sound callback that runs just after Pause cannot move the frozen
    // time.
    void follow(double pts)
    {
        std::lock_guard lock(mutex_);
        if (!paused_) {
            pts_ = pts;
            updated_ = nowSeconds();
        }
    }

private:
    // Paused: the stored time. Running: the stored time plus the seconds since it was stored.
    double currentLocked() const { return paused_ ? pts_ : pts_ + (nowSeconds() - updated_); }

    mutable std::mutex mutex_;
    double pts_ = 0;
    double updated_ = nowSeconds();
    // A new clock stands still until setPaused(false).
    bool paused_ = true;
};

// Packets of one stream. A flush (seek) starts a new serial; packets and frames of an older
// serial are thrown away wherever they are met.
class PacketQueue {
public:
    // Each item carries the serial that was current when it was put, so decoders can tell packets
    // from before and after a seek apart.
    struct Item {
        PacketPtr packet; // empty: end of the stream, drain the decoder
        int serial = 0;
    };

    // After abort, packets are discarded instead of queued.
    void put(PacketPtr packet)
    {
        std::lock_guard lock(mutex_);
        if (aborted_)
            return;
        items_.push_back({std::move(packet), serial_});
        ready_.notify_one();
    }
    // Returns the new serial. performSeek stores it as seekSerial, which marks the frames to skip
    // up to the target.
    int flush()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        ++serial_;
        return serial_;
    }
    // Wakes every blocked get. From then on get returns false, even if items remain.
    void abort()
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        ready_.notify_all();
    }
    // Blocks until an item arrives or the queue is aborted; false means the decoder thread should
    // end.
    bool get(Item& out)
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return aborted_ || !items_.empty(); });
        if (aborted_)
            return false;
        out = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    size_t size() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    int serial() const
    {
        std::lock_guard lock(mutex_);
        return serial_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    int serial_ = 0;
    bool aborted_ = false;
};

// Decoded frames waiting for their time. The producer blocks while it is full.
template <typename T>
class FrameQueue {
public:
    // The capacity bounds how far decoding runs ahead: Session uses 3 pictures and 16 sound items.
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

    // Blocking here while the queue is full is what paces a decoder to playback. It returns false
    // once the queue is aborted.
    bool push(T item)
    {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return aborted_ || items_.size() < capacity_; });
        if (aborted_)
            return false;
        items_.push_back(std::move(item));
        return true;
    }
    // Copies an item without removing it; the items hold shared pointers, so the copy is cheap.
    // Index 1 lets the renderer look at the picture after the next one.
    bool peek(T& out, size_t index = 0) const
    {
        std::lock_guard lock(mutex_);
        if (index >= items_.size())
            return false;
        out = items_[index];
        return true;
    }
    // Wakes producers, since a slot has just been freed.
    bool pop(T& out)
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return false;
        out = std::move(items_.front());
        items_.pop_front();
        space_.notify_all();
        return true;
    }
    // Serials only grow: what the caller read may already be behind a newer seek, whose items
    // must stay.
    void dropOlderSerials(int serial)
    {
        std::lock_guard lock(mutex_);
        const auto before = items_.size();
        items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const T& t) { return t.serial < serial; }),
                     items_.end());
        // Notifies only when something was removed, which frees a decoder blocked in push on a
        // full queue.
        if (items_.size() != before)
            space_.notify_all();
    }
    bool empty() const
    {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }
    // Releases every push blocked on a full queue; each such push then returns false.
    void abort()
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        space_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<T> items_;
    size_t capacity_;
    bool aborted_ = false;
};

struct VideoItem {
    std::shared_ptr<const TVideoPicture> picture; // scaled for the screen
    std::shared_ptr<AVFrame> frame;               // as decoded, for CurrentFrame
    double pts = 0;
    int serial = 0;
};

// samples holds whole frames of all output channels. duration is the converted sample count
// divided by the output rate.
struct AudioItem {
    std::shared_ptr<const std::vector<int16_t>> samples; // interleaved, output channels and rate
    double pts = 0;
    double duration = 0;
    int serial = 0;
};

// av_frame_clone takes new references to the decoded buffers, so the decoder can unref its own
// frame at once. The clone is freed when its last shared_ptr goes.
std::shared_ptr<AVFrame> shareFrame(const AVFrame* frame)
{
    return std::shared_ptr<AVFrame>(av_frame_clone(frame), [](AVFrame* f) { av_frame_free(&f); });
}

// index -1 means the stream is not played; its thread is then never started and its queues stay
// unused.
struct StreamState {
    int index = -1;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    PacketQueue packets;
    std::atomic<int> finishedSerial{-1}; // the decoder has given its last frame for this serial
    std::atomic<int> seekSerial{-1};     // frames of this serial before seekTarget are skipped
    std::thread thread;
};

} // namespace

// Owns everything of one open file. Its threads hold a raw this and are joined in shutdown before
// any member is destroyed.
struct TFFPlayer::Session {
    std::shared_ptr<Hub> hub;
    uint64_t id = 0;
    // Point at the player's own fields and are read live by the sound callback on every fill.
    const std::atomic<bool>* mute = nullptr;
    const std::atomic<int>* volume = nullptr;

    InputFormatPtr format;
    double startSec = 0;
    // Zero when the length is unknown; that turns off the upper clamp of positions and seeks.
    int64_t durationUs = 0;
    StreamState video;
    StreamState audio;
    // Seconds per frame from the guessed frame rate. The default 0.04 (25 per second) applies when
    // no rate is known.
    double frameDuration = 0.04;
    // The video decoder's own count for frames without times (its thread only).
    double untimedPts = 0;
    // The serial untimedPts counts for; -1 until the first untimed frame.
    int untimedSerial = -1;
    int pictureWidth = 0, pictureHeight = 0; // size of the pictures handed to the host
    Orientation orientation;                 // of the video stream, applied after scaling
    // Three pictures ahead; each is already scaled and turned upright.
    FrameQueue<VideoItem> pictures{3};
    FrameQueue<AudioItem> sounds{16};
    Clock clock;
    std::atomic<bool> quit{false};
    // The seek target in seconds from the file's start, written by the reader before the flush
    // that starts the new serial.
    std::atomic<double> seekTarget{0};

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable wake;
    bool paused = true;
    bool showFirst = true; // show the next picture even while paused (after open and seek)
    // Set by Seek and cleared by the reader when it takes the request.
    bool seekPending = false;
    int64_t seekRequestUs = 0;
    // seeksRequested counts Seek calls. seeksHandled is the request number the reader last
    // performed. seeksShown is the request whose first picture the renderer has shown. Seek with
    // wait blocks on seeksShown.
    uint64_t seeksRequested = 0, seeksHandled = 0, seeksShown = 0;
    // Set when av_read_frame stops returning packets; reading then pauses until a seek clears it.
    bool eof = false;
    // Guards against raising psEnd twice for the same end; a seek clears it.
    bool endReported = false;

    // The picture on display.
    mutable std::mutex shownMutex;
    // Read by CurrentFrame under shownMutex while the renderer replaces it.
    std::shared_ptr<AVFrame> shownFrame;

    // Sound output; the fields below device are used by the device's callback thread only.
    SDL_AudioDeviceID device = 0;
    bool sdlAudioInit = false;
    // Start from the stream's rate and channel count (clamped to 1..2) and are replaced by what
    // the device grants.
    int outRate = 44100;
    int outChannels = 2;
    // The size of the device's buffer in bytes, from SDL's obtained spec; it is used to place the
    // clock behind the samples handed over.
    int deviceBufferBytes = 0;
    // The paused flag as the sound callback sees it, readable without taking mutex.
    std::atomic<bool> pausedForAudio{true};
    // True when the last fill could not fill the whole buffer, meaning every queued sample has
    // been handed to the device; checkEnd waits for this.
    std::atomic<bool> audioDrained{true};
    AudioItem playing;
    size_t playingPos = 0; // in samples (all channels)

    std::thread reader;
    std::thread renderer;

    // shutdown can run twice, as it does after Stop. The second call finds the device closed, the
    // threads unjoinable and SDL's audio already quit.
    ~Session() { shutdown(); }

    // Notifies under the mutex so a waiter cannot check its predicate, miss the change and then
    // sleep through the notification.
    void notifyWake()
    {
        std::lock_guard lock(mutex);
        wake.notify_all();
    }

    // First sets quit and aborts every queue so that every blocked get, push and wait returns. It
    // closes the device before the joins so the callback stops touching sounds and the clock. It
    // quits SDL's audio subsystem only after every thread has ended.
    void shutdown()
    {
        quit = true;
        video.packets.abort();
        audio.packets.abort();
        pictures.abort();
        sounds.abort();
        notifyWake();
        if (device) {
            SDL_CloseAudioDevice(device); // returns once the callback has left
            device = 0;
        }
        for (std::thread* t : {&reader, &renderer, &video.thread, &audio.thread})
            if (t->joinable())
                t->join();
        if (sdlAudioInit) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdlAudioInit = false;
        }
    }

    // Rounds to microseconds and clamps to [0, durationUs] when the length is known. For example,
    // 12.3456789 s becomes 12345679.
    void reportPosition(double sec)
    {
        int64_t us = static_cast<int64_t>(std::llround(sec * 1e6));
        us = std::max<int64_t>(0, durationUs > 0 ? std::min(us, durationUs) : us);
        deliver(hub, id, [us](Hub& h) {
            TPositionHandler handler;
            {
                std::lock_guard lock(h.mutex);
                handler = h.onPosition;
            }
            if (handler)
                handler(us);
        });
    }

    void showPicture(std::shared_ptr<const TVideoPicture> picture)
    {
        deliver(hub, id, [picture = std::move(picture)](Hub& h) {
            TPictureHandler handler;
            {
                std::lock_guard lock(h.mutex);
                handler = h.onPicture;
            }
            if (handler)
                handler(picture);
        });
    }

    // Time stamps become seconds from the start of the file. For example, ts 180000 at 1/90000
    // with startSec 1.0 gives 1.0.
    double secondsOf(int64_t ts, AVRational timeBase) const { return ts * av_q2d(timeBase) - startSec; }

    // ---- reader thread ----

    void readLoop()
    {
        // Each round does one of three things: performs a pending seek, waits while at the end or
        // while the queues are full, or reads one packet.
        while (!quit) {
            bool doSeek = false;
            int64_t target = 0;
            uint64_t request = 0;
            bool atEnd = false;
            {
                std::lock_guard lock(mutex);
                if (seekPending) {
                    // Requests made before this one are overtaken by it.
                    seekPending = false;
                    doSeek = true;
                    target = seekRequestUs;
                    request = seeksRequested;
                }
                atEnd = eof;
            }
            if (doSeek) {
                performSeek(target, request);
                continue;
            }
            // A stream that is not played counts as SIZE_MAX, so it never holds back the minimum.
            const size_t v = video.index >= 0 ? video.packets.size() : SIZE_MAX;
            const size_t a = audio.index >= 0 ? audio.packets.size() : SIZE_MAX;
            // The reader rests once every played stream has 30 packets queued. It also rests once
            // either stream reaches 600, so one stream cannot grow without bound while the other
            // stays short; for example, video 700 and audio 0 is full.
            const bool full = std::min(v, a) >= 30 || (v != SIZE_MAX && v >= 600) || (a != SIZE_MAX && a >= 600);
            if (atEnd || full) {
                std::unique_lock lock(mutex);
                // The wait is timed because decoders do not notify when they take packets; queue
                // sizes are checked again every 10 ms.
                wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return quit.load() || seekPending; });
                continue;
            }
            PacketPtr packet = makePacket();
            const int err = av_read_frame(format.get(), packet.get());
            if (err < 0) {
                // EAGAIN only asks to read again; any other error is handled as the end.
                if (err != AVERROR(EAGAIN)) {
                    // The end, or a read error that ends the file as far as it can be played.
                    if (video.index >= 0)
                        video.packets.put(nullptr);
                    if (audio.index >= 0)
                        audio.packets.put(nullptr);
                    std::lock_guard lock(mutex);
                    // The empty packets above make each decoder drain and report finishedSerial.
                    eof = true;
                }
                continue;
            }
            // Packets of other streams are dropped here; Open also sets those streams to discard.
            if (packet->stream_index == video.index)
                video.packets.put(std::move(packet));
            else if (packet->stream_index == audio.index)
                audio.packets.put(std::move(packet));
        }
    }

    // targetUs counts from the start of the file; adding startSec converts it back to the
    // container's AV_TIME_BASE time.
    void performSeek(int64_t targetUs, uint64_t request)
    {
        const int64_t ts = targetUs + static_cast<int64_t>(startSec * AV_TIME_BASE);
        // Land on the key frame at or before the target; the decoders skip frames up to it.
        if (avformat_seek_file(format.get(), -1, INT64_MIN, ts, ts, 0) < 0)
            av_seek_frame(format.get(), -1, ts, AVSEEK_FLAG_BACKWARD);
        // Written before the flushes: only this thread puts packets, so no packet of the new
        // serial exists until the target is in place.
        seekTarget = static_cast<double>(targetUs) / 1e6;
        if (video.index >= 0)
            video.seekSerial = video.packets.flush();
        if (audio.index >= 0)
            audio.seekSerial = audio.packets.flush();
        // The clock stands at the target; setPaused below then starts it or keeps it frozen as the
        // player's state says.
        clock.set(seekTarget);
        std::lock_guard lock(mutex);
        eof = false;
        endReported = false;
        showFirst = true;
        // This may be lower than seeksRequested if another Seek came in meanwhile. In that case
        // seekPending is set again and the renderer keeps waiting for it.
        seeksHandled = request;
        // setPaused(paused) restarts the clock from the target if playing, or keeps it frozen if
        // paused.
        clock.setPaused(paused);
        wake.notify_all();
    }

    // ---- decoder threads ----

    template <typename OnFrame, typename OnEnd>
    void decodeLoop(StreamState& s, OnFrame onFrame, OnEnd onEnd)
    {
        // The loop serves both streams. onFrame returns whether the frame was queued; onEnd runs
        // when the decoder drained the current serial.
        FramePtr frame = makeFrame();
        int serial = -1;
        PacketQueue::Item item;
        while (!quit && s.packets.get(item)) {
            // Flushing on a serial change stops frames of packets from before a seek from coming
            // out under the new serial.
            if (item.serial != serial) {
                avcodec_flush_buffers(s.codec.get());
                serial = item.serial;
            }
            // An empty packet (end of the stream) puts the decoder into draining;
            // avcodec_receive_frame then ends with AVERROR_EOF.
            const int sent = avcodec_send_packet(s.codec.get(), item.packet.get());
            if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN))
                continue; // a damaged packet; the decoder goes on with the next one
            for (;;) {
                const int got = avcodec_receive_frame(s.codec.get(), frame.get());
                if (got == AVERROR_EOF) {
                    // onEnd only runs when no seek has happened since; finishedSerial is still
                    // recorded, and the renderer compares it with the current serial.
                    if (serial == s.packets.serial())
                        onEnd(serial);
                    // After draining, the next packet has a new serial, and the flush above resets
                    // the decoder from draining.
                    s.finishedSerial = serial;
                    notifyWake();
                    break;
                }
                if (got < 0)
                    break;
                // Frames of a serial overtaken by a seek are unreferenced without being scaled or
                // queued.
                const bool current = serial == s.packets.serial();
                const bool keep = current && onFrame(frame.get(), serial);
                av_frame_unref(frame.get());
                if (quit)
                    return;
                // Wakes the renderer only when something new was queued.
                if (keep)
                    notifyWake();
            }
        }
    }

    // Returns true when a picture was queued. force queues the frame even if it lies before the
    // seek target.
    bool onVideoFrame(AVFrame* frame, int serial, SwsPtr& scaler, std::shared_ptr<AVFrame>& skipped, bool force)
    {
        const int64_t ts = frame->best_effort_timestamp;
        double pts = 0;
        if (ts != AV_NOPTS_VALUE) {
            pts = secondsOf(ts, video.stream->time_base);
        } else {
            // Elementary streams (raw .h264 and the like) carry no times: count the frames at
            // the stream's rate from where decoding began.
            if (serial != untimedSerial) {
                untimedSerial = serial;
                // Counting starts at the seek target for the first frame after a seek, and at 0
                // after opening.
                untimedPts = serial == video.seekSerial ? seekTarget.load() : 0;
            }
            pts = untimedPts;
        }
        // Untimed frames follow each other at frameDuration; for example, at 25 per second they go
        // 0, 0.04, 0.08 and on.
        untimedPts = pts + frameDuration;
        // A frame is skipped when its middle lies before the target. With a target of 10.0 at 25
        // per second, a frame at 9.97 ends its first half at 9.99 and is skipped; a frame at 9.99
        // reaches 10.01 and is kept.
        if (!force && serial == video.seekSerial && pts + frameDuration / 2 < seekTarget) {
            // Kept in case the place lies past the last frame: that one is shown then.
            skipped = shareFrame(frame);
            return false;
        }
        // Once a frame reaches the target, there is nothing left for onEnd to show.
        skipped.reset();
        // Scaled as stored, then turned into the shown size.
        const auto [scaledWidth, scaledHeight] = orientation.shownSize(pictureWidth, pictureHeight);
        auto picture = std::make_shared<TVideoPicture>();
        picture->Width = scaledWidth;
        picture->Height = scaledHeight;
        picture->PtsUs = static_cast<int64_t>(std::llround(pts * 1e6));
        picture->Pixels.resize(static_cast<size_t>(scaledWidth) * scaledHeight);
        // Reuses the scaler while the frame size and format stay the same. release() hands it
        // over, since sws_getCachedContext may free it and return another.
        scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), scaledWidth, scaledHeight,
                                          AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler)
            return false;
        // RGB32 is one packed plane of 4 bytes a pixel, so the stride is width * 4.
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture->Pixels.data()), nullptr, nullptr, nullptr};
        int dstStride[4] = {scaledWidth * 4, 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        std::shared_ptr<const TVideoPicture> shown = std::move(picture);
        if (!orientation.upright())
            shown = std::make_shared<TVideoPicture>(orientation.apply(*shown));
        // May block while three pictures wait. It returns false after an abort, and the frame is
        // then dropped.
        return pictures.push(VideoItem{std::move(shown), shareFrame(frame), pts, serial});
    }

    // Keeps one resampler and the input format, rate and layout it was made for, so it is only
    // rebuilt when these change.
    struct Resampler {
        SwrPtr swr;
        AVChannelLayout inLayout{};
        int inFormat = -1;
        int inRate = 0;
        ~Resampler() { av_channel_layout_uninit(&inLayout); }
    };

    // Converts a frame to interleaved S16 at outRate and outChannels and queues it; returns false
    // if the frame is skipped or cannot be converted.
    bool onAudioFrame(AVFrame* frame, int serial, Resampler& r)
    {
        const int64_t ts = frame->best_effort_timestamp;
        // The rate is clamped to at least 1 so a frame without a rate cannot divide by zero.
        const double duration = static_cast<double>(frame->nb_samples) / std::max(1, frame->sample_rate);
        // -1 marks a missing time. Such frames are never skipped as being before the target and
        // are queued at pts 0.
        const double pts = ts == AV_NOPTS_VALUE ? -1 : secondsOf(ts, audio.stream->time_base);
        // Only frames that end wholly before the target are skipped. For example, 1024 samples at
        // 48000 last about 0.0213 s, so a frame at 9.98 before a target of 10.0 is kept.
        if (serial == audio.seekSerial && pts >= 0 && pts + duration < seekTarget)
            return false;
        AVChannelLayout inLayout{};
        // A layout of unspecified order is replaced by the default layout for its channel count,
        // so the resampler can be configured.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        // A change of format, rate or layout in the middle of the stream builds a new resampler.
        if (!r.swr || r.inFormat != frame->format || r.inRate != frame->sample_rate ||
            av_channel_layout_compare(&r.inLayout, &inLayout) != 0) {
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, outChannels);
            SwrContext* raw = nullptr;
            const int err = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout,
                                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                                nullptr);
            r.swr.reset(raw);
            av_channel_layout_uninit(&outLayout);
            if (err < 0 || swr_init(r.swr.get()) < 0) {
                r.swr.reset();
                av_channel_layout_uninit(&inLayout);
                return false;
            }
            av_channel_layout_uninit(&r.inLayout);
            av_channel_layout_copy(&r.inLayout, &inLayout);
            r.inFormat = frame->format;
            r.inRate = frame->sample_rate;
        }
        av_channel_layout_uninit(&inLayout);
        // An upper bound on the output for this frame, including samples the resampler still
        // holds.
        const int capacity = swr_get_out_samples(r.swr.get(), frame->nb_samples);
        if (capacity <= 0)
            return false;
        auto samples = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(capacity) * outChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples->data())};
        const int converted = swr_convert(r.swr.get(), out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
        if (converted <= 0)
            return false;
        // Trimmed to what was actually converted, which may be less than the bound.
        samples->resize(static_cast<size_t>(converted) * outChannels);
        const double itemDuration = static_cast<double>(converted) / outRate;
        // Negative (missing) times are stored as 0.
        return sounds.push(AudioItem{std::move(samples), std::max(0.0, pts), itemDuration, serial});
    }

    void videoLoop()
    {
        SwsPtr scaler;
        std::shared_ptr<AVFrame> skipped;
        decodeLoop(
            video, [&](AVFrame* f, int serial) { return onVideoFrame(f, serial, scaler, skipped, false); },
            [&](int serial) {
                // Runs only if every frame after a seek lay before the target, that is, the place
                // is past the last frame; the last skipped frame is then queued with force.
                if (const auto last = std::move(skipped))
                    onVideoFrame(last.get(), serial, scaler, skipped, true);
            });
    }

    // Sound needs nothing at the end of its stream; the queue simply empties.
    void audioLoop()
    {
        Resampler resampler;
        decodeLoop(
            audio, [&](AVFrame* f, int serial) { return onAudioFrame(f, serial, resampler); }, [](int) {});
    }

    // ---- sound output (SDL's callback thread) ----

    bool takeSound(AudioItem& out)
    {
        // Sound of a newer serial than the one read here stays for its turn.
        const int serial = audio.packets.serial();
        // Items of older serials are popped and dropped. The loop stops at the first item of the
        // current serial, or leaves a newer item in the queue.
        AudioItem item;
        while (sounds.peek(item) && item.serial <= serial) {
            sounds.pop(item);
            if (item.serial == serial) {
                out = std::move(item);
                return true;
            }
        }
        return false;
    }

    // The buffer is silenced first, so every early return, pause or underrun plays silence.
    void fillAudio(uint8_t* stream, int length)
    {
        std::memset(stream, 0, static_cast<size_t>(length));
        if (pausedForAudio)
            return;
        auto* out = reinterpret_cast<int16_t*>(stream);
        const size_t wanted = static_cast<size_t>(length) / sizeof(int16_t);
        size_t written = 0;
        double endPts = -1;
        // A partly played item from before a seek is abandoned at once, rather than finished.
        if (playing.samples && playing.serial != audio.packets.serial())
            playing = {};
        while (written < wanted) {
            if (!playing.samples || playingPos >= playing.samples->size()) {
                playing = {};
                if (!takeSound(playing))
                    break;
                playingPos = 0;
            }
            const size_t n = std::min(wanted - written, playing.samples->size() - playingPos);
            // When muted, samples are still consumed and the clock still advances; only the mixing
            // is left out. SDL_MixAudioFormat adds onto the silence at the clamped volume, 0..128.
            if (!mute->load())
                SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(out + written),
                                   reinterpret_cast<const uint8_t*>(playing.samples->data() + playingPos),
                                   AUDIO_S16SYS, static_cast<uint32_t>(n * sizeof(int16_t)),
                                   std::clamp(volume->load(), 0, SDL_MIX_MAXVOLUME));
            playingPos += n;
            written += n;
            // The time of the last sample handed over. For example, pts 5.0 with playingPos 4410
            // in stereo at 44100 is 2205 frames on, giving 5.05.
            endPts = playing.pts + static_cast<double>(playingPos / outChannels) / outRate;
        }
        audioDrained = written < wanted;
        // The device buffer's delay is subtracted from endPts. For example, 4096 bytes of stereo
        // 16-bit at 44100 Hz is 4096 / 176400, about 0.023 s.
        if (endPts >= 0) {
            // What was just handed over plays after the device's buffer; that is the clock now.
            clock.follow(endPts - static_cast<double>(deviceBufferBytes) / (outRate * outChannels * 2));
        }
    }

    // SDL calls this on its own thread, with the Session as userdata.
    static void audioCallback(void* self, uint8_t* stream, int length)
    {
        static_cast<Session*>(self)->fillAudio(stream, length);
    }

    // ---- render thread ----

    // Without a sound device, sound is "played" by dropping it when its time has come.
    void consumeSoundBySystemClock(double now, std::shared_ptr<const std::vector<int16_t>>& lastSamples)
    {
        // Items of older serials are dropped. Items of the current serial go once their end time
        // has passed, and the last of them is kept for the wave picture.
        const int serial = audio.packets.serial();
        AudioItem item;
        while (sounds.peek(item) &&
               (item.serial < serial || (item.serial == serial && item.pts + item.duration <= now))) {
            sounds.pop(item);
            if (item.serial == serial)
                lastSamples = item.samples;
        }
    }

    // Draws a black picture with one vertical green line per column, from the middle to the first
    // channel's sample. For example, width 240 over 1024 frames makes column x use frame
    // x*1024/240.
    std::shared_ptr<const TVideoPicture> wavePicture(const std::vector<int16_t>& samples, double pts) const
    {
        auto picture = std::make_shared<TVideoPicture>();
        picture->Width = pictureWidth;
        picture->Height = pictureHeight;
        picture->PtsUs = static_cast<int64_t>(std::llround(pts * 1e6));
        picture->Pixels.assign(static_cast<size_t>(pictureWidth) * pictureHeight, 0xff000000u);
        const size_t frames = samples.size() / static_cast<size_t>(outChannels);
        if (frames == 0)
            return picture;
        const int mid = pictureHeight / 2;
        for (int x = 0; x < pictureWidth; ++x) {
            const size_t i = static_cast<size_t>(x) * frames / static_cast<size_t>(pictureWidth);
            // With height 145, mid is 72 and the scale is 71. A sample of 16384 gives
            // 16384*71/32768 = 35 in integer arithmetic, so y is 37.
            const int y = mid - samples[i * outChannels] * (pictureHeight / 2 - 1) / 32768;
            for (int yy = std::min(mid, y); yy <= std::max(mid, y); ++yy)
                picture->Pixels[static_cast<size_t>(yy) * pictureWidth + x] = 0xff20d040u;
        }
        return picture;
    }

    // Each round reads the state, drops stale items, then does one of two things: shows the first
    // picture after an open or seek, or shows due pictures and reports the time. It ends each
    // round with the end check and a short wait.
    void renderLoop()
    {
        double lastReport = -1;
        double lastWave = -1;
        std::shared_ptr<const std::vector<int16_t>> lastSamples;
        const bool hasVideo = video.index >= 0;
        const bool hasAudio = audio.index >= 0;
        while (!quit) {
            bool isPaused = true, first = false;
            uint64_t handled = 0;
            {
                std::lock_guard lock(mutex);
                isPaused = paused;
                // The first picture is shown only when no seek is pending and the latest request
                // is handled, so a picture is never shown for a seek that is about to be
                // overtaken.
                first = showFirst && !seekPending && seeksHandled == seeksRequested;
                handled = seeksHandled;
            }
            // Read after the state: a seek counted as handled has its new serials in place.
            const int videoSerial = hasVideo ? video.packets.serial() : 0;
            const int audioSerial = hasAudio ? audio.packets.serial() : 0;
            if (hasVideo)
                pictures.dropOlderSerials(videoSerial);
            if (hasAudio)
                sounds.dropOlderSerials(audioSerial); // also frees a decoder waiting while paused
            // At most 10 ms of waiting, so queues and the clock are checked often even without
            // notifications.
            double waitSec = 0.01;
            const double now = clock.get();

            // Sound-only files show the wave at the new place as their first picture.
            const bool soundReady = !hasVideo && (!sounds.empty() || audio.finishedSerial == audioSerial);
            if (first && (soundReady || !pictures.empty())) {
                VideoItem item;
                AudioItem upcoming;
                if (hasVideo && pictures.peek(item)) {
                    // A newer serial belongs to a seek handled since the state was read: it
                    // stays for that seek's turn.
                    if (item.serial > videoSerial)
                        continue;
                    pictures.pop(item);
                    // A picture pushed before the drop above but of an older serial is discarded,
                    // and the round starts again.
                    if (item.serial < videoSerial)
                        continue;
                    // Shown even while paused, because it is the first picture at the new place.
                    display(item);
                    lastReport = item.pts;
                } else {
                    if (!hasVideo && sounds.peek(upcoming)) {
                        if (upcoming.serial != audioSerial) {
                            // Older: pushed after the drop above; newer: the next seek's.
                            sounds.dropOlderSerials(audioSerial);
                            continue;
                        }
                        lastSamples = upcoming.samples;
                        showPicture(wavePicture(*lastSamples, now));
                    }
                    lastReport = now;
                }
                reportPosition(lastReport);
                std::lock_guard lock(mutex);
                // A seek handled since the state was read wants its own first picture.
                if (seeksHandled == handled)
                    showFirst = false;
                // Releases a Seek(wait) for this request or any earlier one.
                seeksShown = handled;
                wake.notify_all();
                continue;
            }
            // While running, at most one due picture is shown per round; waitSec shrinks to the
            // time left until the next picture.
            if (!isPaused && hasVideo && !first) {
                VideoItem item;
                if (pictures.peek(item) && item.serial < videoSerial) {
                    pictures.pop(item); // decoded before the seek, pushed after the drop above
                    continue;
                }
                if (pictures.peek(item) && item.serial == videoSerial) {
                    const double delay = item.pts - now;
                    VideoItem next;
                    // For example, now 10.00 and pts 10.03 gives a wait of 0.01 s. A picture more
                    // than frameDuration late is dropped if the one after it is due as well.
                    if (delay > 0) {
                        waitSec = std::min(waitSec, delay);
                    } else if (delay < -frameDuration && pictures.peek(next, 1) && next.pts <= now) {
                        pictures.pop(item); // too late: the next one is due already
                        continue;
                    } else {
                        pictures.pop(item);
                        display(item);
                    }
                }
            }
            if (!isPaused && hasAudio && !device)
                consumeSoundBySystemClock(now, lastSamples);
            // Sound-only files get a new wave picture at most every 0.04 s. With a device, the
            // wave uses the next queued sound of the current serial.
            if (!hasVideo && hasAudio && !isPaused && now - lastWave >= 0.04) {
                if (device) {
                    AudioItem upcoming;
                    if (sounds.peek(upcoming) && upcoming.serial == audioSerial)
                        lastSamples = upcoming.samples;
                }
                if (lastSamples) {
                    showPicture(wavePicture(*lastSamples, now));
                    lastWave = now;
                }
            }
            // Reports never step back between seeks, though the clock may when the sound is late.
            if (!isPaused && (lastReport < 0 || now >= lastReport + 0.1)) {
                reportPosition(now);
                lastReport = now;
            }
            checkEnd(hasVideo, hasAudio, videoSerial, audioSerial, now);

            std::unique_lock lock(mutex);
            // Wakes on quit, a seek, a change of pause, or a decoder's notifyWake; the wait is at
            // least 1 ms.
            wake.wait_for(lock, std::chrono::duration<double>(std::max(0.001, waitSec)),
                          [&] { return quit.load() || seekPending || paused != isPaused; });
        }
    }

    // The decoded frame is kept beside the picture for CurrentFrame, which converts it at full
    // size on request.
    void display(const VideoItem& item)
    {
        {
            std::lock_guard lock(shownMutex);
            shownFrame = item.frame;
        }
        showPicture(item.picture);
    }

    // The end is reached when each played stream's decoder has drained the current serial and its
    // queue is empty; with a device, the callback must also have run dry. eof must be set, no seek
    // may be in flight, and the end must not have been reported yet.
    void checkEnd(bool hasVideo, bool hasAudio, int videoSerial, int audioSerial, double now)
    {
        const bool videoDone = !hasVideo || (video.finishedSerial == videoSerial && pictures.empty());
        const bool audioDone =
            !hasAudio || (audio.finishedSerial == audioSerial && sounds.empty() && (!device || audioDrained));
        if (!videoDone || !audioDone)
            return;
        {
            std::lock_guard lock(mutex);
            if (endReported || seekPending || seeksHandled != seeksRequested || !eof)
                return;
            endReported = true;
        }
        // Resume keeps the clock frozen while endReported is set, so the position stays at the
        // end.
        clock.setPaused(true); // nothing more to play; time stands at the end
        reportPosition(durationUs > 0 ? static_cast<double>(durationUs) / 1e6 : now);
        raiseState(hub, id, TPlayState::psEnd);
    }
};

TFFPlayer::TFFPlayer() : hub_(std::make_shared<Hub>()) {}

// alive is cleared first, so notifications already in the host queue do nothing. Stop(false) does
// not pump the queue.
TFFPlayer::~TFFPlayer()
{
    hub_->alive = false;
    Stop(false);
}

// Each notification copies the handler when it runs, so a new handler applies from the next
// delivery on.
void TFFPlayer::SetOnFileOpen(TFileOpenHandler handler)
{
    std::lock_guard lock(hub_->mutex);
    hub_->onFileOpen = std::move(handler);
}

void TFFPlayer::SetOnPosition(TPositionHandler handler)
{
    std::lock_guard lock(hub_->mutex);
    hub_->onPosition = std::move(handler);
}

void TFFPlayer::SetOnState(TStateHandler handler)
{
    std::lock_guard lock(hub_->mutex);
    hub_->onState = std::move(handler);
}

void TFFPlayer::SetOnPicture(TPictureHandler handler)
{
    std::lock_guard lock(hub_->mutex);
    hub_->onPicture = std::move(handler);
}

// Null means notifications run at once on the thread that produced them. The queue is read anew
// for every notification.
void TFFPlayer::SetHostQueue(THostQueue* queue)
{
    std::lock_guard lock(hub_->mutex);
    hub_->queue = queue;
}

// Takes effect at the next Open; an open session keeps its device or lack of one.
void TFFPlayer::SetAudioOutput(bool enabled) { audioOutput_ = enabled; }

// The range 0..128 is SDL's mixing range. The sound callback reads it live, so a change is heard
// within one buffer.
void TFFPlayer::SetAudioVolume(int volume) { volume_ = std::clamp(volume, 0, 128); }

namespace {

// On failure, index goes back to -1 and error gets a message, so the stream is simply not played;
// Open fails only when neither stream opens.
bool openDecoder(StreamState& s, AVFormatContext* fmt, int index, std::string& error)
{
    s.index = index;
    s.stream = fmt->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(s.stream->codecpar->codec_id);
    if (!decoder) {
        error = std::string("no decoder for ") + avcodec_get_name(s.stream->codecpar->codec_id);
        s.index = -1;
        return false;
    }
    s.codec.reset(avcodec_alloc_context3(decoder));
    int err = s.codec ? avcodec_parameters_to_context(s.codec.get(), s.stream->codecpar) : AVERROR(ENOMEM);
    if (err >= 0) {
        s.codec->pkt_timebase = s.stream->time_base;
        // 0 lets FFmpeg choose the number of decoding threads.
        s.codec->thread_count = 0; // as many as the machine has
        err = avcodec_open2(s.codec.get(), decoder, nullptr);
    }
    if (err < 0) {
        error = std::string("cannot open the ") + decoder->name + " decoder: " + avErrorText(err);
        s.codec.reset();
        s.index = -1;
        return false;
    }
    return true;
}

// The largest size of the picture's shape that fits the screen; the native display size when
// the host answered no screen size.
void fitPicture(int width, int height, AVRational sar, int screenWidth, int screenHeight, int& outWidth, int& outHeight)
{
    // The pixel aspect widens or narrows the width; for example, 720 wide with SAR 4:3 shows as
    // 960.
    double displayWidth = width;
    if (sar.num > 0 && sar.den > 0)
        displayWidth = width * av_q2d(sar);
    if (screenWidth <= 0 || screenHeight <= 0) {
        outWidth = static_cast<int>(std::lround(displayWidth));
        outHeight = height;
    } else {
        // The picture keeps its shape. For example, 1920x1080 square pixels in an 800x600 screen
        // scale by min(0.4167, 0.5556), giving 800x450.
        const double scale = std::min(screenWidth / displayWidth, static_cast<double>(screenHeight) / height);
        outWidth = static_cast<int>(std::lround(displayWidth * scale));
        outHeight = static_cast<int>(std::lround(height * scale));
    }
    // Sizes are rounded down to even, with a minimum of 2; for example, 853 becomes 852.
    outWidth = std::max(2, outWidth & ~1);
    outHeight = std::max(2, outHeight & ~1);
}

} // namespace

// Stops any current file first. It returns false with lastErrMsg_ set if probing, opening or every
// decoder fails; the half-built Session is then destroyed before any thread starts. On success it
// starts the threads and, unless paused, raises psPlay.
bool TFFPlayer::Open(const std::string& fileName, bool paused)
{
    settleCpuRoutines();
    Stop(true);
    lastErrMsg_.clear();
    fileName_ = fileName;
    fileInfoText_.clear();

    TAVProbe probe;
    if (!probe.LoadFile(fileName)) {
        lastErrMsg_ = probe.LastErrMsg();
        return false;
    }
    fileInfoText_ = probe.FileInfoText();

    auto s = std::make_unique<Session>();
    s->hub = hub_;
    s->mute = &mute_;
    s->volume = &volume_;
    AVFormatContext* raw = avformat_alloc_context();
    // A read that stalls (a network mount) must not keep the reader from seeing a close.
    raw->interrupt_callback = {[](void* session) { return static_cast<Session*>(session)->quit.load() ? 1 : 0; },
                               s.get()};
    const std::string url = "file:" + fileName;
    // The file: prefix has FFmpeg open the name as a local path, whatever the name itself looks
    // like.
    int err = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
    // On failure avformat_open_input frees the context and sets raw to null, so the reset then
    // holds nothing.
    s->format.reset(raw);
    if (err >= 0)
        err = avformat_find_stream_info(s->format.get(), nullptr);
    if (err < 0) {
        lastErrMsg_ = "Cannot open " + fileName + ": " + avErrorText(err);
        return false;
    }
    AVFormatContext* fmt = s->format.get();
    // All positions count from the container's start time, so the first frame sits near 0.
    s->startSec = fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(fmt->start_time) / AV_TIME_BASE : 0;
    s->durationUs = std::max<int64_t>(0, probe.Duration());

    std::string videoError, audioError;
    if (probe.BestVideoStream() >= 0)
        openDecoder(s->video, fmt, probe.BestVideoStream(), videoError);
    if (probe.BestAudioStream() >= 0)
        openDecoder(s->audio, fmt, probe.BestAudioStream(), audioError);
    // The video error is reported if there is one; otherwise the audio error.
    if (s->video.index < 0 && s->audio.index < 0) {
        lastErrMsg_ = "Cannot play " + fileName + ": " + (videoError.empty() ? audioError : videoError);
        return false;
    }
    // Discarded streams are dropped by the demuxer, so the reader never sees their packets.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != s->video.index && static_cast<int>(i) != s->audio.index)
            fmt->streams[i]->discard = AVDISCARD_ALL;

    if (s->audio.index >= 0) {
        const AVCodecParameters* par = s->audio.stream->codecpar;
        s->outRate = par->sample_rate > 0 ? par->sample_rate : 44100;
        s->outChannels = std::clamp(par->ch_layout.nb_channels, 1, 2);
        // SDL's own SIGINT/SIGTERM handlers would keep the window from ending on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Without audio output, or if SDL's audio fails to start, sound is still decoded and
        // consumed by the system clock for the wave and the end check.
        if (audioOutput_ && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            s->sdlAudioInit = true;
            SDL_AudioSpec want{};
            SDL_AudioSpec have{};
            want.freq = s->outRate;
            want.format = AUDIO_S16SYS;
            want.channels = static_cast<Uint8>(s->outChannels);
            want.samples = 1024;
            want.callback = &Session::audioCallback;
            want.userdata = s.get();
            s->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
            // The device may grant a different rate or channel count. Only mono or stereo is kept,
            // because the resampler and the wave use outChannels as granted; any other device is
            // closed.
            if (s->device && (have.channels == 1 || have.channels == 2)) {
                s->outRate = have.freq;
                s->outChannels = have.channels;
                // SDL reports the buffer size in bytes; fillAudio turns it into seconds of delay.
                s->deviceBufferBytes = static_cast<int>(have.size);
            } else if (s->device) {
                SDL_CloseAudioDevice(s->device);
                s->device = 0;
            }
        }
    }

    int frameWidth = 0, frameHeight = 0;
    AVRational sar{0, 1};
    if (s->video.index >= 0) {
        // Everything the host sees is upright: the size it is told and every picture.
        s->orientation = Orientation::ofStream(s->video.stream);
        std::tie(frameWidth, frameHeight) =
            s->orientation.shownSize(s->video.stream->codecpar->width, s->video.stream->codecpar->height);
        sar = av_guess_sample_aspect_ratio(fmt, s->video.stream, nullptr);
        // When the orientation swaps the sides, the pixel aspect is inverted to match the upright
        // picture.
        if (s->orientation.swapsSides() && sar.num > 0 && sar.den > 0)
            sar = av_inv_q(sar);
        const AVRational rate = av_guess_frame_rate(fmt, s->video.stream, nullptr);
        if (rate.num > 0 && rate.den > 0)
            s->frameDuration = 1 / av_q2d(rate);
    }
    int screenWidth = 0, screenHeight = 0;
    TFileOpenHandler onFileOpen;
    {
        std::lock_guard lock(hub_->mutex);
        onFileOpen = hub_->onFileOpen;
    }
    // The host learns the duration and upright frame size here, before any thread starts. It may
    // give a screen size to fit the pictures to.
    if (onFileOpen)
        onFileOpen(s->durationUs, frameWidth, frameHeight, screenWidth, screenHeight);
    if (frameWidth > 0 && frameHeight > 0) {
        fitPicture(frameWidth, frameHeight, sar, screenWidth, screenHeight, s->pictureWidth, s->pictureHeight);
    } else {
        // Without video, the wave picture takes the host's screen size, or 240x145 if none was
        // given.
        s->pictureWidth = screenWidth > 0 ? screenWidth : 240;
        s->pictureHeight = screenHeight > 0 ? screenHeight : 145;
    }

    // The hub's counter now equals this id, so only this session's notifications pass deliver's
    // check.
    s->id = hub_->session.fetch_add(1) + 1;
    s->paused = paused;
    s->pausedForAudio = paused;
    s->clock.set(0);
    s->clock.setPaused(paused);
    Session* self = s.get();
    // Threads start only once the session is fully set up. self stays valid until shutdown has
    // joined them.
    s->reader = std::thread([self] { self->readLoop(); });
    if (s->video.index >= 0)
        s->video.thread = std::thread([self] { self->videoLoop(); });
    if (s->audio.index >= 0)
        s->audio.thread = std::thread([self] { self->audioLoop(); });
    s->renderer = std::thread([self] { self->renderLoop(); });
    // The device starts after the threads; while pausedForAudio is set, the callback plays
    // silence.
    if (s->device)
        SDL_PauseAudioDevice(s->device, 0);
    const uint64_t id = s->id;
    session_ = std::move(s);
    if (!paused)
        raiseState(hub_, id, TPlayState::psPlay);
    return true;
}

// Bumping the session first drops whatever the old threads still queue. shutdown joins every
// thread before the Session is freed. psStop uses kAnySession, because the counter has already
// moved on.
void TFFPlayer::Stop(bool wait)
{
    if (!session_)
        return;
    // Replaced again by the next Open, whose id is one more than the counter.
    hub_->session.fetch_add(1); // whatever the old threads still queued is dropped
    session_->shutdown();
    session_.reset();
    // Raised after the session is gone, so a handler that asks IsOpen sees false.
    raiseState(hub_, kAnySession, TPlayState::psStop);
    // With wait, the host queue is pumped after psStop has been posted.
    if (wait) {
        THostQueue* queue;
        {
            std::lock_guard lock(hub_->mutex);
            queue = hub_->queue;
        }
        if (queue)
            queue->pump();
    }
}

// A repeated Pause does nothing and raises nothing.
void TFFPlayer::Pause()
{
    if (!session_)
        return;
    {
        std::lock_guard lock(session_->mutex);
        if (session_->paused)
            return;
        session_->paused = true;
        session_->pausedForAudio = true;
        session_->clock.setPaused(true);
        session_->wake.notify_all();
    }
    raiseState(hub_, session_->id, TPlayState::psPause);
}

void TFFPlayer::Resume()
{
    if (!session_)
        return;
    {
        std::lock_guard lock(session_->mutex);
        if (!session_->paused)
            return;
        session_->paused = false;
        session_->pausedForAudio = false;
        // After the end, Resume only changes the flag; time stays at the end until a seek.
        if (!session_->endReported)
            session_->clock.setPaused(false);
        session_->wake.notify_all();
    }
    raiseState(hub_, session_->id, TPlayState::psResume);
}

void TFFPlayer::Seek(int64_t posUs, TSeekFlags, bool wait)
{
    // Every seek lands exactly: from the key frame before the place, frames are decoded and
    // skipped up to it, so sfAny and the other flags need nothing of their own.
    if (!session_)
        return;
    Session& s = *session_;
    // Clamped to [0, durationUs] when the length is known; otherwise only to 0.
    posUs = std::max<int64_t>(0, s.durationUs > 0 ? std::min(posUs, s.durationUs) : posUs);
    std::unique_lock lock(s.mutex);
    s.seekPending = true;
    s.seekRequestUs = posUs;
    const uint64_t request = ++s.seeksRequested;
    s.wake.notify_all();
    // Waits at most 2 s for the first picture of this request or a later one; quit also ends the
    // wait.
    if (wait)
        s.wake.wait_for(lock, std::chrono::seconds(2), [&] { return s.seeksShown >= request || s.quit.load(); });
}

bool TFFPlayer::IsOpen() const { return session_ != nullptr; }

bool TFFPlayer::Paused() const
{
    if (!session_)
        return false;
    std::lock_guard lock(session_->mutex);
    return session_->paused;
}

bool TFFPlayer::HasVideo() const { return session_ && session_->video.index >= 0; }

bool TFFPlayer::HasAudioDevice() const { return session_ && session_->device != 0; }

int64_t TFFPlayer::Duration() const { return session_ ? session_->durationUs : 0; }

// Follows the clock, which a sound device pulls to the samples being played; clamped like the
// reported positions.
int64_t TFFPlayer::Position() const
{
    if (!session_)
        return -1;
    const int64_t us = static_cast<int64_t>(std::llround(session_->clock.get() * 1e6));
    return std::max<int64_t>(0, session_->durationUs > 0 ? std::min(us, session_->durationUs) : us);
}

// Converts the shown frame at its decoded size, not the screen size, and turns it upright. Before
// any frame has been shown, it returns a black picture of the stream's size.
TVideoPicture TFFPlayer::CurrentFrame() const
{
    TVideoPicture picture;
    if (!session_ || session_->video.index < 0)
        return picture;
    std::shared_ptr<AVFrame> frame;
    {
        std::lock_guard lock(session_->shownMutex);
        frame = session_->shownFrame;
    }
    const Orientation& orientation = session_->orientation;
    if (!frame) {
        const AVCodecParameters* par = session_->video.stream->codecpar;
        std::tie(picture.Width, picture.Height) = orientation.shownSize(par->width, par->height);
        // A black placeholder at the stream's size, with no time set.
        picture.Pixels.assign(static_cast<size_t>(par->width) * par->height, 0xff000000u);
        return picture;
    }
    SwsPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler)
        return picture;
    picture.Width = frame->width;
    picture.Height = frame->height;
    // -1 stays when the frame carries no time stamp.
    picture.PtsUs = -1;
    picture.Pixels.resize(static_cast<size_t>(frame->width) * frame->height);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture.Pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        picture.PtsUs = static_cast<int64_t>(
            std::llround(session_->secondsOf(frame->best_effort_timestamp, session_->video.stream->time_base) * 1e6));
    return orientation.apply(picture);
}

} // namespace zemlo::media
