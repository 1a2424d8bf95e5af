// Pictures of the playback data set: the picture store's setters, the fetches by view over
// written block-stream and channel-folder cards, the 16-split windows, the catch-up decode and
// the sound chunks.

#include "playback/playback_data_set.h"

#include "data_set_test_media.h"

#include "platform/messages.h"
#include "tests/join_on_exit.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CardOptions {
    bool h264 = true;
    uint8_t cameras = 1;
    uint8_t resolution = 2; // 320 x 240
    int width = 320;
    int height = 240;
    uint32_t frames = 30;
};

// One normal recording on a written raw card, listed and opened through the data set.
struct OpenedRecording {
    mw::TempDir dir{"dataset-pictures"};
    mw::CardManifest manifest;
    CSourceReader reader;
    CPlaybackDataSet data;

    bool Open(const CardOptions& o)
    {
        datasettest::PinTokyo();
        mw::CardDescription d = datasettest::SmallCardDescription(o.h264 ? 2 : 1);
        mw::EncodedPictureSource::Settings s;
        s.h264 = o.h264;
        s.width = o.width;
        s.height = o.height;
        s.gop = 10;
        s.distinctGops = o.h264 ? 1 : 2;
        d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
        mw::RecordingSpec r;
        r.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
        r.cameras = o.cameras;
        r.framesPerSegment = o.frames;
        r.frameRate = 15;
        r.resolution = o.resolution;
        d.normalRecordings = {r};
        return datasettest::WriteAndListCard(dir.Path("card.img").string(), d, &manifest, reader, data) &&
               data.GetNormalListCount() == 1 && datasettest::OpenFirstNormal(data);
    }

    // Camera-0 frame i as the manifest has it; null past the end.
    const mw::CardFrame* Frame(uint32_t i) const
    {
        uint32_t k = 0;
        for (const mw::CardFrame& f : manifest.normal.frames)
            if (f.camera == 0 && k++ == i)
                return &f;
        return nullptr;
    }
    // Stored picture and sound bytes of camera-0 frame i, as the manifest sizes them.
    uint32_t StoredBytes(uint32_t i) const { return Frame(i) != nullptr ? Frame(i)->pictureBytes : 0; }
    uint32_t SoundBytes(uint32_t i) const { return Frame(i) != nullptr ? Frame(i)->soundBytes : 0; }

    // Writes the 4 bytes at each of the offsets of camera-0 frame i's header on the card.
    bool DamageFrameHeader(uint32_t i, std::initializer_list<long> offsets, const uint8_t (&bytes)[4])
    {
        const mw::CardFrame* frame = Frame(i);
        std::FILE* file = frame != nullptr ? std::fopen(dir.Path("card.img").string().c_str(), "r+b") : nullptr;
        if (file == nullptr)
            return false;
        bool ok = true;
        for (long offset : offsets)
            ok = ok && std::fseek(file, long(frame->frameHeaderSector) * 512 + offset, SEEK_SET) == 0 &&
                 std::fwrite(bytes, 1, 4, file) == 4u;
        return std::fclose(file) == 0 && ok;
    }
};

std::vector<uint8_t> Pattern(int width, int height)
{
    std::vector<uint8_t> bytes(size_t(width) * height * 3);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(k * 7 + k / 3);
    return bytes;
}

QByteArray ImageBytes(const QImage& image)
{
    QByteArray out;
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return out;
}

} // namespace

// ---- The store's setters -------------------------------------------------------------------------

