/*
 * Searches a raw card's log area, a ring of sectors read as two record halves (at offset 0 and
 * kHalf), and enters its valid part in the reader's card table. FindCardLogArea reads the area's
 * first sector to pick the case: nothing newer than the base lap, one unwrapped lap whose newest
 * record FindLogLapBoundaryBinary finds, or a wrapped ring whose oldest intact record
 * WalkLogBackLinks finds. AddCardLogEntries then fixes each run's exact end with a short scan and
 * calls AddEntry. All reads share the caller's one sector buffer, so each read overwrites what the
 * previous one held, and the searches return Poll's nonzero result at once.
 */
#include "sources/card_log_search.h"

#include "platform/thread_queue.h"
#include "sources/listing_read_cache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kBisectionWindow = 200; // sectors examined per bisection probe
// Cap on the sectors AddCardLogEntries examines around a run's given end; when no break is met
// within them, the given end stands.
constexpr uint32_t kScanSectors = 32;
constexpr uint32_t kEndScanSectors = 2048; // search for the newest record below the area's end
// Cap on back-link reads in one descent, in addition to the strictly falling record numbers that
// already bound it.
constexpr uint32_t kMaxLinkProbes = 1u << 20;
// Marks an absent value in AddEntry and bounds area.last, so that a sector number plus one still
// fits in 32 bits.
constexpr uint32_t kNoValue = 0xFFFFFFFFu;
// Offset of a sector's second half; the tag checks below read four bytes at a half's start and
// four at offset 252.
constexpr size_t kHalf = CLogRec::kSize;

// Reads a 32-bit tag stored least significant byte first, whatever the host's byte order.
uint32_t TagAt(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A half matches only when both its leading tag and the tag at offset 252 match, so a half whose
// start matches but whose end does not is rejected.
bool HeadTail(const uint8_t* half, uint32_t head, uint32_t tail)
{
    return TagAt(half) == head && TagAt(half + 252) == tail;
}

bool IsLinkHalf(const uint8_t* half)
{
    return HeadTail(half, BT_LOG_LINK, BT_LOG_LINK_END);
}

bool IsSampleHalf(const uint8_t* half)
{
    return HeadTail(half, BT_LOG_SAMPLE, BT_LOG_SAMPLE_END);
}

// Two leading tags are accepted for a record, both closed by BT_LOG_END.
bool HasRecordTags(const uint8_t* half)
{
    return HeadTail(half, BT_LOG_RECORD, BT_LOG_END) || HeadTail(half, BT_LOG_RECORD2, BT_LOG_END);
}

uint8_t Poll()
{
    return static_cast<uint8_t>(PeekWorkerCancel());
}

// A sector number taken from the medium's links that falls outside the area yields a zeroed buffer
// and false, so no stale bytes can be parsed as a match.
bool ReadLogAreaSector(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint64_t sector)
{
    if (!area.Holds(sector)) {
        std::memset(buffer, 0, SECTOR_BYTES);
        return false;
    }
    return CardSearchReadSector(reader, buffer, uint32_t(sector));
}

} // namespace

// Picks the case from the area's first record: an empty area, another channel or a lap not above
// baseLap enters nothing and still returns 1.
uint8_t FindCardLogArea(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer, uint32_t areaFirst,
                        uint32_t areaLast, uint32_t baseLap, uint8_t channel, int32_t deviceCode)
{
    // areaLast below kNoValue keeps every run end plus one within 32 bits.
    if (reader == nullptr || buffer == nullptr || areaFirst > areaLast || areaLast >= kNoValue)
        return 0;
    const CardAreaBounds area{areaFirst, areaLast};
    if (!CardSearchReadSector(reader, buffer, areaFirst))
        return 0;
    CLogRec first;
    first.Parse(buffer, areaFirst);
    // A link half at the start means the first sector opens with the end of a session; the record
    // is then read from the second half.
    if (IsLinkHalf(buffer))
        first.Parse(buffer + kHalf, areaFirst);
    const uint64_t firstLap = first.m_lap.Get();
    if (!first.IsLogBlock() || first.m_channel.Get() != channel || firstLap <= baseLap)
        return 1; // empty, or not written since the base lap

    // Example: base lap 7 and a first record of lap 8 means the ring has not come round since lap
    // 7, giving one run from the area's first sector to the newest lap-8 record; a first lap of 9
    // or more means the ring wrapped.
    if (firstLap == uint64_t(baseLap) + 1) {
        CLogRec newest;
        const uint8_t r = FindLogLapBoundaryBinary(reader, buffer, area, areaFirst, areaLast, baseLap, channel, newest);
        if (r != 1)
            return r;
        AddCardLogEntries(driveRoot, reader, buffer, area, areaFirst, newest.m_readSector, baseLap, channel,
                          deviceCode);
        return 1;
    }

    // Wrapped: the oldest intact record splits the area into the older run from it to the area's
    // end and the newer run below it, entered with the first sector's lap. A failed descent enters
    // nothing yet still reports 1.
    CLogRec oldest;
    if (WalkLogBackLinks(reader, buffer, area, baseLap, channel, oldest) != 1)
        return 1;
    const uint32_t oldestSector = oldest.m_readSector;
    AddCardLogEntries(driveRoot, reader, buffer, area, oldestSector, areaLast, oldest.m_lap.Get(), channel, deviceCode);
    // When the oldest record sits at the area's first sector there is no newer part.
    if (oldestSector > areaFirst)
        AddCardLogEntries(driveRoot, reader, buffer, area, areaFirst, oldestSector - 1, uint32_t(firstLap), channel,
                          deviceCode);
    return 1;
}

