#include "media/temp_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::media {

namespace fs = std::filesystem;

namespace {

std::string folderOf(const std::string& path)
{
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += kDigits[gen() % 36];
    return s;
}

} // namespace

TempOutput::~TempOutput()
{
    discard();
}

bool TempOutput::reserve(const std::string& finalPath, std::string* error)
{
    discard();
    finalPath_ = finalPath;
    committed_ = false;
    const fs::path final(finalPath);
    const std::string folder = folderOf(finalPath);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string candidate =
            (fs::path(folder) / ("." + final.filename().string() + "." + randomSuffix() + ".part"))
                .string();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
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

bool TempOutput::commit(std::string* error)
{
    if (tempPath_.empty()) {
        if (error)
            *error = "Nothing was written for " + finalPath_;
        return false;
    }
    // Keep the permissions of a file we replace; new files get the usual umask.
    struct stat old {};
    if (::stat(finalPath_.c_str(), &old) == 0)
        ::chmod(tempPath_.c_str(), old.st_mode & 07777);
    else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(tempPath_.c_str(), 0666 & ~mask);
    }
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        if (error)
            *error = "Cannot write " + describeWriteError(finalPath_, errno);
        return false;
    }
    tempPath_.clear();
    committed_ = true;
    return true;
}

void TempOutput::discard()
{
    if (!tempPath_.empty() && !committed_)
        ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

std::string describeWriteError(const std::string& path, int errnoValue)
{
    std::string reason;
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
        reason = std::strerror(errnoValue);
        break;
    }
    return "\"" + path + "\": " + reason;
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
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
