#include "list/file_list_view.h"

#include <QHeaderView>
#include <gtest/gtest.h>

using namespace zemlo::list;

TEST(FileListView, HasTheTwentyFiveColumnsWithOnlyTheProgressColumnsVisible)
{
    FileListView view;
    ASSERT_EQ(view.columnCount(), 25);
    const struct {
        int column;
        const char* header;
        int width; // 0: hidden
    } cases[] = {
        {0, "输入文件", 80},   {1, "视频时间", 70},   {2, "文件大小", 70},   {3, "输出文件", 80},
        {4, "转换进度", 70},   {5, "", 0},            {6, "当前时间", 80},   {7, "转换大小", 80},
        {8, "视频序号", 0},    {9, "视频类别", 0},    {10, "视频选项", 0},   {11, "视频编码", 0},
        {12, "音频编码", 0},   {13, "声音频道", 0},   {14, "VideoTag", 0},   {15, "FileExt", 0},
        {16, "视频分辨率", 0}, {17, "视频比特率", 0}, {18, "视频帧率", 0},   {19, "音频比特率", 0},
        {20, "音频采样率", 0}, {21, "视频缩放", 0},   {22, "视频能否", 0},   {23, "TargetType", 0},
        {24, "NormType", 0},
    };
    QHeaderView* header = view.header();
    for (const auto& c : cases) {
        EXPECT_EQ(view.headerItem()->text(c.column).toStdString(), c.header) << c.column;
        EXPECT_EQ(view.columnWidth(c.column), c.width) << c.column;
        if (c.width == 0) {
            // The user can neither see nor drag open a hidden column.
            EXPECT_TRUE(header->isSectionHidden(c.column)) << c.column;
            EXPECT_EQ(header->sectionResizeMode(c.column), QHeaderView::Fixed) << c.column;
        } else {
            EXPECT_FALSE(header->isSectionHidden(c.column)) << c.column;
        }
    }
}

TEST(FileListView, MovesAndRemovesRowsWithAllTheirCells)
{
    FileListView view;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        const int row = view.appendRow(QStringLiteral("/v/%1.avi").arg(name));
        view.setText(row, ColOutputFile, name + QStringLiteral(".mp4"));
        view.setText(row, ColNormType, QStringLiteral("PAL-") + name);
        view.setTaskNumber(row, row);
    }
    view.selectRow(0);
    view.moveRow(0, 2);
    EXPECT_EQ(view.text(2, ColInputFile), "/v/a.avi");
    EXPECT_EQ(view.text(2, ColOutputFile), "a.mp4");
    EXPECT_EQ(view.text(2, ColNormType), "PAL-a");
    EXPECT_EQ(view.taskNumber(2), 1);
    EXPECT_EQ(view.selectedRow(), 2);
    EXPECT_EQ(view.text(0, ColInputFile), "/v/b.avi");

    view.removeRow(0);
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.text(0, ColInputFile), "/v/c.avi");
    EXPECT_EQ(view.rowTexts(1).size(), ColumnCount);
    EXPECT_EQ(view.text(7, ColInputFile), QString()); // out of range reads empty

    view.clearRows();
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_EQ(view.selectedRow(), -1);
}

TEST(FileListView, ClosingATaskGapRenumbersOnlyTheLaterTasks)
{
    FileListView view;
    // Rows in a moved order: task numbers 3, 1, 4, 2.
    for (int task : {2, 0, 3, 1})
        view.setTaskNumber(view.appendRow(QStringLiteral("f")), task);
    view.removeRow(1); // held task number 1
    view.closeTaskNumberGap(0);
    EXPECT_EQ(view.taskNumber(0), 2);
    EXPECT_EQ(view.taskNumber(1), 3);
    EXPECT_EQ(view.taskNumber(2), 1);
    EXPECT_EQ(view.text(2, ColTaskNumber), "1");
}

TEST(FileListView, HoldsAtMostOneRowPerSlot)
{
    FileListView view;
    for (int i = 0; i < FileListView::MaxRows; ++i)
        ASSERT_EQ(view.appendRow(QString::number(i)), i);
    EXPECT_TRUE(view.isFull());
    EXPECT_EQ(view.appendRow(QStringLiteral("one too many")), -1);
    EXPECT_EQ(view.rowCount(), 501);
}
