#include "records/log_rec.h"
#include "records/date_time.h"
#include "record_bytes.h"
#include "tz_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace recbytes;

namespace {

std::vector<FieldAt> LogLayout(const CLogRec& r)
{
    std::vector<FieldAt> l = {
        {"head", 0, &r.m_head},
        {"f004", 4, &r.m_f004},
        {"f005", 5, &r.m_f005},
        {"picture 1 number", 6, &r.m_picture1Number},
        {"picture 1 sector", 10, &r.m_picture1Sector},
        {"picture 1 time", 14, &r.m_picture1DateTime},
        {"f020", 20, &r.m_f020},
        {"f021", 21, &r.m_f021},
        {"picture 2 number", 22, &r.m_picture2Number},
        {"picture 2 sector", 26, &r.m_picture2Sector},
        {"picture 2 time", 30, &r.m_picture2DateTime},
        {"f036", 36, &r.m_f036},
        {"GPS state", 37, &r.m_gpsState},
        {"GPS time", 38, &r.m_gpsTime},
        {"latitude", 46, &r.m_latitude},
        {"longitude", 50, &r.m_longitude},
        {"speed", 54, &r.m_speed},
        {"heading", 58, &r.m_heading},
        {"height", 62, &r.m_height},
        {"f066", 66, &r.m_f066},
        {"f070", 70, &r.m_f070},
        {"f071", 71, &r.m_f071},
        {"SD card ID", 130, &r.m_sdCardId},
        {"device ID", 154, &r.m_deviceId},
        {"input high", 165, &r.m_inputHigh},
        {"trigger 0-7", 166, &r.m_trigger0},
        {"trigger 8-15", 167, &r.m_trigger1},
        {"input low", 168, &r.m_inputLow},
        {"pulses", 169, &r.m_pulseCount},
        {"f171", 171, &r.m_f171},
        {"accel x", 172, &r.m_accelX},
        {"accel y", 174, &r.m_accelY},
        {"accel z", 176, &r.m_accelZ},
        {"lap", 198, &r.m_lap},
        {"record number", 202, &r.m_recordNumber},
        {"stored sector", 206, &r.m_storedSector},
        {"channel", 210, &r.m_channel},
        {"device date-time", 211, &r.m_deviceDateTime},
        {"f218", 218, &r.m_f218},
        {"f220", 220, &r.m_f220},
        {"angular rate", 222, &r.m_angularRate},
        {"f224", 224, &r.m_f224},
        {"f226", 226, &r.m_f226},
        {"f228", 228, &r.m_f228},
        {"f232", 232, &r.m_f232},
        {"f236", 236, &r.m_f236},
        {"trigger 16-23", 241, &r.m_trigger2},
        {"tail", 252, &r.m_tail},
    };
    for (size_t i = 0; i < 5; ++i)
        l.push_back({"back link", 178 + 4 * i, &r.m_backLink[i]});
    for (size_t k = 0; k < 8; ++k) {
        const size_t at = 72 + 6 * k;
        l.push_back({"satellite value 1", at, &r.m_satellites[k].m_value1});
        l.push_back({"satellite value 2", at + 1, &r.m_satellites[k].m_value2});
        l.push_back({"satellite value 3", at + 2, &r.m_satellites[k].m_value3});
        l.push_back({"satellite value 4", at + 3, &r.m_satellites[k].m_value4});
    }
    return l;
}

std::vector<FieldAt> SampleLayout(const CLogSampleRec& r)
{
    return {
        {"head", 0, &r.m_head},                 {"f004", 4, &r.m_f004},
        {"f005", 5, &r.m_f005},                 {"link 1 value", 6, &r.m_link1Value},
        {"link 1 number", 10, &r.m_link1Number}, {"link 1 time", 14, &r.m_link1DateTime},
        {"f020", 20, &r.m_f020},                {"f021", 21, &r.m_f021},
        {"link 2 value", 22, &r.m_link2Value},  {"link 2 number", 26, &r.m_link2Number},
        {"link 2 time", 30, &r.m_link2DateTime}, {"f036", 36, &r.m_f036},
        {"f040", 40, &r.m_f040},                {"f044", 44, &r.m_f044},
        {"f048", 48, &r.m_f048},                {"area number", 116, &r.m_areaNumber},
        {"time offset", 120, &r.m_timeOffset},  {"f130", 130, &r.m_f130},
        {"f134", 134, &r.m_f134},               {"f136", 136, &r.m_f136},
        {"rate unit", 137, &r.m_rateUnit},      {"rate - 1", 138, &r.m_rateMinus1},
        {"car-pulse type", 172, &r.m_carPulseType}, {"pulse-speed flag", 173, &r.m_pulseSpeedFlag},
        {"lap", 198, &r.m_lap},                 {"record number", 202, &r.m_recordNumber},
        {"f206", 206, &r.m_f206},               {"channel", 210, &r.m_channel},
        {"device date-time", 211, &r.m_deviceDateTime}, {"f222", 222, &r.m_f222},
        {"f223", 223, &r.m_f223},               {"f228", 228, &r.m_f228},
        {"f232", 232, &r.m_f232},               {"f236", 236, &r.m_f236},
        {"f240", 240, &r.m_f240},               {"model index", 248, &r.m_modelIndex},
        {"tail", 252, &r.m_tail},
    };
}

std::vector<FieldAt> LinkLayout(const CLogLinkRec& r)
{
    return {
        {"head", 0, &r.m_head},       {"lap", 4, &r.m_lap}, {"last record", 8, &r.m_lastRecordNumber},
        {"f012", 12, &r.m_f012},      {"f016", 16, &r.m_f016}, {"f018", 18, &r.m_f018},
        {"f248", 248, &r.m_f248},     {"tail", 252, &r.m_tail},
    };
}

// Serialises into a zeroed half and checks: field bytes as in `half`, every other byte 0.
template <class Rec>
void ExpectSerializedLayout(const Rec& r, const std::vector<FieldAt>& layout, const std::vector<uint8_t>& half,
                            size_t expectedReserved)
{
    std::vector<uint8_t> out(256, 0);
    EXPECT_EQ(r.Serialize(out.data()), 256u);
    std::set<size_t> fieldBytes;
    for (const FieldAt& f : layout)
        for (size_t i = 0; i < f.field->Size(); ++i)
            EXPECT_TRUE(fieldBytes.insert(f.offset + i).second) << f.name << " overlaps";
    EXPECT_EQ(256 - fieldBytes.size(), expectedReserved);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(out[i], fieldBytes.count(i) ? half[i] : 0) << "byte " << i;
}

struct LogHalf {
    uint32_t head = BT_LOG_RECORD;
    uint32_t tail = BT_LOG_END;
    uint32_t storedSector = 1000;
    uint32_t backLink1 = 0;
    uint32_t lap = 5;
    uint8_t channel = 210;
    uint32_t recordNumber = 100;
};

std::vector<uint8_t> MakeHalf(const LogHalf& h)
{
    std::vector<uint8_t> b(256, 0);
    PutLE(b.data(), 0, 4, h.head);
    PutLE(b.data(), 252, 4, h.tail);
    PutLE(b.data(), 206, 4, h.storedSector);
    PutLE(b.data(), 178, 4, h.backLink1);
    PutLE(b.data(), 198, 4, h.lap);
    PutLE(b.data(), 202, 4, h.recordNumber);
    b[210] = h.channel;
    return b;
}

void PutDate(std::vector<uint8_t>& b, size_t at, int y2000, int mo, int d, int h, int mi, int s)
{
    const uint8_t v[6] = {uint8_t(y2000), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s)};
    std::memcpy(b.data() + at, v, 6);
}

} // namespace

