#pragma once
// File names are bytes; most are UTF-8 but not all. A name that is not UTF-8 still has to reach
// the list, the engine and the save file intact, so the window carries each byte that is not
// part of valid UTF-8 as a lone surrogate U+DC80..U+DCFF (the "surrogate escape" mapping) and
// turns it back into that byte whenever the name goes to the file system.
//
// Qt's own file classes encode names as UTF-8 and would lose those bytes: a name from
// pathFromBytes() is checked with the functions here, not with QFileInfo.

#include <QByteArray>
#include <QString>
#include <string>

namespace zemlo::list {

QString pathFromBytes(const QByteArray& bytes);
QString pathFromBytes(const std::string& bytes);
// The bytes of a name made by pathFromBytes (or any ordinary QString).
QByteArray pathBytes(const QString& path);
std::string pathStdBytes(const QString& path);

bool isValidUtf8(const QByteArray& bytes);

// stat() of the name's bytes: whether it is there (links followed), a folder, a regular file.
bool pathExists(const QString& path);
bool pathIsDir(const QString& path);
bool pathIsFile(const QString& path);

// `path` made absolute against the working folder and cleaned, without touching the disk.
QString absolutePath(const QString& path);

} // namespace zemlo::list
