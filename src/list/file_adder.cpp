#include "list/file_adder.h"

#include "catalogue/output_options.h"
#include "catalogue/preset_controller.h"
#include "list/file_list_view.h"
#include "list/folder_files.h"
#include "list/list_window.h"
#include "list/open_dialog_filter.h"
#include "list/selected_row_view.h"
#include "list/slot_pool.h"
#include "list/task_links.h"
#include "list/text_formats.h"
#include "media/ff_engine.h"

#include <QCoreApplication>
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

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QString fileNamePart(const std::string& path)
{
    return QFileInfo(fromStd(path)).fileName();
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
    parts_.presets.ResetCurrentSettings();
    if (parts_.engine.AVLibLoaded() || parts_.engine.LoadAVLib())
        return true;
    parts_.log.appendPlainText(fromStd(parts_.engine.LastErrMsg()));
    return false;
}

void FileAdder::AddOneFile()
{
    if (!openCommand())
        return;
    const QStringList chosen = runFileDialog(false);
    if (chosen.isEmpty() || !QFileInfo::exists(chosen.first()))
        return;
    if (AddProbedFile(chosen.first()) == AddResult::Added)
        selectLastRow();
}

void FileAdder::AddSeveralFiles()
{
    if (!openCommand())
        return;
    const QStringList chosen = runFileDialog(true);
    if (chosen.isEmpty() || !QFileInfo::exists(chosen.first()))
        return;
    if (addInReverse(chosen))
        selectLastRow();
}

void FileAdder::AddFolder()
{
    const int rowsBefore = parts_.files.rowCount();
    if (!openCommand())
        return;
    const QString folder = runFolderDialog();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList paths = GetFilenames(folder, QStringLiteral("*.*")).value_or(QStringList());
    if (!addInReverse(paths))
        return;
    selectLastRow();
    if (parts_.files.rowCount() <= rowsBefore)
        parts_.window.showInformation(QString::fromUtf8(NoFilesInFolderText));
}