// Bisection over [low, high): a window with a match moves low past the match, a window without one
// moves high down to mid, so each step narrows the range and the loop ends. Example low 0, high
// 1000: mid 500 scans 500..699; a match at 503 sets low 504, next mid 752. Since low only rises,
// each later match lies above the one before and newest ends as the highest match found; 0 when no
// window matched.
uint8_t FindLogLapBoundaryBinary(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t low,
                                 uint32_t high, uint32_t lap, uint8_t channel, CLogRec& newest)
{
    if (reader == nullptr || buffer == nullptr)
        return 0;
    const uint64_t wantLap = uint64_t(lap) + 1;
    CLogRec half;
    uint8_t result = 0;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        bool matched = false;
        // Inside the written part of the ring the window's first sector holds a record already;
        // the rest is examined sector by sector only when it is needed (the listing's read cache
        // reads ahead of the examination). A sector that cannot be read holds no match.
        // The window may reach beyond `high`, but never beyond the area.
        const uint64_t windowEnd = std::min<uint64_t>(uint64_t(mid) + kBisectionWindow, uint64_t(area.last) + 1);
        // Gives the listing's read cache the byte end of this window's reads while the window is
        // scanned.
        const ListingReach reach(reader, {0, 0, int64_t(windowEnd) * SECTOR_BYTES});
        for (uint32_t k = 0; k < kBisectionWindow && !matched; ++k) {
            const uint64_t x = uint64_t(mid) + k;
            if (!area.Holds(x))
                break;
            if (const uint8_t cancel = Poll())
                return cancel;
            if (!CardSearchReadSector(reader, buffer, uint32_t(x)))
                continue;
            // The second half first: it is the newer record when both halves hold one.
            bool found = false;
            for (size_t at : {kHalf, size_t(0)}) {
                if (!HasRecordTags(buffer + at))
                    continue;
                half.Parse(buffer + at, uint32_t(x));
                if (half.IsLogRecord() && half.m_lap.Get() == wantLap && half.m_channel.Get() == channel) {
                    found = true;
                    break;
                }
            }
            if (found) {
                newest = half;
                low = uint32_t(x) + 1;
                result = 1;
                matched = true;
            }
        }
        // No match anywhere in the window: the written part is taken to end at or below mid.
        if (!matched)
            high = mid;
    }
    return result;
}

