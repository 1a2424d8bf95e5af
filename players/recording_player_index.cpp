// CRecordingPlayer: frame indexing on the playing thread (the fetches and their walks) and the
// look-ahead scheduling.
//
// Every walk reads one sector per record through the source reader and turns frame headers into
// frame entries. Frame numbers in the headers count per camera within a segment; two rules turn
// them into frame indexes of the recording:
// - the run rule (walks from a segment's start) follows each camera's numbers and pushes the other
//   camera's next slot on when one camera writes several blocks in a row;
// - the ratio rule (walks from a known frame) takes camera 1's number as it is and moves camera 2
//   on by the rate ratio of the two cameras.
// Indexes that fall outside the recording are skipped: frame numbers come from the medium.

#include "players/recording_player.h"

#include "platform/thread_queue.h"
#include "records/segment_mark_rec.h"

#include <algorithm>

namespace {

uint32_t TagOf(const uint8_t* sector)
{
    return uint32_t(sector[0]) | (uint32_t(sector[1]) << 8) | (uint32_t(sector[2]) << 16) |
           (uint32_t(sector[3]) << 24);
}

uint32_t SequenceOf(const uint8_t* sector)
{
    return uint32_t(sector[4]) | (uint32_t(sector[5]) << 8) | (uint32_t(sector[6]) << 16) |
           (uint32_t(sector[7]) << 24);
}

bool IsStartTag(uint32_t tag)
{
    return tag == BT_REC_START || tag == BT_SEG_START;
}

bool IsEndTag(uint32_t tag)
{
    return tag == BT_REC_END || tag == BT_SEG_END;
}

bool IsMarkTag(uint32_t tag)
{
    return IsStartTag(tag) || IsEndTag(tag);
}

bool HasEntry(uint32_t size)
{
    return size != FRAME_NOT_INDEXED && size != FRAME_MISSING;
}

bool HasSector(uint32_t sector)
{
    return sector != NO_SECTOR && sector != 0;
}

} // namespace

// ---- Walks ---------------------------------------------------------------------------------

bool CRecordingPlayer::WalkEnter(Walk& w, ReadSlot& slot, uint16_t segment)
{
    if (segment >= m_segmentCount)
        return false;
    const CQZAreaDat& seg = m_segments[segment];
    w.seg = segment;
    w.firstIndex = seg.m_nFirstFrame;
    w.base = SegmentBase(segment);
    w.v = 0;
    w.prevRatio = -1;
    return SelectSegmentFile(slot, segment, w.sector);
}

// Moves a forward walk into the next segment: at that segment's first-record sector when that lies
// before the walk's sector or in a later lap, else on from the walk's sector. 1 moved, 0 the walk
// ends (last segment, or a walk kept in its segment), -1 the next file cannot be opened.
int CRecordingPlayer::WalkNextSegment(Walk& w, ReadSlot& slot)
{
    if (w.stayInSegment || w.seg + 1 >= m_segmentCount)
        return 0;
    const CQZAreaDat& cur = m_segments[w.seg];
    const CQZAreaDat& next = m_segments[w.seg + 1];
    if (next.StartSector() < w.sector || next.Lap() > cur.Lap())
        w.sector = next.StartSector();
    return WalkEnter(w, slot, static_cast<uint16_t>(w.seg + 1)) ? 1 : -1;
}

// Reads the walk's sector, moving into the next segment first when the walk passed its segment's
// last record or meets the start mark of another segment. A valid frame header is parsed into h.
CRecordingPlayer::WalkStep CRecordingPlayer::WalkRead(Walk& w, ReadSlot& slot, uint8_t* buffer, CSectorHeaderRec& h)
{
    // Each pass moves one segment on, so the loop ends after the last segment at the latest.
    for (uint32_t pass = 0; pass <= m_segmentCount; ++pass) {
        if (w.sector == NO_SECTOR)
            return WalkStep::End;
        const CQZAreaDat& seg = m_segments[w.seg];
        if (w.sector > seg.EndSector()) {
            const int r = WalkNextSegment(w, slot);
            if (r <= 0)
                return r == 0 ? WalkStep::End : WalkStep::Failed;
            continue;
        }
        FollowChain(slot, w.sector, seg.Lap());
        if (!ReadAt(slot, buffer, w.sector, seg))
            return WalkStep::Failed;
        const uint32_t tag = TagOf(buffer);
        if (IsStartTag(tag) && SequenceOf(buffer) != seg.m_startMark.m_sequence.Get()) {
            const int r = WalkNextSegment(w, slot);
            if (r <= 0)
                return r == 0 ? WalkStep::End : WalkStep::Failed;
            continue; // the mark is read again, now as the new segment's own start mark
        }
        if (tag == BT_FRAME_HEADER) {
            h.Parse(buffer);
            if (h.IsValid())
                return WalkStep::Header;
        }
        return WalkStep::Other;
    }
    return WalkStep::End;
}

