/*
 * Exercises the options dialog TForm5 against a real AppSettings backed by an ini file in a
 * temporary folder. Each test builds the settings and the dialog, usually through Started, and
 * calls readOptions to load the [Options] keys or repair bad ones. It then changes controls by
 * object name or member, presses the confirm or cancel button, and inspects the file text, a fresh
 * AppSettings, or a second dialog built on the same file. readOptions runs before any getter is
 * checked, and a second Started on the same path plays the next program start. The
 * showPreviewChanged signal is recorded to see when a preview change reaches listeners.
 */
#include "settings/options_dialog.h"
#include "settings/output_folder.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace zemlo::settings;
using namespace zemlo::test;

namespace {

// Holds the settings and the dialog built on them for one simulated program start; settings is
// declared before dialog because dialog is initialised from it, and members are initialised in
// declaration order.
struct Started {
    explicit Started(const QString& file, const QString& home)
        : settings(file, home)
    {
        // Connected in the constructor, before any readOptions call, so previewReports also
        // catches the value that reading emits, not only later toggles of the preview box.
        QObject::connect(&dialog, &TForm5::showPreviewChanged, [this](bool on) { previewReports << on; });
    }
    AppSettings settings;
    TForm5 dialog{settings};
    QList<bool> previewReports;
};

// findChild searches every descendant, so buttons on either tab are found; the result is null when
// no radio button has that name.
QRadioButton* radio(TForm5& dialog, const char* name)
{
    return dialog.findChild<QRadioButton*>(name);
}

} // namespace

// Inspects the freshly built dialog before readOptions: title, size, tab captions with the first
// tab current, and the caption and default state of every named control.
TEST(OptionsDialog, HasBothTabsWithEveryNamedControl)
{
    TempDir dir;
    AppSettings settings(qpath(dir.path() / "option.ini"), qpath(dir.path()));
    TForm5 dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "选项");
    EXPECT_EQ(dialog.size(), QSize(542, 550));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    auto* tabs = dialog.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), "CPU设置");
    EXPECT_EQ(tabs->tabText(1), "常规设置");
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Ten radio buttons in three groups, one checked in each: 12 for priority, 1 for the
    // after-done action and 6 for overwriting.
    const struct {
        const char* name;
        const char* caption;
        bool checked;
    } radios[] = {
        {"bsSkinCheckRadioBox9", "系统空闲时进行", false}, {"bsSkinCheckRadioBox10", "最低优先级进行", false},
        {"bsSkinCheckRadioBox11", "较低优先级进行", false}, {"bsSkinCheckRadioBox12", "正常优先级进行", true},
        {"bsSkinCheckRadioBox1", "自动打开输出文件夹", true}, {"bsSkinCheckRadioBox2", "自动关闭计算机", false},
        {"bsSkinCheckRadioBox4", " 播放提示音乐", false},     {"bsSkinCheckRadioBox5", "不进行任何操作", false},
        {"bsSkinCheckRadioBox3", "直接覆盖输出文件", false},  {"bsSkinCheckRadioBox6", "自动重命名输出文件", true},
    };
    for (const auto& r : radios) {
        QRadioButton* button = radio(dialog, r.name);
        ASSERT_NE(button, nullptr) << r.name;
        // Compared through std::string against the char caption, so the leading space in one
        // caption must match exactly.
        EXPECT_EQ(button->text().toStdString(), r.caption);
        EXPECT_EQ(button->isChecked(), r.checked) << r.name;
    }
    auto* preview = dialog.findChild<QCheckBox*>("bsSkinCheckRadioBox8");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(), "转换时进行实时视频预览");
    EXPECT_FALSE(preview->isChecked());

    auto* threads = dialog.findChild<QComboBox*>("bsSkinComboBox2");
    ASSERT_NE(threads, nullptr);
    EXPECT_FALSE(threads->isEditable());
    // The thread box holds nineteen fixed entries, the texts 1 through 19.
    ASSERT_EQ(threads->count(), 19);
    EXPECT_EQ(threads->itemText(0), "1");
    EXPECT_EQ(threads->itemText(18), "19");
    EXPECT_EQ(dialog.findChild<QPushButton*>("bsSkinButton6")->text(), "确定");
    EXPECT_EQ(dialog.findChild<QPushButton*>("bsSkinButton1")->text(), "取消");

    // Three independent groups: a choice in one leaves the others alone.
    radio(dialog, "bsSkinCheckRadioBox3")->setChecked(true);
    radio(dialog, "bsSkinCheckRadioBox10")->setChecked(true);
    // Checking 3 cleared 6 and checking 10 cleared 12, yet 1 in the after-done group is still
    // checked.
    EXPECT_TRUE(radio(dialog, "bsSkinCheckRadioBox1")->isChecked());
    EXPECT_TRUE(radio(dialog, "bsSkinCheckRadioBox3")->isChecked());
    EXPECT_FALSE(radio(dialog, "bsSkinCheckRadioBox6")->isChecked());
    EXPECT_FALSE(radio(dialog, "bsSkinCheckRadioBox12")->isChecked());
}

