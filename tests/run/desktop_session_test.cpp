// What a batch tells the desktop: the sleep inhibitor while it runs, the notification at its end.

#include "run/desktop_session.h"
#include "support/qt_wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <vector>

namespace zemlo::run {
namespace {

using jobs::JobState;

// Records the calls instead of sending them; the test answers them.
struct FakeBus : DesktopBus {
    // One recorded call: which bus, the message, and the handler the test calls to play the reply.
    struct Sent {
        BusType bus;
        QDBusMessage message;
        ReplyHandler onReply;
    };
    std::vector<Sent> sent;
    // Nothing is sent; the test decides when the reply comes and what it carries.
    void call(BusType bus, const QDBusMessage& message, ReplyHandler onReply) override
    {
        sent.push_back({bus, message, std::move(onReply)});
    }
};

// A pipe whose write end stands for logind's inhibitor: the lock is gone when the read end sees
// every copy of the write end closed.
struct InhibitorPipe {
    int readEnd = -1;
    int writeEnd = -1;
    // If the pipe cannot be made, both ends stay -1, which the tests check through readEnd.
    InhibitorPipe()
    {
        int fds[2];
        if (::pipe(fds) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~InhibitorPipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }
    // Setting the end to -1 makes a second close a no-op.
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    // A zero-timeout poll. POLLHUP on the read end appears only once every copy of the write end
    // is closed.
    bool released() const
    {
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};

// Only failed jobs get a reason.
void addJob(jobs::JobList& list, const std::string& source, JobState state)
{
    jobs::Job job;
    job.source = source;
    const jobs::JobId id = list.add(job);
    list.setState(id, state, state == JobState::Failed ? "reason" : "");
}

// Jobs are added done first, then failed, then stopped, so failed names are numbered from 0 in
// order.
jobs::JobList finishedList(int done, int failed, int stopped)
{
    jobs::JobList list;
    for (int i = 0; i < done; ++i)
        addJob(list, "/v/done" + std::to_string(i) + ".mp4", JobState::Done);
    for (int i = 0; i < failed; ++i)
        addJob(list, "/v/失败" + std::to_string(i) + ".avi", JobState::Failed);
    for (int i = 0; i < stopped; ++i)
        addJob(list, "/v/stopped" + std::to_string(i) + ".mp4", JobState::Stopped);
    return list;
}

} // namespace

TEST(DesktopSessionTest, TheInhibitorIsHeldWhileTheBatchRunsAndLetGoWhenItEnds)
{
    FakeBus bus;
    QStringList log;
    DesktopSession session(bus, [&](const QString& line) { log << line; });
    InhibitorPipe pipe;
    ASSERT_GE(pipe.readEnd, 0);

    session.batchStarted();
    session.batchStarted(); // the same batch: no second lock
    // Two starts in a row send one Inhibit call.
    ASSERT_EQ(bus.sent.size(), 1u);
    const QDBusMessage& call = bus.sent[0].message;
    EXPECT_EQ(bus.sent[0].bus, BusType::System);
    EXPECT_EQ(call.service(), "org.freedesktop.login1");
    EXPECT_EQ(call.path(), "/org/freedesktop/login1");
    EXPECT_EQ(call.interface(), "org.freedesktop.login1.Manager");
    EXPECT_EQ(call.member(), "Inhibit");
    ASSERT_EQ(call.arguments().size(), 4);
    // The arguments are logind's what, who, why and mode: block sleep and idle while the lock is
    // held.
    EXPECT_EQ(call.arguments()[0].toString(), "sleep:idle");
    EXPECT_EQ(call.arguments()[1].toString(), "Zemlo");
    EXPECT_FALSE(call.arguments()[2].toString().isEmpty());
    EXPECT_EQ(call.arguments()[3].toString(), "block");

    // QDBusUnixFileDescriptor duplicates the descriptor it wraps, so the session receives its own
    // copy of the write end.
    bus.sent[0].onReply(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pipe.writeEnd))));
    pipe.closeWriteEnd(); // the session holds its own copy now
    EXPECT_TRUE(session.holdsInhibitor());
    EXPECT_FALSE(pipe.released());

