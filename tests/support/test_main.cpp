/*
 * Runs every gtest headless, with no Qt application.
 */
#include "support/test_environment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    zemlo::test::setHeadlessEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
