#include "list/file_adder.h"

#include "list/chinese_file_dialog.h"

#include "catalogue/preset_controller.h"
#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "list/failure_texts.h"
#include "list/file_list_view.h"
#include "list/folder_files.h"
#include "list/list_window.h"
#include "list/open_dialog_filter.h"
#include "list/path_bytes.h"
#include "list/slot_pool.h"
#include "media/ff_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <memory>
#include <stdexcept>

namespace zemlo::list {

namespace {

// Adding this long without an end in sight brings up the progress box.
constexpr qint64 ProgressDelayMs = 700;

const QString MissingReason = QStringLiteral("文件不存在");

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

FileAdder::FileAdder(const ListParts& parts)
    : parts_(parts)
{
}

void FileAdder::SetOpenDialogFilters()
{
    filter_ = openDialogFilterText();
}

// ---- commands -------------------------------------------------------------------------------------

bool FileAdder::openCommand()
{
    if (!parts_.engine.AVLibLoaded() && !parts_.engine.LoadAVLib()) {
        parts_.log.appendPlainText(fromStd(parts_.engine.LastErrMsg()));
        parts_.window.showInformation(QStringLiteral("无法添加文件：%1").arg(fromStd(parts_.engine.LastErrMsg())));
        return false;
    }
    // Outputs are named against the folder's files, so it must be there before anything is added.
    const QString folder = fromStd(parts_.window.outputNames().folder);
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        parts_.window.showInformation(
            QStringLiteral("输出目录“%1”不存在，也无法创建。请先在“常规”页选择一个输出目录。").arg(folder));
        return false;
    }
    return true;
}

void FileAdder::AddOneFile()
{
    if (!openCommand())
        return;
    const QStringList chosen = runFileDialog(false);
    if (chosen.isEmpty())
        return;
    if (!pathExists(chosen.first())) {
        reportRefused(0, {{chosen.first(), MissingReason}});
        return;
    }
    // Probed on a thread of its own: a slow disk holds up the add, not the window's painting.
    BackgroundProber probe({pathStdBytes(chosen.first())});
    std::optional<ProbeResult> probed;
    while (!(probed = probe.take(0, 20)))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    switch (AddProbedFile(chosen.first(), *probed)) {
    case AddResult::Added: selectLastRow(); break;
    case AddResult::Skipped:
        parts_.window.showInformation(
            QStringLiteral("无法添加文件 %1：它不是可以读取的视频或音频文件。").arg(chosen.first()));
        break;
    case AddResult::Refused: break;
    }
}

void FileAdder::AddSeveralFiles()
{
    if (!openCommand())
        return;
    QStringList chosen = runFileDialog(true);
    if (chosen.isEmpty())
        return;
    sortNaturally(chosen);
    const int rowsBefore = parts_.files.rowCount();
    std::vector<Refusal> refused;
    if (addFiles(chosen, refused))
        selectLastRow();
    reportRefused(parts_.files.rowCount() - rowsBefore, refused);
}

void FileAdder::AddFolder()
{
    const int rowsBefore = parts_.files.rowCount();
    if (!openCommand())
        return;
    const QString folder = runFolderDialog();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList paths = folderFiles(folder, subfolders_);
    std::vector<Refusal> refused;
    if (!addFiles(paths, refused))
        return;
    selectLastRow();
    const int added = parts_.files.rowCount() - rowsBefore;
    if (added <= 0)
        parts_.window.showInformation(QString::fromUtf8(NoFilesInFolderText));
    else
        reportRefused(added, refused);
}

void FileAdder::AddPaths(const QStringList& paths)
{
    if (paths.isEmpty() || !openCommand())
        return;
    QStringList files;
    for (const QString& path : paths) {
        if (pathIsDir(path)) {
            files += folderFiles(path, subfolders_);
        } else {
            files << path;
        }
    }
    const int rowsBefore = parts_.files.rowCount();
    std::vector<Refusal> refused;
    const bool ranToEnd = addFiles(files, refused);
    const int added = parts_.files.rowCount() - rowsBefore;
    if (!ranToEnd) {
        // Cancelled or the list is full: the files that failed before that still get told.
        reportRefused(added, refused);
        return;
    }
    selectLastRow();
    if (added <= 0 && refused.empty())
        parts_.window.showInformation(QString::fromUtf8(NoFilesInFolderText));
    else
        reportRefused(added, refused);
}

bool FileAdder::addFiles(const QStringList& given, std::vector<Refusal>& refused)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    // A path that is not there (gone since it was chosen, mistyped on the command line) is told
    // about; the others are added all the same.
    QStringList paths;
    for (const QString& path : given) {
        if (pathExists(path)) {
            paths << path;
        } else {
            logFramed(QStringLiteral("***File load error: %1: No such file or directory").arg(path));
            refused.push_back({path, MissingReason});
        }
    }
    const int total = static_cast<int>(paths.size());
    std::vector<std::string> order;
    for (const QString& path : paths)
        order.push_back(pathStdBytes(path));
    BackgroundProber probes(order);
    for (int i = 0; i < total; ++i) {
        // Cancelling keeps what was added so far, as if the files had ended there.
        if (progress && progress->wasCanceled()) {
            selectLastRow();
            return false;
        }
        std::optional<ProbeResult> probed;
        while (!(probed = probes.take(static_cast<size_t>(i), 20))) {
            // Behind the modal box the user can only reach the box itself.
            QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
            if (progress && progress->wasCanceled()) {
                selectLastRow();
                return false;
            }
        }
        const AddResult result = AddProbedFile(paths[i], *probed);
        if (result == AddResult::Refused)
            return false;
        if (result == AddResult::Skipped)
            refused.push_back({paths[i], failureReason(probed->error)});
        const int done = i + 1;
        if (!progress && done < total && clock.elapsed() > ProgressDelayMs) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在添加文件..."), QStringLiteral("取消"), 0,
                                                         total, parts_.dialogParent);
            progress->setWindowTitle(QStringLiteral("添加文件"));
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
            progress->show();
        }
        if (progress)
            progress->setValue(done); // a modal box processes events here, user input included
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