TEST(LogRec, FieldsLieAtTheirOffsetsAndReservedBytesStayUnwritten)
{
    std::vector<uint8_t> half = Pattern(256);
    {
        CLogRec r;
        r.Parse(half.data(), 0);
        auto layout = LogLayout(r);
        ExpectFieldsAt(layout, half.data());
        ExpectSerializedLayout(r, layout, half, 32); // 8 satellite spares, 10, 1, 2, 1, 10
    }
    {
        CLogSampleRec r;
        EXPECT_TRUE(r.Parse(half.data()));
        auto layout = SampleLayout(r);
        EXPECT_EQ(layout.size(), 37u);
        ExpectFieldsAt(layout, half.data());
        ExpectSerializedLayout(r, layout, half, 140);
    }
    {
        CLogLinkRec r;
        EXPECT_TRUE(r.Parse(half.data()));
        auto layout = LinkLayout(r);
        ExpectFieldsAt(layout, half.data());
        ExpectSerializedLayout(r, layout, half, 229);
    }
}

TEST(LogRec, ClassificationByTagsAndSectors)
{
    struct Case {
        const char* name;
        LogHalf half;
        uint32_t readSector;
        bool parsed, inPlace, relocated, continuation, logRecord, logBlock;
    } cases[] = {
        {"first record in place", {}, 1000, true, true, false, false, true, true},
        {"stored elsewhere", {BT_LOG_RECORD, BT_LOG_END, 999}, 1000, true, false, true, false, true, true},
        {"back link 1 equals both", {BT_LOG_RECORD, BT_LOG_END, 1000, 1000}, 1000, true, true, true, false, true, true},
        {"at sector 0 without back link", {BT_LOG_RECORD, BT_LOG_END, 0, 0}, 0, true, true, false, false, true, true},
        {"back link 1 elsewhere", {BT_LOG_RECORD, BT_LOG_END, 1000, 999}, 1000, true, true, false, false, true, true},
        {"continuation", {BT_LOG_RECORD2, BT_LOG_END, 5}, 1000, true, false, false, true, true, true},
        {"no tail", {BT_LOG_RECORD, 0}, 1000, false, false, false, false, false, false},
        {"sample block", {BT_LOG_SAMPLE, BT_LOG_SAMPLE_END}, 1000, false, false, false, false, false, true},
        {"link record", {BT_LOG_LINK, BT_LOG_LINK_END}, 1000, false, false, false, false, false, true},
        {"record head, sample tail", {BT_LOG_RECORD, BT_LOG_SAMPLE_END}, 1000, false, false, false, false, false, false},
        {"sample head, record tail", {BT_LOG_SAMPLE, BT_LOG_END}, 1000, false, false, false, false, false, false},
        {"link head, record tail", {BT_LOG_LINK, BT_LOG_END}, 1000, false, false, false, false, false, false},
        {"head byte changed", {BT_LOG_RECORD ^ 0x00010000u, BT_LOG_END}, 1000, false, false, false, false, false, false},
        {"tail byte changed", {BT_LOG_RECORD, BT_LOG_END ^ 0x80u}, 1000, false, false, false, false, false, false},
        {"zero half", {0, 0, 0}, 0, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = MakeHalf(c.half);
        CLogRec r;
        EXPECT_EQ(r.Parse(b.data(), c.readSector), c.parsed) << c.name;
        EXPECT_EQ(r.m_valid, c.parsed ? 1 : 0) << c.name;
        EXPECT_EQ(r.IsRecordInPlace(), c.inPlace) << c.name;
        EXPECT_EQ(r.IsRecordRelocated(), c.relocated) << c.name;
        EXPECT_EQ(r.IsContinuationRecord(), c.continuation) << c.name;
        EXPECT_EQ(r.IsLogRecord(), c.logRecord) << c.name;
        EXPECT_EQ(r.IsLogBlock(), c.logBlock) << c.name;
        if (c.parsed) {
            EXPECT_EQ(r.m_readSector, c.readSector) << c.name;
        }
    }
}

TEST(LogRec, LapAndChannelTests)
{
    struct Case {
        uint32_t head, tail, lap;
        uint8_t channel;
        uint32_t askLap;
        uint8_t askChannel;
        bool recordFor, sampleFor;
    } cases[] = {
        {BT_LOG_RECORD, BT_LOG_END, 4, 210, 5, 210, false, false},
        {BT_LOG_RECORD, BT_LOG_END, 5, 210, 5, 210, true, false},
        {BT_LOG_RECORD2, BT_LOG_END, 6, 210, 5, 210, true, false},
        {BT_LOG_RECORD, BT_LOG_END, 6, 211, 5, 210, false, false},
        {BT_LOG_RECORD, BT_LOG_END, 0xFFFFFFFFu, 210, 0x80000000u, 210, true, false},
        {BT_LOG_SAMPLE, BT_LOG_SAMPLE_END, 5, 210, 5, 210, false, true},
        {BT_LOG_SAMPLE, BT_LOG_SAMPLE_END, 5, 210, 6, 210, false, false},
        {BT_LOG_SAMPLE, BT_LOG_SAMPLE_END, 5, 209, 5, 210, false, false},
        {BT_LOG_LINK, BT_LOG_LINK_END, 5, 210, 5, 210, false, false},
    };
    for (const Case& c : cases) {
        LogHalf h;
        h.head = c.head;
        h.tail = c.tail;
        h.lap = c.lap;
        h.channel = c.channel;
        std::vector<uint8_t> b = MakeHalf(h);
        CLogRec r;
        r.Parse(b.data(), 1000);
        EXPECT_EQ(r.IsLogRecordFor(c.askLap, c.askChannel), c.recordFor) << std::hex << c.head << " lap " << c.lap;
        EXPECT_EQ(r.IsSampleBlockFor(c.askLap, c.askChannel), c.sampleFor) << std::hex << c.head << " lap " << c.lap;
    }
}

TEST(LogRec, ParseDerivesTimePositionSpeedAndHeading)
{
    TzScope tz("Asia/Tokyo");
    std::vector<uint8_t> b = MakeHalf({});
    PutDate(b, 211, 24, 5, 6, 12, 0, 0); // device clock
    PutLE(b.data(), 46, 4, 35u * 600000u);
    PutLE(b.data(), 50, 4, 139u * 600000u);
    PutLE(b.data(), 54, 4, 0x80000000u); // unsigned
    PutLE(b.data(), 58, 4, 9000000);     // 90 degrees
    b[165] = 0x01;                       // reverse
    b[168] = 0x06;                       // brake, right turn
    b[166] = 0x11;
    b[167] = 0x22;
    b[241] = 0x33;

    CLogRec r;
    ASSERT_TRUE(r.Parse(b.data(), 1000));
    // No GPS time: the record time is the device date-time, as local time.
    EXPECT_EQ(r.m_recordTime, MakeCheckedTime(2024, 5, 6, 12, 0, 0));
    EXPECT_NEAR(r.m_wgsLatitude, 35.003345, 5e-7);
    EXPECT_NEAR(r.m_wgsLongitude, 138.996873, 5e-7);
    EXPECT_EQ(r.m_wgsHeight, 0.0);
    EXPECT_DOUBLE_EQ(r.m_speedKmh, 2147483648.0 * 0.036);
    EXPECT_DOUBLE_EQ(r.m_headingDeg, 90.0);
    EXPECT_EQ(r.ExtInputStatus(), 0x106u);
    EXPECT_EQ(r.TriggerBits(), 0x332211u);

    // A valid GPS date-time wins, taken as local time without a zone shift.
    b[38] = 0xE8;
    b[39] = 0x07; // 2024
    const uint8_t gps[5] = {5, 6, 3, 4, 5};
    std::memcpy(b.data() + 40, gps, 5);
    ASSERT_TRUE(r.Parse(b.data(), 1000));
    EXPECT_EQ(r.m_recordTime, MakeCheckedTime(2024, 5, 6, 3, 4, 5));

    // Latitude 0 gives 0 while the longitude is still converted.
    PutLE(b.data(), 46, 4, 0);
    r.Parse(b.data(), 1000);
    EXPECT_EQ(r.m_wgsLatitude, 0.0);
    EXPECT_NEAR(r.m_wgsLongitude, 138.997436, 5e-7);
}

TEST(LogRec, InvalidHalfKeepsTheEarlierRunTimeValues)
{
    TzScope tz("Asia/Tokyo");
    std::vector<uint8_t> good = MakeHalf({});
    PutDate(good, 211, 24, 1, 2, 3, 4, 5);
    PutLE(good.data(), 46, 4, 35u * 600000u);
    CLogRec r;
    ASSERT_TRUE(r.Parse(good.data(), 1000));
    const CTime t = r.m_recordTime;
    const double lat = r.m_wgsLatitude;

    std::vector<uint8_t> bad = MakeHalf({BT_LOG_RECORD, 0});
    EXPECT_FALSE(r.Parse(bad.data(), 2000));
    EXPECT_EQ(r.m_valid, 0);
    EXPECT_EQ(r.m_readSector, 1000u);
    EXPECT_EQ(r.m_recordTime, t);
    EXPECT_EQ(r.m_wgsLatitude, lat);
    EXPECT_EQ(r.m_tail.Get(), 0u); // the fields themselves were copied
}

namespace {

// Exact (iterative) geodetic coordinates of a geocentric point on the WGS-84 ellipsoid.
void ExactGeodetic(double x, double y, double z, double& latDeg, double& height)
{
    const double a = 6378137.0, b = 6356752.314245179;
    const double e2 = (a * a - b * b) / (a * a);
    const double p = std::hypot(x, y);
    double phi = std::atan2(z, p * (1 - e2));
    for (int i = 0; i < 50; ++i) {
        const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        height = p / std::cos(phi) - n;
        phi = std::atan2(z, p * (1 - e2 * n / (n + height)));
    }
    latDeg = phi * 180.0 / M_PI;
}

void TokyoGeocentric(double latDeg, double lonDeg, double h, double& x, double& y, double& z)
{
    const double a = 6377397.155, b = 6356078.962818188;
    const double e2 = (a * a - b * b) / (a * a);
    const double phi = latDeg * M_PI / 180.0, lambda = lonDeg * M_PI / 180.0;
    const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    x = (n + h) * std::cos(phi) * std::cos(lambda) - 147;
    y = (n + h) * std::cos(phi) * std::sin(lambda) + 506;
    z = (n * (1 - e2) + h) * std::sin(phi) + 687;
}

} // namespace

TEST(LogRec, EllipsoidalHeightAgreesWithAnExactConversion)
{
    struct Case {
        double lat, lon;
        int32_t heightMm;
    } cases[] = {{35, 139, 50000}, {43.1, 141.35, 1234567}, {26.2, 127.7, -3000}};
    for (const Case& c : cases) {
        CLogRec r;
        r.ConvertTokyoToWgs84(int32_t(std::lround(c.lat * 600000)), int32_t(std::lround(c.lon * 600000)), c.heightMm);
        double x, y, z, lat, h;
        TokyoGeocentric(c.lat, c.lon, c.heightMm * 0.001, x, y, z);
        ExactGeodetic(x, y, z, lat, h);
        EXPECT_NEAR(r.m_wgsHeight, h, 0.005) << c.lat;
        EXPECT_NEAR(r.m_wgsLatitude, lat, 1e-7) << c.lat;
    }
    // Twice the stored height above the ellipsoid is, to the millimetre, that much higher.
    CLogRec low, high;
    low.ConvertTokyoToWgs84(35 * 600000, 139 * 600000, 50000);
    high.ConvertTokyoToWgs84(35 * 600000, 139 * 600000, 100000);
    EXPECT_NEAR(high.m_wgsHeight - low.m_wgsHeight, 50.0, 0.001);
}

TEST(LogRec, LongitudeIsRightInEveryQuadrant)
{
    // A one-argument arc tangent plus 180 degrees would be right only between 90 and 270 east.
    struct Case {
        double lon;
    } cases[] = {{139.0}, {10.0}, {-75.0}, {-100.0}, {170.0}};
    for (const Case& c : cases) {
        CLogRec r;
        r.ConvertTokyoToWgs84(35 * 600000, int32_t(std::lround(c.lon * 600000)), 0);
        EXPECT_NEAR(r.m_wgsLongitude, c.lon, 0.02) << c.lon;
    }
}

TEST(LogRec, TimePlusOffset)
{
    TzScope tz("Asia/Tokyo");
    std::vector<uint8_t> b = MakeHalf({});
    PutDate(b, 211, 24, 5, 6, 12, 0, 0);
    CLogRec r;
    r.Parse(b.data(), 0);
    const CTime t = MakeCheckedTime(2024, 5, 6, 12, 0, 0);
    ASSERT_NE(t, 0);
    EXPECT_EQ(r.GetTimePlusOffset(3600), t + 3600);
    EXPECT_EQ(r.GetTimePlusOffset(-60), t - 60);
    EXPECT_EQ(r.GetTimePlusOffset(-t - 5), t); // not positive: the time alone
    EXPECT_EQ(r.GetTimePlusOffsetUnchecked(-t - 5), -5);
    EXPECT_EQ(r.GetTimePlusOffsetUnchecked(30), t + 30);

    // A refused device date-time is no time, whatever the offset.
    b[212] = 13; // month 13
    r.Parse(b.data(), 0);
    EXPECT_EQ(r.GetTimePlusOffset(3600), 0);
    EXPECT_EQ(r.GetTimePlusOffset(-3600), 0);
    EXPECT_EQ(r.GetTimePlusOffsetUnchecked(3600), 0);
}

// The record's 0.01 G as milli-g; beyond 32.767 G the value holds at the 16-bit limit.
TEST(LogRec, AccelerationInMilliG)
{
    struct Case {
        int16_t field;
        int16_t milliG;
    } cases[] = {{0, 0}, {100, 1000}, {-12, -120}, {3276, 32760}, {3277, 32767}, {-3276, -32760},
                 {-3277, -32768}, {32767, 32767}, {-32768, -32768}};
    for (const Case& c : cases) {
        CLogRec r;
        r.m_accelX.Set(c.field);
        r.m_accelZ.Set(c.field);
        EXPECT_EQ(r.AccelMilliG(0), c.milliG) << c.field;
        EXPECT_EQ(r.AccelMilliG(1), 0) << c.field;
        EXPECT_EQ(r.AccelMilliG(2), c.milliG) << c.field;
    }
    EXPECT_EQ(CLogRec().AccelMilliG(3), 0);
}

TEST(LogRec, ClearCopyAndBoundedParse)
{
    std::vector<uint8_t> half = Pattern(256, 9);
    PutLE(half.data(), 0, 4, BT_LOG_RECORD2);
    PutLE(half.data(), 252, 4, BT_LOG_END);
    CLogRec r;
    ASSERT_TRUE(r.Parse(half.data(), 77));

    CLogRec copy(r);
    CLogRec assigned;
    assigned = r;
    for (const CLogRec* c : {&copy, &assigned}) {
        ExpectFieldsAt(LogLayout(*c), half.data());
        EXPECT_EQ(c->m_readSector, 77u);
        EXPECT_EQ(c->m_valid, 1);
        EXPECT_EQ(c->m_recordTime, r.m_recordTime);
        EXPECT_EQ(c->m_wgsLongitude, r.m_wgsLongitude);
        EXPECT_EQ(c->m_wgsHeight, r.m_wgsHeight);
    }

    EXPECT_TRUE(r.Clear());
    EXPECT_FALSE(r.IsLogBlock());
    EXPECT_EQ(r.m_readSector, LOG_NO_SECTOR);
    EXPECT_EQ(r.m_valid, 0);
    std::vector<uint8_t> out(256, 0);
    r.Serialize(out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0)); // satellites and texts included

    // A buffer that ends early: the missing bytes read as zero, so no tail tag is seen.
    std::vector<uint8_t> shortHalf(half.begin(), half.begin() + 200);
    EXPECT_FALSE(r.Parse(shortHalf.data(), 1, shortHalf.size()));
    EXPECT_EQ(r.m_head.Get(), BT_LOG_RECORD2);
    EXPECT_EQ(r.m_tail.Get(), 0u);
}

