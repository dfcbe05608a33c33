/*
 * Widget tests for PreviewPane against a real TFFPlayer: a fixture lays out a surface, slider,
 * buttons, log and list on one window as the main window does, hands them to the pane together
 * with hooks for loading libraries, picking the render surface and asking whether a row is
 * selected, then drives the controls with synthetic clicks, mouse and key events. Opens return at
 * once, so each test pumps the Qt event loop with waitFor until the log or the player shows the
 * outcome. The player reports through a QtHostQueue, which the fixture keeps alive longer than
 * both player and pane.
 */
#include "support/qt_wait.h"
#include "preview/preview_pane.h"

#include "preview/video_surface.h"
#include "qthost/qt_host_queue.h"
#include "support/fixtures.h"
#include "support/oriented_clips.h"
#include "support/stalled_source.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace zemlo::preview {
namespace {

using zemlo::test::waitFor;

using media::TPlayState;

// A condition that is never true turns waitFor into a plain run of the event loop for the given
// number of milliseconds.
void runEventsFor(int ms)
{
    waitFor([] { return false; }, ms);
}

void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPoint& pos)
{
    // A press or move holds the button down; a release reports no buttons held, as Qt expects of a
    // real release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* widget, Qt::MouseButton button, const QPoint& pos)
{
    sendMouse(widget, QEvent::MouseButtonPress, button, pos);
}

void release(QWidget* widget, Qt::MouseButton button, const QPoint& pos)
{
    sendMouse(widget, QEvent::MouseButtonRelease, button, pos);
}

QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// The preview group as the main window lays it out, driven by a real player.
class PreviewPaneTest : public ::testing::Test {
protected:
    // The surface is 240x145 and the slider 241 pixels wide; the fitting and slider expectations
    // in the tests below are worked from these sizes.
    PreviewPaneTest()
    {
        window_.resize(400, 400);
        surface_ = new VideoSurface(&window_);
        surface_->setGeometry(15, 27, 240, 145);
        slider_ = new QSlider(Qt::Horizontal, &window_);
        slider_->setGeometry(3, 180, 241, 26);
        for (QToolButton** button : {&play_, &pause_, &stop_, &mute_, &unmute_})
            *button = new QToolButton(&window_);
        // Only one of mute and unmute is shown at a time; the pane swaps them as the sound is
        // switched.
        unmute_->hide();
        log_ = new QPlainTextEdit(&window_);
        log_->setGeometry(0, 250, 400, 150);
        list_ = new QListWidget(&window_);
        list_->setGeometry(260, 0, 140, 100);

        player_.SetHostQueue(&hostQueue_);
        PreviewHooks hooks;
        // Counts every load attempt and fails with libraryError_ whenever that text is not empty,
        // so a test can make the library load fail and then succeed.
        hooks.loadLibraries = [this](std::string& error) {
            ++libraryLoads_;
            error = libraryError_;
            return libraryError_.empty();
        };
        hooks.renderSurface = [this] { return surface_; };
        hooks.hasSelectedRow = [this] { return rowSelected_; };
        // The pane is made before the window is shown, so the controls are wired when the first
        // show and layout events arrive.
        pane_ = std::make_unique<PreviewPane>(
            player_, PreviewControls{surface_, slider_, play_, pause_, stop_, mute_, unmute_, log_, list_},
            std::move(hooks));
        window_.show();
    }

    ~PreviewPaneTest() override
    {
        // The pane goes first because it holds the player; the player is stopped afterwards,
        // before hostQueue_, declared first, is destroyed last.
        pane_.reset();
        player_.Stop();
    }

    // Opens as a row selection does and waits for the outcome (the open itself returns at once).
    void open(const std::filesystem::path& file)
    {
        // The count of duration lines before the open lets the wait tell a new report from an
        // earlier file's report.
        const int opened = logStarting(QStringLiteral("duration: "));
        pane_->OpenPreviewFile(q(file));
        // The wait ends when a further duration line appears or the player is not open, which is
        // how a failed open shows; it gives up after five seconds.
        waitFor([&] { return logStarting(QStringLiteral("duration: ")) > opened || !player_.IsOpen(); }, 5000);
    }
    int logStarting(const QString& start) const
    {
        const QStringList lines = log_->toPlainText().split(QLatin1Char('\n'));
        // Counts lines that start with the given text, since a duration line carries the clip's
        // numbers after its prefix.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); }));
    }
    bool logHas(const QString& line) const { return log_->toPlainText().split(QLatin1Char('\n')).contains(line); }
    int logCount(const QString& line) const { return log_->toPlainText().split(QLatin1Char('\n')).count(line); }
    QPoint sliderPoint(double fraction) const
    {
        // Maps a fraction to a pixel across the slider's 241-pixel width: 0.6 gives x = 144 and
        // 1.0 gives the last pixel, 240.
        return QPoint(static_cast<int>(fraction * (slider_->width() - 1)), slider_->height() / 2);
    }
    bool surfaceShowsColour() const
    {
        if (!surface_->hasPicture())
            return false;
        // Grabs what the surface actually painted rather than its stored picture.
        const QImage shot = surface_->grab().toImage();
        // A 4-pixel inset keeps the sampling off the picture's edges, and every seventh pixel each
        // way is checked for anything brighter than grey level 40.
        const QRect inner = surface_->pictureRect().adjusted(4, 4, -4, -4);
        for (int y = inner.top(); y < inner.bottom(); y += 7)
            for (int x = inner.left(); x < inner.right(); x += 7)
                if (qGray(shot.pixel(x, y)) > 40)
                    return true;
        return false;
    }

    // Destroyed after the player and the pane: it delivers their queued notifications.
    qthost::QtHostQueue hostQueue_;
    media::TFFPlayer player_;
    QWidget window_;
    VideoSurface* surface_;
    QSlider* slider_;
    QToolButton *play_, *pause_, *stop_, *mute_, *unmute_;
    QPlainTextEdit* log_;
    QListWidget* list_;
    std::string libraryError_;
    int libraryLoads_ = 0;
    bool rowSelected_ = true;
    std::unique_ptr<PreviewPane> pane_;
};

TEST_F(PreviewPaneTest, OpenShowsTheFirstPictureCentredAndWaitsPaused)
{
    // The slider starts away from zero so the test can see that opening resets it.
    slider_->setValue(40);
    open(test::standardClip());
    ASSERT_TRUE(player_.IsOpen()) << log_->toPlainText().toStdString();
    EXPECT_TRUE(player_.Paused());
    EXPECT_EQ(libraryLoads_, 1);
    EXPECT_TRUE(logHas(QStringLiteral("duration: 2.00, frame size: 320x240"))) << log_->toPlainText().toStdString();
    EXPECT_NEAR(static_cast<double>(pane_->durationUs()), 2e6, 1e5);
    // The expected maximum equals the slider's width of 241 pixels.
    EXPECT_EQ(slider_->maximum(), 241);
    EXPECT_EQ(slider_->value(), 0);

    ASSERT_TRUE(waitFor([&] { return surface_->hasPicture(); }));
    // 320x240 fitted into 240x145 and centred.
    EXPECT_EQ(surface_->picture().size(), QSize(192, 144));
    EXPECT_EQ(surface_->pictureRect(), QRect(24, 0, 192, 144));
    EXPECT_TRUE(surfaceShowsColour());

    // Over 300 ms of events the paused player must not move the thumb.
    runEventsFor(300);
    EXPECT_EQ(slider_->value(), 0);
    EXPECT_TRUE(player_.Paused());
}

// A phone's portrait clip, stored on its side with a matrix that turns it, stands upright in the
// pane, paused and playing.
TEST_F(PreviewPaneTest, APortraitClipShowsUprightInItsOwnShape)
{
    // Flattens the shown picture into one row-by-row pixel array so pictureQuarters can tell which
    // way up it stands.
    const auto shownQuarters = [this] {
        const QImage image = surface_->picture().convertToFormat(QImage::Format_RGB32);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            pixels.insert(pixels.end(), line, line + image.width());
        }
        return test::pictureQuarters(pixels, image.width(), image.height());
    };
    open(test::orientedClipFile("rot90"));
    ASSERT_TRUE(player_.IsOpen()) << log_->toPlainText().toStdString();
    const QStringList lines = log_->toPlainText().split(QLatin1Char('\n'));
    // The reported frame size is already turned upright: 360 wide and 640 high.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& line) { return line.endsWith(QStringLiteral(", frame size: 360x640")); }))
        << log_->toPlainText().toStdString();
    ASSERT_TRUE(waitFor([&] { return surface_->hasPicture(); }));
    EXPECT_EQ(surface_->picture().size(), QSize(82, 144));
    // The tall picture is centred across the 240 columns: (240 - 82) / 2 = 79.
    EXPECT_EQ(surface_->pictureRect(), QRect(79, 0, 82, 144));
    EXPECT_EQ(shownQuarters(), test::orientedClip("rot90").shown);

    // The cache key changes when a new image is shown, so the wait below sees the first played
    // frame replacing the paused one.
    const qint64 firstKey = surface_->picture().cacheKey();
    play_->click();
    ASSERT_TRUE(waitFor([&] { return surface_->picture().cacheKey() != firstKey; }));
    EXPECT_EQ(surface_->picture().size(), QSize(82, 144));
    EXPECT_EQ(shownQuarters(), test::orientedClip("rot90").shown);
}

