#include "app/main_form.h"

#include "list/path_bytes.h"
#include "list/progress_texts.h"
#include "media/temp_output.h"

#include "app/about_dialog.h"
#include "app/pictures.h"
#include "app/placeholder_picture.h"
#include "app/row_menu.h"
#include "app/screen_reader_names.h"
#include "list/list_window.h"
#include "settings/app_settings.h"
#include "run/log_view.h"
#include "run/log_window.h"
#include "settings/options_dialog.h"
#include "settings/skin_dialog.h"
#include "settings/settings_location.h"
#include "settings/skin_setting.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace zemlo::app {

namespace {

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QAction* addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = named(new QLabel(text, parent), name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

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

// The run switches the window's command states through this view.
class TForm1::RunWindowView : public run::RunWindow {
public:
    explicit RunWindowView(TForm1& form) : form_(form) {}
    void applyStartState() override
    {
        form_.ApplyStartState();
        if (form_.desktopSession_)
            form_.desktopSession_->batchStarted();
    }
    void applyStopBeginState() override { form_.ApplyStopBeginState(); }
    void applyStopEndState() override
    {
        form_.ApplyStopEndState();
        if (form_.desktopSession_)
            form_.desktopSession_->batchEnded(form_.Jobs);
    }
    void applyBatchCompleteState() override
    {
        form_.ApplyBatchCompleteState();
        if (form_.desktopSession_)
            form_.desktopSession_->batchEnded(form_.Jobs);
    }
    void showBatchFigures(const run::BatchFigures& figures) override { form_.ShowBatchFigures(figures); }

private:
    TForm1& form_;
};

// What the list commands change around the list: command states, placeholder, preview, messages.
class TForm1::ListWindowView : public list::ListWindow {
public:
    explicit ListWindowView(TForm1& form) : form_(form) {}
    void fileAdded() override
    {
        form_.HidePlaceholder();
        form_.ApplyFileAddedState();
    }
    void rowRemoved(bool rowsRemain) override
    {
        form_.ApplyRowRemovedState(rowsRemain);
        if (!rowsRemain)
            form_.ShowPlaceholder();
    }
    void listCleared() override
    {
        form_.ApplyListClearedState();
        form_.ShowPlaceholder();
    }
    void setPreviewFileName(const QString& path) override { form_.T_Movie_PLayer_FileName = path; }
    void openPreviewFile() override { form_.OpenPreviewFile(); }
    void stopPreview() override { form_.StopPreview(); }
    void resetPreviewSlider() override { form_.bsSkinSlider1->setValue(0); }
    jobs::NamePolicy outputNames() const override { return form_.outputNames(); }
    void showInformation(const QString& text) override
    {
        if (form_.informationBox_)
            form_.informationBox_(text);
        else
            QMessageBox::information(&form_, QStringLiteral("提示"), text, QMessageBox::Ok);
    }
    void showNotice(const QString& text) override
    {
        if (form_.informationBox_) {
            form_.informationBox_(text);
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, &form_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }

private:
    TForm1& form_;
};

TForm1::TForm1(const Services& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
    , FFEngine(hostQueue_)
    , settings_(services.settings)
    , folderOpener_(services.folderOpener)
    , folderChooser_(services.folderDialog)
{
    FFEngine.SetLogger(&FFLogger);
    initPictures();
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Zemlo"));
    setWindowIcon(QIcon(picture(QStringLiteral("zemlo"))));
    setFixedSize(ClientWidth, ClientHeight);
    // The window is made in its design skin; FormCreate then applies the stored one.
    skinData1_ = std::make_unique<settings::SkinData>(settings::SkinList::builtIn(),
                                                      settings::SkinData::DesignSkinIndex);

    // Creation order fixes the direct children's order, which the render-target list follows.
    buildMenus();
    buildToolbar();
    buildPreviewGroup();
    buildListPanel();
    buildSettingsPages();
    buildLogPanel();
    // The category and preset lists keep one look under every skin.
    skinData2_ = std::make_unique<settings::SkinData>(
        settings::SkinList::fixedLists(), 0, QList<QWidget*>{bsSkinOfficeComboBox2, bsSkinOfficeComboBox1});

    outputFolder_ = std::make_unique<settings::OutputFolderController>(settings_, folderChooser_, folderOpener_, this);
    outputFolder_->attach(Video_OutPut_Folder_Edit, lvFiles);
    connect(outputFolder_.get(), &settings::OutputFolderController::currentFolderChanged, this,
            [this](const QString& folder) { FileOutPutPath = folder; });

    connectCommands();
    connectCatalogue();
    connectList();
    connectPreview();
    connectRun();
    connectRowMenu();
    ApplyStartupState();
    nameForScreenReaders(*this);
}

TForm1::~TForm1()
{
    // The members the handlers use go before the engine does.
    DetachAndStopEngine();
}

// ---- layout ---------------------------------------------------------------------------------------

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
    subfoldersItem->setCheckable(true);
    subfoldersItem->setToolTip(QStringLiteral("添加整个目录时也添加其子文件夹中的文件"));
    fileMenu->addSeparator();
    exitItem = addItem(fileMenu, "exitItem", QStringLiteral("退出"));
    exitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    editMenu = named(MainMenu1->addMenu(QStringLiteral("编辑")), "editMenu");
    moveUpItem = addItem(editMenu, "moveUpItem", QStringLiteral("上移文件"));
    moveDownItem = addItem(editMenu, "moveDownItem", QStringLiteral("下移文件"));
    editMenu->addSeparator();
    N13 = addItem(editMenu, "N13", QStringLiteral("删除选择"));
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
    N11->setShortcut(QKeySequence(Qt::Key_Space));

    toolsMenu = named(MainMenu1->addMenu(QStringLiteral("功能")), "toolsMenu");
    optionsItem = addItem(toolsMenu, "optionsItem", QStringLiteral("转换设置"));
    N23 = addItem(toolsMenu, "N23", QStringLiteral("软件皮肤"));
    logItem = addItem(toolsMenu, "logItem", QStringLiteral("查看日志"));

    helpMenu = named(MainMenu1->addMenu(QStringLiteral("帮助")), "helpMenu");
    helpItem = addItem(helpMenu, "helpItem", QStringLiteral("帮助系统"));
    helpItem->setShortcut(QKeySequence::HelpContents);
    helpMenu->addSeparator();
    websiteItem = addItem(helpMenu, "websiteItem", QStringLiteral("官方网站"));
    aboutItem = addItem(helpMenu, "aboutItem", QStringLiteral("关于软件"));
}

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
        button->setPictures(on, off);
        button->setGeometry(left, top, width, height);
    };

    bsSkinMenuSpeedButton1 = new PictureButton(toolbarPanel);
    place(bsSkinMenuSpeedButton1, "bsSkinMenuSpeedButton1", QStringLiteral("添加"), toolbar_picture::Add,
          toolbar_picture::AddDisabled);
    addPopupMenu = named(new QMenu(this), "addPopupMenu");
    N11111 = addItem(addPopupMenu, "N11111", QStringLiteral("添加一个文件"));
    N2222 = addItem(addPopupMenu, "N2222", QStringLiteral("添加多个文件"));
    N3331 = addItem(addPopupMenu, "N3331", QStringLiteral("添加整个目录"));
    addPopupMenu->addSeparator();
    addPopupMenu->addAction(subfoldersItem);
    bsSkinMenuSpeedButton1->setMenu(addPopupMenu);
    // Not InstantPopup: Qt then offers a screen reader no action that opens the menu. A click,
    // a key or a screen reader's press opens it all the same.
    bsSkinMenuSpeedButton1->setPopupMode(QToolButton::DelayedPopup);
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
    place(bsSkinButton12, "bsSkinButton12", QStringLiteral("继续"), toolbar_picture::Resume,
          toolbar_picture::ResumeDisabled);
    left += step;
    optionsButton = new PictureButton(toolbarPanel);
    place(optionsButton, "optionsButton", QStringLiteral("选项"), toolbar_picture::Options, -1);

    bsSkinMenuSpeedButton1->setToolTip(QStringLiteral("添加文件或整个目录到转换列表（Ctrl+O / Ctrl+Shift+O）"));
    bsSkinButton2->setToolTip(QStringLiteral("开始转换列表中的文件（Ctrl+Enter）"));
    bsSkinButton10->setToolTip(QStringLiteral("停止转换"));
    bsSkinButton11->setToolTip(QStringLiteral("暂停转换（空格键）"));
    bsSkinButton12->setToolTip(QStringLiteral("继续转换（空格键）"));
    optionsButton->setToolTip(QStringLiteral("转换设置：同时转换的文件数、输出文件重名时的处理、转换完成后的操作"));
}

void TForm1::buildPreviewGroup()
{
    bsSkinPanel3 = named(new QGroupBox(QStringLiteral("视频预览"), this), "bsSkinPanel3");
    bsSkinPanel3->setGeometry(6, 105, 259, 238);

    bsSkinSlider1 = named(new QSlider(Qt::Horizontal, bsSkinPanel3), "bsSkinSlider1");
    bsSkinSlider1->setGeometry(3, 170, 241, 26);
    bsSkinSlider1->setTracking(true);

    QStyle* look = style();
    bsSkinButton13 = addIconButton(bsSkinPanel3, "bsSkinButton13", look->standardIcon(QStyle::SP_MediaPlay),
                                   QStringLiteral("播放"), QRect(9, 198, 31, 31));
    bsSkinButton14 = addIconButton(bsSkinPanel3, "bsSkinButton14", look->standardIcon(QStyle::SP_MediaPause),
                                   QStringLiteral("暂停"), QRect(42, 198, 30, 30));
    bsSkinButton15 = addIconButton(bsSkinPanel3, "bsSkinButton15", look->standardIcon(QStyle::SP_MediaStop),
                                   QStringLiteral("停止"), QRect(75, 198, 30, 30));
    bsSkinButton16 = addIconButton(bsSkinPanel3, "bsSkinButton16", look->standardIcon(QStyle::SP_MediaVolume),
                                   QStringLiteral("静音"), QRect(111, 198, 30, 30));
    bsSkinButton20 = addIconButton(bsSkinPanel3, "bsSkinButton20",
                                   look->standardIcon(QStyle::SP_MediaVolumeMuted), QStringLiteral("静音"),
                                   QRect(111, 198, 30, 30));
    bsSkinButton20->hide();
    bsSkinButton22 = addIconButton(bsSkinPanel3, "bsSkinButton22", QIcon(picture(QStringLiteral("preview_snapshot"))),
                                   QStringLiteral("快照"), QRect(183, 196, 30, 30));
    bsSkinButton23 = addIconButton(bsSkinPanel3, "bsSkinButton23",
                                   QIcon(picture(QStringLiteral("preview_snapshot_settings"))),
                                   QStringLiteral("设置"), QRect(219, 196, 30, 30));

    // The surface belongs to the window itself, over the group, so the player draws into a plain
    // child of the main window.
    Panel6 = named(new preview::VideoSurface(this), "Panel6");
    Panel6->setGeometry(15, 132, 240, 145);
    Panel6->setAutoFillBackground(true);
    QPalette black = Panel6->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel6->setPalette(black);
    Panel6->raise();
}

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
    lvFilesScrollBar->setGeometry(left, 148, 515, 16);
    // What the batch is doing, or what became of the selected row.
    statusLine = named(new QLabel(listPanel), "statusLine");
    statusLine->setGeometry(left, 166, 515, 22);
    statusLine->setTextFormat(Qt::PlainText);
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
    moveUpButton = addListButton(listPanel, "moveUpButton", QStringLiteral("上移"), QStringLiteral("list_up"),
                                 QRect(left + 3 * step, top, width, height));
    moveUpButton->setToolTip(QStringLiteral("上移"));
    bsSkinButton21 = addListButton(listPanel, "bsSkinButton21", QStringLiteral("重命名"),
                                   QStringLiteral("list_rename"), QRect(left + 4 * step, top, width, height));
    bsSkinButton21->setToolTip(QStringLiteral("重命名选中文件的输出文件（F2）"));

