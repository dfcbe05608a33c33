#pragma once
// An output file written under a hidden temporary name beside its final name and moved into place
// only when the conversion succeeded, so a stopped or failed conversion never leaves a partial
// file and never touches an existing file of the final name.
//
// Temporary names are ".zemlo.<pid>.<random>.part": short whatever the final name's length, and
// recognisable as ours. The writing process holds an exclusive flock on the file while it lives,
// so a file whose process is gone (killed, crashed) can be told from one still being written.

#include "media/free_name.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zemlo::media {

// Which file a path names (after following links): device and inode.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const std::string& path);

class TempOutput {
public:
    TempOutput() = default;
    ~TempOutput(); // discards the temporary file unless committed
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Reserves a fresh temporary name in the final file's folder. False with *error set when
    // the folder cannot be written.
    bool reserve(const std::string& finalPath, std::string* error);

    const std::string& tempPath() const { return tempPath_; }
    // The final name; after a commit, the name actually written.
    const std::string& finalPath() const { return finalPath_; }

    // Moves the temporary file into place. The file of the final name is replaced (atomically)
    // only when it is mayReplace, the one the host chose to overwrite; any other file there is
    // left alone and the next free "<stem>_<n><ext>" is taken instead (see finalPath()).
    // False, with nothing moved, when stop() says so before the move.
    bool commit(std::string* error, std::optional<FileIdentity> mayReplace, const std::function<bool()>& stop = {});
    void discard();

private:
    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1; // holds the lock
    bool committed_ = false;
};

// "<path>: <reason>", with a plain sentence for the reasons people meet (full disk, permissions).
std::string describeWriteError(const std::string& path, int errnoValue);

// True when both paths name the same existing file, or the same path once normalised.
bool samePath(const std::string& a, const std::string& b);

// True when a file can be created in the folder of path.
bool folderWritable(const std::string& path, std::string* error);

// The path "<stem>_<n><ext>" for the smallest n >= 1 such that isTaken() says no and nothing
// exists there, within the folder's name limit; as searchNumberedName, with `name` the whole path.
NameSearch nextFreeName(const std::string& path, const std::function<bool(const std::string&)>& isTaken,
                        const std::function<bool()>& stop = {});

// Removes the temporary files in folder left by processes of this program that are gone (killed,
// crashed). Files of running processes, this one included, stay. Returns how many were removed.
int removeStaleTempFiles(const std::string& folder);

// The process's file-creation mask, read once when the program starts.
mode_t startupUmask();

} // namespace zemlo::media
