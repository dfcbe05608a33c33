/*
 * Tests for the snapshot feature: nextSnapshotPath picks the first unused numbered name per
 * extension, and SnapshotController saves the current frame in the stored picture type into the
 * stored folder. A fixture gives the controller real settings backed by an ini file in a temporary
 * folder, a folder chooser that answers with dialogAnswer_, an opener that records what it was
 * asked to open and lambdas that hand out the test's frame and previewed file name. The tests
 * check the written files, the values stored under the SnapShot section, how bad stored values
 * fall back to defaults, the menu's layout and the chooser's cancel rules.
 */
#include "preview/snapshot.h"

#include "settings/app_settings.h"
#include "settings/output_folder.h"
#include "support/fixtures.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace zemlo::preview {
namespace {

QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

void touch(const QString& path)
{
    QFile file(path);
    // ASSERT is allowed here only because the function returns void; a failure ends this helper,
    // not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Stands in for the real folder opener: every requested folder is appended to opened so tests can
// inspect the calls.
class RecordingOpener : public settings::FolderOpener {
public:
    void openFolder(const QString& folder) override { opened.push_back(folder); }
    std::vector<QString> opened;
};

media::TVideoPicture gradientPicture(int width, int height)
{
    media::TVideoPicture picture;
    picture.Width = width;
    picture.Height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.Pixels.push_back(0xff000000u | static_cast<uint32_t>(x * 255 / (width - 1)) << 16 |
                                     static_cast<uint32_t>(y * 255 / (height - 1)) << 8 | 0x40u);
    return picture;
}

class SnapshotTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so settings_, chooser_, opener_, frame_, fileName_
    // and both buttons all exist before controller_, declared last, receives them.
    SnapshotTest()
        : settings_(iniPath(), q(dir_.path() / "home"))
        , chooser_([this](QWidget*, const QString&, const QString&) { return dialogAnswer_; })
        , snapshotButton_(new QToolButton(&window_))
        , settingsButton_(new QToolButton(&window_))
        , controller_(SnapshotController::Services{settings_, chooser_, opener_, [this] { return frame_; },
                                                   [this] { return fileName_; }},
                      snapshotButton_, settingsButton_, &window_)
    {
    }

    QString iniPath() const { return q(dir_.path() / "option.ini"); }
    // The folder the controller falls back to, placed under the fixture's home folder.
    QString defaultFolder() const { return q(dir_.path() / "home" / "Zemlo视频软件" / "快照"); }
    QString stored(const char* key) const { return settings_.read(QStringLiteral("SnapShot"), QString::fromLatin1(key)); }
    void store(const char* key, const QString& value)
    {
        settings_.write(QStringLiteral("SnapShot"), QString::fromLatin1(key), value);
    }

    test::TempDir dir_;
    settings::AppSettings settings_;
    QString dialogAnswer_;
    settings::FolderChooser chooser_;
    RecordingOpener opener_;
    media::TVideoPicture frame_ = gradientPicture(64, 48);
    QString fileName_ = QStringLiteral("/videos/trip.2019.avi");
    QWidget window_;
    QToolButton* snapshotButton_;
    QToolButton* settingsButton_;
    SnapshotController controller_;
};

TEST(SnapshotNamingTest, TakesTheFirstFreeNumberOfTheSameExtension)
{
    struct Case {
        std::vector<const char*> existing;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {{}, ".jpg", "trip_1.jpg"},
        {{"trip_1.jpg", "trip_3.jpg"}, ".jpg", "trip_2.jpg"},
        {{"trip_1.png", "trip_2.bmp", "trip_1"}, ".jpg", "trip_1.jpg"},
        {{"trip_1.jpg", "trip_2.jpg", "other_3.jpg"}, ".jpg", "trip_3.jpg"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        for (const char* name : c.existing)
            touch(q(dir.path() / name));
        EXPECT_EQ(nextSnapshotPath(q(dir.path()), QStringLiteral("trip"), QString::fromLatin1(c.extension)),
                  q(dir.path() / c.expected));
    }
    // A name too long for the folder is cut between characters; a folder that cannot be examined
    // has no free name, and the search does not go on for ever.
    test::TempDir dir;
    const QString han = QStringLiteral("视");
    // Each Han character takes three bytes in UTF-8: 83 of them plus "_1.jpg" make 255 bytes,
    // where 84 would make 258.
    EXPECT_EQ(nextSnapshotPath(q(dir.path()), han.repeated(84), QStringLiteral(".jpg")),
              q(dir.path()) + QLatin1Char('/') + han.repeated(83) + QStringLiteral("_1.jpg"));
    touch(q(dir.path() / "file"));
    // A plain file given as the folder yields an empty path.
    EXPECT_EQ(nextSnapshotPath(q(dir.path() / "file"), QStringLiteral("trip"), QStringLiteral(".jpg")), QString());
}

TEST_F(SnapshotTest, EachPictureTypeWritesAValidFileNamedAfterThePreviewedFile)
{
    struct Case {
        QAction* item;
        const char* stored;
        const char* name;
        const char* format;
        int tolerance; // per channel, against the source picture
    };
    // The name keeps the stem's inner dot and drops only the last extension, so trip.2019.avi
    // becomes trip.2019_1; BMP and PNG must match exactly, JPG and GIF within 24 levels per
    // channel.
    const Case cases[] = {
        {controller_.BMP1, "BMP", "trip.2019_1.bmp", "bmp", 0},
        {controller_.JPG1, "JPG", "trip.2019_1.jpg", "jpeg", 24},
        {controller_.GIF1, "GIF", "trip.2019_1.gif", "gif", 24},
        {controller_.PNG1, "PNG", "trip.2019_1.png", "png", 0},
    };
    // The reference is the frame as converted for saving, so the comparison measures only what
    // each format loses.
    const QImage source = snapshotImage(frame_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        c.item->trigger();
        EXPECT_EQ(stored("Picture"), QString::fromLatin1(c.stored));
        EXPECT_TRUE(c.item->isChecked());

        // Every type writes into the default folder and starts at number 1, since numbers are
        // counted per extension.
        const QString path = controller_.bsSkinButton22Click();
        EXPECT_EQ(path, defaultFolder() + QStringLiteral("/") + QString::fromLatin1(c.name));
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(back.size(), QSize(64, 48));
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb a = source.pixel(x, y), b = back.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, c.tolerance);
    }

    // Layout details the readers do not show: 24-bit BMP, baseline JPEG, 8-bit RGB PNG.
    auto bytes = [&](const char* name) {
        QFile file(defaultFolder() + QStringLiteral("/") + QString::fromLatin1(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray bmp = bytes("trip.2019_1.bmp");
    ASSERT_GT(bmp.size(), 30);
    // Offset 28 in a BMP file holds the bits per pixel.
    EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
    const QByteArray jpg = bytes("trip.2019_1.jpg");
    // The baseline frame marker must appear and the progressive one must not.
    EXPECT_TRUE(jpg.contains(QByteArray("\xff\xc0", 2)));
    EXPECT_FALSE(jpg.contains(QByteArray("\xff\xc2", 2)));
    const QByteArray png = bytes("trip.2019_1.png");
    ASSERT_GT(png.size(), 26);
    EXPECT_EQ(static_cast<uint8_t>(png[24]), 8); // bit depth
    EXPECT_EQ(static_cast<uint8_t>(png[25]), 2); // colour type RGB

    const auto probe = test::runCommand("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                        "nb_read_frames -of csv=p=0 " +
                                        test::shellQuote((defaultFolder() + QStringLiteral("/trip.2019_1.gif")).toStdString()));
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    // ffprobe must see a GIF of 64x48 holding exactly one frame.
    EXPECT_EQ(probe.output, "gif,64,48,1\n");
}

TEST_F(SnapshotTest, SnapshotsOfOneTypeAreNumberedOnAndNeverOverwrite)
{
    controller_.PNG1->trigger();
    QDir().mkpath(defaultFolder());
    // An existing empty file at number 2 must be skipped, not replaced.
    touch(defaultFolder() + QStringLiteral("/trip.2019_2.png"));
    EXPECT_TRUE(controller_.bsSkinButton22Click().endsWith(QStringLiteral("/trip.2019_1.png")));
    EXPECT_TRUE(controller_.bsSkinButton22Click().endsWith(QStringLiteral("/trip.2019_3.png")));
    // Size 0 shows the existing file was never overwritten.
    EXPECT_EQ(QFileInfo(defaultFolder() + QStringLiteral("/trip.2019_2.png")).size(), 0);
    controller_.JPG1->trigger();
    // A different type starts again from 1.
    EXPECT_TRUE(controller_.bsSkinButton22Click().endsWith(QStringLiteral("/trip.2019_1.jpg")));
}

TEST_F(SnapshotTest, WithoutAPictureNothingIsWrittenButFolderAndTypeAreSettled)
{
    frame_ = {};
    // The ini file does not exist yet, so the stored values checked below can only have been
    // written by this call.
    ASSERT_FALSE(QFileInfo::exists(iniPath()));
    // With no picture the call returns an empty path, yet it still creates the default folder and
    // stores it and the default type.
    EXPECT_TRUE(controller_.bsSkinButton22Click().isEmpty());
    EXPECT_TRUE(QFileInfo(defaultFolder()).isDir());
    EXPECT_TRUE(QDir(defaultFolder()).isEmpty());
    EXPECT_EQ(stored("Dir"), defaultFolder());
    EXPECT_EQ(stored("Picture"), QStringLiteral("BMP"));
}

TEST_F(SnapshotTest, UnusableStoredValuesAreReplacedByTheDefaults)
{
    struct Case {
        const char* dir;
        const char* picture;
    };
    // The literal Error as the folder, an empty folder, a lower-case type name, the literal Error
    // as the type and an unknown type must all fall back to the default folder and to BMP.
    const Case cases[] = {{"Error", "png"}, {"", "Error"}, {"", "TIFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + "/" + c.picture);
        store("Dir", QString::fromLatin1(c.dir));
        store("Picture", QString::fromLatin1(c.picture));
        const QString path = controller_.bsSkinButton22Click();
        EXPECT_EQ(QFileInfo(path).dir().path(), defaultFolder());
        EXPECT_EQ(QFileInfo(path).suffix(), QStringLiteral("bmp"));
        EXPECT_EQ(stored("Dir"), defaultFolder());
        EXPECT_EQ(stored("Picture"), QStringLiteral("BMP"));
    }
}

TEST_F(SnapshotTest, StoredFolderIsCreatedAndUsed)
{
    const QString folder = q(dir_.path() / "shots" / "deep");
    store("Dir", folder);
    // A folder two levels deep that does not exist yet is created before the file is written.
    const QString path = controller_.bsSkinButton22Click();
    EXPECT_EQ(path, folder + QStringLiteral("/trip.2019_1.bmp"));
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(SnapshotTest, AFailedWriteIsReportedAndLeavesNoFile)
{
    // A folder below a plain file can be neither created nor written.
    touch(q(dir_.path() / "plain"));
    const QString folder = q(dir_.path() / "plain" / "shots");
    store("Dir", folder);
    store("Picture", QStringLiteral("JPG"));
    // The failure surfaces as SnapshotError, and the stored folder and type stay as they were.
    EXPECT_THROW(controller_.bsSkinButton22Click(), SnapshotError);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(stored("Dir"), folder);
    EXPECT_EQ(stored("Picture"), QStringLiteral("JPG"));
}

TEST_F(SnapshotTest, CheckMarkFollowsTheStoredTypeOnlyOnceResolved)
{
    store("Picture", QStringLiteral("GIF"));
    // Storing a type alone does not move the check mark; BMP stays marked until the settings
    // button makes the controller read the stored type.
    EXPECT_TRUE(controller_.BMP1->isChecked());
    settingsButton_->click();
    EXPECT_TRUE(controller_.GIF1->isChecked());
    EXPECT_FALSE(controller_.BMP1->isChecked());

    // Radio group: one mark at a time.
    controller_.PNG1->trigger();
    int checked = 0;
    for (QAction* item : {controller_.BMP1, controller_.JPG1, controller_.GIF1, controller_.PNG1})
        checked += item->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(stored("Picture"), QStringLiteral("PNG"));
}

TEST_F(SnapshotTest, MenuHoldsItsItemsInOrder)
{
    QStringList captions;
    for (QAction* action : controller_.bsSkinPopupMenu2->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions, (QStringList{QStringLiteral("打开快照目录"), QStringLiteral("设置快照目录"), QStringLiteral("-"),
                                     QStringLiteral("快照保存类型")}));
    QStringList types;
    for (QAction* action : controller_.N27->actions())
        types << action->text();
    EXPECT_EQ(types, (QStringList{QStringLiteral("BMP文件"), QStringLiteral("JPG文件"), QStringLiteral("GIF文件"),
                                  QStringLiteral("PNG文件")}));
    // The menu is a child of the window and can be found by this object name.
    EXPECT_EQ(window_.findChild<QMenu*>(QStringLiteral("bsSkinPopupMenu2")), controller_.bsSkinPopupMenu2);
}

TEST_F(SnapshotTest, OpeningTheFolderResolvesItFirst)
{
    // Opening the folder first settles it to the default and creates it, then passes it to the
    // opener once.
    controller_.MenuItem1->trigger();
    ASSERT_EQ(opener_.opened.size(), 1u);
    EXPECT_EQ(opener_.opened[0], defaultFolder());
    EXPECT_TRUE(QFileInfo(defaultFolder()).isDir());
}

TEST_F(SnapshotTest, ChoosingTheFolderStoresTheChoosersFolder)
{
    // Cancelled before anything was ever confirmed: nothing changes.
    dialogAnswer_.clear();
    controller_.MenuItem2->trigger();
    // A cancel with no folder confirmed before leaves Dir holding the literal Error.
    EXPECT_EQ(stored("Dir"), QStringLiteral("Error"));

    const QString chosen = q(dir_.path());
    dialogAnswer_ = chosen;
    controller_.MenuItem2->trigger();
    EXPECT_EQ(stored("Dir"), chosen);

    // A cancel keeps the chooser's last confirmed folder, whoever confirmed it.
    store("Dir", QStringLiteral("/elsewhere"));
    dialogAnswer_.clear();
    controller_.MenuItem2->trigger();
    // The cancel writes back the chooser's own last confirmed folder, replacing a value stored by
    // other means.
    EXPECT_EQ(stored("Dir"), chosen);

    // A folder that no longer exists is not stored.
    const QString gone = q(dir_.path() / "gone");
    QDir().mkpath(gone);
    dialogAnswer_ = gone;
    // Confirms gone in the chooser directly, then the folder is deleted, so the cancel below has a
    // remembered folder that no longer exists.
    chooser_.execute(nullptr);
    QDir(gone).removeRecursively();
    store("Dir", chosen);
    dialogAnswer_.clear();
    controller_.MenuItem2->trigger();
    // The vanished folder is not written back, so the value stored beforehand remains.
    EXPECT_EQ(stored("Dir"), chosen);
}

} // namespace
} // namespace zemlo::preview
