// The picture side of the data set: the fetches that bring the pictures of a frame (or of the
// 16 frames of a 16-split view) from the loaded recording's component into the picture store,
// the catch-up decode, and the sound chunk of a frame.
//
// What the players hand over is hostile in the sense that its size is whatever the medium made
// of it: a decoded picture is taken only when its byte count is exactly width x height x 3 of the
// size the decoder really produced, and it is copied row by row into a BGR888 image (whose rows
// are 4-byte aligned), or, for the main picture of a decoder whose rows already fall on 4-byte
// boundaries, the decoder's buffer itself becomes the image's. Anything else leaves the store as
// it was.

#include "playback/playback_data_set.h"

#include "players/picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

// Decoded main pictures the images no longer show, for the decoder to convert the next one into.
// An image laid over a buffer gives it back here when its last copy goes, on whichever thread that
// is; two spare buffers cover a picture still held by a paint.
struct PictureBufferPool {
    // Only two spare buffers are kept; a buffer given back while the pool already holds two is
    // freed together with its lease.
    static constexpr size_t kSpares = 2;
    // Locked by ReturnLease, on whatever thread drops the last copy of a leased image, and by
    // AdoptDecodedMain while it already holds m_stateMutex. The order is therefore always state
    // lock first, then pool lock.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> spares;
};

namespace {

// Normal and event recordings of both families: the formats whose frames fill tiles.
bool IsRecordingFormat(uint8_t format)
{
    // True for 17, 18, 33 and 34 only. The log formats 20 and 36 fail it, so the tile loaders and
    // the step telemetry below leave them alone.
    return format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT || format == RF_CHANNEL_NORMAL ||
           format == RF_CHANNEL_EVENT;
}

// The frame a step of the 16-tile window brings in: the window's last frame going forward, the
// frame before its first going back.
int64_t EnteringFrame(uint32_t i, uint8_t offset, bool forward)
{
    // Worked numbers for i = 100 and offset 8: forward gives 107, backward gives 92. The result is
    // 64-bit, so i = 3 going back gives -5, which RawTile and CameraTile treat as outside the
    // recording and answer by emptying the slot.
    return forward ? int64_t(i) + offset - 1 : int64_t(i) - offset;
}

// The slot that frame fills: the window's slot at `offset` going forward, the one before it going
// back; masked after the step back so it can never leave 0..15.
uint8_t EnteringSlot(uint8_t tileSlot, uint8_t offset, bool forward)
{
    // Tile slot 14 with offset 8 gives (22 & 15) = 6 forward and 5 backward. Tile slot 8 with
    // offset 8 gives 0 forward, and going back the -1 masks to 15.
    return static_cast<uint8_t>((((tileSlot + offset) & 15) - (forward ? 0 : 1)) & 15);
}

// A decoded picture counts only when its byte count is exactly width x height x 3, with each side
// between 1 and kMaxBgrDimension. For example, 640 x 480 needs 921,600 bytes.
bool IsWholePicture(uint32_t count, int32_t width, int32_t height)
{
    // Zero or negative sizes are rejected here, before they can reach a QImage constructor.
    if (width <= 0 || height <= 0 || width > kMaxBgrDimension || height > kMaxBgrDimension)
        return false;
    // The product is taken in 64 bits, so large sides cannot wrap around to match a 32-bit count
    // by accident.
    return uint64_t(width) * uint64_t(height) * 3u == count;
}

bool HasBytes(uint32_t count)
{
    // The players use both 0 and 0xFFFFFFFF to say that a frame holds no bytes; neither is ever
    // stored.
    return count != 0 && count != 0xFFFFFFFFu;
}

bool LooksLikeJpeg(const uint8_t* bytes, uint32_t count)
{
    // Tests for the JPEG start-of-image marker. The count is checked first, so a one-byte buffer
    // is never read past its end.
    return count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// The buffer of one stored picture, with the pool it goes back to.
struct PictureLease {
    // The pool is held by a shared pointer, so it outlives the data set while any leased image
    // copy is still alive, for example one held by a paint.
    std::shared_ptr<PictureBufferPool> pool;
    // The pixel buffer that the leased image is laid over. The image does not own it; the lease
    // does.
    std::vector<uint8_t> bytes;
};

// This is the cleanup function QImage calls when the last copy of a leased image goes. It takes
// back the ownership that AdoptDecodedMain handed over with lease.release().
void ReturnLease(void* info)
{
    // The unique_ptr deletes the lease on every path, which frees the buffer whenever the pool is
    // full.
    std::unique_ptr<PictureLease> lease(static_cast<PictureLease*>(info));
    // Only the pool lock is taken here, never m_stateMutex, because this can run inside
    // AdoptDecodedMain with the state lock already held.
    std::lock_guard<std::mutex> lock(lease->pool->mutex);
    if (lease->pool->spares.size() < PictureBufferPool::kSpares)
        lease->pool->spares.push_back(std::move(lease->bytes));
}

// Source rows are packed at width x 3 bytes, while destination rows are whatever the image's scan
// lines are. For example, width 638 gives 1,914-byte source rows copied into 1,916-byte image
// lines.
void CopyRows(QImage& image, const uint8_t* bytes, int32_t width, int32_t height)
{
    const size_t row = size_t(width) * 3;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes + size_t(y) * row, row);
}

uint32_t RoundUpToSectors(uint32_t bytes)
{
    // Rounds up to whole 512-byte units, in 64 bits so that counts near 0xFFFFFFFF cannot wrap.
    // For example, 1,000 becomes 1,024, 512 stays 512 and 0 stays 0.
    return static_cast<uint32_t>((uint64_t(bytes) + 511) / 512 * 512);
}

// Display height of a picture scaled to `width` from w x h (integer division; 0 for no width).
int32_t ScaledHeight(int32_t width, int32_t w, int32_t h)
{
    // For example, width 640 from a 1280 x 720 recording gives 360. A recorded width of 0 gives 0
    // rather than dividing by zero.
    return w > 0 ? static_cast<int32_t>(int64_t(h) * width / w) : 0;
}

uint8_t SlotOf(int64_t frame)
{
    // Gives a modulo that is never negative, so frames before the start still map into 0..15. For
    // example, -3 gives 13 and 35 gives 3.
    return static_cast<uint8_t>(((frame % 16) + 16) % 16);
}

// Display widths of the all-camera fetches (0: the recorded size) for the cameras whose mask bit is
// set: camera 1 640 wide and the extra cameras 320, the other way round when the main-pane byte
// puts an extra camera in the main pane.
int32_t AllCamerasMainWidth(uint8_t mask, uint8_t mainPane)
{
    // Mask bit 0 belongs to camera 1. With main-pane byte 1 it is shown 320 wide, with any other
    // byte 640 wide, and with the bit clear at its recorded size (0).
    return (mask & 1) != 0 ? (mainPane == 1 ? 320 : 640) : 0;
}

int32_t AllCamerasExtraWidth(uint8_t mask, uint8_t mainPane, uint8_t k)
{
    // Extra camera k uses mask bit k + 1, so extra camera 0 reads bit 1.
    return ((mask >> (k + 1)) & 1) != 0 ? (mainPane == 1 ? 640 : 320) : 0;
}

} // namespace

