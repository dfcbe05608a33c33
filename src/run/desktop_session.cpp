/*
 * Sends the batch's D-Bus calls without waiting and handles their replies in callbacks.
 * QtDesktopBus opens the session and system connections on first use and hands each reply to its
 * handler; when a bus is missing, it hands over an error reply at once. DesktopSession takes a
 * logind sleep/idle block lock when a batch starts and drops it when the batch ends, then may send
 * a notification built from the job counts of batchOutcome. Reply callbacks capture the shared
 * self_ cell rather than this, and batch_ ties a late inhibitor reply to its batch. Each kind of
 * failure is logged only once.
 */
#include "run/desktop_session.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QVariantMap>

namespace zemlo::run {

namespace {

constexpr int ReplyTimeoutMs = 10000;
constexpr int NotifiedFailuresMax = 5;

// An error reply gives its message, or its name when the message is empty; any other reply type
// reaching this point is reported as unexpected.
QString replyError(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return QStringLiteral("unexpected reply");
}

} // namespace

QtDesktopBus::QtDesktopBus() = default;

QtDesktopBus::QtDesktopBus(const QDBusConnection& session, const QDBusConnection& system)
    : session_(session)
    , system_(system)
{
}

QDBusConnection QtDesktopBus::connection(BusType bus)
{
    if (bus == BusType::Session) {
        // An empty optional means this bus has not been asked for yet, so the default constructor
        // contacts no bus until a call needs it.
        if (!session_)
            session_ = QDBusConnection::sessionBus();
        return *session_;
    }
    if (!system_)
        system_ = QDBusConnection::systemBus();
    return *system_;
}

void QtDesktopBus::call(BusType bus, const QDBusMessage& message, ReplyHandler onReply)
{
    QDBusConnection connection = this->connection(bus);
    // Without a connection the handler runs before call returns, with a Disconnected error such as
    // "no system bus (reason)".
    if (!connection.isConnected()) {
        const QString which = bus == BusType::Session ? QStringLiteral("session") : QStringLiteral("system");
        const QString why = connection.lastError().message();
        onReply(QDBusMessage::createError(QDBusError::Disconnected,
                                          QStringLiteral("no %1 bus%2").arg(which, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))));
        return;
    }
    // The watcher is this object's child: a reply after the bus object went reaches no one.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, ReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply = std::move(onReply)] {
        onReply(watcher->reply());
        watcher->deleteLater();
    });
}

BatchOutcome batchOutcome(const jobs::JobList& jobs)
{
    BatchOutcome outcome;
    for (const jobs::Job& job : jobs.jobs()) {
        switch (job.state) {
        case jobs::JobState::Done: ++outcome.done; break;
        case jobs::JobState::Failed:
            ++outcome.failed;
            outcome.failedFiles << QFileInfo(QString::fromStdString(job.source)).fileName();
            break;
        case jobs::JobState::Stopped:
        // Skipped jobs count as stopped, so they too keep the notification from being sent.
        case jobs::JobState::Skipped: ++outcome.stopped; break;
        default: break;
        }
    }
    return outcome;
}

DesktopSession::DesktopSession(DesktopBus& bus, Log log)
    : bus_(bus)
    , log_(std::move(log))
    , self_(std::make_shared<DesktopSession*>(this))
{
}

// Clearing the shared cell tells every pending callback, each holding its own copy of the pointer,
// that the session is gone.
DesktopSession::~DesktopSession()
{
    *self_ = nullptr;
}

QDBusMessage DesktopSession::inhibitRequest()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // what, who, why, mode: a block lock, held until its descriptor is closed.
    call << QStringLiteral("sleep:idle") << QStringLiteral("Zemlo") << QStringLiteral("正在转换文件")
         << QStringLiteral("block");
    return call;
}

std::optional<QDBusMessage> DesktopSession::notificationRequest(const BatchOutcome& outcome)
{
    if (outcome.stopped > 0 || outcome.done + outcome.failed == 0)
        return std::nullopt;
    const QString summary = QStringLiteral("转换完成：%1 个成功，%2 个失败").arg(outcome.done).arg(outcome.failed);
    QString body;
    if (!outcome.failedFiles.isEmpty()) {
        // Failed names are capped: with 7 failures the body lists the first 5, then an ellipsis.
        QStringList names = outcome.failedFiles.mid(0, NotifiedFailuresMax);
        if (outcome.failedFiles.size() > NotifiedFailuresMax)
            names << QStringLiteral("……");
        body = QStringLiteral("失败的文件：") + names.join(QStringLiteral("、"));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (server's default)
    call << QStringLiteral("Zemlo") << 0u << QString() << summary << body << QStringList() << QVariantMap()
         << qint32(-1);
    return call;
}

void DesktopSession::logOnce(bool& said, const QString& line)
{
    if (said)
        return;
    said = true;
    if (log_)
        log_(line);
}

void DesktopSession::batchStarted()
{
    // A second start while a batch runs sends no second Inhibit request.
    if (running_)
        return;
    running_ = true;
    // The counter marks this batch: a reply that arrives after batchEnded and a new batchStarted
    // carries an older number and is dropped.
    const unsigned batch = ++batch_;
    bus_.call(BusType::System, inhibitRequest(), [self = self_, batch](const QDBusMessage& reply) {
        DesktopSession* session = *self;
        if (!session)
            return;
        const QList<QVariant> args = reply.arguments();
        // The lock is the file descriptor in the reply's first argument; any other reply counts as
        // a failure.
        const QDBusUnixFileDescriptor fd = reply.type() == QDBusMessage::ReplyMessage && !args.isEmpty()
                                               ? args.first().value<QDBusUnixFileDescriptor>()
                                               : QDBusUnixFileDescriptor();
        if (!fd.isValid()) {
            session->logOnce(session->saidInhibit_,
                             QStringLiteral("转换期间无法阻止电脑休眠：%1").arg(replyError(reply)));
            return;
        }
        // A reply for a batch that already ended is let go of here, with `fd`.
        if (session->running_ && batch == session->batch_)
            session->inhibitor_ = fd;
    });
}

void DesktopSession::batchEnded(const jobs::JobList& jobs)
{
    if (!running_)
        return;
    running_ = false;
    // If the reply has not arrived yet, its callback later finds running_ false or a newer batch
    // number and does not store the descriptor.
    inhibitor_ = QDBusUnixFileDescriptor(); // closing our copy ends the lock
    const std::optional<QDBusMessage> notification = notificationRequest(batchOutcome(jobs));
    if (!notification)
        return;
    bus_.call(BusType::Session, *notification, [self = self_](const QDBusMessage& reply) {
        DesktopSession* session = *self;
        if (!session || reply.type() == QDBusMessage::ReplyMessage)
            return;
        session->logOnce(session->saidNotify_, QStringLiteral("无法显示桌面通知：%1").arg(replyError(reply)));
    });
}

} // namespace zemlo::run
