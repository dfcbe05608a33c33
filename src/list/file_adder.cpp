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

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QWidget>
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

// User input meant for the main window waits out an add, as it would behind a modal box; drags
// and drops still arrive, and queue their add behind this one.
class FileAdder::InputHold : public QObject {
public:
    explicit InputHold(QWidget* window)
        : window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~InputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu: break;
        default: return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!window_ || !widget || widget->window() != window_->window())
            return false;
        // An accepted override keeps the key from reaching the window's shortcuts as well.
        event->accept();
        return true;
    }

private:
    QPointer<QWidget> window_;
};

struct FileAdder::Run {
    Kind kind = Kind::Paths;
    QStringList paths; // the files that exist, in the order they are added
    QHash<QString, QString> bases; // the folder a file was found below, for the files of folders
    std::vector<Refusal> refused;
    int rowsBefore = 0;
    int next = 0; // the file whose probe result is taken next
    AddResult lastResult = AddResult::Skipped;
    QElapsedTimer clock;
    std::unique_ptr<InputHold> hold;
    std::unique_ptr<QProgressDialog> progress;
    bool cancelled = false;
    bool stepping = false;
    // Last: its thread reports into the members above until it has been joined.
    std::unique_ptr<BackgroundProber> prober;
};

FileAdder::~FileAdder() = default;

void FileAdder::AddOneFile()
{
    enqueue([this] { startOneFile(); });
}

void FileAdder::AddSeveralFiles()
{
    enqueue([this] { startSeveralFiles(); });
}

void FileAdder::AddFolder()
{
    enqueue([this] { startFolder(); });
}

void FileAdder::AddPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    enqueue([this, paths] { startPaths(paths); });
}

// ---- the add as a state machine -----------------------------------------------------------------

void FileAdder::enqueue(std::function<void()> start)
{
    waiting_.push_back(std::move(start));
    startWaiting();
}

void FileAdder::startWaiting()
{
    // A dialog of the add being started runs its own loop; whatever arrives meanwhile waits.
    if (busy_)
        return;
    while (!waiting_.empty() && !run_) {
        std::function<void()> start = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        start();
        busy_ = run_ != nullptr;
    }
}

void FileAdder::startOneFile()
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
    begin(Kind::OneFile, {chosen.first()}, parts_.files.rowCount());
}

void FileAdder::startSeveralFiles()
{
    if (!openCommand())
        return;
    QStringList chosen = runFileDialog(true);
    if (chosen.isEmpty())
        return;
    sortNaturally(chosen);
    begin(Kind::SeveralFiles, chosen, parts_.files.rowCount());
}

void FileAdder::startFolder()
{
    const int rowsBefore = parts_.files.rowCount();
    if (!openCommand())
        return;
    const QString folder = runFolderDialog();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList files = folderFiles(folder, subfolders_);
    QHash<QString, QString> bases;
    for (const QString& file : files)
        bases.insert(file, folder);
    begin(Kind::Folder, files, rowsBefore, std::move(bases));
}

void FileAdder::startPaths(const QStringList& paths)
{
    if (!openCommand())
        return;
    QStringList files;
    QHash<QString, QString> bases;
    for (const QString& path : paths) {
        if (pathIsDir(path)) {
            const QStringList below = folderFiles(path, subfolders_);
            for (const QString& file : below)
                bases.insert(file, path);
            files += below;
        } else {
            files << path;
        }
    }
    begin(Kind::Paths, files, parts_.files.rowCount(), std::move(bases));
}

void FileAdder::begin(Kind kind, const QStringList& given, int rowsBefore, QHash<QString, QString> bases)
{
    auto run = std::make_unique<Run>();
    run->kind = kind;
    run->bases = std::move(bases);
    run->rowsBefore = rowsBefore;
    run->clock.start();
    // A path that is not there (gone since it was chosen, mistyped on the command line) is told
    // about; the others are added all the same.
    for (const QString& path : given) {
        if (pathExists(path)) {
            run->paths << path;
        } else {
            logFramed(QStringLiteral("***File load error: %1: No such file or directory").arg(path));
            run->refused.push_back({path, MissingReason});
        }
    }
    if (parts_.dialogParent)
        run->hold = std::make_unique<InputHold>(parts_.dialogParent);
    std::vector<std::string> order;
    for (const QString& path : run->paths)
        order.push_back(pathStdBytes(path));
    run->prober = std::make_unique<BackgroundProber>(std::move(order), [this] { wakeUp(); });
    run_ = std::move(run);
    // Also ends an add with nothing left to probe, from the event loop like every other step.
    wakeUp();
}

