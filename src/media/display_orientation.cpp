/*
 * Reduces a display matrix to one of eight orientations: quarter turns, each optionally mirrored.
 * Each is held as four entries in {-1, 0, 1}. fromMatrix and ofStream read the matrix. turned
 * builds an orientation from degrees, and rotationDegrees searches turned's results for a match.
 * filters looks the orientation up in a fixed table of filter names. apply moves each stored pixel
 * to its shown place.
 */
#include "media/display_orientation.h"

#include "media/ff_player.h"

#include <cmath>
#include <tuple>

namespace zemlo::media {

namespace {

// Zero counts as positive, so a winning diagonal entry of 0 still gives 1.
int signOf(double v) { return v < 0 ? -1 : 1; }

} // namespace

Orientation Orientation::fromMatrix(const int32_t* matrix)
{
    if (!matrix)
        return {};
    // Indices 0, 1, 3 and 4 are the 16.16 fixed-point entries. For example, 65536 becomes 1.0 and
    // -65536 becomes -1.0.
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    const double straight = std::fabs(a) + std::fabs(d);
    const double across = std::fabs(b) + std::fabs(c);
    // An all-zero matrix gives the upright default.
    if (!std::isfinite(straight) || !std::isfinite(across) || (straight == 0 && across == 0))
        return {};
    // The nearest quarter turn: whichever diagonal holds more of the matrix wins.
    if (straight >= across)
        return {signOf(a), 0, 0, signOf(d)};
    return {0, signOf(b), signOf(c), 0};
}

Orientation Orientation::ofStream(const AVStream* stream)
{
    if (!stream)
        return {};
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix needs nine int32 values, which is 36 bytes.
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    return fromMatrix(reinterpret_cast<const int32_t*>(data));
}

Orientation Orientation::turned(int counterclockwiseDegrees, bool mirrored)
{
    Orientation o = mirrored ? Orientation{-1, 0, 0, 1} : Orientation{};
    // Negative angles wrap around: -90 gives 3 quarters. Angles that are not multiples of 90 are
    // truncated, so 135 gives 1.
    const int quarters = ((counterclockwiseDegrees / 90) % 4 + 4) % 4;
    for (int i = 0; i < quarters; ++i) {
        // Shown (x, y) goes to (y, -x) on screen, whose y axis points down.
        o = {o.b_, -o.a_, o.d_, -o.c_};
    }
    return o;
}

int Orientation::rotationDegrees() const
{
    for (int degrees = 0; degrees < 360; degrees += 90) {
        // Only the four turns with the same mirroring are tried. If none matches, the result is 0.
        if (turned(degrees, mirrored()) == *this)
            return degrees;
    }
    return 0;
}

std::string Orientation::filters() const
{
    struct Case {
        Orientation orientation;
        const char* filters;
    };
    static const Case kCases[] = {
        {{1, 0, 0, 1}, ""},
        {{-1, 0, 0, 1}, "hflip"},
        {{1, 0, 0, -1}, "vflip"},
        {{-1, 0, 0, -1}, "hflip,vflip"},
        {{0, 1, -1, 0}, "transpose=clock"},
        {{0, -1, 1, 0}, "transpose=cclock"},
        {{0, 1, 1, 0}, "transpose=cclock_flip"}, // the main diagonal
        {{0, -1, -1, 0}, "transpose=clock_flip"},
    };
    for (const Case& c : kCases) {
        if (c.orientation == *this)
            return c.filters;
    }
    // Every orientation built by this class is one of the eight table entries.
    return {};
}

TVideoPicture Orientation::apply(const TVideoPicture& picture) const
{
    const int w = picture.Width, h = picture.Height;
    // The picture comes back as it is when it is upright, empty, or holds fewer pixels than width
    // times height.
    if (upright() || picture.empty() || picture.Pixels.size() < static_cast<size_t>(w) * h)
        return picture;
    TVideoPicture out;
    std::tie(out.Width, out.Height) = shownSize(w, h);
    out.PtsUs = picture.PtsUs;
    out.Pixels.resize(picture.Pixels.size());
    // The offsets move negative coordinates back onto the picture. For example, with hflip (a_ =
    // -1) and w = 4, x = 0 maps to 3 and x = 3 maps to 0.
    const int offsetX = (a_ < 0 ? w - 1 : 0) + (c_ < 0 ? h - 1 : 0);
    const int offsetY = (b_ < 0 ? w - 1 : 0) + (d_ < 0 ? h - 1 : 0);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = picture.Pixels.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int shownX = a_ * x + c_ * y + offsetX;
            const int shownY = b_ * x + d_ * y + offsetY;
            // out.Width is already the shown width from shownSize, so rows are laid out in shown
            // coordinates.
            out.Pixels[static_cast<size_t>(shownY) * out.Width + shownX] = row[x];
        }
    }
    return out;
}

} // namespace zemlo::media
