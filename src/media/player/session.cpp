/*
 * Stops a session and sends its position and pictures to the hub. requestQuit cancels all four
 * queues so blocked threads return, then wakes the renderer; the destructor calls it before
 * joining the control thread.
 */
#include "media/player/session.h"

#include <algorithm>
#include <cmath>

namespace zemlo::media::player {

Session::~Session()
{
    requestQuit();
    if (control.joinable())
        control.join();
}

void Session::requestQuit()
{
    quit = true;
    video.packets.cancel();
    audio.packets.cancel();
    pictures.cancel();
    sounds.cancel();
    notifyWake();
}

void Session::reportPosition(double sec)
{
    int64_t us = static_cast<int64_t>(std::llround(sec * 1e6));
    // Clamps to zero and, when the duration is known, to the duration: 12.5 s of a 10 s file is
    // reported as 10000000 µs.
    us = std::max<int64_t>(0, durationUs > 0 ? std::min(us, durationUs) : us);
    deliver(hub, id, [us](Hub& h) { callHandler(h, &Hub::onPosition, us); });
}

void Session::showPicture(std::shared_ptr<const TVideoPicture> picture)
{
    deliver(hub, id, [picture = std::move(picture)](Hub& h) { callHandler(h, &Hub::onPicture, picture); });
}

} // namespace zemlo::media::player
