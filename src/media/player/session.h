#pragma once
// One opened file and its threads. Who owns what:
//   - set by the facade before the control thread starts, then read-only: hub, id, path, render
//     size, audio choice, mute and volume;
//   - written by the control thread before `opened` is published under infoMutex, then
//     read-only: everything under "the open file";
//   - the seek handshake under `mutex`: the facade asks (requested, requestUs), the reader answers
//     by publishing {serial, targetSec} together, which also makes that serial's first picture
//     pending; the renderer clears pendingShow with a compare-and-set once it has shown it;
//   - packets, frames and pictures carry the serial of the request they answer.

#include "media/display_orientation.h"
#include "media/ffmpeg_util.h"
#include "media/player/audio_output.h"
#include "media/player/clock.h"
#include "media/player/notifications.h"
#include "media/player/serial_queue.h"
#include "media/polled_file.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zemlo::media::player {

struct PacketItem {
    std::shared_ptr<AVPacket> packet; // empty: the end of the file for this serial
    int serial = 0;
};

struct VideoItem {
    std::shared_ptr<const TVideoPicture> picture; // scaled for the screen
    std::shared_ptr<AVFrame> frame;               // as decoded, for CurrentFrame
    double pts = 0;
    int serial = 0;
};

struct AudioItem {
    std::shared_ptr<const std::vector<int16_t>> samples; // interleaved, output channels and rate
    double pts = 0;
    double duration = 0;
    int serial = 0;
};

struct StreamState {
    int index = -1;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    SerialQueue<PacketItem> packets{std::numeric_limits<size_t>::max()}; // the reader bounds it
    std::atomic<int> finishedSerial{0}; // the decoder has given its last frame for this serial
    std::thread thread;
};

// Before any seek the target is "none": nothing is skipped at the start of a file.
constexpr double kNoTarget = -1e18;

struct Session {
    // ---- set before the control thread starts ----
    std::shared_ptr<Hub> hub;
    uint64_t id = 0;
    std::string path;
    int renderWidth = 0, renderHeight = 0;
    bool audioOutput = true;
    const std::atomic<bool>* mute = nullptr;
    const std::atomic<int>* volume = nullptr;

    std::atomic<bool> quit{false};
    std::atomic<bool> ended{false};  // the control thread has joined all others and is leaving

    // ---- the open file ----
    mutable std::mutex infoMutex;
    bool opened = false; // guarded by infoMutex; what follows is read-only once it is set
    std::unique_ptr<PolledFile> source; // outlives format, which reads through it
    InputFormatPtr format;
    std::string fileInfoText;
    double startSec = 0;
    int64_t durationUs = 0;
    StreamState video;
    StreamState audio;
    double frameDuration = 0.04;
    int pictureWidth = 0, pictureHeight = 0; // size of the pictures handed to the host
    Orientation orientation;                 // of the video stream, applied after scaling
    AudioOutput output;
    int soundRate = 44100, soundChannels = 2; // of the samples handed to the output

    // The sound card's callback thread only.
    AudioItem playing;
    size_t playingPos = 0; // in samples (all channels)
    std::atomic<bool> audioDrained{true};

    // ---- decoded, waiting for their time ----
    SerialQueue<VideoItem> pictures{3};
    SerialQueue<AudioItem> sounds{16};
    Clock clock;
    std::atomic<bool> pausedForAudio{true};
    std::atomic<int> serialNow{1}; // mirror of `serial` for the sound card's callback

    // ---- the command and seek handshake ----
    std::mutex mutex;
    std::condition_variable wake;
    bool paused = true;
    int requested = 1;         // id of the newest seek asked for (1: the open)
    int64_t requestUs = 0;
    int serial = 1;            // the request the reader has carried out
    double targetSec = kNoTarget;
    int pendingShow = 1;       // the serial whose first picture is still to be shown; 0: none
    int endReported = 0;       // the serial whose end was reported

    // The picture on display.
    mutable std::mutex shownMutex;
    std::shared_ptr<AVFrame> shownFrame;

    std::thread control;
    std::thread renderer;

    ~Session();

    void notifyWake()
    {
        std::lock_guard lock(mutex);
        wake.notify_all();
    }
    // Any thread: ends the session's waits and reads.
    void requestQuit();
    bool isOpened() const
    {
        std::lock_guard lock(infoMutex);
        return opened;
    }

    double secondsOf(int64_t ts, AVRational timeBase) const { return ts * av_q2d(timeBase) - startSec; }
    void reportPosition(double sec);
    void showPicture(std::shared_ptr<const TVideoPicture> picture);
};

// The threads of a session, one file each.
void runControl(Session& s);      // reader.cpp: opens, probes, starts the others, reads, ends them
void runVideoDecoder(Session& s); // decoders.cpp
void runAudioDecoder(Session& s); // decoders.cpp
void runRenderer(Session& s);     // renderer.cpp
void fillSound(Session& s, uint8_t* stream, int length); // renderer.cpp, on the sound card's thread

} // namespace zemlo::media::player
