/*
 * Saves the preview's current frame as an image file and runs the snapshot button's settings menu.
 * A click copies the player's frame into a 24-bit image, encodes it to the stored picture type,
 * and writes it under the first free numbered name in the snapshot folder, searching again when a
 * name is taken meanwhile. The four type items sit in one exclusive group, and each resolve of the
 * stored type moves the check mark to it; picking an item stores that type. Settings, folder
 * dialog, folder opener and frame source all come in through Services.
 */
#include "preview/snapshot.h"

#include "media/free_name.h"
#include "preview/gif_writer.h"
#include "settings/app_settings.h"
#include "settings/output_folder.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMenu>
#include <QMouseEvent>

#include <cstring>

namespace zemlo::preview {

namespace {

// Maps a stored type name to its extension; the order must match the items array in
// ResolvePictureType, which indexes both together.
struct PictureType {
    const char* stored;
    const char* extension;
};
constexpr PictureType kPictureTypes[] = {
    {"BMP", ".bmp"},
    {"JPG", ".jpg"},
    {"GIF", ".gif"},
    {"PNG", ".png"},
};

// Encodes into an in-memory buffer, so nothing reaches the disk here; an empty result means the
// writer failed, and bsSkinButton22Click then throws. A negative quality leaves the writer's
// default.
QByteArray writeWithQt(const QImage& image, const char* format, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    // Progressive scanning off gives a baseline JPEG.
    writer.setProgressiveScanWrite(false);
    writer.setOptimizedWrite(false);
    if (!writer.write(image))
        return {};
    return data;
}

} // namespace

// The match is exact and case-sensitive: "jpg" gives an empty extension.
QString snapshotExtension(const QString& pictureType)
{
    for (const PictureType& type : kPictureTypes)
        if (pictureType == QLatin1String(type.stored))
            return QString::fromLatin1(type.extension);
    return {};
}

QString nextSnapshotPath(const QString& folder, const QString& baseName, const QString& extension)
{
    // The probed paths and the name limit both work on the folder's name in local file-system
    // bytes; the trailing '/' lets each candidate be appended directly.
    const std::string base = QFile::encodeName(folder + QLatin1Char('/')).toStdString();
    const media::NameSearch search = media::searchNumberedName(
        QFile::encodeName(baseName + extension).toStdString(), media::fileNameLimit(QFile::encodeName(folder).toStdString()),
        [&](const std::string& name, int* error) { return media::nameState(base + name, error); });
    // An empty name from the search becomes an empty path, which bsSkinButton22Click reports as an
    // error.
    if (search.name.empty())
        return {};
    return folder + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(search.name));
}

QByteArray encodeSnapshot(const QImage& image, const QString& pictureType)
{
    if (image.isNull())
        return {};
    // 24 bits per pixel for every type; the GIF encoder makes its own palette from it.
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    // Dispatch on the exact stored names; any other type falls through to an empty result.
    if (pictureType == QLatin1String("BMP"))
        return writeWithQt(rgb, "bmp", -1);
    if (pictureType == QLatin1String("JPG"))
        return writeWithQt(rgb, "jpeg", 90);
    if (pictureType == QLatin1String("PNG"))
        return writeWithQt(rgb, "png", -1);
    if (pictureType == QLatin1String("GIF"))
        return encodeGif(rgb);
    return {};
}

QImage snapshotImage(const media::TVideoPicture& picture)
{
    // One Pixels element per pixel is required: a 640x360 picture needs at least 230400, otherwise
    // nothing is copied and a null image comes back.
    if (picture.empty() || picture.Pixels.size() < static_cast<size_t>(picture.Width) * picture.Height)
        return {};
    // Copying row by row, Width*4 bytes each, into the image's own scan lines makes a deep copy,
    // so the result does not depend on the player's buffer.
    QImage image(picture.Width, picture.Height, QImage::Format_RGB32);
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(image.scanLine(y), picture.Pixels.data() + static_cast<size_t>(y) * picture.Width,
                    static_cast<size_t>(picture.Width) * 4);
    return image.convertToFormat(QImage::Format_RGB888);
}

