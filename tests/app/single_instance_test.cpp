// One window per user: a second start hands its files over to the window already running.

#include "app/command_line.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QFile>
#include <QLocalServer>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using zemlo::test::waitFor;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The newcomer runs as its own process would: blocking, on a thread without an event loop, while
// this thread's loop serves the running window's side.
bool handOverFromAnotherThread(const QString& socket, const QStringList& files)
{
    auto done = std::async(std::launch::async, [&] { return SingleInstance(socket).handOver(files, 5000); });
    EXPECT_TRUE(waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    return done.get();
}

TEST(SingleInstanceTest, FilesReachTheRunningWindowAbsoluteAndInOrder)
{
    test::TempDir dir;
    const QString socket = instanceSocketPath(q(dir.path() / "state"), q(dir.path()));
    SingleInstance running(socket);
    ASSERT_TRUE(running.listen()) << running.errorString().toStdString();
    QList<QStringList> arrived;
    QObject::connect(&running, &SingleInstance::filesArrived, [&](const QStringList& files) { arrived << files; });

    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    const bool taken = handOverFromAnotherThread(socket, {"b 片段.mp4", "/媒体/a.avi", "sub/../c.mkv"});
    fs::current_path(cwd);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitFor([&] { return !arrived.isEmpty(); }, 5000));
    EXPECT_EQ(arrived[0], (QStringList{q(dir.path() / "b 片段.mp4"), "/媒体/a.avi", q(dir.path() / "c.mkv")}));

    // Without files the newcomer only asks for the window.
    ASSERT_TRUE(handOverFromAnotherThread(socket, {}));
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 2; }, 5000));
    EXPECT_TRUE(arrived[1].isEmpty());
}

TEST(SingleInstanceTest, NoWindowSocketsOfOtherPlacesAndStaleSockets)
{
    test::TempDir dir;
    const QString socket = instanceSocketPath(q(dir.path() / "state"), q(dir.path()));
    EXPECT_NE(socket, instanceSocketPath(q(dir.path() / "other"), q(dir.path())));
    EXPECT_EQ(socket, instanceSocketPath(q(dir.path() / "state/"), q(dir.path())));

    // Nobody listens: the newcomer opens its own window.
    EXPECT_FALSE(SingleInstance(socket).handOver({"/a.mp4"}, 500));

    // A socket file left by a window that was killed does not keep the next one from listening.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket);
        ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(socket));
    EXPECT_FALSE(SingleInstance(socket).handOver({"/a.mp4"}, 500));
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();

    // A second window starting at the same moment does not take the place away from the first.
    SingleInstance second(socket);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(handOverFromAnotherThread(socket, {"/x.mp4"}));
}

TEST(SingleInstanceTest, HandedOverFilesLandInTheWindowsList)
{
    test::TempDir dir;
    StartupOptions options;
    options.settingsFile = q(dir.path() / "option.ini");
    options.homeDir = q(dir.path() / "home");
    options.reportError = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    Application windows(std::move(options));
    windows.Form1().setInformationBox([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    const fs::path clip = test::copyTo(test::standardClip(), dir.path() / "in", "clip 1.mp4");

    SingleInstance running(instanceSocketPath(windows.stateDir(), q(dir.path())));
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::filesArrived,
                     [&](const QStringList& files) { acceptHandedOverFiles(windows, files); });
    ASSERT_TRUE(handOverFromAnotherThread(instanceSocketPath(windows.stateDir(), q(dir.path())), {q(clip)}));
    ASSERT_TRUE(waitFor([&] { return windows.Form1().lvFiles->rowCount() == 1; }, 10000));
    EXPECT_EQ(windows.Form1().lvFiles->text(0, 0), q(clip));
    EXPECT_TRUE(windows.Form1().isVisible());
}

} // namespace
} // namespace zemlo::app
