#include "run/batch_runner.h"

#include "list/file_list_view.h"
#include "list/slot_pool.h"
#include "run/progress_texts.h"
#include "run/run_fakes.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"

#include <QRadioButton>
#include <gtest/gtest.h>

namespace zemlo::run {
namespace {

using list::FileListView;
constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kMiB = 1024 * 1024;

class BatchRunnerTest : public ::testing::Test {
protected:
    BatchRunnerTest()
        : settings_(QString::fromStdString((dir_.path() / "option.ini").string()),
                    QString::fromStdString((dir_.path() / "home").string()))
        , options_(settings_)
        , engine_(dispatcher_)
        , runner_(BatchRunner::Parts{engine_, files_, slots_, window_, [this] { return outputFolder_; }})
    {
        runner_.setOptionsDialog(&options_);
        runner_.setMessageSink(&messages_);
        runner_.setAfterDoneActions(&afterDone_);
        outputFolder_ = QString::fromStdString(dir_.path().string());
    }

    // A row as the add step leaves it: source, output name, default settings columns, a slot.
    int addRow(const std::filesystem::path& source, const QString& outputName)
    {
        const int row = files_.appendRow(QString::fromStdString(source.string()));
        files_.setText(row, list::ColOutputFile, outputName);
        files_.setText(row, list::ColVideoBitrate, QStringLiteral("-1"));
        files_.setText(row, list::ColAudioBitrate, QStringLiteral("-1"));
        files_.setText(row, list::ColNoVideo, QStringLiteral("False"));
        media::TInputOptions input;
        input.FileName = source.string();
        slots_.claim(input, media::TOutputOptions{});
        return row;
    }

