/*
 * Tells a regular file from anything else with stat on the path before a source is opened, and
 * words the reason for the host.
 */
#include "media/source_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zemlo::media {

bool isRegularSource(const std::string& path, std::string* problem)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file gets its own wording; any other stat failure uses the system's error
        // text.
        if (problem)
            *problem = "Cannot open \"" + path + "\": " +
                       (errno == ENOENT ? std::string("the file does not exist") : std::strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    const char* what = S_ISDIR(st.st_mode)                           ? "a folder"
                       : S_ISFIFO(st.st_mode)                        ? "a FIFO (named pipe)"
                       : S_ISSOCK(st.st_mode)                        ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                     : "an unusual file";
    if (problem)
        *problem = "\"" + path + "\" is " + what + ", not a media file; it was not read.";
    return false;
}

} // namespace zemlo::media
