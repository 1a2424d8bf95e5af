// CRecordingPlayer: the pictures, raw frames and sound blocks of a recording's frames.
//
// A frame block holds the frame header, the stored picture from the next sector on (a JPEG file,
// or one H.264 access unit), the frame's audio bytes and a closing header. Pictures are decoded
// per camera through a decoder slot (players/picture_decoder.h): sequentially (one access unit
// on top of the decoder's reference pictures), or from the key frame, either over the run of
// frames whose key distances the index knows or by walking the stream from the picture a frame's
// header names as its reference.
//
// Sizes come from the medium, so each one is checked before it sizes a read: a picture over
// kMaxDecodePictureBytes is never decoded, stored pictures over kMaxStoredPictureBytes are never
// read, and a picture the decoder had to patch up, or that does not cover the camera's coded size,
// gives no picture. Walks are bounded in records and pictures.
//
// Camera 1 reads through the reader's primary handle, camera 2 through its second handle, the
// sound through its third; camera 2 is decoded on a worker thread beside camera 1, and the decode waits for
// that job before it returns.

#include "players/recording_player.h"

#include "platform/thread_queue.h"
#include "records/segment_mark_rec.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

uint32_t TagOf(const uint8_t* sector)
{
    return uint32_t(sector[0]) | (uint32_t(sector[1]) << 8) | (uint32_t(sector[2]) << 16) |
           (uint32_t(sector[3]) << 24);
}

bool IsMarkTag(uint32_t tag)
{
    return tag == BT_REC_START || tag == BT_REC_END || tag == BT_SEG_START || tag == BT_SEG_END;
}

bool HasEntry(uint32_t size)
{
    return size != FRAME_NOT_INDEXED && size != FRAME_MISSING;
}

uint64_t SectorsOf(uint64_t bytes)
{
    return (bytes + 511) / 512;
}

// Records and pictures one reference walk may pass: a group of pictures of the recorders spans a
// few seconds, so a walk this long only follows a damaged or hostile stream.
constexpr int kWalkRecords = 4096;
constexpr int kWalkPictures = 600;
// Frames searched back for a camera-2 picture to stand in for a frame without one.
constexpr uint32_t kCam2StandInFrames = 31;
constexpr uint32_t kCam2StartSearchFrames = 59;
constexpr int kFrameZeroSearchSteps = 64;

// Width x height of a picture of coded size codedW x codedH scaled to `width` wide.
void ReducedSize(int32_t codedW, int32_t codedH, int32_t width, int32_t& outW, int32_t& outH)
{
    outW = width;
    outH = codedW > 0 ? static_cast<int32_t>(int64_t(codedH) * width / codedW) : 0;
}

void DropPicture(ST_DECODER_SLOT& slot)
{
    if (slot.picture != nullptr)
        av_frame_unref(slot.picture);
}

} // namespace

// ---- Set-up --------------------------------------------------------------------------------

bool CRecordingPlayer::OpenDecoderCam1()
{
    JoinCam2Thread();
    ClearKeptRun(0);
    if (!OpenDecoder(m_cam1Decoder, m_width, m_height))
        return false;
    // A graph that cannot be built now is built again by the first night-view picture.
    BuildNightFilterGraph(m_cam1Decoder, m_width, m_height);
    return true;
}

bool CRecordingPlayer::OpenDecoderCam2()
{
    JoinCam2Thread();
    ClearKeptRun(1);
    if (!OpenDecoder(m_cam2Decoder, m_cam2Width, m_cam2Height))
        return false;
    BuildNightFilterGraph(m_cam2Decoder, m_cam2Width, m_cam2Height);
    return true;
}

void CRecordingPlayer::CloseDecoders()
{
    StopKeyAhead();
    StopCam2Worker();
    ClearKeptRun(0);
    ClearKeptRun(1);
    CloseDecoder(m_cam1Decoder);
    CloseDecoder(m_cam2Decoder);
}

// ---- Camera-2 worker -----------------------------------------------------------------------

void CRecordingPlayer::Cam2WorkerLoop()
{
    Cam2Thread& t = m_cam2Thread;
    std::unique_lock<std::mutex> lock(t.mutex);
    for (;;) {
        t.workSignal.wait(lock, [&t] { return t.job != nullptr || t.quit; });
        if (t.job == nullptr)
            return;
        int (*proc)(CRecordingPlayer*) = t.job;
        t.job = nullptr;
        lock.unlock();
        proc(this);
        lock.lock();
        t.ended = true;
        t.endedSignal.notify_all();
    }
}

void CRecordingPlayer::StartCam2Thread(int (*proc)(CRecordingPlayer*))
{
    JoinCam2Thread();
    Cam2Thread& t = m_cam2Thread;
    if (!t.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            t.quit = false;
        }
        try {
            t.thread = std::thread(&CRecordingPlayer::Cam2WorkerLoop, this);
        } catch (const std::system_error&) {
            // No thread to be had: the picture is decoded here instead.
            proc(this);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = false;
        t.job = proc;
    }
    t.workSignal.notify_one();
}

