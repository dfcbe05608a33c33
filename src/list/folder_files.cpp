#include "list/folder_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace zemlo::list {

std::optional<QStringList> GetFilenames(const QString& folder, const QString& mask)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return std::nullopt;
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');

    const QString pattern = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    QStringList paths;
    // Regular files and links to them only: opening a pipe or a device to probe it could block
    // forever, and a broken link would read as a file that vanished while adding.
    QDirIterator it(folder, QStringList{pattern}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        paths << prefix + it.fileName();
    }
    return paths;
}

} // namespace zemlo::list
