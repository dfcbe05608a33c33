#pragma once
// The sound card through SDL. open() and close() are made by the session's control thread; the
// fill function runs on SDL's callback thread until close() returns. SDL's audio subsystem is
// process-wide and its start and end are not thread-safe, so sessions ending while a new one opens
// take turns through one lock.

#include <SDL.h>

#include <cstdint>
#include <functional>

namespace zemlo::media::player {

class AudioOutput {
public:
    using Fill = std::function<void(uint8_t* stream, int length)>;

    ~AudioOutput() { close(); }

    // Asks for rate and channels (1 or 2, signed 16-bit); false when no usable device opens.
    // The device starts paused; start() lets it play.
    bool open(int rate, int channels, Fill fill);
    void start();
    void close();
    // SDL keeps an error text per thread and frees it only for threads SDL started itself: each
    // thread of ours that asked SDL anything calls this before it ends.
    static void releaseThreadState() { SDL_TLSCleanup(); }

    bool isOpen() const { return device_ != 0; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int bufferBytes() const { return bufferBytes_; }

private:
    static void callback(void* self, uint8_t* stream, int length);

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    int rate_ = 0, channels_ = 0, bufferBytes_ = 0;
    Fill fill_;
};

} // namespace zemlo::media::player