// ---- Replacing and storing pictures --------------------------------------------------------------

bool CPlaybackDataSet::ReplaceMainLocked(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height)
{
    // Everything is checked before anything changes, so a picture that does not fit leaves the
    // store exactly as it was.
    if (bytes == nullptr || !IsWholePicture(count, width, height))
        return false;
    if (m_hasPictureBusy)
        m_pictureBusy[0] = 1;
    // The main picture holds either JPEG bytes or a bitmap, never both, so the JPEG goes as soon
    // as a bitmap is to replace it.
    m_mainJpeg = QByteArray();
    m_jpegMode = 0;
    QImage image(width, height, QImage::Format_BGR888);
    // If the image cannot be allocated, the store ends up with no main picture rather than the old
    // one, and the busy flag is lowered again.
    if (image.isNull()) {
        m_mainBitmap = QImage();
        m_mainBits = nullptr;
        m_pictureBusy[0] = 0;
        return false;
    }
    CopyRows(image, bytes, width, height);
    m_mainBitmap = image;
    // m_mainBits points into the image's own pixels and stays valid only as long as m_mainBitmap
    // holds that image. The size fields are left to the callers.
    m_mainBits = m_mainBitmap.constBits();
    m_pictureBusy[0] = 0;
    return true;
}

bool CPlaybackDataSet::ReplaceSlotLocked(uint8_t n, const uint8_t* bytes, uint32_t count, int32_t width, int32_t height,
                                         bool flagged)
{
    if (n >= kPictureSlots || bytes == nullptr || !IsWholePicture(count, width, height))
        return false;
    // The busy flag exists only while a block-stream source is open, so the caller's request
    // counts only then.
    flagged = flagged && m_hasPictureBusy;
    if (flagged)
        m_pictureBusy[1] = 1;
    // A slot that held JPEG bytes gives them up and loses its ownership bit before the bitmap
    // takes its place.
    if ((m_ownedPictureMask & (1u << n)) != 0) {
        m_cameraJpeg[n] = QByteArray();
        m_ownedPictureMask &= static_cast<uint16_t>(~(1u << n));
    }
    QImage image(width, height, QImage::Format_BGR888);
    // A failed allocation leaves the slot empty. m_cameraSize and the slot's width and height are
    // left to the callers.
    if (image.isNull()) {
        m_cameraBitmap[n] = QImage();
        m_cameraBits[n] = nullptr;
        if (flagged)
            m_pictureBusy[1] = 0;
        return false;
    }
    CopyRows(image, bytes, width, height);
    m_cameraBitmap[n] = image;
    m_cameraBits[n] = m_cameraBitmap[n].constBits();
    if (flagged)
        m_pictureBusy[1] = 0;
    return true;
}

bool CPlaybackDataSet::SetMainPicture(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height)
{
    // The public setters take the state lock themselves; the *Locked helpers expect the caller to
    // hold it.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return ReplaceMainLocked(bytes, count, width, height);
}

bool CPlaybackDataSet::SetCameraPicture(const uint8_t* bytes, uint32_t count, uint8_t n, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return ReplaceSlotLocked(n, bytes, count, width, height, true);
}

bool CPlaybackDataSet::SetTilePicture(const uint8_t* bytes, uint32_t count, uint8_t n, int32_t width, int32_t height)
{
    // Tiles share the camera slots and their lock, but not the camera pictures' busy indicator.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return ReplaceSlotLocked(n, bytes, count, width, height, false);
}

// The checks run before the lock is taken, so a rejected picture never blocks a paint.
bool CPlaybackDataSet::StoreDecodedMain(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height)
{
    if (bytes == nullptr || !HasBytes(count) || !IsWholePicture(count, width, height))
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The fast path needs the same mode, byte count and size as the picture already held. Any
    // difference builds a new image through ReplaceMainLocked.
    if (!m_mainBitmap.isNull() && m_jpegMode == 0 && m_mainSize == count && m_mainBitmap.width() == width &&
        m_mainBitmap.height() == height) {
        // Same picture format as before: reuse the image instead of building one per frame.
        CopyRows(m_mainBitmap, bytes, width, height);
        // The pointer is read again because CopyRows may have detached the image onto new pixels.
        m_mainBits = m_mainBitmap.constBits();
    } else if (!ReplaceMainLocked(bytes, count, width, height)) {
        return false;
    }
    // The byte count and picture size are updated only after a picture has been stored, so a
    // failure keeps the previous size.
    m_mainSize = count;
    m_pictureWidth = width;
    m_pictureHeight = height;
    return true;
}

// For example, width 640 gives 1,920-byte rows and can be adopted, while width 642 gives
// 1,926-byte rows and falls back to a copy. The vector must be exactly `count` long, so an output
// buffer that is larger than its picture is also copied instead.
bool CPlaybackDataSet::AdoptDecodedMain(std::vector<uint8_t>& bytes, uint32_t count, int32_t width, int32_t height)
{
    // An image laid over the buffer needs rows on 4-byte boundaries.
    if (!HasBytes(count) || !IsWholePicture(count, width, height) || bytes.size() != count || (width * 3) % 4 != 0)
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The pool is created on the first adoption and then shared by every lease made from this data
    // set.
    if (!m_mainBufferPool)
        m_mainBufferPool = std::make_shared<PictureBufferPool>();
    auto lease = std::make_unique<PictureLease>();
    lease->pool = m_mainBufferPool;
    // After the swap, `bytes` is empty. It receives a spare buffer at the end only if the pool has
    // one; otherwise it stays empty.
    lease->bytes.swap(bytes);
    uint8_t* pixels = lease->bytes.data();
    if (m_hasPictureBusy)
        m_pictureBusy[0] = 1;
    m_mainJpeg = QByteArray();
    m_jpegMode = 0;
    // The picture before goes back to the pool here unless a paint still holds it.
    m_mainBitmap = QImage(pixels, width, height, width * 3, QImage::Format_BGR888, ReturnLease, lease.release());
    m_mainBits = m_mainBitmap.constBits();
    m_pictureBusy[0] = 0;
    m_mainSize = count;
    m_pictureWidth = width;
    m_pictureHeight = height;
    // The pool lock is taken only after the old image has been released above. ReturnLease, which
    // may have run on this thread during that assignment, has already let go of the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> poolLock(m_mainBufferPool->mutex);
    if (!m_mainBufferPool->spares.empty()) {
        // The spare goes back to the caller's decoder slot, to receive the decoder's next
        // conversion.
        bytes.swap(m_mainBufferPool->spares.back());
        m_mainBufferPool->spares.pop_back();
    }
    return true;
}

