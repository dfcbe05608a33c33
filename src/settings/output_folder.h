#pragma once
// The output folder: its start-up read, its write, the shared folder chooser and opening the folder
// in the desktop's file manager.

#include "settings/app_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLineEdit;
class QWidget;

namespace zemlo::settings {

// Opens a folder in the desktop's file manager. Tests substitute a recorder.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    virtual void openFolder(const QString& folder) = 0;
};

class DesktopFolderOpener final : public FolderOpener {
public:
    void openFolder(const QString& folder) override; // QDesktopServices; the result is not examined
};

// The one folder chooser of the main window (bsSkinSelectDirectoryDialog2), shared by the output
// folder and the snapshot folder. It remembers the last folder confirmed in it during this run.
class FolderChooser {
public:
    // Shows a folder dialog and gives the confirmed folder, or an empty string when cancelled.
    using DialogFunction =
        std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)>;

    static constexpr const char* Title = "选择输出目录";

    // Without a function the standard folder dialog is used.
    explicit FolderChooser(DialogFunction dialog = {});

    // Shows the dialog at the remembered folder (the root folder at first) and gives the folder
    // the chooser holds afterwards: the one just confirmed or, after a cancel, the last one
    // confirmed earlier - empty when none ever was.
    QString execute(QWidget* parent);
    const QString& folder() const { return folder_; }

private:
    DialogFunction dialog_;
    QString folder_;
};

// Start-up read of the output folder: the stored folder (created with its parents when missing),
// or the default folder, created and stored, when the file or the value is missing. Never fails:
// a write failure goes to the settings' failure handler and the folder is used all the same.
QString readOutputFolderAtStartup(AppSettings& settings);

// Stores `folder` only if it exists. False when it does not or the write failed.
bool writeOutputFolder(AppSettings& settings, const QString& folder);

// Drives the main window's output-folder controls: the read-only box Video_OutPut_Folder_Edit,
// "浏览..." and "打开". The one holder of the current output folder; everything else asks it.
class OutputFolderController : public QObject {
    Q_OBJECT
public:
    OutputFolderController(AppSettings& settings, FolderChooser& chooser, FolderOpener& opener,
                           QObject* parent = nullptr);

    // `folderBox` is made read-only; a click on it moves the focus to `focusTarget` (lvFiles),
    // as do browsing and "打开".
    void attach(QLineEdit* folderBox, QWidget* focusTarget);

    // The output-folder read of the main window's creation; shows the folder in the box.
    void readAtStartup();

    const QString& currentFolder() const { return current_; }

    // "浏览...": choose a folder; when the chooser then holds an existing folder it becomes the
    // current one, is shown and stored, and the list takes the focus. Otherwise nothing changes.
    void browse(QWidget* dialogParent);

    // Opens the folder named by the box (also the first after-done action).
    void openOutputFolder();
    // "打开": open, then focus the list.
    void openClicked();

    // Makes `folder` the current one and shows it, as it is: it is neither checked nor stored.
    void setCurrent(const QString& folder);

signals:
    void currentFolderChanged(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusList();

    AppSettings& settings_;
    FolderChooser& chooser_;
    FolderOpener& opener_;
    QPointer<QLineEdit> box_;
    QPointer<QObject> boxObject_; // the same box, for comparisons that must not cast
    QPointer<QWidget> focusTarget_;
    QString current_;
};

} // namespace zemlo::settings