    const jobs::JobList list = finishedList(1, 0, 0);
    session.batchEnded(list);
    EXPECT_FALSE(session.holdsInhibitor());
    // Ending the batch closes the session's copy, the last one left, so the read end sees the
    // hang-up.
    EXPECT_TRUE(pipe.released());
    EXPECT_TRUE(log.isEmpty());

    // The next batch asks again.
    session.batchStarted();
    // The first lock is gone, so a new start calls Inhibit again instead of counting as a repeat.
    EXPECT_EQ(bus.sent.back().message.member(), "Inhibit");
}

TEST(DesktopSessionTest, ALockGrantedAfterTheBatchEndedIsLetGoAtOnce)
{
    FakeBus bus;
    InhibitorPipe pipe;
    std::optional<DesktopSession> session(std::in_place, bus, DesktopSession::Log());
    session->batchStarted();
    // The Inhibit reply is still pending when the batch ends.
    session->batchEnded(finishedList(0, 0, 1)); // stopped before logind answered
    bus.sent[0].onReply(bus.sent[0].message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pipe.writeEnd))));
    pipe.closeWriteEnd();
    EXPECT_FALSE(session->holdsInhibitor());
    // The descriptor that arrives after the end is closed at once instead of being held.
    EXPECT_TRUE(pipe.released());

    // A reply that comes after the session went reaches nothing.
    session->batchStarted();
    // The session is destroyed while its last Inhibit call still waits for an answer.
    session.reset();
    InhibitorPipe late;
    bus.sent.back().onReply(bus.sent.back().message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(late.writeEnd))));
    late.closeWriteEnd();
    // The reply handler neither reaches the destroyed session nor keeps the descriptor, so the
    // lock is released.
    EXPECT_TRUE(late.released());
}

TEST(DesktopSessionTest, TheNotificationCountsTheRowsOfABatchThatCameToItsEnd)
{
    // Seven failures list the first five names joined by 、 and then ……. With no failures the body
    // is empty. Any stopped job, or no jobs at all, means no Notify is sent.
    const struct {
        int done, failed, stopped;
        const char* summary; // null: no notification
        const char* body;
    } cases[] = {
        {9, 1, 0, "转换完成：9 个成功，1 个失败", "失败的文件：失败0.avi"},
        {3, 0, 0, "转换完成：3 个成功，0 个失败", ""},
        {0, 2, 0, "转换完成：0 个成功，2 个失败", "失败的文件：失败0.avi、失败1.avi"},
        {0, 7, 0, "转换完成：0 个成功，7 个失败", "失败的文件：失败0.avi、失败1.avi、失败2.avi、失败3.avi、失败4.avi、……"},
        {2, 1, 3, nullptr, nullptr}, // broken off by the user, who is at the machine
        {0, 0, 0, nullptr, nullptr}, // nothing converted (the engine could not start)
    };
    for (const auto& c : cases) {
        FakeBus bus;
        DesktopSession session(bus, {});
        session.batchStarted();
        session.batchEnded(finishedList(c.done, c.failed, c.stopped));
        // The second end of the same batch must not send a second notification.
        session.batchEnded(finishedList(c.done, c.failed, c.stopped)); // the stop's end after the batch's
        const std::string what = std::to_string(c.done) + "/" + std::to_string(c.failed) + "/" + std::to_string(c.stopped);
        if (!c.summary) {
            // Only the Inhibit call was sent.
            EXPECT_EQ(bus.sent.size(), 1u) << what;
            continue;
        }
        ASSERT_EQ(bus.sent.size(), 2u) << what;
        const FakeBus::Sent& sent = bus.sent[1];
        EXPECT_EQ(sent.bus, BusType::Session);
        EXPECT_EQ(sent.message.service(), "org.freedesktop.Notifications");
        EXPECT_EQ(sent.message.path(), "/org/freedesktop/Notifications");
        EXPECT_EQ(sent.message.interface(), "org.freedesktop.Notifications");
        EXPECT_EQ(sent.message.member(), "Notify");
        const QList<QVariant> args = sent.message.arguments();
        ASSERT_EQ(args.size(), 8) << what;
        // Notify takes its arguments in the notification spec's order, so summary is index 3 and
        // body index 4.
        EXPECT_EQ(args[3].toString(), QString::fromUtf8(c.summary)) << what;
        EXPECT_EQ(args[4].toString(), QString::fromUtf8(c.body)) << what;
    }
}

