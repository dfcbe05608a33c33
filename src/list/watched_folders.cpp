/*
 * Keeps one FolderWatch per cleaned folder path and polls them all every 500 ms on a QTimer that
 * add starts and remove stops once no folder is left. Each check gathers the files every watch
 * reports, converts their byte paths to QStrings and hands them to onArrived_ in one batch.
 */
#include "list/watched_folders.h"

#include "list/path_bytes.h"

#include <QDir>

namespace zemlo::list {

WatchedFolders::WatchedFolders()
{
    timer_.setInterval(500);
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

WatchedFolders::~WatchedFolders() = default;

bool WatchedFolders::add(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    // Paths are compared after cleanPath, so "a/b/" and "a/b" count as the same folder.
    if (!pathIsDir(clean) || folders().contains(clean))
        return false;
    jobs::FolderWatchOptions options;
    options.settle = settle_;
    options.takeExisting = false;
    // The excluded folder is read once, here; a later change to it leaves folders already watched
    // as they were.
    if (excluded_) {
        if (const QString out = excluded_(); !out.isEmpty())
            options.excluded.push_back(pathStdBytes(out));
    }
    auto watch = std::make_unique<jobs::FolderWatch>(pathStdBytes(clean), std::move(options));
    // The first look takes in what is there now, so that only later files arrive.
    watch->poll(std::chrono::milliseconds(0));
    entries_.push_back({clean, std::move(watch)});
    timer_.start();
    return true;
}

bool WatchedFolders::remove(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.folder == clean; });
    if (entries_.empty())
        timer_.stop();
    return entries_.size() != before;
}

QStringList WatchedFolders::folders() const
{
    QStringList list;
    for (const Entry& e : entries_)
        list.append(e.folder);
    return list;
}

void WatchedFolders::check()
{
    QStringList arrived;
    for (const Entry& e : entries_) {
        for (const jobs::ArrivedFile& file : e.watch->poll(std::chrono::milliseconds(0)))
            arrived.append(pathFromBytes(file.path));
    }
    if (!arrived.isEmpty() && onArrived_)
        onArrived_(arrived);
}

} // namespace zemlo::list
