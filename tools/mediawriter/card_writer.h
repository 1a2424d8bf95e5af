#pragma once
// Whole raw recorder SD cards for tests: a description of what a card holds (value structs), a
// writer that lays it out as the recorder does, and a manifest of everything it wrote.
//
// The card is a sparse image file: sector 0 holds the partition table, the first partition a FAT
// boot sector, the second partition (the recorder's) its card-format header, area tables, their
// mirrors and the header copy, and between them the normal, event and log areas. Each area is a
// ring: written from its first sector on, and when the next piece does not fit, again from the
// first sector with the lap number raised by one, overwriting the oldest data.
//
// Recording areas: every recording is one or more segments; a segment is a group of start marks
// (one per camera, camera 0 first), the frame blocks of its frames (camera 0 then camera 1 for
// every frame) and a group of end marks (camera 1's, then camera 0's as the segment's last
// sector). A block is a frame header, the picture sectors, the sound sectors of its frame and a
// closing header; with two cameras both blocks of a frame carry the same sound, so the readers
// find it from camera 0's headers and from the segment's last block (camera 1's) alike. Each
// mark carries its own camera's resolution code (+13), rate unit (+16), frame rate (+17),
// camera flags (+76, bit 1 a 360-degree camera) and camera index (+131), besides the recording's
// audio format (+22..+25), pulse setting (+82, +83) and identification texts (+96, +120).
// A ring wraps only between segments; a segment never spans the wrap.
// Log area: one record per time step with its sample block beside it (or two records per sector),
// every sample block of a session dated with the session's start (the log's time base),
// consecutive sectors, a link record after each session; the log ring wraps at any sector.
//
// The manifest lists, per area, every recording, segment and frame with its sectors, lap, block
// number and telemetry and whether a later lap overwrote it; the runs a ring search should find;
// and the list entries a reader should build (derived from the readers' grouping, frame count,
// length and event-label rules; where a rule makes the result depend on what survived, the
// derivation says so in card_writer.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/mediawriter/records_writer.h"

