// The per-camera decode core: H.264 access units from the test-media writer are decoded through a
// slot and compared with an independent decode of the same stream (plain libavcodec with draining,
// plain swscale), the night view is checked against the gamma curve, and broken input must give no
// picture without crashing.

#define DIDO_FUZZ_NO_ENTRY
#include "tests/fuzz/picture_decode_fuzz.cpp"

#include "players/picture_decoder.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

using Packets = std::vector<mw::EncodedFrame>;

// The night view's luma curve as FFmpeg documents lutyuv's gammaval for limited-range YUV:
// pow((clipval - minval) / (maxval - minval), gamma) * (maxval - minval) + minval, stored as an
// integer, with minval 16 and maxval 235 for luma.
int NightLuma(int in)
{
    const double clipped = std::min(std::max(in, 16), 235);
    return static_cast<int>(std::pow((clipped - 16.0) / 219.0, 0.5) * 219.0 + 16.0);
}

mw::Picture CopyPlanes(const AVFrame* f, int width, int height)
{
    mw::Picture p;
    p.width = width;
    p.height = height;
    p.y.resize(static_cast<size_t>(width) * height);
    p.u.resize(static_cast<size_t>(p.ChromaWidth()) * p.ChromaHeight());
    p.v.resize(p.u.size());
    for (int r = 0; r < height; ++r)
        std::memcpy(&p.y[static_cast<size_t>(r) * width], f->data[0] + static_cast<ptrdiff_t>(r) * f->linesize[0], width);
    for (int r = 0; r < p.ChromaHeight(); ++r) {
        std::memcpy(&p.u[static_cast<size_t>(r) * p.ChromaWidth()], f->data[1] + static_cast<ptrdiff_t>(r) * f->linesize[1],
                    p.ChromaWidth());
        std::memcpy(&p.v[static_cast<size_t>(r) * p.ChromaWidth()], f->data[2] + static_cast<ptrdiff_t>(r) * f->linesize[2],
                    p.ChromaWidth());
    }
    return p;
}

// Decodes a whole stream the ordinary way (every packet, then draining) into plain planes.
std::vector<mw::Picture> ReferenceDecode(const Packets& packets)
{
    std::vector<mw::Picture> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                out.push_back(CopyPlanes(frame, frame->width, frame->height));
                av_frame_unref(frame);
            }
        };
        for (const auto& p : packets) {
            av_new_packet(pkt, static_cast<int>(p.data.size()));
            std::memcpy(pkt->data, p.data.data(), p.data.size());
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

std::vector<uint8_t> ReferenceBgr(const mw::Picture& p, int width, int height)
{
    std::vector<uint8_t> bgr;
    EXPECT_TRUE(mw::PictureToBgr24(p, width, height, true, &bgr));
    return bgr;
}

double BgrPsnr(const ST_DECODER_SLOT& slot, const std::vector<uint8_t>& ref, int width, int height)
{
    if (slot.outputSize != ref.size() || slot.output.size() < ref.size())
        return 0;
    return mw::Psnr(slot.output.data(), width * 3, ref.data(), width * 3, width * 3, height);
}

Packets Encode(int width, int height, int count, int gop, mw::H264Profile profile = mw::H264Profile::Baseline)
{
    mw::EncoderSettings s;
    s.width = width;
    s.height = height;
    s.gop = gop;
    s.profile = profile;
    Packets packets;
    std::string error;
    EXPECT_TRUE(mw::EncodeTestFrames(s, 0, count, &packets, &error)) << error;
    return packets;
}

class PictureDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        av_log_set_level(AV_LOG_ERROR);
        s_packets = new Packets(Encode(640, 480, 24, 10));
        s_reference = new std::vector<mw::Picture>(ReferenceDecode(*s_packets));
    }
    static void TearDownTestSuite()
    {
        delete s_packets;
        delete s_reference;
    }

    static Packets* s_packets;
    static std::vector<mw::Picture>* s_reference;
};

Packets* PictureDecoderTest::s_packets = nullptr;
std::vector<mw::Picture>* PictureDecoderTest::s_reference = nullptr;