    // Drawn in the skin's list colours, so a dark skin gets no white block.
    placeholderPanel = named(new PlaceholderPicture(this), "placeholderPanel");
    placeholderPanel->setGeometry(listPanel->geometry());
    placeholderPanel->setAutoFillBackground(true);
    placeholderPanel->raise();

    for (QWidget* target : {static_cast<QWidget*>(placeholderPanel), lvFiles->viewport()}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
}

void TForm1::buildSettingsPages()
{
    settingsPages = named(new QTabWidget(this), "settingsPages");
    settingsPages->setGeometry(8, 351, 819, 160);

    generalTab = named(new QWidget, "generalTab");
    settingsPages->addTab(generalTab, QStringLiteral("常规设置"));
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
    Video_OutPut_Folder_Edit->setReadOnly(true);
    bsSkinButton5 = named(new QPushButton(QStringLiteral("浏览..."), generalTab), "bsSkinButton5");
    bsSkinButton5->setGeometry(630, 68, 80, 28);
    bsSkinButton6 = named(new QPushButton(QStringLiteral("打开"), generalTab), "bsSkinButton6");
    bsSkinButton6->setGeometry(720, 68, 80, 28);

    advancedTab = named(new QWidget, "advancedTab");
    settingsPages->addTab(advancedTab, QStringLiteral("音视频高级设置"));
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
        const int x = place.column == 0 ? 8 : 408;
        const int y = 10 + place.row * 36;
        addLabel(advancedTab, place.labelName, QString::fromUtf8(place.label), QRect(x, y, 96, 28));
        auto* list = named(new FixedComboBox(advancedTab), place.name);
        list->setGeometry(x + 104, y, 280, 28);
        *place.list = list;
    }
    addLabel(advancedTab, "deinterlaceLabel", QStringLiteral("去隔行："), QRect(8, 10 + 3 * 36, 96, 28));
    deinterlaceList = named(new QComboBox(advancedTab), "deinterlaceList");
    deinterlaceList->setGeometry(8 + 104, 10 + 3 * 36, 280, 28);
}