TEST_F(PreviewPaneTest, PlayMovesTheSliderAndPauseHoldsIt)
{
    open(test::standardClip());
    play_->click();
    EXPECT_FALSE(player_.Paused());
    EXPECT_TRUE(waitFor([&] { return logHas(QStringLiteral("Resume")); }));
    // 40 of 241 steps is about a third of a second into the two-second clip.
    ASSERT_TRUE(waitFor([&] { return slider_->value() > 40; }, 2500));

    pause_->click();
    EXPECT_TRUE(player_.Paused());
    // The first wait lets reports already in the queue arrive; after it the thumb must hold still.
    runEventsFor(100);
    const int held = slider_->value();
    runEventsFor(300);
    EXPECT_EQ(slider_->value(), held);
}

TEST_F(PreviewPaneTest, SliderPressPausesAndReleaseSeeksThereAndPlays)
{
    open(test::standardClip());
    ASSERT_TRUE(waitFor([&] { return surface_->hasPicture(); }));

    // Pressing in the groove jumps the thumb to the pressed point, as the value check below relies
    // on.
    press(slider_, Qt::LeftButton, sliderPoint(0.6));
    EXPECT_EQ(pane_->sliderDownUp(), QStringLiteral("Down"));
    EXPECT_TRUE(player_.Paused());
    const int target = slider_->value();
    // At 0.6 the pressed pixel is 144 of 240, so the value should be near 0.6 * 241, about 145
    // steps.
    EXPECT_NEAR(target, 0.6 * 241, 15);
    // A held slider is not moved by position reports.
    pane_->FFPlayerPosition(100000);
    EXPECT_EQ(slider_->value(), target);

    release(slider_, Qt::LeftButton, sliderPoint(0.6));
    EXPECT_EQ(pane_->sliderDownUp(), QStringLiteral("UP"));
    EXPECT_FALSE(player_.Paused()); // plays on even though it was paused before
    // Steps map back to time linearly: a target of 145 gives 2e6 * 145 / 241, about 1.2 seconds.
    const double expectedUs = 2e6 * target / 241;
    // The seek may land up to 0.1 s early and must stay within half a second after the target.
    ASSERT_TRUE(waitFor([&] { return player_.Position() >= expectedUs - 100000; }, 2000));
    EXPECT_LT(player_.Position(), expectedUs + 500000);

    // With the button up, reports move the thumb again.
    pane_->FFPlayerPosition(1000000);
    // One second of the two-second clip: 1e6 / 2e6 * 241 = 120.5, truncated to 120.
    EXPECT_EQ(slider_->value(), 120);
}

