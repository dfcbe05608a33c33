#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "jobs/job_list.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zemlo::list;
using zemlo::jobs::Job;
using zemlo::jobs::JobList;

namespace {

// A list shown in a view, as the window has it.
struct ShownList {
    JobList jobs;
    FileListView view;
    JobRows rows{jobs, view};

    zemlo::jobs::JobId add(const QString& name)
    {
        Job job;
        job.source = QStringLiteral("/v/%1.avi").arg(name).toStdString();
        job.outputName = (name + QStringLiteral(".mp4")).toStdString();
        job.settings.presetCode = name == QStringLiteral("b") ? 2504 : 100;
        return jobs.add(job);
    }
};

} // namespace

TEST(FileListView, HasItsColumnsWithOnlyTheProgressAndEstimateColumnsVisible)
{
    ShownList list;
    FileListView& view = list.view;
    ASSERT_EQ(view.model()->columnCount(), 26);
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
        {24, "NormType", 0},   {25, "预计大小", 80},
    };
    QHeaderView* header = view.header();
    for (const auto& c : cases) {
        EXPECT_EQ(view.model()->headerData(c.column, Qt::Horizontal).toString().toStdString(), c.header) << c.column;
        if (c.width == 0)
            EXPECT_EQ(view.columnWidth(c.column), 0) << c.column;
        else // fitted to its header and content
            EXPECT_GE(view.columnWidth(c.column), view.fontMetrics().horizontalAdvance(QString::fromUtf8(c.header)))
                << c.column;
        if (c.width == 0) {
            // The user can neither see nor drag open a hidden column.
            EXPECT_TRUE(header->isSectionHidden(c.column)) << c.column;
            EXPECT_EQ(header->sectionResizeMode(c.column), QHeaderView::Fixed) << c.column;
        } else {
            EXPECT_FALSE(header->isSectionHidden(c.column)) << c.column;
        }
    }
}

// The view follows the job list: moves and removals carry every cell and the job id along, the
// position column renumbers, and the selection stays on the row the user chose.
TEST(FileListView, FollowsMovesRemovalsAndClearingOfTheJobList)
{
    ShownList list;
    FileListView& view = list.view;
    const auto a = list.add(QStringLiteral("a"));
    const auto b = list.add(QStringLiteral("b"));
    list.add(QStringLiteral("c"));
    const QStringList aCells = view.rowTexts(0);
    ASSERT_EQ(aCells.size(), ColumnCount);
    EXPECT_EQ(view.text(1, ColNormType), "PAL"); // b's DVD - PAL preset

    view.selectRow(0);
    int selectionSignals = 0;
    QObject::connect(&view, &FileListView::rowSelectionChanged, [&] { ++selectionSignals; });
    list.jobs.move(a, 2);
    EXPECT_EQ(view.text(2, ColInputFile), "/v/a.avi");
    EXPECT_EQ(view.text(2, ColOutputFile), "a.mp4");
    EXPECT_EQ(view.text(2, ColTaskNumber), "3");
    EXPECT_EQ(view.text(0, ColTaskNumber), "1");
    EXPECT_EQ(view.selectedRow(), 2);
    EXPECT_EQ(list.rows.selectedJob(), a);
    EXPECT_EQ(view.text(0, ColInputFile), "/v/b.avi");
    EXPECT_EQ(view.text(0, ColNormType), "PAL");

    list.jobs.remove(b);
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.text(0, ColInputFile), "/v/c.avi");
    EXPECT_EQ(view.text(0, ColTaskNumber), "1");
    EXPECT_EQ(view.selectedRow(), 1);
    EXPECT_EQ(list.rows.jobAt(1), a);
    EXPECT_EQ(view.text(7, ColInputFile), QString()); // out of range reads empty

    list.jobs.clear();
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_EQ(view.selectedRow(), -1);
    EXPECT_EQ(list.rows.selectedJob(), 0);
    EXPECT_GE(selectionSignals, 1) << "clearing a selected row is a selection change";
}

// Every change of a job reaches its row at once and no other row.
TEST(FileListView, AJobsChangeRewritesOnlyItsRow)
{
    ShownList list;
    list.add(QStringLiteral("a"));
    const auto b = list.add(QStringLiteral("b"));
    const QStringList aBefore = list.view.rowTexts(0);
    list.jobs.rename(b, "renamed.mpg", "renamed.mpg");
    zemlo::media::TProgressInfo progress;
    progress.TotalDuration = 10'000'000;
    progress.CurrentDuration = 5'000'000;
    list.jobs.setState(b, zemlo::jobs::JobState::Running);
    list.jobs.setProgress(b, progress);
    EXPECT_EQ(list.view.text(1, ColOutputFile), "renamed.mpg");
    EXPECT_EQ(list.view.text(1, ColProgress), "50%");
    EXPECT_EQ(list.view.rowTexts(0), aBefore);
}

TEST(FileListView, IsFullAtOneRowPerSlot)
{
    ShownList list;
    for (int i = 0; i < FileListView::MaxRows - 1; ++i)
        list.add(QString::number(i));
    EXPECT_FALSE(list.view.isFull());
    list.add(QStringLiteral("last"));
    EXPECT_TRUE(list.view.isFull());
    EXPECT_EQ(list.view.rowCount(), 501);
}

