// Reads what the test-media writer writes with the viewer's own record classes. The writer lays
// every record out byte by byte from its own offset table, so a field that comes back with
// another value, or a validity test that does not flip when a tag, a sequence copy or one summed
// byte changes, means one of the two sides has its layout wrong.
//
// Every field the writer exposes gets a value that is unlikely by accident (signed values
// negative, unsigned ones with high bits set, texts at full width and in code page 932), the
// carried fields get one fill byte and the reserved gaps another, so that a field read from the
// wrong place or a gap read as a field shows.

#include "records/card_format_rec.h"
#include "records/date_time.h"
#include "records/log_rec.h"
#include "records/partition_rec.h"
#include "records/position_rec.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "records/settings_block_rec.h"
#include "tools/mediawriter/records_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kCarried = 0x5A;
constexpr uint8_t kReserved = 0xA5;

// "テスト-CARD-0123456789AB": 24 bytes of code page 932, no zero byte.
const std::string kSdCardId = "\x83\x65\x83\x58\x83\x67-CARD-0123456789AB";
const std::string kDeviceId = "DV-7788-XY";

// One compared value: what the writer was given and what the reader made of it.
struct Check {
    const char* name;
    int64_t want;
    int64_t got;
};

void ExpectAll(const std::vector<Check>& checks, const std::string& where)
{
    for (const Check& c : checks)
        EXPECT_EQ(c.got, c.want) << where << ": " << c.name;
}

// Every byte of each field is `fill`.
void ExpectFilled(const std::vector<const CUnitType*>& fields, uint8_t fill, const std::string& where)
{
    for (size_t i = 0; i < fields.size(); ++i)
        for (size_t b = 0; b < fields[i]->Size(); ++b)
            ASSERT_EQ(fields[i]->Data()[b], fill) << where << ": carried field #" << i << " byte " << b;
}

std::string Padded(const std::string& text, size_t width)
{
    std::string s = text.substr(0, width);
    s.resize(width, '\0');
    return s;
}

CTime Local(const mw::DateTime& t)
{
    return MakeCheckedTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The 7-byte date-time as the writer stored it.
void ExpectDateTime7(const CDateTimeWF& f, const mw::DateTime& t, const std::string& where)
{
    EXPECT_EQ(f.GetTime(), Local(t)) << where;
    EXPECT_NE(f.GetTime(), 0) << where;
    EXPECT_EQ(f.GetU8(6), t.frame) << where << " frame counter";
}

// The writer's parameter bytes against the reader's fields of a parameter set.
template <class Set>
void ExpectParamSet(const Set& set, const uint8_t* bytes, const std::string& where)
{
    const size_t nBytes = std::size(set.m_byte);
    for (size_t i = 0; i < nBytes; ++i)
        EXPECT_EQ(set.m_byte[i].Get(), bytes[i]) << where << " byte " << i;
    for (size_t j = 0; j < std::size(set.m_halfWord); ++j)
        EXPECT_EQ(set.m_halfWord[j].Get(), bytes[nBytes + 2 * j] | bytes[nBytes + 2 * j + 1] << 8)
            << where << " half-word " << j;
}

template <size_t N>
std::array<uint8_t, N> Ramp(uint8_t start, uint8_t step)
{
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N; ++i)
        a[i] = static_cast<uint8_t>(start + step * i);
    return a;
}

mw::SettingsBlock DistinctSettings()
{
    mw::SettingsBlock s;
    s.storageMode = SM_JPEG;
    s.carPulseType = 0xC8;
    s.pulseSpeedFlag = 0x81;
    s.sdCardId = kSdCardId;
    s.deviceId = kDeviceId;
    s.carriedFill = kCarried;
    return s;
}

void ExpectSettings(const CSettingsBlockRec& r, const mw::SettingsBlock& w, const std::string& where)
{
    ExpectAll({{"storage mode", w.storageMode, r.m_storageMode.Get()},
               {"car-pulse type", w.carPulseType, r.m_carPulseType.Get()},
               {"pulse-speed flag", w.pulseSpeedFlag, r.m_pulseSpeedFlag.Get()}},
              where);
    EXPECT_EQ(r.m_sdCardId.GetBytes(), Padded(w.sdCardId, 24)) << where;
    EXPECT_EQ(r.m_deviceId.GetBytes(), Padded(w.deviceId, 10)) << where;
    EXPECT_EQ(r.GetSdCardId(), w.sdCardId.substr(0, 24)) << where;
    EXPECT_EQ(r.GetDeviceId(), w.deviceId.substr(0, 10)) << where;
    ExpectFilled({&r.m_f001, &r.m_f002, &r.m_f004, &r.m_f005, &r.m_f007, &r.m_f009, &r.m_f010, &r.m_f012,
                  &r.m_f013, &r.m_f015, &r.m_f017, &r.m_f018, &r.m_f020, &r.m_f021, &r.m_f023, &r.m_f025[0],
                  &r.m_f025[6], &r.m_f032, &r.m_f034, &r.m_f036, &r.m_f037, &r.m_f039[0], &r.m_f039[16],
                  &r.m_f058, &r.m_f060[0], &r.m_f060[4], &r.m_f065, &r.m_f067[0], &r.m_f067[2]},
                 w.carriedFill, where);
}

// Tokyo (WGS-84 35.681236 N, 139.767125 E) at 1.234 m below the ellipsoid.
mw::Position DistinctPosition()
{
    mw::Position p;
    p.pictureType = 1;
    p.frameTime = {2031, 7, 19, 21, 43, 17, 37};
    p.channel = 0x2C;
    p.clockTime = {2029, 11, 30, 8, 5, 9, 0};
    p.camera = 1;
    p.resolution = 0x0B;
    p.rateUnit = 2;
    p.frameRate = 0x1234;
    p.status = 0x0003;
    p.heightMm = -1234;
    mw::SetPositionWgs84(p, 35.681236, 139.767125);
    p.speedCmPerS = 0x87654321; // top bit set: unsigned
    p.inputStatus = 0x0193;
    p.speedPulses = 0xBEEF;
    p.sensorByte = 0x5C;
    p.triggerSubCode = 0x21;
    p.triggerFlags = 0x6D;
    p.inputTriggerFlags = 0x0F;
    p.accelX = -1500;
    p.accelY = 2345;
    p.accelZ = -32768;
    p.triggerDetail = 0xA1B2C3;
    p.angularRate = -987;
    p.sdCardId = kSdCardId;
    p.deviceId = kDeviceId;
    p.carriedFill = kCarried;
    p.reservedFill = kReserved;
    return p;
}

