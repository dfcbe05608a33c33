/*
 * Runs a batch of conversion tasks, one worker thread per running task, and reaches host handlers
 * only through closures posted to host_. Start plans every output name, and startNextLocked
 * launches waiting tasks in list order up to maxRunning_. Each worker copies its task, calls
 * transcode with hooks, then ends the task and starts the next. Terminations move from outbox_ to
 * inFlight_ with rising serials and are posted, so they arrive in raise order even when some are
 * delivered early. mutex_ is taken before outboxMutex_, and handlers are called with no lock held.
 */
#include "media/ff_engine.h"

#include "media/encoder_resolution.h"
#include "media/ff_logger.h"
#include "media/ffmpeg_util.h"
#include "media/source_file.h"
#include "media/temp_output.h"
#include "media/transcoder.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zemlo::media {

namespace {

// Set on each worker thread. Stop, Shutdown and DeliverPendingBatchComplete check it, so a call
// made on a worker, for instance from a handler run there, never waits for the workers to end.
thread_local bool tInWorker = false;

// Encoders and muxers the preset catalogue relies on ("libfaac" and "libopencore_amrnb" are
// served by "aac" and the AMR bridge).
constexpr const char* kRequiredEncoders[] = {
    "libx264", "libxvid", "mpeg4",  "h263",       "mpeg1video", "mpeg2video", "msmpeg4",
    "rv20",    "wmv2",    "flv",    "libmp3lame", "aac",        "wmav2",      "ac3",
    "flac",    "libvorbis", "mp2",  "pcm_s16le",  "pcm_s16be",
};
constexpr const char* kRequiredMuxers[] = {
    "mp4", "3gp", "avi", "matroska", "mov",  "flv",  "mpeg", "vob", "vcd",  "svcd", "dvd", "asf",
    "wav", "adts", "ipod", "ogg",    "rm",   "ac3",  "mp3",  "amr", "swf",  "flac", "mp2", "aiff",
};

// Affects only the calling thread. tpIdle switches it to SCHED_IDLE, and the other values give
// niceness 10, 5 or 0. A failure does not stop the task: it goes to problem, when given, and
// runTask logs it as a warning.
void applyPriority(TThreadPriority priority, std::string* problem)
{
    if (priority == TThreadPriority::tpIdle) {
        sched_param param{};
        param.sched_priority = 0;
        const int err = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        if (err != 0 && problem)
            *problem = "Cannot give the worker idle priority (error " + std::to_string(err) + ").";
        return;
    }
    // Niceness is per thread on Linux; codec threads created later inherit it.
    const int nice = priority == TThreadPriority::tpLowest  ? 10
                     : priority == TThreadPriority::tpLower ? 5
                                                            : 0;
    // gettid() names just this thread, so only this worker's niceness changes.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0 && problem)
        *problem = "Cannot set the worker's priority to nice " + std::to_string(nice) + ".";
}

} // namespace

TFFEngine::TFFEngine(THostQueue& host) : host_(host) {}

// Handlers are cleared first, so anything delivered from here on reaches no host handler. Shutdown
// then ends the batch without pumping the host.
TFFEngine::~TFFEngine()
{
    {
        std::lock_guard lock(handlerMutex_);
        onProgress_ = nullptr;
        onTerminate_ = nullptr;
        onPreview_ = nullptr;
    }
    Shutdown();
}