namespace mw {

// ---------------------------------------------------------------------------------------------
// Pictures

// One coded picture as a source hands it to the writer.
struct CardPicture {
    std::vector<uint8_t> bytes;
    uint8_t pictureType = 1; // position +0: 1 JPEG, 2 H.264 key picture, 3 H.264 picture decoded from a key
    int32_t pictureId = -1;  // which test picture it codes (MakeTestPicture frame index), -1 for none
};

// Where the writer takes its pictures from. The writer asks per block; for H.264 a segment's
// frames run through GOPs of Gop() pictures, the first of each a key picture.
class CardPictureSource {
public:
    virtual ~CardPictureSource() = default;
    // 1 JPEG, 2 H.264: the storage mode the card-format header and the segment marks announce.
    virtual uint8_t StorageMode() const = 0;
    // Pictures per GOP (1 for JPEG).
    virtual int Gop() const = 0;
    // Picture `posInGop` (0 = the key picture) of the `gopCounter`-th GOP that `camera` writes.
    virtual bool Get(int camera, uint32_t gopCounter, int posInGop, CardPicture* out) = 0;
    virtual const std::string& LastError() const = 0;
    // The size of `camera`'s pictures; false for a source whose pictures have none.
    virtual bool PictureSize(int /*camera*/, int* /*width*/, int* /*height*/) const { return false; }
};

// The ResolutionCode a recorder writes for pictures of width x height: the code whose size that
// is, and 0 for 640 x 480 (the size the readers give a missing code). False, with the reason in
// `error`, for a size no code names.
bool ResolutionCodeOf(int width, int height, uint8_t* code, std::string* error);

// Byte patterns in place of coded pictures: JPEG-like (FF D8 ... FF D9) or Annex-B-like
// (00 00 00 01, NAL type 5 for key pictures, 1 otherwise). The pattern carries the camera and GOP
// counter and never holds 0xFF elsewhere, so no sector of it can look like a record tag.
// With `patternBytes` set, only that many leading bytes carry the pattern and the rest of each
// picture is zeros: a large card of full-size blocks then stays sparse, as the image skips the
// zero sectors it never wrote before.
class StubPictureSource : public CardPictureSource {
public:
    StubPictureSource(uint8_t storageMode, uint32_t bytesPerPicture, int gop = 15,
                      uint32_t patternBytes = UINT32_MAX);
    uint8_t StorageMode() const override { return m_mode; }
    int Gop() const override { return m_mode == 1 ? 1 : m_gop; }
    bool Get(int camera, uint32_t gopCounter, int posInGop, CardPicture* out) override;
    const std::string& LastError() const override { return m_error; }

private:
    uint8_t m_mode;
    uint32_t m_bytes;
    int m_gop;
    uint32_t m_patternBytes;
    std::string m_error;
};

// Real pictures from the FFmpeg encoders: `distinctGops` GOPs of test pictures are coded once per
// camera (camera 1 codes the test pictures from frame 10000 on) and reused in turn, so a card
// costs a few encodes however many frames it holds. Every reused GOP starts with a key picture,
// so each one decodes on its own.
class EncodedPictureSource : public CardPictureSource {
public:
    struct Settings {
        bool h264 = true;
        int width = 320;   // a size a resolution code names, as a recorder's are
        int height = 240;
        int secondWidth = 0;   // camera 1's pictures; 0: width x height
        int secondHeight = 0;
        int fps = 15;
        int gop = 15;          // H.264 only
        int distinctGops = 1;  // JPEG: distinct pictures = distinctGops x gop
        int quality = 0;
    };
    explicit EncodedPictureSource(const Settings& settings);
    uint8_t StorageMode() const override { return m_settings.h264 ? 2 : 1; }
    int Gop() const override { return m_settings.h264 ? m_settings.gop : 1; }
    bool Get(int camera, uint32_t gopCounter, int posInGop, CardPicture* out) override;
    const std::string& LastError() const override { return m_error; }
    bool PictureSize(int camera, int* width, int* height) const override;

private:
    bool EncodeCamera(int camera);

