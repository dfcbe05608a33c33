/*
 * Encodes one QImage as a single-frame GIF. The image is first made 32-bit RGB and mapped to
 * palette indexes. The mapping first collects an exact palette. If it meets a 257th colour, it
 * builds a median-cut palette instead and dithers the pixels onto it, reusing the same
 * IndexedImage after clearing its indexes. encodeGif then writes the header, the global colour
 * table padded to a power of two, the image descriptor and the LZW data. LzwWriter appends to the
 * same QByteArray, so the bytes land in the order of the calls.
 */
#include "preview/gif_writer.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace zemlo::preview {

namespace {

constexpr int kMaxColours = 256;

QImage asRgb32(const QImage& image)
{
    // Every later pass reads scan lines as QRgb words, so the format must be RGB32.
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// Exact palette when the picture has few enough colours; false once it has too many.
bool exactPalette(const QImage& rgb, IndexedImage& out)
{
    std::unordered_map<QRgb, uint8_t> lookup;
    out.indexes.resize(static_cast<size_t>(rgb.width()) * rgb.height());
    size_t at = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The alpha byte is forced to 0xff so the lookup keys match the opaque colours stored
            // in the palette.
            const QRgb colour = line[x] | 0xff000000u;
            auto found = lookup.find(colour);
            if (found == lookup.end()) {
                // With 256 colours already taken, a new one ends the attempt. out is left with a
                // partial palette and indexes, which quantizeImage then replaces. Any index stored
                // here is at most 255, so it fits in uint8_t.
                if (lookup.size() == kMaxColours)
                    return false;
                found = lookup.emplace(colour, static_cast<uint8_t>(out.palette.size())).first;
                out.palette.push_back(colour);
            }
            out.indexes[at++] = found->second;
        }
    }
    return true;
}

// Median cut over a 5-bit-per-channel histogram; each box's colour is the mean of the pixels in it.
class MedianCut {
public:
    // Each pixel is counted in the bin of its top 5 bits per channel. Channel sums are kept so
    // that box colours can be means of real pixels. used_ lists the non-empty bins in ascending
    // order.
    explicit MedianCut(const QImage& rgb)
    {
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb c = line[x];
                Bin& bin = bins_[binOf(c)];
                ++bin.count;
                bin.r += static_cast<uint64_t>(qRed(c));
                bin.g += static_cast<uint64_t>(qGreen(c));
                bin.b += static_cast<uint64_t>(qBlue(c));
            }
        }
        for (int i = 0; i < kBins; ++i)
            if (bins_[i].count)
                used_.push_back(i);
    }

    std::vector<QRgb> palette()
    {
        // Starts from one box over all used bins. Each round splits the box with the largest
        // (longest range + 1) * population among boxes of at least two bins. It stops at 256 boxes
        // or when every box holds a single bin.
        std::vector<Box> boxes{makeBox(0, static_cast<int>(used_.size()))};
        while (boxes.size() < kMaxColours) {
            int best = -1;
            uint64_t bestScore = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                const Box& box = boxes[i];
                if (box.end - box.begin < 2)
                    continue;
                const uint64_t score = static_cast<uint64_t>(box.longestRange() + 1) * box.population;
                if (score > bestScore) {
                    bestScore = score;
                    best = static_cast<int>(i);
                }
            }
            if (best < 0)
                break;
            const auto [low, high] = split(boxes[best]);
            boxes[best] = low;
            boxes.push_back(high);
        }
        std::vector<QRgb> colours;
        for (const Box& box : boxes) {
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int i = box.begin; i < box.end; ++i) {
                const Bin& bin = bins_[used_[i]];
                r += bin.r;
                g += bin.g;
                b += bin.b;
                n += bin.count;
            }
            // Rounded means; e.g. a red sum of 301 over 2 pixels gives (301 + 1) / 2 = 151. n is
            // never zero: every box keeps at least one used bin, and every used bin has a count.
            colours.push_back(qRgb(static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                                   static_cast<int>((b + n / 2) / n)));
        }
        return colours;
    }

