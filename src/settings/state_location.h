#pragma once
// Where the program keeps what it writes for itself between runs (the saved conversion list and
// the log file), and the private folder its hand-over socket lives in. Never beside the
// executable: a bin folder writable for root is no reason to write there.

#include <QString>

namespace zemlo::settings {

// <stateHome>/zemlo. An empty stateHome means $XDG_STATE_HOME, or ~/.local/state when that is
// unset or not absolute.
QString stateFolderPath(const QString& stateHome = QString());

// True when `path` is a real folder (not a link) owned by this user that no one else may enter
// (mode 0700). `why` says what is wrong otherwise.
bool isPrivateFolder(const QString& path, QString* why = nullptr);

// A folder only this user can reach, for sockets: $XDG_RUNTIME_DIR when it is private, else
// <tempDir>/zemlo-runtime-<uid>, made 0700 when missing and checked (a folder another user made
// there first, or a link, is refused). Empty, with `why` set, when neither will do. Empty
// arguments mean the environment's $XDG_RUNTIME_DIR and the system's temporary folder.
QString runtimeFolderPath(const QString& xdgRuntimeDir = QString(), const QString& tempDir = QString(),
                          QString* why = nullptr);

} // namespace zemlo::settings
