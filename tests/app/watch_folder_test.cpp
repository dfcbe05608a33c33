// 监视文件夹… through the main window: a file that arrives in the watched folder joins the list
// through the normal add, and with 自动开始 it converts by itself; 停止监视 ends the watch.

#include "support/qt_wait.h"
#include "app/main_form.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using zemlo::test::waitFor;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

class WatchFolderTest : public ::testing::Test {
protected:
    WatchFolderTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_})
        , options_(settings_, &form_)
    {
        form_.outputFolder().readAtStartup();
        form_.presets().FillPresetList();
        form_.setOptionsDialog(&options_);
        form_.batchRunner().setMessageSink(&messages_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        options_.bsSkinCheckRadioBox5->setChecked(true);
        form_.watchedFolders().setSettle(std::chrono::milliseconds(400));
        fs::create_directories(in_);
    }

    const jobs::Job* jobOf(const fs::path& source) const
    {
        for (const jobs::Job& job : form_.jobs().jobs()) {
            if (job.source == source.string())
                return &job;
        }
        return nullptr;
    }

    test::TempDir dir_;
    const fs::path in_ = dir_.path() / "in";
    settings::AppSettings settings_;
    NoOpener opener_;
    TForm1 form_;
    settings::TForm5 options_;
    run::fakes::RecordingMessages messages_;
    run::fakes::RecordingAfterDone afterDone_;
};

TEST_F(WatchFolderTest, ArrivedFilesJoinTheListAndStartWithAutoStart)
{
    const fs::path clip = test::standardClip();
    fs::copy_file(clip, in_ / "already.mp4");
    std::string chosen = in_.string();
    form_.setWatchFolderDialog([&](QWidget*) { return QString::fromStdString(chosen); });
    form_.watchFolderItem->trigger();
    ASSERT_EQ(form_.watchedFolders().folders(), QStringList{q(in_)});
    EXPECT_FALSE(form_.WatchFolder(q(in_))) << "watched twice";
    EXPECT_EQ(settings_.readWatchFolders(), QStringList{q(in_)}) << "not remembered in option.ini";
    ASSERT_EQ(form_.stopWatchMenu->actions().size(), 1);

    // A copy that arrives under a hidden name and is renamed at the end joins once, whole.
    fs::copy_file(clip, in_ / ".first.mp4");
    fs::rename(in_ / ".first.mp4", in_ / "first.mp4");
    ASSERT_TRUE(waitFor([&] { return jobOf(in_ / "first.mp4") && !form_.fileAdder().adding(); }, 30000));
    EXPECT_EQ(form_.lvFiles->rowCount(), 1) << "a file there before the watch began joined too";
    test::waitFor([] { return false; }, 1000);
    EXPECT_EQ(jobOf(in_ / "first.mp4")->state, jobs::JobState::Waiting) << "started without 自动开始";

    // With 自动开始 the next one converts by itself; the row before it is left as it was.
    options_.autoStartBox->setChecked(true);
    fs::create_directories(in_ / "sub");
    fs::copy_file(clip, in_ / "sub" / "second.mp4");
    ASSERT_TRUE(waitFor([&] {
        const jobs::Job* job = jobOf(in_ / "sub" / "second.mp4");
        return job && job->state == jobs::JobState::Done && !form_.batchRunner().running();
    }, 60000)) << messages_.warnings.join("\n").toStdString();
    EXPECT_TRUE(fs::exists(jobOf(in_ / "sub" / "second.mp4")->writtenPath));
    EXPECT_EQ(jobOf(in_ / "first.mp4")->state, jobs::JobState::Waiting);

    // 停止监视: the folder is forgotten, here and in option.ini, and new files stay out.
    form_.stopWatchMenu->actions().front()->trigger();
    EXPECT_TRUE(form_.watchedFolders().folders().isEmpty());
    EXPECT_TRUE(settings_.readWatchFolders().isEmpty());
    EXPECT_FALSE(form_.stopWatchMenu->isEnabled());
    const int rows = form_.lvFiles->rowCount();
    fs::copy_file(clip, in_ / "third.mp4");
    test::waitFor([] { return false; }, 1500);
    EXPECT_EQ(form_.lvFiles->rowCount(), rows);
}

} // namespace
} // namespace zemlo::app