TEST(PictureDecoder, SequentialDecodeMatchesIndependentDecode)
{
    av_log_set_level(AV_LOG_ERROR);
    for (auto profile : {mw::H264Profile::Baseline, mw::H264Profile::Main}) {
        SCOPED_TRACE(profile == mw::H264Profile::Baseline ? "baseline" : "main");
        const Packets packets = Encode(640, 480, 12, 5, profile);
        const auto reference = ReferenceDecode(packets);
        ASSERT_EQ(reference.size(), packets.size());

        ST_DECODER_SLOT slot;
        ASSERT_TRUE(OpenDecoder(slot, 640, 480));
        ASSERT_TRUE(BuildNightFilterGraph(slot, 640, 480));
        // Output sizes the players ask for: coded size, 640/320/160 wide, and an odd one.
        const std::pair<int, int> sizes[] = {{640, 480}, {320, 240}, {160, 120}, {485, 363}};
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // Every access unit gives its own picture at once.
            ASSERT_TRUE(DecodePacket(slot, packets[i].data.data(), packets[i].data.size()));
            const auto [w, h] = sizes[i % 4];
            ASSERT_TRUE(FinishPicture(slot, false, w, h));
            EXPECT_EQ(slot.outputSize, static_cast<uint32_t>(w * h * 3));
            EXPECT_GT(BgrPsnr(slot, ReferenceBgr(reference[i], w, h), w, h), 45.0);
            EXPECT_EQ(mw::ReadFrameMark(slot.output.data(), w * 3, w, h, 3), static_cast<int>(i));
        }
    }
}

TEST(PictureDecoder, ColourRangeAsTheStreamSignalsIt)
{
    // The same pictures coded three times: the range unsignalled (read as full range, as the
    // recorders' streams are), signalled limited and signalled full. Each decode is compared with
    // its source picture converted with the range the stream means.
    av_log_set_level(AV_LOG_ERROR);
    constexpr int w = 320, h = 240, count = 4;
    using Range = mw::EncoderSettings::Range;
    ST_DECODER_SLOT slot; // one slot for the three streams, each starting with a key frame
    ASSERT_TRUE(OpenDecoder(slot, w, h));
    for (const Range range : {Range::Unsignalled, Range::Limited, Range::Full}) {
        SCOPED_TRACE(range == Range::Limited ? "limited" : range == Range::Full ? "full" : "unsignalled");
        mw::EncoderSettings s;
        s.width = w;
        s.height = h;
        s.gop = count;
        s.range = range;
        Packets packets;
        std::string error;
        ASSERT_TRUE(mw::EncodeTestFrames(s, 0, count, &packets, &error)) << error;
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(DecodePacket(slot, packets[i].data.data(), packets[i].data.size()));
            ASSERT_TRUE(FinishPicture(slot, false, w, h));
            const mw::Picture source = mw::MakeTestPicture(i, w, h);
            std::vector<uint8_t> meant, other;
            ASSERT_TRUE(mw::PictureToBgr24(source, w, h, range != Range::Limited, &meant));
            ASSERT_TRUE(mw::PictureToBgr24(source, w, h, range == Range::Limited, &other));
            const double right = BgrPsnr(slot, meant, w, h);
            const double wrong = BgrPsnr(slot, other, w, h);
            EXPECT_GT(right, 30.0) << "frame " << i;
            EXPECT_GT(right, wrong + 3.0) << "frame " << i;
        }
        // The kept scaler follows the range from one stream to the next.
        EXPECT_EQ(slot.scalerFullRange, range == Range::Limited ? 0 : 1);
    }
}

TEST_F(PictureDecoderTest, DecodeFromKeyFrameEqualsSequentialDecode)
{
    const Packets& packets = *s_packets;
    ST_DECODER_SLOT seq;
    ASSERT_TRUE(OpenDecoder(seq, 640, 480));
    std::map<size_t, std::vector<uint8_t>> sequential;
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_TRUE(DecodePacket(seq, packets[i].data.data(), packets[i].data.size()));
        ASSERT_TRUE(FinishPicture(seq, false, 640, 480));
        sequential[i] = std::vector<uint8_t>(seq.output.begin(), seq.output.begin() + seq.outputSize);
    }

    // Seeks in any order, each from its key frame (every 10th), on a decoder that has seen other
    // pictures before: the flush must leave nothing of them behind.
    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 640, 480));
    for (size_t target : {17u, 3u, 23u, 10u, 9u, 16u}) {
        SCOPED_TRACE("frame " + std::to_string(target));
        FlushDecoder(slot);
        for (size_t j = target - target % 10; j <= target; ++j)
            ASSERT_TRUE(DecodePacket(slot, packets[j].data.data(), packets[j].data.size()));
        ASSERT_TRUE(FinishPicture(slot, false, 640, 480));
        ASSERT_EQ(slot.outputSize, sequential[target].size());
        EXPECT_EQ(0, std::memcmp(slot.output.data(), sequential[target].data(), slot.outputSize));
    }
}

