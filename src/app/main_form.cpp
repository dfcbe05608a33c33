/*
 * Builds and wires the main window. The constructor creates the widgets in a fixed order. The
 * connect steps then create the controllers for commands, presets, the file list, preview, the
 * batch run and the row menu; each holds references to the shared job list, host queue, engine and
 * widgets. Most commands forward to those controllers. FormCreate restores the stored settings
 * afterwards. Files from watched folders gather and are added on a timer. Closing detaches every
 * engine callback before the engine shuts down.
 */
#include "app/main_form.h"

#include "app/crop_area_view.h"
#include "app/drop_target.h"
#include "app/window_adapters.h"

#include "list/path_bytes.h"
#include "list/progress_texts.h"
#include "media/temp_output.h"

#include "app/about_dialog.h"
#include "app/pictures.h"
#include "app/placeholder_picture.h"
#include "app/row_menu.h"
#include "app/user_preset_commands.h"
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
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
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

TForm1::TForm1(const Services& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
    , FFEngine_(hostQueue_)
    , settings_(services.settings)
    , folderOpener_(services.folderOpener)
    , folderChooser_(services.folderDialog)
{
    FFEngine_.SetLogger(&FFLogger_);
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

    // Made after the widgets because it attaches to the folder edit and the list view built above.
    outputFolder_ = std::make_unique<settings::OutputFolderController>(settings_, folderChooser_, folderOpener_, this);
    outputFolder_->attach(Video_OutPut_Folder_Edit, lvFiles);

    // Order matters. connectCatalogue must come before connectList, which hands presets_ to the
    // editor and the list parts. connectList and connectRun must come before connectRowMenu, which
    // uses jobRows_, batchRunner_ and userPresets_.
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

void TForm1::connectCommands()
{
    // Each loop connects a menu item and its twin to one handler, so both act alike.
    for (QAction* item : {Item111, N11111})
        connect(item, &QAction::triggered, this, &TForm1::AddOneFile);
    for (QAction* item : {Item121, N2222})
        connect(item, &QAction::triggered, this, &TForm1::AddSeveralFiles);
    // This writes the setting on every toggle, including the one FormCreate causes when it
    // restores the stored check.
    connect(subfoldersItem, &QAction::toggled, this, [this](bool on) {
        fileAdder_->setIncludeSubfolders(on);
        settings_.writeIncludeSubfolders(on);
    });
    connect(keepTreeItem, &QAction::toggled, this, [this](bool on) {
        // An unchanged value is not written again. This also swallows the toggle raised when
        // FormCreate sets the check from the value it has just read.
        if (naming_.keepTree == on)
            return;
        naming_.keepTree = on;
        settings_.writeKeepTree(on);
    });
    connect(outputNameEdit, &QLineEdit::editingFinished, this, &TForm1::NamePatternEdited);
    for (QAction* item : {N21, N3331})
        connect(item, &QAction::triggered, this, &TForm1::AddFolder);
    connect(importListItem, &QAction::triggered, this, &TForm1::ImportList);
    connect(exportListItem, &QAction::triggered, this, &TForm1::ExportList);
    connect(watchFolderItem, &QAction::triggered, this, &TForm1::ChooseWatchFolder);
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
    // Maps each option kind to its combo box. optionViews_ and optionLists are indexed by the
    // kind's integer value, so each kind must appear once or a slot stays null.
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
    // The controller gets plain interface pointers; the views themselves stay owned by
    // categoryView_, presetView_ and optionViews_.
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
    // Each lambda keeps its own copy of kind, so each box reports its own option kind.
    for (const auto& [kind, box] : lists)
        connect(box, &FixedComboBox::changed, this, [this, kind = kind] { presets_->OptionChanged(kind); },
                Qt::DirectConnection);
}

void TForm1::connectRun()
{
    // The runner reads the output folder through a callback, so it gets the folder current at each
    // start rather than at construction.
    runWindowView_ = std::make_unique<RunWindowView>(*this);
    runWarnings_ = std::make_unique<run::WarningBoxes>(this);
    afterDone_ = std::make_unique<run::DesktopAfterDone>([this] { outputFolder_->openOutputFolder(); });
    batchRunner_ = std::make_unique<run::BatchRunner>(
        run::BatchRunner::Parts{FFEngine_, Jobs_, *lvFiles, *runWindowView_, [this] { return outputFolder_->currentFolder().toStdString(); }});
    batchRunner_->setMessageSink(runWarnings_.get());
    batchRunner_->setAfterDoneActions(afterDone_.get());
    batchRunner_->setStopPreview([this] { StopPreview(); });
    // The lambda returns a copy of naming_ on each call, so pattern and keep-tree edits apply to
    // the next start.
    batchRunner_->setNaming([this] { return naming_; });
    run::attachLogView(FFLogger_, mmoLog);
    FFLogger_.Install();
}

void TForm1::connectRowMenu()
{
    // The row menu's open action loads the file into the preview and then clicks the same button
    // that Enter on a row clicks.
    rowMenu_ = new RowMenu(RowMenu::Parts{Jobs_, *jobRows_, *lvFiles, *batchRunner_, folderOpener_, *N13, *N26,
                                          [this](const QString& file) {
                                              OpenPreviewFile(file);
                                              bsSkinButton13->click();
                                          },
                                          {},
                                          [this] { userPresets_->saveAs(); }},
                           this);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFiles, &QWidget::customContextMenuRequested, rowMenu_, &RowMenu::popupAt);
}

void TForm1::setOptionsDialog(settings::TForm5* dialog)
{
    optionsDialog_ = dialog;
    // A null dialog clears the runner's options as well; outputNames() then falls back to keeping
    // existing files.
    runOptions_ = dialog ? &dialog->runOptions() : nullptr;
    batchRunner_->setRunOptions(runOptions_);
    if (dialog)
        connect(dialog, &settings::TForm5::showPreviewChanged, this, [this](bool on) { batchRunner_->setPreview(on); });
}

void TForm1::connectPreview()
{
    FFPlayer_.SetHostQueue(&hostQueue_);
    preview::PreviewHooks hooks;
    // The player shares the engine's library check.
    hooks.loadLibraries = [this](std::string& error) {
        // Libraries already loaded are not loaded again. A failed load passes the engine's last
        // error message to the player.
        if (FFEngine_.AVLibLoaded() || FFEngine_.LoadAVLib())
            return true;
        error = FFEngine_.LastErrMsg();
        return false;
    };
    hooks.renderSurface = [this]() -> QWidget* {
        // An out-of-range index gives no surface; renderTargets_ is filled only in FormCreate.
        if (renderTargetIndex_ < 0 || renderTargetIndex_ >= renderTargets_.size())
            return nullptr;
        // The target is looked up by object name among direct children only, so a repeated name
        // gives the first match.
        return findChild<QWidget*>(renderTargets_[renderTargetIndex_], Qt::FindDirectChildrenOnly);
    };
    hooks.hasSelectedRow = [this] { return lvFiles->selectedRow() >= 0; };
    previewPane_ = std::make_unique<preview::PreviewPane>(
        FFPlayer_,
        preview::PreviewControls{Panel6, bsSkinSlider1, bsSkinButton13, bsSkinButton14, bsSkinButton15, bsSkinButton16,
                                 bsSkinButton20, mmoLog, lvFiles},
        std::move(hooks));

    // The frame and the file name are fetched through callbacks when a snapshot is taken, not now.
    snapshots_ = new preview::SnapshotController(
        preview::SnapshotController::Services{settings_, folderChooser_, folderOpener_,
                                              [this] { return FFPlayer_.CurrentFrame(); },
                                              [this] { return previewPane_->fileName(); }},
        bsSkinButton22, bsSkinButton23, this);
}

void TForm1::connectList()
{
    listWindowView_ = std::make_unique<ListWindowView>(*this);
    // Made first because the editor, the choosers, the crop view and the list parts all take it by
    // reference.
    jobRows_ = std::make_unique<list::JobRows>(Jobs_, *lvFiles);
    selectedJobEditor_ = std::make_unique<list::SelectedJobEditor>(Jobs_, *jobRows_, *lvFiles, *listWindowView_);
    // The sample folder name includes the process id, so two running processes never share one
    // folder.
    sizeSampling_ = std::make_unique<list::SizeSampling>(
        Jobs_, hostQueue_,
        QDir(QDir::tempPath()).filePath(QStringLiteral("zemlo-samples-%1").arg(QCoreApplication::applicationPid())).toStdString());
    jobRows_->setSampledRates(&sizeSampling_->rates());
    // A sampled job refreshes only its own row; a change in the estimates refreshes the status
    // line, but not while a batch runs.
    connect(sizeSampling_.get(), &list::SizeSampling::jobSampled, this, [this](qint64 id) { jobRows_->refreshJob(id); });
    connect(sizeSampling_.get(), &list::SizeSampling::estimatesChanged, this, [this] {
        if (!batchRunning_)
            RefreshStatusLine();
    });
    presets_->setSink(selectedJobEditor_.get());
    connect(lvFiles, &list::FileListView::rowSelectionChanged, this, [this] {
        batchStatusFresh_ = false;
        RefreshStatusLine();
    });
    // Enter on a row plays it in the preview.
    connect(lvFiles, &list::FileListView::rowEntered, this, [this] { bsSkinButton13->click(); });
    // Adding waits while a batch runs, as the 添加 button does; during another add it queues.
    dropTarget_ = new DropTarget({[this] { return bsSkinMenuSpeedButton1->isEnabled(); },
                                  [this](const QStringList& paths) { fileAdder_->AddPaths(paths); }},
                                 this);
    // parts holds only references, so fileAdder_ and listEditor_ depend on the objects it names
    // for as long as they live.
    const list::ListParts parts{Jobs_, *lvFiles, *jobRows_, taskSlots_, FFEngine_, *presets_, *mmoLog, *listWindowView_, this};
    fileAdder_ = std::make_unique<list::FileAdder>(parts);
    deinterlaceChooser_ = new list::DeinterlaceChooser(*deinterlaceList, Jobs_, *jobRows_, *lvFiles, this);
    // The adder asks the choosers at add time, so new rows take the deinterlace and tool choices
    // shown at that moment.
    fileAdder_->setDeinterlaceChoice([this] { return deinterlaceChooser_->shown(); });
    rowToolsChooser_ = new list::RowToolsChooser(
        {*cropList, *cropEdgesEdit, *denoiseList, *burnSubtitlesList, *loudnessList}, Jobs_, *jobRows_, *lvFiles, this);
    fileAdder_->setToolsChoice([this] { return rowToolsChooser_->shown(); });
    cropAreaView_ = std::make_unique<CropAreaView>(Jobs_, *jobRows_, *lvFiles, *Panel6);
    listEditor_ = std::make_unique<list::ListEditor>(parts);
    listEditor_->attach();
    watchedFolders_ = std::make_unique<list::WatchedFolders>();
    // Outputs written into a watched folder are no new sources.
    watchedFolders_->setExcluded([this] { return outputFolder_->currentFolder(); });
    watchedFolders_->setOnArrived([this](const QStringList& paths) { FilesArrived(paths); });
    // Arrivals are batched. Each FilesArrived restarts the 300 ms timer, and the repeating timer
    // calls StartArrived on every tick until that method stops it.
    arrivedTimer_ = new QTimer(this);
    arrivedTimer_->setInterval(300);
    connect(arrivedTimer_, &QTimer::timeout, this, &TForm1::StartArrived);
    userPresets_ = new UserPresetCommands(
        UserPresetCommands::Parts{Jobs_, *jobRows_, *presets_, *deinterlaceChooser_, *selectedJobEditor_, this},
        jobs::DefaultUserPresetFolder(), this);
    connect(saveUserPresetButton, &QPushButton::clicked, userPresets_, &UserPresetCommands::saveAs);
    connect(manageUserPresetsButton, &QPushButton::clicked, userPresets_, &UserPresetCommands::manage);
    connect(userPresetsItem, &QAction::triggered, userPresets_, &UserPresetCommands::manage);
}

// ---- watched folders ----------------------------------------------------------------------------

void TForm1::ChooseWatchFolder()
{
    // A folder-dialog hook, when set, replaces the standard dialog; an empty answer means cancel
    // and watches nothing.
    const QString folder = watchFolderDialog_
                               ? watchFolderDialog_(this)
                               : QFileDialog::getExistingDirectory(this, QStringLiteral("选择要监视的文件夹"));
    if (!folder.isEmpty())
        WatchFolder(folder);
}

bool TForm1::WatchFolder(const QString& folder)
{
    // When add refuses the folder, neither the settings nor the menu change.
    if (!watchedFolders_->add(folder))
        return false;
    // The whole folder list is written each time, not only the folder just added.
    settings_.writeWatchFolders(watchedFolders_->folders());
    FillStopWatchMenu();
    return true;
}

bool TForm1::StopWatching(const QString& folder)
{
    if (!watchedFolders_->remove(folder))
        return false;
    settings_.writeWatchFolders(watchedFolders_->folders());
    FillStopWatchMenu();
    return true;
}

void TForm1::FillStopWatchMenu()
{
    // The menu is rebuilt from scratch on each change. Each action holds its own copy of the
    // folder, and the menu is disabled while no folder is watched.
    stopWatchMenu->clear();
    for (const QString& folder : watchedFolders_->folders()) {
        QAction* item = stopWatchMenu->addAction(QDir::toNativeSeparators(folder));
        connect(item, &QAction::triggered, this, [this, folder] { StopWatching(folder); });
    }
    stopWatchMenu->setEnabled(!stopWatchMenu->isEmpty());
}

void TForm1::FilesArrived(const QStringList& paths)
{
    // Paths accumulate until StartArrived takes them; a path that arrives twice is kept twice.
    arrivedToAdd_ += paths;
    arrivedTimer_->start();
}

// Arrived files join the list when adding is open to the user too (never during a batch); with
// 自动开始 the ones that became rows then start by themselves, once their add has ended.
void TForm1::StartArrived()
{
    // While an add or a batch is running, the timer keeps ticking and the work waits for a later
    // tick.
    if (fileAdder_->adding() || batchRunner_->running())
        return;
    if (!arrivedToAdd_.isEmpty()) {
        // A disabled add button also defers the add to a later tick.
        if (!bsSkinMenuSpeedButton1->isEnabled())
            return;
        fileAdder_->AddPaths(arrivedToAdd_);
        // Paths are remembered for starting only when auto start is on.
        if (optionsDialog_ && optionsDialog_->autoStart())
            arrivedToStart_ += arrivedToAdd_;
        arrivedToAdd_.clear();
        // Returning keeps the timer running, so the start step comes on a later tick, once the add
        // has ended.
        return;
    }
    // With nothing left to add, the timer stops. Queued paths are matched against rows by source
    // path. For example, two arrived files of which one was refused give one id.
    arrivedTimer_->stop();
    std::vector<jobs::JobId> ids;
    for (const jobs::Job& job : Jobs_.jobs()) {
        // Only rows still waiting are started, so a row already running or done is skipped even if
        // its path arrived again.
        if (job.state == jobs::JobState::Waiting && arrivedToStart_.contains(list::pathFromBytes(job.source)))
            ids.push_back(job.id);
    }
    arrivedToStart_.clear();
    if (!ids.empty())
        batchRunner_->start(ids);
}

// ---- start-up -----------------------------------------------------------------------------------

void TForm1::FormCreate()
{
    // Read first because the cleanup of stale temporary files below works in that folder.
    outputFolder_->readAtStartup();
    // What a run of ours that was killed left half written.
    media::removeStaleTempFiles(outputFolder_->currentFolder().toStdString());
    SetOpenDialogFilters();
    LoadSkinSetting();
    presets_->FillPresetList();
    subfoldersItem->setChecked(settings_.readIncludeSubfolders());
    fileAdder_->setIncludeSubfolders(subfoldersItem->isChecked());
    for (const QString& folder : settings_.readWatchFolders())
        watchedFolders_->add(folder);
    FillStopWatchMenu();
    naming_.keepTree = settings_.readKeepTree();
    naming_.pattern = settings_.readNamePattern().toStdString();
    keepTreeItem->setChecked(naming_.keepTree);
    outputNameEdit->setText(QString::fromStdString(naming_.pattern));
    // Runs here, once every child widget exists, so the name list covers them all.
    FillRenderTargets();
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
    // section and key are copied into the lambda because the timer fires long after this method
    // returns.
    connect(rest, &QTimer::timeout, this, [this, section, key] {
        settings_.write(section, key, list::FileListView::columnWidthsText(lvFiles->userColumnWidths()));
    });
    // Each change restarts the single-shot timer, so only the last change within 400 ms is
    // written.
    connect(lvFiles, &list::FileListView::userColumnWidthsChanged, rest, qOverload<>(&QTimer::start));
}

void TForm1::NamePatternEdited()
{
    // The text is trimmed before the comparison, so adding only spaces changes nothing.
    const std::string pattern = outputNameEdit->text().trimmed().toStdString();
    if (pattern == naming_.pattern)
        return;
    // A pattern that cannot name files is kept as typed, so it can be mended; the start refuses
    // it with the fields it takes.
    if (const auto problem = jobs::NamePatternProblem(pattern))
        mmoLog->appendPlainText(QStringLiteral("输出文件名无法使用：") + QString::fromStdString(*problem));
    naming_.pattern = pattern;
    settings_.writeNamePattern(QString::fromStdString(pattern));
}

jobs::NamePolicy TForm1::outputNames() const
{
    // Before the options dialog exists, keep existing files: renaming never loses data.
    return jobs::NamePolicy{outputFolder_->currentFolder().toStdString(), runOptions_ && runOptions_->overwrite};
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
    // Panel6's name comes first, and index 0 selects it as the render target.
    renderTargets_ << Panel6->objectName();
    // The window's direct children in tab order, which here is the order they were made in.
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            renderTargets_ << widget->objectName();
    }
    renderTargetIndex_ = 0;
}