    Settings m_settings;
    std::vector<CardPicture> m_pictures[2]; // per camera: distinctGops x pictures per GOP
    std::string m_error;
};

// ---------------------------------------------------------------------------------------------
// Description of a card

// Telemetry of the frames of one recording or the records of one log session: a vehicle moving
// from a start position along a fixed heading at a fixed speed, with constant sensor values.
struct TelemetrySpec {
    bool gpsValid = true;                 // status bit 0 (frames), GPS state 0x02 (log records)
    double latitude = 35.681236;          // WGS-84 degrees at the start
    double longitude = 139.767125;
    double headingDeg = 90.0;             // direction of travel, clockwise from north
    uint32_t speedCmPerS = 1000;
    int16_t heightMm = 0;                 // frames: +39 (16-bit); log records keep the same value
    int16_t accelX = 0, accelY = 0, accelZ = 1000; // milli-g (log records store a tenth: 0.01 G)
    int16_t angularRate = 0;              // tenths
    uint16_t inputStatus = 0;             // ExtInputStatus word
    uint16_t speedPulses = 0;
};

// Context handed to the per-frame hook.
struct FrameContext {
    uint32_t recording = 0;    // index within its area's description
    uint32_t frameIndex = 0;   // within the recording, over all segments
    uint32_t segment = 0;      // within the recording
    double seconds = 0;        // since the recording's start
};

// An event trigger carried by the position sub-record of frames [frameIndex, frameIndex + span).
struct TriggerSpec {
    uint32_t frameIndex = 0;          // within the recording
    uint32_t span = 1;
    uint8_t triggerFlags = 0x01;      // bits 0x6D mark an event frame
    uint8_t inputTriggerFlags = 0;    // bits 0x0F mark an event frame
    uint32_t triggerDetail = 0x1;     // 24-bit event label word (0x1 impact, 0x4 sharp steering, ...)
    uint8_t subCode = 0;
};

struct SoundSpec {
    bool enabled = true;     // PCM in every block (frame rate unit 1 only)
    bool everyCamera = true; // false: camera-1 blocks carry none (a two-camera recording then
                             // ends every segment with a silent block)
    int sampleRate = 8000;   // Hz, a multiple of 100
    int channels = 1;
    int bits = 8;
    double frequency = 440;
};

struct RecordingSpec {
    DateTime start;                    // date-time of frame 0 (recorder clock)
    uint8_t rateUnit = 1;              // 1 per second, 2 per minute, 3 per hour
    uint16_t frameRate = 15;
    uint32_t segments = 1;
    uint32_t framesPerSegment = 30;
    uint32_t lastSegmentFrames = 0;    // 0: framesPerSegment
    uint8_t cameras = 1;               // 1 or 2
    uint8_t recordType = 1;            // 1 continuous, 4 parking (normal area); 2, 3, 5 (event area)
    // ResolutionCode of camera 0 (headers +25, marks +13), written as given; unset: the code of
    // the picture source's size (ResolutionCodeOf; a size without one fails the write), or 0 for
    // pictures without a size.
    std::optional<uint8_t> resolution;
    // Camera 1's; unset: `resolution` when that is set, else as `resolution` for camera 1's pictures.
    std::optional<uint8_t> camera1Resolution;
    uint16_t cameraKind[2] = {0, 0};   // 3: fisheye (headers +414; marks +76 bit 1)
    // Marks +82, +83: pulse kind and switch; unset: the card header's car-pulse type and flag.
    std::optional<std::array<uint8_t, 2>> markPulse;
    // Headers +230, +231: the car-pulse divisor and flag of every block (0: none).
    std::array<uint8_t, 2> headerPulse{};
    uint8_t markFlags = 0;             // mark +161: 0x02 alternate area, 0x08 time-lapse, 0x40
    uint8_t headerFlags = 0;           // header +426: 0x02 alternate area
    uint32_t areaNumber = 0;           // 0: the time offset never applies
    int32_t timeOffset = 0;            // seconds
    std::optional<uint32_t> eventNumber; // unset: the area's running number (1, 2, ...)
    bool pictureSizeZero = false;      // headers give picture size 0 (readers look for FF D9)
    TelemetrySpec telemetry;
    SoundSpec sound;
    std::vector<TriggerSpec> triggers;
    bool triggerInEndMark = true;      // the end marks of a segment holding a trigger carry its position
    // Per-frame hook on the position sub-record (after the telemetry and triggers are set); it runs
    // once per frame, and both cameras' headers carry its result.
    std::function<void(const FrameContext&, Position&)> frameHook;

    // Faults.
    // Power loss in the last segment: only this many blocks (counted over both cameras) are
    // written whole, then the frame header and part of the picture of the next block; no end marks.
    std::optional<uint32_t> cutAfterBlocks;
    std::vector<uint32_t> droppedFrames;  // frame indexes whose blocks are missing (the sequence still advances)
    std::vector<uint32_t> tornFrames;     // frame indexes whose frame headers have a differing sequence copy
    std::vector<uint32_t> omitStartMarks; // segment indexes written without start marks (no sectors kept for them)
    std::vector<uint32_t> omitEndMarks;   // segment indexes written without end marks
};

enum class LogLayout : uint8_t {
    RecordAndSample, // every sector: [log record | its sample block]
    RecordPair,      // every sector: [log record | next log record], no sample blocks
};

struct LogSessionSpec {
    DateTime start;
    uint32_t records = 60;
    uint8_t recordsPerSecond = 1;      // 1 or 2
    LogLayout layout = LogLayout::RecordAndSample;
    bool linkAtEnd = true;             // a link record in the sector after the last record
    uint32_t areaNumber = 0;           // sample blocks +116
    int32_t timeOffset = 0;            // sample blocks +120
    TelemetrySpec telemetry;
    std::vector<std::pair<uint32_t, uint32_t>> triggers; // (record index, 24 trigger bits)
    // Per-record hook (after the telemetry is set; links, lap, numbers and tags are the writer's).
    std::function<void(uint32_t index, LogRecord&)> recordHook;
};

struct CardAreaSpec {
    uint32_t sectors = 0;  // 0: a share of the free space (normal 55 %, event 30 %, log 15 %)
    uint32_t baseLap = 0;  // the first pass writes baseLap + 1
};

struct CardDescription {
    uint64_t cardBytes = 64ull << 20;
    uint32_t fatFirstSector = 63;
    uint32_t recorderFirstSector = 0; // 0: kRecorderPartitionFirstSector on cards of 1 GiB and more, else 2048
    uint32_t recorderSectors = 0;     // 0: up to the end of the card
    bool fat32 = false;               // the first partition's boot sector
    uint32_t areaGap = 8;             // zero sectors left between areas and management sectors

