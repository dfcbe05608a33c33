/*
 * Exercises the main window, TForm1, with GoogleTest on Qt widgets: object names and captions,
 * menu contents, fixed geometry, the list placeholder, which commands each situation enables, the
 * start-up sequence, focus, help, closing, engine shutdown, accessibility and the placeholder
 * picture. Each TEST_F gets a fresh fixture, which points AppSettings at files inside a temporary
 * directory and gives the form a RecordingOpener. Tests that need the output folder or presets
 * call FormCreate first; before that call the preset list is empty. The command-state test is
 * table driven: each row pairs a situation with the expected state of every command group.
 */
#include "app/main_form.h"
#include "app/pictures.h"
#include "app/placeholder_picture.h"
#include "app/screen_reader_names.h"
#include "settings/app_settings.h"
#include "support/fixtures.h"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QThread>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace zemlo::app {
namespace {

// Records each folder passed to openFolder instead of opening it, so a test can check which folder
// a button asked for.
class RecordingOpener : public settings::FolderOpener {
public:
    void openFolder(const QString& folder) override { opened.push_back(folder); }
    // Folders in call order; repeated requests are kept as separate entries.
    std::vector<QString> opened;
};

// Member order matters: dir_ is built first because settings_ takes paths inside it, and form_ is
// built last because its Services refer to settings_ and opener_. Destruction runs in reverse, so
// the form goes before the objects it refers to.
class MainFormTest : public ::testing::Test {
protected:
    // Both the ini file and the home folder lie inside the fresh temporary directory of this test.
    MainFormTest()
        : settings_(QString::fromStdString((dir_.path() / "option.ini").string()),
                    QString::fromStdString((dir_.path() / "home").string()))
        , form_(TForm1::Services{settings_, opener_})
    {
    }

    // The same home path given to settings_ in the constructor.
    QString homeDir() const { return QString::fromStdString((dir_.path() / "home").string()); }

    test::TempDir dir_;
    settings::AppSettings settings_;
    RecordingOpener opener_;
    TForm1 form_;
};

// ---- names, captions, layout ------------------------------------------------------------------

TEST_F(MainFormTest, NamedControlsAreFoundByNameWithTheirCaptions)
{
    // Pairs an object name with the text expected on it; the keys table reuses it with shortcut
    // text as the caption.
    struct Named {
        const char* name;
        const char* caption; // nullptr: no caption to check
    };
    // The menu-bar items and the add-popup items are separate actions with equal captions, so both
    // sets are looked up.
    const Named actions[] = {
        {"Item111", "添加一个文件"}, {"Item121", "添加多个文件"}, {"N21", "添加整个目录"},
        {"N11111", "添加一个文件"}, {"N2222", "添加多个文件"},    {"N3331", "添加整个目录"},
        {"N13", "删除选择"},         {"N14", "清空文件"},         {"N26", "重新命名"},
        {"N7", "开始转换"},          {"N8", "停止转换"},          {"N10", "暂停转换"},
        {"N11", "继续转换"},         {"N23", "软件皮肤"},         {"importListItem", "导入列表…"},
        {"exportListItem", "导出列表…"},
    };
    // ASSERT_NE ends the test at the first missing action, so text() is never called on null.
    for (const Named& a : actions) {
        auto* action = form_.findChild<QAction*>(QString::fromLatin1(a.name));
        ASSERT_NE(action, nullptr) << a.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(a.caption)) << a.name;
    }

