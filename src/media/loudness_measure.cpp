#include "media/loudness_measure.h"

#include "media/decoding_pass.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zemlo::media {

TLoudnessMeasure measureLoudness(const LoudnessRequest& request)
{
    TLoudnessMeasure measure;
    DecodingPass pass(request.stop, request.maxSeconds);
    if (!pass.open(request.path, AVMEDIA_TYPE_AUDIO))
        return measure;
    std::string chain;
    if (request.channels > 0) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, request.channels);
        char text[128] = {};
        av_channel_layout_describe(&layout, text, sizeof text);
        chain = std::string("aresample,aformat=channel_layouts=") + text + ",";
    }
    chain += "ebur128=peak=true:metadata=1";
    if (!pass.setFilters(chain))
        return measure;
    double integrated = -70, range = 0, peak = 0;
    bool seen = false;
    pass.onFiltered = [&](const AVFrame* frame) {
        integrated = metaValue(frame, "lavfi.r128.I", integrated);
        range = metaValue(frame, "lavfi.r128.LRA", range);
        peak = std::max(peak, metaValue(frame, "lavfi.r128.true_peak", 0));
        seen = true;
    };
    const int64_t start = std::max<int64_t>(0, request.startUs);
    const int64_t end = request.lengthUs > 0 ? start + request.lengthUs : -1;
    if (!pass.run(start, end, -1))
        return measure;
    pass.finish();
    // -70 LUFS is ebur128's gate: below it there is only silence.
    if (!seen || integrated <= -69.9 || peak <= 0)
        return measure;
    measure.valid = true;
    measure.integrated = integrated;
    measure.range = range;
    measure.truePeak = 20 * std::log10(peak);
    // The relative gate sits 10 LU under the loudness of the blocks above the absolute gate;
    // the integrated loudness is a close stand-in for that.
    measure.threshold = std::max(-69.0, integrated - 10);
    return measure;
}

std::string loudnessFilters(const TLoudnessMeasure& measured, double targetLufs, double truePeakDb)
{
    const double gain = targetLufs - measured.integrated;
    // Where the gain would lift the peaks over the limit, loudnorm changes to its dynamic mode,
    // which on a short piece missed the target by nearly 2 LU. The gain is kept instead, and
    // only the peaks are held down: 1 dB under the limit, as the limiter sees samples, not the
    // peaks between them.
    if (measured.truePeak + gain > truePeakDb - 0.05 || measured.range > 49) {
        char text[256];
        std::snprintf(text, sizeof text, "volume=%.2fdB,alimiter=limit=%.4f:level=0:latency=1:attack=5:release=50",
                      gain, std::clamp(std::pow(10.0, (truePeakDb - 1) / 20), 0.0625, 1.0));
        return text;
    }
    // loudnorm keeps to one gain only when the measured range fits its target range and is not
    // zero (a steady tone), so the target range is the measured one, within loudnorm's bounds.
    const double measuredRange = std::clamp(measured.range, 0.1, 99.0);
    const double targetRange = std::clamp(measured.range + 1, 7.0, 50.0);
    char text[512];
    std::snprintf(text, sizeof text,
                  "loudnorm=I=%.1f:TP=%.1f:LRA=%.1f:measured_I=%.2f:measured_TP=%.2f:measured_LRA=%.2f:"
                  "measured_thresh=%.2f:offset=0:linear=true:print_format=none",
                  targetLufs, truePeakDb, targetRange, std::clamp(measured.integrated, -99.0, -0.01),
                  std::clamp(measured.truePeak, -99.0, 99.0), measuredRange,
                  std::clamp(measured.threshold, -99.0, -0.01));
    return text;
}

} // namespace zemlo::media