TEST(PlaybackPictureStore, SettersTakeOnlyWholePicturesAndCopyRowByRow)
{
    datasettest::PinTokyo();
    CPlaybackDataSet data;
    const std::vector<uint8_t> odd = Pattern(485, 3); // rows of 1,455 bytes: not 4-byte aligned

    struct Case {
        uint32_t count;
        int32_t width, height;
    };
    const Case refused[] = {
        {uint32_t(odd.size()) - 1, 485, 3}, // one byte short
        {uint32_t(odd.size()), 485, 4},     // a row more than delivered
        {uint32_t(odd.size()), 0, 3},
        {uint32_t(odd.size()), -485, 3},
        {0, 0, 0},
        {0xFFFFFFFFu, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(data.SetMainPicture(odd.data(), c.count, c.width, c.height)) << c.width << "x" << c.height;
        EXPECT_FALSE(data.SetCameraPicture(odd.data(), c.count, 0, c.width, c.height));
        EXPECT_FALSE(data.HasPicture());
        EXPECT_FALSE(data.HasCameraPicture(0));
    }
    EXPECT_FALSE(data.SetCameraPicture(odd.data(), uint32_t(odd.size()), 16, 485, 3)); // no slot 16
    EXPECT_FALSE(data.SetMainPicture(nullptr, uint32_t(odd.size()), 485, 3));

    ASSERT_TRUE(data.SetMainPicture(odd.data(), uint32_t(odd.size()), 485, 3));
    const QImage image = data.GetPictureBitmap();
    ASSERT_EQ(image.format(), QImage::Format_BGR888);
    EXPECT_EQ(image.width(), 485);
    EXPECT_GT(image.bytesPerLine(), 485 * 3); // padded rows: a plain copy would shear the picture
    EXPECT_EQ(ImageBytes(image), QByteArray(reinterpret_cast<const char*>(odd.data()), int(odd.size())));
    EXPECT_FALSE(data.IsJpegPicture());

    ASSERT_TRUE(data.SetTilePicture(odd.data(), uint32_t(odd.size()), 15, 485, 3));
    EXPECT_EQ(ImageBytes(data.GetCameraPictureBitmap(15)), ImageBytes(image));
    EXPECT_TRUE(data.HasCameraPicture(15));
}

// ---- Block-stream recordings ---------------------------------------------------------------------

TEST(PlaybackPictureFetch, OneCameraDisplaySizesAndBitmapReuse)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({true, 1, 8, 1280, 960, 12})); // 1280 x 960 H.264
    CPlaybackDataSet& data = rec.data;
    ASSERT_EQ(data.GetFrameWidth(), 1280);

    uint32_t i = 3;
    EXPECT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    ASSERT_TRUE(data.HasPicture());
    EXPECT_FALSE(data.IsJpegPicture());
    EXPECT_EQ(data.GetPictureWidth(), 640);
    EXPECT_EQ(data.GetPictureHeight(), 480);
    EXPECT_EQ(data.GetPictureBufferSize(), 640u * 480 * 3);
    EXPECT_EQ(data.GetPictureBitmap().size(), QSize(640, 480));

    // The same frame again, twice: the decoder's picture becomes the stored one and the decoder
    // converts the next into the buffer of the picture before, so two buffers take turns.
    const uint8_t* before = data.GetPictureBits();
    const QByteArray shown = ImageBytes(data.GetPictureBitmap());
    for (int k = 0; k < 2; ++k) {
        i = 3;
        data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0);
    }
    EXPECT_EQ(data.GetPictureBits(), before);
    EXPECT_TRUE(ImageBytes(data.GetPictureBitmap()) == shown);

    // Zoomed (camera 1's mask bit clear): the recorded size.
    data.SetCameraMask(2);
    i = 4;
    data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0);
    EXPECT_EQ(data.GetPictureWidth(), 1280);
    EXPECT_EQ(data.GetPictureHeight(), 960);
    EXPECT_EQ(data.GetPictureBitmap().size(), QSize(1280, 960));

    // A camera the recording does not have shows camera 1.
    data.SetCameraMask(3);
    i = 5;
    EXPECT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 5), 1);
    EXPECT_EQ(data.GetPictureWidth(), 640);
    EXPECT_FALSE(data.HasCameraPicture(4));

    // Camera tiles: 160 wide; the frames before the start leave their slots empty.
    data.LoadCameraTileFrames(3, 8, RF_BLOCK_NORMAL, 0);
    EXPECT_EQ(data.GetCameraPictureWidth(3), 160);
    EXPECT_EQ(data.GetCameraPictureHeight(3), 120);
    EXPECT_EQ(data.GetCameraPictureSize(3), 160u * 120 * 3);
    for (uint8_t slot : {11, 12, 13, 14, 15})
        EXPECT_EQ(data.GetCameraPictureSize(slot), 0u) << int(slot);

    // Past the end: nothing changes.
    i = 12;
    EXPECT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 0);
    EXPECT_EQ(data.StepAllCameras(i, RF_BLOCK_NORMAL, 0), 0);
    EXPECT_FALSE(data.FetchPicture(12, RF_BLOCK_NORMAL, 0));
    EXPECT_FALSE(data.FetchPicture(0, 19, 0));
    EXPECT_FALSE(data.FetchFrameParallel(12, RF_BLOCK_NORMAL, 0));
    EXPECT_FALSE(data.FetchFrameParallel(0, 16, 0));
}