// ---- controller -----------------------------------------------------------------------------------

SnapshotController::SnapshotController(const Services& services, QAbstractButton* snapshotButton,
                                       QAbstractButton* settingsButton, QWidget* window)
    : QObject(window)
    , services_(services)
    , settingsButton_(settingsButton)
    , window_(window)
{
    // The menu is parented to the window, as is the controller itself, so both go when the window
    // goes.
    bsSkinPopupMenu2 = new QMenu(window);
    bsSkinPopupMenu2->setObjectName(QStringLiteral("bsSkinPopupMenu2"));
    MenuItem1 = bsSkinPopupMenu2->addAction(QStringLiteral("打开快照目录"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    MenuItem2 = bsSkinPopupMenu2->addAction(QStringLiteral("设置快照目录"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    bsSkinPopupMenu2->addSeparator();
    N27 = bsSkinPopupMenu2->addMenu(QStringLiteral("快照保存类型"));
    N27->setObjectName(QStringLiteral("N27"));
    // Exclusive: checking any of the four type items unchecks the other three, so a single
    // setChecked is enough to move the mark.
    typeGroup_ = new QActionGroup(this);
    typeGroup_->setExclusive(true);
    auto addType = [&](const char* name, const QString& caption) {
        QAction* item = N27->addAction(caption);
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        typeGroup_->addAction(item);
        return item;
    };
    BMP1 = addType("BMP1", QStringLiteral("BMP文件"));
    JPG1 = addType("JPG1", QStringLiteral("JPG文件"));
    GIF1 = addType("GIF1", QStringLiteral("GIF文件"));
    PNG1 = addType("PNG1", QStringLiteral("PNG文件"));
    // The mark shows BMP until the stored type is first resolved.
    BMP1->setChecked(true);

    connect(MenuItem1, &QAction::triggered, this, &SnapshotController::MenuItem1Click);
    connect(MenuItem2, &QAction::triggered, this, &SnapshotController::MenuItem2Click);
    connect(BMP1, &QAction::triggered, this, &SnapshotController::BMP1Click);
    connect(JPG1, &QAction::triggered, this, &SnapshotController::JPG1Click);
    connect(GIF1, &QAction::triggered, this, &SnapshotController::GIF1Click);
    connect(PNG1, &QAction::triggered, this, &SnapshotController::PNG1Click);

    // A failed write leaves the handler as an exception, which the application reports.
    connect(snapshotButton, &QAbstractButton::clicked, this, [this] { bsSkinButton22Click(); });
    connect(settingsButton, &QAbstractButton::clicked, this, &SnapshotController::bsSkinButton23Click);
    // The filter sees a left press before the button does, so the left button opens the menu
    // instead of clicking; the context-menu request below opens it as well.
    settingsButton->installEventFilter(this);
    settingsButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(settingsButton, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showMenu(settingsButton_->mapToGlobal(pos)); });
}

QString SnapshotController::ResolveSnapshotFolder()
{
    return services_.settings.resolveSnapshotFolder();
}

QString SnapshotController::ResolvePictureType()
{
    const QString type = services_.settings.resolvePictureType();
    // Same order as kPictureTypes, so index i is the item for type i; a type matching none of them
    // leaves the mark where it was.
    QAction* items[] = {BMP1, JPG1, GIF1, PNG1};
    for (size_t i = 0; i < std::size(kPictureTypes); ++i)
        if (type == QLatin1String(kPictureTypes[i].stored))
            items[i]->setChecked(true);
    return type;
}

QString SnapshotController::bsSkinButton22Click()
{
    // Without a frame source an empty picture is passed, which snapshotImage turns into a null
    // image.
    const QImage image = snapshotImage(services_.currentFrame ? services_.currentFrame() : media::TVideoPicture{});
    // Folder and type are resolved before the null check, so even a click with no picture moves
    // the check mark to the stored type.
    const QString folder = ResolveSnapshotFolder();
    const QString type = ResolvePictureType();
    if (image.isNull())
        return {};

    const QString fileName = services_.previewFileName ? services_.previewFileName() : QString();
    // completeBaseName drops only the last suffix: "clip.part.mp4" gives "clip.part"; with no
    // previewed file the base is empty.
    const QString base = QFileInfo(fileName).completeBaseName();
    const QString extension = snapshotExtension(type);
    const QByteArray data = encodeSnapshot(image, type);
    // An unknown type and an encoder failure both give empty data, and both throw before any file
    // is created.
    if (data.isEmpty())
        throw SnapshotError(QStringLiteral("无法编码快照图片（%1）").arg(type).toStdString());

    // NewOnly: a file that appears between the free-name check and the write is never replaced.
    for (int attempt = 0;; ++attempt) {
        // The free name is searched again on each pass; passes 0 to 99 may try to open, and the
        // pass where attempt reaches 100 throws instead, as an empty path does.
        const QString path = nextSnapshotPath(folder, base, extension);
        if (path.isEmpty() || attempt == 100)
            throw SnapshotError(QStringLiteral("无法保存快照文件：文件夹 %1 中没有可用的文件名")
                                    .arg(QDir::toNativeSeparators(folder))
                                    .toStdString());
        QFile file(path);
        // NewOnly refuses an existing file; if the path exists now, another writer took it between
        // search and open, so the loop searches again. Any other open failure throws with Qt's
        // reason.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            throw SnapshotError(QStringLiteral("无法保存快照文件 %1：%2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString())
                                    .toStdString());
        }
        // A short write or failed flush leaves a partial file; it is closed and removed before the
        // throw, so no broken snapshot keeps the number.
        if (file.write(data) != data.size() || !file.flush()) {
            const QString reason = file.errorString();
            file.close();
            file.remove();
            throw SnapshotError(
                QStringLiteral("无法保存快照文件 %1：%2").arg(QDir::toNativeSeparators(path), reason).toStdString());
        }
        file.close();
        return path;
    }
}

void SnapshotController::bsSkinButton23Click()
{
    // Only refreshes the mark; the menu itself opens from the event filter or the context-menu
    // request.
    ResolvePictureType();
}

void SnapshotController::MenuItem1Click()
{
    // Resolved at each click, so a folder set a moment ago is the one opened.
    services_.folderOpener.openFolder(ResolveSnapshotFolder());
}

void SnapshotController::MenuItem2Click()
{
    const QString folder = services_.folderChooser.execute(window_);
    // A cancelled dialog gives an empty string and changes nothing; a path that is not an existing
    // directory is dropped too.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        services_.settings.writeSnapshotDir(folder);
}

void SnapshotController::choosePictureType(const char* type, QAction* item)
{
    // Stores first, then checks the item; the exclusive group clears the previous mark.
    services_.settings.writePictureType(QString::fromLatin1(type));
    item->setChecked(true);
}

void SnapshotController::BMP1Click() { choosePictureType("BMP", BMP1); }
void SnapshotController::JPG1Click() { choosePictureType("JPG", JPG1); }
void SnapshotController::GIF1Click() { choosePictureType("GIF", GIF1); }
void SnapshotController::PNG1Click() { choosePictureType("PNG", PNG1); }

void SnapshotController::showMenu(const QPoint& globalPos)
{
    // The mark must show the stored type, not the one from before it was first read.
    ResolvePictureType();
    // popup returns at once; a chosen item's triggered signal runs its handler later.
    bsSkinPopupMenu2->popup(globalPos);
}

bool SnapshotController::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left press on the settings button is taken; every other event, right presses
    // included, passes on unchanged.
    if (watched == settingsButton_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            showMenu(mouse->globalPosition().toPoint());
            return true; // the menu takes this press and its release
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zemlo::preview
