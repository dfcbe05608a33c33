#pragma once
// Reports to the host: progress, from counters the stages publish to, and preview pictures.

#include "media/transcode/stage_context.h"

namespace zemlo::media::transcoding {

// Written by the stages that encode and write, read by the reporter.
struct ProgressCounters {
    std::atomic<int64_t> picturesEncoded{0};
    std::atomic<int64_t> outUs{0}; // the end of what reached the output
    std::atomic<int64_t> bytes{0};
    std::atomic<bool> wroteSomething{false};

    void reached(int64_t us)
    {
        int64_t seen = outUs.load();
        while (us > seen && !outUs.compare_exchange_weak(seen, us)) {
        }
    }
};

class ProgressReporter {
public:
    ProgressReporter(const TranscodeHooks& hooks, int taskIndex, const ProgressCounters& counters)
        : hooks_(hooks), taskIndex_(taskIndex), counters_(counters)
    {
    }

    void start() { started_ = lastReport_ = Clock::now(); }
    void setTotal(int64_t keptUs) { totalUs_ = keptUs; }
    void setQuality(float quality) { quality_ = quality; }
    // About every progressIntervalMs.
    void maybeReport();
    void report();

private:
    const TranscodeHooks& hooks_;
    const int taskIndex_;
    const ProgressCounters& counters_;
    int64_t totalUs_ = 0;
    float quality_ = 0;
    Clock::time_point started_;
    Clock::time_point lastReport_;
};

// Preview pictures from the filtered video, while the host wants them.
class Previewer {
public:
    Previewer(const TranscodeHooks& hooks, int taskIndex) : hooks_(hooks), taskIndex_(taskIndex) {}
    void offer(const AVFrame& frame, AVRational timeBase);

private:
    const TranscodeHooks& hooks_;
    const int taskIndex_;
    SwsPtr sws_;
    Clock::time_point last_;
    bool havePreviewed_ = false;
};

} // namespace zemlo::media::transcoding
