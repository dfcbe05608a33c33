/*
 * Keeps a working copy of picture and sound tools in shown_, shows it in the five controls, and
 * writes it to the selected row's job whenever the user picks something. Selecting a row loads
 * that job's tools into shown_ and rebuilds the 字幕烧录 list from that job. Each handler edits shown_
 * and then calls store, which writes only when a row is selected. Without a selection shown_ still
 * changes, and shown() hands it to the next added file with the subtitle choice cleared.
 */
#include "list/row_tools_chooser.h"

#include "jobs/job_list.h"
#include "list/file_list_view.h"
#include "list/job_rows.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QVariant>
#include <algorithm>
#include <iterator>

namespace zemlo::list {

namespace {

// The labels arrive as string_view, so they are read as UTF-8 using the view's own length; no
// terminating NUL is needed.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// Item data of the 字幕烧录 list: a stream number, a file path, or the question for a file.
constexpr int kNoBurn = -1;
// Both markers are negative, so they never clash with stream numbers 0 and up. File entries carry
// a QString instead of an int.
constexpr int kAskFile = -2;

std::string askWithDialog(const std::string& source)
{
    // The dialog opens in the source's folder. Cancelling it gives an empty string, which
    // burnChosen treats as no file chosen.
    const QString folder = QFileInfo(QString::fromStdString(source)).absolutePath();
    const QString file = QFileDialog::getOpenFileName(nullptr, QStringLiteral("选择字幕文件"), folder,
                                                      QStringLiteral("字幕文件 (*.srt *.ass *.ssa)"));
    return file.toStdString();
}

} // namespace

RowToolsChooser::RowToolsChooser(RowToolControls controls, jobs::JobList& jobs, JobRows& rows, FileListView& files,
                                 QObject* parent)
    : QObject(parent)
    , c_(controls)
    , jobs_(jobs)
    , rows_(rows)
    , askFile_(&askWithDialog)
{
    // cropChosen maps index 0 to None, index 1 to Auto and any other index to Manual, and
    // showSelectedRow uses the CropMode value as the index, so this item order has to match the
    // enum.
    c_.crop.clear();
    for (const char* label : {"无", "自动去黑边", "手动"})
        c_.crop.addItem(QString::fromUtf8(label));
    c_.cropEdges.setPlaceholderText(QStringLiteral("上:下:左:右"));
    c_.cropEdges.setEnabled(false);
    c_.denoise.clear();
    // Item n is kDenoiseLevels[n]; denoiseChosen reads the level back by that index, and
    // showSelectedRow selects it by the enum value.
    for (const jobs::DenoiseLevel level : jobs::kDenoiseLevels)
        c_.denoise.addItem(text(jobs::DenoiseLabel(level)));
    c_.loudness.clear();
    // Each item's data is its LUFS target, with 0 meaning off. loudnessChosen reads it back, and
    // showSelectedRow finds the item with findData.
    c_.loudness.addItem(text(jobs::LoudnessLabel(0)), 0);
    for (const int lufs : jobs::kLoudnessTargets)
        c_.loudness.addItem(text(jobs::LoudnessLabel(lufs)), lufs);
    fillBurnList(nullptr);
    // activated: only the user's own choices, never the lists following the selection.
    connect(&c_.crop, &QComboBox::activated, this, &RowToolsChooser::cropChosen);
    connect(&c_.cropEdges, &QLineEdit::editingFinished, this, &RowToolsChooser::cropEdgesEdited);
    connect(&c_.denoise, &QComboBox::activated, this, &RowToolsChooser::denoiseChosen);
    connect(&c_.burn, &QComboBox::activated, this, &RowToolsChooser::burnChosen);
    connect(&c_.loudness, &QComboBox::activated, this, &RowToolsChooser::loudnessChosen);
    connect(&files, &FileListView::rowSelectionChanged, this, &RowToolsChooser::showSelectedRow);
}

// The subtitle choice names one source's file or stream, so it is not carried over to another
// file.
jobs::PictureSoundTools RowToolsChooser::shown() const
{
    jobs::PictureSoundTools tools = shown_;
    tools.burn = {};
    return tools;
}

void RowToolsChooser::store()
{
    // With no selected row nothing is written, and the change stays in shown_ only.
    if (const jobs::JobId id = rows_.selectedJob())
        jobs_.setTools(id, shown_);
}

void RowToolsChooser::cropChosen(int index)
{
    if (index == 0)
        shown_.crop = jobs::CropMode::None;
    else if (index == 1)
        shown_.crop = jobs::CropMode::Auto;
    else
        shown_.crop = jobs::CropMode::Manual;
    c_.cropEdges.setEnabled(shown_.crop == jobs::CropMode::Manual);
    // In manual mode the field shows the current edges and takes focus. In other modes the edges
    // are reset, so a later switch to manual starts from empty edges.
    if (shown_.crop == jobs::CropMode::Manual) {
        c_.cropEdges.setText(QString::fromStdString(jobs::CropWord(shown_)));
        c_.cropEdges.setFocus();
    } else {
        shown_.cropEdges = {};
        c_.cropEdges.clear();
    }
    store();
}

void RowToolsChooser::cropEdgesEdited()
{
    if (shown_.crop != jobs::CropMode::Manual)
        return;
    jobs::PictureSoundTools edited = shown_;
    // The parse works on a copy, so a bad entry leaves shown_ untouched. A result that comes back
    // as Auto is refused as well.
    if (!jobs::SetCropFromWord(edited, c_.cropEdges.text().trimmed().toStdString()) ||
        edited.crop == jobs::CropMode::Auto) {
        // Not four whole numbers: the row keeps what it had.
        c_.cropEdges.setText(QString::fromStdString(jobs::CropWord(shown_)));
        return;
    }
    edited.crop = jobs::CropMode::Manual; // 0:0:0:0 stays a manual crop of nothing until changed
    shown_ = edited;
    store();
}

void RowToolsChooser::denoiseChosen(int index)
{
    // An index outside the table, such as -1, is ignored.
    if (index < 0 || index >= static_cast<int>(std::size(jobs::kDenoiseLevels)))
        return;
    shown_.denoise = jobs::kDenoiseLevels[index];
    store();
}

void RowToolsChooser::loudnessChosen(int index)
{
    // An index with no item gives an invalid QVariant, whose toInt() is 0, which means off.
    shown_.loudnessLufs = c_.loudness.itemData(index).toInt();
    store();
}

void RowToolsChooser::burnChosen(int index)
{
    const QVariant data = c_.burn.itemData(index);
    const jobs::Job* job = jobs_.find(rows_.selectedJob());
    // The type of the item data decides the case: a QString is a file path, and an int is
    // kAskFile, kNoBurn or a stream number.
    if (data.typeId() == QMetaType::QString) {
        shown_.burn = {-1, data.toString().toStdString()};
    } else if (data.toInt() == kAskFile) {
        // With no selected job no dialog opens. An empty answer leaves the previous subtitle
        // choice in place, and that choice is stored again unchanged.
        const std::string file = job ? askFile_(job->source) : std::string();
        if (!file.empty())
            shown_.burn = {-1, file};
    } else if (data.toInt() == kNoBurn) {
        shown_.burn = {};
    } else {
        shown_.burn = {data.toInt(), {}};
    }
    store();
    // The list is rebuilt from the stored job, so a file picked in the dialog appears as its own
    // entry and becomes current, instead of the question item staying current.
    fillBurnList(jobs_.find(rows_.selectedJob()));
}

void RowToolsChooser::fillBurnList(const jobs::Job* job)
{
    c_.burn.clear();
    c_.burn.addItem(QStringLiteral("无"), kNoBurn);
    if (!job) {
        c_.burn.setCurrentIndex(0);
        return;
    }
    // If the job's chosen file is not among the files beside the source, it is added to the list
    // so it can still be shown as current.
    std::vector<std::string> files = jobs::SiblingSubtitleFiles(job->source);
    if (!job->tools.burn.file.empty() &&
        std::find(files.begin(), files.end(), job->tools.burn.file) == files.end())
        files.push_back(job->tools.burn.file);
    int current = 0;
    for (const std::string& file : files) {
        c_.burn.addItem(QStringLiteral("字幕文件：") + QFileInfo(QString::fromStdString(file)).fileName(),
                        QString::fromStdString(file));
        if (file == job->tools.burn.file)
            current = c_.burn.count() - 1;
    }
    // The list offers at least kOfferedStreams streams, and more when the stored stream is higher.
    // For example, a stored stream of 4 gives entries 0 to 4.
    const int streams = std::max(kOfferedStreams, job->tools.burn.stream + 1);
    for (int n = 0; n < streams; ++n) {
        c_.burn.addItem(QStringLiteral("内嵌字幕流 %1").arg(n), n);
        // A stream counts as current only when no file is chosen, because a file choice stores a
        // stream of -1.
        if (job->tools.burn.file.empty() && job->tools.burn.stream == n)
            current = c_.burn.count() - 1;
    }
    c_.burn.addItem(QStringLiteral("选择字幕文件…"), kAskFile);
    // When nothing matched, index 0, which is 无, stays current.
    c_.burn.setCurrentIndex(current);
}

void RowToolsChooser::showSelectedRow()
{
    const jobs::Job* job = jobs_.find(rows_.selectedJob());
    // With no selected job the controls keep showing what they had.
    if (!job)
        return;
    shown_ = job->tools;
    c_.crop.setCurrentIndex(static_cast<int>(shown_.crop));
    c_.cropEdges.setEnabled(shown_.crop == jobs::CropMode::Manual);
    c_.cropEdges.setText(shown_.crop == jobs::CropMode::Manual ? QString::fromStdString(jobs::CropWord(shown_))
                                                               : QString());
    c_.denoise.setCurrentIndex(static_cast<int>(shown_.denoise));
    // A target that has no item in the list falls back to index 0, which is off.
    c_.loudness.setCurrentIndex(std::max(0, c_.loudness.findData(shown_.loudnessLufs)));
    fillBurnList(job);
}

} // namespace zemlo::list
