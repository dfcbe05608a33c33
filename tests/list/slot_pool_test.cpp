#include "list/slot_pool.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zemlo::list;
using zemlo::media::TInputOptions;
using zemlo::media::TOutputOptions;

namespace {

std::pair<TInputOptions, TOutputOptions> records(const std::string& name)
{
    TInputOptions in;
    in.FileName = "/src/" + name;
    TOutputOptions out;
    out.FileName = "/out/" + name;
    out.VideoCodec = "libx264";
    out.AudioLanguage = "whatever the caller left here";
    return {in, out};
}

int claim(SlotPool& pool, const std::string& name)
{
    const auto [in, out] = records(name);
    return pool.claim(in, out);
}

} // namespace

TEST(SlotPool, StartsWithAll501SlotsFree)
{
    auto pool = std::make_unique<SlotPool>();
    EXPECT_EQ(SlotPool::Capacity, 501);
    EXPECT_EQ(pool->freeCount(), 501);
    EXPECT_EQ(pool->marker(0), "kong");
    EXPECT_EQ(pool->marker(500), "kong");
}

TEST(SlotPool, ClaimTakesTheLowestFreeSlotAndCopiesBothRecords)
{
    auto pool = std::make_unique<SlotPool>();
    EXPECT_EQ(claim(*pool, "a.avi"), 0);
    EXPECT_EQ(claim(*pool, "b.avi"), 1);
    EXPECT_EQ(pool->IO1[1].FileName, "/src/b.avi");
    EXPECT_EQ(pool->OO1[1].FileName, "/out/b.avi");
    EXPECT_EQ(pool->OO1[1].VideoCodec, "libx264");
    EXPECT_EQ(pool->marker(1), "Full");
    EXPECT_EQ(pool->freeCount(), 499);
}

TEST(SlotPool, ReleasedSlotKeepsItsRecordsAndIsNotReusedUntilReset)
{
    auto pool = std::make_unique<SlotPool>();
    claim(*pool, "a.avi");
    claim(*pool, "b.avi");
    EXPECT_TRUE(pool->release(0));
    EXPECT_EQ(pool->marker(0), "DELETED");
    EXPECT_EQ(pool->IO1[0].FileName, "/src/a.avi");
    EXPECT_EQ(claim(*pool, "c.avi"), 2);

    EXPECT_FALSE(pool->release(-1));
    EXPECT_FALSE(pool->release(501));

    pool->ResetTaskSlots();
    EXPECT_EQ(pool->freeCount(), 501);
    EXPECT_EQ(claim(*pool, "d.avi"), 0);
    EXPECT_EQ(pool->IO1[0].FileName, "/src/d.avi");
}

TEST(SlotPool, RefusesTheClaimAfterTheLastSlot)
{
    auto pool = std::make_unique<SlotPool>();
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(claim(*pool, "x"), i);
    pool->release(3); // a released slot does not make room
    EXPECT_EQ(claim(*pool, "last"), 500);
    EXPECT_EQ(claim(*pool, "one too many"), -1);
    EXPECT_EQ(pool->freeCount(), 0);
    EXPECT_EQ(pool->IO1[500].FileName, "/src/last");
}