bool FileAdder::addInReverse(const QStringList& paths)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    const int total = static_cast<int>(paths.size());
    for (int i = total - 1; i >= 0; --i) {
        // Cancelling keeps what was added so far, as if the files had ended there.
        if (progress && progress->wasCanceled()) {
            selectLastRow();
            return false;
        }
        if (!QFileInfo::exists(paths[i]))
            return false;
        if (AddProbedFile(paths[i]) == AddResult::Refused)
            return false;
        const int done = total - i;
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

bool FileAdder::slotAvailable() const
{
    for (int i = 0; i < SlotPool::Capacity; ++i) {
        const std::string& marker = parts_.slotPool.marker(i);
        if (marker == SlotPool::FreeMarker || marker == SlotPool::DeletedMarker)
            return true;
    }
    return false;
}

bool FileAdder::claimSlot(const media::TInputOptions& input, const media::TOutputOptions& output)
{
    SlotPool& pool = parts_.slotPool;
    if (pool.claim(input, output) >= 0)
        return true;
    // Released slots wait for the list to be cleared; when every free one has been used, reuse
    // them rather than refuse files to a list that has room.
    for (int i = 0; i < SlotPool::Capacity; ++i) {
        if (pool.marker(i) != SlotPool::DeletedMarker)
            continue;
        pool.IO1[i] = input;
        pool.OO1[i] = output;
        pool.OO1[i].AudioLanguage = SlotPool::FullMarker;
        return true;
    }
    return false;
}

AddResult FileAdder::AddProbedFile(const QString& path)
{
    const std::string source = path.toStdString();
    // Pipes and devices could block the prober forever.
    if (!QFileInfo(path).isFile()) {
        logFramed(QStringLiteral("***File load error: ") + QStringLiteral("Cannot open \"%1\": it is not a file.").arg(path));
        return AddResult::Skipped;
    }
    if (!prober_.LoadFile(source)) {
        logFramed(QStringLiteral("***File load error: ") + fromStd(prober_.LastErrMsg()));
        return AddResult::Skipped;
    }
    FileListView& files = parts_.files;
    if (files.isFull()) {
        logFramed(QStringLiteral("***Cannot do convert, error: ") +
                  QStringLiteral("The list holds %1 files, as many as it can.").arg(files.rowCount()));
        return AddResult::Refused;
    }
    if (!slotAvailable()) {
        logFramed(QStringLiteral("***Cannot do convert, error: ") +
                  QStringLiteral("No option slot is free; clearing the list frees them all."));
        return AddResult::Refused;
    }

    catalogue::PresetController& presets = parts_.presets;
    media::TFFEngine& engine = parts_.engine;
    presets.settings().Video_AddFileName = source;

    media::TInputOptions input;
    parts_.tasks.sync();
    const int task = engine.AddTask(source, input);
    if (task < 0) {
        logFramed(QStringLiteral("***File open error: ") + fromStd(engine.LastErrMsg()));
        return AddResult::Refused;
    }
    input.FileName = source;
    parts_.log.appendPlainText(QString());
    parts_.log.appendPlainText(fromStd(prober_.FileInfoText()).trimmed());
    parts_.window.setPreviewFileName(path);

    media::TOutputOptions output;
    std::string error;
    {
        // The new file's settings are composed here; the selected row keeps its own.
        SelectedRowView::AddingGuard adding(parts_.selectedRow);
        try {
            presets.ApplyPresetData();
            presets.ReadOptionChoices();
            output = catalogue::BuildOutputOptions(presets.settings());
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    const std::string outputPath = presets.settings().Video_OutPutFileName;
    if (error.empty() && !engine.SetOutputFile(task, outputPath, output))
        error = engine.LastErrMsg();
    if (!error.empty()) {
        engine.RemoveTask(task);
        logFramed(QStringLiteral("***Cannot do convert, error: ") + fromStd(error));
        return AddResult::Refused;
    }
    if (output.FileName.empty())
        output.FileName = outputPath;

    parts_.window.fileAdded();
    const int row = files.appendRow(path);
    const catalogue::CurrentSettings& s = presets.settings();
    const auto number = [](int value) { return QString::number(value); };
    files.setText(row, ColDuration, durationText(prober_.StreamInfo().Duration));
    files.setText(row, ColSize, sizeText(prober_.FileSize()));
    files.setText(row, ColOutputFile, fileNamePart(output.FileName));
    files.setTaskNumber(row, task);
    files.setText(row, ColPresetKey, number(presets.RowPresetKey()));
    files.setText(row, ColOptionIndexes, fromStd(presets.OptionIndexString()));
    files.setText(row, ColVideoCodec, fromStd(output.VideoCodec));
    files.setText(row, ColAudioCodec, fromStd(output.AudioCodec));
    files.setText(row, ColAudioChannels, number(output.AudioChannels));
    files.setText(row, ColVideoTag, fromStd(output.VideoTag));
    files.setText(row, ColFileExt, fromStd(output.FileExt));
    files.setText(row, ColFrameSize, fromStd(output.FrameSize));
    files.setText(row, ColVideoBitrate, number(output.VideoBitrate));
    files.setText(row, ColFrameRate, fromStd(output.FrameRate));
    files.setText(row, ColAudioBitrate, number(output.AudioBitrate));
    files.setText(row, ColSampleRate, number(output.AudioSampleRate));
    files.setText(row, ColAspectRatio, fromStd(output.FrameAspectRatio));
    files.setText(row, ColNoVideo, s.Video_DisableVideo ? QStringLiteral("True") : QStringLiteral("False"));
    files.setText(row, ColTargetType, fromStd(s.Video_TargetType));
    files.setText(row, ColNormType, fromStd(s.Video_NormType));
    parts_.tasks.append(row, task);
    files.setFocus();

    claimSlot(input, output); // a slot was checked for above
    logFramed(QStringLiteral("***Can do convert."));
    return AddResult::Added;
}

} // namespace zemlo::list
