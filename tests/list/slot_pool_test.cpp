#include "list/slot_pool.h"

#include <gtest/gtest.h>

using namespace zemlo;
using list::SlotPool;

// The slots follow the list: whatever was added, moved and removed before, as many are free as
// the list has rows to spare.
TEST(SlotPool, FreeSlotsAreTheRowsTheListHasToSpare)
{
    jobs::JobList jobs;
    const SlotPool pool(jobs);
    EXPECT_EQ(SlotPool::Capacity, 501);
    EXPECT_EQ(pool.freeCount(), 501);

    std::vector<jobs::JobId> ids;
    for (int i = 0; i < 500; ++i)
        ids.push_back(jobs.add(jobs::Job{}));
    EXPECT_EQ(pool.freeCount(), 1);
    EXPECT_TRUE(pool.hasFree());

    // Rows removed from the middle and the top, after a move, give their slots back.
    jobs.move(ids[10], 0);
    jobs.remove(ids[10]);
    jobs.remove(ids[250]);
    EXPECT_EQ(pool.freeCount(), 3);

    while (pool.hasFree())
        jobs.add(jobs::Job{});
    EXPECT_EQ(jobs.size(), 501);
    EXPECT_EQ(pool.freeCount(), 0);

    jobs.clear();
    EXPECT_EQ(pool.freeCount(), 501);
}
