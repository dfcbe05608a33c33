#pragma once
// One window per user and settings place. A second `zemlo` hands its files to the window already
// running (or, without files, asks it to come to the front) and exits.
//
// The two talk over a local socket in a folder only this user can reach (settings/state_location.h):
// the newcomer checks that the peer runs as the same user before it sends anything, then sends one
// line (app/hand_over_message.h) and waits for the running window's "ok".
//
// The window's side must survive whatever else connects: a connection that has not sent its line
// within idleLimitMs() is dropped, at most MaxConnections are kept (the oldest goes first), peers
// of other users are turned away, and an accept that fails (out of descriptors, say) frees the
// idle connections and tries again later instead of ending the listening.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalSocket;
class QSocketNotifier;

namespace zemlo::app {

// The socket for the settings kept in `stateDir`, in `runtimeDir`; an empty runtimeDir means the
// user's private runtime folder. Empty when there is no private folder to put it in.
QString instanceSocketPath(const QString& stateDir, const QString& runtimeDir = QString());

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;
    static constexpr int DefaultIdleLimitMs = 3000;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Gives the files (made absolute here) to the running window. True when it took them; false
    // when no window of this user answers within `timeoutMs` (errorString() says why).
    bool handOver(const QStringList& files, int timeoutMs = 3000);

    // Starts answering newcomers. A socket left by a run that crashed is replaced. False when
    // another window answers on it meanwhile or it cannot be made.
    bool listen();
    QString errorString() const { return error_; }

    void setIdleLimitMs(int ms) { idleLimitMs_ = ms; }
    int idleLimitMs() const { return idleLimitMs_; }
    // For tests: connections open now, and accepts that failed so far.
    int openConnections() const { return static_cast<int>(connections_.size()); }
    int acceptFailures() const { return acceptFailures_; }
    bool listening() const { return listenFd_ >= 0; }

signals:
    // A newcomer's files, absolute; empty when it only wants the window shown.
    void filesArrived(const QStringList& files);

private:
    bool bindAndListen();
    void closeListener();
    void acceptPending();
    void admit(int fd);
    void answer(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void dropIdle();
    void retryLater();

    QString path_;
    int listenFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QList<QLocalSocket*> connections_; // oldest first
    int idleLimitMs_ = DefaultIdleLimitMs;
    int acceptFailures_ = 0;
    bool retryPending_ = false;
    QString error_;
};

} // namespace zemlo::app
