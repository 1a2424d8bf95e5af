// Pictures, raw frames and sound of block-stream recordings: writer-made H.264 recordings decoded
// through the player are compared with an independent decode of the same stored stream (plain
// libavcodec, plain scaling), decoding from the key frame with sequential decoding, stored JPEG
// pictures with the stored bytes, and damaged media must give no picture without harm.

#include "player_test_media.h"

#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using namespace playertest;

namespace {

constexpr uint32_t kFrames = 20; // per segment; GOPs of 10 pictures
constexpr int kWidth = 320;      // resolution code 2
constexpr int kHeight = 240;

std::vector<uint8_t> ImageBytes(const OpenedCard& card, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    const int fd = ::open(card.path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    const bool ok = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    ::close(fd);
    return ok ? bytes : std::vector<uint8_t>();
}

// The stored picture of a frame, as the card holds it.
std::vector<uint8_t> StoredPicture(const OpenedCard& card, const mw::CardFrame& f)
{
    return ImageBytes(card, (uint64_t(f.frameHeaderSector) + 1) * 512, f.pictureBytes);
}

mw::Picture PlanesOf(const AVFrame* f)
{
    mw::Picture p;
    p.width = f->width;
    p.height = f->height;
    p.y.resize(size_t(p.width) * p.height);
    p.u.resize(size_t(p.ChromaWidth()) * p.ChromaHeight());
    p.v.resize(p.u.size());
    for (int r = 0; r < p.height; ++r)
        std::memcpy(&p.y[size_t(r) * p.width], f->data[0] + ptrdiff_t(r) * f->linesize[0], p.width);
    for (int r = 0; r < p.ChromaHeight(); ++r) {
        std::memcpy(&p.u[size_t(r) * p.ChromaWidth()], f->data[1] + ptrdiff_t(r) * f->linesize[1], p.ChromaWidth());
        std::memcpy(&p.v[size_t(r) * p.ChromaWidth()], f->data[2] + ptrdiff_t(r) * f->linesize[2], p.ChromaWidth());
    }
    return p;
}

// One camera's stored stream decoded the ordinary way (every access unit in order, then draining):
// the picture of every written frame, by frame index.
std::map<uint32_t, mw::Picture> IndependentDecode(const OpenedCard& card, uint32_t recording, int camera)
{
    std::map<uint32_t, mw::Picture> out;
    std::vector<uint32_t> order;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t next = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            if (next < order.size())
                out[order[next++]] = PlanesOf(frame);
            av_frame_unref(frame);
        }
    };
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        for (const mw::CardFrame* f : FramesOf(card.manifest.normal, recording, camera)) {
            if (!f->written)
                continue;
            const std::vector<uint8_t> bytes = StoredPicture(card, *f);
            order.push_back(f->frameIndex);
            av_new_packet(pkt, static_cast<int>(bytes.size()));
            std::memcpy(pkt->data, bytes.data(), bytes.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<uint8_t> Bgr(const mw::Picture& p, int width, int height)
{
    std::vector<uint8_t> bgr;
    EXPECT_TRUE(mw::PictureToBgr24(p, width, height, true, &bgr));
    return bgr;
}

double OutputPsnr(const ST_DECODER_SLOT& slot, const std::vector<uint8_t>& ref, int width, int height)
{
    if (slot.outputSize != ref.size() || slot.output.size() < ref.size() || ref.empty())
        return 0;
    return mw::Psnr(slot.output.data(), width * 3, ref.data(), width * 3, width * 3, height);
}

std::vector<uint8_t> Output(const ST_DECODER_SLOT& slot)
{
    return std::vector<uint8_t>(slot.output.begin(), slot.output.begin() + std::min<size_t>(slot.outputSize, slot.output.size()));
}

int Mark(const ST_DECODER_SLOT& slot, int width, int height)
{
    if (slot.outputSize != uint32_t(width * height * 3))
        return -1;
    return mw::ReadFrameMark(slot.output.data(), width * 3, width, height, 3);
}

mw::RecordingSpec TwoSegments(uint8_t cameras)
{
    return Recording(cameras, 2, kFrames);
}

// A card of one recording whose list entry is open in `player`.
struct Opened {
    OpenedCard card;
    CRecordingPlayer player;
    // `patch` changes the written card before it is opened (the reader caches what it read).
    bool Open(const mw::CardDescription& d, const std::function<bool(OpenedCard&)>& patch = {})
    {
        if (!card.Write(d) || (patch && !patch(card)) || !card.Open())
            return false;
        return AttachNormalRecording(card.store, 0, player, nullptr) == 1;
    }
};

// Pictures of a picture source of its own: the test pictures with their luma pressed into the dark
// end (16 .. 16 + 219 / 6), coded once as one GOP and used for every GOP.
class DarkPictureSource : public mw::CardPictureSource {
public:
    explicit DarkPictureSource(int gop) : m_gop(gop) {}
    uint8_t StorageMode() const override { return 2; }
    int Gop() const override { return m_gop; }
    bool Get(int camera, uint32_t, int posInGop, mw::CardPicture* out) override
    {
        if (m_pictures.empty() && !Encode())
            return false;
        *out = m_pictures[size_t(posInGop)];
        out->pictureId = camera * 10000 + posInGop;
        return true;
    }
    const std::string& LastError() const override { return m_error; }

private:
    bool Encode()
    {
        mw::EncoderSettings s;
        s.width = kWidth;
        s.height = kHeight;
        s.gop = m_gop;
        s.fps = 15;
        mw::VideoEncoder encoder;
        if (!encoder.Open(s)) {
            m_error = encoder.LastError();
            return false;
        }
        std::vector<mw::EncodedFrame> frames;
        for (int i = 0; i < m_gop; ++i) {
            mw::Picture p = mw::MakeTestPicture(i, kWidth, kHeight);
            for (uint8_t& y : p.y)
                y = static_cast<uint8_t>(16 + (y - 16) / 6);
            if (!encoder.Encode(p, &frames, i == 0)) {
                m_error = encoder.LastError();
                return false;
            }
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            mw::CardPicture pic;
            pic.bytes = frames[i].data;
            pic.pictureType = i == 0 ? 2 : 3;
            m_pictures.push_back(std::move(pic));
        }
        return int(m_pictures.size()) == m_gop;
    }

    int m_gop;
    std::vector<mw::CardPicture> m_pictures;
    std::string m_error;
};

// The night view's luma curve as FFmpeg documents lutyuv's gammaval for limited-range YUV.
int NightLuma(int in)
{
    const double clipped = std::min(std::max(in, 16), 235);
    return static_cast<int>(std::pow((clipped - 16.0) / 219.0, 0.5) * 219.0 + 16.0);
}

double MeanOf(const ST_DECODER_SLOT& slot)
{
    double sum = 0;
    for (uint32_t k = 0; k < slot.outputSize; ++k)
        sum += slot.output[k];
    return slot.outputSize ? sum / slot.outputSize : 0;
}

} // namespace

// ---- H.264 ---------------------------------------------------------------------------------

class DecodeCameras : public ::testing::TestWithParam<uint8_t> {};

TEST_P(DecodeCameras, SequentialPlayMatchesAnIndependentDecode)
{
    const uint8_t cameras = GetParam();
    mw::RecordingSpec r = TwoSegments(cameras);
    r.droppedFrames = {27};
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {r}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    ASSERT_EQ(p.m_width, kWidth);
    ASSERT_EQ(p.m_height, kHeight);
    std::map<uint32_t, mw::Picture> reference[2] = {IndependentDecode(o.card, 0, 0), IndependentDecode(o.card, 0, 1)};
    ASSERT_EQ(reference[0].size(), 2 * kFrames - 1);

    int compared[2] = {0, 0};
    for (uint32_t i = 0; i < p.m_frameCount; ++i) {
        uint32_t at = i;
        const uint8_t result = p.FetchNextFrame(at, 0);
        SCOPED_TRACE("frame " + std::to_string(at));
        i = at;
        // After the gap the stream lost a reference picture: up to the next key picture (frame 30)
        // the pictures are not the stream's own.
        if (at >= 27 && at < 30)
            continue;
        ASSERT_EQ(result, 1);
        for (uint8_t c = 0; c < cameras; ++c) {
            const ST_DECODER_SLOT& slot = p.DecoderSlot(c);
            ASSERT_EQ(slot.outputSize, uint32_t(kWidth * kHeight * 3));
            ASSERT_TRUE(reference[c].count(at));
            EXPECT_GT(OutputPsnr(slot, Bgr(reference[c][at], kWidth, kHeight), kWidth, kHeight), 45.0) << "camera " << int(c);
            ++compared[c];
        }
    }
    EXPECT_GE(compared[0], 35);
    if (cameras == 2) {
        EXPECT_GE(compared[1], 35);
    }
    p.StopLoaders();
}

TEST_P(DecodeCameras, DecodingFromTheKeyFrameGivesTheSequentialPicture)
{
    const uint8_t cameras = GetParam();
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(cameras)}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    std::map<uint32_t, std::vector<uint8_t>> sequential[2];
    for (uint32_t i = 0; i < p.m_frameCount; ++i) {
        uint32_t at = i;
        ASSERT_EQ(p.FetchNextFrame(at, 0), 1);
        for (uint8_t c = 0; c < cameras; ++c)
            sequential[c][at] = Output(p.DecoderSlot(c));
    }
    p.StopLoaders();

    // Seeks in any order, over known key distances.
    for (const uint32_t i : {37u, 3u, 20u, 29u, 10u, 19u, 0u, 31u}) {
        SCOPED_TRACE("seek " + std::to_string(i));
        uint32_t at = i;
        ASSERT_EQ(p.SeekFrame(at, 0), 1);
        ASSERT_EQ(at, i);
        for (uint8_t c = 0; c < cameras; ++c)
            EXPECT_EQ(Output(p.DecoderSlot(c)), sequential[c][i]) << "camera " << int(c);
    }
    // And by the walk from the picture each frame's header names, when the distance is unknown.
    for (const uint32_t i : {35u, 12u, 30u, 9u}) {
        SCOPED_TRACE("walk " + std::to_string(i));
        p.m_keyDistance.Set(i, UNKNOWN_KEY_DISTANCE);
        ASSERT_EQ(p.DecodeFrameFromKeyCam1(i, kWidth, kHeight), 1);
        EXPECT_EQ(Output(p.m_cam1Decoder), sequential[0][i]);
        if (cameras == 2) {
            p.m_cam2KeyDistance.Set(i, UNKNOWN_KEY_DISTANCE);
            ASSERT_TRUE(p.DecodeFrameFromKeyCam2(i, kWidth, kHeight));
            EXPECT_EQ(Output(p.m_cam2Decoder), sequential[1][i]);
        }
    }
    // A frame without a camera-2 picture shows the nearest camera-2 picture before it.
    if (cameras == 2) {
        p.m_cam2Sector.Set(33, NO_SECTOR);
        p.m_cam2Size.Set(33, FRAME_NOT_INDEXED);
        ASSERT_EQ(p.DecodeFrameFromKeyBothCams(33, 0), 1);
        EXPECT_EQ(Output(p.m_cam1Decoder), sequential[0][33]);
        EXPECT_EQ(Output(p.m_cam2Decoder), sequential[1][32]);
    }
}

TEST_P(DecodeCameras, SteppingBackwardsGivesTheForwardPictures)
{
    const uint8_t cameras = GetParam();
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(cameras)}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    const uint32_t n = p.m_frameCount;
    std::map<uint32_t, std::vector<uint8_t>> forward[2];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = i;
        ASSERT_EQ(p.FetchNextFrame(at, 0), 1);
        for (uint8_t c = 0; c < cameras; ++c)
            forward[c][at] = Output(p.DecoderSlot(c));
    }
    p.StopLoaders();
    auto expectForward = [&](uint32_t i) {
        for (uint8_t c = 0; c < cameras; ++c)
            EXPECT_EQ(Output(p.DecoderSlot(c)), forward[c][i]) << "camera " << int(c) << ", frame " << i;
    };
    auto seek = [&](uint32_t i) {
        uint32_t at = i;
        ASSERT_EQ(p.SeekFrame(at, 0), 1);
        ASSERT_EQ(at, i);
    };

    // Whole groups of pictures kept, about three pictures, and a single one.
    for (const size_t limit : {CRecordingPlayer::kKeptPictureBytes, size_t(400000), size_t(1)}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        p.m_keptPictureLimit = limit;

        // Single steps back from the end to the start; with whole groups kept, every picture is
        // decoded once.
        const int decodedBefore = p.m_cam1Decoder.context->frame_number;
        for (uint32_t i = n; i-- > 0;) {
            seek(i);
            expectForward(i);
        }
        if (limit == CRecordingPlayer::kKeptPictureBytes) {
            EXPECT_EQ(p.m_cam1Decoder.context->frame_number - decodedBefore, int(n));
        }

        // Steps back, then sequential play on across the end of the kept run and a key picture.
        for (const uint32_t i : {25u, 24u, 23u})
            seek(i);
        for (uint32_t i = 24; i <= 33; ++i) {
            uint32_t at = i;
            ASSERT_EQ(p.FetchNextFrame(at, 0), 1);
            ASSERT_EQ(at, i);
            expectForward(i);
        }

        // A kept picture shown, then a direct decode out of order: it decodes on top of the
        // picture shown, as it does after a plain decode up to that picture.
        seek(18);
        seek(22);
        std::vector<uint8_t> onTop[2];
        ASSERT_TRUE(p.DecodeFrameCam1(26, kWidth, kHeight));
        onTop[0] = Output(p.m_cam1Decoder);
        if (cameras == 2) {
            ASSERT_TRUE(p.DecodeFrameCam2(26, kWidth, kHeight));
            onTop[1] = Output(p.m_cam2Decoder);
        }
        seek(28);
        seek(22);
        expectForward(22);
        ASSERT_TRUE(p.DecodeFrameCam1(26, kWidth, kHeight));
        EXPECT_EQ(Output(p.m_cam1Decoder), onTop[0]);
        if (cameras == 2) {
            ASSERT_TRUE(p.DecodeFrameCam2(26, kWidth, kHeight));
            EXPECT_EQ(Output(p.m_cam2Decoder), onTop[1]);
        }
    }

    // A table entry that changed since the run was decoded: the run is decoded again.
    p.m_keptPictureLimit = CRecordingPlayer::kKeptPictureBytes;
    seek(29);
    int decoded = p.m_cam1Decoder.context->frame_number;
    EXPECT_EQ(p.DecodeFromKeyCam1(26), 1);
    EXPECT_EQ(p.m_cam1Decoder.context->frame_number, decoded); // kept
    const uint32_t size = p.m_frameSize.Get(24);
    p.m_frameSize.Set(24, FRAME_MISSING);
    p.DecodeFromKeyCam1(26); // 24 passed over: what the decoder makes of that is its own affair
    EXPECT_GT(p.m_cam1Decoder.context->frame_number, decoded);
    p.m_frameSize.Set(24, size);
    decoded = p.m_cam1Decoder.context->frame_number;
    EXPECT_EQ(p.DecodeFromKeyCam1(26), 1);
    EXPECT_EQ(p.m_cam1Decoder.context->frame_number - decoded, 7);
}