TEST(PlaybackPictureFetch, AllCamerasFollowTheMainPane)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({true, 2, 2, 320, 240, 12}));
    CPlaybackDataSet& data = rec.data;
    ASSERT_EQ(data.GetSubCameraCount(), 1);

    struct Case {
        uint8_t mainPane;
        int32_t mainWidth, extraWidth;
    };
    for (const Case& c : {Case{1, 320, 640}, Case{0, 640, 320}}) {
        uint32_t i = 2;
        EXPECT_EQ(data.ShowAllCameras(i, RF_BLOCK_NORMAL, c.mainPane), 1);
        EXPECT_EQ(data.GetPictureWidth(), c.mainWidth) << int(c.mainPane);
        EXPECT_EQ(data.GetPictureHeight(), c.mainWidth * 3 / 4);
        EXPECT_EQ(data.GetCameraPictureWidth(0), c.extraWidth) << int(c.mainPane);
        EXPECT_EQ(data.GetCameraPictureBitmap(0).width(), c.extraWidth);
        EXPECT_EQ(data.GetCameraPictureSize(0), uint32_t(c.extraWidth * c.extraWidth * 3 / 4 * 3));
    }

    // Camera 2 alone goes into slot 0; camera 1's picture stays.
    const QByteArray main = ImageBytes(data.GetPictureBitmap());
    uint32_t i = 4;
    EXPECT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 1), 1);
    EXPECT_EQ(data.GetCameraPictureWidth(0), 640);
    EXPECT_EQ(ImageBytes(data.GetPictureBitmap()), main);

    EXPECT_TRUE(data.FetchAllCameraPictures(5, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetPictureWidth(), 640);
    EXPECT_EQ(data.GetCameraPictureWidth(0), 320);

    // Closing the recording leaves no slot that claims bytes it no longer has.
    data.CloseRecording();
    EXPECT_FALSE(data.HasPicture());
    EXPECT_FALSE(data.HasCameraPicture(0));
    EXPECT_EQ(data.GetCameraPictureSize(0), 0u);
    EXPECT_TRUE(data.GetCameraPictureBitmap(0).isNull());
}

// A frame whose header no longer holds together when it is shown (the card changed under the
// index) still gives its picture, but no position: the GPS fix of the frame before must not stay
// with it, whichever fetch brought it.
TEST(PlaybackPictureFetch, AFrameWhoseHeaderBrokeHasNoFix)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({true, 2, 2, 320, 240, 12}));
    CPlaybackDataSet& data = rec.data;
    for (uint32_t k = 0; k < 12; ++k) {
        uint32_t i = k;
        ASSERT_EQ(data.ShowAllCameras(i, RF_BLOCK_NORMAL, 0), 1);
        ASSERT_TRUE(data.IsGpsValid()) << k;
    }
    // Frame 5's header loses its sequence copy; the cached sectors go, so the card is read again.
    ASSERT_TRUE(rec.DamageFrameHeader(5, {508}, {0xEE, 0xEE, 0xEE, 0xEE}));
    rec.reader.ResetFileSlots();

    using Fetch = uint8_t (CPlaybackDataSet::*)(uint32_t&, uint8_t, uint8_t);
    const std::pair<const char*, Fetch> fetches[] = {
        {"StepAllCameras", &CPlaybackDataSet::StepAllCameras},
        {"ShowAllCameras", &CPlaybackDataSet::ShowAllCameras},
        {"StepOneCamera", &CPlaybackDataSet::StepOneCamera},
        {"ShowOneCamera", &CPlaybackDataSet::ShowOneCamera},
    };
    for (const auto& [name, fetch] : fetches) {
        for (uint32_t k = 3; k <= 6; ++k) {
            uint32_t i = k;
            ASSERT_EQ((data.*fetch)(i, RF_BLOCK_NORMAL, 0), 1) << name;
            ASSERT_EQ(i, k) << name;
            EXPECT_EQ(data.IsGpsValid(), k != 5) << name << " frame " << k;
        }
    }
}

