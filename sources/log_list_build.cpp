// The log list builders: the log runs of the reader's table are walked from the newest record
// backwards. From a log's last record its first record is found through the stored sector that
// every record of a log carries, else through the records' back links, and only as a last resort
// by reading backwards; the log's runs in several parts of a ring or several files are merged.

#include "sources/list_build.h"

#include "records/date_time.h"
#include "records/log_rec.h"
#include "sources/record_store.h"

#include <cstring>

using namespace listbuild;

namespace {

constexpr size_t kHalf = 256;

// A half of the sector in `buffer` parsed as a log record read at `sector` (the read sector is
// set whatever the half holds).
CLogRec HalfRecord(const uint8_t* buffer, int half, uint32_t sector)
{
    CLogRec r;
    r.Parse(buffer + half * kHalf, sector, kHalf);
    r.m_readSector = sector;
    return r;
}

bool IsSampleHalf(const uint8_t* half)
{
    auto u32 = [half](size_t at) {
        return uint32_t(half[at]) | (uint32_t(half[at + 1]) << 8) | (uint32_t(half[at + 2]) << 16) |
               (uint32_t(half[at + 3]) << 24);
    };
    return u32(0) == BT_LOG_SAMPLE && u32(252) == BT_LOG_SAMPLE_END;
}

uint32_t HeadTag(const uint8_t* half)
{
    return uint32_t(half[0]) | (uint32_t(half[1]) << 8) | (uint32_t(half[2]) << 16) | (uint32_t(half[3]) << 24);
}

CTime RecordTime(const CLogRec& r)
{
    return r.m_deviceDateTime.GetTime();
}

bool FolderOrBackup(CSourceReader* reader)
{
    const uint8_t kind = reader->m_kind.load();
    return kind == SOURCE_BACKUP || kind == SOURCE_DATA_FOLDER;
}

} // namespace

