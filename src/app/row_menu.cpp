/*
 * Builds a context menu for the conversion list's selected row and wires each item to the shared
 * parts. Each action looks the selected job up again when it fires, so a row that no longer exists
 * leads to no action. refresh enables items from the job's state, whether a batch runs and whether
 * output still exists. It runs on aboutToShow and from popupAt, which selects the clicked row
 * first. Remove and rename forward to the edit menu's actions and mirror their enabled state.
 */
#include "app/row_menu.h"

#include "jobs/size_estimate.h"
#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "list/trim_dialog.h"
#include "preview/compare_view.h"
#include "run/batch_runner.h"
#include "settings/output_folder.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

namespace zemlo::app {

RowMenu::RowMenu(const Parts& parts, QWidget* parent)
    : QObject(parent)
    , parts_(parts)
{
    menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowMenu"));
    reconvertItem = menu->addAction(QStringLiteral("重新转换"));
    menu->addSeparator();
    openFolderItem = menu->addAction(QStringLiteral("打开输出文件所在文件夹"));
    playOutputItem = menu->addAction(QStringLiteral("播放输出文件"));
    compareItem = menu->addAction(QStringLiteral("前后对比"));
    menu->addSeparator();
    trimItem = menu->addAction(QStringLiteral("剪辑"));
    removeItem = menu->addAction(QStringLiteral("删除"));
    // Shows the same shortcut as the edit menu's command.
    removeItem->setShortcut(parts.removeCommand.shortcut());
    renameItem = menu->addAction(QStringLiteral("重命名"));
    renameItem->setShortcut(parts.renameCommand.shortcut());

    connect(reconvertItem, &QAction::triggered, this, [this] {
        if (const jobs::Job* job = selected())
            parts_.runner.start({job->id});
    });
    connect(openFolderItem, &QAction::triggered, this, [this] {
        const jobs::Job* job = selected();
        if (job && !job->writtenPath.empty())
            parts_.opener.openFolder(QFileInfo(QString::fromStdString(job->writtenPath)).absolutePath());
    });
    connect(playOutputItem, &QAction::triggered, this, [this] {
        const QString file = writtenFile();
        if (!file.isEmpty() && parts_.play)
            parts_.play(file);
    });
    connect(compareItem, &QAction::triggered, this, [this, parent] {
        const jobs::Job* job = selected();
        const QString file = writtenFile();
        if (!job || file.isEmpty())
            return;
        // Both sides start at the kept trim start and run for the kept duration, so they show the
        // same section; the dialog deletes itself on close.
        auto* dialog = new preview::CompareDialog(job->source, file.toStdString(), jobs::KeptStartUs(*job),
                                                  jobs::KeptDurationUs(job->durationUs, job->trim), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    connect(trimItem, &QAction::triggered, this, [this, parent] {
        const jobs::Job* job = selected();
        if (!job)
            return;
        // A supplied trim handler replaces the standard trim editor.
        if (parts_.trim)
            parts_.trim(job->id);
        else
            list::editTrim(parent, parts_.jobs, job->id);
    });
    // The item exists only with a handler, which is why refresh checks it for null.
    if (parts_.saveAsPreset) {
        menu->addSeparator();
        saveAsPresetItem = menu->addAction(QStringLiteral("另存为我的预设…"));
        connect(saveAsPresetItem, &QAction::triggered, this, [this] {
            if (selected())
                parts_.saveAsPreset();
        });
    }
    // Triggers the edit menu's commands so their own handlers do the work.
    connect(removeItem, &QAction::triggered, &parts.removeCommand, &QAction::trigger);
    connect(renameItem, &QAction::triggered, &parts.renameCommand, &QAction::trigger);
    // Refreshing on aboutToShow also covers menus opened without popupAt.
    connect(menu, &QMenu::aboutToShow, this, &RowMenu::refresh);
}

const jobs::Job* RowMenu::selected() const
{
    return parts_.jobs.find(parts_.rows.selectedJob());
}

QString RowMenu::writtenFile() const
{
    const jobs::Job* job = selected();
    if (!job || job->writtenPath.empty())
        return {};
    const QFileInfo file(QString::fromStdString(job->writtenPath));
    // An empty result disables play and compare, also when the path is gone or now names a folder.
    return file.isFile() ? file.absoluteFilePath() : QString();
}

void RowMenu::refresh()
{
    const jobs::Job* job = selected();
    // For example, a Done or Waiting row keeps the reconvert item disabled.
    const bool again = job && (job->state == jobs::JobState::Failed || job->state == jobs::JobState::Stopped ||
                               job->state == jobs::JobState::Skipped);
    reconvertItem->setEnabled(again && !parts_.runner.running());
    // Only the folder must exist, so this still works after the output file is deleted.
    openFolderItem->setEnabled(job && !job->writtenPath.empty() &&
                               QFileInfo(QString::fromStdString(job->writtenPath)).absoluteDir().exists());
    playOutputItem->setEnabled(!writtenFile().isEmpty());
    // Compare needs both a Done state and a file still on disk.
    compareItem->setEnabled(job && job->state == jobs::JobState::Done && !writtenFile().isEmpty());
    trimItem->setEnabled(job && !parts_.runner.running());
    removeItem->setEnabled(job && parts_.removeCommand.isEnabled());
    renameItem->setEnabled(job && parts_.renameCommand.isEnabled());
    if (saveAsPresetItem)
        saveAsPresetItem->setEnabled(job != nullptr);
}

void RowMenu::popupAt(const QPoint& viewPos)
{
    const QModelIndex index = parts_.view.indexAt(viewPos);
    if (!index.isValid())
        return;
    // Selecting first makes refresh and every action work on the clicked row.
    parts_.view.selectRow(index.row());
    refresh();
    // The position is in viewport coordinates, so it is mapped from the viewport, not the view.
    menu->popup(parts_.view.viewport()->mapToGlobal(viewPos));
}

} // namespace zemlo::app
