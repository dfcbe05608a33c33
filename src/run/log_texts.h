#pragma once
// The log as the user reads it: the program's own lines in Chinese. The engine and the add
// commands write English (zemlo-cli and the memo keep it); FFmpeg's own lines stay as FFmpeg wrote
// them, marked as its.

#include <QString>

namespace zemlo::run {

// The memo line `line` as the log window and the log file show it.
QString readableLogLine(const QString& line);

// What marks a line of FFmpeg's own.
inline constexpr const char* FFmpegLineMark = "[FFmpeg] ";

} // namespace zemlo::run
