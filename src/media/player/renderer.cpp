// The render thread: shows the first picture of each seek, then paces pictures against the clock,
// reports the position and the end of the file. The sound card's callback takes its samples here
// too, so that both sides read the serial the same way.

#include "media/player/session.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zemlo::media::player {

namespace {

struct Snapshot {
    int serial = 0;
    int requested = 0;
    int pendingShow = 0;
    int endReported = 0;
    bool paused = true;
};

Snapshot snapshot(Session& s)
{
    std::lock_guard lock(s.mutex);
    return Snapshot{s.serial, s.requested, s.pendingShow, s.endReported, s.paused};
}

// The first picture of `serial` is on screen: unless a newer seek has made its own pending since.
void clearPending(Session& s, int serial)
{
    std::lock_guard lock(s.mutex);
    if (s.pendingShow == serial)
        s.pendingShow = 0;
    s.wake.notify_all();
}

std::shared_ptr<const TVideoPicture> wavePicture(const Session& s, const std::vector<int16_t>& samples, double pts)
{
    auto picture = std::make_shared<TVideoPicture>();
    const int width = s.pictureWidth, height = s.pictureHeight, channels = s.soundChannels;
    picture->Width = width;
    picture->Height = height;
    picture->PtsUs = static_cast<int64_t>(std::llround(pts * 1e6));
    picture->Pixels.assign(static_cast<size_t>(width) * height, 0xff000000u);
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    if (frames == 0)
        return picture;
    const int mid = height / 2;
    for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(x) * frames / static_cast<size_t>(width);
        const int y = mid - samples[i * channels] * (height / 2 - 1) / 32768;
        for (int yy = std::min(mid, y); yy <= std::max(mid, y); ++yy)
            picture->Pixels[static_cast<size_t>(yy) * width + x] = 0xff20d040u;
    }
    return picture;
}

class Renderer {
public:
    explicit Renderer(Session& s) : s_(s), hasVideo_(s.video.index >= 0), hasAudio_(s.audio.index >= 0) {}

    void run()
    {
        while (!s_.quit) {
            const Snapshot now = snapshot(s_);
            s_.pictures.dropBefore(now.serial);
            s_.sounds.dropBefore(now.serial); // also frees a decoder waiting while paused
            double waitSec = 0.01;
            if (now.pendingShow == now.serial) {
                if (showFirst(now))
                    continue;
                waitSec = 0.005;
            } else {
                const double clock = s_.clock.get();
                if (!now.paused && hasVideo_ && !playVideo(now, clock, waitSec))
                    continue;
                if (!now.paused && hasAudio_ && !s_.output.isOpen())
                    consumeSoundBySystemClock(now.serial, clock);
                if (!now.paused && !hasVideo_ && hasAudio_ && clock - lastWave_ >= 0.04)
                    showWave(now.serial, clock);
                // Reports never step back between seeks, though the clock may when the sound is late.
                if (!now.paused && (lastReport_ < 0 || clock >= lastReport_ + 0.1)) {
                    s_.reportPosition(clock);
                    lastReport_ = clock;
                }
                checkEnd(now, clock);
            }
            std::unique_lock lock(s_.mutex);
            s_.wake.wait_for(lock, std::chrono::duration<double>(std::max(0.001, waitSec)), [&] {
                return s_.quit.load() || s_.serial != now.serial || s_.paused != now.paused ||
                       s_.pendingShow != now.pendingShow;
            });
        }
    }

private:
    // True when the pending picture was shown (or cannot come) and the loop should look again.
    bool showFirst(const Snapshot& now)
    {
        if (hasVideo_) {
            const std::optional<VideoItem> item = s_.pictures.peek();
            if (item && item->serial < now.serial) {
                s_.pictures.tryPop(); // decoded before the seek, pushed after the drop above
                return true;
            }
            if (item && item->serial == now.serial) {
                s_.pictures.tryPop();
                display(*item);
                lastReport_ = item->pts;
                s_.reportPosition(item->pts);
                clearPending(s_, now.serial);
                return true;
            }
            // A newer serial's picture waits for the next snapshot; with none at all (no frame
            // decodes) the end of the serial releases the wait.
            if (!item && s_.video.finishedSerial.load() == now.serial && s_.pictures.empty()) {
                clearPending(s_, now.serial);
                return true;
            }
            return item.has_value();
        }
        // Sound only: the wave at the new place.
        const double clock = s_.clock.get();
        const std::optional<AudioItem> upcoming = s_.sounds.peek();
        if (upcoming && upcoming->serial != now.serial)
            return true;
        if (!upcoming && s_.audio.finishedSerial.load() != now.serial)
            return false;
        if (upcoming) {
            lastSamples_ = upcoming->samples;
            s_.showPicture(wavePicture(s_, *lastSamples_, clock));
            lastWave_ = clock;
        }
        lastReport_ = clock;
        s_.reportPosition(clock);
        clearPending(s_, now.serial);
        return true;
    }

