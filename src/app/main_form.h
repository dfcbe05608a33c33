#pragma once
// The main window: its fixed layout, the command wiring and the sets of enabled controls that the
// list, run and preview code switch between. Control members carry the names the rest of the
// program and the tests look them up by (objectName == member name).

#include "app/command_states.h"
#include "app/fixed_combo_box.h"
#include "app/office_combo_box.h"
#include "app/picture_button.h"
#include "catalogue/preset_controller.h"
#include "media/ff_engine.h"
#include "media/ff_logger.h"
#include "media/ff_player.h"
#include "list/deinterlace_chooser.h"
#include "list/row_tools_chooser.h"
#include "list/file_adder.h"
#include "list/file_list_view.h"
#include "list/list_editor.h"
#include "list/job_rows.h"
#include "list/selected_job_editor.h"
#include "list/size_sampling.h"
#include "list/slot_pool.h"
#include "list/watched_folders.h"
#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "jobs/output_naming.h"
#include "preview/preview_pane.h"
#include "qthost/qt_host_queue.h"
#include "preview/snapshot.h"
#include "preview/video_surface.h"
#include "run/after_done.h"
#include "run/batch_runner.h"
#include "run/desktop_session.h"
#include "run/log_book.h"
#include "run/warning_box.h"
#include "settings/output_folder.h"
#include "settings/skin_data.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QTimer;
class QTabWidget;
class QToolButton;

namespace zemlo::settings {
class AppSettings;
class TForm5;
} // namespace zemlo::settings

namespace zemlo::app {

class DropTarget;
class RowMenu;
class CropAreaView;
class UserPresetCommands;

class TForm2;

using widgets::FixedComboBox;
using widgets::OfficeComboBox;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 839;
    static constexpr int ClientHeight = 522;

    struct Services {
        settings::AppSettings& settings;
        settings::FolderOpener& folderOpener;
        // The folder dialog behind bsSkinSelectDirectoryDialog2; empty means the standard one.
        settings::FolderChooser::DialogFunction folderDialog = {};
    };

    // Builds the window as designed (the start-up command state). FormCreate runs separately so
    // that a failing step can be reported while the window still opens.
    explicit TForm1(const Services& services, QWidget* parent = nullptr);
    ~TForm1() override;

    // The start-up sequence of the window; each step needs the ones before it.
    void FormCreate();
    // Start-up step: the filter list of the two open-file dialogs.
    void SetOpenDialogFilters();
    // Shows the selected row's category, preset and option choices and previews its file.
    void SelectRow();

    void setAboutDialog(TForm2* dialog) { aboutDialog_ = dialog; }
    // Also the source of the run's thread count, priority, preview and after-done choices.
    void setOptionsDialog(settings::TForm5* dialog);

    // ---- command states ---------------------------------------------------------------------
    // Switches the commands as the situation's row of the command table says.
    void ApplySituation(Situation situation, bool rowsRemain);
    // One operation per situation; each touches exactly the commands that situation changes.
    void ApplyStartupState();
    void ApplyFileAddedState();
    void ApplyRowRemovedState(bool rowsRemain);
    void ApplyListClearedState();
    void ApplyStartState(); // includes LockSettingsControls
    void ApplyPauseState();
    void ApplyResumeState();
    // The stop operation switches controls before and after the engine's waiting stop.
    void ApplyStopBeginState(); // includes UnlockSettingsControls
    void ApplyStopEndState();
    void ApplyBatchCompleteState(); // includes UnlockSettingsControls
    // The batch's progress in the title and the status line; its outcome once it has ended.
    void ShowBatchFigures(const run::BatchFigures& figures);
    // The status line: the selected failed row's reason, else where the batch stands.
    void RefreshStatusLine();

    void LockSettingsControls();
    void UnlockSettingsControls();

    // "暂停" and "继续" share one place on the toolbar.
    void ShowPauseButton();
    void ShowResumeButton();

