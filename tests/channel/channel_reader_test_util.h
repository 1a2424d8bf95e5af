#pragma once
// Helpers of the channel reader tests: Tokyo time and quiet FFmpeg for the whole run, a JPEG and
// an MPEG-4 decoder that know nothing of the readers, and byte patches of written files.

#include "platform/messages.h"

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

} // namespace readertest
