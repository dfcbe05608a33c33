/*
 * Wraps a handler call so that it runs only while the player is alive and the raising session is
 * still current, then posts it to the host queue or runs it at once.
 */
#include "media/player/notifications.h"

namespace zemlo::media::player {

void deliver(const std::shared_ptr<Hub>& hub, uint64_t session, std::function<void(Hub&)> call)
{
    THostQueue* queue;
    {
        std::lock_guard lock(hub->mutex);
        queue = hub->queue;
    }
    auto run = [hub, session, call = std::move(call)] {
        if (!hub->alive.load() || hub->current.load() != session)
            return;
        std::lock_guard one(hub->deliverMutex);
        call(*hub);
    };
    if (queue)
        queue->post(std::move(run));
    else
        run();
}

} // namespace zemlo::media::player
