/*
 * Resolves program locations from an executable folder, a configuration folder and a home folder;
 * each comes from an argument or, when that is empty, from Qt. The program counts as installed
 * when the data folder, found through the build-time relative step, exists. That one test decides
 * both the data folder used and where option.ini goes.
 */
#include "settings/settings_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zemlo::settings {

static QString executableFolder(const QString& executableDir)
{
    return executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir;
}

static QString installedDataFolder(const QString& executableDir)
{
    // The step is joined to the executable folder and then cleaned, so any ".." in it is resolved.
    return QDir::cleanPath(QDir(executableFolder(executableDir)).filePath(QStringLiteral(ZEMLO_DATA_FROM_BINDIR)));
}

bool runsInstalled(const QString& executableDir)
{
    return QFileInfo(installedDataFolder(executableDir)).isDir();
}

QString dataFolder(const QString& executableDir)
{
    if (runsInstalled(executableDir))
        return installedDataFolder(executableDir);
    const QString buildCopy = QStringLiteral(ZEMLO_BUILD_DATA_DIR);
    // When the build folder's copy is also missing, the result is empty.
    return QFileInfo(buildCopy).isDir() ? buildCopy : QString();
}

QString settingsFilePath(const QString& executableDir, const QString& configDir)
{
    const QString exeDir = executableFolder(executableDir);
    const QFileInfo exeFolder(exeDir);
    // A writable bin folder of an installed program (root's /usr/bin, ~/.local/bin) is no place for it.
    if (!runsInstalled(exeDir) && exeFolder.isDir() && exeFolder.isWritable())
        return QDir(exeDir).filePath(QString::fromLatin1(SettingsFileName));

    const QString config = configDir.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               : configDir;
    // Every other case uses a "Zemlo" subfolder of the configuration folder.
    return QDir(config).filePath(QStringLiteral("Zemlo/") + QString::fromLatin1(SettingsFileName));
}

static QString homeFolder(const QString& home)
{
    return home.isEmpty() ? QDir::homePath() : home;
}

QString defaultOutputFolder(const QString& home)
{
    return QDir(homeFolder(home)).filePath(QStringLiteral("Zemlo视频软件/输出"));
}

QString defaultSnapshotFolder(const QString& home)
{
    return QDir(homeFolder(home)).filePath(QStringLiteral("Zemlo视频软件/快照"));
}

} // namespace zemlo::settings
