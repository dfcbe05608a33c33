// Adding files to the conversion list and editing its rows, through the main window's commands,
// with real media files and the real engine.

#include "app/main_form.h"
#include "catalogue/rules.h"
#include "list/background_prober.h"
#include "list/folder_files.h"
#include "list/list_editor.h"
#include "list/text_formats.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/cover_length_fixtures.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using test::copyTo;
using list::FileListView;

// Implements FolderOpener with an empty openFolder, so any folder the window asks to open is
// ignored while the tests run.
class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

// QString::fromStdString reads the path's narrow string as UTF-8. This is how every path in these
// tests reaches the window's cells and dialog answers.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Makes a one-second, 25-frame testsrc picture as a bare H.264 stream. The add must then work out
// the length from the stream itself, which the test below expects to show as 00:00:01.
fs::path rawH264Clip()
{
    // An elementary stream carries no duration.
    return test::makeFixture("raw_160x120.h264", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                                                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264");
}

// create_directories leaves an existing folder alone, so several fake files can go into one
// folder. The file holds one line of plain text, so probing it as media fails whatever its
// extension. The file is closed when the QFile goes out of scope on return.
fs::path notMedia(const fs::path& folder, const std::string& name)
{
    fs::create_directories(folder);
    const fs::path path = folder / name;
    QFile file(q(path));
    file.open(QIODevice::WriteOnly);
    file.write("this is no video at all\n");
    return path;
}

// Builds a real main window on settings kept in a temporary folder. The file dialog is replaced by
// a queue of answers, and information boxes by a list of their texts, so every add command runs
// without a user.
class ListCommandsTest : public ::testing::Test {
protected:
    ListCommandsTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_})
    {
        // FormCreate runs before the hooks below are installed, so nothing it does reaches
        // messages_ or the dialog queue.
        form_.FormCreate();
        form_.setInformationBox([this](const QString& text) { messages_ << text; });
        // Each call records how the dialog was set up and then takes the oldest queued answer.
        // With nothing queued it returns an empty list, which the tests use as a cancelled dialog.
        form_.fileAdder().setDialogFunction([this](QFileDialog& dialog) {
            dialogs_.push_back({dialog.windowTitle(), dialog.fileMode(), dialog.nameFilters(),
                                dialog.selectedNameFilter(), dialog.directory().absolutePath()});
            if (answers_.empty())
                return QStringList();
            QStringList answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        // Reads the default output folder after FormCreate has filled the edit, so tests can put
        // files where outputs will be written.
        outputFolder_ = form_.Video_OutPut_Folder_Edit->text();
    }

    FileListView& files() { return *form_.lvFiles; }
    QString log() const { return form_.mmoLog->toPlainText(); }
    QString cell(int row, int column) { return files().text(row, column); }
    // The engine's task count, which the tests expect to stay 0 outside a batch, whatever the list
    // holds.
    int tasks() const { return form_.engine().TaskCount(); }
    // Answers are used in FIFO order, one per dialog opened.
    void answer(const QStringList& paths) { answers_.push_back(paths); }

    // Queues one answer, runs the single-file command and waits up to 30 seconds for the add to
    // finish, since adding runs in the background.
    void addOne(const fs::path& path)
    {
        answer({q(path)});
        form_.AddOneFile();
        ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    }

    // Category and preset as the user picks them.
    void choosePreset(int category, int preset)
    {
        form_.bsSkinOfficeComboBox2->setSelectedIndex(category);
        form_.bsSkinOfficeComboBox1->setSelectedIndex(preset);
    }

    // A snapshot of one dialog taken before it is answered. This lets tests check the title, mode,
    // filters and start folder even of cancelled dialogs.
    struct DialogSeen {
        QString title;
        QFileDialog::FileMode mode;
        QStringList filters;
        QString selectedFilter;
        QString startFolder;
    };

    // Members are built in declaration order. dir_ must exist before settings_ uses its path, and
    // opener_ before form_, which is handed a reference to it.
    test::TempDir dir_;
    settings::AppSettings settings_;
    NoOpener opener_;
    TForm1 form_;
    std::deque<QStringList> answers_;
    // One entry per dialog call, whether it was answered or cancelled.
    std::vector<DialogSeen> dialogs_;
    // The text of every information box the window showed, in order.
    QStringList messages_;
    QString outputFolder_;
};

// ---- adding ---------------------------------------------------------------------------------------

TEST_F(ListCommandsTest, AddingOneFileMakesARowATaskAndASlot)
{
    const fs::path clip = copyTo(test::standardClip(), dir_.path() / "in", "clip.avi");
    addOne(clip);

    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].title, QStringLiteral("打开文件"));
    EXPECT_EQ(dialogs_[0].mode, QFileDialog::ExistingFile);
    // The test expects the file-type list to hold 42 entries.
    EXPECT_EQ(dialogs_[0].filters.size(), 42);
    // The dialog shows the description as written, with the first entry chosen.
    EXPECT_EQ(dialogs_[0].selectedFilter.toStdString(), "所有文件格式 (*.*)");

    // The row's columns are checked by index: 0 is the source path, 1 the length as hh:mm:ss, 2
    // the size text, 3 the output name, 4 the status and 8 the row number.
    ASSERT_EQ(files().rowCount(), 1);
    EXPECT_EQ(tasks(), 0); // the engine holds tasks only while a batch runs
    // MPEG4视频 / the first preset: mpeg4 video, MP3 sound, into the output folder as clip.mp4.
    EXPECT_EQ(cell(0, 0), q(clip));
    EXPECT_EQ(cell(0, 1), QStringLiteral("00:00:02"));
    EXPECT_EQ(cell(0, 2), list::sizeText(static_cast<int64_t>(fs::file_size(clip))));
    EXPECT_EQ(cell(0, 3), QStringLiteral("clip.mp4"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("等待"));
    for (int column = 5; column <= 7; ++column)
        EXPECT_TRUE(cell(0, column).isEmpty()) << column;
    EXPECT_EQ(cell(0, 8), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 9), QStringLiteral("100"));
    // Column 10 is a 12-character string of two-digit option fields. The resolution test further
    // down reads one field at OptionIndexOffset.
    EXPECT_EQ(cell(0, 10).size(), 12);
    EXPECT_EQ(cell(0, 11), QStringLiteral("mpeg4"));
    EXPECT_EQ(cell(0, 12), QStringLiteral("libmp3lame"));
    EXPECT_EQ(cell(0, 13), QStringLiteral("2"));
    EXPECT_EQ(cell(0, 16), QStringLiteral("320*240"));
    EXPECT_EQ(cell(0, 18), QStringLiteral("25"));
    EXPECT_EQ(cell(0, 19), QStringLiteral("128000"));
    EXPECT_EQ(cell(0, 20), QStringLiteral("44100"));
    EXPECT_EQ(cell(0, 22), QStringLiteral("False"));
    EXPECT_EQ(cell(0, 23), QString());
    EXPECT_EQ(cell(0, 24), QString());

    // Each row takes exactly one slot from the pool.
    EXPECT_EQ(form_.taskSlots().freeCount(), list::SlotPool::Capacity - 1);

    // The probe writes a ***Can do convert. line to the log, with line breaks on both sides, and
    // no error text.
    EXPECT_TRUE(log().contains(QStringLiteral("\n***Can do convert.\n")));
    EXPECT_FALSE(log().contains(QStringLiteral("error")));
    // A new row is selected and previewed, the placeholder goes away, and the list commands become
    // usable.
    EXPECT_EQ(files().selectedRow(), 0);
    EXPECT_EQ(form_.previewPane().fileName(), q(clip));
    EXPECT_TRUE(form_.placeholderPanel->isHidden());
    for (QWidget* button : {static_cast<QWidget*>(form_.bsSkinButton7), static_cast<QWidget*>(form_.bsSkinButton8),
                            static_cast<QWidget*>(form_.bsSkinButton21), static_cast<QWidget*>(form_.bsSkinButton2)})
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
}