void TForm1::buildLogPanel()
{
    // Below the client area: it exists for the log lines only and is never seen.
    logPanel = named(new QFrame(this), "logPanel");
    logPanel->setGeometry(0, ClientHeight + 40, ClientWidth, 120);
    mmoLog = named(new QPlainTextEdit(logPanel), "mmoLog");
    mmoLog->setGeometry(0, 0, ClientWidth, 120);
    mmoLog->setReadOnly(true);
    logBook_ = std::make_unique<run::LogBook>(mmoLog);
}

void TForm1::connectCommands()
{
    for (QAction* item : {Item111, N11111})
        connect(item, &QAction::triggered, this, &TForm1::AddOneFile);
    for (QAction* item : {Item121, N2222})
        connect(item, &QAction::triggered, this, &TForm1::AddSeveralFiles);
    connect(subfoldersItem, &QAction::toggled, this, [this](bool on) {
        fileAdder_->setIncludeSubfolders(on);
        settings_.writeIncludeSubfolders(on);
    });
    for (QAction* item : {N21, N3331})
        connect(item, &QAction::triggered, this, &TForm1::AddFolder);
    connect(exitItem, &QAction::triggered, this, &QWidget::close);

    connect(moveUpItem, &QAction::triggered, this, &TForm1::MoveRowUp);
    connect(moveUpButton, &QPushButton::clicked, this, &TForm1::MoveRowUp);
    connect(moveDownItem, &QAction::triggered, this, &TForm1::MoveRowDown);
    connect(moveDownButton, &QPushButton::clicked, this, &TForm1::MoveRowDown);
    connect(N13, &QAction::triggered, this, &TForm1::RemoveRow);
    connect(bsSkinButton7, &QPushButton::clicked, this, &TForm1::RemoveRow);
    connect(N14, &QAction::triggered, this, &TForm1::ClearList);
    connect(bsSkinButton8, &QPushButton::clicked, this, &TForm1::ClearList);
    connect(N26, &QAction::triggered, this, &TForm1::RenameOutputFile);
    connect(bsSkinButton21, &QPushButton::clicked, this, &TForm1::RenameOutputFile);

    connect(N7, &QAction::triggered, this, &TForm1::bsSkinButton2Click);
    connect(bsSkinButton2, &QToolButton::clicked, this, &TForm1::bsSkinButton2Click);
    connect(N8, &QAction::triggered, this, &TForm1::bsSkinButton10Click);
    connect(bsSkinButton10, &QToolButton::clicked, this, &TForm1::bsSkinButton10Click);
    connect(N10, &QAction::triggered, this, &TForm1::bsSkinButton11Click);
    connect(bsSkinButton11, &QToolButton::clicked, this, &TForm1::bsSkinButton11Click);
    connect(N11, &QAction::triggered, this, &TForm1::bsSkinButton12Click);
    connect(bsSkinButton12, &QToolButton::clicked, this, &TForm1::bsSkinButton12Click);

    connect(optionsItem, &QAction::triggered, this, &TForm1::ShowOptionsDialog);
    connect(optionsButton, &QToolButton::clicked, this, &TForm1::ShowOptionsDialog);
    connect(N23, &QAction::triggered, this, &TForm1::N23Click);
    connect(logItem, &QAction::triggered, this, [this] { run::LogWindow::showFor(*logBook_, this); });
    connect(helpItem, &QAction::triggered, this, &TForm1::HelpSystemClick);
    connect(websiteItem, &QAction::triggered, this, &TForm1::WebsiteClick);
    connect(aboutItem, &QAction::triggered, this, &TForm1::AboutClick);

    connect(bsSkinButton5, &QPushButton::clicked, this, [this] { outputFolder_->browse(this); });
    connect(bsSkinButton6, &QPushButton::clicked, outputFolder_.get(),
            &settings::OutputFolderController::openClicked);
}