private:
    // One bin per 5-bit R, G, B triple: 32^3 = 32768.
    static constexpr int kBins = 1 << 15;
    struct Bin {
        uint64_t count = 0, r = 0, g = 0, b = 0;
    };
    struct Box {
        int begin = 0, end = 0; // range of used_
        uint64_t population = 0;
        // low starts at the top and high at the bottom, so the first bin seen in makeBox sets
        // both.
        std::array<int, 3> low{31, 31, 31}, high{0, 0, 0};
        int longestAxis() const
        {
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (high[a] - low[a] > high[axis] - low[axis])
                    axis = a;
            return axis;
        }
        int longestRange() const { return high[longestAxis()] - low[longestAxis()]; }
    };

    // Red goes in bits 10-14, green in bits 5-9 and blue in bits 0-4. For example, (255, 128, 0)
    // goes to 31<<10 | 16<<5 = 32256. component reads axis 0, 1 or 2 back as red, green or blue.
    static int binOf(QRgb c) { return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3); }
    static int component(int bin, int axis) { return (bin >> (10 - 5 * axis)) & 31; }

    Box makeBox(int begin, int end) const
    {
        Box box;
        box.begin = begin;
        box.end = end;
        for (int i = begin; i < end; ++i) {
            box.population += bins_[used_[i]].count;
            for (int a = 0; a < 3; ++a) {
                box.low[a] = std::min(box.low[a], component(used_[i], a));
                box.high[a] = std::max(box.high[a], component(used_[i], a));
            }
        }
        return box;
    }

    std::pair<Box, Box> split(const Box& box)
    {
        // Sorting only the box's own slice of used_ keeps the other boxes' ranges valid.
        const int axis = box.longestAxis();
        std::sort(used_.begin() + box.begin, used_.begin() + box.end,
                  [axis](int a, int b) { return component(a, axis) < component(b, axis); });
        uint64_t seen = 0;
        int at = box.begin;
        // Bins are taken while the running count stays within half the population. For example,
        // counts 10, 1, 1 (half 6) take none. The +1 then cuts after the first bin, giving [10]
        // and [1, 1].
        while (at < box.end - 1 && seen + bins_[used_[at]].count <= box.population / 2)
            seen += bins_[used_[at++]].count;
        // Both halves keep at least one bin.
        at = std::clamp(at + (at == box.begin ? 1 : 0), box.begin + 1, box.end - 1);
        return {makeBox(box.begin, at), makeBox(at, box.end)};
    }

    std::vector<Bin> bins_ = std::vector<Bin>(kBins);
    std::vector<int> used_;
};

// Floyd-Steinberg: each pixel's rounding error goes 7/16 right, 3/16 down-left, 5/16 down and
// 1/16 down-right. Nearest colours are cached per 6-bit-per-channel cell.
void ditherOnto(const QImage& rgb, IndexedImage& out)
{
    const int width = rgb.width();
    // 2^18 cells, one per 6-bit-per-channel colour; -1 marks a cell not yet searched. Indexes up
    // to 255 fit in int16_t.
    std::vector<int16_t> nearest(1 << 18, -1);
    auto nearestIndex = [&](int r, int g, int b) {
        const int cell = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
        if (nearest[cell] >= 0)
            return static_cast<int>(nearest[cell]);
        // The search uses the cell's centre, with the low two bits set to binary 10, so every
        // colour in the cell gets the same answer. For example, red 201 is searched as 202.
        const int cr = (r & ~3) | 2, cg = (g & ~3) | 2, cb = (b & ~3) | 2;
        int best = 0;
        int bestDistance = INT32_MAX;
        for (size_t i = 0; i < out.palette.size(); ++i) {
            const QRgb p = out.palette[i];
            const int dr = qRed(p) - cr, dg = qGreen(p) - cg, db = qBlue(p) - cb;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<int>(i);
            }
        }
        nearest[cell] = static_cast<int16_t>(best);
        return best;
    };

    // Errors in sixteenths, one pixel of margin on each side.
    std::vector<std::array<int, 3>> current(width + 2), next(width + 2);
    out.indexes.resize(static_cast<size_t>(width) * rgb.height());
    size_t at = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        std::fill(next.begin(), next.end(), std::array<int, 3>{0, 0, 0});
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::array<int, 3> source{qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            std::array<int, 3> wanted;
            for (int a = 0; a < 3; ++a)
                wanted[a] = std::clamp(source[a] + current[x + 1][a] / 16, 0, 255);
            const int index = nearestIndex(wanted[0], wanted[1], wanted[2]);
            out.indexes[at++] = static_cast<uint8_t>(index);
            const QRgb chosen = out.palette[index];
            const std::array<int, 3> got{qRed(chosen), qGreen(chosen), qBlue(chosen)};
            for (int a = 0; a < 3; ++a) {
                const int error = wanted[a] - got[a];
                // With the one-slot margin, x + 2 is the right neighbour and next[x] is down-left.
                // At the row ends these land in margin slots that no pixel reads.
                current[x + 2][a] += error * 7;
                next[x][a] += error * 3;
                next[x + 1][a] += error * 5;
                next[x + 2][a] += error;
            }
        }
        // The errors gathered for the row below become current; the old buffer is zeroed at the
        // start of the next row.
        std::swap(current, next);
    }
}