TEST_F(ListCommandsTest, FilesThatCannotBeAddedLeaveNothingBehind)
{
    // Two cases: a file that does not probe as media, and a path that is a folder. Each should
    // leave no row, task or slot behind.
    const struct {
        const char* what;
        fs::path path;
        const char* logLine;
    } cases[] = {
        {"not media", notMedia(dir_.path() / "in", "fake.mp4"), "***File load error: "},
        {"a folder", dir_.path() / "in", nullptr}, // the dialog only gives files; a vanished one ends it
    };
    for (const auto& c : cases) {
        // Setting the log to a known first line makes the count exact. After the '#' lines are
        // dropped, a failed load gives "before", an empty line, the error line and an empty line,
        // which is 4 entries.
        form_.mmoLog->setPlainText(QStringLiteral("before"));
        addOne(c.path);
        EXPECT_EQ(files().rowCount(), 0) << c.what;
        EXPECT_EQ(tasks(), 0) << c.what;
        // A failed add gives back any slot it may have taken, so the pool is full again.
        EXPECT_EQ(form_.taskSlots().freeCount(), list::SlotPool::Capacity) << c.what;
        EXPECT_FALSE(form_.placeholderPanel->isHidden()) << c.what;
        EXPECT_FALSE(form_.bsSkinButton2->isEnabled()) << c.what;
        // The folder case has no log line to check; only the media case does.
        if (c.logLine) {
            // FFmpeg's own lines about the file ("#pid.thread: ...") may come in between.
            QStringList lines = log().split(QLatin1Char('\n'));
            lines.removeIf([](const QString& line) { return line.startsWith(QLatin1Char('#')); });
            ASSERT_EQ(lines.size(), 4) << c.what << log().toStdString();
            EXPECT_TRUE(lines[1].isEmpty());
            EXPECT_TRUE(lines[2].startsWith(QString::fromUtf8(c.logLine))) << lines[2].toStdString();
            EXPECT_TRUE(lines[3].isEmpty());
        }
    }
    // What could not be added is named to the user, not only in the log.
    ASSERT_EQ(messages_.size(), 2);
    // The first box belongs to the fake.mp4 case and names the file.
    EXPECT_TRUE(messages_[0].contains(QStringLiteral("fake.mp4"))) << messages_[0].toStdString();
}

