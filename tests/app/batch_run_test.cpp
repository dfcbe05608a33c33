// The batch run driven through the main window's own buttons, with real conversions of short clips.

#include "support/qt_wait.h"
#include "app/main_form.h"
#include "app/row_menu.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "media/stream_probe.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace zemlo::app {
namespace {

using zemlo::test::waitFor;

namespace fs = std::filesystem;
using list::FileListView;

// Turns the event loop for `ms` milliseconds whatever happens, in slices of at most 20 ms. Used
// where the test needs time to pass rather than a condition to become true.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Asks ffprobe for the container's duration in seconds. Returns -1 when ffprobe exits with an
// error; stderr is discarded so only the number is parsed.
double probedSeconds(const QString& path)
{
    const test::CommandResult r = test::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                                   test::shellQuote(path.toStdString()) + " 2>/dev/null");
    return r.exitCode == 0 ? std::atof(r.output.c_str()) : -1;
}

// The fixture is named and generated by whole seconds: clip(2.7) gives the 2-second
// run_clip_2s.mp4.
fs::path clip(double seconds)
{
    const std::string s = std::to_string(static_cast<int>(seconds));
    return test::makeFixture("run_clip_" + s + "s.mp4",
                             "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + s +
                                 " -f lavfi -i sine=frequency=660:sample_rate=44100:duration=" + s +
                                 " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Long enough that a stop or a pause lands in the middle of converting it.
fs::path longClip()
{
    return test::makeFixture("run_long_90s.mp4",
                             "-f lavfi -i testsrc=size=640x480:rate=25:duration=90 "
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=90 "
                             "-c:v mpeg4 -q:v 6 -c:a aac -shortest");
}

// Keeps every folder it is asked to open, so the row-menu test can check which folder the menu
// opened.
class RecordingOpener : public settings::FolderOpener {
public:
    void openFolder(const QString& folder) override { opened << folder; }
    QStringList opened;
};

class BatchRunTest : public ::testing::Test {
protected:
    // The initializer list relies on declaration order: dir_ exists before settings_ puts
    // option.ini in it, and settings_ and opener_ exist before form_ receives them. options_ is
    // built after form_, which it takes as its parent.
    BatchRunTest()
        : settings_(QString::fromStdString((dir_.path() / "option.ini").string()),
                    QString::fromStdString((dir_.path() / "home").string()))
        , form_(TForm1::Services{settings_, opener_})
        , options_(settings_, &form_)
    {
        // The parts of the window's start-up a run relies on.
        form_.outputFolder().readAtStartup();
        form_.presets().FillPresetList();
        form_.setOptionsDialog(&options_);
        form_.batchRunner().setMessageSink(&messages_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        // By the priority table further down, box 12 is the normal-priority choice. Together with
        // after-done box 5 and one thread, this is the starting point each test may change with
        // choose.
        choose(options_.bsSkinCheckRadioBox12, options_.bsSkinCheckRadioBox5, 1);
    }

    // Sets the dialog's controls directly. The thread count is chosen by the combo box's text, so
    // it has to be a number that the box lists.
    void choose(QRadioButton* priority, QRadioButton* afterDone, int threads)
    {
        priority->setChecked(true);
        afterDone->setChecked(true);
        options_.bsSkinComboBox2->setCurrentText(QString::number(threads));
    }

    // The window's own add step for a file, under the preset the lists show.
    int addRow(const fs::path& source)
    {
        // Goes through the window's add step, which probes the file. The new row is the last one,
        // so its index is rowCount − 1.
        EXPECT_EQ(form_.fileAdder().AddProbedFile(QString::fromStdString(source.string())), list::AddResult::Added);
        return form_.lvFiles->rowCount() - 1;
    }

    QString cell(int row, int column) const { return form_.lvFiles->text(row, column); }
    // The output folder edit's text joined with the row's output-file cell.
    QString outputPath(int row) const { return QDir(form_.Video_OutPut_Folder_Edit->text()).filePath(cell(row, list::ColOutputFile)); }
    QStringList outputFolderEntries() const
    {
        // Hidden files count too, so a leftover partial output with a dot name would still show up
        // in the checks for an empty folder.
        return QDir(form_.Video_OutPut_Folder_Edit->text()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Requires both conditions: an enabled start button and an engine that has stopped working.
    bool idle() const { return form_.bsSkinButton2->isEnabled() && !form_.engine().Working(); }

    // At rest: start is enabled; stop, pause and resume are disabled; the pause button is shown
    // and resume hidden; the engine holds no tasks.
    void expectIdleControls() const
    {
        EXPECT_TRUE(form_.bsSkinButton2->isEnabled());
        EXPECT_TRUE(form_.N7->isEnabled());
        EXPECT_FALSE(form_.bsSkinButton10->isEnabled());
        EXPECT_FALSE(form_.N8->isEnabled());
        EXPECT_FALSE(form_.bsSkinButton11->isEnabled());
        EXPECT_FALSE(form_.bsSkinButton11->isHidden());
        EXPECT_FALSE(form_.bsSkinButton12->isEnabled());
        EXPECT_TRUE(form_.bsSkinButton12->isHidden());
        EXPECT_FALSE(form_.N11->isEnabled());
        EXPECT_TRUE(form_.bsSkinMenuSpeedButton1->isEnabled());
        EXPECT_TRUE(form_.Item111->isEnabled());
        EXPECT_TRUE(form_.bsSkinOfficeComboBox2->isEnabled());
        EXPECT_TRUE(form_.bsSkinButton5->isEnabled());
        EXPECT_EQ(form_.engine().TaskCount(), 0);
    }

    // During a run: start, the list-editing buttons and the preset choice are disabled, while stop
    // and pause are enabled.
    void expectWorkingControls() const
    {
        EXPECT_FALSE(form_.bsSkinButton2->isEnabled());
        EXPECT_TRUE(form_.bsSkinButton10->isEnabled());
        EXPECT_TRUE(form_.bsSkinButton11->isEnabled());
        EXPECT_FALSE(form_.bsSkinButton11->isHidden());
        EXPECT_TRUE(form_.bsSkinButton12->isHidden());
        EXPECT_FALSE(form_.bsSkinMenuSpeedButton1->isEnabled());
        EXPECT_FALSE(form_.bsSkinButton7->isEnabled());
        EXPECT_FALSE(form_.bsSkinButton8->isEnabled());
        EXPECT_FALSE(form_.bsSkinOfficeComboBox2->isEnabled());
    }

    test::TempDir dir_;
    settings::AppSettings settings_;
    RecordingOpener opener_;
    TForm1 form_;
    settings::TForm5 options_;
    run::fakes::RecordingMessages messages_;
    run::fakes::RecordingAfterDone afterDone_;
};

TEST_F(BatchRunTest, StartConvertsEveryRowAsItsOwnTaskAndReturnsToIdle)
{
    // Three different lengths, so each output's probed length shows which source it was converted
    // from.
    const double seconds[] = {1, 3, 2};
    for (double s : seconds)
        addRow(clip(s));
    // The dialog's controls count, not option.ini: nothing here is stored.
    choose(options_.bsSkinCheckRadioBox10, options_.bsSkinCheckRadioBox1, 2);

    // Clears the recorded after-done actions so that the second run's "open" is checked on its
    // own.
    for (int run = 0; run < 2; ++run) { // a second start converts every row again
        afterDone_.actions.clear();

        // The click sets up the run synchronously, so the checks below need no wait.
        form_.bsSkinButton2->click();
        // The start clears what an earlier run showed; the workers' reports wait for the UI thread.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(cell(row, list::ColProgress), QStringLiteral("等待")) << row;
        // The title starts with no file done out of three, at 0 %.
        EXPECT_TRUE(form_.windowTitle().startsWith(QStringLiteral("Zemlo — 0/3 · 0%"))) << form_.windowTitle().toStdString();
        EXPECT_TRUE(form_.engine().Working());
        EXPECT_EQ(form_.engine().TaskCount(), 3);
        // tpLowest is the priority chosen through box 10 above; the engine takes it at the start.
        EXPECT_EQ(form_.engine().ThreadPriority(), media::TThreadPriority::tpLowest);
        expectWorkingControls();

        // The after-done action marks the end of the batch; up to 120 s for three real
        // conversions.
        ASSERT_TRUE(waitFor([&] { return !afterDone_.actions.isEmpty(); }, 120000)) << "run " << run;
        EXPECT_EQ(form_.windowTitle(), QStringLiteral("Zemlo"));
        EXPECT_EQ(form_.statusLine->toolTip(), QStringLiteral("转换完成：3 个成功，0 个失败"));
        EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(cell(row, list::ColProgress), QStringLiteral("完成")) << row;
            EXPECT_FALSE(cell(row, list::ColCurrentTime).isEmpty()) << row;
            EXPECT_TRUE(cell(row, list::ColCurrentSize).endsWith(QStringLiteral("MB"))) << row;
            // Task k converted row k: each output has its own source's length.
            EXPECT_NEAR(probedSeconds(outputPath(row)), seconds[row], 0.3) << row;
        }
        expectIdleControls();
        EXPECT_TRUE(form_.bsSkinButton8->isEnabled());  // "清空"
        EXPECT_TRUE(form_.bsSkinButton7->isEnabled());  // "删除"
        EXPECT_TRUE(form_.bsSkinButton21->isEnabled()); // "重命名"
        // Box 1 was chosen above, and it makes the end of the batch open the output folder exactly
        // once.
        EXPECT_EQ(afterDone_.actions, QStringList{"open"});
    }
}

// The window is closed while the end of a finished batch still waits in the host queue: the end is
// handled exactly once, at the close, and the copy that arrives afterwards is dropped.
TEST_F(BatchRunTest, ABatchEndWaitingWhenTheWindowClosesIsHandledOnce)
{
    addRow(clip(1));
    choose(options_.bsSkinCheckRadioBox10, options_.bsSkinCheckRadioBox1, 1); // open the folder when done
    form_.bsSkinButton2->click();
    // The UI thread is not served meanwhile: the end stays in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Sleeps instead of waiting with waitFor, because waitFor would serve the UI thread and handle
    // the end. Gives up after 120 s.
    while (!form_.engine().BatchCompletePending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(form_.engine().BatchCompletePending());
    EXPECT_TRUE(afterDone_.actions.isEmpty());

    // close must handle the waiting end itself: the folder is opened and the row shows 完成.
    EXPECT_TRUE(form_.close());
    EXPECT_EQ(afterDone_.actions, QStringList{QStringLiteral("open")});
    EXPECT_EQ(cell(0, list::ColProgress), QStringLiteral("完成"));
    // The condition is never true, so this just turns the event loop for 300 ms, letting any
    // queued copy of the end arrive.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(afterDone_.actions, QStringList{QStringLiteral("open")});
    EXPECT_FALSE(form_.engine().BatchCompletePending());
}

TEST_F(BatchRunTest, EachCpuChoiceStartsAtItsPriorityAndAStopAtOnceReportsNoFailure)
{
    addRow(clip(1));
    const struct {
        QRadioButton* choice;
        media::TThreadPriority priority;
    } cases[] = {
        {options_.bsSkinCheckRadioBox9, media::TThreadPriority::tpIdle},
        {options_.bsSkinCheckRadioBox10, media::TThreadPriority::tpLowest},
        {options_.bsSkinCheckRadioBox11, media::TThreadPriority::tpLower},
        {options_.bsSkinCheckRadioBox12, media::TThreadPriority::tpNormal},
    };
    // An idle-priority worker may barely run on a busy machine: stop instead of waiting.
    for (const auto& c : cases) {
        // The choice is read at the start, so it is set before each click.
        c.choice->setChecked(true);
        form_.bsSkinButton2->click();
        EXPECT_TRUE(form_.engine().Working());
        EXPECT_EQ(form_.engine().ThreadPriority(), c.priority) << c.choice->text().toStdString();
        form_.bsSkinButton10->click();
        // Each stop must bring the window back to idle before the next priority is tried.
        ASSERT_TRUE(waitFor([&] { return idle(); }, 10000));
    }
    EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();
}

TEST_F(BatchRunTest, FailedRowsEachShowTheirMessageWhileTheOthersConvert)
{
    addRow(clip(1));
    addRow(clip(2));
    addRow(clip(3));
    // Row 1 gets a preset number that names no preset, and row 2 a file name with an unknown
    // extension; row 0 stays valid.
    form_.jobs().setPreset(form_.jobs().at(1).id, 9999); // settings that name no preset
    form_.jobs().rename(form_.jobs().at(2).id, "clip.unknownformat");

    form_.bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 60000));

    // Two warnings in row order: the one for row 1 comes first and names the preset number, then
    // the one for row 2 names the file.
    ASSERT_EQ(messages_.warnings.size(), 2) << messages_.warnings.join('\n').toStdString();
    EXPECT_TRUE(messages_.warnings[0].contains(QStringLiteral("输出设置有误")));
    EXPECT_TRUE(messages_.warnings[0].contains(QStringLiteral("9999")));
    EXPECT_TRUE(messages_.warnings[1].contains(QStringLiteral("clip.unknownformat")));
    EXPECT_EQ(cell(0, list::ColProgress), QStringLiteral("完成"));
    EXPECT_EQ(cell(1, list::ColProgress), QStringLiteral("失败"));
    EXPECT_EQ(cell(2, list::ColProgress), QStringLiteral("失败"));
    // Only row 0's output is in the folder; the failed rows leave nothing behind.
    EXPECT_EQ(outputFolderEntries(), QStringList{cell(0, list::ColOutputFile)});
    expectIdleControls();
    EXPECT_TRUE(afterDone_.actions.isEmpty()); // "不进行任何操作"
}

// A source deleted after adding, or overwritten with something that is no media, fails its own
// row with a message naming it; the rest of the batch converts.
TEST_F(BatchRunTest, SourceGoneOrSpoiledSinceAddingFailsOnlyItsRow)
{
    const fs::path gone = dir_.path() / "will_vanish.mp4";
    const fs::path spoiled = dir_.path() / "will_spoil.mp4";
    fs::copy_file(clip(1), gone);
    fs::copy_file(clip(1), spoiled);
    addRow(gone);
    addRow(clip(2));
    addRow(spoiled);
    // Deleted and overwritten after adding, so both rows were accepted when probed but fail once
    // the run starts.
    fs::remove(gone);
    std::ofstream(spoiled, std::ios::trunc) << "no longer a video";

    form_.bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 60000));

    EXPECT_EQ(form_.jobs().at(0).state, jobs::JobState::Failed);
    EXPECT_EQ(form_.jobs().at(1).state, jobs::JobState::Done);
    EXPECT_EQ(form_.jobs().at(2).state, jobs::JobState::Failed);
    EXPECT_NE(form_.jobs().at(2).reason.find("will_spoil.mp4"), std::string::npos) << form_.jobs().at(2).reason;
    EXPECT_EQ(cell(1, list::ColProgress), QStringLiteral("完成"));
    EXPECT_EQ(cell(0, list::ColProgress), QStringLiteral("失败"));
    // The failed row says why in Chinese, in its tooltip and, selected, in the status line.
    const QString tip = form_.lvFiles->model()->index(2, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("无法转换文件 will_spoil.mp4："))) << tip.toStdString();
    // Column 4 of the failed row is shown in bold.
    EXPECT_TRUE(form_.lvFiles->model()->index(2, 4).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(form_.statusLine->toolTip(), QStringLiteral("转换完成：1 个成功，1 个失败"));
    // Selecting the failed row switches the status line's tooltip from the batch summary to that
    // row's reason.
    form_.lvFiles->selectRow(2);
    EXPECT_EQ(form_.statusLine->toolTip(), QString::fromStdString(form_.jobs().at(2).reason));
    EXPECT_EQ(outputFolderEntries(), QStringList{cell(1, list::ColOutputFile)});
    const QString all = messages_.warnings.join('\n');
    EXPECT_TRUE(all.contains(QString::fromStdString(gone.string()))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("will_spoil.mp4"))) << all.toStdString();
    expectIdleControls();

    // The failed row goes on its own, without waiting for another add.
    ASSERT_TRUE(form_.bsSkinButton7->isEnabled());
    ASSERT_TRUE(form_.N26->isEnabled());
    // Removes the selected row 2, leaving the failed row 0 and the done row 1.
    form_.bsSkinButton7->click();
    ASSERT_EQ(form_.jobs().size(), 2);
    EXPECT_EQ(form_.jobs().at(0).state, jobs::JobState::Failed);
    EXPECT_EQ(form_.jobs().at(1).state, jobs::JobState::Done);
}

