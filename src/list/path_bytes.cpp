/*
 * Converts between raw file-name bytes and QString with the surrogate-escape mapping, and checks
 * names on disk by calling stat() on the recovered bytes. pathFromBytes keeps each valid UTF-8
 * sequence as its character and turns every other byte into one lone low surrogate; pathBytes
 * turns those surrogates back into bytes and encodes everything else as UTF-8. utf8SequenceAt is
 * the single validity test used by both decoding and isValidUtf8, so the two agree on which bytes
 * are escaped.
 */
#include "list/path_bytes.h"

#include <QDir>
#include <sys/stat.h>

namespace zemlo::list {

namespace {

// A byte b becomes the character EscapeBase + b. Only bytes 0x80..0xFF can fail utf8SequenceAt, so
// escapes fall in U+DC80..U+DCFF. For example, byte 0xE9 becomes U+DCE9.
constexpr char16_t EscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does not start one.
qsizetype utf8SequenceAt(const unsigned char* s, qsizetype size, qsizetype i)
{
    const unsigned char c = s[i];
    if (c < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t min = 0;
    char32_t cp = 0;
    // The lead byte gives the length, the smallest value that length may encode, and the lead's
    // payload bits. 0xC0 and 0xC1 pass here but are later refused as overlong, and 0xF5..0xF7 are
    // later refused as past U+10FFFF.
    if ((c & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name counts as invalid, so each of its bytes is escaped
    // on its own.
    if (i + length > size)
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the
        // length is 2. C0 AF gives 0x2F, which is below 0x80, so it is refused.
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not valid UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool statPath(const QString& path, struct stat& st)
{
    const QByteArray bytes = pathBytes(path);
    // An empty name, or one with an embedded NUL, fails here rather than letting stat() see a
    // shortened name.
    return !bytes.isEmpty() && !bytes.contains('\0') && ::stat(bytes.constData(), &st) == 0;
}

} // namespace

QString pathFromBytes(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const qsizetype length = utf8SequenceAt(s, size, i);
        if (length == 0) {
            // Only the bad byte is used up, so the bytes after it are checked afresh. For example,
            // E9 41 gives U+DCE9 followed by "A".
            out += QChar(static_cast<char16_t>(EscapeBase + s[i]));
            ++i;
        } else {
            out += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        }
    }
    return out;
}

QString pathFromBytes(const std::string& bytes)
{
    return pathFromBytes(QByteArray::fromStdString(bytes));
}

QByteArray pathBytes(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    qsizetype runStart = 0;
    // Each plain run is encoded as UTF-8 just before the escaped byte that ends it, which keeps
    // the byte order.
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QStringView(path).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path.at(i).unicode();
        const bool lowSurrogate = u >= 0xDC80 && u <= 0xDCFF;
        // A surrogate in the escape range that directly follows a high surrogate belongs to a real
        // pair, so it is encoded as UTF-8 and not turned back into a byte.
        const bool paired = i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode());
        if (lowSurrogate && !paired) {
            flush(i);
            out += static_cast<char>(u - EscapeBase);
            runStart = i + 1;
        }
    }
    flush(path.size());
    return out;
}

std::string pathStdBytes(const QString& path)
{
    return pathBytes(path).toStdString();
}

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = utf8SequenceAt(s, bytes.size(), i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool pathExists(const QString& path)
{
    struct stat st {};
    return statPath(path, st);
}

bool pathIsDir(const QString& path)
{
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool pathIsFile(const QString& path)
{
    struct stat st {};
    return statPath(path, st) && S_ISREG(st.st_mode);
}

QString absolutePath(const QString& path)
{
    // This only cleans the text: "." and ".." are resolved, but links are not.
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
}

} // namespace zemlo::list
