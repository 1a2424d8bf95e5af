// Checks that the record writer puts fields at the offsets of the recorder's layouts. The real
// cross-check is reading the written media back with the viewer's own record classes; these
// tests only pin the writer's side (tags, copies, fill rules, checksum rule, datum formula).

#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/records_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mw;

struct Field {
    size_t off;
    int width; // 1, 2 or 4 bytes
    uint32_t value;
};

uint32_t Read(const uint8_t* p, const Field& f)
{
    return f.width == 1 ? p[f.off] : f.width == 2 ? GetU16(p, f.off) : GetU32(p, f.off);
}

void ExpectFields(const uint8_t* p, std::initializer_list<Field> fields)
{
    for (const Field& f : fields)
        EXPECT_EQ(Read(p, f), f.value) << "offset " << f.off;
}

std::string Text(const uint8_t* p, size_t off, size_t width)
{
    return std::string(reinterpret_cast<const char*>(p + off), width);
}

TEST(RecordsWriter, DateLayouts)
{
    uint8_t b[16];
    const DateTime t{2024, 2, 29, 23, 58, 59, 37};
    PutDateTime7(b, 0, t);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 7), (std::vector<uint8_t>{24, 2, 29, 23, 58, 59, 37}));
    PutGpsTime(b, 0, t);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{0xE8, 0x07, 2, 29, 23, 58, 59, 0}));
    PutSystemTime(b, 0, t, 4, 500);
    ExpectFields(b, {{0, 2, 2024}, {2, 2, 2}, {4, 2, 4}, {6, 2, 29}, {8, 2, 23}, {10, 2, 58}, {12, 2, 59}, {14, 2, 500}});

    std::memset(b, 0xEE, sizeof b);
    PutDateTime7(b, 0, DateTime::None());
    PutGpsTime(b, 7, DateTime::None());
    EXPECT_TRUE(std::all_of(b, b + 15, [](uint8_t v) { return v == 0; }));
}

TEST(RecordsWriter, SectorHeaderOffsetsAndFrameBlock)
{
    SectorHeader h;
    h.sequence = 7;
    h.recordType = 3;
    h.position.channel = 5;
    h.position.camera = 1;
    h.position.inputStatus = 0x0102;
    h.position.triggerDetail = 0x030201;
    h.position.sdCardId = "CARD-1";
    h.timeOffset = -60;
    h.areaNumber = 0x11223344;
    h.carPulseType = 8;
    h.headerTime = DateTime{2023, 1, 2, 3, 4, 5, 6};
    h.backLinks = {10, 20, 30, 40, 50};
    h.blockNumber = 99;
    h.lap = 4;
    h.segmentSequence = 12;
    h.modelIndex = 47;
    const std::vector<uint8_t> picture(700, 0xAB), sound(100, 0xCD);
    SetBlockGeometry(h, 1000, picture.size(), sound.size());
    const std::vector<uint8_t> block = BuildFrameBlock(h, picture, sound);

    ASSERT_EQ(block.size(), 5 * kSectorBytes); // header, two picture sectors, one sound, closing
    const uint8_t* fh = block.data();
    const uint8_t* ch = block.data() + 4 * kSectorBytes;
    ExpectFields(fh, {{0, 4, kTagFrameHeader}, {4, 4, 7}, {508, 4, 7}, {8, 1, 3}, {17, 1, 5}, {24, 1, 1},
                      {58, 1, 0x02}, {62, 1, 0x01}, {76, 1, 1}, {77, 1, 2}, {78, 1, 3},
                      {192, 4, 0xFFFFFFC4}, {218, 4, 0x11223344}, {230, 1, 8}, {393, 1, 23}, {399, 1, 6},
                      {422, 4, 700}, {428, 4, 5}, {432, 4, 1000}, {436, 4, 1004}, {444, 4, 100},
                      {448, 4, 10}, {464, 4, 50}, {468, 4, 99}, {472, 4, 4}, {476, 4, 12}, {504, 4, 47}});
    EXPECT_EQ(Text(fh, 86, 7), std::string("CARD-1\0", 7));
    EXPECT_EQ(GetU32(ch, 0), kTagClosingHeader);
    EXPECT_TRUE(std::equal(fh + 4, fh + kSectorBytes, ch + 4)); // same fields, other tag
    EXPECT_EQ(block[kSectorBytes], 0xAB);
    EXPECT_EQ(block[kSectorBytes + 699], 0xAB);
    EXPECT_EQ(block[kSectorBytes + 700], 0); // picture padding
    EXPECT_EQ(block[3 * kSectorBytes], 0xCD);

    h.sequenceCopy = 8; // torn write
    Sector s;
    WriteSectorHeader(s.data(), h);
    EXPECT_EQ(GetU32(s.data(), 508), 8u);
}

