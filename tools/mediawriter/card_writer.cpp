#include "tools/mediawriter/card_writer.h"

#include "platform/codepage.h"
#include "platform/localtime.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/sound.h"
#include "tools/mediawriter/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>


namespace mw {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Calendar arithmetic on the recorder's local date-times (no time zone involved: differences of
// local times are what the readers compute too, and the test zone has no daylight saving).

int64_t DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

int64_t CivilSeconds(const DateTime& t)
{
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime FromCivilSeconds(int64_t s)
{
    int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    int64_t rest = s - days * 86400;
    DateTime t;
    CivilFromDays(days, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.frame = 0;
    return t;
}

DateTime AddSeconds(const DateTime& t, int64_t seconds) { return FromCivilSeconds(CivilSeconds(t) + seconds); }

// Seconds from a recording's start to frame `i`, and the frame-counter byte of that frame.
int64_t FrameSecond(uint8_t unit, uint16_t rate, uint32_t i)
{
    if (rate == 0)
        return 0;
    const int64_t unitSeconds = unit == 2 ? 60 : unit == 3 ? 3600 : 1;
    return static_cast<int64_t>(i) * unitSeconds / rate;
}

double FrameSecondExact(uint8_t unit, uint16_t rate, uint32_t i)
{
    if (rate == 0)
        return 0;
    const double unitSeconds = unit == 2 ? 60 : unit == 3 ? 3600 : 1;
    return i * unitSeconds / rate;
}

// ---------------------------------------------------------------------------------------------
// The model table: (device code, model index).

constexpr int kModelTable[][2] = {
    {15, 0},  {16, 1},  {17, 2},  {18, 3},  {19, 4},  {20, 5},  {21, 6},  {22, 7},  {23, 8},  {24, 9},
    {25, 10}, {26, 11}, {27, 12}, {28, 13}, {29, 14}, {30, 15}, {31, 16}, {32, 17}, {33, 18}, {34, 19},
    {35, 20}, {38, 23}, {43, 28}, {45, 30}, {48, 33}, {49, 35}, {51, 34}, {52, 36}, {53, 41}, {54, 38},
    {55, 39}, {56, 40}, {58, 43}, {59, 44}, {60, 45}, {62, 46}, {63, 47}, {64, 48},
};

// ---------------------------------------------------------------------------------------------
// The image file

// The card image, counting the sectors written. The image starts as zeros, so a run of zero
// sectors that nothing was written to before is left as a hole: a large card of mostly empty
// pictures then costs only its headers and marks on disk. Zeros over earlier data (a ring's next
// lap) are written as any other data.
class ImageFile {
public:
    bool Create(const std::string& path, uint64_t bytes, std::string* error)
    {
        m_touched.clear();
        if (m_image.Create(path, bytes))
            return true;
        *error = m_image.LastError();
        return false;
    }
    bool Write(uint64_t sector, const uint8_t* data, uint64_t count, std::string* error)
    {
        uint64_t i = 0;
        while (i < count) {
            // The next run of sectors that must be written: up to a zero run over untouched sectors.
            uint64_t j = i;
            while (j < count && !(IsZero(data + j * kSectorBytes) && !Touched(sector + j)))
                ++j;
            if (j > i && !m_image.WriteSectors(sector + i, data + i * kSectorBytes, j - i)) {
                *error = m_image.LastError();
                return false;
            }
            i = j;
            while (i < count && IsZero(data + i * kSectorBytes) && !Touched(sector + i))
                ++i;
        }
        Touch(sector, count);
        m_written += count;
        return true;
    }
    uint64_t Written() const { return m_written; }

private:
    static bool IsZero(const uint8_t* p)
    {
        static const uint8_t zeros[kSectorBytes] = {};
        return std::memcmp(p, zeros, kSectorBytes) == 0;
    }
    // Written ranges [first, end), merged; the writers go forward, so there are few of them.
    bool Touched(uint64_t sector) const
    {
        auto it = m_touched.upper_bound(sector);
        if (it == m_touched.begin())
            return false;
        --it;
        return sector < it->second;
    }
    void Touch(uint64_t first, uint64_t count)
    {
        uint64_t end = first + count;
        auto it = m_touched.upper_bound(first);
        if (it != m_touched.begin() && std::prev(it)->second >= first) {
            --it;
            first = it->first;
            end = std::max(end, it->second);
            it = m_touched.erase(it);
        }
        while (it != m_touched.end() && it->first <= end) {
            end = std::max(end, it->second);
            it = m_touched.erase(it);
        }
        m_touched.emplace(first, end);
    }

    SparseImage m_image;
    uint64_t m_written = 0;
    std::map<uint64_t, uint64_t> m_touched;
};

// ---------------------------------------------------------------------------------------------
// Shared state of one card write

struct AreaBounds {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t baseLap = 0;
};

struct Context {
    ImageFile* image = nullptr;
    CardPictureSource* pictures = nullptr;
    const CardDescription* desc = nullptr;
    int deviceCode = -1;
    uint8_t storageMode = 2;
    std::string error;
};

bool Fail(Context& ctx, const std::string& why)
{
    if (ctx.error.empty())
        ctx.error = why;
    return false;
}

// Highest sector written in each lap of a ring; a piece written in lap l is overwritten where a
// later lap reached: later laps all start at the area's first sector.
using LapEnds = std::map<uint32_t, uint32_t>;

void NoteWritten(LapEnds& ends, uint32_t lap, uint32_t lastSector)
{
    auto it = ends.find(lap);
    if (it == ends.end() || it->second < lastSector)
        ends[lap] = lastSector;
}

// The highest sector that any lap after `lap` wrote, or -1.
int64_t OverwrittenUpTo(const LapEnds& ends, uint32_t lap)
{
    int64_t m = -1;
    for (auto it = ends.upper_bound(lap); it != ends.end(); ++it)
        m = std::max<int64_t>(m, it->second);
    return m;
}

Survival SurvivalOf(const LapEnds& ends, uint32_t lap, uint32_t first, uint32_t last)
{
    const int64_t m = OverwrittenUpTo(ends, lap);
    if (m < static_cast<int64_t>(first))
        return Survival::Intact;
    if (m >= static_cast<int64_t>(last))
        return Survival::Overwritten;
    return Survival::Partial;
}

bool Contains(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Telemetry of one moment: position moved along the heading, sensors as given.
void ApplyTelemetry(const TelemetrySpec& t, double seconds, double* lat, double* lon)
{
    const double metres = t.speedCmPerS * 0.01 * seconds;
    const double h = t.headingDeg * kPi / 180.0;
    *lat = t.latitude + metres * std::cos(h) / 111320.0;
    *lon = t.longitude + metres * std::sin(h) / (111320.0 * std::cos(t.latitude * kPi / 180.0));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Picture sources

StubPictureSource::StubPictureSource(uint8_t storageMode, uint32_t bytesPerPicture, int gop, uint32_t patternBytes)
    : m_mode(storageMode == 1 ? 1 : 2), m_bytes(std::max<uint32_t>(bytesPerPicture, 16)), m_gop(std::max(gop, 1)),
      m_patternBytes(std::max<uint32_t>(patternBytes, 8))
{
}

bool StubPictureSource::Get(int camera, uint32_t gopCounter, int posInGop, CardPicture* out)
{
    out->bytes.assign(m_bytes, 0);
    uint8_t* p = out->bytes.data();
    size_t head = 0;
    if (m_mode == 1) {
        p[0] = 0xFF;
        p[1] = 0xD8;
        head = 2;
        p[m_bytes - 2] = 0xFF;
        p[m_bytes - 1] = 0xD9;
        out->pictureType = 1;
    } else {
        p[3] = 0x01;
        p[4] = posInGop == 0 ? 0x65 : 0x41;
        head = 5;
        out->pictureType = posInGop == 0 ? 2 : 3;
    }
    const size_t end = std::min<size_t>(m_mode == 1 ? m_bytes - 2 : m_bytes, m_patternBytes);
    const uint32_t seed = gopCounter * 131u + static_cast<uint32_t>(posInGop) * 17u + static_cast<uint32_t>(camera) * 7u;
    for (size_t i = head; i < end; ++i)
        p[i] = static_cast<uint8_t>(1 + (i * 29u + seed) % 0x7Eu); // 1..0x7E: never 0xFF
    out->pictureId = -1;
    return true;
}

EncodedPictureSource::EncodedPictureSource(const Settings& settings) : m_settings(settings)
{
    m_settings.gop = std::max(m_settings.gop, 1);
    m_settings.distinctGops = std::max(m_settings.distinctGops, 1);
}

bool EncodedPictureSource::EncodeCamera(int camera)
{
    EncoderSettings es;
    es.codec = m_settings.h264 ? VideoCodec::H264 : VideoCodec::Jpeg;
    const bool second = camera == 1 && m_settings.secondWidth > 0 && m_settings.secondHeight > 0;
    es.width = second ? m_settings.secondWidth : m_settings.width;
    es.height = second ? m_settings.secondHeight : m_settings.height;
    es.fps = std::clamp(m_settings.fps, 1, 240);
    es.gop = m_settings.h264 ? m_settings.gop : 1;
    es.quality = m_settings.quality;
    const int perGop = m_settings.h264 ? m_settings.gop : 1;
    const int count = m_settings.distinctGops * (m_settings.h264 ? perGop : m_settings.gop);
    const int firstFrame = camera * 10000;
    std::vector<EncodedFrame> frames;
    std::string why;
    if (!EncodeTestFrames(es, firstFrame, count, &frames, &why)) {
        m_error = "encoding test pictures failed: " + why;
        return false;
    }
    std::vector<CardPicture>& pics = m_pictures[camera];
    pics.clear();
    for (int i = 0; i < count; ++i) {
        CardPicture pic;
        pic.bytes = std::move(frames[static_cast<size_t>(i)].data);
        const bool key = frames[static_cast<size_t>(i)].key;
        if (m_settings.h264 && (i % perGop == 0) != key) {
            m_error = "the encoder's key pictures do not follow the GOP";
            return false;
        }
        pic.pictureType = m_settings.h264 ? (key ? 2 : 3) : 1;
        pic.pictureId = firstFrame + i;
        pics.push_back(std::move(pic));
    }
    return true;
}

bool EncodedPictureSource::PictureSize(int camera, int* width, int* height) const
{
    if (camera < 0 || camera > 1)
        return false;
    const bool second = camera == 1 && m_settings.secondWidth > 0 && m_settings.secondHeight > 0;
    *width = second ? m_settings.secondWidth : m_settings.width;
    *height = second ? m_settings.secondHeight : m_settings.height;
    return true;
}

bool ResolutionCodeOf(int width, int height, uint8_t* code, std::string* error)
{
    struct Named {
        uint8_t code;
        int width, height;
    };
    // Codes 4 and 14 read as 640 x 480 too, like every code the readers do not know; recorders
    // write 0 for it.
    static constexpr Named kCodes[] = {
        {0, 640, 480},    {1, 320, 120},    {2, 320, 240},    {3, 640, 240},    {5, 720, 240},
        {6, 720, 480},    {7, 1280, 720},   {8, 1280, 960},   {9, 1440, 1080},  {10, 1920, 1080},
        {11, 2560, 1080}, {12, 1536, 1080}, {13, 640, 360},   {15, 2560, 1440}, {16, 2048, 1440},
        {17, 640, 450},   {18, 1024, 720},  {19, 1280, 640},  {20, 2048, 1024}, {21, 2560, 1280},
        {22, 1792, 756},  {23, 1920, 1440}, {24, 1024, 576},  {25, 960, 720},   {26, 1824, 1368},
    };
    for (const Named& n : kCodes)
        if (n.width == width && n.height == height) {
            *code = n.code;
            return true;
        }
    if (error != nullptr)
        *error = "no resolution code names pictures of " + std::to_string(width) + " x " + std::to_string(height);
    return false;
}

bool EncodedPictureSource::Get(int camera, uint32_t gopCounter, int posInGop, CardPicture* out)
{
    if (camera < 0 || camera > 1) {
        m_error = "camera out of range";
        return false;
    }
    if (m_pictures[camera].empty() && !EncodeCamera(camera))
        return false;
    const uint32_t perGop = static_cast<uint32_t>(Gop());
    if (posInGop < 0 || static_cast<uint32_t>(posInGop) >= perGop) {
        m_error = "picture position outside the GOP";
        return false;
    }
    // JPEG: every picture is its own GOP; cycle through all coded ones.
    const uint32_t groups = static_cast<uint32_t>(m_pictures[camera].size()) / perGop;
    const uint32_t index = (gopCounter % groups) * perGop + static_cast<uint32_t>(posInGop);
    *out = m_pictures[camera][index];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Manifest helpers

bool ExpectedRecEntry::StartUnix(int64_t* out) const
{
    return LocalTimeToUnix(startTime.year, startTime.month, startTime.day, startTime.hour, startTime.minute,
                           startTime.second, out);
}

bool ExpectedLogEntry::StartUnix(int64_t* out) const
{
    return LocalTimeToUnix(startTime.year, startTime.month, startTime.day, startTime.hour, startTime.minute,
                           startTime.second, out);
}

const CardFrame* AreaManifest::FrameAtSector(uint32_t frameHeaderSector) const
{
    const CardFrame* best = nullptr;
    for (const CardFrame& f : frames)
        if (f.written && f.frameHeaderSector == frameHeaderSector && (!best || f.blockNumber > best->blockNumber))
            best = &f;
    return best;
}

std::vector<const CardFrame*> AreaManifest::FramesOf(uint32_t segment) const
{
    std::vector<const CardFrame*> out;
    if (segment >= segments.size())
        return out;
    const CardSegment& s = segments[segment];
    for (uint32_t i = 0; i < s.frameCount; ++i)
        out.push_back(&frames[s.firstFrame + i]);
    return out;
}

std::vector<const CardSegment*> AreaManifest::SegmentsOf(uint32_t recording) const
{
    std::vector<const CardSegment*> out;
    if (recording >= recordings.size())
        return out;
    const CardRecording& r = recordings[recording];
    for (uint32_t i = 0; i < r.segmentCount; ++i)
        out.push_back(&segments[r.firstSegment + i]);
    return out;
}

uint32_t AreaManifest::IntactFrameCount(uint32_t recording, int camera) const
{
    uint32_t n = 0;
    if (recording >= recordings.size())
        return 0;
    const CardRecording& r = recordings[recording];
    for (uint32_t i = 0; i < r.frameCount; ++i) {
        const CardFrame& f = frames[r.firstFrame + i];
        if (f.intact && f.camera == camera)
            ++n;
    }
    return n;
}

const CardLogRecord* LogManifest::RecordByNumber(uint32_t recordNumber) const
{
    for (const CardLogRecord& r : records)
        if (r.recordNumber == recordNumber)
            return &r;
    return nullptr;
}

int DeviceCodeOfModelIndex(uint32_t modelIndex)
{
    if (modelIndex == 0xFFFFFFFFu)
        return -2;
    for (const auto& row : kModelTable)
        if (static_cast<uint32_t>(row[1]) == modelIndex)
            return row[0];
    return -1;
}

namespace {

// =============================================================================================
// Recording areas

class RecordingAreaWriter {
public:
    RecordingAreaWriter(Context& ctx, AreaManifest* m, const AreaBounds& b)
        : m_ctx(ctx), m_m(m), m_b(b), m_lap(b.baseLap + 1), m_cursor(b.first)
    {
        m->first = b.first;
        m->last = b.last;
        m->baseLap = b.baseLap;
        m->finalLap = b.baseLap;
    }

    bool Write(const std::vector<RecordingSpec>& specs)
    {
        for (uint32_t i = 0; i < specs.size(); ++i)
            if (!WriteRecording(i, specs[i]))
                return false;
        return true;
    }

    const LapEnds& Ends() const { return m_ends; }

private:
    struct Pending {
        uint32_t frameIndex = 0;
        uint32_t sequence = 0;
        uint8_t camera = 0;
        bool dropped = false;
        bool torn = false;
        CardPicture picture;
        std::vector<uint8_t> sound;
        Position position;
        DateTime time;
    };

    // The sectors of the segment being written; kept from segment to segment, so that a card of
    // thousands of large segments does not map and fault in a fresh buffer for each of them.
    std::vector<uint8_t> m_segmentBuffer;

    bool WriteRecording(uint32_t index, const RecordingSpec& plan);
    bool WriteSegment(uint32_t recIndex, const RecordingSpec& plan, uint32_t segIndex, uint32_t firstFrame,
                      uint32_t frames, bool lastSegment);
    Position FramePosition(uint32_t recIndex, const RecordingSpec& plan, uint32_t segIndex, uint32_t frameIndex) const;
    SegmentMark MakeMark(const RecordingSpec& plan, uint32_t tag, uint32_t segSeq, uint8_t groupCount, uint8_t k,
                         const Position& pos, uint32_t eventNumber) const;

    Context& m_ctx;
    AreaManifest* m_m;
    AreaBounds m_b;
    uint32_t m_lap;
    uint32_t m_cursor;
    uint32_t m_nextBlock = 1;
    uint32_t m_nextSegmentSequence = 1;
    uint32_t m_nextEventNumber = 1;
    uint32_t m_gopCounter[2] = {0, 0};
    std::deque<std::pair<uint32_t, uint32_t>> m_chain; // (frame-header sector, lap) of the last 16 blocks
    LapEnds m_ends;
    // The resolution codes of the recording being written; camera 1's unset: it follows camera 0's
    // as the frame hook leaves it.
    uint8_t m_resolution = 0;
    std::optional<uint8_t> m_cam1Resolution;
};

Position RecordingAreaWriter::FramePosition(uint32_t recIndex, const RecordingSpec& plan, uint32_t segIndex,
                                            uint32_t frameIndex) const
{
    const CardDescription& d = *m_ctx.desc;
    const TelemetrySpec& t = plan.telemetry;
    Position p;
    const int64_t sec = FrameSecond(plan.rateUnit, plan.frameRate, frameIndex);
    DateTime time = AddSeconds(plan.start, sec);
    time.frame = plan.rateUnit == 1 && plan.frameRate ? static_cast<int>(frameIndex % plan.frameRate) : 0;
    p.pictureType = m_ctx.storageMode == 1 ? 1 : 2;
    p.frameTime = time;
    p.clockTime = time;
    p.channel = d.header.channel;
    p.camera = 0;
    p.resolution = m_resolution;
    p.rateUnit = plan.rateUnit;
    p.frameRate = plan.frameRate;
    p.status = t.gpsValid ? 1 : 0;
    p.heightMm = t.heightMm;
    if (t.gpsValid) {
        double lat = 0, lon = 0;
        ApplyTelemetry(t, FrameSecondExact(plan.rateUnit, plan.frameRate, frameIndex), &lat, &lon);
        SetPositionWgs84(p, lat, lon);
        p.speedCmPerS = t.speedCmPerS;
    }
    p.inputStatus = t.inputStatus;
    p.speedPulses = t.speedPulses;
    p.accelX = t.accelX;
    p.accelY = t.accelY;
    p.accelZ = t.accelZ;
    p.angularRate = t.angularRate;
    p.sdCardId = d.header.settings.sdCardId;
    p.deviceId = d.header.settings.deviceId;
    for (const TriggerSpec& tr : plan.triggers)
        if (frameIndex >= tr.frameIndex && frameIndex - tr.frameIndex < std::max<uint32_t>(tr.span, 1)) {
            p.triggerFlags = tr.triggerFlags;
            p.inputTriggerFlags = tr.inputTriggerFlags;
            p.triggerDetail = tr.triggerDetail & 0xFFFFFFu;
            p.triggerSubCode = tr.subCode;
            break;
        }
    if (plan.frameHook) {
        FrameContext fc;
        fc.recording = recIndex;
        fc.frameIndex = frameIndex;
        fc.segment = segIndex;
        fc.seconds = FrameSecondExact(plan.rateUnit, plan.frameRate, frameIndex);
        plan.frameHook(fc, p);
    }
    return p;
}

SegmentMark RecordingAreaWriter::MakeMark(const RecordingSpec& plan, uint32_t tag, uint32_t segSeq,
                                          uint8_t groupCount, uint8_t k, const Position& pos,
                                          uint32_t eventNumber) const
{
    const CardDescription& d = *m_ctx.desc;
    SegmentMark m;
    m.tag = tag;
    m.sequence = segSeq;
    m.recordType = plan.recordType;
    m.rateUnit = plan.rateUnit;
    m.frameRate = plan.frameRate;
    m.audioRate100Hz = static_cast<uint16_t>(plan.sound.sampleRate / 100);
    m.audioChannels = static_cast<uint8_t>(plan.sound.channels);
    m.audioBits = static_cast<uint8_t>(plan.sound.bits);
    m.settings = d.header.settings;
    m.settings.storageMode = m_ctx.storageMode;
    m.settings.cameraFlags = plan.cameraKind[k] == 3 ? 0x02 : 0x00;
    if (plan.markPulse) {
        m.settings.carPulseType = (*plan.markPulse)[0];
        m.settings.pulseSpeedFlag = (*plan.markPulse)[1];
    }
    m.groupCount = groupCount;
    m.continuation = k;
    m.timeOffset = plan.timeOffset;
    m.eventNumber = eventNumber;
    m.channel = d.header.channel;
    m.flags = plan.markFlags;
    m.position = pos;
    m.position.camera = k;
    m.areaNumber = plan.areaNumber;
    m.lap = m_lap;
    return m;
}

bool RecordingAreaWriter::WriteRecording(uint32_t index, const RecordingSpec& plan)
{
    if (plan.cameras < 1 || plan.cameras > 2)
        return Fail(m_ctx, "a recording has " + std::to_string(plan.cameras) + " cameras (1 or 2 allowed)");
    if (plan.segments == 0 || plan.framesPerSegment == 0)
        return Fail(m_ctx, "a recording without segments or frames");
    if (plan.frameRate == 0 || plan.rateUnit < 1 || plan.rateUnit > 3)
        return Fail(m_ctx, "a recording with frame rate 0 or an unknown rate unit");
    // A recorder names the size of its pictures, unless the plan gives the codes.
    std::optional<uint8_t> codes[2] = {plan.resolution, plan.camera1Resolution};
    for (int k = 0; k < plan.cameras && !plan.resolution; ++k) {
        int width = 0, height = 0;
        if (codes[k] || !m_ctx.pictures->PictureSize(k, &width, &height))
            continue;
        uint8_t code = 0;
        std::string why;
        if (!ResolutionCodeOf(width, height, &code, &why))
            return Fail(m_ctx, "camera " + std::to_string(k) + ": " + why);
        codes[k] = code;
    }
    m_resolution = codes[0].value_or(0);
    m_cam1Resolution = codes[1];

    CardRecording rec;
    rec.index = index;
    rec.start = plan.start;
    rec.cameras = plan.cameras;
    rec.recordType = plan.recordType;
    rec.areaNumber = plan.areaNumber;
    rec.timeOffset = plan.timeOffset;
    rec.eventNumber = plan.eventNumber.value_or(m_nextEventNumber);
    m_nextEventNumber = std::max(m_nextEventNumber, rec.eventNumber) + 1;
    rec.firstSegment = static_cast<uint32_t>(m_m->segments.size());
    rec.firstFrame = static_cast<uint32_t>(m_m->frames.size());
    m_m->recordings.push_back(rec);

    uint32_t frame = 0;
    for (uint32_t s = 0; s < plan.segments; ++s) {
        const bool last = s + 1 == plan.segments;
        const uint32_t n = last && plan.lastSegmentFrames ? plan.lastSegmentFrames : plan.framesPerSegment;
        if (!WriteSegment(index, plan, s, frame, n, last))
            return false;
        frame += n;
    }
    CardRecording& r = m_m->recordings.back();
    r.segmentCount = static_cast<uint32_t>(m_m->segments.size()) - r.firstSegment;
    r.frameCount = static_cast<uint32_t>(m_m->frames.size()) - r.firstFrame;
    return true;
}

bool RecordingAreaWriter::WriteSegment(uint32_t recIndex, const RecordingSpec& plan, uint32_t segIndex,
                                       uint32_t firstFrame, uint32_t frames, bool lastSegment)
{
    CardPictureSource& pics = *m_ctx.pictures;
    const uint8_t c = static_cast<uint8_t>(plan.cameras - 1);
    const bool startMarks = !Contains(plan.omitStartMarks, segIndex);
    const bool cutHere = lastSegment && plan.cutAfterBlocks.has_value();
    const bool endMarks = !Contains(plan.omitEndMarks, segIndex) && !cutHere;
    const int gop = std::max(pics.Gop(), 1);
    const uint32_t eventNumber = m_m->recordings.back().eventNumber;

    // Gather the blocks: pictures, sound and telemetry of every frame and camera.
    std::vector<Pending> blocks;
    uint64_t sectors = (startMarks ? c + 1u : 0u) + (endMarks ? c + 1u : 0u);
    for (uint32_t j = 0; j < frames; ++j) {
        const uint32_t fi = firstFrame + j;
        const Position base = FramePosition(recIndex, plan, segIndex, fi);
        const int posInGop = static_cast<int>(j % static_cast<uint32_t>(gop));
        // The frame's sound: samples [s0, s1) of the recording's tone.
        std::vector<uint8_t> sound;
        if (plan.sound.enabled && plan.rateUnit == 1 && plan.sound.sampleRate > 0) {
            const int64_t rate = plan.sound.sampleRate;
            const int64_t s0 = static_cast<int64_t>(fi) * rate / plan.frameRate;
            const int64_t s1 = static_cast<int64_t>(fi + 1) * rate / plan.frameRate;
            sound = MakeSinePcm(plan.sound.frequency, plan.sound.sampleRate, plan.sound.channels, plan.sound.bits,
                                s0, s1 - s0);
        }
        for (uint8_t k = 0; k <= c; ++k) {
            Pending b;
            b.frameIndex = fi;
            b.sequence = j;
            b.camera = k;
            b.dropped = Contains(plan.droppedFrames, fi);
            b.torn = Contains(plan.tornFrames, fi);
            b.position = base;
            b.position.camera = k;
            if (k != 0) // the hook may have set camera 0's code; camera 1 follows it unless set
                b.position.resolution = m_cam1Resolution.value_or(base.resolution);
            b.time = base.clockTime;
            if (posInGop == 0 && j > 0)
                ++m_gopCounter[k];
            if (!pics.Get(k, m_gopCounter[k], posInGop, &b.picture))
                return Fail(m_ctx, "picture source: " + pics.LastError());
            b.position.pictureType = b.picture.pictureType;
            if (k == 0 || plan.sound.everyCamera)
                b.sound = sound;
            if (!b.dropped)
                sectors += 2 + SectorsFor(b.picture.bytes.size()) + SectorsFor(b.sound.size());
            blocks.push_back(std::move(b));
        }
    }
    // Each GOP counter moves on once per segment so the next segment starts a new GOP.
    for (uint8_t k = 0; k <= c; ++k)
        ++m_gopCounter[k];

    // The ring: a segment never spans the wrap, and one sector at the area's end stays unused so
    // that the sector after a lap's last end mark still lies inside the area.
    const uint64_t usable = static_cast<uint64_t>(m_b.last) - m_b.first; // sectors first .. last - 1
    if (sectors > usable)
        return Fail(m_ctx, "a segment of " + std::to_string(sectors) + " sectors does not fit an area of " +
                               std::to_string(usable) + " usable sectors");
    if (static_cast<uint64_t>(m_cursor) + sectors > m_b.last) {
        m_cursor = m_b.first;
        ++m_lap;
    }

    const uint32_t segSeq = m_nextSegmentSequence++;
    CardSegment seg;
    seg.recording = static_cast<uint32_t>(m_m->recordings.size() - 1);
    seg.indexInRecording = segIndex;
    seg.segmentSequence = segSeq;
    seg.lap = m_lap;
    seg.groupCount = c;
    seg.recordType = plan.recordType;
    seg.eventNumber = eventNumber;
    seg.markFlags = plan.markFlags;
    seg.headerFlags = plan.headerFlags;
    seg.firstSector = m_cursor;
    seg.startMarkSector = m_cursor;
    seg.cut = cutHere;
    seg.firstFrame = static_cast<uint32_t>(m_m->frames.size());
    seg.endSequence.assign(plan.cameras, frames);

    // The segment's sectors are built in memory and written in one go.
    std::vector<uint8_t>& buf = m_segmentBuffer;
    buf.assign(static_cast<size_t>(sectors) * kSectorBytes, 0);
    uint32_t at = m_cursor; // next sector to fill
    auto slot = [&](uint32_t sector) { return buf.data() + static_cast<size_t>(sector - m_cursor) * kSectorBytes; };

    const Position& firstPos = blocks.front().position;
    // The end marks carry the first trigger frame of the segment, else its last frame.
    Position endPos = blocks.back().position;
    bool endHasTrigger = false;
    if (plan.triggerInEndMark)
        for (const Pending& b : blocks)
            if (b.camera == 0 && (b.position.triggerFlags || b.position.inputTriggerFlags || b.position.triggerDetail)) {
                endPos = b.position;
                endHasTrigger = true;
                break;
            }
    if (!endHasTrigger) {
        endPos.triggerFlags = 0;
        endPos.inputTriggerFlags = 0;
        endPos.triggerDetail = 0;
        endPos.triggerSubCode = 0;
    }
    seg.startMarkPosition = firstPos;
    seg.endMarkPosition = endPos;
    // Each mark names its own camera's picture size, as that camera's headers give it.
    uint8_t resolution[2] = {blocks.front().position.resolution, blocks.front().position.resolution};
    if (c != 0)
        resolution[1] = blocks[1].position.resolution;
    auto makeMark = [&](uint32_t tag, uint8_t k, const Position& pos) {
        SegmentMark m = MakeMark(plan, tag, segSeq, c, k, pos, eventNumber);
        m.resolution = resolution[k];
        m.position.resolution = resolution[k];
        return m;
    };

    const uint32_t segStart = m_cursor;
    if (startMarks) {
        seg.startTag = segIndex == 0 ? kTagRecStart : kTagSegStart;
        for (uint8_t k = 0; k <= c; ++k) {
            SegmentMark m = makeMark(seg.startTag, k, firstPos);
            m.segmentStartSector = segStart;
            m.segmentEndSector = 0;
            m.firstFrameTime = firstPos.clockTime;
            m.lastFrameTime = DateTime::None();
            WriteSegmentMark(slot(at++), m);
        }
    }
    const uint32_t fieldStart = startMarks ? segStart : at; // where the headers say the segment starts

    // Blocks written whole before the power loss; no block is cut without one.
    const uint32_t cutAfter = cutHere ? plan.cutAfterBlocks.value_or(0) : UINT32_MAX;
    uint32_t writtenBlocks = 0;
    bool stopped = false;
    uint32_t keySector[2] = {0, 0};
    uint32_t lastWritten = at - 1;
    DateTime lastTime = firstPos.clockTime;
    for (Pending& b : blocks) {
        CardFrame f;
        f.recording = seg.recording;
        f.segment = static_cast<uint32_t>(m_m->segments.size());
        f.frameIndex = b.frameIndex;
        f.sequence = b.sequence;
        f.camera = b.camera;
        f.pictureType = b.picture.pictureType;
        f.pictureId = b.picture.pictureId;
        f.pictureBytes = static_cast<uint32_t>(b.picture.bytes.size());
        f.soundBytes = static_cast<uint32_t>(b.sound.size());
        f.time = b.time;
        f.position = b.position;
        f.torn = b.torn;
        f.lap = m_lap;
        if (b.dropped || stopped) {
            f.written = false;
            m_m->frames.push_back(std::move(f));
            continue;
        }
        const bool partial = cutHere && writtenBlocks == cutAfter;

        SectorHeader h;
        h.tag = kTagFrameHeader;
        h.sequence = b.sequence;
        h.recordType = plan.recordType;
        h.position = b.position;
        const bool key = b.picture.pictureType != 3;
        if (key)
            keySector[b.camera] = at;
        h.keyFrameSector = key ? at : keySector[b.camera];
        h.eventNumber = eventNumber;
        h.timeOffset = plan.timeOffset;
        h.gpsTime = plan.telemetry.gpsValid ? b.time : DateTime::None();
        // The header date-time names the recording, not the frame: every block of a recording
        // carries the recording's start, which is what lets a data folder group the segments of
        // one recording whose end marks had to be built from closing headers.
        h.headerTime = plan.start;
        h.areaNumber = plan.areaNumber;
        h.cameraKind = plan.cameraKind[b.camera];
        h.carPulseType = plan.headerPulse[0];
        h.pulseSpeedFlag = plan.headerPulse[1];
        SetBlockGeometry(h, at, b.picture.bytes.size(), b.sound.size());
        if (plan.pictureSizeZero)
            h.pictureSize = 0;
        h.flags = plan.headerFlags;
        h.startMarkSector = fieldStart + b.camera;
        // Link 1 is the previous block in writing order, across segments and laps; links 2 to 5
        // reach 2, 4, 8 and 16 blocks back within the same lap, so a backward search jumps over
        // long stretches but never lands on stale blocks of an older pass.
        const size_t n = m_chain.size();
        if (n >= 1)
            h.backLinks[0] = m_chain[n - 1].first;
        for (size_t li = 1; li < 5; ++li) {
            const size_t back = size_t{1} << li;
            if (n >= back && m_chain[n - back].second == m_lap)
                h.backLinks[li] = m_chain[n - back].first;
        }
        h.blockNumber = m_nextBlock++;
        h.lap = m_lap;
        h.segmentSequence = segSeq;
        h.modelIndex = m_ctx.desc->streamModelIndex;

        std::vector<uint8_t> block = BuildFrameBlock(h, b.picture.bytes, b.sound);
        if (b.torn) {
            SectorHeader torn = h;
            torn.sequenceCopy = h.sequence ^ 0x00A5A500u;
            WriteSectorHeader(block.data(), torn);
        }
        uint32_t count = h.blockLength;
        if (partial) {
            // Power loss: the frame header and the first half of the picture made it to the card.
            const uint32_t picSectors = SectorsFor(b.picture.bytes.size());
            count = 1 + std::max<uint32_t>(1, (picSectors + 1) / 2);
            count = std::min(count, h.blockLength - 1);
        }
        std::memcpy(slot(at), block.data(), static_cast<size_t>(count) * kSectorBytes);

        f.written = true;
        f.partial = partial;
        f.frameHeaderSector = at;
        f.closingHeaderSector = h.closingHeaderSector;
        f.blockLength = h.blockLength;
        f.blockNumber = h.blockNumber;
        f.keyFrameSector = h.keyFrameSector;
        f.backLinks = h.backLinks;
        m_m->frames.push_back(std::move(f));

        m_chain.emplace_back(at, m_lap);
        if (m_chain.size() > 16)
            m_chain.pop_front();
        at += count;
        lastWritten = at - 1;
        if (!partial)
            lastTime = b.time;
        ++writtenBlocks;
        if (partial)
            stopped = true;
    }

    if (endMarks) {
        const uint32_t e = at + c; // the camera-0 end mark; camera k's end mark lies k sectors before it
        seg.endTag = lastSegment ? kTagRecEnd : kTagSegEnd;
        seg.endMarkSector = e;
        for (uint8_t k = 0; k <= c; ++k) {
            SegmentMark m = makeMark(seg.endTag, k, endPos);
            m.endSequence = frames;
            m.segmentStartSector = segStart;
            m.segmentEndSector = e;
            m.firstFrameTime = firstPos.clockTime;
            m.lastFrameTime = lastTime;
            WriteSegmentMark(slot(e - k), m);
        }
        at = e + 1;
        lastWritten = e;
    }

    const uint32_t count = at - m_cursor;
    if (count > 0 && !m_ctx.image->Write(m_cursor, buf.data(), count, &m_ctx.error))
        return false;
    if (count > 0)
        NoteWritten(m_ends, m_lap, lastWritten);
    seg.lastSector = count > 0 ? lastWritten : seg.firstSector;
    seg.frameCount = static_cast<uint32_t>(m_m->frames.size()) - seg.firstFrame;
    m_m->segments.push_back(std::move(seg));
    m_cursor = at;
    m_m->finalLap = m_lap;
    m_m->writeHead = lastWritten;
    return true;
}

// ---------------------------------------------------------------------------------------------
// What a reader should find in a recording area

bool ValidFrame(const CardFrame& f) { return f.written && !f.partial && !f.torn && f.intact; }

struct ReaderSegment {
    uint32_t seg = 0;
    uint32_t startTag = 0;          // as the reader holds it (synthesised starts are continuing starts)
    uint32_t endTag = 0;            // synthesised ends carry the recording-end tag
    bool endReal = false;
    uint8_t endRecordType = 0;
    uint8_t startRecordType = 0;
    uint32_t endEventNumber = 0;
    uint32_t endDetail = 0;
    uint32_t endSequence = 0;       // camera 0
    uint32_t firstSequence = 0;     // first camera-0 frame the start search meets
    uint32_t startSector = 0;       // the segment start the reader keeps
    const CardFrame* firstCam0 = nullptr;
    const CardFrame* lastBlock = nullptr;
};

class AreaExpectation {
public:
    AreaExpectation(AreaManifest& m, const LapEnds& ends, bool eventArea, int deviceCode)
        : m_m(m), m_ends(ends), m_event(eventArea), m_device(deviceCode)
    {
    }
    void Run();

private:
    void MarkSurvival();
    void FindRuns();
    std::vector<uint32_t> RunSegments(const ExpectedRun& run) const;
    bool MakeReaderSegment(uint32_t segIndex, ReaderSegment* out) const;
    void BuildEntries();
    void FinishEntry(ExpectedRecEntry& e, const std::vector<ReaderSegment>& segs) const;
    void EventFlags(ExpectedRecEntry& e, const std::vector<ReaderSegment>& segs) const;

    const CardFrame* LastValidBlock(const CardSegment& s) const
    {
        for (uint32_t i = s.frameCount; i-- > 0;) {
            const CardFrame& f = m_m.frames[s.firstFrame + i];
            if (ValidFrame(f))
                return &f;
        }
        return nullptr;
    }
    const CardFrame* LastWrittenBlock(const CardSegment& s) const
    {
        for (uint32_t i = s.frameCount; i-- > 0;) {
            const CardFrame& f = m_m.frames[s.firstFrame + i];
            if (f.written)
                return &f;
        }
        return nullptr;
    }

    AreaManifest& m_m;
    const LapEnds& m_ends;
    bool m_event;
    int m_device;
};

void AreaExpectation::MarkSurvival()
{
    for (CardFrame& f : m_m.frames)
        f.intact = f.written && !f.partial &&
                   SurvivalOf(m_ends, f.lap, f.frameHeaderSector, f.closingHeaderSector) == Survival::Intact;
    for (CardSegment& s : m_m.segments) {
        s.survival = SurvivalOf(m_ends, s.lap, s.firstSector, s.lastSector);
        s.startMarksIntact = s.startTag != 0 && OverwrittenUpTo(m_ends, s.lap) < static_cast<int64_t>(s.startMarkSector);
    }
    for (CardRecording& r : m_m.recordings) {
        bool any = false, all = true;
        for (uint32_t i = 0; i < r.segmentCount; ++i) {
            const Survival sv = m_m.segments[r.firstSegment + i].survival;
            any = any || sv != Survival::Overwritten;
            all = all && sv == Survival::Intact;
        }
        r.survival = all ? Survival::Intact : any ? Survival::Partial : Survival::Overwritten;
    }
}

// The ring search: the runs a reader enters for the area (see the file comment of the header).
void AreaExpectation::FindRuns()
{
    AreaManifest& m = m_m;
    m.wrapped = m.finalLap >= m.baseLap + 2;
    if (m.segments.empty())
        return;
    // The area's first sector must hold a start mark of the final lap.
    const CardSegment* head = nullptr;
    for (const CardSegment& s : m.segments)
        if (s.lap == m.finalLap) {
            head = &s;
            break;
        }
    m.listed = head && head->startTag != 0 && head->startMarkSector == m.first;
    if (!m.listed)
        return;

    // The last block of the final lap whose headers both read valid, and where its run ends: at
    // the end marks right behind it, else at its closing header.
    auto runEnd = [&](const CardFrame& x) -> uint32_t {
        const CardSegment& s = m.segments[x.segment];
        const CardFrame* lastWritten = LastWrittenBlock(s);
        if (s.endTag != 0 && lastWritten == &x)
            return s.endMarkSector;
        return x.closingHeaderSector;
    };
    const CardFrame* newest = nullptr;
    for (const CardFrame& f : m.frames)
        if (f.lap == m.finalLap && f.written && !f.partial && !f.torn && (!newest || f.blockNumber > newest->blockNumber))
            newest = &f;
    if (!newest)
        return;

    if (!m.wrapped) {
        m.runs.push_back({m.first, runEnd(*newest) + 1, m.finalLap});
        return;
    }

    // Wrapped: the first frame header of the final lap, the block before it (the previous lap's
    // last), the oldest block of the previous lap still intact.
    const uint32_t k = m.finalLap - 1;
    const CardFrame* first = nullptr;
    for (const CardFrame& f : m.frames)
        if (f.lap == m.finalLap && f.written && !f.torn && f.frameHeaderSector < m.first + 32 &&
            (!first || f.frameHeaderSector < first->frameHeaderSector))
            first = &f;
    if (!first)
        return;
    const CardFrame* before = nullptr;
    for (const CardFrame& f : m.frames)
        if (f.written && f.blockNumber < first->blockNumber && (!before || f.blockNumber > before->blockNumber))
            before = &f;
    if (!before || before->lap != k || !ValidFrame(*before))
        return;
    const CardFrame* oldest = nullptr;
    for (const CardFrame& f : m.frames)
        if (f.lap == k && ValidFrame(f) && (!oldest || f.blockNumber < oldest->blockNumber))
            oldest = &f;
    if (!oldest)
        return;
    // The final lap's data below the oldest block: its newest end mark or closing header.
    uint32_t newerEnd = 0;
    for (const CardSegment& s : m.segments)
        if (s.lap == m.finalLap) {
            if (s.endTag != 0)
                newerEnd = std::max(newerEnd, s.endMarkSector);
            for (uint32_t i = 0; i < s.frameCount; ++i) {
                const CardFrame& f = m.frames[s.firstFrame + i];
                if (f.written && !f.partial)
                    newerEnd = std::max(newerEnd, f.closingHeaderSector);
            }
        }
    // The older run starts at the oldest block, or at its segment's start marks right before it.
    const CardSegment& os = m.segments[oldest->segment];
    uint32_t olderStart = oldest->frameHeaderSector;
    const CardFrame* firstWritten = nullptr;
    for (uint32_t i = 0; i < os.frameCount && !firstWritten; ++i)
        if (m.frames[os.firstFrame + i].written)
            firstWritten = &m.frames[os.firstFrame + i];
    if (firstWritten == oldest && os.startMarksIntact)
        olderStart = os.startMarkSector;
    m.runs.push_back({olderStart, runEnd(*before) + 1, k});
    m.runs.push_back({m.first, newerEnd + 1, m.finalLap});
}

// Segments of a run, oldest first: those of the run's lap with a block or mark inside it.
std::vector<uint32_t> AreaExpectation::RunSegments(const ExpectedRun& run) const
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < m_m.segments.size(); ++i) {
        const CardSegment& s = m_m.segments[i];
        if (s.lap != run.lap || s.lastSector < run.first || s.firstSector >= run.end)
            continue;
        bool anyBlock = false;
        for (uint32_t j = 0; j < s.frameCount && !anyBlock; ++j)
            anyBlock = ValidFrame(m_m.frames[s.firstFrame + j]);
        if (anyBlock)
            out.push_back(i);
    }
    return out;
}

bool AreaExpectation::MakeReaderSegment(uint32_t segIndex, ReaderSegment* out) const
{
    const CardSegment& s = m_m.segments[segIndex];
    ReaderSegment r;
    r.seg = segIndex;
    r.lastBlock = LastValidBlock(s);
    if (!r.lastBlock)
        return false;
    for (uint32_t i = 0; i < s.frameCount && !r.firstCam0; ++i) {
        const CardFrame& f = m_m.frames[s.firstFrame + i];
        if (f.camera == 0 && ValidFrame(f))
            r.firstCam0 = &f;
    }
    r.firstSequence = r.firstCam0 ? r.firstCam0->sequence : 0;
    r.startRecordType = s.recordType;
    r.endRecordType = s.recordType;
    r.endEventNumber = s.eventNumber;
    r.startTag = s.startMarksIntact ? s.startTag : kTagSegStart;
    r.startSector = s.startMarksIntact ? s.startMarkSector : (r.firstCam0 ? r.firstCam0->frameHeaderSector
                                                                          : r.lastBlock->frameHeaderSector);
    if (s.endTag != 0) {
        r.endReal = true;
        r.endTag = s.endTag;
        r.endDetail = s.endMarkPosition.triggerDetail;
        r.endSequence = s.endSequence.empty() ? 0 : s.endSequence[0];
    } else {
        // No end mark: the reader builds one from the last closing header of camera 0 and, when
        // the start mark is there, from a copy of the start mark (its position sub-record
        // included); without a start mark the mark is read from the closing header's sector,
        // whose bytes there are zero in our headers.
        r.endTag = kTagRecEnd;
        r.endDetail = s.startMarksIntact ? s.startMarkPosition.triggerDetail : 0;
        const CardFrame* lastCam0 = nullptr;
        for (uint32_t i = s.frameCount; i-- > 0 && !lastCam0;) {
            const CardFrame& f = m_m.frames[s.firstFrame + i];
            if (f.camera == 0 && f.written && !f.partial)
                lastCam0 = &f;
        }
        r.endSequence = lastCam0 ? lastCam0->sequence + 1 : 0;
    }
    *out = r;
    return true;
}

// Grouping of segments into entries, walking every run from its newest segment back as the list
// builders do: a run whose end record belongs to another list is not walked, and a segment of
// another list's record type ends the walk of its run.
void AreaExpectation::BuildEntries()
{
    const uint8_t listArea = m_event ? 2 : 1;
    auto fits = [&](uint8_t type) { return m_event ? (type == 2 || type == 3 || type == 5) : (type == 1 || type == 4); };
    auto areaCode = [&](uint8_t type, bool alternate) -> uint8_t {
        uint8_t code = (type == 1 || type == 4) ? 1 : (type == 2 || type == 3 || type == 5) ? 2 : 0;
        return alternate && code ? static_cast<uint8_t>(code * 16) : code;
    };

    std::vector<std::vector<ReaderSegment>> entries; // newest first while building
    std::vector<ReaderSegment> cur;                  // newest first
    auto close = [&]() {
        if (!cur.empty())
            entries.push_back(cur);
        cur.clear();
    };

    for (size_t ri = m_m.runs.size(); ri-- > 0;) {
        const std::vector<uint32_t> segs = RunSegments(m_m.runs[ri]);
        if (segs.empty())
            continue;
        const CardSegment& newestSeg = m_m.segments[segs.back()];
        // The run's area code comes from its end record: the end mark's flags, or the header's.
        const bool alternate = newestSeg.endTag != 0 ? (newestSeg.markFlags & 0x02) != 0
                                                     : (newestSeg.headerFlags & 0x02) != 0;
        if (areaCode(newestSeg.recordType, alternate) != listArea)
            continue;
        for (size_t si = segs.size(); si-- > 0;) {
            ReaderSegment r;
            if (!fits(m_m.segments[segs[si]].recordType) || !MakeReaderSegment(segs[si], &r))
                break;
            if (!m_event) {
                if (!cur.empty() && r.endTag == kTagRecEnd)
                    close();
                cur.push_back(r);
                if (r.startTag == kTagRecStart)
                    close();
            } else {
                if (!cur.empty() && r.endEventNumber != cur.front().endEventNumber)
                    close();
                cur.push_back(r);
                if ((r.endRecordType == 2 || r.endRecordType == 3) && r.startTag == kTagRecStart &&
                    r.startRecordType == 2 && r.endDetail == 0)
                    close();
                if (r.endRecordType == 5 && !entries.empty())
                    cur.clear();
            }
        }
    }
    close();

    for (size_t i = entries.size(); i-- > 0;) {
        std::vector<ReaderSegment> segs(entries[i].rbegin(), entries[i].rend()); // oldest first
        ExpectedRecEntry e;
        FinishEntry(e, segs);
        m_m.expected.push_back(std::move(e));
    }
}

// Start, length and frame count of an entry as the entry checks work them out.
void AreaExpectation::FinishEntry(ExpectedRecEntry& e, const std::vector<ReaderSegment>& segs) const
{
    for (const ReaderSegment& r : segs) {
        e.segments.push_back(r.seg);
        const uint32_t rec = m_m.segments[r.seg].recording;
        if (!Contains(e.recordings, rec))
            e.recordings.push_back(rec);
    }
    const ReaderSegment& first = segs.front();
    const ReaderSegment& last = segs.back();
    const CardSegment& firstSeg = m_m.segments[first.seg];
    const CardRecording& lastRec = m_m.recordings[m_m.segments[last.seg].recording];
    const CardRecording& firstRec = m_m.recordings[firstSeg.recording];

    // The start search takes the first block of camera 0 in the oldest segment (falling back to
    // the first valid frame header it met).
    const CardFrame* h = first.firstCam0;
    for (uint32_t i = 0; i < firstSeg.frameCount && !h; ++i)
        if (ValidFrame(m_m.frames[firstSeg.firstFrame + i]))
            h = &m_m.frames[firstSeg.firstFrame + i];

    // The time offset of the newest segment's end mark applies when its area number is set and
    // the start header carries the same number.
    e.areaNumber = lastRec.areaNumber;
    int64_t offset = 0;
    if (e.areaNumber != 0 && firstRec.areaNumber == e.areaNumber) {
        e.timeOffset = lastRec.timeOffset;
        offset = lastRec.timeOffset;
    }

    // Frame counts: the oldest segment counts from its first camera-0 frame to its end sequence;
    // the others count their end sequence (a synthesised end of a one-camera segment counts from
    // its first frame header instead).
    const uint8_t c = firstSeg.groupCount;
    for (size_t i = 0; i < segs.size(); ++i) {
        const ReaderSegment& r = segs[i];
        uint32_t f = 0;
        if (i == 0)
            f = r.endSequence > r.firstSequence ? r.endSequence - r.firstSequence : 0;
        else
            f = r.endReal || c != 0 ? r.endSequence : r.endSequence - std::min(r.endSequence, r.firstSequence);
        e.segmentFrameCounts.push_back(f);
        e.frameCount += f;
    }
    e.recordedCameras = firstRec.cameras == 2 ? 3 : 1;
    e.groupCount = c == 0 && e.recordedCameras == 3 ? 1 : c;

    if (!h) {
        e.startTime = DateTime::None();
    } else {
        e.startTime = AddSeconds(h->time, offset);
    }

    if (m_event) {
        e.lengthSeconds = 0;
        EventFlags(e, segs);
        return;
    }
    // Length: the span from the first camera-0 frame to the last block, unless the count of
    // frames at the frame rate disagrees with it by more than 30 seconds or the span is not positive.
    int64_t span = 0;
    if (h && last.lastBlock)
        span = CivilSeconds(last.lastBlock->time) - CivilSeconds(h->time);
    e.lengthSeconds = span;
    const uint32_t rate = h ? h->position.frameRate : 0;
    if (rate != 0) {
        const uint8_t unit = h->position.rateUnit;
        const bool sound = h->soundBytes > 0;
        const uint32_t n = e.frameCount;
        uint32_t count = 0;
        if (unit == 1)
            count = n / rate;
        else if (unit == 2)
            count = sound ? n : static_cast<uint32_t>(n * 60u) / rate;
        else if (unit == 3)
            count = sound ? n : static_cast<uint32_t>(n * 3600u) / rate;
        const int64_t cl = count;
        if (cl > span + 30 || cl < span - 30 || span <= 0)
            e.lengthSeconds = cl;
    }
}

// Event flags and the event-kind text: the end marks of record type 3 give the event of their
// segment; a segment whose end mark carries no trigger (or that has no end mark) gives the first
// event frame among the first 32 sectors of the segment.
void AreaExpectation::EventFlags(ExpectedRecEntry& e, const std::vector<ReaderSegment>& segs) const
{
    uint16_t count = 0;
    uint32_t kinds = 0;
    uint8_t seen = 0;
    uint8_t firstInput = 0xFF;
    auto merge = [&](uint32_t b, uint8_t t, uint8_t n) {
        if (count != 0) {
            e.eventFlags |= 0x80000000u;
            e.allEventFlags |= b;
            if ((t & seen) && (seen & 0x04) && !(kinds & b))
                e.eventFlags |= 0x100000u;
        }
        kinds |= b;
        seen |= t;
        if (m_device == 22) {
            // Sub-codes above 15 name no input bit here (the shift would leave the word).
            const uint32_t w = n <= 15 ? 1u << (15 - n) : 0;
            if (firstInput == 0xFF) {
                firstInput = n;
                e.eventFlags = w;
            } else {
                e.eventFlags |= (e.eventFlags & w) ? (w << 16) : w;
            }
            e.allEventFlags |= e.eventFlags;
        } else {
            if (e.eventFlags == 0) {
                if (b == 0 && t == 0x04) {
                    b = 0x100000u;
                    e.eventFlags = 0x100000u;
                } else {
                    e.eventFlags = b;
                }
            }
            if (e.allEventFlags == 0)
                e.allEventFlags = b;
        }
        if (b != 0)
            ++count;
    };
    // Header sector -> frame, for the forward look at a segment's first sectors.
    std::map<uint32_t, const CardFrame*> headers;
    for (const CardFrame& f : m_m.frames)
        if (ValidFrame(f))
            headers[f.frameHeaderSector] = &f;
    auto runScan = [&](uint32_t from) -> bool {
        for (auto it = headers.lower_bound(from); it != headers.end() && it->first < from + 32; ++it) {
            const Position& p = it->second->position;
            if ((p.triggerFlags & 0x6D) || (p.inputTriggerFlags & 0x0F)) {
                merge(p.triggerDetail & 0xFFFFFFu, p.triggerFlags, p.triggerSubCode);
                return true;
            }
        }
        return false;
    };

    for (const ReaderSegment& r : segs) {
        const CardSegment& s = m_m.segments[r.seg];
        if (r.endReal) {
            const Position& p = s.endMarkPosition;
            const uint8_t t = p.triggerFlags, u = p.inputTriggerFlags;
            const uint32_t d = p.triggerDetail & 0xFFFFFFu;
            if ((t & 0x6D) == 0 && (u & 0x0F) == 0) {
                if (d == 0 && t == 0 && s.recordType == 3)
                    runScan(r.startSector);
            } else if (s.recordType == 3) {
                merge(d, t, p.triggerSubCode);
            }
        } else {
            runScan(r.startSector);
        }
    }

    struct Row {
        uint32_t bit;
        const char* text;
    };
    static const Row kRows[] = {
        {0x1, "衝撃"},        {0x2, "急発進/急ブレーキ"}, {0x4, "急ハンドル"},     {0x8, "急旋回"},
        {0x10, "ワンタッチ"}, {0x20, "急発進"},           {0x40, "急ブレーキ"},     {0x100, nullptr},
        {0x200, "外部トリガ2"}, {0x800, "近接近"},        {0x1000, "弱衝撃"},       {0x2000, "強衝撃"},
        {0x4000, "傾斜"},     {0x8000, "ドア開"},         {0x20000, "わき見"},      {0x40000, "居眠り"},
        {0x80000, "ACCスイッチ"}, {0x200000, "エリアA検知"}, {0x400000, "エリアB検知"}, {0x100000, "キーOFF忘れ"},
    };
    std::string text;
    bool matched = false;
    for (const Row& row : kRows)
        if (kinds & row.bit) {
            matched = true;
            if (row.text)
                text = row.text;
            else if (m_device != 22)
                text = "外部トリガ1";
            else if ((seen & 0x20) && firstInput != 0xFF)
                text = std::to_string(15 - (firstInput & 0x0F));
            break;
        }
    if (!matched) {
        if (seen & 0x04) {
            text = "ワンタッチ";
            e.eventFlags |= 0x10;
        } else {
            text = "イベント";
            e.eventFlags |= 0x800000u;
            e.allEventFlags |= 0x800000u;
        }
    }
    if (count > 1) {
        text += ", など";
        if (seen & 0x04)
            e.eventFlags |= 0x10;
    } else {
        int bits = 0;
        for (int i = 0; i < 16; ++i)
            bits += (kinds >> i) & 1;
        if (bits > 1)
            text += ", など";
    }
    e.kindText = text;
    e.kindTextCp932 = Utf8ToCp932(text);
}

void AreaExpectation::Run()
{
    MarkSurvival();
    FindRuns();
    BuildEntries();
}

// =============================================================================================
// Log area

struct HalfModel {
    uint8_t kind = 0; // 0 none or foreign, 1 log record, 2 sample block, 3 link record
    uint32_t lap = 0;
    uint32_t number = 0; // record number; for a link record its last record number
};
struct SectorModel {
    HalfModel half[2];
};

class LogAreaWriter {
public:
    LogAreaWriter(Context& ctx, LogManifest* m, const AreaBounds& b)
        : m_ctx(ctx), m_m(m), m_b(b), m_lap(b.baseLap + 1), m_cursor(b.first)
    {
        m->first = b.first;
        m->last = b.last;
        m->baseLap = b.baseLap;
        m->finalLap = b.baseLap;
    }

    bool Write(const std::vector<LogSessionSpec>& sessions)
    {
        for (uint32_t i = 0; i < sessions.size(); ++i)
            if (!WriteSession(i, sessions[i]))
                return false;
        return Flush();
    }
    const LapEnds& Ends() const { return m_ends; }
    const std::unordered_map<uint32_t, SectorModel>& Model() const { return m_model; }

private:
    bool WriteSession(uint32_t index, const LogSessionSpec& plan);
    // The sector the next write goes to, wrapping to the area's start with the next lap.
    bool Place(uint32_t* sector)
    {
        if (m_cursor > m_b.last) {
            if (!Flush())
                return false;
            m_cursor = m_b.first;
            ++m_lap;
        }
        *sector = m_cursor;
        return true;
    }
    bool Commit(const uint8_t* data, const SectorModel& model)
    {
        if (m_pending.empty())
            m_pendingStart = m_cursor;
        m_pending.insert(m_pending.end(), data, data + kSectorBytes);
        m_model[m_cursor] = model;
        NoteWritten(m_ends, m_lap, m_cursor);
        m_m->writeHead = m_cursor;
        m_m->finalLap = m_lap;
        ++m_cursor;
        return m_pending.size() < (256u << 10) || Flush();
    }
    bool Flush()
    {
        if (m_pending.empty())
            return true;
        const bool ok = m_ctx.image->Write(m_pendingStart, m_pending.data(), m_pending.size() / kSectorBytes,
                                           &m_ctx.error);
        m_pending.clear();
        return ok;
    }
    LogRecord MakeRecord(const LogSessionSpec& plan, uint32_t i, uint32_t sector, uint32_t storedSector);

    Context& m_ctx;
    LogManifest* m_m;
    AreaBounds m_b;
    uint32_t m_lap;
    uint32_t m_cursor;
    uint32_t m_nextRecord = 1;
    std::deque<std::pair<uint32_t, uint32_t>> m_chain; // (sector, lap) of the last 16 records
    LapEnds m_ends;
    std::unordered_map<uint32_t, SectorModel> m_model;
    std::vector<uint8_t> m_pending;
    uint32_t m_pendingStart = 0;
};

LogRecord LogAreaWriter::MakeRecord(const LogSessionSpec& plan, uint32_t i, uint32_t sector, uint32_t storedSector)
{
    const CardDescription& d = *m_ctx.desc;
    const TelemetrySpec& t = plan.telemetry;
    const uint32_t rps = std::max<uint32_t>(plan.recordsPerSecond, 1);
    LogRecord r;
    r.tag = i == 0 ? kTagLogRecord : kTagLogRecord2;
    r.deviceTime = AddSeconds(plan.start, i / rps);
    r.deviceTime.frame = static_cast<int>(i % rps);
    r.gpsState = t.gpsValid ? 0x03 : 0x01;
    r.gpsTime = t.gpsValid ? r.deviceTime : DateTime::None();
    r.heightMm = t.heightMm;
    if (t.gpsValid) {
        double lat = 0, lon = 0;
        ApplyTelemetry(t, static_cast<double>(i) / rps, &lat, &lon);
        SetLogRecordWgs84(r, lat, lon);
        r.speedCmPerS = t.speedCmPerS;
        r.heading = static_cast<uint32_t>(std::lround(std::fmod(t.headingDeg + 360.0, 360.0) * 100000.0));
        for (int s = 0; s < 4; ++s)
            r.satellites[static_cast<size_t>(s)] = Satellite{static_cast<uint8_t>(5 + 3 * s), static_cast<uint8_t>(30 + 10 * s),
                                                             static_cast<uint8_t>(40 - s), static_cast<int16_t>(45 + 80 * s)};
    }
    r.sdCardId = d.header.settings.sdCardId;
    r.deviceId = d.header.settings.deviceId;
    r.inputStatus = t.inputStatus;
    for (const auto& tr : plan.triggers)
        if (tr.first == i)
            r.triggerBits = tr.second & 0xFFFFFFu;
    r.speedPulses = t.speedPulses;
    r.accelX = static_cast<int16_t>(t.accelX / 10);
    r.accelY = static_cast<int16_t>(t.accelY / 10);
    r.accelZ = static_cast<int16_t>(t.accelZ / 10);
    r.angularRate = t.angularRate;
    // Link 1 is the previous record in writing order (across sessions and laps); links 2 to 5
    // reach 2, 4, 8 and 16 records back within the same lap.
    const size_t n = m_chain.size();
    if (n >= 1)
        r.backLinks[0] = m_chain[n - 1].first;
    for (size_t li = 1; li < 5; ++li) {
        const size_t back = size_t{1} << li;
        if (n >= back && m_chain[n - back].second == m_lap)
            r.backLinks[li] = m_chain[n - back].first;
    }
    r.lap = m_lap;
    r.recordNumber = m_nextRecord++;
    r.storedSector = storedSector;
    r.channel = d.header.channel;
    if (plan.recordHook)
        plan.recordHook(i, r);
    m_chain.emplace_back(sector, m_lap);
    if (m_chain.size() > 16)
        m_chain.pop_front();
    return r;
}

bool LogAreaWriter::WriteSession(uint32_t index, const LogSessionSpec& plan)
{
    if (plan.records == 0)
        return Fail(m_ctx, "a log session without records");
    const CardDescription& d = *m_ctx.desc;
    const uint32_t rps = std::max<uint32_t>(plan.recordsPerSecond, 1);
    CardLogSession session;
    session.index = index;
    session.firstRecord = static_cast<uint32_t>(m_m->records.size());
    session.layout = plan.layout;
    session.recordsPerSecond = static_cast<uint8_t>(rps);

    uint32_t storedSector = 0;
    Sector sec{};
    SectorModel model;
    uint32_t sector = 0;
    LogRecord pendingFirst;
    for (uint32_t i = 0; i < plan.records; ++i) {
        const bool pair = plan.layout == LogLayout::RecordPair;
        const uint8_t half = pair ? static_cast<uint8_t>(i % 2) : 0;
        if (half == 0 && !Place(&sector))
            return false;
        if (i == 0)
            storedSector = sector;
        LogRecord r = MakeRecord(plan, i, sector, storedSector);

        CardLogRecord info;
        info.session = index;
        info.indexInSession = i;
        info.sector = sector;
        info.half = half;
        info.lap = r.lap;
        info.recordNumber = r.recordNumber;
        info.storedSector = r.storedSector;
        info.deviceTime = r.deviceTime;
        info.record = r;
        m_m->records.push_back(std::move(info));

        if (!pair) {
            LogSample s;
            s.areaNumber = plan.areaNumber;
            s.timeOffset = plan.timeOffset;
            s.rateUnit = 0;
            s.recordRateMinusOne = static_cast<uint16_t>(rps - 1);
            s.carPulseType = d.header.settings.carPulseType;
            s.pulseSpeedFlag = d.header.settings.pulseSpeedFlag;
            s.lap = r.lap;
            s.recordNumber = r.recordNumber;
            s.channel = r.channel;
            // The sample block's date-time is the time base of the whole log: the same in every
            // sample block of a session, so that the parts of a log that a wrapped ring or a
            // file chain splits are told to be one log.
            s.deviceTime = plan.start;
            s.modelIndex = d.streamModelIndex;
            WriteLogSector(sec.data(), r, s);
            model.half[0] = {1, r.lap, r.recordNumber};
            model.half[1] = {2, s.lap, s.recordNumber};
            if (!Commit(sec.data(), model))
                return false;
        } else if (half == 0) {
            pendingFirst = r;
            if (i + 1 == plan.records) {
                WriteLogSector(sec.data(), r, std::monostate{});
                model.half[0] = {1, r.lap, r.recordNumber};
                model.half[1] = {};
                if (!Commit(sec.data(), model))
                    return false;
            }
        } else {
            WriteLogSector(sec.data(), pendingFirst, r);
            model.half[0] = {1, pendingFirst.lap, pendingFirst.recordNumber};
            model.half[1] = {1, r.lap, r.recordNumber};
            if (!Commit(sec.data(), model))
                return false;
        }
    }
    session.recordCount = plan.records;
    // The link record follows the session's last record. At the end of the area it is left out:
    // a link record at the area's first sector would hide the ring from the area search.
    if (plan.linkAtEnd && m_cursor <= m_b.last) {
        const CardLogRecord& lastRec = m_m->records.back();
        LogLink l;
        l.lap = lastRec.lap;
        l.lastRecordNumber = lastRec.recordNumber;
        WriteLogSector(sec.data(), l, std::monostate{});
        model.half[0] = {3, l.lap, l.lastRecordNumber};
        model.half[1] = {};
        session.linkSector = m_cursor;
        if (!Commit(sec.data(), model))
            return false;
    }
    m_m->sessions.push_back(session);
    return true;
}

class LogExpectation {
public:
    LogExpectation(LogManifest& m, const LapEnds& ends, const std::unordered_map<uint32_t, SectorModel>& model,
                   const std::vector<LogSessionSpec>& specs, uint64_t cardSectors)
        : m_m(m), m_ends(ends), m_model(model), m_specs(specs), m_cardSectors(cardSectors)
    {
    }
    void Run();

private:
    // False when the sector cannot be read (outside the card).
    bool Half(int64_t sector, int h, HalfModel* out) const
    {
        if (sector < 0 || static_cast<uint64_t>(sector) >= m_cardSectors)
            return false;
        auto it = m_model.find(static_cast<uint32_t>(sector));
        *out = it == m_model.end() ? HalfModel{} : it->second.half[h];
        return true;
    }
    void AddRun(uint32_t s, uint32_t e, uint32_t lap);

    LogManifest& m_m;
    const LapEnds& m_ends;
    const std::unordered_map<uint32_t, SectorModel>& m_model;
    const std::vector<LogSessionSpec>& m_specs;
    uint64_t m_cardSectors;
};

// The forward search for the end of a log run from sector e (records of lap `lap` or later).
void LogExpectation::AddRun(uint32_t s, uint32_t e, uint32_t lap)
{
    bool haveR = false;
    uint32_t r = 0, t = lap;
    int64_t x = e;
    int64_t end = -1;
    for (int examined = 0; examined < 32 && end < 0; ++examined) {
        HalfModel h0, h1;
        if (!Half(x, 0, &h0) || !Half(x, 1, &h1))
            return; // an unreadable sector: nothing added
        if (h0.kind == 1 && h0.lap >= lap) {
            if (!haveR || (h0.number > r && h0.lap == t)) {
                haveR = true;
                r = h0.number;
                t = h0.lap;
            }
        } else if (h0.kind == 2 && h0.lap >= lap) {
            if (haveR && h0.lap != t)
                end = x - 1;
        } else if (h0.kind == 3) {
            if (haveR && (h0.number != r || h0.lap != t))
                end = x - 1;
        } else if (haveR) {
            end = x - 1;
        } else if (h0.kind == 1 && h0.lap + 1 == lap) {
            end = x - 1;
        } else {
            return;
        }
        if (end >= 0)
            break;
        int64_t next = x + 1;
        if (h1.kind == 1 && h1.lap >= lap) {
            if (!haveR) {
                haveR = true;
                r = h1.number;
                t = h1.lap;
            } else if (h1.lap != t || h1.number <= r) {
                end = x;
            } else {
                r = h1.number;
            }
        } else if (h1.kind == 2 && h1.lap >= lap) {
            if (haveR && h1.lap != t)
                end = x;
        } else if (h1.kind == 3) {
            if (!haveR)
                next = x - 1;
            else if (h1.number != r || h1.lap != t)
                end = x;
        } else if (haveR) {
            end = x;
        } else {
            next = x - 1;
        }
        x = next;
    }
    if (end < 0)
        end = e;
    m_m.runs.push_back({s, static_cast<uint32_t>(end + 1), t});
}

void LogExpectation::Run()
{
    LogManifest& m = m_m;
    m.wrapped = m.finalLap >= m.baseLap + 2;
    for (CardLogRecord& r : m.records)
        r.intact = SurvivalOf(m_ends, r.lap, r.sector, r.sector) == Survival::Intact;
    for (CardLogSession& s : m.sessions) {
        uint32_t alive = 0;
        for (uint32_t i = 0; i < s.recordCount; ++i)
            alive += m.records[s.firstRecord + i].intact ? 1 : 0;
        s.survival = alive == s.recordCount ? Survival::Intact : alive ? Survival::Partial : Survival::Overwritten;
    }
    if (m.records.empty())
        return;

    // The area search: judged by the first sector's record (its second half behind a link record).
    HalfModel p;
    if (!Half(m.first, 0, &p))
        return;
    if (p.kind == 3)
        Half(m.first, 1, &p);
    const uint32_t pLap = p.kind == 1 || p.kind == 2 ? p.lap : 0; // a link record has no lap where a record has it
    if (p.kind == 0 || pLap <= m.baseLap)
        return;
    m.listed = true;
    if (pLap == m.baseLap + 1) {
        const CardLogRecord* newest = nullptr;
        for (const CardLogRecord& r : m.records)
            if (r.intact && r.lap == pLap && (!newest || r.recordNumber > newest->recordNumber))
                newest = &r;
        if (newest)
            AddRun(m.first, newest->sector, m.baseLap);
    } else {
        const CardLogRecord* oldest = nullptr;
        for (const CardLogRecord& r : m.records)
            if (r.intact && r.lap + 1 == m.finalLap && (!oldest || r.recordNumber < oldest->recordNumber))
                oldest = &r;
        if (!oldest)
            return;
        AddRun(oldest->sector, m.last, oldest->lap);
        AddRun(m.first, oldest->sector - 1, pLap);
    }

    // One entry per session that left records inside the runs: from its oldest surviving record
    // to its newest. Records per second come from the sample block beside the last record; without
    // sample blocks the reader looks for two records of one second.
    auto inRun = [&](const CardLogRecord& r) {
        for (const ExpectedRun& run : m.runs)
            if (r.sector >= run.first && r.sector < run.end && r.lap == run.lap)
                return true;
        return false;
    };
    for (const CardLogSession& s : m.sessions) {
        const CardLogRecord* first = nullptr;
        const CardLogRecord* last = nullptr;
        for (uint32_t i = 0; i < s.recordCount; ++i) {
            const CardLogRecord& r = m.records[s.firstRecord + i];
            if (!r.intact || !inRun(r))
                continue;
            if (!first || r.recordNumber < first->recordNumber)
                first = &r;
            if (!last || r.recordNumber > last->recordNumber)
                last = &r;
        }
        if (!first)
            continue;
        const LogSessionSpec& plan = m_specs[s.index];
        ExpectedLogEntry e;
        e.session = s.index;
        e.firstRecordNumber = first->recordNumber;
        e.lastRecordNumber = last->recordNumber;
        e.firstSector = first->sector;
        e.lastSector = last->sector;
        if (s.layout == LogLayout::RecordAndSample) {
            e.areaNumber = plan.areaNumber;
            e.timeOffset = plan.areaNumber ? plan.timeOffset : 0;
            e.recordsPerSecond = s.recordsPerSecond;
        } else {
            // Without sample blocks the reader compares the times of neighbouring records, starting
            // from the half after the last record. When that half is the session's link record
            // (the last sector full, the link in the sector after it, where the list building of
            // an older session starts), the comparison is not made and one record per second
            // stands.
            const bool linkAfterFullSector = s.linkSector != 0 && s.recordCount % 2 == 0;
            e.recordsPerSecond = s.recordsPerSecond >= 2 && !linkAfterFullSector ? 2 : 1;
        }
        auto timeOf = [&](const CardLogRecord& r) {
            const int64_t t = CivilSeconds(r.deviceTime);
            if (e.areaNumber == 0)
                return t;
            const int64_t shifted = t + plan.timeOffset;
            return shifted > 0 ? shifted : t;
        };
        const int64_t t1 = timeOf(*first), t2 = timeOf(*last);
        e.startTime = FromCivilSeconds(t1);
        const int64_t c = e.recordsPerSecond ? static_cast<int64_t>(e.frameCount() / e.recordsPerSecond) : 1;
        const int64_t span = t2 - t1;
        e.lengthSeconds = span <= 0 ? c : (c >= span - 30 && c <= span + 30 ? span : c);
        m.expected.push_back(e);
    }
}

// =============================================================================================
// Card layout

struct Layout {
    uint64_t cardSectors = 0;
    uint32_t fatFirst = 0;
    uint32_t fatSectors = 0;
    uint32_t partFirst = 0;
    uint32_t partLast = 0;
    std::vector<CardGroupPlacement> groups;
    AreaBounds normal, event, log;
};

bool ComputeLayout(const CardDescription& d, Layout* out, std::string* error)
{
    Layout l;
    l.cardSectors = d.cardBytes / kSectorBytes;
    if (l.cardSectors < 4096 || l.cardSectors > 0xFFFFFFFFull) {
        *error = "card size out of range (2 MiB to 2 TiB)";
        return false;
    }
    uint32_t first = d.recorderFirstSector;
    if (first == 0)
        first = l.cardSectors >= (1ull << 21) ? kRecorderPartitionFirstSector : 2048;
    if (d.fatFirstSector == 0 || d.fatFirstSector >= first || first >= l.cardSectors) {
        *error = "the partitions do not fit the card";
        return false;
    }
    const uint64_t count = d.recorderSectors ? d.recorderSectors : l.cardSectors - first;
    if (count == 0 || first + count > l.cardSectors) {
        *error = "the recorder partition does not fit the card";
        return false;
    }
    l.fatFirst = d.fatFirstSector;
    l.fatSectors = first - d.fatFirstSector;
    l.partFirst = first;
    l.partLast = static_cast<uint32_t>(first + count - 1);

    const uint8_t n = d.header.areaTableCount;
    const uint32_t groups = 1u + d.header.extraGroupCount;
    for (uint32_t g = 0; g < groups; ++g) {
        CardGroupPlacement p;
        if (!PlaceCardGroup(l.partFirst, l.partLast, n, g, &p)) {
            *error = "the management groups do not fit the recorder partition";
            return false;
        }
        l.groups.push_back(p);
    }
    const uint64_t head = static_cast<uint64_t>(l.partFirst) + groups * (n + 1u); // first free sector
    const uint64_t tail = static_cast<uint64_t>(l.partLast) - groups * (n + 1u);  // last free sector
    const uint64_t gap = d.areaGap;
    if (tail < head + 4 * gap + 3 * 64) {
        *error = "the recorder partition has no room for the areas";
        return false;
    }
    const uint64_t free = tail - head + 1 - 4 * gap;
    const CardAreaSpec* specs[3] = {&d.normal, &d.event, &d.log};
    const uint64_t weights[3] = {55, 30, 15};
    uint64_t fixed = 0, autoWeight = 0;
    for (int i = 0; i < 3; ++i) {
        fixed += specs[i]->sectors;
        if (specs[i]->sectors == 0)
            autoWeight += weights[i];
    }
    if (fixed > free) {
        *error = "the areas are larger than the recorder partition";
        return false;
    }
    uint64_t sizes[3];
    for (int i = 0; i < 3; ++i)
        sizes[i] = specs[i]->sectors ? specs[i]->sectors : (free - fixed) * weights[i] / std::max<uint64_t>(autoWeight, 1);
    AreaBounds* bounds[3] = {&l.normal, &l.event, &l.log};
    uint64_t at = head + gap;
    for (int i = 0; i < 3; ++i) {
        if (sizes[i] < 64) {
            *error = "an area is smaller than 64 sectors";
            return false;
        }
        bounds[i]->first = static_cast<uint32_t>(at);
        bounds[i]->last = static_cast<uint32_t>(at + sizes[i] - 1);
        bounds[i]->baseLap = specs[i]->baseLap;
        at += sizes[i] + gap;
    }
    *out = std::move(l);
    return true;
}

bool WriteManagement(Context& ctx, const Layout& l, const CardFormatHeader& header)
{
    Sector s{};
    WritePartitionTable(s.data(), MakeCardPartitionTable(l.fatFirst, l.partFirst, l.partLast - l.partFirst + 1));
    if (!ctx.image->Write(0, s.data(), 1, &ctx.error))
        return false;
    FatBootSector fb;
    fb.fat32 = ctx.desc->fat32;
    fb.totalSectors = l.fatSectors;
    fb.hiddenSectors = l.fatFirst;
    if (fb.fat32) {
        fb.rootEntries = 0;
        fb.fatSectors = std::max<uint32_t>(1, l.fatSectors / 1024);
    }
    s.fill(0);
    WriteFatBootSector(s.data(), fb);
    if (!ctx.image->Write(l.fatFirst, s.data(), 1, &ctx.error))
        return false;
    for (size_t g = 0; g < l.groups.size(); ++g) {
        CardGroupContent content;
        content.header = header;
        // Every group gets tables of its own content, so a reader that mixes groups sums wrongly.
        for (uint32_t i = 0; i < header.areaTableCount; ++i)
            content.tables.push_back(MakeAreaTable(static_cast<uint32_t>(g * 17 + i)));
        const CardGroupSectors gs = BuildCardGroup(content);
        const CardGroupPlacement& p = l.groups[g];
        if (!ctx.image->Write(p.header, gs.header.data(), 1, &ctx.error) ||
            !ctx.image->Write(p.copy, gs.copy.data(), 1, &ctx.error))
            return false;
        for (size_t i = 0; i < gs.tables.size(); ++i)
            if (!ctx.image->Write(p.tables[i], gs.tables[i].data(), 1, &ctx.error) ||
                !ctx.image->Write(p.mirrors[i], gs.mirrors[i].data(), 1, &ctx.error))
                return false;
    }
    return true;
}

} // namespace

bool WriteCard(const std::string& path, const CardDescription& desc, CardManifest* manifest, std::string* error)
{
    std::string scratch;
    std::string& why = error ? *error : scratch;
    why.clear();
    CardManifest local;
    CardManifest& m = manifest ? *manifest : local;
    m = CardManifest{};

    Layout l;
    if (!ComputeLayout(desc, &l, &why))
        return false;
    std::shared_ptr<CardPictureSource> pictures = desc.pictures;
    if (!pictures)
        pictures = std::make_shared<StubPictureSource>(desc.header.settings.storageMode == 1 ? 1 : 2,
                                                       desc.stubPictureBytes);

    CardFormatHeader header = desc.header;
    header.settings.storageMode = pictures->StorageMode();
    header.normalFirst = l.normal.first;
    header.normalLast = l.normal.last;
    header.eventFirst = l.event.first;
    header.eventLast = l.event.last;
    header.logFirst = l.log.first;
    header.logLast = l.log.last;
    header.normalBaseLap = l.normal.baseLap;
    header.eventBaseLap = l.event.baseLap;
    header.logBaseLap = l.log.baseLap;

    ImageFile image;
    if (!image.Create(path, desc.cardBytes, &why))
        return false;
    Context ctx;
    ctx.image = &image;
    ctx.pictures = pictures.get();
    ctx.desc = &desc;
    ctx.deviceCode = DeviceCodeOfModelIndex(header.modelIndex);
    ctx.storageMode = header.settings.storageMode;

    m.cardSectors = l.cardSectors;
    m.fatFirst = l.fatFirst;
    m.fatSectors = l.fatSectors;
    m.partitionFirst = l.partFirst;
    m.partitionLast = l.partLast;
    m.groups = l.groups;
    m.deviceCode = ctx.deviceCode;
    m.storageMode = ctx.storageMode;

    bool ok = WriteManagement(ctx, l, header);
    RecordingAreaWriter normal(ctx, &m.normal, l.normal);
    RecordingAreaWriter event(ctx, &m.event, l.event);
    LogAreaWriter log(ctx, &m.log, l.log);
    ok = ok && normal.Write(desc.normalRecordings) && event.Write(desc.eventRecordings) && log.Write(desc.logSessions);
    if (!ok) {
        why = ctx.error.empty() ? "writing the card failed" : ctx.error;
        return false;
    }
    {
        CardGroupContent content;
        content.header = header;
        for (uint32_t i = 0; i < header.areaTableCount; ++i)
            content.tables.push_back(MakeAreaTable(i));
        const CardGroupSectors gs = BuildCardGroup(content);
        m.checksum = GetU16(gs.header.data(), 18);
    }
    AreaExpectation(m.normal, normal.Ends(), false, ctx.deviceCode).Run();
    AreaExpectation(m.event, event.Ends(), true, ctx.deviceCode).Run();
    LogExpectation(m.log, log.Ends(), log.Model(), desc.logSessions, l.cardSectors).Run();
    m.sectorsWritten = image.Written();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The example card

CardDescription MakeExampleCardDescription(const ExampleCardOptions& o)
{
    CardDescription d;
    d.cardBytes = o.cardBytes;
    d.header.channel = 1;
    d.header.areaTableCount = 2;
    d.header.modelIndex = 36; // device code 52
    d.header.settings.sdCardId = "SD0123456789ABCDEF";
    d.header.settings.deviceId = "QV00000001";
    d.header.settings.storageMode = o.h264 ? 2 : 1;
    d.streamModelIndex = 36;
    if (o.encoded) {
        EncodedPictureSource::Settings s;
        s.h264 = o.h264;
        s.width = o.width;
        s.height = o.height;
        s.fps = 15;
        s.gop = 15;
        d.pictures = std::make_shared<EncodedPictureSource>(s);
    }

    auto normal = [&](int hour, int minute, uint32_t segments, uint8_t type) {
        RecordingSpec r;
        r.start = DateTime{2024, 5, 6, hour, minute, 0, 0};
        r.segments = segments;
        r.framesPerSegment = 30;
        r.frameRate = 15;
        r.cameras = o.twoCameras ? 2 : 1;
        r.recordType = type;
        return r;
    };
    d.normalRecordings.push_back(normal(9, 0, 2, 1));
    d.normalRecordings.push_back(normal(9, 5, 1, 1));
    RecordingSpec parking = normal(9, 30, 1, 4);
    parking.rateUnit = 2; // one frame every two seconds
    parking.frameRate = 30;
    parking.telemetry.speedCmPerS = 0;
    d.normalRecordings.push_back(parking);
    if (o.wrapNormal) {
        d.normal.sectors = 6000;
        for (int i = 0; i < 12; ++i)
            d.normalRecordings.push_back(normal(10, i * 2, 2, 1));
    }
    if (o.cutNewest)
        d.normalRecordings.back().cutAfterBlocks = 7;

    auto event = [&](int minute, uint32_t detail, uint8_t flags) {
        RecordingSpec r = normal(11, minute, 2, 3);
        r.framesPerSegment = 15;
        TriggerSpec t;
        t.frameIndex = 20;
        t.triggerFlags = flags;
        t.triggerDetail = detail;
        r.triggers.push_back(t);
        return r;
    };
    d.eventRecordings.push_back(event(0, 0x1, 0x01));  // impact
    d.eventRecordings.push_back(event(10, 0x4, 0x08)); // sharp steering
    d.eventRecordings.push_back(event(20, 0x0, 0x04)); // one-touch button

    LogSessionSpec a;
    a.start = DateTime{2024, 5, 6, 9, 0, 0, 0};
    a.records = 120;
    d.logSessions.push_back(a);
    LogSessionSpec b;
    b.start = DateTime{2024, 5, 6, 11, 0, 0, 0};
    b.records = 60;
    b.recordsPerSecond = 2;
    b.layout = LogLayout::RecordPair;
    d.logSessions.push_back(b);
    return d;
}

bool WriteExampleCard(const std::string& path, const ExampleCardOptions& options, CardManifest* manifest,
                      std::string* error)
{
    return WriteCard(path, MakeExampleCardDescription(options), manifest, error);
}

} // namespace mw
