/*
 * Builds the main window's controls at fixed pixel positions: the menu bar, the picture-button
 * toolbar, the preview group, the file list panel, the settings tabs and a hidden log panel. Each
 * build method creates widgets as children of the form or of a panel, gives each an object name
 * through named(), and stores the pointer in a TForm1 member that the state methods later enable,
 * hide or read. Some controls are shared across methods: the add popup reuses the File menu's
 * subfolder, tree and watch actions, so buildMenus must run before buildToolbar. The placeholder
 * copies listPanel's geometry once, when it is built.
 */
#include "app/main_form.h"

#include "app/pictures.h"
#include "app/placeholder_picture.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

// The window's fixed layout, control by control, as designed.

namespace zemlo::app {

namespace {

// Sets the object name and returns the same pointer typed as T, so a widget can be created, named
// and stored in one expression; the name is read as Latin-1, so names should stay plain ASCII as
// all of them here do.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Appends a text action to the menu, names it and returns it; QMenu::addAction(text) creates the
// action as a child of the menu.
QAction* addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// Form-row labels are right-aligned and vertically centred, so their text ends right beside the
// control placed to their right.
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = named(new QLabel(text, parent), name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Auto-raise tool buttons draw flat until hovered; the 20×20 icon sits inside whatever geometry
// the caller gives, here about 30 px square.
QToolButton* addIconButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint,
                           const QRect& geometry)
{
    auto* button = named(new QToolButton(parent), name);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setGeometry(geometry);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    return button;
}

// The icon is loaded by picture() from the given name; TabFocus lets Tab reach the button while a
// mouse click leaves focus where it was, such as on the file list.
QPushButton* addListButton(QWidget* parent, const char* name, const QString& caption, const QString& pictureName,
                           const QRect& geometry)
{
    auto* button = named(new QPushButton(QIcon(picture(pictureName)), caption, parent), name);
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Office-style lists show a title and a caption line per item; they are taller than plain ones.
constexpr int OfficeListHeight = 30;

} // namespace

// The bar is 22 px high across ClientWidth; the toolbar below starts at y 22 to meet it.
// setNativeMenuBar(false) keeps the bar inside the window at this geometry instead of handing it
// to a platform-wide menu bar.
void TForm1::buildMenus()
{
    MainMenu1 = named(new QMenuBar(this), "MainMenu1");
    MainMenu1->setGeometry(0, 0, ClientWidth, 22);
    MainMenu1->setNativeMenuBar(false);

    fileMenu = named(MainMenu1->addMenu(QStringLiteral("文件")), "fileMenu");
    Item111 = addItem(fileMenu, "Item111", QStringLiteral("添加一个文件"));
    Item111->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    Item121 = addItem(fileMenu, "Item121", QStringLiteral("添加多个文件"));
    N21 = addItem(fileMenu, "N21", QStringLiteral("添加整个目录"));
    N21->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    // A setting of 添加整个目录, so it sits with it in both menus.
    subfoldersItem = addItem(fileMenu, "subfoldersItem", QStringLiteral("包含子文件夹"));
    // The tick lives on this single action, which buildToolbar also puts in the add popup, so both
    // menus always show the same state.
    subfoldersItem->setCheckable(true);
    subfoldersItem->setToolTip(QStringLiteral("添加整个目录时也添加其子文件夹中的文件"));
    keepTreeItem = addItem(fileMenu, "keepTreeItem", QStringLiteral("保持文件夹结构"));
    keepTreeItem->setCheckable(true);
    keepTreeItem->setToolTip(QStringLiteral("输出文件按其在所添加目录中的子文件夹存放，同名文件不会互相覆盖"));
    watchFolderItem = addItem(fileMenu, "watchFolderItem", QStringLiteral("监视文件夹…"));
    watchFolderItem->setToolTip(QStringLiteral("文件夹中新出现的文件写完后自动加入列表"));
    // Created empty and disabled.
    stopWatchMenu = named(fileMenu->addMenu(QStringLiteral("停止监视")), "stopWatchMenu");
    stopWatchMenu->setEnabled(false);
    fileMenu->addSeparator();
    importListItem = addItem(fileMenu, "importListItem", QStringLiteral("导入列表…"));
    importListItem->setToolTip(QStringLiteral("把导出的转换列表文件中的文件和设置加入列表"));
    exportListItem = addItem(fileMenu, "exportListItem", QStringLiteral("导出列表…"));
    exportListItem->setToolTip(QStringLiteral("把转换列表连同每个文件的设置保存为文件，可在别处导入或用 zemlo-cli run 转换"));
    fileMenu->addSeparator();
    exitItem = addItem(fileMenu, "exitItem", QStringLiteral("退出"));
    exitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    editMenu = named(MainMenu1->addMenu(QStringLiteral("编辑")), "editMenu");
    moveUpItem = addItem(editMenu, "moveUpItem", QStringLiteral("上移文件"));
    moveDownItem = addItem(editMenu, "moveDownItem", QStringLiteral("下移文件"));
    editMenu->addSeparator();
    N13 = addItem(editMenu, "N13", QStringLiteral("删除选择"));
    // QKeySequence::Delete is the platform's standard delete key, not a fixed key code.
    N13->setShortcut(QKeySequence::Delete);
    N14 = addItem(editMenu, "N14", QStringLiteral("清空文件"));
    editMenu->addSeparator();
    N26 = addItem(editMenu, "N26", QStringLiteral("重新命名"));
    N26->setShortcut(QKeySequence(Qt::Key_F2));

    actionMenu = named(MainMenu1->addMenu(QStringLiteral("动作")), "actionMenu");
    N7 = addItem(actionMenu, "N7", QStringLiteral("开始转换"));
    N7->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
    N8 = addItem(actionMenu, "N8", QStringLiteral("停止转换"));
    actionMenu->addSeparator();
    // Space pauses a running batch and resumes a paused one: only one of the two is enabled.
    N10 = addItem(actionMenu, "N10", QStringLiteral("暂停转换"));
    N10->setShortcut(QKeySequence(Qt::Key_Space));
    N11 = addItem(actionMenu, "N11", QStringLiteral("继续转换"));
    // Relies on the state table keeping only one of N10 and N11 enabled; with both enabled, Qt
    // treats Space as ambiguous and triggers neither.
    N11->setShortcut(QKeySequence(Qt::Key_Space));

    toolsMenu = named(MainMenu1->addMenu(QStringLiteral("功能")), "toolsMenu");
    optionsItem = addItem(toolsMenu, "optionsItem", QStringLiteral("转换设置"));
    N23 = addItem(toolsMenu, "N23", QStringLiteral("软件皮肤"));
    logItem = addItem(toolsMenu, "logItem", QStringLiteral("查看日志"));
    userPresetsItem = addItem(toolsMenu, "userPresetsItem", QStringLiteral("管理我的预设…"));
    userPresetsItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));

