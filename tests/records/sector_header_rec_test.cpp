#include "records/sector_header_rec.h"
#include "records/date_time.h"
#include "tz_scope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

void PutLE(uint8_t* p, size_t off, size_t width, uint64_t v)
{
    for (size_t i = 0; i < width; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutDate(uint8_t* p, size_t off, int y, int mo, int d, int h, int mi, int s)
{
    const uint8_t b[6] = {static_cast<uint8_t>(y - 2000), static_cast<uint8_t>(mo), static_cast<uint8_t>(d),
                          static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s)};
    std::memcpy(p + off, b, 6);
}

std::vector<uint8_t> Pattern()
{
    std::vector<uint8_t> b(512);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 13 + 5);
    return b;
}

// A frame header as the recorder writes it: tag, sequence and its copy, channel, lap.
std::vector<uint8_t> Header(uint32_t tag, uint32_t sequence, uint32_t copy, uint8_t channel = 3, uint32_t lap = 7)
{
    std::vector<uint8_t> s(512, 0);
    PutLE(s.data(), 0, 4, tag);
    PutLE(s.data(), 4, 4, sequence);
    PutLE(s.data(), 508, 4, copy);
    s[17] = channel;
    PutLE(s.data(), 472, 4, lap);
    return s;
}

struct FieldAt {
    const char* name;
    size_t offset;
    size_t width;
    const CUnitType* field;
};

TEST(SectorHeaderRec, EveryFieldLiesAtItsOffset)
{
    const std::vector<uint8_t> src = Pattern();
    CSectorHeaderRec h;
    EXPECT_TRUE(h.Parse(src.data(), src.size()));
    const FieldAt layout[] = {
        {"tag", 0, 4, &h.m_tag},                      {"sequence", 4, 4, &h.m_sequence},
        {"record type", 8, 1, &h.m_recordType},       {"channel", 17, 1, &h.m_position.m_channel},
        {"camera", 24, 1, &h.m_position.m_cameraNumber}, {"SD card ID", 86, 24, &h.m_position.m_sdCardId},
        {"device ID", 110, 10, &h.m_position.m_deviceId}, {"key frame", 120, 4, &h.m_keyFrameSector},
        {"word 1", 124, 4, &h.m_headerWord1},         {"word 5", 140, 4, &h.m_headerWord5},
        {"event number", 144, 4, &h.m_eventNumber},   {"byte 1", 148, 1, &h.m_headerByte1},
        {"half-word 1", 149, 2, &h.m_headerHalfWord1}, {"word 6", 151, 4, &h.m_headerWord6},
        {"word 7", 155, 4, &h.m_headerWord7},         {"half-word 2", 159, 2, &h.m_headerHalfWord2},
        {"time offset", 192, 4, &h.m_timeOffset},     {"GPS time", 206, 8, &h.m_gpsTime},
        {"area number", 218, 4, &h.m_areaNumber},     {"car-pulse type", 230, 1, &h.m_carPulseType},
        {"pulse flag", 231, 1, &h.m_pulseSpeedFlag},  {"half-word 3", 232, 2, &h.m_headerHalfWord3},
        {"param hw 1", 234, 2, &h.m_streamParam.m_paramHalfWord[0]},
        {"param byte 1", 236, 1, &h.m_streamParam.m_paramByte[0]},
        {"param byte 9", 244, 1, &h.m_streamParam.m_paramByte[8]},
        {"param hw 2", 245, 2, &h.m_streamParam.m_paramHalfWord[1]},
        {"param byte 10", 253, 1, &h.m_streamParam.m_paramByte[9]},
        {"param hw 6", 255, 2, &h.m_streamParam.m_paramHalfWord[5]},
        {"param byte 13", 264, 1, &h.m_streamParam.m_paramByte[12]},
        {"param hw 10", 265, 2, &h.m_streamParam.m_paramHalfWord[9]},
        {"param byte 15", 274, 1, &h.m_streamParam.m_paramByte[14]},
        {"param hw 17", 281, 2, &h.m_streamParam.m_paramHalfWord[16]},
        {"set A byte 1", 283, 1, &h.m_paramSetA.m_byte[0]},
        {"set A hw 1", 287, 2, &h.m_paramSetA.m_halfWord[0]},
        {"set A hw 6", 297, 2, &h.m_paramSetA.m_halfWord[5]},
        {"set B byte 1", 299, 1, &h.m_paramSetB.m_byte[0]},
        {"set B byte 22", 320, 1, &h.m_paramSetB.m_byte[21]},
        {"set B hw 1", 321, 2, &h.m_paramSetB.m_halfWord[0]},
        {"set B hw 4", 327, 2, &h.m_paramSetB.m_halfWord[3]},
        {"header date-time", 393, 7, &h.m_headerDateTime}, {"camera kind", 414, 2, &h.m_cameraKind},
        {"value 1", 416, 2, &h.m_headerValue1},       {"value 3", 420, 2, &h.m_headerValue3},
        {"picture size", 422, 4, &h.m_pictureSize},   {"flag byte", 426, 1, &h.m_flagByte},
        {"block length", 428, 4, &h.m_blockLength},   {"frame-header sector", 432, 4, &h.m_frameHeaderSector},
        {"closing-header sector", 436, 4, &h.m_closingHeaderSector},
        {"start-mark sector", 440, 4, &h.m_startMarkSector}, {"sound size", 444, 4, &h.m_soundSize},
        {"back link 1", 448, 4, &h.m_backLink[0]},    {"back link 5", 464, 4, &h.m_backLink[4]},
        {"block number", 468, 4, &h.m_blockNumber},   {"lap", 472, 4, &h.m_lap},
        {"segment sequence", 476, 4, &h.m_segmentSequence}, {"byte 2", 480, 1, &h.m_headerByte2},
        {"word 8", 482, 4, &h.m_headerWord8},         {"word 9", 486, 4, &h.m_headerWord9},
        {"long word", 490, 8, &h.m_headerLongWord},   {"word 10", 498, 4, &h.m_headerWord10},
        {"model index", 504, 4, &h.m_modelIndex},     {"sequence copy", 508, 4, &h.m_sequenceCopy},
    };
    for (const FieldAt& f : layout) {
        ASSERT_EQ(f.field->Size(), f.width) << f.name;
        EXPECT_EQ(std::memcmp(f.field->Data(), src.data() + f.offset, f.width), 0) << f.name;
    }
}