void ExpectPosition(const CPositionRec& r, const mw::Position& w, const std::string& where)
{
    ExpectAll({{"picture type", w.pictureType, r.m_pictureType.Get()},
               {"channel", w.channel, r.m_channel.Get()},
               {"camera", w.camera, r.m_cameraNumber.Get()},
               {"resolution", w.resolution, r.m_resolutionCode.Get()},
               {"rate unit", w.rateUnit, r.m_frameRateUnit.Get()},
               {"frame rate", w.frameRate, r.m_frameRate.Get()},
               {"status", w.status, r.m_statusWord.Get()},
               {"latitude", w.latitudeTokyo, r.m_latitude.GetSigned()},
               {"longitude", w.longitudeTokyo, r.m_longitude.GetSigned()},
               {"height", w.heightMm, r.m_height.Get()},
               {"speed", w.speedCmPerS, r.m_speed.Get()},
               {"input low", w.inputStatus & 0xFF, r.m_inputStatusLow.Get()},
               {"input high", w.inputStatus >> 8, r.m_inputStatusHigh.Get()},
               {"pulses", w.speedPulses, r.m_speedPulses.Get()},
               {"sensor byte", w.sensorByte, r.m_posByte3.Get()},
               {"trigger sub-code", w.triggerSubCode, r.m_triggerSubCode.Get()},
               {"trigger flags", w.triggerFlags, r.m_triggerFlags.Get()},
               {"input triggers", w.inputTriggerFlags, r.m_inputTriggerFlags.Get()},
               {"accel X", w.accelX, r.m_accelX.Get()},
               {"accel Y", w.accelY, r.m_accelY.Get()},
               {"accel Z", w.accelZ, r.m_accelZ.Get()},
               {"trigger detail 1", w.triggerDetail & 0xFF, r.m_triggerDetail1.Get()},
               {"trigger detail 2", (w.triggerDetail >> 8) & 0xFF, r.m_triggerDetail2.Get()},
               {"trigger detail 3", (w.triggerDetail >> 16) & 0xFF, r.m_triggerDetail3.Get()},
               {"angular rate", w.angularRate, r.m_angularRate.Get()}},
              where);
    ExpectDateTime7(r.m_frameDateTime, w.frameTime, where + " frame date-time");
    EXPECT_EQ(r.m_recorderDateTime.GetTime(), Local(w.clockTime)) << where;
    EXPECT_EQ(r.GetDateTime().GetTime(), Local(w.frameTime)) << where;
    EXPECT_EQ(r.m_sdCardId.GetBytes(), Padded(w.sdCardId, 24)) << where;
    EXPECT_EQ(r.m_deviceId.GetBytes(), Padded(w.deviceId, 10)) << where;
    ExpectFilled({&r.m_posHalfWord1, &r.m_posHalfWord2, &r.m_posByte1, &r.m_posByte2, &r.m_posHalfWord3,
                  &r.m_posWord1, &r.m_posByte4, &r.m_posValue1, &r.m_posValue2},
                 w.carriedFill, where);

    // The reader's conversion against the writer's, from the same stored units; both come back to
    // the WGS-84 point the writer was asked for within the rounding of one unit.
    double lat = 0, lon = 0;
    mw::Wgs84FromTokyoUnits(w.latitudeTokyo, w.longitudeTokyo, w.heightMm * 0.001, &lat, &lon);
    EXPECT_NEAR(r.m_wgsLatitude, lat, 1e-9) << where;
    EXPECT_NEAR(r.m_wgsLongitude, lon, 1e-9) << where;
    EXPECT_DOUBLE_EQ(r.m_speedKmh, w.speedCmPerS * 0.036) << where;
}

template <class Rec>
void ParseInto(Rec& rec, const uint8_t* bytes, size_t size)
{
    rec.Parse(bytes, size);
}
void ParseInto(CLogRec& rec, const uint8_t* bytes, size_t size)
{
    rec.Parse(bytes, 0, size);
}

// Parse followed by Serialize into a buffer holding the reserved fill gives the written bytes
// back: the reader keeps every byte the writer put into a field and skips exactly the gaps.
template <class Rec>
void ExpectRoundTrip(const uint8_t* written, size_t size, const std::string& where)
{
    Rec rec;
    ParseInto(rec, written, size);
    std::vector<uint8_t> out(size, kReserved);
    rec.Serialize(out.data(), size);
    EXPECT_EQ(0, std::memcmp(out.data(), written, size)) << where;
}

// ---------------------------------------------------------------------------------------------

TEST(WriterCrossCheck, PositionSubRecord)
{
    const mw::Position w = DistinctPosition();
    uint8_t buf[mw::kPositionBytes];
    mw::WritePosition(buf, w);
    CPositionRec r;
    EXPECT_EQ(r.Parse(buf, sizeof buf, 0), mw::kPositionBytes);
    ExpectPosition(r, w, "position");
    EXPECT_NEAR(r.m_wgsLatitude, 35.681236, 3e-6);
    EXPECT_NEAR(r.m_wgsLongitude, 139.767125, 3e-6);

    std::vector<uint8_t> out(mw::kPositionBytes, kReserved);
    EXPECT_EQ(r.Serialize(out.data(), out.size(), 0), mw::kPositionBytes);
    EXPECT_EQ(0, std::memcmp(out.data(), buf, sizeof buf));

    // An all-zero frame date-time falls back to the recorder clock with the frame counter reduced
    // by the frame rate.
    mw::Position fallback = w;
    fallback.frameTime = mw::DateTime::None();
    fallback.frameTime.frame = 200;
    fallback.frameRate = 15;
    mw::WritePosition(buf, fallback);
    r.Parse(buf, sizeof buf, 0);
    const CDateTimeWF dt = r.GetDateTime();
    EXPECT_EQ(dt.GetTime(), Local(fallback.clockTime));
    EXPECT_EQ(dt.GetU8(6), 200 % 15);
}

// Positions the writer stores from WGS-84 degrees come back through the frame's and the log's
// conversion, in every quadrant (the one-argument arc tangents of the writer's latitude and the
// reader's two-argument ones agree wherever the point lies off the axis).
TEST(WriterCrossCheck, DatumConversionAgreesAcrossTheGlobe)
{
    struct Case {
        double lat, lon;
        int16_t heightMm;
    };
    const Case cases[] = {{35.681236, 139.767125, 0},   {43.068661, 141.350755, 32767}, {26.2124, 127.6809, -32768},
                          {-33.8688, 151.2093, 1500},   {51.5072, -0.1276, -200},       {40.7128, -74.006, 10},
                          {-54.8019, -68.303, 0},       {0.0005, 100.0, 0},             {84.9, 10.5, 0}};
    for (const Case& c : cases) {
        mw::Position w;
        w.heightMm = c.heightMm;
        mw::SetPositionWgs84(w, c.lat, c.lon);
        uint8_t buf[mw::kPositionBytes];
        mw::WritePosition(buf, w);
        CPositionRec r;
        r.Parse(buf, sizeof buf, 0);

        mw::LogRecord lw;
        lw.heightMm = c.heightMm;
        mw::SetLogRecordWgs84(lw, c.lat, c.lon);
        std::vector<uint8_t> half(mw::kLogHalfBytes);
        mw::WriteLogRecord(half.data(), lw);
        CLogRec lr;
        ASSERT_TRUE(lr.Parse(half.data(), lw.storedSector, half.size()));

        double lat = 0, lon = 0;
        mw::Wgs84FromTokyoUnits(w.latitudeTokyo, w.longitudeTokyo, c.heightMm * 0.001, &lat, &lon);
        EXPECT_NEAR(r.m_wgsLatitude, lat, 1e-9) << c.lat << "," << c.lon;
        EXPECT_NEAR(r.m_wgsLongitude, lon, 1e-9) << c.lat << "," << c.lon;
        EXPECT_NEAR(r.m_wgsLatitude, c.lat, 3e-6) << c.lat << "," << c.lon;
        EXPECT_NEAR(r.m_wgsLongitude, c.lon, 3e-6) << c.lat << "," << c.lon;
        EXPECT_EQ(lr.m_wgsLatitude, r.m_wgsLatitude) << c.lat << "," << c.lon;
        EXPECT_EQ(lr.m_wgsLongitude, r.m_wgsLongitude) << c.lat << "," << c.lon;
    }
}

mw::SectorHeader DistinctHeader()
{
    mw::SectorHeader h;
    h.sequence = 0x01020304;
    h.recordType = 5;
    h.position = DistinctPosition();
    h.keyFrameSector = 0x0BADF00D;
    h.eventNumber = 0x00C0FFEE;
    h.timeOffset = -3600;
    h.gpsTime = {2030, 2, 28, 23, 59, 58, 0};
    h.areaNumber = 0x51;
    h.carPulseType = 7;
    h.pulseSpeedFlag = 1;
    for (size_t i = 0; i < h.streamParams.size(); ++i)
        h.streamParams[i] = static_cast<uint8_t>(0x11 + 3 * i);
    h.paramSetA = Ramp<16>(0x40, 1);
    h.paramSetB = Ramp<30>(0x80, 2);
    h.headerTime = mw::DateTime{2028, 1, 2, 3, 4, 5, 6};
    h.cameraKind = 3;
    h.flags = 0x02;
    mw::SetBlockGeometry(h, 777000, 5000, 1500);
    h.startMarkSector = 776991;
    h.backLinks = {776990, 0x80000001, 3, 0xFFFFFFFE, 5};
    h.blockNumber = 0xDEADBEEF;
    h.lap = 0xFFFFFFF0;
    h.segmentSequence = 0x0A0B0C0D;
    h.modelIndex = 47;
    h.carriedFill = kCarried;
    h.reservedFill = kReserved;
    return h;
}

