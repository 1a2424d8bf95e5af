// CLogPlayer: the scan of the chosen logs into one timeline, and the pictures of its frames.
//
// The scan reads each run of a log in large chunks and walks the chunk's 256-byte halves from the
// last to the first: log records give a frame's values (the first record met for a frame wins),
// sample records give the rate votes and the pulse setting, and both name pictures, which are
// looked up in the recording areas of the same card and kept when their header carries the
// counter and time the record names.
//
// A picture fetch decodes from the picture a frame's header names as its reference up to the
// frame's own, then encodes the result as one JPEG file or converts it to BGR24.

#include "players/log_player.h"

#include "platform/messages.h"
#include "platform/read_failures.h"
#include "platform/thread_queue.h"
#include "players/recording_player.h"
#include "records/segment_mark_rec.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

uint32_t TagOf(const uint8_t* sector)
{
    return uint32_t(sector[0]) | (uint32_t(sector[1]) << 8) | (uint32_t(sector[2]) << 16) |
           (uint32_t(sector[3]) << 24);
}

uint32_t U32At(const uint8_t* p)
{
    return TagOf(p);
}

bool HasEntry(uint32_t size)
{
    return size != FRAME_NOT_INDEXED && size != FRAME_MISSING;
}

uint64_t SectorsOf(uint64_t bytes)
{
    return (bytes + 511) / 512;
}

bool HasAngularRateSensor(int32_t deviceCode)
{
    switch (deviceCode) {
    case 31:
    case 34:
    case 52:
    case 53:
    case 58:
    case 59:
    case 62:
    case 63:
        return true;
    default:
        return false;
    }
}

// Records the forward picture search of the scan may pass, and records and pictures of a decode
// walk (see the recording player's walk).
constexpr int kPictureSearchRecords = 256;
constexpr int kPictureSearchSteps = 60;
constexpr int kWalkRecords = 4096;
constexpr int kWalkPictures = 600;

} // namespace

struct CLogPlayer::ScanState {
    CTime earliest = 0;
    CTime latest = 0;
    uint8_t jpegFlag = 1;       // every main-camera picture so far is a stored JPEG
    bool layoutKnown = false;
    uint8_t cameraMask = 0;
    uint64_t votesA = 0;        // votes for two records a second
    uint64_t votesB = 0;        // votes for one
    uint64_t same = 0;          // per log
    uint64_t other = 0;
    uint32_t run = 0;           // records in the current run of equal times
    bool havePrevious = false;
    CTime previousTime = 0;
    uint32_t previousNumber = 0;
    uint64_t firstFrame = 0;    // o: first frame of the current log
    uint64_t logFrames = 0;
    uint64_t storedInLog = 0;
    uint64_t unit = 0;
    int lastPercent = -1;
    bool pulseCaptured = false;
    uint8_t pulseDivisor = 0;
    uint8_t pulseSwitch = 0;
};

struct CLogPlayer::WalkRules {
    bool startMarkStep;      // a start mark after the end marks is stepped over as well
    bool storedSize;         // the picture's size becomes the stored size (the BGR picture of the main camera)
};

CLogPlayer::~CLogPlayer()
{
    FreeTables();
    CloseDecoder(m_decoder);
}

void CLogPlayer::FreeTables()
{
    auto release = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    release(m_framePos);
    release(m_picSector);
    release(m_picSize);
    release(m_picEntry);
    release(m_frameRun);
    release(m_runPaths);
    release(m_runSequence);
    release(m_logFirstFrame);
    release(m_logRate);
    release(m_logRecordRange);
    release(m_runChannel);
    release(m_runArea);
    release(m_runTimeOffset);
    for (auto& t : m_accel)
        release(t);
    release(m_gpsSpeed);
    release(m_pulseCount);
    release(m_frameTime);
    release(m_angularRate);
    release(m_extraPicSector);
    release(m_extraPicSize);
    m_eventFrames.clear();
    m_eventFlags.clear();
}

// ---- Attach --------------------------------------------------------------------------------