int64_t CRecordingPlayer::RunRuleIndex(Walk& w, uint8_t c, uint32_t number)
{
    const int o = 1 - c;
    const int64_t slot = int64_t(number) - w.p[c] + w.q[c] + w.r[o];
    w.p[c] = number;
    w.q[c] = slot;
    if (c == 0)
        w.r[0] = w.prevRun == 0 ? w.r[0] + 1 : 0;
    else
        w.r[1] = w.prevRun == 0 ? 0 : w.r[1] + 1;
    w.prevRun = c;
    return w.firstIndex + slot - w.base;
}

int64_t CRecordingPlayer::RatioRuleIndex(Walk& w, uint8_t c, uint32_t number)
{
    if (c == 0) {
        w.v = number;
        w.prevRatio = 0;
        return w.firstIndex - w.base + number;
    }
    if (IsCam2OnlySegment(w.seg))
        w.v = number;
    else if (w.prevRatio == 1)
        w.v += m_rateRatio;
    else if (w.v == 0)
        w.v = number;
    w.prevRatio = 1;
    return w.firstIndex - w.base + w.v;
}

// Frames strictly between the camera's previous index in this walk and `index` that are still not
// indexed (and have no sound) were skipped by the stream: they become missing.
void CRecordingPlayer::MarkGap(Walk& w, uint8_t c, uint32_t index)
{
    int64_t& last = w.last[c];
    if (last >= 0 && int64_t(index) > last + 1 && (c == 0 || IsCam2OnlySegment(w.seg))) {
        CFrameTable<uint32_t>& size = c == 0 ? m_frameSize : m_cam2Size;
        for (int64_t j = last + 1; j < int64_t(index); ++j) {
            const size_t k = static_cast<size_t>(j);
            if (size.Acquire(k) == FRAME_NOT_INDEXED && m_audioSize.Get(k) == 0 &&
                size.Replace(k, FRAME_NOT_INDEXED, FRAME_MISSING))
                m_audioSize.Set(k, FRAME_MISSING);
        }
    }
    last = index;
}

void CRecordingPlayer::StoreWalkHeader(Walk& w, ReadSlot* slot, uint8_t* scratch, const CSectorHeaderRec& h,
                                       uint8_t c, uint32_t index, bool cam2Audio)
{
    if (c == 0) {
        if (StoreCam1(slot, scratch, index, h))
            StoreKeyFlagCam1(index, h);
    } else {
        StoreCam2(slot, scratch, index, h);
        if (cam2Audio && m_audioSize.Get(index) != FRAME_MISSING)
            StoreAudioEntry(index, h);
    }
    MarkGap(w, c, index);
}

uint32_t CRecordingPlayer::NextSector(uint32_t sector, uint32_t blockLength)
{
    // A block length of 0 would keep a walk on one sector.
    const uint64_t next = uint64_t(sector) + (blockLength == 0 ? 1u : blockLength);
    return next >= NO_SECTOR ? NO_SECTOR : static_cast<uint32_t>(next);
}

bool CRecordingPlayer::CameraOf(const CSectorHeaderRec& h, uint8_t& c) const
{
    c = h.m_position.m_cameraNumber.Get();
    return c == 0 || (c == 1 && m_twoCameras);
}

// ---- Fetches -------------------------------------------------------------------------------

uint8_t CRecordingPlayer::FetchNextFrame(uint32_t& i, uint8_t flags)
{
    if (i >= m_frameCount || !m_frameSector.Exists() || !m_frameSize.Exists() || !m_frameSegment.Exists() ||
        m_segments.empty())
        return 0;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount)
        return 0;
    const CQZAreaDat& seg = m_segments[s];
    ReadSlot primary;
    if (!SelectSegmentFile(primary, s, seg.EndSector()))
        return 0;

    const uint32_t count = SegmentFrameCount(s);
    if (i - seg.m_nFirstFrame >= count / 2 && s + 1 < m_segmentCount &&
        m_reader->GetSlotSegment(m_reader->m_nFillSlot) != uint32_t(s + 1)) {
        const CQZAreaDat& next = m_segments[s + 1];
        m_reader->ReadAheadNextSegment(s, next.StartSector(), next.EndSector(), next.Lap(), next.Channel(),
                                       next.AreaNumber(), next.m_strPath);
    }

    uint8_t buffer[512];
    uint8_t r = EnsureFrameIndexed(i, s, buffer);
    if (r != 1)
        return r;
    r = DecodeStep(i, flags, false);
    if (r != 1)
        return r;
    ScheduleLookAhead(i, s);
    return 1;
}

