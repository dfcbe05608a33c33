/*
 * Turns list commands and view events into edits of the job list, and keeps the preset panel and
 * the preview on the selected row. Each rearrangement runs under a SelectionHold, so the selection
 * changes the view emits meanwhile never reach selectRowNow; selectAndShow then picks the row and
 * shows it once. Renaming places an OutputNameEditor over the output-file cell and remembers its
 * row by a persistent index. RemoveRow and moveSelected commit an open edit first, while ClearList
 * drops it.
 */
#include "list/list_editor.h"

#include "catalogue/preset_controller.h"
#include "catalogue/rules.h"
#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "list/list_window.h"
#include "list/slot_pool.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace zemlo::list {

OutputNameEditor::OutputNameEditor(QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("outputNameEditor"));
    setFrame(false);
    setFixedHeight(Height);
    // Stays hidden until RenameOutputFile sizes it over a cell and shows it.
    hide();
}

void OutputNameEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or another window taking the keyboard for a while does not end the edit.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // Any other loss of focus, such as Tab or a click elsewhere, ends the edit as a commit.
    emit left();
}

void OutputNameEditor::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter commit and Escape cancels; these three keys are consumed here, so the line
    // edit never acts on them, while every other key edits as usual.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: emit left(); return;
    case Qt::Key_Escape: emit cancelled(); return;
    default: QLineEdit::keyPressEvent(event);
    }
}

// Keeps SelectRow from running on the selection changes a rearrangement makes on its way.
class ListEditor::SelectionHold {
public:
    // Holds nest: each live hold adds one, and SelectRow acts only when the count is back at zero.
    explicit SelectionHold(ListEditor& editor) : editor_(editor) { ++editor_.holdSelection_; }
    ~SelectionHold() { --editor_.holdSelection_; }
    SelectionHold(const SelectionHold&) = delete;
    SelectionHold& operator=(const SelectionHold&) = delete;

private:
    ListEditor& editor_;
};

ListEditor::ListEditor(const ListParts& parts, QObject* parent)
    : QObject(parent)
    , parts_(parts)
    , editor_(new OutputNameEditor(parts.files.viewport()))
{
    // Both slots return at once when editing_ is false, so a signal that arrives after the edit
    // has ended changes nothing.
    connect(editor_, &OutputNameEditor::left, this, &ListEditor::CommitRename);
    connect(editor_, &OutputNameEditor::cancelled, this, &ListEditor::CancelRename);
}

void ListEditor::attach()
{
    FileListView& files = parts_.files;
    connect(&files, &FileListView::rowSelectionChanged, this, &ListEditor::SelectRow);
    connect(&files, &QAbstractItemView::doubleClicked, this, [this] { RenameOutputFile(false); });
    files.viewport()->installEventFilter(this);
}

bool ListEditor::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse release on the viewport that leaves no row selected stops the preview; the event is
    // then passed on, not swallowed.
    if (watched == parts_.files.viewport() && event->type() == QEvent::MouseButtonRelease &&
        parts_.files.selectedRow() < 0)
        parts_.window.stopPreview();
    return QObject::eventFilter(watched, event);
}

// ---- remove, clear, move --------------------------------------------------------------------------

void ListEditor::RemoveRow()
{
    FileListView& files = parts_.files;
    const int row = files.selectedRow();
    if (row < 0) {
        parts_.window.showInformation(QString::fromUtf8(SelectToRemoveText));
        return;
    }
    // An open rename is committed first, so it reaches its own row before that row can be removed.
    CommitRename();
    {
        SelectionHold hold(*this);
        // The view's selection signals during the removal are held back; the row to show is chosen
        // afterwards.
        parts_.jobs.remove(parts_.rows.jobAt(row));
    }
    const bool rowsRemain = files.rowCount() > 0;
    parts_.window.rowRemoved(rowsRemain);
    files.setFocus();
    if (rowsRemain) {
        // After a removal the first row is shown, whichever row was removed.
        selectAndShow(0);
        files.setFocus();
    } else {
        parts_.window.stopPreview();
        parts_.window.resetPreviewSlider();
    }
}

void ListEditor::ClearList()
{
    // The open rename is dropped rather than committed, since every row is about to go.
    editing_ = false;
    editor_->hide();
    editedRow_ = QPersistentModelIndex();
    {
        SelectionHold hold(*this);
        parts_.jobs.clear();
    }
    parts_.window.listCleared();
    parts_.window.stopPreview();
    parts_.window.resetPreviewSlider();
}

void ListEditor::MoveRowUp()
{
    moveSelected(-1);
}

void ListEditor::MoveRowDown()
{
    moveSelected(+1);
}

