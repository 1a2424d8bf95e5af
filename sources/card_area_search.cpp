#include "sources/card_area_search.h"

#include "platform/thread_queue.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/listing_read_cache.h"

#include <algorithm>
#include <unistd.h>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWindowSectors = 2048;    // sectors examined per bisection probe (1 MiB)
constexpr uint32_t kScanSectors = 32;        // the short scans around a run's start and end
constexpr uint32_t kBackScanSectors = 2048;  // sector-by-sector scans below a block
// Link probes of one descent. Each accepted probe lowers the block number, so a descent ends
// anyway; this keeps a hand-made chain through a whole card from taking hours.
constexpr uint32_t kMaxLinkProbes = 1u << 20;
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

thread_local CardSearchStats t_stats;

uint32_t TagAt(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool IsStartTag(uint32_t tag)
{
    return tag == BT_REC_START || tag == BT_SEG_START;
}

bool IsMarkTag(uint32_t tag)
{
    return tag >= BT_REC_START && tag <= BT_SEG_END;
}

uint8_t Poll()
{
    return static_cast<uint8_t>(PeekWorkerCancel());
}

// The area a run belongs to, by the record type and the alternate-area bit of its last record.
uint8_t AreaCodeOf(uint8_t recordType, bool alternate)
{
    switch (recordType) {
    case 1:
    case 4:
        return alternate ? AREA_NORMAL_ALT : AREA_NORMAL;
    case 2:
    case 3:
    case 5:
        return alternate ? AREA_EVENT_ALT : AREA_EVENT;
    default:
        return 0;
    }
}

} // namespace

namespace {

// One run from the area's start to the end of the last block of lap `previousLap` + 1.
uint8_t AddNewestLapRun(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer,
                        const CardAreaBounds& area, uint32_t previousLap, uint32_t baseLap, uint8_t channel,
                        int32_t deviceCode)
{
    uint32_t closing = 0;
    if (FindLapBoundaryBinary(reader, buffer, area, area.first, area.last, previousLap, channel, closing) != 1)
        return 1;
    uint32_t end = 0;
    const uint8_t r = FindRunEndForward(reader, buffer, area, closing, baseLap, channel, end);
    if (r != 1)
        return r;
    AddCardAreaEntries(driveRoot, reader, buffer, area, area.first, end, baseLap, channel, deviceCode);
    return 1;
}

} // namespace

CardSearchStats& CardSearchReadStats()
{
    return t_stats;
}

bool CardSearchReadSector(CSourceReader* reader, uint8_t* buffer, uint32_t sector)
{
    ++t_stats.readCalls;
    t_stats.sectorsRead += 1;
    if (reader->ReadRawSector(buffer, sector))
        return true;
    std::memset(buffer, 0, SECTOR_BYTES);
    return false;
}

bool CardSearchReadSectors(CSourceReader* reader, uint8_t* buffer, uint32_t first, uint32_t count)
{
    ++t_stats.readCalls;
    t_stats.sectorsRead += count;
    if (reader->ReadRawSectors(buffer, static_cast<int64_t>(first) * SECTOR_BYTES, count))
        return true;
    std::memset(buffer, 0, static_cast<size_t>(count) * SECTOR_BYTES);
    return false;
}

int64_t CardSearchDeviceSectors(CSourceReader* reader)
{
    if (reader == nullptr || reader->m_hFile == kNoFile)
        return -1;
    const off_t end = ::lseek(reader->m_hFile, 0, SEEK_END);
    return end < 0 ? -1 : int64_t(end) / SECTOR_BYTES;
}

