// CRecordingPlayer: the key-frame read-ahead of fast play (see "Key-frame read-ahead" in the
// header).
//
// Threads. The front (the fetches, SetKeyReadAhead, Close) posts orders and takes pictures; each
// camera's read-ahead thread decodes one order at a time. They meet only under the camera's
// KeyAhead mutex, where orders, the prepared picture and its BGR24 copy change hands. The thread
// reads the medium through a file handle of its own, never through the reader's handles, and
// uses only what the order carries: it reads none of the player's tables. Close and the
// destructor end the threads (waiting for a read under way) before the reader, the tables or the
// segments change. The only wait of the front is for the decode of the very picture it is about
// to show; a cancel never waits.
//
// The prepared picture is the one a direct decode gives: a key frame decodes alone, so decoding
// it on a fresh decoder gives the same picture as decoding it on the player's, and the night view
// and the scaling are made with the same settings. Taking it leaves the player's decoder where it
// was; the kept-run record says so (shownAt), and the next sequential decode first decodes the
// key frame again, as it does after a kept picture was shown.

#include "players/recording_player.h"

#include <algorithm>
#include <system_error>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

bool HasEntry(uint32_t size)
{
    return size != FRAME_NOT_INDEXED && size != FRAME_MISSING;
}

// Frames searched for the next key frame: several groups of pictures of any recorder. Further on,
// the frames are not indexed yet or the stream is damaged, and fast play decodes as usual.
constexpr uint32_t kKeySearchFrames = 300;

} // namespace

void CRecordingPlayer::SetKeyReadAhead(int8_t direction)
{
    m_keyAheadDirection = direction < 0 ? -1 : direction > 0 ? 1 : 0;
    for (uint8_t camera = 0; camera < 2; ++camera) {
        m_keyShown[camera] = KeyOrder();
        CancelKeyAhead(camera);
    }
}

void CRecordingPlayer::WaitKeyReadAhead()
{
    for (KeyAhead& a : m_keyAhead) {
        std::unique_lock<std::mutex> lock(a.mutex);
        a.signal.wait(lock, [&a] { return a.posted.frame == KeyOrder::kNone && a.running.frame == KeyOrder::kNone; });
    }
}

// The prepared picture of key frame i of the camera at width x height, when it is there (after the
// decode of it under way, if any; without `waitForDecode` only when it is ready), as the camera's
// output and decoded picture. Also notes the key frame as shown, for the read-ahead of the next
// one. False: nothing taken, decode as usual.
bool CRecordingPlayer::TakePreparedKey(uint8_t camera, uint32_t i, int32_t width, int32_t height, bool waitForDecode)
{
    m_keyShown[camera] = KeyOrder();
    if (m_keyAheadDirection == 0 || m_mode != SM_H264 || camera > m_twoCameras || i >= m_frameCount)
        return false;
    const CFrameTable<uint16_t>& distances = camera == 0 ? m_keyDistance : m_cam2KeyDistance;
    if (distances.Get(i) != 0)
        return false;
    KeyOrder order;
    order.generation = GetLoadGeneration();
    order.frame = i;
    order.picture = RunEntry(camera, i);
    order.width = width;
    order.height = height;
    order.night = m_nightView.load() != 0;
    const PictureRef& p = order.picture;
    if (p.sector == NO_SECTOR || !HasEntry(p.size) || p.size > kMaxDecodePictureBytes || p.segment >= m_segmentCount)
        return false;
    m_keyShown[camera] = order;

    ST_DECODER_SLOT& slot = DecoderSlot(camera);
    if (slot.picture == nullptr)
        return false;
    KeyAhead& a = m_keyAhead[camera];
    AVFrame* picture = nullptr;
    {
        std::unique_lock<std::mutex> lock(a.mutex);
        if (!waitForDecode && !(a.ready == order && a.picture != nullptr))
            return false;
        // The decode of this very picture is under way: it ends sooner than a decode started now.
        a.signal.wait(lock, [&a, &order] { return !(a.running == order && a.runningSerial == a.serial); });
        if (a.posted == order)
            a.posted = KeyOrder(); // not started yet: decoded here instead
        if (!(a.ready == order) || a.picture == nullptr)
            return false;
        picture = a.picture;
        a.picture = nullptr;
        a.ready = KeyOrder();
        if (!TakeBgrOutput(slot, a.bgr, width, height)) {
            av_frame_free(&picture);
            return false;
        }
    }
    av_frame_unref(slot.picture);
    if (slot.nightPicture != nullptr)
        av_frame_unref(slot.nightPicture);
    av_frame_move_ref(slot.picture, picture);
    av_frame_free(&picture);

    // The picture stands for a decoder state the decoder does not hold: a run of the key frame
    // alone, shown and kept, so that showing it again takes it and the next direct decode first
    // decodes the key frame.
    ClearKeptRun(camera);
    KeptRun& kept = m_kept[camera];
    kept.first = i;
    kept.entries.push_back(p);
    KeepPicture(camera);
    kept.valid = !kept.lost;
    kept.shownAt = i;
    return true;
}