TEST_F(PictureDecoderTest, PacketReadIntoTheSlotBufferDecodesInPlace)
{
    const Packets& packets = *s_packets;
    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 640, 480));
    for (size_t i = 0; i < 4; ++i) {
        // As the player does: whole sectors are read into the buffer, the picture is its first bytes.
        const size_t size = packets[i].data.size();
        const size_t sectors = (size + 511) / 512 * 512;
        uint8_t* buf = ReservePacketBuffer(slot, sectors);
        ASSERT_NE(buf, nullptr);
        std::memset(buf, 0xA5, sectors);
        std::memcpy(buf, packets[i].data.data(), size);
        ASSERT_TRUE(DecodePacket(slot, buf, size));
        ASSERT_TRUE(FinishPicture(slot, false, 320, 240));
        EXPECT_GT(BgrPsnr(slot, ReferenceBgr((*s_reference)[i], 320, 240), 320, 240), 45.0);
    }
    EXPECT_EQ(ReservePacketBuffer(slot, kMaxPacketBytes + 1), nullptr);
}

TEST_F(PictureDecoderTest, ScalerAndNightGraphAreKeptWhileTheSizeStays)
{
    const Packets& packets = *s_packets;
    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 640, 480));
    ASSERT_TRUE(BuildNightFilterGraph(slot, 640, 480));
    const AVFilterGraph* graph = slot.filterGraph;
    const SwsContext* scaler = nullptr;
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(DecodePacket(slot, packets[i].data.data(), packets[i].data.size()));
        ASSERT_TRUE(FinishPicture(slot, true, 320, 240));
        if (i == 0)
            scaler = slot.scaler;
        EXPECT_EQ(slot.scaler, scaler);
        EXPECT_EQ(slot.filterGraph, graph);
    }
    ASSERT_TRUE(DecodePacket(slot, packets[3].data.data(), packets[3].data.size()));
    ASSERT_TRUE(FinishPicture(slot, true, 640, 480));
    EXPECT_EQ(slot.scalerDstWidth, 640);
    EXPECT_EQ(slot.scalerDstHeight, 480);
    EXPECT_EQ(slot.bgrSize, 640u * 480 * 3);
    EXPECT_EQ(slot.filterGraph, graph);
    EXPECT_EQ(slot.nightPicture->data[0], nullptr); // released after scaling
}

TEST(PictureDecoder, NightFilterFollowsTheGammaCurveOnEveryLumaValue)
{
    av_log_set_level(AV_LOG_ERROR);
    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 64, 32));
    // A hand-made picture: luma runs through 0..255 (including the values the curve clips),
    // chroma through 0..247: lutyuv's default keeps chroma, clipped to 16..240.
    for (int format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
        AVFrame* pic = slot.picture;
        av_frame_unref(pic);
        pic->width = 64;
        pic->height = 32;
        pic->format = format;
        ASSERT_EQ(av_frame_get_buffer(pic, 0), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                pic->data[0][y * pic->linesize[0] + x] = static_cast<uint8_t>((y * 64 + x) % 256);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x)
                    pic->data[p][y * pic->linesize[p] + x] = static_cast<uint8_t>(x * 7 + y * p);
        ASSERT_TRUE(ApplyNightFilter(slot));
        const AVFrame* night = slot.nightPicture;
        ASSERT_EQ(night->width, 64);
        ASSERT_EQ(night->height, 32);
        EXPECT_EQ(slot.filterWidth, 64); // built on demand for the picture's size
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const int in = (y * 64 + x) % 256;
                ASSERT_EQ(night->data[0][y * night->linesize[0] + x], NightLuma(in)) << "luma " << in;
                ASSERT_EQ(pic->data[0][y * pic->linesize[0] + x], in) << "the source picture changed";
            }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(night->data[p][y * night->linesize[p] + x],
                              std::min(std::max(static_cast<uint8_t>(x * 7 + y * p), uint8_t{16}), uint8_t{240}));
    }
    // Spot values of the curve: dark values are lifted most, the ends stay.
    EXPECT_EQ(NightLuma(0), 16);
    EXPECT_EQ(NightLuma(16), 16);
    EXPECT_EQ(NightLuma(30), 71);
    EXPECT_EQ(NightLuma(235), 235);
    EXPECT_EQ(NightLuma(255), 235);
}

