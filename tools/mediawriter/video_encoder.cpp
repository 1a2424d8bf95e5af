#include "tools/mediawriter/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace mw {

namespace {

std::string AvErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

} // namespace

VideoEncoder::VideoEncoder() = default;

VideoEncoder::~VideoEncoder() { Close(); }

bool VideoEncoder::Fail(const std::string& text)
{
    m_error = text;
    return false;
}

void VideoEncoder::Close()
{
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_nextPts = 0;
    m_flushed = false;
}

bool VideoEncoder::Open(const EncoderSettings& settings)
{
    Close();
    m_settings = settings;
    const EncoderSettings& s = settings;
    if (s.width < 16 || s.height < 16 || s.width > 8192 || s.height > 8192 || (s.width & 1) || (s.height & 1))
        return Fail("picture size must be even and 16..8192");
    if (s.fps < 1 || s.fps > 240 || s.gop < 1 || s.gop > 10000)
        return Fail("frame rate or key-frame interval out of range");
    const bool h264 = s.codec == VideoCodec::H264;
    if (s.quality < 0 || s.quality > (h264 ? 51 : 31))
        return Fail("quality out of range");

    const AVCodec* codec = nullptr;
    switch (s.codec) {
    case VideoCodec::Jpeg: codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG); break;
    case VideoCodec::H264: codec = avcodec_find_encoder_by_name("libx264"); break;
    case VideoCodec::Mpeg4: codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4); break;
    }
    if (!codec)
        return Fail("encoder not available in this FFmpeg build");
    m_ctx = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_ctx || !m_frame || !m_packet)
        return Fail("out of memory");

    m_ctx->width = s.width;
    m_ctx->height = s.height;
    m_ctx->time_base = AVRational{1, s.fps};
    m_ctx->framerate = AVRational{s.fps, 1};
    m_ctx->max_b_frames = 0;
    m_ctx->gop_size = s.gop;
    m_ctx->keyint_min = s.gop;
    // One thread: the same input gives the same bytes on every machine.
    m_ctx->thread_count = 1;
    m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    if (s.codec == VideoCodec::Jpeg) {
        m_ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        m_ctx->color_range = AVCOL_RANGE_JPEG;
    }
    if (h264 && s.range != EncoderSettings::Range::Unsignalled) {
        m_ctx->color_range = s.range == EncoderSettings::Range::Full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        m_ctx->color_primaries = AVCOL_PRI_SMPTE170M;
        m_ctx->color_trc = AVCOL_TRC_SMPTE170M;
        m_ctx->colorspace = AVCOL_SPC_SMPTE170M;
    }
    if (s.codec != VideoCodec::H264) {
        int q = s.quality ? s.quality : 3;
        m_ctx->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        m_ctx->global_quality = q * FF_QP2LAMBDA;
        m_ctx->qmin = 1;
        m_ctx->qmax = 31;
        // Key frames only where the interval (or a caller) puts them.
        av_opt_set_int(m_ctx->priv_data, "sc_threshold", 1000000000, 0);
    } else {
        std::string params = "repeat-headers=1:annexb=1:scenecut=0:bframes=0:keyint=" + std::to_string(s.gop) +
                             ":min-keyint=" + std::to_string(s.gop);
        if (s.profile == H264Profile::Main)
            params += ":cabac=1";
        if (av_opt_set(m_ctx->priv_data, "preset", "ultrafast", 0) < 0 ||
            av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0) < 0 ||
            av_opt_set(m_ctx->priv_data, "profile", s.profile == H264Profile::Main ? "main" : "baseline", 0) < 0 ||
            av_opt_set_double(m_ctx->priv_data, "crf", s.quality ? s.quality : 20, 0) < 0 ||
            av_opt_set_int(m_ctx->priv_data, "forced-idr", 1, 0) < 0 ||
            av_opt_set(m_ctx->priv_data, "x264-params", params.c_str(), 0) < 0)
            return Fail("libx264 refused an option");
    }
    int err = avcodec_open2(m_ctx, codec, nullptr);
    if (err < 0)
        return Fail("cannot open the encoder: " + AvErrorText(err));

    m_frame->width = s.width;
    m_frame->height = s.height;
    m_frame->format = m_ctx->pix_fmt;
    err = av_frame_get_buffer(m_frame, 0);
    if (err < 0)
        return Fail("cannot allocate a frame: " + AvErrorText(err));
    m_error.clear();
    return true;
}

