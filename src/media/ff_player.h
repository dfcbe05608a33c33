#pragma once
// TFFPlayer plays one media file for the preview: a reader thread demuxes, one thread per stream
// decodes, a render thread paces pictures against the playback clock and SDL plays the sound.
// The clock follows the sound card; with no audio device (or sound switched off) it runs on the
// system clock.
//
// Threads: every public member is called from one host thread. Notifications go through the
// host's queue (in the order raised) and therefore run on the host thread; without one they run
// on the player's threads, one at a time, and must not call back into the player.
// OnFileOpen alone is called directly inside Open, on the calling thread, so that the host can
// answer the render size.

#include "media/host_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemlo::media {

enum class TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
const char* playStateName(TPlayState state); // "Play", "Pause", ...

enum TSeekFlag : unsigned {
    sfBackward = 1,
    sfByte = 2,
    sfAny = 4, // land on any frame, not only a key frame
    sfFrame = 8,
};
using TSeekFlags = unsigned;

// A picture as 32-bit pixels 0xAARRGGBB (alpha 0xff), rows top to bottom without padding: the
// memory layout of QImage::Format_RGB32.
struct TVideoPicture {
    int Width = 0;
    int Height = 0;
    int64_t PtsUs = -1; // from the start of the file
    std::vector<uint32_t> Pixels;
    bool empty() const { return Width <= 0 || Height <= 0; }
};

// frameWidth x frameHeight: the video's size as shown, turned upright.
using TFileOpenHandler =
    std::function<void(int64_t durationUs, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight)>;
using TPositionHandler = std::function<void(int64_t ptsUs)>;
using TStateHandler = std::function<void(TPlayState state)>;
// Each picture due on screen, upright, scaled into the render size with its aspect ratio kept
// (the host centres it). Audio-only files get a picture of the sound wave instead.
using TPictureHandler = std::function<void(std::shared_ptr<const TVideoPicture> picture)>;

class TFFPlayer {
public:
    TFFPlayer();
    ~TFFPlayer(); // stops playback
    TFFPlayer(const TFFPlayer&) = delete;
    TFFPlayer& operator=(const TFFPlayer&) = delete;

    // Set while nothing is open.
    void SetOnFileOpen(TFileOpenHandler handler);
    void SetOnPosition(TPositionHandler handler);
    void SetOnState(TStateHandler handler);
    void SetOnPicture(TPictureHandler handler);
    // The queue the notifications go through (the one the engine uses too); it must outlive the
    // player. Stop with wait pumps it.
    void SetHostQueue(THostQueue* queue);
    // Sound output through SDL; when off (or no device opens) the clock is the system clock.
    void SetAudioOutput(bool enabled);

    // Stops any playback, opens the file and shows its first picture; paused when asked.
    // False with LastErrMsg when the file cannot be played.
    bool Open(const std::string& fileName, bool paused);
    // Ends playback. The player's threads always end before this returns; with wait the host's
    // queued notifications (psStop included) are delivered before it returns too.
    void Stop(bool wait);
    void Pause();
    void Resume();
    // Moves to posUs from the start of the file, clamped to the duration. While paused the picture
    // at the new place is shown. With wait, returns once that picture is decoded (or after 2 s).
    void Seek(int64_t posUs, TSeekFlags flags, bool wait);

    bool Mute() const { return mute_.load(); }
    void SetMute(bool mute) { mute_.store(mute); }
    int AudioVolume() const { return volume_.load(); }
    void SetAudioVolume(int volume); // 0-128

    bool IsOpen() const;
    bool Paused() const;
    bool HasVideo() const;
    bool HasAudioDevice() const; // sound actually goes to a device
    int64_t Duration() const;    // microseconds, 0 when unknown or nothing open
    int64_t Position() const;    // microseconds from the start, -1 when nothing open
    const std::string& FileName() const { return fileName_; }
    const std::string& FileInfoText() const { return fileInfoText_; } // of the open file
    const std::string& LastErrMsg() const { return lastErrMsg_; }

    // The picture on display at the video's own size, turned upright as its display matrix says;
    // black before the first picture; empty when no video is open.
    TVideoPicture CurrentFrame() const;

    struct Session; // the open file and its threads
    struct Hub;     // handlers, shared with queued notifications

private:
    std::unique_ptr<Session> session_;
    std::shared_ptr<Hub> hub_;
    std::atomic<bool> mute_{false};
    std::atomic<int> volume_{128};
    bool audioOutput_ = true;
    std::string fileName_;
    std::string fileInfoText_;
    std::string lastErrMsg_;
};

} // namespace zemlo::media