    helpMenu = named(MainMenu1->addMenu(QStringLiteral("帮助")), "helpMenu");
    helpItem = addItem(helpMenu, "helpItem", QStringLiteral("帮助系统"));
    // HelpContents is the platform's standard help key.
    helpItem->setShortcut(QKeySequence::HelpContents);
    helpMenu->addSeparator();
    websiteItem = addItem(helpMenu, "websiteItem", QStringLiteral("官方网站"));
    aboutItem = addItem(helpMenu, "aboutItem", QStringLiteral("关于软件"));
}

// place captures left by reference, so each call uses its current value: with step 76 the buttons
// land at x 8, 84, 160, 236, then 236 again for 继续, and 312 for 选项, each 72 wide with a 4-px gap.
void TForm1::buildToolbar()
{
    toolbarPanel = named(new QFrame(this), "toolbarPanel");
    toolbarPanel->setGeometry(0, 22, ClientWidth, 79);
    toolbarPanel->setFrameShape(QFrame::StyledPanel);

    constexpr int top = 3;
    constexpr int width = 72;
    constexpr int height = 72;
    constexpr int step = 76;
    int left = 8;
    auto place = [&](PictureButton* button, const char* name, const QString& caption, int on, int off) {
        named(button, name);
        button->setText(caption);
        // The two numbers pick the enabled and disabled pictures; optionsButton passes -1 as its
        // second.
        button->setPictures(on, off);
        button->setGeometry(left, top, width, height);
    };

    bsSkinMenuSpeedButton1 = new PictureButton(toolbarPanel);
    place(bsSkinMenuSpeedButton1, "bsSkinMenuSpeedButton1", QStringLiteral("添加"), toolbar_picture::Add,
          toolbar_picture::AddDisabled);
    // The popup's parent is the form, not the button; the button only refers to it through
    // setMenu.
    addPopupMenu = named(new QMenu(this), "addPopupMenu");
    N11111 = addItem(addPopupMenu, "N11111", QStringLiteral("添加一个文件"));
    N2222 = addItem(addPopupMenu, "N2222", QStringLiteral("添加多个文件"));
    N3331 = addItem(addPopupMenu, "N3331", QStringLiteral("添加整个目录"));
    addPopupMenu->addSeparator();
    // These add the same QAction objects as the File menu, not copies, so toggling or disabling
    // them affects both menus.
    addPopupMenu->addAction(subfoldersItem);
    addPopupMenu->addAction(keepTreeItem);
    addPopupMenu->addAction(watchFolderItem);
    bsSkinMenuSpeedButton1->setMenu(addPopupMenu);
    // Not InstantPopup: Qt then offers a screen reader no action that opens the menu. A click,
    // a key or a screen reader's press opens it all the same.
    bsSkinMenuSpeedButton1->setPopupMode(QToolButton::DelayedPopup);
    // Queued, so the menu opens from the event loop once the button has finished handling its
    // click, not from inside the clicked emission.
    connect(bsSkinMenuSpeedButton1, &QToolButton::clicked, bsSkinMenuSpeedButton1, &QToolButton::showMenu,
            Qt::QueuedConnection);

    left += step;
    bsSkinButton2 = new PictureButton(toolbarPanel);
    place(bsSkinButton2, "bsSkinButton2", QStringLiteral("开始"), toolbar_picture::Start,
          toolbar_picture::StartDisabled);
    left += step;
    bsSkinButton10 = new PictureButton(toolbarPanel);
    place(bsSkinButton10, "bsSkinButton10", QStringLiteral("停止"), toolbar_picture::Stop,
          toolbar_picture::StopDisabled);
    left += step;
    bsSkinButton11 = new PictureButton(toolbarPanel);
    place(bsSkinButton11, "bsSkinButton11", QStringLiteral("暂停"), toolbar_picture::Pause,
          toolbar_picture::PauseDisabled);
    // "继续" shares the place of "暂停".
    bsSkinButton12 = new PictureButton(toolbarPanel);
    // left is not advanced, so 继续 and 暂停 overlap exactly; ShowPauseButton and ShowResumeButton
    // keep only one of them visible.
    place(bsSkinButton12, "bsSkinButton12", QStringLiteral("继续"), toolbar_picture::Resume,
          toolbar_picture::ResumeDisabled);
    left += step;
    optionsButton = new PictureButton(toolbarPanel);
    place(optionsButton, "optionsButton", QStringLiteral("选项"), toolbar_picture::Options, -1);

    // The shortcuts named in these tooltips are the ones set on the matching menu actions in
    // buildMenus.
    bsSkinMenuSpeedButton1->setToolTip(QStringLiteral("添加文件或整个目录到转换列表（Ctrl+O / Ctrl+Shift+O）"));
    bsSkinButton2->setToolTip(QStringLiteral("开始转换列表中的文件（Ctrl+Enter）"));
    bsSkinButton10->setToolTip(QStringLiteral("停止转换"));
    bsSkinButton11->setToolTip(QStringLiteral("暂停转换（空格键）"));
    bsSkinButton12->setToolTip(QStringLiteral("继续转换（空格键）"));
    optionsButton->setToolTip(QStringLiteral("转换设置：同时转换的文件数、输出文件重名时的处理、转换完成后的操作"));
}