TEST(PlaybackPictureFetch, PaintingReadsWhilePlaybackReplacesPictures)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({true, 2, 2, 320, 240, 20}));
    CPlaybackDataSet& data = rec.data;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> seen{0};
    std::thread painter([&] {
        while (!done.load()) {
            const QImage main = data.GetPictureBitmap();
            const QImage extra = data.GetCameraPictureBitmap(0);
            const CPlaybackDataSet::CFrameTexts texts = data.GetFrameTexts();
            uint64_t sum = texts.accelText[0].size();
            for (const QImage* image : {&main, &extra})
                for (int y = 0; y < image->height(); y += 17)
                    sum += image->constScanLine(y)[image->width() * 3 - 1];
            seen += sum + 1;
        }
    });
    CJoinOnExit joinPainter(painter, [&] { done = true; });
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t k = 0; k < 20; ++k) {
            uint32_t i = k;
            if (pass == 1)
                data.StepAllCameras(i, RF_BLOCK_NORMAL, uint8_t(k & 1));
            else
                data.ShowOneCamera(i, RF_BLOCK_NORMAL, uint8_t(k & 1));
        }
    }
    done = true;
    painter.join();
    EXPECT_GT(seen.load(), 0u);
    EXPECT_TRUE(data.HasPicture());
}

// A picture a paint still holds keeps its pixels while later frames are stored (their buffers
// taking turns around it), and the pictures stored once it is let go are whole.
TEST(PlaybackPictureFetch, AHeldPictureKeepsItsPixelsWhileFramesGoOn)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({true, 1, 2, 320, 240, 20}));
    CPlaybackDataSet& data = rec.data;
    uint32_t i = 0;
    ASSERT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    QImage held = data.GetPictureBitmap();
    const QByteArray heldBytes = ImageBytes(held);
    for (uint32_t k = 1; k <= 6; ++k) {
        i = k;
        ASSERT_EQ(data.StepOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
        ASSERT_NE(data.GetPictureBits(), held.constBits()) << k;
    }
    EXPECT_TRUE(ImageBytes(held) == heldBytes);
    EXPECT_FALSE(ImageBytes(data.GetPictureBitmap()) == heldBytes);

    // Let go: a stepped picture is the one a decode from the key frame shows.
    held = QImage();
    for (uint32_t k = 7; k <= 9; ++k) {
        i = k;
        ASSERT_EQ(data.StepOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    }
    const QByteArray stepped = ImageBytes(data.GetPictureBitmap());
    i = 9;
    ASSERT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    EXPECT_TRUE(ImageBytes(data.GetPictureBitmap()) == stepped);
}

TEST(PlaybackPictureFetch, CatchUpKeepsSequentialDecodingExact)
{
    // One-camera H.264: after a catch-up over frames 1 to 4, the step to frame 5 must show what
    // a decode from the key frame shows.
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({true, 1, 2, 320, 240, 20}));
    CPlaybackDataSet& data = rec.data;
    uint32_t i = 0;
    ASSERT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    for (uint32_t k = 1; k <= 4; ++k)
        EXPECT_TRUE(data.FetchFrameParallel(k, RF_BLOCK_NORMAL, 0));
    i = 5;
    ASSERT_EQ(data.StepOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    const QByteArray stepped = ImageBytes(data.GetPictureBitmap());
    i = 5;
    ASSERT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    EXPECT_TRUE(ImageBytes(data.GetPictureBitmap()) == stepped);
    EXPECT_EQ(data.GetPictureWidth(), 640); // the catch-up set the display size
}

TEST(PlaybackPictureFetch, JpegRecordingTilesAndMainPicture)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({false, 1, 2, 320, 240, 30}));
    CPlaybackDataSet& data = rec.data;
    ASSERT_EQ(data.GetStorageMode(), STORAGE_JPEG);

    uint32_t shown = 2;
    ASSERT_EQ(data.ShowOneCamera(shown, RF_BLOCK_NORMAL, 0), 1); // indexes the frame
    EXPECT_TRUE(data.IsJpegPicture());
    ASSERT_TRUE(data.FetchPicture(2, RF_BLOCK_NORMAL, 0));
    EXPECT_TRUE(data.IsJpegPicture());
    EXPECT_EQ(data.GetPictureBufferSize(), rec.StoredBytes(2));
    const QByteArray jpeg = data.GetPictureJpeg();
    ASSERT_GE(jpeg.size(), 2);
    EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
    EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
    EXPECT_TRUE(data.GetPictureBitmap().isNull());

    // 16-split at frame 3: frames -5 to -1 have no picture, frame 3 sits in slot 3 (tile 8).
    data.ResetTileSlots(3, 8);
    data.LoadTileFrames(3, 8, RF_BLOCK_NORMAL);
    for (uint8_t tile = 0; tile <= 4; ++tile)
        EXPECT_EQ(data.GetCameraPictureSize(data.GetTileSlot(tile)), 0u) << int(tile);
    EXPECT_EQ(data.GetTileSlot(8), 3);
    EXPECT_EQ(data.GetCameraPictureSize(3), rec.StoredBytes(3));
    EXPECT_EQ(data.GetCameraPictureSize(data.GetTileSlot(15)), rec.StoredBytes(10));
    EXPECT_EQ(uint8_t(data.GetCameraPictureJpeg(3)[0]), 0xFF);
    EXPECT_EQ(data.GetPictureWidth(), 320);

    // A step back whose slot arithmetic comes to -1 lands in slot 15.
    CPlaybackDataSet& d = data;
    d.ResetTileSlots(24, 8); // the window stood at frame 24; tile 8 shows slot 8
    d.StepTiles(23, 8, RF_BLOCK_NORMAL, 0);
    EXPECT_EQ(d.GetCameraPictureSize(15), rec.StoredBytes(15));
    // Frames leaving the recording empty their slot.
    EXPECT_FALSE(d.StepTiles(29, 8, RF_BLOCK_NORMAL, 1)); // frame 36 does not exist
    EXPECT_FALSE(d.StepTiles(0, 16, RF_BLOCK_NORMAL, 1));

    d.FreeCameraPictures();
    EXPECT_EQ(d.GetCameraPictureSize(3), 0u);
    EXPECT_FALSE(d.HasCameraPicture(3));
    EXPECT_EQ(d.m_ownedPictureMask, 0);
}