    const Named buttons[] = {
        {"bsSkinMenuSpeedButton1", "添加"}, {"bsSkinButton2", "开始"}, {"bsSkinButton10", "停止"},
        {"bsSkinButton11", "暂停"},         {"bsSkinButton12", "继续"}, {"bsSkinButton7", "删除"},
        {"bsSkinButton8", "清空"},          {"bsSkinButton21", "重命名"}, {"bsSkinButton5", "浏览..."},
        {"bsSkinButton6", "打开"},
    };
    for (const Named& b : buttons) {
        auto* button = form_.findChild<QAbstractButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption)) << b.name;
    }

    // Only the start of the tooltip is compared, so a tooltip may add more after the caption.
    // bsSkinButton21 also appears in the buttons table, so both its text and its tooltip are
    // checked.
    const Named hinted[] = {
        {"bsSkinButton13", "播放"}, {"bsSkinButton14", "暂停"}, {"bsSkinButton15", "停止"},
        {"bsSkinButton16", "静音"}, {"bsSkinButton20", "静音"}, {"bsSkinButton22", "快照"},
        {"bsSkinButton23", "设置"}, {"bsSkinButton21", "重命名"}, {"moveUpButton", "上移"},
        {"moveDownButton", "下移"},
    };
    for (const Named& h : hinted) {
        auto* button = form_.findChild<QAbstractButton*>(QString::fromLatin1(h.name));
        ASSERT_NE(button, nullptr) << h.name;
        EXPECT_TRUE(button->toolTip().startsWith(QString::fromUtf8(h.caption))) << h.name;
    }
    // Every button of the toolbar, the list and the preview says what it does.
    for (QWidget* area : {static_cast<QWidget*>(form_.toolbarPanel), static_cast<QWidget*>(form_.listPanel),
                          static_cast<QWidget*>(form_.bsSkinPanel3)})
        for (QAbstractButton* button : area->findChildren<QAbstractButton*>())
            EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();

    // The keys, shown in the menus beside their items.
    const Named keys[] = {
        {"Item111", "Ctrl+O"}, {"N21", "Ctrl+Shift+O"}, {"N13", "Del"},   {"N26", "F2"},
        {"N7", "Ctrl+Return"}, {"N10", "Space"},        {"N11", "Space"}, {"helpItem", "F1"},
    };
    // QKeySequence::toString gives the portable text form, so the expected strings are compared
    // literally. N10 and N11 both expect Space.
    for (const Named& k : keys) {
        auto* action = form_.findChild<QAction*>(QString::fromLatin1(k.name));
        ASSERT_NE(action, nullptr) << k.name;
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(k.caption)) << k.name;
    }

    // For the combo boxes only their existence is checked, not their items.
    for (const char* name : {"bsSkinOfficeComboBox1", "bsSkinOfficeComboBox2", "bsSkinComboBox1", "bsSkinComboBox2",
                             "bsSkinComboBox9", "bsSkinComboBox3", "bsSkinComboBox10", "bsSkinComboBox4"})
        EXPECT_NE(form_.findChild<QComboBox*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(form_.findChild<list::FileListView*>(QStringLiteral("lvFiles")), nullptr);
    EXPECT_NE(form_.findChild<QSlider*>(QStringLiteral("bsSkinSlider1")), nullptr);
    EXPECT_NE(form_.findChild<QLineEdit*>(QStringLiteral("Video_OutPut_Folder_Edit")), nullptr);
    EXPECT_NE(form_.findChild<QPlainTextEdit*>(QStringLiteral("mmoLog")), nullptr);
    EXPECT_NE(form_.findChild<QWidget*>(QStringLiteral("Panel6")), nullptr);
    // The preview area is a QGroupBox, so its caption is its title.
    auto* group = form_.findChild<QGroupBox*>(QStringLiteral("bsSkinPanel3"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("视频预览"));
}

TEST_F(MainFormTest, MenusHoldEveryItemAndSeparatorInOrder)
{
    // Separators become "-" so their positions are compared in the same list as the captions.
    auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    };
    QStringList menus;
    // The top-level menus are the menu bar's actions, in display order.
    for (QAction* action : form_.MainMenu1->actions())
        menus << action->text();
    EXPECT_EQ(menus, QStringList({"文件", "编辑", "动作", "功能", "帮助"}));

    EXPECT_EQ(captions(form_.fileMenu),
              QStringList({"添加一个文件", "添加多个文件", "添加整个目录", "包含子文件夹", "保持文件夹结构", "监视文件夹…",
                           "停止监视", "-", "导入列表…", "导出列表…", "-", "退出"}));
    EXPECT_EQ(captions(form_.editMenu),
              QStringList({"上移文件", "下移文件", "-", "删除选择", "清空文件", "-", "重新命名"}));
    EXPECT_EQ(captions(form_.actionMenu), QStringList({"开始转换", "停止转换", "-", "暂停转换", "继续转换"}));
    EXPECT_EQ(captions(form_.toolsMenu), QStringList({"转换设置", "软件皮肤", "查看日志", "管理我的预设…"}));
    EXPECT_EQ(captions(form_.helpMenu), QStringList({"帮助系统", "-", "官方网站", "关于软件"}));
    // The add button's popup has the add and folder items, but no stop-monitoring, list
    // import/export or exit items.
    EXPECT_EQ(captions(form_.addPopupMenu),
              QStringList({"添加一个文件", "添加多个文件", "添加整个目录", "-", "包含子文件夹", "保持文件夹结构", "监视文件夹…"}));
}