bool CPlaybackDataSet::StoreJpegMain(const uint8_t* bytes, uint32_t count, int32_t width, int32_t height)
{
    // JPEG bytes are not checked against width and height, only against being present.
    if (bytes == nullptr || !HasBytes(count))
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_mainJpeg = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
    m_mainBitmap = QImage();
    // m_mainBits points into the QByteArray's data and stays valid while m_mainJpeg holds it.
    m_mainBits = reinterpret_cast<const uint8_t*>(m_mainJpeg.constData());
    m_mainSize = count;
    m_jpegMode = 1;
    // The channel-folder fetches pass 0 x 0, which keeps whatever picture size was set before.
    if (width > 0 && height > 0) {
        m_pictureWidth = width;
        m_pictureHeight = height;
    }
    return true;
}

bool CPlaybackDataSet::StoreDecodedSlot(uint8_t n, const uint8_t* bytes, uint32_t count, int32_t width, int32_t height)
{
    if (n >= kPictureSlots || bytes == nullptr || !HasBytes(count) || !IsWholePicture(count, width, height))
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A slot that holds JPEG bytes is never reused as a bitmap. It goes through ReplaceSlotLocked,
    // which also clears its ownership bit.
    const bool owned = (m_ownedPictureMask & (1u << n)) != 0;
    QImage& image = m_cameraBitmap[n];
    if (!owned && !image.isNull() && m_cameraSize[n] == count && image.width() == width && image.height() == height) {
        CopyRows(image, bytes, width, height);
        m_cameraBits[n] = image.constBits();
    } else if (!ReplaceSlotLocked(n, bytes, count, width, height, true)) {
        return false;
    }
    m_cameraSize[n] = count;
    m_cameraWidth[n] = width;
    m_cameraHeight[n] = height;
    return true;
}

bool CPlaybackDataSet::StoreJpegSlot(uint8_t n, const uint8_t* bytes, uint32_t count, int32_t width, int32_t height)
{
    if (n >= kPictureSlots || bytes == nullptr || !HasBytes(count))
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_cameraJpeg[n] = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
    m_cameraBitmap[n] = QImage();
    m_cameraBits[n] = reinterpret_cast<const uint8_t*>(m_cameraJpeg[n].constData());
    // Bit n marks the slot as holding JPEG bytes, which is what FreeCameraPictures and
    // StoreDecodedSlot look at.
    m_ownedPictureMask |= static_cast<uint16_t>(1u << n);
    m_cameraSize[n] = count;
    // A size of 0 x 0, as the channel and raw-tile paths pass, keeps the slot's previous width and
    // height.
    if (width > 0 && height > 0) {
        m_cameraWidth[n] = width;
        m_cameraHeight[n] = height;
    }
    return true;
}

void CPlaybackDataSet::DropMainJpeg()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The frame has no picture: nothing of an earlier frame may stay on show.
    m_mainJpeg = QByteArray();
    m_mainBitmap = QImage();
    m_jpegMode = 0;
    m_mainBits = nullptr;
    m_mainSize = 0;
}

void CPlaybackDataSet::DropMainBitmap()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Only the bitmap goes. In JPEG mode m_mainBits still points at the held JPEG bytes, but
    // m_mainSize is set to 0 either way.
    m_mainBitmap = QImage();
    if (m_jpegMode == 0)
        m_mainBits = nullptr;
    m_mainSize = 0;
}

void CPlaybackDataSet::EmptySlot(uint8_t n)
{
    if (n >= kPictureSlots)
        return;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The slot's width and height are kept; only its contents, size and ownership bit are cleared.
    m_cameraJpeg[n] = QByteArray();
    m_cameraBitmap[n] = QImage();
    m_cameraBits[n] = nullptr;
    m_ownedPictureMask &= static_cast<uint16_t>(~(1u << n));
    m_cameraSize[n] = 0;
}

void CPlaybackDataSet::ShownSize(uint8_t camera, int32_t shownWidth, int32_t& width, int32_t& height) const
{
    // Camera 0 uses the main frame size, and any other camera uses the shared extra-camera size.
    const int32_t w = camera == 0 ? m_frameWidth : m_extraWidth;
    const int32_t h = camera == 0 ? m_frameHeight : m_extraHeight;
    width = shownWidth > 0 ? shownWidth : w;
    // For example, a recorded size of 1280 x 720 with shownWidth 640 gives 640 x 360, and with
    // shownWidth 0 gives 1280 x 720.
    height = shownWidth > 0 ? ScaledHeight(shownWidth, w, h) : h;
}

bool CPlaybackDataSet::StorePlayerOutputMain(uint8_t camera, int32_t shownWidth)
{
    // Not const, because an adopted buffer is swapped out of this decoder slot below.
    ST_DECODER_SLOT& slot = m_player.DecoderSlot(camera);
    const uint32_t count = slot.outputSize;
    // The reported count must fit inside the output buffer, or nothing is read from it.
    if (!HasBytes(count) || count > slot.output.size())
        return false;
    const uint8_t* bytes = slot.output.data();
    // A buffer that starts with FF D8 but has exactly the decoded size is still taken as a decoded
    // picture; only a size mismatch sends it down the JPEG path.
    if (m_storageMode == STORAGE_JPEG ||
        (LooksLikeJpeg(bytes, count) && !IsWholePicture(count, slot.scalerDstWidth, slot.scalerDstHeight))) {
        // A stored picture is shown at the size a decoded one would have: which camera has the
        // main pane decides it, as it decides the decoder's.
        int32_t width = 0;
        int32_t height = 0;
        ShownSize(camera, shownWidth, width, height);
        return StoreJpegMain(bytes, count, width, height);
    }
    // The converted picture itself becomes the stored one where it can; the slot's output is then
    // another buffer, holding no picture.
    if (AdoptDecodedMain(slot.output, count, slot.scalerDstWidth, slot.scalerDstHeight)) {
        // After adoption, slot.output holds a spare buffer or nothing, so its count is zeroed and
        // that buffer is never taken for a picture.
        slot.outputSize = 0;
        return true;
    }
    // This copy is the fallback when the rows are not 4-byte multiples, or when the output buffer
    // is longer than its picture.
    return StoreDecodedMain(bytes, count, slot.scalerDstWidth, slot.scalerDstHeight);
}