uint8_t CRecordingPlayer::SeekFrame(uint32_t& i, uint8_t flags)
{
    if (i >= m_frameCount || !m_frameSector.Exists() || !m_frameSize.Exists() || m_segments.empty())
        return 0;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount)
        return 0;

    // 1. Keep a segment loader only when it works on this segment or the one before and that is
    // not indexed yet; stop every loader otherwise.
    if (IsLoaderRunning()) {
        const bool keep = m_segmentLoader.go.load() && m_loaderFrame == -1 &&
                          (m_loaderSegment == s || (s > 0 && m_loaderSegment == s - 1)) &&
                          !IsSegmentIndexed(m_loaderSegment);
        if (!keep)
            StopLoaders();
    }

    const CQZAreaDat& seg = m_segments[s];
    ReadSlot primary;
    if (!SelectSegmentFile(primary, s, seg.EndSector()))
        return 0;
    m_reader->LoadSegmentToCache(s, seg.StartSector(), seg.EndSector(), seg.Lap(), seg.Channel(), seg.AreaNumber(),
                                 seg.m_strPath);

    const uint32_t count = SegmentFrameCount(s);
    const uint32_t offset = i - seg.m_nFirstFrame;
    if (offset >= uint64_t(count) * 3 / 4 && s + 1 < m_segmentCount) {
        const CQZAreaDat& next = m_segments[s + 1];
        m_reader->ReadAheadNextSegment(s, next.StartSector(), next.EndSector(), next.Lap(), next.Channel(),
                                       next.AreaNumber(), next.m_strPath);
    }
    if (offset <= count / 4 && s >= 2) {
        const CQZAreaDat& prev = m_segments[s - 1];
        m_reader->ReadAheadPreviousSegment(s, prev.StartSector(), prev.EndSector(), prev.Lap(), prev.Channel(),
                                           prev.AreaNumber(), prev.m_strPath);
    }

    uint8_t buffer[512];
    uint8_t r = EnsureFrameIndexed(i, s, buffer);
    if (r != 1)
        return r;
    uint32_t from = i;
    r = IndexBackToKeyCam1(i, buffer, from);
    if (r != 1)
        return r;
    r = IndexBackToKeyCam2(i, buffer);
    if (r != 1)
        return r;
    r = IndexFramesAhead(i, buffer, 60);
    if (r != 1)
        return r;

    // 6. A seek to the start reports the leading segments that are complete by now.
    if (i == 0 && !IsSegmentIndexed(0)) {
        uint32_t sum = 0;
        MarkIndexedSegments(0, static_cast<uint16_t>(m_segmentCount - 1), sum, true);
        if (sum != 0)
            Post(m_hOwnerWnd, UM_SERIES_BLOCK, 0, std::min(sum, m_frameCount), GetLoadGeneration());
    }

    NumberFramesFromKey(from, from + 60);
    r = DecodeStep(i, flags, true);
    if (r != 1)
        return r;
    ScheduleLookAhead(i, s);
    return 1;
}

bool CRecordingPlayer::ReadFrameHeader(uint32_t i)
{
    if (i >= m_frameCount || m_reader == nullptr)
        return false;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount)
        return false;
    const CQZAreaDat& seg = m_segments[s];
    ReadSlot primary;
    if (!SelectSegmentFile(primary, s, seg.EndSector()))
        return false;
    const uint32_t count = SegmentFrameCount(s);
    const uint32_t offset = i - seg.m_nFirstFrame;
    if (offset >= count / 2 && s + 1 < m_segmentCount) {
        const CQZAreaDat& next = m_segments[s + 1];
        m_reader->ReadAheadNextSegment(s, next.StartSector(), next.EndSector(), next.Lap(), next.Channel(),
                                       next.AreaNumber(), next.m_strPath);
    }
    if (offset <= count / 2 && s != 0) {
        const CQZAreaDat& prev = m_segments[s - 1];
        m_reader->ReadAheadPreviousSegment(s, prev.StartSector(), prev.EndSector(), prev.Lap(), prev.Channel(),
                                           prev.AreaNumber(), prev.m_strPath);
    }
    const uint32_t sector = IsCam2OnlySegment(s) ? m_cam2Sector.Get(i) : m_frameSector.Get(i);
    if (sector == NO_SECTOR)
        return false;
    uint8_t buffer[512];
    if (!ReadAt(primary, buffer, sector, seg))
        return false;
    m_header.Parse(buffer);
    m_header.SetFrameTimeMember(m_timeArea);
    return m_header.IsValid();
}