// Compares each library's runtime major version with the one built against, then looks up every
// required encoder and muxer by name, and gathers all problems into one message. Only success is
// cached, so a failed check runs again on the next call.
bool TFFEngine::LoadAVLib()
{
    if (libLoaded_)
        return true;
    std::string problems;
    const struct {
        const char* name;
        unsigned runtime;
        unsigned built;
    } libs[] = {
        {"libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT},
        {"libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT},
        {"libavfilter", avfilter_version(), LIBAVFILTER_VERSION_INT},
        {"libavutil", avutil_version(), LIBAVUTIL_VERSION_INT},
        {"libswscale", swscale_version(), LIBSWSCALE_VERSION_INT},
        {"libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_INT},
    };
    for (const auto& lib : libs) {
        // Only major versions must match; a differing minor version is accepted.
        if (AV_VERSION_MAJOR(lib.runtime) != AV_VERSION_MAJOR(lib.built))
            problems += std::string(problems.empty() ? "" : "; ") + lib.name + " " +
                        std::to_string(AV_VERSION_MAJOR(lib.runtime)) + " is loaded but " +
                        std::to_string(AV_VERSION_MAJOR(lib.built)) + " is needed";
    }
    std::string missing;
    for (const char* name : kRequiredEncoders) {
        if (!avcodec_find_encoder_by_name(name))
            missing += std::string(missing.empty() ? "" : ", ") + "encoder " + name;
    }
    for (const char* name : kRequiredMuxers) {
        if (!av_guess_format(name, nullptr, nullptr))
            missing += std::string(missing.empty() ? "" : ", ") + "format " + name;
    }
    if (!missing.empty())
        problems += std::string(problems.empty() ? "" : "; ") +
                    "the FFmpeg libraries lack " + missing;
    if (!problems.empty()) {
        setError("Cannot use the FFmpeg libraries: " + problems + ".");
        return false;
    }
    libLoaded_ = true;
    return true;
}

void TFFEngine::setError(std::string message) const
{
    std::lock_guard lock(mutex_);
    lastError_ = std::move(message);
}

std::string TFFEngine::LastErrMsg() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TFFEngine::log(int level, const std::string& message) const
{
    if (logger_) {
        logger_->Log(level, message);
        return;
    }
    // Engine levels 0 to 7 index this table, so 3 is AV_LOG_ERROR and 4 is AV_LOG_WARNING. The
    // clamp maps -1 to AV_LOG_QUIET and 9 to AV_LOG_DEBUG.
    static constexpr int kAvLevels[] = {AV_LOG_QUIET, AV_LOG_PANIC,   AV_LOG_FATAL, AV_LOG_ERROR,
                                        AV_LOG_WARNING, AV_LOG_INFO, AV_LOG_VERBOSE, AV_LOG_DEBUG};
    av_log(nullptr, kAvLevels[std::clamp(level, 0, 7)], "%s\n", message.c_str());
}

// batchRunning_ lasts until the batch-complete notification is delivered, not merely until the
// workers end.
bool TFFEngine::refuseWhileWorking(const char* call)
{
    std::lock_guard lock(mutex_);
    if (!batchRunning_)
        return false;
    lastError_ = std::string("Cannot ") + call + " while working.";
    return true;
}

bool TFFEngine::Working() const
{
    std::lock_guard lock(mutex_);
    return batchRunning_;
}

bool TFFEngine::BatchCompletePending() const
{
    std::lock_guard lock(mutex_);
    return completeRaised_ && !batchCompleteDelivered_;
}

// Entries already posted (inFlight_) go before those still in outbox_, so the raise order holds.
// When a posted closure runs later, deliverPosted no longer finds its serial and does nothing.
bool TFFEngine::DeliverPendingBatchComplete()
{
    if (tInWorker || !BatchCompletePending())
        return false;
    for (;;) {
        TTerminateInfo info;
        {
            std::lock_guard lock(outboxMutex_);
            if (!inFlight_.empty()) {
                info = std::move(inFlight_.front().info);
                inFlight_.pop_front();
            } else if (!outbox_.empty()) {
                info = std::move(outbox_.front());
                outbox_.pop_front();
            } else {
                break;
            }
        }
        deliverTermination(info);
    }
    return true;
}

int TFFEngine::TaskCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(tasks_.size());
}

void TFFEngine::SetProgressInterval(int ms)
{
    // SetProgressInterval(20) stores 100.
    progressIntervalMs_ = std::max(100, ms);
}

void TFFEngine::SetOnProgress(TProgressHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    onProgress_ = std::move(handler);
}

void TFFEngine::SetOnTerminate(TTerminateHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    onTerminate_ = std::move(handler);
}

void TFFEngine::SetOnPreview(TPreviewHandler handler)
{
    std::lock_guard lock(handlerMutex_);
    onPreview_ = std::move(handler);
}

int TFFEngine::AddTask(const std::string& fileName, const TInputOptions& input)
{
    if (refuseWhileWorking("AddTask"))
        return -1;
    // Opening a FIFO or a device would block or read forever; refuse before touching it.
    std::string notAFile;
    if (!isRegularSource(fileName, &notAFile)) {
        setError(notAFile);
        return -1;
    }
    std::lock_guard lock(mutex_);
    Task task;
    task.input = input;
    task.input.FileName = fileName;
    // Preset so a task whose output is never set fails with this reason when the batch reaches it.
    task.outputError = "No output file is set for \"" + fileName + "\".";
    tasks_.push_back(std::move(task));
    // The index is the task's position; RemoveTask shifts later tasks down by one.
    return static_cast<int>(tasks_.size()) - 1;
}

bool TFFEngine::SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions& output)
{
    if (refuseWhileWorking("SetOutputFile"))
        return false;
    std::string source;
    {
        std::lock_guard lock(mutex_);
        if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) {
            lastError_ = "There is no task " + std::to_string(taskIndex) + ".";
            return false;
        }
        source = tasks_[taskIndex].input.FileName;
    }
    // The checks below touch the file system, so they run with mutex_ released.
    std::string problem;
    std::string formatName = output.FileFormat;
    // An explicit FileFormat wins. Otherwise a VCD, SVCD or DVD target names the format, and with
    // ttIgnore the format is guessed from the file name alone.
    if (formatName.empty()) {
        switch (output.TargetType) {
        case TOptionTargetType::ttVCD: formatName = "vcd"; break;
        case TOptionTargetType::ttSVCD: formatName = "svcd"; break;
        case TOptionTargetType::ttDVD: formatName = "dvd"; break;
        case TOptionTargetType::ttIgnore: break;
        }
    }
    if (fileName.empty())
        problem = "No output file name is given for \"" + source + "\".";
    else if (!guessOutputFormat(formatName, fileName))
        problem = formatName.empty()
                      ? "No output format is known for the file name \"" + fileName + "\"."
                      : "Unknown output format \"" + formatName + "\".";
    else if (samePath(fileName, source))
        problem = "The output file is the source file itself: " + fileName +
                  ". Choose another output name or folder.";
    else if (folderWritable(fileName, &problem)) {
        // Found now, not when the finished file is moved into place at the end.
        int error = 0;
        if (nameState(fileName, &error) == NameState::Unusable)
            problem = "Cannot use the output name " + describeWriteError(fileName, error);
    }

    std::lock_guard lock(mutex_);
    // Checked again because mutex_ was released meanwhile.
    if (taskIndex >= static_cast<int>(tasks_.size()))
        return false;
    Task& task = tasks_[taskIndex];
    task.output = output;
    task.output.FileName = fileName;
    // Recorded even for a refused output. planOutputsLocked compares it with the file found at
    // Start, to tell a file the host saw from one that appeared later.
    task.existingAtSet = fileIdentity(fileName);
    // A refused output keeps its options and reason, so the task still fails with that reason when
    // its turn comes.
    task.hasOutput = problem.empty();
    task.outputError = problem;
    if (!problem.empty()) {
        lastError_ = problem;
        return false;
    }
    return true;
}

