/*
 * Keeps the program's output folder. At start-up it reads the stored path from the settings, or
 * creates and stores a default folder. After that, the controller holds the current folder,
 * mirrors it into a read-only line edit and announces each change. Browsing goes through a
 * FolderChooser that remembers the last confirmed folder, and only an existing folder is adopted
 * and written back. Clicking the box, browsing and opening all return the keyboard focus to the
 * attached target widget.
 */
#include "settings/output_folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QUrl>

namespace zemlo::settings {

void DesktopFolderOpener::openFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

FolderChooser::FolderChooser(DialogFunction dialog)
    : dialog_(std::move(dialog))
{
    // With no function given, a default uses Qt's non-native directory dialog limited to folders.
    if (!dialog_) {
        dialog_ = [](QWidget* parent, const QString& title, const QString& startFolder) {
            // Qt's own dialog speaks the program's language; a desktop's follows the desktop.
            return QFileDialog::getExistingDirectory(parent, title, startFolder,
                                                     QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        };
    }
}

QString FolderChooser::execute(QWidget* parent)
{
    // Before anything is confirmed the dialog starts at the root folder; afterwards it starts at
    // the last confirmed folder.
    const QString start = folder_.isEmpty() ? QDir::rootPath() : folder_;
    const QString chosen = dialog_(parent, QString::fromUtf8(Title), start);
    // A cancel gives an empty string and keeps the earlier folder_. A choice is normalised, so
    // "/a/b/../c/" is kept as "/a/c".
    if (!chosen.isEmpty())
        folder_ = QDir::cleanPath(chosen);
    return folder_;
}

namespace {

bool isFolder(const QString& path)
{
    // An empty path counts as no folder, whatever QFileInfo would make of it.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString useDefaultFolder(AppSettings& settings)
{
    const QString folder = settings.defaultOutputFolder();
    // The mkpath result is not checked; the folder is stored and returned either way.
    QDir().mkpath(folder);
    settings.writeOutPath(folder);
    return folder;
}

} // namespace

QString readOutputFolderAtStartup(AppSettings& settings)
{
    if (!settings.fileExists())
        return useDefaultFolder(settings);
    const QString stored = settings.readOutPath();
    // A relative path (also "file:/...") would resolve against wherever the program started.
    if (stored.isEmpty() || QDir::isRelativePath(stored))
        return useDefaultFolder(settings);
    // A folder that cannot be created is still used; conversions into it fail one by one later.
    if (!isFolder(stored))
        QDir().mkpath(stored);
    return stored;
}

bool writeOutputFolder(AppSettings& settings, const QString& folder)
{
    if (!isFolder(folder))
        return false;
    return settings.writeOutPath(folder);
}

OutputFolderController::OutputFolderController(AppSettings& settings, FolderChooser& chooser,
                                               FolderOpener& opener, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , chooser_(chooser)
    , opener_(opener)
{
}

void OutputFolderController::attach(QLineEdit* folderBox, QWidget* focusTarget)
{
    // The filter comes off the old box so that clicks on it stop moving the focus.
    if (box_)
        box_->removeEventFilter(this);
    box_ = folderBox;
    boxObject_ = folderBox;
    focusTarget_ = focusTarget;
    if (box_) {
        box_->setReadOnly(true);
        box_->installEventFilter(this);
        // The box is filled with the folder already held, so attaching after readAtStartup still
        // shows it.
        box_->setText(current_);
    }
}

void OutputFolderController::readAtStartup()
{
    setCurrent(readOutputFolderAtStartup(settings_));
}

void OutputFolderController::browse(QWidget* dialogParent)
{
    const QString folder = chooser_.execute(dialogParent);
    // After a cancel the chooser still gives its earlier folder, which is adopted and stored again
    // if it exists. An empty or vanished folder changes nothing.
    if (!isFolder(folder))
        return;
    setCurrent(folder);
    // The write's result is not checked; the current folder has already changed even if storing
    // fails.
    writeOutputFolder(settings_, folder);
    focusList();
}

void OutputFolderController::openOutputFolder()
{
    // The box is read-only and setCurrent updates both values, so the box text and current_
    // normally match.
    opener_.openFolder(box_ ? box_->text() : current_);
}

void OutputFolderController::openClicked()
{
    openOutputFolder();
    focusList();
}

bool OutputFolderController::eventFilter(QObject* watched, QEvent* event)
{
    // Compared as plain QObjects: reading box_ would cast a box that is being destroyed (its
    // filter still sees the events of its teardown) to QLineEdit.
    if (event->type() == QEvent::MouseButtonRelease && watched == boxObject_)
        focusList();
    // The release is not consumed and still reaches the box.
    return QObject::eventFilter(watched, event);
}

void OutputFolderController::setCurrent(const QString& folder)
{
    current_ = folder;
    if (box_)
        box_->setText(folder);
    // The signal is emitted on every call, even when the folder is unchanged.
    emit currentFolderChanged(folder);
}

void OutputFolderController::focusList()
{
    if (focusTarget_)
        focusTarget_->setFocus(Qt::OtherFocusReason);
}

} // namespace zemlo::settings
