#include "list/progress_texts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zemlo::list {
namespace {

TEST(ProgressPercentText, HoldsForAnyDurationTheSourceDeclares)
{
    const struct {
        int64_t current;
        int64_t total;
        const char* text;
    } cases[] = {
        {0, 0, "N/A"},
        {5, -1, "N/A"},
        {1'000'000, 4'000'000, "25%"},
        {4'000'000, 4'000'000, "100%"},
        // A damaged file may declare thousands of hours: current * 100 must not wrap.
        {3'000'000'000'000'000'000, 6'000'000'000'000'000'000, "50%"},
        {INT64_MAX, INT64_MAX, "100%"},
    };
    for (const auto& c : cases) {
        media::TProgressInfo info;
        info.CurrentDuration = c.current;
        info.TotalDuration = c.total;
        EXPECT_EQ(progressPercentText(info).toStdString(), c.text) << c.current << "/" << c.total;
    }
}

} // namespace
} // namespace zemlo::list