void TForm1::connectCatalogue()
{
    using catalogue::OptionKind;
    categoryView_ = std::make_unique<widgets::OfficeListView>(*bsSkinOfficeComboBox2);
    presetView_ = std::make_unique<widgets::OfficeListView>(*bsSkinOfficeComboBox1);
    const std::array<std::pair<OptionKind, FixedComboBox*>, catalogue::kOptionKindCount> lists{{
        {OptionKind::Resolution, bsSkinComboBox1},
        {OptionKind::VideoBitrate, bsSkinComboBox2},
        {OptionKind::FrameRate, bsSkinComboBox9},
        {OptionKind::AudioBitrate, bsSkinComboBox3},
        {OptionKind::SampleRate, bsSkinComboBox10},
        {OptionKind::Aspect, bsSkinComboBox4},
    }};
    std::array<catalogue::IOptionList*, catalogue::kOptionKindCount> optionLists{};
    for (const auto& [kind, box] : lists) {
        auto& view = optionViews_[static_cast<int>(kind)];
        view = std::make_unique<widgets::OptionListView>(*box);
        optionLists[static_cast<int>(kind)] = view.get();
    }
    presets_ = std::make_unique<catalogue::PresetController>(
        catalogue::CatalogueViews{*categoryView_, *presetView_, optionLists});

    // The category list holds its items as designed, before any handler is connected; its first
    // selection therefore fills nothing until FormCreate asks for the preset list.
    presets_->FillCategoryList();

    // Direct connections: the fill operations rely on the handlers running inside them.
    connect(bsSkinOfficeComboBox2, &OfficeComboBox::changed, this, [this] { presets_->CategoryChanged(); },
            Qt::DirectConnection);
    connect(bsSkinOfficeComboBox1, &OfficeComboBox::changed, this, [this] { presets_->PresetChanged(); },
            Qt::DirectConnection);
    for (const auto& [kind, box] : lists)
        connect(box, &FixedComboBox::changed, this, [this, kind = kind] { presets_->OptionChanged(kind); },
                Qt::DirectConnection);
}