INSTANTIATE_TEST_SUITE_P(Cameras, DecodeCameras, ::testing::Values(uint8_t(1), uint8_t(2)),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return info.param == 1 ? std::string("OneCamera") : std::string("TwoCameras");
                         });

TEST(Decode, SizeFlagsChooseEachCamerasPicture)
{
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(2)}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    struct Case {
        uint8_t flags;
        bool fromKey;
        int w1, h1, w2, h2; // 0: the camera is not decoded by this call
    } cases[] = {
        {0x00, true, 320, 240, 320, 240}, {0x01, true, 640, 480, 320, 240}, {0x11, true, 320, 240, 320, 240},
        {0x02, true, 320, 240, 320, 240}, {0x12, false, 320, 240, 640, 480}, {0x1A, false, 320, 240, 320, 240},
        {0x03, false, 640, 480, 320, 240}, {0xA0, true, 160, 120, 0, 0},    {0xA4, false, 640, 480, 0, 0},
        {0xC0, true, 320, 240, 0, 0},     {0xA1, true, 0, 0, 160, 120},     {0xE1, false, 0, 0, 320, 240},
        {0x81, true, 0, 0, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        // The sequential cases decode frame 1 right after the key frame 0.
        uint32_t i = 0;
        if (!c.fromKey) {
            ASSERT_EQ(p.SeekFrame(i, c.flags), 1);
            i = 1;
        }
        p.m_cam1Decoder.outputSize = 0;
        p.m_cam2Decoder.outputSize = 0;
        ASSERT_EQ(c.fromKey ? p.SeekFrame(i, c.flags) : p.FetchNextFrame(i, c.flags), 1);
        const int id = int(i % 10);
        if (c.w1 != 0)
            EXPECT_EQ(Mark(p.m_cam1Decoder, c.w1, c.h1), id);
        else
            EXPECT_EQ(p.m_cam1Decoder.outputSize, 0u);
        if (c.w2 != 0)
            EXPECT_EQ(Mark(p.m_cam2Decoder, c.w2, c.h2), 10000 + id);
        else
            EXPECT_EQ(p.m_cam2Decoder.outputSize, 0u);
    }
    p.StopLoaders();
}

