/*
 * Measures and shapes UTF-8 text for terminal output. characterAt decodes one character at a time.
 * Any byte that does not start a complete, well-formed sequence yields U+FFFD with a one-byte
 * step, so decoding always moves forward. columnsOf gives each code point zero, one or two
 * columns. displayWidth, fitToWidth and padToWidth add up those widths, and escapeControls uses
 * the same decoding to find control characters. sameFile compares two open streams by device and
 * inode.
 */
#include "cli/terminal_text.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace zemlo::cli {

namespace {

struct Character {
    uint32_t codePoint;
    size_t length; // bytes
};

// Decodes the character starting at pos. Example: bytes C3 A9 have lead C3 (length 2). 0xC3 &
// (0x7F >> 2) is 0x03, then (0x03 << 6) | (0xA9 & 0x3F) gives U+00E9, length 2. A stray
// continuation byte, or a sequence cut off by the end of the text, gives U+FFFD with length 1.
Character characterAt(std::string_view text, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || pos + length > text.size())
        return {0xFFFD, 1};
    // For a lead byte of length n, 0x7F >> n keeps just its payload bits: 0x1F for two bytes, 0x0F
    // for three, 0x07 for four.
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return {0xFFFD, 1};
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    return {cp, length};
}

// U+FFFD falls through to one column, which is how a byte that is not UTF-8 counts as one column.
int columnsOf(uint32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return 0;
    if (cp >= 0x300 && cp < 0x370)
        return 0; // combining marks
    // East Asian wide and full-width ranges.
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
        (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

} // namespace

int displayWidth(std::string_view text)
{
    int width = 0;
    // Steps by each decoded length, which is at least 1, so the loop always ends.
    for (size_t pos = 0; pos < text.size();) {
        const Character c = characterAt(text, pos);
        width += columnsOf(c.codePoint);
        pos += c.length;
    }
    return width;
}

std::string fitToWidth(std::string_view text, int columns)
{
    // Text that already fits is returned whole with no ellipsis. Otherwise one column is held back
    // for the ellipsis.
    if (displayWidth(text) <= columns)
        return std::string(text);
    std::string out;
    int width = 0;
    for (size_t pos = 0; pos < text.size();) {
        const Character c = characterAt(text, pos);
        const int w = columnsOf(c.codePoint);
        // With columns of 0 or less, columns - 1 is negative, so nothing is kept and the result is
        // empty with no ellipsis.
        if (width + w > columns - 1)
            break;
        out.append(text.substr(pos, c.length));
        width += w;
        pos += c.length;
    }
    return columns > 0 ? out + "\xE2\x80\xA6" : out;
}

std::string padToWidth(std::string_view text, int columns)
{
    const int width = displayWidth(text);
    return std::string(text) + std::string(width < columns ? static_cast<size_t>(columns - width) : 0, ' ');
}

std::string escapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const Character c = characterAt(text, pos);
        // C1 controls too: some terminals act on them as on ESC sequences.
        const bool control = c.codePoint < 0x20 || c.codePoint == 0x7F || (c.codePoint >= 0x80 && c.codePoint < 0xA0);
        // A backslash is always one ASCII byte, so comparing the lead byte is enough. Doubling it
        // keeps a literal "\n" in a name apart from an escaped newline.
        if (text[pos] == '\\') {
            out += "\\\\";
        } else if (control) {
            // Each byte of the character is escaped on its own. A C1 control sent as UTF-8, such
            // as U+0085, becomes two \xHH escapes.
            for (size_t i = 0; i < c.length; ++i) {
                const unsigned char byte = static_cast<unsigned char>(text[pos + i]);
                if (byte == '\n') {
                    out += "\\n";
                } else if (byte == '\t') {
                    out += "\\t";
                } else if (byte == '\r') {
                    out += "\\r";
                } else {
                    char escaped[8];
                    // "\xHH" plus its terminator takes 5 bytes, well within the 8-byte buffer.
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    out += escaped;
                }
            }
        } else {
            out.append(text.substr(pos, c.length));
        }
        pos += c.length;
    }
    return out;
}

bool sameFile(std::FILE* a, std::FILE* b)
{
    struct stat sa {}, sb {};
    // Both descriptors must stat successfully; if either fstat fails, the streams count as
    // different.
    return fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace zemlo::cli
