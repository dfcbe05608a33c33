/*
 * Checks that a default TOutputOptions starts with video bitrate -1, target type ignored, norm
 * type auto and video enabled.
 */
#include "media/records.h"
#include <gtest/gtest.h>

TEST(Records, OutputOptionsStartAtEngineInitialValues)
{
    zemlo::media::TOutputOptions o;
    EXPECT_EQ(o.VideoBitrate, -1);
    EXPECT_EQ(o.TargetType, zemlo::media::TOptionTargetType::ttIgnore);
    EXPECT_EQ(o.NormType, zemlo::media::TOptionNormType::ntAuto);
    EXPECT_FALSE(o.DisableVideo);
}
