#include "list/file_list_view.h"

#include <QHeaderView>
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
    : QTreeWidget(parent)
{
    setColumnCount(ColumnCount);
    QStringList headers;
    for (const auto& column : kColumns)
        headers << QString::fromUtf8(column.header);
    setHeaderLabels(headers);

    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsMovable(false);
    head->setMinimumSectionSize(0);
    for (int column = 0; column < ColumnCount; ++column) {
        if (isHiddenColumn(column)) {
            // A hidden section has size 0 and offers no handle, so it cannot be dragged open.
            head->setSectionResizeMode(column, QHeaderView::Fixed);
            head->setSectionHidden(column, true);
        } else {
            head->setSectionResizeMode(column, QHeaderView::Interactive);
            head->resizeSection(column, kColumns[column].width);
        }
    }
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

int FileListView::appendRow(const QString& inputFile)
{
    if (isFull())
        return -1;
    auto* item = new QTreeWidgetItem(this);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setText(ColInputFile, inputFile);
    return indexOfTopLevelItem(item);
}

QStringList FileListView::rowTexts(int row) const
{
    QStringList texts;
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return texts;
    for (int column = 0; column < ColumnCount; ++column)
        texts << item->text(column);
    return texts;
}

void FileListView::setRowTexts(int row, const QStringList& texts)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    for (int column = 0; column < ColumnCount; ++column)
        item->setText(column, column < texts.size() ? texts[column] : QString());
}

QString FileListView::text(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void FileListView::setText(int row, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(row); item && column >= 0 && column < ColumnCount)
        item->setText(column, text);
}

void FileListView::removeRow(int row)
{
    delete takeTopLevelItem(row);
}

void FileListView::clearRows()
{
    clear();
}

void FileListView::moveRow(int from, int to)
{
    const int count = rowCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    const bool wasSelected = selectedRow() == from;
    QTreeWidgetItem* item = takeTopLevelItem(from);
    insertTopLevelItem(to, item);
    if (wasSelected)
        selectRow(to);
}

int FileListView::selectedRow() const
{
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : indexOfTopLevelItem(items.first());
}

void FileListView::selectRow(int row)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) {
        clearSelection();
        return;
    }
    setCurrentItem(item);
    item->setSelected(true);
}

int FileListView::taskNumber(int row) const
{
    bool ok = false;
    const int number = text(row, ColTaskNumber).toInt(&ok);
    return ok ? number : 0;
}

void FileListView::setTaskNumber(int row, int taskIndex)
{
    setText(row, ColTaskNumber, QString::number(taskIndex + 1));
}

void FileListView::closeTaskNumberGap(int removedTaskIndex)
{
    const int removedNumber = removedTaskIndex + 1;
    for (int row = 0; row < rowCount(); ++row) {
        const int number = taskNumber(row);
        if (number > removedNumber)
            setText(row, ColTaskNumber, QString::number(number - 1));
    }
}

} // namespace zemlo::list
