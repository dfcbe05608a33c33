#pragma once
// The files of one folder, for adding a whole folder at once.

#include <QString>
#include <QStringList>
#include <optional>

namespace zemlo::list {

// Every file of `folder` that matches the wildcard `mask`, hidden files included (pipes, devices,
// sockets and broken links are not files to convert), as folder + "/" + name, in the order the file system lists them; no recursion.
// A missing "/" at the end of the folder is added. "*.*" matches every file, as it does on the
// desktops the program's users know. nullopt when the folder does not exist.
std::optional<QStringList> GetFilenames(const QString& folder, const QString& mask);

// The files of a folder to convert, in natural name order; with `subfolders`, then the files of
// each subfolder the same way, subfolders in natural name order. Hidden subfolders and links to
// folders are not entered (a link can lead back up and never end). Empty when the folder does
// not exist.
QStringList folderFiles(const QString& folder, bool subfolders);

// Sorts paths as people count: by file name with digit runs read as numbers (clip2 before
// clip10), then by the whole path.
void sortNaturally(QStringList& paths);

} // namespace zemlo::list
