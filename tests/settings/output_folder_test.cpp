/*
 * Drives the output-folder code through its free functions and through OutputFolderController,
 * which works with an AppSettings, a FolderChooser and a FolderOpener. The chooser's dialog is
 * replaced by a scripted function and the opener by a recorder, and a line edit and tree widget
 * are laid out as the main window lays them out. The tests check which folder is used, what
 * reaches the ini file, what the dialog was shown, and where keyboard focus lands afterwards. Each
 * controller test calls readAtStartup before browsing or opening.
 */
#include "settings/output_folder.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zemlo::settings;
using namespace zemlo::test;

namespace {

// Records each folder passed to openFolder instead of opening it.
struct RecordingOpener : FolderOpener {
    QStringList opened;
    void openFolder(const QString& folder) override { opened << folder; }
};

// Stands in for the folder dialog: answers from a queue ("" = cancel) and records what it was shown.
struct ScriptedDialog {
    QStringList answers;
    QStringList titles;
    QStringList startFolders;
    FolderChooser::DialogFunction function()
    {
        // Captures this, so the ScriptedDialog must outlive every use of the returned function;
        // answers are taken front to back and an empty queue acts as a cancel.
        return [this](QWidget*, const QString& title, const QString& start) {
            titles << title;
            startFolders << start;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }
};

// The main window's output-folder controls, wired as the main window wires them.
struct Controls {
    QWidget window;
    QLineEdit* box = new QLineEdit(&window);
    QTreeWidget* list = new QTreeWidget(&window);
    QLineEdit* elsewhere = new QLineEdit(&window);
    Controls()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(list);
        layout->addWidget(elsewhere);
        box->setObjectName("Video_OutPut_Folder_Edit");
    }
    // focusWidget gives the last child setFocus was called on, so focus moves are seen even though
    // the window is never shown.
    bool listHasFocus() const { return window.focusWidget() == list; }
};

} // namespace

TEST(OutputFolderRead, UsesTheStoredFolderOrTheDefault)
{
    const struct {
        const char* name;
        const char* file; // nullptr: no settings file; <dir> stands for the temporary folder
        bool useDefault;
    } cases[] = {
        {"no file", nullptr, true},
        {"missing key", "[Skin]\nSetSkin=0\n", true},
        {"empty", "[OutPath]\nOutPath=\n", true},
        {"Error", "[OutPath]\nOutPath=Error\n", true},
        {"existing", "[OutPath]\nOutPath=<dir>\n", false},
        {"creatable", "[OutPath]\nOutPath=<dir>/a/b/新建\n", false},
        // Not absolute: it would be made wherever the program happens to start.
        {"relative", "[OutPath]\nOutPath=zemlo-relative-out/v\n", true},
        {"URL", "[OutPath]\nOutPath=file:<dir>/u\n", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const QString root = qpath(dir.path());
        const QString path = root + "/option.ini";
        QString stored;
        if (c.file) {
            const QString content = QString::fromUtf8(c.file).replace("<dir>", root);
            writeAll(path, content.toUtf8());
            // Expected stored folder: everything after "OutPath=", trimmed, with <dir> already
            // replaced by the temporary path.
            stored = content.section("OutPath=", 1).trimmed();
        }
        AppSettings settings(path, root);
        // Absent, empty, Error, relative and URL values give the default folder; the others are
        // used as written, and in every case the folder exists and is written back under OutPath.
        const QString expected = c.useDefault ? settings.defaultOutputFolder() : stored;
        EXPECT_EQ(readOutputFolderAtStartup(settings), expected) << c.name;
        EXPECT_TRUE(QDir(expected).exists()) << c.name;
        EXPECT_EQ(settings.read("OutPath", "OutPath"), expected) << c.name;
    }
    // Neither rejected value made a folder relative to the working directory.
    EXPECT_FALSE(QDir("zemlo-relative-out").exists());
    EXPECT_FALSE(QDir("file:").exists());
}

TEST(OutputFolderRead, AFolderThatCannotBeCreatedIsStillUsed)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    // A plain file named blocker stands where a folder is needed, so blocker/out cannot be
    // created; the stored path is returned anyway.
    writeAll(root + "/blocker", "x");
    writeAll(root + "/option.ini", QString("[OutPath]\nOutPath=%1/blocker/out\n").arg(root).toUtf8());
    AppSettings settings(root + "/option.ini", root);
    EXPECT_EQ(readOutputFolderAtStartup(settings), root + "/blocker/out");
}

TEST(OutputFolderRead, UnwritableSettingsStillGiveTheDefaultFolderAndOneNotice)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    writeAll(root + "/blocker", "x");
    // The settings path runs through the plain file, so every write fails; the handler counts the
    // notices it receives.
    AppSettings settings(root + "/blocker/option.ini", root);
    int notices = 0;
    settings.setWriteFailureHandler([&](const QString&) { ++notices; });
    EXPECT_EQ(readOutputFolderAtStartup(settings), settings.defaultOutputFolder());
    EXPECT_TRUE(QDir(settings.defaultOutputFolder()).exists());
    settings.readSetSkin();
    // Both the folder read and readSetSkin try to store a value, yet only one notice is raised.
    EXPECT_EQ(notices, 1);
}

TEST(OutputFolderWrite, StoresOnlyAnExistingFolder)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    AppSettings settings(root + "/option.ini", root);
    EXPECT_FALSE(writeOutputFolder(settings, root + "/nope"));
    EXPECT_FALSE(writeOutputFolder(settings, ""));
    // Rejected folders, whether absent or empty, never create the settings file.
    EXPECT_FALSE(settings.fileExists());
    EXPECT_TRUE(writeOutputFolder(settings, root));
    EXPECT_EQ(settings.readOutPath(), root);
}