uint8_t FindCardRecordingArea(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer, uint32_t areaFirst,
                              uint32_t areaLast, uint32_t baseLap, uint8_t channel, int32_t deviceCode)
{
    // An area must be a real range; its last sector + 1 must still be a sector number.
    if (reader == nullptr || buffer == nullptr || areaFirst > areaLast || areaLast >= kNoValue)
        return 0;
    const CardAreaBounds area{areaFirst, areaLast};
    if (!CardSearchReadSector(reader, buffer, areaFirst))
        return 0;
    CSegmentMarkRec mark;
    mark.Parse(buffer);
    const uint64_t markLap = mark.m_lap.Get();
    if (!IsStartTag(mark.Tag()) || mark.m_channel.Get() != channel || markLap <= baseLap)
        return 1; // empty, or not written since the base lap

    // Not wrapped: one run from the area's start to the end of the newest block.
    if (markLap == uint64_t(baseLap) + 1)
        return AddNewestLapRun(driveRoot, reader, buffer, area, baseLap, baseLap, channel, deviceCode);

    // Wrapped: the older part from the oldest intact block to the end of the previous lap, and
    // the newer part from the area's start to the end of the current lap.
    uint32_t firstHeader = 0;
    uint32_t previousLapEnd = areaLast;
    uint8_t r = FindFirstValidHeaderForward(reader, buffer, area, baseLap, channel, firstHeader, previousLapEnd);
    if (r == 0) {
        // No block of the previous lap behind the newest lap's first block: the newest lap has
        // overwritten all of it (it reached further than the previous lap did), or the link
        // cannot be followed. The newest lap is then all the ring holds.
        return AddNewestLapRun(driveRoot, reader, buffer, area, uint32_t(markLap - 1), baseLap, channel, deviceCode);
    }
    if (r != 1)
        return r;
    uint32_t oldest = 0;
    uint32_t oldestLap = 0;
    r = WalkBackLinks(reader, buffer, area, firstHeader, areaFirst, baseLap, channel, oldest, oldestLap);
    if (r == 0) // no block older than the newest lap's first: again the newest lap alone
        return AddNewestLapRun(driveRoot, reader, buffer, area, uint32_t(markLap - 1), baseLap, channel, deviceCode);
    if (r != 1)
        return r;
    uint32_t lapEnd = 0;
    const bool newerEndFound = FindLapEndBackward(reader, buffer, area, oldest, baseLap, channel, lapEnd) == 1;
    // The older part is known whether or not the end of the newer part can be found.
    AddCardAreaEntries(driveRoot, reader, buffer, area, oldest, previousLapEnd, baseLap, channel, deviceCode);
    if (newerEndFound)
        AddCardAreaEntries(driveRoot, reader, buffer, area, firstHeader, lapEnd, baseLap, channel, deviceCode);
    return 1;
}

uint8_t FindLapBoundaryBinary(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t low,
                              uint32_t high, uint32_t lap, uint8_t channel, uint32_t& closingSector)
{
    if (reader == nullptr || buffer == nullptr)
        return 0;
    low = std::max(low, area.first);
    high = std::min(high, area.last);
    const uint64_t wantLap = uint64_t(lap) + 1;
    // A probe window lying past the end of the medium cannot be read: it holds no match.
    const int64_t deviceSectors = CardSearchDeviceSectors(reader);
    CSectorHeaderRec frame;
    CSectorHeaderRec closing;
    uint8_t result = 0;
    while (uint64_t(low) + 1 < high) {
        const uint32_t mid = low + (high - low) / 2;
        const uint32_t n = (uint64_t(mid) + kWindowSectors > high) ? high - mid : kWindowSectors;
        bool matched = false;
        if (const uint8_t cancel = Poll())
            return cancel;
        // The window is examined sector by sector in ascending order up to its first match (the
        // listing's read cache reads ahead of the examination). A sector that cannot be read
        // holds no match; the others still count.
        const bool readable = deviceSectors < 0 || uint64_t(mid) + n <= uint64_t(deviceSectors);
        const ListingReach reach(reader, {0, 0, (int64_t(mid) + n) * SECTOR_BYTES});
        for (uint32_t i = 0; readable && i < n && !matched; ++i) {
            if (const uint8_t cancel = Poll())
                return cancel;
            if (!CardSearchReadSector(reader, buffer, mid + i))
                continue;
            // Most sectors of a window are picture data: only a frame-header tag is parsed.
            if (TagAt(buffer) != BT_FRAME_HEADER)
                continue;
            frame.Parse(buffer);
            if (!frame.IsValid() || frame.m_lap.Get() != wantLap || frame.m_position.m_channel.Get() != channel)
                continue;
            const uint32_t named = frame.m_closingHeaderSector.Get();
            if (!area.Holds(named) || !CardSearchReadSector(reader, buffer, named))
                continue;
            closing.Parse(buffer);
            if (closing.IsValidClosing() && closing.m_lap.Get() == wantLap &&
                closing.m_position.m_channel.Get() == channel) {
                closingSector = closing.m_closingHeaderSector.Get();
                low = mid + i;
                result = 1;
                matched = true;
            }
        }
        if (!matched)
            high = mid;
    }
    return result;
}