uint8_t CRecordingPlayer::LoadSegmentIndexOfFrame(uint32_t i)
{
    if (i >= m_frameCount || m_reader == nullptr)
        return 0;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount)
        return 0;
    const CQZAreaDat& seg = m_segments[s];
    const bool cam2 = IsCam2OnlySegment(s);
    CFrameTable<uint32_t>& sectors = cam2 ? m_cam2Sector : m_frameSector;
    CFrameTable<uint32_t>& sizes = cam2 ? m_cam2Size : m_frameSize;
    ReadSlot primary;
    uint8_t buffer[512];
    uint8_t scratch[512];

    if (sizes.Acquire(i) == FRAME_NOT_INDEXED || sectors.Get(i) == NO_SECTOR) {
        Walk w;
        w.sector = seg.StartSector();
        w.stayInSegment = true;
        if (!WalkEnter(w, primary, s))
            return 0;
        const uint32_t skip = 1u + m_twoCameras;
        w.sector = seg.StartSector() + (seg.m_startMark.IsSynthesised() ? 0 : skip);
        const uint32_t endSector = seg.EndSector();
        const uint32_t lastBlock = seg.m_endMark.IsSynthesised() ? endSector : (endSector >= skip ? endSector - skip : 0);
        while (w.sector != NO_SECTOR && w.sector <= lastBlock) {
            if (const int c = PeekWorkerCancel())
                return static_cast<uint8_t>(c);
            FollowChain(primary, w.sector, seg.Lap());
            if (!ReadAt(primary, buffer, w.sector, seg))
                break;
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (!h.IsValid() || h.m_blockLength.Get() == 0)
                break;
            uint8_t c = 0;
            if (CameraOf(h, c)) {
                const int64_t index = RunRuleIndex(w, c, h.m_sequence.Get());
                if (index >= 0 && index < int64_t(m_frameCount))
                    StoreWalkHeader(w, &primary, scratch, h, c, static_cast<uint32_t>(index), cam2);
            }
            w.sector = NextSector(w.sector, h.m_blockLength.Get());
        }
        const uint32_t first = seg.m_nFirstFrame;
        NumberFramesFromKey(first, first + SegmentFrameCount(s));
    }

    if (!SelectSegmentFile(primary, s, seg.EndSector()))
        return 0;
    const uint32_t sector = sectors.Get(i);
    if (sector == NO_SECTOR)
        return 0;
    if (!ReadAt(primary, buffer, sector, seg))
        return 0;
    m_header.Parse(buffer);
    m_header.SetFrameTimeMember(m_timeArea);
    return 1;
}

// ---- Steps of the fetches ------------------------------------------------------------------

uint8_t CRecordingPlayer::EnsureFrameIndexed(uint32_t& i, uint16_t s, uint8_t* buffer)
{
    if (i >= m_frameCount || s >= m_segmentCount)
        return 0;
    const bool cam2 = IsCam2OnlySegment(s);
    CFrameTable<uint32_t>& sectors = cam2 ? m_cam2Sector : m_frameSector;
    CFrameTable<uint32_t>& sizes = cam2 ? m_cam2Size : m_frameSize;
    uint32_t readSector = NO_SECTOR;
    uint16_t readSegment = s;

    // The stream skipped frame i (no picture, no sound): the next frame that has a picture and
    // sound is shown instead, within two segments; none leaves i and reads nothing.
    auto moveOverGap = [&]() {
        const uint32_t from = i;
        for (uint32_t j = from; j < m_frameCount; ++j) {
            const uint16_t sj = m_frameSegment.Get(j);
            if (sj >= m_segmentCount || uint32_t(sj) > uint32_t(s) + 2)
                break;
            const bool c2 = IsCam2OnlySegment(sj);
            const uint32_t z = c2 ? m_cam2Size.Acquire(j) : m_frameSize.Acquire(j);
            const uint32_t sec = c2 ? m_cam2Sector.Get(j) : m_frameSector.Get(j);
            const bool usable = sec != NO_SECTOR && HasEntry(z) && (!c2 || m_frameSize.Acquire(j) != FRAME_MISSING);
            if (usable && m_audioSector.Get(j) != NO_SECTOR && m_audioSize.Get(j) != 0) {
                i = j;
                readSector = sec;
                readSegment = sj;
                return;
            }
        }
    };

    const uint32_t size = sizes.Acquire(i);
    if (size == FRAME_NOT_INDEXED) {
        if (i > 0 && HasEntry(sizes.Acquire(i - 1))) {
            const uint8_t r = IndexFromPreviousFrame(i, buffer);
            if (r != 1)
                return r;
            readSector = sizes.Acquire(i) != FRAME_NOT_INDEXED ? sectors.Get(i) : NO_SECTOR;
        } else if (m_twoCameras && !cam2 && i > 0 && HasEntry(m_cam2Size.Acquire(i - 1))) {
            const uint8_t r = IndexFromPreviousFrame(i, buffer);
            readSector = m_cam2Size.Acquire(i) != FRAME_NOT_INDEXED ? m_cam2Sector.Get(i) : NO_SECTOR;
            if (r != 1) {
                ReadSlot primary;
                if (readSector != NO_SECTOR && ReadAt(primary, buffer, readSector, m_segments[s]))
                    m_header.Parse(buffer);
                return r;
            }
        } else {
            const uint8_t r = IndexFramesAhead(i, buffer, 0);
            if (r != 1)
                return r;
            if (cam2 && m_cam2Sector.Get(i) != NO_SECTOR)
                readSector = m_cam2Sector.Get(i);
            else if (m_frameSize.Acquire(i) != FRAME_NOT_INDEXED && m_frameSector.Get(i) != NO_SECTOR)
                readSector = m_frameSector.Get(i);
            else if (m_twoCameras && m_cam2Size.Acquire(i) != FRAME_NOT_INDEXED && m_cam2Sector.Get(i) != NO_SECTOR)
                readSector = m_cam2Sector.Get(i);
        }
        // The walk may just have found the frame skipped: then as below, so that the fetch does
        // not depend on whether a loader was there first.
        if (sizes.Acquire(i) == FRAME_MISSING && m_audioSize.Get(i) == FRAME_MISSING)
            moveOverGap();
    } else if (size == FRAME_MISSING && m_audioSize.Get(i) == FRAME_MISSING) {
        moveOverGap();
    } else {
        readSector = sectors.Get(i);
    }

    if (readSector == NO_SECTOR)
        return 1;
    ReadSlot primary;
    if (!ReadAt(primary, buffer, readSector, m_segments[readSegment]))
        return 0;
    m_header.Parse(buffer);
    return 1;
}

