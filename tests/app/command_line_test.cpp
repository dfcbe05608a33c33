// zemlo's command line: the words it takes, the files it adds, and the self-check a package test
// runs against an installed copy.

#include "app/command_line.h"
#include "app/startup.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using Action = CommandLine::Action;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

StartupOptions quietStartup(const test::TempDir& dir)
{
    StartupOptions options;
    options.settingsFile = q(dir.path() / "option.ini");
    options.homeDir = q(dir.path() / "home");
    options.reportError = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    options.folderOpener = std::make_unique<NoOpener>();
    return options;
}

TEST(CommandLineTest, ReadsFilesAndTheStandAloneOptions)
{
    struct Case {
        QStringList words;
        Action action;
        QStringList files;
    };
    const Case cases[] = {
        {{}, Action::Run, {}},
        {{"a.mp4", "b c.avi"}, Action::Run, {"a.mp4", "b c.avi"}},
        {{"--", "-h", "--version"}, Action::Run, {"-h", "--version"}},
        {{"-"}, Action::Run, {"-"}},
        {{"--help"}, Action::Help, {}},
        {{"-h"}, Action::Help, {}},
        {{"--version"}, Action::Version, {}},
        {{"--self-check"}, Action::SelfCheck, {}},
        {{"--bogus"}, Action::Invalid, {}},
        {{"-x", "a.mp4"}, Action::Invalid, {}},
        {{"--version", "--help"}, Action::Invalid, {}},
        {{"a.mp4", "--self-check"}, Action::Invalid, {}},
        {{"--self-check", "a.mp4"}, Action::Invalid, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const CommandLine line = parseCommandLine(c.words);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.error.isEmpty(), c.action != Action::Invalid) << line.error.toStdString();
    }
}

// A desktop's "open with" hands over the files: they land in the list in the order given,
// unreadable ones left out, relative paths made absolute.
TEST(CommandLineTest, FilesGivenAreAddedInTheirOrder)
{
    test::TempDir dir;
    const fs::path in = dir.path() / "in";
    const fs::path a = test::copyTo(test::standardClip(), in, "a.mp4");
    const fs::path b = test::copyTo(test::audioClip(), in, "b.mp3");
    const fs::path bad = in / "bad.avi";
    {
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a video", f);
        std::fclose(f);
    }
    const fs::path cwd = fs::current_path();
    fs::current_path(in);
    Application windows(quietStartup(dir));
    QStringList boxes;
    windows.Form1().setInformationBox([&](const QString& text) { boxes << text; });
    addFilesFromCommandLine(windows, {"b.mp3", q(bad), q(a)});
    ASSERT_TRUE(test::waitFor([&] { return !windows.Form1().fileAdder().adding(); }, 30000));
    fs::current_path(cwd);

    list::FileListView& rows = *windows.Form1().lvFiles;
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.text(0, 0), q(b));
    EXPECT_EQ(rows.text(1, 0), q(a));
    // The file that could not be added is named, once.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("bad.avi"))) << boxes[0].toStdString();
}

// From the build folder the self-check finds the build's copy of the data and every skin.
TEST(CommandLineTest, SelfCheckFindsTheSoundAndTheSkins)
{
    test::TempDir dir;
    Application windows(quietStartup(dir));
    QString text;
    QTextStream out(&text);
    EXPECT_TRUE(runSelfCheck(windows, out)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("MISSING"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(ZEMLO_BINARY_DIR "/data/zemlo/sounds/ring001.wav"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("skins: 8: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(q(dir.path() / "option.ini"))) << text.toStdString();
}

} // namespace
} // namespace zemlo::app
