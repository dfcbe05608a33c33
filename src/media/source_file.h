#pragma once
// Checks on a source before anything opens it.

#include <string>

namespace zemlo::media {

// True when path names a regular file (after following links). Otherwise false with *problem
// saying what it is instead: opening a FIFO, a device or a socket would block or never end.
bool isRegularSource(const std::string& path, std::string* problem);

} // namespace zemlo::media
