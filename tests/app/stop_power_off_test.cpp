// "自动关闭计算机" after a batch the user stopped: the window returns to idle, but the computer
// stays on; the next batch that runs to its end switches it off as chosen.

#include "support/qt_wait.h"
#include "app/main_form.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "../run/run_fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace zemlo::app {
namespace {

using zemlo::test::waitFor;

namespace fs = std::filesystem;

// Path to QString through its narrow string form.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

TEST(StopWithPowerOffChosen, AStoppedBatchLeavesTheComputerOnAFinishedOneSwitchesItOff)
{
    test::TempDir dir;
    settings::AppSettings settings(q(dir.path() / "option.ini"), q(dir.path() / "home"));
    NoOpener opener;
    TForm1 form(TForm1::Services{settings, opener});
    settings::TForm5 options(settings, &form);
    // The window is set up and given the options dialog before any batch, so the power-off choice
    // made below is read from that dialog.
    form.FormCreate();
    form.setOptionsDialog(&options);
    // The recording fakes take the place of the real after-batch actions and messages, so powerOff
    // is recorded instead of carried out.
    run::fakes::RecordingAfterDone afterDone;
    run::fakes::RecordingMessages messages;
    form.batchRunner().setAfterDoneActions(&afterDone);
    form.batchRunner().setMessageSink(&messages);
    options.bsSkinCheckRadioBox2->setChecked(true); // 自动关闭计算机

    // Sixty seconds is long enough for Stop to be clicked while the conversion is still running.
    const fs::path longClip = test::makeFixture("stop_power_off_60s.mp4",
                                                "-f lavfi -i testsrc=size=640x480:rate=25:duration=60 "
                                                "-c:v mpeg4 -q:v 6");
    fs::path source = longClip;
    // The dialog function captures `source` by reference, so setting it again below changes what
    // the second AddOneFile adds without replacing the function.
    form.fileAdder().setDialogFunction([&](QFileDialog&) { return QStringList{q(source)}; });
    form.AddOneFile();
    ASSERT_TRUE(test::waitFor([&] { return !form.fileAdder().adding(); }, 30000));
    ASSERT_EQ(form.lvFiles->rowCount(), 1);

    form.bsSkinButton2->click(); // 开始
    // Column 4 of the row getting text is taken as the sign that the conversion has begun.
    ASSERT_TRUE(waitFor([&] { return !form.lvFiles->text(0, 4).isEmpty(); }, 30000));
    form.bsSkinButton10->click(); // 停止
    ASSERT_TRUE(waitFor([&] { return !form.engine().Working(); }, 30000));
    // Pending events are handled so that any after-batch action queued by the stop would already
    // be recorded before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(afterDone.actions.isEmpty()) << afterDone.actions.join(' ').toStdString();
    EXPECT_TRUE(form.bsSkinButton2->isEnabled());

    // The same row again, now left to finish: a short source this time.
    form.ClearList();
    source = test::standardClip();
    form.AddOneFile();
    ASSERT_TRUE(test::waitFor([&] { return !form.fileAdder().adding(); }, 30000));
    ASSERT_EQ(form.lvFiles->rowCount(), 1);
    form.bsSkinButton2->click();
    // The actions list fills only when a batch ends, so this waits up to 60 s for the short clip
    // to finish.
    ASSERT_TRUE(waitFor([&] { return !afterDone.actions.isEmpty(); }, 60000));
    EXPECT_EQ(afterDone.actions, QStringList{"powerOff"});
    EXPECT_TRUE(messages.warnings.isEmpty()) << messages.warnings.join('\n').toStdString();
}

} // namespace
} // namespace zemlo::app