uint8_t FindRunEndForward(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t closingSector,
                          uint32_t lap, uint8_t channel, uint32_t& runEnd)
{
    if (reader == nullptr || buffer == nullptr || !area.Holds(closingSector))
        return 0;
    const ListingReach later(reader, {0, 0, -1, true}); // read again by the list building
    const uint32_t n = std::min<uint32_t>(area.last - closingSector + 1, kScanSectors);
    std::vector<uint8_t> window(static_cast<size_t>(n) * SECTOR_BYTES);
    if (!CardSearchReadSectors(reader, window.data(), closingSector, n))
        return 0;
    CSectorHeaderRec closing;
    closing.Parse(window.data());
    if (!closing.IsValidClosingFor(lap, channel))
        return 0;
    const uint32_t markLap = closing.m_lap.Get();
    for (uint32_t i = 1; i < n; ++i) {
        if (const uint8_t cancel = Poll())
            return cancel;
        CSegmentMarkRec mark;
        mark.Parse(window.data() + static_cast<size_t>(i) * SECTOR_BYTES);
        if (!mark.IsEndMarkFor(markLap, channel)) {
            runEnd = closingSector + i - 1;
            return 1;
        }
    }
    // Nothing but end marks up to the area's last sector: the run fills the area to its end.
    if (closingSector + n - 1 == area.last) {
        runEnd = area.last;
        return 1;
    }
    return 0;
}

uint8_t FindFirstValidHeaderForward(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t lap,
                                    uint8_t channel, uint32_t& firstHeader, uint32_t& previousLapEnd)
{
    if (reader == nullptr || buffer == nullptr || area.first > area.last)
        return 0;
    const uint32_t n = std::min<uint32_t>(area.last - area.first + 1, kScanSectors);
    std::vector<uint8_t> window(static_cast<size_t>(n) * SECTOR_BYTES);
    if (!CardSearchReadSectors(reader, window.data(), area.first, n))
        return 0;
    CSectorHeaderRec first;
    bool found = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (const uint8_t cancel = Poll())
            return cancel;
        first.Parse(window.data() + static_cast<size_t>(i) * SECTOR_BYTES);
        if (first.IsValidFor(lap, channel)) {
            firstHeader = area.first + i;
            found = true;
            break;
        }
    }
    if (!found || first.m_lap.Get() == 0)
        return 0;
    const uint32_t previousLap = first.m_lap.Get() - 1;

    // Back link 1 names the previous block: the last block of the previous lap, near the area's end.
    const uint32_t previous = first.m_backLink[0].Get();
    if (!area.Holds(previous) || !CardSearchReadSector(reader, buffer, previous))
        return 0;
    CSectorHeaderRec frame;
    frame.Parse(buffer);
    if (!frame.IsValidFor(previousLap, channel))
        return 0;
    const uint32_t length = frame.m_blockLength.Get();
    const uint64_t closingAt = uint64_t(previous) + length - 1;
    if (length == 0 || !area.Holds(closingAt) || !CardSearchReadSector(reader, buffer, uint32_t(closingAt)))
        return 0;
    CSectorHeaderRec closing;
    closing.Parse(buffer);
    if (!closing.IsValidClosingFor(previousLap, channel))
        return 0;
    const uint32_t markLap = closing.m_lap.Get();

    // The end marks behind that block end the previous lap's data.
    const uint64_t after = closingAt + 1;
    if (after > area.last) {
        previousLapEnd = area.last;
        return 1;
    }
    const uint32_t m = std::min<uint32_t>(area.last - uint32_t(after) + 1, kScanSectors);
    window.assign(static_cast<size_t>(m) * SECTOR_BYTES, 0);
    if (!CardSearchReadSectors(reader, window.data(), uint32_t(after), m))
        return 0;
    for (uint32_t i = 0; i < m; ++i) {
        CSegmentMarkRec mark;
        mark.Parse(window.data() + static_cast<size_t>(i) * SECTOR_BYTES);
        if (!mark.IsEndMarkFor(markLap, channel)) {
            previousLapEnd = uint32_t(after + i - 1);
            return 1;
        }
    }
    if (after + m - 1 == area.last) {
        previousLapEnd = area.last;
        return 1;
    }
    return 0;
}

