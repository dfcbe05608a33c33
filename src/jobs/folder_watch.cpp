/*
 * Walks the watched tree on each scan, keeping every regular file's size and modification time by
 * relative path, and hands a file out once both have stood unchanged for the settle time. poll
 * works out how long to sleep before the next scan is due. The inotify descriptor, when there is
 * one, only wakes poll early, and each scan adds a watch on every folder it descends into. Without
 * a descriptor (init failed or the watch limit was hit), timed rescans are all there is. The first
 * poll scans at once.
 */
#include "jobs/folder_watch.h"

#include "media/temp_output.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <set>

namespace zemlo::jobs {

namespace fs = std::filesystem;

namespace {

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The two self events let a watched folder that is deleted or moved away wake the poll.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

bool IsTemporaryName(std::string_view fileName)
{
    // The suffix test below runs on a lowered copy, so "movie.PART" counts as temporary too.
    if (fileName.empty() || fileName.front() == '.' || fileName.back() == '~')
        return true;
    const std::string name = lowered(fileName);
    static constexpr std::array kEnds{".part", ".partial", ".crdownload", ".download", ".tmp", ".temp",
                                      ".swp", ".!qb", ".filepart", ".opdownload"};
    return std::any_of(kEnds.begin(), kEnds.end(), [&](std::string_view end) { return endsWith(name, end); });
}

FolderWatch::FolderWatch(std::string folder, FolderWatchOptions options)
    : folder_(std::move(folder)), options_(std::move(options))
{
    // When init fails, inotifyFd_ stays -1, usesEvents is false, and poll sleeps and rescans on a
    // timer.
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FolderWatch::~FolderWatch()
{
    if (inotifyFd_ >= 0)
        ::close(inotifyFd_);
}

void FolderWatch::addWatch(const std::string& dir)
{
    if (inotifyFd_ < 0)
        return;
    // Each scan asks again for every folder; the kernel gives the same descriptor for a folder
    // already watched, so the map entry is just overwritten.
    const int wd = inotify_add_watch(inotifyFd_, dir.c_str(), kEvents | IN_ONLYDIR);
    if (wd >= 0) {
        watches_[wd] = dir;
    } else if (errno == ENOSPC) {
        // Out of watches: scanning on a timer sees everything, only later.
        ::close(inotifyFd_);
        inotifyFd_ = -1;
        watches_.clear();
    }
}

bool FolderWatch::drainEvents()
{
    if (inotifyFd_ < 0)
        return false;
    bool any = false;
    // Aligned so the records can be read in place through inotify_event pointers.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // The descriptor is non-blocking, so once the queue is empty read fails with EAGAIN and
        // the loop ends.
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        any = true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The kernel dropped this watch (its folder is gone); the next scan adds it again if
            // the folder is back.
            if (event->mask & IN_IGNORED)
                watches_.erase(event->wd);
            // Each record is the fixed header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return any;
}

bool FolderWatch::isExcluded(const std::string& dir) const
{
    if (options_.excluded.empty())
        return false;
    // Matching by file identity rather than by path text lets two spellings of one folder match; a
    // folder whose identity cannot be read is never excluded.
    const auto id = media::fileIdentity(dir);
    if (!id)
        return false;
    return std::any_of(options_.excluded.begin(), options_.excluded.end(),
                       [&](const std::string& e) { return media::fileIdentity(e) == id; });
}

std::vector<ArrivedFile> FolderWatch::scan()
{
    const Clock::time_point now = Clock::now();
    // Read before scanned_ is set, so only the very first scan counts.
    const bool firstScan = !scanned_;
    lastScan_ = now;
    scanned_ = true;
    std::vector<ArrivedFile> ready;
    std::set<std::string> present;
    std::error_code ec;
    addWatch(folder_);
    fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        // Links to folders are neither descended nor watched; they fall through to the stat below,
        // which rejects them as not regular.
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
            if ((!name.empty() && name.front() == '.') || isExcluded(entry.path().string())) {
                // Neither the folder nor anything below it is visited or watched.
                it.disable_recursion_pending();
                continue;
            }
            addWatch(entry.path().string());
            continue;
        }
        if (IsTemporaryName(name))
            continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const std::string relative = entry.path().lexically_relative(folder_).generic_string();
        present.insert(relative);
        const std::int64_t mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        auto [at, inserted] = seen_.try_emplace(relative);
        Seen& seen = at->second;
        if (inserted || seen.size != size || seen.mtimeNs != mtimeNs) {
            // A new or changed file restarts its clock. With takeExisting false, a file present at
            // the first scan starts as handed out, so it only arrives after it changes: its size
            // or mtime then differ, and it is reset with handedOut false.
            seen = Seen{size, mtimeNs, now, inserted && firstScan && !options_.takeExisting};
            continue;
        }
        // stableSince is the scan that last saw a change, so with a 3000 ms settle, a file changed
        // at T goes out at the first scan at or after T+3000.
        if (!seen.handedOut && now - seen.stableSince >= options_.settle) {
            seen.handedOut = true;
            ready.push_back({entry.path().string(), relative, size, mtimeNs});
        }
    }
    // Files not found this time are forgotten, so a file that reappears is new again and settles
    // again.
    std::erase_if(seen_, [&](const auto& item) { return !present.count(item.first); });
    std::sort(ready.begin(), ready.end(), [](const ArrivedFile& a, const ArrivedFile& b) { return a.path < b.path; });
    return ready;
}

std::vector<ArrivedFile> FolderWatch::poll(std::chrono::milliseconds wait)
{
    using std::chrono::milliseconds;
    if (!scanned_)
        return scan();
    const Clock::time_point now = Clock::now();
    // The next moment something may change without an event: a waiting file coming due, or the
    // periodic rescan.
    Clock::time_point next =
        lastScan_ + (usesEvents() ? options_.rescanWithEvents : options_.rescanWithoutEvents);
    for (const auto& [relative, seen] : seen_) {
        if (!seen.handedOut)
            next = std::min(next, seen.stableSince + options_.settle);
    }
    // Adding 1 ms keeps the truncating cast from waking just short of the deadline (2.4 ms left
    // gives 3). The clamp makes a passed deadline 0 and caps the wait at `wait`.
    const auto untilNext = std::chrono::duration_cast<milliseconds>(next - now) + milliseconds(1);
    const milliseconds timeout = std::clamp(untilNext, milliseconds(0), wait);
    bool woken = false;
    if (usesEvents()) {
        pollfd p{inotifyFd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        // A signal ends the wait without scanning; the caller gets nothing this round.
        if (n < 0 && errno == EINTR)
            return {};
        woken = drainEvents();
    } else {
        struct timespec ts {static_cast<time_t>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1000000};
        if (::nanosleep(&ts, nullptr) != 0 && errno == EINTR)
            return {};
    }
    // Woken too soon with nothing due: no scan, nothing to hand out.
    if (woken || Clock::now() >= next)
        return scan();
    return {};
}

} // namespace zemlo::jobs