bool CLogPlayer::AttachLogs(CSourceReader* reader, const CQZLogList* logs, uint32_t frameCount, uint16_t logCount,
                            uint8_t extraCameras, uint8_t pulseDivisor, uint8_t pulseSwitch)
{
    m_reader = reader;
    m_frameCount = frameCount;
    m_recordRate = 1;
    m_mode = (logs != nullptr && logCount > 0) ? logs[0].m_storageMode : 0;
    m_pulseDivisor = pulseDivisor;
    m_pulseSwitch = pulseSwitch;
    m_hasAngularRate = (logs != nullptr && logCount > 0 && HasAngularRateSensor(logs[0].m_nDeviceCode)) ? 1 : 0;
    m_logCount = logs != nullptr ? logCount : 0;
    FreeTables();
    m_extraCameras = 0;
    m_runCount = 0;
    m_storedWidth = 0;
    m_storedHeight = 0;
    if (frameCount == 0 || frameCount > kMaxFrameCount)
        return true;

    uint64_t runs = 0;
    for (uint16_t e = 0; e < m_logCount; ++e)
        runs += std::min({logs[e].m_paths.size(), logs[e].m_firstPositions.size(), logs[e].m_lastPositions.size(),
                          logs[e].m_laps.size()});
    const size_t n = frameCount;
    try {
        m_framePos.assign(n, kNoPosition);
        m_picSector.assign(n, NO_SECTOR);
        m_picSize.assign(n, FRAME_NOT_INDEXED);
        m_picEntry.assign(n, 0);
        m_frameRun.assign(n, 0);
        for (auto& t : m_accel)
            t.assign(n, 0);
        m_gpsSpeed.assign(n, 0);
        m_pulseCount.assign(n, 0);
        m_frameTime.assign(n, 0);
        if (m_hasAngularRate)
            m_angularRate.assign(n, 0);
        const uint8_t extra = std::min(extraCameras, kMaxExtraCameras);
        m_extraPicSector.assign(extra, std::vector<uint32_t>(n, NO_SECTOR));
        m_extraPicSize.assign(extra, std::vector<uint32_t>(n, FRAME_NOT_INDEXED));
        m_extraCameras = extra;
        m_logFirstFrame.assign(size_t(m_logCount) + 1, 0);
        m_logRate.assign(m_logCount, 1);
        m_logRecordRange.assign(size_t(m_logCount) * 2, 0);
        m_runPaths.assign(runs, std::string());
        m_runSequence.assign(runs, 0);
        m_runChannel.assign(runs, 0);
        m_runArea.assign(runs, 0);
        m_runTimeOffset.assign(runs, 0);
        m_runCount = static_cast<uint32_t>(runs);
    } catch (const std::bad_alloc&) {
        FreeTables();
        m_extraCameras = 0;
        m_runCount = 0;
    }
    return true;
}

// ---- Scan ----------------------------------------------------------------------------------

bool CLogPlayer::SelectRunFile(uint32_t run, uint32_t sector)
{
    if (m_reader == nullptr || run >= m_runCount)
        return false;
    int32_t entry = m_reader->m_nEntry;
    if (!m_reader->FindEntry(m_runPaths[run], sector, m_runSequence[run], entry))
        return false;
    m_reader->m_nEntry = entry;
    m_reader->m_nEntry2 = entry;
    return m_reader->OpenEntryFile(m_reader->m_hFile, m_reader->m_nEntry, m_reader->m_strOpenPath);
}

uint8_t CLogPlayer::ScanLogs(const CQZLogList* logs, uint16_t logCount, QObject* window)
{
    const size_t n = m_frameCount;
    if (m_reader == nullptr || logs == nullptr || logCount == 0 || n == 0 || m_framePos.size() != n)
        return 0;
    const uint16_t count = std::min(logCount, m_logCount);

    ScanState st;
    st.unit = 1000000u / n;
    st.earliest = logs[0].m_startTime;
    uint32_t k = 0;
    for (uint16_t e = 0; e < count; ++e) {
        const CQZLogList& log = logs[e];
        m_reader->m_kind.store(log.m_sourceKind);
        st.same = 0;
        st.other = 0;
        st.storedInLog = 0;
        // Frame count of the log; a count that wraps to 0 covers no frame.
        st.logFrames = log.FrameCount();
        const size_t runs = std::min({log.m_paths.size(), log.m_firstPositions.size(), log.m_lastPositions.size(),
                                      log.m_laps.size()});
        const uint32_t failures = ReadFailuresOfThisThread();
        for (size_t r = 0; r < runs && k < m_runCount; ++r, ++k) {
            const uint8_t result = ScanRun(log, e, k, r, st, window);
            if (result != 1)
                return result;
        }
        // A log whose records can no longer be read at all (its file emptied or cut away since
        // the list was read): the history the list offered cannot be shown.
        if (st.storedInLog == 0 && st.logFrames != 0 && ReadFailuresOfThisThread() != failures)
            return 0;
        m_logFirstFrame[e] = static_cast<uint32_t>(std::min<uint64_t>(st.firstFrame, n));
        st.firstFrame += st.logFrames;
        m_logRate[e] = st.same > st.other ? 2 : 1;
    }
    m_logFirstFrame[count] = static_cast<uint32_t>(std::min<uint64_t>(st.firstFrame, n));
    for (size_t e = size_t(count) + 1; e < m_logFirstFrame.size(); ++e)
        m_logFirstFrame[e] = m_logFirstFrame[count];

    if (st.latest <= st.earliest) {
        m_firstTime = m_frameTime[0];
        m_lastTime = m_frameTime[n - 1];
    } else {
        m_firstTime = st.earliest;
        m_lastTime = st.latest;
    }
    m_recordRate = st.votesB < st.votesA ? 2 : 1;
    if (m_storedWidth == 0 || m_storedHeight == 0) {
        m_storedWidth = 1920;
        m_storedHeight = 1080;
    }
    if (st.pulseCaptured && st.pulseDivisor != 0 && st.pulseDivisor != 1) {
        m_pulseDivisor = st.pulseSwitch != 0 ? st.pulseDivisor : 0;
        m_pulseSwitch = st.pulseSwitch;
    }
    if (st.jpegFlag == 1) {
        m_codedWidth = m_storedWidth;
        m_codedHeight = m_storedHeight;
        return 1;
    }
    if (!OpenDecoder(m_decoder, static_cast<int>(m_storedWidth), static_cast<int>(m_storedHeight)))
        return 0;
    m_codedWidth = m_storedWidth;
    m_codedHeight = m_storedHeight;
    return 1;
}

