#include "run/completion_sound.h"

#include "settings/settings_location.h"

#include <QDir>
#include <QFileInfo>
#include <SDL.h>

namespace zemlo::run {

QString completionSoundPath()
{
    const QString data = settings::dataFolder();
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("sounds/ring001.wav"));
}

CompletionSound::CompletionSound(QObject* parent) : QObject(parent)
{
    finished_.setSingleShot(true);
    connect(&finished_, &QTimer::timeout, this, &CompletionSound::close);
}

CompletionSound::~CompletionSound()
{
    close();
    if (audioInitialised_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool CompletionSound::play(const QString& wavPath)
{
    if (!QFileInfo(wavPath).isFile())
        return false;
    close();
    if (!audioInitialised_) {
        // SDL's own SIGINT/SIGTERM handlers would keep the window from ending on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        audioInitialised_ = true;
    }
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(wavPath.toUtf8().constData(), &spec, &samples, &length))
        return false;
    // No changes allowed: SDL converts to whatever the device takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (device == 0) {
        SDL_FreeWAV(samples);
        return false;
    }
    const bool queued = SDL_QueueAudio(device, samples, length) == 0;
    SDL_FreeWAV(samples);
    if (!queued) {
        SDL_CloseAudioDevice(device);
        return false;
    }
    device_ = device;
    SDL_PauseAudioDevice(device_, 0);

    // Close the device once the sound has run out, with a margin for the device's own buffer.
    const int bytesPerSecond = spec.freq * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    const qint64 durationMs = bytesPerSecond > 0 ? qint64(length) * 1000 / bytesPerSecond : 0;
    finished_.start(static_cast<int>(durationMs) + 300);
    return true;
}

void CompletionSound::close()
{
    finished_.stop();
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
}

} // namespace zemlo::run