// The row menu after a batch with one spoiled file: the done row offers its output, the failed
// one a new conversion, which converts that row alone once the file is good again.
TEST_F(BatchRunTest, RowMenuConvertsAFailedRowAgainAloneAndOffersTheOutputOfADoneRow)
{
    const fs::path spoiled = dir_.path() / "spoiled_for_now.mp4";
    fs::copy_file(clip(1), spoiled);
    addRow(clip(2));
    addRow(spoiled);
    std::ofstream(spoiled, std::ios::trunc) << "not yet a video";
    form_.bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 60000));
    ASSERT_EQ(form_.jobs().at(0).state, jobs::JobState::Done);
    ASSERT_EQ(form_.jobs().at(1).state, jobs::JobState::Failed);
    const QString doneOutput = outputPath(0);
    EXPECT_EQ(QString::fromStdString(form_.jobs().at(0).writtenPath), doneOutput);
    // Its write time is kept so that later it can show the done row's output was not written
    // again.
    const auto doneTime = fs::last_write_time(doneOutput.toStdString());

    RowMenu& menu = form_.rowMenu();
    struct Expect {
        int row;
        bool reconvert, openFolder, play;
    };
    // The done row offers its folder and playing its output but no reconversion; the failed row
    // offers only reconversion.
    for (const Expect& e : {Expect{0, false, true, true}, Expect{1, true, false, false}}) {
        form_.lvFiles->selectRow(e.row);
        menu.refresh();
        EXPECT_EQ(menu.reconvertItem->isEnabled(), e.reconvert) << e.row;
        EXPECT_EQ(menu.openFolderItem->isEnabled(), e.openFolder) << e.row;
        EXPECT_EQ(menu.playOutputItem->isEnabled(), e.play) << e.row;
        EXPECT_TRUE(menu.trimItem->isEnabled()) << e.row;
        // 删除 and 重命名 follow the 编辑 menu, which a finished batch leaves disabled.
        EXPECT_EQ(menu.removeItem->isEnabled(), form_.N13->isEnabled()) << e.row;
        EXPECT_EQ(menu.renameItem->isEnabled(), form_.N26->isEnabled()) << e.row;
    }

    form_.lvFiles->selectRow(0);
    menu.refresh();
    menu.openFolderItem->trigger();
    // Opening the folder goes through the recording opener with the window's current output
    // folder.
    EXPECT_EQ(opener_.opened, QStringList{form_.outputFolder().currentFolder()});
    menu.playOutputItem->trigger();
    // Playing the output loads it into the preview pane, and StopPreview releases it before the
    // reconversion.
    EXPECT_EQ(form_.previewPane().fileName(), doneOutput);
    form_.StopPreview();

    // Replaced with a good 1-second clip so that the reconversion can succeed.
    fs::remove(spoiled);
    fs::copy_file(clip(1), spoiled);
    form_.lvFiles->selectRow(1);
    menu.refresh();
    // Starts a batch for row 1 alone. The refresh right after it shows the menu items disabled
    // while that batch runs.
    menu.reconvertItem->trigger();
    menu.refresh();
    EXPECT_FALSE(menu.reconvertItem->isEnabled()) << "not while the batch runs";
    EXPECT_FALSE(menu.trimItem->isEnabled()) << "not while the batch runs";
    ASSERT_TRUE(waitFor([&] { return idle(); }, 60000));

    EXPECT_EQ(form_.jobs().at(1).state, jobs::JobState::Done);
    EXPECT_EQ(form_.jobs().at(0).state, jobs::JobState::Done);
    EXPECT_EQ(cell(0, list::ColOutputFile), QFileInfo(doneOutput).fileName()) << "the done row keeps its name";
    EXPECT_EQ(fs::last_write_time(doneOutput.toStdString()), doneTime) << "the done row was not converted again";
    // The new output has the restored clip's length, 1 s, within 0.2 s.
    EXPECT_NEAR(probedSeconds(outputPath(1)), 1.0, 0.2);
    QStringList expected{cell(0, list::ColOutputFile), cell(1, list::ColOutputFile)};
    // Sorted so that it can be compared with the folder's listing in name order.
    expected.sort();
    EXPECT_EQ(outputFolderEntries(), expected);
    // The summary counts only this reconversion: one success and no failures.
    EXPECT_EQ(form_.statusLine->toolTip(), QStringLiteral("转换完成：1 个成功，0 个失败"));
}

