/*
 * Checks TFFLogger, which, once installed, takes the library's av_log output and passes it to the
 * handler given to SetOnLog. Each message arrives as a whole line with a level from 0 to 7 and the
 * id of the thread that wrote it. Pieces without a newline are joined per thread until one
 * arrives, and that newline is dropped. Messages more verbose than LogLevel (llInfo by default)
 * are filtered out, and Log feeds the same handler without Install. Other tests check that no
 * handler runs after Uninstall or destruction while threads keep logging, and that a handler may
 * reconfigure loggers.
 */
#include "media/ff_logger.h"

#include "media/av_probe.h"
#include "support/fixtures.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zemlo::media;

namespace {

struct Line {
    uint32_t threadId;
    int level;
    std::string message;
};

// Collects lines from any thread.
struct Collector {
    // Guarded because the handler may run on any thread that calls av_log.
    std::mutex mutex;
    std::vector<Line> lines;

    // Captures this, so the Collector must outlive every logger holding the handler.
    TLogHandler handler()
    {
        return [this](uint32_t threadId, int level, const std::string& message) {
            std::lock_guard lock(mutex);
            lines.push_back({threadId, level, message});
        };
    }
    std::vector<Line> snapshot()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// The "%s" format prints text as is, even if it holds a percent sign.
void avLog(int level, const char* text) { av_log(nullptr, level, "%s", text); }

} // namespace

TEST(FFLogger, LibraryLevelsMapToZeroToSeven)
{
    // AV_LOG_TRACE shares 7 with AV_LOG_DEBUG. AV_LOG_ERROR + 1 lies between error and warning and
    // is expected to map to warning (4). Bits above the low byte, as in AV_LOG_WARNING | (3 << 8),
    // are expected to change nothing.
    const std::pair<int, int> cases[] = {
        {AV_LOG_QUIET, 0},   {AV_LOG_PANIC, 1},   {AV_LOG_FATAL, 2},   {AV_LOG_ERROR, 3},
        {AV_LOG_WARNING, 4}, {AV_LOG_INFO, 5},    {AV_LOG_VERBOSE, 6}, {AV_LOG_DEBUG, 7},
        {AV_LOG_TRACE, 7},   {AV_LOG_ERROR + 1, 4}, {AV_LOG_WARNING | (3 << 8), 4},
    };
    for (const auto& [av, expected] : cases)
        EXPECT_EQ(TFFLogger::LevelFromAv(av), expected) << av;
}

TEST(FFLogger, ReceivesMessagesOfTheLibraryWithLevels)
{
    Collector got;
    TFFLogger logger;
    logger.SetOnLog(got.handler());
    logger.Install();

    // A real message of a demuxer: a cut MP4 misses its index.
    zemlo::test::TempDir dir;
    // Half of the clip holds no moov atom, so LoadFile fails and the mp4 demuxer logs at error
    // level with its "[mov,mp4" context prefix.
    const fs::path half = dir.path() / "half.mp4";
    {
        std::ifstream in(zemlo::test::standardClip(), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(half, std::ios::binary) << data.substr(0, data.size() / 2);
    }
    TAVProbe probe;
    EXPECT_FALSE(probe.LoadFile(half.string()));

    // The two pieces must come out as one line without the newline. The debug line falls below
    // llInfo and the error after Uninstall is not delivered, so the joined line is the last one
    // collected.
    avLog(AV_LOG_WARNING, "first piece, ");
    avLog(AV_LOG_WARNING, "second piece\n");
    avLog(AV_LOG_DEBUG, "below the default level\n");
    logger.Uninstall();
    avLog(AV_LOG_ERROR, "after uninstall\n");

    const auto lines = got.snapshot();
    bool sawMoov = false;
    for (const Line& line : lines) {
        EXPECT_EQ(line.threadId, TFFLogger::CurrentThreadId());
        EXPECT_TRUE(line.message.empty() || line.message.back() != '\n');
        EXPECT_EQ(line.message.find("below the default level"), std::string::npos);
        EXPECT_EQ(line.message.find("after uninstall"), std::string::npos);
        if (line.message.find("moov atom not found") != std::string::npos) {
            sawMoov = true;
            EXPECT_EQ(line.level, llError);
            EXPECT_NE(line.message.find("[mov,mp4"), std::string::npos) << "source prefix: " << line.message;
        }
    }
    EXPECT_TRUE(sawMoov);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().message, "first piece, second piece");
    EXPECT_EQ(lines.back().level, llWarning);
}

TEST(FFLogger, LevelFilterAndEngineMessages)
{
    Collector got;
    TFFLogger logger;
    logger.SetOnLog(got.handler());
    EXPECT_EQ(logger.LogLevel(), llInfo);

    // Log delivers without Install and trims the newline as it does for library lines; llVerbose
    // is dropped until the level is raised to llDebug.
    logger.Log(llInfo, "engine says hello\n");
    logger.Log(llVerbose, "too chatty");
    logger.SetLogLevel(llDebug);
    logger.Log(llDebug, "now wanted");
    // At llQuiet even llPanic is dropped, leaving exactly two lines.
    logger.SetLogLevel(llQuiet);
    logger.Log(llPanic, "even this is dropped");

    const auto lines = got.snapshot();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "engine says hello");
    EXPECT_EQ(lines[0].level, llInfo);
    EXPECT_EQ(lines[0].threadId, TFFLogger::CurrentThreadId());
    EXPECT_EQ(lines[1].message, "now wanted");
}