TEST(Decode, CatchUpDecodeKeepsBothCamerasInStep)
{
    // Playback's catch-up: camera 2 decoded on its worker (no picture made) while camera 1 is
    // decoded here; the next sequential fetch then shows both cameras' own pictures.
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(2)}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    uint32_t at = 0;
    ASSERT_EQ(p.SeekFrame(at, 0), 1);
    ASSERT_EQ(p.LoadSegmentIndexOfFrame(5), 1);
    for (uint32_t i = 1; i <= 3; ++i) {
        p.m_cam2Request = i;
        p.StartCam2Thread(CRecordingPlayer::DecodeCam2Proc);
        EXPECT_TRUE(p.DecodePacketCam1(i, p.m_frameSector.Get(i), p.m_frameSize.Get(i)));
        p.JoinCam2Thread();
        EXPECT_TRUE(HasCleanPicture(p.m_cam2Decoder));
    }
    at = 4;
    ASSERT_EQ(p.FetchNextFrame(at, 0), 1);
    EXPECT_EQ(Mark(p.m_cam1Decoder, kWidth, kHeight), 4);
    EXPECT_EQ(Mark(p.m_cam2Decoder, kWidth, kHeight), 10004);
    // A catch-up of a frame without a camera-2 entry leaves no camera-2 output.
    p.m_cam2Request = p.m_frameCount + 5;
    p.StartCam2Thread(CRecordingPlayer::DecodeCam2Proc);
    p.JoinCam2Thread();
    EXPECT_EQ(p.m_cam2Decoder.outputSize, 0u);
    p.StopLoaders();
}

