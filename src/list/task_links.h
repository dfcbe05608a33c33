#pragma once
// Which engine task belongs to which list row between runs.
//
// Column 8 of a row holds its task number, but the engine's task list is also rebuilt by the start
// of a batch and emptied when the batch ends, while rows keep their numbers. Removing a row must
// remove that row's own task and no other, so the rows owning the engine's tasks are remembered
// here, in task order, and checked against the engine's task count before every use.
//
// Threading: UI thread only.

#include <QtGlobal>
#include <vector>

namespace zemlo::media {
class TFFEngine;
}

namespace zemlo::list {

class FileListView;

class TaskLinks {
public:
    TaskLinks(FileListView& files, media::TFFEngine& engine);

    // Brings the links in line with the engine when its task list was changed elsewhere: as many
    // tasks as rows means the start pass made task k of row k; any other count cannot be matched
    // and no row is taken to own any of those tasks.
    void sync();

    // Engine task `taskIndex`, just added, belongs to `row`.
    void append(int row, int taskIndex);
    // The engine task of `row`, or -1 when the row owns none.
    int taskOf(int row) const;
    // Removes the row's own task from the engine, if it has one, renumbers the rows owning later
    // tasks and returns the removed index (-1: none). The row itself is left in the list.
    int removeTaskOf(int row);
    // The engine's task list was emptied.
    void clear() { rows_.clear(); }

    int size() const { return static_cast<int>(rows_.size()); }

private:
    void renumber();
    // Rows are known by an id kept in their item, which moves with the row.
    qint64 idOf(int row);
    int rowOf(qint64 id) const;

    FileListView& files_;
    media::TFFEngine& engine_;
    std::vector<qint64> rows_; // index = engine task index; 0: the task of no row
    qint64 nextId_ = 1;
};

} // namespace zemlo::list
