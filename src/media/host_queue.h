#pragma once
// How the engine's and the preview player's notifications reach the host's thread.
//
// Neither calls a host handler from its own threads when the host gives it a queue: it posts a
// closure, and the host runs the closures on its thread in the order posted. No worker ever waits
// for the host to run one.
//   - post(): any thread; returns at once.
//   - pump(): the host thread; runs what this queue holds now and nothing else of the host's (a
//             waiting Stop calls it, so that it never runs a nested event loop).
//
// A Qt host wakes itself with one queued call when the queue turns non-empty (see QtHostQueue).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zemlo::media {

class THostQueue {
public:
    virtual ~THostQueue() = default;
    virtual void post(std::function<void()> fn) = 0;
    virtual void pump() = 0;
};

// Runs every closure at once on the posting thread, one at a time (never two handlers together).
// For hosts without an event loop that only wait for the batch to end.
class TDirectQueue final : public THostQueue {
public:
    void post(std::function<void()> fn) override;
    void pump() override {}

private:
    std::recursive_mutex mutex_;
};

// Holds closures until the host thread runs them with pump(), waitAndPump() or runUntil().
class TPumpedQueue final : public THostQueue {
public:
    // wake, when given, is called from the posting thread whenever the queue turns non-empty, so
    // that an event-loop host can schedule a pump().
    explicit TPumpedQueue(std::function<void()> wake = {});
    void post(std::function<void()> fn) override;
    void pump() override;
    // Waits up to timeoutMs for work, then runs everything queued. True when something ran.
    bool waitAndPump(int timeoutMs);
    // Runs closures as they come until done() holds (true) or the time is up (done()'s answer).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void runFor(std::chrono::milliseconds time)
    {
        runUntil([] { return false; }, time);
    }

private:
    bool runOne(); // false when the queue was empty
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> items_;
};

} // namespace zemlo::media
