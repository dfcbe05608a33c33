#include "list/folder_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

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

namespace {

// <0, 0, >0 as a comes before, with or after b: runs of digits compare as numbers, the rest
// without regard to case.
int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not count; then the longer run is the larger number.
            QStringView na = QStringView(a).mid(i, ei - i), nb = QStringView(b).mid(j, ej - j);
            while (na.size() > 1 && na.front() == QLatin1Char('0'))
                na = na.mid(1);
            while (nb.size() > 1 && nb.front() == QLatin1Char('0'))
                nb = nb.mid(1);
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

} // namespace

void sortNaturally(QStringList& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        const int byName = naturalCompare(QFileInfo(a).fileName(), QFileInfo(b).fileName());
        if (byName != 0)
            return byName < 0;
        const int byPath = naturalCompare(a, b);
        return byPath != 0 ? byPath < 0 : a < b;
    });
}

QStringList folderFiles(const QString& folder, bool subfolders)
{
    QStringList files = GetFilenames(folder, QStringLiteral("*.*")).value_or(QStringList());
    sortNaturally(files);
    if (!subfolders)
        return files;
    QStringList inner;
    const QDir dir(folder);
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        inner << sub.absoluteFilePath();
    sortNaturally(inner);
    for (const QString& sub : inner)
        files += folderFiles(sub, true);
    return files;
}

} // namespace zemlo::list