TEST(SectorHeaderRec, SerializeCoversEveryFieldAndNoReservedByte)
{
    const std::vector<uint8_t> src = Pattern();
    CSectorHeaderRec h;
    h.Parse(src.data(), src.size());

    std::vector<uint8_t> out(512, 0xEE);
    EXPECT_EQ(h.Serialize(out.data(), out.size()), 512u);
    struct Run {
        size_t at, count;
    };
    // The header's own reserved runs and those of its position sub-record (at 9).
    const Run reserved[] = {{161, 31}, {196, 10}, {214, 4}, {222, 8}, {329, 64}, {400, 14}, {427, 1},
                            {481, 1},  {502, 2},  {37, 1},  {66, 2},  {69, 1},   {79, 1}};
    std::vector<bool> isReserved(512, false);
    for (const Run& r : reserved)
        for (size_t i = 0; i < r.count; ++i)
            isReserved[r.at + i] = true;
    for (size_t i = 0; i < 512; ++i)
        EXPECT_EQ(out[i], isReserved[i] ? 0xEE : src[i]) << "offset " << i;
}

TEST(SectorHeaderRec, ParseStaysInsideShortAndLongBuffers)
{
    // A short buffer: the missing bytes read as zero, nothing beyond is touched (ASan checks).
    std::vector<uint8_t> shortBuf = Header(BT_FRAME_HEADER, 9, 9);
    shortBuf.resize(100);
    CSectorHeaderRec h;
    EXPECT_TRUE(h.Parse(shortBuf.data(), shortBuf.size()));
    EXPECT_EQ(h.m_tag.Get(), BT_FRAME_HEADER);
    EXPECT_EQ(h.m_sequenceCopy.Get(), 0u);
    EXPECT_FALSE(h.IsValid());

    // A longer buffer: only its first sector counts.
    std::vector<uint8_t> twoSectors(1024, 0xFF);
    std::vector<uint8_t> first = Header(BT_FRAME_HEADER, 1, 1);
    std::copy(first.begin(), first.end(), twoSectors.begin());
    EXPECT_TRUE(h.Parse(twoSectors.data(), twoSectors.size()));
    EXPECT_TRUE(h.IsValid());
}