TEST(LogSampleRec, SampleTestsAndDeviceCode)
{
    std::vector<uint8_t> b(256, 0);
    PutLE(b.data(), 0, 4, BT_LOG_SAMPLE);
    PutLE(b.data(), 252, 4, BT_LOG_SAMPLE_END);
    PutLE(b.data(), 202, 4, 4242);
    b[210] = 210;
    PutLE(b.data(), 116, 4, 7);
    PutLE(b.data(), 120, 4, static_cast<uint32_t>(-540));
    b[137] = 0;
    PutLE(b.data(), 138, 2, 1);
    b[172] = 8;
    b[173] = 1;
    CLogSampleRec s;
    s.Parse(b.data());
    EXPECT_TRUE(s.IsSampleFor(4242, 210));
    EXPECT_FALSE(s.IsSampleFor(4241, 210));
    EXPECT_FALSE(s.IsSampleFor(4242, 211));
    EXPECT_EQ(s.m_areaNumber.Get(), 7u);
    EXPECT_EQ(s.m_timeOffset.GetSigned(), -540);
    EXPECT_EQ(s.m_rateMinus1.Get(), 1);
    EXPECT_EQ(s.m_carPulseType.Get(), 8);
    EXPECT_EQ(s.m_pulseSpeedFlag.Get(), 1);

    PutLE(b.data(), 252, 4, BT_LOG_END);
    s.Parse(b.data());
    EXPECT_FALSE(s.IsSampleFor(4242, 210));

    struct Case {
        uint32_t index;
        int code;
    } cases[] = {{0, 0}, {20, 0}, {19, 34}, {34, 51}, {36, 52}, {41, 53},
                 {43, 58}, {44, 59}, {46, 62}, {47, 63}, {48, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        PutLE(b.data(), 248, 4, c.index);
        s.Parse(b.data());
        EXPECT_EQ(s.GetDeviceCode(), c.code) << c.index;
    }
}

TEST(LogLinkRec, LinkFields)
{
    std::vector<uint8_t> b(256, 0);
    PutLE(b.data(), 0, 4, BT_LOG_LINK);
    PutLE(b.data(), 4, 4, 3);
    PutLE(b.data(), 8, 4, 9999);
    PutLE(b.data(), 252, 4, BT_LOG_LINK_END);
    CLogLinkRec l;
    l.Parse(b.data());
    EXPECT_TRUE(l.IsLink());
    EXPECT_EQ(l.m_lap.Get(), 3u);
    EXPECT_EQ(l.m_lastRecordNumber.Get(), 9999u);
    b[255] ^= 1;
    l.Parse(b.data());
    EXPECT_FALSE(l.IsLink());
}