TEST_F(PreviewPaneTest, ReleaseAtTheFarRightPlaysToTheEndThenWaitsAtTheStart)
{
    open(test::standardClip());
    press(slider_, Qt::LeftButton, sliderPoint(1.0));
    EXPECT_EQ(slider_->value(), slider_->maximum());
    release(slider_, Qt::LeftButton, sliderPoint(1.0));
    ASSERT_TRUE(waitFor([&] { return logHas(QStringLiteral("End")); }, 3000)) << log_->toPlainText().toStdString();
    // After the end the player is expected back at the start, paused within the first 0.1 s.
    ASSERT_TRUE(waitFor([&] { return player_.Paused() && player_.Position() < 100000; }, 2000));
    runEventsFor(200);
    EXPECT_TRUE(player_.Paused());
    // Seek and pause are two calls: on a busy machine a frame may play in between.
    EXPECT_LE(slider_->value(), 241 * 100000 / 2000000);

    // And plays again from there.
    play_->click();
    EXPECT_TRUE(waitFor([&] { return slider_->value() > 30; }, 2500));
}

TEST_F(PreviewPaneTest, SliderWithNothingOpenChangesNothingButTheFlag)
{
    // The right button is used, yet the down and up flag still follows the press and release.
    press(slider_, Qt::RightButton, sliderPoint(0.5));
    EXPECT_EQ(pane_->sliderDownUp(), QStringLiteral("Down"));
    release(slider_, Qt::RightButton, sliderPoint(0.5));
    EXPECT_EQ(pane_->sliderDownUp(), QStringLiteral("UP"));
    EXPECT_FALSE(player_.IsOpen());
    // Zero duration: reports leave the slider alone.
    slider_->setValue(30);
    pane_->FFPlayerPosition(500000);
    EXPECT_EQ(slider_->value(), 30);
}