    void SetAddEnabled(bool on);
    void SetRemoveEnabled(bool on);
    void SetClearEnabled(bool on);
    void SetRenameEnabled(bool on);
    void SetStartEnabled(bool on);
    void SetStopEnabled(bool on);
    void SetPauseEnabled(bool on);
    void SetResumeEnabled(bool on);
    // Progress reaches rows by position, so rows stay in place while a batch runs.
    void SetMoveEnabled(bool on);
    void SetGroupEnabled(CommandGroup group, bool on);
    bool GroupEnabled(CommandGroup group) const;

    // The picture over the list panel while the list is empty.
    void ShowPlaceholder();
    void HidePlaceholder();

    // Candidate render surfaces for the preview; the selected entry names the video surface.
    const QStringList& RenderTargets() const { return renderTargets_; }
    int RenderTargetIndex() const { return renderTargetIndex_; }

    settings::OutputFolderController& outputFolder() { return *outputFolder_; }
    // The output folder and overwrite choice, as outputs are named now.
    jobs::NamePolicy outputNames() const;
    // 输出文件名 was edited: stored, and told in the log when it cannot name files.
    void NamePatternEdited();
    // Category, preset and option-list choice; what the lists show is what the next file gets.
    catalogue::PresetController& presets() { return *presets_; }
    // Adding files, and editing the rows of lvFiles.
    list::FileAdder& fileAdder() { return *fileAdder_; }
    list::ListEditor& listEditor() { return *listEditor_; }
    // The information boxes of the list commands (caption "提示"); tests answer them unseen.
    using InformationBox = std::function<void(const QString& text)>;
    void setInformationBox(InformationBox box) { informationBox_ = std::move(box); }
    // Opens the help page and the home page; none: the desktop's handler. Tests record the calls.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    // Answers the list file dialogs with a path (empty: cancelled) instead of showing them.
    using ListFileDialog = std::function<QString(QFileDialog& dialog)>;
    void setListFileDialog(ListFileDialog dialog) { listFileDialog_ = std::move(dialog); }
    // The Chinese help page installed with the program; empty when the data folder is missing.
    static QString helpPagePath();
    // Start, pause, resume and stop of the batch, and the engine's notifications.
    run::BatchRunner& batchRunner() { return *batchRunner_; }
    settings::FolderChooser& bsSkinSelectDirectoryDialog2() { return folderChooser_; }
    // The skin every window wears, and the fixed look of the category and preset lists.
    settings::SkinData& bsSkinData1() { return *skinData1_; }
    const settings::SkinData& bsSkinData2() const { return *skinData2_; }
    // Every line of mmoLog with its time; 查看日志 shows them.
    run::LogBook& logBook() { return *logBook_; }
    // The list's right-click menu.
    RowMenu& rowMenu() { return *rowMenu_; }
    const list::SizeSampling& sizeSampling() const { return *sizeSampling_; }
    UserPresetCommands& userPresets() { return *userPresets_; }
    // Told when a batch starts and ends (sleep inhibitor, notification); none: nothing is told.
    void setDesktopSession(run::DesktopSession* session) { desktopSession_ = session; }

    // ---- media components and the conversion list ----------------------------------------------
    media::TFFLogger& logger() { return FFLogger_; }
    media::TFFEngine& engine() { return FFEngine_; }
    const media::TFFEngine& engine() const { return FFEngine_; }
    // The conversion list; lvFiles shows it.
    jobs::JobList& jobs() { return Jobs_; }
    const jobs::JobList& jobs() const { return Jobs_; }
    // IO1 and OO1: every row holds one option slot.
    list::SlotPool& taskSlots() { return taskSlots_; }
    media::TFFPlayer& player() { return FFPlayer_; }
    const media::TFFPlayer& player() const { return FFPlayer_; }

