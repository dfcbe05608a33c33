/*
 * Runs each request's GrabFrame on a detached thread and hands only the newest request's result to
 * the host. The grabber and its threads share one Shared through shared_ptr, guarded by its mutex.
 * request() raises the previous break-off flag and makes the new id the wanted one. A finished
 * thread posts its result only while its id is still wanted, and deliver() checks again on the
 * host thread before calling done. cancel() and the destructor clear wanted, so a result still in
 * flight or already posted is dropped.
 */
#include "media/frame_grabber.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace zemlo::media {

// What the grab threads share with the grabber; it lives until the last of them ends.
struct TFrameGrabber::Shared {
    std::mutex mutex;
    THostQueue* host = nullptr; // null once the grabber is gone
    Done done;
    uint64_t lastId = 0;
    uint64_t wanted = 0; // the request whose result is delivered; 0: none
    std::shared_ptr<std::atomic<bool>> breakOff; // of the wanted request

    // Host thread.
    void deliver(uint64_t id, const TFrameGrab& grab)
    {
        // The handler is copied under the lock and called after the lock is released, so that done
        // can call request() or cancel() without locking the non-recursive mutex a second time.
        Done handler;
        {
            std::lock_guard lock(mutex);
            if (!host || id != wanted)
                return; // an older request's, or the grabber is gone
            // With wanted cleared here, pending() answers 0 once the result has been handed over.
            wanted = 0;
            breakOff.reset();
            handler = done;
        }
        if (handler)
            handler(id, grab);
    }

    // Any thread.
    void finished(const std::shared_ptr<Shared>& self, uint64_t id, TFrameGrab grab)
    {
        std::lock_guard lock(mutex);
        // The closure holds its own copy of self, so Shared stays alive until deliver() has run,
        // even when the grabber is destroyed in between.
        if (host && id == wanted)
            host->post([self, id, grab = std::move(grab)] { self->deliver(id, grab); });
    }
};

TFrameGrabber::TFrameGrabber(THostQueue& host, Done done)
    : shared_(std::make_shared<Shared>())
{
    shared_->host = &host;
    shared_->done = std::move(done);
}

TFrameGrabber::~TFrameGrabber()
{
    // Clearing host under the mutex means a thread in finished() either posted before this point
    // or sees null. Closures already posted still hold Shared and do nothing in deliver().
    std::lock_guard lock(shared_->mutex);
    if (shared_->breakOff)
        *shared_->breakOff = true;
    shared_->host = nullptr;
    shared_->wanted = 0;
}

uint64_t TFrameGrabber::request(const std::string& fileName, int64_t posUs, int maxWidth, int maxHeight)
{
    // Each request gets a new flag, so breaking off the old grab never touches the new one.
    auto breakOff = std::make_shared<std::atomic<bool>>(false);
    uint64_t id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->breakOff)
            *shared_->breakOff = true;
        // Pre-increment from 0 makes the first id 1, which keeps 0 free to mean "none".
        id = ++shared_->lastId;
        shared_->wanted = id;
        shared_->breakOff = breakOff;
    }
    try {
        std::thread([shared = shared_, id, breakOff, fileName, posUs, maxWidth, maxHeight] {
            TFrameGrab grab = GrabFrame(fileName, posUs, maxWidth, maxHeight, breakOff.get());
            shared->finished(shared, id, std::move(grab));
        }).detach();
    } catch (const std::system_error&) {
        TFrameGrab failed;
        failed.error = "No thread to read the picture on.";
        shared_->finished(shared_, id, std::move(failed));
    }
    return id;
}

void TFrameGrabber::cancel()
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->breakOff)
        *shared_->breakOff = true;
    // Dropping the pointer keeps a later request() from raising a flag that no grab still reads.
    shared_->breakOff.reset();
    shared_->wanted = 0;
}

uint64_t TFrameGrabber::pending() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->wanted;
}

} // namespace zemlo::media