// Replays start-up on an empty folder: output folder first, then skin, then options, and each step
// appends its section to the file in that order.
TEST(OptionsDialog, FirstStartWritesTheSettingsFileInStartUpOrder)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    Started start(file, root);

    // The main window's creation: output folder, then skin; then the options dialog.
    FolderChooser chooser;
    DesktopFolderOpener opener;
    OutputFolderController folder(start.settings, chooser, opener);
    folder.readAtStartup();
    start.settings.readSetSkin();
    start.dialog.readOptions();

    // The default output folder lies under the home root passed to AppSettings and is created
    // during the read.
    const QString out = root + "/Zemlo视频软件/输出";
    EXPECT_TRUE(QDir(out).exists());
    EXPECT_EQ(folder.currentFolder(), out);
    // Stored numbers do not map one to one onto dialog state: Thread_Count 0 gives one thread,
    // After_Done 0 opens the output folder, Thread_Priority 3 is Normal, and Overwrite_File 1
    // means overwriting is off.
    EXPECT_EQ(QString::fromUtf8(readAll(file)), "[OutPath]\n"
                                                "OutPath=" + out + "\n"
                                                "[Skin]\n"
                                                "SetSkin=0\n"
                                                "[Options]\n"
                                                "Thread_Count=0\n"
                                                "After_Done=0\n"
                                                "Thread_Priority=3\n"
                                                "Overwrite_File=1\n"
                                                "Show_Preview=0\n");
    EXPECT_EQ(start.dialog.threadCount(), 1);
    EXPECT_EQ(start.dialog.threadPriority(), ThreadPriority::Normal);
    EXPECT_EQ(start.dialog.afterDone(), AfterDone::OpenOutputFolder);
    EXPECT_FALSE(start.dialog.overwriteFile());
    EXPECT_FALSE(start.dialog.showPreview());
    // readOptions emits showPreviewChanged once, even for false, so listeners learn the starting
    // state.
    EXPECT_EQ(start.previewReports, QList<bool>{false});
}

