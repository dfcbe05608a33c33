#pragma once
// Runs the conversion list as one batch of the engine: the start pass that turns jobs into tasks,
// start / pause / resume / stop, and the engine's progress and termination notifications.
//
// The start pass remembers which job each engine task converts; notifications update that job by
// its id, wherever its row is by then. Everything here runs on the UI thread; the engine delivers
// its notifications there.

#include "jobs/batch_plan.h"
#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "jobs/pace.h"
#include "jobs/run_options.h"
#include "media/ff_engine.h"
#include "run/conversion_preview.h"
#include "run/run_interfaces.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace zemlo::list {
class FileListView;
} // namespace zemlo::list

namespace zemlo::run {

class BatchRunner {
public:
    struct Parts {
        media::TFFEngine& engine;
        jobs::JobList& jobs;
        list::FileListView& files; // parent of the conversion previews
        RunWindow& window;
        std::function<std::string()> outputFolder; // read at every start
    };

    // Takes over the engine's progress and termination handlers.
    explicit BatchRunner(const Parts& parts);
    ~BatchRunner(); // detaches the handlers
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // The run options in force, read at every start and, for the after-done action, at the end of
    // the batch. Without them: one file at a time, normal priority, no replaced files, metadata
    // kept and only the best audio stream, software encoders, nothing after the batch.
    void setRunOptions(const jobs::RunOptions* options) { options_ = options; }
    // How outputs are named (保持文件夹结构, 输出文件名), read at every start.
    void setNaming(std::function<jobs::NamingChoices()> naming) { naming_ = std::move(naming); }
    void setMessageSink(MessageSink* sink) { messages_ = sink; }
    void setAfterDoneActions(AfterDoneActions* actions) { afterDone_ = actions; }
    // Called by the stop operation once the engine has stopped (the preview player's stop).
    void setStopPreview(std::function<void()> stopPreview) { stopPreview_ = std::move(stopPreview); }

    // The start operation. Refused, with no control changed, when a batch runs or a stop is
    // still under way, when the list is empty, or when a row's source cannot be opened (then
    // the user is told which one). With `only`, just those jobs are converted (重新转换); the other
    // rows keep their states and outputs.
    bool start(const std::vector<jobs::JobId>& only = {});
    void pause();
    void resume();
    // The stop operation: asks the engine to break the batch off and returns at once. The stop
    // ends when the engine reports the end of the batch (after-done handling included); until
    // then stopping() is true and a start is refused.
    void stop();
    bool stopping() const { return stopping_; }
    // A batch converts, or its stop is under way.
    bool running() const { return stopping_ || engine_.Working(); }

    // The engine's preview of running conversions, switched by the options dialog at once.
    void setPreview(bool on);
    ConversionPreviewWindows& previewWindows() { return previews_; }

    // The start pass: gives every job a name free at this moment, clears the engine's tasks and
    // adds one per job, in list order, without opening any source (the workers do). A job whose
    // settings cannot be resolved still gets its task (without an output, so the engine fails it
    // when reached) and its own message. A job whose source is gone or is no regular file gets no
    // task and fails at once. Returns false, with the tasks cleared and `refusal` set, when no job
    // is left to convert.
    bool RebuildEngineTasks(QString* refusal = nullptr, const std::vector<jobs::JobId>& only = {});
    // The shared start pass over the list as the next start would see it; names are assigned.
    jobs::BatchPlan plan(const std::vector<jobs::JobId>& only = {});

    // The engine's notifications.
    void handleProgress(const media::TProgressInfo& info);
    void handleTerminate(const media::TTerminateInfo& info);

private:
    void batchComplete();
    void finishStop();
    void setRunningJobs(jobs::JobState from, jobs::JobState to);
    void runAfterDoneAction();
    void warn(const QString& text);
    jobs::RunOptions runOptions() const;

    media::TFFEngine& engine_;
    jobs::JobList& jobs_;
    list::FileListView& files_;
    RunWindow& window_;
    std::function<std::string()> outputFolder_;
    const jobs::RunOptions* options_ = nullptr;
    std::function<jobs::NamingChoices()> naming_;
    MessageSink* messages_ = nullptr;
    AfterDoneActions* afterDone_ = nullptr;
    std::function<void()> stopPreview_;
    bool stopping_ = false;
    bool stoppedByUser_ = false; // since the last start
    jobs::JobId jobOfTask(int task) const;

    std::vector<jobs::JobId> taskJobs_;       // engine task index -> job converted
    std::vector<std::string> taskOutputs_;    // engine task index -> output path
    // Tasks whose settings could not be resolved at the start, with the reason shown for them.
    void reportFigures(bool running);
    double clockSeconds() const;

    std::map<int, QString> taskProblems_;
    std::map<jobs::JobId, jobs::PaceMeter> paces_;
    jobs::EtaSmoother batchEta_;
    QElapsedTimer clock_;
    QStringList unusableSources_; // of the last start pass
    ConversionPreviewWindows previews_;
};

} // namespace zemlo::run