TEST_F(BatchRunTest, EverySourceGoneRefusesTheStartBeforeAnyControlChanges)
{
    const fs::path copy = dir_.path() / "will_vanish.mp4";
    fs::copy_file(clip(1), copy);
    addRow(copy);
    // Deleted before the start, so no row has a source left to convert.
    fs::remove(copy);

    form_.bsSkinButton2->click();

    // One warning naming the path; the engine holds no tasks and the controls stay as they were at
    // rest.
    ASSERT_EQ(messages_.warnings.size(), 1);
    EXPECT_TRUE(messages_.warnings[0].contains(QString::fromStdString(copy.string())));
    EXPECT_FALSE(form_.engine().Working());
    EXPECT_EQ(form_.engine().TaskCount(), 0);
    EXPECT_TRUE(form_.bsSkinButton2->isEnabled());
    EXPECT_FALSE(form_.bsSkinButton10->isEnabled());
    EXPECT_TRUE(form_.bsSkinMenuSpeedButton1->isEnabled());
    EXPECT_TRUE(form_.bsSkinOfficeComboBox2->isEnabled());
    EXPECT_TRUE(outputFolderEntries().isEmpty());
}

TEST_F(BatchRunTest, StopBreaksTheBatchOffLeavesNoPartialOutputAndIgnoresAStartMeanwhile)
{
    addRow(longClip());
    addRow(clip(1));
    choose(options_.bsSkinCheckRadioBox12, options_.bsSkinCheckRadioBox1, 1);
    // A player is opened beforehand; after the stop it must be closed.
    form_.OpenPreviewFile(QString::fromStdString(clip(1).string()));
    ASSERT_TRUE(waitFor([&] { return form_.player().IsOpen(); }, 5000));

    form_.bsSkinButton2->click();
    // The cell reads 等待 from the start on; the first progress report shows the file converting.
    ASSERT_TRUE(waitFor([&] { return form_.jobs().at(0).hasProgress; }, 30000));

    // The stop returns at once; a start arriving before the batch has ended must not begin a new
    // batch under it.
    form_.bsSkinButton10->click();
    EXPECT_TRUE(form_.batchRunner().stopping());
    // The handler is called directly because the start button is disabled during a run, and
    // clicking a disabled button does nothing.
    form_.bsSkinButton2Click();
    // Five seconds is the upper limit for the stop to bring the window back to idle.
    ASSERT_TRUE(waitFor([&] { return idle(); }, 5000)); // well under a second on this clip
    EXPECT_FALSE(form_.batchRunner().stopping());
    EXPECT_FALSE(form_.engine().Working());
    EXPECT_FALSE(form_.player().IsOpen());
    expectIdleControls();
    EXPECT_TRUE(outputFolderEntries().isEmpty()) << outputFolderEntries().join(' ').toStdString();
    // The stopped row reads 已停止; the row never started reads 已跳过.
    EXPECT_EQ(cell(0, list::ColProgress), QStringLiteral("已停止"));
    EXPECT_EQ(cell(1, list::ColProgress), QStringLiteral("已跳过")); // never started
    EXPECT_TRUE(form_.bsSkinButton7->isEnabled());
    EXPECT_FALSE(form_.bsSkinButton11->isEnabled()); // nothing left to pause
    EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();
    // The end of a stopped batch is still the end of the batch.
    EXPECT_EQ(afterDone_.actions, QStringList{"open"});
}