bool TFFEngine::RemoveTask(int taskIndex)
{
    if (refuseWhileWorking("RemoveTask"))
        return false;
    std::lock_guard lock(mutex_);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) {
        lastError_ = "There is no task " + std::to_string(taskIndex) + ".";
        return false;
    }
    tasks_.erase(tasks_.begin() + taskIndex);
    return true;
}

bool TFFEngine::ClearTasks()
{
    if (refuseWhileWorking("ClearTasks"))
        return false;
    {
        // A report still on its way belongs to a task that no longer exists.
        std::lock_guard lock(progressMutex_);
        pendingProgress_.clear();
    }
    std::lock_guard lock(mutex_);
    tasks_.clear();
    return true;
}

// Swapped out under mutex_ and joined without it, because each worker takes mutex_ before it
// returns; joining while holding the lock would deadlock.
void TFFEngine::joinFinishedThreads()
{
    std::map<uint64_t, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& [serial, t] : threads) {
        if (t.joinable())
            t.join();
    }
}

// Threads of workers that have marked themselves done: they only return from here on, so joining
// them is quick and keeps a long batch from holding one stack per finished file.
std::vector<std::thread> TFFEngine::takeDoneThreadsLocked()
{
    // Called with mutex_ held; the caller joins the returned threads after releasing it.
    std::vector<std::thread> done;
    for (const uint64_t serial : doneThreads_) {
        const auto it = threads_.find(serial);
        if (it == threads_.end())
            continue; // already joined by joinFinishedThreads
        done.push_back(std::move(it->second));
        threads_.erase(it);
    }
    doneThreads_.clear();
    return done;
}