uint8_t CRecordingPlayer::IndexFromPreviousFrame(uint32_t& i, uint8_t* buffer)
{
    if (i == 0)
        return 1;
    if (i >= m_frameCount)
        return 0;
    const uint32_t prev = i - 1;
    const uint16_t sp = m_frameSegment.Get(prev);
    if (sp >= m_segmentCount)
        return 0;
    uint32_t sector = NO_SECTOR;
    uint32_t size = FRAME_NOT_INDEXED;
    if (IsCam2OnlySegment(sp)) {
        size = m_cam2Size.Acquire(prev);
        sector = m_cam2Sector.Get(prev);
    } else {
        size = m_frameSize.Acquire(prev);
        sector = m_frameSector.Get(prev);
        if (m_twoCameras && size == FRAME_NOT_INDEXED && HasEntry(m_cam2Size.Acquire(prev))) {
            size = m_cam2Size.Acquire(prev);
            sector = m_cam2Sector.Get(prev);
        }
    }
    if (sector == NO_SECTOR || !HasEntry(size))
        return 0;

    ReadSlot primary;
    Walk w;
    w.sector = sector;
    if (!WalkEnter(w, primary, sp) || !ReadAt(primary, buffer, sector, m_segments[sp]))
        return 0;
    CSectorHeaderRec h;
    h.Parse(buffer);
    if (!h.IsValid())
        return 0;
    uint8_t c = 0;
    if (CameraOf(h, c)) {
        const int64_t index = RatioRuleIndex(w, c, h.m_sequence.Get());
        if (index >= 0 && index < int64_t(m_frameCount))
            w.last[c] = index;
    }
    w.sector = NextSector(sector, h.m_blockLength.Get());

    uint8_t scratch[512];
    WalkStep step = WalkRead(w, primary, buffer, h);
    // Marks between the segments are stepped over sector by sector up to the next frame header.
    if (step == WalkStep::Other && IsMarkTag(TagOf(buffer))) {
        for (int k = 0; k < 32 && step == WalkStep::Other; ++k) {
            ++w.sector;
            step = WalkRead(w, primary, buffer, h);
        }
    }
    for (int k = 0; k < 32; ++k) {
        if (k > 0)
            step = WalkRead(w, primary, buffer, h);
        if (step == WalkStep::Failed)
            return 0;
        if (step == WalkStep::End)
            return 1;
        if (step == WalkStep::Other) {
            ++w.sector;
            continue;
        }
        if (CameraOf(h, c)) {
            const int64_t index = RatioRuleIndex(w, c, h.m_sequence.Get());
            if (index >= 0 && index < int64_t(m_frameCount)) {
                StoreWalkHeader(w, &primary, scratch, h, c, static_cast<uint32_t>(index),
                                IsCam2OnlySegment(w.seg));
                if (uint32_t(index) == i) {
                    m_header.Parse(buffer);
                    return 1;
                }
            }
        }
        w.sector = NextSector(w.sector, h.m_blockLength.Get());
    }
    return 1;
}

uint8_t CRecordingPlayer::IndexFramesAhead(uint32_t& i, uint8_t* buffer, uint32_t ahead)
{
    if (i >= m_frameCount)
        return 0;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount)
        return 0;
    if (IsSegmentIndexed(s))
        return 1;
    ReadSlot primary;
    Walk w;
    w.sector = m_segments[s].StartSector();
    w.stayInSegment = ahead == 0;
    if (!WalkEnter(w, primary, s))
        return 0;

    uint8_t scratch[512];
    CSectorHeaderRec h;
    int invalid = 0;
    while (invalid < 32) {
        if (const int c = PeekWorkerCancel())
            return static_cast<uint8_t>(c);
        const WalkStep step = WalkRead(w, primary, buffer, h);
        if (step == WalkStep::Failed)
            return 0;
        if (step == WalkStep::End) {
            if (ahead > 0)
                return 1;
            break;
        }
        if (step == WalkStep::Other) {
            ++invalid;
            ++w.sector;
            continue;
        }
        uint8_t c = 0;
        if (CameraOf(h, c)) {
            const int64_t index = RunRuleIndex(w, c, h.m_sequence.Get());
            if (index >= 0 && index < int64_t(m_frameCount)) {
                const bool cam2Audio = IsCam2OnlySegment(w.seg) || m_audioSize.Get(size_t(index)) == 0;
                StoreWalkHeader(w, &primary, scratch, h, c, static_cast<uint32_t>(index), cam2Audio);
                if (ahead == 0 && i > 0 && uint64_t(index) == i)
                    return 1;
                if (ahead > 0 && uint64_t(index) > uint64_t(i) + ahead)
                    return 1;
            }
        }
        w.sector = NextSector(w.sector, h.m_blockLength.Get());
    }
    return (i == 0 && m_audioSector.Get(0) != NO_SECTOR) ? 1 : 0;
}

