#include "run/batch_runner.h"

#include "catalogue/output_options.h"
#include "list/file_list_view.h"
#include "list/slot_pool.h"
#include "run/progress_texts.h"
#include "settings/options_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace zemlo::run {

namespace {

media::TThreadPriority enginePriority(settings::ThreadPriority choice)
{
    switch (choice) {
    case settings::ThreadPriority::Idle: return media::TThreadPriority::tpIdle;
    case settings::ThreadPriority::Lowest: return media::TThreadPriority::tpLowest;
    case settings::ThreadPriority::Lower: return media::TThreadPriority::tpLower;
    case settings::ThreadPriority::Normal: break;
    }
    return media::TThreadPriority::tpNormal;
}

std::vector<std::string> rowColumns(const list::FileListView& files, int row)
{
    std::vector<std::string> columns;
    columns.reserve(list::ColumnCount);
    for (int column = 0; column < list::ColumnCount; ++column)
        columns.push_back(files.text(row, column).toStdString());
    return columns;
}

} // namespace

BatchRunner::BatchRunner(const Parts& parts)
    : engine_(parts.engine)
    , files_(parts.files)
    , slots_(parts.taskSlots)
    , window_(parts.window)
    , outputFolder_(parts.outputFolder)
    , previews_(
          [this](int task) {
              return task < files_.rowCount() ? QFileInfo(files_.text(task, list::ColInputFile)).fileName()
                                              : QString();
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

int BatchRunner::threadCount() const
{
    return options_ ? std::max(1, options_->threadCount()) : 1;
}

media::TThreadPriority BatchRunner::threadPriority() const
{
    return options_ ? enginePriority(options_->threadPriority()) : media::TThreadPriority::tpNormal;
}

void BatchRunner::warn(const QString& text)
{
    if (messages_)
        messages_->showWarning(text);
}

bool BatchRunner::RebuildEngineTasks(QString* refusal)
{
    rowProblems_.clear();
    auto refuse = [&](const QString& why) {
        engine_.ClearTasks();
        rowProblems_.clear();
        if (refusal)
            *refusal = why;
        return false;
    };
    if (!engine_.ClearTasks())
        return refuse(QString::fromStdString(engine_.LastErrMsg()));

    const QDir folder(outputFolder_ ? outputFolder_() : QString());
    const int rows = files_.rowCount();
    if (rows > list::SlotPool::Capacity)
        return refuse(QStringLiteral("转换列表的文件太多，最多 %1 个。").arg(list::SlotPool::Capacity));
    for (int row = 0; row < rows; ++row) {
        media::TInputOptions& input = slots_.IO1[row];
        media::TOutputOptions& output = slots_.OO1[row];
        input.FileName = files_.text(row, list::ColInputFile).toStdString();

        // Work on a copy: a damaged column must not leave the slot half updated.
        media::TOutputOptions updated = output;
        bool settingsRead = true;
        try {
            catalogue::BuildOutputOptions(rowColumns(files_, row), updated);
        } catch (const std::invalid_argument& error) {
            settingsRead = false;
            rowProblems_[row] = QStringLiteral("无法转换文件 %1：输出设置有误（%2）。")
                                    .arg(QString::fromStdString(input.FileName), QString::fromUtf8(error.what()));
        }

        const int task = engine_.AddTask(input.FileName, input);
        if (task != row) {
            const QString reason = QString::fromStdString(engine_.LastErrMsg());
            return refuse(QStringLiteral("无法开始转换，文件无法打开：%1\n%2")
                              .arg(QString::fromStdString(input.FileName), reason));
        }
        if (!settingsRead)
            continue; // the engine fails a task without an output when it reaches it
        output = updated;
        media::TOutputOptions forEngine = output;
        forEngine.AudioLanguage.clear(); // the slot marker stays ours
        const QString outputPath = folder.filePath(files_.text(row, list::ColOutputFile));
        // A refused output is not an error here: the engine fails that task with the reason.
        engine_.SetOutputFile(task, outputPath.toStdString(), forEngine);
    }
    return true;
}

bool BatchRunner::start()
{
    if (stopping_ || engine_.Working() || files_.rowCount() == 0)
        return false;
    engine_.SetThreadPriority(threadPriority());
    QString refusal;
    if (!RebuildEngineTasks(&refusal)) {
        warn(refusal);
        return false;
    }
    previews_.reset();
    stoppedByUser_ = false;
    window_.applyStartState();
    if (!engine_.Start(threadCount())) {
        const QString reason = QString::fromStdString(engine_.LastErrMsg());
        engine_.ClearTasks();
        rowProblems_.clear();
        window_.applyBatchCompleteState();
        warn(reason);
        return false;
    }
    return true;
}

void BatchRunner::pause()
{
    engine_.Pause();
}

void BatchRunner::resume()
{
    engine_.Resume();
}

void BatchRunner::stop()
{
    // The waiting stop serves events: a second stop, or a start, must not run inside it.
    if (stopping_)
        return;
    stopping_ = true;
    stoppedByUser_ = true;
    window_.applyStopBeginState();
    engine_.Stop(true);
    if (stopPreview_)
        stopPreview_();
    if (stopSettleMs_ > 0) {
        QEventLoop settle;
        QTimer::singleShot(stopSettleMs_, &settle, &QEventLoop::quit);
        settle.exec(QEventLoop::ExcludeUserInputEvents);
    }
    engine_.ClearTasks();
    window_.applyStopEndState();
    stopping_ = false;
}

void BatchRunner::handleProgress(const media::TProgressInfo& info)
{
    const int row = info.TaskIndex;
    if (row < 0 || row >= files_.rowCount())
        return;
    files_.setText(row, list::ColProgress, progressPercentText(info));
    if (const QString fps = progressFpsText(info); !fps.isEmpty())
        files_.setText(row, list::ColFps, fps);
    files_.setText(row, list::ColCurrentTime, progressTimeText(info));
    files_.setText(row, list::ColCurrentSize, progressSizeText(info));
}

void BatchRunner::handleTerminate(const media::TTerminateInfo& info)
{
    const int row = info.TaskIndex;
    if (row < 0) {
        batchComplete();
        return;
    }
    if (info.Finished && row < files_.rowCount())
        files_.setText(row, list::ColProgress, QStringLiteral("100%"));
    // A file broken off by the user's stop is not a failure to report, even when the engine
    // was interrupted in a call that gives an error (opening the source, for one).
    if (info.Exception && !stopping_) {
        const auto problem = rowProblems_.find(row);
        warn(problem != rowProblems_.end() ? problem->second : QString::fromStdString(info.ExceptionMsg));
    }
}

void BatchRunner::batchComplete()
{
    window_.applyBatchCompleteState();
    engine_.ClearTasks();
    rowProblems_.clear();
    previews_.reset();
    runAfterDoneAction();
}

void BatchRunner::runAfterDoneAction()
{
    // Read now: a choice changed during the run counts.
    if (!options_ || !afterDone_)
        return;
    switch (options_->afterDone()) {
    case settings::AfterDone::OpenOutputFolder: afterDone_->openOutputFolder(); break;
    case settings::AfterDone::PowerOff:
        // A batch the user broke off is not work finished: switching the computer off then
        // would only take the user's other work with it.
        if (!stoppedByUser_)
            afterDone_->powerOff();
        break;
    case settings::AfterDone::PlaySound: afterDone_->playCompletionSound(); break;
    case settings::AfterDone::Nothing: break;
    }
}

} // namespace zemlo::run