// Shows that an output name is never the same as a source file, even with overwriting allowed.
TEST_F(ListCommandsTest, OverwritingNeverNamesASourceAsAnOutput)
{
    const fs::path in = dir_.path() / "in";
    const fs::path a = copyTo(test::standardClip(), in, "a.mp4");
    const fs::path b = copyTo(test::standardClip(), in, "b.mp4");
    // With overwriting on, c's output would be c itself: it gets the next free name instead.
    settings::TForm5 options(settings_, &form_);
    // Per the comment above, this box turns overwriting on. The form only sees it once the dialog
    // is attached on the next line.
    options.bsSkinCheckRadioBox3->setChecked(true);
    form_.setOptionsDialog(&options);
    // c lies in the output folder itself, so with the MP4 preset its plain output name would be
    // its own path.
    const fs::path c = copyTo(test::standardClip(), outputFolder_.toStdString(), "c.mp4");
    const fs::path d = copyTo(test::standardClip(), in, "d.mp4");

    // The files are chosen in reverse order. The rows come out sorted by name.
    answer({q(d), q(c), q(b), q(a)});
    form_.AddSeveralFiles();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));

    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].mode, QFileDialog::ExistingFiles);
    ASSERT_EQ(files().rowCount(), 4);
    EXPECT_EQ(cell(0, 0), q(a)); // listed by name, whatever order they were chosen in
    EXPECT_EQ(cell(2, 0), q(c));
    // c would overwrite itself, so it gets c_1.mp4. d sits in another folder and keeps d.mp4 even
    // with overwriting on.
    EXPECT_EQ(cell(2, 3), QStringLiteral("c_1.mp4"));
    EXPECT_EQ(cell(3, 3), QStringLiteral("d.mp4"));
    EXPECT_EQ(log().count(QStringLiteral("***Cannot do convert, error: ")), 0);
    EXPECT_EQ(log().count(QStringLiteral("***Can do convert.")), 4);
    // options is a local object that is destroyed when the test ends. Detaching it first keeps the
    // form from holding a pointer to a dead dialog.
    form_.setOptionsDialog(nullptr);
}

TEST_F(ListCommandsTest, AddingSeveralFilesSkipsUnreadableOnesAndSelectsTheLastRow)
{
    const fs::path in = dir_.path() / "in";
    const fs::path a = copyTo(test::standardClip(), in, "a.mp4");
    // bad.avi fails to probe and is skipped. raw.h264 is added even though its container states no
    // length.
    const fs::path bad = notMedia(in, "bad.avi");
    const fs::path raw = copyTo(rawH264Clip(), in, "raw.h264");
    answer({q(a), q(bad), q(raw)});
    form_.AddSeveralFiles();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));

    ASSERT_EQ(files().rowCount(), 2);
    EXPECT_EQ(cell(0, 0), q(a));
    EXPECT_EQ(cell(1, 0), q(raw));
    EXPECT_EQ(cell(1, 1), QStringLiteral("00:00:01")); // no stated length: read from the stream
    EXPECT_EQ(cell(0, 8), QStringLiteral("1"));
    // The skipped file uses no number, so the two rows are numbered 1 and 2.
    EXPECT_EQ(cell(1, 8), QStringLiteral("2"));
    EXPECT_EQ(log().count(QStringLiteral("***File load error: ")), 1);
    EXPECT_EQ(files().selectedRow(), 1);
    // One box after the add says what came in and what did not, and why.
    ASSERT_EQ(messages_.size(), 1);
    // The summary counts what was added (2) and what was not (1), then lists each refused file by
    // name with its reason.
    EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("已添加 2 个文件。以下 1 个文件无法添加：\nbad.avi："))) << messages_[0].toStdString();
}

TEST_F(ListCommandsTest, LengthsAFileDoesNotStateAreListedAsTheyPlay)
{
    const fs::path in = dir_.path() / "in";
    QStringList names;
    // Each shape is a file whose container gives no length. The expected seconds are stored with
    // it in kUnstatedLengths.
    for (const auto& shape : test::kUnstatedLengths)
        names << q(copyTo(test::unstatedLengthFile(shape), in, shape.name));
    answer(names);
    form_.AddSeveralFiles();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));

    ASSERT_EQ(files().rowCount(), int(std::size(test::kUnstatedLengths)));
    for (int row = 0; row < files().rowCount(); ++row) {
        // Row i is compared with shape i, so the rows must come out in the array's order.
        const auto& shape = test::kUnstatedLengths[row];
        // SecToDate of the whole seconds is the format the length column uses. For example, 2.0
        // seconds is shown as 00:00:02.
        EXPECT_EQ(cell(row, 1), list::SecToDate(int64_t(shape.seconds))) << shape.name;
    }
}