TEST(Decode, NightViewFollowsTheGammaCurve)
{
    mw::CardDescription d = CardWith(true, true, {TwoSegments(1)});
    d.pictures = std::make_shared<DarkPictureSource>(10);
    Opened o;
    ASSERT_TRUE(o.Open(d)) << o.card.error;
    CRecordingPlayer& p = o.player;
    std::map<uint32_t, mw::Picture> reference = IndependentDecode(o.card, 0, 0);
    for (const uint32_t i : {4u, 13u}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        uint32_t at = i;
        p.m_nightView = 0;
        ASSERT_EQ(p.SeekFrame(at, 0), 1);
        const double plain = MeanOf(p.m_cam1Decoder);
        EXPECT_GT(OutputPsnr(p.m_cam1Decoder, Bgr(reference[i], kWidth, kHeight), kWidth, kHeight), 45.0);
        p.m_nightView = 1;
        ASSERT_EQ(p.SeekFrame(at, 0), 1);
        mw::Picture night = reference[i];
        for (uint8_t& y : night.y)
            y = static_cast<uint8_t>(NightLuma(y));
        EXPECT_GT(OutputPsnr(p.m_cam1Decoder, Bgr(night, kWidth, kHeight), kWidth, kHeight), 45.0);
        EXPECT_GT(MeanOf(p.m_cam1Decoder), plain + 25.0);
    }
    p.StopLoaders();
}

