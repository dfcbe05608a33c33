#pragma once
// Where the program keeps what it writes for itself between runs: the saved conversion list and
// the log file.

#include <QString>

namespace zemlo::settings {

// Beside option.ini when option.ini lives beside the executable (that folder is writable), else
// <stateHome>/zemlo. An empty executableDir means the running executable's folder; an empty
// stateHome means $XDG_STATE_HOME, or ~/.local/state when that is unset or not absolute.
QString stateFolderPath(const QString& executableDir = QString(), const QString& stateHome = QString());

} // namespace zemlo::settings
