// The facade: every call posts to the current session and returns. A stopped session is told to
// end and kept until its control thread has joined the others, which the next calls (or the
// destructor) notice; no call waits for a read that may stall.

#include "media/player/ff_player.h"

#include "media/cpu_routines.h"
#include "media/player/session.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zemlo::media {

using player::Hub;
using player::Session;

// The empty string after the switch is reached only for a value outside the enumeration.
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

TFFPlayer::TFFPlayer() : hub_(std::make_shared<Hub>()) {}

// Clearing alive and current first makes every notification still queued on the host drop itself.
// Then every stopped session is destroyed, whether it has ended or not.
TFFPlayer::~TFFPlayer()
{
    hub_->alive = false;
    hub_->current = 0;
    if (session_)
        ending_.push_back(std::move(session_));
    reapEnded(true);
}

// Quit is requested again on each stopped session every time. A session leaves ending_ only once
// its ended flag is set, unless all is true.
void TFFPlayer::reapEnded(bool all)
{
    for (const auto& s : ending_)
        s->requestQuit();
    const auto gone = std::remove_if(ending_.begin(), ending_.end(), [all](const std::unique_ptr<Session>& s) {
        return all || s->ended.load();
    });
    // The destructor of each joins its control thread: at once for an ended one.
    ending_.erase(gone, ending_.end());
}

// Set under the hub's mutex because player threads copy the handlers out under the same lock.
void TFFPlayer::SetOnFileOpen(TFileOpenHandler handler)
{
    std::lock_guard lock(hub_->mutex);
    hub_->onFileOpen = std::move(handler);
}