// ---- Stored JPEG pictures, raw frames, sound -----------------------------------------------

TEST(StoredJpeg, PicturesComeBackByteExact)
{
    for (const uint8_t cameras : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(cameras));
        Opened o;
        ASSERT_TRUE(o.Open(CardWith(false, true, {TwoSegments(cameras)}))) << o.card.error;
        CRecordingPlayer& p = o.player;
        ASSERT_EQ(p.m_mode, SM_JPEG);
        const auto frames0 = FramesOf(o.card.manifest.normal, 0, 0);
        const auto frames1 = FramesOf(o.card.manifest.normal, 0, 1);
        for (uint32_t i = 0; i < p.m_frameCount; i += 3) {
            uint32_t at = i;
            ASSERT_EQ(i % 2 ? p.SeekFrame(at, 0) : p.FetchNextFrame(at, 0), 1);
            const std::vector<uint8_t> stored = StoredPicture(o.card, *frames0[i]);
            ASSERT_EQ(p.m_cam1Decoder.outputSize, stored.size()) << i;
            EXPECT_EQ(Output(p.m_cam1Decoder), stored) << i;
            EXPECT_EQ(stored[0], 0xFF);
            EXPECT_EQ(stored[1], 0xD8);
            if (cameras == 2) {
                EXPECT_EQ(Output(p.m_cam2Decoder), StoredPicture(o.card, *frames1[i])) << i;
            }

            std::vector<uint8_t> copy(stored.size());
            EXPECT_EQ(p.CopyOutputCam1(copy.data(), copy.size()), 1);
            EXPECT_EQ(copy, stored);
            EXPECT_EQ(p.CopyOutputCam1(copy.data(), copy.size() - 1), 0); // no room

            std::vector<uint8_t> raw((stored.size() + 511) / 512 * 512);
            ASSERT_TRUE(p.ReadRawFrameCam1(raw.data(), raw.size(), i));
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), raw.begin()));
            EXPECT_FALSE(p.ReadRawFrameCam1(raw.data(), raw.size() - 1, i));
        }
        p.StopLoaders();
    }
}