TEST(OptionsDialog, ConfirmStoresTheChoicesAndTheNextStartRestoresThemExceptTheThreadCount)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    {
        Started first(file, root);
        first.dialog.readOptions();
        // Index 4 is the entry "5", which confirm stores as Thread_Count=5.
        first.dialog.bsSkinComboBox2->setCurrentIndex(4);
        first.dialog.bsSkinCheckRadioBox11->setChecked(true);
        first.dialog.bsSkinCheckRadioBox5->setChecked(true);
        first.dialog.bsSkinCheckRadioBox3->setChecked(true);
        first.dialog.bsSkinCheckRadioBox8->setChecked(true);
        // The preview box reports true as soon as it is toggled, before any confirm.
        EXPECT_EQ(first.previewReports, QList<bool>({false, true}));
        first.dialog.show();
        first.dialog.bsSkinButton6->click();
        // Confirm hides the dialog and leaves the Accepted result.
        EXPECT_FALSE(first.dialog.isVisible());
        EXPECT_EQ(first.dialog.result(), QDialog::Accepted);
    }
    AppSettings stored(file, root);
    // Stored codes for these choices: box 5 gives After_Done 3, box 11 gives Thread_Priority 2,
    // and box 3 (overwrite) gives Overwrite_File 0.
    EXPECT_EQ(stored.read("Options", "Thread_Count"), "5");
    EXPECT_EQ(stored.read("Options", "After_Done"), "3");
    EXPECT_EQ(stored.read("Options", "Show_Preview"), "1");
    EXPECT_EQ(stored.read("Options", "Thread_Priority"), "2");
    EXPECT_EQ(stored.read("Options", "Overwrite_File"), "0");

    Started second(file, root);
    second.dialog.readOptions();
    // The thread count is not restored: the box returns to "1" although the file still says 5, and
    // reading leaves that key untouched.
    EXPECT_EQ(second.dialog.threadCount(), 1);
    EXPECT_EQ(second.dialog.bsSkinComboBox2->currentText(), "1");
    EXPECT_EQ(second.dialog.threadPriority(), ThreadPriority::Lower);
    EXPECT_EQ(second.dialog.afterDone(), AfterDone::Nothing);
    EXPECT_TRUE(second.dialog.overwriteFile());
    EXPECT_TRUE(second.dialog.showPreview());
    // The second start reports the stored preview state once, as true.
    EXPECT_EQ(second.previewReports, QList<bool>{true});
    EXPECT_EQ(stored.read("Options", "Thread_Count"), "5");
}

TEST(OptionsDialog, CancelKeepsTheChangesForThisRunOnly)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    Started first(file, root);
    first.dialog.readOptions();
    // Snapshot taken after readOptions, so the later comparison sees only what cancel might write.
    const QByteArray before = readAll(file);

    first.dialog.show();
    first.dialog.bsSkinCheckRadioBox9->setChecked(true);
    first.dialog.bsSkinComboBox2->setCurrentIndex(7);
    first.dialog.bsSkinCheckRadioBox8->setChecked(true);
    first.dialog.bsSkinButton1->click();
    EXPECT_FALSE(first.dialog.isVisible());
    // Cancel writes nothing, yet the dialog keeps this run's choices: Idle priority from box 9,
    // and index 7 read as 8 threads.
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(first.dialog.threadPriority(), ThreadPriority::Idle);
    EXPECT_EQ(first.dialog.threadCount(), 8);
    EXPECT_EQ(first.previewReports, QList<bool>({false, true})); // reached the engine at once

    // A new start on the same file sees the values from before the cancelled changes.
    Started restarted(file, root);
    restarted.dialog.readOptions();
    EXPECT_EQ(restarted.dialog.threadPriority(), ThreadPriority::Normal);
    EXPECT_FALSE(restarted.dialog.showPreview());
}

TEST(OptionsDialog, UnusableStoredValuesAreRepairedAtTheNextStart)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    // Thread_Count 5 is accepted as it stands; the other four keys hold values the dialog does not
    // use: 7, an empty value, the text Error and yes.
    writeAll(file, "[Options]\nThread_Count=5\nAfter_Done=7\nThread_Priority=\nOverwrite_File=Error\nShow_Preview=yes\n");
    Started start(file, root);
    start.dialog.readOptions();
    EXPECT_TRUE(start.dialog.bsSkinCheckRadioBox1->isChecked());
    EXPECT_TRUE(start.dialog.bsSkinCheckRadioBox12->isChecked());
    EXPECT_TRUE(start.dialog.bsSkinCheckRadioBox6->isChecked());
    EXPECT_FALSE(start.dialog.showPreview());
    EXPECT_EQ(start.previewReports, QList<bool>{false});
    // Every rejected key is rewritten with its default in place, keeping the key order, while
    // Thread_Count stays 5.
    EXPECT_EQ(readAll(file), "[Options]\nThread_Count=5\nAfter_Done=0\nThread_Priority=3\nOverwrite_File=1\nShow_Preview=0\n");
}

TEST(OptionsDialog, CentresOnTheMainWindowWhenShown)
{
    TempDir dir;
    AppSettings settings(qpath(dir.path() / "option.ini"), qpath(dir.path()));
    QWidget mainWindow;
    mainWindow.setGeometry(100, 80, 839, 522);
    mainWindow.show();
    TForm5 dialog(settings, &mainWindow);
    dialog.show();
    // Centres are compared through frame geometry; a Manhattan distance of up to 4 pixels absorbs
    // rounding.
    const QPoint offset = dialog.frameGeometry().center() - mainWindow.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    dialog.hide();
}

