#pragma once
// The conversion list's right-click menu: convert the selected row again, open the folder of the
// file it wrote, play that file in the preview, compare it with its source, choose the part of the
// source to convert, remove or rename the row.

#include "jobs/job_list.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace zemlo::list {
class FileListView;
class JobRows;
} // namespace zemlo::list

namespace zemlo::run {
class BatchRunner;
} // namespace zemlo::run

namespace zemlo::settings {
class FolderOpener;
} // namespace zemlo::settings

namespace zemlo::app {

class RowMenu : public QObject {
    Q_OBJECT
public:
    struct Parts {
        jobs::JobList& jobs;
        list::JobRows& rows;
        list::FileListView& view;
        run::BatchRunner& runner;
        settings::FolderOpener& opener;
        QAction& removeCommand; // the 编辑 menu's items, whose enabled state the menu follows
        QAction& renameCommand;
        std::function<void(const QString& file)> play; // opens the file in the preview and plays it
        // Shows the 剪辑 dialog for the job; none: the standard one.
        std::function<void(jobs::JobId id)> trim = {};
        // 另存为我的预设… for the selected row; none: no such item.
        std::function<void()> saveAsPreset = {};
    };

    RowMenu(const Parts& parts, QWidget* parent);

    // Sets what can be done with the selected row now.
    void refresh();
    // Selects the row at `viewPos` (in the view's viewport) and shows the menu there; nothing
    // when no row is there.
    void popupAt(const QPoint& viewPos);

    QMenu* menu;
    QAction* reconvertItem;  // 重新转换: a failed, stopped or skipped row, while no batch runs
    QAction* openFolderItem; // 打开输出文件所在文件夹
    QAction* playOutputItem; // 播放输出文件
    QAction* compareItem;    // 前后对比: a done row's source and output at the same moment
    QAction* trimItem;       // 剪辑: the part of the source to convert, while no batch runs
    QAction* removeItem;     // 删除
    QAction* renameItem;     // 重命名
    QAction* saveAsPresetItem = nullptr; // 另存为我的预设…

private:
    const jobs::Job* selected() const;
    // The file the selected row's last finished conversion wrote, when it is still there.
    QString writtenFile() const;

    Parts parts_;
};

} // namespace zemlo::app