bool CRecordingPlayer::TakeReadyKeyCam2()
{
    if (m_keyAheadDirection == 0)
        return false;
    // No camera-2 job runs between fetches; the wait only makes sure before the slot is used here.
    JoinCam2Thread();
    int32_t width = 0;
    int32_t height = 0;
    Cam2Size(m_cam2ScaleMode, width, height);
    return TakePreparedKey(1, m_cam2Request, width, height, false);
}

// The next key frame of the camera after (or, reverse, before) frame `from` with a picture to
// decode; false when a frame not indexed yet or the search bound comes first. Indexing marks the
// key frames (distance 0) as it stores them; the distances of the other frames may still be
// unknown.
bool CRecordingPlayer::FindNextKey(uint8_t camera, uint32_t from, int8_t direction, uint32_t& key) const
{
    const CFrameTable<uint16_t>& distances = camera == 0 ? m_keyDistance : m_cam2KeyDistance;
    const CFrameTable<uint32_t>& sizes = camera == 0 ? m_frameSize : m_cam2Size;
    for (uint32_t n = 1; n <= kKeySearchFrames; ++n) {
        if (direction > 0 ? n >= m_frameCount - std::min(from, m_frameCount) : n > from)
            return false;
        const uint32_t j = direction > 0 ? from + n : from - n;
        if (m_frameSize.Acquire(j) == FRAME_NOT_INDEXED && sizes.Acquire(j) == FRAME_NOT_INDEXED)
            return false;
        if (distances.Get(j) != 0)
            continue;
        const PictureRef p = RunEntry(camera, j);
        if (p.sector == NO_SECTOR || !HasEntry(p.size) || p.size > kMaxDecodePictureBytes ||
            p.segment >= m_segmentCount)
            continue;
        key = j;
        return true;
    }
    return false;
}

// After a fetch: each camera that showed a key frame has its next one decoded ahead.
void CRecordingPlayer::ScheduleKeyReadAhead()
{
    for (uint8_t camera = 0; camera < 2; ++camera) {
        KeyOrder order = m_keyShown[camera];
        m_keyShown[camera] = KeyOrder();
        if (order.frame == KeyOrder::kNone || m_keyAheadDirection == 0 || order.generation != GetLoadGeneration())
            continue;
        uint32_t key = 0;
        if (!FindNextKey(camera, order.frame, m_keyAheadDirection, key))
            continue;
        order.frame = key;
        order.picture = RunEntry(camera, key);
        PostKeyAhead(camera, order);
    }
}

void CRecordingPlayer::PostKeyAhead(uint8_t camera, const KeyOrder& order)
{
    KeyAhead& a = m_keyAhead[camera];
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.posted == order || a.ready == order || (a.running == order && a.runningSerial == a.serial))
            return;
        // One prepared picture at a time: the one for an earlier key goes.
        av_frame_free(&a.picture);
        a.ready = KeyOrder();
        ++a.serial;
        a.posted = order;
        a.reader = m_reader;
        a.segment = m_segments[order.picture.segment];
        a.codedWidth = camera == 0 ? m_width : m_cam2Width;
        a.codedHeight = camera == 0 ? m_height : m_cam2Height;
    }
    if (!a.thread.joinable()) {
        try {
            a.thread = std::thread(&CRecordingPlayer::KeyAheadLoop, this, camera);
        } catch (const std::system_error&) {
            // No thread to be had: the tick decodes the key frame itself.
            std::lock_guard<std::mutex> lock(a.mutex);
            a.posted = KeyOrder();
            return;
        }
    }
    a.signal.notify_all();
}

