#pragma once
// Watches a folder and the folders below it for files that have finished arriving. A file is
// handed out once its size and modification time have stood still for the settle time; a file
// still growing, a hidden name and the names downloaders and editors write to before the real
// one (*.part, *.crdownload, *.tmp, *~, ...) never are. inotify only wakes the watch early: a
// close-write or a rename-in does not prove a file whole (a writer that appends in several
// opens closes it after each part), so the same settle rule applies to every file. Without
// inotify (a network file system, the watch limit reached) the folder is scanned periodically.
//
// No Qt: zemlo-cli's watch and the window's watched folders both use it, from one thread each.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo::jobs {

struct ArrivedFile {
    std::string path;     // the watched folder joined with relative
    std::string relative; // below the watched folder, "/"-separated
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

struct FolderWatchOptions {
    std::chrono::milliseconds settle{3000};
    // How often the whole tree is looked at with no event: a safety net with inotify, the only
    // way to see changes without it.
    std::chrono::milliseconds rescanWithEvents{60000};
    std::chrono::milliseconds rescanWithoutEvents{2000};
    // Folders whose contents are never sources (an output or done folder inside the watched one).
    std::vector<std::string> excluded;
    // False: the files there at the first look are taken as known; only later ones arrive.
    bool takeExisting = true;
};

// Hidden names and the usual names of files still being written.
bool IsTemporaryName(std::string_view fileName);

class FolderWatch {
public:
    using Clock = std::chrono::steady_clock;

    FolderWatch(std::string folder, FolderWatchOptions options);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    const std::string& folder() const { return folder_; }
    bool usesEvents() const { return inotifyFd_ >= 0; }

    // Waits at most `wait` (less when a file is due, more never), looks at the tree, and returns
    // the files that became ready since the last call, sorted by path. A file is handed out
    // again only after it changes. A signal ends the wait early.
    std::vector<ArrivedFile> poll(std::chrono::milliseconds wait);

private:
    struct Seen {
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        Clock::time_point stableSince;
        bool handedOut = false;
    };

    void addWatch(const std::string& dir);
    bool drainEvents(); // true when an event came
    std::vector<ArrivedFile> scan();
    bool isExcluded(const std::string& dir) const;

    std::string folder_;
    FolderWatchOptions options_;
    int inotifyFd_ = -1;
    std::map<int, std::string> watches_; // watch descriptor -> folder
    std::map<std::string, Seen> seen_;   // by relative path
    Clock::time_point lastScan_{};
    bool scanned_ = false;
};

} // namespace zemlo::jobs