void FileAdder::wakeUp()
{
    // Any thread. A wake-up for an add that has ended finds nothing to do.
    QMetaObject::invokeMethod(&wakeups_, [this] { step(); }, Qt::QueuedConnection);
}

void FileAdder::step()
{
    // A box shown while a file is added runs a loop of its own; a report arriving in it waits.
    if (!run_ || run_->stepping)
        return;
    Run& run = *run_;
    run.stepping = true;
    const int total = static_cast<int>(run.paths.size());
    while (run.next < total) {
        // Cancelling keeps what was added so far, as if the files had ended there.
        if (run.cancelled)
            return end(Outcome::Cancelled);
        std::optional<ProbeResult> probed = run.prober->take(static_cast<size_t>(run.next), 0);
        if (!probed) {
            run.stepping = false;
            return; // the prober reports again when it has the file
        }
        const QString& path = run.paths[run.next];
        ++run.next;
        addingBase_ = run.bases.value(path);
        run.lastResult = AddProbedFile(path, *probed);
        addingBase_.clear();
        if (run.lastResult == AddResult::Refused)
            return end(Outcome::Refused);
        if (run.lastResult == AddResult::Skipped)
            run.refused.push_back({path, failureReason(probed->error)});
        if (!run.progress && run.next < total && run.clock.elapsed() > ProgressDelayMs) {
            // Not modal: a modal box would turn the event loop inside setValue.
            run.progress = std::make_unique<QProgressDialog>(QStringLiteral("正在添加文件..."), QStringLiteral("取消"),
                                                             0, total, parts_.dialogParent);
            run.progress->setWindowTitle(QStringLiteral("添加文件"));
            run.progress->setWindowModality(Qt::NonModal);
            run.progress->setAutoReset(false);
            run.progress->setMinimumDuration(0);
            QObject::connect(run.progress.get(), &QProgressDialog::canceled, &wakeups_, [this] {
                if (run_)
                    run_->cancelled = true;
                wakeUp();
            });
            run.progress->show();
        }
        if (run.progress)
            run.progress->setValue(run.next);
    }
    end(run.cancelled ? Outcome::Cancelled : Outcome::Completed);
}

void FileAdder::end(Outcome outcome)
{
    // The prober is joined and the input released before any box of the report shows.
    const std::unique_ptr<Run> run = std::move(run_);
    run->prober.reset();
    run->progress.reset();
    run->hold.reset();
    if (outcome == Outcome::Cancelled)
        selectLastRow();
    const bool ranToEnd = outcome == Outcome::Completed;
    const int added = parts_.files.rowCount() - run->rowsBefore;
    switch (run->kind) {
    case Kind::OneFile:
        if (run->lastResult == AddResult::Added) {
            selectLastRow();
        } else if (run->lastResult == AddResult::Skipped && !run->paths.isEmpty()) {
            parts_.window.showInformation(
                QStringLiteral("无法添加文件 %1：它不是可以读取的视频或音频文件。").arg(run->paths.first()));
        }
        break;
    case Kind::SeveralFiles:
        if (ranToEnd)
            selectLastRow();
        reportRefused(added, run->refused);
        break;
    case Kind::Folder:
        if (!ranToEnd)
            break;
        selectLastRow();
        if (added <= 0)
            parts_.window.showInformation(QString::fromUtf8(NoFilesInFolderText));
        else
            reportRefused(added, run->refused);
        break;
    case Kind::Paths:
        if (!ranToEnd) {
            // Cancelled or the list is full: the files that failed before that still get told.
            reportRefused(added, run->refused);
            break;
        }
        selectLastRow();
        if (added <= 0 && run->refused.empty())
            parts_.window.showInformation(QString::fromUtf8(NoFilesInFolderText));
        else
            reportRefused(added, run->refused);
        break;
    }
    busy_ = false;
    startWaiting();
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
    job.baseFolder = pathStdBytes(addingBase_);
    job.durationUs = probed.durationUs;
    job.sizeBytes = probed.sizeBytes;
    job.settings = settings;
    if (deinterlace_)
        job.deinterlace = deinterlace_();
    if (tools_)
        job.tools = tools_();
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
