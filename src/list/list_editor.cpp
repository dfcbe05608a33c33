#include "list/list_editor.h"

#include "catalogue/preset_controller.h"
#include "catalogue/rules.h"
#include "list/file_list_view.h"
#include "list/list_window.h"
#include "list/selected_row_view.h"
#include "list/slot_pool.h"
#include "list/task_links.h"
#include "media/ff_engine.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace zemlo::list {

OutputNameEditor::OutputNameEditor(QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("outputNameEditor"));
    setFrame(false);
    setFixedHeight(Height);
    hide();
}

void OutputNameEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A menu or another window taking the keyboard for a while does not end the edit.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    emit left();
}

// Keeps SelectRow from running on the selection changes a rearrangement makes on its way.
class ListEditor::SelectionHold {
public:
    explicit SelectionHold(ListEditor& editor) : editor_(editor) { ++editor_.holdSelection_; }
    ~SelectionHold() { --editor_.holdSelection_; }
    SelectionHold(const SelectionHold&) = delete;
    SelectionHold& operator=(const SelectionHold&) = delete;

private:
    ListEditor& editor_;
};

ListEditor::ListEditor(const ListParts& parts, const CatalogueLists& lists, QObject* parent)
    : QObject(parent)
    , parts_(parts)
    , lists_(lists)
    , editor_(new OutputNameEditor(parts.files.viewport()))
{
    connect(editor_, &OutputNameEditor::left, this, &ListEditor::CommitRename);
}

void ListEditor::attach()
{
    FileListView& files = parts_.files;
    connect(&files, &QTreeWidget::itemSelectionChanged, this, &ListEditor::SelectRow);
    connect(&files, &QTreeWidget::itemDoubleClicked, this, [this] { RenameOutputFile(false); });
    files.viewport()->installEventFilter(this);
}

bool ListEditor::eventFilter(QObject* watched, QEvent* event)
{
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
    CommitRename();
    {
        SelectionHold hold(*this);
        parts_.tasks.removeTaskOf(row);
        files.removeRow(row);
        parts_.slotPool.release(row);
    }
    const bool rowsRemain = files.rowCount() > 0;
    parts_.window.rowRemoved(rowsRemain);
    files.setFocus();
    if (rowsRemain) {
        selectAndShow(0);
        files.setFocus();
    } else {
        parts_.window.stopPreview();
        parts_.window.resetPreviewSlider();
    }
}

void ListEditor::ClearList()
{
    editing_ = false;
    editor_->hide();
    editedRow_ = QPersistentModelIndex();
    parts_.engine.ClearTasks();
    parts_.tasks.clear();
    {
        SelectionHold hold(*this);
        parts_.files.clearRows();
    }
    parts_.window.listCleared();
    parts_.slotPool.ResetTaskSlots();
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
    const int target = row + step;
    if (row < 0 || target < 0 || target >= files.rowCount())
        return;
    CommitRename();
    {
        SelectionHold hold(*this);
        files.setUpdatesEnabled(false);
        // The row's item moves whole, so its task link and every column go with it.
        files.moveRow(row, target);
        files.setUpdatesEnabled(true);
    }
    selectAndShow(target);
    files.setFocus();
}

void ListEditor::selectAndShow(int row)
{
    {
        SelectionHold hold(*this);
        parts_.files.selectRow(row);
    }
    SelectRow();
}

// ---- showing a row --------------------------------------------------------------------------------

void ListEditor::SelectRow()
{
    if (holdSelection_ > 0)
        return;
    // A row whose columns cannot be read leaves the lists and the preview as they are.
    try {
        selectRowNow();
    } catch (...) {
    }
}

void ListEditor::selectRowNow()
{
    FileListView& files = parts_.files;
    const int row = files.selectedRow();
    if (row < 0)
        return;
    const auto position = catalogue::DecodeRowPresetKey(files.text(row, ColPresetKey).toStdString());
    if (!position)
        return;
    const QString indexes = files.text(row, ColOptionIndexes);
    std::array<int, catalogue::kOptionKindCount> chosen{};
    for (const catalogue::OptionKind kind : catalogue::kAllOptionKinds) {
        bool ok = false;
        const int index = indexes.mid(catalogue::OptionIndexOffset(kind), 2).toInt(&ok);
        if (!ok)
            return;
        chosen[static_cast<size_t>(kind)] = index;
    }
    // Each selection runs the catalogue's change handling, which rewrites the row's settings.
    SelectedRowView::RestoringGuard restoring(parts_.selectedRow);
    lists_.category.setSelectedIndex(position->categoryIndex);
    lists_.preset.setSelectedIndex(position->presetIndex);
    for (const catalogue::OptionKind kind : catalogue::kAllOptionKinds)
        lists_.options[static_cast<size_t>(kind)]->setCurrentIndex(chosen[static_cast<size_t>(kind)]);

    parts_.window.resetPreviewSlider();
    // The handlers above may have moved the selection on; preview the row chosen here.
    parts_.window.setPreviewFileName(files.text(row, ColInputFile));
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
    QTreeWidgetItem* item = files.topLevelItem(row);
    const QRect cell = files.visualItemRect(item);
    editor_->setGeometry(files.header()->sectionViewportPosition(ColOutputFile), cell.top(),
                         files.columnWidth(ColOutputFile), OutputNameEditor::Height);
    const QString name = files.text(row, ColOutputFile);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    editor_->setText(dot > 0 ? name.left(dot) : name);
    editedRow_ = QPersistentModelIndex(files.model()->index(row, 0));
    editing_ = true;
    editor_->show();
    editor_->raise();
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->selectAll();
}

void ListEditor::CommitRename()
{
    if (!editing_)
        return;
    editing_ = false; // hiding the editor moves the focus, which lands here again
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
    const int row = target.row();
    const QString ext = outputExtension(row);
    const QString current = parts_.files.text(row, ColOutputFile);
    if (text + ext == current)
        return;
    parts_.files.setText(row, ColOutputFile, uniqueOutputName(row, text, ext));
}

QString ListEditor::outputExtension(int row) const
{
    // The row's own preset names the extension; the user cannot change it.
    std::string title;
    if (const auto position = catalogue::DecodeRowPresetKey(parts_.files.text(row, ColPresetKey).toStdString())) {
        const auto presets = catalogue::presetsOfCategory(position->categoryIndex);
        if (position->presetIndex >= 0 && static_cast<size_t>(position->presetIndex) < presets.size())
            title = presets[static_cast<size_t>(position->presetIndex)].title;
    }
    if (title.empty() && lists_.preset.selectedIndex() >= 0)
        title = lists_.preset.item(lists_.preset.selectedIndex()).title;
    return QString::fromStdString(catalogue::PresetTitleExtension(title));
}

QString ListEditor::uniqueOutputName(int row, const QString& base, const QString& ext) const
{
    // Two rows writing one file would lose the first conversion, and an existing file is kept
    // unless the options say to overwrite: the same "_1", "_2", ... rule as for added files.
    const QString folder = QString::fromStdString(lists_.output.outputFolder());
    const bool overwrite = lists_.output.overwriteOutputFiles();
    const auto taken = [&](const QString& name) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
        return (!overwrite && QFileInfo::exists(path)) || isOutputPathOfRow(parts_.files, folder, path, row);
    };
    QString name = base + ext;
    for (int n = 1; taken(name); ++n)
        name = base + QLatin1Char('_') + QString::number(n) + ext;
    return name;
}

} // namespace zemlo::list
