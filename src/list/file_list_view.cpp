#include "list/file_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <array>

namespace zemlo::list {

namespace {

struct ColumnSpec {
    const char* header;
    int width; // 0: hidden
};

// clang-format off
const std::array<ColumnSpec, ColumnCount> kColumns{{
    {"输入文件", 80}, {"视频时间", 70}, {"文件大小", 70}, {"输出文件", 80}, {"转换进度", 70},
    {"", 0}, {"当前时间", 80}, {"转换大小", 80}, {"视频序号", 0}, {"视频类别", 0},
    {"视频选项", 0}, {"视频编码", 0}, {"音频编码", 0}, {"声音频道", 0}, {"VideoTag", 0},
    {"FileExt", 0}, {"视频分辨率", 0}, {"视频比特率", 0}, {"视频帧率", 0}, {"音频比特率", 0},
    {"音频采样率", 0}, {"视频缩放", 0}, {"视频能否", 0}, {"TargetType", 0}, {"NormType", 0},
}};
// clang-format on

} // namespace

FileListView::FileListView(QWidget* parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(0);
}

void FileListView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    if (!model)
        return;
    QHeaderView* head = header();
    for (int column = 0; column < ColumnCount && column < model->columnCount(); ++column) {
        if (isHiddenColumn(column)) {
            // A hidden section has size 0 and offers no handle, so it cannot be dragged open.
            head->setSectionResizeMode(column, QHeaderView::Fixed);
            head->setSectionHidden(column, true);
        } else {
            head->setSectionResizeMode(column, QHeaderView::Interactive);
            head->resizeSection(column, kColumns[column].width);
        }
    }
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileListView::rowSelectionChanged);
    // A reset drops the selection without telling the selection model's listeners.
    connect(model, &QAbstractItemModel::modelReset, this, &FileListView::rowSelectionChanged);
}

QString FileListView::columnHeader(int column)
{
    if (column < 0 || column >= ColumnCount)
        return {};
    return QString::fromUtf8(kColumns[column].header);
}

int FileListView::designedColumnWidth(int column)
{
    if (column < 0 || column >= ColumnCount)
        return 0;
    return kColumns[column].width;
}

bool FileListView::isHiddenColumn(int column)
{
    return designedColumnWidth(column) == 0;
}

void FileListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        selectedRow() >= 0) {
        emit rowEntered(selectedRow());
        return;
    }
    QTreeView::keyPressEvent(event);
}

int FileListView::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

QStringList FileListView::rowTexts(int row) const
{
    QStringList texts;
    if (row < 0 || row >= rowCount())
        return texts;
    for (int column = 0; column < ColumnCount; ++column)
        texts << text(row, column);
    return texts;
}

QString FileListView::text(int row, int column) const
{
    if (!model() || row < 0 || row >= rowCount())
        return {};
    return model()->index(row, column).data().toString();
}

int FileListView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListView::selectRow(int row)
{
    if (!model() || row < 0 || row >= rowCount()) {
        clearSelection();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace zemlo::list
