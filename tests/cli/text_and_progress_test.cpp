// The progress line and the terminal widths it is fitted to.

#include "cli/progress_line.h"
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

using namespace zemlo::cli;

TEST(ProgressLine, ShowsPositionPercentSpeedAndTimeLeft)
{
    const struct {
        FileProgress p;
        const char* line;
    } cases[] = {
        {{2, 9, "clip.mp4", 43'000'000, 100'000'000, 43.0 / 3.1}, "[2/9] clip.mp4  43%  3.1× real time  ETA 00:00:18"},
        {{1, 1, "a.mp4", 0, 10'000'000, 0.0}, "[1/1] a.mp4  0%"},
        {{1, 1, "a.mp4", 1'000'000, 10'000'000, 0.2}, "[1/1] a.mp4  10%"}, // too early for a speed
        {{3, 3, "a.mp4", 12'000'000, 10'000'000, 6.0}, "[3/3] a.mp4  100%  2.0× real time  ETA 00:00:00"},
        {{1, 2, "live.ts", 75'000'000, 0, 30.0}, "[1/2] live.ts  00:01:15 done  2.5× real time"},
        {{1, 1, "x", 3'600'000'000, 400'000'000'000, 3600.0}, "[1/1] x  0%  1.0× real time  ETA 110:06:40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressLine(c.p), c.line);
}

TEST(TerminalText, ChineseTakesTwoColumnsAndCutsFallBetweenCharacters)
{
    EXPECT_EQ(displayWidth("clip.mp4"), 8);
    EXPECT_EQ(displayWidth("H264视频"), 8);
    EXPECT_EQ(displayWidth("（全角）"), 8);
    EXPECT_EQ(displayWidth("\xff\xfe"), 2); // not UTF-8: one column a byte
    EXPECT_EQ(displayWidth("\xe8\xa7"), 2);  // a cut character

    EXPECT_EQ(fitToWidth("short", 10), "short");
    EXPECT_EQ(fitToWidth("0123456789abc", 10), "012345678…");
    EXPECT_EQ(fitToWidth("视频视频视频", 7), "视频视…");
    EXPECT_EQ(fitToWidth("视频视频视频", 6), "视频…"); // a wide character never straddles the edge
    EXPECT_EQ(padToWidth("视频", 6), "视频  ");
    EXPECT_EQ(padToWidth("toolong", 3), "toolong");
}