void TForm1::connectRun()
{
    runWindowView_ = std::make_unique<RunWindowView>(*this);
    runWarnings_ = std::make_unique<run::WarningBoxes>(this);
    afterDone_ = std::make_unique<run::DesktopAfterDone>([this] { outputFolder_->openOutputFolder(); });
    batchRunner_ = std::make_unique<run::BatchRunner>(
        run::BatchRunner::Parts{FFEngine, Jobs, *lvFiles, *runWindowView_, [this] { return outputNames(); }});
    batchRunner_->setMessageSink(runWarnings_.get());
    batchRunner_->setAfterDoneActions(afterDone_.get());
    batchRunner_->setStopPreview([this] { StopPreview(); });
    run::attachLogView(FFLogger, mmoLog);
    FFLogger.Install();
}

void TForm1::connectRowMenu()
{
    rowMenu_ = new RowMenu(RowMenu::Parts{Jobs, *jobRows_, *lvFiles, *batchRunner_, folderOpener_, *N13, *N26,
                                          [this](const QString& file) {
                                              OpenPreviewFile(file);
                                              bsSkinButton13->click();
                                          }},
                           this);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFiles, &QWidget::customContextMenuRequested, rowMenu_, &RowMenu::popupAt);
}

void TForm1::setOptionsDialog(settings::TForm5* dialog)
{
    optionsDialog_ = dialog;
    batchRunner_->setOptionsDialog(dialog);
    if (dialog)
        connect(dialog, &settings::TForm5::showPreviewChanged, this, [this](bool on) { batchRunner_->setPreview(on); });
}

void TForm1::connectPreview()
{
    FFPlayer.SetHostQueue(&hostQueue_);
    preview::PreviewHooks hooks;
    // The player shares the engine's library check.
    hooks.loadLibraries = [this](std::string& error) {
        if (FFEngine.AVLibLoaded() || FFEngine.LoadAVLib())
            return true;
        error = FFEngine.LastErrMsg();
        return false;
    };
    hooks.renderSurface = [this]() -> QWidget* {
        if (renderTargetIndex_ < 0 || renderTargetIndex_ >= renderTargets_.size())
            return nullptr;
        return findChild<QWidget*>(renderTargets_[renderTargetIndex_], Qt::FindDirectChildrenOnly);
    };
    hooks.hasSelectedRow = [this] { return lvFiles->selectedRow() >= 0; };
    previewPane_ = std::make_unique<preview::PreviewPane>(
        FFPlayer,
        preview::PreviewControls{Panel6, bsSkinSlider1, bsSkinButton13, bsSkinButton14, bsSkinButton15, bsSkinButton16,
                                 bsSkinButton20, mmoLog, lvFiles},
        preview::PreviewFields{T_Movie_PLayer_FileName, FDuration, bsSkinSlider1_down_UP}, std::move(hooks));

    snapshots_ = new preview::SnapshotController(
        preview::SnapshotController::Services{settings_, folderChooser_, folderOpener_,
                                              [this] { return FFPlayer.CurrentFrame(); },
                                              [this] { return T_Movie_PLayer_FileName; }},
        bsSkinButton22, bsSkinButton23, this);
}

void TForm1::connectList()
{
    listWindowView_ = std::make_unique<ListWindowView>(*this);
    jobRows_ = std::make_unique<list::JobRows>(Jobs, *lvFiles);
    selectedJobEditor_ = std::make_unique<list::SelectedJobEditor>(Jobs, *jobRows_, *lvFiles, *listWindowView_);
    presets_->setSink(selectedJobEditor_.get());
    connect(lvFiles, &list::FileListView::rowSelectionChanged, this, [this] {
        batchStatusFresh_ = false;
        RefreshStatusLine();
    });
    // Enter on a row plays it in the preview.
    connect(lvFiles, &list::FileListView::rowEntered, this, [this] { bsSkinButton13->click(); });
    const list::ListParts parts{Jobs, *lvFiles, *jobRows_, taskSlots, FFEngine, *presets_, *mmoLog, *listWindowView_, this};
    fileAdder_ = std::make_unique<list::FileAdder>(parts);
    deinterlaceChooser_ = new list::DeinterlaceChooser(*deinterlaceList, Jobs, *jobRows_, *lvFiles, this);
    fileAdder_->setDeinterlaceChoice([this] { return deinterlaceChooser_->shown(); });
    listEditor_ = std::make_unique<list::ListEditor>(parts);
    listEditor_->attach();
}

// ---- start-up -----------------------------------------------------------------------------------

void TForm1::FormCreate()
{
    ResetTaskSlots();
    outputFolder_->readAtStartup();
    FileOutPutPath = outputFolder_->currentFolder();
    // What a run of ours that was killed left half written.
    media::removeStaleTempFiles(FileOutPutPath.toStdString());
    SetOpenDialogFilters();
    LoadSkinSetting();
    presets_->FillPresetList();
    subfoldersItem->setChecked(settings_.readIncludeSubfolders());
    fileAdder_->setIncludeSubfolders(subfoldersItem->isChecked());
    FillRenderTargets();
    bsSkinSlider1_down_UP = QStringLiteral("UP");
    KeepColumnWidths();
}