// Gives every task the name it will write: never a source of the batch, never another task's
// output. A name that already exists and is neither is replaced - the host chose it knowing.
std::vector<std::string> TFFEngine::planOutputsLocked()
{
    // Example: tasks A and B both name out.mp4 and no file exists there. A is planned as out.mp4,
    // B clashes on the normalised name, so nextFreeName picks a name not yet planned and a note is
    // logged. A task whose name is its own source fails instead of being renamed.
    std::vector<std::string> notes;
    using FileId = FileIdentity;
    // Follows links: a link to a source is that source.
    const auto idOf = [](const std::string& path) { return fileIdentity(path); };
    // With "a.mp4" and "./a.mp4" in the current folder, both give the same string, even before the
    // file exists.
    auto normalised = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
    };
    std::set<FileId> sources;
    for (const Task& task : tasks_) {
        if (const auto id = idOf(task.input.FileName))
            sources.insert(*id);
    }
    std::set<std::string> planned; // normalised names given out so far
    std::set<FileId> plannedIds;
    for (Task& task : tasks_) {
        task.plannedOutput.clear();
        task.mayReplace.reset();
        if (!task.hasOutput)
            continue;
        std::string name = task.output.FileName;
        const auto existing = idOf(name);
        // A file the host did not see when it set the name appeared since: not its to replace.
        const bool unseen = existing && (!overwrite_ || existing != task.existingAtSet);
        const bool clash = planned.count(normalised(name)) || unseen ||
                           (existing && (sources.count(*existing) || plannedIds.count(*existing)));
        if (clash) {
            if (existing && existing == idOf(task.input.FileName)) {
                task.hasOutput = false;
                task.outputError = "The output file is the source file itself: " + name +
                                   ". Choose another output name or folder.";
                continue;
            }
            const NameSearch free =
                nextFreeName(name, [&](const std::string& c) { return planned.count(normalised(c)) > 0; });
            if (free.name.empty()) {
                task.hasOutput = false;
                task.outputError = "No free name is left for \"" + name + "\": " + free.error + ".";
                continue;
            }
            name = free.name;
            notes.push_back("\"" + task.output.FileName +
                            "\" is a source, another output of this batch or a file that is not to be "
                            "replaced; writing \"" + name + "\" instead.");
        } else {
            // Only this identity may be replaced. Adding it to plannedIds makes a later task that
            // reaches the same file by another path clash.
            task.mayReplace = existing;
            if (existing)
                plannedIds.insert(*existing);
        }
        planned.insert(normalised(name));
        task.plannedOutput = name;
    }
    return notes;
}

bool TFFEngine::Start(int count)
{
    if (refuseWhileWorking("Start"))
        return false;
    // Threads of the previous batch have raised everything; they are only leaving.
    joinFinishedThreads();
    std::unique_lock lock(mutex_);
    if (tasks_.empty()) {
        lastError_ = "There is no task to start.";
        return false;
    }
    for (Task& task : tasks_)
        task.state = TaskState::Waiting;
    const std::vector<std::string> notes = planOutputsLocked();
    std::set<std::string> folders;
    for (const Task& task : tasks_) {
        if (task.hasOutput)
            folders.insert(std::filesystem::path(task.plannedOutput).parent_path().string());
    }
    // Each output folder is cleaned once; a name without a folder uses the current one.
    for (const std::string& folder : folders)
        removeStaleTempFiles(folder.empty() ? "." : folder);
    batchRunning_ = true;
    completeRaised_ = false;
    // Start(0) converts one task at a time.
    maxRunning_ = std::max(1, count);
    running_ = 0;
    ended_ = 0;
    stop_ = false;
    paused_ = false;
    batchCompleteDelivered_ = false;
    // Started workers block on mutex_ at the top of runTask until Start unlocks below.
    startNextLocked();
    lock.unlock();
    // Logged as warnings after unlocking, since log may call the host's logger.
    for (const std::string& note : notes)
        log(4, note);
    return true;
}

// Starts waiting tasks, in order, until maxRunning_ run.
void TFFEngine::startNextLocked()
{
    // Scans from the first task each time, so free slots go to waiting tasks in list order. Once
    // stop_ is set, no task starts.
    for (int i = 0; i < static_cast<int>(tasks_.size()) && running_ < maxRunning_ && !stop_; ++i) {
        if (tasks_[i].state != TaskState::Waiting)
            continue;
        tasks_[i].state = TaskState::Running;
        ++running_;
        // Counted before the thread exists, so Stop and Shutdown never see zero while a worker is
        // being created.
        ++liveThreads_;
        const uint64_t serial = ++threadSerial_;
        // The index stays valid for the whole run, because calls that change tasks_ are refused
        // during a batch.
        threads_[serial] = std::thread([this, i, serial] { runTask(i, serial); });
    }
}