void ExpectHeader(const CSectorHeaderRec& r, const mw::SectorHeader& w, const std::string& where)
{
    ExpectAll({{"tag", w.tag, r.m_tag.Get()},
               {"sequence", w.sequence, r.m_sequence.Get()},
               {"sequence copy", w.sequenceCopy.value_or(w.sequence), r.m_sequenceCopy.Get()},
               {"record type", w.recordType, r.m_recordType.Get()},
               {"key-frame sector", w.keyFrameSector, r.m_keyFrameSector.Get()},
               {"event number", w.eventNumber, r.m_eventNumber.Get()},
               {"time offset", w.timeOffset, r.GetStoredOffset()},
               {"area number", w.areaNumber, r.m_areaNumber.Get()},
               {"car-pulse type", w.carPulseType, r.m_carPulseType.Get()},
               {"pulse-speed flag", w.pulseSpeedFlag, r.m_pulseSpeedFlag.Get()},
               {"camera kind", w.cameraKind, r.m_cameraKind.Get()},
               {"picture size", w.pictureSize, r.m_pictureSize.Get()},
               {"flag byte", w.flags, r.m_flagByte.Get()},
               {"block length", w.blockLength, r.m_blockLength.Get()},
               {"frame-header sector", w.frameHeaderSector, r.m_frameHeaderSector.Get()},
               {"closing-header sector", w.closingHeaderSector, r.m_closingHeaderSector.Get()},
               {"start-mark sector", w.startMarkSector, r.m_startMarkSector.Get()},
               {"sound size", w.soundSize, r.m_soundSize.Get()},
               {"back link 1", w.backLinks[0], r.m_backLink[0].Get()},
               {"back link 2", w.backLinks[1], r.m_backLink[1].Get()},
               {"back link 3", w.backLinks[2], r.m_backLink[2].Get()},
               {"back link 4", w.backLinks[3], r.m_backLink[3].Get()},
               {"back link 5", w.backLinks[4], r.m_backLink[4].Get()},
               {"block number", w.blockNumber, r.m_blockNumber.Get()},
               {"lap", w.lap, r.m_lap.Get()},
               {"segment sequence", w.segmentSequence, r.m_segmentSequence.Get()},
               {"model index", w.modelIndex, r.m_modelIndex.Get()}},
              where);
    ExpectPosition(r.m_position, w.position, where);
    EXPECT_EQ(r.m_gpsTime.GetTime(), Local(w.gpsTime)) << where;
    ExpectDateTime7(r.m_headerDateTime, w.headerTime.value_or(w.position.frameTime), where + " header date-time");

    std::array<uint8_t, CSectorParamRec::kSize> params{};
    r.m_streamParam.Serialize(params.data(), params.size(), 0);
    EXPECT_EQ(params, w.streamParams) << where;
    ExpectParamSet(r.m_paramSetA, w.paramSetA.data(), where + " set A");
    ExpectParamSet(r.m_paramSetB, w.paramSetB.data(), where + " set B");
    ExpectFilled({&r.m_headerWord1, &r.m_headerWord2, &r.m_headerWord3, &r.m_headerWord4, &r.m_headerWord5,
                  &r.m_headerByte1, &r.m_headerHalfWord1, &r.m_headerWord6, &r.m_headerWord7,
                  &r.m_headerHalfWord2, &r.m_headerHalfWord3, &r.m_headerValue1, &r.m_headerValue2,
                  &r.m_headerValue3, &r.m_headerByte2, &r.m_headerWord8, &r.m_headerWord9,
                  &r.m_headerLongWord, &r.m_headerWord10},
                 w.carriedFill, where);

    // The times the frame's readers take, as the conversions define them.
    const CTime frame = Local(w.position.frameTime);
    const CTime clock = Local(w.position.clockTime);
    const CTime header = Local(*w.headerTime);
    EXPECT_EQ(r.m_frameTime, frame) << where;
    EXPECT_EQ(r.GetRecordTime(), frame) << where;
    EXPECT_EQ(r.GetRecorderTime(), clock) << where;
    EXPECT_EQ(r.GetTimeWithStoredOffset(w.areaNumber), clock + w.timeOffset) << where;
    EXPECT_EQ(r.GetTimeWithStoredOffset(w.areaNumber + 1), clock) << where;
    EXPECT_EQ(r.GetDateTimeWithOffset(w.areaNumber), header + w.timeOffset) << where;
    EXPECT_EQ(r.GetDateTimeWithOffset(0), header) << where;
    EXPECT_EQ(r.GetFrameTime(w.areaNumber, 90), clock + 90) << where;
    EXPECT_EQ(r.GetDeviceCode(), 63) << where; // model index 47
}

TEST(WriterCrossCheck, FrameBlockHeaders)
{
    const mw::SectorHeader w = DistinctHeader();
    const std::vector<uint8_t> picture(5000, 0xAB), sound(1500, 0xCD);
    const std::vector<uint8_t> block = mw::BuildFrameBlock(w, picture, sound);
    ASSERT_EQ(block.size(), w.blockLength * mw::kSectorBytes);

    CSectorHeaderRec frame, closing;
    frame.Parse(block.data(), mw::kSectorBytes);
    closing.Parse(block.data() + block.size() - mw::kSectorBytes, mw::kSectorBytes);
    ExpectHeader(frame, w, "frame header");
    mw::SectorHeader wc = w;
    wc.tag = mw::kTagClosingHeader;
    ExpectHeader(closing, wc, "closing header");

    const uint8_t channel = w.position.channel;
    EXPECT_TRUE(frame.IsValidFor(w.lap, channel));
    EXPECT_TRUE(closing.IsValidClosingFor(w.lap, channel));
    EXPECT_FALSE(frame.IsValidClosing());
    EXPECT_FALSE(closing.IsValid());
    EXPECT_FALSE(frame.IsValidFor(w.lap + 1, channel));
    EXPECT_FALSE(frame.IsValidFor(w.lap, channel + 1));
    // The block's geometry: the closing header names itself, the next block follows it.
    EXPECT_EQ(closing.m_closingHeaderSector.Get(), frame.m_frameHeaderSector.Get() + frame.m_blockLength.Get() - 1);

    ExpectRoundTrip<CSectorHeaderRec>(block.data(), mw::kSectorBytes, "frame header");

    // A torn or foreign header: the tag or either sequence copy changed by one byte.
    struct Mutation {
        const char* name;
        size_t offset;
    };
    const Mutation mutations[] = {{"tag", 1}, {"sequence", 4}, {"sequence copy", 508}, {"copy high byte", 511}};
    for (const Mutation& m : mutations) {
        for (bool isClosing : {false, true}) {
            std::vector<uint8_t> sector(block.begin(), block.begin() + mw::kSectorBytes);
            if (isClosing)
                sector.assign(block.end() - mw::kSectorBytes, block.end());
            sector[m.offset] ^= 0x10;
            CSectorHeaderRec r;
            r.Parse(sector.data(), sector.size());
            EXPECT_FALSE(isClosing ? r.IsValidClosing() : r.IsValid()) << m.name << (isClosing ? " closing" : "");
        }
    }
    // A sequence copy written differently on purpose (the writer's torn-write switch).
    mw::SectorHeader torn = w;
    torn.sequenceCopy = w.sequence + 1;
    std::vector<uint8_t> sector(mw::kSectorBytes);
    mw::WriteSectorHeader(sector.data(), torn);
    CSectorHeaderRec r;
    r.Parse(sector.data(), sector.size());
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.m_sequenceCopy.Get(), w.sequence + 1);
}