TEST(Sound, BlocksComeFromTheirFrames)
{
    mw::RecordingSpec r = TwoSegments(1);
    r.droppedFrames = {12};
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {r}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    uint32_t at = 5;
    EXPECT_EQ(p.FindNextAudioFrame(at), 0u); // not indexed yet
    ASSERT_EQ(p.LoadSegmentIndexOfFrame(5), 1);
    p.StopLoaders();
    const auto frames = FramesOf(o.card.manifest.normal, 0, 0);
    for (const uint32_t i : {0u, 5u, 12u, 19u}) {
        SCOPED_TRACE(i);
        at = i;
        const uint32_t size = p.FindNextAudioFrame(at);
        const uint32_t expected = i == 12 ? 13 : i; // a dropped frame moves on to the next one
        ASSERT_EQ(at, expected);
        const mw::CardFrame& f = *frames[expected];
        ASSERT_EQ(size, f.soundBytes);
        std::vector<uint8_t> block((size + 511) / 512 * 512);
        ASSERT_TRUE(p.ReadAudioBlock(block.data(), block.size(), at));
        const uint32_t sectors = (size + 511) / 512;
        const std::vector<uint8_t> stored = ImageBytes(o.card, (uint64_t(f.closingHeaderSector) - sectors) * 512, size);
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), block.begin()));
        EXPECT_FALSE(p.ReadAudioBlock(block.data(), block.size() - 1, at));
    }
    EXPECT_FALSE(p.ReadAudioBlock(nullptr, 0, 3));
}