void ListEditor::moveSelected(int step)
{
    FileListView& files = parts_.files;
    const int row = files.selectedRow();
    // With row 0 and step -1 the target is -1, and with the last row and step +1 it equals
    // rowCount; both are refused, as is row -1 when nothing is selected.
    const int target = row + step;
    if (row < 0 || target < 0 || target >= files.rowCount())
        return;
    CommitRename();
    {
        SelectionHold hold(*this);
        // Painting is off for the whole move and turned back on before the hold ends.
        files.setUpdatesEnabled(false);
        parts_.jobs.move(parts_.rows.jobAt(row), target);
        files.setUpdatesEnabled(true);
    }
    selectAndShow(target);
    files.setFocus();
}

void ListEditor::selectAndShow(int row)
{
    {
        SelectionHold hold(*this);
        // The selection is set under a hold so the view's signal does not show the row, and
        // SelectRow then shows it exactly once.
        parts_.files.selectRow(row);
    }
    SelectRow();
}

// ---- showing a row --------------------------------------------------------------------------------

void ListEditor::SelectRow()
{
    if (holdSelection_ > 0)
        return;
    selectRowNow();
}

void ListEditor::selectRowNow()
{
    FileListView& files = parts_.files;
    const int row = files.selectedRow();
    // A job that find does not know for the row leaves the preset panel and the preview as they
    // are.
    const jobs::Job* job = parts_.jobs.find(parts_.rows.jobAt(row));
    if (!job)
        return;
    const QString source = QString::fromStdString(job->source);
    // The job's settings go to the preset panel first; then the preview slider is reset and the
    // source is opened in the preview.
    parts_.presets.Show(job->settings);
    parts_.window.resetPreviewSlider();
    parts_.window.setPreviewFileName(source);
    parts_.window.openPreviewFile();
}

// ---- renaming -------------------------------------------------------------------------------------

void ListEditor::RenameOutputFile(bool fromCommand)
{
    FileListView& files = parts_.files;
    const int row = files.selectedRow();
    if (row < 0) {
        if (fromCommand)
            parts_.window.showInformation(QString::fromUtf8(SelectToRenameText));
        return;
    }
    const QRect cell = files.visualRect(files.model()->index(row, ColOutputFile));
    // The left edge comes from the header section's viewport position and the top from the cell,
    // so the editor covers the cell in the scrolled view.
    editor_->setGeometry(files.header()->sectionViewportPosition(ColOutputFile), cell.top(),
                         files.columnWidth(ColOutputFile), OutputNameEditor::Height);
    const QString name = files.text(row, ColOutputFile);
    // dot > 0 keeps a name that starts with its only dot whole: "clip.mp4" shows "clip", while
    // ".mp4" shows ".mp4".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    editor_->setText(dot > 0 ? name.left(dot) : name);
    // The persistent index follows the row if it moves and turns invalid if the row is removed
    // before the commit.
    editedRow_ = QPersistentModelIndex(files.model()->index(row, 0));
    editing_ = true;
    editor_->show();
    editor_->raise();
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->selectAll();
}

void ListEditor::CancelRename()
{
    if (!editing_)
        return;
    editing_ = false;
    editedRow_ = QPersistentModelIndex();
    editor_->hide();
    parts_.files.setFocus();
}

void ListEditor::CommitRename()
{
    if (!editing_)
        return;
    editing_ = false; // hiding the editor moves the focus, which lands here again
    // The target and the text are read before hiding the editor and clearing editedRow_.
    const QPersistentModelIndex target = editedRow_;
    const QString text = editor_->text();
    editedRow_ = QPersistentModelIndex();
    editor_->hide();
    // The edit belongs to the row it was opened on, wherever that row is now; an emptied name or
    // a row removed meanwhile changes nothing.
    if (text.isEmpty() || !target.isValid())
        return;
    if (text.contains(QLatin1Char('/'))) {
        parts_.window.showInformation(QString::fromUtf8(NameWithSlashText));
        return;
    }
    // The row is the one the persistent index points to now, not the one the edit was opened on.
    const jobs::JobId id = parts_.rows.jobAt(target.row());
    const jobs::Job* job = parts_.jobs.find(id);
    if (!job)
        return;
    // The row's own preset names the extension; the user cannot change it.
    const std::string wanted = text.toStdString() + catalogue::PresetOutputExtension(job->settings.presetCode);
    // An unchanged name sends no rename to the job list.
    if (wanted == job->outputName)
        return;
    // Two rows writing one file would lose the first conversion, and an existing file is kept
    // unless the options say to overwrite.
    parts_.jobs.rename(id, jobs::FreeOutputName(parts_.jobs, *job, wanted, parts_.window.outputNames()), wanted);
}

} // namespace zemlo::list