TEST(WriterCrossCheck, SettingsBlockAndItsSum)
{
    const mw::SettingsBlock w = DistinctSettings();
    uint8_t buf[mw::kSettingsBlockBytes];
    mw::WriteSettingsBlock(buf, w);
    CSettingsBlockRec r;
    uint16_t sum = 0x1234;
    EXPECT_EQ(r.ParseWithSum(buf, sizeof buf, 0, sum), mw::kSettingsBlockBytes);
    ExpectSettings(r, w, "settings block");
    EXPECT_EQ(sum, static_cast<uint16_t>(0x1234 + mw::ByteSum16(buf, sizeof buf)));
    uint16_t again = 0;
    r.AddByteSum(again);
    EXPECT_EQ(again, mw::ByteSum16(buf, sizeof buf));

    std::vector<uint8_t> out(mw::kSettingsBlockBytes, 0);
    r.Serialize(out.data(), out.size(), 0);
    EXPECT_EQ(0, std::memcmp(out.data(), buf, sizeof buf));
}

mw::SegmentMark DistinctMark(uint32_t tag)
{
    mw::SegmentMark m;
    m.tag = tag;
    m.sequence = 0x0A0B0C0D;
    m.endSequence = 0x00012345;
    m.recordType = 3;
    m.audioRate100Hz = 441;
    m.audioChannels = 2;
    m.audioBits = 16;
    m.settings = DistinctSettings();
    m.groupCount = 1;
    m.continuation = 1;
    m.hasEndFlag = 1;
    m.timeOffset = -7200;
    m.eventNumber = 0x00C0FFEE;
    m.channel = 0x2C;
    m.flags = 0x4A;
    m.position = DistinctPosition();
    m.paramSetA = Ramp<16>(0x20, 3);
    m.paramSetB = Ramp<30>(0x90, 1);
    m.areaNumber = 0x52;
    m.segmentStartSector = 776989;
    m.segmentEndSector = 780001;
    m.firstFrameTime = {2031, 7, 19, 21, 40, 0, 1};
    m.lastFrameTime = {2031, 7, 19, 21, 43, 17, 37};
    m.lap = 0xFFFFFFF0;
    m.carriedFill = kCarried;
    m.reservedFill = kReserved;
    return m;
}

TEST(WriterCrossCheck, SegmentMarksOfAllFourTags)
{
    struct Case {
        const char* name;
        uint32_t tag;
        bool start;
    };
    const Case cases[] = {{"recording start", mw::kTagRecStart, true},
                          {"segment start", mw::kTagSegStart, true},
                          {"recording end", mw::kTagRecEnd, false},
                          {"segment end", mw::kTagSegEnd, false}};
    for (const Case& c : cases) {
        const mw::SegmentMark w = DistinctMark(c.tag);
        mw::Sector sector{};
        mw::WriteSegmentMark(sector.data(), w);
        CSegmentMarkRec r;
        r.Parse(sector.data(), sector.size());

        ExpectAll({{"tag", w.tag, r.Tag()},
                   {"sequence", w.sequence, r.m_sequence.Get()},
                   {"sequence copy", w.sequence, r.m_sequenceCopy.Get()},
                   {"end sequence", w.endSequence, r.m_endSequence.Get()},
                   {"record type", w.recordType, r.m_recordType.Get()},
                   {"audio rate", w.audioRate100Hz, r.m_audioSampleRate.Get()},
                   {"audio channels", w.audioChannels, r.m_audioChannels.Get()},
                   {"audio bits", w.audioBits, r.m_audioBitsPerSample.Get()},
                   {"group count", w.groupCount, r.m_groupCount.Get()},
                   {"continuation", w.continuation, r.m_continuation.Get()},
                   {"has-end flag", *w.hasEndFlag, r.m_hasEnd.Get()},
                   {"time offset", w.timeOffset, r.m_timeOffset.GetSigned()},
                   {"event number", w.eventNumber, r.m_eventNumber.Get()},
                   {"channel", w.channel, r.m_channel.Get()},
                   {"flags", w.flags, r.m_flags.Get()},
                   {"area number", w.areaNumber, r.m_areaNumber.Get()},
                   {"start sector", w.segmentStartSector, r.m_startSector.Get()},
                   {"end sector", w.segmentEndSector, r.m_endSector.Get()},
                   {"lap", w.lap, r.m_lap.Get()}},
                  c.name);
        ExpectSettings(r.m_settings, w.settings, c.name);
        ExpectPosition(r.m_position, w.position, c.name);
        ExpectParamSet(r.m_paramSetA, w.paramSetA.data(), std::string(c.name) + " set A");
        ExpectParamSet(r.m_paramSetB, w.paramSetB.data(), std::string(c.name) + " set B");
        ExpectDateTime7(r.m_firstDateTime, w.firstFrameTime, std::string(c.name) + " first frame");
        ExpectDateTime7(r.m_lastDateTime, w.lastFrameTime, std::string(c.name) + " last frame");
        ExpectFilled({&r.m_f013, &r.m_f014, &r.m_f016, &r.m_f017, &r.m_f019, &r.m_f133, &r.m_f137, &r.m_f141,
                      &r.m_f149, &r.m_f150, &r.m_f152, &r.m_f320, &r.m_f432, &r.m_f452, &r.m_f456, &r.m_f460},
                     w.carriedFill, c.name);
        EXPECT_FALSE(r.IsSynthesised()) << c.name;
        ExpectRoundTrip<CSegmentMarkRec>(sector.data(), sector.size(), c.name);

        EXPECT_EQ(r.IsStartMarkFor(w.lap, w.channel), c.start) << c.name;
        EXPECT_EQ(r.IsEndMarkFor(w.lap, w.channel), !c.start) << c.name;
        EXPECT_FALSE(r.IsStartMarkFor(w.lap + 1, w.channel) || r.IsEndMarkFor(w.lap + 1, w.channel)) << c.name;
        EXPECT_FALSE(r.IsStartMarkFor(w.lap, w.channel + 1) || r.IsEndMarkFor(w.lap, w.channel + 1)) << c.name;

        // One changed tag byte: neither a start nor an end mark any more.
        sector[1] ^= 0x10;
        r.Parse(sector.data(), sector.size());
        EXPECT_FALSE(r.IsStartMarkFor(0, w.channel) || r.IsEndMarkFor(0, w.channel)) << c.name;
    }

    // Left unset, the writer's has-end flag follows the end sequence as SetEndSequence sets it.
    mw::SegmentMark w = DistinctMark(mw::kTagRecEnd);
    w.hasEndFlag.reset();
    mw::Sector sector{};
    mw::WriteSegmentMark(sector.data(), w);
    CSegmentMarkRec r;
    r.Parse(sector.data(), sector.size());
    EXPECT_EQ(r.m_hasEnd.Get(), 1);
}

// The end mark that the segment reading builds from a written closing header carries the
// header's values.
TEST(WriterCrossCheck, EndMarkBuiltFromWrittenClosingHeader)
{
    mw::SectorHeader w = DistinctHeader();
    w.tag = mw::kTagClosingHeader;
    mw::Sector sector{};
    mw::WriteSectorHeader(sector.data(), w);
    CSectorHeaderRec closing;
    closing.Parse(sector.data(), sector.size());

    CSegmentMarkRec mark;
    BuildEndMarkFromHeader(closing, w.sequence + 1, w.closingHeaderSector, mark);
    ExpectAll({{"tag", mw::kTagRecEnd, mark.Tag()},
               {"lap", w.lap, mark.m_lap.Get()},
               {"sequence", w.segmentSequence, mark.m_sequence.Get()},
               {"sequence copy", w.segmentSequence, mark.m_sequenceCopy.Get()},
               {"channel", w.position.channel, mark.m_channel.Get()},
               {"event number", w.eventNumber, mark.m_eventNumber.Get()},
               {"area number", w.areaNumber, mark.m_areaNumber.Get()},
               {"time offset", w.timeOffset, mark.m_timeOffset.GetSigned()},
               {"end sequence", w.sequence + 1, mark.m_endSequence.Get()},
               {"record type", w.recordType, mark.m_recordType.Get()},
               {"end sector", w.closingHeaderSector, mark.m_endSector.Get()},
               {"group count", w.position.camera, mark.m_groupCount.Get()}},
              "built end mark");
    ExpectDateTime7(mark.m_lastDateTime, w.position.frameTime, "built end mark last frame");
    EXPECT_EQ(mark.m_frameTime, Local(*w.headerTime) + w.timeOffset);
    EXPECT_TRUE(mark.IsEndMarkFor(w.lap, w.position.channel));
}

