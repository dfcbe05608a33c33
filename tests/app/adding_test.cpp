// What reaches the list from outside: every way of adding takes the paths it can and names the ones
// it cannot, and a name that is not UTF-8 goes from the add to the output and the saved list intact.

#include "app/command_line.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "list/file_adder.h"
#include "list/file_list_view.h"
#include "list/list_store.h"
#include "list/path_bytes.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"
#include "jobs/job_list.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <future>
#include <utility>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using zemlo::test::waitFor;

// QString::fromStdString reads the bytes as UTF-8, so this is used only for paths the test builds
// from plain names; the non-UTF-8 name goes through list::pathFromBytes instead.
QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// A FolderOpener that does nothing, so any folder-opening step during these tests has no effect
// outside the process.
class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

// Puts option.ini and the home folder inside the test's temporary folder so the user's own
// settings are never read or written. Any error the start-up would report fails the test instead
// of showing a box.
StartupOptions quietStartup(const test::TempDir& dir)
{
    StartupOptions options;
    options.settingsFile = q(dir.path() / "option.ini");
    options.homeDir = q(dir.path() / "home");
    options.reportError = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    options.folderOpener = std::make_unique<NoOpener>();
    return options;
}

// Sends a drag-enter and then a drop to the list's viewport, the widget an item view receives
// drags on, in the order a real drag produces them. Both carry copy actions and the given file
// URLs.
void dropOnList(TForm1& form, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QWidget* target = form.lvFiles->viewport();
    // (5, 5) lies inside the viewport's top-left corner, so the events land on the list itself.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// `zemlo gone.mp4 v3.mp4`, and the same pair by every other way in: v3.mp4 is added, gone.mp4 is
// named in one box that says why.
TEST(AddingTest, AMissingPathIsToldAndTheRestAreAdded)
{
    using Way = std::function<void(Application&, const QString& gone, const QString& present, const fs::path& dir)>;
    // Each way of adding is given the same missing and present paths, and the loop below checks
    // the same outcome for all four.
    const struct {
        const char* what;
        Way add;
    } ways[] = {
        {"command line",
         [](Application& windows, const QString& gone, const QString& present, const fs::path&) {
             addFilesFromCommandLine(windows, {gone, present});
             // The command line and the dialog start an add in the adder, so these ways wait until
             // it reports itself idle.
             ASSERT_TRUE(test::waitFor([&] { return !windows.Form1().fileAdder().adding(); }, 30000));
         }},
        {"hand-over from a second start",
         [](Application& windows, const QString& gone, const QString& present, const fs::path& dir) {
             // The listening side of a running instance, on a socket inside the test folder. Its
             // filesArrived signal feeds the files to the window as a real hand-over would.
             SingleInstance running(q(dir / "w.socket"));
             ASSERT_TRUE(running.listen());
             QObject::connect(&running, &SingleInstance::filesArrived,
                              [&](const QStringList& files) { acceptHandedOverFiles(windows, files); });
             // handOver runs on another thread because it waits for an answer that the listening
             // instance can only give while this thread turns the event loop inside waitFor.
             auto done = std::async(std::launch::async,
                                    [&] { return SingleInstance(q(dir / "w.socket")).handOver({gone, present}, 5000); });
             // The future is polled with a zero timeout instead of get(), which would block this
             // thread and so keep the listening side from ever accepting the connection.
             ASSERT_TRUE(waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
             EXPECT_TRUE(done.get());
             // The result is not asserted here; the row count checked after the loop says whether
             // the files arrived.
             waitFor([&] { return windows.Form1().lvFiles->rowCount() > 0; }, 10000);
         }},
        {"dropped on the list",
         [](Application& windows, const QString& gone, const QString& present, const fs::path&) {
             dropOnList(windows.Form1(), {QUrl::fromLocalFile(gone), QUrl::fromLocalFile(present)});
             waitFor([&] { return windows.Form1().lvFiles->rowCount() > 0; }, 10000);
         }},
        {"添加多个文件 dialog",
         [](Application& windows, const QString& gone, const QString& present, const fs::path&) {
             // The dialog function replaces the file dialog and returns both paths as if the user
             // had picked them.
             windows.Form1().fileAdder().setDialogFunction([&](QFileDialog&) { return QStringList{gone, present}; });
             windows.Form1().fileAdder().AddSeveralFiles();
             ASSERT_TRUE(test::waitFor([&] { return !windows.Form1().fileAdder().adding(); }, 30000));
         }},
    };
    // A fresh temporary folder and Application for each way, so rows or boxes from one way cannot
    // satisfy the next way's checks.
    for (const auto& way : ways) {
        test::TempDir dir;
        const fs::path present = test::copyTo(test::standardClip(), dir.path() / "in", "v3.mp4");
        const QString gone = q(dir.path() / "in" / "gone.mp4");
        Application windows(quietStartup(dir));
        QStringList boxes;
        // Information boxes are collected instead of shown, so the test can count them and read
        // their text.
        windows.Form1().setInformationBox([&](const QString& text) { boxes << text; });
        way.add(windows, gone, q(present), dir.path());

        list::FileListView& rows = *windows.Form1().lvFiles;
        ASSERT_EQ(rows.rowCount(), 1) << way.what;
        EXPECT_EQ(rows.text(0, 0), q(present)) << way.what;
        // One box in all: the refusal of gone.mp4 and the count of added files must arrive
        // together, not as two separate boxes.
        ASSERT_EQ(boxes.size(), 1) << way.what << ": " << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("gone.mp4：文件不存在"))) << way.what << ": " << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("已添加 1 个文件"))) << way.what << ": " << boxes[0].toStdString();
    }
}