TEST_F(MainFormTest, ClientAreaIsFixedAndRegionsSitWhereDesigned)
{
    // Minimum equal to maximum keeps the window at a fixed 839 by 522 size.
    EXPECT_EQ(form_.minimumSize(), QSize(839, 522));
    EXPECT_EQ(form_.maximumSize(), QSize(839, 522));
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Zemlo"));

    EXPECT_EQ(form_.MainMenu1->geometry(), QRect(0, 0, 839, 22));
    EXPECT_EQ(form_.toolbarPanel->geometry(), QRect(0, 22, 839, 79));
    EXPECT_EQ(form_.bsSkinPanel3->geometry(), QRect(6, 105, 259, 238));
    EXPECT_EQ(form_.Panel6->geometry(), QRect(15, 132, 240, 145));
    // Panel6 is a direct child of the form, not of the group, although its rectangle (15..255,
    // 132..277) lies inside the group's (6..265, 105..343).
    EXPECT_EQ(form_.Panel6->parentWidget(), &form_);
    EXPECT_EQ(form_.listPanel->geometry(), QRect(274, 107, 552, 236));
    // Only the size of the list view is checked, not its position.
    EXPECT_EQ(form_.lvFiles->size(), QSize(515, 139));
    EXPECT_EQ(form_.statusLine->geometry(), QRect(18, 166, 515, 22));
    // The placeholder has exactly the list panel's rectangle, so it can cover the whole panel.
    EXPECT_EQ(form_.placeholderPanel->geometry(), form_.listPanel->geometry());
    EXPECT_EQ(form_.settingsPages->geometry(), QRect(8, 351, 819, 160));
    // The log panel lies wholly outside the client rectangle.
    EXPECT_FALSE(QRect(0, 0, 839, 522).intersects(form_.logPanel->geometry()));

    // The preview controls, relative to the group.
    EXPECT_EQ(form_.bsSkinSlider1->geometry(), QRect(3, 170, 241, 26));
    // The mute buttons 16 and 20 share one rectangle; the start-up test shows 16 visible and 20
    // hidden.
    EXPECT_EQ(form_.bsSkinButton13->geometry(), QRect(9, 198, 31, 31));
    EXPECT_EQ(form_.bsSkinButton16->geometry(), form_.bsSkinButton20->geometry());
    EXPECT_EQ(form_.bsSkinButton22->geometry(), QRect(183, 196, 30, 30));
    EXPECT_EQ(form_.bsSkinButton23->geometry(), QRect(219, 196, 30, 30));
    EXPECT_TRUE(form_.bsSkinSlider1->hasTracking());

    // "暂停" and "继续" share one place.
    EXPECT_EQ(form_.bsSkinButton11->geometry(), form_.bsSkinButton12->geometry());

    // Tab order: general settings first, advanced audio/video settings second.
    EXPECT_EQ(form_.settingsPages->tabText(0), QStringLiteral("常规设置"));
    EXPECT_EQ(form_.settingsPages->tabText(1), QStringLiteral("音视频高级设置"));
    EXPECT_TRUE(form_.Video_OutPut_Folder_Edit->isReadOnly());
}

TEST_F(MainFormTest, PlaceholderCoversTheEmptyListPanelAndIsOnTop)
{
    // childAt skips hidden widgets, so the form must be shown before the hit tests below.
    form_.show();
    const QPoint centre = form_.listPanel->geometry().center();
    EXPECT_EQ(form_.childAt(centre), form_.placeholderPanel);
    EXPECT_FALSE(form_.placeholderPanel->pixmap().isNull());
    // The list buttons lie under the picture as well.
    const QPoint removeButton = form_.bsSkinButton7->mapTo(&form_, form_.bsSkinButton7->rect().center());
    EXPECT_EQ(form_.childAt(removeButton), form_.placeholderPanel);

    // Once hidden, the widget on top at the centre is somewhere inside listPanel. isAncestorOf
    // accepts any depth of nesting.
    form_.HidePlaceholder();
    EXPECT_TRUE(form_.listPanel->isAncestorOf(form_.childAt(centre)));
    form_.ShowPlaceholder();
    EXPECT_EQ(form_.childAt(centre), form_.placeholderPanel);
}

// ---- command states ------------------------------------------------------------------------------

enum Group { Add, Remove, Clear, Rename, Start, Stop, Pause, Resume, Settings, Move, GroupCount };
// Same order as Group, so kGroupNames[g] names group g in failure messages.
const char* const kGroupNames[GroupCount] = {"Add",  "Remove", "Clear",  "Rename",   "Start",
                                             "Stop", "Pause",  "Resume", "Settings", "Move"};

// The buttons, actions and combo boxes that must switch together for each group. QObject lets
// widgets and actions share one list. GroupCount yields an empty list.
std::vector<QObject*> groupControls(TForm1& f, Group group)
{
    switch (group) {
    case Add:
        return {f.bsSkinMenuSpeedButton1, f.Item111, f.Item121, f.N21, f.N11111, f.N2222, f.N3331, f.importListItem};
    case Remove:
        return {f.bsSkinButton7, f.N13};
    case Clear:
        return {f.bsSkinButton8, f.N14, f.exportListItem};
    case Rename:
        return {f.bsSkinButton21, f.N26};
    case Start:
        return {f.bsSkinButton2, f.N7};
    case Stop:
        return {f.bsSkinButton10, f.N8};
    case Pause:
        return {f.bsSkinButton11, f.N10};
    case Resume:
        return {f.bsSkinButton12, f.N11};
    case Settings:
        return {f.bsSkinComboBox1, f.bsSkinComboBox2, f.bsSkinComboBox9, f.bsSkinComboBox3, f.bsSkinComboBox10,
                f.bsSkinComboBox4, f.bsSkinOfficeComboBox2, f.bsSkinOfficeComboBox1, f.bsSkinButton5};
    case Move:
        return {f.moveUpButton, f.moveDownButton, f.moveUpItem, f.moveDownItem};
    case GroupCount:
        break;
    }
    return {};
}