mw::LogRecord DistinctLogRecord()
{
    mw::LogRecord l;
    l.gpsState = 0x06;
    l.gpsTime = {2032, 3, 4, 5, 6, 7, 0};
    l.heightMm = -45678;
    mw::SetLogRecordWgs84(l, 34.702485, 135.495951); // Osaka
    l.speedCmPerS = 0x80001234;
    l.heading = 35999999;
    for (size_t i = 0; i < l.satellites.size(); ++i)
        l.satellites[i] = {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(10 * i + 5),
                           static_cast<uint8_t>(0xF0 + i), static_cast<int16_t>(-100 - int(i))};
    l.sdCardId = "LOG-SD"; // shorter than its field: zero-padded
    l.deviceId = kDeviceId;
    l.inputStatus = 0x01A5;
    l.triggerBits = 0xC3B2A1;
    l.speedPulses = 0xFEDC;
    l.sensorByte = 0x77;
    l.accelX = -123;
    l.accelY = 456;
    l.accelZ = -32000;
    l.backLinks = {0x00F00000, 0x00E00000, 0x00D00000, 0x00C00000, 0x80000000};
    l.lap = 0x7FFFFFFF;
    l.recordNumber = 0x00BBCCDD;
    l.storedSector = 0x00F00100;
    l.channel = 0x2C;
    l.deviceTime = {2032, 3, 4, 14, 6, 9, 3};
    l.angularRate = -3210;
    l.carriedFill = kCarried;
    l.reservedFill = kReserved;
    return l;
}

TEST(WriterCrossCheck, LogRecordHalves)
{
    struct Case {
        const char* name;
        uint32_t head;
        bool inPlace;
        bool continuation;
    };
    const Case cases[] = {{"first record", mw::kTagLogRecord, true, false},
                          {"continuation", mw::kTagLogRecord2, false, true}};
    for (const Case& c : cases) {
        mw::LogRecord w = DistinctLogRecord();
        w.tag = c.head;
        std::vector<uint8_t> half(mw::kLogHalfBytes);
        mw::WriteLogRecord(half.data(), w);
        CLogRec r;
        ASSERT_TRUE(r.Parse(half.data(), w.storedSector, half.size())) << c.name;

        std::vector<Check> checks = {
            {"head", w.tag, r.m_head.Get()},
            {"tail", w.tailTag, r.m_tail.Get()},
            {"GPS state", w.gpsState, r.m_gpsState.Get()},
            {"latitude", w.latitudeTokyo, r.m_latitude.GetSigned()},
            {"longitude", w.longitudeTokyo, r.m_longitude.GetSigned()},
            {"speed", w.speedCmPerS, r.m_speed.Get()},
            {"heading", w.heading, r.m_heading.Get()},
            {"height", w.heightMm, r.m_height.GetSigned()},
            {"input status", w.inputStatus, r.ExtInputStatus()},
            {"trigger bits", w.triggerBits, r.TriggerBits()},
            {"pulses", w.speedPulses, r.m_pulseCount.Get()},
            {"sensor byte", w.sensorByte, r.m_f171.Get()},
            {"accel X", w.accelX, r.m_accelX.Get()},
            {"accel Y", w.accelY, r.m_accelY.Get()},
            {"accel Z", w.accelZ, r.m_accelZ.Get()},
            {"lap", w.lap, r.m_lap.Get()},
            {"record number", w.recordNumber, r.m_recordNumber.Get()},
            {"stored sector", w.storedSector, r.m_storedSector.Get()},
            {"channel", w.channel, r.m_channel.Get()},
            {"angular rate", w.angularRate, r.m_angularRate.Get()},
        };
        for (size_t i = 0; i < 5; ++i)
            checks.push_back({"back link", w.backLinks[i], r.m_backLink[i].Get()});
        for (size_t i = 0; i < 8; ++i) {
            const mw::Satellite& s = w.satellites[i];
            const CSatInfo& g = r.m_satellites[i];
            checks.push_back({"satellite value 1", s.number, g.m_value1.Get()});
            checks.push_back({"satellite value 2", s.elevation, g.m_value2.Get()});
            checks.push_back({"satellite value 3", s.signal, g.m_value3.Get()});
            checks.push_back({"satellite value 4", s.azimuth, g.m_value4.Get()});
        }
        ExpectAll(checks, c.name);
        EXPECT_EQ(r.m_sdCardId.GetBytes(), Padded(w.sdCardId, 24)) << c.name;
        EXPECT_EQ(r.GetSdCardId(), w.sdCardId) << c.name;
        EXPECT_EQ(r.GetDeviceId(), w.deviceId) << c.name;
        ExpectDateTime7(r.m_deviceDateTime, w.deviceTime, std::string(c.name) + " device date-time");
        ExpectFilled({&r.m_f004, &r.m_f005, &r.m_picture1Number, &r.m_picture1Sector, &r.m_picture1DateTime,
                      &r.m_f020, &r.m_f021, &r.m_picture2Number, &r.m_picture2Sector, &r.m_picture2DateTime,
                      &r.m_f036, &r.m_f066, &r.m_f070, &r.m_f071, &r.m_f218, &r.m_f220, &r.m_f224, &r.m_f226,
                      &r.m_f228, &r.m_f232, &r.m_f236},
                     w.carriedFill, c.name);

        // Run-time values: the GPS time is the record time; position, speed and heading
        // converted.
        EXPECT_EQ(r.m_valid, 1) << c.name;
        EXPECT_EQ(r.m_readSector, w.storedSector) << c.name;
        EXPECT_EQ(r.m_recordTime, Local(w.gpsTime)) << c.name;
        EXPECT_NE(r.m_recordTime, 0) << c.name;
        double lat = 0, lon = 0;
        mw::Wgs84FromTokyoUnits(w.latitudeTokyo, w.longitudeTokyo, w.heightMm * 0.001, &lat, &lon);
        EXPECT_NEAR(r.m_wgsLatitude, lat, 1e-9) << c.name;
        EXPECT_NEAR(r.m_wgsLongitude, lon, 1e-9) << c.name;
        EXPECT_NEAR(r.m_wgsLatitude, 34.702485, 3e-6) << c.name;
        EXPECT_NEAR(r.m_wgsLongitude, 135.495951, 3e-6) << c.name;
        // The ellipsoidal height moves with the datum by some tens of metres at most.
        EXPECT_NEAR(r.m_wgsHeight, w.heightMm * 0.001, 100.0) << c.name;
        EXPECT_NE(r.m_wgsHeight, 0.0) << c.name;
        EXPECT_DOUBLE_EQ(r.m_speedKmh, w.speedCmPerS * 0.036) << c.name;
        EXPECT_DOUBLE_EQ(r.m_headingDeg, w.heading * 0.00001) << c.name;

        EXPECT_TRUE(r.IsLogRecord()) << c.name;
        EXPECT_TRUE(r.IsLogBlock()) << c.name;
        EXPECT_TRUE(r.IsLogRecordFor(w.lap, w.channel)) << c.name;
        EXPECT_FALSE(r.IsLogRecordFor(w.lap + 1, w.channel)) << c.name;
        EXPECT_EQ(r.IsRecordInPlace(), c.inPlace) << c.name;
        EXPECT_EQ(r.IsContinuationRecord(), c.continuation) << c.name;
        EXPECT_FALSE(r.IsSampleBlockFor(0, w.channel)) << c.name;
        ExpectRoundTrip<CLogRec>(half.data(), half.size(), c.name);
    }

    // Without a GPS date the record time is the device date-time.
    mw::LogRecord w = DistinctLogRecord();
    w.gpsTime = mw::DateTime::None();
    std::vector<uint8_t> half(mw::kLogHalfBytes);
    mw::WriteLogRecord(half.data(), w);
    CLogRec r;
    r.Parse(half.data(), w.storedSector, half.size());
    EXPECT_EQ(r.m_recordTime, Local(w.deviceTime));
}

