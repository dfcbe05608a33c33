/*
 * Keeps rows_, indexed by engine task, holding the id stored in each owning row's item under
 * IdRole, so a row can be matched to its task after rows move. sync rebuilds the vector whenever
 * the engine's task count differs from its size, pairing task k with row k only when the counts
 * match the rows. removeTaskOf removes the engine task, drops its entry and rewrites the task
 * number of every row still linked.
 */
#include "list/task_links.h"

#include "list/file_list_view.h"
#include "media/ff_engine.h"

#include <QTreeWidgetItem>

namespace zemlo::list {

namespace {
constexpr int IdRole = Qt::UserRole + 1;
}

TaskLinks::TaskLinks(FileListView& files, media::TFFEngine& engine)
    : files_(files)
    , engine_(engine)
{
}

void TaskLinks::sync()
{
    const int tasks = engine_.TaskCount();
    if (tasks == size())
        return;
    rows_.clear();
    // Example: 5 tasks and 5 rows link task 2 to row 2's id; 5 tasks and 4 rows leave all five
    // entries 0.
    const bool rebuiltFromRows = tasks == files_.rowCount();
    for (int task = 0; task < tasks; ++task)
        rows_.push_back(rebuiltFromRows ? idOf(task) : 0);
}

qint64 TaskLinks::idOf(int row)
{
    QTreeWidgetItem* item = files_.topLevelItem(row);
    if (!item)
        return 0;
    qint64 id = item->data(ColInputFile, IdRole).toLongLong();
    // Ids are handed out lazily from nextId_, starting at 1, so 0 in an item means it has none
    // yet.
    if (id == 0) {
        id = nextId_++;
        item->setData(ColInputFile, IdRole, id);
    }
    return id;
}

int TaskLinks::rowOf(qint64 id) const
{
    if (id == 0)
        return -1;
    for (int row = 0; row < files_.rowCount(); ++row) {
        if (files_.topLevelItem(row)->data(ColInputFile, IdRole).toLongLong() == id)
            return row;
    }
    return -1;
}

void TaskLinks::append(int row, int taskIndex)
{
    if (taskIndex < 0)
        return;
    if (taskIndex >= size())
        rows_.resize(static_cast<size_t>(taskIndex) + 1);
    rows_[static_cast<size_t>(taskIndex)] = idOf(row);
}

int TaskLinks::taskOf(int row) const
{
    const int none = -1;
    if (row < 0 || row >= files_.rowCount())
        return none;
    const qint64 id = files_.topLevelItem(row)->data(ColInputFile, IdRole).toLongLong();
    for (size_t task = 0; id != 0 && task < rows_.size(); ++task) {
        if (rows_[task] == id)
            return static_cast<int>(task);
    }
    return none;
}

int TaskLinks::removeTaskOf(int row)
{
    sync();
    const int task = taskOf(row);
    if (task < 0)
        return -1;
    if (!engine_.RemoveTask(task))
        return -1;
    rows_.erase(rows_.begin() + task);
    renumber();
    return task;
}

void TaskLinks::renumber()
{
    for (size_t task = 0; task < rows_.size(); ++task) {
        if (const int row = rowOf(rows_[task]); row >= 0)
            files_.setTaskNumber(row, static_cast<int>(task));
    }
}

} // namespace zemlo::list
