// The log the user can read: stamped lines from the memo, the bounded log file, the log window.

#include "run/log_book.h"
#include "run/log_window.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace zemlo::run {
namespace {

namespace fs = std::filesystem;

// Builds the QString from the path's narrow string form, so temp paths can be handed to the Qt
// calls below.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Reads the whole file as UTF-8 and splits it on '\n'. A file that can't be opened gives an empty
// list, and the one empty element left by a trailing newline is dropped, so "a\nb\n" gives two
// lines, not three.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A clock that moves one second per reading from a fixed start.
struct StepClock {
    // The next time to hand out. Starting from a fixed value makes every stamp in the expectations
    // predictable.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 8));
    // The returned callable captures this, so the StepClock must outlive any LogBook holding it.
    // Each call returns now and then moves it one second on.
    LogBook::Clock clock()
    {
        return [this] {
            const QDateTime t = now;
            now = now.addSecs(1);
            return t;
        };
    }
};

} // namespace

// The stamps run 07, then 09, 10 and 11, so the clock is read once between the first line and the
// error line, where only the empty line was appended, although that line carries no stamp.
TEST(LogBookTest, EveryMemoLineIsKeptWithItsTimeWhoeverWroteIt)
{
    QPlainTextEdit memo;
    memo.appendPlainText(QStringLiteral("written before the book"));
    StepClock clock;
    // The memo already holds a line when the book is built, and the book still takes that line in.
    LogBook book(&memo, clock.clock());
    QStringList told;
    // The handler is connected only after the book has taken in the memo's first line, so that
    // line never reaches told.
    QObject::connect(&book, &LogBook::lineAdded, [&](const QString& line) { told << line; });

    memo.appendPlainText(QString());
    memo.appendPlainText(QStringLiteral("***File load error: 无效的数据"));
    // One append carrying an embedded newline becomes two book lines, each with its own stamp and
    // its own [FFmpeg] mark.
    memo.appendPlainText(QStringLiteral("Input #0, mov\n  Stream #0:0: Video: h264")); // one append, two lines
    const QStringList expected{
        QStringLiteral("2026-03-04 05:06:07.008  written before the book"),
        QString(), // empty lines keep setting groups apart, unstamped
        QStringLiteral("2026-03-04 05:06:09.008  ***File load error: 无效的数据"),
        // FFmpeg's own description, marked as its.
        QStringLiteral("2026-03-04 05:06:10.008  [FFmpeg] Input #0, mov"),
        QStringLiteral("2026-03-04 05:06:11.008  [FFmpeg]   Stream #0:0: Video: h264"),
    };
    EXPECT_EQ(book.lines(), expected);
    // told equals expected minus its first line. The empty line is signalled like any other.
    EXPECT_EQ(told, expected.mid(1));

    // A cleared memo starts over without taking its old lines again.
    memo.clear();
    memo.appendPlainText(QStringLiteral("after clearing"));
    // After clear() only the new line is added: the count goes from five to six, and the old memo
    // lines are not taken in a second time.
    EXPECT_EQ(book.lines().size(), expected.size() + 1);
    EXPECT_TRUE(book.lines().last().endsWith(QStringLiteral("  after clearing")));
}

TEST(LogBookTest, TheFileGetsTheLinesSoFarThenEachNewOne)
{
    test::TempDir dir;
    const QString path = q(dir.path() / "state" / "zemlo.log");
    // Starting without the file makes the line counts below reflect this run alone.
    QFile::remove(path);
    QPlainTextEdit memo;
    StepClock clock;
    LogBook book(&memo, clock.clock());
    memo.appendPlainText(QStringLiteral("early"));
    // Attaching the file here writes a blank line, the startup line and every line logged so far
    // ("early"). After that, each new line is appended as it arrives.
    book.setFile(path);
    memo.appendPlainText(QStringLiteral("later"));

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QString());
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Zemlo 启动 ——")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  early")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("  later")));
    EXPECT_EQ(book.filePath(), path);

    // A second run appends to what the first left.
    {
        QPlainTextEdit memo2;
        // The second book shares the StepClock, so its stamps carry on from where the first book's
        // stopped.
        LogBook second(&memo2, clock.clock());
        second.setFile(path);
        memo2.appendPlainText(QStringLiteral("second run"));
    }
    // The second run adds its own blank line, startup line and "second run" after the first run's
    // four lines.
    EXPECT_EQ(fileLines(path).size(), 4 + 3);
}