uint8_t WalkBackLinks(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t start,
                      uint32_t lowBound, uint32_t lap, uint8_t channel, uint32_t& oldestSector, uint32_t& oldestLap)
{
    if (reader == nullptr || buffer == nullptr || !area.Holds(start))
        return 0;
    lowBound = std::max(lowBound, area.first);
    if (!CardSearchReadSector(reader, buffer, start))
        return 0;
    CSectorHeaderRec current;
    current.Parse(buffer);
    if (!current.IsValidFor(lap, channel))
        return 0;
    uint32_t bestBlock = current.m_blockNumber.Get();
    const uint32_t startLap = current.m_lap.Get();
    uint32_t bestSector = start;
    int e = 5;
    uint32_t steps = 0;
    uint32_t probes = 0;
    uint8_t result = 0;
    bool scanning = false;
    int64_t scanAt = 0; // next sector of the backward scan

    for (;;) {
        if (const uint8_t cancel = Poll())
            return cancel;
        int64_t probe = -1;
        if (e >= 1) {
            for (int k = e; k >= 1; --k) {
                const uint32_t link = current.m_backLink[k - 1].Get();
                if (link != 0) {
                    probe = link;
                    break;
                }
            }
            if (probe < 0)
                e = 0;
        }
        if (probe < 0) {
            // Sector by sector below the oldest block found, until the data of the start's lap.
            if (!scanning) {
                scanning = true;
                scanAt = int64_t(bestSector) - 1;
            }
            if (steps > kBackScanSectors || scanAt < int64_t(lowBound))
                break;
            const uint32_t s = uint32_t(scanAt);
            if (!CardSearchReadSector(reader, buffer, s)) {
                result = 0;
                break;
            }
            const uint32_t tag = TagAt(buffer);
            if (IsMarkTag(tag)) {
                CSegmentMarkRec mark;
                mark.Parse(buffer);
                if (mark.m_lap.Get() == startLap)
                    break;
            }
            CSectorHeaderRec h;
            h.Parse(buffer);
            if ((h.IsValid() || h.IsValidClosing()) && h.m_lap.Get() == startLap)
                break;
            if (h.IsValidClosingFor(lap, channel)) {
                const uint32_t length = h.m_blockLength.Get();
                const int64_t frameAt = int64_t(s) + 1 - int64_t(length);
                if (length >= 1 && frameAt >= int64_t(lowBound))
                    probe = frameAt;
            }
            if (probe < 0) {
                ++steps;
                scanAt -= 1;
                continue;
            }
        }

        // Probe a linked or scanned frame header: an older intact block of the ring?
        if (++probes > kMaxLinkProbes)
            break;
        bool accepted = false;
        if (area.Holds(uint64_t(probe)) && probe >= int64_t(lowBound)) {
            if (!CardSearchReadSector(reader, buffer, uint32_t(probe))) {
                result = 0;
                break;
            }
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (h.IsValidFor(lap, channel) && h.m_blockNumber.Get() < bestBlock) {
                accepted = true;
                current = h;
                bestBlock = h.m_blockNumber.Get();
                bestSector = uint32_t(probe);
                oldestSector = bestSector;
                oldestLap = h.m_lap.Get();
                result = 1;
            }
        }
        if (scanning)
            scanAt = std::min<int64_t>(scanAt, probe) - 1; // on below the probed block
        else if (!accepted)
            e -= 1;
    }
    return result;
}

uint8_t FindLapEndBackward(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t frameHeader,
                           uint32_t lap, uint8_t channel, uint32_t& lapEnd)
{
    if (reader == nullptr || buffer == nullptr || !area.Holds(frameHeader))
        return 0;
    if (!CardSearchReadSector(reader, buffer, frameHeader))
        return 0;
    CSectorHeaderRec frame;
    frame.Parse(buffer);
    if (!frame.IsValidFor(lap, channel))
        return 0;
    const uint64_t want = uint64_t(frame.m_lap.Get()) + 1;
    for (uint32_t k = 1; k <= kBackScanSectors; ++k) {
        if (frameHeader < area.first + uint64_t(k))
            return 0;
        const uint32_t s = frameHeader - k;
        if (!CardSearchReadSector(reader, buffer, s))
            return 0;
        CSegmentMarkRec mark;
        mark.Parse(buffer);
        if (mark.IsEndMarkFor(lap, channel) && mark.m_lap.Get() == want) {
            lapEnd = s;
            return 1;
        }
        CSectorHeaderRec h;
        h.Parse(buffer);
        if (h.IsValidClosingFor(lap, channel) && h.m_lap.Get() == want) {
            lapEnd = s;
            return 1;
        }
    }
    return 0;
}

