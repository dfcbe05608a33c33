#pragma once
// How fast a conversion goes and how long it still takes, steadied so that the figures shown do
// not jump with every progress report.

#include <cstdint>
#include <optional>

namespace zemlo::jobs {

// The speed of one conversion in × real time: seconds of media per second of wall time.
class PaceMeter {
public:
    // A progress report: media time reached, at wall time `nowSeconds`.
    void sample(std::int64_t mediaUs, double nowSeconds);
    // 0 until two reports at least 0.2 s apart have come.
    double speed() const { return speed_; }
    // Seconds until mediaUs reaches totalUs at the current speed; nullopt without a speed.
    std::optional<double> secondsLeft(std::int64_t mediaUs, std::int64_t totalUs) const;

private:
    bool started_ = false;
    std::int64_t lastMediaUs_ = 0;
    double lastSeconds_ = 0;
    double speed_ = 0;
};

// A time-left figure that runs down steadily: each new estimate moves the shown value only part
// of the way, and between estimates the shown value counts down with the clock.
class EtaSmoother {
public:
    // A fresh estimate at wall time nowSeconds; returns the value to show.
    double update(double estimateSeconds, double nowSeconds);
    void reset() { started_ = false; }

private:
    bool started_ = false;
    double shown_ = 0;
    double at_ = 0;
};

} // namespace zemlo::jobs