// Actions are checked first. Any other control is taken as a widget, so callers pass only controls
// from groupControls or neverDisabled.
bool enabled(QObject* control)
{
    if (auto* action = qobject_cast<QAction*>(control))
        return action->isEnabled();
    return qobject_cast<QWidget*>(control)->isEnabled();
}

// Same action-or-widget dispatch as enabled.
void setEnabled(QObject* control, bool on)
{
    if (auto* action = qobject_cast<QAction*>(control))
        action->setEnabled(on);
    else
        qobject_cast<QWidget*>(control)->setEnabled(on);
}

// The commands no situation ever disables.
std::vector<QObject*> neverDisabled(TForm1& f)
{
    // Checked after every transition in the table. Their state is not preset, so they must stay
    // enabled from construction onwards.
    return {f.optionsButton, f.optionsItem, f.N23, f.helpItem, f.websiteItem, f.aboutItem, f.exitItem};
}

struct PicturePair {
    PictureButton* TForm1::*button;
    int on;
    int off;
};
// The five toolbar buttons, each with its enabled and disabled picture index.
const PicturePair kToolbarPictures[] = {
    {&TForm1::bsSkinMenuSpeedButton1, toolbar_picture::Add, toolbar_picture::AddDisabled},
    {&TForm1::bsSkinButton2, toolbar_picture::Start, toolbar_picture::StartDisabled},
    {&TForm1::bsSkinButton10, toolbar_picture::Stop, toolbar_picture::StopDisabled},
    {&TForm1::bsSkinButton11, toolbar_picture::Pause, toolbar_picture::PauseDisabled},
    {&TForm1::bsSkinButton12, toolbar_picture::Resume, toolbar_picture::ResumeDisabled},
};

struct Transition {
    const char* situation;
    std::function<void(TForm1&)> apply;
    // Indexed by Group. For example, "1000000011" sets Add, Settings and Move on and every other
    // group off.
    const char* effect; // one letter per group: '1' on, '0' off, '-' unchanged, 'r' on while rows remain
};

TEST_F(MainFormTest, EachSituationSwitchesExactlyItsCommands)
{
    // In "stop" the groups Remove, Clear and Rename are 'r', so they end up enabled only when a
    // row remains. In "batch complete" Start is 'r' too, while "stop" sets Start to '1'.
    const Transition table[] = {
        // Add Remove Clear Rename Start Stop Pause Resume Settings Move
        {"start-up", [](TForm1& f) { f.ApplyStartupState(); }, "1000000011"},
        {"file added", [](TForm1& f) { f.ApplyFileAddedState(); }, "-1111-----"},
        {"row removed, rows remain", [](TForm1& f) { f.ApplyRowRemovedState(true); }, "-1111-----"},
        {"row removed, list empty", [](TForm1& f) { f.ApplyRowRemovedState(false); }, "-0000-----"},
        {"list cleared", [](TForm1& f) { f.ApplyListClearedState(); }, "10000-----"},
        {"start", [](TForm1& f) { f.ApplyStartState(); }, "0000011000"},
        {"pause", [](TForm1& f) { f.ApplyPauseState(); }, "------01--"},
        {"resume", [](TForm1& f) { f.ApplyResumeState(); }, "------10--"},
        // Nothing runs any more: rows can be taken out or renamed one by one again.
        {"stop",
         [](TForm1& f) {
             // A stop takes two calls, begin then end; only the state after both is checked.
             f.ApplyStopBeginState();
             f.ApplyStopEndState();
         },
         "1rrr100011"},
        {"batch complete", [](TForm1& f) { f.ApplyBatchCompleteState(); }, "1rrrr00011"},
    };

    // Each transition is run four times: with an empty list and with one row, each starting from
    // all on and from all off.
    for (const Transition& t : table) {
        for (const bool withRows : {false, true}) {
            // Clearing first keeps a row added in the previous pass out of this one, so 'r' sees
            // exactly zero or one row.
            form_.jobs().clear();
            if (withRows) {
                // A job with only its source set is enough to count as a row.
                jobs::Job job;
                job.source = "/v/failed.avi";
                form_.jobs().add(job);
            }
            // From everything on and from everything off, so that "unchanged" is told apart from both.
            for (const bool before : {true, false}) {
                // Every group control starts equal to `before`, so a '-' group must keep whichever
                // value this pass set.
                for (int g = 0; g < GroupCount; ++g)
                    for (QObject* control : groupControls(form_, Group(g)))
                        setEnabled(control, before);

                t.apply(form_);

                for (int g = 0; g < GroupCount; ++g) {
                    const char want = t.effect[g];
                    // For example, "pause" is "------01--": Pause expects false, Resume expects
                    // true, and the other groups expect `before`, which is true in one pass and
                    // false in the other.
                    const bool expected = want == '-' ? before : want == 'r' ? withRows : want == '1';
                    for (QObject* control : groupControls(form_, Group(g)))
                        EXPECT_EQ(enabled(control), expected)
                            << t.situation << ", " << kGroupNames[g] << " " << control->objectName().toStdString()
                            << ", all " << (before ? "on" : "off") << " before, " << (withRows ? "rows" : "no rows");
                }
                // These must be enabled after every situation, whatever the row count.
                for (QObject* control : neverDisabled(form_))
                    EXPECT_TRUE(enabled(control)) << t.situation << ": " << control->objectName().toStdString();
                // After every transition, each toolbar picture must match that button's current
                // enabled state.
                for (const PicturePair& p : kToolbarPictures) {
                    PictureButton* button = form_.*p.button;
                    EXPECT_EQ(button->pictureIndex(), button->isEnabled() ? p.on : p.off)
                        << t.situation << ": " << button->objectName().toStdString();
                }
            }
        }
    }
    // Leaves the job list empty after the last pass.
    form_.jobs().clear();
}

