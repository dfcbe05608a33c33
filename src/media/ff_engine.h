#pragma once
// TFFEngine: the conversion engine. A list of tasks (source + output options), converted in the
// background on one worker thread per running task, at most `count` at once, started in task
// order. Notifications reach the host only through the THostQueue it provides:
//   OnProgress  - queued, about every ProgressInterval ms per running task; only the latest
//                 report of a task waits for the host, so a worker never waits for it;
//   OnTerminate - queued, in the order raised: exactly one per task (finished, failed, stopped or
//                 dropped by a stop), then one with TaskIndex < 0 for the end of the batch;
//   OnPreview   - queued, the current picture of each running task while Preview is on.
// Every call below is made from the host thread. Failed calls return false (or -1) and leave the
// reason in LastErrMsg().

#include "media/host_queue.h"
#include "media/records.h"
#include "media/temp_output.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zemlo::media {

class TFFLogger;

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal };

using TProgressHandler = std::function<void(const TProgressInfo&)>;
using TTerminateHandler = std::function<void(const TTerminateInfo&)>;
using TPreviewHandler = std::function<void(const TPreviewPicture&)>;

class TFFEngine {
public:
    explicit TFFEngine(THostQueue& host);
    ~TFFEngine(); // stops with wait
    TFFEngine(const TFFEngine&) = delete;
    TFFEngine& operator=(const TFFEngine&) = delete;

    // The linked FFmpeg libraries, checked once: versions, and the encoders and muxers the
    // catalogue names.
    bool LoadAVLib();
    bool AVLibLoaded() const { return libLoaded_; }

    // Adds a task for a regular file and returns its index, or -1 with LastErrMsg for a name that
    // is missing or is no regular file (a FIFO, a device, a folder). It only looks at the
    // directory entry, so the host's thread never waits for a slow disk: the source is opened
    // when its worker converts it, and one that does not open or holds no audio or video fails
    // that task with the reason. The name is always a local file name, never an FFmpeg URL.
    int AddTask(const std::string& fileName, const TInputOptions& input = {});
    // Sets the task's output. Refused when no container is known for FileFormat (or the file
    // name's extension), when the folder cannot be written, when the name cannot be examined
    // (longer than the file system takes, for one) or when it is the task's own source;
    // such a task fails with that reason when the batch reaches it.
    // A file already at the name when the batch starts is replaced (the host chose to overwrite
    // it) unless it is a source of the batch or another task's output: then, as for a file that
    // appears there during the batch, the next free "<stem>_<n><ext>" is written instead and
    // reported in TTerminateInfo::OutputFileName.
    bool SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions& output);
    bool RemoveTask(int taskIndex);
    bool ClearTasks();
    int TaskCount() const;

    bool Start(int count);
    void Pause();
    void Resume();
    // Breaks off every running task and drops the waiting ones. With wait, returns once the batch
    // has ended and its notifications (batch-complete included) have been handled, pumping the
    // host queue meanwhile.
    void Stop(bool wait);
    // Ends the batch and joins its workers without the host serving anything meanwhile: for a
    // host that is going away, whose handlers are detached. Notifications still queued are
    // left in the host queue.
    void Shutdown();
    bool Working() const;
    // The batch has ended and its complete notification is raised but not yet delivered.
    bool BatchCompletePending() const;
    // Host thread only. When the batch has ended but its end is not yet delivered, delivers every
    // termination still on its way now, in order, through the handlers in place; the queued
    // copies are dropped when they come. For a host about to detach (the window closing): a
    // batch that finished before it is reported exactly once. False when no end is pending.
    bool DeliverPendingBatchComplete();
    bool Paused() const { return paused_; }

    void SetThreadPriority(TThreadPriority priority) { priority_ = priority; }
    TThreadPriority ThreadPriority() const { return priority_; }
    void SetProgressInterval(int ms);
    int ProgressInterval() const { return progressIntervalMs_; }
    void SetPreview(bool on) { preview_ = on; }
    // Whether a file that was at an output's name when SetOutputFile was called may be replaced
    // (on by default). Off, or for a file that appeared later, the output takes the next free
    // name "<stem>_<n><ext>" instead.
    void SetOverwrite(bool on) { overwrite_ = on; }
    bool Overwrite() const { return overwrite_; }
    bool Preview() const { return preview_; }

    std::string LastErrMsg() const;

    // Engine log lines go to this logger (nullptr: FFmpeg's log).
    void SetLogger(TFFLogger* logger) { logger_ = logger; }

    void SetOnProgress(TProgressHandler handler);
    void SetOnTerminate(TTerminateHandler handler);
    void SetOnPreview(TPreviewHandler handler);

private:
    enum class TaskState { Waiting, Running, Ended };
    struct Task {
        TInputOptions input;
        TOutputOptions output;
        bool hasOutput = false;
        std::string outputError;
        TaskState state = TaskState::Waiting;
        // The file at the output name when the host set it: the one it may mean to overwrite.
        std::optional<FileIdentity> existingAtSet;
        // Decided at Start: the name to write and the file there that may be replaced.
        std::string plannedOutput;
        std::optional<FileIdentity> mayReplace;
    };

    bool refuseWhileWorking(const char* call);
    void setError(std::string message) const;
    void log(int level, const std::string& message) const;
    void startNextLocked();
    void runTask(int index, uint64_t serial);
    void endTaskLocked(int index, TTerminateInfo info);
    void drainOutbox();
    void postProgress(int task, const TProgressInfo& progress);
    void deliverTermination(const TTerminateInfo& info);
    void deliverPosted(uint64_t serial);
    void joinFinishedThreads();
    std::vector<std::string> planOutputsLocked(); // returns notes for the log
    std::vector<std::thread> takeDoneThreadsLocked();

    THostQueue& host_;
    TFFLogger* logger_ = nullptr;
    bool libLoaded_ = false;
    std::atomic<TThreadPriority> priority_{TThreadPriority::tpNormal};
    std::atomic<int> progressIntervalMs_{500};
    std::atomic<bool> preview_{false};
    std::atomic<bool> overwrite_{true};

    mutable std::mutex mutex_; // guards everything below, up to the outbox
    mutable std::string lastError_;
    std::vector<Task> tasks_;
    bool batchRunning_ = false;  // from Start until the batch-complete notification is delivered
    bool completeRaised_ = true; // the batch-complete notification has been raised
    int maxRunning_ = 1;
    int running_ = 0;
    int ended_ = 0;
    // Worker threads by a serial number of their own, never reused; a worker puts its serial in
    // doneThreads_ as its last act, after which it only returns.
    std::map<uint64_t, std::thread> threads_;
    std::vector<uint64_t> doneThreads_;
    uint64_t threadSerial_ = 0;
    std::atomic<int> liveThreads_{0};

    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;

    std::mutex outboxMutex_;
    std::deque<TTerminateInfo> outbox_;
    // Posted to the host and not yet delivered, oldest first; a post whose entry is gone was
    // delivered ahead of it and is dropped.
    struct Posted {
        uint64_t serial;
        TTerminateInfo info;
    };
    std::deque<Posted> inFlight_;
    uint64_t postSerial_ = 0;
    bool draining_ = false;
    std::atomic<bool> batchCompleteDelivered_{true};

    std::mutex progressMutex_;
    std::map<int, TProgressInfo> pendingProgress_; // by task: the report not yet delivered

    std::mutex handlerMutex_;
    TProgressHandler onProgress_;
    TTerminateHandler onTerminate_;
    TPreviewHandler onPreview_;
};

} // namespace zemlo::media