TEST(WriterCrossCheck, LogRecordTagsAndStoredSectorFlipTheTests)
{
    const mw::LogRecord w = DistinctLogRecord();
    std::vector<uint8_t> written(mw::kLogHalfBytes);
    mw::WriteLogRecord(written.data(), w);

    struct Mutation {
        const char* name;
        size_t offset;
        bool logRecord;
        bool inPlace;
    };
    const Mutation mutations[] = {{"head tag", 0, false, false},
                                  {"head tag high byte", 3, false, false},
                                  {"tail tag", 252, false, false},
                                  {"tail tag high byte", 255, false, false},
                                  // Another stored sector: the record was moved, not written here.
                                  {"stored sector", 206, true, false}};
    for (const Mutation& m : mutations) {
        std::vector<uint8_t> half = written;
        half[m.offset] ^= 0x10;
        CLogRec r;
        EXPECT_EQ(r.Parse(half.data(), w.storedSector, half.size()), m.logRecord) << m.name;
        EXPECT_EQ(r.m_valid, m.logRecord ? 1 : 0) << m.name;
        EXPECT_EQ(r.IsLogRecord(), m.logRecord) << m.name;
        EXPECT_EQ(r.IsRecordInPlace(), m.inPlace) << m.name;
        EXPECT_EQ(r.IsRecordRelocated(), m.logRecord) << m.name;
    }
}