void TFFEngine::runTask(int index, uint64_t serial)
{
    tInWorker = true;
    std::string priorityProblem;
    applyPriority(priority_, &priorityProblem);
    if (!priorityProblem.empty())
        log(4, priorityProblem);

    TranscodeRequest request;
    bool hasOutput = false;
    std::string outputError;
    {
        std::lock_guard lock(mutex_);
        const Task& task = tasks_[index];
        request.taskIndex = index;
        request.input = task.input;
        request.output = task.output;
        // The worker writes the planned name, not the one the host set.
        request.output.FileName = task.plannedOutput;
        request.mayReplace = task.mayReplace;
        request.tasksAtOnce = maxRunning_;
        hasOutput = task.hasOutput;
        outputError = task.outputError;
    }

    TTerminateInfo info;
    info.TaskIndex = index;
    if (!hasOutput) {
        info.Exception = true;
        info.ExceptionMsg = outputError;
    } else {
        TranscodeHooks hooks;
        hooks.stopRequested = [this] { return stop_.load(); };
        // Waits in 20 ms steps so that giveUp, which nothing notifies, is checked again; Resume
        // and Stop wake it through pauseChanged_.
        hooks.waitWhilePaused = [this](const std::function<bool()>& giveUp) {
            std::unique_lock lock(pauseMutex_);
            while (paused_ && !stop_ && !(giveUp && giveUp()))
                pauseChanged_.wait_for(lock, std::chrono::milliseconds(20));
        };
        hooks.progressIntervalMs = [this] { return progressIntervalMs_.load(); };
        hooks.progress = [this, index](const TProgressInfo& progress) { postProgress(index, progress); };
        hooks.previewWanted = [this] { return preview_.load(); };
        hooks.preview = [this](TPreviewPicture picture) {
            // A shared_ptr keeps the posted closure copyable, as std::function requires. The
            // picture reaches the handler only if preview_ is still on at delivery.
            auto shared = std::make_shared<TPreviewPicture>(std::move(picture));
            host_.post([this, shared] {
                TPreviewHandler handler;
                {
                    std::lock_guard lock(handlerMutex_);
                    handler = onPreview_;
                }
                if (handler && preview_)
                    handler(*shared);
            });
        };
        hooks.log = [this, index](int level, const std::string& text) {
            log(level, "Task " + std::to_string(index) + ": " + text);
        };
        const TranscodeResult result = transcode(request, hooks);
        // Any other outcome leaves both flags false. Only a finished task reports its output path.
        info.Finished = result.outcome == TranscodeOutcome::Finished;
        info.Exception = result.outcome == TranscodeOutcome::Failed;
        info.ExceptionMsg = result.message;
        if (info.Finished)
            info.OutputFileName = result.outputPath;
    }
    if (info.Exception)
        log(3, "Task " + std::to_string(index) + " failed: " + info.ExceptionMsg);

    // Under one lock the task ends, its slot goes straight to the next waiting task, and workers
    // that already marked themselves done are collected to be joined.
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        --running_;
        endTaskLocked(index, std::move(info));
        startNextLocked();
        finished = takeDoneThreadsLocked();
    }
    // Outside mutex_: a host queue that runs closures at once would reach deliverTermination,
    // which takes mutex_ for the batch-complete entry.
    drainOutbox();
    for (std::thread& t : finished)
        t.join();
    {
        std::lock_guard lock(mutex_);
        doneThreads_.push_back(serial);
    }
    // Decremented last, so Stop and Shutdown keep waiting until this worker touches no more state.
    --liveThreads_;
}

// Called with mutex_ held. When the last task ends (say the third of three), its own entry is
// queued, then, once only, the batch-complete entry with TaskIndex -1; paused_ is cleared with it.
void TFFEngine::endTaskLocked(int index, TTerminateInfo info)
{
    tasks_[index].state = TaskState::Ended;
    ++ended_;
    std::lock_guard outbox(outboxMutex_);
    outbox_.push_back(std::move(info));
    if (ended_ == static_cast<int>(tasks_.size()) && !completeRaised_) {
        completeRaised_ = true;
        paused_ = false;
        TTerminateInfo done;
        done.TaskIndex = -1;
        done.Finished = true;
        outbox_.push_back(done);
    }
}