    // ---- preview ------------------------------------------------------------------------------
    // Opens the previewed file paused on its first picture; the second form names it first (the
    // row selection's call).
    void OpenPreviewFile();
    void OpenPreviewFile(const QString& fileName);
    // The waiting stop other commands ask for (nothing selected, list cleared, batch stopped).
    void StopPreview();
    // 监视文件夹…: the folder's new files join the list (and start with 自动开始); remembered in
    // option.ini until 停止监视. False when it is no folder or is watched already.
    bool WatchFolder(const QString& folder);
    bool StopWatching(const QString& folder);
    list::WatchedFolders& watchedFolders() { return *watchedFolders_; }
    // Asks for the folder 监视文件夹… watches; none: the standard folder dialog. Tests answer it.
    void setWatchFolderDialog(std::function<QString(QWidget* parent)> dialog) { watchFolderDialog_ = std::move(dialog); }

    preview::PreviewPane& previewPane() { return *previewPane_; }
    const preview::PreviewPane& previewPane() const { return *previewPane_; }
    preview::SnapshotController& snapshots() { return *snapshots_; }

    // ---- menus --------------------------------------------------------------------------------
    QMenuBar* MainMenu1;
    QMenu* fileMenu;
    QAction* Item111;  // 添加一个文件
    QAction* Item121;  // 添加多个文件
    QAction* N21;      // 添加整个目录
    QAction* subfoldersItem; // 包含子文件夹, also in the 添加 drop-down
    QAction* exportListItem; // 导出列表…
    QAction* importListItem; // 导入列表…
    QAction* watchFolderItem; // 监视文件夹…, also in the 添加 drop-down
    QMenu* stopWatchMenu;     // 停止监视: one entry per watched folder
    QAction* keepTreeItem;   // 保持文件夹结构, beside it
    QAction* exitItem; // 退出
    QMenu* editMenu;
    QAction* moveUpItem;   // 上移文件
    QAction* moveDownItem; // 下移文件
    QAction* N13;          // 删除选择
    QAction* N14;          // 清空文件
    QAction* N26;          // 重新命名
    QMenu* actionMenu;
    QAction* N7;  // 开始转换
    QAction* N8;  // 停止转换
    QAction* N10; // 暂停转换
    QAction* N11; // 继续继续
    QMenu* toolsMenu;
    QAction* optionsItem; // 转换设置
    QAction* N23;         // 软件皮肤
    QAction* logItem;     // 查看日志
    QAction* userPresetsItem; // 管理我的预设…
    QMenu* helpMenu;
    QAction* helpItem;    // 帮助系统
    QAction* websiteItem; // 官方网站
    QAction* aboutItem;   // 关于软件

    // ---- toolbar ------------------------------------------------------------------------------
    QFrame* toolbarPanel;
    PictureButton* bsSkinMenuSpeedButton1; // 添加
    QMenu* addPopupMenu;
    QAction* N11111; // 添加一个文件
    QAction* N2222;  // 添加多个文件
    QAction* N3331;  // 添加整个目录
    PictureButton* bsSkinButton2;  // 开始
    PictureButton* bsSkinButton10; // 停止
    PictureButton* bsSkinButton11; // 暂停
    PictureButton* bsSkinButton12; // 继续
    PictureButton* optionsButton;  // 选项

    // ---- preview group ------------------------------------------------------------------------
    QGroupBox* bsSkinPanel3;
    preview::VideoSurface* Panel6; // video surface, a direct child of the window lying over the group
    QSlider* bsSkinSlider1;
    QToolButton* bsSkinButton13; // play
    QToolButton* bsSkinButton14; // pause
    QToolButton* bsSkinButton15; // stop
    QToolButton* bsSkinButton16; // mute
    QToolButton* bsSkinButton20; // un-mute
    QToolButton* bsSkinButton22; // snapshot
    QToolButton* bsSkinButton23; // snapshot settings