void TForm1::KeepColumnWidths()
{
    const QString section = QStringLiteral("List");
    const QString key = QStringLiteral("ColumnWidths");
    lvFiles->setUserColumnWidths(list::FileListView::columnWidthsFromText(settings_.read(section, key)));
    // A drag resizes a column many times a second; the file is written once it rests.
    auto* rest = new QTimer(this);
    rest->setSingleShot(true);
    rest->setInterval(400);
    connect(rest, &QTimer::timeout, this, [this, section, key] {
        settings_.write(section, key, list::FileListView::columnWidthsText(lvFiles->userColumnWidths()));
    });
    connect(lvFiles, &list::FileListView::userColumnWidthsChanged, rest, qOverload<>(&QTimer::start));
}

jobs::NamePolicy TForm1::outputNames() const
{
    // Before the options dialog exists, keep existing files: renaming never loses data.
    return jobs::NamePolicy{FileOutPutPath.toStdString(), optionsDialog_ && optionsDialog_->overwriteFile()};
}

void TForm1::ResetTaskSlots()
{
    taskSlots.ResetTaskSlots();
}

void TForm1::LoadSkinSetting()
{
    settings::LoadSkinSetting(settings_, *skinData1_);
}

void TForm1::SaveSkinSetting()
{
    settings::SaveSkinSetting(settings_, *skinData1_);
}

void TForm1::FillRenderTargets()
{
    renderTargets_.clear();
    renderTargets_ << Panel6->objectName();
    // The window's direct children in tab order, which here is the order they were made in.
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            renderTargets_ << widget->objectName();
    }
    renderTargetIndex_ = 0;
}

// ---- command states -----------------------------------------------------------------------------

void TForm1::SetAddEnabled(bool on)
{
    bsSkinMenuSpeedButton1->setEnabled(on);
    for (QAction* item : {Item111, Item121, N21, N11111, N2222, N3331})
        item->setEnabled(on);
}

void TForm1::SetRemoveEnabled(bool on)
{
    bsSkinButton7->setEnabled(on);
    N13->setEnabled(on);
}

void TForm1::SetClearEnabled(bool on)
{
    bsSkinButton8->setEnabled(on);
    N14->setEnabled(on);
}

void TForm1::SetRenameEnabled(bool on)
{
    bsSkinButton21->setEnabled(on);
    N26->setEnabled(on);
}

void TForm1::SetStartEnabled(bool on)
{
    bsSkinButton2->setEnabled(on);
    N7->setEnabled(on);
}

void TForm1::SetStopEnabled(bool on)
{
    bsSkinButton10->setEnabled(on);
    N8->setEnabled(on);
}

void TForm1::SetPauseEnabled(bool on)
{
    bsSkinButton11->setEnabled(on);
    N10->setEnabled(on);
}

void TForm1::SetResumeEnabled(bool on)
{
    bsSkinButton12->setEnabled(on);
    N11->setEnabled(on);
}

void TForm1::SetMoveEnabled(bool on)
{
    moveUpButton->setEnabled(on);
    moveDownButton->setEnabled(on);
    moveUpItem->setEnabled(on);
    moveDownItem->setEnabled(on);
}

void TForm1::ShowPauseButton()
{
    bsSkinButton12->hide();
    bsSkinButton11->show();
}

void TForm1::ShowResumeButton()
{
    bsSkinButton11->hide();
    bsSkinButton12->show();
}

