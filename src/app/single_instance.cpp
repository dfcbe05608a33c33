/*
 * Keeps one window per user and settings folder over a Unix local socket. The running window binds
 * a raw listening socket, watches it with a QSocketNotifier, and accepts in batches in
 * acceptPending. Each same-user connection is wrapped in a QLocalSocket and kept in connections_,
 * oldest first, until answer reads its one line, replies "ok" or "bad" and emits filesArrived. A
 * newcomer calls handOver, which connects, checks the peer's user id, sends the encoded line and
 * waits for the reply. A failed accept drops the idle connections or closes the listener, and
 * retryLater accepts or binds again after RetryMs.
 */
#include "app/single_instance.h"

#include "app/hand_over_message.h"
#include "list/path_bytes.h"
#include "settings/state_location.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zemlo::app {

namespace {

constexpr int MaxMessageBytes = 4 * 1024 * 1024; // a very long list of paths, not more
constexpr int AcceptsPerWakeUp = 64;             // then the event loop serves the others
// Pause before accepting again after a failed accept, and between attempts to bind a closed
// listener again.
constexpr int RetryMs = 200;
constexpr int Backlog = 64;

// The user id at the other end of a connected local socket; -1 when it cannot be told.
long peerUid(int fd)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    // SO_PEERCRED gives the credentials of the connecting process; a bad fd or a short answer
    // yields -1, which never equals geteuid, so an unknown peer counts as another user.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return -1;
    return static_cast<long>(cred.uid);
}

bool sameUser(int fd)
{
    return peerUid(fd) == static_cast<long>(::geteuid());
}

} // namespace

QString instanceSocketPath(const QString& stateDir, const QString& runtimeDir)
{
    const QString folder = runtimeDir.isEmpty() ? settings::runtimeFolderPath() : runtimeDir;
    if (folder.isEmpty())
        return {};
    // The cleaned absolute state folder is hashed so each settings place gets its own socket; only
    // the first 12 hex digits of the SHA-1 go into the name, keeping it short for sun_path.
    const QByteArray place =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(stateDir).absoluteFilePath()).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QDir(folder).filePath(QStringLiteral("zemlo-%1.socket").arg(QString::fromLatin1(place)));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , path_(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    // Read before closeListener resets listenFd_: only the instance that bound the socket removes
    // its file.
    const bool owned = listenFd_ >= 0;
    closeListener();
    if (owned)
        ::unlink(QFile::encodeName(path_).constData());
    for (QLocalSocket* socket : connections_)
        socket->abort();
}

bool SingleInstance::handOver(const QStringList& files, int timeoutMs)
{
    if (path_.isEmpty()) {
        error_ = QStringLiteral("no private folder for the socket");
        return false;
    }
    QStringList absolute;
    for (const QString& file : files)
        absolute << list::absolutePath(file);
    const QByteArray message = encodeHandOver(absolute);

    QElapsedTimer clock;
    clock.start();
    // Time left for the next wait, never below 1 ms: with timeoutMs 3000 and 2990 ms elapsed it
    // gives 10, past the deadline 1, so no wait gets zero or a negative value, which Qt takes as
    // no limit.
    const auto left = [&] { return std::max<int>(1, timeoutMs - static_cast<int>(clock.elapsed())); };
    // A window busy turning away a crowd may drop us before reading: ask again while time is left.
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(path_);
        // A failed connect is not retried.
        if (!socket.waitForConnected(left())) {
            error_ = socket.errorString();
            return false;
        }
        // Nothing is said to a stranger: whoever else holds the socket is not our window.
        const long uid = peerUid(static_cast<int>(socket.socketDescriptor()));
        if (uid != static_cast<long>(::geteuid())) {
            error_ = QStringLiteral("%1 is answered by user %2, not by us").arg(path_).arg(uid);
            socket.abort();
            return false;
        }
        socket.write(message);
        bool written = true;
        while (socket.bytesToWrite() > 0 && written)
            written = socket.waitForBytesWritten(left());
        // Waits for the reply while the socket stays connected; if the window closed it first, the
        // outer loop tries again after a short pause.
        while (written && !socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
               clock.elapsed() < timeoutMs)
            socket.waitForReadyRead(left());
        if (socket.canReadLine())
            return socket.readLine().trimmed() == "ok";
        error_ = QStringLiteral("the window closed the connection without an answer");
        // The pause is skipped when it would outlast the deadline.
        if (clock.elapsed() + 50 < timeoutMs)
            QThread::msleep(50);
    }
    return false;
}

