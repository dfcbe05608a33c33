/*
 * Checks that TFrameSize::parse accepts only whole positive width-by-height text joined by '*' or
 * 'x', each side at most 16384, and that every parsed size prints a text form that parses back
 * equal.
 */
#include "media/frame_size.h"

#include <gtest/gtest.h>

using zemlo::media::TFrameSize;

TEST(FrameSize, OnlyWholePositiveSizesParse)
{
    const struct {
        const char* text;
        int width; // 0: no size
        int height;
    } cases[] = {
        {"320*240", 320, 240}, {"1920x1080", 1920, 1080}, {"16384*16384", 16384, 16384},
        {"big", 0, 0},         {"", 0, 0},                {"320*", 0, 0},
        {"*240", 0, 0},        {"0*240", 0, 0},           {"-320*240", 0, 0},
        {"320*240 ", 0, 0},    {"320.5*240", 0, 0},       {"16385*2", 0, 0},
        {"99999999999*2", 0, 0}, {"320*240*2", 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = TFrameSize::parse(c.text);
        if (c.width == 0) {
            // Trailing spaces, signs, fractions, overflowing numbers and a third factor all give
            // no size.
            EXPECT_FALSE(size) << c.text;
            continue;
        }
        ASSERT_TRUE(size) << c.text;
        EXPECT_TRUE(size->isPixels());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        EXPECT_EQ(TFrameSize::parse(size->text()), size) << "the text form reads back";
    }
    // keep() and noVideo() both print as empty text, so only equality, not the text form, tells
    // them apart.
    EXPECT_EQ(TFrameSize::keep().text(), "");
    EXPECT_EQ(TFrameSize::noVideo().text(), "");
    EXPECT_NE(TFrameSize::keep(), TFrameSize::noVideo());
}