void TFFPlayer::SetOnOpenFailed(TOpenFailedHandler handler)
{
    std::lock_guard lock(hub_->mutex);
    hub_->onOpenFailed = std::move(handler);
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

void TFFPlayer::SetHostQueue(THostQueue* queue)
{
    std::lock_guard lock(hub_->mutex);
    hub_->queue = queue;
}

void TFFPlayer::SetAudioOutput(bool enabled) { audioOutput_ = enabled; }

// Negative sizes become 0, meaning the video's own size. Like the audio switch, the value reaches
// a session only through the next Open.
void TFFPlayer::SetRenderSize(int width, int height)
{
    renderWidth_ = std::max(0, width);
    renderHeight_ = std::max(0, height);
}

// For example, 200 becomes 128 and -5 becomes 0. Sessions keep a pointer to this value, not a
// copy.
void TFFPlayer::SetAudioVolume(int volume) { volume_ = std::clamp(volume, 0, 128); }

// Stop runs first, so the previous session reports psStop and moves to ending_ before the new id
// becomes current.
void TFFPlayer::Open(const std::string& fileName, bool paused)
{
    settleCpuRoutines();
    Stop();
    fileName_ = fileName;
    {
        std::lock_guard lock(hub_->mutex);
        hub_->lastError.clear();
    }
    auto s = std::make_unique<Session>();
    s->hub = hub_;
    // Ids start at 1, so 0, which current and failed use for none, never names a session.
    s->id = ++lastSessionId_;
    s->path = fileName;
    s->renderWidth = renderWidth_;
    s->renderHeight = renderHeight_;
    s->audioOutput = audioOutput_;
    s->mute = &mute_;
    s->volume = &volume_;
    s->paused = paused;
    hub_->current = s->id;
    Session* self = s.get();
    // The thread holds a raw pointer. The session stays owned by session_ or ending_ until
    // reapEnded removes it.
    s->control = std::thread([self] { player::runControl(*self); });
    session_ = std::move(s);
}

void TFFPlayer::Stop()
{
    reapEnded(false);
    if (!session_)
        return;
    hub_->current = 0; // whatever the session still queued is dropped
    const bool failed = hub_->failed == session_->id;
    session_->requestQuit();
    // psStop goes straight through callHandler rather than deliver, so the cleared current cannot
    // drop it, and it runs on the caller's thread.
    ending_.push_back(std::move(session_));
    // A file that never opened was never playing: it has no stop to report.
    if (hub_->alive && !failed)
        player::callHandler(*hub_, &Hub::onState, TPlayState::psStop);
}

void TFFPlayer::Pause()
{
    if (!session_)
        return;
    Session& s = *session_;
    {
        // The flag is tested and set under the session's mutex, so a second Pause returns without
        // a second psPause. The clock freezes at its present reading and the waiting threads are
        // woken.
        std::lock_guard lock(s.mutex);
        if (s.paused)
            return;
        s.paused = true;
        s.pausedForAudio = true;
        s.clock.setPaused(true);
        s.wake.notify_all();
    }
    // Raised after the lock is released: with no host queue, deliver runs the handler at once on
    // this thread.
    player::raiseState(hub_, s.id, TPlayState::psPause);
}

void TFFPlayer::Resume()
{
    if (!session_)
        return;
    Session& s = *session_;
    {
        std::lock_guard lock(s.mutex);
        if (!s.paused)
            return;
        s.paused = false;
        s.pausedForAudio = false;
        // Once the end of the current serial has been reported, the clock stays stopped, so the
        // position does not run past the end.
        if (s.endReported != s.serial)
            s.clock.setPaused(false);
        s.wake.notify_all();
    }
    player::raiseState(hub_, s.id, TPlayState::psResume);
}

void TFFPlayer::Seek(int64_t posUs, TSeekFlags)
{
    // Every seek lands exactly: from the key frame before the place, frames are decoded and
    // skipped up to it, so sfAny and the other flags need nothing of their own.
    if (!session_)
        return;
    Session& s = *session_;
    const int64_t durationUs = Duration();
    // With a 10 s file, 12,000,000 becomes 10,000,000 and -5 becomes 0. With a duration of 0, only
    // the lower bound applies.
    posUs = std::max<int64_t>(0, durationUs > 0 ? std::min(posUs, durationUs) : posUs);
    std::lock_guard lock(s.mutex);
    // The new request number tells the read loop that a seek is waiting. Of several seeks made
    // before it looks, only the last requestUs is used.
    ++s.requested;
    s.requestUs = posUs;
    s.wake.notify_all();
}

bool TFFPlayer::IsOpen() const { return session_ && hub_->failed.load() != session_->id; }

bool TFFPlayer::IsOpening() const { return IsOpen() && !session_->isOpened(); }

bool TFFPlayer::Paused() const
{
    if (!session_)
        return false;
    std::lock_guard lock(session_->mutex);
    return session_->paused;
}

bool TFFPlayer::HasVideo() const { return session_ && session_->isOpened() && session_->video.index >= 0; }

bool TFFPlayer::HasAudioDevice() const { return session_ && session_->isOpened() && session_->output.isOpen(); }

int64_t TFFPlayer::Duration() const { return session_ && session_->isOpened() ? session_->durationUs : 0; }

int64_t TFFPlayer::Position() const
{
    if (!session_)
        return -1;
    // Seconds are rounded to microseconds: 1.2345674 s gives 1234567, which is then clamped as
    // Seek clamps.
    const int64_t us = static_cast<int64_t>(std::llround(session_->clock.get() * 1e6));
    const int64_t durationUs = Duration();
    return std::max<int64_t>(0, durationUs > 0 ? std::min(us, durationUs) : us);
}

std::string TFFPlayer::FileInfoText() const
{
    return session_ && session_->isOpened() ? session_->fileInfoText : std::string();
}

std::string TFFPlayer::LastErrMsg() const
{
    std::lock_guard lock(hub_->mutex);
    return hub_->lastError;
}

TVideoPicture TFFPlayer::CurrentFrame() const
{
    TVideoPicture picture;
    if (!session_ || !session_->isOpened() || session_->video.index < 0)
        return picture;
    const Session& s = *session_;
    std::shared_ptr<AVFrame> frame;
    {
        // The pointer is copied under the lock, so the frame stays alive while it is converted
        // outside it.
        std::lock_guard lock(s.shownMutex);
        frame = s.shownFrame;
    }
    if (!frame) {
        const AVCodecParameters* par = s.video.stream->codecpar;
        // Before any picture, the frame is opaque black at the shown size. Width times height
        // pixels suits either orientation.
        std::tie(picture.Width, picture.Height) = s.orientation.shownSize(par->width, par->height);
        picture.Pixels.assign(static_cast<size_t>(par->width) * par->height, 0xff000000u);
        return picture;
    }
    SwsPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler)
        return picture;
    picture.Width = frame->width;
    picture.Height = frame->height;
    picture.Pixels.resize(static_cast<size_t>(frame->width) * frame->height);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture.Pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    // PtsUs stays -1 when the frame has no timestamp.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        picture.PtsUs = static_cast<int64_t>(
            std::llround(s.secondsOf(frame->best_effort_timestamp, s.video.stream->time_base) * 1e6));
    return s.orientation.apply(picture);
}

} // namespace zemlo::media