void FileAdder::reportRefused(qsizetype added, const std::vector<Refusal>& refused)
{
    if (refused.empty())
        return;
    QString text = QStringLiteral("已添加 %1 个文件。以下 %2 个文件无法添加：").arg(added).arg(refused.size());
    constexpr size_t Shown = 15; // the rest are in the log
    for (size_t i = 0; i < refused.size() && i < Shown; ++i)
        text += QStringLiteral("\n%1：%2").arg(QFileInfo(refused[i].path).fileName(), refused[i].reason);
    if (refused.size() > Shown)
        text += QStringLiteral("\n……另有 %1 个，详见日志。").arg(refused.size() - Shown);
    parts_.window.showNotice(text);
}

void FileAdder::selectLastRow()
{
    FileListView& files = parts_.files;
    if (files.rowCount() == 0)
        return;
    files.selectRow(files.rowCount() - 1);
    files.setFocus();
}

// ---- dialogs --------------------------------------------------------------------------------------

QStringList FileAdder::runFileDialog(bool several)
{
    QFileDialog dialog(parts_.dialogParent, QString::fromUtf8(FileDialogTitle), lastFileFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    prepareChineseFileDialog(dialog);
    // The descriptions already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = qtNameFilters(filter_);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    QStringList chosen;
    if (dialog_) {
        chosen = dialog_(dialog);
    } else if (dialog.exec() == QDialog::Accepted) {
        chosen = dialog.selectedFiles();
    }
    if (!chosen.isEmpty())
        lastFileFolder_ = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

QString FileAdder::runFolderDialog()
{
    QFileDialog dialog(parts_.dialogParent, QString::fromUtf8(FolderDialogTitle), lastFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    prepareChineseFileDialog(dialog);
    QStringList chosen;
    if (dialog_) {
        chosen = dialog_(dialog);
    } else if (dialog.exec() == QDialog::Accepted) {
        chosen = dialog.selectedFiles();
    }
    if (chosen.isEmpty())
        return {};
    lastFolder_ = chosen.first();
    return chosen.first();
}

// ---- one file -------------------------------------------------------------------------------------

void FileAdder::logFramed(const QString& line)
{
    parts_.log.appendPlainText(QString());
    parts_.log.appendPlainText(line);
    parts_.log.appendPlainText(QString());
}

AddResult FileAdder::AddProbedFile(const QString& path)
{
    return AddProbedFile(path, probeFile(pathStdBytes(path)));
}

AddResult FileAdder::AddProbedFile(const QString& path, const ProbeResult& probed)
{
    const std::string source = pathStdBytes(path);
    if (!probed.ok) {
        logFramed(QStringLiteral("***File load error: ") + fromStd(probed.error));
        return AddResult::Skipped;
    }
    FileListView& files = parts_.files;
    if (!parts_.slotPool.hasFree()) {
        logFramed(QStringLiteral("***Cannot do convert, error: ") +
                  QStringLiteral("No option slot is free: the list holds %1 files, as many as it can.").arg(files.rowCount()));
        parts_.window.showInformation(QString::fromUtf8(SlotPool::NoFreeSlotText));
        return AddResult::Refused;
    }

    // The new file gets what the lists show.
    const catalogue::PresetChoice settings = parts_.presets.shown();
    jobs::Job job;
    job.source = source;
    job.durationUs = probed.durationUs;
    job.sizeBytes = probed.sizeBytes;
    job.settings = settings;
    if (deinterlace_)
        job.deinterlace = deinterlace_();
    job.wantedName = jobs::DefaultOutputName(source, settings.presetCode);
    job.outputName = jobs::FreeOutputName(parts_.jobs, job, job.wantedName, parts_.window.outputNames());
    try {
        // Settings the converter cannot take are refused now rather than at the start.
        jobs::ResolveJob(job, parts_.window.outputNames().folder);
    } catch (const std::exception& e) {
        logFramed(QStringLiteral("***Cannot do convert, error: ") + QString::fromUtf8(e.what()));
        parts_.window.showInformation(QStringLiteral("无法添加文件 %1：%2").arg(path, QString::fromUtf8(e.what())));
        return AddResult::Refused;
    }
    parts_.log.appendPlainText(QString());
    parts_.log.appendPlainText(fromStd(probed.infoText).trimmed());
    parts_.window.setPreviewFileName(path);

    parts_.window.fileAdded();
    parts_.jobs.add(std::move(job));
    parts_.files.setFocus();
    logFramed(QStringLiteral("***Can do convert."));
    return AddResult::Added;
}

} // namespace zemlo::list