TEST_F(PreviewPaneTest, KeyboardMovesDoNotSeek)
{
    open(test::standardClip());
    slider_->setFocus();
    // End moves the thumb to the maximum without a seek: the player stays paused near zero.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(slider_, &key);
    EXPECT_EQ(slider_->value(), slider_->maximum());
    runEventsFor(200);
    EXPECT_TRUE(player_.Paused());
    EXPECT_LT(player_.Position(), 100000);
}

TEST_F(PreviewPaneTest, StopButtonReopensPausedAtTheStartOnlyWithARowSelected)
{
    open(test::standardClip());
    play_->click();
    ASSERT_TRUE(waitFor([&] { return slider_->value() > 20; }, 2500));

    // Without a selected row the stop button does nothing: no log line and playback goes on.
    rowSelected_ = false;
    stop_->click();
    EXPECT_FALSE(logHas(QStringLiteral("Stop")));
    EXPECT_FALSE(player_.Paused());

    rowSelected_ = true;
    stop_->click();
    EXPECT_TRUE(logHas(QStringLiteral("Stop")));
    // A second duration line shows the stop reopened the clip rather than only rewinding it.
    EXPECT_TRUE(waitFor([&] { return logCount(QStringLiteral("duration: 2.00, frame size: 320x240")) == 2; }));
    ASSERT_TRUE(player_.IsOpen());
    EXPECT_TRUE(player_.Paused());
    EXPECT_EQ(slider_->value(), 0);
    EXPECT_TRUE(waitFor([&] { return surface_->hasPicture(); }));

    // The file opened is the one named now, whichever row that came from.
    pane_->setFileName(q(test::audioClip()));
    stop_->click();
    EXPECT_EQ(player_.FileName(), test::audioClip().string());
}