TEST(OutputFolderBrowse, CancelBeforeAnyConfirmationChangesNothing)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    AppSettings settings(root + "/option.ini", root);
    ScriptedDialog dialog;
    FolderChooser chooser(dialog.function());
    RecordingOpener opener;
    OutputFolderController controller(settings, chooser, opener);
    Controls ui;
    controller.attach(ui.box, ui.list);
    controller.readAtStartup();
    const QByteArray fileBefore = readAll(settings.filePath());
    // Focus is put elsewhere first, so a move to the list would be visible.
    ui.elsewhere->setFocus();

    controller.browse(&ui.window);
    EXPECT_EQ(dialog.titles, QStringList{"选择输出目录"});
    // With nothing confirmed yet, the dialog opens at the filesystem root rather than at the
    // current output folder.
    EXPECT_EQ(dialog.startFolders, QStringList{QDir::rootPath()});
    EXPECT_EQ(controller.currentFolder(), settings.defaultOutputFolder());
    EXPECT_EQ(ui.box->text(), settings.defaultOutputFolder());
    EXPECT_EQ(readAll(settings.filePath()), fileBefore);
    // A cancel leaves focus where it was.
    EXPECT_FALSE(ui.listHasFocus());
}

TEST(OutputFolderBrowse, ConfirmedFolderIsShownStoredAndRemembered)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString chosen = root + "/chosen";
    const QString snapshots = root + "/snaps";
    QDir().mkpath(chosen);
    QDir().mkpath(snapshots);
    AppSettings settings(root + "/option.ini", root);
    ScriptedDialog dialog;
    // Consumed in order: chosen for the first browse, a cancel for the second, snapshots for the
    // direct execute, and a cancel for the third browse.
    dialog.answers = {chosen, "", snapshots, ""};
    FolderChooser chooser(dialog.function());
    RecordingOpener opener;
    OutputFolderController controller(settings, chooser, opener);
    Controls ui;
    controller.attach(ui.box, ui.list);
    controller.readAtStartup();
    QStringList changes;
    QObject::connect(&controller, &OutputFolderController::currentFolderChanged,
                     [&](const QString& folder) { changes << folder; });

    controller.browse(&ui.window);
    EXPECT_EQ(controller.currentFolder(), chosen);
    EXPECT_EQ(ui.box->text(), chosen);
    EXPECT_EQ(settings.readOutPath(), chosen);
    // A confirmed folder moves focus to the list and emits currentFolderChanged exactly once.
    EXPECT_TRUE(ui.listHasFocus());
    EXPECT_EQ(changes, QStringList{chosen});

    // A cancel hands back the folder confirmed last, even when that was for another purpose.
    controller.browse(&ui.window);
    EXPECT_EQ(dialog.startFolders.last(), chosen);
    // execute on the shared chooser confirms snapshots without the controller; the next browse
    // starts there, and its cancel hands back snapshots, which the controller takes and stores.
    EXPECT_EQ(chooser.execute(nullptr), snapshots); // the snapshot-folder command confirms here
    controller.browse(&ui.window);
    EXPECT_EQ(dialog.startFolders.last(), snapshots);
    EXPECT_EQ(controller.currentFolder(), snapshots);
    EXPECT_EQ(settings.readOutPath(), snapshots);
}

TEST(OutputFolderBrowse, AConfirmedFolderThatVanishedIsNotTaken)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    AppSettings settings(root + "/option.ini", root);
    ScriptedDialog dialog;
    // The only answer names a folder that does not exist, so browse keeps the default.
    dialog.answers = {root + "/gone"};
    FolderChooser chooser(dialog.function());
    RecordingOpener opener;
    OutputFolderController controller(settings, chooser, opener);
    controller.readAtStartup();
    controller.browse(nullptr);
    EXPECT_EQ(controller.currentFolder(), settings.defaultOutputFolder());
    EXPECT_EQ(settings.readOutPath(), settings.defaultOutputFolder());
}

TEST(OutputFolderOpen, OpensTheBoxFolderAndClicksOnTheBoxFocusTheList)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    AppSettings settings(root + "/option.ini", root);
    // This chooser always cancels; only opening is exercised.
    FolderChooser chooser([](QWidget*, const QString&, const QString&) { return QString(); });
    RecordingOpener opener;
    OutputFolderController controller(settings, chooser, opener);
    Controls ui;
    controller.attach(ui.box, ui.list);
    controller.readAtStartup();
    // attach makes the folder box read-only.
    EXPECT_TRUE(ui.box->isReadOnly());

    ui.elsewhere->setFocus();
    controller.openOutputFolder(); // the after-done action leaves the focus alone
    EXPECT_FALSE(ui.listHasFocus());
    controller.openClicked();
    // The after-done open and the click both open the box's folder, the default here; only the
    // click moved focus to the list.
    EXPECT_EQ(opener.opened, QStringList({settings.defaultOutputFolder(), settings.defaultOutputFolder()}));
    EXPECT_TRUE(ui.listHasFocus());

    ui.elsewhere->setFocus();
    const QPointF at(5, 5);
    // A synthetic press and release on the read-only box stand in for a click; the release carries
    // no held buttons.
    QMouseEvent press(QEvent::MouseButtonPress, at, ui.box->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, ui.box->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ui.box, &press);
    QCoreApplication::sendEvent(ui.box, &release);
    EXPECT_TRUE(ui.listHasFocus());
}