namespace listbuild {

uint8_t ScanLogRunBackward(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                           uint32_t areaNumber, CLogRec& record)
{
    uint32_t x = sector;
    uint32_t best = 0;
    uint32_t misses = 0;
    bool started = false;
    for (uint32_t k = 0; k < kWindow; ++k) {
        const uint32_t s = sector - k;
        if (!ReadListSector(reader, buffer, s, lap, channel, areaNumber))
            return 0;
        for (int h = 0; h < 2 && !started; ++h) {
            const CLogRec r = HalfRecord(buffer, h, s);
            if (r.IsLogRecordFor(lap, channel)) {
                started = true;
                best = r.m_recordNumber.Get();
                x = s;
                misses = k;
            }
        }
        if (started)
            break;
    }
    if (!started)
        return 0;
    uint32_t t = lap;

    // The halves of the sector in the buffer, read at `at`: a record of the log below `best`.
    auto examine = [&](uint32_t at, CLogRec& out) {
        for (int h = 0; h < 2; ++h) {
            CLogRec r = HalfRecord(buffer, h, at);
            if (r.IsLogRecordFor(t, channel) && r.m_recordNumber.Get() < best) {
                out = r;
                return true;
            }
        }
        return false;
    };
    // The answer at the boundary of the run: the first half of the buffer, else its second half.
    auto boundaryAnswer = [&](uint32_t at) -> uint8_t {
        const CLogRec first = HalfRecord(buffer, 0, at);
        if (first.IsLogRecordFor(lap, channel)) {
            record = first;
            return 1;
        }
        const CLogRec second = HalfRecord(buffer, 1, at);
        if (second.IsLogRecordFor(t, channel)) {
            record = second;
            return 1;
        }
        return 0;
    };

    while (misses < kLongSearch) {
        if (!ReadListSector(reader, buffer, x, t, channel, areaNumber)) {
            bool known = false;
            const int64_t position = PrimaryPosition(reader, &known);
            if (!FolderOrBackup(reader) || (known && position > int64_t(SECTOR_BYTES))) {
                const ST_VSD_INF* e = reader->CurrentEntry();
                if (e == nullptr || uint64_t(x) + 1 != e->firstSector ||
                    !ReadListSector(reader, buffer, x + 1, t, channel, areaNumber))
                    return 0;
                return boundaryAnswer(x + 1);
            }
            uint32_t previous = x - 1;
            if (!reader->FollowFileChain(previous, t, reader->m_nEntry))
                return boundaryAnswer(x + 1);
            x = previous;
            if (!ReadListSector(reader, buffer, x, t, channel, areaNumber)) {
                x -= 1;
                ++misses;
                continue;
            }
        }
        CLogRec r;
        if (!examine(x, r)) {
            x -= 1;
            ++misses;
            continue;
        }
        if (r.m_storedSector.Get() == x) {
            record = r;
            return 1;
        }
        x -= 1;
        best = r.m_recordNumber.Get();
        const uint32_t link = r.m_backLink[0].Get();
        if (x < r.m_storedSector.Get() && x < link) {
            uint32_t selected = t;
            if (reader->SelectLogEntryBySector(link, r.m_lap.Get() - 1, r.m_channel.Get(), selected))
                t = selected;
        }
    }
    return 0;
}

uint8_t WalkLogRunBackLinks(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                            uint32_t areaNumber, CLogRec& record)
{
    if (!ReadListSector(reader, buffer, sector, lap, channel, areaNumber))
        return 0;
    CLogRec current = HalfRecord(buffer, 0, sector);
    bool found = current.IsLogRecordFor(lap, channel);
    for (uint32_t k = 1; k <= kWindow && !found; ++k) {
        const uint32_t s = sector - k;
        if (!ReadListSector(reader, buffer, s, lap, channel, areaNumber))
            return 0;
        for (int h = 1; h >= 0 && !found; --h) {
            current = HalfRecord(buffer, h, s);
            found = current.IsLogRecordFor(lap, channel);
        }
    }
    if (!found)
        return 0;

    const uint32_t target = current.m_storedSector.Get();
    const uint32_t t = current.m_lap.Get();
    int e = 5;
    for (uint32_t steps = 0; steps < kMaxLinkSteps; ++steps) {
        if (const uint8_t cancel = PollCancel())
            return cancel;
        uint32_t link = 0;
        for (int i = e; i >= 1 && link == 0; --i)
            link = current.m_backLink[i - 1].Get();
        if (e <= 0 || link == 0)
            break;
        const uint32_t here = current.m_readSector;
        if (link > here) {
            if (e <= 1) {
                record = current;
                return 1;
            }
            --e;
            continue;
        }
        uint32_t probe = link;
        if (!reader->HasEntryForSector(link, t)) {
            if (e > 1) {
                --e;
                continue;
            }
            if (FolderOrBackup(reader)) {
                bool known = false;
                const int64_t position = PrimaryPosition(reader, &known);
                if (!known || position <= int64_t(SECTOR_BYTES)) {
                    record = HalfRecord(buffer, 0, here);
                    return 1;
                }
            }
            probe = here;
        }
        if (!ReadListSector(reader, buffer, probe, t, channel, areaNumber))
            return 0;
        bool passed = false;
        for (int h = 0; h < 2 && !passed; ++h) {
            CLogRec r = HalfRecord(buffer, h, probe);
            if (r.IsLogRecordFor(t, channel) && r.m_storedSector.Get() == target &&
                r.m_recordNumber.Get() < current.m_recordNumber.Get()) {
                passed = true;
                if (r.IsRecordInPlace()) {
                    record = r;
                    return 1;
                }
                current = r;
            }
        }
        if (!passed)
            --e;
    }
    return ScanLogRunBackward(reader, buffer, current.m_readSector, t, channel, areaNumber, record);
}

} // namespace listbuild