// The two boxes came after option.ini files were in use: a file without their keys means metadata
// kept and one audio stream, and is left as it was until "确定" stores them.
TEST(OptionsDialog, KeepBoxesReadTheirKeysDefaultWhenAbsentAndAreStoredOnConfirm)
{
    const struct {
        const char* stored; // the [Options] lines besides the others
        bool metadata;
        bool allStreams;
    } cases[] = {
        {"", true, false},
        {"Keep_Metadata=0\n", false, false},
        {"Keep_Metadata=1\nKeep_All_Streams=1\n", true, true},
        {"Keep_Metadata=Error\nKeep_All_Streams=yes\n", true, false},
        {"Keep_Metadata=\nKeep_All_Streams=0\n", true, false},
    };
    // Each case gets its own folder and file, so no case sees another's writes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        const QString root = qpath(dir.path());
        const QString file = root + "/option.ini";
        // The five known keys come first and the case's lines follow; in these cases only 0 turns
        // metadata off and only 1 turns all streams on, and anything else keeps the default.
        const QByteArray contents = QByteArray("[Options]\nThread_Count=0\nAfter_Done=0\nThread_Priority=3\n"
                                               "Overwrite_File=1\nShow_Preview=0\n") + c.stored;
        writeAll(file, contents);
        Started start(file, root);
        start.dialog.readOptions();
        EXPECT_EQ(start.dialog.keepMetadata(), c.metadata);
        EXPECT_EQ(start.dialog.keepAllStreams(), c.allStreams);
        EXPECT_EQ(readAll(file), contents) << "reading changes nothing";
    }

    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    {
        Started first(file, root);
        first.dialog.readOptions();
        auto* metadata = first.dialog.findChild<QCheckBox*>("keepMetadataBox");
        auto* allStreams = first.dialog.findChild<QCheckBox*>("keepAllStreamsBox");
        ASSERT_NE(metadata, nullptr);
        ASSERT_NE(allStreams, nullptr);
        EXPECT_EQ(metadata->text(), "保留元数据");
        EXPECT_EQ(allStreams->text(), "保留所有音轨和字幕");
        EXPECT_TRUE(metadata->isChecked());
        EXPECT_FALSE(allStreams->isChecked());
        metadata->setChecked(false);
        allStreams->setChecked(true);
        // The general tab is made current and events are processed so layout has run before
        // geometry is measured.
        first.dialog.bsSkinPageControl1->setCurrentIndex(1);
        first.dialog.show();
        QCoreApplication::processEvents();
        // Both fit on the general page of the fixed-size dialog.
        const QWidget* page = first.dialog.bsSkinTabSheet2;
        // window() being the dialog shows the box sits inside it rather than in a top-level window
        // of its own.
        EXPECT_EQ(allStreams->window(), &first.dialog);
        // Maps the bottom edge of the streams box into page coordinates; it must not lie below the
        // page's height.
        EXPECT_LE(allStreams->mapTo(page, QPoint(0, allStreams->height())).y(), page->height());
        first.dialog.bsSkinButton6->click();
    }
    AppSettings stored(file, root);
    // The unchecked and checked boxes are stored as 0 and 1.
    EXPECT_EQ(stored.read("Options", "Keep_Metadata"), "0");
    EXPECT_EQ(stored.read("Options", "Keep_All_Streams"), "1");
    Started second(file, root);
    second.dialog.readOptions();
    EXPECT_FALSE(second.dialog.keepMetadata());
    EXPECT_TRUE(second.dialog.keepAllStreams());
}