TEST_F(BatchRunTest, PauseHoldsProgressResumeContinuesAndStopEndsAPausedBatch)
{
    addRow(longClip());
    form_.bsSkinButton2->click();
    // A non-empty time cell means the first progress report has arrived.
    ASSERT_TRUE(waitFor([&] { return !cell(0, list::ColCurrentTime).isEmpty(); }, 30000));
    // While it runs, the row tells its speed and time left, and the title the batch's.
    ASSERT_TRUE(waitFor([&] { return form_.windowTitle().contains(QStringLiteral("剩余")); }, 10000))
        << form_.windowTitle().toStdString();
    EXPECT_TRUE(form_.windowTitle().startsWith(QStringLiteral("Zemlo — 0/1 · "))) << form_.windowTitle().toStdString();
    const QString runningTip = form_.lvFiles->model()->index(0, 4).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(runningTip.contains(QStringLiteral("× 实时")) && runningTip.contains(QStringLiteral("剩余")))
        << runningTip.toStdString();

    // The pause takes effect at once: the job is paused, pause is hidden, resume is shown and
    // enabled, and the resume menu item is enabled.
    form_.bsSkinButton11->click();
    EXPECT_EQ(form_.jobs().at(0).state, jobs::JobState::Paused);
    EXPECT_TRUE(form_.bsSkinButton11->isHidden());
    EXPECT_FALSE(form_.bsSkinButton12->isHidden());
    EXPECT_TRUE(form_.bsSkinButton12->isEnabled());
    EXPECT_TRUE(form_.N11->isEnabled());
    EXPECT_FALSE(form_.N10->isEnabled());
    settle(300); // a report already under way may still land
    const QString heldTime = cell(0, list::ColCurrentTime);
    const QString heldSize = cell(0, list::ColCurrentSize);
    settle(1500); // three progress intervals
    EXPECT_EQ(cell(0, list::ColCurrentTime), heldTime);
    EXPECT_EQ(cell(0, list::ColCurrentSize), heldSize);

    form_.bsSkinButton12->click();
    EXPECT_EQ(form_.jobs().at(0).state, jobs::JobState::Running);
    EXPECT_FALSE(form_.bsSkinButton11->isHidden());
    EXPECT_TRUE(form_.bsSkinButton11->isEnabled());
    EXPECT_TRUE(form_.bsSkinButton12->isHidden());
    // After resuming, the time cell moves on from the held value within 10 s.
    EXPECT_TRUE(waitFor([&] { return cell(0, list::ColCurrentTime) != heldTime; }, 10000));

    // N10 pauses and N8 stops, as the menu items for the pause and stop buttons.
    form_.N10->trigger(); // the menu item pauses as the button does
    EXPECT_TRUE(form_.bsSkinButton11->isHidden());
    form_.N8->trigger();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 5000));
    expectIdleControls();
    // A stop of a paused batch also leaves no partial output.
    EXPECT_TRUE(outputFolderEntries().isEmpty());
}