uint8_t CRecordingPlayer::IndexBackToKeyCam1(uint32_t i, uint8_t* buffer, uint32_t& from)
{
    if (i >= m_frameCount)
        return 0;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount)
        return 0;
    const bool cam2 = IsCam2OnlySegment(s);
    uint32_t sector = m_frameSector.Get(i);
    if (cam2 || (m_twoCameras && m_frameSize.Acquire(i) == FRAME_NOT_INDEXED && HasEntry(m_cam2Size.Acquire(i))))
        sector = m_cam2Sector.Get(i);
    if (!HasSector(sector))
        return 0;
    const CQZAreaDat& seg = m_segments[s];
    ReadSlot primary;
    if (!SelectSegmentFile(primary, s, sector) || !ReadAt(primary, buffer, sector, seg))
        return 0;
    CSectorHeaderRec h;
    h.Parse(buffer);

    const uint32_t reference = h.m_keyFrameSector.Get();
    if (h.m_position.m_pictureType.Get() == 3 && reference != 0) {
        // The key frame's header; before the segment's first record it lies in the previous one.
        uint16_t ks = s;
        if (reference < seg.StartSector()) {
            if (s == 0)
                return 1;
            ks = static_cast<uint16_t>(s - 1);
        }
        Walk w;
        w.sector = reference;
        if (!WalkEnter(w, primary, ks) || !ReadAt(primary, buffer, reference, m_segments[ks]))
            return 1;
        CSectorHeaderRec key;
        key.Parse(buffer);
        if (!key.IsValid())
            return 1;
        uint8_t scratch[512];
        uint8_t c = 0;
        if (CameraOf(key, c)) {
            const int64_t index = RatioRuleIndex(w, c, key.m_sequence.Get());
            if (index >= 0 && index < int64_t(m_frameCount)) {
                const bool cam2Audio = m_audioSector.Get(size_t(index)) == NO_SECTOR;
                StoreWalkHeader(w, &primary, scratch, key, c, static_cast<uint32_t>(index), cam2Audio);
                from = static_cast<uint32_t>(index);
            }
        }
        w.sector = NextSector(reference, key.m_blockLength.Get());
        for (int k = 0; k < 32; ++k) {
            if (const int r = PeekWorkerCancel())
                return static_cast<uint8_t>(r);
            const WalkStep step = WalkRead(w, primary, buffer, h);
            if (step == WalkStep::Failed || step == WalkStep::End)
                break;
            if (step == WalkStep::Other) {
                ++w.sector;
                continue;
            }
            if (CameraOf(h, c)) {
                const int64_t index = RatioRuleIndex(w, c, h.m_sequence.Get());
                if (index >= 0 && index < int64_t(m_frameCount))
                    StoreWalkHeader(w, &primary, scratch, h, c, static_cast<uint32_t>(index),
                                    IsCam2OnlySegment(w.seg));
                if (index >= int64_t(i))
                    break;
            }
            w.sector = NextSector(w.sector, h.m_blockLength.Get());
        }
        return 1;
    }

    // Not an inter picture (or no reference): frame i is its own key frame once it has a picture.
    CFrameTable<uint16_t>& distance = cam2 ? m_cam2KeyDistance : m_keyDistance;
    const uint32_t size = cam2 ? m_cam2Size.Acquire(i) : m_frameSize.Acquire(i);
    if (distance.Get(i) == UNKNOWN_KEY_DISTANCE && HasEntry(size))
        distance.Set(i, 0);
    return 1;
}

