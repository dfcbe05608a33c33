#pragma once
// Probes a list of files on a thread of its own, in order, so that adding many files never
// holds the window up for one of them. The window takes the results in the same order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zemlo::list {

struct ProbeResult {
    bool ok = false;
    std::string error;         // why it cannot be read
    std::int64_t durationUs = -1;
    std::int64_t sizeBytes = -1;
    std::string infoText;      // the prober's description, for the log
};

// What probing one file finds; safe on any thread. `cancel`, when given, breaks off the reading
// of a file whose length has to be measured.
ProbeResult probeFile(const std::string& path, const std::atomic<bool>* cancel = nullptr);

class BackgroundProber {
public:
    // `ready`, when given, is called on the probing thread after each result is stored, never
    // under a lock and never after the destructor has returned.
    explicit BackgroundProber(std::vector<std::string> paths, std::function<void()> ready = {});
    ~BackgroundProber(); // breaks off the file being probed and waits for it
    BackgroundProber(const BackgroundProber&) = delete;
    BackgroundProber& operator=(const BackgroundProber&) = delete;

    // The result for paths[index], waiting at most timeoutMs; nullopt while not ready.
    std::optional<ProbeResult> take(size_t index, int timeoutMs);

private:
    void run();

    std::vector<std::string> paths_;
    std::function<void()> notify_;
    std::vector<std::optional<ProbeResult>> results_; // guarded by mutex_
    std::mutex mutex_;
    std::condition_variable ready_;
    std::atomic<bool> cancel_{false};
    std::thread thread_; // last: starts once everything above exists
};

} // namespace zemlo::list
