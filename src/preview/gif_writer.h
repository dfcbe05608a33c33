#pragma once
// GIF encoding for snapshots; Qt reads GIF but cannot write it. The result is a single-image
// GIF89a with one global colour table of up to 256 entries.

#include <QByteArray>
#include <QImage>
#include <QRgb>

#include <cstdint>
#include <vector>

namespace zemlo::preview {

// A picture as palette indexes, rows top to bottom.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<QRgb> palette; // 1 to 256 opaque colours
    std::vector<uint8_t> indexes;
};

// An image of at most 256 colours keeps them exactly. Any other gets a 256-colour palette by
// median cut and is mapped onto it with Floyd-Steinberg error diffusion. Alpha is ignored.
IndexedImage quantizeImage(const QImage& image);

// LZW-compressed GIF of the image. Empty for a null image or one larger than 65535 pixels
// either way, which the format cannot describe.
QByteArray encodeGif(const QImage& image);

} // namespace zemlo::preview