uint8_t CRecordingPlayer::IndexBackToKeyCam2(uint32_t i, uint8_t* buffer)
{
    if (!m_twoCameras || i >= m_frameCount)
        return 1;
    const uint16_t s = m_frameSegment.Get(i);
    if (s >= m_segmentCount || IsCam2OnlySegment(s))
        return 1;
    const uint32_t cam1 = m_frameSector.Get(i);
    if (cam1 == NO_SECTOR || cam1 <= m_segments[s].StartSector())
        return 1;
    ReadSlot primary;
    if (!SelectSegmentFile(primary, s, cam1))
        return 0;

    // Back over the closing headers to the camera-1 block in front of camera 2's key picture.
    const uint32_t floor = m_segments[0].StartSector();
    uint16_t cur = s;
    uint32_t sector = cam1 - 1;
    bool passedKey = false;
    uint32_t cam1Closing = NO_SECTOR;
    uint32_t cam1Length = 0;
    for (int k = 0; k < 32 && sector >= floor; ++k) {
        const CQZAreaDat& seg = m_segments[cur];
        FollowChain(primary, sector, seg.Lap());
        if (!ReadAt(primary, buffer, sector, seg))
            return 0;
        const uint32_t tag = TagOf(buffer);
        if (tag == BT_CLOSING_HEADER) {
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (h.IsValidClosing()) {
                const uint8_t c = h.m_position.m_cameraNumber.Get();
                if (c == 1 && h.m_position.m_pictureType.Get() != 3) {
                    passedKey = true;
                } else if (c == 0 && passedKey) {
                    cam1Closing = sector;
                    cam1Length = h.m_blockLength.Get();
                    break;
                }
                const uint32_t length = h.m_blockLength.Get();
                if (length == 0 || length > sector)
                    break;
                sector -= length;
                continue;
            }
        } else if (IsEndTag(tag) && SequenceOf(buffer) != seg.m_startMark.m_sequence.Get()) {
            if (cur == 0)
                return 1;
            --cur;
        }
        if (sector == 0)
            break;
        --sector;
    }
    if (!passedKey || cam1Closing == NO_SECTOR || cam1Length == 0 || cam1Length > cam1Closing + 1)
        return 1;

    // Forward again from that camera-1 block, so that camera 2's key picture gets indexed.
    Walk w;
    w.sector = cam1Closing + 1 - cam1Length;
    if (!WalkEnter(w, primary, cur))
        return 0;
    if (!ReadAt(primary, buffer, w.sector, m_segments[cur]))
        return 0;
    CSectorHeaderRec h;
    h.Parse(buffer);
    int64_t from = w.firstIndex - w.base + h.m_sequence.Get();
    if (from < 0 && h.m_position.m_cameraNumber.Get() != 0)
        from = h.m_sequence.Get();
    uint8_t scratch[512];
    for (int k = 0; k < 32; ++k) {
        const WalkStep step = WalkRead(w, primary, buffer, h);
        if (step == WalkStep::Failed)
            return 0;
        if (step == WalkStep::End)
            break;
        if (step == WalkStep::Other) {
            ++w.sector;
            continue;
        }
        uint8_t c = 0;
        if (CameraOf(h, c)) {
            const int64_t index = RatioRuleIndex(w, c, h.m_sequence.Get());
            if (index >= 0 && index < int64_t(m_frameCount))
                StoreWalkHeader(w, &primary, scratch, h, c, static_cast<uint32_t>(index), IsCam2OnlySegment(w.seg));
        }
        w.sector = NextSector(w.sector, h.m_blockLength.Get());
    }
    if (from >= 0 && from < int64_t(m_frameCount))
        NumberFramesFromKey(static_cast<uint32_t>(from), static_cast<uint32_t>(from) + 60);
    return 1;
}

void CRecordingPlayer::NumberFramesFromKey(uint32_t from, uint32_t to)
{
    NumberKeys(from, to, true);
}

// Distances from the last key frame for frames from .. to - 1. The fetches count only camera-1
// frames that have a size and mark a camera-2 frame that never came after an indexed one as
// missing; the segment loader numbers every frame of a whole segment.
void CRecordingPlayer::NumberKeys(uint32_t from, uint32_t to, bool fetchRules)
{
    const uint32_t end = std::min(to, m_frameCount);
    auto next = [](uint32_t count) {
        return count >= UNKNOWN_KEY_DISTANCE - 1 ? UNKNOWN_KEY_DISTANCE : static_cast<uint16_t>(count + 1);
    };
    bool met = false;
    uint16_t count = 0;
    for (uint32_t f = from; f < end; ++f) {
        if (fetchRules && m_frameSize.Acquire(f) == FRAME_NOT_INDEXED)
            continue;
        const uint16_t d = m_keyDistance.Get(f);
        if (d == 0) {
            met = true;
            count = 0;
        } else if (met) {
            count = next(count);
            m_keyDistance.Set(f, count);
            if (count == UNKNOWN_KEY_DISTANCE)
                met = false; // too far from the key frame to count on
        }
    }
    if (!m_twoCameras)
        return;
    met = false;
    count = 0;
    // A camera-2 frame that follows an indexed one without an entry of its own is missing only
    // when a later camera-2 frame has an entry: frames past the indexed ones may still come.
    int64_t gap = -1;
    for (uint32_t f = from; f < end; ++f) {
        const uint32_t size = m_cam2Size.Acquire(f);
        if (fetchRules && gap >= 0 && HasEntry(size)) {
            m_cam2Size.Replace(static_cast<size_t>(gap), FRAME_NOT_INDEXED, FRAME_MISSING);
            gap = -1;
        }
        const uint16_t d = m_cam2KeyDistance.Get(f);
        if (d == 0) {
            met = true;
            count = 0;
        } else if (met) {
            if (fetchRules && gap < 0 && f > 0 && size == FRAME_NOT_INDEXED && HasEntry(m_cam2Size.Acquire(f - 1)))
                gap = f;
            count = next(count);
            m_cam2KeyDistance.Set(f, count);
            if (count == UNKNOWN_KEY_DISTANCE)
                met = false;
        }
    }
}