TEST_F(BatchRunTest, ABatchEndingWhilePausedLeavesTheNextRunItsPauseButton)
{
    addRow(clip(1));
    form_.bsSkinButton2->click();
    // Pause, resume and pause again leave the engine paused when the end is delivered directly
    // through handleTerminate with an empty TTerminateInfo.
    form_.bsSkinButton11->click(); // 暂停
    ASSERT_TRUE(form_.bsSkinButton11->isHidden());
    // The pause landed on the last frames: the end still comes.
    form_.bsSkinButton12->click();
    form_.bsSkinButton11->click();
    form_.batchRunner().handleTerminate(media::TTerminateInfo{});
    // The end resets the controls: pause is shown again, resume is hidden, and the engine is no
    // longer paused.
    EXPECT_FALSE(form_.bsSkinButton11->isHidden());
    EXPECT_TRUE(form_.bsSkinButton12->isHidden());
    EXPECT_FALSE(form_.engine().Paused());
    // Stops whatever is still converting so that the fixture ends at rest.
    form_.bsSkinButton10->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 30000));
}

TEST_F(BatchRunTest, PreviewOnShowsTheRunningFileInAWindowThatTheBatchEndCloses)
{
    addRow(longClip());
    // Box 8 turns the preview on, as the last test shows through engine().Preview().
    options_.bsSkinCheckRadioBox8->setChecked(true);
    form_.bsSkinButton2->click();
    run::ConversionPreviewWindows& windows = form_.batchRunner().previewWindows();
    // A window with a non-empty pixmap means a frame of the running file has been shown.
    ASSERT_TRUE(waitFor([&] { return windows.window(0) && !windows.window(0)->pixmap().isNull(); }, 30000));
    // The preview window's title is the source's file name.
    EXPECT_EQ(windows.window(0)->windowTitle(), QStringLiteral("run_long_90s.mp4"));
    EXPECT_EQ(windows.windowCount(), 1);

    form_.bsSkinButton10->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 5000));
    EXPECT_EQ(windows.windowCount(), 0);
}

