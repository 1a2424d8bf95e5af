#pragma once
// Record-level writer of the recorder's block stream and card structures, for test media.
//
// Every structure is written byte by byte from its own offset table, independently of the
// reader's record classes, so that an offset mistake on either side shows up as a failing test.
// Each record is a plain value struct whose defaults give a well-formed record (right tags,
// matching sequence copies, plausible dates); tests change the fields they care about and call
// the matching Write function on a buffer they own.
//
// Conventions shared by all writers:
// - `out` points at the first byte of the record; the writer fills the record's whole width
//   (512 bytes for sectors, 256 for log halves, 104 for the settings block, 111 for the
//   position sub-record) and nothing outside it.
// - Fields whose meaning the viewer does not use ("carried") are all filled with `carriedFill`,
//   reserved gaps with `reservedFill`; both default to 0. Setting them to distinct non-zero
//   values lets a test see whether a reader copies the carried fields and skips the gaps.
// - Texts are byte strings (ASCII or code page 932 bytes), cut to the field width and padded
//   with zero bytes.
// - Multi-byte numbers are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/mediawriter/sparse_image.h" // SectorsFor

namespace mw {

constexpr size_t kSectorBytes = 512;
constexpr size_t kLogHalfBytes = 256;
constexpr size_t kSettingsBlockBytes = 104;
constexpr size_t kPositionBytes = 111;

using Sector = std::array<uint8_t, kSectorBytes>;

// Record tags (32-bit little-endian at byte 0; log tails at byte 252 of a half).
constexpr uint32_t kTagFrameHeader = 0xFFFFD101;
constexpr uint32_t kTagClosingHeader = 0xFFFFD102;
constexpr uint32_t kTagRecStart = 0xFFFFD103;
constexpr uint32_t kTagRecEnd = 0xFFFFD104;
constexpr uint32_t kTagSegStart = 0xFFFFD105;
constexpr uint32_t kTagSegEnd = 0xFFFFD106;
constexpr uint32_t kTagLogRecord = 0xFFFFE201;
constexpr uint32_t kTagLogRecord2 = 0xFFFFE202;
constexpr uint32_t kTagLogEnd = 0xFFFFE203;
constexpr uint32_t kTagLogSample = 0xFFFFE204;
constexpr uint32_t kTagLogSampleEnd = 0xFFFFE205;
constexpr uint32_t kTagLogLink = 0xFFFFE302;
constexpr uint32_t kTagLogLinkEnd = 0xFFFFE303;

// The recorder puts its own partition (the second partition entry) at this sector; the card
// password check reads the card-format header from here without looking at the table.
constexpr uint32_t kRecorderPartitionFirstSector = 931770;

// ---------------------------------------------------------------------------------------------
// Dates and times

// A calendar date-time with full year. Year 0 stands for "no date": every layout then gets
// all-zero bytes (month, day, ... are still written as given, normally 0).
struct DateTime {
    int year = 2024;
    int month = 5;
    int day = 6;
    int hour = 12;
    int minute = 34;
    int second = 56;
    int frame = 0; // frame counter byte of the 7-byte layout only

