// The encoders are checked against an independent decode with plain libavcodec: the player decodes
// one packet at a time and expects its picture back at once, from the first key frame or from any
// later one.

#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

const bool kQuietFfmpeg = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

struct Decoded {
    int64_t pts = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> y;
};

class Decoder {
public:
    explicit Decoder(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_decoder(id);
        m_ctx = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (m_ctx)
            m_ctx->thread_count = 1;
        m_ok = codec && m_ctx && m_packet && m_frame && avcodec_open2(m_ctx, codec, nullptr) == 0;
    }
    ~Decoder()
    {
        avcodec_free_context(&m_ctx);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
    }
    bool ok() const { return m_ok; }
    AVCodecContext* ctx() { return m_ctx; }

    // Sends one packet and collects the pictures that are ready right after it.
    bool Send(const std::vector<uint8_t>& data, int64_t pts, std::vector<Decoded>* out)
    {
        if (av_new_packet(m_packet, static_cast<int>(data.size())) < 0)
            return false;
        std::memcpy(m_packet->data, data.data(), data.size());
        m_packet->pts = pts;
        int err = avcodec_send_packet(m_ctx, m_packet);
        av_packet_unref(m_packet);
        return err >= 0 && Receive(out);
    }
    bool Flush(std::vector<Decoded>* out) { return avcodec_send_packet(m_ctx, nullptr) >= 0 && Receive(out); }

private:
    bool Receive(std::vector<Decoded>* out)
    {
        for (;;) {
            int err = avcodec_receive_frame(m_ctx, m_frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return true;
            if (err < 0)
                return false;
            Decoded d;
            d.pts = m_frame->pts;
            d.width = m_frame->width;
            d.height = m_frame->height;
            d.y.resize(static_cast<size_t>(d.width) * d.height);
            for (int r = 0; r < d.height; ++r)
                std::memcpy(&d.y[static_cast<size_t>(r) * d.width], m_frame->data[0] + r * m_frame->linesize[0],
                            d.width);
            out->push_back(std::move(d));
            av_frame_unref(m_frame);
        }
    }

    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    bool m_ok = false;
};

AVCodecID DecoderFor(mw::VideoCodec codec)
{
    switch (codec) {
    case mw::VideoCodec::Jpeg: return AV_CODEC_ID_MJPEG;
    case mw::VideoCodec::H264: return AV_CODEC_ID_H264;
    case mw::VideoCodec::Mpeg4: return AV_CODEC_ID_MPEG4;
    }
    return AV_CODEC_ID_NONE;
}

// Offset of the first payload byte after the start code of a NAL unit / MPEG-4 start code `code`.
long FindStartCode(const std::vector<uint8_t>& d, uint8_t code, uint8_t mask = 0xFF)
{
    for (size_t i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & mask) == code)
            return static_cast<long>(i + 4);
    return -1;
}

void ExpectSourcePicture(const Decoded& d, int frame, const char* how)
{
    const mw::Picture src = mw::MakeTestPicture(frame, d.width, d.height);
    ASSERT_EQ(d.y.size(), src.y.size()) << how << " frame " << frame;
    EXPECT_GT(mw::PsnrY(src, d.y.data(), d.width), 35.0) << how << " frame " << frame;
    EXPECT_EQ(mw::ReadFrameMark(d.y.data(), d.width, d.width, d.height, 1), frame) << how;
}

struct CodecCase {
    const char* name;
    mw::EncoderSettings settings;
};

mw::EncoderSettings Settings(mw::VideoCodec codec, int w, int h, int gop,
                             mw::H264Profile profile = mw::H264Profile::Baseline)
{
    mw::EncoderSettings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    s.gop = gop;
    s.profile = profile;
    return s;
}

const CodecCase kCases[] = {
    {"jpeg", Settings(mw::VideoCodec::Jpeg, 320, 240, 1)},
    {"h264 baseline", Settings(mw::VideoCodec::H264, 320, 240, 10)},
    {"h264 main", Settings(mw::VideoCodec::H264, 640, 480, 12, mw::H264Profile::Main)},
    {"mpeg4", Settings(mw::VideoCodec::Mpeg4, 320, 240, 8)},
};

} // namespace