// Variable-width LZW codes packed least significant bit first into sub-blocks of 255 bytes.
class LzwWriter {
public:
    // Writes the minimum code size byte at once. The clear code is 2^minCodeSize and the end code
    // is one above it; reset starts new strings right after those two.
    LzwWriter(QByteArray& out, int minCodeSize) : out_(out), minCodeSize_(minCodeSize)
    {
        clearCode_ = 1 << minCodeSize;
        endCode_ = clearCode_ + 1;
        out_.append(static_cast<char>(minCodeSize));
    }

    // The table maps (prefix code << 8 | pixel) to a code; prefixes stay below 4096, so keys fit
    // in 20 bits. When the current string plus the next pixel is unknown, the prefix's code is
    // sent and the pixel starts a new string. Empty input gives just a clear code and an end code.
    void encode(const std::vector<uint8_t>& indexes)
    {
        reset();
        put(clearCode_);
        if (indexes.empty()) {
            put(endCode_);
            finish();
            return;
        }
        int current = indexes[0];
        for (size_t i = 1; i < indexes.size(); ++i) {
            const int pixel = indexes[i];
            const int key = current << 8 | pixel;
            const int found = find(key);
            if (found >= 0) {
                current = found;
                continue;
            }
            put(current);
            current = pixel;
            // The clear code is sent at the current width before reset narrows the codes, because
            // the reader also meets it at the old width. After the clear, the string that was not
            // added is simply lost.
            if (nextCode_ >= kMaxCode) {
                put(clearCode_);
                reset();
            } else {
                insert(key, nextCode_++);
            }
        }
        put(current);
        put(endCode_);
        finish();
    }

private:
    static constexpr int kMaxCode = 4095;
    // At most a few thousand keys are stored between resets, so the table never fills and probing
    // always reaches a free slot.
    static constexpr int kHashSize = 5003; // a prime above 4096

    void reset()
    {
        std::fill(keys_.begin(), keys_.end(), -1);
        nextCode_ = endCode_ + 1;
        codeSize_ = minCodeSize_ + 1;
    }

    int slotOf(int key) const
    {
        // The key is hashed into the table, then probed one slot at a time until it reaches a free
        // slot or the same key.
        int slot = static_cast<int>((static_cast<unsigned>(key) * 2654435761u) % kHashSize);
        while (keys_[slot] >= 0 && keys_[slot] != key)
            slot = (slot + 1) % kHashSize;
        return slot;
    }
    int find(int key) const
    {
        const int slot = slotOf(key);
        return keys_[slot] == key ? codes_[slot] : -1;
    }
    void insert(int key, int code)
    {
        const int slot = slotOf(key);
        keys_[slot] = key;
        codes_[slot] = static_cast<int16_t>(code);
    }

