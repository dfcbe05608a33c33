#pragma once
// The folders 监视文件夹… watches for the window: each file that finishes arriving in one of them
// (or below it) is handed to the window once, to join the list through its normal add. Files
// already in a folder when its watch begins are left to 添加整个目录.
//
// Threading: UI thread only. A timer looks at the folders; it never waits for them.

#include "jobs/folder_watch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace zemlo::list {

class WatchedFolders {
public:
    using ArrivedHandler = std::function<void(const QStringList& paths)>;

    WatchedFolders();
    ~WatchedFolders();
    WatchedFolders(const WatchedFolders&) = delete;
    WatchedFolders& operator=(const WatchedFolders&) = delete;

    void setOnArrived(ArrivedHandler handler) { onArrived_ = std::move(handler); }
    // How long a file's size and time must stand still; for folders added afterwards.
    void setSettle(std::chrono::milliseconds settle) { settle_ = settle; }
    // Folders below a watched one that hold no sources (the output folder).
    void setExcluded(std::function<QString()> excluded) { excluded_ = std::move(excluded); }

    // False when the folder is watched already or is no folder.
    bool add(const QString& folder);
    bool remove(const QString& folder);
    QStringList folders() const;

    // Looks at every folder now; the timer calls it.
    void check();

private:
    struct Entry {
        QString folder;
        std::unique_ptr<jobs::FolderWatch> watch;
    };
    std::vector<Entry> entries_;
    ArrivedHandler onArrived_;
    std::function<QString()> excluded_;
    std::chrono::milliseconds settle_{3000};
    QTimer timer_;
};

} // namespace zemlo::list
