#pragma once
// Snapshots of the preview: the picture on show saved as BMP, JPG, GIF or PNG in the snapshot
// folder under "<previewed file's base name>_<first free number>.<ext>", and the settings menu of
// the snapshot button (open or choose the folder, choose the picture type).
// UI thread only.

#include "media/ff_player.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>

class QAbstractButton;
class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace zemlo::settings {
class AppSettings;
class FolderChooser;
class FolderOpener;
} // namespace zemlo::settings

namespace zemlo::preview {

// ".bmp", ".jpg", ".gif" or ".png" for the stored type names "BMP", "JPG", "GIF", "PNG"; empty
// for anything else (the names are matched exactly).
QString snapshotExtension(const QString& pictureType);

// folder/base_n.ext with the smallest n >= 1 whose file does not exist, the base cut to what
// the folder takes; empty when no such name can be found (the folder cannot be examined, or every
// number is taken).
QString nextSnapshotPath(const QString& folder, const QString& baseName, const QString& extension);

// The picture encoded as the type: BMP 24 bits per pixel, JPEG quality 90 baseline, GIF with a
// 256-colour palette, PNG 24-bit colour. Empty for an unknown type or a null image.
QByteArray encodeSnapshot(const QImage& image, const QString& pictureType);

// A deep copy of a player picture as a 24-bit image; null when the picture is empty.
QImage snapshotImage(const media::TVideoPicture& picture);

// Writing the picture failed; the text says which file and why.
class SnapshotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SnapshotController : public QObject {
    Q_OBJECT
public:
    struct Services {
        settings::AppSettings& settings;
        settings::FolderChooser& folderChooser; // bsSkinSelectDirectoryDialog2
        settings::FolderOpener& folderOpener;
        // The player's current frame (TFFPlayer::CurrentFrame).
        std::function<media::TVideoPicture()> currentFrame;
        // The previewed file (T_Movie_PLayer_FileName), read at each snapshot.
        std::function<QString()> previewFileName;
    };

    // Builds bsSkinPopupMenu2 as a child of `window` and wires the two buttons.
    SnapshotController(const Services& services, QAbstractButton* snapshotButton, QAbstractButton* settingsButton,
                       QWidget* window);

    // Takes a snapshot; gives the path written, or an empty string when there was no picture.
    // Throws SnapshotError when the file cannot be written.
    QString bsSkinButton22Click();
    // Sets the check mark from the stored picture type.
    void bsSkinButton23Click();
    void MenuItem1Click(); // open the snapshot folder
    void MenuItem2Click(); // choose the snapshot folder
    void BMP1Click();
    void JPG1Click();
    void GIF1Click();
    void PNG1Click();

    // The stored picture type ("BMP" when absent or not one of the four, stored so); checks the
    // matching menu item.
    QString ResolvePictureType();
    QString ResolveSnapshotFolder();

    QMenu* bsSkinPopupMenu2 = nullptr;
    QAction* MenuItem1 = nullptr; // 打开快照目录
    QAction* MenuItem2 = nullptr; // 设置快照目录
    QMenu* N27 = nullptr;         // 快照保存类型
    QAction* BMP1 = nullptr;
    QAction* JPG1 = nullptr;
    QAction* GIF1 = nullptr;
    QAction* PNG1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choosePictureType(const char* type, QAction* item);
    void showMenu(const QPoint& globalPos);

    Services services_;
    QAbstractButton* settingsButton_;
    QWidget* window_;
    QActionGroup* typeGroup_ = nullptr;
};

} // namespace zemlo::preview
