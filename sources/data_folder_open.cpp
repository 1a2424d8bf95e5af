// Opening a data folder of copied block files: the recording files of "normal" and "event", the
// log files of "log", and the links between log files of one chain. A log file is read at its
// head (the first log record) and at its tail (the last log record); one that holds the end of one
// lap and the start of the next is split at every lap change.
//
// The sub-folders and extensions match without regard to case, as on the recorder's FAT card, and
// each listing is sorted, so the tables come out the same whatever order the directory has.

#include "sources/data_folder_files.h"

#include "platform/thread_queue.h"
#include "records/log_rec.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"

#include <cstring>

namespace {

using blockfiles::BlockFileStream;

// Byte length of one stream sector; every sector position below is this many bytes times a sector
// number plus a file's delta.
constexpr int64_t kSector = SECTOR_BYTES;
// One half of a sector; each half is tested on its own as a record, a sample or a link block.
constexpr int64_t kHalf = SECTOR_BYTES / 2;
// Bounds the forward scan's failed offsets and passed sectors, the backward search's sector steps,
// and (doubled) the half-by-half walk towards a lap's start.
constexpr uint32_t kScanLimit = 2048;
// Window size for the short searches: halves from the file's end, sectors after R, sectors below a
// lap's first record, and (doubled) halves above it.
constexpr uint32_t kLook = 32;
// Caps the laps one file can be split into, so a long chain of lap changes read from the medium
// cannot grow the table without end.
constexpr uint32_t kMaxSplits = 4096;
// Caps the back-link descent steps over all laps of one FindLogFileSplits call; the counter is not
// reset per lap.
constexpr uint32_t kMaxDescentSteps = 1u << 16;

// Nonzero means a cancel request waits; callers hand that value straight back up.
uint8_t Poll()
{
    return static_cast<uint8_t>(PeekWorkerCancel());
}

// Little-endian word: bytes 01 02 00 00 at `at` give 0x0201 = 513.
uint32_t U32At(const uint8_t* p, size_t at)
{
    return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
           (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

// The head word opens a half and the tail word is its last four bytes (252..255 of a 256-byte
// half).
uint32_t HeadOf(const uint8_t* half) { return U32At(half, 0); }
uint32_t TailOf(const uint8_t* half) { return U32At(half, 252); }

// Both the head and the tail word must match, so a half of unrelated data seldom passes as a
// record.
bool IsRecordHalf(const uint8_t* half)
{
    const uint32_t head = HeadOf(half);
    return (head == BT_LOG_RECORD || head == BT_LOG_RECORD2) && TailOf(half) == BT_LOG_END;
}
bool IsSampleHalf(const uint8_t* half) { return HeadOf(half) == BT_LOG_SAMPLE && TailOf(half) == BT_LOG_SAMPLE_END; }
bool IsLinkHalf(const uint8_t* half) { return HeadOf(half) == BT_LOG_LINK && TailOf(half) == BT_LOG_LINK_END; }
bool IsLogBlockHalf(const uint8_t* half) { return IsRecordHalf(half) || IsSampleHalf(half) || IsLinkHalf(half); }

// Parsed without a sector number, so only the fields the half itself holds are filled.
CLogRec RecordOf(const uint8_t* half)
{
    CLogRec r;
    r.Parse(half, LOG_NO_SECTOR);
    return r;
}

CLogSampleRec SampleOf(const uint8_t* half)
{
    CLogSampleRec s;
    s.Parse(half);
    return s;
}

// The first back link, read as a stream sector number: the code takes a following record's link as
// a position and a record's own link plus one as an end.
uint32_t Link1(const CLogRec& r) { return r.m_backLink[0].Get(); }

// Position of the start of the stream sector that holds the half at `half`, on the grid of a file
// whose stream sector s begins at file position s x 512 + delta.
int64_t SectorStartOf(int64_t half, int64_t delta)
{
    // C++ keeps the sign of `%`, so a half before delta gives a negative offset; e.g. delta 256,
    // half 0: -256 becomes 256 and the start is -256.
    int64_t offset = (half - delta) % kSector;
    if (offset < 0)
        offset += kSector;
    return half - offset;
}

} // namespace

namespace blockfiles {

// Reads up to 32 times, each read placed two sectors below the stream's current position, and on a
// record in either half adds the steps taken to `count`; 1 whether or not one is found, else the
// cancel code.
uint8_t FindLastLogRecordInFile(BlockFileStream& file, uint8_t* buffer, uint32_t& count)
{
    for (uint32_t step = 0; step < kLook; ++step) {
        if (const uint8_t cancel = Poll())
            return cancel;
        const int64_t at = file.Position() - 2 * kSector;
        // A failed read is not checked; the test below then runs on whatever the buffer holds.
        file.ReadSectorAt(at, buffer);
        if (IsRecordHalf(buffer + kHalf) || IsRecordHalf(buffer)) {
            count += step;
            return 1;
        }
    }
    return 1;
}

// The search for a lap's start descends over the log records' back links within the lap (they
// never reach into an older lap) and then walks half by half towards the file's start, so that a
// record of an older lap shows where the lap began.
std::vector<RunSplit> FindLogFileSplits(BlockFileStream& file, uint8_t* buffer, uint32_t firstLap, int64_t delta)
{
    // Splits are pushed newest lap first, since each round goes from a lap to the one before it.
    std::vector<RunSplit> splits;
    // The last log record, within the last 32 halves.
    CLogRec current;
    int64_t currentHalf = -1;
    // Halves are read from the file's end downwards (k = 1 is the last 256 bytes); a file shorter
    // than the window stops at `at < 0`.
    for (uint32_t k = 1; k <= kLook; ++k) {
        const int64_t at = file.Size() - static_cast<int64_t>(k) * kHalf;
        if (at < 0 || !file.ReadAt(at, buffer, kHalf))
            break;
        if (IsRecordHalf(buffer)) {
            current = RecordOf(buffer);
            currentHalf = at;
            break;
        }
    }
    // No record near the end gives no splits, not an error.
    if (currentHalf < 0)
        return splits;
    uint32_t lap = current.m_lap.Get();
    const uint8_t channel = current.m_channel.Get();
    // Kept across rounds, so a predecessor with no sample half beside it reuses the area number of
    // the round before (or 0).
    uint32_t areaNumber = 0;
    uint32_t steps = 0;

    // A move needs a strictly lower record number and a strictly lower position, so the descent
    // cannot return to a record it has left; records of another channel are ignored.
    auto examine = [&](const uint8_t* half, int64_t at, uint32_t& predecessorLap, bool& older) {
        // A record of the current lap below the current one moves the current record; one of an
        // older lap is reported.
        older = false;
        if (!IsRecordHalf(half))
            return false;
        const CLogRec r = RecordOf(half);
        if (r.m_channel.Get() != channel)
            return false;
        if (r.m_lap.Get() == lap && r.m_recordNumber.Get() < current.m_recordNumber.Get() && at < currentHalf) {
            current = r;
            currentHalf = at;
            return true;
        }
        if (r.m_lap.Get() < lap) {
            older = true;
            predecessorLap = r.m_lap.Get();
        }
        return false;
    };

    // Each round finds where `lap` began and splits it off; the predecessor's lap becomes the next
    // one, until firstLap is reached.
    while (lap > firstLap && splits.size() < kMaxSplits) {
        // Descend over the back links within the lap, then walk half by half towards the file's
        // start until a record of an older lap shows where the lap began.
        bool boundary = false;
        // The descent starts at the fifth back link and falls to lower ones when a jump is refused
        // or overshoots.
        int level = 5;
        while (!boundary) {
            if (++steps > kMaxDescentSteps)
                return splits;
            uint32_t link = 0;
            // Takes the highest nonzero link at or below `level`, so a zero link at a high slot
            // does not stop the descent.
            for (int k = level; k >= 1 && link == 0; --k)
                link = current.m_backLink[k - 1].Get();
            if (level <= 0 || link == 0)
                break;
            // `own` is the current record's stream sector: delta 256, currentHalf 5376 gives e =
            // 5376 and own = (5376 - 256) / 512 = 10.
            const int64_t e = SectorStartOf(currentHalf, delta);
            const int64_t own = (e - delta) / kSector;
            const int64_t at = static_cast<int64_t>(link) * kSector + delta;
            // Refused: a link not below the own sector, a sector lying wholly before the file, one
            // at or above the current sector, or an unreadable one; any of these drops a level.
            if (static_cast<int64_t>(link) >= own || at <= -kSector || at >= e || !file.ReadSectorAt(at, buffer)) {
                --level;
                continue;
            }
            uint32_t olderLap = 0;
            bool older1 = false;
            bool older2 = false;
            // The upper half is examined only when the lower one did not move the current record;
            // after a move the same level is tried again from the new record.
            if (examine(buffer, at, olderLap, older1) || examine(buffer + kHalf, at + kHalf, olderLap, older2))
                continue;
            // An older-lap record ends the descent only at level 1; at a higher level the long
            // jump may have passed the lap's start, so a shorter link is tried.
            if (level <= 1 && (older1 || older2))
                boundary = true;
            else
                --level;
        }
        if (!boundary) {
            uint32_t count = 0;
            // From the half just below the current record, at most 4096 halves; reaching the
            // file's start or a failed read ends the whole search with the splits found so far.
            for (int64_t at = currentHalf - kHalf; count < 2 * kScanLimit; at -= kHalf, ++count) {
                if (at < 0 || !file.ReadAt(at, buffer, kHalf))
                    return splits;
                uint32_t olderLap = 0;
                bool older = false;
                if (examine(buffer, at, olderLap, older))
                    continue;
                if (older) {
                    boundary = true;
                    break;
                }
            }
            if (!boundary)
                return splits;
        }

        // The record after the earliest one of the lap names the later part's first sector.
        uint32_t laterFirst = 0;
        bool haveNext = false;
        // Up to 64 halves above the lap's earliest record, looking for the next record number in
        // the same lap and channel.
        for (uint32_t k = 1; k <= 2 * kLook && !haveNext; ++k) {
            const int64_t at = currentHalf + static_cast<int64_t>(k) * kHalf;
            if (!file.ReadAt(at, buffer, kHalf))
                break;
            if (!IsRecordHalf(buffer))
                continue;
            const CLogRec r = RecordOf(buffer);
            if (r.IsLogRecordFor(lap, channel) && r.m_recordNumber.Get() == current.m_recordNumber.Get() + 1) {
                laterFirst = Link1(r);
                haveNext = true;
            }
        }
        if (!haveNext)
            return splits;

        // The predecessor: the last record of the older lap, a few sectors before.
        const int64_t e = SectorStartOf(currentHalf, delta);
        bool havePredecessor = false;
        CLogRec predecessor;
        int64_t predecessorHalf = 0;
        uint32_t stepped = 0;
        for (uint32_t k = 1; k <= kLook && !havePredecessor; ++k) {
            const int64_t at = e - static_cast<int64_t>(k) * kSector;
            if (!file.ReadSectorAt(at, buffer))
                break;
            const uint32_t wanted = current.m_recordNumber.Get() - 1;
            for (int h = 1; h >= 0 && !havePredecessor; --h) {
                const uint8_t* half = buffer + h * kHalf;
                if (!IsRecordHalf(half))
                    continue;
                const CLogRec r = RecordOf(half);
                const uint32_t number = r.m_recordNumber.Get();
                // In the upper half only the exact previous number is taken; in the lower half any
                // number up to it is.
                if (r.m_lap.Get() < lap && r.m_channel.Get() == channel && (h == 1 ? number == wanted : number <= wanted)) {
                    predecessor = r;
                    predecessorHalf = at + h * kHalf;
                    havePredecessor = true;
                    // Sectors passed over between e and the predecessor's sector: found in the
                    // first sector below, k = 1, gives 0.
                    stepped = k - 1;
                    // The predecessor's neighbour half, when it is a sample, gives the area number
                    // of the earlier part.
                    const uint8_t* other = buffer + (1 - h) * kHalf;
                    if (IsSampleHalf(other))
                        areaNumber = SampleOf(other).m_areaNumber.Get();
                }
            }
        }
        if (!havePredecessor)
            return splits;
        // Example: Link1(current) 100 and the predecessor three sectors below (stepped 2) give
        // earlierLast 102 and earlierEnd 103.
        const uint32_t earlierLast = Link1(current) + stepped;
        RunSplit s;
        s.earlierEnd = earlierLast + 1;
        s.splitSector = laterFirst;
        s.earlierAreaNumber = areaNumber;
        s.laterSequence = lap;
        // The earlier part's last sector is the one just before the later part's first sector.
        s.earlierDelta = e - static_cast<int64_t>(s.earlierEnd) * kSector;
        splits.push_back(s);

        // The next round works on the earlier part's grid and starts from its last record, the
        // predecessor.
        delta = s.earlierDelta;
        current = predecessor;
        currentHalf = predecessorHalf;
        lap = predecessor.m_lap.Get();
    }
    return splits;
}

} // namespace blockfiles

// 1 when the file was entered whole or skipped, 0 when its entry was split, a cancel code when
// cancelled; each skip is noted in m_skippedFiles.
uint8_t CRecordStore::ReadLogBlockFile(CSourceReader* reader, uint8_t* buffer, const std::string& path)
{
    uint8_t ownBuffer[SECTOR_BYTES];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    if (reader == nullptr)
        reader = m_pReader;
    if (reader == nullptr)
        return 1;
    BlockFileStream file;
    if (!file.Open(path)) {
        m_skippedFiles.push_back({path, SkipReason::Unreadable, 0});
        return 1;
    }
    const int64_t size = file.Size();
    uint8_t flags = 0;
    // Kept unless a sample of R's or T's record gives a code; 0 is replaced from the device id
    // below.
    int32_t deviceCode = 52;
    uint32_t areaNumber = 0;
    // Stays NO_SECTOR until the last record T gives its record number.
    uint32_t extraValue = NO_SECTOR;
    uint32_t first = 0;

    // Forward scan for the first log record R.
    CLogRec r;
    bool haveR = false;
    int64_t rAt = 0;
    {
        // While the upper half is no log block, p moves on by one byte, so the sector grid is
        // found at any byte offset; at most 2048 such offsets are tried.
        int64_t p = 0;
        uint32_t failures = 0;
        uint32_t passed = 0; // sectors of other halves are not failures, but bounded as well
        while (!haveR && passed < kScanLimit) {
            if (const uint8_t cancel = Poll())
                return cancel;
            if (!file.ReadAt(p, sector, SECTOR_BYTES))
                break;
            if (!IsLogBlockHalf(sector + kHalf)) {
                ++p;
                if (++failures >= kScanLimit)
                    break;
                continue;
            }
            // The lower half is taken before the upper one when both hold records.
            if (IsRecordHalf(sector)) {
                r = RecordOf(sector);
                haveR = true;
            } else if (IsRecordHalf(sector + kHalf)) {
                r = RecordOf(sector + kHalf);
                haveR = true;
            } else {
                // A sector of log blocks that are not records moves on a whole sector and counts
                // towards the same 2048 bound.
                p += kSector;
                ++passed;
            }
        }
        // `rAt` is the byte position of the sector that holds R, which fixes the file's sector
        // grid.
        rAt = p;
    }
    if (!haveR) {
        m_skippedFiles.push_back({path, SkipReason::NoRecords, 0});
        return 1;
    }
    const uint32_t orderKey = r.m_recordNumber.Get();
    const uint8_t channel = r.m_channel.Get();
    const std::string name1 = r.GetSdCardId();
    const std::string name2 = r.GetDeviceId();
    // Bit 0x01 marks R found; R with the BT_LOG_RECORD head also sets 0x04. T adds 0x08 and 0x02
    // below.
    flags = r.m_head.Get() == BT_LOG_RECORD ? 0x05 : 0x01;

    // The stream sector of R.
    {
        // The buffer still holds R's sector. When R came from the upper half, `second` is R itself
        // and the first test below fails.
        const uint8_t* second = sector + kHalf;
        const CLogRec y = IsRecordHalf(second) ? RecordOf(second) : CLogRec();
        if (IsRecordHalf(second) && (y.m_recordNumber.Get() != orderKey || Link1(y) != Link1(r))) {
            first = Link1(y);
        } else {
            if (IsSampleHalf(second)) {
                const CLogSampleRec s = SampleOf(second);
                if (s.IsSampleFor(orderKey, channel)) {
                    areaNumber = s.m_areaNumber.Get();
                    deviceCode = s.GetDeviceCode();
                }
            }
            // A first record with no back link falls back on its stored sector when that is
            // nonzero.
            if (Link1(r) == 0 && r.m_storedSector.Get() != 0) {
                first = r.m_storedSector.Get();
            } else {
                bool found = false;
                // Up to 32 sectors after R's: a lower-half record unlike R, or an upper-half
                // record numbered R + 1, gives R's sector by its link; samples for R update area
                // and device code.
                for (uint32_t k = 1; k <= kLook && !found; ++k) {
                    if (!file.ReadAt(rAt + static_cast<int64_t>(k) * kSector, sector, SECTOR_BYTES))
                        break;
                    if (IsSampleHalf(sector + kHalf)) {
                        const CLogSampleRec s = SampleOf(sector + kHalf);
                        if (s.IsSampleFor(orderKey, channel)) {
                            areaNumber = s.m_areaNumber.Get();
                            deviceCode = s.GetDeviceCode();
                        }
                    }
                    if (IsRecordHalf(sector)) {
                        const CLogRec x = RecordOf(sector);
                        if (x.m_recordNumber.Get() != orderKey || Link1(x) != Link1(r)) {
                            first = Link1(x);
                            found = true;
                        }
                    }
                    if (!found && IsRecordHalf(sector + kHalf)) {
                        const CLogRec x = RecordOf(sector + kHalf);
                        if (x.m_recordNumber.Get() == orderKey + 1) {
                            first = Link1(x);
                            found = true;
                        }
                    }
                }
                // With no later record found, R's own link plus one is taken.
                if (!found)
                    first = Link1(r) + 1;
            }
        }
    }

    // Backward search for the last log record T.
    uint32_t last = 0;
    uint32_t lastLap = 0;
    bool haveT = false;
    {
        // Unaligned files (size not a multiple of 512) take no stored sector and no odd-count
        // correction below.
        const bool aligned = size % kSector == 0;
        // `h` counts halves passed without a usable record; half of it, rounded, is added to
        // `last` as `grow`.
        uint32_t h = 0;
        bool havePending = false;
        CLogRec pending;
        int64_t q = size - kSector;
        // From the file's last whole sector downwards, at most 2048 sectors.
        for (uint32_t step = 0; step < kScanLimit && !haveT; ++step, q -= kSector) {
            if (q < 0 || !file.ReadAt(q, sector, SECTOR_BYTES))
                break;
            const uint8_t* x = sector + kHalf;
            const uint8_t* y = sector;
            uint8_t found = 0; // 1 T taken, then finish with the last-record search
            uint32_t grow = 0;
            bool lessWhenOdd = false;
            if (IsSampleHalf(x)) {
                ++h;
                const CLogSampleRec xs = SampleOf(x);
                // A sample in the upper half without its record in the lower half ends the whole
                // search with no T.
                if (!IsRecordHalf(y))
                    break;
                const CLogRec t = RecordOf(y);
                if (t.m_recordNumber.Get() != xs.m_recordNumber.Get())
                    break;
                if (areaNumber == 0)
                    areaNumber = xs.m_areaNumber.Get();
                deviceCode = xs.GetDeviceCode();
                lastLap = t.m_lap.Get();
                extraValue = t.m_recordNumber.Get();
                last = Link1(t) + 1;
                if (t.m_head.Get() == BT_LOG_RECORD) {
                    flags |= 0x08;
                    if (t.m_recordNumber.Get() == orderKey) {
                        flags |= 0x04;
                        // A file whose first and last record are the same one, when aligned, takes
                        // that record's stored sector as both first and last.
                        if (aligned && t.m_storedSector.Get() > Link1(t))
                            first = last = t.m_storedSector.Get();
                    }
                }
                found = 1;
                grow = (h + 1) / 2;
                lessWhenOdd = true;
            } else if (IsRecordHalf(x)) {
                const CLogRec xr = RecordOf(x);
                if (xr.m_head.Get() == BT_LOG_RECORD)
                    flags |= 0x08;
                // The lower half of the sector above was held back; it is T when this upper-half
                // record is numbered just below it, in a lap not above it.
                if (havePending && xr.m_recordNumber.Get() == pending.m_recordNumber.Get() - 1 &&
                    xr.m_lap.Get() <= pending.m_lap.Get()) {
                    last = Link1(pending) + 1 + (h + 1) / 2;
                    extraValue = pending.m_recordNumber.Get();
                    lastLap = pending.m_lap.Get();
                    haveT = true;
                    break;
                }
                // A lower-half record that comes just before the upper one confirms the upper one
                // as T; one out of order is held back as `pending` and the search goes on.
                if (IsRecordHalf(y)) {
                    const CLogRec yr = RecordOf(y);
                    if (yr.m_lap.Get() <= xr.m_lap.Get() && yr.m_channel.Get() == xr.m_channel.Get() &&
                        yr.m_recordNumber.Get() == xr.m_recordNumber.Get() - 1) {
                        last = Link1(xr) + (h + 1) / 2;
                        extraValue = xr.m_recordNumber.Get();
                        lastLap = xr.m_lap.Get();
                        haveT = true;
                        break;
                    }
                    pending = yr;
                    havePending = true;
                    ++h;
                    continue;
                }
                lastLap = xr.m_lap.Get();
                extraValue = xr.m_recordNumber.Get();
                last = Link1(xr) + 1;
                found = 1;
                grow = (h + 1) / 2;
            } else {
                // No log block in the upper half counts as one half passed; one in neither half
                // counts as two.
                ++h;
                if (IsRecordHalf(y)) {
                    const CLogRec t = RecordOf(y);
                    if (t.m_head.Get() == BT_LOG_RECORD)
                        flags |= 0x08;
                    last = Link1(t) + 1;
                    lastLap = t.m_lap.Get();
                    extraValue = t.m_recordNumber.Get();
                    found = 1;
                    grow = (h + 1) / 2;
                    lessWhenOdd = true;
                } else if (IsSampleHalf(y)) {
                    const CLogSampleRec z = SampleOf(y);
                    // The sector before; near the file's start only the half that lies in it.
                    bool fromStart = false;
                    // At most half a sector lies before q here: with q = 256 the file's first half
                    // is read into the upper half and the lower one stays zero; a failed read
                    // leaves zeros.
                    if (q <= kHalf) {
                        std::memset(sector, 0, kHalf);
                        fromStart = q == kHalf;
                        if (!file.ReadAt(q - kHalf, sector + kHalf, kHalf))
                            std::memset(sector + kHalf, 0, kHalf);
                    } else {
                        file.ReadAt(q - kSector, sector, SECTOR_BYTES);
                    }
                    // The record that the sample belongs to: same number and channel, lap not
                    // above the sample's, upper half first.
                    for (int half = 1; half >= 0 && found == 0; --half) {
                        const uint8_t* hp = sector + half * kHalf;
                        if (!IsRecordHalf(hp))
                            continue;
                        const CLogRec t = RecordOf(hp);
                        if (t.m_recordNumber.Get() != z.m_recordNumber.Get() || t.m_lap.Get() > z.m_lap.Get() ||
                            t.m_channel.Get() != z.m_channel.Get())
                            continue;
                        lastLap = t.m_lap.Get();
                        extraValue = t.m_recordNumber.Get();
                        last = Link1(t) + 1;
                        if (t.m_head.Get() == BT_LOG_RECORD)
                            flags |= 0x08;
                        if (half == 1 && t.m_recordNumber.Get() == orderKey && (flags & 0x04) != 0 && fromStart &&
                            t.m_storedSector.Get() > Link1(t))
                            first = last = t.m_storedSector.Get();
                        found = 1;
                        grow = (h + 2) / 2;
                    }
                    // Not found: both halves of the extra sector count as passed, and q skips the
                    // sector just read.
                    if (found == 0) {
                        h += 2;
                        q -= kSector; // the loop steps over the sector just read
                        continue;
                    }
                } else {
                    ++h;
                    continue;
                }
            }
            if (found != 0) {
                // From the stream's position after the last read, further sectors holding records
                // are added to `last`; only codes 2 and 4 stop the open.
                if (const uint8_t r2 = blockfiles::FindLastLogRecordInFile(file, sector, last); r2 == 2 || r2 == 4)
                    return r2;
                last += grow;
                // Example: h 3 gives grow 2, and an aligned file then takes one back, a net +1.
                if (lessWhenOdd && (h % 2) == 1 && aligned)
                    last -= 1;
                haveT = true;
            }
        }
    }
    if (haveT)
        flags |= 0x02;
    // A file needs both its first and its last record, or it is skipped.
    if ((flags & 0x01) == 0 || (flags & 0x02) == 0) {
        m_skippedFiles.push_back({path, SkipReason::NoRecords, 0});
        return 1;
    }

    if (deviceCode == 0)
        deviceCode = blockfiles::SeriesPrefixDeviceCode(name2);
    const uint32_t end = last + 1;
    // Puts stream sector `end` at the file's end: size 51456 with end 100 gives delta 256, so
    // sector s begins at s x 512 + 256.
    const int64_t fileDelta = size - static_cast<int64_t>(end) * kSector;
    // A first sector above the end, or R and T in different laps, means the file holds more than
    // one lap.
    const bool split = first > end || r.m_lap.Get() != lastLap;
    std::vector<blockfiles::RunSplit> splits;
    uint32_t earliestEnd = end;
    if (split) {
        splits = blockfiles::FindLogFileSplits(file, sector, r.m_lap.Get(), fileDelta);
        earliestEnd = blockfiles::EarliestPartEnd(splits, end);
    }
    // The file is skipped unless its first sector lies below the end of its earliest part.
    if (first >= earliestEnd) {
        m_skippedFiles.push_back({path, SkipReason::InconsistentRuns, 0});
        return 1;
    }
    file.Close();

    // The whole file is entered first; SplitCurrentRun then divides this newly added entry at each
    // lap change.
    reader->AddEntry(path, first, end, r.m_lap.Get(), channel, areaNumber, orderKey, extraValue, name1, name2, AREA_LOG,
                     SOURCE_DATA_FOLDER, static_cast<uint32_t>(deviceCode), flags, fileDelta);
    // The card's device code is taken from the first log file entered while none is set (-1).
    if (m_cardHeader.m_nDeviceCode == -1)
        m_cardHeader.SetDeviceCode(deviceCode);
    if (!split)
        return 1;
    blockfiles::SplitCurrentRun(reader, splits);
    return 0;
}

// Recomputes the splits of the reader's current entry from its file; always 0, and without a
// current entry or an openable file nothing changes.
uint8_t CRecordStore::SplitLogFileRuns(CSourceReader* reader, uint8_t* buffer, const std::string& path,
                                       uint32_t firstLap)
{
    uint8_t ownBuffer[SECTOR_BYTES];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    if (reader == nullptr)
        reader = m_pReader;
    const ST_VSD_INF* current = reader != nullptr ? reader->CurrentEntry() : nullptr;
    BlockFileStream file;
    if (current == nullptr || !file.Open(path))
        return 0;
    // The run's delta as its file gives it (an unaligned log run was moved by 256 when entered).
    const int64_t delta = file.Size() - static_cast<int64_t>(current->endSector) * kSector;
    blockfiles::SplitCurrentRun(reader, blockfiles::FindLogFileSplits(file, sector, firstLap, delta));
    return 0;
}

// Both recording areas are read first, then the log area; a cancel returns at once, before the log
// chains are linked.
uint8_t CRecordStore::OpenDataFolder(QObject* /*progressWindow*/, CSourceReader* reader, uint8_t* buffer)
{
    uint8_t ownBuffer[SECTOR_BYTES];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    if (reader == nullptr)
        reader = m_pReader;
    m_skippedFiles.clear();
    if (reader == nullptr)
        return 1;

    for (const char* area : {"normal", "event"}) {
        for (const blockfiles::FolderEntryName& folder : blockfiles::ChildFoldersNoCase(m_strRoot, area)) {
            // Directory entries named like block files but not files are only noted as skipped.
            for (const blockfiles::FolderEntryName& other : blockfiles::NonFilesWithExtensionNoCase(folder.path, ".qfd"))
                if (blockfiles::HasBlockFileDigits(other.name, 4))
                    m_skippedFiles.push_back({other.path, SkipReason::NotAFile, 0});
            for (const blockfiles::FolderEntryName& file :
                 blockfiles::FilesWithExtensionNoCase(folder.path, ".qfd")) {
                if (const uint8_t cancel = Poll())
                    return cancel;
                // Names without the four-digit pattern are passed over silently; ReadBlockFile's
                // result is not used.
                if (blockfiles::HasBlockFileDigits(file.name, 4))
                    ReadBlockFile(reader, sector, file.path);
            }
        }
    }

    bool logListed = false;
    for (const blockfiles::FolderEntryName& folder : blockfiles::ChildFoldersNoCase(m_strRoot, "log")) {
        for (const blockfiles::FolderEntryName& other : blockfiles::NonFilesWithExtensionNoCase(folder.path, ".qlog"))
            if (blockfiles::HasBlockFileDigits(other.name, 5))
                m_skippedFiles.push_back({other.path, SkipReason::NotAFile, 0});
        for (const blockfiles::FolderEntryName& file : blockfiles::FilesWithExtensionNoCase(folder.path, ".qlog")) {
            // Set by any listed log file, even one passed over below for its name.
            logListed = true;
            if (!blockfiles::HasBlockFileDigits(file.name, 5))
                continue;
            // Only the codes 2 and 4 stop the open; a skipped or split file goes on to the next.
            const uint8_t r = ReadLogBlockFile(reader, sector, file.path);
            if (r == 2 || r == 4)
                return r;
        }
    }
    // The chains are linked after every complete scan of the log folder, whatever the last file
    // gave, so that the result does not depend on which file happened to be read last.
    if (logListed)
        reader->LinkFolderEntries();
    return 1;
}