    void put(int code)
    {
        // Codes are packed least significant bit first. For example, at width 3, code 4 then code
        // 1 fill the low six bits as 001100. Fewer than 8 bits stay pending between calls and
        // codes have at most 12 bits, so bits_ never overflows.
        bits_ |= static_cast<uint32_t>(code) << bitCount_;
        bitCount_ += codeSize_;
        while (bitCount_ >= 8) {
            byte(static_cast<uint8_t>(bits_ & 0xff));
            bits_ >>= 8;
            bitCount_ -= 8;
        }
        // The reader widens its codes as soon as the next code needs the extra bit.
        if (nextCode_ >= (1 << codeSize_) && codeSize_ < 12)
            ++codeSize_;
    }

    void byte(uint8_t value)
    {
        // Output goes out as sub-blocks of at most 255 bytes, each preceded by its length.
        block_[blockSize_++] = value;
        if (blockSize_ == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (blockSize_ == 0)
            return;
        out_.append(static_cast<char>(blockSize_));
        out_.append(reinterpret_cast<const char*>(block_.data()), blockSize_);
        blockSize_ = 0;
    }
    void finish()
    {
        // A last partial byte is written with its high bits zero. The zero-length block after the
        // final sub-block ends the image data.
        if (bitCount_ > 0)
            byte(static_cast<uint8_t>(bits_ & 0xff));
        bits_ = 0;
        bitCount_ = 0;
        flushBlock();
        out_.append('\0');
    }

    QByteArray& out_;
    int minCodeSize_;
    int clearCode_ = 0;
    int endCode_ = 0;
    int nextCode_ = 0;
    int codeSize_ = 0;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    std::array<uint8_t, 255> block_{};
    int blockSize_ = 0;
    std::vector<int> keys_ = std::vector<int>(kHashSize, -1);
    std::vector<int16_t> codes_ = std::vector<int16_t>(kHashSize, 0);
};

void appendWord(QByteArray& out, int value)
{
    // GIF words are 16-bit little-endian.
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

} // namespace

IndexedImage quantizeImage(const QImage& image)
{
    IndexedImage out;
    // A null image gives sizes of 0 and an empty palette and index list.
    if (image.isNull())
        return out;
    const QImage rgb = asRgb32(image);
    out.width = rgb.width();
    out.height = rgb.height();
    if (exactPalette(rgb, out))
        return out;
    out.palette = MedianCut(rgb).palette();
    out.indexes.clear();
    ditherOnto(rgb, out);
    return out;
}

QByteArray encodeGif(const QImage& image)
{
    // Width and height are 16-bit words in the header, hence the 65535 limit.
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff)
        return {};
    const IndexedImage indexed = quantizeImage(image);

    // The colour table holds 2^bits entries, bits at least 1; LZW codes start one bit wider than
    // the pixels and never below 2 bits.
    int tableBits = 1;
    // tableBits is the smallest count of bits (at least 1) whose table holds the palette. For
    // example, 5 colours need 3 bits, giving 8 entries; entries 5-7 are written black. A single
    // colour gets 1 bit and LZW codes of size 2.
    while ((1 << tableBits) < static_cast<int>(indexed.palette.size()))
        ++tableBits;

    QByteArray out;
    out.append("GIF89a", 6);
    appendWord(out, indexed.width);
    appendWord(out, indexed.height);
    // The low three bits give the table size as 2^(field + 1) entries, hence tableBits - 1.
    out.append(static_cast<char>(0x80 | 0x70 | (tableBits - 1))); // global table, 8-bit colour depth
    out.append('\0');                                             // background colour index
    out.append('\0');                                             // square pixels
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < static_cast<int>(indexed.palette.size()) ? indexed.palette[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append(static_cast<char>(0x2c)); // image descriptor
    appendWord(out, 0);
    appendWord(out, 0);
    appendWord(out, indexed.width);
    appendWord(out, indexed.height);
    out.append('\0'); // no local table, not interlaced
    LzwWriter(out, std::max(2, tableBits)).encode(indexed.indexes);
    out.append(static_cast<char>(0x3b)); // trailer
    return out;
}

} // namespace zemlo::preview