bool CPlaybackDataSet::StorePlayerOutputSlot(uint8_t camera, uint8_t n, int32_t shownWidth)
{
    // Slots never adopt the decoder's buffer; they always copy, so the output stays with the
    // player.
    const ST_DECODER_SLOT& slot = m_player.DecoderSlot(camera);
    const uint32_t count = slot.outputSize;
    if (!HasBytes(count) || count > slot.output.size())
        return false;
    const uint8_t* bytes = slot.output.data();
    if (m_storageMode == STORAGE_JPEG ||
        (LooksLikeJpeg(bytes, count) && !IsWholePicture(count, slot.scalerDstWidth, slot.scalerDstHeight))) {
        int32_t width = 0;
        int32_t height = 0;
        ShownSize(camera, shownWidth, width, height);
        return StoreJpegSlot(n, bytes, count, width, height);
    }
    return StoreDecodedSlot(n, bytes, count, slot.scalerDstWidth, slot.scalerDstHeight);
}

bool CPlaybackDataSet::StoreLogOutputMain(bool decoded)
{
    // The output fields of the log player are read directly, and its count must fit its buffer.
    const uint32_t count = m_logPlayer.m_outputSize;
    if (!HasBytes(count) || count > m_logPlayer.m_output.size())
        return false;
    const uint8_t* bytes = m_logPlayer.m_output.data();
    const ST_DECODER_SLOT& slot = m_logPlayer.m_decoder;
    // A log of stored JPEG pictures hands over JPEG bytes even where a decoded picture was asked for.
    if (decoded && IsWholePicture(count, slot.scalerDstWidth, slot.scalerDstHeight))
        return StoreDecodedMain(bytes, count, slot.scalerDstWidth, slot.scalerDstHeight);
    // Without the JPEG marker nothing is stored, and the caller decides whether to drop the old
    // picture.
    if (!LooksLikeJpeg(bytes, count))
        return false;
    // JPEG bytes take the coded size reported by the log player.
    return StoreJpegMain(bytes, count, static_cast<int32_t>(m_logPlayer.m_codedWidth),
                         static_cast<int32_t>(m_logPlayer.m_codedHeight));
}

bool CPlaybackDataSet::FetchChannelJpeg(uint32_t i, bool step, int n)
{
    // The reader's fetches refuse a frame without data themselves, and count one whose data went
    // missing as a failed read.
    const uint8_t kind = m_channelReader.m_streamKind;
    bool ok = false;
    // The two MPEG-4 stream kinds are decoded. A step continues from the previous decode, and
    // otherwise decoding starts from the key frame. Every other kind reads a stored frame.
    if (kind == CSK_MPEG4 || kind == CSK_MPEG4_ALT)
        ok = step ? m_channelReader.DecodeNextFrame(i) : m_channelReader.DecodeFrameFromKey(i);
    else
        ok = m_channelReader.ReadJpegFrame(i);
    const CChannelBuffer& buffer = m_channelReader.m_pictureBuf;
    // A failed read leaves the previous picture in place. The result is stored as JPEG bytes with
    // size 0 x 0, so the shown size does not change.
    if (!ok || !buffer.m_valid || buffer.m_size > buffer.m_data.size())
        return false;
    if (n < 0)
        return StoreJpegMain(buffer.m_data.data(), buffer.m_size, 0, 0);
    return StoreJpegSlot(static_cast<uint8_t>(n), buffer.m_data.data(), buffer.m_size, 0, 0);
}

bool CPlaybackDataSet::IsWideOrTallFamily() const
{
    // Values 0x2000 and 0x3000 of these two device-flag bits send log pictures through the decoded
    // BGR path; the other two values use JPEG bytes.
    const uint32_t family = m_deviceFlags & 0x3000;
    return family == 0x2000 || family == 0x3000;
}

// ---- One camera and all cameras ------------------------------------------------------------------

uint8_t CPlaybackDataSet::OneCamera(uint32_t& i, uint8_t format, uint8_t camera, bool step)
{
    // At or past the frame count, nothing is fetched and nothing changes; 0 tells the caller that
    // play has reached the end.
    if (i >= m_frameCount)
        return 0;
    // A camera number above the extra-camera count falls back to camera 1.
    if (camera > m_extraCameraCount)
        camera = 0;

    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        const bool unzoomed = (m_cameraMask >> camera) & 1;
        // The option byte carries the camera number in its low bits and always has 0x80 set. It
        // adds 0x40 when the camera's mask bit is clear.
        const uint8_t options = static_cast<uint8_t>(camera | 0x80 | (unzoomed ? 0 : 0x40));
        const uint8_t r = step ? m_player.FetchNextFrame(i, options) : m_player.SeekFrame(i, options);
        // For a step, results 0 and 1 both count as done; for a seek, any non-zero result counts.
        const bool done = step ? (r == 0 || r == 1) : r != 0;
        // A failed fetch clears the telemetry but keeps the pictures on show, and still returns 1
        // so that play goes on.
        if (!done) {
            ApplyEmptyTelemetry(format);
            return 1;
        }
        ApplyPlayerHeaderTelemetry(format);
        // Camera 1 comes from the first decoder into the main picture. Extra camera n comes from
        // the second decoder into slot n - 1, shown 640 wide when its mask bit is set.
        if (camera == 0)
            StorePlayerOutputMain(0, unzoomed ? 640 : 0);
        else
            StorePlayerOutputSlot(1, static_cast<uint8_t>(camera - 1), unzoomed ? 640 : 0);
        return 1;
    }
    case RF_BLOCK_LOG:
        FetchFrameTelemetry(i, format);
        // A failed log fetch drops the picture of the kind the path would have stored, so no stale
        // frame stays on show.
        if (IsWideOrTallFamily()) {
            if (!m_logPlayer.FetchFrameBgr(i, camera) || !StoreLogOutputMain(true))
                DropMainBitmap();
        } else if (!m_logPlayer.FetchFrameJpeg(i, camera) || !StoreLogOutputMain(false)) {
            DropMainJpeg();
        }
        return 1;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        FetchFrameTelemetry(i, format);
        // For channel recordings, a failed fetch keeps the previous picture, unlike the log paths.
        FetchChannelJpeg(i, step, -1);
        return 1;
    case RF_CHANNEL_LOG: {
        FetchFrameTelemetry(i, format);
        const CChannelBuffer& buffer = m_channelLogReader.m_pictureBuf;
        // The buffer must be marked valid and its size must fit its data before anything is
        // stored; otherwise the main picture is dropped.
        if (!m_channelLogReader.GetFrameImage(i) || !buffer.m_valid || buffer.m_size > buffer.m_data.size() ||
            !StoreJpegMain(buffer.m_data.data(), buffer.m_size, static_cast<int32_t>(m_channelLogReader.m_pictureWidth),
                           static_cast<int32_t>(m_channelLogReader.m_pictureHeight)))
            DropMainJpeg();
        return 1;
    }
    default:
        // An unknown format clears the telemetry but still returns 1.
        ApplyEmptyTelemetry(format);
        return 1;
    }
}