bool SingleInstance::bindAndListen()
{
    const QByteArray path = QFile::encodeName(path_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for a terminating zero; errno is set so listen() sees a failure
    // other than EADDRINUSE.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path)) {
        error_ = QStringLiteral("socket path unusable: %1").arg(path_);
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking, so the accept loop gets EAGAIN instead of blocking the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, Backlog) != 0) {
        // errno is saved because close may change it, and listen() reads it afterwards.
        const int saved = errno;
        error_ = QStringLiteral("%1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(saved)));
        ::close(fd);
        errno = saved;
        return false;
    }
    listenFd_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::closeListener()
{
    delete notifier_;
    notifier_ = nullptr;
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

bool SingleInstance::listen()
{
    if (listenFd_ >= 0)
        return true;
    if (bindAndListen())
        return true;
    if (errno != EADDRINUSE)
        return false;
    // Someone answers there: another window took the place first.
    QLocalSocket probe;
    probe.connectToServer(path_);
    // A connect within 500 ms means a live window holds the path; otherwise the file is taken as
    // stale, removed and bound again.
    if (probe.waitForConnected(500)) {
        error_ = QStringLiteral("another window answers on %1").arg(path_);
        return false;
    }
    // Left by a run that ended without closing it.
    ::unlink(QFile::encodeName(path_).constData());
    return bindAndListen();
}

void SingleInstance::acceptPending()
{
    // At most 64 accepts per wake-up; the listening socket stays readable, so the notifier fires
    // again for the rest.
    for (int i = 0; i < AcceptsPerWakeUp && listenFd_ >= 0; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // These concern only one pending connection; the next may still succeed.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        ++acceptFailures_;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of room: the connections that have not spoken are the likeliest cause.
            dropIdle();
        } else {
            // The listening socket itself went bad: make it again.
            closeListener();
        }
        // Either way the notifier is paused and a timer retries, so a lasting failure does not
        // spin the event loop.
        retryLater();
        return;
    }
}

void SingleInstance::retryLater()
{
    if (notifier_)
        notifier_->setEnabled(false);
    // Only one retry timer runs at a time.
    if (retryPending_)
        return;
    retryPending_ = true;
    QTimer::singleShot(RetryMs, this, [this] {
        retryPending_ = false;
        // A closed listener is bound again, removing its file first; on failure the timer is set
        // again, every RetryMs until it works.
        if (listenFd_ < 0) {
            ::unlink(QFile::encodeName(path_).constData());
            if (!bindAndListen()) {
                retryLater();
                return;
            }
        }
        notifier_->setEnabled(true);
        acceptPending();
    });
}

void SingleInstance::admit(int fd)
{
    // Other users' connections are closed before any QLocalSocket is made for them.
    if (!sameUser(fd)) {
        ::close(fd);
        return;
    }
    // At MaxConnections the oldest connection goes to make room.
    if (connections_.size() >= MaxConnections)
        drop(connections_.first());
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    connections_.append(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    // The timer's context is the socket, so it cannot fire after the socket is deleted; a socket
    // answered meanwhile is no longer in connections_, and drop ignores it.
    QTimer::singleShot(idleLimitMs_, socket, [this, socket] { drop(socket); });
    // The peer may have written before the socket was wrapped; that data raises no new readyRead.
    if (socket->bytesAvailable() > 0)
        answer(socket);
}

void SingleInstance::answer(QLocalSocket* socket)
{
    // Signals arriving for a socket already answered or dropped are ignored.
    if (!connections_.contains(socket))
        return;
    if (!socket->canReadLine()) {
        // Without a full line it waits for more, unless more than 4 MiB are already buffered, in
        // which case the connection goes.
        if (socket->bytesAvailable() > MaxMessageBytes)
            drop(socket);
        return;
    }
    QStringList files;
    const bool understood = decodeHandOver(socket->readLine(MaxMessageBytes), files);
    socket->write(understood ? "ok\n" : "bad\n");
    socket->flush();
    // Answered: no longer counted, closed once the answer is out.
    connections_.removeOne(socket);
    socket->disconnectFromServer();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Deleted once the answer is out, or now if the socket has already disconnected.
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
    if (understood)
        emit filesArrived(files);
}

void SingleInstance::drop(QLocalSocket* socket)
{
    // A socket no longer in connections_ has been answered or dropped already, which makes
    // repeated calls harmless.
    if (!connections_.removeOne(socket))
        return;
    // Removing this object's connections keeps the disconnected lambda from calling drop again
    // during abort.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::dropIdle()
{
    // A copy, because drop removes entries from connections_.
    const QList<QLocalSocket*> idle = connections_;
    for (QLocalSocket* socket : idle)
        drop(socket);
}

} // namespace zemlo::app
