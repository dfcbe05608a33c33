/*
 * Two dispatchers for engine closures. The direct one runs each closure at once on the caller
 * under a recursive mutex, so handlers never overlap, yet one may call back in. The queued one
 * keeps a deque that the host thread drains with pump() or waitAndPump(). invoke() from another
 * thread queues its closure with a shared done flag and blocks on ran_ until pump() has run the
 * closure and set the flag.
 */
#include "media/engine_dispatcher.h"

#include <chrono>
#include <memory>

namespace zemlo::media {

void TDirectDispatcher::invoke(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    fn();
}

void TDirectDispatcher::post(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    fn();
}

TQueuedDispatcher::TQueuedDispatcher() : hostThread_(std::this_thread::get_id()) {}

void TQueuedDispatcher::invoke(std::function<void()> fn)
{
    if (std::this_thread::get_id() == hostThread_) {
        fn();
        return;
    }
    auto done = std::make_shared<bool>(false);
    std::unique_lock lock(mutex_);
    items_.push_back({std::move(fn), done});
    queued_.notify_all();
    ran_.wait(lock, [&] { return *done; });
}

void TQueuedDispatcher::post(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    items_.push_back({std::move(fn), nullptr});
    queued_.notify_all();
}

void TQueuedDispatcher::pump()
{
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty())
                return;
            // Taken out under the lock and run without it, so a closure may itself post or invoke.
            item = std::move(items_.front());
            items_.pop_front();
        }
        // The invoker is released even when the handler throws.
        auto release = [&] {
            if (item.done) {
                std::lock_guard lock(mutex_);
                *item.done = true;
                ran_.notify_all();
            }
        };
        try {
            item.fn();
        } catch (...) {
            release();
            throw;
        }
        release();
    }
}

bool TQueuedDispatcher::waitAndPump(int timeoutMs)
{
    {
        std::unique_lock lock(mutex_);
        if (!queued_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !items_.empty(); }))
            return false;
    }
    pump();
    return true;
}

} // namespace zemlo::media