    // False when the loop should look again at once.
    bool playVideo(const Snapshot& now, double clock, double& waitSec)
    {
        std::optional<VideoItem> item = s_.pictures.peek();
        if (item && item->serial < now.serial) {
            s_.pictures.tryPop();
            return false;
        }
        if (!item || item->serial != now.serial)
            return true;
        const double delay = item->pts - clock;
        if (delay > 0) {
            waitSec = std::min(waitSec, delay);
            return true;
        }
        const std::optional<VideoItem> next = s_.pictures.peek(1);
        s_.pictures.tryPop();
        if (delay < -s_.frameDuration && next && next->serial == now.serial && next->pts <= clock)
            return false; // too late: the next one is due already
        display(*item);
        return true;
    }

    void display(const VideoItem& item)
    {
        {
            std::lock_guard lock(s_.shownMutex);
            s_.shownFrame = item.frame;
        }
        s_.showPicture(item.picture);
    }

    // Without a sound device, sound is "played" by dropping it when its time has come.
    void consumeSoundBySystemClock(int serial, double clock)
    {
        for (;;) {
            const std::optional<AudioItem> item = s_.sounds.peek();
            if (!item || (item->serial == serial && item->pts + item->duration > clock) || item->serial > serial)
                return;
            s_.sounds.tryPop();
            if (item->serial == serial)
                lastSamples_ = item->samples;
        }
    }

    void showWave(int serial, double clock)
    {
        if (s_.output.isOpen()) {
            const std::optional<AudioItem> upcoming = s_.sounds.peek();
            if (upcoming && upcoming->serial == serial)
                lastSamples_ = upcoming->samples;
        }
        if (lastSamples_) {
            s_.showPicture(wavePicture(s_, *lastSamples_, clock));
            lastWave_ = clock;
        }
    }

    void checkEnd(const Snapshot& now, double clock)
    {
        // A paused seek past the end shows the last picture and waits there; the end comes on play.
        if (now.paused || now.endReported == now.serial || now.requested != now.serial)
            return;
        const bool videoDone = !hasVideo_ || (s_.video.finishedSerial.load() == now.serial && s_.pictures.empty());
        const bool audioDone = !hasAudio_ || (s_.audio.finishedSerial.load() == now.serial && s_.sounds.empty() &&
                                              (!s_.output.isOpen() || s_.audioDrained.load()));
        if (!videoDone || !audioDone)
            return;
        {
            std::lock_guard lock(s_.mutex);
            // A seek asked for since the snapshot plays on instead.
            if (s_.serial != now.serial || s_.requested != now.serial || s_.endReported == now.serial)
                return;
            s_.endReported = now.serial;
            s_.clock.setPaused(true); // nothing more to play; time stands at the end
        }
        s_.reportPosition(s_.durationUs > 0 ? static_cast<double>(s_.durationUs) / 1e6 : clock);
        raiseState(s_.hub, s_.id, TPlayState::psEnd);
    }

    Session& s_;
    const bool hasVideo_;
    const bool hasAudio_;
    double lastReport_ = -1;
    double lastWave_ = -1;
    std::shared_ptr<const std::vector<int16_t>> lastSamples_;
};

// Sound of a newer serial than the one playing stays for its turn.
bool takeSound(Session& s, int serial, AudioItem& out)
{
    for (;;) {
        std::optional<AudioItem> item = s.sounds.peek();
        if (!item || item->serial > serial)
            return false;
        s.sounds.tryPop();
        if (item->serial == serial) {
            out = std::move(*item);
            return true;
        }
    }
}

} // namespace

void runRenderer(Session& s) { Renderer(s).run(); }

void fillSound(Session& s, uint8_t* stream, int length)
{
    std::memset(stream, 0, static_cast<size_t>(length));
    if (s.pausedForAudio)
        return;
    const int serial = s.serialNow.load();
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t wanted = static_cast<size_t>(length) / sizeof(int16_t);
    size_t written = 0;
    double endPts = -1;
    if (s.playing.samples && s.playing.serial != serial)
        s.playing = {};
    while (written < wanted) {
        if (!s.playing.samples || s.playingPos >= s.playing.samples->size()) {
            s.playing = {};
            if (!takeSound(s, serial, s.playing))
                break;
            s.playingPos = 0;
        }
        const size_t n = std::min(wanted - written, s.playing.samples->size() - s.playingPos);
        if (!s.mute->load())
            SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(out + written),
                               reinterpret_cast<const uint8_t*>(s.playing.samples->data() + s.playingPos),
                               AUDIO_S16SYS, static_cast<uint32_t>(n * sizeof(int16_t)),
                               std::clamp(s.volume->load(), 0, SDL_MIX_MAXVOLUME));
        s.playingPos += n;
        written += n;
        endPts = s.playing.pts + static_cast<double>(s.playingPos / s.soundChannels) / s.soundRate;
    }
    s.audioDrained = written < wanted;
    if (endPts >= 0) {
        // What was just handed over plays after the device's buffer; that is the clock now.
        s.clock.follow(endPts - static_cast<double>(s.output.bufferBytes()) / (s.soundRate * s.soundChannels * 2));
    }
}

} // namespace zemlo::media::player