TEST(SectorHeaderRec, ValidityFollowsTagAndSequenceCopy)
{
    struct Case {
        uint32_t tag, sequence, copy;
        bool frame, closing;
    };
    const Case cases[] = {
        {BT_FRAME_HEADER, 42, 42, true, false},
        {BT_FRAME_HEADER, 42, 43, false, false},  // torn write
        {BT_CLOSING_HEADER, 42, 42, false, true},
        {BT_CLOSING_HEADER, 0, 0x100, false, false},
        {0xFFFFD103, 42, 42, false, false},       // a segment mark
        {0xFFFFD001, 42, 42, false, false},
        {0, 0, 0, false, false},                  // an empty sector
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> s = Header(c.tag, c.sequence, c.copy);
        CSectorHeaderRec h;
        h.Parse(s.data(), s.size());
        EXPECT_EQ(h.IsValid(), c.frame) << std::hex << c.tag << " " << c.sequence << "/" << c.copy;
        EXPECT_EQ(h.IsValidClosing(), c.closing) << std::hex << c.tag << " " << c.sequence << "/" << c.copy;
    }
}

TEST(SectorHeaderRec, ValidForChecksLapAndChannel)
{
    struct Case {
        uint32_t tag;
        uint32_t askedLap;
        uint8_t askedChannel;
        bool frame, closing;
    };
    // The headers below carry lap 7 and channel 3.
    const Case cases[] = {
        {BT_FRAME_HEADER, 6, 3, true, false},  {BT_FRAME_HEADER, 7, 3, true, false},
        {BT_FRAME_HEADER, 8, 3, false, false}, {BT_FRAME_HEADER, 7, 4, false, false},
        {BT_CLOSING_HEADER, 0, 3, false, true}, {BT_CLOSING_HEADER, 8, 3, false, false},
        {BT_CLOSING_HEADER, 7, 2, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> s = Header(c.tag, 5, 5, 3, 7);
        CSectorHeaderRec h;
        h.Parse(s.data(), s.size());
        EXPECT_EQ(h.IsValidFor(c.askedLap, c.askedChannel), c.frame) << c.askedLap << "/" << int(c.askedChannel);
        EXPECT_EQ(h.IsValidClosingFor(c.askedLap, c.askedChannel), c.closing) << c.askedLap << "/" << int(c.askedChannel);
    }
    // Laps compare unsigned.
    const std::vector<uint8_t> high = Header(BT_FRAME_HEADER, 5, 5, 3, 0x80000000u);
    CSectorHeaderRec h;
    h.Parse(high.data(), high.size());
    EXPECT_TRUE(h.IsValidFor(0x7FFFFFFFu, 3));
}

TEST(SectorHeaderRec, DeviceCodeOnlyForStreamingModels)
{
    const std::pair<uint32_t, int> cases[] = {
        {0, 0},   {18, 0},  {20, 0},  {35, 0},  {48, 0},  {0xFFFFFFFF, 0},
        {19, 34}, {34, 51}, {36, 52}, {41, 53}, {43, 58}, {44, 59}, {46, 62}, {47, 63},
    };
    for (const auto& [index, code] : cases) {
        std::vector<uint8_t> s(512, 0);
        PutLE(s.data(), 504, 4, index);
        CSectorHeaderRec h;
        h.Parse(s.data(), s.size());
        EXPECT_EQ(h.GetDeviceCode(), code) << "model index " << index;
    }
}

// A header with frame date-time 10:00:00, recorder clock 10:00:30, header date-time 10:01:00
// (1 May 2024), area number 5 and the given stored offset and status word.
std::vector<uint8_t> TimedHeader(int32_t storedOffset, uint16_t status = 0)
{
    std::vector<uint8_t> s = Header(BT_FRAME_HEADER, 1, 1);
    PutDate(s.data(), 10, 2024, 5, 1, 10, 0, 0);
    PutDate(s.data(), 18, 2024, 5, 1, 10, 0, 30);
    PutDate(s.data(), 393, 2024, 5, 1, 10, 1, 0);
    PutLE(s.data(), 38, 2, status);
    PutLE(s.data(), 192, 4, static_cast<uint32_t>(storedOffset));
    PutLE(s.data(), 218, 4, 5);
    return s;
}

TEST(SectorHeaderRec, TimeRoutinesApplyOffsetsOnlyWhenTheAreaNumberMatches)
{
    TzScope tz("Asia/Tokyo");
    const CTime frame = MakeCheckedTime(2024, 5, 1, 10, 0, 0);
    const CTime clock = frame + 30;
    const CTime header = frame + 60;
    const std::vector<uint8_t> s = TimedHeader(-60);
    CSectorHeaderRec h;
    h.Parse(s.data(), s.size());
    EXPECT_EQ(h.m_frameTime, frame);

    struct Case {
        uint32_t area;
        CTime frameTime, withOffset, stored, storedWF, dateTime;
    };
    const Case cases[] = {
        // matching: the passed offset (+100) or the stored one (-60, signed) is applied
        {5, clock + 100, clock + 100, clock - 60, clock - 60, header - 60},
        // another number, and 0, never match
        {6, frame, clock, clock, frame, header},
        {0, frame, clock, clock, frame, header},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.GetFrameTime(c.area, 100), c.frameTime) << c.area;
        EXPECT_EQ(h.GetTimeWithOffset(c.area, 100), c.withOffset) << c.area;
        EXPECT_EQ(h.GetTimeWithStoredOffset(c.area), c.stored) << c.area;
        EXPECT_EQ(h.GetTimeWithStoredOffsetWF(c.area), c.storedWF) << c.area;
        EXPECT_EQ(h.GetDateTimeWithOffset(c.area), c.dateTime) << c.area;
    }
    EXPECT_EQ(h.GetRecordTime(), frame);

    // A header whose own area number is 0 matches nothing, not even 0.
    std::vector<uint8_t> noArea = s;
    PutLE(noArea.data(), 218, 4, 0);
    h.Parse(noArea.data(), noArea.size());
    EXPECT_EQ(h.GetTimeWithStoredOffset(0), clock);
}

