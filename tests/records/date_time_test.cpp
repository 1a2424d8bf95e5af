#include "records/date_time.h"
#include "tz_scope.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Fields {
    int y, mo, d, h, mi, s;
};

TEST(MakeCheckedTime, AcceptsValidDatesAsLocalTime)
{
    TzScope tz("Asia/Tokyo");
    EXPECT_EQ(MakeCheckedTime(2024, 2, 29, 23, 59, 59), 1709218799);
    // The day is not compared with the month's length: 29 February 2023 is 1 March.
    EXPECT_EQ(MakeCheckedTime(2023, 2, 29, 0, 0, 0), 1677596400);
    EXPECT_EQ(FormatLocal(MakeCheckedTime(2023, 4, 31, 8, 0, 0)), "2023-05-01 08:00:00");
    EXPECT_NE(MakeCheckedTime(3000, 12, 31, 23, 59, 59), 0);
}

TEST(MakeCheckedTime, FollowsDaylightSavingOfTheZone)
{
    TzScope tz("Europe/Berlin");
    EXPECT_EQ(MakeCheckedTime(2024, 7, 1, 12, 0, 0), 1719828000); // CEST, UTC+2
    EXPECT_EQ(MakeCheckedTime(2024, 1, 1, 12, 0, 0), 1704106800); // CET, UTC+1
}

TEST(MakeCheckedTime, RefusedDatesGiveZero)
{
    TzScope tz("Asia/Tokyo");
    const Fields refused[] = {
        {1969, 12, 31, 23, 59, 59}, {3001, 1, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0},     {2024, 1, 0, 0, 0, 0}, {2024, 1, 32, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0},     {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 60},
        {2024, -1, 1, 0, 0, 0},     {2024, 1, 1, -1, 0, 0}, {INT_MIN, INT_MAX, 1, 0, 0, 0},
    };
    for (const Fields& f : refused) {
        EXPECT_EQ(MakeCheckedTime(f.y, f.mo, f.d, f.h, f.mi, f.s), 0)
            << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s;
        EXPECT_EQ(MakeCheckedUtcTime(f.y, f.mo, f.d, f.h, f.mi, f.s), 0);
    }
}

TEST(MakeCheckedTime, LocalTimesBefore1970UtcGiveZero)
{
    // Midnight of 1 January 1970 lies before the epoch in every zone east of Greenwich.
    {
        TzScope tz("Asia/Tokyo");
        EXPECT_EQ(MakeCheckedTime(1970, 1, 1, 0, 0, 0), 0);
        EXPECT_EQ(MakeCheckedTime(1970, 1, 1, 9, 0, 1), 1);
    }
    {
        TzScope tz("Europe/Berlin");
        EXPECT_EQ(MakeCheckedTime(1970, 1, 1, 0, 59, 59), 0);
    }
}

TEST(DateTimeLayouts, EachLayoutReadsItsOwnBytes)
{
    TzScope tz("Asia/Tokyo");
    const CTime expected = 1714966496; // 2024-05-06 12:34:56 local

    CDateTimeWF wf;
    const uint8_t wfBytes[7] = {24, 5, 6, 12, 34, 56, 99};
    wf.Read(wfBytes, sizeof wfBytes, 0);
    EXPECT_EQ(wf.GetTime(), expected);

    CDateTimeMN mn;
    mn.Read(wfBytes, 6, 0);
    EXPECT_EQ(mn.GetTime(), expected);

    // SYSTEMTIME: year, month, day of week, day, hour, minute, second, milliseconds.
    const uint8_t wmBytes[16] = {0xE8, 0x07, 5, 0, 1, 0, 6, 0, 12, 0, 34, 0, 56, 0, 0xE7, 0x03};
    CDateTimeWM wm;
    wm.Read(wmBytes, sizeof wmBytes, 0);
    EXPECT_EQ(wm.GetTime(), expected);

    const uint8_t gpsBytes[8] = {0xE8, 0x07, 5, 6, 12, 34, 56, 0xAA};
    CGPSTimeWR gps;
    gps.Read(gpsBytes, sizeof gpsBytes, 0);
    EXPECT_EQ(gps.GetTime(), expected);
    {
        // Taken as local time as stored: no zone shift in any zone.
        TzScope berlin("Europe/Berlin");
        EXPECT_EQ(FormatLocal(gps.GetTime()), "2024-05-06 12:34:56");
    }

    EXPECT_EQ(CDateTimeWF().GetTime(), 0); // year 2000, month 0
    EXPECT_EQ(CGPSTimeWR().GetTime(), 0);
    EXPECT_EQ(CDateTimeWM().GetTime(), 0);
}

TEST(DateTimeWF, GetTimeFromUtcShowsTheUtcInstantInLocalTime)
{
    CDateTimeWF wf;
    wf.Set(2024, 1, 1, 0, 0, 0);
    {
        TzScope tz("Asia/Tokyo");
        EXPECT_EQ(wf.GetTimeFromUtc(), 1704067200);
        EXPECT_EQ(FormatLocal(wf.GetTimeFromUtc()), "2024-01-01 09:00:00");
    }
    {
        // In summer the local clock is two hours ahead of UTC, not one.
        TzScope tz("Europe/Berlin");
        wf.Set(2024, 7, 1, 0, 0, 0);
        EXPECT_EQ(FormatLocal(wf.GetTimeFromUtc()), "2024-07-01 02:00:00");
    }
}

TEST(DateTimeWF, GetTimeFromUtcOfARefusedDateIsZero)
{
    TzScope tz("Asia/Tokyo");
    EXPECT_EQ(CDateTimeWF().GetTimeFromUtc(), 0);
    CDateTimeWF wf;
    wf.Set(2024, 1, 1, 24, 0, 0);
    EXPECT_EQ(wf.GetTimeFromUtc(), 0);
}

TEST(AddTimeOffset, MovesOnlyRealTimes)
{
    EXPECT_EQ(AddTimeOffset(1000, -60), 940);
    EXPECT_EQ(AddTimeOffset(1000, 3600), 4600);
    EXPECT_EQ(AddTimeOffset(0, 3600), 0);             // no time stays no time
    EXPECT_EQ(AddTimeOffset(1000, -5000), 1000);      // before 1970: keep the clock
    EXPECT_EQ(AddTimeOffset(1000, INT64_MAX), 1000);  // overflow: keep the clock
}

} // namespace