TEST_F(ListCommandsTest, AddingAFolderListsItsFilesInNameOrderAndReportsAFolderWithoutAny)
{
    const fs::path folder = dir_.path() / "folder";
    copyTo(test::audioClip(), folder, "clip10.mp3");
    copyTo(test::standardClip(), folder, "clip2.mp4");
    copyTo(test::standardClip(), folder, "Clip1.mp4");
    notMedia(folder, "notes.txt");
    // The subfolder option is off in a fresh settings file, so deeper.mp4 must not show up.
    copyTo(test::standardClip(), folder / "sub", "deeper.mp4"); // not looked into

    answer({q(folder)});
    form_.AddFolder();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].title, QStringLiteral("选择目录"));
    // Name order here ignores case and compares numbers by value. Clip1 comes before clip2, and
    // clip2 before clip10, although plain text order would put clip10 second.
    ASSERT_EQ(files().rowCount(), 3);
    EXPECT_EQ(cell(0, 0), q(folder / "Clip1.mp4"));
    EXPECT_EQ(cell(1, 0), q(folder / "clip2.mp4"));
    EXPECT_EQ(cell(2, 0), q(folder / "clip10.mp3"));
    // notes.txt is the only file the folder add fails on, so it gives one load error.
    EXPECT_EQ(log().count(QStringLiteral("***File load error: ")), 1);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("已添加 3 个文件。以下 1 个文件无法添加：\nnotes.txt："))) << messages_[0].toStdString();
    // As with several files, the last added row ends up selected.
    EXPECT_EQ(files().selectedRow(), 2);

    // A folder that gives no row, and a cancelled dialog.
    const fs::path useless = dir_.path() / "useless";
    notMedia(useless, "a.mp4");
    fs::create_directories(dir_.path() / "empty");
    // A folder with only non-media files and an empty folder both give the same box and leave the
    // three rows alone.
    for (const fs::path& f : {useless, dir_.path() / "empty"}) {
        messages_.clear();
        answer({q(f)});
        form_.AddFolder();
        ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
        EXPECT_EQ(messages_, QStringList{QStringLiteral("在该目录没有发现可以用的视频或音频文件！")});
        EXPECT_EQ(files().rowCount(), 3);
    }
    messages_.clear();
    // No answer is queued, so the dialog function returns an empty list and the add ends quietly.
    form_.AddFolder(); // cancelled
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    EXPECT_EQ(files().rowCount(), 3);
    EXPECT_TRUE(messages_.isEmpty());
    // The folder dialog opens where the last folder was chosen.
    EXPECT_EQ(dialogs_.back().startFolder, q(dir_.path() / "empty"));
}

// 包含子文件夹 is remembered in option.ini (missing: off) and takes the subfolders' files after
// the folder's own.
TEST_F(ListCommandsTest, IncludingSubfoldersIsRememberedAndAddsTheirFilesAfterTheFolders)
{
    const fs::path folder = dir_.path() / "folder";
    copyTo(test::standardClip(), folder, "top.mp4");
    copyTo(test::standardClip(), folder / "sub", "deeper.mp4");
    // FormCreate runs a second time on the same settings, and the item stays unchecked.
    form_.FormCreate();
    EXPECT_FALSE(form_.subfoldersItem->isChecked());
    // Reading a key that was never written gives "Error". This shows that just starting up stores
    // nothing.
    EXPECT_EQ(settings_.read("Options", "Include_Subfolders"), QStringLiteral("Error")); // not written unasked

    // Triggering the item both checks it and writes 1 at once, with no other save step.
    form_.subfoldersItem->trigger();
    EXPECT_EQ(settings_.read("Options", "Include_Subfolders"), QStringLiteral("1"));
    answer({q(folder)});
    form_.AddFolder();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    ASSERT_EQ(files().rowCount(), 2);
    EXPECT_EQ(cell(0, 0), q(folder / "top.mp4"));
    // With subfolders on, a folder's own files come before the files in its subfolders.
    EXPECT_EQ(cell(1, 0), q(folder / "sub" / "deeper.mp4"));

    // A second window built on the same settings reads the choice back, both on the menu item and
    // in its file adder.
    TForm1 next(TForm1::Services{settings_, opener_});
    next.FormCreate();
    EXPECT_TRUE(next.subfoldersItem->isChecked());
    EXPECT_TRUE(next.fileAdder().includeSubfolders());
}

TEST_F(ListCommandsTest, AnAudioPresetKeepsItsNoVideoMarkWithoutTheRowBeingSelected)
{
    choosePreset(3, 0); // 常用音频 / MP3
    const fs::path clip = copyTo(test::standardClip(), dir_.path() / "in", "movie.mp4");
    // AddProbedFile skips the add commands, so the libraries must be loaded by hand first.
    ASSERT_TRUE(form_.engine().LoadAVLib());
    ASSERT_EQ(form_.fileAdder().AddProbedFile(q(clip)), list::AddResult::Added);
    ASSERT_EQ(files().rowCount(), 1);
    // This add path leaves the selection as it was: no row was selected, so none is now.
    EXPECT_EQ(files().selectedRow(), -1);
    EXPECT_EQ(cell(0, 3), QStringLiteral("movie.mp3"));
    EXPECT_EQ(cell(0, 9), QStringLiteral("400"));
    // The same column shows False for the video preset in the first test. Here it shows True for
    // an audio-only preset, with .mp3 in column 15.
    EXPECT_EQ(cell(0, 22), QStringLiteral("True"));
    EXPECT_EQ(cell(0, 15), QStringLiteral(".mp3"));
}

