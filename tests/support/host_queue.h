#pragma once
// A stand-in for a host's UI thread in media tests: worker threads post closures, the test thread
// runs them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zemlo::test {

// Stands in for the UI thread: the player posts, the test thread runs the closures.
class HostQueue {
public:
    void post(std::function<void()> fn)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(fn));
        ready_.notify_one();
    }
    void pump()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty())
                    return;
                fn = std::move(items_.front());
                items_.pop_front();
            }
            fn();
        }
    }
    // Runs queued closures until done() holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_until(lock, deadline, [&] { return !items_.empty(); }))
                    return done();
                fn = std::move(items_.front());
                items_.pop_front();
            }
            fn();
        }
        return true;
    }
    void runFor(std::chrono::milliseconds time)
    {
        runUntil([] { return false; }, time);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> items_;
};

} // namespace zemlo::test
