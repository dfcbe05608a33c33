#include "media/ff_logger.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zemlo::media {

struct TFFLogger::Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const TLogHandler> handler;
    // Deliveries in progress, by the handler generation they started with.
    uint64_t generation = 0;
    std::map<uint64_t, int> running;
    bool libraryEnabled = false;
    std::atomic<int> level{llInfo};
};

namespace {

using Sink = TFFLogger::Sink;

// Deliveries the calling thread is inside of, so that a handler may replace itself or uninstall
// its logger without waiting for its own return.
thread_local std::vector<std::pair<const Sink*, uint64_t>> tlsDelivering;

int ownDeliveriesBefore(const Sink* sink, uint64_t generation)
{
    return static_cast<int>(std::count_if(tlsDelivering.begin(), tlsDelivering.end(), [&](const auto& entry) {
        return entry.first == sink && entry.second < generation;
    }));
}

// Starts a new handler generation and waits until deliveries of the older ones have returned
// (those of the calling thread excepted).
void retireDeliveries(Sink& sink, std::unique_lock<std::mutex>& lock)
{
    const uint64_t generation = ++sink.generation;
    const int own = ownDeliveriesBefore(&sink, generation);
    sink.changed.wait(lock, [&] {
        int older = 0;
        for (const auto& [gen, count] : sink.running)
            if (gen < generation)
                older += count;
        return older <= own;
    });
}

void deliver(Sink& sink, bool fromLibrary, uint32_t threadId, int level, const std::string& message)
{
    if (level <= llQuiet || level > sink.level.load(std::memory_order_relaxed))
        return;
    std::unique_lock lock(sink.mutex);
    if (!sink.handler || (fromLibrary && !sink.libraryEnabled))
        return;
    const std::shared_ptr<const TLogHandler> handler = sink.handler;
    const uint64_t generation = sink.generation;
    ++sink.running[generation];
    lock.unlock();

    tlsDelivering.emplace_back(&sink, generation);
    try {
        (*handler)(threadId, level, message);
    } catch (...) {
        // A failing handler must not unwind into FFmpeg's C code or the engine's worker.
    }
    tlsDelivering.pop_back();

    lock.lock();
    if (--sink.running[generation] == 0)
        sink.running.erase(generation);
    lock.unlock();
    sink.changed.notify_all();
}

// FFmpeg has one log callback for the whole process, so the installed loggers are kept here.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Sink>> sinks;
    std::atomic<int> maxLevel{llQuiet};

    void updateMaxLevelLocked()
    {
        int highest = llQuiet;
        for (const auto& sink : sinks)
            highest = std::max(highest, sink->level.load());
        maxLevel.store(highest);
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::string trimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Library messages may arrive as pieces of one line; each thread collects its own.
struct PendingLine {
    std::string text;
    int level = llInfo;
    int printPrefix = 1;
};
thread_local PendingLine tlsPending;

void avLogCallback(void* avcl, int avLevel, const char* fmt, va_list args)
{
    Registry& reg = registry();
    const int level = TFFLogger::LevelFromAv(avLevel);
    if (level <= llQuiet || level > reg.maxLevel.load(std::memory_order_relaxed))
        return;

    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int needed = av_log_format_line2(avcl, avLevel, fmt, copy, buffer, sizeof buffer, &tlsPending.printPrefix);
    va_end(copy);
    if (needed < 0)
        return;
    if (tlsPending.text.empty())
        tlsPending.level = level;
    if (static_cast<size_t>(needed) < sizeof buffer) {
        tlsPending.text.append(buffer, static_cast<size_t>(needed));
    } else {
        // Rare long message: format again into a buffer of the full size.
        std::string longText(static_cast<size_t>(needed) + 1, '\0');
        int prefixAgain = 1;
        va_copy(copy, args);
        av_log_format_line2(avcl, avLevel, fmt, copy, longText.data(), static_cast<int>(longText.size()), &prefixAgain);
        va_end(copy);
        longText.resize(static_cast<size_t>(needed));
        tlsPending.text += longText;
    }
    if (tlsPending.text.empty() || tlsPending.text.back() != '\n')
        return;

    const std::string line = trimLineEnd(std::move(tlsPending.text));
    const int lineLevel = tlsPending.level;
    tlsPending.text.clear();
    if (line.empty())
        return;

    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard lock(reg.mutex);
        sinks = reg.sinks;
    }
    const uint32_t threadId = TFFLogger::CurrentThreadId();
    for (const auto& sink : sinks)
        deliver(*sink, true, threadId, lineLevel, line);
}

} // namespace

TFFLogger::TFFLogger() : sink_(std::make_shared<Sink>()) {}

TFFLogger::~TFFLogger()
{
    Uninstall();
    std::unique_lock lock(sink_->mutex);
    sink_->handler.reset();
    retireDeliveries(*sink_, lock);
}

void TFFLogger::SetOnLog(TLogHandler handler)
{
    std::unique_lock lock(sink_->mutex);
    if (handler)
        sink_->handler = std::make_shared<const TLogHandler>(std::move(handler));
    else
        sink_->handler.reset();
    retireDeliveries(*sink_, lock);
}

void TFFLogger::SetLogLevel(int level)
{
    sink_->level.store(std::clamp(level, static_cast<int>(llQuiet), static_cast<int>(llDebug)));
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.updateMaxLevelLocked();
}

int TFFLogger::LogLevel() const { return sink_->level.load(); }

void TFFLogger::Install()
{
    {
        std::lock_guard lock(sink_->mutex);
        sink_->libraryEnabled = true;
    }
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (std::find(reg.sinks.begin(), reg.sinks.end(), sink_) != reg.sinks.end())
        return;
    reg.sinks.push_back(sink_);
    reg.updateMaxLevelLocked();
    if (reg.sinks.size() == 1)
        av_log_set_callback(avLogCallback);
}

void TFFLogger::Uninstall()
{
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        const auto it = std::find(reg.sinks.begin(), reg.sinks.end(), sink_);
        if (it != reg.sinks.end()) {
            reg.sinks.erase(it);
            reg.updateMaxLevelLocked();
            // A thread already past the pointer read still lands in avLogCallback, which stays
            // valid and finds this logger gone.
            if (reg.sinks.empty())
                av_log_set_callback(av_log_default_callback);
        }
    }
    std::unique_lock lock(sink_->mutex);
    if (!sink_->libraryEnabled)
        return;
    sink_->libraryEnabled = false;
    retireDeliveries(*sink_, lock);
}

bool TFFLogger::Installed() const
{
    std::lock_guard lock(sink_->mutex);
    return sink_->libraryEnabled;
}

void TFFLogger::Log(int level, const std::string& message)
{
    const std::shared_ptr<Sink> sink = sink_; // stays valid should the handler destroy this logger
    deliver(*sink, false, CurrentThreadId(), level, trimLineEnd(message));
}

int TFFLogger::LevelFromAv(int avLevel)
{
    const int value = avLevel & 0xff; // upper bits may carry a colour
    if (avLevel < 0)
        return llQuiet;
    if (value <= AV_LOG_PANIC)
        return llPanic;
    if (value <= AV_LOG_FATAL)
        return llFatal;
    if (value <= AV_LOG_ERROR)
        return llError;
    if (value <= AV_LOG_WARNING)
        return llWarning;
    if (value <= AV_LOG_INFO)
        return llInfo;
    if (value <= AV_LOG_VERBOSE)
        return llVerbose;
    return llDebug;
}

uint32_t TFFLogger::CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

} // namespace zemlo::media
