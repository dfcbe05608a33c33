#include "list/progress_texts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zemlo::list {
namespace {

TEST(ProgressPercentText, HoldsForAnyDurationTheSourceDeclaresAndNeverPassesAHundred)
{
    const struct {
        int64_t current;
        int64_t total;
        const char* text;
    } cases[] = {
        // No total: the time converted, as the current-time column shows it.
        {0, 0, "00:00:00"},
        {65'500'000, -1, "00:01:05"},
        {1'000'000, 4'000'000, "25%"},
        {4'000'000, 4'000'000, "100%"},
        // A damaged file may declare thousands of hours: current * 100 must not wrap.
        {3'000'000'000'000'000'000, 6'000'000'000'000'000'000, "50%"},
        {INT64_MAX, INT64_MAX, "100%"},
        // A source that runs past its stated length (a guessed one, a damaged file).
        {4'040'000, 39'000, "100%"},
        {INT64_MAX, 1, "100%"},
        {-5, 4'000'000, "0%"},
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
