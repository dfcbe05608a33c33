#pragma once
// One window per user and settings place. A second `zemlo` hands its files to the window already
// running (or, without files, asks it to come to the front) and exits.
//
// The two talk over a local socket under the user's runtime folder: the newcomer sends one line,
// a JSON array of absolute paths, and waits for the running window's "ok".

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace zemlo::app {

// The socket for the settings kept in `stateDir`; `runtimeDir` empty: $XDG_RUNTIME_DIR, or the
// temporary folder when that is unset.
QString instanceSocketPath(const QString& stateDir, const QString& runtimeDir = QString());

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Gives the files (made absolute here) to the running window. True when it took them; false
    // when no window answers within `timeoutMs`.
    bool handOver(const QStringList& files, int timeoutMs = 3000);

    // Starts answering newcomers. A socket left by a run that crashed is replaced. False when
    // another window answers on it meanwhile or it cannot be made.
    bool listen();
    QString errorString() const { return error_; }

signals:
    // A newcomer's files, absolute; empty when it only wants the window shown.
    void filesArrived(const QStringList& files);

private:
    void serve();

    QString path_;
    QLocalServer* server_ = nullptr;
    QString error_;
};

} // namespace zemlo::app