TEST(SectorHeaderRec, SetFrameTimeMemberOnlyForFramesWithoutGpsFix)
{
    TzScope tz("Asia/Tokyo");
    const CTime frame = MakeCheckedTime(2024, 5, 1, 10, 0, 0);
    const CTime clock = frame + 30;
    struct Case {
        uint16_t status;
        uint32_t area;
        CTime expected;
    };
    const Case cases[] = {
        {0x0000, 5, clock + 3600}, {0x0002, 5, clock + 3600},
        {0x0001, 5, frame},        {0x0003, 5, frame}, // GPS position valid: keeps its frame time
        {0x0000, 6, frame},        {0x0000, 0, frame},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> s = TimedHeader(3600, c.status);
        CSectorHeaderRec h;
        h.Parse(s.data(), s.size());
        EXPECT_TRUE(h.SetFrameTimeMember(c.area));
        EXPECT_EQ(h.m_frameTime, c.expected) << "status " << c.status << " area " << c.area;
        EXPECT_EQ(h.GetFrameTime(99, 0), c.expected);
    }
}

TEST(SectorHeaderRec, RefusedDatesStayZeroWhateverTheOffset)
{
    TzScope tz("Asia/Tokyo");
    // An empty sector parses; year 2000 with month 0 is refused.
    std::vector<uint8_t> s(512, 0);
    PutLE(s.data(), 192, 4, 3600);
    PutLE(s.data(), 218, 4, 5);
    CSectorHeaderRec h;
    EXPECT_TRUE(h.Parse(s.data(), s.size()));
    EXPECT_EQ(h.m_frameTime, 0);
    EXPECT_EQ(h.GetFrameTime(5, 3600), 0);
    EXPECT_EQ(h.GetTimeWithOffset(5, 3600), 0);
    EXPECT_EQ(h.GetTimeWithStoredOffset(5), 0);
    EXPECT_EQ(h.GetTimeWithStoredOffsetWF(5), 0);
    EXPECT_EQ(h.GetDateTimeWithOffset(5), 0);
    EXPECT_TRUE(h.SetFrameTimeMember(5));
    EXPECT_EQ(h.m_frameTime, 0);
    EXPECT_EQ(h.GetRecordTime(), 0);
}