// The group sits at form position (6, 105); the controls below use coordinates inside the group.
void TForm1::buildPreviewGroup()
{
    bsSkinPanel3 = named(new QGroupBox(QStringLiteral("视频预览"), this), "bsSkinPanel3");
    bsSkinPanel3->setGeometry(6, 105, 259, 238);

    bsSkinSlider1 = named(new QSlider(Qt::Horizontal, bsSkinPanel3), "bsSkinSlider1");
    bsSkinSlider1->setGeometry(3, 170, 241, 26);
    bsSkinSlider1->setTracking(true);

    // Media icons come from the current style, so they follow the platform look rather than the
    // picture set.
    QStyle* look = style();
    bsSkinButton13 = addIconButton(bsSkinPanel3, "bsSkinButton13", look->standardIcon(QStyle::SP_MediaPlay),
                                   QStringLiteral("播放"), QRect(9, 198, 31, 31));
    bsSkinButton14 = addIconButton(bsSkinPanel3, "bsSkinButton14", look->standardIcon(QStyle::SP_MediaPause),
                                   QStringLiteral("暂停"), QRect(42, 198, 30, 30));
    bsSkinButton15 = addIconButton(bsSkinPanel3, "bsSkinButton15", look->standardIcon(QStyle::SP_MediaStop),
                                   QStringLiteral("停止"), QRect(75, 198, 30, 30));
    bsSkinButton16 = addIconButton(bsSkinPanel3, "bsSkinButton16", look->standardIcon(QStyle::SP_MediaVolume),
                                   QStringLiteral("静音"), QRect(111, 198, 30, 30));
    // Shares the exact rectangle of bsSkinButton16 and starts hidden, so only 16 shows at first.
    bsSkinButton20 = addIconButton(bsSkinPanel3, "bsSkinButton20",
                                   look->standardIcon(QStyle::SP_MediaVolumeMuted), QStringLiteral("静音"),
                                   QRect(111, 198, 30, 30));
    bsSkinButton20->hide();
    // These two use the picture set instead of style icons.
    bsSkinButton22 = addIconButton(bsSkinPanel3, "bsSkinButton22", QIcon(picture(QStringLiteral("preview_snapshot"))),
                                   QStringLiteral("快照"), QRect(183, 196, 30, 30));
    bsSkinButton23 = addIconButton(bsSkinPanel3, "bsSkinButton23",
                                   QIcon(picture(QStringLiteral("preview_snapshot_settings"))),
                                   QStringLiteral("设置"), QRect(219, 196, 30, 30));

    // The surface belongs to the window itself, over the group, so the player draws into a plain
    // child of the main window.
    Panel6 = named(new preview::VideoSurface(this), "Panel6");
    // Form coordinates, not group ones: x 15, y 132 is 9 px right of and 27 px below the group's
    // corner.
    Panel6->setGeometry(15, 132, 240, 145);
    // Filling the background with a black Window colour makes any area the player has not drawn
    // show black instead of the window colour.
    Panel6->setAutoFillBackground(true);
    QPalette black = Panel6->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel6->setPalette(black);
    // Created after the group, raise() keeps it stacked above the sibling group box it overlaps.
    Panel6->raise();
}

