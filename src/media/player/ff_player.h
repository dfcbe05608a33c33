#pragma once
// TFFPlayer plays one media file for the preview. Every public call is made from one host thread
// and returns at once: Open, Stop, Pause, Resume and Seek only post commands to the session, whose
// control thread opens and probes the file itself, then reads it; one thread per stream decodes,
// a render thread paces pictures against the playback clock and SDL plays the sound. The clock
// follows the sound card; with no audio device (or sound switched off) it runs on the system clock.
//
// Notifications go through the host's queue in the order raised and run on the host thread; a
// notification of a session that has been stopped or replaced since is dropped there. Without a
// queue they run on the player's threads, one at a time, and must not call back into the player.
// Stop alone reports psStop directly to its caller, before it returns.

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

// The file is open and its first picture is on its way. frameWidth x frameHeight: the video's
// size as shown, turned upright (0 x 0 without video).
using TFileOpenHandler = std::function<void(int64_t durationUs, int frameWidth, int frameHeight)>;
// The file could not be opened; the reason is also LastErrMsg.
using TOpenFailedHandler = std::function<void(const std::string& reason)>;
using TPositionHandler = std::function<void(int64_t ptsUs)>;
using TStateHandler = std::function<void(TPlayState state)>;
// Each picture due on screen, upright, scaled into the render size with its aspect ratio kept
// (the host centres it). Audio-only files get a picture of the sound wave instead.
using TPictureHandler = std::function<void(std::shared_ptr<const TVideoPicture> picture)>;

namespace player {
struct Hub;
struct Session;
} // namespace player

class TFFPlayer {
public:
    TFFPlayer();
    ~TFFPlayer(); // stops playback and waits for the player's threads
    TFFPlayer(const TFFPlayer&) = delete;
    TFFPlayer& operator=(const TFFPlayer&) = delete;

    void SetOnFileOpen(TFileOpenHandler handler);
    void SetOnOpenFailed(TOpenFailedHandler handler);
    void SetOnPosition(TPositionHandler handler);
    void SetOnState(TStateHandler handler);
    void SetOnPicture(TPictureHandler handler);
    // The queue the notifications go through (the one the engine uses too); it must outlive the
    // player. The player only posts to it.
    void SetHostQueue(THostQueue* queue);
    // Sound output through SDL; when off (or no device opens) the clock is the system clock.
    void SetAudioOutput(bool enabled);
    // The box the pictures of the next Open are fitted into; 0 x 0: the video's own size.
    void SetRenderSize(int width, int height);

    // Stops any playback and starts opening the file; the session shows its first picture, paused
    // when asked. The outcome comes as OnFileOpen or OnOpenFailed.
    void Open(const std::string& fileName, bool paused);
    // Ends playback: the session is told to end (a stalled open or read included) and forgotten;
    // its threads end on their own. psStop is reported before this returns.
    void Stop();
    void Pause();
    void Resume();
    // Moves to posUs from the start of the file, clamped to the duration. While paused the picture
    // at the new place is shown. A newer seek overtakes one not yet carried out.
    void Seek(int64_t posUs, TSeekFlags flags);

    bool Mute() const { return mute_.load(); }
    void SetMute(bool mute) { mute_.store(mute); }
    int AudioVolume() const { return volume_.load(); }
    void SetAudioVolume(int volume); // 0-128

    bool IsOpen() const; // a file is open or being opened (false once its open has failed)
    bool IsOpening() const; // being opened, not yet known to play
    bool Paused() const;
    bool HasVideo() const;
    bool HasAudioDevice() const; // sound actually goes to a device
    int64_t Duration() const;    // microseconds, 0 when unknown or nothing open
    int64_t Position() const;    // microseconds from the start, -1 when nothing open
    const std::string& FileName() const { return fileName_; }
    std::string FileInfoText() const; // of the open file
    std::string LastErrMsg() const;   // why the last open failed

    // The picture on display at the video's own size, turned upright as its display matrix says;
    // black before the first picture; empty when no video is open.
    TVideoPicture CurrentFrame() const;

private:
    void reapEnded(bool all);

    std::unique_ptr<player::Session> session_;
    std::vector<std::unique_ptr<player::Session>> ending_; // stopped, threads still running
    std::shared_ptr<player::Hub> hub_;
    std::atomic<bool> mute_{false};
    std::atomic<int> volume_{128};
    bool audioOutput_ = true;
    int renderWidth_ = 0, renderHeight_ = 0;
    uint64_t lastSessionId_ = 0;
    std::string fileName_;
};

} // namespace zemlo::media