    // ---- list panel ---------------------------------------------------------------------------
    QFrame* listPanel;
    list::FileListView* lvFiles;
    QScrollBar* lvFilesScrollBar;
    QPushButton* bsSkinButton7;  // 删除
    QPushButton* bsSkinButton8;  // 清空
    QPushButton* moveDownButton; // 下移
    QPushButton* moveUpButton;   // 上移
    QPushButton* bsSkinButton21; // 重命名
    QLabel* placeholderPanel;
    QLabel* statusLine; // under the list: the batch's progress, or the selected row's state

    // ---- settings pages -----------------------------------------------------------------------
    QTabWidget* settingsPages;
    QWidget* generalTab;
    QLabel* formatLabel;
    OfficeComboBox* bsSkinOfficeComboBox2; // category list
    OfficeComboBox* bsSkinOfficeComboBox1; // preset list
    QLabel* outputFolderLabel;
    QLineEdit* Video_OutPut_Folder_Edit;
    QLabel* outputNameLabel;
    QLineEdit* outputNameEdit; // 输出文件名: the name pattern
    QPushButton* bsSkinButton5; // 浏览...
    QPushButton* bsSkinButton6; // 打开
    QWidget* advancedTab;
    FixedComboBox* bsSkinComboBox1;  // 视频分辨率
    FixedComboBox* bsSkinComboBox2;  // 视频比特率
    FixedComboBox* bsSkinComboBox9;  // 视频帧率
    FixedComboBox* bsSkinComboBox3;  // 音频比特率
    FixedComboBox* bsSkinComboBox10; // 音频采样率
    FixedComboBox* bsSkinComboBox4;  // 视频缩放
    QComboBox* deinterlaceList;      // 去隔行
    QComboBox* cropList;             // 裁剪
    QLineEdit* cropEdgesEdit;        // 裁剪's four numbers, top:bottom:left:right
    QComboBox* denoiseList;          // 降噪
    QComboBox* burnSubtitlesList;    // 字幕烧录
    QComboBox* loudnessList;         // 音量标准化
    QPushButton* saveUserPresetButton;    // 另存为我的预设…
    QPushButton* manageUserPresetsButton; // 管理我的预设…

    // ---- diagnostic log, outside the visible client area ---------------------------------------
    QFrame* logPanel;
    QPlainTextEdit* mmoLog;

public slots:
    // File menu and the "添加" drop-down.
    void AddOneFile();
    void AddSeveralFiles();
    void AddFolder();
    void ExportList();
    void ImportList();
    void ChooseWatchFolder(); // 监视文件夹…
    // Edit menu and the list buttons.
    void MoveRowUp();
    void MoveRowDown();
    void RemoveRow();
    void ClearList();
    void RenameOutputFile();
    // Toolbar buttons, shared with the "动作" menu.
    void bsSkinButton2Click();  // start
    void bsSkinButton10Click(); // stop
    void bsSkinButton11Click(); // pause
    void bsSkinButton12Click(); // resume
    void ShowOptionsDialog();
    void N23Click(); // skin chooser
    void HelpSystemClick();
    void WebsiteClick();
    void AboutClick();

    void FormActivate();
    // Closing is never refused.
    void FormCloseQuery(bool& CanClose);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Where the engine's and the player's notifications wait for the UI thread; it outlives both.
    qthost::QtHostQueue hostQueue_;
    media::TFFLogger FFLogger_;
    media::TFFEngine FFEngine_;
    jobs::JobList Jobs_;
    list::SlotPool taskSlots_{Jobs_};
    media::TFFPlayer FFPlayer_;

    void buildMenus();
    void buildToolbar();
    void buildPreviewGroup();
    void buildListPanel();
    void buildSettingsPages();
    void buildLogPanel();
    void connectCommands();

    void LoadSkinSetting();
    void SaveSkinSetting();
    void FillRenderTargets();
    // The list's column widths the user chose, from option.ini and back.
    void KeepColumnWidths();
    void connectCatalogue();
    void connectList();
    void connectPreview();
    void connectRun();
    void connectRowMenu();