void CRecordingPlayer::CancelKeyAhead(uint8_t camera)
{
    KeyAhead& a = m_keyAhead[camera];
    std::lock_guard<std::mutex> lock(a.mutex);
    ++a.serial;
    a.posted = KeyOrder();
    av_frame_free(&a.picture);
    a.ready = KeyOrder();
}

void CRecordingPlayer::StopKeyAhead()
{
    for (KeyAhead& a : m_keyAhead) {
        {
            std::lock_guard<std::mutex> lock(a.mutex);
            a.quit = true;
            ++a.serial;
            a.posted = KeyOrder();
        }
        a.signal.notify_all();
        // A read that hangs is waited for: the thread uses the reader and its own handle.
        if (a.thread.joinable())
            a.thread.join();
        std::lock_guard<std::mutex> lock(a.mutex);
        a.quit = false;
        av_frame_free(&a.picture);
        a.ready = KeyOrder();
        a.running = KeyOrder();
        std::vector<uint8_t>().swap(a.bgr);
        a.reader = nullptr;
        a.segment = CQZAreaDat();
        CloseDecoder(a.decoder);
        CSourceReader::CloseHandle(a.file.handle, a.file.path);
        a.file = ReadSlot();
    }
}

void CRecordingPlayer::KeyAheadLoop(uint8_t camera)
{
    KeyAhead& a = m_keyAhead[camera];
    std::unique_lock<std::mutex> lock(a.mutex);
    for (;;) {
        a.signal.wait(lock, [&a] { return a.quit || a.posted.frame != KeyOrder::kNone; });
        if (a.quit)
            return;
        const KeyOrder order = a.posted;
        a.posted = KeyOrder();
        a.running = order;
        a.runningSerial = a.serial;
        CSourceReader* reader = a.reader;
        const CQZAreaDat segment = a.segment;
        const int32_t codedWidth = a.codedWidth;
        const int32_t codedHeight = a.codedHeight;
        lock.unlock();

        AVFrame* picture = nullptr;
        if (DecodeKeyAhead(a, order, reader, segment, codedWidth, codedHeight)) {
            picture = av_frame_clone(a.decoder.picture);
            av_frame_unref(a.decoder.picture);
        }

        lock.lock();
        if (picture != nullptr && a.runningSerial == a.serial && !a.quit) {
            av_frame_free(&a.picture);
            a.picture = picture;
            a.ready = order;
            a.bgr.swap(a.decoder.output);
        } else {
            av_frame_free(&picture);
        }
        a.running = KeyOrder();
        a.signal.notify_all();
    }
}

// The order's key frame read through the thread's own handle (its file found as the fetches find
// the primary handle's) and decoded alone, then night view and BGR24 as the decode chains make
// them. False on any failure: nothing is prepared.
bool CRecordingPlayer::DecodeKeyAhead(KeyAhead& a, const KeyOrder& order, CSourceReader* reader,
                                      const CQZAreaDat& segment, int32_t codedWidth, int32_t codedHeight)
{
    ST_DECODER_SLOT& slot = a.decoder;
    const PictureRef& p = order.picture;
    if (reader == nullptr || p.sector == NO_SECTOR || !HasEntry(p.size) || p.size > kMaxDecodePictureBytes)
        return false;
    if (!slot.opened || slot.codedWidth != codedWidth || slot.codedHeight != codedHeight) {
        if (!OpenDecoder(slot, codedWidth, codedHeight))
            return false;
        BuildNightFilterGraph(slot, codedWidth, codedHeight);
    }
    ReadSlot& file = a.file;
    file.own = true;
    int32_t entry = file.entry;
    if (!reader->FindEntry(segment.m_strPath, segment.EndSector(), segment.Lap(), entry))
        return false;
    file.entry = entry;
    if (!reader->OpenEntryFile(file.handle, file.entry, file.path))
        return false;
    const uint64_t sectors = (uint64_t(p.size) + 511) / 512;
    uint8_t* data = ReservePacketBuffer(slot, static_cast<size_t>(sectors * 512));
    if (data == nullptr ||
        !reader->ReadBytesAtWithHandle(data, (int64_t(p.sector) + 1) * 512, static_cast<uint32_t>(sectors),
                                       segment.Lap(), segment.Channel(), segment.AreaNumber(), file.handle,
                                       file.entry, file.path))
        return false;
    FlushDecoder(slot);
    if (!DecodePacket(slot, data, p.size))
        return false;
    return FinishPicture(slot, order.night, order.width, order.height);
}