uint8_t CPlaybackDataSet::StepOneCamera(uint32_t& i, uint8_t format, uint8_t camera)
{
    return OneCamera(i, format, camera, true);
}

uint8_t CPlaybackDataSet::ShowOneCamera(uint32_t& i, uint8_t format, uint8_t camera)
{
    return OneCamera(i, format, camera, false);
}

uint8_t CPlaybackDataSet::AllCameras(uint32_t& i, uint8_t format, uint8_t mainPane, bool step)
{
    if (i >= m_frameCount)
        return 0;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        // The main-pane byte goes into bits 4 and up, and the camera mask into the low bits.
        const uint8_t options = static_cast<uint8_t>((mainPane << 4) | m_cameraMask);
        const uint8_t r = step ? m_player.FetchNextFrame(i, options) : m_player.SeekFrame(i, options);
        // Here only a result of 0 counts as a failure, for steps and seeks alike.
        if (r == 0) {
            ApplyEmptyTelemetry(format);
            return 1;
        }
        ApplyPlayerHeaderTelemetry(format);
        StorePlayerOutputMain(0, AllCamerasMainWidth(m_cameraMask, mainPane));
        // Extra-camera slots are filled only when bit 2 of the extra-camera mode is set. The loop
        // stops at 16 slots whatever the count says.
        if ((m_extraCameraMode & 2) != 0) {
            for (uint8_t k = 0; k < m_extraCameraCount && k < kPictureSlots; ++k)
                StorePlayerOutputSlot(1, k, AllCamerasExtraWidth(m_cameraMask, mainPane, k));
        }
        return 1;
    }
    case RF_BLOCK_LOG:
        FetchFrameTelemetry(i, format);
        if (IsWideOrTallFamily()) {
            // On the decoded path, the main-pane byte is passed to the log player as its camera
            // argument.
            if (!m_logPlayer.FetchFrameBgr(i, mainPane) || !StoreLogOutputMain(true))
                DropMainBitmap();
        } else {
            bool ok = false;
            // Only camera 1's picture is fetched, and only when the log holds one for frame i.
            // Stored JPEG logs are read as they are, and others are decoded to JPEG.
            if (m_logPlayer.HasPicture(i, 0))
                ok = (m_logPlayer.m_mode == STORAGE_JPEG ? m_logPlayer.ReadJpegMain(i) : m_logPlayer.DecodeToJpegMain(i)) &&
                     StoreLogOutputMain(false);
            if (!ok)
                DropMainJpeg();
        }
        return 1;
    default:
        // The channel formats and any unknown format are served as one camera, camera 1.
        return OneCamera(i, format, 0, step);
    }
}

uint8_t CPlaybackDataSet::StepAllCameras(uint32_t& i, uint8_t format, uint8_t mainPane)
{
    return AllCameras(i, format, mainPane, true);
}

uint8_t CPlaybackDataSet::ShowAllCameras(uint32_t& i, uint8_t format, uint8_t mainPane)
{
    return AllCameras(i, format, mainPane, false);
}

// ---- 16-split views ------------------------------------------------------------------------------
// mode 0: sequential forward, 1: sequential backward, 2: random access.

bool CPlaybackDataSet::RawTile(int64_t frame, uint8_t slot, uint8_t format, int mode)
{
    // A frame outside the recording empties its tile and returns false, which happens at both ends
    // of a 16-frame window.
    if (frame < 0 || frame >= int64_t(m_frameCount)) {
        EmptySlot(slot);
        return false;
    }
    uint32_t t = static_cast<uint32_t>(frame);
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT) {
        // Option byte 0 is passed. Sequential modes 0 and 1 both step forward through the player;
        // only mode 2 seeks.
        if (mode == 2)
            m_player.SeekFrame(t, 0);
        else
            m_player.FetchNextFrame(t, 0);
        // The player may move t past a missing frame, so the position is checked again before it
        // is used.
        if (t >= m_frameCount)
            return false;
        // If the frame has no stored size, or one above the cap, the slot keeps what it shows and
        // the call still counts as done.
        const uint32_t stored = m_player.m_frameSize.Acquire(t);
        if (!HasBytes(stored) || stored > CRecordingPlayer::kMaxStoredPictureBytes)
            return true; // nothing stored for the frame: the slot keeps what it shows
        // The buffer is sized up to whole 512-byte units, but only the first `stored` bytes become
        // the tile. For example, a size of 5,000 reads into 5,120 bytes.
        std::vector<uint8_t> buffer(RoundUpToSectors(stored));
        if (m_player.ReadRawFrameCam1(buffer.data(), buffer.size(), t))
            StoreJpegSlot(slot, buffer.data(), stored, 0, 0);
        return true;
    }
    if (format == RF_CHANNEL_NORMAL || format == RF_CHANNEL_EVENT) {
        // Only mode 0 continues sequential decoding; backward steps and random access decode from
        // the key frame.
        FetchChannelJpeg(t, mode == 0, slot);
        return true;
    }
    // The log formats and unknown formats leave the slot as it is.
    return false;
}

