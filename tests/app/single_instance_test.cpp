// One window per user: a second start hands its files over to the window already running.

#include "app/command_line.h"
#include "app/hand_over_message.h"
#include "app/single_instance.h"
#include "list/path_bytes.h"
#include "app/startup.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QFile>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <set>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

TEST(HandOverMessageTest, NamesKeepEveryByteAndOnlyAbsoluteOnesCount)
{
    const QStringList names = {
        "/plain/a.mp4",
        "/媒体/b 片段.avi",
        list::pathFromBytes(QByteArray("/latin1/caf\xe9.mp4")),
        list::pathFromBytes(QByteArray("/bad/\xff\xfe\xc0\xaf.mkv")),
        "/new\nline.mp4",
    };
    QStringList back;
    ASSERT_TRUE(decodeHandOver(encodeHandOver(names), back));
    EXPECT_EQ(back, names);
    EXPECT_EQ(list::pathBytes(back[3]), QByteArray("/bad/\xff\xfe\xc0\xaf.mkv"));

    const struct {
        const char* line;
        bool understood;
        QStringList files;
    } cases[] = {
        {R"(["/a/./b/../c.mp4", "relative.mp4", {"bytes": "L2EAYg=="}])", true, {"/a/c.mp4"}},
        {R"([{"bytes": "L3RtcC9jbGlw/y5tcDQ="}])", true, {list::pathFromBytes(QByteArray("/tmp/clip\xff.mp4"))}},
        {R"([{"bytes": "not base64!"}])", false, {}},
        {R"([{"name": "/a.mp4"}])", false, {}},
        {R"([1])", false, {}},
        {R"({"files": []})", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        QStringList files;
        EXPECT_EQ(decodeHandOver(c.line, files), c.understood) << c.line;
        EXPECT_EQ(files, c.files) << c.line;
    }
}

namespace {

constexpr uid_t OtherUser = 4242; // no account needed: the kernel knows users by number

// Runs `body` in a child process as OtherUser; the child's exit status.
template <typename Body>
pid_t forkAsOtherUser(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(OtherUser, OtherUser, OtherUser) != 0 ||
            ::setresuid(OtherUser, OtherUser, OtherUser) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    return child;
}

int exitStatusOf(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), std::min(sizeof(address.sun_path) - 1, size_t(bytes.size())));
    return address;
}

} // namespace

// A second user who holds the socket learns nothing, and one who reaches our window's socket is
// turned away; either way the newcomer opens its own window.
TEST(SingleInstanceTest, ASecondUsersSocketGetsNothingAndGivesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const QString theirs = q(dir.path() / "theirs.socket");

    // Their listener counts what it is sent and reports it on its exit status.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const sockaddr_un theirAddress = addressOf(theirs);
    const pid_t listener = forkAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&theirAddress), sizeof(theirAddress)) != 0 ||
            ::listen(fd, 4) != 0)
            return 101;
        ::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0)
            return 102;
        char buffer[4096];
        ::alarm(10);
        const ssize_t n = ::read(peer, buffer, sizeof(buffer)); // ends when the newcomer hangs up
        return n == 0 ? 0 : 103;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    SingleInstance newcomer(theirs);
    EXPECT_FALSE(newcomer.handOver({"/home/me/secret.mp4"}, 3000));
    EXPECT_TRUE(newcomer.errorString().contains("4242")) << newcomer.errorString().toStdString();
    EXPECT_EQ(exitStatusOf(listener), 0) << "their listener was sent something";

    // Our window, its socket reachable by them (as a careless folder would leave it): their message
    // is not taken.
    const QString ours = q(dir.path() / "ours.socket");
    SingleInstance running(ours);
    ASSERT_TRUE(running.listen()) << running.errorString().toStdString();
    ::chmod(QFile::encodeName(ours).constData(), 0777);
    int arrived = 0;
    QObject::connect(&running, &SingleInstance::filesArrived, [&](const QStringList&) { ++arrived; });
    const sockaddr_un ourAddress = addressOf(ours);
    const QByteArray message = encodeHandOver({"/x.mp4"});
    const pid_t client = forkAsOtherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&ourAddress), sizeof(ourAddress)) != 0)
            return 104;
        // Turned away before or after it speaks: either way no answer.
        ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        char answer[16];
        ::alarm(10);
        return ::read(fd, answer, sizeof(answer)) <= 0 ? 0 : 105; // closed without an answer
    });
    auto status = std::async(std::launch::async, [&] { return exitStatusOf(client); });
    ASSERT_TRUE(waitFor([&] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_EQ(status.get(), 0);
    EXPECT_EQ(arrived, 0);
    // Ours still gets through.
    EXPECT_TRUE(handOverFromAnotherThread(ours, {"/y.mp4"}));
    EXPECT_TRUE(waitFor([&] { return arrived == 1; }, 5000));
}

namespace {

class FdLimit {
public:
    FdLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    ~FdLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool setSoft(rlim_t soft)
    {
        rlimit limit = saved_;
        limit.rlim_cur = std::min(soft, saved_.rlim_max);
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur == soft;
    }

private:
    rlimit saved_{};
};

// The soft limit below which exactly `free` descriptor numbers are unused.
rlim_t limitLeaving(int free)
{
    std::set<int> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        open.insert(std::stoi(entry.path().filename().string()));
    int unused = 0;
    rlim_t limit = 0;
    for (;; ++limit) {
        if (!open.count(static_cast<int>(limit)) && ++unused > free)
            return limit;
    }
}

// Connects `count` sockets that then say nothing; those refused at once (a full backlog) are closed.
std::vector<int> idleClients(const QString& path, int count)
{
    const sockaddr_un address = addressOf(path);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            fds.push_back(fd);
        } else {
            ::close(fd);
        }
        if (i % 32 == 0)
            QCoreApplication::processEvents();
    }
    return fds;
}

} // namespace

