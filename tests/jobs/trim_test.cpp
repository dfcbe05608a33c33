// The part of a source a job converts: times as people type them, what the trim keeps, and how
// it reaches the converter.

#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "jobs/trim.h"

#include <gtest/gtest.h>

using namespace zemlo::jobs;

// Plain seconds, mm:ss or h:mm:ss, with at most six decimals on the seconds. After the first colon
// each part needs two digits below 60; the leading part may run higher (100:00:00). Example
// "1:02:03.250" is 3600 + 120 + 3.25 s = 3,723,250,000 µs. "99999999999999" s would be about 1e20
// µs, past the int64 range, and is refused.
TEST(TrimTimes, TypedTimesReadAsMicrosecondsAndAnythingElseIsRefused)
{
    const struct {
        const char* text;
        std::int64_t us; // -1: refused
    } cases[] = {
        {"0", 0},
        {"90", 90'000'000},
        {"12.5", 12'500'000},
        {"0.000001", 1},
        {"02:30", 150'000'000},
        {"1:02:03.250", 3'723'250'000},
        {"00:00:01.5", 1'500'000},
        {"100:00:00", 360'000'000'000},
        {"7200", 7'200'000'000},
        {"", -1},
        {"-1", -1},
        {"1.", -1},
        {".5", -1},
        {"1.2345678", -1},
        {"1:60", -1},
        {"1:5", -1},
        {"1:2:3", -1},
        {"1:60:00", -1},
        {"1.5:00", -1},
        {"1:00:00:00", -1},
        {"12s", -1},
        {"1e3", -1},
        {" 5", -1},
        {"1::00", -1},
        {"99999999999999", -1},
    };
    for (const auto& c : cases) {
        const auto us = ParseTimeUs(c.text);
        // A negative expected value marks a text that must be refused.
        if (c.us < 0)
            EXPECT_FALSE(us) << '"' << c.text << "\" read as " << us.value_or(0);
        else
            EXPECT_EQ(us, c.us) << '"' << c.text << '"';
    }
}

// FormatTimeUs writes hh:mm:ss.mmm rounded to the nearest millisecond: 999,600 µs becomes
// "00:00:01.000" and 3,723,250,400 µs drops its 400 µs; a negative time is written as zero.
TEST(TrimTimes, WrittenTimesReadBackAsTheSameMillisecond)
{
    for (const std::int64_t us : {0LL, 1'500'000LL, 3'723'250'000LL, 90'000'000'000LL}) {
        const std::string text = FormatTimeUs(us);
        EXPECT_EQ(ParseTimeUs(text), us) << text;
    }
    EXPECT_EQ(FormatTimeUs(3'723'250'400), "01:02:03.250");
    EXPECT_EQ(FormatTimeUs(999'600), "00:00:01.000"); // rounded, not cut
    EXPECT_EQ(FormatTimeUs(-5), "00:00:00.000");
}

// A length of -1 runs to the source's end. The kept part ends at whichever comes first: start 8 s,
// length 5 s in a 10 s source keeps 10 − 8 = 2 s, and a start past the end keeps 0. With an
// unknown duration (-1) only a set length is known.
TEST(TrimKeeps, ThePartOfTheSourceBetweenStartAndEnd)
{
    const struct {
        std::int64_t duration;
        Trim trim;
        std::int64_t kept;
    } cases[] = {
        {10'000'000, {}, 10'000'000},
        {10'000'000, {2'000'000, -1}, 8'000'000},
        {10'000'000, {2'000'000, 3'000'000}, 3'000'000},
        {10'000'000, {8'000'000, 5'000'000}, 2'000'000}, // the source ends first
        {10'000'000, {12'000'000, -1}, 0},
        {-1, {2'000'000, 3'000'000}, 3'000'000},
        {-1, {2'000'000, -1}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeptDurationUs(c.duration, c.trim), c.kept) << c.trim.startUs << "+" << c.trim.lengthUs;
}

// setTrim succeeds for a job in the list and tells observers only when the trim actually changes;
// ResolveJob passes the trim on as TimeStart and TimeLength, with -1 for none.
TEST(TrimOfAJob, IsSetThroughTheListAndReachesTheOutputOptions)
{
    JobList list;
    Job j;
    j.source = "/in/clip.mp4";
    j.outputName = "clip.mp4";
    j.settings.presetCode = 2702;
    const JobId id = list.add(j);

    // Only jobChanged is counted; the other notifications are ignored.
    struct Changes : JobObserver {
        int count = 0;
        void jobAdded(const Job&, int) override {}
        void jobRemoved(JobId, int) override {}
        void jobMoved(JobId, int, int) override {}
        void jobChanged(const Job&, int) override { ++count; }
        void jobsCleared() override {}
    } changes;
    list.addObserver(&changes);

    const zemlo::media::TOutputOptions whole = ResolveJob(*list.find(id), "/out");
    EXPECT_EQ(whole.TimeStart, -1);
    EXPECT_EQ(whole.TimeLength, -1);

    EXPECT_TRUE(list.setTrim(id, {1'500'000, 2'000'000}));
    // Setting the same trim again still succeeds but sends no second change, so the count stays 1.
    EXPECT_TRUE(list.setTrim(id, {1'500'000, 2'000'000})); // the same: nothing to tell
    EXPECT_EQ(changes.count, 1);
    const zemlo::media::TOutputOptions part = ResolveJob(*list.find(id), "/out");
    EXPECT_EQ(part.TimeStart, 1'500'000);
    EXPECT_EQ(part.TimeLength, 2'000'000);
    // Everything else is what the preset gives.
    zemlo::media::TOutputOptions expected = whole;
    expected.TimeStart = part.TimeStart;
    expected.TimeLength = part.TimeLength;
    EXPECT_EQ(DescribeOptions(part), DescribeOptions(expected));

    // A new preset keeps the part; clearing it converts the whole source again.
    EXPECT_TRUE(list.setPreset(id, 2504));
    EXPECT_EQ(list.find(id)->trim, (Trim{1'500'000, 2'000'000}));
    EXPECT_TRUE(list.setTrim(id, {}));
    EXPECT_EQ(ResolveJob(*list.find(id), "/out").TimeStart, -1);
    // An id that is no job in the list is refused.
    EXPECT_FALSE(list.setTrim(0, {1, 1}));
    // changes was declared after list and is destroyed first, so the list must stop holding its
    // address before the test ends.
    list.removeObserver(&changes);
}