TEST(PlaybackPictureFetch, BlockStreamSound)
{
    OpenedRecording rec;
    ASSERT_TRUE(rec.Open({false, 1, 2, 320, 240, 30}));
    CPlaybackDataSet& data = rec.data;
    ASSERT_EQ(data.HasAudio(), 1);

    // Not indexed yet, after a huge chunk: one frame of silence.
    data.m_audioChunkSize = 600000;
    uint32_t i = 5;
    EXPECT_FALSE(data.FetchAudioChunk(i, RF_BLOCK_NORMAL));
    ASSERT_EQ(data.GetAudioChunkSize(), 267u);
    for (uint32_t k = 0; k < 267; ++k)
        ASSERT_EQ(data.GetAudioChunk()[k], 0x80);

    i = 5;
    data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0);
    std::vector<uint8_t> copy;
    i = 5;
    EXPECT_TRUE(data.FetchAudioChunkCopy(i, RF_BLOCK_NORMAL, copy));
    EXPECT_EQ(data.GetAudioChunkSize(), rec.SoundBytes(5));
    EXPECT_EQ(copy.size(), rec.SoundBytes(5));

    i = 30;
    EXPECT_FALSE(data.FetchAudioChunk(i, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetAudioChunkSize(), 0u);
    data.m_audioChunkSize = 9;
    i = 1;
    EXPECT_FALSE(data.FetchAudioChunk(i, RF_BLOCK_LOG));
    EXPECT_EQ(data.GetAudioChunkSize(), 9u); // the logs have no sound: unchanged
}

// ---- Channel-folder recordings -------------------------------------------------------------------

