#pragma once
// Reading helpers shared by the entry checks (not part of the library's interface).

#include "platform/thread_queue.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/rec_list.h"
#include "sources/listing_read_cache.h"
#include "sources/source_reader.h"

#include <string>

namespace reclist {

// 0 when no cancel request waits, else 2 (user) or 4 (medium removed).
inline uint8_t Poll()
{
    return static_cast<uint8_t>(PeekWorkerCancel());
}

// Makes the run of `segment` that holds `sector` current and opens its file on the primary
// handle. The run search may fail (the current run then stays); the open decides.
inline bool OpenSegmentFile(CSourceReader* reader, const CQZAreaDat& segment, uint32_t sector)
{
    reader->FindEntry(segment.m_strPath, sector, segment.Lap(), reader->m_nEntry);
    reader->m_nEntry2 = reader->m_nEntry;
    return reader->OpenEntryFile(reader->m_hFile, reader->m_nEntry, reader->m_strOpenPath);
}

inline bool FollowChain(CSourceReader* reader, const CQZAreaDat& segment, uint32_t& sector)
{
    return reader->FollowFileChain(sector, segment.Lap(), reader->m_nEntry);
}

// The entry checks walk a few dozen sectors forwards from a segment's start and backwards from its
// end, a block at a time: each block's frame header lies right above the closing header of the
// block before it. While a listing's read cache is attached, a sector it does not hold is read
// together with the next one the walk takes: the one below it in the later half of the segment,
// the one above it in the earlier half.
inline bool ReadSegmentSector(CSourceReader* reader, const CQZAreaDat& segment, uint8_t* buffer, uint32_t sector)
{
    const bool backwards = sector - segment.StartSector() > segment.EndSector() - sector;
    ListingReach reach(reader, backwards ? ListingReadCache::Reach{1, 0} : ListingReadCache::Reach{0, 1});
    return reader->ReadSector(buffer, sector, segment.Lap(), segment.Channel(), segment.AreaNumber());
}

inline uint32_t TriggerDetails(const CPositionRec& position)
{
    return position.m_triggerDetail1.Get() | (uint32_t(position.m_triggerDetail2.Get()) << 8) |
           (uint32_t(position.m_triggerDetail3.Get()) << 16);
}

inline bool IsStartTag(uint32_t tag)
{
    return tag == BT_REC_START || tag == BT_SEG_START;
}

// The first two steps of either check: the start time from the first frame header (with the
// stream's sound and rate), then the end time from the last closing header.
struct EntryTimes {
    CTime first = 0;
    CTime last = 0;
    uint8_t hasSound = 0;
    uint8_t rateUnit = 0;
    uint16_t rate = 0;
};

inline uint8_t ReadEntryTimes(CQZRecList& entry, CSourceReader* reader, uint8_t* buffer, EntryTimes& t)
{
    const uint8_t r = entry.ReadStartTime(reader, buffer, t.first, t.hasSound, t.rateUnit, t.rate);
    if (r != 1)
        return r;
    return entry.ReadEndTime(reader, buffer, t.last);
}

// The frame count of segment i that its marks give without a walk, 0 when they cannot tell; when
// they can, the first camera counts as recorded. The first segment counts from its first frame's
// sequence; a later one trusts its built end mark only for a one-camera entry. Data folders'
// marks may lie and are never trusted.
inline uint32_t FramesByMarks(CQZRecList& entry, size_t i)
{
    const CQZAreaDat& seg = entry.m_segments[i];
    if (seg.m_nFrameCount == 0 || entry.m_segments.front().m_sourceKind == SOURCE_DATA_FOLDER)
        return 0;
    if (i == 0) {
        if (seg.m_startMark.IsSynthesised()) {
            // The ring overwrote the start: the marks cannot count the frames, but the segment
            // reading did. Two-camera entries are recounted by the walk instead.
            if (entry.m_nGroupCount != 0)
                return 0;
            entry.m_recordedCameras |= RECORDED_CAMERA_1;
            return seg.m_nFrameCount;
        }
        entry.m_recordedCameras |= RECORDED_CAMERA_1;
        const uint32_t endSeq = seg.m_endMark.m_endSequence.Get();
        return endSeq > seg.m_nFirstFrameSeq ? endSeq - seg.m_nFirstFrameSeq : seg.m_nFrameCount;
    }
    if (seg.m_endMark.IsSynthesised() && entry.m_nGroupCount != 0)
        return 0;
    entry.m_recordedCameras |= RECORDED_CAMERA_1;
    return seg.m_nFrameCount;
}

// The frame count of segment i from an end sequence n: the first segment counts from its first
// frame's sequence, the others from 0.
inline uint32_t CountFromEndSequence(const CQZRecList& entry, size_t i, uint32_t n)
{
    const uint32_t firstSeq = entry.m_segments.front().m_nFirstFrameSeq;
    if (i == 0 && firstSeq < n)
        return n - firstSeq;
    return n;
}

// The end of a segment walk that found no count: the segment's end sequence, or its own count
// when the segment reading said so.
inline void CountFromEndMarkIfNone(const CQZRecList& entry, size_t i, uint32_t& f)
{
    const CQZAreaDat& g = entry.m_segments[i];
    const uint32_t n = g.m_endMark.m_endSequence.Get();
    if (f != 0 || n == 0)
        return;
    const uint32_t firstSeq = entry.m_segments.front().m_nFirstFrameSeq;
    if (i == 0 && firstSeq < n)
        f = n - firstSeq;
    else
        f = g.m_bOwnCount ? g.m_nFrameCount : n;
}

} // namespace reclist
