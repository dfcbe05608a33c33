// "剪辑": the checks of the typed times, the picture at the start, and the trim it gives the row.

#include "list/trim_dialog.h"

#include "support/fixtures.h"
#include "support/qt_wait.h"
#include "support/stalled_fifo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace zemlo::list {
namespace {

using jobs::Trim;

// Four seconds whose picture brightness steps up every second (luma 16 + 36 * second).
std::string steppedClip()
{
    return test::makeFixture("dialog_steps_4s.mp4",
                             "-f lavfi -i \"color=c=black:s=160x120:r=25:d=4,format=yuv420p,"
                             "geq=lum='16+36*floor(T)':cb=128:cr=128\" -c:v libx264 -preset ultrafast -g 50 "
                             "-pix_fmt yuv420p")
        .string();
}

jobs::Job clipJob()
{
    jobs::Job job;
    job.source = steppedClip();
    job.outputName = "out.mp4";
    job.settings.presetCode = 100;
    job.durationUs = 4'000'000;
    return job;
}

// The grey the picture's middle shows for a second of the clip (video range to full range).
int greyOfSecond(int second)
{
    return (36 * second) * 255 / 219;
}

int middleGrey(const QLabel* label)
{
    const QImage image = label->pixmap().toImage();
    return image.isNull() ? -1 : qGray(image.pixel(image.width() / 2, image.height() / 2));
}

TEST(TrimDialog, TimesOutsideTheSourceOrOutOfOrderAreRefusedWithTheReason)
{
    TrimDialog dialog(clipJob());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("剪辑"));
    // The row's whole source to begin with.
    EXPECT_EQ(dialog.startEdit->text(), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(dialog.endEdit->text(), QStringLiteral("00:00:04.000"));

    const struct {
        const char* start;
        const char* end;
        const char* problem; // nullptr: accepted as `trim`
        Trim trim;
    } cases[] = {
        {"00:00:05.000", "", "起始时间超出了视频时长（00:00:04.000）", {}},
        {"00:00:04.000", "", "起始时间超出了视频时长", {}},
        {"00:00:01.000", "00:00:04.500", "结束时间超出了视频时长（00:00:04.000）", {}},
        {"00:00:02.000", "00:00:01.000", "结束时间必须晚于起始时间", {}},
        {"00:00:02.000", "00:00:02.000", "结束时间必须晚于起始时间", {}},
        {"2 秒", "00:00:03.000", "起始时间的格式不对", {}},
        {"00:00:01.000", "00:61:00", "结束时间的格式不对", {}},
        {"00:00:01.500", "00:00:03.000", nullptr, {1'500'000, 1'500'000}},
        {"00:00:01.500", "00:00:04.000", nullptr, {1'500'000, -1}}, // to the end
        {"00:00:00.000", "00:00:02.250", nullptr, {-1, 2'250'000}},
        {"00:00:00.000", "00:00:04.000", nullptr, {}},              // the whole source
        {"", "", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        dialog.startEdit->setText(QString::fromUtf8(c.start));
        dialog.endEdit->setText(QString::fromUtf8(c.end));
        const TrimDialog::Checked checked = dialog.check();
        if (c.problem) {
            EXPECT_FALSE(checked.trim);
            EXPECT_TRUE(checked.problem.contains(QString::fromUtf8(c.problem))) << checked.problem.toStdString();
            // OK keeps the dialog open and says why.
            dialog.okButton->click();
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.problemLabel->text(), checked.problem);
        } else {
            ASSERT_TRUE(checked.trim) << checked.problem.toStdString();
            EXPECT_EQ(*checked.trim, c.trim);
            EXPECT_TRUE(checked.problem.isEmpty());
        }
    }
    dialog.startEdit->setText(QStringLiteral("00:00:01.000"));
    dialog.endEdit->setText(QStringLiteral("00:00:03.500"));
    dialog.okButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenTrim(), (Trim{1'000'000, 2'500'000}));
}

