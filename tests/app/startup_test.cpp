/*
 * Tests the program's start-up. An Application built from StartupOptions that point at a temporary
 * settings file and home folder must write the first-start settings file in a fixed key order. It
 * must also create the default output folder and parent the two dialogs to the main window,
 * leaving all three hidden. The other tests check the about dialog's fixed texts and OK button,
 * that Qt's standard dialogs show Chinese once installChineseTranslations succeeds, and that
 * runGuarded reports an escaping error's text and returns whether the work finished.
 */
#include "app/startup.h"
#include "support/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zemlo::app {
namespace {

// A FolderOpener whose openFolder does nothing, so no test opens a real folder while the
// application runs.
class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

// The file's lines as written, without the line ends.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty list, so a missing settings file fails the
    // comparison with the expected lines instead of throwing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A file ending in a line end splits with a trailing empty entry, e.g. "a\nb\n" gives
    // ["a","b",""], so that entry is dropped and only written lines are compared.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(StartupTest, MainWindowIsCreatedAndSetUpBeforeTheDialogs)
{
    test::TempDir dir;
    const QString ini = QString::fromStdString((dir.path() / "option.ini").string());
    QStringList errors;
    StartupOptions options;
    options.settingsFile = ini;
    options.homeDir = QString::fromStdString((dir.path() / "home").string());
    // Every reported start-up error is collected so the first expectation can print them all
    // together.
    options.reportError = [&](const QString& message) { errors << message; };
    options.folderOpener = std::make_unique<NoOpener>();

    // The options are moved in because folderOpener is a unique_ptr and cannot be copied.
    Application app(std::move(options));

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The main window's start-up writes its keys (output folder, then skin) before the options
    // dialog reads and repairs its own: the first-start file, line by line.
    const QStringList expected{
        QStringLiteral("[OutPath]"),
        QStringLiteral("OutPath=") + app.settings().defaultOutputFolder(),
        QStringLiteral("[Skin]"),
        QStringLiteral("SetSkin=0"),
        QStringLiteral("[Options]"),
        QStringLiteral("Thread_Count=0"),
        QStringLiteral("After_Done=0"),
        QStringLiteral("Thread_Priority=3"),
        QStringLiteral("Overwrite_File=1"),
        QStringLiteral("Show_Preview=0"),
    };
    // Comparing whole lists checks order as well as content, so a key written in another section
    // or order fails here.
    EXPECT_EQ(linesOf(ini), expected);
    // The default output folder must exist on disk, not only be named in the file.
    EXPECT_TRUE(QFileInfo(app.settings().defaultOutputFolder()).isDir());
    // The file existed by the time the skin was read, so skin 0 is in force already.
    EXPECT_EQ(app.Form1().bsSkinData1().skinIndex(), 0);

    EXPECT_EQ(app.Form1().outputFolder().currentFolder(), app.settings().defaultOutputFolder());
    EXPECT_EQ(app.Form1().previewPane().sliderDownUp(), QStringLiteral("UP"));
    // Both dialogs have the main window as parent, and construction alone shows none of the three
    // windows.
    EXPECT_EQ(app.Form2().parentWidget(), &app.Form1());
    EXPECT_EQ(app.Form5().parentWidget(), &app.Form1());
    EXPECT_FALSE(app.Form1().isVisible());
    EXPECT_FALSE(app.Form2().isVisible());
    EXPECT_FALSE(app.Form5().isVisible());
}

TEST(StartupTest, AboutDialogShowsProductVersionAndContacts)
{
    TForm2 about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于软件"));
    EXPECT_EQ(about.productLabel->text(), QStringLiteral("Zemlo"));
    EXPECT_EQ(about.versionLabel->text(), QStringLiteral("版本:6.5.5.0"));
    EXPECT_EQ(about.websiteLabel->text(), QStringLiteral("官方网站："));
    EXPECT_EQ(about.mailLabel->text(), QStringLiteral("支持E-Mail："));
    EXPECT_TRUE(about.websiteLink->text().contains(QString::fromLatin1(HomePageUrl)));
    EXPECT_TRUE(about.mailLink->text().contains(QStringLiteral("mailto:")));
    EXPECT_FALSE(about.iconLabel->pixmap().isNull());

    about.show();
    // OK must close the dialog and leave Accepted as its result.
    about.okButton->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// The standard dialogs the program opens (file and folder choosers, message boxes) speak Chinese.
TEST(StartupTest, QtsOwnDialogsSpeakChinese)
{
    // Without the translations every later check would fail, so the test stops here with the
    // package that supplies them named.
    ASSERT_TRUE(installChineseTranslations()) << "qt6-translations-l10n missing";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QFileDialog dialog;
    // Qt's own file dialog, not the platform's, so labelText returns the labels Qt translates.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Only the English defaults are ruled out; the exact Chinese wording is not fixed.
    EXPECT_NE(dialog.labelText(QFileDialog::Accept), QStringLiteral("&Open"));
    EXPECT_NE(dialog.labelText(QFileDialog::LookIn), QStringLiteral("Look in:"));
}

TEST(ErrorHandlerTest, AnEscapingErrorIsReportedWithItsTextAndWorkGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> work;
        bool finishes;
        const char* message; // nullptr: nothing reported
    };
    const Case cases[] = {
        {"normal", [] {}, true, nullptr},
        {"std::exception", [] { throw std::runtime_error("磁盘已满"); }, false, "磁盘已满"},
        {"other", [] { throw 42; }, false, "未知错误"},
    };
    for (const Case& c : cases) {
        QStringList reported;
        // The returned flag is true only when the work returns normally; the handler receives what
        // is reported.
        const bool finished = runGuarded(c.work, [&](const QString& m) { reported << m; });
        EXPECT_EQ(finished, c.finishes) << c.name;
        // A null message means the handler must not have been called at all.
        if (c.message)
            EXPECT_EQ(reported, QStringList{QString::fromUtf8(c.message)}) << c.name;
        else
            EXPECT_TRUE(reported.isEmpty()) << c.name;
    }
}

} // namespace
} // namespace zemlo::app
