#pragma once
// The picture size a conversion is asked for, typed from the moment it is chosen: the source's
// own, none at all (the output holds no picture), or a width and height in pixels.

#include <optional>
#include <string>
#include <string_view>

namespace zemlo::media {

struct TFrameSize {
    enum class Kind { Keep, NoVideo, Pixels };

    Kind kind = Kind::Keep;
    int width = 0; // both at least 1 with Pixels, 0 otherwise
    int height = 0;

    static TFrameSize keep() { return {}; }
    static TFrameSize noVideo() { return {Kind::NoVideo, 0, 0}; }
    // Both sides from 1 to kMaxSide; nothing otherwise.
    static std::optional<TFrameSize> pixels(int width, int height);
    // "320*240" or "320x240"; nothing for any other text.
    static std::optional<TFrameSize> parse(std::string_view text);

    bool isPixels() const { return kind == Kind::Pixels; }
    // "320*240"; empty for the source's size and for no picture.
    std::string text() const;

    bool operator==(const TFrameSize&) const = default;

    static constexpr int kMaxSide = 16384;
};

} // namespace zemlo::media