// Starting from the area's first record, follows back links downward to the oldest record still
// intact. The highest index with a nonzero link is tried first; a rejected or self link drops to
// the next lower index for good, and after an accepted record the search goes on from the same
// index. Acceptance needs a strictly lower record number, so the descent ends even without
// kMaxLinkProbes.
uint8_t WalkLogBackLinks(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t lap,
                         uint8_t channel, CLogRec& oldest)
{
    if (reader == nullptr || buffer == nullptr || area.first > area.last)
        return 0;
    if (!CardSearchReadSector(reader, buffer, area.first))
        return 0;
    CLogRec current;
    current.Parse(buffer, area.first);
    uint32_t currentSector = area.first;
    uint64_t currentLap = current.m_lap.Get();

    if (IsLinkHalf(buffer) || IsSampleHalf(buffer)) {
        // The area starts with the end of a session: take the newest record below the area's end,
        // counted one lap on (it was written before the ring came round).
        bool found = false;
        // Scans up to kEndScanSectors sectors down from the area's last sector and stops at the
        // first one holding a record, second half before first.
        for (uint32_t k = 0; k < kEndScanSectors && !found; ++k) {
            // Stops before going below the area's first sector when the area is smaller than the
            // scan.
            if (area.last < area.first + uint64_t(k))
                break;
            const uint32_t x = area.last - k;
            if (const uint8_t cancel = Poll())
                return cancel;
            if (!CardSearchReadSector(reader, buffer, x))
                continue;
            CLogRec half;
            half.Parse(buffer + kHalf, x);
            if (!half.IsLogRecord())
                half.Parse(buffer, x);
            if (half.IsLogRecord()) {
                current = half;
                currentSector = x;
                found = true;
            }
        }
        if (!found)
            return 0;
        currentLap = uint64_t(current.m_lap.Get()) + 1;
    }
    // The start must be a record of this channel newer than the base lap; otherwise no descent is
    // made and 0 is returned.
    if (!current.IsLogRecord() || currentLap <= lap || current.m_channel.Get() != channel)
        return 0;

    oldest = current;
    oldest.m_readSector = currentSector;
    uint64_t oldestLap = currentLap;
    uint8_t result = 1;
    int e = 5;
    uint32_t probes = 0;
    while (e > 0) {
        if (const uint8_t cancel = Poll())
            return cancel;
        uint32_t link = 0;
        while (e > 0) {
            link = current.m_backLink[e - 1].Get();
            if (link != 0)
                break;
            --e; // a missing link lowers the index for good
        }
        if (e == 0)
            break;
        // A link to its own sector would yield the same record again and again.
        if (link == currentSector) {
            --e;
            continue;
        }
        if (++probes > kMaxLinkProbes)
            break;

        bool haveCandidate = false;
        CLogRec candidate;
        if (ReadLogAreaSector(reader, buffer, area, link)) {
            haveCandidate = true;
            candidate.Parse(buffer, link);
            // When the linked sector opens with a link or sample half, the record is looked for in
            // its second half; a nonzero record number there is taken even without a full record.
            if (!candidate.IsLogRecord() && (IsLinkHalf(buffer) || IsSampleHalf(buffer))) {
                CLogRec second;
                second.Parse(buffer + kHalf, link);
                if (second.IsLogRecord() || second.m_recordNumber.Get() != 0) {
                    candidate = second;
                } else if (ReadLogAreaSector(reader, buffer, area, uint64_t(link) - 1)) {
                    // The record may stand in the sector before, read as if it were the linked one.
                    if (IsLinkHalf(buffer) || IsSampleHalf(buffer))
                        candidate.Parse(buffer + kHalf, link);
                    else
                        candidate.Parse(buffer, link);
                } else {
                    haveCandidate = false;
                }
            }
        }
        // Accepted only when newer than the base lap, lower in record number than the oldest so
        // far and not of a later lap, so a bad link can never lead back up the ring.
        const bool accepted = haveCandidate && candidate.m_lap.Get() > lap &&
                              candidate.m_recordNumber.Get() < oldest.m_recordNumber.Get() &&
                              candidate.m_lap.Get() <= oldestLap && candidate.m_channel.Get() == channel;
        if (!accepted) {
            --e;
            continue;
        }
        current = candidate;
        currentSector = link;
        oldest = candidate;
        oldest.m_readSector = link;
        oldestLap = candidate.m_lap.Get();
    }
    return result;
}

