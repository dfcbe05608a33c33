/*
 * Resolves the folders the program writes to for itself. stateFolderPath appends "zemlo" to a
 * state home: the argument if given, else $XDG_STATE_HOME when it is absolute, else
 * ~/.local/state. isPrivateFolder uses lstat to require a directory owned by the effective user
 * with permission bits exactly 0700, and writes the reason for a refusal into the optional `why`.
 * runtimeFolderPath takes $XDG_RUNTIME_DIR only if it passes that check. Otherwise it creates or
 * reuses <temp>/zemlo-runtime-<euid>, closes its mode again if it is our own directory, and
 * returns it only after the same check.
 */
#include "settings/state_location.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::settings {

namespace {

QString userStateHome()
{
    // An XDG variable holding a relative path is to be ignored.
    const QString fromEnvironment = qEnvironmentVariable("XDG_STATE_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
}

void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

QString stateFolderPath(const QString& stateHome)
{
    const QString home = stateHome.isEmpty() ? userStateHome() : stateHome;
    return QDir(home).filePath(QStringLiteral("zemlo"));
}

bool isPrivateFolder(const QString& path, QString* why)
{
    struct stat st {};
    // lstat, not stat, so a symbolic link is judged as the link itself: it then fails S_ISDIR and
    // is refused, even when it points at a private folder.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        setWhy(why, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setWhy(why, QStringLiteral("%1 is not a folder").arg(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setWhy(why, QStringLiteral("%1 belongs to user %2").arg(path).arg(st.st_uid));
        return false;
    }
    // The 07777 mask keeps the setuid, setgid and sticky bits along with the permissions. A folder
    // with mode 040700 masks to 0700 and passes; one with the sticky bit set masks to 01700 and is
    // refused.
    if ((st.st_mode & 07777) != 0700) {
        // Printed in base 8, so a folder with mode 0755 reads "has mode 755, not 700".
        setWhy(why, QStringLiteral("%1 has mode %2, not 700").arg(path).arg(st.st_mode & 07777, 0, 8));
        return false;
    }
    return true;
}

QString runtimeFolderPath(const QString& xdgRuntimeDir, const QString& tempDir, QString* why)
{
    const QString xdg = xdgRuntimeDir.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : xdgRuntimeDir;
    // No `why` is passed here, so a refused runtime directory from the environment is passed over
    // silently; only the fallback's reason reaches the caller.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && isPrivateFolder(xdg))
        return QDir::cleanPath(xdg);

    const QString temp = tempDir.isEmpty() ? QDir::tempPath() : tempDir;
    const QString own = QDir(temp).filePath(QStringLiteral("zemlo-runtime-%1").arg(::geteuid()));
    const QByteArray ownBytes = QFile::encodeName(own);
    // EEXIST is accepted because the folder may remain from an earlier run; whatever already
    // exists is checked below before use.
    if (::mkdir(ownBytes.constData(), 0700) != 0 && errno != EEXIST) {
        setWhy(why, QStringLiteral("cannot create %1: %2").arg(own, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    // Ours but opened up (a umask, a hand): closed again, as Qt does with its own fallback.
    struct stat st {};
    // chmod runs only when lstat shows a real directory owned by this user. A link, or a folder
    // another user made, is left untouched for isPrivateFolder to refuse.
    if (::lstat(ownBytes.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != 0700)
        ::chmod(ownBytes.constData(), 0700);
    if (!isPrivateFolder(own, why))
        return {};
    return own;
}

} // namespace zemlo::settings
