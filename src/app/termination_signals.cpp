/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal received. The handler writes the signal
 * number as one byte to a non-blocking pipe, and a QSocketNotifier on the read end emits received
 * from the event loop. Only the first live object installs the handlers; endBySignal then ends the
 * process by the signal itself.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zemlo::app {

namespace {

constexpr std::array<int, 3> HandledSignals = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so it cannot live in the object.
volatile sig_atomic_t signalPipeWriteEnd = -1;

void onSignal(int signalNumber)
{
    // write may change errno in the interrupted code, so it is put back.
    const int saved = errno;
    const int fd = signalPipeWriteEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1); // a full pipe already has one waiting
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // A second object, or a failed pipe2, leaves notifier_ null and installs no handler; the
    // destructor checks notifier_ for this.
    if (signalPipeWriteEnd >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalPipeWriteEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    for (int signalNumber : HandledSignals)
        ::signal(signalNumber, SIG_DFL);
    signalPipeWriteEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, emitting once per signal received.
    while (::read(pipe_[0], &byte, 1) == 1)
        emit received(byte);
}

void endBySignal(int signalNumber)
{
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    std::_Exit(128 + signalNumber); // the signal is blocked somehow
}

} // namespace zemlo::app
