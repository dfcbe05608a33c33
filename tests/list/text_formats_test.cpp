/*
 * Checks the text helpers that turn seconds, microsecond durations, byte counts and option index
 * lists into the strings the list shows. The tests are table-driven, and each failure message
 * carries the input that failed. They also cover negative values and the int64 extremes.
 */
#include "list/text_formats.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace zemlo::list;

TEST(SecToDate, FormatsWholeSecondsWithHoursWrappingAtADay)
{
    // Hours wrap at a day, so 86400 shows as 00:00:00 and 90061 shows as 01:01:01. Negative
    // inputs, down to INT64_MIN, show as zero.
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},    {60, "00:01:00"},      {3725, "01:02:05"},
        {86399, "23:59:59"}, {86400, "00:00:00"}, {90061, "01:01:01"},  {-5, "00:00:00"},
        {INT64_MAX, "15:30:07"}, {INT64_MIN, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecToDate(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(DurationText, ShowsNotAvailableForUnknownDurationsAndDropsTheFraction)
{
    // Durations are in microseconds, and zero or a negative value means the length is unknown.
    EXPECT_EQ(durationText(0), "N/A");
    EXPECT_EQ(durationText(-1), "N/A");
    // 1'999'999 µs is 1.999999 s, and the fraction is cut off rather than rounded up.
    EXPECT_EQ(durationText(1'999'999), "00:00:01");
    EXPECT_EQ(durationText(90'061'000'000), "01:01:01");
    EXPECT_EQ(durationText(INT64_MAX), "04:00:54");
}

TEST(SizeText, RoundsMebibytesToHundredthsWithHalvesToEven)
{
    constexpr int64_t MiB = 1024 * 1024;
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0MB"},
        {1'572'864, "1.5MB"},
        {10'485'760, "10MB"},
        {5 * MiB, "5MB"},
        {1'258'291 - 6, "1.2MB"},  // 1.2 MiB less a few bytes
        {1'269'300, "1.21MB"},     // 1.2105 MiB
        {MiB / 8, "0.12MB"},       // 12.5 hundredths go to the even 12
        {3 * MiB / 8, "0.38MB"},   // 37.5 goes to 38
        {5 * MiB / 8, "0.62MB"},   // 62.5 goes to 62
        {MiB / 200 - 1, "0MB"},
        {int64_t(4096) * MiB + MiB / 4, "4096.25MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(SizeText, UsesTheLocaleDecimalSeparator)
{
    // The default locale is restored at the end of the test so that later tests, and the last
    // check here, see the '.' separator again.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(sizeText(1'572'864), "1,5MB");
    QLocale::setDefault(saved);
    EXPECT_EQ(sizeText(1'572'864), "1.5MB");
}

TEST(OptionIndexString, WritesTwoCharactersPerIndexAndMinusOneAsZeroMinusOne)
{
    EXPECT_EQ(optionIndexString({0, 5, 10, 99, 3, 1}), "000510990301");
    // Each index is padded to two characters, but -1 comes out as the three characters "0-1".
    EXPECT_EQ(optionIndexString({-1, 0, 0, 0, 0, -1}), "0-1000000000-1");
}
