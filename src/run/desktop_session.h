#pragma once
// What a batch tells the desktop: while it runs, logind is asked to keep the computer from
// sleeping (an inhibitor lock held as a file descriptor); when it ends, a desktop notification
// says how it went. Both are courtesies: without a session bus, a notification service or logind
// the batch runs the same, and the log says so once.
//
// Threading: the UI thread.

#include "jobs/job_list.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zemlo::run {

enum class BusType { Session, System };

// The D-Bus calls, kept behind an interface so tests can see what would be sent without a bus.
class DesktopBus {
public:
    using ReplyHandler = std::function<void(const QDBusMessage& reply)>;
    virtual ~DesktopBus() = default;
    // Sends a method call and does not wait. `onReply` gets the reply or an error message,
    // including when the bus is not there (then possibly before call returns).
    virtual void call(BusType bus, const QDBusMessage& message, ReplyHandler onReply) = 0;
};

class QtDesktopBus final : public QObject, public DesktopBus {
    Q_OBJECT
public:
    QtDesktopBus(); // the user's session bus and the system bus, connected on first use
    QtDesktopBus(const QDBusConnection& session, const QDBusConnection& system);
    void call(BusType bus, const QDBusMessage& message, ReplyHandler onReply) override;

private:
    QDBusConnection connection(BusType bus);
    std::optional<QDBusConnection> session_;
    std::optional<QDBusConnection> system_;
};

// The counts a finished batch reports.
struct BatchOutcome {
    int done = 0;
    int failed = 0;
    int stopped = 0;
    QStringList failedFiles; // file names, list order
};
BatchOutcome batchOutcome(const jobs::JobList& jobs);

class DesktopSession {
public:
    using Log = std::function<void(const QString& line)>;
    DesktopSession(DesktopBus& bus, Log log);
    ~DesktopSession(); // lets go of the inhibitor

    // A batch started: take the inhibitor lock (again a no-op while one batch runs).
    void batchStarted();
    // The batch ended, stopped or could not start: let the lock go and, when the batch came to its
    // own end, show the notification. Nothing when no batch runs.
    void batchEnded(const jobs::JobList& jobs);

    bool holdsInhibitor() const { return inhibitor_.isValid(); }

    static QDBusMessage inhibitRequest();
    // Null when there is nothing to tell: nothing converted, or the user broke the batch off
    // (then they are at the machine and saw it).
    static std::optional<QDBusMessage> notificationRequest(const BatchOutcome& outcome);

private:
    void logOnce(bool& said, const QString& line);

    DesktopBus& bus_;
    Log log_;
    QDBusUnixFileDescriptor inhibitor_;
    bool running_ = false;
    unsigned batch_ = 0; // which batch a late inhibitor reply belongs to
    bool saidInhibit_ = false;
    bool saidNotify_ = false;
    std::shared_ptr<DesktopSession*> self_; // replies that come after the session went find null
};

} // namespace zemlo::run