// Files handed over, or dropped, while the window is still adding others wait for that add to end:
// both sets are listed once each, in the order they came, and nothing is reported as refused.
TEST(AddingTest, AnAddThatArrivesInTheMiddleOfAnotherWaitsItsTurn)
{
    using Arrival = std::function<void(Application&, const QStringList& paths)>;
    // Only the two ways that can arrive while an add is running are exercised: the hand-over and
    // the drop.
    const struct {
        const char* what;
        Arrival arrive;
    } ways[] = {
        {"hand-over from a second start",
         [](Application& windows, const QStringList& paths) { acceptHandedOverFiles(windows, paths); }},
        {"dropped on the list",
         [](Application& windows, const QStringList& paths) {
             QList<QUrl> urls;
             for (const QString& path : paths)
                 urls << QUrl::fromLocalFile(path);
             dropOnList(windows.Form1(), urls);
         }},
    };
    // Arrives from inside the first add, the moment its first file becomes a job.
    struct ArriveOnFirstJob : jobs::JobObserver {
        std::function<void()> arrive;
        // std::exchange empties `arrive` before calling it. The second set therefore arrives only
        // once, even though every later job, including the second set's own, reaches jobAdded too.
        // A re-entrant jobAdded during the arrival also finds `arrive` already empty.
        void jobAdded(const jobs::Job&, int) override
        {
            if (arrive)
                std::exchange(arrive, {})();
        }
        void jobRemoved(jobs::JobId, int) override {}
        void jobMoved(jobs::JobId, int, int) override {}
        void jobChanged(const jobs::Job&, int) override {}
        void jobsCleared() override {}
    };
    for (const auto& way : ways) {
        test::TempDir dir;
        QStringList first;
        QStringList second;
        for (const char* name : {"a1.mp4", "a2.mp4", "a3.mp4", "a4.mp4"})
            first << q(test::copyTo(test::standardClip(), dir.path() / "in", name));
        for (const char* name : {"b1.mp4", "b2.mp4"})
            second << q(test::copyTo(test::standardClip(), dir.path() / "more", name));
        Application windows(quietStartup(dir));
        TForm1& form = windows.Form1();
        QStringList boxes;
        form.setInformationBox([&](const QString& text) { boxes << text; });
        form.fileAdder().setDialogFunction([&](QFileDialog&) { return first; });
        ArriveOnFirstJob observer;
        bool wasAdding = false;
        observer.arrive = [&] {
            // Records whether the adder was busy at the moment of arrival, so the test shows that
            // the second set really came in the middle of the first add.
            wasAdding = form.fileAdder().adding();
            way.arrive(windows, second);
        };
        form.jobs().addObserver(&observer);

        // Starts the first add; the dialog function set above supplies the four a*.mp4 files.
        form.AddSeveralFiles();
        // A drop reaches the adder on the next turn of the event loop, which may come after the
        // first add has ended: wait for both.
        waitFor([&] { return form.lvFiles->rowCount() >= first.size() + second.size() && !form.fileAdder().adding(); },
                30000);
        ASSERT_FALSE(form.fileAdder().adding()) << way.what;
        // Detached before `observer` is destroyed at the end of this iteration; the form outlives
        // it briefly, since `windows` was declared earlier.
        form.jobs().removeObserver(&observer);

        EXPECT_TRUE(wasAdding) << way.what;
        QStringList listed;
        for (int row = 0; row < form.lvFiles->rowCount(); ++row)
            listed << form.lvFiles->text(row, 0);
        // The first set's four paths come before the second set's two: the later arrival waited
        // its turn instead of mixing in.
        EXPECT_EQ(listed, first + second) << way.what << ": " << listed.join(" ").toStdString();
        EXPECT_TRUE(boxes.isEmpty()) << way.what << ": " << boxes.join(" | ").toStdString();
        // After 4 + 2 files the last row has index 5, so the selection sits on the last file
        // added.
        EXPECT_EQ(form.lvFiles->selectedRow(), 5) << way.what;
    }
}