uint8_t CLogPlayer::ScanRun(const CQZLogList& log, uint16_t e, uint32_t k, size_t r, ScanState& st, QObject* window)
{
    if (const int c = PeekWorkerCancel())
        return static_cast<uint8_t>(c);
    m_runPaths[k] = log.m_paths[r];
    m_runSequence[k] = log.m_laps[r];
    m_runChannel[k] = log.m_lastRecord.m_channel.Get();
    m_runArea[k] = log.m_nAreaNumber;
    m_runTimeOffset[k] = log.m_timeOffset;
    m_logRecordRange[size_t(e) * 2] = log.m_firstRecord.m_recordNumber.Get();
    m_logRecordRange[size_t(e) * 2 + 1] = log.m_lastRecord.m_recordNumber.Get();

    uint32_t v = log.m_firstPositions[r];
    uint32_t w = log.m_lastPositions[r];
    if (!SelectRunFile(k, w))
        return 0;
    // The run is read within the file run that holds it: positions from the list never reach
    // past it.
    const ST_VSD_INF* entry = m_reader->CurrentEntry();
    if (entry == nullptr || entry->endSector == 0 || w < v)
        return 1;
    v = std::max(v, entry->firstSector);
    w = std::min(w, entry->endSector - 1);
    if (w < v)
        return 1;

    const uint32_t lap = m_runSequence[k];
    const uint8_t channel = m_runChannel[k];
    const uint32_t area = m_runArea[k];
    const uint64_t c = uint64_t(w) - v + 1;
    // A data-folder log file may begin with a record's second half: its records keep their grid
    // when the first 256 bytes come before the sectors.
    bool unaligned = false;
    if (c < kChunkSectors) {
        const int64_t x = int64_t(v) * 512 + m_reader->GetCurrentFileSize();
        unaligned = (x % 512) != 0 && x >= 256;
    }
    std::vector<uint8_t> buffer;
    for (uint64_t j = 0; j * kChunkSectors < c; ++j) {
        const uint64_t first = uint64_t(v) + j * kChunkSectors;
        const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, c - j * kChunkSectors));
        const size_t bytes = (size_t(sectors) + (unaligned ? 1 : 0)) * 512;
        try {
            buffer.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        bool read = false;
        if (unaligned) {
            read = m_reader->Read256BytesAt(buffer.data(), int64_t(v) * 512, lap, channel, area) &&
                   m_reader->ReadBytesAt(buffer.data() + 256, int64_t(v) * 512, sectors, lap, channel, area);
        } else {
            read = m_reader->ReadBytesAt(buffer.data(), int64_t(first) * 512, sectors, lap, channel, area);
        }
        if (!read) {
            if (m_reader->m_linkState.load() == 10)
                return 10;
            std::fill(buffer.begin(), buffer.end(), 0); // no records in what could not be read
        }
        const size_t halves = bytes / 256;
        for (size_t h = halves; h-- > 0;) {
            const uint32_t position = static_cast<uint32_t>(2 * uint64_t(v) + j * 2 * kChunkSectors + h);
            const uint8_t result = ScanHalf(buffer.data() + h * 256, position, log, e, k, st);
            if (result != 1)
                return result;
            if (e == 0 && r == 0 && j == 0 && h == 0)
                m_record.Parse(buffer.data(), position / 2);
            const int percent = static_cast<int>((st.firstFrame + st.storedInLog) * st.unit / 10000);
            if (percent != st.lastPercent && window != nullptr) {
                st.lastPercent = percent;
                PostMessageTo(window, UM_PROGRESS_POS, static_cast<uintptr_t>(percent), 0);
            }
        }
    }
    return 1;
}

