/*
 * Opens an SDL audio device for signed 16-bit sound and passes each buffer SDL asks for to the
 * fill function. It finds the object through the callback's user data. open() starts the audio
 * subsystem and the device, start() unpauses the device, and close() closes both. One
 * function-local mutex makes open() and close() of every instance take turns.
 */
#include "media/player/audio_output.h"

#include <mutex>

namespace zemlo::media::player {

namespace {
std::mutex& sdlAudioMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

bool AudioOutput::open(int rate, int channels, Fill fill)
{
    std::lock_guard lock(sdlAudioMutex());
    // SDL's own SIGINT/SIGTERM handlers would keep the window from ending on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    // Set before the device opens, so close() quits the subsystem even when no device follows.
    subsystem_ = true;
    fill_ = std::move(fill);
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // Channel changes are allowed, so the device may come back with more than two channels, which
    // is refused.
    if (device_ && (have.channels == 1 || have.channels == 2)) {
        rate_ = have.freq;
        channels_ = have.channels;
        // This is bytes per callback buffer: 1024 stereo samples make 1024 × 2 × 2 = 4096.
        bufferBytes_ = static_cast<int>(have.size);
        return true;
    }
    if (device_)
        SDL_CloseAudioDevice(device_);
    device_ = 0;
    return false;
}

void AudioOutput::start()
{
    if (device_)
        SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::close()
{
    std::lock_guard lock(sdlAudioMutex());
    if (device_) {
        SDL_CloseAudioDevice(device_); // returns once the callback has left
        device_ = 0;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

void AudioOutput::callback(void* self, uint8_t* stream, int length)
{
    static_cast<AudioOutput*>(self)->fill_(stream, length);
}

} // namespace zemlo::media::player
