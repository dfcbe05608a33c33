/*
 * Runs posted closures in two ways. TDirectQueue runs each at once under a recursive mutex.
 * TPumpedQueue stores them in a deque that pump, waitAndPump and runUntil drain on the host
 * thread.
 */
#include "media/host_queue.h"

namespace zemlo::media {

void TDirectQueue::post(std::function<void()> fn)
{
    // The mutex is recursive, so a closure that posts again from the same thread runs nested
    // instead of deadlocking, while other threads wait their turn.
    std::lock_guard lock(mutex_);
    fn();
}

TPumpedQueue::TPumpedQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void TPumpedQueue::post(std::function<void()> fn)
{
    bool wasEmpty;
    {
        std::lock_guard lock(mutex_);
        wasEmpty = items_.empty();
        items_.push_back(std::move(fn));
    }
    queued_.notify_all();
    // wake fires only when the queue goes from empty to non-empty, so the host gets one wake per
    // batch.
    if (wasEmpty && wake_)
        wake_();
}

bool TPumpedQueue::runOne()
{
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        if (items_.empty())
            return false;
        // The closure is moved out and run with the lock released, so it can post more work.
        fn = std::move(items_.front());
        items_.pop_front();
    }
    fn();
    return true;
}

void TPumpedQueue::pump()
{
    while (runOne()) {
    }
}

bool TPumpedQueue::waitAndPump(int timeoutMs)
{
    {
        std::unique_lock lock(mutex_);
        if (!queued_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !items_.empty(); }))
            return false;
    }
    pump();
    return true;
}

bool TPumpedQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        {
            std::unique_lock lock(mutex_);
            // On timeout wait_until returns false, and the result is done()'s last answer.
            if (!queued_.wait_until(lock, deadline, [&] { return !items_.empty(); }))
                return done();
        }
        runOne();
    }
    return true;
}

} // namespace zemlo::media