void TForm1::ShowPlaceholder()
{
    placeholderPanel->show();
    placeholderPanel->raise();

    for (QWidget* target : {static_cast<QWidget*>(placeholderPanel), lvFiles->viewport()}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
}

void TForm1::HidePlaceholder()
{
    placeholderPanel->hide();
}

void TForm1::LockSettingsControls()
{
    for (FixedComboBox* list : {bsSkinComboBox1, bsSkinComboBox2, bsSkinComboBox9, bsSkinComboBox3,
                                bsSkinComboBox10, bsSkinComboBox4})
        list->setEnabled(false);
    deinterlaceList->setEnabled(false);
    bsSkinOfficeComboBox2->setEnabled(false);
    // Show the disabled look at once, not at the next paint cycle.
    bsSkinOfficeComboBox2->repaint();
    bsSkinOfficeComboBox1->setEnabled(false);
    bsSkinButton5->setEnabled(false);
}

void TForm1::UnlockSettingsControls()
{
    for (FixedComboBox* list : {bsSkinComboBox1, bsSkinComboBox2, bsSkinComboBox9, bsSkinComboBox3,
                                bsSkinComboBox10, bsSkinComboBox4})
        list->setEnabled(true);
    deinterlaceList->setEnabled(true);
    bsSkinOfficeComboBox2->setEnabled(true);
    bsSkinOfficeComboBox1->setEnabled(true);
    bsSkinButton5->setEnabled(true);
}

void TForm1::SetGroupEnabled(CommandGroup group, bool on)
{
    switch (group) {
    case CommandGroup::Add: SetAddEnabled(on); break;
    case CommandGroup::Remove: SetRemoveEnabled(on); break;
    case CommandGroup::Clear: SetClearEnabled(on); break;
    case CommandGroup::Rename: SetRenameEnabled(on); break;
    case CommandGroup::Start: SetStartEnabled(on); break;
    case CommandGroup::Stop: SetStopEnabled(on); break;
    case CommandGroup::Pause: SetPauseEnabled(on); break;
    case CommandGroup::Resume: SetResumeEnabled(on); break;
    case CommandGroup::Settings: on ? UnlockSettingsControls() : LockSettingsControls(); break;
    case CommandGroup::Move: SetMoveEnabled(on); break;
    }
}

bool TForm1::GroupEnabled(CommandGroup group) const
{
    switch (group) {
    case CommandGroup::Add: return bsSkinMenuSpeedButton1->isEnabled();
    case CommandGroup::Remove: return bsSkinButton7->isEnabled();
    case CommandGroup::Clear: return bsSkinButton8->isEnabled();
    case CommandGroup::Rename: return bsSkinButton21->isEnabled();
    case CommandGroup::Start: return bsSkinButton2->isEnabled();
    case CommandGroup::Stop: return bsSkinButton10->isEnabled();
    case CommandGroup::Pause: return bsSkinButton11->isEnabled();
    case CommandGroup::Resume: return bsSkinButton12->isEnabled();
    case CommandGroup::Settings: return bsSkinButton5->isEnabled();
    case CommandGroup::Move: return moveUpButton->isEnabled();
    }
    return false;
}

void TForm1::ApplySituation(Situation situation, bool rowsRemain)
{
    const SituationCommands& row = commandsIn(situation);
    for (int g = 0; g < CommandGroupCount; ++g) {
        const auto group = static_cast<CommandGroup>(g);
        const Switch change = row.groups[static_cast<std::size_t>(g)];
        if (change != Switch::Keep)
            SetGroupEnabled(group, switched(change, GroupEnabled(group), rowsRemain));
    }
    if (row.showPause)
        ShowPauseButton();
}

void TForm1::ApplyStartupState()
{
    ApplySituation(Situation::StartUp, !Jobs.empty());
    ShowPlaceholder();
}

void TForm1::ApplyFileAddedState()
{
    ApplySituation(Situation::FileAdded, !Jobs.empty());
}

void TForm1::ApplyRowRemovedState(bool rowsRemain)
{
    ApplySituation(Situation::RowRemoved, rowsRemain);
}

void TForm1::ApplyListClearedState()
{
    ApplySituation(Situation::ListCleared, !Jobs.empty());
}

void TForm1::ApplyStartState()
{
    ApplySituation(Situation::Started, !Jobs.empty());
}

void TForm1::ApplyPauseState()
{
    ApplySituation(Situation::Paused, !Jobs.empty());
}

void TForm1::ApplyResumeState()
{
    ApplySituation(Situation::Resumed, !Jobs.empty());
}

void TForm1::ApplyStopBeginState()
{
    ApplySituation(Situation::Stopping, !Jobs.empty());
}

void TForm1::ApplyStopEndState()
{
    ApplySituation(Situation::Stopped, !Jobs.empty());
}

void TForm1::ShowBatchFigures(const run::BatchFigures& f)
{
    batchRunning_ = f.running;
    batchStatusFresh_ = true;
    if (f.running) {
        QString progress = QStringLiteral("%1/%2 · %3%").arg(f.finished).arg(f.total).arg(f.percent);
        if (f.secondsLeft >= 0)
            progress += QStringLiteral(" · 剩余 ") + list::timeLeftText(f.secondsLeft);
        setWindowTitle(QStringLiteral("Zemlo — ") + progress);
        batchStatus_ = QStringLiteral("正在转换：") + progress;
    } else {
        setWindowTitle(QStringLiteral("Zemlo"));
        const int other = f.total - f.succeeded - f.failed;
        batchStatus_ = (other > 0 ? QStringLiteral("转换已停止：%1 个成功，%2 个失败，%3 个未完成").arg(f.succeeded).arg(f.failed).arg(other)
                                  : QStringLiteral("转换完成：%1 个成功，%2 个失败").arg(f.succeeded).arg(f.failed));
    }
    RefreshStatusLine();
}

void TForm1::RefreshStatusLine()
{
    const jobs::Job* selected = Jobs.find(jobRows_ ? jobRows_->selectedJob() : 0);
    QString text = batchStatus_;
    if (selected && selected->state == jobs::JobState::Failed)
        text = QString::fromStdString(selected->reason);
    else if (selected && !batchRunning_ && !batchStatusFresh_)
        // The list shows only the file's name; where it lies is said here.
        text = QStringLiteral("所在文件夹：") +
               QDir::toNativeSeparators(QFileInfo(QString::fromStdString(selected->source)).absolutePath());
    statusLine->setText(statusLine->fontMetrics().elidedText(text, Qt::ElideMiddle, statusLine->width()));
    statusLine->setToolTip(text);
}

void TForm1::ApplyBatchCompleteState()
{
    // A batch can end while paused (the pause landing on its last frames): the table brings 暂停
    // back for the next one.
    ApplySituation(Situation::BatchComplete, !Jobs.empty());
}

// ---- commands -------------------------------------------------------------------------------------
// The list, run and skin commands are connected here; their work arrives with the list editing,
// the batch run and the skins.

void TForm1::AddOneFile()
{
    fileAdder_->AddOneFile();
}

void TForm1::AddSeveralFiles()
{
    fileAdder_->AddSeveralFiles();
}

void TForm1::AddFolder()
{
    fileAdder_->AddFolder();
}

void TForm1::MoveRowUp()
{
    listEditor_->MoveRowUp();
}

void TForm1::MoveRowDown()
{
    listEditor_->MoveRowDown();
}

void TForm1::RemoveRow()
{
    listEditor_->RemoveRow();
}

void TForm1::ClearList()
{
    listEditor_->ClearList();
}

void TForm1::RenameOutputFile()
{
    listEditor_->RenameOutputFile();
}

void TForm1::SetOpenDialogFilters()
{
    fileAdder_->SetOpenDialogFilters();
}

void TForm1::SelectRow()
{
    listEditor_->SelectRow();
}

void TForm1::bsSkinButton2Click()
{
    batchRunner_->start();
}

void TForm1::bsSkinButton10Click()
{
    batchRunner_->stop();
}

void TForm1::N23Click()
{
    settings::SelectSkinDialog chooser(skinData1_->skinList(), this);
    if (chooser.Execute(skinData1_->skinIndex()))
        skinData1_->setSkinIndex(chooser.SelectedSkinIndex());
    // Stored whether or not the user accepted; this also replaces a stored index that was unusable.
    SaveSkinSetting();
}

void TForm1::bsSkinButton11Click()
{
    PauseOperation();
    ShowResumeButton();
}

void TForm1::bsSkinButton12Click()
{
    ResumeOperation();
    ShowPauseButton();
}

void TForm1::PauseOperation()
{
    ApplyPauseState();
    batchRunner_->pause();
}

void TForm1::ResumeOperation()
{
    ApplyResumeState();
    batchRunner_->resume();
}

void TForm1::ShowOptionsDialog()
{
    if (optionsDialog_)
        optionsDialog_->exec();
}

QString TForm1::helpPagePath()
{
    const QString data = settings::dataFolder();
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("help/index.html"));
}