TEST_F(ListCommandsTest, RowsNeverShareAnOutputFileAndAnAddLeavesTheSelectedRowAlone)
{
    const fs::path clip = copyTo(test::standardClip(), dir_.path() / "in", "same.avi");
    addOne(clip);
    // The user gives the first row a smaller picture.
    const int resolution = catalogue::OptionIndexOffset(catalogue::OptionKind::Resolution);
    form_.bsSkinComboBox1->setCurrentIndex(1);
    const QStringList before = files().rowTexts(0);
    // Picking index 1 in the first option box writes 01 into that field for the selected row.
    ASSERT_EQ(before[10].mid(resolution, 2), QStringLiteral("01"));

    addOne(clip);
    ASSERT_EQ(files().rowCount(), 2);
    // A second add of the same file changes nothing in the selected row. The new row only avoids
    // its output name.
    EXPECT_EQ(files().rowTexts(0), before); // nothing of it was lost to the add
    EXPECT_EQ(cell(0, 3), QStringLiteral("same.mp4"));
    // same.mp4 is taken by row 0, so the new row gets the _1 name.
    EXPECT_EQ(cell(1, 3), QStringLiteral("same_1.mp4"));
    // Selecting the first row again shows its own choice.
    files().selectRow(0);
    EXPECT_EQ(files().rowTexts(0), before);
    // Showing the row again sets the option box from the row's stored field, not from the last
    // value shown.
    EXPECT_EQ(form_.bsSkinComboBox1->currentIndex(), 1);
}

TEST_F(ListCommandsTest, TheFirstAddCommandLoadsTheEngineLibraries)
{
    // The libraries start unloaded. The first add command loads them, even when its dialog is
    // cancelled.
    ASSERT_FALSE(form_.engine().AVLibLoaded());
    form_.AddOneFile(); // cancelled dialog
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    EXPECT_TRUE(form_.engine().AVLibLoaded());
}

// ---- editing ----------------------------------------------------------------------------------------

class ThreeRowsTest : public ListCommandsTest {
protected:
    // Adds a.mp4, b.mp4 and c.mp4 through one several-files dialog, answered in reverse name
    // order.
    void SetUp() override
    {
        const fs::path in = dir_.path() / "in";
        for (const char* name : {"c.mp4", "b.mp4", "a.mp4"})
            paths_.prepend(q(copyTo(test::standardClip(), in, name)));
        answer({paths_[2], paths_[1], paths_[0]});
        form_.AddSeveralFiles();
        ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
        ASSERT_EQ(files().rowCount(), 3);
    }
    // The texts of one column, top to bottom.
    QStringList column(int c)
    {
        QStringList texts;
        for (int row = 0; row < files().rowCount(); ++row)
            texts << cell(row, c);
        return texts;
    }
    QStringList paths_; // a, b, c: the rows in order
};

TEST_F(ThreeRowsTest, RemovingARowRenumbersAndShowsTheFirstRow)
{
    EXPECT_EQ(column(0), paths_);
    // Removing the middle row leaves a and c. They are numbered again as 1 and 2, and two slots
    // stay in use.
    files().selectRow(1);
    form_.RemoveRow();
    EXPECT_EQ(column(0), (QStringList{paths_[0], paths_[2]}));
    EXPECT_EQ(column(8), (QStringList{"1", "2"}));
    EXPECT_EQ(form_.taskSlots().freeCount(), list::SlotPool::Capacity - 2);
    // After a removal the first row is selected, and both the preview pane and the player open its
    // file.
    EXPECT_EQ(files().selectedRow(), 0);
    EXPECT_EQ(form_.previewPane().fileName(), paths_[0]);
    EXPECT_EQ(form_.player().FileName(), paths_[0].toStdString());

    // Each removal selects the first row again, so two more calls empty the list.
    form_.RemoveRow();
    form_.RemoveRow();
    EXPECT_EQ(files().rowCount(), 0);
    EXPECT_EQ(tasks(), 0);
    EXPECT_FALSE(form_.placeholderPanel->isHidden());
    for (QWidget* button : {static_cast<QWidget*>(form_.bsSkinButton7), static_cast<QWidget*>(form_.bsSkinButton8),
                            static_cast<QWidget*>(form_.bsSkinButton21), static_cast<QWidget*>(form_.bsSkinButton2)})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(form_.bsSkinSlider1->value(), 0);
    EXPECT_FALSE(form_.player().IsOpen()); // no preview of a removed file keeps running

    // With no rows and so no selection, removing only shows the prompt.
    form_.RemoveRow();
    EXPECT_EQ(messages_, QStringList{QStringLiteral("请先选择您需要删除的项目！")});
}

TEST_F(ThreeRowsTest, ClearingFreesEverythingAndTheNextFileStartsAgainAtOne)
{
    files().selectRow(0);
    // One row is removed before clearing, so the test covers a slot already returned as well as
    // those still in use.
    form_.RemoveRow();
    form_.ClearList();
    EXPECT_EQ(files().rowCount(), 0);
    EXPECT_EQ(tasks(), 0);
    EXPECT_EQ(form_.taskSlots().freeCount(), list::SlotPool::Capacity);
    EXPECT_FALSE(form_.placeholderPanel->isHidden());
    EXPECT_TRUE(form_.bsSkinMenuSpeedButton1->isEnabled());
    EXPECT_FALSE(form_.bsSkinButton2->isEnabled());

    // The row counter starts again, so the next file gets number 1 and a single slot.
    addOne(paths_[1].toStdString());
    EXPECT_EQ(cell(0, 8), QStringLiteral("1"));
    EXPECT_EQ(form_.taskSlots().freeCount(), list::SlotPool::Capacity - 1);
}