// Construction alone, without FormCreate or ApplyStartupState, must give the same groups as the
// "start-up" row: Add, Settings and Move on, all others off.
TEST_F(MainFormTest, WindowOpensInTheStartUpState)
{
    for (int g = 0; g < GroupCount; ++g) {
        const bool expected = g == Add || g == Settings || g == Move;
        for (QObject* control : groupControls(form_, Group(g)))
            EXPECT_EQ(enabled(control), expected) << control->objectName().toStdString();
    }
    // In each shared place only one button shows at start-up: pause rather than resume, and mute
    // 16 rather than 20.
    EXPECT_FALSE(form_.bsSkinButton11->isHidden());
    EXPECT_TRUE(form_.bsSkinButton12->isHidden());
    EXPECT_FALSE(form_.placeholderPanel->isHidden());
    EXPECT_FALSE(form_.bsSkinButton16->isHidden());
    EXPECT_TRUE(form_.bsSkinButton20->isHidden());
    // Start is disabled at start-up, so it shows its disabled picture. The options button has a
    // single picture.
    EXPECT_EQ(form_.bsSkinButton2->pictureIndex(), toolbar_picture::StartDisabled);
    EXPECT_EQ(form_.optionsButton->pictureIndex(), toolbar_picture::Options);
}

TEST_F(MainFormTest, PauseAndResumeSwapTheSharedToolbarPlaceFromMenuOrToolbar)
{
    struct Way {
        const char* name;
        std::function<void(TForm1&)> pause;
        std::function<void(TForm1&)> resume;
    };
    // The toolbar buttons and the menu actions must lead to the same pause and resume result.
    const Way ways[] = {
        {"toolbar", [](TForm1& f) { f.bsSkinButton11->click(); }, [](TForm1& f) { f.bsSkinButton12->click(); }},
        {"menu", [](TForm1& f) { f.N10->trigger(); }, [](TForm1& f) { f.N11->trigger(); }},
    };
    for (const Way& way : ways) {
        // Entering the start state on each pass enables pause again, so the second way starts from
        // the same state as the first.
        form_.ApplyStartState();
        way.pause(form_);
        EXPECT_TRUE(form_.bsSkinButton11->isHidden()) << way.name;
        EXPECT_FALSE(form_.bsSkinButton12->isHidden()) << way.name;
        EXPECT_FALSE(form_.N10->isEnabled()) << way.name;
        EXPECT_TRUE(form_.N11->isEnabled()) << way.name;
        // Resume is enabled while paused, so its button shows the enabled picture.
        EXPECT_EQ(form_.bsSkinButton12->pictureIndex(), toolbar_picture::Resume) << way.name;

        way.resume(form_);
        EXPECT_FALSE(form_.bsSkinButton11->isHidden()) << way.name;
        EXPECT_TRUE(form_.bsSkinButton12->isHidden()) << way.name;
        EXPECT_TRUE(form_.bsSkinButton11->isEnabled()) << way.name;
        EXPECT_FALSE(form_.bsSkinButton12->isEnabled()) << way.name;
    }

    // A stop while paused brings "暂停" back, with "继续" disabled and hidden.
    form_.ApplyStartState();
    // Pausing through the menu, then stopping, must restore the pause button even though resume
    // was the visible one.
    form_.N10->trigger();
    form_.ApplyStopBeginState();
    form_.ApplyStopEndState();
    EXPECT_FALSE(form_.bsSkinButton11->isHidden());
    EXPECT_TRUE(form_.bsSkinButton12->isHidden());
    EXPECT_FALSE(form_.bsSkinButton12->isEnabled());
}

