#include "jobs/pace.h"

#include <algorithm>

namespace zemlo::jobs {

namespace {
constexpr double MinInterval = 0.2; // seconds between the reports a speed is taken from
constexpr double SpeedWeight = 0.3; // of a new measurement against the speed so far
constexpr double EtaWeight = 0.2;   // of a new estimate against the value shown
} // namespace

void PaceMeter::sample(std::int64_t mediaUs, double nowSeconds)
{
    if (!started_) {
        started_ = true;
        lastMediaUs_ = mediaUs;
        lastSeconds_ = nowSeconds;
        return;
    }
    const double wall = nowSeconds - lastSeconds_;
    if (wall < MinInterval)
        return;
    const double measured = std::max(0.0, static_cast<double>(mediaUs - lastMediaUs_) / 1e6 / wall);
    speed_ = speed_ > 0 ? speed_ + SpeedWeight * (measured - speed_) : measured;
    lastMediaUs_ = mediaUs;
    lastSeconds_ = nowSeconds;
}

std::optional<double> PaceMeter::secondsLeft(std::int64_t mediaUs, std::int64_t totalUs) const
{
    if (speed_ <= 0 || totalUs <= 0)
        return std::nullopt;
    return std::max(0.0, static_cast<double>(totalUs - mediaUs) / 1e6 / speed_);
}

double EtaSmoother::update(double estimateSeconds, double nowSeconds)
{
    estimateSeconds = std::max(0.0, estimateSeconds);
    if (!started_) {
        started_ = true;
        shown_ = estimateSeconds;
    } else {
        const double counted = std::max(0.0, shown_ - (nowSeconds - at_));
        shown_ = counted + EtaWeight * (estimateSeconds - counted);
    }
    at_ = nowSeconds;
    return shown_;
}

} // namespace zemlo::jobs
