// The window's services around the list: the list kept across a restart, the log window, and what
// a batch tells the desktop.

#include "support/qt_wait.h"
#include "app/saved_list.h"
#include "app/startup.h"
#include "jobs/job_resolution.h"
#include "run/log_window.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <filesystem>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using jobs::JobState;
using zemlo::test::waitFor;

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const fs::path& path, const QByteArray& data)
{
    fs::create_directories(path.parent_path());
    QFile file(q(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

// Starts the program as main() does, on files of its own in a temporary folder.
struct Program {
    explicit Program(const fs::path& dir)
    {
        StartupOptions options;
        options.settingsFile = q(dir / "option.ini");
        options.homeDir = q(dir / "home");
        options.stateDir = q(dir / "state");
        options.reportError = [this](const QString& message) { errors << message; };
        options.folderOpener = std::make_unique<NoOpener>();
        app.emplace(std::move(options));
    }
    TForm1& form() { return app->Form1(); }
    QStringList errors;
    std::optional<Application> app;
};

jobs::JobId addJob(TForm1& form, const fs::path& source, JobState state, const std::string& reason = {})
{
    jobs::Job job;
    job.source = source.string();
    job.durationUs = 1'000'000;
    job.settings = form.presets().shown();
    job.wantedName = jobs::DefaultOutputName(job.source, job.settings.presetCode);
    job.outputName = job.wantedName;
    const jobs::JobId id = form.jobs().add(job);
    form.jobs().setState(id, state, reason);
    return id;
}

} // namespace

// Two runs of the program share one temporary folder. The first adds four rows in four states,
// renames one and gives another a choice outside the lists, then closes at the end of its scope so
// the list is written out. The second run starts from that saved list and must keep only a and b,
// with their states, names and settings as saved.
TEST(SavedListTest, TheListComesBackAfterARestartWithoutTheFilesThatWentAway)
{
    test::TempDir dir;
    const fs::path a = dir.path() / "media" / "甲 clip.mp4";
    const fs::path gone = dir.path() / "media" / "gone.avi";
    const fs::path b = dir.path() / "media" / "b.mkv";
    const fs::path odd = dir.path() / "media" / "odd.mp4";
    for (const fs::path& p : {a, gone, b, odd})
        writeAll(p, "not probed again at start-up");
    // Records a's settings while the first run is still alive, so they can be compared with what
    // the second run restores.
    catalogue::PresetChoice chosen;
    {
        Program first(dir.path());
        TForm1& form = first.form();
        EXPECT_TRUE(form.jobs().empty());
        EXPECT_TRUE(first.app->restoreMessage().isEmpty());
        const jobs::JobId idA = addJob(form, a, JobState::Running); // the program ends mid-batch
        addJob(form, gone, JobState::Waiting);
        const jobs::JobId idB = addJob(form, b, JobState::Failed, "无法打开");
        const jobs::JobId idOdd = addJob(form, odd, JobState::Done);
        form.jobs().rename(idB, "b_1.mp4", "b.mp4");
        // A choice that this program's lists do not have (as from another version).
        form.jobs().setChoice(idOdd, catalogue::OptionKind::VideoBitrate, std::string("a great many"));
        chosen = form.jobs().find(idA)->settings;
    } // closing saves what was still waiting to be saved
    ASSERT_TRUE(QFile::exists(q(dir.path() / "state" / "list.json")));
    // The file is deleted only after the first run has saved it as present, so only the check made
    // while loading can leave it out.
    fs::remove(gone);

    Program second(dir.path());
    TForm1& form = second.form();
    EXPECT_TRUE(second.errors.isEmpty()) << second.errors.join('\n').toStdString();
    ASSERT_EQ(form.jobs().size(), 2);
    const jobs::Job& first = form.jobs().at(0);
    EXPECT_EQ(first.source, a.string());
    EXPECT_EQ(first.state, JobState::Waiting); // caught running: converts at the next start
    EXPECT_EQ(first.settings, chosen);
    // addJob never sets sizeBytes, so this value must be read from the file as it exists when the
    // list is restored.
    EXPECT_EQ(first.sizeBytes, static_cast<std::int64_t>(fs::file_size(a)));
    const jobs::Job& second_ = form.jobs().at(1);
    EXPECT_EQ(second_.source, b.string());
    EXPECT_EQ(second_.state, JobState::Failed);
    EXPECT_EQ(second_.reason, "无法打开");
    EXPECT_EQ(second_.outputName, "b_1.mp4");
    EXPECT_EQ(second_.wantedName, "b.mp4");

    // The rows are there to see and work with.
    EXPECT_EQ(form.lvFiles->rowCount(), 2);
    // The input column shows the full source path, written the same way as q() builds it.
    EXPECT_EQ(form.lvFiles->text(0, list::ColInputFile), q(a));
    EXPECT_TRUE(form.placeholderPanel->isHidden());
    // These buttons are enabled because the list has rows; the damaged-file test below expects
    // bsSkinButton2 to be disabled when the list starts empty.
    EXPECT_TRUE(form.bsSkinButton2->isEnabled());
    EXPECT_TRUE(form.bsSkinButton8->isEnabled());

    // One message names the files left out, and only them.
    const QString message = second.app->restoreMessage();
    EXPECT_TRUE(message.contains(q(gone))) << message.toStdString();
    EXPECT_TRUE(message.contains(q(odd))) << message.toStdString();
    EXPECT_FALSE(message.contains(q(a)));
    EXPECT_FALSE(message.contains(q(b)));
    EXPECT_TRUE(form.mmoLog->toPlainText().contains(q(gone)));
    // The restore message is only shown as a box once the main window is shown; the box is found
    // by its object name and must not block the window.
    second.app->showMainWindow();
    auto* box = form.findChild<QWidget*>(QStringLiteral("restoreMessageBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());

    // A change is saved shortly after, without waiting for the program to end.
    form.jobs().remove(form.jobs().at(0).id);
    ASSERT_TRUE(waitFor([&] { return list::ListStore(q(dir.path() / "state" / "list.json")).load().jobs.size() == 1; }));
}

// The save file is cut off in the middle of a key, so it cannot be read as JSON. The program must
// start with an empty list, without calling reportError, and must keep the damaged bytes unchanged
// in list.json.broken. The restore message must name that file.
TEST(SavedListTest, ADamagedSaveFileIsKeptAsideAndTheListStartsEmpty)
{
    test::TempDir dir;
    const QByteArray damaged = "{\"version\":1,\"jobs\":[{\"source\":\"/v/a.mp4\",\"pre";
    writeAll(dir.path() / "state" / "list.json", damaged);

    Program program(dir.path());
    TForm1& form = program.form();
    EXPECT_TRUE(program.errors.isEmpty());
    EXPECT_TRUE(form.jobs().empty());
    EXPECT_FALSE(form.placeholderPanel->isHidden());
    EXPECT_FALSE(form.bsSkinButton2->isEnabled());
    const QString broken = q(dir.path() / "state" / "list.json.broken");
    EXPECT_EQ(readAll(broken), damaged);
    EXPECT_TRUE(program.app->restoreMessage().contains(broken)) << program.app->restoreMessage().toStdString();
    EXPECT_TRUE(program.app->restoreMessage().contains(QStringLiteral("空"))) << program.app->restoreMessage().toStdString();
}

// A line appended to the log panel in English must appear in the log window translated, prefixed
// with a millisecond timestamp and two spaces. The same text must also be written to zemlo.log in
// the state folder.
TEST(LogWindowMenuTest, TheToolsMenuShowsTheStampedLogThatAlsoGoesToTheStateFolder)
{
    test::TempDir dir;
    Program program(dir.path());
    TForm1& form = program.form();
    form.mmoLog->appendPlainText(QStringLiteral("***File load error: something"));

    form.logItem->trigger();
    auto* window = form.findChild<run::LogWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QString text = window->logText->toPlainText();
    // MultilineOption makes ^ and $ match at each line, so the stamped line can sit anywhere in
    // the window's text.
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  \\*\\*\\*文件读取失败：something$"),
        QRegularExpression::MultilineOption)))
        << text.toStdString();
    const QString logFile = q(dir.path() / "state" / "zemlo.log");
    EXPECT_TRUE(window->logFileLabel->text().contains(logFile));
    EXPECT_TRUE(QString::fromUtf8(readAll(logFile)).contains(QStringLiteral("  ***文件读取失败：something")));
}

// ---- a batch and the desktop ---------------------------------------------------------------------

namespace {

// Stands in for the session bus. It records the member name of each call, and for Notify it also
// records argument 3, which is the summary in the freedesktop notification signature. QList::value
// gives an empty string if that argument is missing.
struct RecordingBus : run::DesktopBus {
    QStringList members;
    QStringList summaries;
    void call(run::BusType, const QDBusMessage& message, ReplyHandler onReply) override
    {
        members << message.member();
        // Every call is answered at once with ServiceUnknown, so the session behaves as if neither
        // logind nor a notification service were running.
        if (message.member() == QStringLiteral("Notify"))
            summaries << message.arguments().value(3).toString();
        // As without logind and notification service.
        onReply(QDBusMessage::createError(QDBusError::ServiceUnknown, QStringLiteral("not here")));
    }
};

} // namespace

// Builds the window directly, without Application, and runs a batch of two files, one of which is
// deleted after it is added. The bus must see Inhibit when the batch starts and one Notify at the
// end, with a summary counting one success and one failure.
TEST(DesktopSessionWiringTest, ABatchAsksForTheInhibitorAndEndsWithOneNotification)
{
    test::TempDir dir;
    settings::AppSettings settings(q(dir.path() / "option.ini"), q(dir.path() / "home"));
    NoOpener opener;
    TForm1 form(TForm1::Services{settings, opener});
    settings::TForm5 options(settings, &form);
    form.outputFolder().readAtStartup();
    form.presets().FillPresetList();
    form.setOptionsDialog(&options);
    run::fakes::RecordingMessages messages;
    run::fakes::RecordingAfterDone afterDone;
    form.batchRunner().setMessageSink(&messages);
    form.batchRunner().setAfterDoneActions(&afterDone);
    options.bsSkinCheckRadioBox1->setChecked(true); // open the output folder afterwards

    RecordingBus bus;
    QStringList log;
    run::DesktopSession session(bus, [&](const QString& line) { log << line; });
    form.setDesktopSession(&session);

    const fs::path good = test::copyTo(test::standardClip(), dir.path() / "in", "good.mp4");
    const fs::path goes = test::copyTo(test::standardClip(), dir.path() / "in", "goes.mp4");
    ASSERT_EQ(form.fileAdder().AddProbedFile(q(good)), list::AddResult::Added);
    ASSERT_EQ(form.fileAdder().AddProbedFile(q(goes)), list::AddResult::Added);
    // The row was added while the file existed; deleting it now makes that row fail when the batch
    // starts, giving the one failure counted in the summary.
    fs::remove(goes); // fails its row at the start

    form.bsSkinButton2->click();
    // Only Inhibit has been sent when click() returns, so it is sent at the start of the batch,
    // before any file finishes.
    EXPECT_EQ(bus.members, QStringList{"Inhibit"});
    ASSERT_TRUE(waitFor([&] { return !afterDone.actions.isEmpty(); }, 120000));
    EXPECT_EQ(bus.members, QStringList({"Inhibit", "Notify"}));
    EXPECT_EQ(bus.summaries, QStringList{QStringLiteral("转换完成：1 个成功，1 个失败")});
    EXPECT_EQ(afterDone.actions, QStringList{"open"}); // in addition to the chosen action
    // The session's log callback receives exactly two lines over the whole batch.
    EXPECT_EQ(log.size(), 2) << log.join('\n').toStdString();
    // session is declared after form and is destroyed first, so the form is detached from it here
    // before the test ends.
    form.setDesktopSession(nullptr);
}

} // namespace zemlo::app
