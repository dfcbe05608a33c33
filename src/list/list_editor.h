#pragma once
// Editing the conversion list between runs: removing a row, clearing the list, moving a row,
// renaming a row's output file in place, and showing a selected row's settings (SelectRow).
//
// Every edit is made on the job list; the rows follow it. Removing a row also releases the option
// slot at its position; clearing frees them all.
//
// Threading: UI thread only.

#include "list/list_parts.h"

#include <QLineEdit>
#include <QObject>
#include <QPersistentModelIndex>

namespace zemlo::list {

// The in-place name editor: a borderless line over the output-file cell. Leaving it (Tab, a click
// elsewhere) commits; Enter does nothing of its own. Opening a menu is not leaving it.
class OutputNameEditor : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int Height = 14;
    explicit OutputNameEditor(QWidget* parent);

signals:
    void left();      // Enter, or the focus went elsewhere: the name typed counts
    void cancelled(); // Esc: the name stays as it was

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class ListEditor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SelectToRemoveText = "请先选择您需要删除的项目！";
    static constexpr const char* SelectToRenameText = "请先选中您需要重命名的项目！";
    static constexpr const char* NameWithSlashText = "文件名中不能含有“/”，请换一个名字！";

    ListEditor(const ListParts& parts, QObject* parent = nullptr);

    // Selection changes run SelectRow, a double-click opens the name editor, a click that leaves
    // no row selected stops the preview.
    void attach();

    void RemoveRow();
    void ClearList();
    void MoveRowUp();
    void MoveRowDown();
    // From the commands: without a selected row a message says what to do. From a double-click
    // (`fromCommand` false) it ends silently.
    void RenameOutputFile(bool fromCommand = true);
    // Commits the name editor as leaving it does; nothing when it is closed.
    void CommitRename();
    void CancelRename();
    void SelectRow();

    OutputNameEditor& nameEditor() { return *editor_; }
    bool isEditingName() const { return editing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SelectionHold;
    void moveSelected(int step);
    void selectAndShow(int row);
    void selectRowNow();

    ListParts parts_;
    OutputNameEditor* editor_;
    QPersistentModelIndex editedRow_;
    bool editing_ = false;
    int holdSelection_ = 0; // SelectRow waits while the list is being rearranged
};

} // namespace zemlo::list