TEST(SectorHeaderRec, RecordTimeFallsBackToTheRecorderClock)
{
    TzScope tz("Europe/Berlin");
    std::vector<uint8_t> s = Header(BT_CLOSING_HEADER, 1, 1);
    PutDate(s.data(), 18, 2024, 7, 1, 12, 0, 0);
    CSectorHeaderRec h;
    h.Parse(s.data(), s.size());
    EXPECT_EQ(h.m_frameTime, 0);
    EXPECT_EQ(FormatLocal(h.GetRecordTime()), "2024-07-01 12:00:00");
    EXPECT_EQ(h.GetTimeWithStoredOffsetWF(0), h.GetRecordTime());
}

TEST(SectorHeaderRec, CopyTakesFieldsSubRecordsAndFrameTime)
{
    TzScope tz("Asia/Tokyo");
    std::vector<uint8_t> s = TimedHeader(0);
    std::memcpy(s.data() + 86, "CARD-A", 6);
    s[299] = 0x42;
    PutLE(s.data(), 464, 4, 1234);
    CSectorHeaderRec a;
    a.Parse(s.data(), s.size());
    CSectorHeaderRec b;
    b = a;
    EXPECT_EQ(b.m_frameTime, a.m_frameTime);
    EXPECT_EQ(b.m_position.m_sdCardId.GetText(), "CARD-A");
    EXPECT_EQ(b.m_paramSetB.m_byte[0].Get(), 0x42);
    EXPECT_EQ(b.m_backLink[4].Get(), 1234u);
    std::vector<uint8_t> out(512, 0);
    b.Serialize(out.data(), out.size());
    EXPECT_EQ(out, s);
}

TEST(SectorHeaderRec, ArbitraryBytesNeverBreakTheRoutines)
{
    // Hostile sectors of any size: everything answers, nothing reads outside the buffer.
    TzScope tz("Europe/Berlin");
    std::mt19937 rng(1234);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> s(rng() % 600);
        for (uint8_t& b : s)
            b = static_cast<uint8_t>(rng());
        CSectorHeaderRec h;
        h.Parse(s.data(), s.size());
        const uint32_t area = h.m_areaNumber.Get();
        (void)h.IsValidFor(rng(), static_cast<uint8_t>(rng()));
        (void)h.IsValidClosingFor(rng(), static_cast<uint8_t>(rng()));
        (void)h.GetDeviceCode();
        const int64_t offset = static_cast<int64_t>((uint64_t{rng()} << 32) | rng()); // any value
        EXPECT_GE(h.GetFrameTime(area, offset), 0);
        EXPECT_GE(h.GetTimeWithOffset(area, offset), 0);
        EXPECT_GE(h.GetTimeWithStoredOffset(area), 0);
        EXPECT_GE(h.GetTimeWithStoredOffsetWF(area), 0);
        EXPECT_GE(h.GetDateTimeWithOffset(area), 0);
        EXPECT_GE(h.GetRecordTime(), 0);
        h.SetFrameTimeMember(area);
        EXPECT_LE(h.m_position.m_sdCardId.GetText().size(), 24u);
        EXPECT_LE(h.m_position.m_deviceId.GetTextFromUtf8().size(), 10u);
        std::vector<uint8_t> out(s.size());
        h.Serialize(out.data(), out.size());
    }
}

TEST(ParamSets, SumsWrapAtSixteenBits)
{
    std::vector<uint8_t> s(46, 0xFF);
    CParamSetARec a;
    CParamSetBRec b;
    uint16_t sum = 0xFFF0;
    size_t next = a.ParseWithSum(s.data(), s.size(), 0, sum);
    EXPECT_EQ(next, 16u);
    next = b.ParseWithSum(s.data(), s.size(), next, sum);
    EXPECT_EQ(next, 46u);
    EXPECT_EQ(sum, static_cast<uint16_t>(0xFFF0 + 46 * 0xFF));
    uint16_t again = 0xFFF0;
    a.AddByteSum(again);
    b.AddByteSum(again);
    EXPECT_EQ(again, sum);
}

} // namespace