TEST(DesktopSessionTest, WithoutBusesTheBatchGoesOnAndTheLogSaysSoOncePerService)
{
    // The real bus object over connections that are not there.
    QtDesktopBus bus(QDBusConnection(QStringLiteral("zemlo-no-such-session")),
                     QDBusConnection(QStringLiteral("zemlo-no-such-system")));
    // Neither named connection was ever opened, so every call fails.
    QStringList log;
    DesktopSession session(bus, [&](const QString& line) { log << line; });
    for (int batch = 0; batch < 2; ++batch) {
        session.batchStarted();
        session.batchEnded(finishedList(1, 1, 0));
    }
    EXPECT_FALSE(session.holdsInhibitor());
    // Two batches fail both calls, yet there is one log line per service, so each failure is
    // reported only once.
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("转换期间无法阻止电脑休眠："))) << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("无法显示桌面通知："))) << log[1].toStdString();
}

// ---- one real round trip over a private bus ---------------------------------------------------

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received;
public slots:
    // The signature matches the spec's Notify, so the exported slot answers the client's call; it
    // returns a notification id as Notify must.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        // Every argument is stored as text in call order, so the test compares one flat list.
        received << appName << QString::number(replacesId) << icon << summary << body
                 << QString::number(actions.size()) << QString::number(hints.size()) << QString::number(timeout);
        return 7;
    }
};

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    int writeEnd = -1;
    QStringList asked;
public slots:
    // Answers with the test pipe's write end, which the bus carries to the caller as a descriptor.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        asked << what << who << why << mode;
        return QDBusUnixFileDescriptor(writeEnd);
    }
};

class PrivateBus {
public:
    PrivateBus()
    {
        // Without dbus-daemon the address stays empty and the round-trip test is skipped.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        // --print-address makes the daemon write its address as the first line on stdout, which is
        // read once output is ready.
        daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return;
        address = QString::fromLatin1(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Both named connections are dropped before the daemon is stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("zemlo-test-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("zemlo-test-client"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }
    QString address;

private:
    QProcess daemon_;
};

TEST(DesktopSessionTest, RoundTripOverARealBus)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // One connection owns the fake services and the other calls them, as a separate client would.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, QStringLiteral("zemlo-test-service"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("zemlo-test-client"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(client.isConnected());

    FakeNotifications notifications;
    FakeLogind logind;
    InhibitorPipe pipe;
    logind.writeEnd = pipe.writeEnd;
    // ExportAllSlots exposes Notify and Inhibit as bus methods at these paths.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    QStringList log;
    // The single client connection stands in for both the session bus and the system bus.
    QtDesktopBus desktopBus(client, client);
    DesktopSession session(desktopBus, [&](const QString& line) { log << line; });
    session.batchStarted();
    // The reply arrives through the event loop, so holdsInhibitor is polled.
    ASSERT_TRUE(test::waitFor([&] { return session.holdsInhibitor(); }, 5000)) << log.join('\n').toStdString();
    EXPECT_EQ(logind.asked.value(0), "sleep:idle");
    EXPECT_EQ(logind.asked.value(3), "block");
    pipe.closeWriteEnd(); // only the session's copy, passed over the bus, keeps the lock now
    EXPECT_FALSE(pipe.released());

    session.batchEnded(finishedList(9, 1, 0));
    // The reply that carried the descriptor may hold a copy until its watcher is gone.
    EXPECT_TRUE(test::waitFor([&] { return pipe.released(); }, 2000));
    ASSERT_TRUE(test::waitFor([&] { return !notifications.received.isEmpty(); }, 5000)) << log.join('\n').toStdString();
    // Summary and body follow the case traced above. The other fields are app name Zemlo, no
    // replaced id, no icon, actions or hints, and timeout -1.
    EXPECT_EQ(notifications.received,
              QStringList({"Zemlo", "0", "", "转换完成：9 个成功，1 个失败", "失败的文件：失败0.avi", "0", "0", "-1"}));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

} // namespace zemlo::run

#include "desktop_session_test.moc"