TEST_F(ThreeRowsTest, MovingCarriesTheWholeRowAndStopsAtTheEnds)
{
    files().selectRow(2);
    QStringList moved = files().rowTexts(2);
    // Moving carries every column of the row except the number, which follows its new position.
    moved[8] = QStringLiteral("2"); // the number is the row's place
    form_.MoveRowUp();
    EXPECT_EQ(files().rowTexts(1), moved);
    EXPECT_EQ(files().selectedRow(), 1);
    EXPECT_EQ(column(8), (QStringList{"1", "2", "3"}));
    form_.MoveRowUp();
    form_.MoveRowUp(); // already first
    // The moves go a,b,c then a,c,b then c,a,b. The third move up does nothing, since the row is
    // already first.
    EXPECT_EQ(column(0), (QStringList{paths_[2], paths_[0], paths_[1]}));

    files().selectRow(2);
    form_.MoveRowDown(); // already last
    EXPECT_EQ(column(0), (QStringList{paths_[2], paths_[0], paths_[1]}));
    files().selectRow(0);
    form_.MoveRowDown();
    // Row 0 (c) moves down, giving a,c,b. Removing row 1 then takes out c and leaves a,b.
    EXPECT_EQ(column(0), (QStringList{paths_[0], paths_[2], paths_[1]}));

    // Removing the moved row removes that file and no other.
    files().selectRow(1);
    form_.RemoveRow();
    EXPECT_EQ(column(0), (QStringList{paths_[0], paths_[1]}));
    EXPECT_EQ(column(8), (QStringList{"1", "2"}));
}

TEST_F(ThreeRowsTest, RenamingKeepsThePresetExtensionAndRefusesClashingOrPathNames)
{
    list::ListEditor& editor = form_.listEditor();
    files().clearSelection();
    form_.RenameOutputFile();
    EXPECT_EQ(messages_, QStringList{QStringLiteral("请先选中您需要重命名的项目！")});
    messages_.clear();
    // Called with false and nothing selected, it neither shows a message nor opens the editor,
    // unlike the menu command above.
    editor.RenameOutputFile(false); // a double-click with nothing selected
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_FALSE(editor.isEditingName());

    const struct {
        const char* typed;
        const char* result; // column 3 of row 0 afterwards
        bool message;
    } cases[] = {
        {"final", "final.mp4", false},
        {"", "final.mp4", false},           // an emptied editor changes nothing
        {"b", "b_1.mp4", false},            // row 1 writes b.mp4 already
        {"../escape", "b_1.mp4", true},     // a name, not a path
        {"final.mp4", "final.mp4.mp4", false},
        {"kept", "kept_1.mp4", false},      // kept.mp4 is on disk and not to be overwritten
    };
    notMedia(outputFolder_.toStdString(), "kept.mp4");
    for (const auto& c : cases) {
        messages_.clear();
        files().selectRow(0);
        form_.RenameOutputFile();
        ASSERT_TRUE(editor.isEditingName());
        EXPECT_FALSE(editor.nameEditor().isHidden());
        EXPECT_EQ(editor.nameEditor().height(), 14);
        const QString shown = cell(0, 3);
        // The editor shows the output name without its last extension. For final.mp4.mp4 it shows
        // final.mp4.
        EXPECT_EQ(editor.nameEditor().text(), shown.left(shown.lastIndexOf(QLatin1Char('.'))));
        editor.nameEditor().setText(QString::fromUtf8(c.typed));
        // Moving focus away commits the name. If the offscreen platform does not move focus, the
        // commit is made directly so each case still ends the same way.
        form_.bsSkinButton7->setFocus(); // leaving the editor commits
        QApplication::processEvents();
        if (editor.isEditingName())
            editor.CommitRename(); // offscreen windows may not move the focus
        EXPECT_EQ(cell(0, 3), QString::fromUtf8(c.result)) << c.typed;
        EXPECT_EQ(messages_.size(), c.message ? 1 : 0) << c.typed;
        EXPECT_TRUE(editor.nameEditor().isHidden()) << c.typed;
    }

    // A double-click on a row opens the editor too.
    files().selectRow(2);
    // The double-click targets row 2's output cell. The editor opens on c, the name without .mp4.
    emit files().doubleClicked(files().model()->index(2, 3));
    EXPECT_TRUE(editor.isEditingName());
    EXPECT_EQ(editor.nameEditor().text(), QStringLiteral("c"));
}

