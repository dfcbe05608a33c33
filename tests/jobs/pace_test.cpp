#include "jobs/pace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zemlo::jobs;

TEST(PaceMeter, MeasuresMediaSecondsPerWallSecondAndIgnoresBurstsTooCloseTogether)
{
    PaceMeter pace;
    EXPECT_EQ(pace.speed(), 0);
    EXPECT_FALSE(pace.secondsLeft(0, 10'000'000));
    pace.sample(0, 100.0);
    pace.sample(1'000'000, 100.05); // 50 ms later: too close to measure
    EXPECT_EQ(pace.speed(), 0);
    pace.sample(3'000'000, 101.0); // 3 s of media in 1 s
    EXPECT_NEAR(pace.speed(), 3.0, 1e-9);
    EXPECT_NEAR(*pace.secondsLeft(3'000'000, 12'000'000), 3.0, 1e-9);
    // One slow report moves the speed only part of the way.
    pace.sample(3'500'000, 102.0);
    EXPECT_GT(pace.speed(), 2.0);
    EXPECT_LT(pace.speed(), 3.0);
    EXPECT_FALSE(pace.secondsLeft(0, 0)) << "no total, no time left";
}

// Estimates that jump around a true 60 s countdown give a shown value that stays near it and
// never jumps by more than a fraction of the jump.
TEST(EtaSmoother, CountsDownSteadilyThroughNoisyEstimates)
{
    EtaSmoother eta;
    std::vector<double> shown;
    for (int second = 0; second <= 30; ++second) {
        const double truth = 60.0 - second;
        const double noisy = truth + (second % 2 ? 20.0 : -20.0);
        shown.push_back(eta.update(second == 0 ? truth : noisy, second));
    }
    EXPECT_DOUBLE_EQ(shown.front(), 60.0);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_LE(std::abs(shown[i] - (shown[i - 1] - 1.0)), 0.2 * 40 + 1e-9) << i;
        EXPECT_NEAR(shown[i], 60.0 - static_cast<double>(i), 8.0) << i;
    }
    eta.reset();
    EXPECT_DOUBLE_EQ(eta.update(5, 100), 5) << "a new batch starts from its own estimate";
    EXPECT_DOUBLE_EQ(eta.update(-3, 101), 3.2) << "never below zero";
}
