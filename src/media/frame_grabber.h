#pragma once
// Pictures of files asked for one after another, as a dialog asks while its user types a time.
// Each request is grabbed on a thread of its own; a newer request breaks the older one off, and
// only the newest request's result reaches the host, through its queue, labelled with its id.
//
// Threading: every call, and `done`, on the host thread. No call waits for a grab: a source that
// never answers holds only its own thread, which ends once its read sees the break-off flag.

#include "media/frame_grab.h"
#include "media/host_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zemlo::media {

class TFrameGrabber {
public:
    using Done = std::function<void(uint64_t requestId, const TFrameGrab& grab)>;

    // `host` must outlive the grabber.
    TFrameGrabber(THostQueue& host, Done done);
    ~TFrameGrabber(); // breaks off the grab under way; nothing is delivered after it
    TFrameGrabber(const TFrameGrabber&) = delete;
    TFrameGrabber& operator=(const TFrameGrabber&) = delete;

    // Starts grabbing (see GrabFrame) and breaks off the request before it. Ids are never 0.
    uint64_t request(const std::string& fileName, int64_t posUs, int maxWidth, int maxHeight);
    // Breaks off the grab under way; its result is dropped.
    void cancel();
    // The request whose result is still to come; 0 when none is.
    uint64_t pending() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace zemlo::media
