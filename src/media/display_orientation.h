#pragma once
// How a stream's pictures are turned and mirrored to be seen upright, as its display matrix says
// (phones store a portrait video as landscape pictures with a matrix that turns them). Every
// place that makes a picture from a source applies it: the conversion, the player, snapshots and
// the trim dialog's picture.
//
// Only quarter turns exist here: a matrix at another angle is taken to the nearest quarter turn,
// which keeps sizes whole and is what a camera means by it.

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <utility>

namespace zemlo::media {

struct TVideoPicture;

class Orientation {
public:
    Orientation() = default; // shown as stored

    // The matrix as FFmpeg keeps it (nine values, 16.16 and 2.30 fixed point); upright when
    // null or degenerate.
    static Orientation fromMatrix(const int32_t* matrix);
    // The stream's display matrix; upright when it has none.
    static Orientation ofStream(const AVStream* stream);
    // Mirrored left to right (when asked), then turned counterclockwise by a multiple of 90°.
    static Orientation turned(int counterclockwiseDegrees, bool mirrored = false);

    bool upright() const { return a_ == 1 && d_ == 1; }
    bool swapsSides() const { return a_ == 0; } // width and height trade places
    bool mirrored() const { return a_ * d_ - b_ * c_ < 0; }
    // Counterclockwise, after the mirror: 0, 90, 180 or 270 (what ffprobe calls the rotation
    // of an unmirrored matrix).
    int rotationDegrees() const;

    // The libavfilter filters that show the pictures upright, e.g. "transpose=cclock"; empty
    // when they are upright already.
    std::string filters() const;
    // A stored size as shown.
    std::pair<int, int> shownSize(int width, int height) const
    {
        return swapsSides() ? std::make_pair(height, width) : std::make_pair(width, height);
    }
    // The picture as shown (pixels copied).
    TVideoPicture apply(const TVideoPicture& picture) const;

    bool operator==(const Orientation&) const = default;

private:
    Orientation(int a, int b, int c, int d) : a_(a), b_(b), c_(c), d_(d) {}
    // A stored pixel (x, y) is shown at (a*x + c*y, b*x + d*y), moved back onto the picture:
    // FFmpeg's matrix letters, reduced to -1, 0 and 1.
    int a_ = 1, b_ = 0, c_ = 0, d_ = 1;
};

} // namespace zemlo::media
