#pragma once
// How the engine's notifications reach the host's thread.
//
// The engine never calls a host handler on its own; it hands a closure to the dispatcher:
//   - invoke(): progress and log lines. The calling worker waits until the closure has run.
//   - post():   termination notifications. Returns at once; closures run in the order posted.
//   - pump():   called by the engine on the host thread while a waiting Stop blocks it, so that
//               queued work (including a worker waiting in invoke) keeps being served.
//
// A Qt host implements invoke() with QMetaObject::invokeMethod(receiver, fn,
// Qt::BlockingQueuedConnection) (or calls fn directly when already on the UI thread), post()
// with Qt::QueuedConnection, and pump() with QCoreApplication::processEvents().

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zemlo::media {

class TEngineDispatcher {
public:
    virtual ~TEngineDispatcher() = default;
    virtual void invoke(std::function<void()> fn) = 0;
    virtual void post(std::function<void()> fn) = 0;
    virtual void pump() = 0;
};

// Runs every closure at once on the calling thread, one at a time (never two handlers together).
// For hosts without an event loop that only wait for the batch to end.
class TDirectDispatcher final : public TEngineDispatcher {
public:
    void invoke(std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void pump() override {}

private:
    std::recursive_mutex mutex_;
};

// Queues closures for one host thread that drains them with pump() or waitAndPump().
class TQueuedDispatcher final : public TEngineDispatcher {
public:
    TQueuedDispatcher();
    // The host thread is the thread that constructs the dispatcher; invoke() from that thread
    // runs the closure directly.
    void invoke(std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void pump() override;
    // Waits up to timeoutMs for work, then runs everything queued. True when something ran.
    bool waitAndPump(int timeoutMs);

private:
    struct Item {
        std::function<void()> fn;
        std::shared_ptr<bool> done; // set for invoke(); the invoker waits on it
    };
    std::thread::id hostThread_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable ran_;
    std::deque<Item> items_;
};

} // namespace zemlo::media
