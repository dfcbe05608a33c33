// 保持文件夹结构 and 输出文件名 through the window's own commands: a folder added with its
// subfolders converts into the same tree below an output folder that is made on the way, and a
// name pattern names the outputs or, when it cannot tell them apart, refuses the start.

#include "support/qt_wait.h"
#include "app/main_form.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

double probedSeconds(const fs::path& path)
{
    const test::CommandResult r = test::runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                                   test::shellQuote(path.string()) + " 2>/dev/null");
    return r.exitCode == 0 ? std::atof(r.output.c_str()) : -1;
}

class KeptTreeWindowTest : public ::testing::Test {
protected:
    KeptTreeWindowTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_})
        , options_(settings_, &form_)
    {
        form_.FormCreate();
        form_.setOptionsDialog(&options_);
        form_.batchRunner().setMessageSink(&messages_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        options_.bsSkinCheckRadioBox1->setChecked(true); // open the folder: the fake records it
        form_.fileAdder().setDialogFunction([this](QFileDialog&) { return QStringList{q(videos_)}; });
        // Three files of one name in a tree, told apart by their lengths.
        const char* places[] = {"a/same.mp3", "a/b/same.mp3", "e/same.mp3"};
        for (int i = 0; i < 3; ++i) {
            const fs::path tone = test::makeFixture("window_tone_" + std::to_string(i + 1) + "s.mp3",
                                                    "-f lavfi -i sine=frequency=500:duration=" + std::to_string(i + 1) +
                                                        " -c:a libmp3lame -b:a 64k");
            test::copyTo(tone, videos_ / fs::path(places[i]).parent_path(), "same.mp3");
        }
        // 常用音频 / MP3: quick to convert.
        form_.bsSkinOfficeComboBox2->setSelectedIndex(3);
        form_.bsSkinOfficeComboBox1->setSelectedIndex(0);
        form_.outputFolder().setCurrent(q(out_));
    }

    void addFolder()
    {
        form_.AddFolder();
        ASSERT_TRUE(waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
        ASSERT_EQ(form_.lvFiles->rowCount(), 3);
    }

    void startAndWait()
    {
        messages_.warnings.clear();
        form_.bsSkinButton2->click();
        ASSERT_TRUE(waitFor([&] { return !afterDone_.actions.isEmpty(); }, 120000));
        EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();
    }

    void setPattern(const QString& pattern)
    {
        form_.outputNameEdit->setText(pattern);
        emit form_.outputNameEdit->editingFinished();
    }

    test::TempDir dir_;
    const fs::path videos_ = dir_.path() / "videos";
    const fs::path out_ = dir_.path() / "made/on/start";
    settings::AppSettings settings_;
    run::fakes::RecordingMessages messages_;
    run::fakes::RecordingAfterDone afterDone_;
    class : public settings::FolderOpener {
        void openFolder(const QString&) override {}
    } opener_;
    TForm1 form_;
    settings::TForm5 options_;
};

TEST_F(KeptTreeWindowTest, AWholeFolderWithItsSubfoldersConvertsIntoTheSameTree)
{
    EXPECT_FALSE(form_.keepTreeItem->isChecked());
    form_.subfoldersItem->trigger();
    form_.keepTreeItem->trigger();
    EXPECT_EQ(settings_.read("Options", "Keep_Tree"), QStringLiteral("1"));
    addFolder();
    // Adding made the output folder; it is gone by the start (removed, a disk unmounted).
    fs::remove_all(out_);
    startAndWait();
    const std::pair<const char*, double> expected[] = {{"a/same.mp3", 1}, {"a/b/same.mp3", 2}, {"e/same.mp3", 3}};
    for (const auto& [name, seconds] : expected)
        EXPECT_NEAR(probedSeconds(out_ / name), seconds, 0.2) << name;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out_))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 3u);
    // The folder was missing and is made again, with one line in the log.
    EXPECT_EQ(form_.mmoLog->toPlainText().count(QStringLiteral("已创建输出文件夹 ") + q(out_)), 1);
    // The rows show the names written, folders and all.
    EXPECT_EQ(form_.lvFiles->text(1, list::ColOutputFile), QStringLiteral("a/b/same.mp3"));

    // Both choices come back with the next window.
    setPattern(QStringLiteral("{n}-{name}"));
    TForm1 next(TForm1::Services{settings_, opener_});
    next.FormCreate();
    EXPECT_TRUE(next.keepTreeItem->isChecked());
    EXPECT_TRUE(next.subfoldersItem->isChecked());
    EXPECT_EQ(next.outputNameEdit->text(), QStringLiteral("{n}-{name}"));
}

TEST_F(KeptTreeWindowTest, ANamePatternNamesTheOutputsOrRefusesTheStartBeforeAnyWork)
{
    form_.subfoldersItem->trigger();
    addFolder();
    const struct {
        const char* pattern;
        const char* says; // nullptr: converts
    } cases[] = {
        {"{code}", "写入同一个文件"},
        {"{title}", "{title}"},
        {"{n}-{name}", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        setPattern(QString::fromUtf8(c.pattern));
        EXPECT_EQ(settings_.read("Options", "Name_Pattern"), QString::fromUtf8(c.pattern));
        if (c.says) {
            messages_.warnings.clear();
            form_.bsSkinButton2->click();
            ASSERT_EQ(messages_.warnings.size(), 1);
            EXPECT_TRUE(messages_.warnings[0].contains(QString::fromUtf8(c.says))) << messages_.warnings[0].toStdString();
            EXPECT_FALSE(form_.engine().Working());
            EXPECT_TRUE(fs::is_empty(out_)) << "a refused start writes nothing";
            continue;
        }
        startAndWait();
        // List order: the folder's own files first, then its subfolders'.
        for (int n = 1; n <= 3; ++n)
            EXPECT_TRUE(fs::exists(out_ / (std::to_string(n) + "-same.mp3"))) << n;
    }
}

} // namespace
} // namespace zemlo::app
