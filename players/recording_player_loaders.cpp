// CRecordingPlayer: the look-ahead loaders.
//
// The segment loader indexes whole segments around the playing position; the frame loader indexes
// the next frames after the last indexed one. Each runs on a thread of its own, reads through a
// file slot of its own and stops at its next read when its run flag is cleared. Every report names
// the frames that now have entries and carries the load generation it was started under.

#include "players/recording_player.h"

#include "platform/messages.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

uint32_t TagOf(const uint8_t* sector)
{
    return uint32_t(sector[0]) | (uint32_t(sector[1]) << 8) | (uint32_t(sector[2]) << 16) |
           (uint32_t(sector[3]) << 24);
}

// The segment loader reads at least this many frames' worth of segments per run.
constexpr uint64_t kSegmentLoaderFrames = 898;
// A frame-loader run gives up after this many sectors that are no frame header: the segment's end
// mark comes long before that in any sound stream.
constexpr int kFrameLoaderNoise = 1024;

} // namespace

bool CRecordingPlayer::IsLoaderRunning() const
{
    return m_segmentLoader.go.load() || m_frameLoader.go.load();
}

void CRecordingPlayer::StopLoaders()
{
    m_segmentLoader.go.store(false);
    m_frameLoader.go.store(false);
    JoinLoader(m_segmentLoader);
    JoinLoader(m_frameLoader);
}

void CRecordingPlayer::JoinLoader(LoaderThread& t)
{
    if (!t.thread.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(t.mutex);
        t.endedSignal.wait_for(lock, std::chrono::milliseconds(kLoaderJoinMs), [&t] { return t.ended; });
    }
    // A loader still running after the wait is stuck in a read; its tables and file slot must
    // outlive it, so the join goes on waiting.
    t.thread.join();
}

void CRecordingPlayer::Post(QObject* owner, unsigned message, uintptr_t wParam, intptr_t lParam,
                            uint32_t generation) const
{
    if (owner != nullptr)
        QCoreApplication::postEvent(owner, new CSeriesMessageEvent(message, wParam, lParam, generation));
}

void CRecordingPlayer::PostSeriesBlock(QObject* owner, uint16_t segment, uint64_t frames, uint32_t generation) const
{
    const uint32_t first = m_segments[segment].m_nFirstFrame;
    if (first < m_frameCount)
        Post(owner, UM_SERIES_BLOCK, first, static_cast<intptr_t>(std::min<uint64_t>(frames, m_frameCount - first)),
             generation);
}

void CRecordingPlayer::StartSegmentLoader(uint16_t segment)
{
    JoinLoader(m_segmentLoader); // an ended run's thread
    m_loaderSegment = segment;
    m_loaderFrame = -1;
    LoaderThread& t = m_segmentLoader;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = false;
    }
    t.go.store(true);
    try {
        t.thread = std::thread(SegmentLoaderProc, this, segment, GetLoadGeneration(), m_hOwnerWnd);
    } catch (const std::system_error&) {
        t.go.store(false);
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = true;
    }
}

void CRecordingPlayer::StartFrameLoader(uint32_t frame, uint16_t segment)
{
    JoinLoader(m_frameLoader);
    m_loaderSegment = segment;
    m_loaderFrame = static_cast<int32_t>(frame);
    LoaderThread& t = m_frameLoader;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = false;
    }
    t.go.store(true);
    try {
        t.thread = std::thread(FrameLoaderProc, this, frame, segment, GetLoadGeneration(), m_hOwnerWnd);
    } catch (const std::system_error&) {
        t.go.store(false);
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = true;
    }
}

int CRecordingPlayer::SegmentLoaderProc(CRecordingPlayer* player, uint16_t request, uint32_t generation,
                                        QObject* owner)
{
    player->LoadSegmentsAround(request, generation, owner);
    LoaderThread& t = player->m_segmentLoader;
    t.go.store(false);
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = true;
    }
    t.endedSignal.notify_all();
    return 0;
}

int CRecordingPlayer::FrameLoaderProc(CRecordingPlayer* player, uint32_t frame, uint16_t segment,
                                      uint32_t generation, QObject* owner)
{
    player->LoadFramesAhead(frame, segment, generation, owner);
    LoaderThread& t = player->m_frameLoader;
    t.go.store(false);
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = true;
    }
    t.endedSignal.notify_all();
    return 0;
}

