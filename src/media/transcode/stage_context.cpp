/*
 * Implements the shared stop, pause, failure and log of one conversion, plus small helpers for
 * codec thread counts, FFmpeg interrupts, overflow-clamped addition and seconds text.
 */
#include "media/transcode/stage_context.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

namespace zemlo::media::transcoding {

bool RunControl::fail(std::string message)
{
    {
        std::lock_guard lock(errorMutex_);
        // Only the first failure message is kept, but every call still cancels.
        if (error_.empty())
            error_ = std::move(message);
    }
    cancel();
    return false;
}

void RunControl::cancel()
{
    cancelled_ = true;
    // Every registered release runs on each call, so a second cancel runs them all again.
    for (const auto& release : cancellers_)
        release();
}

bool RunControl::stopRequested()
{
    // The host's request is latched, so the hook is not asked again once it has said yes.
    if (!stopped_ && hooks_.stopRequested && hooks_.stopRequested())
        stopped_ = true;
    return stopped_ || cancelled_;
}

// A stage that fails while the batch is paused must not leave its peers waiting for the resume:
// the task ends now, with its failure.
void RunControl::waitWhilePaused() const
{
    if (hooks_.waitWhilePaused)
        hooks_.waitWhilePaused([this] { return cancelled_.load(); });
}

void RunControl::log(int level, const std::string& text) const
{
    if (hooks_.log)
        hooks_.log(level, text);
}

std::string RunControl::error() const
{
    std::lock_guard lock(errorMutex_);
    return error_;
}

int codecThreads(int tasksAtOnce)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // For example, 8 cores and 3 conversions at once give 8 / 3 = 2 threads; the result is never
    // less than 1.
    return std::max(1, cores / std::max(1, tasksAtOnce));
}

int interruptWhenStopped(void* control)
{
    return static_cast<RunControl*>(control)->stopRequested() ? 1 : 0;
}

int64_t satAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    // On overflow the result clamps to the limit in the direction of b.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

std::string secondsText(int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(us) / AV_TIME_BASE);
    return text;
}

std::string shortSecondsText(int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", double(us) / AV_TIME_BASE);
    return text;
}

} // namespace zemlo::media::transcoding