TEST(Decode, CancelAndRemovedMediumPassUp)
{
    for (const bool h264 : {true, false}) {
        Opened o;
        ASSERT_TRUE(o.Open(CardWith(h264, true, {TwoSegments(1)}))) << o.card.error;
        CRecordingPlayer& p = o.player;
        ASSERT_EQ(p.LoadSegmentIndexOfFrame(5), 1);
        p.StopLoaders();
        for (const unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
            WorkerQueue worker;
            worker.queue.Post(message);
            const uint8_t expected = message == UM_WORKER_ABORT ? 2 : 4;
            if (h264) {
                EXPECT_EQ(p.DecodeFromKeyCam1(7), expected);
                EXPECT_EQ(p.m_cam1Decoder.outputSize, 0u);
            } else {
                EXPECT_EQ(p.ReadJpegCam1(7), expected);
            }
        }
        // With nothing waiting the same calls succeed, and the copy's poll passes a cancel up.
        if (h264)
            EXPECT_EQ(p.DecodeFrameFromKeyCam1(7, kWidth, kHeight), 1);
        else
            EXPECT_EQ(p.ReadJpegCam1(7), 1);
        std::vector<uint8_t> copy(p.m_cam1Decoder.outputSize);
        WorkerQueue worker;
        worker.queue.Post(UM_WORKER_ABORT);
        EXPECT_EQ(p.CopyOutputCam1(copy.data(), copy.size()), 2);
    }
}

// ---- Damaged media -------------------------------------------------------------------------

TEST(DamagedMedia, WrongSizesCodesAndDataGiveNoPicture)
{
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(1)}))) << o.card.error;
    CRecordingPlayer& p = o.player;
    av_log_set_level(AV_LOG_QUIET);
    ASSERT_EQ(p.LoadSegmentIndexOfFrame(5), 1);
    ASSERT_EQ(p.LoadSegmentIndexOfFrame(25), 1);
    p.StopLoaders();

    // Sizes the direct decode refuses without reading: just over 1,024 sectors, and the table's
    // own marks.
    for (const uint32_t size : {0x80001u, FRAME_MISSING, FRAME_NOT_INDEXED})
        EXPECT_FALSE(p.DecodePacketCam1(3, p.m_frameSector.Get(3), size)) << size;
    EXPECT_FALSE(p.DecodePacketCam1(3, NO_SECTOR, 1000));
    EXPECT_FALSE(p.DecodePacketCam1(p.m_frameCount, p.m_frameSector.Get(3), 1000));

    // A stored size far beyond what the picture holds: the run skips that picture, so the
    // pictures after it lack their reference and the frame gives no picture.
    p.m_frameSize.Set(20, 0xFFFFFFF0u);
    EXPECT_EQ(p.DecodeFrameFromKeyCam1(22, kWidth, kHeight), 0);
    EXPECT_EQ(p.m_cam1Decoder.outputSize, 0u);
    // Raw and JPEG reads of it read nothing.
    std::vector<uint8_t> raw(4096);
    EXPECT_FALSE(p.ReadRawFrameCam1(raw.data(), raw.size(), 20));

    p.StopLoaders();
}

TEST(DamagedMedia, CutKeyPictureGivesNoPicture)
{
    // Frame 10's header claims a third of its key picture: that frame has no picture; the pictures
    // after it decode on top of what the decoder made of it (never shown itself).
    Opened o;
    ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(1)}), [](OpenedCard& card) {
        const auto frames = FramesOf(card.manifest.normal, 0, 0);
        return card.PatchField(frames[10]->frameHeaderSector, 422, frames[10]->pictureBytes / 3, 4);
    })) << o.card.error;
    CRecordingPlayer& p = o.player;
    av_log_set_level(AV_LOG_QUIET);
    uint32_t at = 10;
    EXPECT_EQ(p.SeekFrame(at, 0), 0);
    EXPECT_EQ(p.m_cam1Decoder.outputSize, 0u);
    at = 4;
    EXPECT_EQ(p.SeekFrame(at, 0), 1);
    EXPECT_EQ(Mark(p.m_cam1Decoder, kWidth, kHeight), 4);
    p.StopLoaders();
}