TEST(VideoEncoder, StreamsDecodeOneInOneOutInDisplayOrder)
{
    constexpr int kFirst = 40, kCount = 26;
    for (const CodecCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<mw::EncodedFrame> frames;
        std::string error;
        ASSERT_TRUE(mw::EncodeTestFrames(c.settings, kFirst, kCount, &frames, &error)) << error;
        ASSERT_EQ(frames.size(), static_cast<size_t>(kCount));

        Decoder dec(DecoderFor(c.settings.codec));
        ASSERT_TRUE(dec.ok());
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(frames[i].key, i % c.settings.gop == 0) << "frame " << i;
            std::vector<Decoded> pics;
            ASSERT_TRUE(dec.Send(frames[i].data, frames[i].pts, &pics)) << "frame " << i;
            // No reordering: each packet gives its own picture straight away.
            ASSERT_EQ(pics.size(), 1u) << "frame " << i;
            EXPECT_EQ(pics[0].pts, i);
            EXPECT_EQ(pics[0].width, c.settings.width);
            ExpectSourcePicture(pics[0], kFirst + i, "in sequence");
        }
        std::vector<Decoded> rest;
        EXPECT_TRUE(dec.Flush(&rest));
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(dec.ctx()->has_b_frames, 0);

        // Every key frame decodes alone, without extradata or earlier packets.
        for (int i = 0; i < kCount; ++i) {
            if (!frames[i].key)
                continue;
            Decoder alone(DecoderFor(c.settings.codec));
            std::vector<Decoded> pics;
            ASSERT_TRUE(alone.Send(frames[i].data, 0, &pics)) << "key frame " << i;
            ASSERT_EQ(pics.size(), 1u) << "key frame " << i;
            ExpectSourcePicture(pics[0], kFirst + i, "alone");
        }
    }
}

TEST(VideoEncoder, BitstreamShapes)
{
    for (const CodecCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<mw::EncodedFrame> frames;
        std::string error;
        ASSERT_TRUE(mw::EncodeTestFrames(c.settings, 0, 13, &frames, &error)) << error;
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::vector<uint8_t>& d = frames[i].data;
            ASSERT_GE(d.size(), 8u);
            switch (c.settings.codec) {
            case mw::VideoCodec::Jpeg:
                EXPECT_TRUE(d[0] == 0xFF && d[1] == 0xD8) << "SOI of frame " << i;
                EXPECT_TRUE(d[d.size() - 2] == 0xFF && d[d.size() - 1] == 0xD9) << "EOI of frame " << i;
                EXPECT_GT(d.size(), 4000u) << "the picture should not be trivial to code";
                break;
            case mw::VideoCodec::H264: {
                EXPECT_TRUE(d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1))) << "Annex-B frame " << i;
                const std::vector<int> nals = mw::AnnexBNalTypes(d.data(), d.size());
                auto has = [&](int t) { return std::find(nals.begin(), nals.end(), t) != nals.end(); };
                EXPECT_EQ(has(7) && has(8) && has(5), frames[i].key) << "SPS, PPS and IDR slice in key frame " << i;
                EXPECT_EQ(has(1), !frames[i].key) << "frame " << i;
                if (frames[i].key) {
                    const bool main = c.settings.profile == mw::H264Profile::Main;
                    long sps = FindStartCode(d, 7, 0x1F), pps = FindStartCode(d, 8, 0x1F);
                    ASSERT_GT(sps, 0);
                    ASSERT_GT(pps, 0);
                    EXPECT_EQ(d[sps], main ? 77 : 66) << "profile_idc";
                    // pps_id and sps_id are both 0 ('1' in exp-Golomb); the next bit is CABAC.
                    EXPECT_EQ((d[pps] >> 5) & 1, main ? 1 : 0) << "entropy_coding_mode_flag";
                }
                break;
            }
            case mw::VideoCodec::Mpeg4: {
                const long vop = FindStartCode(d, 0xB6);
                ASSERT_GT(vop, 0) << "VOP start code in frame " << i;
                EXPECT_EQ(d[vop] >> 6, frames[i].key ? 0 : 1) << "I-VOP for key frames, P-VOP else";
                EXPECT_EQ(FindStartCode(d, 0x20, 0xF0) > 0, frames[i].key) << "VOL header in key frame " << i;
                break;
            }
            }
        }
    }
}