bool CPlaybackDataSet::CameraTile(int64_t frame, uint8_t slot, uint8_t format, uint8_t camera, int mode)
{
    if (frame < 0 || frame >= int64_t(m_frameCount)) {
        EmptySlot(slot);
        return false;
    }
    uint32_t t = static_cast<uint32_t>(frame);
    if (format == RF_BLOCK_NORMAL || format == RF_BLOCK_EVENT) {
        const bool unzoomed = (m_cameraMask >> camera) & 1;
        // Like OneCamera's option byte, but with 0xA0 in place of 0x80. The 0x40 bit is added when
        // the camera's mask bit is clear.
        const uint8_t options = static_cast<uint8_t>(camera | 0xA0 | (unzoomed ? 0 : 0x40));
        const uint8_t r = mode == 2 ? m_player.SeekFrame(t, options) : m_player.FetchNextFrame(t, options);
        // A failed seek leaves the slot as it is. In sequential modes, whatever the decoder holds
        // is offered anyway, and empty output is refused by StorePlayerOutputSlot.
        if (r == 0 && mode == 2)
            return true;
        // Camera 1 comes from the first decoder and any extra camera from the second, shown 160
        // wide when its mask bit is set.
        StorePlayerOutputSlot(camera == 0 ? 0 : 1, slot, unzoomed ? 160 : 0);
        return true;
    }
    if (format == RF_CHANNEL_NORMAL || format == RF_CHANNEL_EVENT) {
        FetchChannelJpeg(t, mode == 0, slot);
        return true;
    }
    return false;
}

bool CPlaybackDataSet::StepTiles(uint32_t i, uint8_t offset, uint8_t format, uint8_t direction)
{
    if (offset >= kPictureSlots)
        return false;
    const bool forward = direction == 1;
    // For example, i = 100 with offset 8 and tile slot 8 brings frame 107 into slot 0 going
    // forward, or frame 92 into slot 15 going back.
    const bool ok = RawTile(EnteringFrame(i, offset, forward), EnteringSlot(GetTileSlot(offset), offset, forward),
                            format, forward ? 0 : 1);
    // Telemetry follows the current frame i, not the entering frame, and only for the four
    // recording formats.
    if (i < m_frameCount && IsRecordingFormat(format))
        FetchFrameTelemetry(i, format);
    return ok;
}

bool CPlaybackDataSet::ShowTiles(uint32_t i, uint8_t offset, uint8_t format)
{
    if (offset >= kPictureSlots)
        return false;
    // Showing always takes the forward entering frame and slot, but reaches the frame by random
    // access.
    const bool ok = RawTile(EnteringFrame(i, offset, true), EnteringSlot(GetTileSlot(offset), offset, true), format, 2);
    if (i < m_frameCount && IsRecordingFormat(format))
        FetchFrameTelemetry(i, format);
    return ok;
}

bool CPlaybackDataSet::StepCameraTiles(uint32_t i, uint8_t offset, uint8_t format, uint8_t direction, uint8_t camera)
{
    if (offset >= kPictureSlots)
        return false;
    // As in OneCamera, a camera number above the extra-camera count falls back to camera 1.
    if (camera > m_extraCameraCount)
        camera = 0;
    const bool forward = direction == 1;
    const bool ok = CameraTile(EnteringFrame(i, offset, forward), EnteringSlot(GetTileSlot(offset), offset, forward),
                               format, camera, forward ? 0 : 1);
    if (i < m_frameCount && IsRecordingFormat(format))
        FetchFrameTelemetry(i, format);
    return ok;
}

bool CPlaybackDataSet::ShowCameraTiles(uint32_t i, uint8_t offset, uint8_t format, uint8_t direction, uint8_t camera)
{
    if (offset >= kPictureSlots)
        return false;
    if (camera > m_extraCameraCount)
        camera = 0;
    const bool forward = direction == 1;
    // Unlike ShowTiles, direction still picks the entering frame and slot, while the fetch itself
    // is always random access.
    const bool ok = CameraTile(EnteringFrame(i, offset, forward), EnteringSlot(GetTileSlot(offset), offset, forward),
                               format, camera, 2);
    if (i < m_frameCount && IsRecordingFormat(format))
        FetchFrameTelemetry(i, format);
    return ok;
}

bool CPlaybackDataSet::LoadTileFrames(uint32_t i, uint8_t offset, uint8_t format)
{
    if (!IsRecordingFormat(format))
        return false;
    // The window is frames i - offset through i - offset + 15. Each frame fills slot frame mod 16.
    const int64_t first = int64_t(i) - offset;
    bool sequential = false;
    for (int64_t t = first; t < first + kPictureSlots; ++t) {
        // For example, i = 5 with offset 8 gives first = -3, so frames -3 to -1 empty slots 13 to
        // 15. Frame 0 is then found by random access, and frames 1 to 12 follow sequentially.
        const bool inside = t >= 0 && t < int64_t(m_frameCount);
        // The first frame inside the recording is found by random access, the rest follow on.
        RawTile(t, SlotOf(t), format, sequential ? 0 : 2);
        sequential = sequential || inside;
    }
    // Tiles show the stored frames, so the picture size goes back to the recorded frame size.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pictureWidth = m_frameWidth;
    m_pictureHeight = m_frameHeight;
    return true;
}

bool CPlaybackDataSet::LoadCameraTileFrames(uint32_t i, uint8_t offset, uint8_t format, uint8_t camera)
{
    // Formats it does not load still return true, unlike LoadTileFrames, which returns false for
    // them.
    if (!IsRecordingFormat(format))
        return true;
    if (camera > m_extraCameraCount)
        camera = 0;
    const int64_t first = int64_t(i) - offset;
    bool sequential = false;
    for (int64_t t = first; t < first + kPictureSlots; ++t) {
        const bool inside = t >= 0 && t < int64_t(m_frameCount);
        CameraTile(t, SlotOf(t), format, camera, sequential ? 0 : 2);
        sequential = sequential || inside;
    }
    return true;
}

// ---- Single pictures for commands ----------------------------------------------------------------

