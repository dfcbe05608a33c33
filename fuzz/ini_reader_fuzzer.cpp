// The input is an option.ini as found on disk. Reading must never fail, and writing one key must
// read back as written and leave every other key's value as it was.

#include "check.h"
#include "fuzz_support.h"
#include "settings/ini_file.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

using zemlo::fuzz::check;
using zemlo::settings::IniFile;

namespace {

// The program's own sections and keys, plus spellings that differ only in case.
const std::array<const char*, 4> kSections = {"Options", "OutPath", "options", "Skin"};
// The lower-case show_preview sits among the program's spellings, alongside a differently cased
// section.
const std::array<const char*, 5> kKeys = {"After_Done", "Thread_Count", "OutPath", "show_preview", "Name"};
// The values cover a plain one, padding, an embedded newline, non-ASCII text and the empty string.
const std::array<const char*, 5> kValues = {"1", "  padded  ", "two\nlines", "/home/u/Zemlo视频软件/输出", ""};

// This is what a written value reads back as: newlines become spaces, then the ends are trimmed,
// so "two\nlines" becomes "two lines" and "  padded  " becomes "padded".
QString expectedReadBack(const char* written)
{
    QString value = QString::fromUtf8(written);
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value.trimmed();
}

// Each byte is mixed into the hash, so the same input always picks the same write and a replay
// repeats it exactly.
uint32_t mix(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = zemlo::fuzz::writeInput("option.ini", data, size);
    const IniFile ini(QString::fromStdString(path.string()));

    // This records all 20 section and key pairs in section-major order; the index i below walks
    // them in the same order.
    QStringList before;
    for (const char* section : kSections) {
        for (const char* key : kKeys)
            before << ini.readString(section, key);
    }

    const uint32_t h = mix(data, size);
    const size_t s = h % kSections.size();
    // Section, key and value come from different parts of one hash, for example h = 10 gives
    // section 2, key (10/7)%5 = 1 and value (10/131)%5 = 0.
    const size_t k = (h / 7) % kKeys.size();
    const char* value = kValues[(h / 131) % kValues.size()];
    QString error;
    check(ini.writeString(kSections[s], kKeys[k], value, &error), "write failed: " + error.toStdString());

    const QString section = QString::fromLatin1(kSections[s]);
    const QString key = QString::fromLatin1(kKeys[k]);
    size_t i = 0;
    for (const char* otherSection : kSections) {
        for (const char* otherKey : kKeys) {
            const QString now = ini.readString(otherSection, otherKey);
            // Names match without regard to case, so writing [Options] must also show under
            // [options] with the same key.
            const bool same = section.compare(QLatin1String(otherSection), Qt::CaseInsensitive) == 0 &&
                              key.compare(QLatin1String(otherKey), Qt::CaseInsensitive) == 0;
            // Every pair other than the one written must read exactly as it did before.
            const QString expected = same ? expectedReadBack(value) : before[qsizetype(i)];
            check(now == expected, "[" + std::string(otherSection) + "] " + otherKey + " reads \"" +
                                       now.toStdString() + "\", expected \"" + expected.toStdString() +
                                       "\" after writing [" + kSections[s] + "] " + kKeys[k]);
            ++i;
        }
    }
    return 0;
}
