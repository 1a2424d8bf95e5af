// Log list entries: the length of a log and the merging of the runs of one log.

#include "platform/localtime.h"
#include "records/date_time.h"
#include "sources/log_list.h"

#include <gtest/gtest.h>


namespace {

void SetDevice(CLogRec& r, int second)
{
    r.m_deviceDateTime.Set(2024, 5, 6, 12, second / 60, second % 60);
}

// A log of `records` records whose record times span `span` seconds.
CQZLogList Log(uint32_t records, int span, uint16_t perSecond)
{
    CQZLogList log;
    log.m_nRecordsPerSecond = perSecond;
    log.m_firstRecord.m_recordNumber.Set(100);
    log.m_lastRecord.m_recordNumber.Set(100 + records - 1);
    const CTime base = MakeCheckedTime(2024, 5, 6, 12, 0, 0);
    log.m_firstRecord.m_recordTime = base;
    log.m_lastRecord.m_recordTime = base + span;
    SetDevice(log.m_firstRecord, 0);
    SetDevice(log.m_lastRecord, span);
    log.m_firstRecord.m_gpsState.Set(0x02);
    return log;
}

TEST(LogList, Length)
{
    const struct {
        uint32_t records;
        int span;
        uint16_t perSecond;
        int64_t length;
    } cases[] = {
        {100, 95, 1, 95},  // span and count agree within 30 s
        {100, 200, 1, 100}, // they do not: the count
        {100, 130, 1, 130},
        {100, 131, 1, 100},
        {100, 0, 1, 100},   // no span: the count
        {100, -10, 1, 100},
        {120, 60, 2, 60},
        {50, 20, 0, 20},
        // The rate is unknown: the count says nothing, the span is taken.
        {50, 40, 0, 40},
        {50, 0, 0, 1},
    };
    for (const auto& c : cases) {
        CQZLogList log = Log(c.records, c.span, c.perSecond);
        EXPECT_EQ(log.Validate(), 1);
        EXPECT_EQ(log.m_length, c.length) << c.records << " records over " << c.span << " s";
        EXPECT_EQ(log.m_startTime, log.m_firstRecord.m_recordTime);
    }
}

TEST(LogList, WithoutGpsTheDeviceClockEndsTheSpan)
{
    CQZLogList log = Log(100, 95, 1);
    log.m_firstRecord.m_gpsState.Set(0);
    log.m_lastRecord.m_recordTime += 500; // a GPS time that is not to be trusted
    EXPECT_EQ(log.Validate(), 1);
    EXPECT_EQ(log.m_length, 95);
}

TEST(LogList, TimeOffsetOfTheArea)
{
    CQZLogList log = Log(100, 90, 1);
    log.m_nAreaNumber = 3;
    log.m_timeOffset = 3600;
    EXPECT_EQ(log.Validate(), 1);
    EXPECT_EQ(log.m_startTime, MakeCheckedTime(2024, 5, 6, 13, 0, 0));
    EXPECT_EQ(log.m_length, 90);
}

CQZLogList OneRun(const char* sdCard, uint32_t first, uint32_t last, uint32_t lap, uint32_t sector)
{
    CQZLogList log;
    log.m_firstRecord.m_sdCardId.Assign(std::string(sdCard));
    log.m_lastRecord.m_sdCardId.Assign(std::string(sdCard));
    log.m_firstRecord.m_head.Set(BT_LOG_RECORD);
    log.m_firstRecord.m_tail.Set(BT_LOG_END);
    log.m_firstRecord.m_recordNumber.Set(first);
    log.m_firstRecord.m_readSector = sector;
    log.m_lastRecord.m_head.Set(BT_LOG_RECORD2);
    log.m_lastRecord.m_tail.Set(BT_LOG_END);
    log.m_lastRecord.m_recordNumber.Set(last);
    log.m_lastRecord.m_lap.Set(lap);
    log.m_lastRecord.m_readSector = sector + (last - first);
    log.m_paths.push_back("/media/card");
    log.m_firstPositions.push_back(sector);
    log.m_lastPositions.push_back(sector + (last - first));
    log.m_laps.push_back(lap);
    return log;
}

TEST(LogList, RunsOfOneLogAreMergedInOrder)
{
    // The newer part of a wrapped log first, then its older part in front of it.
    CQZLogList log = OneRun("SD1", 200, 299, 3, 1000);
    EXPECT_TRUE(log.AppendRun(OneRun("SD1", 100, 199, 2, 5000)));
    ASSERT_EQ(log.RunCount(), 2u);
    EXPECT_EQ(log.m_firstPositions[0], 5000u);
    EXPECT_EQ(log.m_laps[0], 2u);
    EXPECT_EQ(log.m_firstRecord.m_recordNumber.Get(), 100u);
    EXPECT_EQ(log.m_firstRecord.m_readSector, 5000u);
    EXPECT_EQ(log.FrameCount(), 200u);

    // A newer run goes behind.
    EXPECT_TRUE(log.AppendRun(OneRun("SD1", 300, 349, 3, 2000)));
    ASSERT_EQ(log.RunCount(), 3u);
    EXPECT_EQ(log.m_firstPositions[2], 2000u);
    EXPECT_EQ(log.m_lastRecord.m_recordNumber.Get(), 349u);
    EXPECT_EQ(log.m_paths.size(), log.m_lastPositions.size());

    // Another card's run is not merged and changes nothing.
    const CQZLogList before = log;
    EXPECT_FALSE(log.AppendRun(OneRun("SD2", 50, 60, 1, 7000)));
    EXPECT_EQ(log.RunCount(), 3u);
    EXPECT_EQ(log.m_firstRecord.m_recordNumber.Get(), before.m_firstRecord.m_recordNumber.Get());

    // Nor is one with another time base or area number, or a run-less log.
    CQZLogList other = OneRun("SD1", 10, 20, 1, 8000);
    other.m_timeBase = 99;
    EXPECT_FALSE(log.AppendRun(other));
    CQZLogList empty;
    EXPECT_FALSE(log.AppendRun(empty));
    EXPECT_FALSE(empty.AppendRun(log));
}

TEST(LogList, DeviceCodesOfTheModelTable)
{
    CQZLogList log;
    EXPECT_EQ(log.m_nDeviceCode, -1);
    EXPECT_TRUE(log.SetDeviceCode(60));
    EXPECT_EQ(log.m_nDeviceCode, 60);
    EXPECT_EQ(log.m_nCapabilityMask, 0x16CC5u);
    EXPECT_FALSE(log.SetDeviceCode(36));
    EXPECT_EQ(log.m_nDeviceCode, 60);
    EXPECT_TRUE(log.SetDeviceCode(-2));
    EXPECT_EQ(log.m_nCapabilityMask, 0u);
}

TEST(LogList, ClearAndSetRecords)
{
    CQZLogList log = OneRun("SD1", 1, 9, 1, 100);
    log.m_extraValues.push_back(5);
    CLogRec a;
    a.m_recordNumber.Set(3);
    EXPECT_TRUE(log.SetRecords(a, a));
    EXPECT_EQ(log.RunCount(), 0u);
    EXPECT_EQ(log.m_extraValues.size(), 1u);
    EXPECT_EQ(log.GetFilePath(), "");
    log = OneRun("SD1", 1, 9, 1, 100);
    log.m_startTime = 5;
    log.m_timeBase = 7;
    EXPECT_TRUE(log.Clear());
    EXPECT_EQ(log.RunCount(), 0u);
    EXPECT_EQ(log.m_startTime, 0);
    EXPECT_EQ(log.m_timeBase, 0);
    EXPECT_EQ(log.m_firstRecord.m_readSector, LOG_NO_SECTOR);
}

} // namespace
