/*
 * Drives a batch runner over a real engine, job list and file list view. Fakes record the window
 * states, warnings and after-done actions. RebuildEngineTasks turns the job list into one engine
 * task per job. The tests then feed progress and terminate notifications by hand and check the
 * list cells, job states and recordings. A task index picks the job it was built for, not a row
 * position.
 */
#include "run/batch_runner.h"

#include "list/file_list_view.h"
#include "list/job_rows.h"
#include "list/progress_texts.h"
#include "run/run_fakes.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"

#include <QRadioButton>
#include <fstream>
#include <gtest/gtest.h>

namespace zemlo::run {
namespace {

using list::FileListView;
// Progress durations are counted in microseconds.
constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kMiB = 1024 * 1024;

class BatchRunnerTest : public ::testing::Test {
protected:
    // Members are built in declaration order. So dir_ exists before settings_ reads its path, and
    // everything runner_ refers to is built before it.
    BatchRunnerTest()
        : settings_(QString::fromStdString((dir_.path() / "option.ini").string()),
                    QString::fromStdString((dir_.path() / "home").string()))
        , options_(settings_)
        , engine_(dispatcher_)
        , rows_(jobs_, files_)
        , runner_(BatchRunner::Parts{engine_, jobs_, files_, window_, [this] { return names_.folder; }})
    {
        runner_.setRunOptions(&options_.runOptions());
        runner_.setMessageSink(&messages_);
        runner_.setAfterDoneActions(&afterDone_);
        names_.folder = dir_.path().string();
    }

    // Preset 1100 is the default for video jobs here; tests pass 200 for audio and 9999 for a code
    // with no preset.
    jobs::JobId addJob(const std::filesystem::path& source, const std::string& outputName, int preset = 1100)
    {
        jobs::Job job;
        job.source = source.string();
        job.settings.presetCode = preset;
        job.outputName = outputName;
        return jobs_.add(job);
    }

