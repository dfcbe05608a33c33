#include "run/batch_runner.h"

#include "list/failure_texts.h"

#include "list/file_list_view.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zemlo::run {

BatchRunner::BatchRunner(const Parts& parts)
    : engine_(parts.engine)
    , jobs_(parts.jobs)
    , files_(parts.files)
    , window_(parts.window)
    , outputFolder_(parts.outputFolder)
    , previews_(
          [this](int task) {
              const jobs::Job* job = jobs_.find(jobOfTask(task));
              return job ? QFileInfo(QString::fromStdString(job->source)).fileName() : QString();
          },
          parts.files.window())
{
    engine_.SetOnProgress([this](const media::TProgressInfo& info) { handleProgress(info); });
    engine_.SetOnTerminate([this](const media::TTerminateInfo& info) { handleTerminate(info); });
    engine_.SetOnPreview([this](const media::TPreviewPicture& picture) { previews_.showPicture(picture); });
}

BatchRunner::~BatchRunner()
{
    engine_.SetOnProgress({});
    engine_.SetOnTerminate({});
    engine_.SetOnPreview({});
}

void BatchRunner::setPreview(bool on)
{
    engine_.SetPreview(on);
    if (!on)
        previews_.reset();
}

jobs::RunOptions BatchRunner::runOptions() const
{
    jobs::RunOptions run = options_ ? *options_ : jobs::RunOptions{};
    if (naming_)
        run.naming = naming_();
    return run;
}

jobs::BatchPlan BatchRunner::plan(const std::vector<jobs::JobId>& only)
{
    const auto chosen = [&only](const jobs::Job& job) {
        return only.empty() || std::find(only.begin(), only.end(), job.id) != only.end();
    };
    const std::string folder = outputFolder_ ? outputFolder_() : std::string();
    return jobs::PlanBatch(jobs_, folder, runOptions(), only.empty() ? std::function<bool(const jobs::Job&)>() : chosen);
}

void BatchRunner::warn(const QString& text)
{
    if (messages_)
        messages_->showWarning(text);
}

jobs::JobId BatchRunner::jobOfTask(int task) const
{
    return task >= 0 && task < static_cast<int>(taskJobs_.size()) ? taskJobs_[static_cast<size_t>(task)] : 0;
}

bool BatchRunner::RebuildEngineTasks(QString* refusal, const std::vector<jobs::JobId>& only)
{
    taskProblems_.clear();
    taskJobs_.clear();
    taskOutputs_.clear();
    unusableSources_.clear();
    auto refuse = [&](const QString& why) {
        engine_.ClearTasks();
        taskProblems_.clear();
        taskJobs_.clear();
        taskOutputs_.clear();
        if (refusal)
            *refusal = why;
        return false;
    };
    if (!engine_.ClearTasks())
        return refuse(QString::fromStdString(engine_.LastErrMsg()));

    // Files may have appeared, the folder may have changed, an earlier run may have written its
    // outputs: names are checked again now, and the rows show the names actually used.
    const jobs::NamingChoices naming = runOptions().naming;
    if (jobs::NamePatternProblem(naming.pattern))
        return refuse(QStringLiteral("输出文件名“%1”无法使用：只能含 {name}（源文件名）、{preset}（预设名称）、"
                                     "{code}（预设编号）、{date}（源文件日期）和 {n}（序号），且不能含“/”。")
                          .arg(QString::fromStdString(naming.pattern)));
    jobs::BatchPlan batch = plan(only);
    if (!batch.clash.name.empty())
        return refuse(QStringLiteral("输出文件名“%1”会使 %2 和 %3 写入同一个文件 %4。请加入 {n} 等能区分它们的字段。")
                          .arg(QString::fromStdString(naming.pattern), QString::fromStdString(batch.clash.first),
                               QString::fromStdString(batch.clash.second), QString::fromStdString(batch.clash.name)));
    if (!batch.refusal.empty())
        return refuse(QString::fromStdString(batch.refusal));
    const std::string folder = outputFolder_ ? outputFolder_() : std::string();
    const jobs::FolderPreparation made = jobs::PrepareOutputFolders(batch, folder);
    if (!made.error.empty())
        return refuse(QStringLiteral("无法创建输出文件夹 %1：%2")
                          .arg(QString::fromStdString(folder), QString::fromStdString(made.error)));
    if (made.created)
        window_.logLine(QStringLiteral("已创建输出文件夹 %1").arg(QString::fromStdString(folder)));
    // Without 直接覆盖输出文件 the engine replaces nothing, not even a file that appears meanwhile.
    engine_.SetOverwrite(batch.run.overwrite);
    for (const jobs::PlannedJob& planned : batch.jobs) {
        // Only a look at the directory entry here: the source is opened by the worker that
        // converts it, and a file that no longer converts fails its own row then.
        media::TInputOptions input;
        input.FileName = planned.source;
        const int task = engine_.AddTask(planned.source, input);
        if (task < 0) {
            const QString reason = QStringLiteral("无法转换文件 %1：源文件已不存在或不是普通文件。")
                                       .arg(QString::fromStdString(planned.source));
            jobs_.setState(planned.id, jobs::JobState::Failed, reason.toStdString());
            unusableSources_.push_back(reason);
            continue;
        }
        jobs_.setState(planned.id, jobs::JobState::Waiting);
        taskJobs_.push_back(planned.id);
        taskOutputs_.push_back(planned.options.FileName);
        if (!planned.problem.empty()) {
            // The engine fails a task without an output when it reaches it.
            taskProblems_[task] = QStringLiteral("无法转换文件 %1：输出设置有误（%2）。")
                                      .arg(QString::fromStdString(planned.source), QString::fromStdString(planned.problem));
            continue;
        }
        // A refused output is not an error here: the engine fails that task with the reason.
        engine_.SetOutputFile(task, planned.options.FileName, planned.options);
    }
    if (taskJobs_.empty())
        return refuse(unusableSources_.join(QLatin1Char('\n')));
    return true;
}