// draining_ lets only one thread post at a time, so serials and posts follow outbox order. The
// lock is released around each post, so a closure the host runs at once can take it in
// deliverPosted.
void TFFEngine::drainOutbox()
{
    std::unique_lock lock(outboxMutex_);
    if (draining_)
        return; // the thread already draining takes our entries too, in order
    draining_ = true;
    while (!outbox_.empty()) {
        const uint64_t serial = ++postSerial_;
        inFlight_.push_back(Posted{serial, std::move(outbox_.front())});
        outbox_.pop_front();
        lock.unlock();
        host_.post([this, serial] { deliverPosted(serial); });
        lock.lock();
    }
    draining_ = false;
}

void TFFEngine::deliverPosted(uint64_t serial)
{
    TTerminateInfo info;
    {
        std::lock_guard lock(outboxMutex_);
        if (inFlight_.empty() || inFlight_.front().serial != serial)
            return; // delivered ahead of its post
        info = std::move(inFlight_.front().info);
        inFlight_.pop_front();
    }
    deliverTermination(info);
}

// Copied under handlerMutex_ and called with no lock held, so the handler may replace handlers or
// call the engine.
void TFFEngine::deliverTermination(const TTerminateInfo& info)
{
    TTerminateHandler handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = onTerminate_;
    }
    if (info.TaskIndex < 0) {
        // From here on the batch counts as reported complete: its handler may clear or restart.
        std::lock_guard lock(mutex_);
        batchRunning_ = false;
    }
    if (handler)
        handler(info);
    // Set only after the handler returns; Stop(true) waits for this.
    if (info.TaskIndex < 0)
        batchCompleteDelivered_ = true;
}

void TFFEngine::Pause()
{
    if (!Working())
        return;
    // Workers see it when they next call waitWhilePaused, so no notification is needed.
    paused_ = true;
}

void TFFEngine::Resume()
{
    {
        // Cleared under pauseMutex_ so a worker between its check and its wait cannot miss the
        // notification.
        std::lock_guard lock(pauseMutex_);
        paused_ = false;
    }
    pauseChanged_.notify_all();
}

// Coalesces per task. Say reports come at 0.5 s, 1.0 s and 1.5 s while the host is busy: the first
// posts a closure, the other two only overwrite the entry, and the host gets the 1.5 s report
// once. The worker never waits.
void TFFEngine::postProgress(int task, const TProgressInfo& progress)
{
    {
        std::lock_guard lock(progressMutex_);
        const bool queued = pendingProgress_.count(task) > 0;
        pendingProgress_[task] = progress;
        if (queued)
            return; // the closure already on its way delivers this one
    }
    host_.post([this, task] {
        TProgressInfo latest;
        {
            std::lock_guard lock(progressMutex_);
            const auto it = pendingProgress_.find(task);
            if (it == pendingProgress_.end())
                return; // the tasks were cleared meanwhile
            latest = it->second;
            pendingProgress_.erase(it);
        }
        TProgressHandler handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = onProgress_;
        }
        if (handler)
            handler(latest);
    });
}

void TFFEngine::Stop(bool wait)
{
    {
        std::lock_guard lock(mutex_);
        // Waiting tasks end with a default notification, neither finished nor failed. With five
        // tasks and two running, three end now, and batch-complete is raised when the second
        // running worker ends.
        if (batchRunning_ && !completeRaised_) {
            stop_ = true;
            // Tasks that never started still get their notification, not finished.
            for (int i = 0; i < static_cast<int>(tasks_.size()); ++i) {
                if (tasks_[i].state == TaskState::Waiting) {
                    TTerminateInfo info;
                    info.TaskIndex = i;
                    endTaskLocked(i, info);
                }
            }
        }
    }
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = false;
    }
    pauseChanged_.notify_all();
    drainOutbox();
    if (!wait || tInWorker)
        return;
    // Run what the workers posted until the batch-complete notification has been handled.
    while (liveThreads_ > 0 || !batchCompleteDelivered_) {
        host_.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last pump serves anything posted after the final check.
    host_.pump();
    joinFinishedThreads();
}

void TFFEngine::Shutdown()
{
    Stop(false);
    if (tInWorker)
        return;
    // No worker waits for the host, so they all end without it serving anything.
    while (liveThreads_ > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    joinFinishedThreads();
    // Its notifications reach no handler any more: once the last one is raised, the batch is
    // over for the host as well.
    std::lock_guard lock(mutex_);
    // Cleared here because the delivery that normally clears it may never come.
    if (completeRaised_)
        batchRunning_ = false;
}

} // namespace zemlo::media