TEST(DamagedMedia, ResolutionCodeOfAnotherSizeThanThePicturesScalesThemWhole)
{
    // The marks and headers claim another size than the stream's 320 x 240 pictures: each picture
    // is shown whole, scaled to the claimed size, in order and after a seek.
    const struct {
        uint8_t code;
        int width, height;
    } claims[] = {{7, 1280, 720}, {1, 320, 120}};
    for (const auto& c : claims) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        mw::RecordingSpec r = TwoSegments(1);
        r.resolution = c.code;
        Opened o;
        ASSERT_TRUE(o.Open(CardWith(true, true, {r}))) << o.card.error;
        CRecordingPlayer& p = o.player;
        ASSERT_EQ(p.m_width, c.width);
        const auto frames = FramesOf(o.card.manifest.normal, 0, 0);
        auto expectFrame = [&](uint32_t i) {
            const int id = frames[i]->pictureId % 65536;
            EXPECT_EQ(Mark(p.m_cam1Decoder, c.width, c.height), id);
            std::vector<uint8_t> expected;
            ASSERT_TRUE(mw::PictureToBgr24(mw::MakeTestPicture(id, kWidth, kHeight), c.width, c.height, true, &expected));
            ASSERT_EQ(p.m_cam1Decoder.outputSize, expected.size());
            EXPECT_GT(mw::Psnr(p.m_cam1Decoder.output.data(), c.width * 3, expected.data(), c.width * 3, c.width * 3,
                               c.height),
                      25.0);
        };
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t at = i;
            ASSERT_EQ(p.FetchNextFrame(at, 0), 1);
            expectFrame(i);
        }
        uint32_t at = 15;
        ASSERT_EQ(p.SeekFrame(at, 0), 1);
        expectFrame(15);
        p.StopLoaders();
    }
}

TEST(DamagedMedia, HostileHeadersInTheReferenceWalk)
{
    // Each patch leaves frame 5 without its own picture, and nothing reads or writes out of bounds.
    struct Patch {
        const char* what;
        bool onKey; // patched into the key frame's header, else into frame 5's
        size_t offset;
        uint32_t value; // 0xFFFFFFFF: frame 5's own sector
    } patches[] = {
        {"reference past the card", false, 120, 0xFFFFFF00u},
        {"reference to itself", false, 120, 0xFFFFFFFFu},
        {"key frame block length 0", true, 428, 0},
        {"huge picture size", false, 422, 0x7FFFFFF0u},
        // The walk meets no picture up to the frame's own counter: no picture, not a stale one.
        {"key frame counter past the frame's", true, 468, 0xFFFFFFF0u},
    };
    for (const Patch& patch : patches) {
        SCOPED_TRACE(patch.what);
        Opened o;
        ASSERT_TRUE(o.Open(CardWith(true, true, {TwoSegments(1)}), [&patch](OpenedCard& card) {
            const auto frames = FramesOf(card.manifest.normal, 0, 0);
            const uint32_t header = frames[5]->frameHeaderSector;
            const uint32_t value = patch.value == 0xFFFFFFFFu ? header : patch.value;
            return card.PatchField(patch.onKey ? frames[0]->frameHeaderSector : header, patch.offset, value, 4);
        })) << o.card.error;
        CRecordingPlayer& p = o.player;
        av_log_set_level(AV_LOG_QUIET);
        p.LoadSegmentIndexOfFrame(3); // a damaged block may stop the index walk
        p.StopLoaders();
        // A good picture first, so that a stale one would show.
        if (p.m_keyDistance.Get(3) != UNKNOWN_KEY_DISTANCE) {
            ASSERT_EQ(p.DecodeFrameFromKeyCam1(3, kWidth, kHeight), 1);
            ASSERT_EQ(Mark(p.m_cam1Decoder, kWidth, kHeight), 3);
        }
        p.m_keyDistance.Set(5, UNKNOWN_KEY_DISTANCE);
        const uint8_t result = p.DecodeFrameFromKeyCam1(5, kWidth, kHeight);
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_EQ(p.m_cam1Decoder.outputSize, 0u);
    }
}