TEST(RecordsWriter, SegmentMarkOffsets)
{
    SegmentMark m;
    m.tag = kTagSegEnd;
    m.sequence = 3;
    m.endSequence = 41;
    m.recordType = 4;
    m.settings.sdCardId = "SDID";
    m.settings.deviceId = "DEVICE-ID-TOO-LONG";
    m.groupCount = 1;
    m.eventNumber = 77;
    m.channel = 2;
    m.flags = 0x08;
    m.position.channel = 2;
    m.areaNumber = 9;
    m.segmentStartSector = 5000;
    m.segmentEndSector = 6000;
    m.lastFrameTime = DateTime{2024, 6, 7, 8, 9, 10, 0};
    m.lap = 6;
    Sector s;
    WriteSegmentMark(s.data(), m);
    const uint8_t* p = s.data();
    ExpectFields(p, {{0, 4, kTagSegEnd}, {4, 4, 3}, {508, 4, 3}, {8, 4, 41}, {12, 1, 4}, {22, 2, 80}, {24, 1, 1},
                     {25, 1, 8}, {26, 1, 2}, {82, 1, 4}, {130, 1, 1}, {132, 1, 1}, {156, 4, 77}, {160, 1, 2},
                     {161, 1, 0x08}, {172, 1, 2}, {428, 4, 9}, {480, 4, 5000}, {484, 4, 6000}, {488, 1, 24},
                     {495, 1, 24}, {496, 1, 6}, {504, 4, 6}});
    EXPECT_EQ(Text(p, 96, 5), std::string("SDID\0", 5));
    EXPECT_EQ(Text(p, 120, 10), "DEVICE-ID-");
}

TEST(RecordsWriter, LogSectorHalves)
{
    LogRecord r;
    r.tag = kTagLogRecord2;
    r.inputStatus = 0x0180;
    r.triggerBits = 0x563412;
    r.backLinks[0] = 700;
    r.lap = 2;
    r.recordNumber = 1234;
    r.storedSector = 650;
    r.channel = 1;
    r.satellites[7].azimuth = 300;
    LogSample smp;
    smp.recordNumber = 1234;
    smp.timeOffset = -3600;
    smp.modelIndex = 34;
    Sector s;
    WriteLogSector(s.data(), r, smp);
    const uint8_t* a = s.data();
    const uint8_t* b = s.data() + kLogHalfBytes;
    ExpectFields(a, {{0, 4, kTagLogRecord2}, {252, 4, kTagLogEnd}, {165, 1, 0x01}, {168, 1, 0x80}, {166, 1, 0x12},
                     {167, 1, 0x34}, {241, 1, 0x56}, {178, 4, 700}, {198, 4, 2}, {202, 4, 1234}, {206, 4, 650},
                     {210, 1, 1}, {72 + 42 + 3, 2, 300}});
    ExpectFields(b, {{0, 4, kTagLogSample}, {252, 4, kTagLogSampleEnd}, {120, 4, 0xFFFFF1F0}, {202, 4, 1234},
                     {172, 1, 4}, {173, 1, 1}, {248, 4, 34}});

    WriteLogSector(s.data(), LogLink{.lap = 3, .lastRecordNumber = 99}, std::monostate{});
    ExpectFields(a, {{0, 4, kTagLogLink}, {4, 4, 3}, {8, 4, 99}, {252, 4, kTagLogLinkEnd}});
    EXPECT_TRUE(std::all_of(b, b + kLogHalfBytes, [](uint8_t v) { return v == 0; }));
}

