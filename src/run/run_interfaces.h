#pragma once
// What the batch run needs from its surroundings, kept small so that tests can stand in for the
// parts whose real effect must not happen there (message boxes that wait for a click, powering
// the machine off, opening a file manager).

#include <QString>

namespace zemlo::run {

// The main window's command states that a run switches between.
class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual void applyStartState() = 0;
    virtual void applyStopBeginState() = 0;
    virtual void applyStopEndState() = 0;
    virtual void applyBatchCompleteState() = 0;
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
