#pragma once
// One picture of a file, decoded without playing it: for choosing where a conversion starts.
// Runs on any thread; nothing is shared between calls.

#include "media/ff_player.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zemlo::media {

struct TFrameGrab {
    std::string error;        // empty when `picture` holds the picture
    TVideoPicture picture;
    int64_t durationUs = -1;  // of the file; -1 unknown
};

// The picture on show at posUs from the start of the file (the last one that begins at or before
// it; the last of the file for a time past its end), upright, scaled to fit maxWidth x maxHeight
// with its display aspect kept. A set `cancel` breaks the reading off.
TFrameGrab GrabFrame(const std::string& fileName, int64_t posUs, int maxWidth, int maxHeight,
                     const std::atomic<bool>* cancel = nullptr);

} // namespace zemlo::media
