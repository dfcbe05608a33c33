#include "settings/settings_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zemlo::settings {

QString settingsFilePath(const QString& executableDir, const QString& configDir)
{
    const QString exeDir = executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir;
    const QFileInfo exeFolder(exeDir);
    if (exeFolder.isDir() && exeFolder.isWritable())
        return QDir(exeDir).filePath(QString::fromLatin1(SettingsFileName));

    const QString config = configDir.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               : configDir;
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