TEST_F(MainFormTest, LockAndUnlockSwitchTheSameSettingsControls)
{
    // Every control of the Settings group is disabled; bsSkinButton6 is outside that group and
    // keeps working.
    form_.LockSettingsControls();
    for (QObject* control : groupControls(form_, Settings))
        EXPECT_FALSE(enabled(control)) << control->objectName().toStdString();
    // Output folder "打开" and the list stay usable while converting.
    EXPECT_TRUE(form_.bsSkinButton6->isEnabled());
    form_.UnlockSettingsControls();
    for (QObject* control : groupControls(form_, Settings))
        EXPECT_TRUE(enabled(control)) << control->objectName().toStdString();
}

// ---- start-up sequence and window events ---------------------------------------------------------

TEST_F(MainFormTest, FormCreateReadsTheOutputFolderAndPreparesThePreview)
{
    // FormCreate runs the start-up sequence that the constructor alone does not.
    form_.FormCreate();

    // After start-up every task slot is free.
    EXPECT_EQ(form_.taskSlots().freeCount(), list::SlotPool::Capacity);
    // The default output folder from the settings is shown in the edit, held by outputFolder,
    // created on disk and written back to the settings under OutPath.
    const QString folder = settings_.defaultOutputFolder();
    EXPECT_EQ(form_.Video_OutPut_Folder_Edit->text(), folder);
    EXPECT_EQ(form_.outputFolder().currentFolder(), folder);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(settings_.read(QStringLiteral("OutPath"), QStringLiteral("OutPath")), folder);

    // The first render target is Panel6, and each listed name must be a direct child of the form,
    // which matches the layout test.
    ASSERT_FALSE(form_.RenderTargets().isEmpty());
    EXPECT_EQ(form_.RenderTargets().first(), QStringLiteral("Panel6"));
    EXPECT_EQ(form_.RenderTargetIndex(), 0);
    for (const QString& name : form_.RenderTargets()) {
        auto* child = form_.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        EXPECT_NE(child, nullptr) << name.toStdString();
    }
    // After start-up the preview reports its slider as "UP".
    EXPECT_EQ(form_.previewPane().sliderDownUp(), QStringLiteral("UP"));
}

TEST_F(MainFormTest, FormCreateFillsThePresetsOfTheFirstCategoryAndTheirOptionLists)
{
    // As designed the category list holds its items; the presets come with the start-up sequence.
    ASSERT_EQ(form_.bsSkinOfficeComboBox2->count(), 23); // and 我的预设
    EXPECT_EQ(form_.bsSkinOfficeComboBox1->count(), 0);

    form_.FormCreate();

    EXPECT_EQ(form_.bsSkinOfficeComboBox2->currentIndex(), 0);
    EXPECT_EQ(form_.bsSkinOfficeComboBox2->itemCaption(0), QStringLiteral("MPEG4视频"));
    EXPECT_GT(form_.bsSkinOfficeComboBox1->count(), 0);
    EXPECT_EQ(form_.bsSkinOfficeComboBox1->currentIndex(), 0);
    // The count reported by presets depends on the chosen category: 1100 for category 0 and 3100
    // after category 20 is chosen.
    EXPECT_EQ(form_.presets().All_Trant_Number(), 1100);
    // Each option list must have items and a selection after the fill.
    for (FixedComboBox* list : {form_.bsSkinComboBox1, form_.bsSkinComboBox2, form_.bsSkinComboBox9,
                                form_.bsSkinComboBox3, form_.bsSkinComboBox10, form_.bsSkinComboBox4}) {
        EXPECT_GT(list->count(), 0) << list->objectName().toStdString();
        EXPECT_GE(list->currentIndex(), 0) << list->objectName().toStdString();
    }

    // Choosing another category refills the presets through the connected handler.
    form_.bsSkinOfficeComboBox2->setSelectedIndex(20);
    EXPECT_EQ(form_.presets().All_Trant_Number(), 3100);
}

TEST_F(MainFormTest, OutputFolderButtonsAreWired)
{
    // FormCreate sets the output folder first. The click must then hand that folder to the opener
    // exactly once.
    form_.FormCreate();
    form_.bsSkinButton6->click();
    ASSERT_EQ(opener_.opened.size(), 1u);
    EXPECT_EQ(opener_.opened.front(), settings_.defaultOutputFolder());
}

TEST_F(MainFormTest, ActivationGivesTheFocusToThePresetList)
{
    form_.show();
    form_.lvFiles->setFocus();
    // The activate event is sent directly, so no window manager is needed. Focus must move from
    // the list view to the preset combo.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form_, &activate);
    EXPECT_EQ(form_.focusWidget(), form_.bsSkinOfficeComboBox1);
}

