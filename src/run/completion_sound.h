#pragma once
// The sound played at the end of a batch, through SDL's audio output, without blocking.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace zemlo::run {

// sounds/ring001.wav in the program's data folder; empty when there is no data folder.
QString completionSoundPath();

class CompletionSound : public QObject {
    Q_OBJECT
public:
    explicit CompletionSound(QObject* parent = nullptr);
    ~CompletionSound() override;

    // Starts playing the WAV file and returns at once. False, and no sound, when the file does
    // not exist or cannot be played. A new sound cuts the one still playing.
    bool play(const QString& wavPath);
    bool playing() const { return device_ != 0; }

private:
    void close();

    uint32_t device_ = 0; // SDL_AudioDeviceID; 0: none open
    bool audioInitialised_ = false;
    QTimer finished_;
};

} // namespace zemlo::run