TEST(PictureDecoder, NightViewBrightensADarkRecording)
{
    av_log_set_level(AV_LOG_ERROR);
    // A dark stream: the test pictures with luma pressed towards black.
    mw::EncoderSettings s;
    s.width = 320;
    s.height = 240;
    s.gop = 6;
    mw::VideoEncoder enc;
    ASSERT_TRUE(enc.Open(s)) << enc.LastError();
    Packets packets;
    for (int i = 0; i < 8; ++i) {
        mw::Picture p = mw::MakeTestPicture(i, 320, 240);
        for (auto& y : p.y)
            y = static_cast<uint8_t>(16 + (y - 16) / 5);
        ASSERT_TRUE(enc.Encode(p, &packets));
    }
    ASSERT_TRUE(enc.Flush(&packets));
    const auto reference = ReferenceDecode(packets);
    ASSERT_EQ(reference.size(), 8u);

    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 320, 240));
    ASSERT_TRUE(BuildNightFilterGraph(slot, 320, 240));
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(DecodePacket(slot, packets[i].data.data(), packets[i].data.size()));
        // The filtered picture must not leak into the decoder's references: every later frame still
        // matches the independent decode once the curve is applied to it.
        mw::Picture expected = reference[i];
        double darkMean = 0, brightMean = 0;
        for (auto& y : expected.y) {
            darkMean += y;
            y = static_cast<uint8_t>(NightLuma(y));
            brightMean += y;
        }
        EXPECT_GT(brightMean, darkMean * 1.5);
        ASSERT_TRUE(FinishPicture(slot, true, 320, 240));
        EXPECT_GT(BgrPsnr(slot, ReferenceBgr(expected, 320, 240), 320, 240), 45.0);
        // The same frame without the night view is the plain decode.
        ASSERT_TRUE(FinishPicture(slot, false, 320, 240));
        EXPECT_GT(BgrPsnr(slot, ReferenceBgr(reference[i], 320, 240), 320, 240), 45.0);
    }
}

TEST_F(PictureDecoderTest, TheWholePictureIsScaledWhateverSizeTheCodeClaims)
{
    // The stream's pictures are 640 x 480; the slot is opened for the size a resolution code
    // claims and asked for pictures of that size, with and without the night view.
    const Packets& packets = *s_packets;
    const std::pair<int, int> claims[] = {{640, 480}, {1280, 720}, {640, 482}, {320, 240}, {160, 120}};
    for (auto [w, h] : claims) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        ST_DECODER_SLOT slot;
        ASSERT_TRUE(OpenDecoder(slot, w, h));
        ASSERT_TRUE(BuildNightFilterGraph(slot, w, h));
        ASSERT_TRUE(DecodePacket(slot, packets[0].data.data(), packets[0].data.size()));
        ASSERT_TRUE(FinishPicture(slot, true, w, h));
        EXPECT_EQ(slot.filterWidth, 640);
        EXPECT_EQ(slot.filterHeight, 480);
        ASSERT_TRUE(FinishPicture(slot, false, w, h));
        EXPECT_GT(BgrPsnr(slot, ReferenceBgr((*s_reference)[0], w, h), w, h), 45.0);
        EXPECT_EQ(slot.scalerSrcWidth, 640);
        EXPECT_EQ(slot.scalerSrcHeight, 480);
    }
}

TEST_F(PictureDecoderTest, BrokenPacketsGiveNoPictureAndTheNextKeyFrameRecovers)
{
    // The decoder reports broken input at error level; here that is expected.
    av_log_set_level(AV_LOG_QUIET);
    const Packets& packets = *s_packets;
    const auto& key = packets[0].data;
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(40000);
    for (auto& b : noise)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> startCodeNoise = {0, 0, 0, 1, 0x67};
    startCodeNoise.insert(startCodeNoise.end(), noise.begin(), noise.begin() + 3000);
    const std::vector<std::vector<uint8_t>> broken = {
        noise,
        std::vector<uint8_t>(5000, 0),
        std::vector<uint8_t>(5000, 0xFF),
        startCodeNoise,
        std::vector<uint8_t>(key.begin(), key.begin() + 12), // cut inside the parameter sets
        {0, 0, 1},
    };
    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 640, 480));
    ASSERT_TRUE(BuildNightFilterGraph(slot, 640, 480));
    for (size_t c = 0; c < broken.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        // A good picture first, so a stale result would show.
        ASSERT_TRUE(DecodePacket(slot, key.data(), key.size()));
        ASSERT_TRUE(FinishPicture(slot, true, 640, 480));
        EXPECT_FALSE(DecodePacket(slot, broken[c].data(), broken[c].size()));
        EXPECT_FALSE(FinishPicture(slot, true, 640, 480));
        EXPECT_EQ(slot.outputSize, 0u);
        // After the flush a key frame decodes as if nothing happened.
        ASSERT_TRUE(DecodePacket(slot, key.data(), key.size()));
        ASSERT_TRUE(FinishPicture(slot, false, 640, 480));
        EXPECT_GT(BgrPsnr(slot, ReferenceBgr((*s_reference)[0], 640, 480), 640, 480), 45.0);
    }

    // A key frame whose stored size is short: the decoder patches the picture up, which is never
    // shown; the frames after it still decode on top of it and are shown.
    for (size_t cut : {size_t{40}, key.size() / 3, key.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        FlushDecoder(slot);
        DecodePacket(slot, key.data(), cut);
        EXPECT_FALSE(FinishPicture(slot, true, 320, 240));
        EXPECT_EQ(slot.outputSize, 0u);
        for (size_t j = 1; j < 3; ++j) {
            ASSERT_EQ(DecodePacket(slot, packets[j].data.data(), packets[j].data.size()), cut > 40);
            EXPECT_EQ(FinishPicture(slot, false, 160, 120), cut > 40);
        }
    }
    av_log_set_level(AV_LOG_ERROR);
}