// The panel sits right of the preview group at (274, 107); its children share one left margin of
// 18 and one width of 515.
void TForm1::buildListPanel()
{
    listPanel = named(new QFrame(this), "listPanel");
    listPanel->setGeometry(274, 107, 552, 236);
    listPanel->setFrameShape(QFrame::StyledPanel);

    constexpr int left = 18;
    lvFiles = named(new list::FileListView(listPanel), "lvFiles");
    lvFiles->setGeometry(left, 8, 515, 139);
    // The list scrolls sideways through the bar under it, not one of its own.
    lvFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvFilesScrollBar = named(new QScrollBar(Qt::Horizontal, listPanel), "lvFilesScrollBar");
    // Placed right under the list's 139-px height (8 + 139 = 147, bar at 148), so it reads as the
    // list's own bar.
    lvFilesScrollBar->setGeometry(left, 148, 515, 16);
    // What the batch is doing, or what became of the selected row.
    statusLine = named(new QLabel(listPanel), "statusLine");
    statusLine->setGeometry(left, 166, 515, 22);
    // PlainText makes file names and failure reasons containing < or & show literally instead of
    // as markup.
    statusLine->setTextFormat(Qt::PlainText);
    // follow copies range, page step, single step and value of the list's own hidden bar to the
    // outer one. Values are synced both ways; the loop stops because QScrollBar::setValue emits
    // valueChanged only when the value actually changes. The call at the end aligns both bars
    // before any signal fires.
    QScrollBar* inner = lvFiles->horizontalScrollBar();
    auto follow = [this, inner] {
        lvFilesScrollBar->setRange(inner->minimum(), inner->maximum());
        lvFilesScrollBar->setPageStep(inner->pageStep());
        lvFilesScrollBar->setSingleStep(inner->singleStep());
        lvFilesScrollBar->setValue(inner->value());
    };
    connect(inner, &QScrollBar::rangeChanged, this, follow);
    connect(inner, &QScrollBar::valueChanged, lvFilesScrollBar, &QScrollBar::setValue);
    connect(lvFilesScrollBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    follow();

    constexpr int top = 192;
    constexpr int width = 92;
    constexpr int height = 28;
    // With step 104 the five buttons start at x 18, 122, 226, 330 and 434; the last ends at 526,
    // inside the list's right edge at 533.
    constexpr int step = 104;
    bsSkinButton7 = addListButton(listPanel, "bsSkinButton7", QStringLiteral("删除"), QStringLiteral("list_delete"),
                                  QRect(left, top, width, height));
    bsSkinButton8 = addListButton(listPanel, "bsSkinButton8", QStringLiteral("清空"), QStringLiteral("list_clear"),
                                  QRect(left + step, top, width, height));
    moveDownButton = addListButton(listPanel, "moveDownButton", QStringLiteral("下移"), QStringLiteral("list_down"),
                                   QRect(left + 2 * step, top, width, height));
    bsSkinButton7->setToolTip(QStringLiteral("从列表中删除选中的文件（Delete）"));
    bsSkinButton8->setToolTip(QStringLiteral("清空转换列表"));
    moveDownButton->setToolTip(QStringLiteral("下移"));
    // Buttons are created left to right, which is also Qt's default Tab order, so 下移 is created
    // before 上移.
    moveUpButton = addListButton(listPanel, "moveUpButton", QStringLiteral("上移"), QStringLiteral("list_up"),
                                 QRect(left + 3 * step, top, width, height));
    moveUpButton->setToolTip(QStringLiteral("上移"));
    bsSkinButton21 = addListButton(listPanel, "bsSkinButton21", QStringLiteral("重命名"),
                                   QStringLiteral("list_rename"), QRect(left + 4 * step, top, width, height));
    bsSkinButton21->setToolTip(QStringLiteral("重命名选中文件的输出文件（F2）"));

    // Drawn in the skin's list colours, so a dark skin gets no white block.
    placeholderPanel = named(new PlaceholderPicture(this), "placeholderPanel");
    // Copies listPanel's rectangle once; a later change to listPanel's geometry does not move the
    // placeholder. It is a sibling of listPanel, raised so it covers it.
    placeholderPanel->setGeometry(listPanel->geometry());
    placeholderPanel->setAutoFillBackground(true);
    placeholderPanel->raise();
}

void TForm1::buildSettingsPages()
{
    settingsPages = named(new QTabWidget(this), "settingsPages");
    // Starts at y 351, below the preview and list rows that end at 343.
    settingsPages->setGeometry(8, 351, 819, 160);

    // Pages are created without a parent; addTab reparents them into the tab widget.
    generalTab = named(new QWidget, "generalTab");
    settingsPages->addTab(generalTab, QStringLiteral("常规设置"));
    // Uses OfficeListHeight, like the two lists beside it, so label and lists share one row
    // height.
    formatLabel = addLabel(generalTab, "formatLabel", QStringLiteral("输出格式："), QRect(8, 16, 86, OfficeListHeight));
    bsSkinOfficeComboBox2 = named(new OfficeComboBox(generalTab), "bsSkinOfficeComboBox2");
    widgets::configureCategoryList(*bsSkinOfficeComboBox2);
    bsSkinOfficeComboBox2->setGeometry(100, 16, 220, OfficeListHeight);
    bsSkinOfficeComboBox1 = named(new OfficeComboBox(generalTab), "bsSkinOfficeComboBox1");
    widgets::configurePresetList(*bsSkinOfficeComboBox1);
    bsSkinOfficeComboBox1->setGeometry(330, 16, 470, OfficeListHeight);

    outputFolderLabel =
        addLabel(generalTab, "outputFolderLabel", QStringLiteral("输出文件夹："), QRect(8, 68, 86, 28));
    Video_OutPut_Folder_Edit = named(new QLineEdit(generalTab), "Video_OutPut_Folder_Edit");
    Video_OutPut_Folder_Edit->setGeometry(100, 68, 520, 28);
    // Read-only, so the folder cannot be typed in; it changes only through code.
    Video_OutPut_Folder_Edit->setReadOnly(true);
    bsSkinButton5 = named(new QPushButton(QStringLiteral("浏览..."), generalTab), "bsSkinButton5");
    bsSkinButton5->setGeometry(630, 68, 80, 28);
    bsSkinButton6 = named(new QPushButton(QStringLiteral("打开"), generalTab), "bsSkinButton6");
    bsSkinButton6->setGeometry(720, 68, 80, 28);

    outputNameLabel = addLabel(generalTab, "outputNameLabel", QStringLiteral("输出文件名："), QRect(8, 102, 86, 24));
    outputNameEdit = named(new QLineEdit(generalTab), "outputNameEdit");
    outputNameEdit->setGeometry(100, 102, 520, 24);
    // The placeholder only shows {name} when the field is empty; the tooltip says an empty field
    // means the source file name.
    outputNameEdit->setPlaceholderText(QStringLiteral("{name}"));
    outputNameEdit->setToolTip(QStringLiteral("{name} 源文件名，{preset} 预设名称，{code} 预设编号，{date} 源文件日期，"
                                              "{n} 序号；扩展名由预设决定。留空即源文件名。"));

    advancedTab = named(new QWidget, "advancedTab");
    // More rows than the page shows: it scrolls.
    auto* advancedScroll = named(new QScrollArea, "advancedScroll");
    advancedScroll->setFrameShape(QFrame::NoFrame);
    advancedScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum height is 10 + 7 × 36 = 262 px for seven 36-px rows, taller than the 160-px tab
    // widget, so the scroll area scrolls vertically; horizontal scrolling is off, and 796 px keeps
    // it within the page.
    advancedTab->setMinimumSize(796, 10 + 7 * 36);
    advancedScroll->setWidget(advancedTab);
    settingsPages->addTab(advancedScroll, QStringLiteral("音视频高级设置"));
    // One entry per option list: where to store the created pointer, the list's and label's object
    // names, the label caption and its grid cell.
    struct OptionListPlace {
        FixedComboBox** list;
        const char* name;
        const char* labelName;
        const char* label;
        int column;
        int row;
    };
    const OptionListPlace places[] = {
        {&bsSkinComboBox1, "bsSkinComboBox1", "resolutionLabel", "视频分辨率：", 0, 0},
        {&bsSkinComboBox2, "bsSkinComboBox2", "videoBitrateLabel", "视频比特率：", 0, 1},
        {&bsSkinComboBox9, "bsSkinComboBox9", "frameRateLabel", "视频帧率：", 0, 2},
        {&bsSkinComboBox3, "bsSkinComboBox3", "audioBitrateLabel", "音频比特率：", 1, 0},
        {&bsSkinComboBox10, "bsSkinComboBox10", "sampleRateLabel", "音频采样率：", 1, 1},
        {&bsSkinComboBox4, "bsSkinComboBox4", "aspectLabel", "视频缩放：", 1, 2},
    };
    for (const OptionListPlace& place : places) {
        // Column 0 starts at x 8 and column 1 at x 408; each row is 36 px apart from y 10. For
        // bsSkinComboBox10 (column 1, row 1): label at (408, 46), list at (512, 46), 280 wide.
        const int x = place.column == 0 ? 8 : 408;
        const int y = 10 + place.row * 36;
        // Captions in the table are narrow UTF-8 literals, hence fromUtf8.
        addLabel(advancedTab, place.labelName, QString::fromUtf8(place.label), QRect(x, y, 96, 28));
        auto* list = named(new FixedComboBox(advancedTab), place.name);
        list->setGeometry(x + 104, y, 280, 28);
        *place.list = list;
    }
    // Rows 3 to 6 follow the same grid by hand, because their controls differ in type or width.
    addLabel(advancedTab, "deinterlaceLabel", QStringLiteral("去隔行："), QRect(8, 10 + 3 * 36, 96, 28));
    deinterlaceList = named(new QComboBox(advancedTab), "deinterlaceList");
    deinterlaceList->setGeometry(8 + 104, 10 + 3 * 36, 280, 28);
    addLabel(advancedTab, "cropLabel", QStringLiteral("裁剪："), QRect(408, 10 + 3 * 36, 96, 28));
    cropList = named(new QComboBox(advancedTab), "cropList");
    // The crop list is narrowed to 120 px (512 to 632) so the edge field fits after it, from 638
    // to 792.
    cropList->setGeometry(408 + 104, 10 + 3 * 36, 120, 28);
    cropEdgesEdit = named(new QLineEdit(advancedTab), "cropEdgesEdit");
    cropEdgesEdit->setGeometry(408 + 230, 10 + 3 * 36, 154, 28);
    addLabel(advancedTab, "denoiseLabel", QStringLiteral("降噪："), QRect(8, 10 + 4 * 36, 96, 28));
    denoiseList = named(new QComboBox(advancedTab), "denoiseList");
    denoiseList->setGeometry(8 + 104, 10 + 4 * 36, 280, 28);
    addLabel(advancedTab, "loudnessLabel", QStringLiteral("音量标准化："), QRect(408, 10 + 4 * 36, 96, 28));
    loudnessList = named(new QComboBox(advancedTab), "loudnessList");
    loudnessList->setGeometry(408 + 104, 10 + 4 * 36, 280, 28);
    addLabel(advancedTab, "burnSubtitlesLabel", QStringLiteral("字幕烧录："), QRect(8, 10 + 5 * 36, 96, 28));
    burnSubtitlesList = named(new QComboBox(advancedTab), "burnSubtitlesList");
    // Spans both columns: 680 px from x 112 ends at 792, the same right edge as column 1's lists.
    burnSubtitlesList->setGeometry(8 + 104, 10 + 5 * 36, 680, 28);
    saveUserPresetButton = named(new QPushButton(QStringLiteral("另存为我的预设…"), advancedTab), "saveUserPresetButton");
    saveUserPresetButton->setGeometry(408 + 104, 10 + 6 * 36, 136, 28);
    saveUserPresetButton->setToolTip(QStringLiteral("把选中文件的设置（或列表显示的设置）保存为我的预设"));
    manageUserPresetsButton = named(new QPushButton(QStringLiteral("管理我的预设…"), advancedTab), "manageUserPresetsButton");
    // 104 + 144 puts the second button 8 px after the first's 136-px width.
    manageUserPresetsButton->setGeometry(408 + 104 + 144, 10 + 6 * 36, 136, 28);
}

void TForm1::buildLogPanel()
{
    // Below the client area: it exists for the log lines only and is never seen.
    logPanel = named(new QFrame(this), "logPanel");
    // y is ClientHeight + 40, below the client area.
    logPanel->setGeometry(0, ClientHeight + 40, ClientWidth, 120);
    mmoLog = named(new QPlainTextEdit(logPanel), "mmoLog");
    mmoLog->setGeometry(0, 0, ClientWidth, 120);
    mmoLog->setReadOnly(true);
    // mmoLog must exist before the LogBook that is given it; the form owns the LogBook through
    // logBook_.
    logBook_ = std::make_unique<run::LogBook>(mmoLog);
}

} // namespace zemlo::app