uint8_t CRecordStore::BuildLogEntry(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap,
                                    uint8_t channel, uint32_t areaNumber, uint8_t storageMode, CQZLogList& log)
{
    log.Clear();
    if (reader == nullptr || buffer == nullptr)
        return 0;
    auto read = [&](uint32_t s) { return ReadListSector(reader, buffer, s, lap, channel, areaNumber); };
    const uint32_t s = sector;

    // The last record B: at s, else in the 32 sectors below it.
    if (!read(s))
        return 0;
    CLogRec last = HalfRecord(buffer, 1, s);
    int lastHalf = 1;
    uint32_t lastSector = s;
    if (!last.IsLogRecordFor(lap, channel)) {
        last = HalfRecord(buffer, 0, s);
        lastHalf = 0;
    }
    bool found = last.IsLogRecordFor(lap, channel);
    for (uint32_t k = 1; k <= kWindow && !found; ++k) {
        if (const uint8_t cancel = PollCancel())
            return cancel;
        lastSector = s - k;
        if (!read(lastSector))
            return 0;
        for (int h = 1; h >= 0 && !found; --h) {
            last = HalfRecord(buffer, h, lastSector);
            lastHalf = h;
            found = last.IsLogRecordFor(lap, channel);
        }
    }
    if (!found)
        return 0;

    // The sample block S beside B, and H, the half in which it was sought.
    uint8_t sample[kHalf];
    uint8_t h[kHalf];
    uint32_t hSector = lastSector;
    auto take = [&](const uint8_t* half, uint32_t at) {
        std::memcpy(h, half, kHalf);
        hSector = at;
    };
    if (lastSector == s && lastHalf == 1) {
        take(buffer, s);
        if (!IsSampleHalf(h)) {
            if (!read(s - 1))
                return 0;
            take(buffer + kHalf, s - 1);
            if (!IsSampleHalf(h))
                take(buffer, s - 1);
        }
    } else if (lastSector == s) {
        take(buffer + kHalf, s);
        // The record before B: in s - 1, else in s - 2 (whose place moves B's read sector on).
        if (!read(s - 1))
            return 0;
        if (!HalfRecord(buffer, 1, s - 1).IsLogRecord() && !HalfRecord(buffer, 0, s - 1).IsLogRecord()) {
            if (!read(s - 2))
                return 0;
            if (HalfRecord(buffer, 1, s - 2).IsLogRecord()) {
                last.m_readSector = s + 1;
            } else {
                const CLogRec before = HalfRecord(buffer, 0, s - 2);
                if (!before.IsLogRecord())
                    return 0;
                if (before.m_storedSector.Get() != s - 2)
                    last.m_readSector = s + 1;
            }
        }
    } else if (lastHalf == 1) {
        if (!read(lastSector + 1))
            return 0;
        take(buffer, lastSector + 1);
    } else {
        take(buffer + kHalf, lastSector);
    }
    std::memcpy(sample, h, kHalf);
    bool haveSample = IsSampleHalf(sample);

    // Records per second: two records of one second when there is no sample block.
    uint16_t recordsPerSecond = 1;
    if (!haveSample && (HalfRecord(h, 0, hSector).IsLogRecord() || HeadTag(h) == 0)) {
        const CLogRec a = HalfRecord(h, 0, hSector);
        const CTime bTime = RecordTime(last);
        if (RecordTime(a) == bTime) {
            recordsPerSecond = 2;
        } else {
            const uint32_t u = last.m_readSector - 1;
            if (u >= last.m_storedSector.Get()) {
                if (!read(u))
                    return 0;
                const CLogRec c = HalfRecord(buffer, 1, u);
                const CLogRec uFirst = HalfRecord(buffer, 0, u);
                const CTime cTime = RecordTime(c);
                if ((c.IsLogRecordFor(lap, channel) && cTime == bTime) ||
                    (a.IsLogRecordFor(lap, channel) && RecordTime(a) == cTime) ||
                    (HeadTag(h) == 0 && uFirst.IsLogRecordFor(lap, channel) && RecordTime(uFirst) == cTime))
                    recordsPerSecond = 2;
            }
        }
    }

    // The first record F: through the stored sector, else the back links.
    CLogRec first;
    bool firstFound = false;
    const uint32_t p0 = last.m_storedSector.Get();
    if (reader->HasEntryForSector(p0, lap) && int64_t(p0) * SECTOR_BYTES + reader->GetEntryOffset() >= 0) {
        if (!read(p0))
            return 0;
        first = HalfRecord(buffer, 0, p0);
        if (!first.IsLogRecordFor(lap, channel)) {
            const ST_VSD_INF* e = reader->CurrentEntry();
            if (p0 == 0 && reader->GetEntryOffset() % int64_t(SECTOR_BYTES) == 0) {
                first = HalfRecord(buffer, 1, p0);
            } else if (!FolderOrBackup(reader) || reader->m_kind.load() == SOURCE_BACKUP) {
                if (e != nullptr && ReadListSector(reader, buffer, e->firstSector, e->sequence, e->channel, e->areaNumber))
                    first = HalfRecord(buffer, 0, p0);
            } else if (e != nullptr) {
                // The file's first 512 bytes, read where they lie.
                ++ListBuildReadStats().sectorReads;
                if (reader->ReadBackupSector(buffer, 0, 0, 0)) {
                    reader->m_nLastSector = e->firstSector;
                    first = HalfRecord(buffer, 0, p0);
                }
            }
        }
        firstFound = first.IsRecordInPlace();
    }
    if (!firstFound) {
        const uint8_t r = WalkLogRunBackLinks(reader, buffer, s, lap, channel, areaNumber, first);
        if (r != 1)
            return r;
        const uint32_t at = first.m_readSector;
        if (!read(at))
            return 0;
        const uint32_t number = first.m_recordNumber.Get();
        CLogSampleRec candidate;
        candidate.Parse(buffer + kHalf, kHalf);
        haveSample = false;
        if (IsSampleHalf(buffer + kHalf) && candidate.m_recordNumber.Get() == number) {
            std::memcpy(sample, buffer + kHalf, kHalf);
            haveSample = true;
        } else {
            const CLogRec second = HalfRecord(buffer, 1, at);
            if (second.IsLogRecord() && second.m_recordNumber.Get() == number && read(at + 1)) {
                candidate.Parse(buffer, kHalf);
                if (IsSampleHalf(buffer) && candidate.m_recordNumber.Get() == number) {
                    std::memcpy(sample, buffer, kHalf);
                    haveSample = true;
                }
            }
        }
        if (!haveSample)
            std::memset(sample, 0, kHalf);
    }

    log.SetRecords(first, last);
    log.m_sourceKind = reader->m_kind.load();
    log.m_paths.push_back(reader->GetEntryPath());
    log.m_firstPositions.push_back(first.m_readSector);
    log.m_lastPositions.push_back(last.m_readSector);
    log.m_laps.push_back(last.m_lap.Get());
    log.m_nBuildSector = s;
    log.SetDeviceCode(reader->GetEntryDeviceType());
    log.m_storageMode = storageMode;
    if (haveSample) {
        CLogSampleRec block;
        block.Parse(sample, kHalf);
        log.m_nAreaNumber = block.m_areaNumber.Get();
        log.m_timeOffset = block.m_timeOffset.GetSigned();
        log.m_nRecordsPerSecond =
            block.m_rateUnit.Get() == 0 ? static_cast<uint16_t>(block.m_rateMinus1.Get() + 1u) : 0;
        CTime base = block.m_deviceDateTime.GetTime();
        // A refused date stays "no time" rather than becoming the bare offset.
        if (base != 0 && log.m_nAreaNumber != 0)
            base += log.m_timeOffset;
        log.m_timeBase = base;
    } else {
        log.m_nRecordsPerSecond = recordsPerSecond;
    }
    return 1;
}

