#pragma once
// Helpers of the channel reader tests: Tokyo time and quiet FFmpeg for the whole run, a JPEG and
// an MPEG-4 decoder that know nothing of the readers, byte patches of written files and hand-made
// .vdx/.vdd pairs.

#include "platform/messages.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace readertest {

class ReaderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        av_log_set_level(AV_LOG_ERROR);
    }
};

// Silences FFmpeg while a test feeds it damaged data on purpose.
class QuietFfmpeg {
public:
    QuietFfmpeg() : m_level(av_log_get_level()) { av_log_set_level(AV_LOG_QUIET); }
    ~QuietFfmpeg() { av_log_set_level(m_level); }

private:
    int m_level;
};

// Collects the UM_PROGRESS_POS positions posted to it (needs a QCoreApplication).
struct ProgressReceiver : QObject {
    std::vector<uintptr_t> steps;
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(UM_PROGRESS_POS))
        {
            steps.push_back(static_cast<CMessageEvent*>(e)->wParam());
            return true;
        }
        return QObject::event(e);
    }
};

struct Luma {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> y;
};

// Decodes single pictures of one codec with FFmpeg directly (send/receive, drained per call).
class PictureDecoder {
public:
    explicit PictureDecoder(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_decoder(id);
        m_ctx = avcodec_alloc_context3(codec);
        avcodec_open2(m_ctx, codec, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~PictureDecoder()
    {
        avcodec_free_context(&m_ctx);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }
    // Feeds one packet and returns the picture that comes out (decoders here have no delay).
    bool Decode(const std::vector<uint8_t>& bytes, Luma* out)
    {
        std::vector<uint8_t> padded(bytes);
        padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = padded.data();
        m_packet->size = static_cast<int>(bytes.size());
        const int sent = avcodec_send_packet(m_ctx, m_packet);
        m_packet->data = nullptr;
        m_packet->size = 0;
        if (sent < 0 || avcodec_receive_frame(m_ctx, m_frame) < 0)
            return false;
        out->width = m_frame->width;
        out->height = m_frame->height;
        out->stride = m_frame->width;
        out->y.resize(static_cast<size_t>(out->width) * out->height);
        for (int r = 0; r < out->height; ++r)
            std::copy(m_frame->data[0] + static_cast<ptrdiff_t>(r) * m_frame->linesize[0],
                      m_frame->data[0] + static_cast<ptrdiff_t>(r) * m_frame->linesize[0] + out->width,
                      out->y.begin() + static_cast<ptrdiff_t>(r) * out->width);
        av_frame_unref(m_frame);
        return true;
    }

private:
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

// The three planes of a decoded 4:2:0 picture, row after row without the line padding.
inline std::vector<uint8_t> FramePlanes(const AVFrame* frame)
{
    std::vector<uint8_t> planes;
    for (int k = 0; k < 3; ++k)
    {
        const int w = k == 0 ? frame->width : (frame->width + 1) / 2;
        const int h = k == 0 ? frame->height : (frame->height + 1) / 2;
        for (int r = 0; r < h; ++r)
            planes.insert(planes.end(), frame->data[k] + ptrdiff_t(r) * frame->linesize[k],
                          frame->data[k] + ptrdiff_t(r) * frame->linesize[k] + w);
    }
    return planes;
}

inline bool DecodeJpeg(const std::vector<uint8_t>& jpeg, Luma* out)
{
    PictureDecoder decoder(AV_CODEC_ID_MJPEG);
    return decoder.Decode(jpeg, out);
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of a file at `offset`.
inline void Patch(const std::filesystem::path& path, size_t offset, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> all = ReadAll(path);
    if (all.size() < offset + bytes.size())
        all.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<ptrdiff_t>(offset));
    WriteAll(path, all);
}

inline std::vector<uint8_t> U32Bytes(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// One frame of a hand-made .vdx/.vdd pair: its index type (1 JPEG, 2 MPEG-4 key, 3 MPEG-4 delta),
// its picture bytes and the block size its entry gives (-1: header and data; else a damaged entry).
struct HandMadeFrame {
    uint8_t type = 1;
    std::vector<uint8_t> data;
    int64_t blockSize = -1;
};

// Writes `rel`.vdx and `rel`.vdd below dir: one index entry and one 320x240 frame header of
// `headerSize` bytes per frame, whatever the entries say.
inline bool WriteHandMadePair(const mw::TempDir& dir, const std::string& rel, const std::vector<HandMadeFrame>& frames,
                              uint8_t headerSize = 65)
{
    std::vector<uint8_t> vdx, vdd;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        std::vector<uint8_t> header(headerSize, 0);
        header[0] = 0xFF, header[1] = 0xD8, header[2] = 0xFF, header[3] = 0xFE;
        header[headerSize == 66 ? 20 : 19] = 2; // 320x240
        vdd.insert(vdd.end(), header.begin(), header.end());
        vdd.insert(vdd.end(), frames[i].data.begin(), frames[i].data.end());
        std::vector<uint8_t> e(69, 0);
        mw::PutU32(e.data(), 0, 0xEE0000A1);
        mw::PutU8(e.data(), 4, 2);
        const int64_t block = frames[i].blockSize >= 0 ? frames[i].blockSize
                                                       : static_cast<int64_t>(headerSize + frames[i].data.size());
        mw::PutU32(e.data(), 9, static_cast<uint32_t>(block));
        mw::PutU16(e.data(), 13, 2020), mw::PutU16(e.data(), 15, 1), mw::PutU16(e.data(), 19, 1);
        mw::PutU16(e.data(), 21, 10), mw::PutU16(e.data(), 25, static_cast<uint16_t>(i % 60));
        mw::PutU8(e.data(), 29, frames[i].type);
        mw::PutU8(e.data(), 30, 1);
        vdx.insert(vdx.end(), e.begin(), e.end());
    }
    return dir.WriteFile(rel + ".vdx", vdx) && dir.WriteFile(rel + ".vdd", vdd);
}

} // namespace readertest