    static constexpr DateTime None() { return DateTime{0, 0, 0, 0, 0, 0, 0}; }
};

// 7 bytes: year - 2000, month, day, hour, minute, second, frame counter.
void PutDateTime7(uint8_t* p, size_t off, const DateTime& t);
// 6 bytes: year - 2000, month, day, hour, minute, second.
void PutDateTime6(uint8_t* p, size_t off, const DateTime& t);
// 16 bytes: eight u16 values year (full), month, day of week, day, hour, minute, second, ms.
void PutSystemTime(uint8_t* p, size_t off, const DateTime& t, int dayOfWeek = 0, int milliseconds = 0);
// 8 bytes: u16 full year, month, day, hour, minute, second, one spare byte (`spare`).
void PutGpsTime(uint8_t* p, size_t off, const DateTime& t, uint8_t spare = 0);

// ---------------------------------------------------------------------------------------------
// Positions: the stream stores latitude and longitude in 1/600000 degree on the Tokyo datum.

constexpr double kTokyoUnitsPerDegree = 600000.0;

// Tokyo-datum units (height in metres above the Bessel ellipsoid) to WGS-84 degrees, by a
// 3-parameter datum shift (-147, +506, +687 m). A stored 0 means "no position" and gives 0 for
// that coordinate. The longitude is the geodetic one (atan2); for the recorders' region
// (90 to 270 degrees east) it equals what the viewer shows.
void Wgs84FromTokyoUnits(int32_t latUnits, int32_t lonUnits, double heightMetres, double* latDeg,
                         double* lonDeg);
// The inverse: the Tokyo-datum units whose conversion lands on the given WGS-84 position, to
// within the rounding of one unit (about 0.2 m). A coordinate of exactly 0 gives 0 units.
void TokyoUnitsFromWgs84(double latDeg, double lonDeg, double heightMetres, int32_t* latUnits,
                         int32_t* lonUnits);

// ---------------------------------------------------------------------------------------------
// Settings block (104 bytes; inside the card-format header and every segment mark)

struct SettingsBlock {
    uint8_t storageMode = 2;    // +0: 1 JPEG pictures, 2 H.264
    uint8_t carPulseType = 4;   // +56: divisor of vehicle-speed pulse counts (1: card override file)
    uint8_t pulseSpeedFlag = 1; // +57
    std::string sdCardId;       // +70, 24 bytes
    std::string deviceId;       // +94, 10 bytes
    // +50 (segment mark +76): camera flags of the mark's camera, bit 1 a 360-degree camera.
    // Unset: carriedFill like the other bytes.
    std::optional<uint8_t> cameraFlags;
    uint8_t carriedFill = 0;    // every other byte
};
void WriteSettingsBlock(uint8_t* out, const SettingsBlock& s);

// ---------------------------------------------------------------------------------------------
// Position sub-record (111 bytes; at byte 9 of sector headers and 164 of segment marks)

struct Position {
    uint8_t pictureType = 2;                // +0: 1 JPEG, 2 H.264 key picture, other: P picture
    DateTime frameTime;                     // +1 (7 bytes, incl. frame counter)
    uint8_t channel = 0;                    // +8
    DateTime clockTime;                     // +9 (6 bytes): recorder clock
    uint8_t camera = 0;                     // +15: 0 first camera, 1 second
    uint8_t resolution = 0;                 // +16
    uint8_t rateUnit = 1;                   // +19: 1 per second, 2 per minute, 3 per hour
    uint16_t frameRate = 15;                // +20
    uint16_t status = 0;                    // +29: bit 0 GPS position valid
    int32_t latitudeTokyo = 0;              // +31, 1/600000 degree (see TokyoUnitsFromWgs84)
    int32_t longitudeTokyo = 0;             // +35
    int16_t heightMm = 0;                   // +39
    uint32_t speedCmPerS = 0;               // +41
    uint16_t inputStatus = 0;               // low byte at +49, high byte at +53
    uint16_t speedPulses = 0;               // +50
    uint8_t sensorByte = 0;                 // +52: kept per frame by the players, no meaning known
    uint8_t triggerSubCode = 0;             // +54
    uint8_t triggerFlags = 0;               // +55: bits 0x6D mark an event frame
    uint8_t inputTriggerFlags = 0;          // +56: bits 0x0F mark an event frame
    int16_t accelX = 0, accelY = 0, accelZ = 0; // +61, +63, +65: milli-g
    uint32_t triggerDetail = 0;             // +67..+69: 24-bit event label word, low byte first
    int16_t angularRate = 0;                // +75: tenths
    std::string sdCardId;                   // +77, 24 bytes
    std::string deviceId;                   // +101, 10 bytes
    uint8_t carriedFill = 0;                // the uninterpreted fields
    uint8_t reservedFill = 0;               // +28, +57..58, +60, +70
};
void WritePosition(uint8_t* out, const Position& pos);
// Stores a WGS-84 position (degrees) in the Tokyo-datum fields, using the record's height.
void SetPositionWgs84(Position& pos, double latDeg, double lonDeg);

// ---------------------------------------------------------------------------------------------
// Frame and closing sector headers (512 bytes)

struct SectorHeader {
    uint32_t tag = kTagFrameHeader;         // +0 (kTagClosingHeader for the closing header)
    uint32_t sequence = 0;                  // +4: frame number within its segment
    std::optional<uint32_t> sequenceCopy;   // +508: unset = sequence (set differently: torn write)
    uint8_t recordType = 1;                 // +8: 1/4 normal, 2/3/5 event
    Position position;                      // +9
    uint32_t keyFrameSector = 0;            // +120
    uint32_t eventNumber = 0;               // +144
    int32_t timeOffset = 0;                 // +192: seconds
    DateTime gpsTime = DateTime::None();    // +206 (8-byte GPS layout)
    uint32_t areaNumber = 0;                // +218: 0 never matches
    uint8_t carPulseType = 0;               // +230: non-zero overrides the card's divisor
    uint8_t pulseSpeedFlag = 0;             // +231
    std::array<uint8_t, 49> streamParams{}; // +234
    std::array<uint8_t, 16> paramSetA{};    // +283
    std::array<uint8_t, 30> paramSetB{};    // +299
    std::optional<DateTime> headerTime;     // +393 (7 bytes); unset = position.frameTime
    uint16_t cameraKind = 0;                // +414: 3 fisheye
    uint32_t pictureSize = 0;               // +422: 0 = reader looks for FF D9
    uint8_t flags = 0;                      // +426: 0x02 alternate area
    uint32_t blockLength = 3;               // +428: sectors incl. both headers
    uint32_t frameHeaderSector = 0;         // +432
    uint32_t closingHeaderSector = 2;       // +436
    uint32_t startMarkSector = 0;           // +440: segment start + camera number
    uint32_t soundSize = 0;                 // +444: bytes
    std::array<uint32_t, 5> backLinks{};    // +448..+464: link 1 = previous block's frame header
    uint32_t blockNumber = 0;               // +468
    uint32_t lap = 1;                       // +472
    uint32_t segmentSequence = 0;           // +476
    uint32_t modelIndex = 0;                // +504
    uint8_t carriedFill = 0;                // header words/bytes/values without known meaning
    uint8_t reservedFill = 0;               // the reserved gaps
};
void WriteSectorHeader(uint8_t* out, const SectorHeader& h);

// Sets block length, both header sectors, picture size and sound size of a block whose frame
// header lies at `frameHeaderSector` and that holds the given picture and sound byte counts.
void SetBlockGeometry(SectorHeader& h, uint32_t frameHeaderSector, size_t pictureBytes, size_t soundBytes);
// A whole frame block: the header as given, the picture sectors, the sound sectors (zero-padded)
// and a closing header equal to the frame header except for its tag. The block's size follows
// from the data, not from `h.blockLength`, so a test may store a wrong length on purpose.
// Call SetBlockGeometry first for a consistent block.
std::vector<uint8_t> BuildFrameBlock(const SectorHeader& h, std::span<const uint8_t> picture,
                                     std::span<const uint8_t> sound);

// ---------------------------------------------------------------------------------------------
// Segment start and end marks (512 bytes)

struct SegmentMark {
    uint32_t tag = kTagRecStart;            // +0: kTagRecStart/SegStart/RecEnd/SegEnd
    uint32_t sequence = 0;                  // +4: segment sequence number
    std::optional<uint32_t> sequenceCopy;   // +508: unset = sequence
    uint32_t endSequence = 0;               // +8: last block's sequence + 1 (end marks)
    uint8_t recordType = 1;                 // +12
    // The mark's camera: ResolutionCode (+13), rate unit (+16: 1 per second, 2 per minute, 3 per
    // hour) and frames per rate unit (+17). Unset: carriedFill like the other carried bytes.
    std::optional<uint8_t> resolution;
    std::optional<uint8_t> rateUnit;
    std::optional<uint16_t> frameRate;
    uint16_t audioRate100Hz = 80;           // +22
    uint8_t audioChannels = 1;              // +24
    uint8_t audioBits = 8;                  // +25
    SettingsBlock settings;                 // +26
    uint8_t groupCount = 0;                 // +130: further marks beside this one
    uint8_t continuation = 0;               // +131: index within the group
    std::optional<uint8_t> hasEndFlag;      // +132: unset = 1 when endSequence != 0, else 0
    int32_t timeOffset = 0;                 // +143: seconds
    uint32_t eventNumber = 0;               // +156
    uint8_t channel = 0;                    // +160
    uint8_t flags = 0;                      // +161: 0x02 alternate, 0x08 time-lapse, 0x40 area from closing
    Position position;                      // +164
    std::array<uint8_t, 16> paramSetA{};    // +322
    std::array<uint8_t, 30> paramSetB{};    // +338
    uint32_t areaNumber = 0;                // +428
    uint32_t segmentStartSector = 0;        // +480
    uint32_t segmentEndSector = 0;          // +484
    DateTime firstFrameTime;                // +488 (7 bytes)
    DateTime lastFrameTime;                 // +495 (7 bytes)
    uint32_t lap = 1;                       // +504
    uint8_t carriedFill = 0;
    uint8_t reservedFill = 0;
};
void WriteSegmentMark(uint8_t* out, const SegmentMark& m);

// ---------------------------------------------------------------------------------------------
// Log stream halves (256 bytes each, two per sector)

struct Satellite {
    uint8_t number = 0;    // +0
    uint8_t elevation = 0; // +1
    uint8_t signal = 0;    // +2
    int16_t azimuth = 0;   // +3 (+5 is reserved)
};

struct LogRecord {
    uint32_t tag = kTagLogRecord;           // +0: kTagLogRecord (first of a log) or kTagLogRecord2
    uint32_t tailTag = kTagLogEnd;          // +252
    uint8_t gpsState = 0;                   // +37: bit 0x02 fix valid
    DateTime gpsTime;                       // +38 (8-byte GPS layout)
    int32_t latitudeTokyo = 0;              // +46, 1/600000 degree
    int32_t longitudeTokyo = 0;             // +50
    uint32_t speedCmPerS = 0;               // +54
    uint32_t heading = 0;                   // +58: 0.00001 degree
    int32_t heightMm = 0;                   // +62
    std::array<Satellite, 8> satellites{};  // +72, 6 bytes each
    std::string sdCardId;                   // +130, 24 bytes
    std::string deviceId;                   // +154, 10 bytes
    uint16_t inputStatus = 0;               // high byte at +165, low byte at +168
    uint32_t triggerBits = 0;               // bits 0-7 at +166, 8-15 at +167, 16-23 at +241
    uint16_t speedPulses = 0;               // +169
    uint8_t sensorByte = 0;                 // +171: kept per record by the log player
    int16_t accelX = 0, accelY = 0, accelZ = 0; // +172, +174, +176: raw units as stored
    std::array<uint32_t, 5> backLinks{};    // +178..+194: link 1 = previous record's sector
    uint32_t lap = 1;                       // +198
    uint32_t recordNumber = 0;              // +202
    uint32_t storedSector = 0;              // +206: sector of the log's first record
    uint8_t channel = 0;                    // +210
    DateTime deviceTime;                    // +211 (7 bytes)
    int16_t angularRate = 0;                // +222: tenths
    uint8_t carriedFill = 0;
    uint8_t reservedFill = 0;
};
void WriteLogRecord(uint8_t* out, const LogRecord& r);
// Stores a WGS-84 position (degrees) in the Tokyo-datum fields, using the record's height.
void SetLogRecordWgs84(LogRecord& r, double latDeg, double lonDeg);

struct LogSample {
    uint32_t tag = kTagLogSample;           // +0
    uint32_t tailTag = kTagLogSampleEnd;    // +252
    uint32_t linked1Value = 0;              // +6: first linked recording (alternate normal area)
    uint32_t linked1Number = 0;             // +10
    DateTime linked1Time = DateTime::None(); // +14 (6 bytes)
    uint32_t linked2Value = 0;              // +22: second linked recording (alternate event area)
    uint32_t linked2Number = 0;             // +26
    DateTime linked2Time = DateTime::None(); // +30 (6 bytes)
    uint32_t areaNumber = 0;                // +116
    int32_t timeOffset = 0;                 // +120: seconds
    uint8_t rateUnit = 0;                   // +137: 0 = the next field gives the rate
    uint16_t recordRateMinusOne = 0;        // +138: records per second - 1
    uint8_t carPulseType = 4;               // +172
    uint8_t pulseSpeedFlag = 1;             // +173
    uint32_t lap = 1;                       // +198
    uint32_t recordNumber = 0;              // +202
    uint8_t channel = 0;                    // +210
    DateTime deviceTime;                    // +211 (7 bytes)
    uint32_t modelIndex = 0;                // +248
    uint8_t carriedFill = 0;
    uint8_t reservedFill = 0;
};
void WriteLogSample(uint8_t* out, const LogSample& s);

struct LogLink {
    uint32_t tag = kTagLogLink;             // +0
    uint32_t tailTag = kTagLogLinkEnd;      // +252
    uint32_t lap = 1;                       // +4
    uint32_t lastRecordNumber = 0;          // +8
    uint8_t carriedFill = 0;                // +12, +16, +18, +248
    uint8_t reservedFill = 0;               // +19..+247
};
void WriteLogLink(uint8_t* out, const LogLink& l);

// One half of a log sector; monostate writes 256 zero bytes.
using LogHalf = std::variant<std::monostate, LogRecord, LogSample, LogLink>;
void WriteLogHalf(uint8_t* out, const LogHalf& half);
void WriteLogSector(uint8_t* out, const LogHalf& first, const LogHalf& second);

// ---------------------------------------------------------------------------------------------
// Card-format header, area tables and the management groups of the recorder partition

constexpr const char* kCardFormatId = "QZ_FORMAT_1.01__";

struct CardFormatHeader {
    uint8_t channel = 0;                    // +0: channel byte of every record of the card
    std::string formatId = kCardFormatId;   // +1, 17 bytes
    std::optional<std::string> formatIdCopy; // +492, 17 bytes; unset = formatId
    std::optional<uint16_t> checksum;       // +18: unset = 0 here, computed by BuildCardGroup
    uint8_t areaTableCount = 1;             // +20
    uint8_t extraGroupCount = 0;            // +23
    SettingsBlock settings;                 // +32 (car-pulse type at +88, flag at +89)
    uint8_t passwordFlag = 0;               // +136
    uint16_t storedPassword = 0;            // +137: the recorder's scrambled form, as given
    std::array<uint8_t, 16> paramSetA{};    // +290
    std::array<uint8_t, 30> paramSetB{};    // +306
    uint32_t normalFirst = 0, normalLast = 0; // +446, +450
    uint32_t eventFirst = 0, eventLast = 0;   // +454, +458
    uint32_t logFirst = 0, logLast = 0;       // +462, +466
    uint32_t modelIndex = 0;                // +476: 0xFFFFFFFF = no model
    uint32_t normalBaseLap = 0;             // +480
    uint32_t eventBaseLap = 0;              // +484
    uint32_t logBaseLap = 0;                // +488
    uint8_t carriedFill = 0;                // every field without a known meaning
};
// Writes the header with `checksum.value_or(0)`. Also serves as the "QZ_FORMAT" boot record of
// the recorder partition: its bytes 1..9 read "QZ_FORMAT".
void WriteCardFormatHeader(uint8_t* out, const CardFormatHeader& h);

// 16-bit wrapping sum of `n` bytes.
uint16_t ByteSum16(const uint8_t* p, size_t n);
// Sum of a header sector without its checksum bytes 18 and 19.
uint16_t HeaderByteSum(const uint8_t* header);
// Checksum of one management group: header sum + copy sum (both without bytes 18-19) + the sums
// of all 512 bytes of every table and every mirror, wrapping at 16 bits.
uint16_t CardGroupChecksum(const uint8_t* header, const uint8_t* copy, std::span<const Sector> tables,
                           std::span<const Sector> mirrors);

// An area table with non-zero content derived from `seed`. Only its byte sum matters to the
// viewer; seeds 0 to 254 give distinct sums, so a reader that sums the wrong sectors (a data
// sector, a zeroed one) ends up with another total.
Sector MakeAreaTable(uint32_t seed);

struct CardGroupContent {
    CardFormatHeader header;
    std::optional<CardFormatHeader> copy;  // unset: same as header
    std::vector<Sector> tables;            // missing ones up to header.areaTableCount: MakeAreaTable(i)
    std::vector<Sector> mirrors;           // missing ones: equal to the tables
};
struct CardGroupSectors {
    Sector header{};
    Sector copy{};
    std::vector<Sector> tables;
    std::vector<Sector> mirrors;
};
// Writes a group; when header.checksum is unset, the checksum is computed over header, copy,
// tables and mirrors and stored in both header copies (the copy's own explicit checksum wins).
CardGroupSectors BuildCardGroup(const CardGroupContent& content);

// Where group `group` (0 = the main group) of a partition [first, last] with n tables per group
// lies: header at first + g(n+1), table i at header + 1 + i, copy at last - g(n+1), mirror i at
// copy - 1 - i. False when the group does not fit between first and last.
struct CardGroupPlacement {
    uint32_t header = 0;
    uint32_t copy = 0;
    std::vector<uint32_t> tables;
    std::vector<uint32_t> mirrors;
};
bool PlaceCardGroup(uint32_t first, uint32_t last, uint8_t tableCount, uint32_t group, CardGroupPlacement* out);

// ---------------------------------------------------------------------------------------------
// Partition table (sector 0) and FAT boot sectors

struct PartitionEntry {
    uint8_t bootIndicator = 0;
    std::array<uint8_t, 3> firstChs{};
    uint8_t type = 0;
    std::array<uint8_t, 3> lastChs{};
    uint32_t startSector = 0;
    uint32_t sectorCount = 0;
};
struct PartitionTable {
    std::array<PartitionEntry, 4> entries{};
    std::vector<uint8_t> bootCode;          // up to 446 bytes at 0; zero-padded
    std::array<uint8_t, 2> signature{0x55, 0xAA};
};
// A table with a FAT16 partition at `fatStart` (ending right before `recorderFirst`) and the
// recorder partition [recorderFirst, recorderFirst + recorderCount - 1] as the second entry.
PartitionTable MakeCardPartitionTable(uint32_t fatStart, uint32_t recorderFirst, uint32_t recorderCount);
void WritePartitionTable(uint8_t* out, const PartitionTable& t);

struct FatBootSector {
    bool fat32 = false;                     // FAT32 layout (16-bit FAT size 0) instead of FAT16
    std::string oemName = "MSDOS5.0";
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 32;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 512;             // 0 on FAT32
    uint32_t totalSectors = 929722;         // 16-bit field when it fits (FAT16 only), else 32-bit
    uint8_t media = 0xF8;
    uint32_t fatSectors = 0xF0;             // 16-bit field on FAT16, 32-bit field on FAT32
    uint16_t sectorsPerTrack = 63;
    uint16_t heads = 255;
    uint32_t hiddenSectors = 0;
    uint32_t rootCluster = 2;               // FAT32
    uint16_t fsInfoSector = 1;              // FAT32
    uint16_t backupBootSector = 6;          // FAT32
    uint8_t driveNumber = 0x80;
    uint32_t volumeId = 0x12345678;
    std::string volumeLabel = "NO NAME";
    bool signature = true;                  // 0x55 0xAA at 510
};
// FAT16: type text "FAT16   " at 54; FAT32: "FAT32   " at 82.
void WriteFatBootSector(uint8_t* out, const FatBootSector& b);

} // namespace mw
