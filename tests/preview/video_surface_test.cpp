/*
 * Checks how the video surface places a picture and paints the rest of its area black. It also
 * checks that a null, zero-sized or short picture clears the picture shown before it.
 */
#include "preview/video_surface.h"

#include <gtest/gtest.h>

namespace zemlo::preview {
namespace {

// The pixel vector holds exactly width*height values, which is the size the surface checks
// against.
std::shared_ptr<const media::TVideoPicture> solidPicture(int width, int height, uint32_t colour)
{
    auto picture = std::make_shared<media::TVideoPicture>();
    picture->Width = width;
    picture->Height = height;
    picture->Pixels.assign(static_cast<size_t>(width) * height, colour);
    return picture;
}

TEST(VideoSurfaceTest, PicturesAreCentredAndShrunkOnlyWhenTooLarge)
{
    struct Case {
        QSize picture;
        QRect expected;
    };
    // On the 240x145 surface, 192x144 gives x=(240-192)/2=24 and y=(145-144)/2=0. 100x50 gives
    // 70,47. 1920x1080 shrinks by 240/1920 to 240x135, so y=(145-135)/2=5.
    const Case cases[] = {
        {{192, 144}, {24, 0, 192, 144}},  // scaled by the player to the surface: centred as is
        {{100, 50}, {70, 47, 100, 50}},   // small: native size, centred
        {{1920, 1080}, {0, 5, 240, 135}}, // answered the desktop's size: fitted with its shape
    };
    VideoSurface surface;
    surface.resize(240, 145);
    for (const Case& c : cases) {
        surface.setPicture(solidPicture(c.picture.width(), c.picture.height(), 0xffff0000u));
        EXPECT_EQ(surface.pictureRect(), c.expected) << c.picture.width() << "x" << c.picture.height();
        const QImage shot = surface.grab().toImage();
        EXPECT_EQ(shot.pixel(c.expected.center()), qRgb(255, 0, 0));
        // The corner is black exactly when the rect leaves a margin there.
        EXPECT_EQ(shot.pixel(0, 0) == qRgb(0, 0, 0), c.expected.topLeft() != QPoint(0, 0));
    }
}

TEST(VideoSurfaceTest, EmptyOrShortPicturesLeaveItBlack)
{
    VideoSurface surface;
    surface.resize(240, 145);
    surface.setPicture(solidPicture(100, 50, 0xffffffffu));
    ASSERT_TRUE(surface.hasPicture());

    auto shortPicture = std::make_shared<media::TVideoPicture>();
    shortPicture->Width = 100;
    shortPicture->Height = 50;
    shortPicture->Pixels.resize(10);
    for (const auto& picture : {std::shared_ptr<const media::TVideoPicture>(), solidPicture(0, 0, 0),
                                std::shared_ptr<const media::TVideoPicture>(shortPicture)}) {
        // Each case first shows a valid picture, so it proves a clear rather than a leftover. The
        // point (120,72) lies inside that picture's rect at 70,47.
        surface.setPicture(solidPicture(100, 50, 0xffffffffu));
        surface.setPicture(picture);
        EXPECT_FALSE(surface.hasPicture());
        EXPECT_EQ(surface.grab().toImage().pixel(120, 72), qRgb(0, 0, 0));
    }
}

} // namespace
} // namespace zemlo::preview
