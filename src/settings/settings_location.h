#pragma once
// Where the settings file and the default folders live.

#include <QString>

namespace zemlo::settings {

inline constexpr const char* SettingsFileName = "option.ini";

// option.ini beside the executable when that folder is writable, else <configDir>/Zemlo/option.ini.
// Empty arguments mean the running executable's folder and the user's configuration folder.
QString settingsFilePath(const QString& executableDir = QString(), const QString& configDir = QString());

// <home>/Zemlo视频软件/输出 and <home>/Zemlo视频软件/快照; an empty home means the user's home folder.
QString defaultOutputFolder(const QString& home = QString());
QString defaultSnapshotFolder(const QString& home = QString());

} // namespace zemlo::settings