TEST(TrimDialog, ShowsThePictureAtTheStartAndFollowsItWhenItChanges)
{
    jobs::Job job = clipJob();
    job.trim = {2'500'000, 1'000'000};
    job.durationUs = -1; // not probed: the dialog learns the length from the file
    TrimDialog dialog(job);
    EXPECT_EQ(dialog.startEdit->text(), QStringLiteral("00:00:02.500"));
    EXPECT_EQ(dialog.endEdit->text(), QStringLiteral("00:00:03.500"));
    ASSERT_TRUE(test::waitFor([&] { return dialog.previewIdle() && dialog.previewPositionUs() == 2'500'000; }, 20000));
    EXPECT_NEAR(middleGrey(dialog.pictureLabel), greyOfSecond(2), 8);
    EXPECT_EQ(dialog.sourceDurationUs(), 4'000'000);

    // Typed in quick succession: the last start is what shows.
    for (const char* start : {"00:00:00.5", "00:00:01.2", "00:00:03.960"})
        dialog.startEdit->setText(QString::fromLatin1(start));
    ASSERT_TRUE(test::waitFor([&] { return dialog.previewIdle() && dialog.previewPositionUs() == 3'960'000; }, 20000));
    EXPECT_NEAR(middleGrey(dialog.pictureLabel), greyOfSecond(3), 8);
    // Now that the length is known, it is checked.
    dialog.startEdit->setText(QStringLiteral("00:00:04.100"));
    EXPECT_TRUE(dialog.check().problem.contains(QStringLiteral("起始时间超出了视频时长")));
}

// A source that never answers (a FIFO nobody writes to): the dialog opens, takes new times and
// closes at once while the event loop keeps turning, and closing it lets the source go.
TEST(TrimDialog, AStalledSourceHoldsNeitherTheWindowNorItsClosing)
{
    test::TempDir dir;
    test::StalledFifo fifo(dir.path() / "stalled.mp4");
    ASSERT_TRUE(fifo.made());
    jobs::Job job = clipJob();
    job.source = fifo.path().string();
    {
        // The first dialog shown loads the fonts, which is no part of what is measured.
        TrimDialog warm(clipJob());
        warm.show();
        test::waitFor([&] { return warm.previewIdle(); }, 20000);
    }

    // The longest the event loop went without turning.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    sinceTick.start();
    tick.start();

    auto dialog = std::make_unique<TrimDialog>(job);
    dialog->show();
    ASSERT_TRUE(test::waitFor([&] { return fifo.waitForReader(0); }, 5000)); // the grab waits for data
    EXPECT_EQ(dialog->pictureLabel->text(), QStringLiteral("正在读取画面…"));
    EXPECT_FALSE(dialog->previewIdle());
    // Another start while the first is stalled; it stalls too.
    dialog->startEdit->setText(QStringLiteral("00:00:01.000"));
    test::waitFor([] { return false; }, 300);
    EXPECT_EQ(dialog->pictureLabel->text(), QStringLiteral("正在读取画面…"));
    EXPECT_EQ(dialog->previewPositionUs(), -1);

    dialog->reject();
    dialog.reset();
    test::waitFor([] { return false; }, 50);
    EXPECT_LT(longestGapMs, 100);
    EXPECT_TRUE(fifo.waitUntilUnread(1000)) << "a grab still reads the stalled source";
}

// Runs `act` on the dialog editTrim shows, once it is up.
void onDialog(const std::function<void(TrimDialog&)>& act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<TrimDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

TEST(TrimDialog, EditTrimSetsOrClearsTheRowsTrimThroughTheList)
{
    jobs::JobList list;
    const jobs::JobId id = list.add(clipJob());

    onDialog([](TrimDialog& d) {
        d.startEdit->setText(QStringLiteral("00:00:01.250"));
        d.endEdit->setText(QStringLiteral("00:00:02.000"));
        d.okButton->click();
    });
    EXPECT_TRUE(editTrim(nullptr, list, id));
    EXPECT_EQ(list.find(id)->trim, (Trim{1'250'000, 750'000}));

    onDialog([](TrimDialog& d) {
        EXPECT_EQ(d.startEdit->text(), QStringLiteral("00:00:01.250")); // the row's trim
        d.startEdit->setText(QStringLiteral("00:00:03.000"));
        d.cancelButton->click();
    });
    EXPECT_FALSE(editTrim(nullptr, list, id));
    EXPECT_EQ(list.find(id)->trim, (Trim{1'250'000, 750'000}));

    onDialog([](TrimDialog& d) {
        d.startEdit->setText(QStringLiteral("junk")); // "不剪辑" needs no valid fields
        d.clearButton->click();
    });
    EXPECT_TRUE(editTrim(nullptr, list, id));
    EXPECT_FALSE(list.find(id)->trim.isSet());

    EXPECT_FALSE(editTrim(nullptr, list, 999));
}

} // namespace
} // namespace zemlo::list
