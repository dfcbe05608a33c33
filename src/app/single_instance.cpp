#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <unistd.h>

namespace zemlo::app {

namespace {

constexpr int MaxMessageBytes = 4 * 1024 * 1024; // a very long list of paths, not more

QByteArray encodeFiles(const QStringList& files)
{
    QJsonArray list;
    for (const QString& file : files)
        list.append(file);
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

// The files of one message; false when it is not a list of texts.
bool decodeFiles(const QByteArray& line, QStringList& files)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
    if (!doc.isArray())
        return false;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString())
            return false;
        const QString file = v.toString();
        // Only absolute paths: the newcomer's working folder means nothing here.
        if (QFileInfo(file).isAbsolute())
            files << QDir::cleanPath(file);
    }
    return true;
}

} // namespace

QString instanceSocketPath(const QString& stateDir, const QString& runtimeDir)
{
    QString folder = runtimeDir;
    if (folder.isEmpty())
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    const QByteArray place =
        QCryptographicHash::hash(QDir::cleanPath(QFileInfo(stateDir).absoluteFilePath()).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QDir(folder).filePath(QStringLiteral("zemlo-%1-%2.socket").arg(::getuid()).arg(QString::fromLatin1(place)));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , path_(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QStringList& files, int timeoutMs)
{
    QStringList absolute;
    for (const QString& file : files)
        absolute << QFileInfo(file).absoluteFilePath();
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encodeFiles(absolute));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen()
{
    if (server_)
        return true;
    auto* server = new QLocalServer(this);
    // No socket options: with them Qt would bind elsewhere and rename over an existing socket,
    // taking it from a window that answers there. Without, the bind fails on any existing file.
    // Connecting needs write access, which the umask keeps from other users.
    if (!server->listen(path_)) {
        // Someone answers there: another window took the place first.
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(500)) {
            error_ = QStringLiteral("another window answers on %1").arg(path_);
            delete server;
            return false;
        }
        // Left by a run that ended without closing it.
        QLocalServer::removeServer(path_);
        if (!server->listen(path_)) {
            error_ = server->errorString();
            delete server;
            return false;
        }
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket)
                return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxMessageBytes)
                    socket->abort();
                return;
            }
            QStringList files;
            const bool understood = decodeFiles(socket->readLine(MaxMessageBytes), files);
            socket->write(understood ? "ok\n" : "bad\n");
            socket->flush();
            socket->disconnectFromServer();
            if (understood)
                emit filesArrived(files);
        });
    }
}

} // namespace zemlo::app
