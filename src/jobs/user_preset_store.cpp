/*
 * Keeps each user preset as one JSON file in a folder and holds a parsed, name-sorted copy in
 * memory. Disk writes go through WriteFileAtomically, which writes a temporary file, flushes it,
 * renames it over the target and flushes the folder. Disk reads go through ReadSmallFile, which
 * caps the file's size. UserPresetStore::reload rebuilds the preset list and the problem list from
 * the folder. save, remove and rename change the disk first and then call reload, so after each
 * successful change the list matches what the folder held at that moment; imports parse text and
 * then go through save.
 */
#include "jobs/user_preset_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zemlo::jobs {

namespace {

namespace fs = std::filesystem;

std::string systemError(int number)
{
    // Turns an errno value into the C library's message text, for appending to a reason.
    return std::strerror(number);
}

// Returns the part before the last slash: "/a/b.json" gives "/a", "/x.json" gives "/", and a bare
// "x.json" gives ".".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes can be partial, so the loop advances past what each call wrote. EINTR is retried, while a
// failed or zero-length write returns false with errno left for the caller.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

std::string DefaultUserPresetFolder()
{
    // An absolute XDG_CONFIG_HOME is used as it stands; otherwise, with HOME=/home/u, the base
    // becomes /home/u/.config.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the current folder, giving "./.config".
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/Zemlo/presets";
}

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error)
{
    const auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    // Missing parent folders are created first, since mkstemp cannot create them.
    const std::string folder = folderOf(path);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return fail("无法建立文件夹 " + folder + "：" + ec.message());
    // mkstemp replaces the trailing XXXXXX in place, so it needs a writable copy. The file lies
    // beside the target, so the rename stays within one file system. mkstemp makes the file
    // readable only by its owner, hence the fchmod to 0644.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail("无法写入 " + folder + "：" + systemError(errno));
    ::fchmod(fd, 0644);
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    // errno is saved here because close may overwrite it.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return fail("无法写入 " + path + "：" + systemError(writeError));
    }
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        return fail("无法写入 " + path + "：" + systemError(renameError));
    }
    // The rename itself reaches the disk only with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for the flush is not reported, because the data is already in
    // place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxBytes, std::string* error)
{
    const auto fail = [error](const std::string& what) -> std::optional<std::string> {
        if (error)
            *error = what;
        return std::nullopt;
    };
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; fstat then refuses anything
    // that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail("无法打开 " + path + "：" + systemError(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(path + " 不是普通文件");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int readError = errno;
            ::close(fd);
            return fail("无法读取 " + path + "：" + systemError(readError));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        // The size is checked after each chunk, so a file of exactly maxBytes passes. The reason
        // states the limit in whole KB, so a limit of 65536 reads as 64.
        if (text.size() > maxBytes) {
            ::close(fd);
            return fail("文件太大，不是预设文件（预设文件最多 " + std::to_string(maxBytes / 1024) + " KB）");
        }
    }
    ::close(fd);
    return text;
}

// The folder is read at once, so presets() is filled after construction; a missing folder gives
// empty lists.
UserPresetStore::UserPresetStore(std::string folder)
    : folder_(std::move(folder))
{
    reload();
}

std::string UserPresetStore::pathOf(std::string_view name) const
{
    return folder_ + "/" + UserPresetFileName(name);
}

// Both lists are cleared first, so no entries from an earlier reload survive. A folder that cannot
// be listed ends the loop through ec and leaves the store empty without a problem entry.
void UserPresetStore::reload()
{
    presets_.clear();
    problems_.clear();
    std::error_code ec;
    std::vector<std::string> files;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Only visible names ending in .json count: "a.json" is read, while ".a.json" and
        // "a.json~" are skipped.
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0 && file[0] != '.')
            files.push_back(it->path().string());
    }
    // Sorting the paths makes the order fixed, so among files carrying the same preset name the
    // first path wins.
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        std::string error;
        const auto text = ReadSmallFile(path, kUserPresetMaxFileBytes, &error);
        UserPresetRead read;
        if (text)
            read = ReadUserPreset(*text);
        else
            read.error = error;
        if (!read.preset) {
            problems_.push_back(path + "：" + read.error);
            continue;
        }
        // find sees only the presets read so far, so the later file of a duplicate pair goes to
        // problems.
        if (find(read.preset->name)) {
            problems_.push_back(path + "：已有名为 \"" + read.preset->name + "\" 的预设");
            continue;
        }
        presets_.push_back(std::move(*read.preset));
    }
    // Orders by byte comparison of the names, which is the order presets() promises.
    std::sort(presets_.begin(), presets_.end(),
              [](const UserPreset& a, const UserPreset& b) { return a.name < b.name; });
}

