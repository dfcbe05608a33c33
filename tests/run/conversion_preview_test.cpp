/*
 * Tests the preview windows that show engine pictures during a conversion. showPicture opens one
 * label window per task index and reuses it for later pictures. After the user closes a task's
 * window, that task stays closed until reset. Pictures whose buffers cannot hold their rows are
 * ignored.
 */
#include "run/conversion_preview.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace zemlo::run {
namespace {

// Four bytes per pixel, rows packed with no padding, every byte 0x80.
media::TPreviewPicture picture(int task, int width, int height)
{
    media::TPreviewPicture p;
    p.TaskIndex = task;
    p.Width = width;
    p.Height = height;
    p.Stride = width * 4;
    p.Pixels.assign(size_t(p.Stride) * height, 0x80);
    return p;
}

TEST(ConversionPreviewWindows, OneWindowPerTaskUntilTheUserClosesIt)
{
    ConversionPreviewWindows windows([](int task) { return QStringLiteral("file%1.avi").arg(task); });
    windows.showPicture(picture(0, 640, 480));
    windows.showPicture(picture(0, 640, 480));
    windows.showPicture(picture(2, 160, 120));
    ASSERT_EQ(windows.windowCount(), 2);
    QLabel* first = windows.window(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("file0.avi"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->width(), ConversionPreviewWindows::MaxWidth); // scaled down, in proportion
    // Keeping the shape, height 240 from 640x480 means the width was halved, so MaxWidth is 320.
    EXPECT_EQ(first->height(), 240);
    EXPECT_EQ(windows.window(2)->width(), 160);
    EXPECT_FALSE(first->pixmap().isNull());

    // Closing one window ends that file's preview only.
    first->close();
    // close only schedules the deletion; flushing deferred deletes removes the label before the
    // next picture arrives.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    windows.showPicture(picture(0, 640, 480));
    // The closed task stays closed: a new picture for it opens nothing.
    EXPECT_EQ(windows.window(0), nullptr);
    EXPECT_NE(windows.window(2), nullptr);

    // A new batch shows every file again.
    windows.reset();
    EXPECT_EQ(windows.windowCount(), 0);
    windows.showPicture(picture(0, 640, 480));
    EXPECT_NE(windows.window(0), nullptr);
}

TEST(ConversionPreviewWindows, ShowsItsOwnCopyOfTheEnginesPicture)
{
    ConversionPreviewWindows windows({});
    {
        // At its own size the pixmap is not rescaled, so nothing else would copy the pixels.
        media::TPreviewPicture p = picture(0, 64, 48);
        std::fill(p.Pixels.begin(), p.Pixels.end(), 0x20);
        windows.showPicture(p);
        // Overwriting after the call shows the window kept no reference to this buffer.
        std::fill(p.Pixels.begin(), p.Pixels.end(), 0xff); // the engine reuses or frees its buffer
    }
    QLabel* window = windows.window(0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->pixmap().width(), 64);
    // The mask drops alpha; each colour channel must still be 0x20.
    EXPECT_EQ(window->pixmap().toImage().pixel(10, 10) & 0xffffff, 0x202020u);
}

TEST(ConversionPreviewWindows, WindowsBelongToTheirOwnerAndGoWithIt)
{
    auto* owner = new QWidget;
    ConversionPreviewWindows windows({}, owner);
    windows.showPicture(picture(0, 64, 48));
    QLabel* window = windows.window(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), owner);
    // Parented to the owner, yet still a top-level window.
    EXPECT_TRUE(window->isWindow());
    delete owner;
    // Deleting the owner destroys its windows, and the count follows their destruction.
    EXPECT_EQ(windows.windowCount(), 0);
}

TEST(ConversionPreviewWindows, PicturesWithTooFewPixelsAreIgnored)
{
    ConversionPreviewWindows windows({});
    media::TPreviewPicture shortBuffer = picture(0, 64, 48);
    // 100 bytes is far below 64*4*48 = 12288.
    shortBuffer.Pixels.resize(100);
    media::TPreviewPicture narrowStride = picture(1, 64, 48);
    // A 64-pixel row at four bytes each needs 256 bytes, so a 64-byte stride is too narrow.
    narrowStride.Stride = 64;
    media::TPreviewPicture noTask = picture(-1, 64, 48);
    for (const auto& p : {shortBuffer, narrowStride, noTask})
        windows.showPicture(p);
    EXPECT_EQ(windows.windowCount(), 0);
}

} // namespace
} // namespace zemlo::run
