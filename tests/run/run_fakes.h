/*
 * Test doubles for the run's window, its warning sink and its after-done hooks. Each override only
 * appends a short tag, or the text it was given, to a public QStringList, so a test can compare
 * the calls' order and count with a literal list.
 */
#pragma once
// Stand-ins for the parts of a run whose real effect must not happen in a test.

#include "run/run_interfaces.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace zemlo::run::fakes {

class RecordingWindow : public RunWindow {
public:
    void applyStartState() override { states << QStringLiteral("start"); }
    void applyStopBeginState() override { states << QStringLiteral("stopBegin"); }
    void applyStopEndState() override { states << QStringLiteral("stopEnd"); }
    void applyBatchCompleteState() override { states << QStringLiteral("complete"); }
    // Tags are kept in call order with repeats, and tests may clear the list to watch a single
    // step.
    QStringList states;
};

class RecordingMessages : public MessageSink {
public:
    // The warning text is stored exactly as passed.
    void showWarning(const QString& text) override { warnings << text; }
    QStringList warnings;
};

class RecordingAfterDone : public AfterDoneActions {
public:
    void openOutputFolder() override { actions << QStringLiteral("open"); }
    void powerOff() override { actions << QStringLiteral("powerOff"); }
    void playCompletionSound() override { actions << QStringLiteral("sound"); }
    // One tag per call, in order, so a second run of the same action would show up as a second
    // entry.
    QStringList actions;
};

} // namespace zemlo::run::fakes
