// CRecordingPlayer: attach, open and close, the event marks and the frame-entry stores.

#include "players/recording_player.h"

#include "platform/codepage.h"
#include "platform/thread_queue.h"
#include "records/segment_mark_rec.h"
#include "records/settings_block_rec.h"

#include <algorithm>
#include <new>

namespace {

// Records read by the walks are told apart by their first four bytes before they are parsed.
uint32_t TagOf(const uint8_t* sector)
{
    // Assembles the first four bytes little-endian, byte 0 lowest, so the value can be compared
    // with the BT_* tags.
    return uint32_t(sector[0]) | (uint32_t(sector[1]) << 8) | (uint32_t(sector[2]) << 16) |
           (uint32_t(sector[3]) << 24);
}

// A recording start and a segment start both count as a start mark.
bool IsStartTag(uint32_t tag)
{
    return tag == BT_REC_START || tag == BT_SEG_START;
}

// Both end tags count as an end mark, and WalkSegmentBack parses either one as a CSegmentMarkRec.
bool IsEndTag(uint32_t tag)
{
    return tag == BT_REC_END || tag == BT_SEG_END;
}

// Camera flags of a mark (settings block offset 50, mark offset 76); bit 1: 360-degree camera.
uint8_t CameraFlagsOf(const CSegmentMarkRec& mark)
{
    return mark.m_settings.m_f039[11].Get();
}

bool HasPosition(const CSectorHeaderRec& h)
{
    // A position counts as present when either coordinate is non-zero, so a header with latitude
    // and longitude both 0 gives no position.
    return h.m_position.m_latitude.Get() != 0 || h.m_position.m_longitude.Get() != 0;
}

bool HasAngularRateSensor(int32_t deviceCode)
{
    // Only the device codes listed here get an angular-rate table. Any other code, the default -1
    // included, gives false.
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

// Audio sectors of a block: its audio byte count in whole sectors.
int64_t AudioSectors(const CSectorHeaderRec& h)
{
    // Rounds up to whole sectors: 0 bytes give 0, 512 give 1, 513 give 2 and 1000 give 2.
    return (static_cast<int64_t>(h.m_soundSize.Get()) + 511) / 512;
}

} // namespace

bool GetCodedPictureSize(uint32_t code, int32_t& width, int32_t& height)
{
    struct Size {
        int32_t w, h;
    };
    static constexpr Size kSizes[27] = {
        {640, 480},   {320, 120},   {320, 240},   {640, 240},  {640, 480},   {720, 240},   {720, 480},
        {1280, 720},  {1280, 960},  {1440, 1080}, {1920, 1080}, {2560, 1080}, {1536, 1080}, {640, 360},
        {640, 480},   {2560, 1440}, {2048, 1440}, {640, 450},  {1024, 720},  {1280, 640},  {2048, 1024},
        {2560, 1280}, {1792, 756},  {1920, 1440}, {1024, 576}, {960, 720},   {1824, 1368},
    };
    // Only the low byte selects the entry. Code 0x10A gives index 10, which is 1920 x 1080, and a
    // low byte of 27 or more falls back to 640 x 480.
    const uint32_t c = code & 0xFF;
    const Size s = c < 27 ? kSizes[c] : Size{640, 480};
    width = s.w;
    height = s.h;
    // Every code yields some size, so the result is always true.
    return true;
}

CRecordingPlayer::CRecordingPlayer() = default;

CRecordingPlayer::~CRecordingPlayer()
{
    // The reader may already be gone when the player goes (it has its own cache clean-up), so only
    // what the player owns is released here.
    StopLoaders();
    // The decoder threads and the tables are released only after StopLoaders has joined the
    // loaders, because a running loader still reads both.
    CloseDecoders();
    FreeTables();
}

// ---- Tables --------------------------------------------------------------------------------

bool CRecordingPlayer::AllocateTables()
{
    // Every per-frame table gets m_frameCount entries, each set to its 'not known' value. Any
    // std::bad_alloc frees what was already allocated and makes the open fail.
    const size_t n = m_frameCount;
    try {
        m_frameSegment.Allocate(n, NO_SEGMENT);
        m_frameSector.Allocate(n, NO_SECTOR);
        m_frameSize.Allocate(n, FRAME_NOT_INDEXED);
        m_keyDistance.Allocate(n, UNKNOWN_KEY_DISTANCE);
        for (CFrameTable<int16_t>& t : m_accel)
            t.Allocate(n, 0);
        m_frameTime.Allocate(n, 0);
        m_audioSector.Allocate(n, NO_SECTOR);
        m_audioSize.Allocate(n, 0);
        // The angular-rate and camera-2 tables exist only when AttachRecording set their flags, so
        // users must check m_hasAngularRate or m_twoCameras before touching them.
        if (m_hasAngularRate)
            m_angularRate.Allocate(n, 0);
        if (m_twoCameras) {
            // Camera 2's tables hold one entry more than the frame count.
            m_cam2Sector.Allocate(n + 1, NO_SECTOR);
            m_cam2Size.Allocate(n + 1, FRAME_NOT_INDEXED);
            m_cam2KeyDistance.Allocate(n + 1, UNKNOWN_KEY_DISTANCE);
        }
        // One byte per segment, 0 until the segment is fully indexed.
        m_segmentIndexed.Allocate(m_segmentCount, 0);
    } catch (const std::bad_alloc&) {
        FreeTables();
        return false;
    }
    return true;
}

void CRecordingPlayer::FreeTables()
{
    // Every table is released, the optional ones as well, so the same call serves Close, the
    // destructor and a failed AllocateTables.
    m_frameSegment.Free();
    m_frameSector.Free();
    m_frameSize.Free();
    m_keyDistance.Free();
    for (CFrameTable<int16_t>& t : m_accel)
        t.Free();
    m_frameTime.Free();
    m_audioSector.Free();
    m_audioSize.Free();
    m_angularRate.Free();
    m_cam2Sector.Free();
    m_cam2Size.Free();
    m_cam2KeyDistance.Free();
    m_segmentIndexed.Free();
}

uint32_t CRecordingPlayer::SegmentFrameCount(uint16_t segment) const
{
    // Segments at or past m_segmentCount map no frames, including those cut off at NO_SEGMENT by
    // AttachRecording.
    if (segment >= m_segmentCount)
        return 0;
    const CQZAreaDat& seg = m_segments[segment];
    // Segment 0 and segments with m_bOwnCount use the count held in memory. Every other segment
    // takes its end mark's m_endSequence.
    const uint32_t count = (segment == 0 || seg.m_bOwnCount) ? seg.m_nFrameCount : seg.m_endMark.m_endSequence.Get();
    if (seg.m_nFirstFrame >= m_frameCount)
        return 0;
    // Clamped to the frames left in the recording. First frame 100, count 80 and 150 frames give
    // 50.
    return std::min(count, m_frameCount - seg.m_nFirstFrame);
}

uint32_t CRecordingPlayer::SegmentBase(uint16_t segment) const
{
    if (segment >= m_segmentCount)
        return 0;
    const CQZAreaDat& seg = m_segments[segment];
    // Only segment 0 and own-count segments number their frames from m_nFirstFrameSeq; the others
    // number from 0.
    return (segment == 0 || seg.m_bOwnCount) ? seg.m_nFirstFrameSeq : 0;
}

bool CRecordingPlayer::IsCam2OnlySegment(uint16_t segment) const
{
    if (!m_twoCameras || segment >= m_segmentCount)
        return false;
    const CQZAreaDat& seg = m_segments[segment];
    const CSegmentMarkRec& end = seg.m_endMark;
    // An end mark with a group count of 0 never makes a segment camera-2 only.
    if (end.m_groupCount.Get() == 0)
        return false;
    // An end mark with neither an end flag nor an end sequence, on a segment that still maps
    // frames, marks camera 2 only. Failing that, a camera-2-only recording read from a data folder
    // does.
    if (end.m_hasEnd.Get() == 0 && end.m_endSequence.Get() == 0 && seg.m_nFrameCount > 0)
        return true;
    return m_recordedCameras == RECORDED_CAMERA_2 && seg.m_sourceKind == SOURCE_DATA_FOLDER;
}

bool CRecordingPlayer::IsSegmentIndexed(uint16_t segment) const
{
    return m_segmentIndexed.Get(segment) != 0;
}

// ---- Reading -------------------------------------------------------------------------------

bool CRecordingPlayer::SelectSegmentFile(ReadSlot& slot, uint16_t segment, uint32_t sector)
{
    // With no reader, or a segment past the count, nothing is opened.
    if (m_reader == nullptr || segment >= m_segmentCount)
        return false;
    const CQZAreaDat& seg = m_segments[segment];
    // Without a slot of its own the walk moves the reader's primary handle. The found entry goes
    // to both m_nEntry and m_nEntry2, and the file opens on m_hFile.
    if (!slot.own) {
        int32_t entry = m_reader->m_nEntry;
        // The entry goes in as the current one and comes back as the one holding the sector. On
        // failure the reader's entries are left as they were.
        if (!m_reader->FindEntry(seg.m_strPath, sector, seg.Lap(), entry))
            return false;
        m_reader->m_nEntry = entry;
        m_reader->m_nEntry2 = entry;
        return m_reader->OpenEntryFile(m_reader->m_hFile, m_reader->m_nEntry, m_reader->m_strOpenPath);
    }
    // A slot of its own keeps its entry, handle and path apart from the reader's, so a loader
    // never moves the primary handle.
    int32_t entry = slot.entry;
    if (!m_reader->FindEntry(seg.m_strPath, sector, seg.Lap(), entry))
        return false;
    slot.entry = entry;
    return m_reader->OpenEntryFile(slot.handle, slot.entry, slot.path);
}

bool CRecordingPlayer::ReadAt(ReadSlot& slot, uint8_t* buffer, uint32_t sector, const CQZAreaDat& segment)
{
    if (m_reader == nullptr)
        return false;
    // The primary triple is read through the reader's own ReadSector. A loader's triple goes
    // through ReadSectorWithHandle with the slot's handle, entry and path.
    if (!slot.own)
        return m_reader->ReadSector(buffer, sector, segment.Lap(), segment.Channel(), segment.AreaNumber());
    return m_reader->ReadSectorWithHandle(buffer, slot.handle, slot.entry, slot.path, sector, segment.Lap(),
                                          segment.Channel(), segment.AreaNumber());
}

void CRecordingPlayer::FollowChain(ReadSlot& slot, uint32_t& sector, uint32_t lap)
{
    if (m_reader == nullptr)
        return;
    // entry refers either to the slot's entry or to the reader's m_nEntry, so FollowFileChain
    // updates the one that the following read uses.
    int32_t& entry = slot.own ? slot.entry : m_reader->m_nEntry;
    const int32_t before = entry;
    m_reader->FollowFileChain(sector, lap, entry);
    // The reader reads through the handle it has open whenever the entry holds the sector, so a
    // move to the neighbouring file must bring that file onto the handle.
    if (entry != before) {
        if (slot.own)
            m_reader->OpenEntryFile(slot.handle, slot.entry, slot.path);
        else
            m_reader->OpenEntryFile(m_reader->m_hFile, m_reader->m_nEntry, m_reader->m_strOpenPath);
    }
}

// What a failed read means to a walk: 10 when the reader reports the network drive lost, else 1
// (the walk stops and the caller goes on).
uint8_t CRecordingPlayer::ReadFailure() const
{
    return (m_reader != nullptr && m_reader->m_linkState.load() == 10) ? 10 : 1;
}

// ---- Attach, open, close -------------------------------------------------------------------

bool CRecordingPlayer::AttachRecording(const CQZRecList& entry, CSourceReader* reader)
{
    // A player still holding a recording would otherwise keep loaders running over the segment list
    // that is about to be replaced.
    if (!m_segments.empty() || m_frameSize.Exists() || IsLoaderRunning() || m_segmentLoader.thread.joinable() ||
        m_frameLoader.thread.joinable())
        Close();
    // Only copies are made here; nothing is read from the source until OpenRecording.
    m_frameCount = entry.m_nFrameCount;
    m_deviceCode = entry.m_nDeviceCode;
    m_segments = entry.m_segments;
    // Segment indexes are 16-bit with NO_SEGMENT reserved; segments beyond stay unmapped.
    m_segmentCount = static_cast<uint16_t>(std::min<size_t>(m_segments.size(), NO_SEGMENT));
    // Only two cameras have tables: a larger group count still means "camera 2 present".
    m_twoCameras = entry.m_nGroupCount != 0 ? 1 : 0;
    m_recordedCameras = entry.m_recordedCameras;
    m_timeArea = entry.m_nAreaNumber;
    m_timeOffset = entry.m_timeOffset;
    m_reader = reader;
    // The device code decides once, here, whether m_angularRate is allocated and filled.
    m_hasAngularRate = HasAngularRateSensor(m_deviceCode) ? 1 : 0;
    return true;
}

bool CRecordingPlayer::Close()
{
    // Loaders and decoder threads are stopped first, so no thread is still reading the tables and
    // segments freed below.
    StopLoaders();
    CloseDecoders();
    FreeTables();
    m_segments.clear();
    m_segmentCount = 0;
    m_frameCount = 0;
    m_eventTimes.clear();
    m_eventFrames.clear();
    m_eventFlags.clear();
    // Both loader request markers go back to their starting value of 1.
    m_loaderSegment = 1;
    m_loaderFrame = 1;
    m_twoCameras = 0;
    m_hasAngularRate = 0;
    m_hasGps = 0;
    m_position[0] = 0.0;
    m_position[1] = 0.0;
    m_timeArea = 0;
    m_timeOffset = 0;
    m_pulseDivisor = 0;
    m_pulseSpeedFlag = 0;
    m_cam2Request = 0;
    // Raising the generation gives every UM_SERIES_* report still queued from this recording a
    // generation older than the next open's.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    if (m_reader != nullptr)
        m_reader->ResetFileSlots();
    return true;
}

uint8_t CRecordingPlayer::OpenRecording(QObject* ownerWnd)
{
    // 1. Owner and tables.
    StopLoaders();
    // Loaders of an earlier open are stopped above before the tables they write are freed and
    // sized again.
    m_hOwnerWnd = ownerWnd;
    // The generation also rises on open, so reports posted before this open can be told apart from
    // its own.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    FreeTables();
    m_eventTimes.clear();
    m_eventFrames.clear();
    m_eventFlags.clear();
    // A frame count above kMaxFrameCount (16,777,216) is refused before anything is allocated.
    if (m_frameCount > kMaxFrameCount || !AllocateTables())
        return 0;

    // 2. Work state: per camera index a resolution code, a rate unit and a frame rate.
    m_surroundBits = 0;
    // work and rate are indexed by camera 0 or 1, and the walks fill only those two rows.
    uint8_t work[2][3] = {{0, 0, 0}, {0, 0, 0}}; // resolution code, rate unit (index 2 unused)
    uint16_t rate[2] = {0, 0};
    // H.264 is assumed until a closing header of picture type 1 switches the recording to SM_JPEG.
    m_mode = SM_H264;
    uint8_t audio = 0;
    uint8_t pulse[2] = {0, 0};
    bool pulseFound = false;

    // The tables are already allocated at this point, so this failure leaves them in place until
    // Close.
    if (m_reader == nullptr || m_segmentCount == 0)
        return 0;

    // 3. The reader reads the recording's kind of source.
    m_reader->m_kind.store(m_segments[m_segmentCount - 1].m_sourceKind);

    // 4. Every segment, the newest first.
    uint8_t buffer[512];
    // Walking from the newest segment lets InsertEvent keep the marks in recording order by
    // inserting at the front. It also lets the last segment give the position and pulse before the
    // older ones are read.
    for (int s = m_segmentCount - 1; s >= 0; --s) {
        // A non-zero poll result (2 or 4) ends the open with that result.
        if (const int c = PeekWorkerCancel())
            return static_cast<uint8_t>(c);
        const uint16_t seg = static_cast<uint16_t>(s);
        ReadSlot primary;
        if (!SelectSegmentFile(primary, seg, m_segments[seg].EndSector()))
            continue; // its frames stay unmapped and it yields no event

        uint8_t r = WalkSegmentBack(seg, buffer, work, rate, audio, pulse, pulseFound);
        // A plain read failure comes back from the walk as 1. So only a cancel or a lost network
        // drive (10) ends the open; otherwise the segment keeps what was read.
        if (r != 1)
            return r;

        const CQZAreaDat& area = m_segments[seg];
        const uint32_t count = SegmentFrameCount(seg);
        // Maps frames m_nFirstFrame onward to this segment; with first frame 100 and count 50 that
        // is frames 100 to 149. The unsigned difference keeps the count check right, and f <
        // m_frameCount keeps within the table.
        for (uint32_t f = area.m_nFirstFrame; f - area.m_nFirstFrame < count && f < m_frameCount; ++f)
            m_frameSegment.Set(f, seg);

        r = WalkSegmentForward(seg, buffer);
        if (r != 1)
            return r;
    }

    // 5. - 7. Sound, camera 1, pulse.
    m_hasAudio = audio;
    // Camera 1's picture size always comes from work[0], whichever cameras were recorded.
    GetCodedPictureSize(work[0][0], m_width, m_height);
    // Camera 1's rate is used when camera 1 was recorded, else camera 2's.
    if (m_recordedCameras & RECORDED_CAMERA_1) {
        m_rateUnit = work[0][1];
        m_frameRate = rate[0];
    } else {
        m_rateUnit = work[1][1];
        m_frameRate = rate[1];
    }
    // The last segment's end-mark pulse adjusts the divisor taken from closing headers. A type
    // other than 0 or 1 with a zero companion byte clears it; with a non-zero companion, a divisor
    // of 1 becomes 4.
    if (pulseFound && pulse[0] != 0 && pulse[0] != 1) {
        if (pulse[1] == 0)
            m_pulseDivisor = 0;
        else if (m_pulseDivisor == 1)
            m_pulseDivisor = 4;
    }

    // 8. Camera 1's decoder.
    if (m_mode == SM_H264 && !OpenDecoderCam1())
        return 0;

    // 9. Camera 2.
    GetCodedPictureSize(work[1][0], m_cam2Width, m_cam2Height);
    m_cam2RateUnit = work[1][1];
    m_cam2FrameRate = rate[1];
    m_rateRatio = 1;
    // A ratio is set only when both rates are per second. It uses integer division, so 30 over 10
    // gives 3 and 30 over 20 gives 1.
    if (m_rateUnit == RU_PER_SECOND && m_cam2RateUnit == RU_PER_SECOND && m_cam2FrameRate != 0)
        m_rateRatio = m_frameRate / m_cam2FrameRate;
    // With camera 2 alone, m_frameRate takes camera 2's rate, after the ratio has been worked out
    // from camera 1's.
    if (m_recordedCameras == RECORDED_CAMERA_2)
        m_frameRate = m_cam2FrameRate;

    // 10. Camera 2's decoder (also for one camera).
    if (m_mode == SM_H264 && !OpenDecoderCam2())
        return 0;

    // 11. Two cameras at one rate: segment 0 must start with a readable frame header.
    const CQZAreaDat& first = m_segments[0];
    // Up to 32 sectors from segment 0's start are tried, and the first valid header ends the
    // search. No valid header in 32 fails the open, and a failed read gives 10 for a lost network
    // drive, else 0.
    if (m_twoCameras && m_rateRatio == 1) {
        ReadSlot primary;
        if (!SelectSegmentFile(primary, 0, first.StartSector()))
            return 0;
        uint32_t sector = first.StartSector();
        bool found = false;
        for (int k = 0; k < 32 && !found; ++k, ++sector) {
            FollowChain(primary, sector, first.Lap());
            if (!ReadAt(primary, buffer, sector, first))
                return ReadFailure() == 10 ? 10 : 0;
            CSectorHeaderRec h;
            h.Parse(buffer);
            found = h.IsValid();
        }
        if (!found)
            return 0;
    }

    // 12. Segment 0 on the third handle and in the cache.
    int32_t entry3 = m_reader->m_nEntry3;
    // The third handle moves only when FindEntry finds segment 0's file. The cache load follows
    // whatever the outcome.
    if (m_reader->FindEntry(first.m_strPath, first.StartSector(), first.Lap(), entry3)) {
        m_reader->m_nEntry3 = entry3;
        m_reader->OpenEntryFile(m_reader->m_hFile3, m_reader->m_nEntry3, m_reader->m_strOpenPath3);
    }
    m_reader->LoadSegmentToCache(0, first.StartSector(), first.EndSector(), first.Lap(), first.Channel(),
                                 first.AreaNumber(), first.m_strPath);
    // The open succeeds whatever LoadSegmentToCache did.
    return 1;
}

// Backward walk from the end mark over the end marks and the last closing headers: the cameras'
// picture sizes, rates, lenses, the storage mode, sound, pulse and (last segment) the position.
uint8_t CRecordingPlayer::WalkSegmentBack(uint16_t s, uint8_t* buffer, uint8_t work[2][3], uint16_t rate[2],
                                          uint8_t& audio, uint8_t pulse[2], bool& pulseFound)
{
    const CQZAreaDat& seg = m_segments[s];
    // Only the last segment gives the pulse settings and the position.
    const bool lastSegment = s + 1 == m_segmentCount;
    ReadSlot primary;
    uint32_t sector = seg.EndSector();
    uint8_t seen = 0;
    // At most 32 records are read per segment, whichever kind they are.
    for (int k = 0; k < 32; ++k) {
        if (const int c = PeekWorkerCancel())
            return static_cast<uint8_t>(c);
        FollowChain(primary, sector, seg.Lap());
        if (!ReadAt(primary, buffer, sector, seg))
            return ReadFailure();
        const uint32_t tag = TagOf(buffer);
        if (IsEndTag(tag)) {
            CSegmentMarkRec mark;
            mark.Parse(buffer);
            const uint8_t c = mark.m_continuation.Get();
            // Camera indexes above m_twoCameras are skipped, which keeps work and rate within
            // their two rows.
            if (c <= m_twoCameras) {
                seen |= static_cast<uint8_t>(1u << c);
                // Non-zero end-mark values overwrite what is there, while closing headers below
                // fill only values still 0, so a mark's values win.
                if (mark.m_f013.Get() != 0)
                    work[c][0] = mark.m_f013.Get();
                if (mark.m_f016.Get() != 0)
                    work[c][1] = mark.m_f016.Get();
                if (mark.m_f017.Get() != 0)
                    rate[c] = mark.m_f017.Get();
                // Flag bit 1 lands at 0x02 for camera 0 and at 0x08 for camera 1, which are the
                // SURROUND_CAMERA_* bits.
                m_surroundBits |= static_cast<uint8_t>((CameraFlagsOf(mark) & 2) << (2 * c));
                if (lastSegment && c == 0 && mark.m_settings.m_carPulseType.Get() != 0) {
                    pulse[0] = mark.m_settings.m_carPulseType.Get();
                    pulse[1] = mark.m_settings.m_pulseSpeedFlag.Get();
                    pulseFound = true;
                }
            }
            // Other records are passed one sector at a time, and sector 0 ends the walk instead of
            // wrapping.
            if (sector == 0)
                break;
            --sector;
        } else if (tag == BT_CLOSING_HEADER) {
            CSectorHeaderRec h;
            h.Parse(buffer);
            // A closing header seen before any camera gives the divisor. A data folder has no
            // card-format header to give one, so there the first non-zero divisor of any closing
            // header is taken: otherwise a moving car shows a pulse speed of 0.
            const bool noDivisorOfItsOwn = m_pulseDivisor == 0 && m_reader != nullptr
                                           && m_reader->m_kind.load() == SOURCE_DATA_FOLDER;
            if ((seen == 0 || noDivisorOfItsOwn) && h.m_carPulseType.Get() != 0) {
                m_pulseDivisor = h.m_carPulseType.Get();
                m_pulseSpeedFlag = h.m_pulseSpeedFlag.Get();
            }
            // Any closing header with sound bytes marks the whole recording as having audio.
            if (h.m_soundSize.Get() != 0)
                audio = 1;
            const uint8_t c = h.m_position.m_cameraNumber.Get();
            if (c <= m_twoCameras) {
                seen |= static_cast<uint8_t>(1u << c);
                if (work[c][0] == 0)
                    work[c][0] = h.m_position.m_resolutionCode.Get();
                if (work[c][1] == 0)
                    work[c][1] = h.m_position.m_frameRateUnit.Get();
                if (rate[c] == 0)
                    rate[c] = h.m_position.m_frameRate.Get();
                // Camera kind 3 sets the same surround bit that a mark's flag bit 1 sets.
                if (h.m_cameraKind.Get() == 3)
                    m_surroundBits |= static_cast<uint8_t>(2u << (2 * c));
            }
            // A single header of picture type 1 makes the whole recording SM_JPEG.
            if (h.m_position.m_pictureType.Get() == 1)
                m_mode = SM_JPEG;
            if (lastSegment && HasPosition(h)) {
                m_position[0] = h.m_position.m_wgsLatitude;
                m_position[1] = h.m_position.m_wgsLongitude;
                m_hasGps = 1;
            }
            // The walk ends once every camera bit in m_recordedCameras is among the cameras seen.
            if ((m_recordedCameras & ~seen) == 0)
                break;
            // A block length of 0 or one reaching before the stream's start ends the walk.
            const uint32_t length = h.m_blockLength.Get();
            if (length == 0 || length > sector)
                break;
            // Jumps back over a whole block: sector 1000 with a block length of 40 goes on at
            // sector 960.
            sector -= length;
        } else {
            if (sector == 0)
                break;
            --sector;
        }
    }
    return 1;
}

// Forward walk from the start mark to the first frame header: the segment's event mark (at most
// one) and a position.
uint8_t CRecordingPlayer::WalkSegmentForward(uint16_t s, uint8_t* buffer)
{
    const CQZAreaDat& seg = m_segments[s];
    ReadSlot primary;
    uint32_t sector = seg.StartSector();
    bool eventTaken = false;
    // At most 32 sectors forward are read, and the first frame header ends the walk.
    for (int k = 0; k < 32; ++k, ++sector) {
        if (const int c = PeekWorkerCancel())
            return static_cast<uint8_t>(c);
        FollowChain(primary, sector, seg.Lap());
        if (!ReadAt(primary, buffer, sector, seg))
            return ReadFailure();
        const uint32_t tag = TagOf(buffer);
        if (IsStartTag(tag)) {
            CSegmentMarkRec mark;
            mark.Parse(buffer);
            const uint8_t c = mark.m_continuation.Get();
            // Only cameras 0 and 1 can set surround bits here.
            if (c <= 1)
                m_surroundBits |= static_cast<uint8_t>((CameraFlagsOf(mark) & 2) << (2 * c));
            const CPositionRec& p = mark.m_position;
            // A mark counts as triggered when a 0x6D bit of the trigger flags or one of the low
            // four input-trigger bits is set.
            const bool triggered = (p.m_triggerFlags.Get() & 0x6D) != 0 || (p.m_inputTriggerFlags.Get() & 0x0F) != 0;
            // Only a start mark of record type 3 yields an event, and eventTaken allows one per
            // segment.
            if (triggered && !eventTaken && mark.m_recordType.Get() == 3) {
                CTime time = mark.m_firstDateTime.GetTime();
                // With a time area, the time comes from the header at sector + 1 + m_twoCameras
                // with the offset applied. If that read fails the mark's own first date time
                // stays, unless the network drive was lost.
                if (m_timeArea != 0) {
                    uint8_t header[512];
                    if (ReadAt(primary, header, sector + 1 + m_twoCameras, seg)) {
                        CSectorHeaderRec h;
                        h.Parse(header);
                        time = h.GetFrameTime(m_timeArea, m_timeOffset);
                    } else if (ReadFailure() == 10) {
                        return 10;
                    }
                }
                // Every event points at the first frame of its segment.
                InsertEvent(time, seg.m_nFirstFrame,
                            ComposeEventFlags(s, p.m_triggerDetail1.Get(), p.m_triggerDetail2.Get(),
                                              p.m_triggerDetail3.Get(), p.m_triggerFlags.Get(),
                                              p.m_triggerSubCode.Get()));
                eventTaken = true;
            }
        } else if (tag == BT_FRAME_HEADER) {
            CSectorHeaderRec h;
            h.Parse(buffer);
            if (HasPosition(h)) {
                m_position[0] = h.m_position.m_wgsLatitude;
                m_position[1] = h.m_position.m_wgsLongitude;
                m_hasGps = 1;
            }
            const CPositionRec& p = h.m_position;
            const bool triggered = (p.m_triggerFlags.Get() & 0x6D) != 0 || (p.m_inputTriggerFlags.Get() & 0x0F) != 0;
            // A triggered first frame header gives the event only when the start mark did not.
            if (triggered && !eventTaken)
                InsertEvent(h.GetFrameTime(m_timeArea, m_timeOffset), seg.m_nFirstFrame,
                            ComposeEventFlags(s, p.m_triggerDetail1.Get(), p.m_triggerDetail2.Get(),
                                              p.m_triggerDetail3.Get(), p.m_triggerFlags.Get(),
                                              p.m_triggerSubCode.Get()));
            break;
        }
    }
    return 1;
}

uint32_t CRecordingPlayer::ComposeEventFlags(uint16_t s, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                             uint8_t e) const
{
    // Layout: a in bits 0-7, 0x10 when d has bit 0x04, b in bits 8-15 and c in bits 16-23.
    uint32_t flags = a | ((d & 0x04) ? 0x10u : 0u) | (uint32_t(c) << 16);
    // For device type 22 with b odd, b's low bit is dropped, so b = 3 adds 0x200 and b = 1 adds
    // nothing.
    if (s < m_segmentCount && m_segments[s].m_deviceType == 22 && (b & 1)) {
        flags |= uint32_t(b & 0xFE) << 8;
        // When d has bit 0x20 and b is exactly 1, bit 0x8000000 is set and e's low nibble goes to
        // bits 28-31; e = 3 adds 0x38000000.
        if ((d & 0x20) && b == 1)
            flags |= 0x8000000u | (uint32_t(e & 0x0F) << 28);
    } else {
        // Every other case puts b unchanged into bits 8-15.
        flags |= uint32_t(b) << 8;
    }
    return flags;
}

void CRecordingPlayer::InsertEvent(CTime time, uint32_t frame, uint32_t flags)
{
    // The segments are walked newest first; inserting in front keeps the marks in recording order.
    m_eventTimes.insert(m_eventTimes.begin(), time);
    // The three arrays stay parallel: index i of each belongs to the same mark.
    m_eventFrames.insert(m_eventFrames.begin(), frame);
    m_eventFlags.insert(m_eventFlags.begin(), flags);
}

// ---- Event names and kinds -----------------------------------------------------------------

std::string CRecordingPlayer::GetEventNames(size_t i) const
{
    // An index past the marks gives an empty string.
    if (i >= m_eventFlags.size())
        return std::string();
    struct Name {
        uint32_t bit;
        const char* text;
    };
    // In the order the names are appended (0x100000 after 0x400000).
    static constexpr Name kNames[] = {
        {0x1, "[衝撃]"}, {0x2, "[急発進/急ブレーキ]"},
        {0x4, "[急ハンドル]"}, {0x8, "[急旋回]"},
        {0x10, "[ワンタッチ]"}, {0x20, "[急発進]"},
        {0x40, "[急ブレーキ]"}, {0x100, "[外部トリガ1]"},
        {0x200, "[外部トリガ2]"}, {0x800, "[近接近]"},
        {0x1000, "[弱衝撃]"}, {0x2000, "[強衝撃]"},
        {0x4000, "[傾斜]"}, {0x8000, "[ドア開]"},
        {0x20000, "[わき見]"}, {0x40000, "[居眠り]"},
        {0x80000, "[ACCスイッチ]"}, {0x200000, "[エリアA検知]"},
        {0x400000, "[エリアB検知]"}, {0x100000, "[キーOFF忘れ]"},
    };
    const uint32_t flags = m_eventFlags[i];
    std::string text;
    auto append = [&text](const std::string& name) {
        if (!text.empty())
            text += ", ";
        text += name;
    };
    // Names are appended in table order, not bit order, with ", " between them.
    for (const Name& n : kNames)
        if (flags & n.bit)
            append(n.text);
    // The number shown is 15 minus the nibble in bits 28-31, so e = 3 stored by ComposeEventFlags
    // shows "[12]".
    if (flags & 0x8000000u) {
        std::string number = "[";
        number += std::to_string(15 - static_cast<int>(flags >> 28));
        number += ']';
        append(number);
    }
    // The text is built in UTF-8 and converted to code page 932 on return.
    return Utf8ToCp932(text);
}

uint8_t CRecordingPlayer::GetEventKind(size_t i) const
{
    if (i >= m_eventFlags.size())
        return 0;
    struct Kind {
        uint32_t bit;
        uint8_t kind;
    };
    static constexpr Kind kKinds[] = {
        {0x1, 1},      {0x20, 7},     {0x40, 8},     {0x2, 2},       {0x4, 3},         {0x8, 5},        {0x10, 6},
        {0x100, 4},    {0x200, 9},    {0x800, 10},   {0x1000, 11},   {0x2000, 12},     {0x4000, 13},    {0x8000, 14},
        {0x20000, 16}, {0x40000, 17}, {0x8000000, 0xFE}, {0x80000, 18}, {0x200000, 20}, {0x400000, 21}, {0x100000, 19},
    };
    const uint32_t flags = m_eventFlags[i];
    // The first matching entry in table order decides. Flags 0x41 give kind 1, and 0x8000000 gives
    // 0xFE only when none of the bits listed before it is set.
    for (const Kind& k : kKinds)
        if (flags & k.bit)
            return k.kind;
    return 0;
}

// ---- Frame-entry stores --------------------------------------------------------------------

uint32_t CRecordingPlayer::FindJpegEndIn(ReadSlot* slot, uint8_t* buffer, int64_t last, int64_t full, uint32_t lap,
                                         uint8_t channel, uint32_t area)
{
    // A negative count of whole sectors means the block holds no picture.
    if (full < 0)
        return FRAME_MISSING;
    // A size that does not fit 32 bits (or reaches the missing mark) is no picture either.
    if (last < 0 || last >= NO_SECTOR || full >= (int64_t(FRAME_MISSING) >> 9) - 1 || m_reader == nullptr)
        return FRAME_MISSING;
    // The bounds above keep every result below FRAME_MISSING: full is at most 8,388,605, and
    // 8,388,605 x 512 + 512 = 4,294,966,272.
    const uint32_t sector = static_cast<uint32_t>(last);
    bool read = false;
    // A null slot reads through the reader's second handle, a slot of its own through its handle,
    // and the primary triple through ReadSector.
    if (slot == nullptr)
        read = m_reader->ReadSectorSecondHandle(buffer, sector, lap, channel, area);
    else if (slot->own)
        read = m_reader->ReadSectorWithHandle(buffer, slot->handle, slot->entry, slot->path, sector, lap, channel,
                                              area);
    else
        read = m_reader->ReadSector(buffer, sector, lap, channel, area);
    if (!read)
        return 0;
    // The scan stops at 510 so that p + 1 stays inside the 512 bytes. The size counts through the
    // marker: full 4 with FF D9 at 100 gives 2048 + 102 = 2150.
    for (uint32_t p = 0; p <= 510; ++p)
        if (buffer[p] == 0xFF && buffer[p + 1] == 0xD9)
            return static_cast<uint32_t>(full * 512 + p + 2);
    // With no marker, all but the sector's last byte is counted: full 4 gives 2559.
    return static_cast<uint32_t>(full * 512 + 511);
}

uint32_t CRecordingPlayer::FindJpegEnd(uint8_t* buffer, int64_t last, int64_t full, uint32_t lap, uint8_t channel,
                                       uint32_t area)
{
    // A fresh ReadSlot has own false, so this reads through the reader's primary handle.
    ReadSlot primary;
    return FindJpegEndIn(&primary, buffer, last, full, lap, channel, area);
}

uint32_t CRecordingPlayer::FindJpegEndLoader(uint8_t* buffer, int64_t last, int64_t full, uint32_t lap,
                                             uint8_t channel, uint32_t area, ReadSlot& slot)
{
    return FindJpegEndIn(&slot, buffer, last, full, lap, channel, area);
}

uint32_t CRecordingPlayer::FindJpegEndCam2(uint8_t* buffer, int64_t last, int64_t full, uint32_t lap,
                                           uint8_t channel, uint32_t area)
{
    // The null slot selects the reader's second handle, the one camera 2's work uses.
    return FindJpegEndIn(nullptr, buffer, last, full, lap, channel, area);
}

// The picture size of a frame header: the stored size, else the end of the JPEG picture found in
// the block's last picture sector (audio end sector - audio sectors - 1).
uint32_t CRecordingPlayer::PictureSizeOf(ReadSlot* slot, uint8_t* buffer, const CSectorHeaderRec& h)
{
    const uint32_t stored = h.m_pictureSize.Get();
    if (stored != 0)
        return stored;
    const int64_t a = AudioSectors(h);
    // Closing header at 5000 with 1000 sound bytes (2 sectors) gives last 4997. Block length 20
    // gives full 15, and block length 4 gives -1, which is FRAME_MISSING.
    const int64_t last = static_cast<int64_t>(h.m_closingHeaderSector.Get()) - a - 1;
    const int64_t full = static_cast<int64_t>(h.m_blockLength.Get()) - a - 3;
    return FindJpegEndIn(slot, buffer, last, full, h.m_lap.Get(), h.m_position.m_channel.Get(), h.m_areaNumber.Get());
}

bool CRecordingPlayer::StoreCam1(ReadSlot* slot, uint8_t* buffer, uint32_t i, const CSectorHeaderRec& h)
{
    // Only an entry still not indexed is stored; an indexed or missing entry is left as it is and
    // gives false.
    if (i >= m_frameCount || m_frameSize.Acquire(i) != FRAME_NOT_INDEXED)
        return false;
    uint8_t scratch[512];
    // With no buffer given, a local 512-byte scratch serves the read.
    const uint32_t size = PictureSizeOf(slot, buffer != nullptr ? buffer : scratch, h);
    if (size == FRAME_NOT_INDEXED)
        return false; // the picture's end could not be read: try again later
    // Sector, audio, acceleration and time are written before the size. The size goes in last
    // through Replace, whose result is the store's result.
    m_frameSector.Set(i, h.m_frameHeaderSector.Get());
    m_audioSector.Set(i, h.m_closingHeaderSector.Get());
    m_audioSize.Set(i, h.m_soundSize.Get());
    m_accel[0].Set(i, h.m_position.m_accelX.Get());
    m_accel[1].Set(i, h.m_position.m_accelY.Get());
    m_accel[2].Set(i, h.m_position.m_accelZ.Get());
    m_frameTime.Set(i, h.GetFrameTime(m_timeArea, m_timeOffset));
    return m_frameSize.Replace(i, FRAME_NOT_INDEXED, size);
}

bool CRecordingPlayer::StoreCam2(ReadSlot* slot, uint8_t* buffer, uint32_t i, const CSectorHeaderRec& h)
{
    // Nothing is stored without two cameras, since the camera-2 tables exist only then.
    if (!m_twoCameras || i >= m_frameCount || m_cam2Size.Acquire(i) != FRAME_NOT_INDEXED)
        return false;
    uint8_t scratch[512];
    const uint32_t size = PictureSizeOf(slot, buffer != nullptr ? buffer : scratch, h);
    if (size == FRAME_NOT_INDEXED)
        return false;
    m_cam2Sector.Set(i, h.m_frameHeaderSector.Get());
    const bool published = m_cam2Size.Replace(i, FRAME_NOT_INDEXED, size);
    const uint8_t type = h.m_position.m_pictureType.Get();
    // Acquire reads back the size just stored. Type 1 is always marked key (distance 0); type 2 is
    // marked only with a stored size and an entry that is not FRAME_MISSING. This happens whether
    // or not Replace published.
    if (type == 1 || (type == 2 && m_cam2Size.Acquire(i) != FRAME_MISSING && h.m_pictureSize.Get() != 0))
        m_cam2KeyDistance.Set(i, 0);
    return published;
}

bool CRecordingPlayer::StoreFrameEntryCam1(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header)
{
    ReadSlot primary;
    // A fresh primary slot makes the picture-end read use the reader's primary handle.
    return StoreCam1(&primary, buffer, i, header);
}

bool CRecordingPlayer::StoreFrameEntryCam1Loader(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header,
                                                 ReadSlot& slot)
{
    return StoreCam1(&slot, buffer, i, header);
}

bool CRecordingPlayer::StoreKeyFlagCam1(uint32_t i, const CSectorHeaderRec& h)
{
    if (i >= m_frameCount)
        return false;
    // Unlike StoreCam1 this writes whatever the entry's state, and touches only the angular rate
    // and the key distance.
    if (m_hasAngularRate)
        m_angularRate.Set(i, h.m_position.m_angularRate.Get());
    const uint8_t type = h.m_position.m_pictureType.Get();
    // The same key rule as camera 2's: type 1 always, type 2 only with a stored size on an entry
    // that is not missing.
    if (type == 1 || (type == 2 && m_frameSize.Acquire(i) != FRAME_MISSING && h.m_pictureSize.Get() != 0))
        m_keyDistance.Set(i, 0);
    return true;
}

bool CRecordingPlayer::StoreFrameEntryCam2(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header)
{
    ReadSlot primary;
    return StoreCam2(&primary, buffer, i, header);
}

bool CRecordingPlayer::StoreFrameEntryCam2Loader(uint8_t* buffer, uint32_t i, const CSectorHeaderRec& header,
                                                 ReadSlot& slot)
{
    return StoreCam2(&slot, buffer, i, header);
}

bool CRecordingPlayer::StoreAudioEntry(uint32_t i, const CSectorHeaderRec& h)
{
    if (i >= m_frameCount)
        return false;
    // Audio, acceleration, time and angular rate are written without touching the picture size,
    // sector or key distance, so the frame's indexed state is unchanged.
    m_audioSector.Set(i, h.m_closingHeaderSector.Get());
    m_audioSize.Set(i, h.m_soundSize.Get());
    m_accel[0].Set(i, h.m_position.m_accelX.Get());
    m_accel[1].Set(i, h.m_position.m_accelY.Get());
    m_accel[2].Set(i, h.m_position.m_accelZ.Get());
    m_frameTime.Set(i, h.GetFrameTime(m_timeArea, m_timeOffset));
    if (m_hasAngularRate)
        m_angularRate.Set(i, h.m_position.m_angularRate.Get());
    return true;
}
