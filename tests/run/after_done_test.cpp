/*
 * Tests the actions that follow a finished batch: a completion sound played from the build tree
 * without blocking, a logind power-off request, and modeless warning boxes. Each test builds its
 * object directly and checks what it produces. Where the result comes later through the event
 * loop, the test waits for it.
 */
#include "support/qt_wait.h"
#include "run/completion_sound.h"
#include "run/power_off.h"
#include "run/warning_box.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace zemlo::run {
namespace {

using zemlo::test::waitFor;

// ZEMLO_BINARY_DIR is defined at build time, so this names the sound as laid out in the build
// folder.
const QString kBuiltSound = QStringLiteral(ZEMLO_BINARY_DIR "/data/zemlo/sounds/ring001.wav");

TEST(CompletionSound, PlaysTheBuiltSoundWithoutBlockingAndReleasesTheDeviceAfterwards)
{
    ASSERT_EQ(completionSoundPath(), kBuiltSound); // what a program run from the build folder plays
    CompletionSound sound;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(sound.play(kBuiltSound));
    EXPECT_LT(timer.elapsed(), 500); // the sound itself lasts about a second
    EXPECT_TRUE(sound.playing());
    // playing() turns false within five seconds without any further call, so the player notices
    // the end of the sound by itself.
    EXPECT_TRUE(waitFor([&] { return !sound.playing(); }, 5000));
}

TEST(CompletionSound, MissingOrUnreadableFilePlaysNothing)
{
    zemlo::test::TempDir dir;
    const QString notWav = QString::fromStdString((dir.path() / "ring001.wav").string());
    {
        // The file has the expected name but text content, so play must reject it by what it
        // holds, not by its name or extension.
        std::FILE* f = std::fopen(notWav.toUtf8().constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not a sound", f);
        std::fclose(f);
    }
    CompletionSound sound;
    EXPECT_FALSE(sound.play(QString::fromStdString((dir.path() / "missing.wav").string())));
    EXPECT_FALSE(sound.play(notWav));
    EXPECT_FALSE(sound.playing());
}

TEST(PowerOff, AsksLogindNonInteractively)
{
    const QDBusMessage call = powerOffRequest();
    EXPECT_EQ(call.type(), QDBusMessage::MethodCallMessage);
    EXPECT_EQ(call.service(), QStringLiteral("org.freedesktop.login1"));
    EXPECT_EQ(call.path(), QStringLiteral("/org/freedesktop/login1"));
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.login1.Manager"));
    EXPECT_EQ(call.member(), QStringLiteral("PowerOff"));
    ASSERT_EQ(call.arguments().size(), 1);
    // The single argument is logind's interactive flag; false asks it not to prompt for
    // authorisation.
    EXPECT_EQ(call.arguments().at(0), QVariant(false));
}

TEST(WarningBoxes, EachWarningIsAnOpenBoxWithTheTitleIconAndOneOkButton)
{
    QWidget window;
    window.show();
    WarningBoxes boxes(&window);
    boxes.showWarning(QStringLiteral("first failure"));
    boxes.showWarning(QStringLiteral("second failure")); // returns at once: no nested loop waits

    // Both boxes are children of the window, so showWarning parents each box to it and leaves it
    // open.
    const QList<QMessageBox*> shown = window.findChildren<QMessageBox*>();
    ASSERT_EQ(shown.size(), 2);
    QStringList texts;
    for (QMessageBox* box : shown) {
        texts << box->text();
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    }
    texts.sort();
    EXPECT_EQ(texts, QStringList({"first failure", "second failure"}));

    // Closing a box disposes of it.
    shown.first()->button(QMessageBox::Ok)->click();
    // Deletion happens after the click returns, so the box count is polled until one box remains.
    EXPECT_TRUE(waitFor([&] { return window.findChildren<QMessageBox*>().size() == 1; }, 2000));
}

} // namespace
} // namespace zemlo::run
