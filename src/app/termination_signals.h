#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `systemctl stop`, Ctrl+C in the terminal) brought to the
// UI thread as a Qt signal, so the window can end a batch the way closing it does. The handler
// only writes the signal's number to a pipe; a socket notifier reads it on the UI thread.
//
// One object at a time: the handler has only a process-wide place to find its pipe.

#include <QObject>

class QSocketNotifier;

namespace zemlo::app {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // puts the default handlers back

    bool installed() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

// Ends the process the way the signal would have, now that it has been handled: the default
// action, so the parent sees which signal ended it.
[[noreturn]] void endBySignal(int signalNumber);

} // namespace zemlo::app
