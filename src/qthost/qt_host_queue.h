#pragma once
// The UI thread's host queue for the engine and the preview player: closures posted from their
// threads run on the UI thread in the order posted, woken by one queued call per batch of posts.
// pump() runs only these closures, never other window events, so a waiting stop does not
// re-enter the window.

#include "media/host_queue.h"

#include <QObject>
#include <memory>

namespace zemlo::qthost {

class QtHostQueue final : public media::THostQueue {
public:
    // The UI thread is the thread that constructs the queue. It must outlive the engine and the
    // player that post to it; closures still queued when it goes are dropped.
    QtHostQueue();
    ~QtHostQueue() override;
    QtHostQueue(const QtHostQueue&) = delete;
    QtHostQueue& operator=(const QtHostQueue&) = delete;

    void post(std::function<void()> fn) override;
    void pump() override;

private:
    std::unique_ptr<QObject> receiver_; // wake-up calls queued to it die with it
    media::TPumpedQueue queue_;
};

} // namespace zemlo::qthost