TEST_F(PictureDecoderTest, RefusesWhatItCannotDoSafely)
{
    const Packets& packets = *s_packets;
    ST_DECODER_SLOT closed;
    const uint8_t byte = 0;
    EXPECT_FALSE(DecodePacket(closed, &byte, 1));
    EXPECT_FALSE(ApplyNightFilter(closed));
    EXPECT_FALSE(ScaleToBgr(closed, 640, 480));
    EXPECT_FALSE(OpenDecoder(closed, 0, 480));
    EXPECT_FALSE(OpenDecoder(closed, 640, kMaxBgrDimension + 1));
    EXPECT_FALSE(BuildNightFilterGraph(closed, -1, 480));

    ST_DECODER_SLOT slot;
    ASSERT_TRUE(OpenDecoder(slot, 640, 480));
    EXPECT_FALSE(ScaleToBgr(slot, 640, 480)); // nothing decoded yet
    EXPECT_FALSE(DecodePacket(slot, nullptr, 100));
    EXPECT_FALSE(DecodePacket(slot, packets[0].data.data(), 0));
    // An oversized claim is refused before a byte is read (the buffer is far smaller).
    EXPECT_FALSE(DecodePacket(slot, packets[0].data.data(), kMaxPacketBytes + 1));
    // A claim reaching past the slot's own buffer is refused too.
    uint8_t* buf = ReservePacketBuffer(slot, 1000);
    EXPECT_FALSE(DecodePacket(slot, buf + 10, slot.packetBuffer.size()));

    ASSERT_TRUE(DecodePacket(slot, packets[0].data.data(), packets[0].data.size()));
    for (auto [w, h] : {std::pair{0, 480}, {640, 0}, {-640, 480}, {kMaxBgrDimension + 1, 480}}) {
        ASSERT_TRUE(FinishPicture(slot, false, 640, 480));
        EXPECT_FALSE(ScaleToBgr(slot, w, h));
        EXPECT_EQ(slot.outputSize, 0u);
    }

    // Closing releases everything, and the slot opens again.
    CloseDecoder(slot);
    EXPECT_EQ(slot.context, nullptr);
    EXPECT_EQ(slot.opened, 0);
    EXPECT_EQ(slot.outputSize, 0u);
    ASSERT_TRUE(OpenDecoder(slot, 640, 480));
    EXPECT_TRUE(DecodePacket(slot, packets[0].data.data(), packets[0].data.size()));
}

TEST(PictureDecoder, FuzzEntryOnRealAndMutatedStreams)
{
    av_log_set_level(AV_LOG_ERROR);
    const Packets packets = Encode(64, 48, 6, 3);
    std::mt19937 rng(11);
    // Night view on and off, every output size, with and without flushes, three coded sizes.
    for (int flags : {0, 1, 2, 3, 5, 6, 9, 15}) {
        std::vector<uint8_t> input = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags % 3)};
        for (const auto& p : packets) {
            input.push_back(static_cast<uint8_t>(p.data.size()));
            input.push_back(static_cast<uint8_t>(p.data.size() >> 8));
            input.insert(input.end(), p.data.begin(), p.data.end());
        }
        EXPECT_EQ(PictureDecodeFuzzOne(input.data(), input.size()), 0);
        for (int m = 0; m < 6; ++m) {
            std::vector<uint8_t> mutated = input;
            for (int k = 0; k < 1 + m * 4; ++k)
                mutated[2 + rng() % (mutated.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (m % 3 == 2)
                mutated.resize(2 + rng() % (mutated.size() - 2));
            EXPECT_EQ(PictureDecodeFuzzOne(mutated.data(), mutated.size()), 0);
        }
    }
}

} // namespace