TEST(AddingTest, PathBytesRoundTripWhateverTheEncoding)
{
    // Each case's folder names the kind of byte sequence its file name carries. The first two are
    // valid UTF-8; the others mix in byte sequences of the named kinds.
    const QByteArray cases[] = {
        "/plain/a.mp4",
        "/媒体/片段 1.mkv",
        "/latin1/caf\xe9.mp4",
        "/bad/\xff\xfe.avi",
        "/overlong/\xc0\xaf.mp4",
        "/surrogate/\xed\xa0\x80.mp4",
        "/cut/\xe4\xb8.mp4",
        "/emoji/\xf0\x9f\x8e\xac.mp4",
        "/past-unicode/\xf4\x90\x80\x80.mp4",
    };
    for (const QByteArray& bytes : cases) {
        const QString name = list::pathFromBytes(bytes);
        // pathBytes must give back exactly the bytes pathFromBytes was made from, for valid and
        // invalid names alike.
        EXPECT_EQ(list::pathBytes(name), bytes) << bytes.toStdString();
        // isValidUtf8 must agree with Qt's own round trip: a sequence that QString::fromUtf8 and
        // toUtf8 do not reproduce byte for byte counts as invalid.
        EXPECT_EQ(list::isValidUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes) << bytes.toStdString();
        if (list::isValidUtf8(bytes)) {
            // For valid UTF-8, pathFromBytes gives the same string as plain fromUtf8, so ordinary
            // names show as usual.
            EXPECT_EQ(name, QString::fromUtf8(bytes)) << bytes.toStdString();
        }
    }
}

// A name Qt's own file classes cannot spell: added on the command line, converted, its output
// named after the same bytes, and the saved list gives every byte back.
TEST(AddingTest, ANameThatIsNotUtf8IsAddedConvertedAndSaved)
{
    test::TempDir dir;
    fs::create_directories(dir.path() / "in");
    // Built as a std::string so its bytes reach the file system unchanged through std::filesystem.
    const std::string source = (dir.path() / "in").string() + "/clip\xff\xfe 片段.mp4";
    fs::copy_file(test::standardClip(), fs::path(source));
    Application windows(quietStartup(dir));
    QStringList boxes;
    windows.Form1().setInformationBox([&](const QString& text) { boxes << text; });

    // The command line is given the name as pathFromBytes makes it. The job's source must then
    // hold the original bytes.
    addFilesFromCommandLine(windows, {list::pathFromBytes(source)});
    ASSERT_TRUE(test::waitFor([&] { return !windows.Form1().fileAdder().adding(); }, 30000));
    ASSERT_EQ(windows.Form1().lvFiles->rowCount(), 1) << boxes.join(" | ").toStdString();
    EXPECT_EQ(windows.Form1().jobs().jobs().at(0).source, source);

    // Clicks the same button the batch tests use to start a run, which converts the single row.
    windows.Form1().bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return windows.Form1().jobs().jobs().at(0).state == jobs::JobState::Done; }, 120000))
        << windows.Form1().jobs().jobs().at(0).reason;
    const jobs::Job done = windows.Form1().jobs().jobs().at(0);
    // The output file's name contains the same byte sequence as the source's.
    EXPECT_NE(done.writtenPath.find("clip\xff\xfe 片段"), std::string::npos) << done.writtenPath;
    struct stat st {};
    // Checked with ::stat on the raw byte path. A size above 1000 bytes means the output holds
    // actual converted data.
    EXPECT_EQ(::stat(done.writtenPath.c_str(), &st), 0) << done.writtenPath;
    EXPECT_GT(st.st_size, 1000);

    // Saved and then loaded through a second ListStore on the same file, so the comparison is with
    // what was written to disk, not with the jobs in memory.
    list::ListStore store(q(dir.path() / "saved.json"));
    ASSERT_TRUE(store.save(windows.Form1().jobs().jobs()));
    const list::ListStore::Loaded loaded = list::ListStore(store.path()).load();
    ASSERT_FALSE(loaded.damaged) << loaded.error.toStdString();
    ASSERT_EQ(loaded.jobs.size(), 1u);
    EXPECT_EQ(loaded.jobs[0].source, source);
    EXPECT_EQ(loaded.jobs[0].writtenPath, done.writtenPath);
    EXPECT_EQ(loaded.jobs[0].outputName, done.outputName);
}

} // namespace
} // namespace zemlo::app