void TForm1::HelpSystemClick()
{
    const QString page = helpPagePath();
    if (page.isEmpty() || !QFileInfo(page).isFile()) {
        const QString text = QStringLiteral("找不到帮助文件 %1，请重新安装本程序。")
                                 .arg(page.isEmpty() ? QStringLiteral("help/index.html") : page);
        if (informationBox_)
            informationBox_(text);
        else
            QMessageBox::information(this, QStringLiteral("提示"), text, QMessageBox::Ok);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(page);
    if (urlOpener_)
        urlOpener_(url);
    else
        QDesktopServices::openUrl(url);
}

void TForm1::WebsiteClick()
{
    const QUrl url(QString::fromLatin1(HomePageUrl));
    if (urlOpener_)
        urlOpener_(url);
    else
        QDesktopServices::openUrl(url);
}

void TForm1::AboutClick()
{
    if (aboutDialog_)
        aboutDialog_->exec();
}

// ---- preview --------------------------------------------------------------------------------------

void TForm1::OpenPreviewFile()
{
    previewPane_->OpenPreviewFile();
}

void TForm1::OpenPreviewFile(const QString& fileName)
{
    T_Movie_PLayer_FileName = fileName;
    previewPane_->OpenPreviewFile();
}

void TForm1::StopPreview()
{
    previewPane_->StopPreview();
}

// ---- window events --------------------------------------------------------------------------------

void TForm1::FormActivate()
{
    bsSkinOfficeComboBox1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    previewPane_->detachPlayer();
    FFPlayer.Stop();
    DetachAndStopEngine();
    CanClose = true;
}

void TForm1::DetachAndStopEngine()
{
    // Detach first: nothing the engine still reports may reach a window that is going away.
    FFEngine.SetOnProgress({});
    FFEngine.SetOnTerminate({});
    FFEngine.SetOnPreview({});
    FFLogger.SetOnLog({});
    // No nested event loop while the window goes: the workers end without it.
    FFEngine.Shutdown();
}

namespace {

QStringList droppedLocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // From the URL's own bytes: toLocalFile() would turn a name that is not UTF-8 into another.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << list::pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return paths;
}

} // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != placeholderPanel && watched != lvFiles->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Adding waits while a batch runs, as the 添加 button does.
        if (bsSkinMenuSpeedButton1->isEnabled() && !droppedLocalPaths(drag->mimeData()).isEmpty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedLocalPaths(drop->mimeData());
        if (!bsSkinMenuSpeedButton1->isEnabled() || paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // After the drop has returned to the source: the add may show boxes of its own.
        QMetaObject::invokeMethod(this, [this, paths] { fileAdder_->AddPaths(paths); }, Qt::QueuedConnection);
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

bool TForm1::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

} // namespace zemlo::app