    // Card-format header: channel, area-table count, extra groups, settings (storage mode,
    // car-pulse type, SD card ID, device ID), password, model index, carried fill. The area
    // bounds and base laps are filled in from the area specs; the checksum is computed unless set.
    // The storage mode is taken from the picture source.
    CardFormatHeader header;
    uint32_t streamModelIndex = 0;    // model index in frame headers (+504) and sample blocks (+248)

    CardAreaSpec normal, event, log;
    std::vector<RecordingSpec> normalRecordings;  // in time order
    std::vector<RecordingSpec> eventRecordings;   // in time order
    std::vector<LogSessionSpec> logSessions;      // in time order

    // Null: StubPictureSource of the header's storage mode with stubPictureBytes per picture.
    std::shared_ptr<CardPictureSource> pictures;
    uint32_t stubPictureBytes = 1200;
};

// ---------------------------------------------------------------------------------------------
// Manifest

// What a later lap did to a piece: untouched, partly overwritten, wholly overwritten.
enum class Survival : uint8_t { Intact, Partial, Overwritten };

struct CardFrame {
    uint32_t recording = 0;       // index into AreaManifest::recordings
    uint32_t segment = 0;         // index into AreaManifest::segments
    uint32_t frameIndex = 0;      // within the recording
    uint32_t sequence = 0;        // header +4: frame number within its segment (per camera)
    uint8_t camera = 0;
    bool written = true;          // false: dropped, or not reached before the power loss
    bool partial = false;         // cut off by the power loss: frame header and part of the picture
    bool torn = false;            // frame header with a differing sequence copy
    bool intact = false;          // written whole and never overwritten
    uint32_t frameHeaderSector = 0;
    uint32_t closingHeaderSector = 0;
    uint32_t blockLength = 0;
    uint32_t blockNumber = 0;
    uint32_t lap = 0;
    uint32_t keyFrameSector = 0;
    uint32_t pictureBytes = 0;
    uint32_t soundBytes = 0;
    uint8_t pictureType = 0;
    int32_t pictureId = -1;
    std::array<uint32_t, 5> backLinks{};
    DateTime time;                // recorder clock of the frame (frame counter included)
    Position position;            // the position sub-record as written
};

struct CardSegment {
    uint32_t recording = 0;
    uint32_t indexInRecording = 0;
    uint32_t segmentSequence = 0;   // marks +4, headers +476
    uint32_t lap = 0;
    uint8_t groupCount = 0;         // cameras - 1
    uint8_t recordType = 0;
    uint8_t markFlags = 0;          // marks +161
    uint8_t headerFlags = 0;        // headers +426
    uint32_t eventNumber = 0;
    uint32_t startMarkSector = 0;   // S: the camera-0 start mark (where it would be when omitted)
    uint32_t endMarkSector = 0;     // E: the camera-0 end mark; 0 when none was written
    uint32_t firstSector = 0;       // first and last sector the segment occupies
    uint32_t lastSector = 0;
    uint32_t startTag = 0;          // as written; 0 when the start marks were omitted
    uint32_t endTag = 0;            // as written; 0 when omitted or cut off
    bool cut = false;
    std::vector<uint32_t> endSequence; // per camera: last sequence + 1 (as the end marks hold it)
    uint32_t firstFrame = 0;        // range in AreaManifest::frames
    uint32_t frameCount = 0;
    Survival survival = Survival::Intact;
    bool startMarksIntact = false;  // the camera-0 start mark was written and is still there
    Position startMarkPosition;     // position sub-records of the marks (camera byte aside)
    Position endMarkPosition;
};

struct CardRecording {
    uint32_t index = 0;             // within its area's description
    DateTime start;
    uint8_t cameras = 1;
    uint8_t recordType = 1;
    uint32_t eventNumber = 0;
    uint32_t areaNumber = 0;
    int32_t timeOffset = 0;
    uint32_t firstSegment = 0;      // range in AreaManifest::segments
    uint32_t segmentCount = 0;
    uint32_t firstFrame = 0;        // range in AreaManifest::frames
    uint32_t frameCount = 0;        // entries in frames (both cameras, written or not)
    Survival survival = Survival::Intact;
};

// A run of the area that a ring search should enter: sectors [first, end), records of `lap`.
struct ExpectedRun {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t lap = 0;
};

// A normal or event list entry as a reader should build and check it.
struct ExpectedRecEntry {
    std::vector<uint32_t> segments;          // indexes into AreaManifest::segments, oldest first
    std::vector<uint32_t> segmentFrameCounts;
    std::vector<uint32_t> recordings;        // the recordings it covers (normally one)
    DateTime startTime;                      // local date-time of the first camera-0 frame, offset applied
    int64_t lengthSeconds = 0;               // 0 for event entries (the check leaves it)
    uint32_t frameCount = 0;
    uint8_t recordedCameras = 0;             // bit 0 camera 0, bit 1 camera 1
    uint8_t groupCount = 0;
    uint32_t areaNumber = 0;
    int64_t timeOffset = 0;
    uint32_t eventFlags = 0;
    uint32_t allEventFlags = 0;
    std::string kindText;                    // UTF-8; empty for normal entries
    std::string kindTextCp932;               // the same in code page 932, as the reader holds it
    // The start as seconds since 1970 in the process's time zone (mktime rules). False before 1970.
    bool StartUnix(int64_t* out) const;
};

struct AreaManifest {
    uint32_t first = 0;          // area bounds (card-format header)
    uint32_t last = 0;
    uint32_t baseLap = 0;
    uint32_t finalLap = 0;       // lap of the newest data (baseLap when nothing was written)
    bool wrapped = false;        // finalLap >= baseLap + 2
    uint32_t writeHead = 0;      // last sector written in the final lap (0 when nothing was written)
    bool listed = false;         // the area's first sector holds a start mark of a lap above the base lap
    std::vector<ExpectedRun> runs;             // older part first
    std::vector<CardRecording> recordings;
    std::vector<CardSegment> segments;
    std::vector<CardFrame> frames;             // per segment: frame by frame, camera 0 before camera 1
    std::vector<ExpectedRecEntry> expected;    // oldest first