// 帮助 (and F1) opens the Chinese page that comes with the program, which covers every part of it.
TEST_F(MainFormTest, HelpOpensTheLocalChinesePageCoveringTheWholeProgram)
{
    QList<QUrl> opened;
    // The help URL is recorded instead of launched.
    form_.setUrlOpener([&](const QUrl& url) { opened << url; });
    EXPECT_EQ(form_.helpItem->shortcut(), QKeySequence(Qt::Key_F1));
    form_.helpItem->trigger();
    ASSERT_EQ(opened.size(), 1);
    // The page must be a local file that opens, and each topic must occur in its UTF-8 text as a
    // substring.
    ASSERT_TRUE(opened[0].isLocalFile()) << opened[0].toString().toStdString();
    QFile page(opened[0].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString text = QString::fromUtf8(page.readAll());
    for (const char* topic : {"添加整个目录", "包含子文件夹", "输出格式", "音视频高级设置", "选项", "快照", "软件皮肤",
                              "查看日志", "重新转换", "剪辑", "zemlo-cli"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
}

TEST_F(MainFormTest, ClosingIsNeverRefused)
{
    struct Case {
        const char* state;
        std::function<void(TForm1&)> enter;
    };
    const Case cases[] = {
        {"idle", [](TForm1&) {}},
        {"working", [](TForm1& f) { f.ApplyStartState(); }},
        {"paused",
         [](TForm1& f) {
             f.ApplyStartState();
             f.bsSkinButton11->click();
         }},
    };
    // The same form is reused across the cases, so each case shows it again after the previous
    // close.
    for (const Case& c : cases) {
        form_.show();
        c.enter(form_);
        // canClose starts false, so the check passes only if FormCloseQuery sets it to true.
        bool canClose = false;
        form_.FormCloseQuery(canClose);
        EXPECT_TRUE(canClose) << c.state;
        // QWidget::close returns true only when the close event was accepted.
        EXPECT_TRUE(form_.close()) << c.state;
        EXPECT_FALSE(form_.isVisible()) << c.state;
    }
}

TEST_F(MainFormTest, ClosingDuringABatchStopsTheEngineAndDeliversNothingAfterwards)
{
    media::TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "libmp3lame";
    // Three tasks, each from the standard clip and writing its own file in the temporary
    // directory. LastErrMsg explains any failure.
    for (int i = 0; i < 3; ++i) {
        const int task = form_.engine().AddTask(test::standardClip().string());
        ASSERT_GE(task, 0) << form_.engine().LastErrMsg();
        const auto output = dir_.path() / ("out" + std::to_string(i) + ".mp4");
        ASSERT_TRUE(form_.engine().SetOutputFile(task, output.string(), options)) << form_.engine().LastErrMsg();
    }
    // The counters are captured by reference by the engine callbacks below and live until the test
    // ends.
    int progress = 0;
    int terminations = 0;
    bool offUiThread = false;
    form_.engine().SetOnProgress([&](const media::TProgressInfo&) {
        ++progress;
        // Notes whether any progress callback ran outside the application's main thread.
        offUiThread |= QThread::currentThread() != qApp->thread();
    });
    form_.engine().SetOnTerminate([&](const media::TTerminateInfo&) { ++terminations; });
    form_.show();
    ASSERT_TRUE(form_.engine().Start(1)) << form_.engine().LastErrMsg();

    QElapsedTimer clock;
    clock.start();
    // Pumps events, at most 20 ms per call, until the first progress report or until 20 seconds
    // have passed.
    while (progress == 0 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GT(progress, 0);
    EXPECT_FALSE(offUiThread);

    // Close must stop the engine at once (Working is false straight after), and pumping events
    // afterwards must deliver no termination callback.
    const int terminationsBefore = terminations;
    EXPECT_TRUE(form_.close());
    EXPECT_FALSE(form_.engine().Working());
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, terminationsBefore);
}

// isEnabled is false while the parent is disabled, so the picture must switch even when the
// button's own flag stays true.
TEST(PictureButtonTest, PictureFollowsTheEnabledStateIncludingThroughItsParent)
{
    QWidget parent;
    auto* button = new PictureButton(&parent);
    button->setPictures(toolbar_picture::Start, toolbar_picture::StartDisabled);
    EXPECT_EQ(button->pictureIndex(), toolbar_picture::Start);
    button->setEnabled(false);
    EXPECT_EQ(button->pictureIndex(), toolbar_picture::StartDisabled);
    button->setEnabled(true);
    parent.setEnabled(false);
    EXPECT_EQ(button->pictureIndex(), toolbar_picture::StartDisabled);
    parent.setEnabled(true);
    EXPECT_EQ(button->pictureIndex(), toolbar_picture::Start);

    // Every toolbar picture index must load a non-null image.
    for (int index : {toolbar_picture::Add, toolbar_picture::AddDisabled, toolbar_picture::Stop,
                      toolbar_picture::StopDisabled, toolbar_picture::Pause, toolbar_picture::PauseDisabled,
                      toolbar_picture::Resume, toolbar_picture::ResumeDisabled, toolbar_picture::Options})
        EXPECT_FALSE(toolbarPicture(index).isNull()) << index;
}

} // namespace
} // namespace zemlo::app

namespace zemlo::app {
namespace {

// A press that is no mouse press (a key, a screen reader's action) opens the 添加 menu too.
TEST_F(MainFormTest, PressingAddOpensItsMenu)
{
    // click() presses without a mouse event. A timer polls every 10 ms for the add popup and
    // closes it, and it still fires if the menu runs its own event loop.
    form_.show();
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() == form_.addPopupMenu) {
            opened = true;
            form_.addPopupMenu->close();
        }
    });
    watch.start(10);
    form_.bsSkinMenuSpeedButton1->click();
    QElapsedTimer waited;
    waited.start();
    // Waits up to 3 seconds for the popup to appear.
    while (!opened && waited.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(opened);
}

// A screen reader names every control; the preview's picture-only buttons say what they do;
// no two buttons are announced alike; Tab reaches the toolbar.
TEST_F(MainFormTest, EveryControlHasAnAccessibleNameAndTheToolbarIsReachedByTab)
{
    // Hiding the placeholder and entering the file-added state makes the list buttons visible and
    // enabled before names are checked.
    form_.show();
    form_.HidePlaceholder();
    form_.ApplyFileAddedState();
    std::string nameless;
    // Names of controls that namelessControls reports are joined for the failure message.
    for (QWidget* w : namelessControls(&form_))
        nameless += w->objectName().toStdString() + " ";
    EXPECT_TRUE(nameless.empty()) << nameless;

    for (QToolButton* picture : {form_.bsSkinButton13, form_.bsSkinButton14, form_.bsSkinButton15, form_.bsSkinButton16,
                                 form_.bsSkinButton20, form_.bsSkinButton22, form_.bsSkinButton23})
        EXPECT_FALSE(picture->accessibleDescription().isEmpty()) << picture->objectName().toStdString();

    // Maps each accessible name to the first button that used it. emplace refuses a duplicate, and
    // the failure message names both buttons.
    std::map<QString, QString> said;
    for (QAbstractButton* b : form_.findChildren<QAbstractButton*>()) {
        // Hidden buttons, such as the one not shown in a shared place, and buttons without a name
        // are skipped.
        if (!b->isVisibleTo(&form_) || b->accessibleName().isEmpty())
            continue;
        const auto [it, fresh] = said.emplace(b->accessibleName(), b->objectName());
        EXPECT_TRUE(fresh) << b->accessibleName().toStdString() << ": " << it->second.toStdString() << " and "
                           << b->objectName().toStdString();
    }

    std::vector<QWidget*> reached;
    QWidget* w = &form_;
    // The focus chain is circular, so the walk is bounded at 300 steps. It collects visible,
    // enabled widgets that accept Tab.
    for (int i = 0; i < 300; ++i) {
        w = w->nextInFocusChain();
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            reached.push_back(w);
    }
    // Each of these commands must be reached somewhere in that walk.
    for (QWidget* command : std::initializer_list<QWidget*>{form_.bsSkinMenuSpeedButton1, form_.bsSkinButton2,
                                                            form_.optionsButton, form_.lvFiles, form_.bsSkinButton7})
        EXPECT_NE(std::find(reached.begin(), reached.end(), command), reached.end())
            << command->objectName().toStdString();
}

// The empty list says in words, in the skin's text colour, what to do.
TEST(Placeholder, SaysWhatToDoInTheTextColour)
{
    // Dark text is drawn on a white base and light text on a dark one; the base is chosen by
    // lightness below 128.
    for (const QColor& text : {QColor(Qt::black), QColor(0xf0, 0xe9, 0xd6)}) {
        QPalette palette;
        palette.setColor(QPalette::Base, text.lightness() < 128 ? Qt::white : QColor(0x12, 0x11, 0x17));
        palette.setColor(QPalette::Text, text);
        // Drawn at 552 by 236, the size of the list panel.
        const QImage picture = drawPlaceholder(palette, QSize(552, 236)).toImage();
        int inText = 0;
        // Counts pixels of exactly the text colour in the band x 40..511, y 180..221; more than 40
        // must be found.
        for (int y = 180; y < 222; ++y)
            for (int x = 40; x < 512; ++x)
                inText += QColor(picture.pixel(x, y)) == text;
        EXPECT_GT(inText, 40) << text.name().toStdString(); // nothing else there is drawn in it
    }
    // The placeholder text constant must equal this string.
    EXPECT_EQ(QString::fromUtf8(PlaceholderText), QStringLiteral("拖放文件到这里，或点击「添加」"));
}

} // namespace
} // namespace zemlo::app