TEST(FFLogger, LinesFromManyThreadsStayWholeAndKeepTheirThreadId)
{
    Collector got;
    TFFLogger logger;
    logger.SetOnLog(got.handler());
    logger.Install();

    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<uint32_t> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &ids] {
            ids[t] = TFFLogger::CurrentThreadId();
            for (int n = 0; n < kLines; ++n) {
                // Each line in three pieces, as codecs often print them.
                av_log(nullptr, AV_LOG_INFO, "thread %d ", t);
                av_log(nullptr, AV_LOG_INFO, "line %d", n);
                av_log(nullptr, AV_LOG_INFO, " end\n");
            }
        });
    for (auto& th : threads)
        th.join();
    logger.Uninstall();

    std::vector<std::set<int>> seen(kThreads);
    for (const Line& line : got.snapshot()) {
        int t = -1, n = -1;
        char end[8] = {};
        // A line built from two threads' pieces would fail this parse or carry the wrong thread
        // id; end holds up to three letters and the terminator.
        ASSERT_EQ(std::sscanf(line.message.c_str(), "thread %d line %d %3s", &t, &n, end), 3) << line.message;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_STREQ(end, "end");
        EXPECT_EQ(line.threadId, ids[t]);
        seen[t].insert(n);
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t].size(), static_cast<size_t>(kLines)) << "thread " << t;
}

TEST(FFLogger, UninstallAndDestroyWhileOtherThreadsLog)
{
    // Keep FFmpeg's own console output quiet between loggers; installed loggers filter by themselves.
    const int previousLevel = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&stop] {
            while (!stop.load())
                av_log(nullptr, AV_LOG_ERROR, "busy\n");
        });

    // Even rounds destroy the installed logger without Uninstall, odd rounds uninstall first. gone
    // is set only after reset returns, and the handler yields to widen any overlap, so a counted
    // late call means the handler ran after its logger was destroyed.
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> gone{false};
        std::atomic<int> lateCalls{0};
        auto logger = std::make_unique<TFFLogger>();
        logger->SetOnLog([&](uint32_t, int, const std::string&) {
            if (gone.load())
                ++lateCalls;
            std::this_thread::yield();
        });
        logger->Install();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (round % 2)
            logger->Uninstall();
        logger.reset();
        gone = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(lateCalls.load(), 0) << "handler ran after its logger was gone, round " << round;
    }
    stop = true;
    for (auto& th : threads)
        th.join();
    av_log_set_level(previousLevel);
}

TEST(FFLogger, HandlerMayReconfigureLoggersWithoutDeadlock)
{
    TFFLogger other;
    TFFLogger logger;
    int calls = 0;
    // Calling into loggers from inside a delivery must not deadlock. The first call uninstalls its
    // logger, so "two" is not delivered, and it replaces the handler with nullptr, so "three" from
    // Log reaches none; calls stays 1.
    logger.SetOnLog([&](uint32_t, int, const std::string&) {
        ++calls;
        other.Install();
        other.Uninstall();
        logger.SetLogLevel(llWarning);
        logger.Uninstall();
        logger.SetOnLog(nullptr); // replaces the handler that is running now
    });
    logger.Install();
    avLog(AV_LOG_ERROR, "one\n");
    avLog(AV_LOG_ERROR, "two\n");
    logger.Log(llError, "three");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(logger.Installed());
}
