#include "qthost/qt_host_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using zemlo::qthost::QtHostQueue;

namespace {

void runEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// Closures posted from other threads run on the UI thread, in the order posted, once the event
// loop turns.
TEST(QtHostQueue, RunsPostsFromWorkersOnTheUiThreadInOrder)
{
    QtHostQueue queue;
    std::vector<int> seen;
    bool offThread = false;
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i)
            queue.post([&, i] {
                offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
                seen.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(seen.empty()) << "nothing runs before the UI thread gets to it";
    runEventsFor(100);
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(offThread);
}

// A waiting stop pumps the queue: that runs the queue's closures and none of the window's other
// events, so no window code re-enters from inside a stop.
TEST(QtHostQueue, PumpRunsOnlyItsOwnClosures)
{
    QtHostQueue queue;
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    int ran = 0;
    std::thread([&] { queue.post([&] { ++ran; }); }).join();
    queue.pump();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(timerRan);
    runEventsFor(50);
    EXPECT_EQ(ran, 1) << "the wake-up call after a pump finds nothing left";
    EXPECT_TRUE(timerRan);
}

// Closures still queued when the queue goes are dropped, not run against freed state.
TEST(QtHostQueue, ClosuresLeftAtDestructionNeverRun)
{
    bool ran = false;
    {
        QtHostQueue queue;
        std::thread([&] { queue.post([&] { ran = true; }); }).join();
    }
    runEventsFor(50);
    EXPECT_FALSE(ran);
}