TEST(PlaybackPictureFetch, ChannelRecordingPicturesAndSound)
{
    datasettest::PinTokyo();
    mw::TempDir dir{"dataset-channel"};
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r;
    r.audio = true;
    r.files = {mw::ChannelFileSpec{8, {}, true, true}};
    plan.recordings = {r};
    mw::ChannelCardRecord record;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(dir.Root(), plan, &record, &error)) << error;
    CPlaybackDataSet data;
    data.SetChannelScanSource(dir.Root().string(), 64, 64, 64, 0, 0);
    ASSERT_EQ(data.LoadChannelFolderLists(), 1);
    data.SelectRecording(RF_CHANNEL_NORMAL, 0);
    ASSERT_EQ(data.OpenChannelRecording(), 1);

    uint32_t i = 2;
    EXPECT_EQ(data.ShowOneCamera(i, RF_CHANNEL_NORMAL, 0), 1);
    EXPECT_TRUE(data.IsJpegPicture());
    const QByteArray jpeg = data.GetPictureJpeg();
    ASSERT_GE(jpeg.size(), 2);
    EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
    EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
    EXPECT_EQ(data.GetPictureBufferSize(), uint32_t(jpeg.size()));
    EXPECT_FALSE(data.GetFrameTexts().gpsSpeedText.empty());

    i = 3;
    EXPECT_EQ(data.StepAllCameras(i, RF_CHANNEL_NORMAL, 0), 1);
    EXPECT_NE(data.GetPictureJpeg(), jpeg);

    // Tiles of a channel recording hold the frames' JPEG files.
    // The window of frame 1 holds frames -7 to 8; the recording has frames 0 to 7.
    data.LoadTileFrames(1, 8, RF_CHANNEL_NORMAL);
    for (uint8_t slot = 0; slot < 16; ++slot)
        EXPECT_EQ(data.GetCameraPictureSize(slot) > 0, slot < 8) << int(slot);
    EXPECT_EQ(uint8_t(data.GetCameraPictureJpeg(7)[0]), 0xFF);

    ASSERT_FALSE(record.normal.empty());
    ASSERT_GT(record.normal[0].soundBlocks.size(), 2u);
    i = 2;
    EXPECT_TRUE(data.FetchAudioChunk(i, RF_CHANNEL_NORMAL));
    ASSERT_EQ(data.GetAudioChunkSize(), record.normal[0].soundBlocks[2].size());
    EXPECT_TRUE(std::equal(record.normal[0].soundBlocks[2].begin(), record.normal[0].soundBlocks[2].end(),
                           data.GetAudioChunk()));
}

// ---- Block-stream logs ---------------------------------------------------------------------------

namespace {

// A card whose log records name the camera-0 pictures of a recording of the same moments.
struct LogCard {
    mw::TempDir dir{"dataset-log"};
    std::string path;
    mw::CardManifest manifest;
    CSourceReader reader;
    CPlaybackDataSet data;

    bool Sector(uint64_t sector, uint8_t* bytes, bool write) const
    {
        std::FILE* f = std::fopen(path.c_str(), write ? "r+b" : "rb");
        if (f == nullptr)
            return false;
        bool ok = std::fseek(f, long(sector * 512), SEEK_SET) == 0;
        ok = ok && (write ? std::fwrite(bytes, 1, 512, f) : std::fread(bytes, 1, 512, f)) == 512;
        std::fclose(f);
        return ok;
    }

