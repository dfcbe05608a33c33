/*
 * Round-trip tests for the GIF encoder: each picture goes through encodeGif and is read back both
 * by Qt's GIF reader and by the external ffmpeg program, and the pixels are compared as packed RGB
 * bytes. Pictures of at most 256 colours must come back exactly. A picture with far more colours
 * goes through quantizeImage, and the test measures how far the dithered result drifts per pixel
 * and per 16x16 block. The helpers turn every result into the same plain RGB byte layout, so the
 * comparisons do not depend on the decoders' image formats.
 */
#include "preview/gif_writer.h"

#include "support/fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace zemlo::preview {
namespace {

QImage decodeWithQt(const QByteArray& gif)
{
    // The buffer reads from a copy of the encoded bytes, so the reader works on memory only and no
    // file is needed for Qt's side of the check.
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QImage image = reader.read();
    // A null image records a failure carrying the reader's own error text, but the function still
    // returns so that later size checks report the mismatch.
    EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
    // Converting to RGB32 removes any indexed or alpha format the reader may pick, so that
    // rgbBytes sees the same layout for both decoders.
    return image.convertToFormat(QImage::Format_RGB32);
}

// The ffmpeg program decodes the file on its own, independently of Qt's reader.
QByteArray decodeWithFfmpeg(const QByteArray& gif, const test::TempDir& dir)
{
    const auto in = dir.path() / "in.gif";
    const auto out = dir.path() / "out.rgb";
    {
        std::ofstream file(in, std::ios::binary);
        file.write(gif.constData(), gif.size());
    }
    // Only the first frame is taken, as raw rgb24 with no header: three bytes per pixel, row after
    // row, which is the layout rgbBytes builds.
    const auto result = test::runCommand("ffmpeg -y -hide_banner -loglevel error -i " + test::shellQuote(in.string()) +
                                         " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + test::shellQuote(out.string()));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    QFile file(QString::fromStdString(out.string()));
    // A missing output file gives an empty array, so the caller's comparison fails instead of
    // reading nothing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Packs the picture as tightly laid out RGB bytes: width times 3 per row, with no row padding.
QByteArray rgbBytes(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

// `colours` distinct colours scattered at random, so the LZW table fills and restarts many times.
QImage paletteNoise(int width, int height, int colours, unsigned seed)
{
    // A fixed seed makes each call produce the same picture on every run.
    std::mt19937 random(seed);
    std::vector<QRgb> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(qRgb((i * 37) & 0xff, (i * 91 + 17) & 0xff, i & 0xff));
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, palette[random() % colours]);
    return image;
}

TEST(GifWriterTest, ImagesOfAtMost256ColoursSurviveExactlyInBothDecoders)
{
    struct Case {
        const char* what;
        QImage image;
    };
    QImage single(1, 1, QImage::Format_RGB32);
    single.fill(qRgb(10, 200, 30));
    QImage flat(64, 33, QImage::Format_RGB32);
    flat.fill(qRgb(255, 255, 255));
    // The cases cover a single pixel, a flat picture of odd size, a tiny palette and the full
    // 256-entry palette on a picture large enough to restart the code table repeatedly.
    const Case cases[] = {
        {"one pixel", single},
        {"one colour, odd size", flat},
        {"three colours", paletteNoise(17, 9, 3, 1)},
        {"256 colours of noise", paletteNoise(321, 203, 256, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray gif = encodeGif(c.image);
        ASSERT_FALSE(gif.isEmpty());
        EXPECT_TRUE(gif.startsWith("GIF89a"));
        // The last byte of a GIF89a stream must be the trailer, so this checks the encoder closed
        // the file.
        EXPECT_EQ(gif.back(), '\x3b');
        const QImage back = decodeWithQt(gif);
        ASSERT_EQ(back.size(), c.image.size());
        EXPECT_EQ(rgbBytes(back), rgbBytes(c.image));
        test::TempDir dir;
        // Each case gets its own temporary folder, so ffmpeg's input and output files never mix
        // between cases.
        EXPECT_EQ(decodeWithFfmpeg(gif, dir), rgbBytes(c.image));
    }
}

TEST(GifWriterTest, ManyColouredPictureIsReducedTo256WithDitheringThatKeepsTheColours)
{
    // Smooth gradients in all three channels plus grain: far more than 256 colours.
    std::mt19937 random(7);
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Grain runs from -4 to 4 and is added to all three channels, then clamped to 0..255.
            const int grain = static_cast<int>(random() % 9) - 4;
            image.setPixel(x, y,
                           qRgb(std::clamp(x * 255 / 319 + grain, 0, 255), std::clamp(y * 255 / 239 + grain, 0, 255),
                                std::clamp((x + y) * 255 / 558 + grain, 0, 255)));
        }

    const IndexedImage indexed = quantizeImage(image);
    // The palette must be filled to its full 256 entries, one index per pixel of the 320x240
    // picture.
    EXPECT_EQ(indexed.palette.size(), 256u);
    ASSERT_EQ(indexed.indexes.size(), static_cast<size_t>(320 * 240));

    const QByteArray gif = encodeGif(image);
    const QImage back = decodeWithQt(gif);
    ASSERT_EQ(back.size(), image.size());
    test::TempDir dir;
    // The reduction is lossy, so ffmpeg is checked against Qt's decoding of the same file rather
    // than against the source picture.
    EXPECT_EQ(decodeWithFfmpeg(gif, dir), rgbBytes(back));

    // Per pixel the error stays small, and over 16x16 blocks dithering keeps the mean colour.
    double pixelError = 0;
    double worstBlockError = 0;
    double worstBorderError = 0;
    // Blocks are 16x16, so 20 by 15 blocks tile the picture with none left over.
    for (int by = 0; by < 240; by += 16)
        for (int bx = 0; bx < 320; bx += 16) {
            double sum[3] = {0, 0, 0};
            for (int y = by; y < by + 16; ++y)
                for (int x = bx; x < bx + 16; ++x) {
                    const QRgb a = image.pixel(x, y), b = back.pixel(x, y);
                    const int d[3] = {qRed(b) - qRed(a), qGreen(b) - qGreen(a), qBlue(b) - qBlue(a)};
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += d[c];
                        pixelError += std::abs(d[c]);
                    }
                }
            // Error diffused off the picture's border is lost, so border blocks drift a little more.
            const bool border = bx == 0 || by == 0 || bx == 304 || by == 224;
            for (double s : sum)
                (border ? worstBorderError : worstBlockError) =
                    std::max(border ? worstBorderError : worstBlockError, std::abs(s) / 256);
        }
    // The mean absolute error per channel sample over all 320 * 240 * 3 samples must stay under 8
    // levels.
    EXPECT_LT(pixelError / (320 * 240 * 3), 8.0);
    EXPECT_LT(worstBlockError, 1.5);
    EXPECT_LT(worstBorderError, 6.0);
}

TEST(GifWriterTest, NullImageGivesNothing)
{
    EXPECT_TRUE(encodeGif(QImage()).isEmpty());
}

} // namespace
} // namespace zemlo::preview
