#include "list/folder_files.h"

#include "list/path_bytes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace zemlo::list {

namespace {

enum class EntryKind { File, Folder };

// The names in `folder` of one kind, as pathFromBytes() spells them: read from the folder's bytes,
// since Qt's own listing would hand back a name that is not UTF-8 changed, naming no file.
// Files: regular files and links to them (opening a pipe or a device to probe it could block
// forever, and a broken link would read as a file that vanished while adding). Folders: real
// ones only, not hidden, not links (a link can lead back up and never end).
QStringList entriesOf(const QString& folder, EntryKind kind)
{
    QStringList names;
    const QByteArray base = pathBytes(folder);
    DIR* dir = ::opendir(base.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray full = base + (base.endsWith('/') ? "" : "/") + name;
        struct stat st {};
        if (kind == EntryKind::File) {
            if (::stat(full.constData(), &st) == 0 && S_ISREG(st.st_mode))
                names << pathFromBytes(name);
        } else if (!name.startsWith('.') && ::lstat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            names << pathFromBytes(name);
        }
    }
    ::closedir(dir);
    return names;
}

} // namespace

std::optional<QStringList> GetFilenames(const QString& folder, const QString& mask)
{
    if (folder.isEmpty() || !pathIsDir(folder))
        return std::nullopt;
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');

    const QString pattern = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    // Without regard to case, as Qt's name filters match.
    const QRegularExpression matches(QRegularExpression::wildcardToRegularExpression(pattern),
                                     QRegularExpression::CaseInsensitiveOption);
    QStringList paths;
    for (const QString& name : entriesOf(folder, EntryKind::File)) {
        // The pattern sees a name that is not UTF-8 with U+FFFD for its odd bytes: the regular
        // expression engine refuses text holding lone surrogates.
        if (matches.match(QString::fromUtf8(pathBytes(name))).hasMatch())
            paths << prefix + name;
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
    const QString base = absolutePath(folder);
    for (const QString& sub : entriesOf(folder, EntryKind::Folder))
        inner << base + QLatin1Char('/') + sub;
    sortNaturally(inner);
    for (const QString& sub : inner)
        files += folderFiles(sub, true);
    return files;
}

} // namespace zemlo::list