    // Lookups.
    const CardFrame* FrameAtSector(uint32_t frameHeaderSector) const; // the newest frame written there
    std::vector<const CardFrame*> FramesOf(uint32_t segment) const;
    std::vector<const CardSegment*> SegmentsOf(uint32_t recording) const;
    uint32_t IntactFrameCount(uint32_t recording, int camera) const;
};

struct CardLogRecord {
    uint32_t session = 0;
    uint32_t indexInSession = 0;
    uint32_t sector = 0;
    uint8_t half = 0;            // 0 first half, 1 second half
    uint32_t lap = 0;
    uint32_t recordNumber = 0;
    uint32_t storedSector = 0;
    bool intact = false;
    DateTime deviceTime;
    LogRecord record;            // as written
};

struct CardLogSession {
    uint32_t index = 0;
    uint32_t firstRecord = 0;    // range in LogManifest::records
    uint32_t recordCount = 0;
    uint32_t linkSector = 0;     // 0: no link record written
    LogLayout layout = LogLayout::RecordAndSample;
    uint8_t recordsPerSecond = 1;
    Survival survival = Survival::Intact;
};

struct ExpectedLogEntry {
    uint32_t session = 0;
    uint32_t firstRecordNumber = 0;   // the oldest record that survived
    uint32_t lastRecordNumber = 0;
    uint32_t firstSector = 0;         // sectors of those two records
    uint32_t lastSector = 0;
    DateTime startTime;               // the first record's time as the reader takes it
    int64_t lengthSeconds = 0;
    uint16_t recordsPerSecond = 1;
    uint32_t areaNumber = 0;
    int64_t timeOffset = 0;
    uint32_t frameCount() const { return lastRecordNumber - firstRecordNumber + 1; }
    bool StartUnix(int64_t* out) const;
};

struct LogManifest {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t baseLap = 0;
    uint32_t finalLap = 0;
    bool wrapped = false;
    uint32_t writeHead = 0;
    bool listed = false;
    std::vector<ExpectedRun> runs;
    std::vector<CardLogSession> sessions;
    std::vector<CardLogRecord> records;
    std::vector<ExpectedLogEntry> expected;