// The reserved gaps of each layout, counted through the fill bytes: a gap list that misses or
// invents a byte shows up as a different count.
TEST(RecordsWriter, ReservedGapsPerLayout)
{
    constexpr uint8_t kRes = 0x5A, kCarried = 0xA5;
    auto count = [](const uint8_t* p, size_t n, uint8_t v) { return std::count(p, p + n, v); };
    Sector s;

    SectorHeader h;
    h.reservedFill = h.position.reservedFill = kRes;
    h.carriedFill = h.position.carriedFill = kCarried;
    WriteSectorHeader(s.data(), h);
    EXPECT_EQ(count(s.data(), 512, kRes), 135 + 5);
    EXPECT_EQ(GetU32(s.data(), 124), 0xA5A5A5A5u); // header word 1 is carried

    SegmentMark m;
    m.reservedFill = m.position.reservedFill = kRes;
    WriteSegmentMark(s.data(), m);
    EXPECT_EQ(count(s.data(), 512, kRes), 128 + 5);

    LogRecord r;
    r.reservedFill = kRes;
    WriteLogRecord(s.data(), r);
    EXPECT_EQ(count(s.data(), 256, kRes), 32);

    LogSample smp;
    smp.reservedFill = kRes;
    WriteLogSample(s.data(), smp);
    EXPECT_EQ(count(s.data(), 256, kRes), 140);

    WriteLogLink(s.data(), LogLink{.reservedFill = kRes});
    EXPECT_EQ(count(s.data(), 256, kRes), 229);

    SettingsBlock sb;
    sb.carriedFill = kCarried;
    uint8_t block[kSettingsBlockBytes];
    WriteSettingsBlock(block, sb);
    EXPECT_EQ(count(block, sizeof block, kCarried), 104 - 3 - 24 - 10);
}

TEST(RecordsWriter, CardGroupChecksumRule)
{
    CardGroupContent content;
    content.header.channel = 3;
    content.header.areaTableCount = 2;
    content.header.settings.carPulseType = 1;
    content.header.settings.pulseSpeedFlag = 1;
    content.header.passwordFlag = 1;
    content.header.storedPassword = 0xBEEF;
    content.header.normalFirst = 2000;
    content.header.logLast = 9000;
    content.header.modelIndex = 0xFFFFFFFF;
    content.header.logBaseLap = 7;
    content.header.carriedFill = 0x11;
    content.mirrors = {MakeAreaTable(40)}; // first mirror differs from its table, the second is equal
    const CardGroupSectors g = BuildCardGroup(content);

    const uint8_t* h = g.header.data();
    ExpectFields(h, {{0, 1, 3}, {20, 1, 2}, {23, 1, 0}, {88, 1, 1}, {89, 1, 1}, {136, 1, 1}, {137, 2, 0xBEEF},
                     {446, 4, 2000}, {466, 4, 9000}, {476, 4, 0xFFFFFFFF}, {488, 4, 7}, {21, 1, 0x11}});
    EXPECT_EQ(Text(h, 1, 17), std::string("QZ_FORMAT_1.01__\0", 17));
    EXPECT_EQ(Text(h, 492, 17), std::string("QZ_FORMAT_1.01__\0", 17));

    uint32_t total = 0;
    for (const Sector* sec : {&g.header, &g.copy})
        for (size_t i = 0; i < 512; ++i)
            total += (i == 18 || i == 19) ? 0 : (*sec)[i];
    for (const std::vector<Sector>* v : {&g.tables, &g.mirrors})
        for (const Sector& sec : *v)
            for (uint8_t b : sec)
                total += b;
    EXPECT_EQ(GetU16(h, 18), static_cast<uint16_t>(total));
    EXPECT_EQ(GetU16(g.copy.data(), 18), GetU16(h, 18));
    EXPECT_NE(g.mirrors[0], g.tables[0]);
    EXPECT_EQ(g.mirrors[1], g.tables[1]);
    EXPECT_NE(ByteSum16(g.tables[0].data(), 512), ByteSum16(g.tables[1].data(), 512));

    // An explicit checksum is stored as given in both copies.
    content.header.checksum = 0x1234;
    EXPECT_EQ(GetU16(BuildCardGroup(content).copy.data(), 18), 0x1234);
}