// Marks segments first .. last indexed in order while all their frames have entries (a sector as
// well when `needSector`), adding up their frame counts; the first incomplete one ends it.
bool CRecordingPlayer::MarkIndexedSegments(uint16_t first, uint16_t last, uint32_t& sum, bool needSector)
{
    sum = 0;
    // The playing thread and a loader index frames side by side and both mark: of two marks that
    // race, at least one must see every frame the other thread indexed before its mark, or a
    // segment whole by then is reported by neither. Every mark first takes its turn on one
    // counter: read-modify-writes of one atomic are in one total order and each reads the value
    // the one before it wrote, so (acquire and release) the later mark's table reads happen after
    // everything the earlier mark's thread stored before its turn. Unlike a fence, ThreadSanitizer
    // follows this ordering.
    m_markTurn.fetch_add(1, std::memory_order_acq_rel);
    for (uint32_t k = first; k <= last && k < m_segmentCount; ++k) {
        const uint16_t seg = static_cast<uint16_t>(k);
        const bool cam2 = IsCam2OnlySegment(seg);
        const CFrameTable<uint32_t>& sizes = cam2 ? m_cam2Size : m_frameSize;
        const CFrameTable<uint32_t>& sectors = cam2 ? m_cam2Sector : m_frameSector;
        const uint32_t begin = m_segments[seg].m_nFirstFrame;
        const uint32_t count = SegmentFrameCount(seg);
        for (uint32_t f = begin; f - begin < count; ++f)
            if (sizes.Acquire(f) == FRAME_NOT_INDEXED || (needSector && sectors.Get(f) == NO_SECTOR))
                return sum != 0;
        m_segmentIndexed.Set(seg, 1);
        sum += count;
    }
    return sum != 0;
}

bool CRecordingPlayer::ScheduleLookAhead(uint32_t& i, uint16_t s)
{
    if (!m_frameSize.Exists() || i >= m_frameCount)
        return true;
    // 1. The next frames: a frame loader for the first one that is not indexed.
    const uint32_t n = m_frameCount;
    const uint32_t last = (n > 23 && i < n - 23) ? i + 21 : n - 1;
    const bool cam2 = IsCam2OnlySegment(s);
    for (uint32_t j = i + 1; j <= last; ++j) {
        const uint32_t size = cam2 ? m_cam2Size.Acquire(j) : m_frameSize.Acquire(j);
        if (size != FRAME_NOT_INDEXED)
            continue;
        if (m_loaderFrame == int32_t(j))
            break; // asked for already: go on with the segments
        // One frame loader at a time: a running one finishes its run first and the next fetch
        // asks again.
        if (!m_frameLoader.go.load())
            StartFrameLoader(j, m_frameSegment.Get(j));
        return true;
    }

    // 2. - 6. Segments: this one, the one before, then the two after it.
    if (s >= m_segmentCount)
        return true;
    if (m_segmentLoader.thread.joinable() && !m_segmentLoader.go.load())
        JoinLoader(m_segmentLoader);
    // A loader that runs on may have made its report before this thread indexed the segment's
    // last frames, and at the recording's end no later fetch would start one for it: the segments
    // whole by now are reported here.
    if (!IsSegmentIndexed(s) && IsLoaderRunning()) {
        const uint16_t from = (s > 0 && !IsSegmentIndexed(static_cast<uint16_t>(s - 1))) ? s - 1 : s;
        uint32_t sum = 0;
        if (MarkIndexedSegments(from, s, sum, false))
            PostSeriesBlock(m_hOwnerWnd, from, sum, GetLoadGeneration());
    }
    bool started = false;
    if (!IsSegmentIndexed(s) && !IsLoaderRunning()) {
        StartSegmentLoader(s);
        started = true;
    }
    if (s > 0 && !IsSegmentIndexed(static_cast<uint16_t>(s - 1))) {
        if (!started && !IsLoaderRunning())
            StartSegmentLoader(static_cast<uint16_t>(s - 1));
        return true;
    }
    if (!started && !IsLoaderRunning()) {
        for (uint32_t k = 1; k <= 2; ++k) {
            const uint32_t t = s + k;
            if (t + 1 < m_segmentCount && !IsSegmentIndexed(static_cast<uint16_t>(t)) && !IsLoaderRunning())
                StartSegmentLoader(static_cast<uint16_t>(t));
        }
    }
    return true;
}