// The options dialog's boxes, as they stand at the start, decide what every output keeps.
TEST_F(BatchRunTest, TheKeepBoxesAtTheStartDecideWhatTheOutputsKeep)
{
    const int row = addRow(test::multiTrackClip());
    const jobs::JobId id = form_.jobs().at(row).id;
    // Preset 105 is the MKV output with MPEG-4 video and MP3 audio.
    form_.jobs().setPreset(id, 105); // MKV: MPEG-4 video, MP3 audio
    form_.jobs().rename(id, "tracks.mkv", "tracks.mkv");
    const struct {
        bool metadata;
        bool allStreams;
        std::vector<std::string> audioLanguages; // "" where none is stored
        size_t subtitles;
        const char* title;
    } runs[] = {
        {true, false, {"eng"}, 0, "Two Tracks"},
        {false, true, {"", ""}, 1, ""},
    };
    for (const auto& r : runs) {
        // The first run keeps metadata with default streams; the second keeps every stream but no
        // metadata.
        SCOPED_TRACE(r.allStreams ? "all streams, no metadata" : "the defaults");
        options_.keepMetadataBox->setChecked(r.metadata);
        options_.keepAllStreamsBox->setChecked(r.allStreams);
        form_.bsSkinButton2->click();
        ASSERT_TRUE(waitFor([&] { return idle(); }, 60000));
        EXPECT_EQ(cell(row, list::ColProgress), QStringLiteral("完成"));
        const test::StreamProbe probe = test::probeStreams(outputPath(row).toStdString());
        ASSERT_TRUE(probe.ok) << outputPath(row).toStdString();
        EXPECT_EQ(probe.column("audio", "codec_name").size(), r.audioLanguages.size());
        std::vector<std::string> languages;
        for (const std::string& language : probe.column("audio", "tag:language"))
            languages.push_back(language == "und" ? "" : language);
        EXPECT_EQ(languages, r.audioLanguages);
        EXPECT_EQ(probe.of("subtitle").size(), r.subtitles);
        // The container's title tag survives only when metadata is kept.
        EXPECT_EQ(test::StreamProbe::value(probe.format, "tag:title"), r.title);
    }
}

