/*
 * Probes media files for duration, size and a description. probeFile handles one file, and
 * BackgroundProber's constructor starts a thread that runs it over the paths in order. Each result
 * is stored under the mutex, which wakes take() and then the ready callback. The destructor sets
 * the cancel flag, which stops both the loop and the prober's stop check, and then joins the
 * thread.
 */
#include "list/background_prober.h"

#include "media/av_probe.h"
#include "media/source_file.h"

#include <chrono>

namespace zemlo::list {

ProbeResult probeFile(const std::string& path, const std::atomic<bool>* cancel)
{
    ProbeResult result;
    // Pipes and devices could block the prober forever.
    if (!media::isRegularSource(path, &result.error))
        return result;
    media::TAVProbe prober;
    if (cancel)
        prober.SetStopCheck([cancel] { return cancel->load(); });
    if (!prober.LoadFile(path)) {
        result.error = prober.LastErrMsg();
        return result;
    }
    result.ok = true;
    result.durationUs = prober.StreamInfo().Duration;
    result.sizeBytes = prober.FileSize();
    result.infoText = prober.FileInfoText();
    return result;
}

BackgroundProber::BackgroundProber(std::vector<std::string> paths, std::function<void()> ready)
    : paths_(std::move(paths))
    , notify_(std::move(ready))
    , results_(paths_.size())
    , thread_([this] { run(); })
{
}

BackgroundProber::~BackgroundProber()
{
    // Paths not yet reached get no result, so take() on them waits its full timeout and returns
    // nullopt.
    cancel_ = true;
    thread_.join();
}

void BackgroundProber::run()
{
    for (size_t i = 0; i < paths_.size() && !cancel_; ++i) {
        ProbeResult result = probeFile(paths_[i], &cancel_);
        {
            std::lock_guard lock(mutex_);
            results_[i] = std::move(result);
            ready_.notify_all();
        }
        if (notify_)
            notify_();
    }
}

std::optional<ProbeResult> BackgroundProber::take(size_t index, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (index >= results_.size())
        return std::nullopt;
    ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return results_[index].has_value(); });
    std::optional<ProbeResult> result;
    // Swapping empties the slot, so each result is handed out once; a second take of that index
    // waits and returns nullopt.
    result.swap(results_[index]);
    return result;
}

} // namespace zemlo::list