// Fixes the end of the run starting at start by scanning up to kScanSectors sectors from end, each
// sector's first half, then its second. Before any record of the lap is found, a link or
// unrecognized second half steps the scan down; once one is found it steps up while record numbers
// rise in the same lap and link and sample halves agree with the last record. A breaking first
// half ends the run below its sector, a breaking second half at it.
uint8_t AddCardLogEntries(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer,
                          const CardAreaBounds& area, uint32_t start, uint32_t end, uint32_t lap, uint8_t channel,
                          int32_t deviceCode)
{
    // Both ends must lie inside the area, and area.last below kNoValue keeps runEnd + 1 from
    // wrapping.
    if (reader == nullptr || buffer == nullptr || !area.Holds(start) || !area.Holds(end) || area.last >= kNoValue)
        return 0;
    bool haveRecord = false;
    uint32_t lastNumber = 0;
    uint32_t runLap = lap;
    std::string groupName;
    std::string groupName2;
    uint32_t areaNumber = 0;
    bool ended = false;
    int64_t runEnd = end;

    // The run takes the lap, identifiers and newest record number of the last record accepted.
    auto take = [&](const CLogRec& r) {
        haveRecord = true;
        lastNumber = r.m_recordNumber.Get();
        runLap = r.m_lap.Get();
        groupName = r.GetSdCardId();
        groupName2 = r.GetDeviceId();
    };

    int64_t x = end;
    for (uint32_t examined = 0; examined < kScanSectors && !ended; ++examined) {
        // Leaving the area ends the search as running out of sectors does.
        if (!area.Holds(uint64_t(x)) || x < 0)
            break;
        if (const uint8_t cancel = Poll())
            return cancel;
        const uint32_t sector = uint32_t(x);
        if (!CardSearchReadSector(reader, buffer, sector))
            return 0;

        const uint8_t* half = buffer;
        CLogRec rec;
        rec.Parse(half, sector);
        // In the first half a record whose number does not rise, or whose lap differs, is passed
        // over rather than ending the run.
        if (rec.IsLogRecordFor(lap, channel)) {
            if (!haveRecord || (rec.m_recordNumber.Get() > lastNumber && rec.m_lap.Get() == runLap))
                take(rec);
        } else if (rec.IsSampleBlockFor(lap, channel)) {
            if (haveRecord) {
                if (rec.m_lap.Get() != runLap) {
                    runEnd = x - 1;
                    ended = true;
                } else {
                    CLogSampleRec sample;
                    sample.Parse(half);
                    areaNumber = sample.m_areaNumber.Get();
                }
            }
        } else if (IsLinkHalf(half)) {
            if (haveRecord) {
                CLogLinkRec link;
                link.Parse(half);
                if (link.m_lastRecordNumber.Get() != lastNumber || link.m_lap.Get() != runLap) {
                    runEnd = x - 1;
                    ended = true;
                }
            }
        } else if (haveRecord) {
            runEnd = x - 1;
            ended = true;
        } else if (HasRecordTags(half) && uint64_t(rec.m_lap.Get()) + 1 == lap) {
            runEnd = x - 1; // a record of the lap before: the run ended just before
            ended = true;
        } else {
            // Nothing recognizable before any record: the end cannot be fixed and no run is
            // entered.
            return 0;
        }
        if (ended)
            break;

        half = buffer + kHalf;
        rec.Parse(half, sector);
        // Unless a case below changes it, the scan moves one sector up.
        int64_t next = x + 1;
        if (rec.IsLogRecordFor(lap, channel)) {
            if (!haveRecord) {
                take(rec);
            } else if (rec.m_lap.Get() != runLap || rec.m_recordNumber.Get() <= lastNumber) {
                runEnd = x;
                ended = true;
            } else {
                take(rec);
            }
        } else if (rec.IsSampleBlockFor(lap, channel)) {
            if (haveRecord) {
                if (rec.m_lap.Get() != runLap) {
                    runEnd = x;
                    ended = true;
                } else {
                    CLogSampleRec sample;
                    sample.Parse(half);
                    areaNumber = sample.m_areaNumber.Get();
                }
            }
        } else if (IsLinkHalf(half)) {
            if (!haveRecord) {
                // Before any record, a link half sends the scan one sector down to look for the
                // records before it.
                next = x - 1;
            } else {
                CLogLinkRec link;
                link.Parse(half);
                if (link.m_lastRecordNumber.Get() != lastNumber || link.m_lap.Get() != runLap) {
                    runEnd = x;
                    ended = true;
                }
            }
        } else if (haveRecord) {
            runEnd = x;
            ended = true;
        } else {
            next = x - 1;
        }
        x = next;
    }
    if (!ended)
        runEnd = end;
    // Example: start 500 and a break in sector 500's first half give run end 499, below start, so
    // nothing is entered.
    if (runEnd < int64_t(start))
        return 0;
    // The second argument is one past the run's last sector; since area.last is below kNoValue
    // this sum cannot wrap.
    reader->AddEntry(driveRoot, start, uint32_t(runEnd) + 1, runLap, channel, areaNumber, kNoValue, kNoValue, groupName,
                     groupName2, AREA_LOG, SOURCE_RAW_CARD, static_cast<uint32_t>(deviceCode), KEY_INDEX_VERIFIED, 0);
    return 1;
}