    const CardLogRecord* RecordByNumber(uint32_t recordNumber) const;
};

struct CardManifest {
    uint64_t cardSectors = 0;
    uint32_t fatFirst = 0;
    uint32_t fatSectors = 0;
    uint32_t partitionFirst = 0;   // recorder partition
    uint32_t partitionLast = 0;
    std::vector<CardGroupPlacement> groups; // main group first, then the extra groups
    uint16_t checksum = 0;         // of the main group
    int deviceCode = -1;           // of the header's model index (-1 none, -2 for 0xFFFFFFFF)
    uint8_t storageMode = 0;
    AreaManifest normal;
    AreaManifest event;
    LogManifest log;
    uint64_t sectorsWritten = 0;   // data sectors written to the image
};

// Writes the card to `path` (created or replaced, sparse). False with a reason in `error` when the
// description cannot be laid out (an area too small for one segment, a partition outside the card,
// ...) or the file cannot be written.
bool WriteCard(const std::string& path, const CardDescription& desc, CardManifest* manifest, std::string* error);

// The device code of a card-format header model index (the model table); -1 for unknown indexes,
// -2 for 0xFFFFFFFF.
int DeviceCodeOfModelIndex(uint32_t modelIndex);

// ---------------------------------------------------------------------------------------------
// A ready-made card for the command line and for quick tests.

struct ExampleCardOptions {
    // The program reads a card's management area at its fixed sector, so a card it opens holds
    // 1 GiB or more (the image is sparse).
    uint64_t cardBytes = 1ull << 30;
    bool h264 = true;          // else JPEG
    bool encoded = true;       // FFmpeg-coded test pictures; false: byte patterns
    // A picture size a resolution code names (ResolutionCodeOf), carried by the marks and
    // headers; the write fails for another size.
    int width = 320;
    int height = 240;
    bool twoCameras = true;
    bool wrapNormal = false;   // write enough normal recordings to wrap the normal ring
    bool cutNewest = false;    // power loss in the newest normal segment
};

// A card with a few normal recordings (continuous and parking), three event recordings (impact,
// sharp steering, one-touch button) and two log sessions, dated 2024-05-06.
CardDescription MakeExampleCardDescription(const ExampleCardOptions& options);
bool WriteExampleCard(const std::string& path, const ExampleCardOptions& options, CardManifest* manifest = nullptr,
                      std::string* error = nullptr);

} // namespace mw