    bool Open()
    {
        datasettest::PinTokyo();
        mw::CardDescription d = datasettest::SmallCardDescription(2);
        mw::EncodedPictureSource::Settings s;
        s.width = 320;
        s.height = 240;
        s.gop = 15;
        d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
        mw::RecordingSpec r;
        r.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
        r.framesPerSegment = 45;
        r.frameRate = 15;
        r.resolution = 2;
        d.normalRecordings = {r};
        mw::LogSessionSpec log;
        log.start = r.start;
        log.records = 3;
        d.logSessions = {log};
        path = dir.Path("card.img").string();
        std::string error;
        if (!mw::WriteCard(path, d, &manifest, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        std::vector<const mw::CardFrame*> frames;
        for (const mw::CardFrame& f : manifest.normal.frames)
            if (f.camera == 0)
                frames.push_back(&f);
        for (const mw::CardLogRecord& rec : manifest.log.records) {
            const uint32_t k = rec.indexInSession * 15;
            if (k >= frames.size())
                continue;
            uint8_t header[512];
            uint8_t sector[512];
            if (!Sector(frames[k]->frameHeaderSector, header, false) || !Sector(rec.sector, sector, false))
                return false;
            uint8_t* half = sector + rec.half * 256;
            for (int b = 0; b < 4; ++b) {
                half[6 + b] = static_cast<uint8_t>(frames[k]->blockNumber >> (8 * b));
                half[10 + b] = static_cast<uint8_t>(frames[k]->frameHeaderSector >> (8 * b));
            }
            std::memcpy(half + 14, header + 10, 6);
            if (!Sector(rec.sector, sector, true))
                return false;
        }
        data.SetBlockScanSource(path, 0, SOURCE_RAW_CARD, &reader);
        if (data.LoadBlockSourceLists() != 1 || data.GetLogListCount() != 1)
            return false;
        data.SetLogItemFlag(0, 1);
        data.SelectRecording(RF_BLOCK_LOG, 0);
        return data.OpenBlockLogs() == 1;
    }
};

} // namespace

TEST(PlaybackPictureFetch, LogPicturesByDeviceFamily)
{
    LogCard card;
    ASSERT_TRUE(card.Open());
    CPlaybackDataSet& data = card.data;
    ASSERT_EQ(data.GetFrameCount(), 3u);
    ASSERT_TRUE(data.m_logPlayer.HasPicture(1, 0));

    // Standard family: the frame's picture as JPEG bytes.
    data.m_deviceFlags = 0x1000;
    uint32_t i = 1;
    EXPECT_EQ(data.ShowOneCamera(i, RF_BLOCK_LOG, 0), 1);
    EXPECT_TRUE(data.IsJpegPicture());
    EXPECT_EQ(uint8_t(data.GetPictureJpeg()[0]), 0xFF);
    EXPECT_EQ(data.FormatDeviceTime(RF_BLOCK_LOG).substr(0, 10), "2024.05.06");

    // Wide and tall families: a decoded picture.
    for (uint32_t family : {0x2000u, 0x3000u}) {
        data.m_deviceFlags = family;
        i = 1;
        EXPECT_EQ(data.ShowAllCameras(i, RF_BLOCK_LOG, 0), 1);
        EXPECT_FALSE(data.IsJpegPicture());
        const QImage image = data.GetPictureBitmap();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(data.GetPictureBufferSize(), uint32_t(image.width() * image.height() * 3));
    }

    // A frame the log has no picture for empties the picture (the standard family's JPEG form).
    data.m_deviceFlags = 0x1000;
    data.m_logPlayer.m_picSize[2] = FRAME_MISSING;
    i = 2;
    EXPECT_EQ(data.ShowOneCamera(i, RF_BLOCK_LOG, 0), 1);
    EXPECT_FALSE(data.HasPicture());
    EXPECT_EQ(data.GetPictureBufferSize(), 0u);
}

TEST(PlaybackPictureFetch, DamagedFrameHeadersGiveNoPictureAndNoHugeBuffers)
{
    OpenedRecording rec;
    CardOptions o;
    o.h264 = false;
    o.frames = 12;
    // Write first, then damage frame 4's header: an absurd picture size and sound size.
    ASSERT_TRUE(rec.Open(o));
    ASSERT_TRUE(rec.DamageFrameHeader(4, {422, 444}, {0xF0, 0xFF, 0xFF, 0x7F}));
    CPlaybackDataSet& data = rec.data;
    data.CloseRecording();
    data.SelectRecording(RF_BLOCK_NORMAL, 0);
    ASSERT_EQ(data.OpenBlockRecording(), 1);

    for (uint32_t f = 0; f < 12; ++f) {
        uint32_t i = f;
        EXPECT_EQ(data.StepOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
        i = f;
        data.FetchAudioChunk(i, RF_BLOCK_NORMAL);
        EXPECT_LE(data.GetAudioChunkSize(), CPlaybackDataSet::kMaxAudioChunkBytes);
        EXPECT_LE(data.GetPictureBufferSize(), CRecordingPlayer::kMaxStoredPictureBytes);
    }
    data.LoadTileFrames(4, 8, RF_BLOCK_NORMAL);
    for (uint8_t slot = 0; slot < 16; ++slot)
        EXPECT_LE(data.GetCameraPictureSize(slot), CRecordingPlayer::kMaxStoredPictureBytes);
    uint32_t i = 4;
    data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0);
    data.FetchPicture(4, RF_BLOCK_NORMAL, 0);
    data.FetchFrameParallel(4, RF_BLOCK_NORMAL, 0);
}
