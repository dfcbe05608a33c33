/*
 * Writes an output under a hidden temporary name in its final folder and moves it to the chosen
 * name only once it is complete. TempOutput::reserve creates the exclusive, locked temp file.
 * commit sets its mode and renames it without overwriting any file it was not told to replace,
 * while discard or the destructor removes it otherwise. Temp names carry the writer's pid, which
 * removeStaleTempFiles uses together with the lock to clear what dead runs left behind.
 */
#include "media/temp_output.h"

#include "media/ffmpeg_util.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::media {

namespace fs = std::filesystem;

namespace {

constexpr char kTempPrefix[] = ".zemlo.";
constexpr char kTempSuffix[] = ".part";

// Reads the mask from the Umask line as octal, so "Umask:\t0022" gives 022. Without /proc it falls
// back to setting and restoring the mask, which briefly changes it for the whole process.
mode_t readUmask()
{
    // /proc tells without changing it; umask() can only be read by setting it.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::stoul(line.substr(6), nullptr, 8) & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Read during static initialisation, before any worker thread exists.
const mode_t kStartupUmask = readUmask();

std::string folderOf(const std::string& path)
{
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Eight base-36 characters from a per-thread generator, so threads drawing names need no lock.
std::string randomSuffix()
{
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += kDigits[gen() % 36];
    return s;
}

// The writer's pid from ".zemlo.<pid>.<random>.part", or -1 for other names.
pid_t tempFileOwner(const std::string& name)
{
    // For ".zemlo.1234.k3x9a0qz.part" the middle is "1234.k3x9a0qz" and the pid is 1234. An empty
    // pid part, one with a non-digit, or one over 10 digits gives -1.
    const size_t prefix = sizeof kTempPrefix - 1;
    const size_t suffix = sizeof kTempSuffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
        return -1;
    const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    const size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 10)
        return -1;
    pid_t pid = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (middle[i] < '0' || middle[i] > '9')
            return -1;
        pid = pid * 10 + (middle[i] - '0');
    }
    return pid > 0 ? pid : -1;
}

bool processAlive(pid_t pid)
{
    // Signal 0 only checks the pid. EPERM means a process exists but belongs to another user, so
    // it counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Moves from onto to unless to exists. 0, or the errno of the failure (EEXIST when taken).
int renameNoReplace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the rename itself fail with EEXIST when the target exists. Only
    // errors saying the flag is unsupported lead to the fallbacks below.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    // No hard links either (FAT): the best left is a check right before the rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

// Device and inode stay the same for one file across renames, so commit can tell whether the file
// at a name is still the one the host chose.
std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

mode_t startupUmask()
{
    return kStartupUmask;
}

TempOutput::~TempOutput()
{
    discard();
}

bool TempOutput::reserve(const std::string& finalPath, std::string* error)
{
    discard();
    finalPath_ = finalPath;
    committed_ = false;
    const std::string folder = folderOf(finalPath);
    // Up to 20 names are tried. Only a clash (EEXIST) moves on to the next name; any other error
    // ends at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string candidate =
            (fs::path(folder) / (kTempPrefix + std::to_string(::getpid()) + "." + randomSuffix() +
                                 kTempSuffix))
                .string();
        // Private until it is complete; commit() gives it its final mode.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            // The exclusive lock lasts while fd_ is open and tells removeStaleTempFiles in another
            // process that the file is still in use.
            fd_ = fd;
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST) {
            if (error)
                *error = "Cannot write to the folder " + describeWriteError(folder, errno);
            return false;
        }
    }
    if (error)
        *error = "Cannot create a temporary file in the folder " + folder;
    return false;
}