TEST_F(ThreeRowsTest, SelectingARowBringsBackItsCategoryPresetAndOptionChoices)
{
    // Re-target the middle row to H264视频 / AVI with another video bit rate.
    files().selectRow(1);
    choosePreset(1, 0);
    // Choosing a preset and an option value changes only the selected row. Its name, the value in
    // column 9 and the video codec follow the choice.
    form_.bsSkinComboBox2->setCurrentIndex(2);
    const QStringList targeted = files().rowTexts(1);
    EXPECT_EQ(targeted[3], QStringLiteral("b.avi"));
    EXPECT_EQ(targeted[9], QStringLiteral("200"));
    EXPECT_EQ(targeted[11], QStringLiteral("libx264"));

    files().selectRow(0);
    EXPECT_EQ(form_.bsSkinOfficeComboBox2->selectedIndex(), 0);
    EXPECT_EQ(form_.bsSkinOfficeComboBox1->selectedIndex(), 0);
    EXPECT_EQ(form_.previewPane().fileName(), paths_[0]);

    // The slider is moved away from 0 to show that selecting another row puts it back to 0.
    form_.bsSkinSlider1->setValue(5);
    files().selectRow(1);
    EXPECT_EQ(form_.bsSkinOfficeComboBox2->selectedIndex(), 1);
    EXPECT_EQ(form_.bsSkinOfficeComboBox1->selectedIndex(), 0);
    EXPECT_EQ(form_.bsSkinComboBox2->currentIndex(), 2);
    // Selecting a row sets the category, preset and option boxes from that row, and its stored
    // texts stay the same.
    EXPECT_EQ(files().rowTexts(1), targeted);
    EXPECT_EQ(form_.previewPane().fileName(), paths_[1]);
    EXPECT_EQ(form_.bsSkinSlider1->value(), 0);
}

TEST_F(ThreeRowsTest, RetargetingARowOntoAnotherRowsNameKeepsThemApart)
{
    files().selectRow(1);
    choosePreset(2, 0); // 常用视频 / AVI
    ASSERT_EQ(cell(1, 3), QStringLiteral("b.avi"));
    form_.RenameOutputFile();
    form_.listEditor().nameEditor().setText(QStringLiteral("a"));
    // The commit is called directly; under AVI, a.avi clashes with no other row.
    form_.listEditor().CommitRename();
    ASSERT_EQ(cell(1, 3), QStringLiteral("a.avi"));

    choosePreset(0, 0); // back to MP4, where row 0 writes a.mp4
    // Going back to MP4 would give a.mp4 for both rows, so the renamed row moves to a_1.mp4 and
    // row 0 keeps its name.
    EXPECT_EQ(cell(1, 3), QStringLiteral("a_1.mp4"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("a.mp4"));

    // Showing rows passes through other presets but renames nothing.
    for (int row : {0, 2, 1, 0}) {
        files().selectRow(row);
        EXPECT_EQ(column(3), (QStringList{"a.mp4", "a_1.mp4", "c.mp4"})) << row;
    }
}

TEST_F(ThreeRowsTest, AClickThatLeavesNoRowSelectedStopsThePreview)
{
    ASSERT_TRUE(form_.player().IsOpen());
    QWidget* viewport = files().viewport();
    const QPoint inside(5, 5);
    // The same release event is sent twice, at a point inside the list's viewport.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, viewport->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // The release alone does not stop the preview; only a release with no row selected closes the
    // player.
    QApplication::sendEvent(viewport, &release); // a row is still selected
    EXPECT_TRUE(form_.player().IsOpen());
    files().clearSelection();
    QApplication::sendEvent(viewport, &release);
    EXPECT_FALSE(form_.player().IsOpen());
}

// Removing rows, whichever they are, gives their slots back: many adds and removals later the list
// still takes files, and only a list of 501 rows refuses one, with the slot message.
TEST_F(ListCommandsTest, RemovedRowsGiveTheirSlotsBackAndOnlyAFullListRefusesFiles)
{
    const fs::path clip = copyTo(test::standardClip(), dir_.path() / "in", "clip.mp4");
    ASSERT_TRUE(form_.engine().LoadAVLib());
    // One row stays in the list throughout, so cycle % 2 removes the newest row on even cycles and
    // the older row on odd ones.
    addOne(clip); // a row that stays, so that the removed one is not always the first
    // Each cycle adds and removes one row. A slot kept back by a removal would leave fewer free
    // each time, and the adds would fail once the pool ran out.
    for (int cycle = 0; cycle < 1000; ++cycle) {
        addOne(clip);
        ASSERT_EQ(files().rowCount(), 2) << "cycle " << cycle << ": " << messages_.join('\n').toStdString();
        files().selectRow(cycle % 2);
        form_.bsSkinButton7->click(); // 删除
        ASSERT_EQ(files().rowCount(), 1) << "cycle " << cycle;
    }
    addOne(clip);
    EXPECT_EQ(files().rowCount(), 2);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

    // Up to the limit through the add path itself (without probing 500 times), then one more.
    const list::ProbeResult probed = list::probeFile(clip.string());
    ASSERT_TRUE(probed.ok);
    while (files().rowCount() < list::SlotPool::Capacity)
        ASSERT_EQ(form_.fileAdder().AddProbedFile(q(clip), probed), list::AddResult::Added);
    EXPECT_EQ(form_.taskSlots().freeCount(), 0);
    // The log is cleared so the next check sees only the refused add.
    form_.mmoLog->clear();
    addOne(clip);
    EXPECT_EQ(files().rowCount(), list::SlotPool::Capacity);
    // With no free slot, the add shows the slot message and writes a Cannot do convert line, and
    // the list keeps Capacity rows.
    EXPECT_EQ(messages_.last(), QStringLiteral("没有空闲的设置位置，清空转换列表后可以继续添加。"));
    EXPECT_TRUE(log().contains(QStringLiteral("***Cannot do convert, error: ")));
}

TEST_F(ListCommandsTest, TheEditCommandsRunFromTheirMenuItemsAndButtons)
{
    const fs::path in = dir_.path() / "in";
    // Both files come from one answer, so the menu item's several-files dialog opens once and adds
    // two rows.
    answer({q(copyTo(test::standardClip(), in, "x.mp4")), q(copyTo(test::audioClip(), in, "y.mp3"))});
    form_.N2222->trigger();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    ASSERT_EQ(files().rowCount(), 2);
    files().selectRow(1);
    // The up button and the down menu item move the selection along with the row.
    form_.moveUpButton->click();
    EXPECT_EQ(files().selectedRow(), 0);
    form_.moveDownItem->trigger();
    EXPECT_EQ(files().selectedRow(), 1);
    // The menu item and then the button each take one row away.
    form_.N13->trigger();
    EXPECT_EQ(files().rowCount(), 1);
    form_.bsSkinButton8->click();
    EXPECT_EQ(files().rowCount(), 0);
}

// ---- drag and drop --------------------------------------------------------------------------------

// Files and folders dropped on the placeholder or the list are added: a folder's files by name,
// unsupported ones summed up in one box, nothing while a batch runs.
TEST_F(ListCommandsTest, DroppedFilesAndFoldersAreAddedInNameOrder)
{
    const fs::path folder = dir_.path() / "drop";
    copyTo(test::standardClip(), folder, "take10.mp4");
    copyTo(test::standardClip(), folder, "take9.mp4");
    const fs::path loose = copyTo(test::audioClip(), dir_.path() / "in", "song.mp3");
    const fs::path text = notMedia(dir_.path() / "in", "readme.txt");

    // Sends a drag-enter and a drop carrying the paths as file URLs, waits for the add to finish,
    // and returns whether the enter was accepted.
    auto drop = [&](QWidget* target, const std::vector<fs::path>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const fs::path& p : paths)
            urls << QUrl::fromLocalFile(q(p));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        QCoreApplication::processEvents();
        test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000);
        return enter.isAccepted();
    };

    ASSERT_TRUE(drop(form_.placeholderPanel, {text, folder, loose}));
    ASSERT_EQ(files().rowCount(), 3);
    // Dropped items keep the order they were dropped in, and a folder's files are sorted by name,
    // so take9 comes before take10.
    EXPECT_EQ(cell(0, 0), q(folder / "take9.mp4")); // in the order dropped, a folder's files by name
    EXPECT_EQ(cell(1, 0), q(folder / "take10.mp4"));
    EXPECT_EQ(cell(2, 0), q(loose));
    // readme.txt is not added, and it is the only file named in the single box.
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains(QStringLiteral("readme.txt"))) << messages_[0].toStdString();

    // The list takes drops too; while a batch runs, drops are refused.
    form_.bsSkinMenuSpeedButton1->setEnabled(false);
    EXPECT_FALSE(drop(files().viewport(), {loose}));
    EXPECT_EQ(files().rowCount(), 3);
    form_.bsSkinMenuSpeedButton1->setEnabled(true);
    EXPECT_TRUE(drop(files().viewport(), {loose}));
    // The same file dropped again gives a fourth row, since a path may be listed more than once.
    EXPECT_EQ(files().rowCount(), 4);
}