// ---- commands -------------------------------------------------------------------------------------
// The list, run and skin commands are connected here; their work arrives with the list editing,
// the batch run and the skins.

void TForm1::AddOneFile()
{
    // These commands only forward to fileAdder_ or listEditor_, which hold the work.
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
    // Each handler tells the runner first and then swaps the visible pause or resume button.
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
    // Without a dialog set, the command does nothing.
    if (optionsDialog_)
        optionsDialog_->exec();
}

QString TForm1::helpPagePath()
{
    const QString data = settings::dataFolder();
    // An empty data folder gives an empty path, which HelpSystemClick reports using the bare
    // relative name.
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("help/index.html"));
}

void TForm1::HelpSystemClick()
{
    const QString page = helpPagePath();
    // A missing file is reported instead of opening a link that leads nowhere; the information-box
    // hook, when set, replaces the modal box.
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
    // The URL-opener hook, when set, replaces the desktop service.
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
    previewPane_->OpenPreviewFile(fileName);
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
    // The preview player is detached and stopped before the engine's pending end is delivered and
    // the engine shuts down.
    previewPane_->detachPlayer();
    FFPlayer_.Stop();
    // A batch that ended just before the close still gets its end handled, once, before the
    // window lets go of the engine; one broken off by the close does not.
    FFEngine_.DeliverPendingBatchComplete();
    DetachAndStopEngine();
    // Closing is never refused, so closeEvent always accepts.
    CanClose = true;
}

// Called from FormCloseQuery and again from the destructor, so a window that was closed passes
// through it twice.
void TForm1::DetachAndStopEngine()
{
    // Detach first: nothing the engine still reports may reach a window that is going away.
    FFEngine_.SetOnProgress({});
    FFEngine_.SetOnTerminate({});
    FFEngine_.SetOnPreview({});
    FFLogger_.SetOnLog({});
    // No nested event loop while the window goes: the workers end without it.
    FFEngine_.Shutdown();
}

bool TForm1::event(QEvent* event)
{
    // The base handler runs first; the activation hook runs after it whatever it returned.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    // The close query may veto by clearing the flag; the event is accepted or ignored to match.
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

} // namespace zemlo::app
