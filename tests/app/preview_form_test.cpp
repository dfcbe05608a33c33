/*
 * Drives the main window's preview pane with a real clip: opening a file into a paused player, the
 * snapshot button with its picture-type menu, and closing the window. Each test builds a fresh
 * window over a temporary option.ini and home folder and calls FormCreate before touching it.
 * Player results arrive later than the calls that cause them, so checks poll with waitFor on the
 * log, the slider and the surface instead of reading them right after a call.
 */
#include "support/qt_wait.h"
#include "app/main_form.h"
#include "settings/app_settings.h"
#include "support/fixtures.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace zemlo::app {
namespace {

using zemlo::test::waitFor;

// Converts a filesystem path to a QString through its narrow std::string form.
QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

class PreviewFormTest : public ::testing::Test {
protected:
    // The third service always answers with an empty QString, whatever widget and strings it is
    // given.
    PreviewFormTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_,
                                 [](QWidget*, const QString&, const QString&) { return QString(); }})
    {
        form_.FormCreate();
    }

    // The snapshot folder lies under the test's own home; the same path must also be what settings
    // store under SnapShot/Dir.
    QString snapshotFolder() const { return q(dir_.path() / "home" / "Zemlo视频软件" / "快照"); }
    int logCount(const QString& line) const
    {
        // Counts whole log lines equal to the given text, so a fact logged twice is caught.
        return form_.mmoLog->toPlainText().split(QLatin1Char('\n')).count(line);
    }

    test::TempDir dir_;
    settings::AppSettings settings_;
    NoOpener opener_;
    TForm1 form_;
};

TEST_F(PreviewFormTest, OpeningAFileShowsItsFirstPictureOnTheSurfacePaused)
{
    auto* surface = form_.findChild<preview::VideoSurface*>(QStringLiteral("Panel6"));
    ASSERT_EQ(surface, form_.Panel6);
    EXPECT_EQ(form_.previewPane().sliderDownUp(), QStringLiteral("UP"));

    // The open returns at once; the duration and size line must then appear exactly once.
    form_.OpenPreviewFile(q(test::standardClip()));
    EXPECT_EQ(form_.previewPane().fileName(), q(test::standardClip()));
    ASSERT_TRUE(form_.player().IsOpen()) << form_.mmoLog->toPlainText().toStdString();
    EXPECT_TRUE(form_.player().Paused());
    // The open itself returns at once; the file's facts follow from the player.
    ASSERT_TRUE(waitFor([&] { return logCount(QStringLiteral("duration: 2.00, frame size: 320x240")) == 1; }));
    EXPECT_EQ(form_.bsSkinSlider1->maximum(), 241);
    EXPECT_NEAR(static_cast<double>(form_.previewPane().durationUs()), 2e6, 1e5);
    ASSERT_TRUE(waitFor([&] { return surface->hasPicture(); }));
    // Scaled into Panel6's 240x145.
    EXPECT_EQ(surface->picture().size(), QSize(192, 144));

    form_.bsSkinButton13->click();
    // The slider must move past 30 after bsSkinButton13 is clicked, which cannot happen while the
    // player stays paused.
    EXPECT_TRUE(waitFor([&] { return form_.bsSkinSlider1->value() > 30; }));
}

TEST_F(PreviewFormTest, SnapshotButtonSavesThePictureAtTheVideosOwnSize)
{
    form_.OpenPreviewFile(q(test::standardClip()));
    // The snapshot is taken only after a picture has arrived on the surface.
    ASSERT_TRUE(waitFor([&] { return form_.Panel6->hasPicture(); }));

    form_.bsSkinButton22->click();
    // The file name carries the clip's name and 320x240 size; the GIF snapshot below uses the same
    // stem with another extension.
    const QString first = snapshotFolder() + QStringLiteral("/clip_320x240_25_1.bmp");
    ASSERT_TRUE(QFileInfo::exists(first));
    const QImage picture(first);
    // Saved at the video's own 320x240, not at the 192x144 shown on the surface.
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_EQ(settings_.read(QStringLiteral("SnapShot"), QStringLiteral("Dir")), snapshotFolder());

    auto* gif = form_.findChild<QAction*>(QStringLiteral("GIF1"));
    ASSERT_NE(gif, nullptr);
    gif->trigger();
    form_.bsSkinButton22->click();
    const QString second = snapshotFolder() + QStringLiteral("/clip_320x240_25_1.gif");
    // QImageReader reports the size from the file header, enough to show a GIF was written at full
    // size.
    EXPECT_EQ(QImageReader(second).size(), QSize(320, 240));
    EXPECT_EQ(settings_.read(QStringLiteral("SnapShot"), QStringLiteral("Picture")), QStringLiteral("GIF"));
}

TEST_F(PreviewFormTest, SettingsButtonPressOpensTheMenuWithTheStoredTypeChecked)
{
    // The stored type is written before the press, so the checked entry must come from settings.
    settings_.write(QStringLiteral("SnapShot"), QStringLiteral("Picture"), QStringLiteral("PNG"));
    auto* menu = form_.findChild<QMenu*>(QStringLiteral("bsSkinPopupMenu2"));
    ASSERT_NE(menu, nullptr);
    // The window is shown so mapToGlobal and the menu's visibility mean something, and a raw press
    // is sent because the menu opens on the press itself.
    form_.show();
    const QPoint inside(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inside), QPointF(form_.bsSkinButton23->mapToGlobal(inside)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.bsSkinButton23, &press);
    EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_TRUE(form_.findChild<QAction*>(QStringLiteral("PNG1"))->isChecked());
    menu->hide();
}

TEST_F(PreviewFormTest, ClosingDetachesThePlayer)
{
    form_.OpenPreviewFile(q(test::standardClip()));
    ASSERT_TRUE(waitFor([&] { return form_.Panel6->hasPicture(); }));
    bool canClose = false;
    // FormCloseQuery answers through its reference argument; it must allow the close and leave the
    // player closed.
    form_.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_FALSE(form_.player().IsOpen());

    // Whatever the player does now reaches nothing of the window.
    const QString logBefore = form_.mmoLog->toPlainText();
    const qint64 pictureBefore = form_.Panel6->picture().cacheKey();
    // The player is reopened directly after the close; the never-true wait is a fixed 300 ms pause
    // while events run, and the log, slider and surface picture must stay as they were.
    form_.player().Open(test::standardClip().string(), false);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(form_.mmoLog->toPlainText(), logBefore);
    EXPECT_EQ(form_.bsSkinSlider1->value(), 0);
    EXPECT_EQ(form_.Panel6->picture().cacheKey(), pictureBefore);
}

} // namespace
} // namespace zemlo::app