// ---- keyboard -------------------------------------------------------------------------------------

// F2 opens the name editor, Enter commits what was typed and Esc drops it; Delete removes the
// selected row. The keys go through the window's shortcut handling as a user's would.
TEST_F(ListCommandsTest, KeysRenameCommitCancelAndDelete)
{
    const fs::path in = dir_.path() / "in";
    answer({q(copyTo(test::standardClip(), in, "a.mp4")), q(copyTo(test::standardClip(), in, "b.mp4"))});
    form_.AddSeveralFiles();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    ASSERT_EQ(files().rowCount(), 2);
    // The window is shown and made active so that key presses reach its shortcut handling.
    form_.show();
    QApplication::setActiveWindow(&form_);
    files().selectRow(0);
    files().setFocus();

    QTest::keyClick(&files(), Qt::Key_F2);
    list::OutputNameEditor& editor = form_.listEditor().nameEditor();
    ASSERT_TRUE(editor.isVisible());
    // Selecting everything first lets the typed text replace the shown name, not add to it.
    editor.selectAll();
    QTest::keyClicks(&editor, QStringLiteral("first"));
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(cell(0, 3), QStringLiteral("first.mp4"));

    files().selectRow(1);
    files().setFocus();
    QTest::keyClick(&files(), Qt::Key_F2);
    ASSERT_TRUE(editor.isVisible());
    editor.selectAll();
    QTest::keyClicks(&editor, QStringLiteral("dropped"));
    // Esc closes the editor and keeps the name from before, b.mp4.
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(cell(1, 3), QStringLiteral("b.mp4"));

    files().setFocus();
    // Row 1 is still selected after the cancelled rename, so Delete removes b and leaves the
    // renamed first row.
    QTest::keyClick(&files(), Qt::Key_Delete);
    ASSERT_EQ(files().rowCount(), 1);
    EXPECT_EQ(cell(0, 3), QStringLiteral("first.mp4"));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

} // namespace
} // namespace zemlo::app
