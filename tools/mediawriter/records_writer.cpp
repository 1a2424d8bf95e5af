#include "tools/mediawriter/records_writer.h"

#include "tools/mediawriter/le_bytes.h"

#include <cmath>
#include <cstring>

namespace mw {

namespace {

void Fill(uint8_t* p, size_t off, size_t len, uint8_t v) { std::memset(p + off, v, len); }

struct Range {
    size_t off;
    size_t len;
};

void FillRanges(uint8_t* p, std::span<const Range> ranges, uint8_t v)
{
    for (const Range& r : ranges)
        Fill(p, r.off, r.len, v);
}

uint8_t YearByte(int year) { return year == 0 ? 0 : static_cast<uint8_t>(year - 2000); }

void PutParams(uint8_t* p, size_t off, std::span<const uint8_t> bytes)
{
    std::memcpy(p + off, bytes.data(), bytes.size());
}

// Text padded with blanks, as FAT labels and type names are.
void PutBlankPadded(uint8_t* p, size_t off, size_t width, const std::string& text)
{
    Fill(p, off, width, ' ');
    std::memcpy(p + off, text.data(), text.size() < width ? text.size() : width);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Dates and times

void PutDateTime7(uint8_t* p, size_t off, const DateTime& t)
{
    PutDateTime6(p, off, t);
    PutU8(p, off + 6, static_cast<uint8_t>(t.frame));
}

void PutDateTime6(uint8_t* p, size_t off, const DateTime& t)
{
    PutU8(p, off + 0, YearByte(t.year));
    PutU8(p, off + 1, static_cast<uint8_t>(t.month));
    PutU8(p, off + 2, static_cast<uint8_t>(t.day));
    PutU8(p, off + 3, static_cast<uint8_t>(t.hour));
    PutU8(p, off + 4, static_cast<uint8_t>(t.minute));
    PutU8(p, off + 5, static_cast<uint8_t>(t.second));
}

void PutSystemTime(uint8_t* p, size_t off, const DateTime& t, int dayOfWeek, int milliseconds)
{
    const int values[8] = {t.year, t.month, dayOfWeek, t.day, t.hour, t.minute, t.second, milliseconds};
    for (int i = 0; i < 8; ++i)
        PutU16(p, off + 2 * i, static_cast<uint16_t>(values[i]));
}

void PutGpsTime(uint8_t* p, size_t off, const DateTime& t, uint8_t spare)
{
    PutU16(p, off + 0, static_cast<uint16_t>(t.year));
    PutU8(p, off + 2, static_cast<uint8_t>(t.month));
    PutU8(p, off + 3, static_cast<uint8_t>(t.day));
    PutU8(p, off + 4, static_cast<uint8_t>(t.hour));
    PutU8(p, off + 5, static_cast<uint8_t>(t.minute));
    PutU8(p, off + 6, static_cast<uint8_t>(t.second));
    PutU8(p, off + 7, spare);
}

// ---------------------------------------------------------------------------------------------
// Datum conversion

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Tokyo-datum degrees to WGS-84 degrees (both coordinates always converted).
void TokyoDegToWgs84(double latDeg, double lonDeg, double h, double* outLat, double* outLon)
{
    const double a = 6377397.155, b = 6356078.962818188;
    const double e2 = (a * a - b * b) / (a * a);
    const double phi = latDeg * kDegToRad, lambda = lonDeg * kDegToRad;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double x = (n + h) * std::cos(phi) * std::cos(lambda) - 147.0;
    const double y = (n + h) * std::cos(phi) * std::sin(lambda) + 506.0;
    const double z = (n * (1.0 - e2) + h) * std::sin(phi) + 687.0;

    const double wa = 6378137.0, wb = 6356752.314245179;
    const double we2 = (wa * wa - wb * wb) / (wa * wa);
    const double we2p = (wa * wa - wb * wb) / (wb * wb);
    const double p = std::sqrt(x * x + y * y);
    const double theta = std::atan(z * wa / (p * wb));
    const double st = std::sin(theta), ct = std::cos(theta);
    *outLat = std::atan((z + we2p * wb * st * st * st) / (p - we2 * wa * ct * ct * ct)) * kRadToDeg;
    *outLon = std::atan2(y, x) * kRadToDeg;
}

} // namespace

void Wgs84FromTokyoUnits(int32_t latUnits, int32_t lonUnits, double heightMetres, double* latDeg, double* lonDeg)
{
    double lat = 0, lon = 0;
    TokyoDegToWgs84(latUnits / kTokyoUnitsPerDegree, lonUnits / kTokyoUnitsPerDegree, heightMetres, &lat, &lon);
    *latDeg = latUnits == 0 ? 0.0 : lat;
    *lonDeg = lonUnits == 0 ? 0.0 : lon;
}

void TokyoUnitsFromWgs84(double latDeg, double lonDeg, double heightMetres, int32_t* latUnits, int32_t* lonUnits)
{
    // The datum shift moves a point by a few hundred metres at most, so a fixed-point iteration
    // on the forward conversion converges to far below one unit within a few steps.
    double lat = latDeg, lon = lonDeg;
    for (int i = 0; i < 10; ++i) {
        double fLat = 0, fLon = 0;
        TokyoDegToWgs84(lat, lon, heightMetres, &fLat, &fLon);
        if (latDeg != 0.0)
            lat += latDeg - fLat;
        if (lonDeg != 0.0)
            lon += lonDeg - fLon;
    }
    *latUnits = latDeg == 0.0 ? 0 : static_cast<int32_t>(std::llround(lat * kTokyoUnitsPerDegree));
    *lonUnits = lonDeg == 0.0 ? 0 : static_cast<int32_t>(std::llround(lon * kTokyoUnitsPerDegree));
}

// ---------------------------------------------------------------------------------------------
// Settings block

void WriteSettingsBlock(uint8_t* out, const SettingsBlock& s)
{
    Fill(out, 0, kSettingsBlockBytes, s.carriedFill);
    PutU8(out, 0, s.storageMode);
    PutU8(out, 56, s.carPulseType);
    PutU8(out, 57, s.pulseSpeedFlag);
    if (s.cameraFlags)
        PutU8(out, 50, *s.cameraFlags);
    PutText(out, 70, 24, s.sdCardId);
    PutText(out, 94, 10, s.deviceId);
}

// ---------------------------------------------------------------------------------------------
// Position sub-record

void WritePosition(uint8_t* out, const Position& pos)
{
    static constexpr Range kReserved[] = {{28, 1}, {57, 2}, {60, 1}, {70, 1}};
    Fill(out, 0, kPositionBytes, pos.carriedFill);
    FillRanges(out, kReserved, pos.reservedFill);

    PutU8(out, 0, pos.pictureType);
    PutDateTime7(out, 1, pos.frameTime);
    PutU8(out, 8, pos.channel);
    PutDateTime6(out, 9, pos.clockTime);
    PutU8(out, 15, pos.camera);
    PutU8(out, 16, pos.resolution);
    PutU8(out, 19, pos.rateUnit);
    PutU16(out, 20, pos.frameRate);
    PutU16(out, 29, pos.status);
    PutI32(out, 31, pos.latitudeTokyo);
    PutI32(out, 35, pos.longitudeTokyo);
    PutI16(out, 39, pos.heightMm);
    PutU32(out, 41, pos.speedCmPerS);
    PutU8(out, 49, static_cast<uint8_t>(pos.inputStatus));
    PutU16(out, 50, pos.speedPulses);
    PutU8(out, 52, pos.sensorByte);
    PutU8(out, 53, static_cast<uint8_t>(pos.inputStatus >> 8));
    PutU8(out, 54, pos.triggerSubCode);
    PutU8(out, 55, pos.triggerFlags);
    PutU8(out, 56, pos.inputTriggerFlags);
    PutI16(out, 61, pos.accelX);
    PutI16(out, 63, pos.accelY);
    PutI16(out, 65, pos.accelZ);
    PutU8(out, 67, static_cast<uint8_t>(pos.triggerDetail));
    PutU8(out, 68, static_cast<uint8_t>(pos.triggerDetail >> 8));
    PutU8(out, 69, static_cast<uint8_t>(pos.triggerDetail >> 16));
    PutI16(out, 75, pos.angularRate);
    PutText(out, 77, 24, pos.sdCardId);
    PutText(out, 101, 10, pos.deviceId);
}

void SetPositionWgs84(Position& pos, double latDeg, double lonDeg)
{
    TokyoUnitsFromWgs84(latDeg, lonDeg, pos.heightMm * 0.001, &pos.latitudeTokyo, &pos.longitudeTokyo);
}

// ---------------------------------------------------------------------------------------------
// Sector headers

void WriteSectorHeader(uint8_t* out, const SectorHeader& h)
{
    static constexpr Range kReserved[] = {{161, 31}, {196, 10}, {214, 4}, {222, 8}, {329, 64},
                                          {400, 14}, {427, 1},  {481, 1}, {502, 2}};
    Fill(out, 0, kSectorBytes, h.carriedFill);
    FillRanges(out, kReserved, h.reservedFill);

    PutU32(out, 0, h.tag);
    PutU32(out, 4, h.sequence);
    PutU8(out, 8, h.recordType);
    WritePosition(out + 9, h.position);
    PutU32(out, 120, h.keyFrameSector);
    PutU32(out, 144, h.eventNumber);
    PutI32(out, 192, h.timeOffset);
    PutGpsTime(out, 206, h.gpsTime);
    PutU32(out, 218, h.areaNumber);
    PutU8(out, 230, h.carPulseType);
    PutU8(out, 231, h.pulseSpeedFlag);
    PutParams(out, 234, h.streamParams);
    PutParams(out, 283, h.paramSetA);
    PutParams(out, 299, h.paramSetB);
    PutDateTime7(out, 393, h.headerTime.value_or(h.position.frameTime));
    PutU16(out, 414, h.cameraKind);
    PutU32(out, 422, h.pictureSize);
    PutU8(out, 426, h.flags);
    PutU32(out, 428, h.blockLength);
    PutU32(out, 432, h.frameHeaderSector);
    PutU32(out, 436, h.closingHeaderSector);
    PutU32(out, 440, h.startMarkSector);
    PutU32(out, 444, h.soundSize);
    for (size_t i = 0; i < h.backLinks.size(); ++i)
        PutU32(out, 448 + 4 * i, h.backLinks[i]);
    PutU32(out, 468, h.blockNumber);
    PutU32(out, 472, h.lap);
    PutU32(out, 476, h.segmentSequence);
    PutU32(out, 504, h.modelIndex);
    PutU32(out, 508, h.sequenceCopy.value_or(h.sequence));
}


void SetBlockGeometry(SectorHeader& h, uint32_t frameHeaderSector, size_t pictureBytes, size_t soundBytes)
{
    h.blockLength = static_cast<uint32_t>(2 + SectorsFor(pictureBytes) + SectorsFor(soundBytes));
    h.frameHeaderSector = frameHeaderSector;
    h.closingHeaderSector = frameHeaderSector + h.blockLength - 1;
    h.pictureSize = static_cast<uint32_t>(pictureBytes);
    h.soundSize = static_cast<uint32_t>(soundBytes);
}

std::vector<uint8_t> BuildFrameBlock(const SectorHeader& h, std::span<const uint8_t> picture,
                                     std::span<const uint8_t> sound)
{
    const size_t pictureSectors = SectorsFor(picture.size());
    const size_t soundSectors = SectorsFor(sound.size());
    std::vector<uint8_t> block((2 + pictureSectors + soundSectors) * kSectorBytes, 0);
    WriteSectorHeader(block.data(), h);
    if (!picture.empty())
        std::memcpy(block.data() + kSectorBytes, picture.data(), picture.size());
    if (!sound.empty())
        std::memcpy(block.data() + (1 + pictureSectors) * kSectorBytes, sound.data(), sound.size());
    SectorHeader closing = h;
    closing.tag = kTagClosingHeader;
    WriteSectorHeader(block.data() + block.size() - kSectorBytes, closing);
    return block;
}

// ---------------------------------------------------------------------------------------------
// Segment marks

void WriteSegmentMark(uint8_t* out, const SegmentMark& m)
{
    static constexpr Range kReserved[] = {{21, 1}, {147, 2}, {162, 2}, {275, 45}, {368, 60}, {464, 16}, {502, 2}};
    Fill(out, 0, kSectorBytes, m.carriedFill);
    FillRanges(out, kReserved, m.reservedFill);

    PutU32(out, 0, m.tag);
    PutU32(out, 4, m.sequence);
    PutU32(out, 8, m.endSequence);
    PutU8(out, 12, m.recordType);
    if (m.resolution)
        PutU8(out, 13, *m.resolution);
    if (m.rateUnit)
        PutU8(out, 16, *m.rateUnit);
    if (m.frameRate)
        PutU16(out, 17, *m.frameRate);
    PutU16(out, 22, m.audioRate100Hz);
    PutU8(out, 24, m.audioChannels);
    PutU8(out, 25, m.audioBits);
    WriteSettingsBlock(out + 26, m.settings);
    PutU8(out, 130, m.groupCount);
    PutU8(out, 131, m.continuation);
    PutU8(out, 132, m.hasEndFlag.value_or(m.endSequence != 0 ? 1 : 0));
    PutI32(out, 143, m.timeOffset);
    PutU32(out, 156, m.eventNumber);
    PutU8(out, 160, m.channel);
    PutU8(out, 161, m.flags);
    WritePosition(out + 164, m.position);
    PutParams(out, 322, m.paramSetA);
    PutParams(out, 338, m.paramSetB);
    PutU32(out, 428, m.areaNumber);
    PutU32(out, 480, m.segmentStartSector);
    PutU32(out, 484, m.segmentEndSector);
    PutDateTime7(out, 488, m.firstFrameTime);
    PutDateTime7(out, 495, m.lastFrameTime);
    PutU32(out, 504, m.lap);
    PutU32(out, 508, m.sequenceCopy.value_or(m.sequence));
}

// ---------------------------------------------------------------------------------------------
// Log stream

void WriteLogRecord(uint8_t* out, const LogRecord& r)
{
    static constexpr Range kReserved[] = {{77, 1},  {83, 1},   {89, 1},   {95, 1},   {101, 1}, {107, 1},
                                          {113, 1}, {119, 1},  {120, 10}, {164, 1},  {230, 2}, {240, 1},
                                          {242, 10}};
    Fill(out, 0, kLogHalfBytes, r.carriedFill);
    FillRanges(out, kReserved, r.reservedFill);

    PutU32(out, 0, r.tag);
    PutU8(out, 37, r.gpsState);
    PutGpsTime(out, 38, r.gpsTime);
    PutI32(out, 46, r.latitudeTokyo);
    PutI32(out, 50, r.longitudeTokyo);
    PutU32(out, 54, r.speedCmPerS);
    PutU32(out, 58, r.heading);
    PutI32(out, 62, r.heightMm);
    for (size_t i = 0; i < r.satellites.size(); ++i) {
        const size_t off = 72 + 6 * i;
        PutU8(out, off + 0, r.satellites[i].number);
        PutU8(out, off + 1, r.satellites[i].elevation);
        PutU8(out, off + 2, r.satellites[i].signal);
        PutI16(out, off + 3, r.satellites[i].azimuth);
    }
    PutText(out, 130, 24, r.sdCardId);
    PutText(out, 154, 10, r.deviceId);
    PutU8(out, 165, static_cast<uint8_t>(r.inputStatus >> 8));
    PutU8(out, 166, static_cast<uint8_t>(r.triggerBits));
    PutU8(out, 167, static_cast<uint8_t>(r.triggerBits >> 8));
    PutU8(out, 168, static_cast<uint8_t>(r.inputStatus));
    PutU16(out, 169, r.speedPulses);
    PutU8(out, 171, r.sensorByte);
    PutI16(out, 172, r.accelX);
    PutI16(out, 174, r.accelY);
    PutI16(out, 176, r.accelZ);
    for (size_t i = 0; i < r.backLinks.size(); ++i)
        PutU32(out, 178 + 4 * i, r.backLinks[i]);
    PutU32(out, 198, r.lap);
    PutU32(out, 202, r.recordNumber);
    PutU32(out, 206, r.storedSector);
    PutU8(out, 210, r.channel);
    PutDateTime7(out, 211, r.deviceTime);
    PutI16(out, 222, r.angularRate);
    PutU8(out, 241, static_cast<uint8_t>(r.triggerBits >> 16));
    PutU32(out, 252, r.tailTag);
}

void SetLogRecordWgs84(LogRecord& r, double latDeg, double lonDeg)
{
    TokyoUnitsFromWgs84(latDeg, lonDeg, r.heightMm * 0.001, &r.latitudeTokyo, &r.longitudeTokyo);
}

void WriteLogSample(uint8_t* out, const LogSample& s)
{
    static constexpr Range kReserved[] = {{52, 64}, {124, 6}, {140, 32}, {174, 24}, {218, 4}, {225, 3}, {241, 7}};
    Fill(out, 0, kLogHalfBytes, s.carriedFill);
    FillRanges(out, kReserved, s.reservedFill);

    PutU32(out, 0, s.tag);
    PutU32(out, 6, s.linked1Value);
    PutU32(out, 10, s.linked1Number);
    PutDateTime6(out, 14, s.linked1Time);
    PutU32(out, 22, s.linked2Value);
    PutU32(out, 26, s.linked2Number);
    PutDateTime6(out, 30, s.linked2Time);
    PutU32(out, 116, s.areaNumber);
    PutI32(out, 120, s.timeOffset);
    PutU8(out, 137, s.rateUnit);
    PutU16(out, 138, s.recordRateMinusOne);
    PutU8(out, 172, s.carPulseType);
    PutU8(out, 173, s.pulseSpeedFlag);
    PutU32(out, 198, s.lap);
    PutU32(out, 202, s.recordNumber);
    PutU8(out, 210, s.channel);
    PutDateTime7(out, 211, s.deviceTime);
    PutU32(out, 248, s.modelIndex);
    PutU32(out, 252, s.tailTag);
}

void WriteLogLink(uint8_t* out, const LogLink& l)
{
    Fill(out, 0, kLogHalfBytes, l.carriedFill);
    Fill(out, 19, 229, l.reservedFill);
    PutU32(out, 0, l.tag);
    PutU32(out, 4, l.lap);
    PutU32(out, 8, l.lastRecordNumber);
    PutU32(out, 252, l.tailTag);
}

void WriteLogHalf(uint8_t* out, const LogHalf& half)
{
    if (const auto* r = std::get_if<LogRecord>(&half))
        WriteLogRecord(out, *r);
    else if (const auto* s = std::get_if<LogSample>(&half))
        WriteLogSample(out, *s);
    else if (const auto* l = std::get_if<LogLink>(&half))
        WriteLogLink(out, *l);
    else
        Fill(out, 0, kLogHalfBytes, 0);
}

void WriteLogSector(uint8_t* out, const LogHalf& first, const LogHalf& second)
{
    WriteLogHalf(out, first);
    WriteLogHalf(out + kLogHalfBytes, second);
}

// ---------------------------------------------------------------------------------------------
// Card-format header and management groups

void WriteCardFormatHeader(uint8_t* out, const CardFormatHeader& h)
{
    Fill(out, 0, kSectorBytes, h.carriedFill);
    PutU8(out, 0, h.channel);
    PutText(out, 1, 17, h.formatId);
    PutU16(out, 18, h.checksum.value_or(0));
    PutU8(out, 20, h.areaTableCount);
    PutU8(out, 23, h.extraGroupCount);
    WriteSettingsBlock(out + 32, h.settings);
    PutU8(out, 136, h.passwordFlag);
    PutU16(out, 137, h.storedPassword);
    PutParams(out, 290, h.paramSetA);
    PutParams(out, 306, h.paramSetB);
    PutU32(out, 446, h.normalFirst);
    PutU32(out, 450, h.normalLast);
    PutU32(out, 454, h.eventFirst);
    PutU32(out, 458, h.eventLast);
    PutU32(out, 462, h.logFirst);
    PutU32(out, 466, h.logLast);
    PutU32(out, 476, h.modelIndex);
    PutU32(out, 480, h.normalBaseLap);
    PutU32(out, 484, h.eventBaseLap);
    PutU32(out, 488, h.logBaseLap);
    PutText(out, 492, 17, h.formatIdCopy.value_or(h.formatId));
}

uint16_t ByteSum16(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<uint16_t>(sum);
}

uint16_t HeaderByteSum(const uint8_t* header)
{
    return static_cast<uint16_t>(ByteSum16(header, kSectorBytes) - header[18] - header[19]);
}

uint16_t CardGroupChecksum(const uint8_t* header, const uint8_t* copy, std::span<const Sector> tables,
                           std::span<const Sector> mirrors)
{
    uint32_t total = HeaderByteSum(header) + HeaderByteSum(copy);
    for (const Sector& t : tables)
        total += ByteSum16(t.data(), t.size());
    for (const Sector& m : mirrors)
        total += ByteSum16(m.data(), m.size());
    return static_cast<uint16_t>(total);
}

Sector MakeAreaTable(uint32_t seed)
{
    Sector s{};
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 37 + 11);
    PutU32(s.data(), 0, seed + 1);
    return s;
}

CardGroupSectors BuildCardGroup(const CardGroupContent& content)
{
    CardGroupSectors g;
    const size_t n = content.header.areaTableCount;
    for (size_t i = 0; i < n; ++i)
        g.tables.push_back(i < content.tables.size() ? content.tables[i] : MakeAreaTable(static_cast<uint32_t>(i)));
    for (size_t i = 0; i < n; ++i)
        g.mirrors.push_back(i < content.mirrors.size() ? content.mirrors[i] : g.tables[i]);

    const CardFormatHeader& copyFields = content.copy ? *content.copy : content.header;
    WriteCardFormatHeader(g.header.data(), content.header);
    WriteCardFormatHeader(g.copy.data(), copyFields);
    // The checksum bytes themselves are left out of the sums, so they can be filled in last.
    const uint16_t sum = content.header.checksum.value_or(
        CardGroupChecksum(g.header.data(), g.copy.data(), g.tables, g.mirrors));
    PutU16(g.header.data(), 18, sum);
    PutU16(g.copy.data(), 18, copyFields.checksum.value_or(sum));
    return g;
}

bool PlaceCardGroup(uint32_t first, uint32_t last, uint8_t tableCount, uint32_t group, CardGroupPlacement* out)
{
    const int64_t step = (static_cast<int64_t>(tableCount) + 1) * group;
    const int64_t header = static_cast<int64_t>(first) + step;
    const int64_t copy = static_cast<int64_t>(last) - step;
    // The tables behind the header must end below the mirrors in front of the copy.
    if (last < first || header + tableCount >= copy - tableCount)
        return false;
    out->header = static_cast<uint32_t>(header);
    out->copy = static_cast<uint32_t>(copy);
    out->tables.clear();
    out->mirrors.clear();
    for (int64_t i = 0; i < tableCount; ++i) {
        out->tables.push_back(static_cast<uint32_t>(header + 1 + i));
        out->mirrors.push_back(static_cast<uint32_t>(copy - 1 - i));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Partition table and boot sectors

PartitionTable MakeCardPartitionTable(uint32_t fatStart, uint32_t recorderFirst, uint32_t recorderCount)
{
    PartitionTable t;
    const std::array<uint8_t, 3> lbaOnly{0xFE, 0xFF, 0xFF};
    PartitionEntry& fat = t.entries[0];
    fat.firstChs = lbaOnly;
    fat.lastChs = lbaOnly;
    fat.type = 0x06;
    fat.startSector = fatStart;
    fat.sectorCount = recorderFirst > fatStart ? recorderFirst - fatStart : 0;
    PartitionEntry& rec = t.entries[1];
    rec.firstChs = lbaOnly;
    rec.lastChs = lbaOnly;
    rec.type = 0xDA;
    rec.startSector = recorderFirst;
    rec.sectorCount = recorderCount;
    return t;
}

void WritePartitionTable(uint8_t* out, const PartitionTable& t)
{
    Fill(out, 0, kSectorBytes, 0);
    if (!t.bootCode.empty())
        std::memcpy(out, t.bootCode.data(), t.bootCode.size() < 446 ? t.bootCode.size() : 446);
    for (size_t k = 0; k < t.entries.size(); ++k) {
        const PartitionEntry& e = t.entries[k];
        const size_t off = 446 + 16 * k;
        PutU8(out, off + 0, e.bootIndicator);
        std::memcpy(out + off + 1, e.firstChs.data(), 3);
        PutU8(out, off + 4, e.type);
        std::memcpy(out + off + 5, e.lastChs.data(), 3);
        PutU32(out, off + 8, e.startSector);
        PutU32(out, off + 12, e.sectorCount);
    }
    PutU8(out, 510, t.signature[0]);
    PutU8(out, 511, t.signature[1]);
}

void WriteFatBootSector(uint8_t* out, const FatBootSector& b)
{
    Fill(out, 0, kSectorBytes, 0);
    PutU8(out, 0, 0xEB);
    PutU8(out, 1, b.fat32 ? 0x58 : 0x3C);
    PutU8(out, 2, 0x90);
    PutBlankPadded(out, 3, 8, b.oemName);
    PutU16(out, 11, b.bytesPerSector);
    PutU8(out, 13, b.sectorsPerCluster);
    PutU16(out, 14, b.reservedSectors);
    PutU8(out, 16, b.fatCount);
    PutU8(out, 21, b.media);
    PutU16(out, 24, b.sectorsPerTrack);
    PutU16(out, 26, b.heads);
    PutU32(out, 28, b.hiddenSectors);
    const bool small = !b.fat32 && b.totalSectors < 0x10000;
    PutU16(out, 19, small ? static_cast<uint16_t>(b.totalSectors) : 0);
    PutU32(out, 32, small ? 0 : b.totalSectors);
    size_t ext; // start of the drive number .. type text run
    if (b.fat32) {
        PutU16(out, 17, 0);
        PutU16(out, 22, 0);
        PutU32(out, 36, b.fatSectors);
        PutU16(out, 40, 0); // extended flags
        PutU16(out, 42, 0); // file-system version
        PutU32(out, 44, b.rootCluster);
        PutU16(out, 48, b.fsInfoSector);
        PutU16(out, 50, b.backupBootSector);
        ext = 64;
    } else {
        PutU16(out, 17, b.rootEntries);
        PutU16(out, 22, static_cast<uint16_t>(b.fatSectors));
        ext = 36;
    }
    PutU8(out, ext + 0, b.driveNumber);
    PutU8(out, ext + 2, 0x29); // extended boot signature
    PutU32(out, ext + 3, b.volumeId);
    PutBlankPadded(out, ext + 7, 11, b.volumeLabel);
    PutBlankPadded(out, ext + 18, 8, b.fat32 ? "FAT32" : "FAT16");
    if (b.signature) {
        PutU8(out, 510, 0x55);
        PutU8(out, 511, 0xAA);
    }
}

} // namespace mw
