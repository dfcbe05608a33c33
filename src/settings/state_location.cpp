#include "settings/state_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

} // namespace

QString stateFolderPath(const QString& executableDir, const QString& stateHome)
{
    // The same rule as option.ini: a copy of the program in a folder of its own keeps everything there.
    const QString exeDir = executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir;
    const QFileInfo exeFolder(exeDir);
    if (exeFolder.isDir() && exeFolder.isWritable())
        return QDir(exeDir).absolutePath();
    const QString home = stateHome.isEmpty() ? userStateHome() : stateHome;
    return QDir(home).filePath(QStringLiteral("zemlo"));
}

} // namespace zemlo::settings