bool CPlaybackDataSet::FetchPicture(uint32_t i, uint8_t format, uint8_t mainPane)
{
    if (i >= m_frameCount)
        return false;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        const uint8_t options = static_cast<uint8_t>((mainPane << 4) | m_cameraMask);
        // If the key-frame decode fails, nothing is stored and the command gets false.
        if (m_player.DecodeFrameFromKey(i, options) == 0)
            return false;
        const int32_t shownWidth = AllCamerasMainWidth(m_cameraMask, mainPane);
        // A failed store keeps the old picture. When frame i has no index entry yet and the old
        // picture's width differs from the width wanted now, the code looks for a better frame to
        // show.
        if (!StorePlayerOutputMain(0, shownWidth) && m_storageMode != STORAGE_JPEG && HasPicture() &&
            m_player.m_keyDistance.Get(i) == UNKNOWN_KEY_DISTANCE) {
            // Frame i is not indexed yet: show the next key frame rather than nothing at a new size.
            if ((shownWidth > 0 ? shownWidth : m_frameWidth.load()) != GetPictureWidth()) {
                // The search looks at up to 29 frames after i, stops at the first one whose key
                // distance is 0, and decodes and stores that frame.
                for (uint32_t j = i + 1; j < m_frameCount && j <= i + 29; ++j) {
                    if (m_player.m_keyDistance.Get(j) == 0) {
                        if (m_player.DecodeFrameFromKey(j, options) != 0)
                            StorePlayerOutputMain(0, shownWidth);
                        break;
                    }
                }
            }
        }
        // When there are extra cameras, only the first is stored, into slot 0. The result is true
        // whatever happened to the stores.
        if (m_extraCameraCount != 0)
            StorePlayerOutputSlot(1, 0, AllCamerasExtraWidth(m_cameraMask, mainPane, 0));
        return true;
    }
    case RF_BLOCK_LOG:
        // The log player's picture is stored as JPEG bytes, and a failed fetch leaves the previous
        // picture.
        if (m_logPlayer.FetchFrame(i))
            StoreLogOutputMain(false);
        return true;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT: {
        const CChannelBuffer& buffer = m_channelReader.m_pictureBuf;
        // Random access into the channel reader; the picture is stored with size 0 x 0, which
        // keeps the shown size.
        if (m_channelReader.GetFrameImageAt(i) && buffer.m_valid && buffer.m_size <= buffer.m_data.size())
            StoreJpegMain(buffer.m_data.data(), buffer.m_size, 0, 0);
        return true;
    }
    case RF_CHANNEL_LOG: {
        const CChannelBuffer& buffer = m_channelLogReader.m_pictureBuf;
        if (m_channelLogReader.GetFrameImage(i) && buffer.m_valid && buffer.m_size <= buffer.m_data.size())
            StoreJpegMain(buffer.m_data.data(), buffer.m_size, static_cast<int32_t>(m_channelLogReader.m_pictureWidth),
                          static_cast<int32_t>(m_channelLogReader.m_pictureHeight));
        return true;
    }
    default:
        return false;
    }
}

bool CPlaybackDataSet::FetchCameraPicture(uint32_t i, uint8_t format, uint8_t row)
{
    if (i >= m_frameCount)
        return false;
    // A row above the extra-camera count falls back to row 0, the main picture.
    if (row > m_extraCameraCount)
        row = 0;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        const bool unzoomed = (m_cameraMask >> row) & 1;
        const uint8_t options = static_cast<uint8_t>(0x80 | (unzoomed ? 0 : 0x40));
        // The decode result is not checked here; the store calls below refuse empty output.
        m_player.DecodeFrameFromKeyScaled(i, options, row);
        const int32_t shownWidth = unzoomed ? 640 : 0;
        // Row n from 1 upward goes into slot n - 1 from the second decoder.
        if (row != 0) {
            StorePlayerOutputSlot(1, static_cast<uint8_t>(row - 1), shownWidth);
            return true;
        }
        if (StorePlayerOutputMain(0, shownWidth))
            return true;
        // The same 29-frame look-ahead as in FetchPicture, but without comparing widths first.
        if (m_storageMode != STORAGE_JPEG && HasPicture() && m_player.m_keyDistance.Get(i) == UNKNOWN_KEY_DISTANCE) {
            for (uint32_t j = i + 1; j < m_frameCount && j <= i + 29; ++j) {
                if (m_player.m_keyDistance.Get(j) == 0) {
                    if (m_player.DecodeFrameFromKeyScaled(j, options, 0) != 0)
                        StorePlayerOutputMain(0, shownWidth);
                    break;
                }
            }
        }
        // Nothing decoded and nothing to show from before: the window has no picture.
        return HasPicture();
    }
    // The row is passed to the log player as its camera argument; a failed fetch keeps the old
    // picture.
    case RF_BLOCK_LOG:
        if (IsWideOrTallFamily()) {
            if (m_logPlayer.FetchFrameBgr(i, row))
                StoreLogOutputMain(true);
        } else if (m_logPlayer.FetchFrameJpeg(i, row)) {
            StoreLogOutputMain(false);
        }
        return true;
    default:
        // The channel formats and unknown formats go through FetchPicture with main pane 0; an
        // unknown format gets false there.
        return FetchPicture(i, format, 0);
    }
}

bool CPlaybackDataSet::FetchAllCameraPictures(uint32_t i, uint8_t format)
{
    if (i >= m_frameCount)
        return false;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT:
        // Main pane 0 fixes the widths at 640 for camera 1 and 320 for extra cameras when their
        // mask bits are set. Every extra camera is stored, whatever the extra-camera mode, and the
        // result is true even if the decode fails.
        if (m_player.DecodeFrameFromKey(i, m_cameraMask) != 0) {
            StorePlayerOutputMain(0, AllCamerasMainWidth(m_cameraMask, 0));
            for (uint8_t k = 0; k < m_extraCameraCount && k < kPictureSlots; ++k)
                StorePlayerOutputSlot(1, k, AllCamerasExtraWidth(m_cameraMask, 0, k));
        }
        return true;
    case RF_BLOCK_LOG:
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
    case RF_CHANNEL_LOG:
        return FetchPicture(i, format, 0);
    default:
        return false;
    }
}

