#pragma once
// Playback time in seconds from the start of the file. It runs on the system clock while not
// paused; the sound output pulls it to the time of the samples it is playing. Any thread.

extern "C" {
#include <libavutil/time.h>
}

#include <mutex>

namespace zemlo::media::player {

inline double nowSeconds() { return static_cast<double>(av_gettime_relative()) / 1e6; }

class Clock {
public:
    double get() const
    {
        std::lock_guard lock(mutex_);
        return currentLocked();
    }
    void set(double pts)
    {
        std::lock_guard lock(mutex_);
        pts_ = pts;
        updated_ = nowSeconds();
    }
    void setPaused(bool paused)
    {
        std::lock_guard lock(mutex_);
        pts_ = currentLocked();
        updated_ = nowSeconds();
        paused_ = paused;
    }
    // Only a running clock follows the sound: a paused one stands where it was stopped.
    void follow(double pts)
    {
        std::lock_guard lock(mutex_);
        if (!paused_) {
            pts_ = pts;
            updated_ = nowSeconds();
        }
    }

private:
    double currentLocked() const { return paused_ ? pts_ : pts_ + (nowSeconds() - updated_); }

    mutable std::mutex mutex_;
    double pts_ = 0;
    double updated_ = nowSeconds();
    bool paused_ = true;
};

} // namespace zemlo::media::player
