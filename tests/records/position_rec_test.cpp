#include "records/position_rec.h"
#include "records/date_time.h"
#include "tz_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

void PutLE(uint8_t* p, size_t off, size_t width, uint64_t v)
{
    for (size_t i = 0; i < width; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

struct FieldAt {
    const char* name;
    size_t offset;
    size_t width;
    const CUnitType* field;
};

std::vector<FieldAt> PositionLayout(const CPositionRec& p)
{
    return {
        {"picture type", 0, 1, &p.m_pictureType},       {"frame date-time", 1, 7, &p.m_frameDateTime},
        {"channel", 8, 1, &p.m_channel},                {"recorder date-time", 9, 6, &p.m_recorderDateTime},
        {"camera number", 15, 1, &p.m_cameraNumber},    {"resolution", 16, 1, &p.m_resolutionCode},
        {"half-word 1", 17, 2, &p.m_posHalfWord1},      {"rate unit", 19, 1, &p.m_frameRateUnit},
        {"frame rate", 20, 2, &p.m_frameRate},          {"half-word 2", 22, 2, &p.m_posHalfWord2},
        {"byte 1", 24, 1, &p.m_posByte1},               {"byte 2", 25, 1, &p.m_posByte2},
        {"half-word 3", 26, 2, &p.m_posHalfWord3},      {"status", 29, 2, &p.m_statusWord},
        {"latitude", 31, 4, &p.m_latitude},             {"longitude", 35, 4, &p.m_longitude},
        {"height", 39, 2, &p.m_height},                 {"speed", 41, 4, &p.m_speed},
        {"word 1", 45, 4, &p.m_posWord1},               {"input low", 49, 1, &p.m_inputStatusLow},
        {"pulses", 50, 2, &p.m_speedPulses},            {"byte 3", 52, 1, &p.m_posByte3},
        {"input high", 53, 1, &p.m_inputStatusHigh},    {"trigger sub-code", 54, 1, &p.m_triggerSubCode},
        {"trigger flags", 55, 1, &p.m_triggerFlags},    {"input triggers", 56, 1, &p.m_inputTriggerFlags},
        {"byte 4", 59, 1, &p.m_posByte4},               {"accel x", 61, 2, &p.m_accelX},
        {"accel y", 63, 2, &p.m_accelY},                {"accel z", 65, 2, &p.m_accelZ},
        {"detail 1", 67, 1, &p.m_triggerDetail1},       {"detail 2", 68, 1, &p.m_triggerDetail2},
        {"detail 3", 69, 1, &p.m_triggerDetail3},       {"value 1", 71, 2, &p.m_posValue1},
        {"value 2", 73, 2, &p.m_posValue2},             {"angular rate", 75, 2, &p.m_angularRate},
        {"SD card ID", 77, 24, &p.m_sdCardId},          {"device ID", 101, 10, &p.m_deviceId},
    };
}

TEST(PositionRec, EveryFieldLiesAtItsOffset)
{
    // The sub-record sits at offset 9 of a sector, as in a sector header.
    const std::vector<uint8_t> sector = Pattern(512);
    CPositionRec p;
    EXPECT_EQ(p.Parse(sector.data(), sector.size(), 9), 120u);
    const std::vector<FieldAt> layout = PositionLayout(p);
    EXPECT_EQ(layout.size(), 38u);
    for (const FieldAt& f : layout) {
        ASSERT_EQ(f.field->Size(), f.width) << f.name;
        EXPECT_EQ(std::memcmp(f.field->Data(), sector.data() + 9 + f.offset, f.width), 0) << f.name;
    }
}

TEST(PositionRec, SerializeWritesFieldsAndLeavesReservedBytes)
{
    const std::vector<uint8_t> src = Pattern(111);
    CPositionRec p;
    p.Parse(src.data(), src.size(), 0);

    std::vector<uint8_t> out(111 + 4, 0xEE);
    EXPECT_EQ(p.Serialize(out.data(), out.size(), 2), 113u);
    const size_t reserved[] = {28, 57, 58, 60, 70};
    for (size_t i = 0; i < 111; ++i) {
        const bool isReserved = std::find(std::begin(reserved), std::end(reserved), i) != std::end(reserved);
        EXPECT_EQ(out[2 + i], isReserved ? 0xEE : src[i]) << "offset " << i;
    }
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[113], 0xEE);
}

TEST(PositionRec, CopyTakesFieldsAndDerivedValues)
{
    std::vector<uint8_t> src(111, 0);
    PutLE(src.data(), 31, 4, 35 * 600000);
    PutLE(src.data(), 35, 4, 139 * 600000);
    PutLE(src.data(), 41, 4, 1000);
    std::memcpy(src.data() + 77, "SD-0001", 7);
    CPositionRec a;
    a.Parse(src.data(), src.size(), 0);
    CPositionRec b;
    b = a;
    EXPECT_EQ(b.m_sdCardId.GetText(), "SD-0001");
    EXPECT_EQ(b.m_wgsLatitude, a.m_wgsLatitude);
    EXPECT_EQ(b.m_wgsLongitude, a.m_wgsLongitude);
    EXPECT_EQ(b.m_speedKmh, 36.0);
}

struct DatumCase {
    double latDeg, lonDeg;
    double wgsLat, wgsLon, tolerance;
};

TEST(PositionRec, TokyoDatumToWgs84)
{
    const DatumCase cases[] = {
        {35, 139, 35.003345, 138.996873, 5e-7},
        {0, 139, 0.0, 138.997436, 5e-7},
        {35, 0, 35.006396, 0.0, 5e-7},
        // Away from Japan the datum shift is meaningless but the result must stay in the right
        // quadrant: southern and western positions keep their signs.
        {-33.8688, 151.2093, -33.8688, 151.2093, 0.02},
        {40.7128, -74.0060, 40.7128, -74.0060, 0.02},
        {51.5, 10.0, 51.5, 10.0, 0.02},
        {-22.9, -43.2, -22.9, -43.2, 0.02},
        {10.0, -179.5, 10.0, -179.5, 0.02},
    };
    for (const DatumCase& c : cases) {
        CPositionRec p;
        EXPECT_TRUE(p.ConvertTokyoToWgs84(static_cast<int32_t>(std::lround(c.latDeg * 600000)),
                                          static_cast<int32_t>(std::lround(c.lonDeg * 600000)), 0));
        EXPECT_NEAR(p.m_wgsLatitude, c.wgsLat, c.tolerance) << c.latDeg << "," << c.lonDeg;
        EXPECT_NEAR(p.m_wgsLongitude, c.wgsLon, c.tolerance) << c.latDeg << "," << c.lonDeg;
    }
}

TEST(PositionRec, HeightMovesTheResultOnlyInTheEighthDecimal)
{
    CPositionRec flat, high;
    flat.ConvertTokyoToWgs84(35 * 600000, 139 * 600000, 0);
    high.ConvertTokyoToWgs84(35 * 600000, 139 * 600000, 32767); // 32.767 m, the largest height
    EXPECT_NE(flat.m_wgsLatitude, high.m_wgsLatitude);
    EXPECT_NEAR(flat.m_wgsLatitude, high.m_wgsLatitude, 1e-7);
    EXPECT_NEAR(flat.m_wgsLongitude, high.m_wgsLongitude, 1e-7);
}

TEST(PositionRec, ParseConvertsPositionAndSpeed)
{
    struct Case {
        uint32_t speed;
        double kmh;
    };
    const Case speeds[] = {{1000, 36.0}, {0, 0.0}, {0x80000000u, 2147483648.0 * 0.036}};
    for (const Case& c : speeds) {
        std::vector<uint8_t> src(111, 0);
        PutLE(src.data(), 31, 4, static_cast<uint32_t>(35 * 600000));
        PutLE(src.data(), 35, 4, static_cast<uint32_t>(-75 * 600000)); // signed on disk
        PutLE(src.data(), 41, 4, c.speed);
        CPositionRec p;
        p.Parse(src.data(), src.size(), 0);
        EXPECT_DOUBLE_EQ(p.m_speedKmh, c.kmh);
        EXPECT_NEAR(p.m_wgsLatitude, 35.0, 0.02);
        EXPECT_NEAR(p.m_wgsLongitude, -75.0, 0.02);
    }
}

TEST(PositionRec, ParseNearTheBufferEndReadsZeros)
{
    std::vector<uint8_t> src(38, 0x11);
    CPositionRec p;
    EXPECT_EQ(p.Parse(src.data(), src.size(), 0), 111u);
    EXPECT_EQ(p.m_statusWord.Get(), 0x1111);  // offset 29, inside
    EXPECT_EQ(p.m_longitude.Get(), 0x00111111u); // offset 35: one byte beyond the end
    EXPECT_TRUE(p.m_deviceId.IsZero());
}

TEST(PositionRec, GetDateTimeFallsBackToTheRecorderClock)
{
    TzScope tz("Asia/Tokyo");
    struct Case {
        uint8_t frame[7];
        uint16_t rate;
        uint8_t expected[7];
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 37}, 15, {24, 5, 6, 12, 34, 56, 7}},
        {{0, 0, 0, 0, 0, 0, 37}, 0, {24, 5, 6, 12, 34, 56, 0}},
        {{24, 1, 2, 3, 4, 5, 200}, 15, {24, 1, 2, 3, 4, 5, 200}}, // unchanged, own seventh byte
        {{0, 0, 0, 0, 0, 1, 37}, 15, {0, 0, 0, 0, 0, 1, 37}},     // one non-zero byte is enough
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src(111, 0);
        std::memcpy(src.data() + 1, c.frame, 7);
        const uint8_t clock[6] = {24, 5, 6, 12, 34, 56};
        std::memcpy(src.data() + 9, clock, 6);
        PutLE(src.data(), 20, 2, c.rate);
        CPositionRec p;
        p.Parse(src.data(), src.size(), 0);
        const CDateTimeWF dt = p.GetDateTime();
        ASSERT_EQ(dt.Size(), 7u);
        EXPECT_EQ(std::memcmp(dt.Data(), c.expected, 7), 0) << "rate " << c.rate;
    }
}

} // namespace