void CRecordingPlayer::JoinCam2Thread()
{
    Cam2Thread& t = m_cam2Thread;
    if (!t.thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(t.mutex);
    if (!t.endedSignal.wait_for(lock, std::chrono::milliseconds(kCam2JoinMs), [&t] { return t.ended; })) {
        // Still running after the wait means a read that hangs; the slot, the tables and the
        // reader's second handle must outlive it, so the wait goes on.
        t.endedSignal.wait(lock, [&t] { return t.ended; });
    }
}

void CRecordingPlayer::StopCam2Worker()
{
    JoinCam2Thread();
    Cam2Thread& t = m_cam2Thread;
    if (!t.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.quit = true;
    }
    t.workSignal.notify_one();
    t.thread.join();
}

// ---- Reading -------------------------------------------------------------------------------

uint8_t CRecordingPlayer::Poll(uint8_t camera) const
{
    return camera == 0 ? static_cast<uint8_t>(PeekWorkerCancel()) : 0;
}

bool CRecordingPlayer::OpenSecondHandle()
{
    return m_reader != nullptr && m_reader->OpenEntryFile(m_reader->m_hFile2, m_reader->m_nEntry2,
                                                          m_reader->m_strOpenPath2);
}

void CRecordingPlayer::FollowChainOf(uint8_t camera, uint32_t& sector, uint32_t lap)
{
    if (camera == 0) {
        ReadSlot primary;
        FollowChain(primary, sector, lap);
        return;
    }
    const int32_t before = m_reader->m_nEntry2;
    m_reader->FollowFileChain(sector, lap, m_reader->m_nEntry2);
    if (m_reader->m_nEntry2 != before)
        m_reader->OpenEntryFile(m_reader->m_hFile2, m_reader->m_nEntry2, m_reader->m_strOpenPath2);
}

bool CRecordingPlayer::ReadHeaderAt(uint8_t camera, uint32_t sector, uint16_t segment, CSectorHeaderRec& h)
{
    if (m_reader == nullptr || segment >= m_segmentCount || sector == NO_SECTOR)
        return false;
    const CQZAreaDat& seg = m_segments[segment];
    uint8_t buffer[512];
    const bool ok = camera == 0 ? m_reader->ReadSector(buffer, sector, seg.Lap(), seg.Channel(), seg.AreaNumber())
                                : m_reader->ReadSectorSecondHandle(buffer, sector, seg.Lap(), seg.Channel(),
                                                                   seg.AreaNumber());
    if (!ok)
        return false;
    h.Parse(buffer);
    return true;
}

// Reads the picture's stored sectors into the camera's packet buffer; `data` points at them.
bool CRecordingPlayer::ReadPicture(uint8_t camera, const PictureRef& p, uint8_t*& data)
{
    if (m_reader == nullptr || p.sector == NO_SECTOR || !HasEntry(p.size) || p.segment >= m_segmentCount)
        return false;
    const uint64_t n = SectorsOf(p.size);
    data = ReservePacketBuffer(DecoderSlot(camera), static_cast<size_t>(n * 512));
    if (data == nullptr)
        return false;
    const CQZAreaDat& seg = m_segments[p.segment];
    const int64_t position = (int64_t(p.sector) + 1) * 512;
    const uint32_t count = static_cast<uint32_t>(n);
    return camera == 0 ? m_reader->ReadBytesAt(data, position, count, seg.Lap(), seg.Channel(), seg.AreaNumber())
                       : m_reader->ReadBytesAtSecondHandle(data, position, count, seg.Lap(), seg.Channel(),
                                                           seg.AreaNumber());
}

bool CRecordingPlayer::DecodePicture(uint8_t camera, uint32_t i, const PictureRef& p)
{
    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    KeptRun& kept = m_kept[camera];
    if (kept.shownAt != KeptRun::kNone) {
        // The picture shown last was a kept one: the next one of the run is kept as well, or the
        // decoder is brought to the state that picture stands for before it decodes this one.
        if (kept.shownAt + 1 == i && i - kept.first < kept.entries.size() && kept.entries[i - kept.first] == p &&
            TakeKeptPicture(camera, kept.first, i))
            return true;
        RestoreDecoderState(camera);
    }
    // Decoding moves the decoder past whatever run it held.
    kept.decoderAt = KeptRun::kNone;
    uint8_t* data = nullptr;
    if (!ReadPicture(camera, p, data)) {
        FlushDecoder(slot);
        return false;
    }
    return DecodePacket(slot, data, p.size);
}

// ---- Kept pictures of the last run ---------------------------------------------------------

void CRecordingPlayer::ClearKeptRun(uint8_t camera)
{
    KeptRun& kept = m_kept[camera];
    for (AVFrame*& f : kept.pictures)
        av_frame_free(&f);
    kept.pictures.clear();
    kept.entries.clear();
    kept.valid = false;
    kept.lost = false;
    kept.first = 0;
    kept.keptFrom = 0;
    kept.bytes = 0;
    kept.decoderAt = KeptRun::kNone;
    kept.shownAt = KeptRun::kNone;
}

// Frame j's table entry of the camera, read as a run reads it (the size is published last).
CRecordingPlayer::PictureRef CRecordingPlayer::RunEntry(uint8_t camera, uint32_t j) const
{
    const CFrameTable<uint32_t>& sectors = camera == 0 ? m_frameSector : m_cam2Sector;
    const CFrameTable<uint32_t>& sizes = camera == 0 ? m_frameSize : m_cam2Size;
    PictureRef r;
    r.size = sizes.Acquire(j);
    r.sector = sectors.Get(j);
    r.segment = m_frameSegment.Get(j);
    return r;
}

// Frame i's picture from the kept run that starts at key frame `first`, when the run kept it and
// the entries it decoded are still the tables' entries. The decoder itself is not touched.
bool CRecordingPlayer::TakeKeptPicture(uint8_t camera, uint32_t first, uint32_t i)
{
    KeptRun& kept = m_kept[camera];
    if (!kept.valid || kept.first != first || i < kept.keptFrom || i < first ||
        i - first >= kept.entries.size() || i - kept.keptFrom >= kept.pictures.size())
        return false;
    for (uint32_t j = first; j <= i; ++j)
        if (!(RunEntry(camera, j) == kept.entries[j - first]))
            return false;
    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    if (slot.picture == nullptr)
        return false;
    av_frame_unref(slot.picture);
    if (slot.nightPicture != nullptr)
        av_frame_unref(slot.nightPicture);
    const AVFrame* picture = kept.pictures[i - kept.keptFrom];
    if (picture != nullptr && av_frame_ref(slot.picture, picture) < 0)
        return false;
    kept.shownAt = kept.decoderAt == i ? KeptRun::kNone : i;
    return true;
}

// Keeps a reference to the slot's current picture as the next frame of the run being decoded;
// the oldest pictures go while the kept bytes are over the bound.
void CRecordingPlayer::KeepPicture(uint8_t camera)
{
    KeptRun& kept = m_kept[camera];
    const AVFrame* current = DecoderSlot(camera).picture;
    AVFrame* copy = nullptr;
    if (current != nullptr && current->buf[0] != nullptr) {
        copy = av_frame_clone(current);
        if (copy == nullptr)
            kept.lost = true;
    }
    if (kept.pictures.empty())
        kept.keptFrom = kept.first + static_cast<uint32_t>(kept.entries.size()) - 1;
    kept.pictures.push_back(copy);
    auto sizeOf = [](const AVFrame* f) {
        size_t n = 0;
        for (int k = 0; f != nullptr && k < AV_NUM_DATA_POINTERS && f->buf[k] != nullptr; ++k)
            n += f->buf[k]->size;
        return n;
    };
    kept.bytes += sizeOf(copy);
    while (kept.bytes > m_keptPictureLimit && kept.pictures.size() > 1) {
        AVFrame* oldest = kept.pictures.front();
        kept.bytes -= sizeOf(oldest);
        av_frame_free(&oldest);
        kept.pictures.pop_front();
        ++kept.keptFrom;
    }
}

// Decodes the kept run again up to the frame whose kept picture was shown last, so the decoder
// holds the state a decode of that frame would have left; nothing is kept or shown. False when
// that fails (the decoder is then flushed).
bool CRecordingPlayer::RestoreDecoderState(uint8_t camera)
{
    KeptRun& kept = m_kept[camera];
    const uint32_t target = kept.shownAt;
    kept.shownAt = KeptRun::kNone;
    kept.decoderAt = KeptRun::kNone;
    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    FlushDecoder(slot);
    if (target == KeptRun::kNone || target < kept.first || target - kept.first >= kept.entries.size())
        return false;
    for (uint32_t j = kept.first; j <= target; ++j) {
        const PictureRef& p = kept.entries[j - kept.first];
        if (p.sector == NO_SECTOR || !HasEntry(p.size) || p.size > kMaxDecodePictureBytes)
            continue;
        uint8_t* data = nullptr;
        if (!ReadPicture(camera, p, data) || !DecodePacket(slot, data, p.size)) {
            FlushDecoder(slot);
            return false;
        }
    }
    kept.decoderAt = target;
    return true;
}

// ---- Direct decode -------------------------------------------------------------------------

bool CRecordingPlayer::DecodePacketCam1(uint32_t i, uint32_t sector, uint32_t size)
{
    if (sector == NO_SECTOR || !HasEntry(size) || i >= m_frameCount || size > kMaxDecodePictureBytes)
        return false;
    return DecodePicture(0, i, PictureRef{sector, size, m_frameSegment.Get(i)});
}

bool CRecordingPlayer::DecodePacketCam2(uint32_t i, uint32_t sector, uint32_t size)
{
    if (!m_twoCameras || sector == NO_SECTOR || !HasEntry(size) || i >= m_frameCount ||
        size > kMaxDecodePictureBytes)
        return false;
    if (!OpenSecondHandle())
        return false;
    return DecodePicture(1, i, PictureRef{sector, size, m_frameSegment.Get(i)});
}

// ---- Decoding from the key frame -----------------------------------------------------------

// Frames i - distance .. i in order, each on top of the one before; frames without a picture of
// their own (or too large to decode) are passed over. The run's pictures are kept (KeptRun) for
// the steps back that follow. The decoder must have been flushed.
uint8_t CRecordingPlayer::DecodeRun(uint8_t camera, uint32_t i, uint16_t distance)
{
    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    ClearKeptRun(camera);
    if (distance > i) {
        slot.outputSize = 0;
        return 0;
    }
    KeptRun& kept = m_kept[camera];
    kept.first = i - distance;
    kept.entries.reserve(size_t(distance) + 1);
    for (uint32_t j = i - distance; j <= i; ++j) {
        const PictureRef p = RunEntry(camera, j);
        kept.entries.push_back(p);
        if (p.sector != NO_SECTOR && HasEntry(p.size) && p.size <= kMaxDecodePictureBytes) {
            uint8_t c = Poll(camera);
            uint8_t* data = nullptr;
            if (c == 0 && !ReadPicture(camera, p, data)) {
                ClearKeptRun(camera);
                slot.outputSize = 0;
                FlushDecoder(slot);
                return 0;
            }
            if (c == 0)
                c = Poll(camera);
            if (c != 0) {
                ClearKeptRun(camera);
                return c;
            }
            if (!DecodePacket(slot, data, p.size)) {
                ClearKeptRun(camera);
                slot.outputSize = 0;
                return 0;
            }
        }
        KeepPicture(camera);
    }
    if (const uint8_t c = Poll(camera)) {
        ClearKeptRun(camera);
        return c;
    }
    kept.valid = !kept.lost;
    kept.decoderAt = i;
    return 1;
}

// The walk from the picture whose header is at `start` (in segment `segment`) forward over the
// stream, decoding every picture of the camera up to the one whose frame counter is `target`.
// From frame zero (camera 2 without a usable header) the target is the first camera-2 picture
// after camera 1's first frame header.
uint8_t CRecordingPlayer::WalkFromReference(uint8_t camera, uint32_t start, uint16_t segment, uint32_t target,
                                            bool fromFrameZero)
{
    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    auto fail = [&slot]() -> uint8_t {
        slot.outputSize = 0;
        FlushDecoder(slot);
        return 0;
    };
    auto finish = [this, camera]() -> uint8_t {
        if (const uint8_t c = Poll(camera))
            return c;
        return 1;
    };
    const uint32_t frameZeroSector = fromFrameZero ? m_frameSector.Get(0) : NO_SECTOR;
    uint8_t scratch[512];
    // The picture size of a header: stored, or found by the JPEG end search; camera 2 keeps the
    // previous size when the block leaves no room for a picture.
    auto sizeOf = [&](const CSectorHeaderRec& h, uint32_t previous) -> uint32_t {
        if (camera == 0) {
            ReadSlot primary;
            return PictureSizeOf(&primary, scratch, h);
        }
        if (h.m_pictureSize.Get() == 0) {
            const int64_t a = SectorsOf(h.m_soundSize.Get());
            if (int64_t(h.m_blockLength.Get()) - a - 3 < 0 && previous != 0)
                return previous;
        }
        return PictureSizeOf(nullptr, scratch, h);
    };

    CSectorHeaderRec h;
    uint32_t p = start;
    if (!ReadHeaderAt(camera, p, segment, h) || !h.IsValid())
        return fail();
    uint32_t s = sizeOf(h, 0);
    if (!HasEntry(s) || s > kMaxDecodePictureBytes)
        return fail();
    if (h.m_blockNumber.Get() > target)
        return finish();

    int records = 0;
    int pictures = 0;
    bool valid = true; // the record at p is a valid header
    for (;;) {
        // Decode the picture at p.
        if (++pictures > kWalkPictures)
            return fail();
        uint8_t* data = nullptr;
        if (!ReadPicture(camera, PictureRef{p, s, segment}, data))
            return fail();
        if (const uint8_t c = Poll(camera))
            return c;
        if (!DecodePacket(slot, data, s))
            return fail();
        if (fromFrameZero ? (frameZeroSector != NO_SECTOR && p > frameZeroSector) : h.m_blockNumber.Get() == target)
            return finish();

        // Advance to the next picture of the camera.
        for (;;) {
            if (++records > kWalkRecords)
                return fail();
            const CQZAreaDat& seg = m_segments[segment];
            if (valid) {
                const uint32_t length = h.m_blockLength.Get();
                const uint64_t next = uint64_t(p) + (length == 0 ? 1u : length);
                if (next >= NO_SECTOR)
                    return finish();
                p = static_cast<uint32_t>(next);
                FollowChainOf(camera, p, seg.Lap());
            }
            if (const uint8_t c = Poll(camera))
                return c;
            uint8_t buffer[512];
            const bool read = camera == 0 ? m_reader->ReadSector(buffer, p, seg.Lap(), seg.Channel(), seg.AreaNumber())
                                          : m_reader->ReadSectorSecondHandle(buffer, p, seg.Lap(), seg.Channel(),
                                                                             seg.AreaNumber());
            if (!read)
                return fail();
            if (IsMarkTag(TagOf(buffer))) {
                // Marks between segments are stepped over one sector at a time into the next one.
                valid = false;
                ++p;
                if (p > seg.EndSector()) {
                    if (segment + 1 >= m_segmentCount)
                        return finish();
                    ++segment;
                    p = m_segments[segment].StartSector();
                }
                continue;
            }
            h.Parse(buffer);
            valid = h.IsValid();
            if (!valid)
                return fail();
            if (h.m_position.m_cameraNumber.Get() != camera)
                continue;
            s = sizeOf(h, s);
            if (s == FRAME_MISSING)
                return finish();
            if (s == FRAME_NOT_INDEXED || s > kMaxDecodePictureBytes)
                return fail();
            if (!fromFrameZero && h.m_blockNumber.Get() > target)
                return finish();
            break;
        }
    }
}

uint8_t CRecordingPlayer::DecodeFromKeyCam1(uint32_t i)
{
    ST_DECODER_SLOT& slot = m_cam1Decoder;
    if (i >= m_frameCount || !m_frameSector.Exists() || m_reader == nullptr) {
        slot.outputSize = 0;
        return 0;
    }
    const uint32_t sector = m_frameSector.Get(i);
    const uint32_t size = m_frameSize.Acquire(i);
    const uint16_t distance = m_keyDistance.Get(i);
    if (sector == NO_SECTOR || (!HasEntry(size) && distance == 0)) {
        slot.outputSize = 0;
        return 0;
    }
    if (distance != UNKNOWN_KEY_DISTANCE && distance <= i && TakeKeptPicture(0, i - distance, i)) {
        if (const uint8_t c = Poll(0))
            return c;
        return 1;
    }
    FlushDecoder(slot);
    m_kept[0].decoderAt = m_kept[0].shownAt = KeptRun::kNone;
    // Nothing from an earlier decode may pass for this frame's picture.
    DropPicture(slot);
    if (distance != UNKNOWN_KEY_DISTANCE)
        return DecodeRun(0, i, distance);

    // The reference walk: from the picture the frame's header names, up to the frame's own.
    const uint16_t segment = m_frameSegment.Get(i);
    CSectorHeaderRec h;
    if (!ReadHeaderAt(0, sector, segment, h) || !h.IsValid()) {
        slot.outputSize = 0;
        FlushDecoder(slot);
        return 0;
    }
    uint32_t target = h.m_blockNumber.Get();
    uint32_t start = sector;
    const uint32_t reference = h.m_keyFrameSector.Get();
    const bool keyByType = h.m_position.m_pictureType.Get() == 2 && h.m_pictureSize.Get() != 0;
    if (reference != 0 && reference != h.m_frameHeaderSector.Get() && !keyByType) {
        CSectorHeaderRec r;
        if (!ReadHeaderAt(0, reference, segment, r) || !r.IsValid()) {
            slot.outputSize = 0;
            FlushDecoder(slot);
            return 0;
        }
        start = r.m_frameHeaderSector.Get();
        if (h.m_pictureSize.Get() == 0)
            target = r.m_blockNumber.Get(); // a frame without a picture of its own shows its reference
    }
    return WalkFromReference(0, start, segment, target, false);
}

// Camera 2's start when frame 0 has no usable camera-2 header: back from camera 1's first frame
// header to the camera-2 picture a decode may start at (record type 5).
bool CRecordingPlayer::FindCam2StartBeforeFrameZero(uint32_t& start)
{
    const uint16_t segment = m_frameSegment.Get(0);
    const uint32_t first = m_frameSector.Get(0);
    CSectorHeaderRec h;
    if (segment >= m_segmentCount || first == NO_SECTOR || !ReadHeaderAt(1, first, segment, h) || !h.IsValid())
        return false;
    const CQZAreaDat& seg = m_segments[segment];
    uint32_t p = first;
    for (int step = 0; step < kFrameZeroSearchSteps; ++step) {
        if (p == 0)
            return false;
        --p;
        FollowChainOf(1, p, seg.Lap());
        uint8_t buffer[512];
        if (!m_reader->ReadSectorSecondHandle(buffer, p, seg.Lap(), seg.Channel(), seg.AreaNumber()))
            return false;
        const uint32_t tag = TagOf(buffer);
        if (IsMarkTag(tag))
            continue;
        h.Parse(buffer);
        const uint32_t length = h.m_blockLength.Get();
        if (tag == BT_CLOSING_HEADER && h.IsValidClosing()) {
            if (length == 0 || length > p + 1)
                return false;
            const uint32_t block = p + 1 - length;
            if (h.m_position.m_cameraNumber.Get() == 0) {
                CSectorHeaderRec f;
                if (!ReadHeaderAt(1, block, segment, f) || !f.IsValid())
                    return false;
                p = block;
                continue;
            }
            if (h.m_position.m_pictureType.Get() == 2 && h.m_pictureSize.Get() != 0) {
                if (h.m_recordType.Get() != 5)
                    return false;
                start = block;
                return true;
            }
            const uint32_t reference = h.m_keyFrameSector.Get();
            CSectorHeaderRec r;
            if (reference != 0 && ReadHeaderAt(1, reference, segment, r) && r.IsValid() &&
                r.m_position.m_pictureType.Get() == 2) {
                if (r.m_recordType.Get() != 5)
                    return false;
                start = r.m_frameHeaderSector.Get();
                return true;
            }
            p = block;
            continue;
        }
        if (h.IsValid() && h.m_recordType.Get() == 5)
            continue;
        return false;
    }
    return false;
}

bool CRecordingPlayer::DecodeFromKeyCam2(uint32_t i)
{
    ST_DECODER_SLOT& slot = m_cam2Decoder;
    if (!m_twoCameras || i >= m_frameCount || !m_cam2Sector.Exists() || m_reader == nullptr || !OpenSecondHandle()) {
        slot.outputSize = 0;
        return false;
    }
    const uint32_t sector = m_cam2Sector.Get(i);
    const uint32_t size = m_cam2Size.Acquire(i);
    const uint16_t distance = m_cam2KeyDistance.Get(i);
    if (!HasEntry(size) && distance == 0) {
        slot.outputSize = 0;
        return false;
    }
    if (distance != UNKNOWN_KEY_DISTANCE && sector != NO_SECTOR && distance <= i &&
        TakeKeptPicture(1, i - distance, i))
        return true;
    FlushDecoder(slot);
    m_kept[1].decoderAt = m_kept[1].shownAt = KeptRun::kNone;
    DropPicture(slot);
    if (distance != UNKNOWN_KEY_DISTANCE && sector != NO_SECTOR)
        return DecodeRun(1, i, distance) == 1;

    // The reference walk. A frame without a camera-2 picture shows the nearest earlier one.
    uint32_t frame = i;
    if (sector == NO_SECTOR && size == FRAME_NOT_INDEXED && i > 0) {
        frame = NO_SECTOR;
        for (uint32_t j = i; j-- > 0;) {
            const uint32_t z = m_cam2Size.Acquire(j);
            if (m_cam2Sector.Get(j) != NO_SECTOR && HasEntry(z)) {
                frame = j;
                break;
            }
        }
        if (frame == NO_SECTOR) {
            slot.outputSize = 0;
            return false;
        }
    }
    const uint16_t segment = m_frameSegment.Get(frame);
    CSectorHeaderRec h;
    const bool headerRead = ReadHeaderAt(1, m_cam2Sector.Get(frame), segment, h);
    if (!headerRead || !h.IsValid()) {
        uint32_t start = NO_SECTOR;
        if (frame == 0) {
            if (!FindCam2StartBeforeFrameZero(start)) {
                slot.outputSize = 0;
                return false;
            }
            return WalkFromReference(1, start, m_frameSegment.Get(0), 0, true) == 1;
        }
        if (m_cam2Sector.Get(i) == NO_SECTOR) {
            // A key picture of one of the frames before: its own picture is shown.
            for (uint32_t k = 1; k <= kCam2StartSearchFrames && k <= i; ++k) {
                const uint32_t j = i - k;
                const uint32_t z = m_cam2Size.Acquire(j);
                if (m_cam2Sector.Get(j) == NO_SECTOR || !HasEntry(z))
                    continue;
                CSectorHeaderRec k2;
                if (!ReadHeaderAt(1, m_cam2Sector.Get(j), m_frameSegment.Get(j), k2))
                    break;
                if (k2.IsValid() && k2.m_position.m_pictureType.Get() == 2 && k2.m_pictureSize.Get() != 0)
                    return WalkFromReference(1, m_cam2Sector.Get(j), m_frameSegment.Get(j), k2.m_blockNumber.Get(),
                                             false) == 1;
            }
        }
        slot.outputSize = 0;
        FlushDecoder(slot);
        return false;
    }
    uint32_t target = h.m_blockNumber.Get();
    uint32_t start = m_cam2Sector.Get(frame);
    const uint32_t reference = h.m_keyFrameSector.Get();
    const bool keyByType = h.m_position.m_pictureType.Get() == 2 && h.m_pictureSize.Get() != 0;
    if (reference != 0 && reference != h.m_frameHeaderSector.Get() && !keyByType) {
        CSectorHeaderRec r;
        if (!ReadHeaderAt(1, reference, segment, r) || !r.IsValid()) {
            slot.outputSize = 0;
            FlushDecoder(slot);
            return false;
        }
        start = r.m_frameHeaderSector.Get();
        if (h.m_pictureSize.Get() == 0)
            target = r.m_blockNumber.Get();
    }
    return WalkFromReference(1, start, segment, target, false) == 1;
}

// ---- Night view and BGR24 ------------------------------------------------------------------

bool CRecordingPlayer::ApplyNightFilterCam1()
{
    return ApplyNightFilter(m_cam1Decoder);
}

bool CRecordingPlayer::ApplyNightFilterCam2()
{
    return ApplyNightFilter(m_cam2Decoder);
}

bool CRecordingPlayer::ScaleToBgrCam1(int32_t width, int32_t height)
{
    return ScaleToBgr(m_cam1Decoder, width, height);
}

bool CRecordingPlayer::ScaleToBgrCam2(int32_t width, int32_t height)
{
    return ScaleToBgr(m_cam2Decoder, width, height);
}

// ---- Per-camera chains ---------------------------------------------------------------------

bool CRecordingPlayer::DecodeFrameCam1(uint32_t i, int32_t width, int32_t height)
{
    ST_DECODER_SLOT& slot = m_cam1Decoder;
    if (TakePreparedKey(0, i, width, height))
        return true;
    if (!DecodePacketCam1(i, m_frameSector.Get(i), m_frameSize.Acquire(i))) {
        slot.outputSize = 0;
        return false;
    }
    return FinishPicture(slot, m_nightView.load() != 0, width, height);
}

uint8_t CRecordingPlayer::DecodeFrameFromKeyCam1(uint32_t i, int32_t width, int32_t height)
{
    if (TakePreparedKey(0, i, width, height)) {
        if (const uint8_t c = Poll(0))
            return c;
        return 1;
    }
    const uint8_t r = DecodeFromKeyCam1(i);
    if (r != 1) {
        m_cam1Decoder.outputSize = 0;
        return r;
    }
    return FinishPicture(m_cam1Decoder, m_nightView.load() != 0, width, height) ? 1 : 0;
}

bool CRecordingPlayer::DecodeFrameCam2(uint32_t i, int32_t width, int32_t height)
{
    ST_DECODER_SLOT& slot = m_cam2Decoder;
    if (TakePreparedKey(1, i, width, height))
        return true;
    if (!m_twoCameras || !DecodePacketCam2(i, m_cam2Sector.Get(i), m_cam2Size.Acquire(i))) {
        slot.outputSize = 0;
        return false;
    }
    return FinishPicture(slot, m_nightView.load() != 0, width, height);
}

bool CRecordingPlayer::DecodeFrameFromKeyCam2(uint32_t i, int32_t width, int32_t height)
{
    if (TakePreparedKey(1, i, width, height))
        return true;
    if (!DecodeFromKeyCam2(i)) {
        m_cam2Decoder.outputSize = 0;
        return false;
    }
    return FinishPicture(m_cam2Decoder, m_nightView.load() != 0, width, height);
}

// ---- Two cameras ---------------------------------------------------------------------------

void CRecordingPlayer::Cam2Size(uint8_t mode, int32_t& width, int32_t& height) const
{
    switch (mode & 0x54) {
    case 0x10:
        ReducedSize(m_cam2Width, m_cam2Height, 640, width, height);
        break;
    case 0x40:
    case 0x50:
        width = m_cam2Width;
        height = m_cam2Height;
        break;
    default:
        ReducedSize(m_cam2Width, m_cam2Height, 320, width, height);
        break;
    }
}

namespace {

uint8_t Cam2ScaleModeOf(uint8_t flags)
{
    uint8_t mode = (flags & 0x02) ? 0x00 : 0x40;
    if ((flags & 0x18) == 0x10)
        mode |= 0x10;
    return mode;
}

// Camera 1's size in a two-camera decode.
void Cam1SizeOf(uint8_t flags, int32_t codedW, int32_t codedH, int32_t& width, int32_t& height)
{
    if (flags & 0x01) {
        ReducedSize(codedW, codedH, (flags & 0x10) ? 320 : 640, width, height);
    } else {
        width = codedW;
        height = codedH;
    }
}

// The size of the Scaled decodes.
void ScaledSizeOf(uint8_t flags, int32_t codedW, int32_t codedH, int32_t& width, int32_t& height)
{
    switch (flags & 0x64) {
    case 0x20:
        ReducedSize(codedW, codedH, 160, width, height);
        break;
    case 0x40:
    case 0x60:
        width = codedW;
        height = codedH;
        break;
    default:
        ReducedSize(codedW, codedH, 640, width, height);
        break;
    }
}

} // namespace

bool CRecordingPlayer::FinishCam2(int32_t width, int32_t height, bool ok)
{
    if (!ok) {
        m_cam2Decoder.outputSize = 0;
        return false;
    }
    return FinishPicture(m_cam2Decoder, m_nightView.load() != 0, width, height);
}

int CRecordingPlayer::DecodeScaleCam2Proc(CRecordingPlayer* p)
{
    const uint32_t i = p->m_cam2Request;
    int32_t width = 0;
    int32_t height = 0;
    p->Cam2Size(p->m_cam2ScaleMode, width, height);
    if (p->TakePreparedKey(1, i, width, height))
        return 0;
    bool ok = i < p->m_frameCount && p->m_cam2Sector.Exists() && p->m_cam2Size.Exists() && !p->m_segments.empty();
    uint32_t sector = NO_SECTOR;
    uint32_t size = FRAME_NOT_INDEXED;
    if (ok) {
        size = p->m_cam2Size.Acquire(i);
        sector = p->m_cam2Sector.Get(i);
        ok = sector != NO_SECTOR && HasEntry(size) && p->m_frameSegment.Get(i) < p->m_segmentCount;
    }
    if (ok)
        ok = p->DecodePacketCam2(i, sector, size);
    p->FinishCam2(width, height, ok);
    return 0;
}

int CRecordingPlayer::DecodeFromKeyCam2Proc(CRecordingPlayer* p)
{
    const uint32_t i = p->m_cam2Request;
    int32_t width = 0;
    int32_t height = 0;
    p->Cam2Size(p->m_cam2ScaleMode, width, height);
    if (p->TakePreparedKey(1, i, width, height))
        return 0;
    bool ok = i < p->m_frameCount && p->m_cam2Sector.Exists() && !p->m_segments.empty();
    if (ok)
        ok = p->DecodeFromKeyCam2(i);
    p->FinishCam2(width, height, ok);
    return 0;
}

int CRecordingPlayer::DecodeCam2Proc(CRecordingPlayer* p)
{
    const uint32_t i = p->m_cam2Request;
    bool ok = i < p->m_frameCount && p->m_cam2Sector.Exists() && p->m_cam2Size.Exists() && !p->m_segments.empty();
    if (ok) {
        const uint32_t size = p->m_cam2Size.Acquire(i);
        const uint32_t sector = p->m_cam2Sector.Get(i);
        ok = sector != NO_SECTOR && HasEntry(size) && p->m_frameSegment.Get(i) < p->m_segmentCount &&
             p->DecodePacketCam2(i, sector, size) && HasCleanPicture(p->m_cam2Decoder);
    }
    if (!ok)
        p->m_cam2Decoder.outputSize = 0;
    return 0;
}

bool CRecordingPlayer::DecodeFrameBothCams(uint32_t i, uint8_t flags)
{
    bool started = false;
    if (m_recordedCameras & RECORDED_CAMERA_2) {
        m_cam2Request = i;
        m_cam2ScaleMode = Cam2ScaleModeOf(flags);
        if (m_cam2Sector.Get(i) != NO_SECTOR && HasEntry(m_cam2Size.Acquire(i)) && !TakeReadyKeyCam2()) {
            StartCam2Thread(DecodeScaleCam2Proc);
            started = true;
        }
    }
    int32_t width = 0;
    int32_t height = 0;
    Cam1SizeOf(flags, m_width, m_height, width, height);
    const bool cam1 = DecodeFrameCam1(i, width, height);
    if (started)
        JoinCam2Thread();
    return cam1 || ((m_recordedCameras & RECORDED_CAMERA_2) && m_cam2Decoder.outputSize != 0);
}

uint8_t CRecordingPlayer::DecodeFrameFromKeyBothCams(uint32_t i, uint8_t flags)
{
    bool started = false;
    if (m_recordedCameras & RECORDED_CAMERA_2) {
        m_cam2Request = i;
        const bool cam1Entry = m_frameSector.Get(i) != NO_SECTOR && m_frameSize.Acquire(i) != FRAME_NOT_INDEXED;
        const bool cam2None = m_cam2Sector.Get(i) == NO_SECTOR && m_cam2Size.Acquire(i) == FRAME_NOT_INDEXED;
        if (cam1Entry && cam2None) {
            for (uint32_t k = 1; k <= kCam2StandInFrames && k <= i; ++k) {
                const uint32_t j = i - k;
                if (m_cam2Sector.Get(j) != NO_SECTOR && HasEntry(m_cam2Size.Acquire(j))) {
                    m_cam2Request = j;
                    break;
                }
            }
        }
        m_cam2ScaleMode = Cam2ScaleModeOf(flags);
        if (!TakeReadyKeyCam2()) {
            StartCam2Thread(DecodeFromKeyCam2Proc);
            started = true;
        }
    }
    int32_t width = 0;
    int32_t height = 0;
    Cam1SizeOf(flags, m_width, m_height, width, height);
    uint8_t r = 1;
    if (!TakePreparedKey(0, i, width, height)) {
        r = DecodeFromKeyCam1(i);
        if (r != 1)
            m_cam1Decoder.outputSize = 0;
        else
            FinishPicture(m_cam1Decoder, m_nightView.load() != 0, width, height);
    } else if (const uint8_t c = Poll(0)) {
        r = c;
    }
    if (started)
        JoinCam2Thread();
    if (m_cam2Decoder.outputSize != 0)
        return 1;
    return r;
}

// ---- Dispatchers ---------------------------------------------------------------------------

uint8_t CRecordingPlayer::DecodeFrame(uint32_t i, uint8_t flags)
{
    if (m_mode == SM_JPEG)
        return m_twoCameras ? ReadJpegBothCams(i) : ReadJpegCam1(i);
    if (m_mode != SM_H264)
        return 0;
    if (m_twoCameras)
        return DecodeFrameBothCams(i, flags) ? 1 : 0;
    return DecodeFrameCam1(i, m_width, m_height) ? 1 : 0;
}

uint8_t CRecordingPlayer::DecodeFrameFromKey(uint32_t i, uint8_t flags)
{
    if (m_mode == SM_JPEG)
        return m_twoCameras ? ReadJpegBothCams(i) : ReadJpegCam1(i);
    if (m_mode != SM_H264)
        return 0;
    if (m_twoCameras)
        return DecodeFrameFromKeyBothCams(i, flags);
    int32_t width = m_width;
    int32_t height = m_height;
    if (flags & 0x01)
        ReducedSize(m_width, m_height, 640, width, height);
    return DecodeFrameFromKeyCam1(i, width, height);
}

uint8_t CRecordingPlayer::DecodeFrameScaled(uint32_t i, uint8_t flags, uint8_t camera)
{
    if (m_mode == SM_JPEG)
        return m_twoCameras ? ReadJpegBothCams(i) : ReadJpegCam1(i);
    if (m_mode != SM_H264)
        return 0;
    int32_t width = 0;
    int32_t height = 0;
    if (camera == 0) {
        ScaledSizeOf(flags, m_width, m_height, width, height);
        return DecodeFrameCam1(i, width, height) ? 1 : 0;
    }
    ScaledSizeOf(flags, m_cam2Width, m_cam2Height, width, height);
    return DecodeFrameCam2(i, width, height) ? 1 : 0;
}

uint8_t CRecordingPlayer::DecodeFrameFromKeyScaled(uint32_t i, uint8_t flags, uint8_t camera)
{
    if (m_mode == SM_JPEG)
        return m_twoCameras ? ReadJpegBothCams(i) : ReadJpegCam1(i);
    if (m_mode != SM_H264)
        return 0;
    int32_t width = 0;
    int32_t height = 0;
    if (camera == 0) {
        ScaledSizeOf(flags, m_width, m_height, width, height);
        return DecodeFrameFromKeyCam1(i, width, height);
    }
    ScaledSizeOf(flags, m_cam2Width, m_cam2Height, width, height);
    return DecodeFrameFromKeyCam2(i, width, height) ? 1 : 0;
}

uint8_t CRecordingPlayer::DecodeStep(uint32_t i, uint8_t flags, bool fromKey)
{
    uint8_t r = 0;
    if (flags & 0x80)
        r = fromKey ? DecodeFrameFromKeyScaled(i, flags, flags & 3) : DecodeFrameScaled(i, flags, flags & 3);
    else
        r = fromKey ? DecodeFrameFromKey(i, flags) : DecodeFrame(i, flags);
    // A fetch the queue cancelled starts nothing more.
    if (r == 0 || r == 1)
        ScheduleKeyReadAhead();
    else
        m_keyShown[0] = m_keyShown[1] = KeyOrder();
    return r;
}

// ---- Stored JPEG pictures ------------------------------------------------------------------

// One camera's stored picture of frame i into its output: 1 read, 0 no entry (the output stays)
// or a failed read (no output), 2 / 4 cancelled (no output).
uint8_t CRecordingPlayer::ReadJpeg(uint8_t camera, uint32_t i)
{
    if (i >= m_frameCount || m_reader == nullptr || (camera != 0 && !m_twoCameras))
        return 0;
    const CFrameTable<uint32_t>& sectors = camera == 0 ? m_frameSector : m_cam2Sector;
    const CFrameTable<uint32_t>& sizes = camera == 0 ? m_frameSize : m_cam2Size;
    const uint32_t size = sizes.Acquire(i);
    const uint32_t sector = sectors.Get(i);
    const uint16_t segment = m_frameSegment.Get(i);
    if (sector == NO_SECTOR || !HasEntry(size))
        return 0;
    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    slot.outputSize = 0;
    if (size > kMaxStoredPictureBytes || segment >= m_segmentCount)
        return 0;
    if (const uint8_t c = Poll(0))
        return c;
    const uint64_t n = SectorsOf(size);
    try {
        slot.output.resize(static_cast<size_t>(n * 512));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const CQZAreaDat& seg = m_segments[segment];
    if (!m_reader->ReadBytesAt(slot.output.data(), (int64_t(sector) + 1) * 512, static_cast<uint32_t>(n), seg.Lap(),
                               seg.Channel(), seg.AreaNumber()))
        return 0;
    slot.outputSize = size;
    return 1;
}

uint8_t CRecordingPlayer::ReadJpegCam1(uint32_t i)
{
    return ReadJpeg(0, i);
}

uint8_t CRecordingPlayer::ReadJpegBothCams(uint32_t i)
{
    bool any = false;
    for (uint8_t camera = 0; camera <= m_twoCameras && camera < 2; ++camera) {
        DecoderSlot(camera).outputSize = 0;
        const CFrameTable<uint32_t>& sectors = camera == 0 ? m_frameSector : m_cam2Sector;
        const CFrameTable<uint32_t>& sizes = camera == 0 ? m_frameSize : m_cam2Size;
        if (i >= m_frameCount || sectors.Get(i) == NO_SECTOR || !HasEntry(sizes.Acquire(i)))
            continue;
        any = true;
        const uint8_t r = ReadJpeg(camera, i);
        if (r == 2 || r == 4)
            return r;
    }
    return any ? 1 : 0;
}

// ---- Outputs, raw frames, sound ------------------------------------------------------------

uint8_t CRecordingPlayer::CopyOutputCam1(uint8_t* destination, size_t capacity)
{
    const ST_DECODER_SLOT& slot = m_cam1Decoder;
    if (destination == nullptr || slot.outputSize == 0 || slot.outputSize > slot.output.size() ||
        slot.outputSize > capacity)
        return 0;
    std::memcpy(destination, slot.output.data(), slot.outputSize);
    if (const uint8_t c = Poll(0))
        return c;
    return 1;
}

bool CRecordingPlayer::ReadRawFrameCam1(uint8_t* destination, size_t capacity, uint32_t i)
{
    if (destination == nullptr || i >= m_frameCount || !m_frameSector.Exists() || !m_frameSize.Exists() ||
        m_reader == nullptr)
        return false;
    const uint32_t size = m_frameSize.Acquire(i);
    const uint32_t sector = m_frameSector.Get(i);
    const uint16_t segment = m_frameSegment.Get(i);
    if (sector == NO_SECTOR || !HasEntry(size) || size > kMaxStoredPictureBytes || segment >= m_segmentCount)
        return false;
    const uint64_t n = SectorsOf(size);
    if (capacity < n * 512)
        return false;
    m_cam1Decoder.outputSize = size;
    const CQZAreaDat& seg = m_segments[segment];
    return m_reader->ReadBytesAt(destination, (int64_t(sector) + 1) * 512, static_cast<uint32_t>(n), seg.Lap(),
                                 seg.Channel(), seg.AreaNumber());
}

uint32_t CRecordingPlayer::FindNextAudioFrame(uint32_t& i)
{
    if (!m_audioSize.Exists() || !m_audioSector.Exists() || i >= m_frameCount)
        return 0;
    const uint32_t size = m_audioSize.Get(i);
    if (size != FRAME_MISSING)
        return size;
    const uint16_t home = m_frameSegment.Get(i);
    for (uint32_t j = i; j < m_frameCount; ++j) {
        const uint16_t s = m_frameSegment.Get(j);
        bool video = false;
        if (m_twoCameras && IsCam2OnlySegment(s)) {
            video = m_cam2Sector.Get(j) != NO_SECTOR && m_cam2Size.Acquire(j) != FRAME_NOT_INDEXED &&
                    m_frameSize.Acquire(j) != FRAME_MISSING;
        } else {
            video = (m_frameSector.Get(j) != NO_SECTOR && HasEntry(m_frameSize.Acquire(j))) ||
                    (m_twoCameras && m_cam2Sector.Get(j) != NO_SECTOR && HasEntry(m_cam2Size.Acquire(j)));
        }
        const uint32_t audio = m_audioSize.Get(j);
        if (video && m_audioSector.Get(j) != NO_SECTOR && audio != 0 && audio != FRAME_MISSING) {
            i = j;
            return audio;
        }
        if (s == NO_SEGMENT || home == NO_SEGMENT || uint32_t(s) > uint32_t(home) + 2)
            break;
    }
    return FRAME_MISSING;
}

bool CRecordingPlayer::ReadAudioBlock(uint8_t* destination, size_t capacity, uint32_t i)
{
    if (destination == nullptr || i >= m_frameCount || m_reader == nullptr || !m_audioSize.Exists())
        return false;
    const uint32_t size = m_audioSize.Get(i);
    const uint32_t end = m_audioSector.Get(i);
    const uint16_t segment = m_frameSegment.Get(i);
    if (size == FRAME_MISSING || size == 0 || size > kMaxAudioBlockBytes || end == NO_SECTOR ||
        segment >= m_segmentCount)
        return false;
    const uint32_t header = (m_twoCameras && IsCam2OnlySegment(segment)) ? m_cam2Sector.Get(i) : m_frameSector.Get(i);
    const uint64_t n = SectorsOf(size);
    if (header == NO_SECTOR || n > end || capacity < n * 512)
        return false;
    const CQZAreaDat& seg = m_segments[segment];
    int32_t entry = m_reader->m_nEntry3;
    if (!m_reader->FindEntry(seg.m_strPath, header, seg.Lap(), entry))
        return false;
    m_reader->m_nEntry3 = entry;
    if (!m_reader->OpenEntryFile(m_reader->m_hFile3, m_reader->m_nEntry3, m_reader->m_strOpenPath3))
        return false;
    return m_reader->ReadBytesAtThirdHandle(destination, (int64_t(end) - int64_t(n)) * 512, static_cast<uint32_t>(n),
                                            seg.Lap(), seg.Channel(), seg.AreaNumber());
}