TEST(WriterCrossCheck, SampleAndLinkHalvesOfOneSector)
{
    mw::LogSample s;
    s.linked1Value = 0x10203040;
    s.linked1Number = 0x00000077;
    s.linked1Time = {2030, 12, 31, 23, 59, 59, 0};
    s.linked2Value = 0x50607080;
    s.linked2Number = 0x00000088;
    s.linked2Time = {2031, 1, 1, 0, 0, 1, 0};
    s.areaNumber = 0x53;
    s.timeOffset = -86400;
    s.rateUnit = 0;
    s.recordRateMinusOne = 9;
    s.carPulseType = 0xC9;
    s.pulseSpeedFlag = 0x82;
    s.lap = 0xFFFFFFF1;
    s.recordNumber = 0x00BBCCDC;
    s.channel = 0x2C;
    s.deviceTime = {2032, 3, 4, 14, 6, 8, 9};
    s.modelIndex = 44;
    s.carriedFill = kCarried;
    s.reservedFill = kReserved;

    mw::LogLink l;
    l.lap = 0xFFFFFFF2;
    l.lastRecordNumber = 0x00BBCCDB;
    l.carriedFill = kCarried;
    l.reservedFill = kReserved;

    mw::Sector sector{};
    mw::WriteLogSector(sector.data(), s, l);
    const uint8_t* first = sector.data();
    const uint8_t* second = sector.data() + mw::kLogHalfBytes;

    CLogSampleRec rs;
    rs.Parse(first, mw::kLogHalfBytes);
    ExpectAll({{"head", s.tag, rs.m_head.Get()},
               {"tail", s.tailTag, rs.m_tail.Get()},
               {"link 1 value", s.linked1Value, rs.m_link1Value.Get()},
               {"link 1 number", s.linked1Number, rs.m_link1Number.Get()},
               {"link 1 time", Local(s.linked1Time), rs.m_link1DateTime.GetTime()},
               {"link 2 value", s.linked2Value, rs.m_link2Value.Get()},
               {"link 2 number", s.linked2Number, rs.m_link2Number.Get()},
               {"link 2 time", Local(s.linked2Time), rs.m_link2DateTime.GetTime()},
               {"area number", s.areaNumber, rs.m_areaNumber.Get()},
               {"time offset", s.timeOffset, rs.m_timeOffset.GetSigned()},
               {"rate unit", s.rateUnit, rs.m_rateUnit.Get()},
               {"rate - 1", s.recordRateMinusOne, rs.m_rateMinus1.Get()},
               {"car-pulse type", s.carPulseType, rs.m_carPulseType.Get()},
               {"pulse-speed flag", s.pulseSpeedFlag, rs.m_pulseSpeedFlag.Get()},
               {"lap", s.lap, rs.m_lap.Get()},
               {"record number", s.recordNumber, rs.m_recordNumber.Get()},
               {"channel", s.channel, rs.m_channel.Get()},
               {"model index", s.modelIndex, rs.m_modelIndex.Get()},
               {"device code", 59, rs.GetDeviceCode()}},
              "sample block");
    ExpectDateTime7(rs.m_deviceDateTime, s.deviceTime, "sample block device date-time");
    ExpectFilled({&rs.m_f004, &rs.m_f005, &rs.m_f020, &rs.m_f021, &rs.m_f036, &rs.m_f040, &rs.m_f044, &rs.m_f048,
                  &rs.m_f130, &rs.m_f134, &rs.m_f136, &rs.m_f206, &rs.m_f222, &rs.m_f223, &rs.m_f228, &rs.m_f232,
                  &rs.m_f236, &rs.m_f240},
                 kCarried, "sample block");
    EXPECT_TRUE(rs.IsSampleFor(s.recordNumber, s.channel));
    ExpectRoundTrip<CLogSampleRec>(first, mw::kLogHalfBytes, "sample block");

    // The log-record layout reads the sample block's lap, channel and date at the same places.
    CLogRec asLog;
    EXPECT_FALSE(asLog.Parse(first, 0, mw::kLogHalfBytes));
    EXPECT_TRUE(asLog.IsLogBlock());
    EXPECT_FALSE(asLog.IsLogRecord());
    EXPECT_TRUE(asLog.IsSampleBlockFor(s.lap, s.channel));
    EXPECT_FALSE(asLog.IsSampleBlockFor(s.lap + 1, s.channel));
    EXPECT_EQ(asLog.GetTimePlusOffset(s.timeOffset), Local(s.deviceTime) + s.timeOffset);

    CLogLinkRec rl;
    rl.Parse(second, mw::kLogHalfBytes);
    ExpectAll({{"head", l.tag, rl.m_head.Get()},
               {"tail", l.tailTag, rl.m_tail.Get()},
               {"lap", l.lap, rl.m_lap.Get()},
               {"last record number", l.lastRecordNumber, rl.m_lastRecordNumber.Get()}},
              "link record");
    ExpectFilled({&rl.m_f012, &rl.m_f016, &rl.m_f018, &rl.m_f248}, kCarried, "link record");
    EXPECT_TRUE(rl.IsLink());
    ExpectRoundTrip<CLogLinkRec>(second, mw::kLogHalfBytes, "link record");
    asLog.Parse(second, 0, mw::kLogHalfBytes);
    EXPECT_TRUE(asLog.IsLogBlock());
    EXPECT_FALSE(asLog.IsLogRecord());

    // One changed byte of a head or tail tag and the half is no block of its kind.
    struct Mutation {
        const char* name;
        size_t offset; // within the sector
    };
    const Mutation mutations[] = {{"sample head", 0}, {"sample tail", 253}, {"link head", 256 + 1},
                                  {"link tail", 256 + 252}};
    for (const Mutation& m : mutations) {
        mw::Sector bad = sector;
        bad[m.offset] ^= 0x10;
        CLogSampleRec ms;
        ms.Parse(bad.data(), mw::kLogHalfBytes);
        CLogLinkRec ml;
        ml.Parse(bad.data() + mw::kLogHalfBytes, mw::kLogHalfBytes);
        CLogRec a, b;
        a.Parse(bad.data(), 0, mw::kLogHalfBytes);
        b.Parse(bad.data() + mw::kLogHalfBytes, 0, mw::kLogHalfBytes);
        const bool sampleHit = m.offset < mw::kLogHalfBytes;
        EXPECT_EQ(ms.IsSampleFor(s.recordNumber, s.channel), !sampleHit) << m.name;
        EXPECT_EQ(a.IsLogBlock(), !sampleHit) << m.name;
        EXPECT_EQ(ml.IsLink(), sampleHit) << m.name;
        EXPECT_EQ(b.IsLogBlock(), sampleHit) << m.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Card-format group: header, copy, tables, mirrors and the checksum over them.

mw::CardFormatHeader DistinctCardHeader()
{
    mw::CardFormatHeader h;
    h.channel = 0x2C;
    h.areaTableCount = 3;
    h.extraGroupCount = 2;
    h.settings = DistinctSettings();
    h.passwordFlag = 1;
    h.storedPassword = 0xA1B2;
    h.paramSetA = Ramp<16>(0x31, 5);
    h.paramSetB = Ramp<30>(0x61, 7);
    h.normalFirst = 0x00100000;
    h.normalLast = 0x002FFFFF;
    h.eventFirst = 0x00300000;
    h.eventLast = 0x003FFFFF;
    h.logFirst = 0x00400000;
    h.logLast = 0x0040FFFF;
    h.modelIndex = 45; // device code 60
    h.normalBaseLap = 0x11;
    h.eventBaseLap = 0x22;
    h.logBaseLap = 0x33;
    h.carriedFill = kCarried;
    return h;
}

struct ParsedGroup {
    CCardFormatRec header, copy;
    std::vector<CAreaTableRec> tables, mirrors;

    explicit ParsedGroup(const mw::CardGroupSectors& g) : tables(g.tables.size()), mirrors(g.mirrors.size())
    {
        header.Parse(g.header.data(), g.header.size());
        copy.Parse(g.copy.data(), g.copy.size());
        for (size_t i = 0; i < g.tables.size(); ++i)
            tables[i].Parse(g.tables[i].data(), mw::kSectorBytes);
        for (size_t i = 0; i < g.mirrors.size(); ++i)
            mirrors[i].Parse(g.mirrors[i].data(), mw::kSectorBytes);
    }
    bool Valid() const { return header.IsGroupChecksumValid(copy, tables, mirrors); }
};

mw::CardGroupSectors DistinctGroup()
{
    mw::CardGroupContent content;
    content.header = DistinctCardHeader();
    // A copy that differs from the header and a mirror that differs from its table, so that a
    // reader that counts one sector twice in place of the other gets another total.
    mw::CardFormatHeader copy = content.header;
    copy.carriedFill = 0x3C;
    content.copy = copy;
    content.mirrors = {mw::MakeAreaTable(0), mw::MakeAreaTable(9)};
    return mw::BuildCardGroup(content);
}

TEST(WriterCrossCheck, CardFormatHeaderFields)
{
    const mw::CardFormatHeader w = DistinctCardHeader();
    const mw::CardGroupSectors g = DistinctGroup();
    const ParsedGroup p(g);
    const CCardFormatRec& r = p.header;

    ExpectAll({{"channel", w.channel, r.m_channel.Get()},
               {"checksum", mw::CardGroupChecksum(g.header.data(), g.copy.data(), g.tables, g.mirrors),
                r.m_checksum.Get()},
               {"area-table count", w.areaTableCount, r.m_areaTableCount.Get()},
               {"extra-group count", w.extraGroupCount, r.m_extraGroupCount.Get()},
               {"password flag", w.passwordFlag, r.m_passwordFlag.Get()},
               {"stored password", w.storedPassword, r.m_storedPassword.Get()},
               {"normal first", w.normalFirst, r.m_normalFirstSector.Get()},
               {"normal last", w.normalLast, r.m_normalLastSector.Get()},
               {"event first", w.eventFirst, r.m_eventFirstSector.Get()},
               {"event last", w.eventLast, r.m_eventLastSector.Get()},
               {"log first", w.logFirst, r.m_logFirstSector.Get()},
               {"log last", w.logLast, r.m_logLastSector.Get()},
               {"model index", w.modelIndex, r.m_modelIndex.Get()},
               {"device code", 60, r.m_nDeviceCode},
               {"capability mask", 0x16CC5, r.m_nCapabilityMask},
               {"normal base lap", w.normalBaseLap, r.m_normalBaseLap.Get()},
               {"event base lap", w.eventBaseLap, r.m_eventBaseLap.Get()},
               {"log base lap", w.logBaseLap, r.m_logBaseLap.Get()},
               {"header byte sum", mw::HeaderByteSum(g.header.data()), r.m_nByteSum},
               {"copy byte sum", mw::HeaderByteSum(g.copy.data()), p.copy.m_nByteSum}},
              "card-format header");
    EXPECT_EQ(r.m_formatId.GetBytes(), std::string(mw::kCardFormatId, 16) + '\0');
    EXPECT_EQ(r.m_formatIdCopy.GetBytes(), r.m_formatId.GetBytes());
    ExpectSettings(r.m_settings, w.settings, "card-format settings");
    // The car-pulse pair sits at header offsets 88 and 89.
    EXPECT_EQ(g.header[88], w.settings.carPulseType);
    EXPECT_EQ(g.header[89], w.settings.pulseSpeedFlag);
    ExpectParamSet(r.m_paramSetA, w.paramSetA.data(), "card-format set A");
    ExpectParamSet(r.m_paramSetB, w.paramSetB.data(), "card-format set B");
    ExpectFilled({&r.m_f021, &r.m_f022, &r.m_f024, &r.m_f025, &r.m_f139, &r.m_f185, &r.m_f198, &r.m_f239,
                  &r.m_f256, &r.m_f288, &r.m_f336, &r.m_f340, &r.m_f343, &r.m_f347, &r.m_f370, &r.m_f397,
                  &r.m_f412, &r.m_f442, &r.m_f470, &r.m_f509, &r.m_f511},
                 w.carriedFill, "card-format header");
    EXPECT_EQ(p.copy.m_f511.Get(), 0x3C);

    for (size_t i = 0; i < g.tables.size(); ++i)
        EXPECT_EQ(p.tables[i].m_nByteSum, mw::ByteSum16(g.tables[i].data(), mw::kSectorBytes)) << i;
    EXPECT_EQ(p.mirrors[1].m_nByteSum, mw::ByteSum16(g.mirrors[1].data(), mw::kSectorBytes));
    EXPECT_NE(p.mirrors[1].m_nByteSum, p.tables[1].m_nByteSum);
    EXPECT_TRUE(p.Valid());
}

TEST(WriterCrossCheck, OneChangedByteOfAnySummedSectorFailsTheChecksum)
{
    const mw::CardGroupSectors good = DistinctGroup();
    ASSERT_TRUE(ParsedGroup(good).Valid());

    enum Which { kHeader, kCopy, kTable, kMirror };
    struct Mutation {
        const char* name;
        Which which;
        size_t index;
        size_t offset;
        bool valid;
    };
    const Mutation mutations[] = {
        {"header channel", kHeader, 0, 0, false},
        {"header format id", kHeader, 0, 5, false},
        {"header checksum", kHeader, 0, 19, false},
        {"header settings", kHeader, 0, 100, false},
        {"header model index", kHeader, 0, 476, false},
        {"header last byte", kHeader, 0, 511, false},
        {"copy area bounds", kCopy, 0, 450, false},
        {"copy first byte", kCopy, 0, 0, false},
        // The copy's checksum field is neither summed nor compared.
        {"copy checksum", kCopy, 0, 18, true},
        {"table 0", kTable, 0, 0, false},
        {"table 1", kTable, 1, 256, false},
        {"table 2", kTable, 2, 511, false},
        {"mirror 0", kMirror, 0, 3, false},
        {"mirror 1", kMirror, 1, 300, false},
        {"mirror 2", kMirror, 2, 511, false},
    };
    for (const Mutation& m : mutations) {
        mw::CardGroupSectors g = good;
        mw::Sector& s = m.which == kHeader ? g.header
                        : m.which == kCopy ? g.copy
                        : m.which == kTable ? g.tables[m.index]
                                            : g.mirrors[m.index];
        s[m.offset] = static_cast<uint8_t>(s[m.offset] + 1);
        EXPECT_EQ(ParsedGroup(g).Valid(), m.valid) << m.name;
    }

    // A table left out, or one too many, is no valid group either.
    ParsedGroup short3(good);
    short3.mirrors.pop_back();
    EXPECT_FALSE(short3.Valid());
}

// ---------------------------------------------------------------------------------------------
// Partition table and the first sectors of the partitions

TEST(WriterCrossCheck, PartitionTable)
{
    mw::PartitionTable w = mw::MakeCardPartitionTable(8192, mw::kRecorderPartitionFirstSector, 0x00F00000);
    w.entries[0].bootIndicator = 0x80;
    w.entries[2].sectorCount = 0;
    w.entries[3] = {0x00, {1, 2, 3}, 0x83, {4, 5, 6}, 0xFFFFFFF0, 0x12345678};
    w.bootCode.resize(446);
    for (size_t i = 0; i < w.bootCode.size(); ++i)
        w.bootCode[i] = static_cast<uint8_t>(i * 13 + 1);
    mw::Sector sector{};
    mw::WritePartitionTable(sector.data(), w);

    CMbrRec r;
    ASSERT_TRUE(r.Parse(sector.data(), sector.size()));
    EXPECT_EQ(r.m_nState, 1);
    EXPECT_EQ(r.m_nPartitions, 2); // entry 2 has no sectors, so entry 3 is not counted
    for (int k = 0; k < 4; ++k) {
        const mw::PartitionEntry& e = w.entries[k];
        const std::string where = "entry " + std::to_string(k);
        ExpectAll({{"boot indicator", e.bootIndicator, r.m_bootIndicator[k].Get()},
                   {"type", e.type, r.m_partitionType[k].Get()},
                   {"first CHS", e.firstChs[0] | e.firstChs[1] << 8 | e.firstChs[2] << 16, r.m_firstChs[k].GetUInt()},
                   {"last CHS", e.lastChs[0] | e.lastChs[1] << 8 | e.lastChs[2] << 16, r.m_lastChs[k].GetUInt()},
                   {"start sector", e.startSector, r.GetStartSector(k)},
                   {"sector count", e.sectorCount, r.GetSectorCount(k)}},
                  where);
    }
    EXPECT_EQ(r.GetStartSector(1), mw::kRecorderPartitionFirstSector);
    EXPECT_EQ(0, std::memcmp(r.m_bootCode.Data(), w.bootCode.data(), 446));

    // Either signature byte changed: no partition table.
    for (size_t at : {size_t{510}, size_t{511}}) {
        mw::Sector bad = sector;
        bad[at] ^= 0x01;
        CMbrRec refused;
        EXPECT_FALSE(refused.Parse(bad.data(), bad.size())) << at;
        EXPECT_EQ(refused.m_nState, 0) << at;
    }
}

TEST(WriterCrossCheck, FatBootSectorsAndTheCardFormatBootRecord)
{
    struct Case {
        const char* name;
        bool fat32;
        uint8_t variant;
    };
    const Case cases[] = {{"FAT16", false, CFatBootRec::VARIANT_FAT16}, {"FAT32", true, CFatBootRec::VARIANT_FAT32}};
    for (const Case& c : cases) {
        mw::FatBootSector w;
        w.fat32 = c.fat32;
        w.oemName = "DIDOTEST";
        w.sectorsPerCluster = 64;
        w.reservedSectors = c.fat32 ? 32 : 4;
        w.rootEntries = c.fat32 ? 0 : 512;
        w.totalSectors = 0x00F00000;
        w.fatSectors = c.fat32 ? 0x1D00 : 0xF0;
        w.hiddenSectors = 8192;
        w.volumeId = 0xCAFEBABE;
        mw::Sector sector{};
        mw::WriteFatBootSector(sector.data(), w);

        // A boot sector, not a partition table: refused as one, accepted as a partition's first
        // sector with the variant its 16-bit FAT size gives.
        EXPECT_FALSE(HasNoFatTypeText(sector.data(), sector.size())) << c.name;
        CMbrRec mbr;
        EXPECT_FALSE(mbr.Parse(sector.data(), sector.size())) << c.name;
        CFatBootRec boot;
        ASSERT_TRUE(boot.DetectFatType(sector.data(), sector.size())) << c.name;
        EXPECT_EQ(boot.m_nVariant, c.variant) << c.name;
        EXPECT_EQ(boot.m_bSized, 1) << c.name;

        // The fields both variants share, read through the FAT12/16 layout.
        CFatBootRec scratch;
        ASSERT_TRUE(scratch.ParseFat16Layout(sector.data(), sector.size())) << c.name;
        const CUnitTypeVL* f = scratch.m_fat16;
        ExpectAll({{"bytes per sector", w.bytesPerSector, f[2].GetUInt()},
                   {"sectors per cluster", w.sectorsPerCluster, f[3].GetUInt()},
                   {"reserved sectors", w.reservedSectors, f[4].GetUInt()},
                   {"FATs", w.fatCount, f[5].GetUInt()},
                   {"root entries", w.rootEntries, f[6].GetUInt()},
                   {"total 16", 0, f[7].GetUInt()},
                   {"media", w.media, f[8].GetUInt()},
                   {"FAT size 16", c.fat32 ? 0 : w.fatSectors, f[9].GetUInt()},
                   {"sectors per track", w.sectorsPerTrack, f[10].GetUInt()},
                   {"heads", w.heads, f[11].GetUInt()},
                   {"hidden", w.hiddenSectors, f[12].GetUInt()},
                   {"total 32", w.totalSectors, f[13].GetUInt()},
                   {"signature", 0xAA55, f[21].GetUInt()}},
                  c.name);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f[1].Data()), 8), w.oemName) << c.name;
        if (!c.fat32) {
            EXPECT_EQ(f[14].GetUInt(), w.driveNumber);
            EXPECT_EQ(f[17].GetUInt(), w.volumeId);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(f[19].Data()), 8), "FAT16   ");
        }

        // Without its signature the boot sector is refused.
        sector[511] = 0;
        CFatBootRec refused;
        EXPECT_FALSE(refused.DetectFatType(sector.data(), sector.size())) << c.name;
        EXPECT_EQ(refused.m_nVariant, CFatBootRec::VARIANT_REFUSED) << c.name;
    }

    // The card-format header is the recorder partition's first sector: accepted by its format
    // id, whatever its last bytes are; one changed letter of "QZ" and it is refused.
    mw::CardFormatHeader h = DistinctCardHeader();
    mw::Sector sector{};
    mw::WriteCardFormatHeader(sector.data(), h);
    ASSERT_FALSE(sector[510] == 0x55 && sector[511] == 0xAA);
    EXPECT_TRUE(HasNoFatTypeText(sector.data(), sector.size()));
    CFatBootRec boot;
    EXPECT_TRUE(boot.DetectFatType(sector.data(), sector.size()));
    for (size_t at : {size_t{1}, size_t{2}, size_t{3}, size_t{9}}) {
        mw::Sector bad = sector;
        bad[at] ^= 0x20;
        CFatBootRec refused;
        EXPECT_FALSE(refused.DetectFatType(bad.data(), bad.size())) << at;
    }
}

} // namespace