namespace {

uint8_t BuildLogs(CRecordStore& store, CSourceReader* reader, uint8_t* buffer, uint8_t kind)
{
    store.m_nLogCount = 0;
    if (reader == nullptr || buffer == nullptr)
        return 1;
    uint32_t firstSector = 0, sector = 0, firstLap = 0, lap = 0, firstArea = 0, area = 0;
    uint8_t channel = 0;
    if (!reader->OpenArea(AREA_LOG, firstSector, sector, firstLap, lap, firstArea, area, channel))
        return 1;
    const uint8_t storageMode =
        kind == SOURCE_DATA_FOLDER ? uint8_t(2) : store.m_cardHeader.m_settings.m_storageMode.Get();
    CQZLogList local;
    VisitedPositions visited;

    for (uint32_t steps = 0; steps < kMaxBuilderSteps; ++steps) {
        if (kind != SOURCE_DATA_FOLDER && sector < firstSector && lap <= firstLap)
            return 1;
        if (const uint8_t cancel = PollCancel())
            return cancel;
        if (kind != SOURCE_RAW_CARD) {
            reader->FindEarlierEntry(sector, lap, reader->m_nEntry);
            reader->m_nEntry2 = reader->m_nEntry;
            reader->OpenEntryFile(reader->m_hFile, reader->m_nEntry, reader->m_strOpenPath);
        }
        uint8_t r = 0;
        if (visited.First(sector, lap, channel, area))
            r = store.BuildLogEntry(reader, buffer, sector, lap, channel, area, storageMode, local);
        else if (visited.TooManyRepeats())
            return 1;
        if (r == 1) {
            bool merged = false;
            for (CQZLogList& log : store.m_logList) {
                if (log.m_nAreaNumber != local.m_nAreaNumber || log.m_sourceKind != local.m_sourceKind)
                    continue;
                const bool kindTest = kind == SOURCE_DATA_FOLDER
                                          ? log.m_timeBase == local.m_timeBase
                                          : !(log.m_firstRecord.IsRecordInPlace() && local.m_firstRecord.IsRecordInPlace());
                if (kindTest && log.AppendRun(local)) {
                    merged = true;
                    break;
                }
            }
            if (!merged) {
                if (store.m_logList.size() >= kMaxListEntries)
                    return 1;
                store.m_logList.push_back(local);
                ++store.m_nLogCount;
            }
            const uint32_t firstRead = local.m_firstRecord.m_readSector;
            const uint32_t firstRecordLap = local.m_firstRecord.m_lap.Get();
            local.Clear();
            // The walk goes on below the log's first record: in this run, or in the run of an
            // earlier lap that holds it. A first record anywhere else names no place to go on.
            if (firstRead != 0 && ((firstRecordLap == lap && firstRead <= sector) || firstRecordLap < lap)) {
                sector = firstRead - 1;
                lap = firstRecordLap;
                if (!reader->SeekSectorBackward(AREA_LOG, sector, lap, area, channel))
                    return 1;
                continue;
            }
        } else if (r != 0) {
            return r;
        }
        if (!reader->StepToPreviousEntry())
            return 1;
        if (!reader->GetEntryBounds(sector, lap, area, channel))
            return 1;
    }
    return 1;
}

} // namespace

uint8_t CRecordStore::BuildLogListForCard(CSourceReader* reader, uint8_t* buffer)
{
    return BuildLogs(*this, reader, buffer, SOURCE_RAW_CARD);
}

uint8_t CRecordStore::BuildLogListForBackup(CSourceReader* reader, uint8_t* buffer)
{
    return BuildLogs(*this, reader, buffer, SOURCE_BACKUP);
}

uint8_t CRecordStore::BuildLogListForFolder(CSourceReader* reader, uint8_t* buffer)
{
    return BuildLogs(*this, reader, buffer, SOURCE_DATA_FOLDER);
}