// The hardware box is greyed with the reason when start-up found no device, remembers the choice
// under its own key when there is one, and a start without the device keeps the stored choice.
TEST(OptionsDialog, HardwareEncodingBoxFollowsTheDeviceAndTheStoredChoice)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    // Render node path handed in as the found device.
    const QString node = QStringLiteral("/dev/dri/renderD128");
    {
        Started first(file, root);
        QCheckBox* box = first.dialog.findChild<QCheckBox*>("hardwareEncodeBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "使用硬件编码");
        // setHardwareEncoding is called before readOptions, here with an empty device and the
        // reason shown as the tooltip.
        first.dialog.setHardwareEncoding({}, QStringLiteral("没有找到可用的显卡渲染设备"));
        first.dialog.readOptions();
        EXPECT_FALSE(box->isEnabled());
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(box->toolTip(), "没有找到可用的显卡渲染设备");
        EXPECT_EQ(first.dialog.hardwareDevice(), QString());
        EXPECT_EQ(first.dialog.size(), QSize(542, 550));
        first.dialog.bsSkinButton6->click();
        // Confirming with the box disabled stores nothing, so read returns "Error" for the key.
        EXPECT_EQ(first.settings.read("Options", "Hardware_Encode"), "Error"); // absent: off
    }
    {
        Started withDevice(file, root);
        withDevice.dialog.setHardwareEncoding(node, {});
        withDevice.dialog.readOptions();
        EXPECT_TRUE(withDevice.dialog.hardwareEncodeBox->isEnabled());
        EXPECT_FALSE(withDevice.dialog.hardwareEncodeBox->isChecked()); // absent key: off
        // hardwareDevice stays empty while the box is unchecked and becomes the node path once it
        // is checked.
        EXPECT_EQ(withDevice.dialog.hardwareDevice(), QString());
        withDevice.dialog.hardwareEncodeBox->setChecked(true);
        EXPECT_EQ(withDevice.dialog.hardwareDevice(), node);
        withDevice.dialog.bsSkinButton6->click();
        EXPECT_EQ(withDevice.settings.read("Options", "Hardware_Encode"), "1");
    }
    {
        Started again(file, root);
        again.dialog.setHardwareEncoding(node, {});
        again.dialog.readOptions();
        EXPECT_TRUE(again.dialog.hardwareEncodeBox->isChecked());
        EXPECT_EQ(again.dialog.hardwareDevice(), node);
    }
    {
        Started deviceGone(file, root);
        deviceGone.dialog.setHardwareEncoding({}, QStringLiteral("没有找到可用的显卡渲染设备"));
        deviceGone.dialog.readOptions();
        // Without a device the box shows unchecked and no device is reported, yet confirming
        // leaves the stored 1 as it was.
        EXPECT_FALSE(deviceGone.dialog.hardwareEncodeBox->isChecked());
        EXPECT_EQ(deviceGone.dialog.hardwareDevice(), QString());
        deviceGone.dialog.bsSkinButton6->click();
        EXPECT_EQ(deviceGone.settings.read("Options", "Hardware_Encode"), "1");
    }
}

// 自动开始 is off until chosen, kept on "确定" and read back at the next start; the watched
// folders are kept in order, and a removed one does not come back.
TEST(OptionsDialog, AutoStartAndWatchedFoldersAreKept)
{
    TempDir dir;
    const QString root = qpath(dir.path());
    const QString file = root + "/option.ini";
    {
        Started first(file, root);
        first.dialog.readOptions();
        auto* box = first.dialog.findChild<QCheckBox*>("autoStartBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "自动开始");
        EXPECT_FALSE(first.dialog.autoStart());
        box->setChecked(true);
        first.dialog.bsSkinButton6->click();
        // writeWatchFolders replaces the whole list, so the second call drops the middle folder,
        // the one whose name has a space.
        EXPECT_TRUE(first.settings.writeWatchFolders({root + "/a", root + "/b 空格", root + "/c"}));
        EXPECT_TRUE(first.settings.writeWatchFolders({root + "/a", root + "/c"}));
    }
    Started second(file, root);
    second.dialog.readOptions();
    // The auto-start choice survives to the next start because confirm stored it.
    EXPECT_TRUE(second.dialog.autoStart());
    EXPECT_EQ(second.settings.readWatchFolders(), QStringList({root + "/a", root + "/c"}));
    // An empty list clears the stored folders entirely.
    EXPECT_TRUE(second.settings.writeWatchFolders({}));
    EXPECT_TRUE(second.settings.readWatchFolders().isEmpty());
}