// 视频时间 shows how long the output will be: the trimmed part, not the whole source.
TEST(FileListView, TheDurationCellShowsTheLengthATrimKeeps)
{
    ShownList list;
    Job job;
    job.source = "/v/long.avi";
    job.outputName = "long.mp4";
    job.settings.presetCode = 100;
    job.durationUs = 125'000'000;
    const auto id = list.jobs.add(job);
    EXPECT_EQ(list.view.text(0, ColDuration), "00:02:05");
    const struct {
        zemlo::jobs::Trim trim;
        const char* shown;
    } cases[] = {
        {{30'000'000, 45'000'000}, "00:00:45"},
        {{100'000'000, -1}, "00:00:25"},         // to the end
        {{120'000'000, 30'000'000}, "00:00:05"}, // the source ends first
        {{}, "00:02:05"},
    };
    for (const auto& c : cases) {
        list.jobs.setTrim(id, c.trim);
        EXPECT_EQ(list.view.text(0, ColDuration).toStdString(), c.shown);
    }
}

// Column 0 holds the path but shows the name; the columns take their content's width, within the
// list while that is possible, and a width the user dragged stays.
TEST(FileListView, ShowsFileNamesAndFitsColumnsKeepingTheUsersWidths)
{
    ShownList list;
    FileListView& view = list.view;
    view.resize(515, 139);
    view.show();
    Job job;
    job.source = "/home/somebody/Videos/a folder with a long name/another long folder/clip.avi";
    job.outputName = "clip.mp4";
    list.jobs.add(job);
    QApplication::processEvents();

    EXPECT_EQ(view.text(0, ColInputFile), QString::fromStdString(job.source)); // the data stays the path
    const QFontMetrics metrics(view.font());
    const int nameWidth = view.columnWidth(ColInputFile);
    EXPECT_GE(nameWidth, metrics.horizontalAdvance(QStringLiteral("clip.avi")));
    EXPECT_LT(nameWidth, metrics.horizontalAdvance(QString::fromStdString(job.source)) / 2);
    // The columns of the conversion fit; the size estimate, last, is scrolled to in a list this
    // narrow.
    int shown = 0;
    for (int column = 0; column < ColumnCount; ++column)
        shown += column == ColEstimatedSize ? 0 : view.columnWidth(column);
    EXPECT_LE(shown, view.viewport()->width());

    // Long names give way rather than pushing the other columns out of the list.
    for (int i = 0; i < 4; ++i) {
        Job longer;
        longer.source = QStringLiteral("/v/%1第%2集.mkv").arg(QString(60, QLatin1Char('x'))).arg(i).toStdString();
        longer.outputName = QStringLiteral("%1第%2集.mp4").arg(QString(60, QLatin1Char('x'))).arg(i).toStdString();
        list.jobs.add(longer);
    }
    QApplication::processEvents();
    EXPECT_LT(view.columnWidth(ColInputFile), metrics.horizontalAdvance(QString(60, QLatin1Char('x'))));

    // A drag of the user's (any resize not of the fitting) is kept through later fitting.
    QSignalSpy dragged(&view, &FileListView::userColumnWidthsChanged);
    view.header()->resizeSection(ColOutputFile, 222);
    EXPECT_EQ(dragged.count(), 1);
    EXPECT_EQ(view.userColumnWidths().value(ColOutputFile), 222);
    list.jobs.remove(list.jobs.at(4).id);
    QApplication::processEvents();
    view.fitColumns();
    EXPECT_EQ(view.columnWidth(ColOutputFile), 222);
    EXPECT_EQ(dragged.count(), 1); // fitting is not the user

    FileListView again;
    again.setUserColumnWidths(view.userColumnWidths());
    JobList none;
    JobRows rows(none, again);
    EXPECT_EQ(again.columnWidth(ColOutputFile), 222);
}

TEST(FileListView, ColumnWidthsTextKeepsOnlyUsableEntries)
{
    const struct {
        const char* text;
        QMap<int, int> widths;
    } cases[] = {
        {"0:180,3:150", {{0, 180}, {3, 150}}},
        {"", {}},
        {"Error", {}},
        {"x:1,3:abc,5:100,7:99999,1:50,2:-4,6:0, 4 : 90 ,26:60", {{1, 50}, {4, 90}}}, // 5 is hidden
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileListView::columnWidthsFromText(QString::fromUtf8(c.text)), c.widths) << c.text;
        EXPECT_EQ(FileListView::columnWidthsFromText(FileListView::columnWidthsText(c.widths)), c.widths) << c.text;
    }
}

// A failed row carries a mark in its progress cell, and reads to a screen reader as file, state,
// progress.
TEST(JobRows, FailedRowsCarryAMarkAndRowsReadAsFileStateProgress)
{
    ShownList list;
    const auto a = list.add(QStringLiteral("a"));
    const auto b = list.add(QStringLiteral("b"));
    list.jobs.setState(b, zemlo::jobs::JobState::Failed, "源文件已损坏");
    zemlo::media::TProgressInfo progress;
    progress.CurrentDuration = 5'000'000;
    progress.TotalDuration = 20'000'000;
    list.jobs.setProgress(a, progress);
    list.jobs.setState(a, zemlo::jobs::JobState::Running);

    const QAbstractItemModel& model = *list.view.model();
    for (int column = 0; column < ColumnCount; ++column) {
        EXPECT_TRUE(model.index(0, column).data(Qt::DecorationRole).isNull()) << column;
        EXPECT_EQ(model.index(1, column).data(Qt::DecorationRole).value<QIcon>().isNull(), column != ColProgress)
            << column;
    }
    EXPECT_EQ(model.index(0, ColInputFile).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("a.avi，正在转换，进度 25%"));
    EXPECT_EQ(model.index(1, ColInputFile).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("b.avi，失败：源文件已损坏，进度 0%"));
}