uint8_t AddCardAreaEntries(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer,
                           const CardAreaBounds& area, uint32_t start, uint32_t end, uint32_t lap, uint8_t channel,
                           int32_t deviceCode)
{
    if (reader == nullptr || buffer == nullptr || !area.Holds(start) || !area.Holds(end) || area.last >= kNoValue)
        return 0;
    // The list building starts at the run's end and ends at its start: what is read here is read
    // again there.
    const ListingReach later(reader, {0, 0, -1, true});

    // Start of the run: the first segment's start mark (continuation 0) or its first frame header.
    bool haveStart = false;
    uint32_t runStart = 0;
    uint32_t orderKey = kNoValue;
    for (uint32_t k = 0; k < kScanSectors; ++k) {
        if (start < area.first + uint64_t(k))
            break;
        const uint32_t s = start - k;
        if (const uint8_t cancel = Poll())
            return cancel;
        if (!CardSearchReadSector(reader, buffer, s))
            return 0;
        const uint32_t tag = TagAt(buffer);
        if (IsStartTag(tag)) {
            CSegmentMarkRec mark;
            mark.Parse(buffer);
            if (mark.IsStartMarkFor(lap, channel)) {
                if (mark.m_continuation.Get() == 0) {
                    runStart = s;
                    haveStart = true;
                    break;
                }
                continue;
            }
        }
        CSectorHeaderRec h;
        h.Parse(buffer);
        if (h.IsValidFor(lap, channel)) {
            runStart = s;
            haveStart = true;
            orderKey = h.m_blockNumber.Get();
            continue;
        }
        if (tag == BT_FRAME_HEADER)
            continue;
        if (haveStart)
            break;
    }
    if (!haveStart)
        return 0;

    // End of the run: the end mark with continuation 0 of the last segment, or the last closing
    // header when the segment was never closed.
    bool haveEnd = false;
    bool markTaken = false;
    bool areaFromClosing = false;
    uint32_t runEnd = 0;
    uint32_t runLap = 0;
    uint32_t areaNumber = 0;
    uint32_t lastBlock = kNoValue;
    uint8_t areaCode = 0;
    std::string groupName;
    std::string groupName2;
    int64_t s = end;
    for (uint32_t k = 0; k < kScanSectors; ++k) {
        if (!area.Holds(uint64_t(s)) || s < 0)
            break;
        if (const uint8_t cancel = Poll())
            return cancel;
        if (!CardSearchReadSector(reader, buffer, uint32_t(s)))
            return 0;
        CSegmentMarkRec mark;
        mark.Parse(buffer);
        if (mark.IsEndMarkFor(lap, channel)) {
            if (mark.m_continuation.Get() == 0) {
                if (!markTaken) {
                    markTaken = true;
                    runLap = mark.m_lap.Get();
                    areaNumber = mark.m_areaNumber.Get();
                    groupName = mark.m_settings.m_sdCardId.GetText();
                    const uint8_t flags = mark.m_flags.Get();
                    areaCode = AreaCodeOf(mark.m_recordType.Get(), (flags & MARK_FLAG_ALT_AREA) != 0);
                    areaFromClosing = (flags & MARK_FLAG_AREA_FROM_CLOSING) != 0;
                }
                runEnd = uint32_t(s);
                haveEnd = true;
            }
            s -= 1;
            continue;
        }
        if (mark.Tag() == BT_CLOSING_HEADER) {
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (h.IsValidClosingFor(lap, channel)) {
                if (markTaken) {
                    groupName2 = h.m_position.m_deviceId.GetText();
                    if (areaFromClosing)
                        areaNumber = h.m_areaNumber.Get();
                } else {
                    runLap = h.m_lap.Get();
                    areaNumber = h.m_areaNumber.Get();
                    lastBlock = h.m_blockNumber.Get();
                    groupName = h.m_position.m_sdCardId.GetText();
                    groupName2 = h.m_position.m_deviceId.GetText();
                    areaCode = AreaCodeOf(h.m_recordType.Get(), (h.m_flagByte.Get() & 0x02) != 0);
                    runEnd = uint32_t(s);
                    haveEnd = true;
                }
                break;
            }
            s += 1;
            continue;
        }
        if (haveEnd)
            break;
        s += 1;
    }
    if (!haveEnd || runEnd < runStart)
        return 0;
    reader->AddEntry(driveRoot, runStart, runEnd + 1, runLap, channel, areaNumber, orderKey, lastBlock, groupName,
                     groupName2, areaCode, SOURCE_RAW_CARD, static_cast<uint32_t>(deviceCode), KEY_INDEX_VERIFIED, 0);
    return 1;
}