bool VideoEncoder::Drain(std::vector<EncodedFrame>* out)
{
    for (;;) {
        int err = avcodec_receive_packet(m_ctx, m_packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return true;
        if (err < 0)
            return Fail("encoding failed: " + AvErrorText(err));
        EncodedFrame f;
        f.data.assign(m_packet->data, m_packet->data + m_packet->size);
        f.key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        f.pts = m_packet->pts;
        out->push_back(std::move(f));
        av_packet_unref(m_packet);
    }
}

bool VideoEncoder::Encode(const Picture& pic, std::vector<EncodedFrame>* out, bool forceKey)
{
    if (!m_ctx || m_flushed)
        return Fail("encoder not open");
    if (pic.width != m_settings.width || pic.height != m_settings.height ||
        pic.y.size() != static_cast<size_t>(pic.width) * pic.height ||
        pic.u.size() != static_cast<size_t>(pic.ChromaWidth()) * pic.ChromaHeight() || pic.v.size() != pic.u.size())
        return Fail("picture does not match the encoder's size");
    // The encoder may still hold a reference to the last frame's buffers.
    int err = av_frame_make_writable(m_frame);
    if (err < 0)
        return Fail("cannot write the frame: " + AvErrorText(err));
    av_image_copy_plane(m_frame->data[0], m_frame->linesize[0], pic.y.data(), pic.width, pic.width, pic.height);
    av_image_copy_plane(m_frame->data[1], m_frame->linesize[1], pic.u.data(), pic.ChromaWidth(), pic.ChromaWidth(),
                        pic.ChromaHeight());
    av_image_copy_plane(m_frame->data[2], m_frame->linesize[2], pic.v.data(), pic.ChromaWidth(), pic.ChromaWidth(),
                        pic.ChromaHeight());
    m_frame->pts = m_nextPts++;
    m_frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_frame->quality = m_ctx->global_quality;
    err = avcodec_send_frame(m_ctx, m_frame);
    if (err < 0)
        return Fail("encoder refused the frame: " + AvErrorText(err));
    return Drain(out);
}

bool VideoEncoder::Flush(std::vector<EncodedFrame>* out)
{
    if (!m_ctx || m_flushed)
        return Fail("encoder not open");
    m_flushed = true;
    int err = avcodec_send_frame(m_ctx, nullptr);
    if (err < 0)
        return Fail("cannot flush the encoder: " + AvErrorText(err));
    return Drain(out);
}

bool EncodeTestFrames(const EncoderSettings& settings, int firstFrame, int count, std::vector<EncodedFrame>* out,
                      std::string* error)
{
    out->clear();
    VideoEncoder enc;
    bool ok = count >= 0 && enc.Open(settings);
    for (int i = 0; ok && i < count; ++i) {
        Picture pic = MakeTestPicture(firstFrame + i, settings.width, settings.height);
        ok = enc.Encode(pic, out);
    }
    ok = ok && enc.Flush(out);
    std::string why = count < 0 ? "negative frame count" : enc.LastError();
    if (ok && out->size() != static_cast<size_t>(count)) {
        ok = false;
        why = "encoder gave " + std::to_string(out->size()) + " packets for " + std::to_string(count) + " pictures";
    }
    for (size_t i = 0; ok && i < out->size(); ++i)
        if ((*out)[i].pts != static_cast<int64_t>(i)) {
            ok = false;
            why = "packets out of display order";
        }
    if (!ok) {
        out->clear();
        if (error)
            *error = why;
    }
    return ok;
}

const char* CodecFileExtension(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::Jpeg: return "jpg";
    case VideoCodec::H264: return "h264";
    case VideoCodec::Mpeg4: return "m4v";
    }
    return "bin";
}

std::vector<int> AnnexBNalTypes(const uint8_t* data, size_t size)
{
    std::vector<int> types;
    for (size_t i = 0; data && i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            types.push_back(data[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

} // namespace mw
