#pragma once
// How big an output will be, before converting: from the bit rates the options fix, or, where
// the encoder decides its own rate (constant quality, its default rate, lossless sound), from a
// few short samples encoded with the very same options.

#include "media/host_queue.h"
#include "media/records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zemlo::media {

// True when no bit rate fixes the output's size: only encoding a sample tells.
bool SizeNeedsSample(const TOutputOptions& options);

// Bytes written for `keptUs` of source at the options' bit rates, with the container's share;
// -1 when the length is unknown or SizeNeedsSample holds.
int64_t SizeFromRates(const TOutputOptions& options, int64_t keptUs);

// Bytes for `keptUs` at a sampled rate.
int64_t SizeFromSampledRate(double bytesPerSecond, int64_t keptUs);

struct SampledRate {
    double bytesPerSecond = -1; // of output time, every stream and the container included
    std::string error;          // set when no sample could be encoded
};

// Encodes up to `count` pieces of `pieceUs` spread evenly over the kept range (`keptStartUs`,
// `keptUs`) with `options` into `scratchFolder`, then removes them. The options' own file name,
// time range and hardware device are ignored: samples encode in software.
SampledRate SampleOutputRate(const std::string& source, const TOutputOptions& options, int64_t keptStartUs,
                             int64_t keptUs, const std::string& scratchFolder, const std::atomic<bool>* breakOff,
                             int count = 3, int64_t pieceUs = 2'000'000);

// Samples asked for by the window, encoded one after another on one thread of its own, so the
// window never waits and the machine is not swamped. Each result reaches `done` on the host's
// thread through its queue, with the key it was asked under; a newer request under the same key
// replaces an older one still waiting, and a cancelled key's result is dropped.
//
// Threading: every call, and `done`, on the host thread.
class TSizeSampler {
public:
    using Done = std::function<void(int64_t key, const std::string& tag, const SampledRate& rate)>;

    TSizeSampler(THostQueue& host, Done done, std::string scratchFolder);
    // Breaks the sample under way off and waits for its thread, which stops between packets;
    // nothing is delivered after it.
    ~TSizeSampler();
    TSizeSampler(const TSizeSampler&) = delete;
    TSizeSampler& operator=(const TSizeSampler&) = delete;

    // `tag` comes back with the result, e.g. what the options were when asked.
    void request(int64_t key, const std::string& tag, const std::string& source, const TOutputOptions& options,
                 int64_t keptStartUs, int64_t keptUs);
    void cancel(int64_t key);
    // Keys asked for and not yet sampled to the end.
    size_t pending() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace zemlo::media