uint8_t CLogPlayer::ScanHalf(const uint8_t* half, uint32_t position, const CQZLogList& log, uint16_t e, uint32_t k,
                             ScanState& st)
{
    if (const int c = PeekWorkerCancel())
        return static_cast<uint8_t>(c);
    const uint32_t firstNumber = log.m_firstRecord.m_recordNumber.Get();
    const size_t n = m_frameCount;
    // The frame of a record number, when it lies inside this log's frames.
    auto frameOf = [&](uint32_t number, uint32_t& f) {
        const uint64_t d = uint32_t(number - firstNumber);
        if (d >= st.logFrames || st.firstFrame + d >= n)
            return false;
        f = static_cast<uint32_t>(st.firstFrame + d);
        return true;
    };

    CLogRec rec;
    rec.Parse(half, position / 2);
    if (rec.IsLogRecord()) {
        uint32_t f = 0;
        if (!frameOf(rec.m_recordNumber.Get(), f) || m_framePos[f] != kNoPosition)
            return 1;
        StoreFrameValues(position, e, k, f, rec, log.m_nAreaNumber, log.m_timeOffset);
        ++st.storedInLog;
        st.earliest = std::min(st.earliest, m_frameTime[f]);
        st.latest = std::max(st.latest, m_frameTime[f]);
        // Rate votes: a run of exactly two records of one time is a vote for two a second.
        const CTime t = rec.m_recordTime;
        const uint32_t number = rec.m_recordNumber.Get();
        if (st.havePrevious && t == st.previousTime) {
            if (number < st.previousNumber) {
                ++st.run;
                ++st.same;
            }
        } else {
            if (st.havePrevious) {
                if (st.run == 2) {
                    ++st.votesA;
                    ++st.same;
                } else {
                    ++st.votesB;
                    ++st.other;
                }
            }
            st.run = 1;
        }
        st.havePrevious = true;
        st.previousTime = t;
        st.previousNumber = number;
        if (rec.m_latitude.Get() != 0 || rec.m_longitude.Get() != 0) {
            m_position[0] = rec.m_wgsLatitude;
            m_position[1] = rec.m_wgsLongitude;
            m_hasGps = 1;
        }
        if (rec.m_picture1Sector.Get() != 0)
            return LocatePicture(rec.m_picture1Number.Get(), rec.m_picture1Sector.Get(), rec.m_picture1DateTime.GetTime(),
                                 AREA_NORMAL, f, st);
        if (rec.m_picture2Sector.Get() != 0)
            return LocatePicture(rec.m_picture2Number.Get(), rec.m_picture2Sector.Get(), rec.m_picture2DateTime.GetTime(),
                                 AREA_EVENT, f, st);
        return 1;
    }
    if (U32At(half) == BT_LOG_SAMPLE && U32At(half + 252) == BT_LOG_SAMPLE_END) {
        CLogSampleRec sample;
        sample.Parse(half);
        const uint8_t rateUnit = sample.m_rateUnit.Get();
        const uint16_t rate = sample.m_rateMinus1.Get();
        if (rateUnit != 0 || rate == 0 || rate == 0xFFFF) {
            ++st.votesB;
            ++st.other;
        } else {
            st.votesA += 10;
            st.same += 10;
        }
        if (sample.m_carPulseType.Get() != 0) {
            st.pulseCaptured = true;
            st.pulseDivisor = sample.m_carPulseType.Get();
            st.pulseSwitch = sample.m_pulseSpeedFlag.Get();
        }
        uint32_t f = 0;
        if (!frameOf(sample.m_recordNumber.Get(), f))
            return 1;
        // The picture references stand where a log record has them: number, header sector, time.
        if (sample.m_link1Number.Get() != 0)
            return LocatePicture(sample.m_link1Value.Get(), sample.m_link1Number.Get(), sample.m_link1DateTime.GetTime(),
                                 AREA_NORMAL_ALT, f, st);
        if (sample.m_link2Number.Get() != 0)
            return LocatePicture(sample.m_link2Value.Get(), sample.m_link2Number.Get(), sample.m_link2DateTime.GetTime(),
                                 AREA_EVENT_ALT, f, st);
    }
    return 1;
}

void CLogPlayer::StoreFrameValues(uint32_t position, uint16_t e, uint32_t k, uint32_t f, const CLogRec& rec,
                                  uint32_t area, int64_t offset)
{
    (void)e;
    for (int axis = 0; axis < 3; ++axis)
        m_accel[axis][f] = rec.AccelMilliG(axis);
    m_gpsSpeed[f] = rec.m_speed.Get();
    m_pulseCount[f] = rec.m_pulseCount.Get();
    m_framePos[f] = position;
    m_frameRun[f] = static_cast<uint16_t>(std::min<uint32_t>(k, 0xFFFF));
    if (m_hasAngularRate)
        m_angularRate[f] = rec.m_angularRate.Get();
    m_frameTime[f] = area != 0 ? rec.GetTimePlusOffset(offset) : rec.m_recordTime;
    const uint32_t flags = rec.TriggerBits();
    if (flags != 0) {
        m_eventFlags.push_back(flags);
        m_eventFrames.push_back(f);
    }
}

uint8_t CLogPlayer::LocatePicture(uint32_t number, uint32_t sector, CTime time, uint8_t area, uint32_t f,
                                  ScanState& st)
{
    if (sector == NO_SECTOR || m_reader->CurrentTable() == nullptr)
        return 1;
    const size_t entries = m_reader->CurrentTable()->size();
    int32_t p = 0;
    while (size_t(p) < entries && m_reader->FindNextMatchingFile(sector, area, p)) {
        m_reader->m_nEntry2 = p;
        if (m_reader->OpenEntryFile(m_reader->m_hFile2, p, m_reader->m_strOpenPath2)) {
            if (const int c = PeekWorkerCancel())
                return static_cast<uint8_t>(c);
            if (!st.layoutKnown)
                st.layoutKnown = ReadSegmentMarks(p, st.cameraMask);
            const uint8_t r = StoreFramePicture(f, p, sector, number, time, st);
            if (r != 0)
                return r;
        }
        ++p;
    }
    return 1;
}