bool TempOutput::commit(std::string* error, std::optional<FileIdentity> mayReplace, const std::function<bool()>& stop)
{
    if (tempPath_.empty()) {
        if (error)
            *error = "Nothing was written for " + finalPath_;
        return false;
    }
    const auto stopped = [&] {
        if (error)
            *error = "Stopped before \"" + finalPath_ + "\" was written.";
        return false;
    };
    if (stop && stop())
        return stopped();
    // Checked right before the move: the file the host chose to replace may have been replaced
    // by someone else's since.
    const bool replaceExisting = mayReplace && fileIdentity(finalPath_) == mayReplace;
    // Keep the permissions of a file we replace; new files get the usual umask.
    struct stat old {};
    // With a startup umask of 022 a new file gets 0644. The 07777 mask also keeps the setuid,
    // setgid and sticky bits of a replaced file.
    const mode_t mode = replaceExisting && ::stat(finalPath_.c_str(), &old) == 0
                            ? (old.st_mode & 07777)
                            : (0666 & ~startupUmask());
    ::fchmod(fd_, mode);
    int err = 0;
    if (replaceExisting) {
        // A plain rename replaces the chosen file in one step, so readers see either the old file
        // or the new one.
        err = ::rename(tempPath_.c_str(), finalPath_.c_str()) == 0 ? 0 : errno;
    } else {
        // The name was free when it was chosen; whatever took it since (another run into the same
        // folder) is kept, and the next free name is used.
        std::string target = finalPath_;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            err = renameNoReplace(tempPath_, target);
            if (err != EEXIST)
                break;
            // The taken-test always answers no, so only the disk decides which numbered name is
            // free. The loop then tries to claim that name, because it may be taken again before
            // the move.
            const NameSearch next = nextFreeName(finalPath_, [](const std::string&) { return false; }, stop);
            if (next.stopped)
                return stopped();
            if (next.name.empty()) {
                if (error)
                    *error = "Cannot write \"" + finalPath_ + "\": it was taken meanwhile and no other name is free (" +
                             next.error + ").";
                return false;
            }
            target = next.name;
        }
        // finalPath_ now holds the name actually written, which may differ from the one reserved.
        if (err == 0)
            finalPath_ = target;
    }
    if (err != 0) {
        if (error)
            *error = "Cannot write " + describeWriteError(finalPath_, err);
        return false;
    }
    tempPath_.clear();
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    return true;
}

void TempOutput::discard()
{
    // A committed file is not unlinked here, since tempPath_ no longer names it; closing fd_
    // releases the lock either way.
    if (!tempPath_.empty() && !committed_)
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

NameSearch nextFreeName(const std::string& path, const std::function<bool(const std::string&)>& isTaken,
                        const std::function<bool()>& stop)
{
    const fs::path p(path);
    const std::string folder = folderOf(path);
    // The parent is added back only when the path had one, so a bare name comes back bare.
    const auto inFolder = [&](const std::string& name) {
        return p.has_parent_path() ? (p.parent_path() / name).string() : name;
    };
    NameSearch search = searchNumberedName(
        p.filename().string(), fileNameLimit(folder),
        [&](const std::string& name, int* errorNumber) {
            const std::string candidate = inFolder(name);
            return isTaken(candidate) ? NameState::Taken : nameState(candidate, errorNumber);
        },
        stop);
    if (!search.name.empty())
        search.name = inFolder(search.name);
    return search;
}

int removeStaleTempFiles(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = tempFileOwner(name);
        // Skipped are names that are not temp files, this process's own files, and those whose pid
        // is still running.
        if (owner < 0 || owner == ::getpid() || processAlive(owner))
            continue;
        // The lock tells a live writer the pid cannot see (another pid namespace, a reused pid).
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // O_NOFOLLOW and the regular-file test keep a link or special file named like a temp file
        // from being touched. The file is removed only if nobody holds its lock.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::string describeWriteError(const std::string& path, int errnoValue)
{
    std::string reason;
    // For example, ENOSPC for "/v/out.mp4" gives "/v/out.mp4": the disk is full, followed by the
    // system's text in brackets.
    switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
        reason = "the disk is full (" + std::string(std::strerror(errnoValue)) + ")";
        break;
    case EACCES:
    case EPERM:
        reason = "permission denied";
        break;
    case EROFS:
        reason = "the disk is read-only";
        break;
    case ENOENT:
        reason = "the folder does not exist";
        break;
    default:
        // Also FFmpeg's own codes, which strerror does not know.
        reason = avErrorText(AVERROR(errnoValue));
        break;
    }
    return "\"" + path + "\": " + reason;
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // When both paths exist they are compared as files, so links and hard links to one file match.
    // Otherwise the absolute paths are normalised and compared as names.
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    const fs::path na = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path nb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return na == nb;
}

bool folderWritable(const std::string& path, std::string* error)
{
    const std::string folder = folderOf(path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (error)
            *error = "The output folder does not exist: " + folder;
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        if (error)
            *error = "Cannot write to the output folder " + describeWriteError(folder, errno);
        return false;
    }
    return true;
}

} // namespace zemlo::media