TEST(VideoEncoder, ForcedKeyFramesDecodeAlone)
{
    for (mw::VideoCodec codec : {mw::VideoCodec::H264, mw::VideoCodec::Mpeg4}) {
        mw::VideoEncoder enc;
        ASSERT_TRUE(enc.Open(Settings(codec, 320, 240, 100))) << enc.LastError();
        std::vector<mw::EncodedFrame> frames;
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(enc.Encode(mw::MakeTestPicture(i, 320, 240), &frames, i == 6)) << enc.LastError();
        ASSERT_TRUE(enc.Flush(&frames));
        ASSERT_EQ(frames.size(), 10u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(frames[i].key, i == 0 || i == 6) << mw::CodecFileExtension(codec) << " frame " << i;
        Decoder alone(DecoderFor(codec));
        std::vector<Decoded> pics;
        ASSERT_TRUE(alone.Send(frames[6].data, 6, &pics));
        ASSERT_EQ(pics.size(), 1u);
        ExpectSourcePicture(pics[0], 6, "forced key frame");

        // Once flushed the encoder takes nothing more until it is opened again.
        EXPECT_FALSE(enc.Encode(mw::MakeTestPicture(10, 320, 240), &frames));
    }
}

TEST(VideoEncoder, RefusesBadSettingsAndPictures)
{
    mw::VideoEncoder enc;
    EXPECT_FALSE(enc.Open(Settings(mw::VideoCodec::H264, 321, 240, 10))) << "odd width";
    EXPECT_FALSE(enc.Open(Settings(mw::VideoCodec::Jpeg, 8, 8, 1))) << "too small";
    mw::EncoderSettings s = Settings(mw::VideoCodec::Mpeg4, 320, 240, 10);
    s.quality = 32;
    EXPECT_FALSE(enc.Open(s));
    s.quality = 0;
    s.fps = 0;
    EXPECT_FALSE(enc.Open(s));
    EXPECT_FALSE(enc.LastError().empty());

    ASSERT_TRUE(enc.Open(Settings(mw::VideoCodec::Jpeg, 320, 240, 1)));
    std::vector<mw::EncodedFrame> out;
    EXPECT_FALSE(enc.Encode(mw::MakeTestPicture(0, 640, 480), &out));
    EXPECT_FALSE(enc.Encode(mw::Picture{}, &out));
    EXPECT_TRUE(out.empty());

    std::string error;
    EXPECT_FALSE(mw::EncodeTestFrames(Settings(mw::VideoCodec::Jpeg, 320, 240, 1), 0, -1, &out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(mw::EncodeTestFrames(Settings(mw::VideoCodec::Jpeg, 320, 240, 1), 0, 0, &out, &error));
    EXPECT_TRUE(out.empty());
}

#ifdef MW_MKMEDIA_PATH
TEST(MkMedia, WritesImagesFrameFilesAndStreams)
{
    mw::TempDir dir;
    auto run = [&](const std::string& args) {
        return std::system(("'" MW_MKMEDIA_PATH "' " + args + " >/dev/null 2>&1").c_str());
    };
    const std::string root = dir.Root().string();

    ASSERT_EQ(run("image '" + root + "/card.img' 4G"), 0);
    EXPECT_EQ(std::filesystem::file_size(dir.Path("card.img")), uint64_t{4} << 30);

    // The tools' output is the library's, byte for byte (the encoders are single-threaded).
    mw::EncoderSettings s = Settings(mw::VideoCodec::H264, 320, 240, 5);
    std::vector<mw::EncodedFrame> frames;
    std::string error;
    ASSERT_TRUE(mw::EncodeTestFrames(s, 3, 7, &frames, &error)) << error;
    std::vector<uint8_t> expected, got;
    for (const auto& f : frames)
        expected.insert(expected.end(), f.data.begin(), f.data.end());
    ASSERT_EQ(run("frames h264 7 '" + root + "/s.h264' --stream --first 3 --size 320x240 --gop 5"), 0);
    ASSERT_TRUE(mw::ReadWholeFile(dir.Path("s.h264"), &got));
    EXPECT_EQ(got, expected);

    s = Settings(mw::VideoCodec::Jpeg, 320, 240, 1);
    s.quality = 5;
    ASSERT_TRUE(mw::EncodeTestFrames(s, 0, 3, &frames, &error)) << error;
    ASSERT_EQ(run("frames jpeg 3 '" + root + "/jpg' --size 320x240 --quality 5"), 0);
    ASSERT_TRUE(mw::ReadWholeFile(dir.Path("jpg/frame_00002.jpg"), &got));
    EXPECT_EQ(got, frames[2].data);

    const std::string bad = "'" + root + "/bad'";
    for (const std::string& args : {std::string(), std::string("image"), "image " + bad + " 12Q", "frames vp9 3 " + bad,
                                    "frames h264 3 " + bad + " --size 17", "frames h264 3 " + bad + " --gop"})
        EXPECT_NE(run(args), 0) << args;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("bad")));
}
#endif