// A row's trim goes through the window's start like any other setting: the output is that part
// of the source, and the row counts the part, not the source, towards its progress.
TEST_F(BatchRunTest, ATrimmedRowConvertsOnlyItsPart)
{
    const int row = addRow(longClip());
    EXPECT_EQ(cell(row, list::ColDuration), QStringLiteral("00:01:30"));
    const jobs::JobId id = form_.jobs().at(row).id;
    // The second number is the part's length: 2'000'000 shows as 00:00:02, so it is counted in
    // microseconds.
    ASSERT_TRUE(form_.jobs().setTrim(id, {60'000'000, 2'000'000}));
    EXPECT_EQ(cell(row, list::ColDuration), QStringLiteral("00:00:02"));

    form_.bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 60000));
    EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();
    EXPECT_EQ(cell(row, list::ColProgress), QStringLiteral("完成"));
    EXPECT_NEAR(probedSeconds(outputPath(row)), 2.0, 0.05);
    const jobs::Job& job = form_.jobs().at(row);
    // Progress is measured against the 2 s part, and the position reached is within 40 ms of its
    // end.
    EXPECT_EQ(job.progress.TotalDuration, 2'000'000);
    EXPECT_NEAR(double(job.progress.CurrentDuration), 2e6, 40'000);
}

TEST_F(BatchRunTest, LogLinesAndThePreviewChoiceReachTheirPlaces)
{
    form_.logger().Log(4, "disk nearly full");
    // The expected line is "#<thread id>.<level>: <text>", with the id of the thread that logged
    // it.
    const QString line = QStringLiteral("#%1.4: disk nearly full").arg(media::TFFLogger::CurrentThreadId());
    // The memo text is split into lines so only a whole line can match, not part of one.
    EXPECT_TRUE(waitFor([&] { return form_.mmoLog->toPlainText().split('\n').contains(line); }, 2000))
        << form_.mmoLog->toPlainText().toStdString();

    // The engine's preview flag follows the box at once, without a start.
    options_.bsSkinCheckRadioBox8->setChecked(true);
    EXPECT_TRUE(form_.engine().Preview());
    options_.bsSkinCheckRadioBox8->setChecked(false);
    EXPECT_FALSE(form_.engine().Preview());
}

} // namespace
} // namespace zemlo::app