// ---- Segment loader ------------------------------------------------------------------------

void CRecordingPlayer::LoadSegmentsAround(uint16_t request, uint32_t generation, QObject* owner)
{
    const uint32_t n = m_segmentCount;
    if (n == 0 || request > n - 1) {
        Post(owner, UM_SERIES_DONE, 0, 0, generation);
        return;
    }
    if (!m_segmentLoader.go.load() || m_reader == nullptr)
        return;

    // The requested segment, one before and two after it, widened to enough frames.
    const uint32_t r = request;
    const uint32_t start = (r <= 1 || n < 2) ? 0 : r - 1;
    uint32_t end = n < 2 ? 1 : (r >= n - 2 ? n : r + 3);
    uint64_t frames = 0;
    uint32_t k = start;
    while (k < n && frames < kSegmentLoaderFrames)
        frames += m_segments[k++].m_nFrameCount;
    end = std::min(std::max(end, k), n);

    ReadSlot slot;
    slot.own = true;
    if (!m_reader->OpenEntryFile(slot.handle, 0, slot.path))
        return;
    uint8_t buffer[512];
    uint8_t scratch[512];
    uint64_t total = 0;
    bool stopped = false;
    for (k = start; k < end; ++k) {
        const uint16_t seg = static_cast<uint16_t>(k);
        total += m_segments[seg].m_nFrameCount;
        if (IsSegmentIndexed(seg))
            continue;
        if (!LoadOneSegment(slot, seg, buffer, scratch, generation, owner) && !m_segmentLoader.go.load()) {
            stopped = true;
            break;
        }
    }
    if (!stopped && total != 0)
        PostSeriesBlock(owner, static_cast<uint16_t>(start), total, generation);
    CSourceReader::CloseHandle(slot.handle, slot.path);
}

// Indexes segment k whole. False when the segment could not be read or the loader was stopped
// (it then stays not indexed and is loaded again later).
bool CRecordingPlayer::LoadOneSegment(ReadSlot& slot, uint16_t k, uint8_t* buffer, uint8_t* scratch,
                                      uint32_t generation, QObject* owner)
{
    const std::atomic<bool>& go = m_segmentLoader.go;
    const CQZAreaDat& seg = m_segments[k];
    Walk w;
    w.sector = seg.StartSector();
    w.stayInSegment = true;
    if (!WalkEnter(w, slot, k))
        return false;
    const bool cam2 = IsCam2OnlySegment(k);
    CSectorHeaderRec h;

    // Phase 1: up to the segment's first frame of its own camera; camera-2 frames met before are
    // stored on the way.
    bool found = false;
    for (int x = 0; x < 32 && !found; ++x) {
        if (!go.load())
            return false;
        FollowChain(slot, w.sector, seg.Lap());
        if (!ReadAt(slot, buffer, w.sector, seg))
            return false;
        h.Parse(buffer);
        if (TagOf(buffer) != BT_FRAME_HEADER || !h.IsValid()) {
            ++w.sector;
            continue;
        }
        uint8_t c = 0;
        if (CameraOf(h, c)) {
            const int64_t index = RunRuleIndex(w, c, h.m_sequence.Get());
            const bool inRange = index >= 0 && index < int64_t(m_frameCount);
            const bool ownCamera = c == 0 || cam2;
            if (inRange)
                StoreWalkHeader(w, &slot, scratch, h, c, static_cast<uint32_t>(index),
                                m_audioSize.Get(size_t(index)) == 0);
            found = ownCamera;
        }
        w.sector = NextSector(w.sector, h.m_blockLength.Get());
    }
    if (!found)
        return false;

    // Phase 2: every block up to the segment's last record.
    const uint32_t last = seg.EndSector();
    while (w.sector != NO_SECTOR && w.sector < last) {
        if (!go.load())
            return false;
        FollowChain(slot, w.sector, seg.Lap());
        const bool read = ReadAt(slot, buffer, w.sector, seg);
        if (!go.load() || !read)
            return false;
        if (TagOf(buffer) == BT_FRAME_HEADER) {
            h.Parse(buffer);
            if (h.IsValid()) {
                uint8_t c = 0;
                if (CameraOf(h, c)) {
                    const int64_t index = RunRuleIndex(w, c, h.m_sequence.Get());
                    if (index >= int64_t(m_frameCount))
                        break; // the stream runs past the recording's last frame
                    if (index >= 0)
                        StoreWalkHeader(w, &slot, scratch, h, c, static_cast<uint32_t>(index),
                                        m_audioSize.Get(size_t(index)) == 0);
                }
                w.sector = NextSector(w.sector, h.m_blockLength.Get());
                continue;
            }
        }
        ++w.sector;
    }

    const uint32_t first = seg.m_nFirstFrame;
    const uint32_t count = SegmentFrameCount(k);
    NumberKeys(first, first + count, false);
    m_segmentIndexed.Set(k, 1);
    Post(owner, UM_SERIES_BLOCK, first, count, generation);
    return true;
}