bool BatchRunner::start(const std::vector<jobs::JobId>& only)
{
    if (stopping_ || engine_.Working() || jobs_.empty())
        return false;
    engine_.SetThreadPriority(runOptions().priority);
    QString refusal;
    if (!RebuildEngineTasks(&refusal, only)) {
        warn(refusal);
        return false;
    }
    previews_.reset();
    stoppedByUser_ = false;
    paces_.clear();
    batchEta_.reset();
    clock_.start();
    window_.applyStartState();
    reportFigures(true);
    if (!engine_.Start(std::max(1, runOptions().filesAtOnce))) {
        const QString reason = QString::fromStdString(engine_.LastErrMsg());
        engine_.ClearTasks();
        taskProblems_.clear();
        window_.applyBatchCompleteState();
        warn(reason);
        return false;
    }
    // The other rows convert; the ones whose source went away say so once.
    if (!unusableSources_.isEmpty())
        warn(unusableSources_.join(QLatin1Char('\n')));
    return true;
}

void BatchRunner::pause()
{
    engine_.Pause();
    setRunningJobs(jobs::JobState::Running, jobs::JobState::Paused);
}

void BatchRunner::resume()
{
    engine_.Resume();
    paces_.clear(); // the pause is no slow conversion
    batchEta_.reset();
    setRunningJobs(jobs::JobState::Paused, jobs::JobState::Running);
}

void BatchRunner::setRunningJobs(jobs::JobState from, jobs::JobState to)
{
    for (const jobs::JobId id : taskJobs_) {
        const jobs::Job* job = jobs_.find(id);
        if (job && job->state == from)
            jobs_.setState(id, to);
    }
}

void BatchRunner::stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    stoppedByUser_ = true;
    window_.applyStopBeginState();
    if (stopPreview_)
        stopPreview_();
    if (!engine_.Working()) {
        finishStop();
        return;
    }
    // The engine ends its workers and then reports the end of the batch; the stop finishes there.
    engine_.Stop(false);
}

void BatchRunner::finishStop()
{
    engine_.ClearTasks();
    window_.applyStopEndState();
    stopping_ = false;
}

void BatchRunner::handleProgress(const media::TProgressInfo& info)
{
    const jobs::JobId id = jobOfTask(info.TaskIndex);
    const jobs::Job* job = jobs_.find(id);
    if (!job)
        return;
    media::TProgressInfo progress = info;
    // A report without a frame rate keeps the last one shown.
    if (progress.FPS <= 0 && job->hasProgress)
        progress.FPS = job->progress.FPS;
    if (job->state == jobs::JobState::Waiting)
        jobs_.setState(id, engine_.Paused() ? jobs::JobState::Paused : jobs::JobState::Running);
    jobs::PaceMeter& pace = paces_[id];
    if (!engine_.Paused())
        pace.sample(progress.CurrentDuration, clockSeconds());
    const double left = pace.secondsLeft(progress.CurrentDuration, progress.TotalDuration).value_or(-1);
    jobs_.setProgress(id, progress, pace.speed(), left);
    reportFigures(true);
}

double BatchRunner::clockSeconds() const
{
    return clock_.isValid() ? static_cast<double>(clock_.nsecsElapsed()) / 1e9 : 0;
}