TEST(RecordsWriter, CardGroupPlacement)
{
    CardGroupPlacement pl;
    ASSERT_TRUE(PlaceCardGroup(100, 200, 2, 1, &pl));
    EXPECT_EQ(pl.header, 103u);
    EXPECT_EQ(pl.tables, (std::vector<uint32_t>{104, 105}));
    EXPECT_EQ(pl.copy, 197u);
    EXPECT_EQ(pl.mirrors, (std::vector<uint32_t>{196, 195}));
    ASSERT_TRUE(PlaceCardGroup(100, 200, 0, 0, &pl));
    EXPECT_EQ(pl.header, 100u);
    EXPECT_EQ(pl.copy, 200u);
    EXPECT_FALSE(PlaceCardGroup(100, 110, 2, 2, &pl));
    EXPECT_FALSE(PlaceCardGroup(0, 5, 2, 0xFFFFFFFF, &pl));
}

TEST(RecordsWriter, PartitionTableAndBootSectors)
{
    Sector s;
    WritePartitionTable(s.data(), MakeCardPartitionTable(2048, kRecorderPartitionFirstSector, 65536));
    ExpectFields(s.data(), {{446 + 8, 4, 2048}, {446 + 12, 4, kRecorderPartitionFirstSector - 2048},
                            {462 + 8, 4, kRecorderPartitionFirstSector}, {462 + 12, 4, 65536},
                            {478 + 12, 4, 0}, {510, 1, 0x55}, {511, 1, 0xAA}});
    EXPECT_NE(Text(s.data(), 54, 3), "FAT");
    EXPECT_NE(Text(s.data(), 82, 3), "FAT");

    FatBootSector fat;
    WriteFatBootSector(s.data(), fat);
    EXPECT_EQ(Text(s.data(), 54, 8), "FAT16   ");
    ExpectFields(s.data(), {{11, 2, 512}, {22, 2, 0xF0}, {32, 4, 929722}, {38, 1, 0x29}, {510, 2, 0xAA55}});

    fat.fat32 = true;
    fat.totalSectors = 4000;
    WriteFatBootSector(s.data(), fat);
    EXPECT_EQ(Text(s.data(), 82, 8), "FAT32   ");
    ExpectFields(s.data(), {{22, 2, 0}, {19, 2, 0}, {32, 4, 4000}, {36, 4, 0xF0}, {66, 1, 0x29}, {510, 2, 0xAA55}});

    WriteCardFormatHeader(s.data(), CardFormatHeader{});
    EXPECT_EQ(Text(s.data(), 1, 9), "QZ_FORMAT");
}

TEST(RecordsWriter, TokyoDatumBothWays)
{
    double lat = 0, lon = 0;
    Wgs84FromTokyoUnits(35 * 600000, 139 * 600000, 0.0, &lat, &lon);
    EXPECT_NEAR(lat, 35.003345, 5e-7);
    EXPECT_NEAR(lon, 138.996873, 5e-7);
    Wgs84FromTokyoUnits(0, 139 * 600000, 0.0, &lat, &lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_NEAR(lon, 138.997436, 5e-7);
    Wgs84FromTokyoUnits(35 * 600000, 0, 0.0, &lat, &lon);
    EXPECT_NEAR(lat, 35.006396, 5e-7);
    EXPECT_EQ(lon, 0.0);

    Position pos;
    pos.heightMm = 12000;
    SetPositionWgs84(pos, 35.681236, 139.767125);
    Wgs84FromTokyoUnits(pos.latitudeTokyo, pos.longitudeTokyo, 12.0, &lat, &lon);
    EXPECT_NEAR(lat, 35.681236, 1e-6);
    EXPECT_NEAR(lon, 139.767125, 1e-6);
    uint8_t buf[kPositionBytes];
    WritePosition(buf, pos);
    EXPECT_EQ(static_cast<int32_t>(GetU32(buf, 31)), pos.latitudeTokyo);
    EXPECT_EQ(static_cast<int32_t>(GetU32(buf, 35)), pos.longitudeTokyo);
    EXPECT_EQ(GetU16(buf, 39), 12000);
}

} // namespace
