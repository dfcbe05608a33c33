#pragma once
// Where the settings file, the program's own data and the default folders live.
//
// An installed program sits in <prefix>/bin with its data in <prefix>/share/zemlo (the relative
// step between the two is fixed at build time, so the whole prefix can move). A program run from
// its build folder finds the copy of the data that the build laid out there. Nothing but option.ini
// is ever looked up beside the executable.

#include <QString>

namespace zemlo::settings {

inline constexpr const char* SettingsFileName = "option.ini";

// The program's read-only data folder: the installed one when the executable sits in an install
// prefix, else the build folder's copy; empty when there is neither. An empty argument means the
// running executable's folder.
QString dataFolder(const QString& executableDir = QString());

// True when the executable runs from an install prefix, that is when <prefix>/share/zemlo exists.
bool runsInstalled(const QString& executableDir = QString());

// An installed program keeps option.ini in <configDir>/Zemlo/. Otherwise (a portable copy, the
// build folder) beside the executable when that folder is writable, else in <configDir>/Zemlo/.
// Empty arguments mean the running executable's folder and the user's configuration folder.
QString settingsFilePath(const QString& executableDir = QString(), const QString& configDir = QString());

// <home>/Zemlo视频软件/输出 and <home>/Zemlo视频软件/快照; an empty home means the user's home folder.
QString defaultOutputFolder(const QString& home = QString());
QString defaultSnapshotFolder(const QString& home = QString());

} // namespace zemlo::settings