    zemlo::test::TempDir dir_;
    settings::AppSettings settings_;
    settings::TForm5 options_;
    media::TDirectDispatcher dispatcher_;
    media::TFFEngine engine_;
    FileListView files_;
    list::SlotPool slots_;
    fakes::RecordingWindow window_;
    fakes::RecordingMessages messages_;
    fakes::RecordingAfterDone afterDone_;
    QString outputFolder_;
    BatchRunner runner_;
};

TEST_F(BatchRunnerTest, ProgressFillsTheFourCellsOfTheNotifiedRowOnly)
{
    addRow(zemlo::test::standardClip(), QStringLiteral("a.mp4"));
    addRow(zemlo::test::standardClip(), QStringLiteral("b.mp4"));
    const struct {
        int64_t current;
        int64_t total;
        int fps;
        int64_t size;
        const char* percent;
        const char* fpsText; // what the cell shows afterwards
        const char* time;
        const char* sizeText;
    } cases[] = {
        {45 * kSecond, 180 * kSecond, 30, 5 * kMiB, "25%", "30", "00:00:45", "5MB"},
        {0, 180 * kSecond, 0, 0, "0%", "30", "00:00:00", "0MB"}, // no frame rate: the cell keeps its text
        {3725 * kSecond, 0, 12, kMiB / 8, "N/A", "12", "01:02:05", "0.12MB"},
        {3725 * kSecond + 999'999, 7450 * kSecond, 0, 3 * kMiB / 8, "50%", "12", "01:02:05", "0.38MB"},
        {200 * kSecond, 100 * kSecond, 25, 1'269'300, "200%", "25", "00:03:20", "1.21MB"}, // not clamped
    };
    for (const auto& c : cases) {
        media::TProgressInfo info;
        info.TaskIndex = 1;
        info.CurrentDuration = c.current;
        info.TotalDuration = c.total;
        info.FPS = c.fps;
        info.CurrentSize = c.size;
        runner_.handleProgress(info);
        EXPECT_EQ(files_.text(1, list::ColProgress).toStdString(), c.percent) << c.current;
        EXPECT_EQ(files_.text(1, list::ColFps).toStdString(), c.fpsText) << c.current;
        EXPECT_EQ(files_.text(1, list::ColCurrentTime).toStdString(), c.time) << c.current;
        EXPECT_EQ(files_.text(1, list::ColCurrentSize).toStdString(), c.sizeText) << c.current;
    }
    for (int column : {list::ColProgress, list::ColFps, list::ColCurrentTime, list::ColCurrentSize})
        EXPECT_TRUE(files_.text(0, column).isEmpty()) << column;

    // A notification for a row that is not there changes nothing and does not crash.
    media::TProgressInfo stray;
    stray.TaskIndex = 7;
    runner_.handleProgress(stray);
    EXPECT_EQ(files_.rowCount(), 2);
}

TEST_F(BatchRunnerTest, FileEndMarksOnlyFinishedRowsAndWarnsForEachFailure)
{
    addRow(zemlo::test::standardClip(), QStringLiteral("a.mp4"));
    addRow(zemlo::test::standardClip(), QStringLiteral("b.mp4"));
    files_.setText(1, list::ColProgress, QStringLiteral("37%"));

    media::TTerminateInfo finished;
    finished.TaskIndex = 0;
    finished.Finished = true;
    runner_.handleTerminate(finished);
    media::TTerminateInfo failed;
    failed.TaskIndex = 1;
    failed.Exception = true;
    failed.ExceptionMsg = "Cannot write the output";
    runner_.handleTerminate(failed);
    runner_.handleTerminate(failed);

    EXPECT_EQ(files_.text(0, list::ColProgress), QStringLiteral("100%"));
    EXPECT_EQ(files_.text(1, list::ColProgress), QStringLiteral("37%"));
    EXPECT_EQ(messages_.warnings, QStringList({"Cannot write the output", "Cannot write the output"}));
    EXPECT_TRUE(window_.states.isEmpty());
    EXPECT_TRUE(afterDone_.actions.isEmpty());
}

TEST_F(BatchRunnerTest, BatchEndRestoresIdleEmptiesTheEngineAndRunsTheChosenActionOnly)
{
    const struct {
        QRadioButton* choice;
        QStringList actions;
    } cases[] = {
        {options_.bsSkinCheckRadioBox1, {"open"}},
        {options_.bsSkinCheckRadioBox2, {"powerOff"}},
        {options_.bsSkinCheckRadioBox4, {"sound"}},
        {options_.bsSkinCheckRadioBox5, {}},
    };
    for (const auto& c : cases) {
        addRow(zemlo::test::standardClip(), QStringLiteral("a.mp4"));
        ASSERT_TRUE(runner_.RebuildEngineTasks());
        ASSERT_EQ(engine_.TaskCount(), files_.rowCount());
        c.choice->setChecked(true);
        window_.states.clear();
        afterDone_.actions.clear();

        media::TTerminateInfo done;
        done.TaskIndex = -1;
        done.Finished = true;
        runner_.handleTerminate(done);

        EXPECT_EQ(window_.states, QStringList{"complete"}) << c.choice->text().toStdString();
        EXPECT_EQ(afterDone_.actions, c.actions) << c.choice->text().toStdString();
        EXPECT_EQ(engine_.TaskCount(), 0);
    }
}

TEST_F(BatchRunnerTest, StartPassUpdatesEachRowsSlotFromItsColumnsAndKeepsTheMarkerFromTheEngine)
{
    addRow(zemlo::test::standardClip(), QStringLiteral("a.mp4"));
    addRow(zemlo::test::audioClip(), QStringLiteral("b.mp3"));
    files_.setText(1, list::ColAudioBitrate, QStringLiteral("96000"));
    files_.setText(1, list::ColNoVideo, QStringLiteral("True"));
    slots_.OO1[1].AudioVolume = 300; // only the slot holds it; it must survive the update

    ASSERT_TRUE(runner_.RebuildEngineTasks());
    EXPECT_EQ(engine_.TaskCount(), 2);
    EXPECT_EQ(slots_.IO1[1].FileName, zemlo::test::audioClip().string());
    EXPECT_EQ(slots_.OO1[1].AudioBitrate, 96000);
    EXPECT_TRUE(slots_.OO1[1].DisableVideo);
    EXPECT_EQ(slots_.OO1[1].AudioVolume, 300);
    EXPECT_EQ(slots_.marker(1), list::SlotPool::FullMarker);

    // Rebuilding again gives the same one task per row, not more.
    ASSERT_TRUE(runner_.RebuildEngineTasks());
    EXPECT_EQ(engine_.TaskCount(), 2);
}

TEST_F(BatchRunnerTest, DamagedSettingsColumnLeavesTheSlotAsItWas)
{
    addRow(zemlo::test::standardClip(), QStringLiteral("a.mp4"));
    files_.setText(0, list::ColVideoCodec, QStringLiteral("mpeg4"));
    files_.setText(0, list::ColVideoBitrate, QStringLiteral("fast"));
    ASSERT_TRUE(runner_.RebuildEngineTasks());
    EXPECT_EQ(engine_.TaskCount(), 1); // the row keeps its task, so later rows keep their numbers
    EXPECT_TRUE(slots_.OO1[0].VideoCodec.empty());
}

TEST(LogLineText, JoinsThreadLevelAndMessage)
{
    EXPECT_EQ(logLineText(4711, 3, "Task 0 failed: no encoder"), QStringLiteral("#4711.3: Task 0 failed: no encoder"));
    EXPECT_EQ(logLineText(0, 7, ""), QStringLiteral("#0.7: "));
}

} // namespace
} // namespace zemlo::run
