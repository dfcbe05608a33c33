// TERM, INT and HUP end the window as closing it does: a running batch stops without leaving a
// partial output, the list is saved, and the program ends by the signal it was sent. What it
// keeps for itself goes to the user's state and runtime folders, never beside the program, even
// for root in a writable folder.

#include "app/command_line.h"
#include "app/startup.h"
#include "app/termination_signals.h"
#include "list/list_store.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using zemlo::test::waitFor;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray readAll(const fs::path& path)
{
    QFile file(q(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TerminationTest, ASignalInTheMiddleOfABatchStopsItRemovesItsTemporaryFileAndSavesTheList)
{
    test::TempDir dir;
    const fs::path source = test::makeFixture("run_long_90s.mp4",
                                              "-f lavfi -i testsrc=size=640x480:rate=25:duration=90 "
                                              "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=90 "
                                              "-c:v mpeg4 -q:v 6 -c:a aac -shortest");
    StartupOptions options;
    options.settingsFile = q(dir.path() / "option.ini");
    options.homeDir = q(dir.path() / "home");
    options.reportError = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    options.folderOpener = std::make_unique<NoOpener>();
    Application windows(std::move(options));
    windows.Form1().setInformationBox([](const QString&) {});
    windows.showMainWindow();
    TerminationSignals terminations;
    ASSERT_TRUE(terminations.installed());
    QObject::connect(&terminations, &TerminationSignals::received, [&](int) { windows.endOnSignal(); });

    addFilesFromCommandLine(windows, {q(source)});
    ASSERT_TRUE(test::waitFor([&] { return !windows.Form1().fileAdder().adding(); }, 30000));
    ASSERT_EQ(windows.Form1().lvFiles->rowCount(), 1);
    const QString outputs = windows.Form1().outputFolder().currentFolder();
    windows.Form1().bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return !entries(outputs).isEmpty(); }, 20000)) << "no temporary output appeared";
    ASSERT_TRUE(windows.Form1().engine().Working());

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return !windows.Form1().engine().Working() && !windows.Form1().isVisible(); }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(entries(outputs), QStringList()) << "left in the output folder";
    const list::ListStore::Loaded saved = list::ListStore(q(dir.path() / "list.json")).load();
    ASSERT_FALSE(saved.damaged) << saved.error.toStdString();
    ASSERT_EQ(saved.jobs.size(), 1u);
    EXPECT_EQ(saved.jobs[0].source, source.string());
}

struct Started {
    pid_t pid = -1;
};

// Starts the program with exactly `env` as its environment.
Started start(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> words = args;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (std::string& entry : envCopy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    Started started;
    if (::posix_spawn(&started.pid, name.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        started.pid = -1;
    return started;
}

// The status of the child once it has ended, or nullopt after `timeoutMs`.
std::optional<int> waitForExit(pid_t pid, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        ::usleep(20000);
    } while (clock.elapsed() < timeoutMs);
    return std::nullopt;
}

// The real program, copied into a folder of its own that it may write (we are likely root), with a
// file added (which starts SDL for the preview's sound) and then sent each signal.
TEST(TerminationTest, EachSignalEndsTheProgramWithTheListSavedAndNothingBesideIt)
{
    const fs::path built = fs::path(ZEMLO_BINARY_DIR) / "zemlo";
    ASSERT_TRUE(fs::exists(built)) << built;
    const struct {
        int signalNumber;
        bool xdgFolders; // else HOME's ~/.local/state and the temporary folder's private folder
    } cases[] = {{SIGTERM, true}, {SIGINT, false}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::strsignal(c.signalNumber));
        test::TempDir dir;
        const fs::path bin = dir.path() / "bin";
        fs::create_directories(bin);
        fs::copy_file(built, bin / "zemlo");
        const fs::path clip = test::copyTo(test::standardClip(), dir.path() / "in", "clip.mp4");
        for (const char* folder : {"home", "tmp", "state", "config", "run"})
            fs::create_directories(dir.path() / folder);
        ::chmod((dir.path() / "run").c_str(), 0700);
        std::vector<std::string> env = {"HOME=" + (dir.path() / "home").string(),
                                        "TMPDIR=" + (dir.path() / "tmp").string(),
                                        "XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                        "QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy", "LANG=C.UTF-8"};
        if (const char* path = std::getenv("PATH"))
            env.push_back(std::string("PATH=") + path);
        if (c.xdgFolders) {
            env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
            env.push_back("XDG_RUNTIME_DIR=" + (dir.path() / "run").string());
        }
        const fs::path stateDir = c.xdgFolders ? dir.path() / "state/zemlo" : dir.path() / "home/.local/state/zemlo";
        const fs::path runtimeDir = c.xdgFolders ? dir.path() / "run"
                                                 : dir.path() / ("tmp/zemlo-runtime-" + std::to_string(::geteuid()));

        const Started program = start(bin / "zemlo", {clip.string()}, env);
        ASSERT_GT(program.pid, 0);
        const bool listed = waitFor([&] { return readAll(stateDir / "list.json").contains("clip.mp4"); }, 30000);
        if (!listed) {
            ::kill(program.pid, SIGKILL);
            ::waitpid(program.pid, nullptr, 0);
            FAIL() << "the list was never saved in " << stateDir;
        }
        EXPECT_EQ(entries(q(runtimeDir)).size(), 1) << entries(q(runtimeDir)).join(' ').toStdString();
        ::usleep(500000); // the preview opens the file and its sound

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(program.pid, c.signalNumber), 0);
        const std::optional<int> status = waitForExit(program.pid, 10000);
        if (!status) {
            ::kill(program.pid, SIGKILL);
            ::waitpid(program.pid, nullptr, 0);
            FAIL() << "still running 10 s after the signal";
        }
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signalNumber) << "status " << *status;
        EXPECT_TRUE(readAll(stateDir / "list.json").contains("clip.mp4"));
        EXPECT_TRUE(fs::exists(stateDir / "zemlo.log"));
        // Beside the program only option.ini, whose rule for a writable folder of its own stays.
        QStringList beside = entries(q(bin));
        beside.removeAll("zemlo");
        beside.removeAll("option.ini");
        EXPECT_EQ(beside, QStringList());
        EXPECT_EQ(entries(q(runtimeDir)), QStringList()) << "the socket was left behind";
    }
}

} // namespace
} // namespace zemlo::app
