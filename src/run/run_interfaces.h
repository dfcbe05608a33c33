#pragma once
// What the batch run needs from its surroundings, kept small so that tests can stand in for the
// parts whose real effect must not happen there (message boxes that wait for a click, powering
// the machine off, opening a file manager).

#include <QString>

namespace zemlo::run {

// Where a batch stands, for the window's title and status line.
struct BatchFigures {
    bool running = false;     // false: the batch has ended (the counts say how)
    int total = 0;            // files in the batch
    int finished = 0;         // done, failed, stopped or skipped
    int succeeded = 0;
    int failed = 0;
    int percent = 0;          // of the batch's media time converted
    double secondsLeft = -1;  // steadied; -1 not known yet
};

// The main window's command states that a run switches between, and its progress display.
class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual void applyStartState() = 0;
    virtual void applyStopBeginState() = 0;
    virtual void applyStopEndState() = 0;
    virtual void applyBatchCompleteState() = 0;
    virtual void showBatchFigures(const BatchFigures&) {}
    // A line for the log pane ("查看日志").
    virtual void logLine(const QString&) {}
};

// A warning the user must read: a failed conversion or a refused start. It must not block the
// caller, since conversions go on while it is shown.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void showWarning(const QString& text) = 0;
};

// The actions offered for the end of a batch.
class AfterDoneActions {
public:
    virtual ~AfterDoneActions() = default;
    virtual void openOutputFolder() = 0;
    virtual void powerOff() = 0;
    virtual void playCompletionSound() = 0;
};

} // namespace zemlo::run