void CLogPlayer::StorePictureOf(const CSectorHeaderRec& h, uint32_t sector, uint32_t f, int32_t entry, ScanState& st)
{
    const uint8_t c = h.m_position.m_cameraNumber.Get();
    if (c > m_extraCameras)
        return;
    m_picEntry[f] = static_cast<uint16_t>(std::min<int32_t>(entry, 0xFFFF));
    if (c == 0) {
        m_picSector[f] = sector;
        if (m_storedWidth == 0 || m_storedHeight == 0)
            GetPictureSize(h.m_position.m_resolutionCode.Get(), m_storedWidth, m_storedHeight);
        if (h.m_position.m_pictureType.Get() != 1)
            st.jpegFlag = 2;
        m_picSize[f] = PictureSizeOf(h);
    } else {
        m_extraPicSector[c - 1][f] = sector;
        m_extraPicSize[c - 1][f] = PictureSizeOf(h);
    }
}

uint8_t CLogPlayer::StoreFramePicture(uint32_t f, int32_t entry, uint32_t header, uint32_t number, CTime time,
                                      ScanState& st)
{
    uint8_t buffer[512];
    if (!m_reader->ReadLogSector(buffer, header))
        return 0;
    CSectorHeaderRec h;
    h.Parse(buffer);
    if (!h.IsValid() || h.m_blockNumber.Get() != number || h.GetRecordTime() != time)
        return 0;
    const uint8_t all = static_cast<uint8_t>((1u << (m_extraCameras + 1)) - 1);
    uint8_t pending = all;
    uint8_t found = 0;
    auto store = [&](const CSectorHeaderRec& x, uint32_t sector) {
        const uint8_t c = x.m_position.m_cameraNumber.Get();
        if (c > m_extraCameras)
            return;
        StorePictureOf(x, sector, f, entry, st);
        pending = static_cast<uint8_t>(pending & ~(1u << c));
        found = static_cast<uint8_t>(found | (1u << c));
    };
    store(h, header);
    if (st.layoutKnown && found == st.cameraMask)
        return 1;

    // The other cameras' pictures of the same moment follow the block.
    uint64_t next = uint64_t(header) + std::max<uint32_t>(1, h.m_blockLength.Get());
    int counted = 0;
    for (int records = 0; pending != 0; ++records) {
        if (records >= kPictureSearchRecords || next >= NO_SECTOR)
            return 0;
        if (const int c = PeekWorkerCancel())
            return static_cast<uint8_t>(c);
        const uint32_t sector = static_cast<uint32_t>(next);
        if (!m_reader->ReadLogSector(buffer, sector))
            return 0;
        if (TagOf(buffer) == BT_SEG_END) {
            next = uint64_t(sector) + 2u * m_extraCameras + 2;
            continue;
        }
        CSectorHeaderRec x;
        x.Parse(buffer);
        if (!x.IsValid())
            break;
        const uint8_t c = x.m_position.m_cameraNumber.Get();
        if (c <= m_extraCameras && (pending & (1u << c)) != 0)
            store(x, sector);
        else if (c == 0 || found == 0x02)
            ++counted;
        if (counted >= kPictureSearchSteps)
            return 0;
        next = uint64_t(sector) + std::max<uint32_t>(1, x.m_blockLength.Get());
    }
    st.cameraMask = found;
    st.layoutKnown = true;
    return 1;
}

bool CLogPlayer::ReadSegmentMarks(int32_t entry, uint8_t& mask)
{
    const std::vector<ST_VSD_INF>* table = m_reader->CurrentTable();
    if (table == nullptr || entry < 0 || size_t(entry) >= table->size())
        return false;
    const uint32_t end = (*table)[size_t(entry)].endSector;
    if (end < 1)
        return false;
    uint8_t buffer[512];
    if (!m_reader->ReadLogSector(buffer, end - 1))
        return false;
    CSegmentMarkRec mark;
    mark.Parse(buffer);
    const uint32_t tag = mark.m_tag.Get();
    if (tag != BT_REC_END && tag != BT_SEG_END)
        return false;
    auto take = [&mask](const CSegmentMarkRec& m) {
        const uint8_t c = m.m_continuation.Get();
        if (m.m_endSequence.Get() != 0 && c < 8)
            mask = static_cast<uint8_t>(mask | (1u << c));
    };
    take(mark);
    const uint32_t further = std::min<uint32_t>(mark.m_groupCount.Get(), kMaxExtraCameras);
    for (uint32_t m = 0; m < further; ++m) {
        if (end < m + 2 || !m_reader->ReadLogSector(buffer, end - m - 2))
            break;
        CSegmentMarkRec x;
        x.Parse(buffer);
        if (x.m_tag.Get() == BT_REC_END || x.m_tag.Get() == BT_SEG_END)
            take(x);
    }
    return true;
}

// ---- Sizes ---------------------------------------------------------------------------------