// A crowd of connections that never speak, as many as a process may hold: each is dropped after
// the idle limit, at most MaxConnections are held at once, and a real newcomer still gets through.
TEST(SingleInstanceTest, IdleClientsCannotTakeTheHandOverAway)
{
    test::TempDir dir;
    const QString socket = q(dir.path() / "w.socket");
    SingleInstance running(socket);
    running.setIdleLimitMs(1000);
    ASSERT_TRUE(running.listen()) << running.errorString().toStdString();
    QList<QStringList> arrived;
    QObject::connect(&running, &SingleInstance::filesArrived, [&](const QStringList& files) { arrived << files; });

    FdLimit limit;
    ASSERT_TRUE(limit.setSoft(4096)) << "cannot raise the descriptor limit for the crowd";
    int most = 0;
    std::vector<int> crowd;
    for (int round = 0; round < 11; ++round) {
        const std::vector<int> more = idleClients(socket, 100);
        crowd.insert(crowd.end(), more.begin(), more.end());
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            most = std::max(most, running.openConnections());
        }
    }
    EXPECT_GE(crowd.size(), 100u);
    EXPECT_LE(most, SingleInstance::MaxConnections);
    EXPECT_GT(most, 0);

    // The crowd still holds its ends open; the window has let go of all of them.
    EXPECT_TRUE(handOverFromAnotherThread(socket, {"/after/crowd.mp4"}));
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 1; }, 5000));
    EXPECT_EQ(arrived[0], QStringList{"/after/crowd.mp4"});
    EXPECT_TRUE(waitFor([&] { return running.openConnections() == 0; }, 3000));
    for (int fd : crowd)
        ::close(fd);

    // Out of descriptors in the middle of accepting: the window frees what it holds, keeps
    // listening, and the next newcomer is served once descriptors are there again.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t crowdProcess = ::fork();
    if (crowdProcess == 0) {
        const sockaddr_un address = addressOf(socket);
        for (int i = 0; i < 60; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd >= 0)
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        }
        ::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    {
        FdLimit tight;
        ASSERT_TRUE(tight.setSoft(limitLeaving(3)));
        ASSERT_TRUE(waitFor([&] { return running.acceptFailures() > 0; }, 5000));
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::kill(crowdProcess, SIGKILL);
    ::waitpid(crowdProcess, nullptr, 0);
    EXPECT_TRUE(running.listening());
    EXPECT_TRUE(handOverFromAnotherThread(socket, {"/after/emfile.mp4"}));
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 2; }, 5000));
    EXPECT_EQ(arrived[1], QStringList{"/after/emfile.mp4"});
}

} // namespace
} // namespace zemlo::app