void BatchRunner::reportFigures(bool running)
{
    BatchFigures figures;
    figures.running = running;
    figures.total = static_cast<int>(taskJobs_.size());
    std::int64_t mediaTotal = 0;
    std::int64_t mediaDone = 0;
    double throughput = 0; // seconds of media per second, all running files together
    for (const jobs::JobId id : taskJobs_) {
        const jobs::Job* job = jobs_.find(id);
        if (!job)
            continue;
        const std::int64_t length = std::max<std::int64_t>(
            {jobs::KeptDurationUs(job->durationUs, job->trim), job->hasProgress ? job->progress.TotalDuration : 0, 0});
        mediaTotal += length;
        switch (job->state) {
        case jobs::JobState::Done: ++figures.succeeded; [[fallthrough]];
        case jobs::JobState::Stopped:
        case jobs::JobState::Skipped:
            ++figures.finished;
            mediaDone += length;
            break;
        case jobs::JobState::Failed:
            ++figures.finished;
            ++figures.failed;
            mediaDone += length;
            break;
        default:
            if (job->hasProgress)
                mediaDone += std::min(length, job->progress.CurrentDuration);
            throughput += job->speed;
            break;
        }
    }
    figures.percent = mediaTotal > 0 ? static_cast<int>(mediaDone * 100 / mediaTotal)
                      : figures.total > 0 ? figures.finished * 100 / figures.total
                                          : 0;
    if (running && throughput > 0)
        figures.secondsLeft =
            batchEta_.update(static_cast<double>(mediaTotal - mediaDone) / 1e6 / throughput, clockSeconds());
    window_.showBatchFigures(figures);
}

void BatchRunner::handleTerminate(const media::TTerminateInfo& info)
{
    if (info.TaskIndex < 0) {
        batchComplete();
        return;
    }
    const jobs::JobId id = jobOfTask(info.TaskIndex);
    const jobs::Job* job = jobs_.find(id);
    const auto problem = taskProblems_.find(info.TaskIndex);
    const QString reason = problem != taskProblems_.end() ? problem->second
                           : job ? list::failureText(job->source, info.ExceptionMsg,
                                                     taskOutputs_[static_cast<size_t>(info.TaskIndex)])
                                                          : QString::fromStdString(info.ExceptionMsg);
    if (job) {
        if (info.Finished && !info.Exception) {
            // Another file may have taken the name since the start: the row shows the name written.
            const std::string& output =
                info.OutputFileName.empty() ? taskOutputs_[static_cast<size_t>(info.TaskIndex)] : info.OutputFileName;
            if (!info.OutputFileName.empty()) {
                // Cut as bytes: a name that is not UTF-8 must stay the name on the disk.
                // A kept tree's folders stay; only the file's own name can have changed.
                const size_t folders = job->outputName.rfind('/');
                const std::string written = (folders == std::string::npos ? std::string() : job->outputName.substr(0, folders + 1)) +
                                            output.substr(output.rfind('/') + 1);
                if (written != job->outputName)
                    jobs_.rename(id, written, job->wantedName);
            }
            // The size column ends at the size of the file written, whatever the last report said.
            struct stat written {};
            if (::stat(output.c_str(), &written) == 0) {
                media::TProgressInfo last = job->progress;
                last.CurrentSize = written.st_size;
                jobs_.setProgress(id, last);
            }
            jobs_.setWrittenPath(id, output);
            jobs_.setState(id, jobs::JobState::Done);
        } else if (info.Exception && !stopping_) {
            jobs_.setState(id, jobs::JobState::Failed, reason.toStdString());
        } else if (job->state == jobs::JobState::Waiting) {
            jobs_.setState(id, jobs::JobState::Skipped);
        } else {
            jobs_.setState(id, jobs::JobState::Stopped);
        }
    }
    // A file broken off by the user's stop is not a failure to report, even when the engine
    // was interrupted in a call that gives an error (opening the source, for one).
    if (info.Exception && !stopping_)
        warn(reason);
    reportFigures(true);
}

void BatchRunner::batchComplete()
{
    if (engine_.Paused())
        engine_.Resume(); // the next batch must not start paused
    reportFigures(false);
    window_.applyBatchCompleteState();
    engine_.ClearTasks();
    taskProblems_.clear();
    taskJobs_.clear();
    taskOutputs_.clear();
    previews_.reset();
    runAfterDoneAction();
    if (stopping_)
        finishStop();
}

void BatchRunner::runAfterDoneAction()
{
    // Read now: a choice changed during the run counts.
    if (!options_ || !afterDone_)
        return;
    switch (options_->afterDone) {
    case jobs::AfterDone::OpenOutputFolder: afterDone_->openOutputFolder(); break;
    case jobs::AfterDone::PowerOff:
        // A batch the user broke off is not work finished: switching the computer off then
        // would only take the user's other work with it.
        if (!stoppedByUser_)
            afterDone_->powerOff();
        break;
    case jobs::AfterDone::PlaySound: afterDone_->playCompletionSound(); break;
    case jobs::AfterDone::Nothing: break;
    }
}

} // namespace zemlo::run
