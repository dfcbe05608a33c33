#pragma once
// A short pass of its own over one stream of a source, before the conversion: the file opened
// again, so the conversion's reading is left where it is, decoded frames handed to a filter
// chain, and what the chain's last filter says read from its frames' metadata.

#include "media/ffmpeg_util.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zemlo::media {

class DecodingPass {
public:
    // stop: true gives up at once; maxSeconds bounds the pass's work whatever the file.
    DecodingPass(std::function<bool()> stop, int maxSeconds);

    // Opens the source's best stream of `type` (not a cover picture) and its decoder.
    bool open(const std::string& path, AVMediaType type);
    // `chain` between a buffer/abuffer source made for the decoder and a sink.
    bool setFilters(const std::string& chain);

    const AVStream* stream() const { return stream_; }
    // The source's own start, microseconds.
    int64_t startUs() const { return startUs_; }
    int64_t durationUs() const;

    // Seeks to `fromUs` (from the source's start) and feeds the chain the frames from there,
    // up to `toUs` (-1: the end) or `maxFrames` frames (-1: no bound). False when given up.
    bool run(int64_t fromUs, int64_t toUs, int maxFrames);
    // The end of the input for the chain, so that it gives what it still holds.
    void finish();

    // Called with every frame out of the chain.
    std::function<void(const AVFrame*)> onFiltered;

    bool passed() const;

private:
    static int interrupt(void* opaque);
    void drain();

    std::function<bool()> stop_;
    std::chrono::steady_clock::time_point end_;
    InputFormatPtr in_;
    const AVStream* stream_ = nullptr;
    CodecContextPtr dec_;
    FilterGraphPtr graph_;
    AVFilterContext* src_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int64_t startUs_ = 0;
};

// A number from a frame's metadata; `fallback` when it has none.
double metaValue(const AVFrame* frame, const char* key, double fallback);

} // namespace zemlo::media