// ---- Frame loader --------------------------------------------------------------------------

void CRecordingPlayer::LoadFramesAhead(uint32_t f, uint16_t s, uint32_t generation, QObject* owner)
{
    const std::atomic<bool>& go = m_frameLoader.go;
    const uint32_t n = m_frameCount;
    if (!go.load() || f >= n || s >= m_segmentCount || f == 0 || m_reader == nullptr)
        return;
    const uint32_t limit = (n > 33 && f < n - 33) ? 32 : n - f;

    // Start from frame f - 1, which is indexed.
    const uint32_t prev = f - 1;
    const uint16_t startSegment = m_frameSegment.Get(prev);
    if (startSegment >= m_segmentCount)
        return;
    uint16_t endSegment = startSegment;
    const bool cam2 = IsCam2OnlySegment(s);
    const uint32_t sector = cam2 ? m_cam2Sector.Get(prev) : m_frameSector.Get(prev);
    const uint32_t size = cam2 ? m_cam2Size.Acquire(prev) : m_frameSize.Acquire(prev);

    ReadSlot slot;
    slot.own = true;
    uint8_t buffer[512];
    uint8_t scratch[512];
    if (sector != NO_SECTOR && size != FRAME_NOT_INDEXED) {
        Walk w;
        w.sector = sector;
        CSectorHeaderRec h;
        if (WalkEnter(w, slot, startSegment) && ReadAt(slot, buffer, sector, m_segments[startSegment]) &&
            (h.Parse(buffer), h.IsValid())) {
            uint8_t c = 0;
            if (CameraOf(h, c)) {
                const int64_t index = RatioRuleIndex(w, c, h.m_sequence.Get());
                if (index >= 0 && index < int64_t(n))
                    w.last[c] = index;
            }
            w.sector = NextSector(sector, h.m_blockLength.Get());
            uint32_t counted = 0;
            int noise = 0;
            while (counted <= limit && noise < kFrameLoaderNoise && go.load()) {
                const WalkStep step = WalkRead(w, slot, buffer, h);
                if (step == WalkStep::Failed || step == WalkStep::End)
                    break;
                if (step == WalkStep::Other) {
                    ++noise;
                    ++w.sector;
                    continue;
                }
                if (CameraOf(h, c)) {
                    const bool segmentCam2 = IsCam2OnlySegment(w.seg);
                    const bool own = c == (segmentCam2 ? 1 : 0);
                    // The run ends before the first frame past the limit, so the other camera's
                    // header of the last counted frame is still taken.
                    if (own && counted == limit)
                        break;
                    const int64_t index = RatioRuleIndex(w, c, h.m_sequence.Get());
                    // Frame numbers come from the medium: an index outside the recording is skipped.
                    if (index >= 0 && index < int64_t(n))
                        StoreWalkHeader(w, &slot, scratch, h, c, static_cast<uint32_t>(index), segmentCam2);
                    if (own)
                        ++counted;
                }
                w.sector = NextSector(w.sector, h.m_blockLength.Get());
            }
            endSegment = w.seg;
        }
    }
    CSourceReader::CloseHandle(slot.handle, slot.path);

    uint32_t sum = 0;
    MarkIndexedSegments(startSegment, endSegment, sum, false);
    if (sum != 0) {
        if (s + 1 == m_segmentCount && m_segmentCount == 1)
            Post(owner, UM_SERIES_DONE, 0, 0, generation);
        else
            PostSeriesBlock(owner, startSegment, sum, generation);
    }
}
