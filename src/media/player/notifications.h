#pragma once
// The player's handlers and how a notification reaches them: posted to the host's queue and run
// there only while the session that raised it is still the player's current one, so nothing of a
// stopped or replaced file arrives after its stop. Nobody here ever pumps the host's queue.

#include "media/player/ff_player.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace zemlo::media::player {

struct Hub {
    std::mutex mutex; // guards the handlers, the queue and lastError
    TFileOpenHandler onFileOpen;
    TOpenFailedHandler onOpenFailed;
    TPositionHandler onPosition;
    TStateHandler onState;
    TPictureHandler onPicture;
    THostQueue* queue = nullptr;
    std::string lastError;
    std::atomic<uint64_t> current{0}; // the session whose notifications are delivered; 0: none
    // The session whose failure to open has been delivered: from then on it is not open.
    std::atomic<uint64_t> failed{0};
    std::atomic<bool> alive{true};
    std::recursive_mutex deliverMutex; // one handler at a time when there is no host queue
};

void deliver(const std::shared_ptr<Hub>& hub, uint64_t session, std::function<void(Hub&)> call);

// Handlers are copied out of the hub so none runs under its lock.
template <typename Handler, typename... Args>
void callHandler(Hub& hub, Handler Hub::*member, Args&&... args)
{
    Handler handler;
    {
        std::lock_guard lock(hub.mutex);
        handler = hub.*member;
    }
    if (handler)
        handler(std::forward<Args>(args)...);
}

inline void raiseState(const std::shared_ptr<Hub>& hub, uint64_t session, TPlayState state)
{
    deliver(hub, session, [state](Hub& h) { callHandler(h, &Hub::onState, state); });
}

} // namespace zemlo::media::player