    zemlo::test::TempDir dir_;
    settings::AppSettings settings_;
    settings::TForm5 options_;
    media::TDirectQueue dispatcher_;
    media::TFFEngine engine_;
    jobs::JobList jobs_;
    FileListView files_;
    list::JobRows rows_;
    fakes::RecordingWindow window_;
    fakes::RecordingMessages messages_;
    fakes::RecordingAfterDone afterDone_;
    jobs::NamePolicy names_;
    BatchRunner runner_;
};

TEST_F(BatchRunnerTest, ProgressFillsTheFourCellsOfTheNotifiedJobsRowOnly)
{
    addJob(zemlo::test::standardClip(), "a.mp4");
    const jobs::JobId b = addJob(zemlo::test::standardClip(), "b.mp4");
    ASSERT_TRUE(runner_.RebuildEngineTasks());
    // Notifications follow the job, not the position it had when the batch started.
    jobs_.move(b, 0);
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
        {3725 * kSecond, 0, 12, kMiB / 8, "01:02:05", "12", "01:02:05", "0.12MB"}, // total unknown
        {3725 * kSecond + 999'999, 7450 * kSecond, 0, 3 * kMiB / 8, "50%", "12", "01:02:05", "0.38MB"},
        {200 * kSecond, 100 * kSecond, 25, 1'269'300, "100%", "25", "00:03:20", "1.21MB"}, // past the total
    };
    // 45 of 180 s gives 25%. With total 0, the progress cell shows the time instead. 3725 s is
    // 01:02:05, and the extra 999999 µs is cut, not rounded. 3725.999999/7450 gives 50%. 200 of
    // 100 s stops at 100%. Sizes in MiB show whole as 5MB, else two decimals: kMiB/8 shows 0.12,
    // 3/8 shows 0.38, 1269300 bytes shows 1.21.
    for (const auto& c : cases) {
        media::TProgressInfo info;
        info.TaskIndex = 1;
        info.CurrentDuration = c.current;
        info.TotalDuration = c.total;
        info.FPS = c.fps;
        info.CurrentSize = c.size;
        runner_.handleProgress(info);
        EXPECT_EQ(files_.text(0, list::ColProgress).toStdString(), c.percent) << c.current;
        EXPECT_EQ(files_.text(0, list::ColFps).toStdString(), c.fpsText) << c.current;
        EXPECT_EQ(files_.text(0, list::ColCurrentTime).toStdString(), c.time) << c.current;
        EXPECT_EQ(files_.text(0, list::ColCurrentSize).toStdString(), c.sizeText) << c.current;
    }
    // The untouched job keeps its waiting text, and its other three cells stay empty.
    EXPECT_EQ(files_.text(1, list::ColProgress), QStringLiteral("等待"));
    for (int column : {list::ColFps, list::ColCurrentTime, list::ColCurrentSize})
        EXPECT_TRUE(files_.text(1, column).isEmpty()) << column;

    // A notification for a row that is not there changes nothing and does not crash.
    media::TProgressInfo stray;
    // Only tasks 0 and 1 exist.
    stray.TaskIndex = 7;
    runner_.handleProgress(stray);
    EXPECT_EQ(files_.rowCount(), 2);
}

TEST_F(BatchRunnerTest, FileEndMarksOnlyFinishedJobsAndWarnsForEachFailure)
{
    const jobs::JobId a = addJob(zemlo::test::standardClip(), "a.mp4");
    const jobs::JobId b = addJob(zemlo::test::standardClip(), "b.mp4");
    ASSERT_TRUE(runner_.RebuildEngineTasks());
    media::TProgressInfo partway;
    partway.TaskIndex = 1;
    partway.CurrentDuration = 37;
    partway.TotalDuration = 100;
    // Task 1 already shows a partial percentage, which the failure mark must replace.
    runner_.handleProgress(partway);

    media::TTerminateInfo finished;
    finished.TaskIndex = 0;
    finished.Finished = true;
    runner_.handleTerminate(finished);
    media::TTerminateInfo failed;
    failed.TaskIndex = 1;
    failed.Exception = true;
    failed.ExceptionMsg = "Cannot write the output";
    runner_.handleTerminate(failed);
    // The same failure reported twice gives two warnings; nothing removes duplicates.
    runner_.handleTerminate(failed);

    EXPECT_EQ(files_.text(0, list::ColProgress), QStringLiteral("完成"));
    EXPECT_EQ(files_.text(1, list::ColProgress), QStringLiteral("失败"));
    EXPECT_EQ(jobs_.find(a)->state, jobs::JobState::Done);
    EXPECT_EQ(jobs_.find(b)->state, jobs::JobState::Failed);
    // The window speaks Chinese and names the file; the engine's English stays in its log.
    const QString said = QStringLiteral("无法转换文件 %1：无法写入输出文件（磁盘已满或没有写入权限？）。")
                             .arg(QString::fromStdString(zemlo::test::standardClip().filename().string()));
    EXPECT_EQ(QString::fromStdString(jobs_.find(b)->reason), said);
    EXPECT_EQ(messages_.warnings, QStringList({said, said}));
    // Ends of single files leave the window state and after-done actions alone; those follow only
    // the batch end.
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
        // Jobs pile up across cases, so each rebuild is checked against the current row count
        // rather than a fixed number.
        addJob(zemlo::test::standardClip(), "a.mp4");
        ASSERT_TRUE(runner_.RebuildEngineTasks());
        ASSERT_EQ(engine_.TaskCount(), files_.rowCount());
        c.choice->setChecked(true);
        window_.states.clear();
        afterDone_.actions.clear();

        media::TTerminateInfo done;
        // Index -1 marks the end of the whole batch rather than of one task.
        done.TaskIndex = -1;
        done.Finished = true;
        runner_.handleTerminate(done);

        EXPECT_EQ(window_.states, QStringList{"complete"}) << c.choice->text().toStdString();
        EXPECT_EQ(afterDone_.actions, c.actions) << c.choice->text().toStdString();
        // The batch end empties the engine, so the next rebuild starts from no tasks.
        EXPECT_EQ(engine_.TaskCount(), 0);
    }
}

TEST_F(BatchRunnerTest, StartPassNamesEveryJobAfreshAndGivesOneTaskPerJob)
{
    // A file that appeared after the add, and two jobs that ended up with one name.
    std::ofstream(dir_.path() / "a.mp4") << "the user's own file";
    // a.mp4 already exists in the output folder, so a becomes a_1.mp4. c collides with b's b.mp3
    // and becomes b_1.mp3.
    const jobs::JobId a = addJob(zemlo::test::standardClip(), "a.mp4");
    const jobs::JobId b = addJob(zemlo::test::audioClip(), "b.mp3", 200);
    const jobs::JobId c = addJob(zemlo::test::audioClip(), "b.mp3", 200);

    ASSERT_TRUE(runner_.RebuildEngineTasks());
    EXPECT_EQ(engine_.TaskCount(), 3);
    EXPECT_EQ(jobs_.find(a)->outputName, "a_1.mp4");
    EXPECT_EQ(jobs_.find(b)->outputName, "b.mp3");
    EXPECT_EQ(jobs_.find(c)->outputName, "b_1.mp3");
    EXPECT_EQ(files_.text(0, list::ColOutputFile), QStringLiteral("a_1.mp4"));

    // Rebuilding again gives the same one task per job, not more, and keeps the names.
    ASSERT_TRUE(runner_.RebuildEngineTasks());
    EXPECT_EQ(engine_.TaskCount(), 3);
    // On the second pass b still holds b.mp3, so c keeps b_1.mp3 rather than moving to another
    // name.
    EXPECT_EQ(jobs_.find(c)->outputName, "b_1.mp3");
}

TEST_F(BatchRunnerTest, JobWithoutAPresetKeepsItsTaskAndFailsWithItsOwnMessage)
{
    addJob(zemlo::test::standardClip(), "a.mp4", 9999);
    addJob(zemlo::test::standardClip(), "b.mp4");
    ASSERT_TRUE(runner_.RebuildEngineTasks());
    EXPECT_EQ(engine_.TaskCount(), 2); // the job keeps its task, so later jobs keep their numbers
    media::TTerminateInfo failed;
    failed.TaskIndex = 0;
    failed.Exception = true;
    // The warning replaces this engine text with one that points at the job's output settings.
    failed.ExceptionMsg = "No output file";
    runner_.handleTerminate(failed);
    ASSERT_EQ(messages_.warnings.size(), 1);
    EXPECT_TRUE(messages_.warnings[0].contains(QStringLiteral("输出设置有误"))) << messages_.warnings[0].toStdString();
}

TEST(LogLineText, JoinsThreadLevelAndMessage)
{
    // The line is "#", the thread, ".", the level, ": " and the message; an empty message keeps
    // the separator.
    EXPECT_EQ(list::logLineText(4711, 3, "Task 0 failed: no encoder"), QStringLiteral("#4711.3: Task 0 failed: no encoder"));
    EXPECT_EQ(list::logLineText(0, 7, ""), QStringLiteral("#0.7: "));
}

} // namespace
} // namespace zemlo::run