bool CPlaybackDataSet::FetchFrameParallel(uint32_t i, uint8_t format, uint8_t cameraFlag)
{
    if (i >= m_frameCount || !IsKnownFormat(format))
        return false;
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        bool ok = false;
        // Stored JPEG recordings are only read; a read counts as done only when the player returns
        // 1.
        if (m_storageMode == STORAGE_JPEG) {
            ok = (m_extraCameraCount != 0 ? m_player.ReadJpegBothCams(i) : m_player.ReadJpegCam1(i)) == 1;
        } else {
            // Camera 1 is decoded for one-camera recordings too: the next frame of sequential play
            // is decoded on top of this one, and must not be decoded on stale references.
            const bool cam2 = m_extraCameraCount != 0 && m_player.m_twoCameras != 0;
            // Camera 2 is decoded on its own thread alongside camera 1. The request index must be
            // set before the thread starts, and the join below must come before the outputs are
            // used.
            if (cam2) {
                m_player.m_cam2Request = i;
                m_player.StartCam2Thread(&CRecordingPlayer::DecodeCam2Proc);
            }
            ok = m_player.DecodePacketCam1(i, m_player.m_frameSector.Get(i), m_player.m_frameSize.Acquire(i));
            // A failed camera 1 decode zeroes its output count, so no later store takes the stale
            // picture for this frame.
            if (!ok)
                m_player.m_cam1Decoder.outputSize = 0;
            if (cam2) {
                m_player.JoinCam2Thread();
                // With two cameras, the result counts as done after the join, whatever camera 1
                // returned.
                ok = true;
            }
        }
        // No pictures are stored here; only the shown sizes are set. For example, cameraFlag 1 on
        // a 1280 x 720 recording gives a main picture of 320 x 180, and extra cameras 640 wide
        // when their mask bits are set.
        if (ok) {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            if (m_cameraMask & 1) {
                m_pictureWidth = cameraFlag != 0 ? 320 : 640;
                m_pictureHeight = ScaledHeight(m_pictureWidth, m_frameWidth, m_frameHeight);
            } else {
                m_pictureWidth = m_frameWidth;
                m_pictureHeight = m_frameHeight;
            }
            for (uint8_t k = 0; k < m_extraCameraCount && k < kPictureSlots; ++k) {
                if ((m_cameraMask >> (k + 1)) & 1) {
                    m_cameraWidth[k] = cameraFlag != 0 ? 640 : 320;
                    m_cameraHeight[k] = ScaledHeight(m_cameraWidth[k], m_extraWidth, m_extraHeight);
                } else {
                    m_cameraWidth[k] = m_extraWidth;
                    m_cameraHeight[k] = m_extraHeight;
                }
            }
        }
        // The block formats report true whether or not the decode succeeded.
        return true;
    }
    case RF_BLOCK_LOG:
        // The other formats do store pictures here, the way the single-picture fetches do.
        if (m_logPlayer.HasPicture(i, 0) &&
            (m_logPlayer.m_mode == STORAGE_JPEG ? m_logPlayer.ReadJpegMain(i) : m_logPlayer.DecodeToJpegMain(i)))
            StoreLogOutputMain(false);
        return true;
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT:
        FetchChannelJpeg(i, false, -1);
        return true;
    case RF_CHANNEL_LOG: {
        const CChannelBuffer& buffer = m_channelLogReader.m_pictureBuf;
        if (m_channelLogReader.GetFrameImage(i) && buffer.m_valid && buffer.m_size <= buffer.m_data.size())
            StoreJpegMain(buffer.m_data.data(), buffer.m_size, static_cast<int32_t>(m_channelLogReader.m_pictureWidth),
                          static_cast<int32_t>(m_channelLogReader.m_pictureHeight));
        return true;
    }
    default:
        return false;
    }
}

// ---- Sound ---------------------------------------------------------------------------------------

bool CPlaybackDataSet::FillAudioSilence(uint32_t count)
{
    // Unsigned 8-bit silence; never more than one frame of sound can hold.
    if (count >= kMaxAudioChunkBytes)
        count = kSilenceChunkBytes;
    // The count is the previous chunk's size, so silence keeps the last chunk's length. A previous
    // size of 0 gives an empty chunk.
    m_audioChunk.assign(count, 0x80);
    m_audioChunkSize = count;
    // The result is false in every case, so callers can return it directly as "no sound read".
    return false;
}

bool CPlaybackDataSet::FetchAudioChunk(uint32_t& i, uint8_t format)
{
    // The audio feed and a seek both come through here; the lock keeps their reads of the player
    // and of the chunk apart.
    std::lock_guard<std::mutex> lock(m_audioMutex);
    return FetchAudioChunkLocked(i, format);
}

bool CPlaybackDataSet::FetchAudioChunkLocked(uint32_t& i, uint8_t format)
{
    // Past the end, the size is set to 0 but the buffer is kept, so GetAudioChunk can still return
    // a pointer while GetAudioChunkSize says 0.
    if (i >= m_frameCount) {
        m_audioChunkSize = 0;
        return false;
    }
    switch (format) {
    case RF_BLOCK_NORMAL:
    case RF_BLOCK_EVENT: {
        // The player may advance i past a missing frame; the caller sees the new index.
        const uint32_t size = m_player.FindNextAudioFrame(i);
        // A size of 0, or an ordinary size above the block cap, plays as silence of the last
        // chunk's length.
        if (size == 0 || (size != FRAME_MISSING && size > CRecordingPlayer::kMaxAudioBlockBytes))
            return FillAudioSilence(m_audioChunkSize);
        // A missing frame gives an empty chunk rather than silence.
        if (size == FRAME_MISSING) {
            m_audioChunk.clear();
            m_audioChunkSize = 0;
            return false;
        }
        // For example, a 1,000-byte block is read into 1,024 bytes pre-filled with 0x80, while
        // m_audioChunkSize stays at 1,000.
        m_audioChunk.assign(RoundUpToSectors(size), 0x80);
        m_audioChunkSize = size;
        if (m_player.ReadAudioBlock(m_audioChunk.data(), m_audioChunk.size(), i))
            return true;
        // A block that cannot be read plays as silence, never as whatever the buffer held.
        std::fill(m_audioChunk.begin(), m_audioChunk.end(), 0x80);
        return false;
    }
    case RF_CHANNEL_NORMAL:
    case RF_CHANNEL_EVENT: {
        const CChannelBuffer& sound = m_channelReader.m_soundBuf;
        // The buffer must be valid, fit its data and be at most 0x80000 bytes; anything else plays
        // as silence of the last length.
        if (m_channelReader.GetAudioForFrame(i) && sound.m_valid && sound.m_size <= sound.m_data.size() &&
            sound.m_size <= kMaxAudioChunkBytes) {
            m_audioChunk.assign(sound.m_data.begin(), sound.m_data.begin() + sound.m_size);
            m_audioChunkSize = sound.m_size;
            return true;
        }
        return FillAudioSilence(m_audioChunkSize);
    }
    default:
        // The log formats leave the chunk and its size as they were.
        return false;
    }
}

bool CPlaybackDataSet::FetchAudioChunkCopy(uint32_t& i, uint8_t format, std::vector<uint8_t>& out)
{
    std::lock_guard<std::mutex> lock(m_audioMutex);
    const bool ok = FetchAudioChunkLocked(i, format);
    // Only m_audioChunkSize bytes are copied, so sector padding stays out. After a past-end call
    // the copy is empty.
    const size_t n = std::min<size_t>(m_audioChunkSize, m_audioChunk.size());
    out.assign(m_audioChunk.begin(), m_audioChunk.begin() + static_cast<ptrdiff_t>(n));
    return ok;
}