bool CLogPlayer::GetPictureSize(uint32_t code, uint32_t& width, uint32_t& height) const
{
    const uint32_t c = code & 0xFF;
    if (c == 0 || c == 14 || c > 26) {
        width = m_storedWidth;
        height = m_storedHeight;
        return true;
    }
    int32_t w = 0;
    int32_t h = 0;
    GetCodedPictureSize(c, w, h);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

uint32_t CLogPlayer::FindJpegEnd(int64_t last, int64_t full)
{
    if (full < 0)
        return FRAME_MISSING;
    if (last < 0 || last >= NO_SECTOR || full >= (int64_t(FRAME_MISSING) >> 9) - 1 || m_reader == nullptr)
        return FRAME_MISSING;
    uint8_t buffer[512];
    if (!m_reader->ReadLogSector(buffer, static_cast<uint32_t>(last)))
        return 0;
    for (uint32_t p = 0; p <= 510; ++p)
        if (buffer[p] == 0xFF && buffer[p + 1] == 0xD9)
            return static_cast<uint32_t>(full * 512 + p + 2);
    return static_cast<uint32_t>(full * 512 + 511);
}

uint32_t CLogPlayer::PictureSizeOf(const CSectorHeaderRec& h)
{
    const uint32_t stored = h.m_pictureSize.Get();
    if (stored != 0)
        return stored;
    const int64_t a = static_cast<int64_t>(SectorsOf(h.m_soundSize.Get()));
    return FindJpegEnd(int64_t(h.m_closingHeaderSector.Get()) - a - 1, int64_t(h.m_blockLength.Get()) - a - 3);
}

// ---- Frame records -------------------------------------------------------------------------

bool CLogPlayer::LoadFrameRecord(uint32_t i)
{
    if (i >= m_framePos.size() || m_reader == nullptr)
        return false;
    const uint32_t position = m_framePos[i];
    if (position == kNoPosition)
        return false;
    const uint32_t s = position / 2;
    const uint32_t run = m_frameRun[i];
    if (run >= m_runCount || !SelectRunFile(run, s))
        return false;
    const uint32_t lap = m_runSequence[run];
    const uint8_t channel = m_runChannel[run];
    const uint32_t area = m_runArea[run];
    uint8_t sector[512];
    if (!m_reader->ReadSector(sector, s, lap, channel, area))
        return false;
    uint8_t sampleHalf[256];
    if (position & 1) {
        m_record.Parse(sector + 256, s);
        std::memcpy(sampleHalf, sector, 256);
        if (U32At(sampleHalf) != BT_LOG_SAMPLE || U32At(sampleHalf + 252) != BT_LOG_SAMPLE_END) {
            uint8_t nextSector[512];
            if (s + 1 == NO_SECTOR || !m_reader->ReadSector(nextSector, s + 1, lap, channel, area))
                return false;
            std::memcpy(sampleHalf, nextSector, 256);
        }
    } else {
        m_record.Parse(sector, s);
        std::memcpy(sampleHalf, sector + 256, 256);
    }
    if (U32At(sampleHalf) == BT_LOG_SAMPLE && U32At(sampleHalf + 252) == BT_LOG_SAMPLE_END) {
        CLogSampleRec sample;
        sample.Parse(sampleHalf);
        const uint32_t sampleArea = sample.m_areaNumber.Get();
        if (sampleArea != 0) {
            for (uint32_t k = 0; k < m_runCount; ++k) {
                if (m_runArea[k] == sampleArea) {
                    m_record.m_recordTime = m_record.GetTimePlusOffsetUnchecked(m_runTimeOffset[k]);
                    break;
                }
            }
        }
    }
    if (m_picSize[i] == FRAME_NOT_INDEXED && m_picSector[i] != NO_SECTOR && SelectPictureFile(m_picEntry[i])) {
        uint8_t buffer[512];
        if (m_reader->ReadLogSector(buffer, m_picSector[i])) {
            CSectorHeaderRec h;
            h.Parse(buffer);
            const uint32_t counter = h.m_blockNumber.Get();
            if (h.IsValid() &&
                (counter == m_record.m_picture1Number.Get() || counter == m_record.m_picture2Number.Get()))
                m_picSize[i] = PictureSizeOf(h);
        }
    }
    return true;
}

// ---- Pictures ------------------------------------------------------------------------------

bool CLogPlayer::HasPicture(uint32_t i, uint8_t camera) const
{
    if (i >= m_picSector.size())
        return false;
    if (camera == 0)
        return m_picSector[i] != NO_SECTOR && HasEntry(m_picSize[i]);
    if (camera > m_extraCameras)
        return false;
    return m_extraPicSector[camera - 1][i] != NO_SECTOR && HasEntry(m_extraPicSize[camera - 1][i]);
}

bool CLogPlayer::SelectPictureFile(uint16_t entry)
{
    if (m_reader == nullptr)
        return false;
    m_reader->m_nEntry2 = entry;
    m_reader->m_nFillSlot = entry;
    return m_reader->OpenEntryFile(m_reader->m_hFile2, entry, m_reader->m_strOpenPath2);
}

bool CLogPlayer::ReadStoredJpeg(uint32_t sector, uint32_t size)
{
    m_outputSize = 0;
    if (!HasEntry(size) || size > kMaxStoredPictureBytes)
        return false;
    const uint64_t n = SectorsOf(size);
    try {
        m_output.resize(static_cast<size_t>(n * 512));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!m_reader->ReadLogSectorRun(m_output.data(), (int64_t(sector) + 1) * 512, static_cast<uint32_t>(n)))
        return false;
    m_outputSize = size;
    return true;
}

bool CLogPlayer::ReadJpegMain(uint32_t i)
{
    m_outputSize = 0;
    if (!HasPicture(i, 0) || !SelectPictureFile(m_picEntry[i]))
        return false;
    uint8_t buffer[512];
    if (!m_reader->ReadLogSector(buffer, m_picSector[i]))
        return false;
    CSectorHeaderRec h;
    h.Parse(buffer);
    if (h.IsValid())
        GetPictureSize(h.m_position.m_resolutionCode.Get(), m_codedWidth, m_codedHeight);
    return ReadStoredJpeg(m_picSector[i], m_picSize[i]);
}

bool CLogPlayer::ReadJpegCamera(uint32_t i, uint8_t n)
{
    m_outputSize = 0;
    const uint8_t camera = static_cast<uint8_t>(n + 1);
    if (!HasPicture(i, camera) || !SelectPictureFile(m_picEntry[i]))
        return false;
    return ReadStoredJpeg(m_extraPicSector[n][i], m_extraPicSize[n][i]);
}

// The walk of one camera's pictures from the picture the frame's header names up to the frame's
// own; the decoded picture is then in m_decoder and its size in width x height.
bool CLogPlayer::DecodeWalk(uint32_t i, uint8_t camera, const WalkRules& rules, uint32_t& width, uint32_t& height)
{
    if (!HasPicture(i, camera) || !SelectPictureFile(m_picEntry[i]))
        return false;
    const uint32_t frameSector = camera == 0 ? m_picSector[i] : m_extraPicSector[camera - 1][i];
    uint8_t buffer[512];
    CSectorHeaderRec h;
    if (!m_reader->ReadLogSector(buffer, frameSector))
        return false;
    h.Parse(buffer);
    if (!h.IsValid())
        return false;
    const uint32_t target = h.m_blockNumber.Get();
    uint32_t p = frameSector;
    const uint32_t reference = h.m_keyFrameSector.Get();
    if (reference != 0 && h.m_position.m_pictureType.Get() != 2) {
        p = reference;
        if (!m_reader->ReadLogSector(buffer, p))
            return false;
        h.Parse(buffer);
        if (!h.IsValid())
            return false;
    }

    // The decoder is opened for the size the start picture's resolution code gives.
    GetPictureSize(h.m_position.m_resolutionCode.Get(), width, height);
    if (width == 0 || height == 0 || width > uint32_t(kMaxBgrDimension) || height > uint32_t(kMaxBgrDimension))
        return false;
    if (!m_decoder.opened || m_decoder.codedWidth != int(width) || m_decoder.codedHeight != int(height)) {
        if (!OpenDecoder(m_decoder, static_cast<int>(width), static_cast<int>(height)))
            return false;
    }
    if (rules.storedSize) {
        m_storedWidth = width;
        m_storedHeight = height;
    }
    FlushDecoder(m_decoder);
    if (m_decoder.picture != nullptr)
        av_frame_unref(m_decoder.picture);
    if (target < h.m_blockNumber.Get())
        return false;

    const uint32_t x = m_extraCameras;
    int records = 0;
    for (int pictures = 0;; ++pictures) {
        if (pictures >= kWalkPictures)
            return false;
        const uint32_t size = PictureSizeOf(h);
        if (!HasEntry(size) || size > kMaxDecodePictureBytes)
            return false;
        const uint64_t n = SectorsOf(size);
        uint8_t* data = ReservePacketBuffer(m_decoder, static_cast<size_t>(n * 512));
        if (data == nullptr || !m_reader->ReadLogSectorRun(data, (int64_t(p) + 1) * 512, static_cast<uint32_t>(n)) ||
            !DecodePacket(m_decoder, data, size))
            return false;
        if (h.m_blockNumber.Get() == target)
            return true;

        // The next picture of the camera.
        for (;;) {
            if (++records > kWalkRecords)
                return false;
            uint64_t next = uint64_t(p) + std::max<uint32_t>(1, h.m_blockLength.Get());
            if (next >= NO_SECTOR || !m_reader->ReadLogSector(buffer, static_cast<uint32_t>(next)))
                return false;
            uint32_t tag = TagOf(buffer);
            if (tag == BT_REC_END || tag == BT_SEG_END) {
                next += 2u * x + 2;
                if (next >= NO_SECTOR || !m_reader->ReadLogSector(buffer, static_cast<uint32_t>(next)))
                    return false;
                tag = TagOf(buffer);
                if (rules.startMarkStep && (tag == BT_REC_START || tag == BT_SEG_START)) {
                    next += x + 1;
                    if (next >= NO_SECTOR || !m_reader->ReadLogSector(buffer, static_cast<uint32_t>(next)))
                        return false;
                }
            }
            p = static_cast<uint32_t>(next);
            h.Parse(buffer);
            if (!h.IsValid())
                return false;
            if (h.m_position.m_cameraNumber.Get() != camera)
                continue;
            if (h.m_blockNumber.Get() > target)
                return true;
            break;
        }
    }
}

bool CLogPlayer::EncodeJpeg()
{
    // The whole decoded picture at its own size, whatever size the resolution code claims; the
    // JPEG is shown at the code's size, as a stored one is.
    const AVFrame* pic = m_decoder.picture;
    if (pic == nullptr || pic->data[0] == nullptr || pic->width < 1 || pic->height < 1 ||
        pic->width > kMaxBgrDimension || pic->height > kMaxBgrDimension ||
        (pic->format != AV_PIX_FMT_YUV420P && pic->format != AV_PIX_FMT_YUVJ420P) || !HasCleanPicture(m_decoder))
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    if (ctx != nullptr && frame != nullptr && packet != nullptr) {
        ctx->width = pic->width;
        ctx->height = pic->height;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->time_base = AVRational{1, 10};
        // A fixed quantiser at the finest step: quality qmin, lambdas from qmin to qmax. The encoder
        // reads the flag when it opens.
        ctx->flags = AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = ctx->qmin * FF_QP2LAMBDA;
        ctx->mb_lmin = ctx->qmin * FF_QP2LAMBDA;
        ctx->mb_lmax = ctx->qmax * FF_QP2LAMBDA;
        av_opt_set_int(ctx, "lmin", int64_t(ctx->qmin) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
        av_opt_set_int(ctx, "lmax", int64_t(ctx->qmax) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
        if (avcodec_open2(ctx, codec, nullptr) >= 0 && av_frame_ref(frame, pic) >= 0) {
            frame->format = AV_PIX_FMT_YUVJ420P;
            frame->pict_type = AV_PICTURE_TYPE_NONE;
            frame->pts = 1;
            frame->quality = ctx->global_quality;
            if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_receive_packet(ctx, packet) >= 0 && packet->size > 0) {
                try {
                    m_output.assign(packet->data, packet->data + packet->size);
                    m_outputSize = static_cast<uint32_t>(packet->size);
                    ok = true;
                } catch (const std::bad_alloc&) {
                }
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}

bool CLogPlayer::ToBgr(uint32_t width, uint32_t height)
{
    if (!ScaleToBgr(m_decoder, static_cast<int>(width), static_cast<int>(height)))
        return false;
    m_output.swap(m_decoder.output);
    m_outputSize = m_decoder.outputSize;
    m_decoder.outputSize = 0;
    return true;
}

bool CLogPlayer::DecodeToJpegMain(uint32_t i)
{
    m_outputSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!DecodeWalk(i, 0, WalkRules{true, false}, width, height) || !EncodeJpeg())
        return false;
    m_codedWidth = width;
    m_codedHeight = height;
    return true;
}

bool CLogPlayer::DecodeToJpegCamera(uint32_t i, uint8_t n)
{
    m_outputSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!DecodeWalk(i, static_cast<uint8_t>(n + 1), WalkRules{false, false}, width, height) ||
        !EncodeJpeg())
        return false;
    m_codedWidth = width;
    m_codedHeight = height;
    return true;
}

bool CLogPlayer::DecodeToBgrMain(uint32_t i)
{
    m_outputSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    return DecodeWalk(i, 0, WalkRules{false, true}, width, height) && ToBgr(width, height);
}

bool CLogPlayer::DecodeToBgrCamera(uint32_t i, uint8_t n)
{
    m_outputSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    return DecodeWalk(i, static_cast<uint8_t>(n + 1), WalkRules{false, false}, width, height) &&
           ToBgr(width, height);
}

// ---- Fetch dispatch ------------------------------------------------------------------------

bool CLogPlayer::FetchFrame(uint32_t i)
{
    return FetchFrameJpeg(i, 0);
}

bool CLogPlayer::FetchFrameJpeg(uint32_t i, uint8_t camera)
{
    if (!HasPicture(i, camera))
        return false;
    if (m_mode == SM_JPEG)
        return camera == 0 ? ReadJpegMain(i) : ReadJpegCamera(i, static_cast<uint8_t>(camera - 1));
    if (m_mode == SM_H264)
        return camera == 0 ? DecodeToJpegMain(i) : DecodeToJpegCamera(i, static_cast<uint8_t>(camera - 1));
    return false;
}

bool CLogPlayer::FetchFrameBgr(uint32_t i, uint8_t camera)
{
    if (!HasPicture(i, camera))
        return false;
    if (m_mode == SM_JPEG)
        return camera == 0 ? ReadJpegMain(i) : ReadJpegCamera(i, static_cast<uint8_t>(camera - 1));
    if (m_mode == SM_H264)
        return camera == 0 ? DecodeToBgrMain(i) : DecodeToBgrCamera(i, static_cast<uint8_t>(camera - 1));
    return false;
}

// ---- Close ---------------------------------------------------------------------------------

bool CLogPlayer::Close()
{
    FreeTables();
    CloseDecoder(m_decoder);
    std::vector<uint8_t>().swap(m_output);
    m_outputSize = 0;
    m_frameCount = 0;
    m_logCount = 0;
    m_extraCameras = 0;
    m_runCount = 0;
    m_hasGps = 0;
    m_position[0] = 0.0;
    m_position[1] = 0.0;
    m_pulseDivisor = 0;
    m_pulseSwitch = 0;
    m_recordRate = 1;
    m_storedWidth = m_storedHeight = 0;
    m_codedWidth = m_codedHeight = 0;
    m_firstTime = m_lastTime = 0;
    if (m_reader != nullptr)
        m_reader->ResetFileSlots();
    return true;
}