// Selecting a row whose file never delivers (a stalled mount, a pipe) leaves the window's event
// loop running; the next selection or a stop ends the stalled open.
TEST_F(PreviewPaneTest, AStalledFileNeverHoldsTheWindow)
{
    // The same stalled open is ended once by stop and once by opening another clip.
    for (const bool bySecondSelection : {false, true}) {
        SCOPED_TRACE(bySecondSelection ? "ended by the next selection" : "ended by stop");
        test::StalledSource stalled("stalled_row.mp4");
        ASSERT_TRUE(stalled.ready());
        // The loop's pulse: a beat every 10 ms and the longest gap between two.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer beat;
        beat.setInterval(10);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        beat.start();
        runEventsFor(50);
        // The gap measured while starting up is thrown away before the open under test.
        longest = 0;

        pane_->OpenPreviewFile(q(stalled.path()));
        // One reader on the stalled source proves the player is actually waiting on the file.
        ASSERT_TRUE(waitFor([&] { return stalled.readers() == 1; }, 2000)) << "the player never opened the file";
        // After 400 ms the player must still report it is opening: the open neither finished nor
        // failed.
        runEventsFor(400);
        EXPECT_TRUE(player_.IsOpening());
        if (bySecondSelection)
            open(test::standardClip());
        else
            pane_->StopPreview();
        // The reader count falling to zero shows the player let go of the stalled file.
        EXPECT_TRUE(waitFor([&] { return stalled.readers() == 0; }, 1000)) << "the stalled open goes on";
        if (bySecondSelection)
            EXPECT_TRUE(waitFor([&] { return surface_->hasPicture(); }));
        else
            EXPECT_FALSE(player_.IsOpen());
        runEventsFor(50);
        // A beat every 10 ms with no gap reaching 100 ms means the window kept handling events
        // throughout.
        EXPECT_LT(longest, 100) << "the window stood still";
    }
}

TEST_F(PreviewPaneTest, StopTurnsTheSurfaceBlack)
{
    open(test::standardClip());
    ASSERT_TRUE(waitFor([&] { return surface_->hasPicture(); }));
    pane_->StopPreview();
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_FALSE(surface_->hasPicture());
    EXPECT_TRUE(logHas(QStringLiteral("Stop")));
    const QImage shot = surface_->grab().toImage();
    // The centre of the 240x145 surface must be painted black once no picture is held.
    EXPECT_EQ(shot.pixel(120, 72), qRgb(0, 0, 0));
}

TEST_F(PreviewPaneTest, MuteButtonsSwapAndTheChoiceHoldsForTheNextFile)
{
    // Nothing open yet: the buttons still work.
    EXPECT_TRUE(mute_->isVisible());
    EXPECT_FALSE(unmute_->isVisible());
    mute_->click();
    // Muting works with nothing open; the later opens below check the choice is kept for each new
    // file.
    EXPECT_TRUE(player_.Mute());
    EXPECT_FALSE(mute_->isVisible());
    EXPECT_TRUE(unmute_->isVisible());

    open(test::standardClip());
    EXPECT_TRUE(player_.Mute());
    open(test::audioClip());
    EXPECT_TRUE(player_.Mute());

    unmute_->click();
    EXPECT_FALSE(player_.Mute());
    EXPECT_TRUE(mute_->isVisible());
    EXPECT_FALSE(unmute_->isVisible());
}

TEST_F(PreviewPaneTest, SoundOnlyFileShowsItsWave)
{
    open(test::audioClip());
    ASSERT_TRUE(player_.IsOpen());
    EXPECT_FALSE(player_.HasVideo());
    // A file without video still gets a picture on the surface while the player's current video
    // frame stays empty.
    ASSERT_TRUE(waitFor([&] { return surface_->hasPicture(); }));
    EXPECT_TRUE(player_.CurrentFrame().empty());
}

TEST_F(PreviewPaneTest, FailuresGoToTheLogOnly)
{
    // The failing load must stop the open and put the load error text into the log.
    libraryError_ = "libavcodec 58 is loaded but 59 is needed";
    open(test::standardClip());
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_TRUE(logHas(QString::fromStdString(libraryError_)));

    libraryError_.clear();
    // With the libraries loading again, a missing file fails in the player and its last error
    // message is logged.
    open(std::filesystem::path("/nonexistent/clip.mp4"));
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_FALSE(player_.LastErrMsg().empty());
    EXPECT_TRUE(logHas(QString::fromStdString(player_.LastErrMsg())));
    EXPECT_EQ(libraryLoads_, 2); // tried again at the next open
}

} // namespace
} // namespace zemlo::preview
