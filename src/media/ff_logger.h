#pragma once
// TFFLogger turns FFmpeg's library messages and the engine's own messages into log lines with a
// thread id and a level 0-7 (0 quiet, 1 panic, 2 fatal, 3 error, 4 warning, 5 info, 6 verbose,
// 7 debug). OnLog is called on the thread that produced the message (any thread, codec threads
// included) and never with a lock of the logger held; a host that needs the lines on its UI thread
// forwards them there.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zemlo::media {

using TLogHandler = std::function<void(uint32_t threadId, int level, const std::string& message)>;

enum TLogLevel : int {
    llQuiet = 0,
    llPanic = 1,
    llFatal = 2,
    llError = 3,
    llWarning = 4,
    llInfo = 5,
    llVerbose = 6,
    llDebug = 7,
};

class TFFLogger {
public:
    TFFLogger();
    ~TFFLogger(); // uninstalls and waits for deliveries in progress on other threads
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    // Replaces the handler. Returns once no other thread is still inside the previous one.
    // An empty handler drops every line.
    void SetOnLog(TLogHandler handler);

    // Lines with a level above this are dropped; 0 drops everything. Default llInfo.
    void SetLogLevel(int level);
    int LogLevel() const;

    // Starts / stops receiving FFmpeg's library messages. Any number of loggers may be installed;
    // FFmpeg's default console output comes back when the last one uninstalls. Uninstall returns
    // once no other thread is still delivering a library message to this logger.
    void Install();
    void Uninstall();
    bool Installed() const;

    // A message from the engine, on the calling thread. A trailing newline is dropped.
    void Log(int level, const std::string& message);

    // FFmpeg's AV_LOG_* value as a level 0-7.
    static int LevelFromAv(int avLevel);
    // The calling thread's id as the log lines show it.
    static uint32_t CurrentThreadId();

    struct Sink; // shared with FFmpeg's callback

private:
    std::shared_ptr<Sink> sink_;
};

} // namespace zemlo::media
