// The hand-over between pipeline stages: bounded, ends cleanly, and never leaves a stage blocked
// once the conversion is broken off.

#include "media/stage_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using zemlo::media::StageQueue;

TEST(StageQueue, ProducerWaitsWhileFullAndTheConsumerGetsEverythingInOrderBeforeTheEnd)
{
    StageQueue<int> q(2);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(q.push(i));
            ++pushed;
        }
        q.close();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pushed.load(), 2); // held at the bound until something is taken
    for (int i = 0; i < 5; ++i) {
        const auto item = q.pop();
        ASSERT_TRUE(item);
        EXPECT_EQ(*item, i);
    }
    EXPECT_FALSE(q.pop()); // closed and empty
    producer.join();
}

TEST(StageQueue, CancelReleasesBlockedProducersAndConsumers)
{
    StageQueue<int> full(1);
    ASSERT_TRUE(full.push(1));
    StageQueue<int> empty(1);
    std::atomic<int> released{0};
    std::thread producer([&] {
        EXPECT_FALSE(full.push(2));
        ++released;
    });
    std::thread consumer([&] {
        EXPECT_FALSE(empty.pop());
        ++released;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 0);
    full.cancel();
    empty.cancel();
    producer.join();
    consumer.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_FALSE(full.pop()); // what was queued is dropped, not delivered after a cancel
}

TEST(StageQueue, TimedPopTellsAnItemFromTheEndFromNothingYet)
{
    StageQueue<int> q(4);
    std::optional<int> item;
    EXPECT_EQ(q.popFor(10ms, &item), StageQueue<int>::Wait::TimedOut);
    q.push(7);
    EXPECT_EQ(q.popFor(10ms, &item), StageQueue<int>::Wait::Item);
    EXPECT_EQ(item, 7);
    q.close();
    EXPECT_EQ(q.popFor(10ms, &item), StageQueue<int>::Wait::Ended);
}
