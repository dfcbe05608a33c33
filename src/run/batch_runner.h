#pragma once
// Runs the conversion list as one batch of the engine: the start pass that turns rows into tasks,
// start / pause / resume / stop, and the engine's progress and termination notifications.
//
// Row k is engine task k for the whole run, so notifications address rows by their task index.
// Everything here runs on the UI thread; the engine delivers its notifications there.

#include "media/ff_engine.h"
#include "run/conversion_preview.h"
#include "run/run_interfaces.h"

#include <QString>
#include <functional>
#include <map>

namespace zemlo::list {
class FileListView;
class SlotPool;
} // namespace zemlo::list

namespace zemlo::settings {
class TForm5;
} // namespace zemlo::settings

namespace zemlo::run {

class BatchRunner {
public:
    struct Parts {
        media::TFFEngine& engine;
        list::FileListView& files;
        list::SlotPool& taskSlots; // IO1 / OO1, slot k for row k
        RunWindow& window;
        std::function<QString()> outputFolder; // FileOutPutPath at the moment of starting
    };

    // Takes over the engine's progress and termination handlers.
    explicit BatchRunner(const Parts& parts);
    ~BatchRunner(); // detaches the handlers
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // The options dialog whose controls give the thread count, priority and after-done choice.
    // Without one: one file at a time, normal priority, nothing after the batch.
    void setOptionsDialog(const settings::TForm5* dialog) { options_ = dialog; }
    void setMessageSink(MessageSink* sink) { messages_ = sink; }
    void setAfterDoneActions(AfterDoneActions* actions) { afterDone_ = actions; }
    // Called by the stop operation once the engine has stopped (the preview player's stop).
    void setStopPreview(std::function<void()> stopPreview) { stopPreview_ = std::move(stopPreview); }
    // The pause between the engine's stop and the clearing of its tasks.
    void setStopSettleMs(int ms) { stopSettleMs_ = ms; }

    // The start operation. Refused, with no control changed, when a batch runs or a stop is
    // still under way, when the list is empty, or when a row's source cannot be opened (then
    // the user is told which one).
    bool start();
    void pause();
    void resume();
    // The stop operation: breaks the batch off and waits for its end, keeping notifications
    // flowing. Its batch-complete handling (after-done action included) runs inside.
    void stop();
    bool stopping() const { return stopping_; }

    // The engine's preview of running conversions, switched by the options dialog at once.
    void setPreview(bool on);
    ConversionPreviewWindows& previewWindows() { return previews_; }

    // The start pass: clears the engine's tasks and adds one per row, in row order, task k for
    // row k. A row whose settings cannot be read still gets its task (without an output, so the
    // engine fails it when reached) and its own message. Returns false, with the tasks cleared
    // and `refusal` set, when the engine refuses a row's source.
    bool RebuildEngineTasks(QString* refusal = nullptr);

    // The engine's notifications.
    void handleProgress(const media::TProgressInfo& info);
    void handleTerminate(const media::TTerminateInfo& info);

private:
    void batchComplete();
    void runAfterDoneAction();
    void warn(const QString& text);
    int threadCount() const;
    media::TThreadPriority threadPriority() const;

    media::TFFEngine& engine_;
    list::FileListView& files_;
    list::SlotPool& slots_;
    RunWindow& window_;
    std::function<QString()> outputFolder_;
    const settings::TForm5* options_ = nullptr;
    MessageSink* messages_ = nullptr;
    AfterDoneActions* afterDone_ = nullptr;
    std::function<void()> stopPreview_;
    int stopSettleMs_ = 1000;
    bool stopping_ = false;
    bool stoppedByUser_ = false; // since the last start
    // Rows whose settings could not be read at the start, with the reason shown for them.
    std::map<int, QString> rowProblems_;
    ConversionPreviewWindows previews_;
};

} // namespace zemlo::run
