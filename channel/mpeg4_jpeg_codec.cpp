#include "channel/mpeg4_jpeg_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Zero bytes fed behind every stored frame and counted in the packet size.
constexpr size_t kFedZeros = 16;

// Threads of the JPEG encoder: a few, on the machine's cores, and no more than the picture has
// rows of 16-line blocks.
int EncoderThreads(int height)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const int byCores = cores == 0 ? 1 : static_cast<int>(std::min(cores, 4u));
    return std::max(1, std::min(byCores, height / 16));
}

} // namespace

CMpeg4JpegCodec::CMpeg4JpegCodec() = default;

CMpeg4JpegCodec::~CMpeg4JpegCodec()
{
    CloseDecoder();
    av_packet_free(&m_packet);
    av_frame_free(&m_picture);
}

bool CMpeg4JpegCodec::OpenDecoder(uint32_t width, uint32_t height)
{
    if (m_decoder && width == m_decoderWidth && height == m_decoderHeight)
        return true;
    CloseDecoder();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    // The stored frames are whole pictures, so the decoder is not told that input may be cut
    // anywhere; the size is a hint, the stream's own header decides.
    ctx->width = static_cast<int>(width);
    ctx->height = static_cast<int>(height);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
    {
        avcodec_free_context(&ctx);
        return false;
    }
    if (!m_packet)
        m_packet = av_packet_alloc();
    if (!m_picture)
        m_picture = av_frame_alloc();
    if (!m_packet || !m_picture)
    {
        avcodec_free_context(&ctx);
        return false;
    }
    m_decoder = ctx;
    m_decoderWidth = width;
    m_decoderHeight = height;
    return true;
}

void CMpeg4JpegCodec::CloseDecoder()
{
    avcodec_free_context(&m_decoder);
    m_decoderWidth = m_decoderHeight = 0;
    if (m_picture)
        av_frame_unref(m_picture);
    m_holding = false;
}

void CMpeg4JpegCodec::Flush()
{
    if (m_decoder)
        avcodec_flush_buffers(m_decoder);
    if (m_picture)
        av_frame_unref(m_picture);
    m_holding = false;
}

bool CMpeg4JpegCodec::Restart()
{
    const uint32_t width = m_decoderWidth, height = m_decoderHeight;
    if (!m_decoder)
        return false;
    CloseDecoder();
    return OpenDecoder(width, height);
}

bool CMpeg4JpegCodec::Send(const uint8_t* data, size_t size, int64_t tag)
{
    if (!m_decoder)
        return false;
    if (data == nullptr || size == 0)
        return avcodec_send_packet(m_decoder, nullptr) >= 0;
    if (size > static_cast<size_t>(INT32_MAX) - kFedZeros - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    m_input.assign(size + kFedZeros + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(m_input.data(), data, size);
    av_packet_unref(m_packet);
    m_packet->data = m_input.data();
    m_packet->size = static_cast<int>(size + kFedZeros);
    m_packet->pts = tag;
    m_packet->dts = tag;
    const int err = avcodec_send_packet(m_decoder, m_packet);
    // The packet does not own the bytes; leave it empty so nothing frees them.
    m_packet->data = nullptr;
    m_packet->size = 0;
    return err >= 0;
}

int CMpeg4JpegCodec::Receive(int64_t* tag)
{
    if (!m_decoder)
        return -1;
    av_frame_unref(m_picture);
    m_holding = false;
    const int err = avcodec_receive_frame(m_decoder, m_picture);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
        return 0;
    if (err < 0)
        return -1;
    m_holding = true;
    if (tag)
        *tag = m_picture->pts != AV_NOPTS_VALUE ? m_picture->pts : m_picture->best_effort_timestamp;
    return 1;
}

bool CMpeg4JpegCodec::HasPicture() const
{
    return m_holding && m_picture && m_picture->data[0] != nullptr;
}

bool CMpeg4JpegCodec::RefHeldPicture(AVFrame* out) const
{
    av_frame_unref(out);
    return HasPicture() && av_frame_ref(out, m_picture) >= 0;
}

bool CMpeg4JpegCodec::EncodeHeldPicture(std::vector<uint8_t>* jpeg)
{
    jpeg->clear();
    return HasPicture() && m_jpeg.Encode(m_picture, jpeg);
}

bool CMpeg4JpegCodec::EncodePicture(const AVFrame* picture, std::vector<uint8_t>* jpeg)
{
    return m_jpeg.Encode(picture, jpeg);
}

CJpegEncoder::CJpegEncoder(int threads) : m_threads(threads) {}

CJpegEncoder::~CJpegEncoder()
{
    avcodec_free_context(&m_encoder);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool CJpegEncoder::Open(int width, int height)
{
    if (m_encoder && m_encoder->width == width && m_encoder->height == height)
        return true;
    avcodec_free_context(&m_encoder);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->time_base = AVRational{1, 10};
    // A fixed quantiser at the finest step the context allows: quality qmin, lambdas from qmin to
    // qmax. The encoder reads the fixed-quantiser flag when it opens, so it is set before.
    ctx->flags = AV_CODEC_FLAG_QSCALE;
    // Slices are coded on threads of their own. Each slice ends at a restart marker, so the file
    // differs from a one-thread encode, but every block is quantised the same way and the
    // decoded picture is the same to the last pixel.
    ctx->thread_count = m_threads > 0 ? m_threads : EncoderThreads(height);
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->global_quality = ctx->qmin * FF_QP2LAMBDA;
    ctx->mb_lmin = ctx->qmin * FF_QP2LAMBDA;
    ctx->mb_lmax = ctx->qmax * FF_QP2LAMBDA;
    av_opt_set_int(ctx, "lmin", static_cast<int64_t>(ctx->qmin) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
    av_opt_set_int(ctx, "lmax", static_cast<int64_t>(ctx->qmax) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
    {
        avcodec_free_context(&ctx);
        return false;
    }
    if (!m_frame)
        m_frame = av_frame_alloc();
    if (!m_packet)
        m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
    {
        avcodec_free_context(&ctx);
        return false;
    }
    m_encoder = ctx;
    m_pts = 0;
    return true;
}

bool CJpegEncoder::Encode(const AVFrame* picture, std::vector<uint8_t>* jpeg)
{
    jpeg->clear();
    if (!picture || picture->data[0] == nullptr)
        return false;
    // The encoder reads three 4:2:0 planes of the picture's own size; any other layout is refused
    // rather than read as if it were one.
    const int format = picture->format;
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P)
        return false;
    const int width = picture->width, height = picture->height;
    if (width <= 0 || height <= 0 || !Open(width, height))
        return false;

    av_frame_unref(m_frame);
    if (av_frame_ref(m_frame, picture) < 0)
        return false;
    m_frame->format = AV_PIX_FMT_YUVJ420P;
    m_frame->pict_type = AV_PICTURE_TYPE_NONE;
    // The reused encoder wants rising timestamps.
    m_frame->pts = ++m_pts;
    m_frame->quality = m_encoder->global_quality;
    int err = avcodec_send_frame(m_encoder, m_frame);
    av_frame_unref(m_frame);
    if (err < 0)
        return false;
    bool got = false;
    for (;;)
    {
        err = avcodec_receive_packet(m_encoder, m_packet);
        if (err < 0)
            break;
        if (!got && m_packet->size > 0)
        {
            jpeg->assign(m_packet->data, m_packet->data + m_packet->size);
            got = true;
        }
        av_packet_unref(m_packet);
    }
    return got;
}