    void DetachAndStopEngine();
    QString runListFileDialog(bool save);
    void showListFileMessage(const QString& text);
    void PauseOperation();
    void ResumeOperation();

    settings::AppSettings& settings_;
    settings::FolderOpener& folderOpener_;
    settings::FolderChooser folderChooser_;
    std::unique_ptr<settings::OutputFolderController> outputFolder_;
    std::unique_ptr<settings::SkinData> skinData1_;
    std::unique_ptr<settings::SkinData> skinData2_;

    std::unique_ptr<widgets::OfficeListView> categoryView_;
    std::unique_ptr<widgets::OfficeListView> presetView_;
    std::array<std::unique_ptr<widgets::OptionListView>, catalogue::kOptionKindCount> optionViews_;
    std::unique_ptr<catalogue::PresetController> presets_;
    class ListWindowView;
    std::unique_ptr<ListWindowView> listWindowView_;
    std::unique_ptr<list::JobRows> jobRows_;
    std::unique_ptr<list::SelectedJobEditor> selectedJobEditor_;
    std::unique_ptr<list::SizeSampling> sizeSampling_;
    std::unique_ptr<list::FileAdder> fileAdder_;
    std::unique_ptr<list::ListEditor> listEditor_;
    std::unique_ptr<list::WatchedFolders> watchedFolders_;
    std::function<QString(QWidget*)> watchFolderDialog_;
    QStringList arrivedToAdd_;   // from a watched folder, to join the list when adding is open
    QStringList arrivedToStart_; // joined from a watched folder, to start once added
    QTimer* arrivedTimer_ = nullptr;
    void FilesArrived(const QStringList& paths);
    void StartArrived();
    void FillStopWatchMenu();
    InformationBox informationBox_;
    std::function<void(const QUrl&)> urlOpener_;
    ListFileDialog listFileDialog_;
    QString lastListFolder_;
    TForm2* aboutDialog_ = nullptr;
    settings::TForm5* optionsDialog_ = nullptr;
    const jobs::RunOptions* runOptions_ = nullptr; // the options dialog's
    jobs::NamingChoices naming_; // 保持文件夹结构 and 输出文件名, as stored
    QStringList renderTargets_;
    int renderTargetIndex_ = -1;
    // Declared after FFPlayer_: the pane detaches from the player before the player goes.
    std::unique_ptr<preview::PreviewPane> previewPane_;
    preview::SnapshotController* snapshots_ = nullptr; // a child of the window
    class RunWindowView;
    std::unique_ptr<RunWindowView> runWindowView_;
    QString batchStatus_; // the status line's text when no failed row is selected
    bool batchRunning_ = false;
    bool batchStatusFresh_ = false; // the batch's outcome stays until the user selects another row
    std::unique_ptr<run::WarningBoxes> runWarnings_;
    std::unique_ptr<run::DesktopAfterDone> afterDone_;
    std::unique_ptr<run::BatchRunner> batchRunner_;
    std::unique_ptr<run::LogBook> logBook_;
    run::DesktopSession* desktopSession_ = nullptr;
    RowMenu* rowMenu_ = nullptr; // a child of the window
    // Files and folders dropped on the list or on its placeholder picture are added.
    DropTarget* dropTarget_ = nullptr; // a child of the window
    list::DeinterlaceChooser* deinterlaceChooser_ = nullptr; // a child of the window
    list::RowToolsChooser* rowToolsChooser_ = nullptr;       // a child of the window
    std::unique_ptr<CropAreaView> cropAreaView_; // observes Jobs_, so it goes before it
    UserPresetCommands* userPresets_ = nullptr;               // a child of the window
};

// The maker's page opened from the help menu.
inline constexpr const char* HomePageUrl = "https://www.zemlo.example/";

} // namespace zemlo::app
