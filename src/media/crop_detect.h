#pragma once
// Finding the black bars around a picture: pictures sampled across the kept part of a source,
// each looked at by cropdetect, and the largest picture area any of them showed kept, so that
// a dark scene never makes the crop eat into the picture.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zemlo::media {

// Pixels off each edge of the picture as shown (turned upright); even numbers.
struct CropFound {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    int width = 0;  // the shown picture's size before the crop
    int height = 0;
    bool any() const { return top || bottom || left || right; }
    bool operator==(const CropFound&) const = default;
};

struct CropRequest {
    std::string path;
    int64_t startUs = 0;   // the kept part of the source
    int64_t lengthUs = -1; // -1: to the end
    int points = 10;       // places sampled across it
    int picturesPerPoint = 3;
    int maxSeconds = 20;
    std::function<bool()> stop{};
};

// Nothing when the source has no picture to read or no picture shows anything but black; an
// empty crop when there are no bars.
std::optional<CropFound> detectCrop(const CropRequest& request);

// The edges rounded outward to even numbers: `low` is the first row (or column) of picture,
// `high` its last, in a picture `size` long. Returns the pixels off the low and high edges.
std::pair<int, int> evenEdges(int low, int high, int size);

} // namespace zemlo::media