// Linear scan; the pointer is invalid after any reload, including the one inside save, remove and
// rename.
const UserPreset* UserPresetStore::find(std::string_view name) const
{
    for (const UserPreset& p : presets_) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// The name is checked, the new file is written, and only then is the replaced preset's old file
// unlinked, when its name differs; that unlink's result is ignored. A failed write leaves the old
// file in place.
bool UserPresetStore::save(const UserPreset& preset, bool replace, std::string* error, const std::string& replacing)
{
    const auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    if (const auto problem = UserPresetNameProblem(preset.name))
        return fail(*problem);
    // A taken name is allowed when replace is set or when it is the name being replaced, as when a
    // preset is saved again under its own name.
    if (find(preset.name) && !replace && preset.name != replacing)
        return fail("已有名为 \"" + preset.name + "\" 的预设");
    if (!WriteFileAtomically(pathOf(preset.name), UserPresetText(preset), error))
        return false;
    // A rename drops the old file only once the new one is safe.
    if (!replacing.empty() && replacing != preset.name)
        ::unlink(pathOf(replacing).c_str());
    // The whole folder is read again, so changes made by other programs also appear.
    reload();
    return true;
}

bool UserPresetStore::remove(std::string_view name, std::string* error)
{
    if (!find(name)) {
        if (error)
            *error = "没有名为 \"" + std::string(name) + "\" 的预设";
        return false;
    }
    // A file that is already gone (ENOENT) counts as removed.
    if (::unlink(pathOf(name).c_str()) != 0 && errno != ENOENT) {
        if (error)
            *error = "无法删除预设 \"" + std::string(name) + "\"：" + systemError(errno);
        return false;
    }
    reload();
    return true;
}

bool UserPresetStore::rename(std::string_view from, const std::string& to, std::string* error)
{
    const UserPreset* preset = find(from);
    if (!preset) {
        if (error)
            *error = "没有名为 \"" + std::string(from) + "\" 的预设";
        return false;
    }
    // The preset is copied because the reload inside save clears presets_, which would leave the
    // found pointer dangling. replace is false, so renaming "a" to an existing "b" fails, while
    // renaming "a" to "a" rewrites it.
    UserPreset renamed = *preset;
    renamed.name = to;
    return save(renamed, false, error, std::string(from));
}

UserPresetStore::Imported UserPresetStore::importText(std::string_view text, bool replace, const std::string& newName)
{
    Imported imported;
    UserPresetRead read = ReadUserPreset(text);
    if (!read.preset) {
        imported.error = read.error;
        return imported;
    }
    // The new name is checked here before it is assigned; save checks it again.
    if (!newName.empty()) {
        if (const auto problem = UserPresetNameProblem(newName)) {
            imported.error = *problem;
            return imported;
        }
        read.preset->name = newName;
    }
    imported.name = read.preset->name;
    // nameTaken is set only on this path, so callers can offer a replacement; every other refusal
    // leaves it false.
    if (find(imported.name) && !replace) {
        imported.nameTaken = true;
        imported.error = "已有名为 \"" + imported.name + "\" 的预设";
        return imported;
    }
    // save writes its reason straight into imported.error, and ok reports whether it succeeded.
    imported.ok = save(*read.preset, replace, &imported.error);
    return imported;
}

UserPresetStore::Imported UserPresetStore::importFile(const std::string& path, bool replace, const std::string& newName)
{
    std::string error;
    // The file gets the same size cap as presets read by reload.
    const auto text = ReadSmallFile(path, kUserPresetMaxFileBytes, &error);
    if (!text) {
        Imported imported;
        imported.error = error;
        return imported;
    }
    return importText(*text, replace, newName);
}

bool UserPresetStore::exportTo(std::string_view name, const std::string& path, std::string* error) const
{
    const UserPreset* preset = find(name);
    if (!preset) {
        if (error)
            *error = "没有名为 \"" + std::string(name) + "\" 的预设";
        return false;
    }
    // The target may be any path; missing folders are created and the file is replaced atomically.
    return WriteFileAtomically(path, UserPresetText(*preset), error);
}

} // namespace zemlo::jobs
