// The input is the line a second `zemlo` sends to the running window, as anyone who can reach the
// socket might send it. Reading it must never fail; what it yields must be absolute, clean names
// without NUL bytes, and those names must come through a second trip unchanged, byte for byte.

#include "app/hand_over_message.h"
#include "check.h"
#include "list/path_bytes.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <cstdint>

using zemlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList files;
    if (!zemlo::app::decodeHandOver(line, files)) {
        check(files.isEmpty(), "a refused message still gave files");
        return 0;
    }
    for (const QString& file : files) {
        const QByteArray bytes = zemlo::list::pathBytes(file);
        check(bytes.startsWith('/'), "not absolute: " + bytes.toStdString());
        check(!bytes.contains('\0'), "a NUL byte in a name");
        check(QDir::cleanPath(file) == file, "not clean: " + bytes.toStdString());
        check(zemlo::list::pathFromBytes(bytes) == file, "name does not survive its own bytes");
    }
    QStringList again;
    check(zemlo::app::decodeHandOver(zemlo::app::encodeHandOver(files), again), "own message refused");
    check(again == files, "names changed on a second trip");
    return 0;
}