TEST(LogBookTest, TheFileStaysBoundedKeepingOneOlderFile)
{
    test::TempDir dir;
    const QString path = q(dir.path() / "zemlo.log");
    constexpr qint64 maxBytes = 200;
    LogFile file(path, maxBytes);
    QStringList written;
    for (int i = 0; i < 100; ++i) {
        // Each line is 19 characters, 20 bytes with its newline. About ten fit under the 200-byte
        // limit, so the 2000 bytes written must rotate the file many times.
        written << QStringLiteral("line %1 ----------").arg(i, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(file.append(written.last()));
    }
    EXPECT_LE(QFile(path).size(), maxBytes);
    EXPECT_LE(QFile(file.olderPath()).size(), maxBytes);
    // More than half the limit in the older file shows that the current file was moved aside only
    // when it was nearly full.
    EXPECT_GT(QFile(file.olderPath()).size(), maxBytes / 2);
    EXPECT_FALSE(QFile::exists(path + ".2"));
    // The two files hold the newest lines without a gap, in order.
    const QStringList kept = fileLines(file.olderPath()) + fileLines(path);
    ASSERT_FALSE(kept.isEmpty());
    // The older file followed by the current one must equal the tail of what was written, with no
    // line lost or repeated.
    EXPECT_EQ(kept, written.mid(written.size() - kept.size()));

    // A single line longer than the limit is still written whole.
    const QString longLine(300, QLatin1Char('x'));
    ASSERT_TRUE(file.append(longLine));
    // The 300-byte line is written whole into the current file as its only line.
    EXPECT_EQ(fileLines(path), QStringList{longLine});
}

TEST(LogBookTest, AnUnwritableFileIsSaidOnceInTheWindowAndTheLogGoesOn)
{
    test::TempDir dir;
    // A regular file named blocker stands where a folder is needed, so the log path beneath it can
    // never be created.
    QFile blocker(q(dir.path() / "blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QPlainTextEdit memo;
    LogBook book(&memo);
    book.setFile(q(dir.path() / "blocker" / "zemlo.log"));
    memo.appendPlainText(QStringLiteral("one"));
    memo.appendPlainText(QStringLiteral("two"));
    const QStringList lines = book.lines();
    // Both appends fail to reach the file, yet the complaint shows up only once in the book's
    // lines.
    EXPECT_EQ(lines.filter(QStringLiteral("无法写入日志文件")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("  two")));
    // The complaint is kept in the book but never appended to the memo, which holds only the two
    // lines written to it.
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("one\ntwo")); // the memo is not fed the complaint
}

TEST(LogWindowTest, ShowsTheStampedLinesFollowsNewOnesAndCopiesThem)
{
    test::TempDir dir;
    QWidget mainWindow;
    // The memo is parented to mainWindow, which deletes it. Only the stack-owned mainWindow needs
    // no cleanup.
    QPlainTextEdit* memo = new QPlainTextEdit(&mainWindow);
    LogBook book(memo);
    book.setFile(q(dir.path() / "zemlo.log"));
    memo->appendPlainText(QStringLiteral("before the window"));

    LogWindow* window = LogWindow::showFor(book, &mainWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("日志"));
    // The window opens showing the book's full text, including the line logged before it existed.
    EXPECT_EQ(window->logText->toPlainText(), book.text());
    EXPECT_TRUE(window->logText->isReadOnly());
    EXPECT_TRUE(window->logFileLabel->text().contains(q(dir.path() / "zemlo.log")));

    memo->appendPlainText(QStringLiteral("while it is open"));
    // A line logged while the window is open shows up without reopening it.
    EXPECT_EQ(window->logText->toPlainText(), book.text());

    window->copyButton->click();
    EXPECT_EQ(QApplication::clipboard()->text(), book.text());
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("  while it is open")));

    window->closeButton->click();
    EXPECT_FALSE(window->isVisible());
    // After the close button, showFor returns the same pointer and shows it again, so closing
    // hides the window rather than destroying it.
    EXPECT_EQ(LogWindow::showFor(book, &mainWindow), window); // one window, shown again
    EXPECT_TRUE(window->isVisible());
}

} // namespace zemlo::run
