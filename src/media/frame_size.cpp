/*
 * Builds and reads pixel sizes. parse() splits the text at its first '*' or 'x', reads each side
 * as decimal digits, and hands both to pixels(), which enforces the range from 1 to kMaxSide.
 */
#include "media/frame_size.h"

#include <charconv>

namespace zemlo::media {

std::optional<TFrameSize> TFrameSize::pixels(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return std::nullopt;
    return TFrameSize{Kind::Pixels, width, height};
}

std::optional<TFrameSize> TFrameSize::parse(std::string_view text)
{
    const size_t cross = text.find_first_of("*x");
    if (cross == std::string_view::npos)
        return std::nullopt;
    // A side must be digits from start to end: "320x240x1" fails on "240x1". A negative side
    // passes here and is refused by pixels().
    const auto side = [](std::string_view digits) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    const auto width = side(text.substr(0, cross));
    const auto height = side(text.substr(cross + 1));
    if (!width || !height)
        return std::nullopt;
    return pixels(*width, *height);
}

std::string TFrameSize::text() const
{
    // Always written with '*', even for a size parsed from "320x240".
    return isPixels() ? std::to_string(width) + "*" + std::to_string(height) : std::string();
}

} // namespace zemlo::media
