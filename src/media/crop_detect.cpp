/*
 * Samples pictures spread across the requested span of a video, shows each one upright through
 * cropdetect, and turns the bounds it reports into even edge widths. detectCrop drives a
 * DecodingPass in a fixed order: open, set the filter chain, run once per sample point, then
 * finish so the chain gives out what it still holds. The onFiltered callback keeps only the latest
 * frame's values. Because cropdetect runs with reset=0, those values already cover every earlier
 * picture. evenEdges then rounds the edges outward.
 */
#include "media/crop_detect.h"

#include "media/decoding_pass.h"
#include "media/display_orientation.h"

#include <algorithm>

namespace zemlo::media {

std::pair<int, int> evenEdges(int low, int high, int size)
{
    // Low is rounded down and the end is rounded up, so the kept area only grows. For example,
    // evenEdges(3, 100, 720) gives before = 2 and end = min(720, 102) = 102, which returns {2,
    // 618}.
    const int before = std::max(0, low - low % 2);
    const int end = std::min(size, high + 1 + (high + 1) % 2);
    // If the rounded end passes the picture's size, the high edge is clamped to 0 rather than
    // going negative.
    return {before, std::max(0, size - end)};
}

std::optional<CropFound> detectCrop(const CropRequest& request)
{
    DecodingPass pass(request.stop, request.maxSeconds);
    if (!pass.open(request.path, AVMEDIA_TYPE_VIDEO))
        return std::nullopt;
    const Orientation orientation = Orientation::ofStream(pass.stream());
    // The turning filters come before cropdetect, so the bounds it reports are in the shown
    // picture's coordinates, as CropFound expects.
    std::string chain = orientation.filters();
    // No reset: cropdetect keeps the union of what every picture showed, which is the largest
    // area; round=2 as the edges are rounded outward here.
    chain += std::string(chain.empty() ? "" : ",") + "cropdetect=limit=24:round=2:reset=0:skip=0";
    if (!pass.setFilters(chain))
        return std::nullopt;
    struct Seen {
        double x1 = -1, x2 = -1, y1 = -1, y2 = -1;
        int width = 0, height = 0;
    } seen;
    // Each filtered frame overwrites `seen`. The width and height come from the filtered frame, so
    // they are the upright size.
    pass.onFiltered = [&seen](const AVFrame* frame) {
        seen.x1 = metaValue(frame, "lavfi.cropdetect.x1", -1);
        seen.x2 = metaValue(frame, "lavfi.cropdetect.x2", -1);
        seen.y1 = metaValue(frame, "lavfi.cropdetect.y1", -1);
        seen.y2 = metaValue(frame, "lavfi.cropdetect.y2", -1);
        seen.width = frame->width;
        seen.height = frame->height;
    };
    const int64_t total = pass.durationUs();
    const int64_t start = std::max<int64_t>(0, request.startUs);
    // The length is the explicit length if given, otherwise the rest of a known duration,
    // otherwise -1 when the duration is unknown.
    int64_t length = request.lengthUs > 0 ? request.lengthUs : (total > 0 ? total - start : -1);
    if (total > 0 && length > 0)
        length = std::min(length, std::max<int64_t>(0, total - start));
    const int points = length > 0 ? std::max(1, request.points) : 1;
    for (int i = 0; i < points; ++i) {
        // The middle of each of `points` equal parts: never the very first or last picture,
        // which are often black.
        const int64_t at = length > 0 ? start + length * (2 * i + 1) / (2 * points) : start;
        // A timeout or stop ends the sampling. finish still runs, and whatever was seen so far is
        // used.
        if (!pass.run(at, -1, request.picturesPerPoint))
            break;
    }
    pass.finish();
    // The check fails when no frame came through, when the metadata was missing (the fallback -1),
    // or when the bounds are inverted.
    if (seen.width <= 0 || seen.x1 < 0 || seen.x2 < seen.x1 || seen.y2 < seen.y1)
        return std::nullopt;
    CropFound found;
    found.width = seen.width;
    found.height = seen.height;
    std::tie(found.left, found.right) = evenEdges(int(seen.x1), int(seen.x2), seen.width);
    std::tie(found.top, found.bottom) = evenEdges(int(seen.y1), int(seen.y2), seen.height);
    return found;
}

} // namespace zemlo::media
