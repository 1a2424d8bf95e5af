#include "players/picture_decoder.h"

#include "players/filter_library.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// What the night-view graph does to a picture's luma.
constexpr const char* kNightFilter = "lutyuv=y=gammaval(0.50)";

// Pictures larger than this are refused by the decoder itself (a hostile parameter set could
// otherwise make it allocate gigabytes); recorders stay far below it.
constexpr int64_t kMaxDecodedPixels = 4096 * 4096;

bool IsPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

// A decoded 8-bit 4:2:0 picture of 1..kMaxBgrDimension in each direction whose planes cover the
// size it reports.
bool IsUsable420(const AVFrame* f)
{
    if (!f || !f->data[0] || !f->data[1] || !f->data[2] || !IsPlanar420(f->format))
        return false;
    if (f->width < 1 || f->height < 1 || f->width > kMaxBgrDimension || f->height > kMaxBgrDimension)
        return false;
    const int chromaWidth = (f->width + 1) / 2;
    return f->linesize[0] >= f->width && f->linesize[1] >= chromaWidth && f->linesize[2] >= chromaWidth;
}

// A picture the decoder had to patch up (a cut or damaged access unit, a missing reference).
bool IsDamaged(const AVFrame* f)
{
    return f && (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT));
}

void FreeFilterGraph(ST_DECODER_SLOT& slot)
{
    if (slot.filterGraph != nullptr)
        FilterLibrary()->graphFree(&slot.filterGraph); // frees both filter instances with it
    slot.bufferSource = nullptr;
    slot.bufferSink = nullptr;
    slot.filterWidth = 0;
    slot.filterHeight = 0;
}

void FreeScaler(ST_DECODER_SLOT& slot)
{
    sws_freeContext(slot.scaler);
    slot.scaler = nullptr;
    slot.scalerSrcWidth = slot.scalerSrcHeight = slot.scalerDstWidth = slot.scalerDstHeight = 0;
    slot.scalerFullRange = -1;
}

// Whether a decoded picture's samples are read as full range: always, unless its stream signals
// limited range (the sequence's video signal type). A stream that signals nothing stays full range.
int FullRangeOf(const AVFrame* f)
{
    return f != nullptr && f->color_range == AVCOL_RANGE_MPEG && f->format != AV_PIX_FMT_YUVJ420P ? 0 : 1;
}

// A bilinear scaler from YUV 4:2:0 of the given range (1 full, 0 limited) to BGR24. The range is
// set before the scaler is initialised, which is what the "J" pixel formats stand for without
// their deprecation warning.
SwsContext* MakeScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int fullRange)
{
    SwsContext* c = sws_alloc_context();
    if (!c)
        return nullptr;
    if (av_opt_set_int(c, "srcw", srcWidth, 0) < 0 || av_opt_set_int(c, "srch", srcHeight, 0) < 0 ||
        av_opt_set_int(c, "src_format", AV_PIX_FMT_YUV420P, 0) < 0 || av_opt_set_int(c, "src_range", fullRange, 0) < 0 ||
        av_opt_set_int(c, "dstw", dstWidth, 0) < 0 || av_opt_set_int(c, "dsth", dstHeight, 0) < 0 ||
        av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGR24, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

} // namespace

ST_DECODER_SLOT::~ST_DECODER_SLOT() { CloseDecoder(*this); }

void CloseDecoder(ST_DECODER_SLOT& slot)
{
    FreeFilterGraph(slot);
    FreeScaler(slot);
    avcodec_free_context(&slot.context);
    av_frame_free(&slot.picture);
    av_frame_free(&slot.nightPicture);
    av_frame_free(&slot.bgrPicture);
    av_packet_free(&slot.packet);
    slot.codec = nullptr;
    slot.opened = 0;
    slot.codedWidth = 0;
    slot.codedHeight = 0;
    slot.bgrSize = 0;
    std::vector<uint8_t>().swap(slot.bgrBuffer);
    std::vector<uint8_t>().swap(slot.packetBuffer);
    std::vector<uint8_t>().swap(slot.output);
    slot.outputSize = 0;
}

bool OpenDecoder(ST_DECODER_SLOT& slot, int width, int height)
{
    CloseDecoder(slot);
    if (width < 1 || height < 1 || width > kMaxBgrDimension || height > kMaxBgrDimension)
        return false;
    slot.packet = av_packet_alloc();
    slot.codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!slot.packet || !slot.codec) {
        CloseDecoder(slot);
        return false;
    }
    slot.context = avcodec_alloc_context3(slot.codec);
    slot.picture = av_frame_alloc();
    slot.nightPicture = av_frame_alloc();
    slot.bgrPicture = av_frame_alloc();
    if (!slot.context || !slot.picture || !slot.nightPicture || !slot.bgrPicture) {
        CloseDecoder(slot);
        return false;
    }
    slot.context->width = width;
    slot.context->height = height;
    // One thread: no frame threading, so no frame delay, and playback decodes the cameras in
    // parallel already.
    slot.context->thread_count = 1;
    slot.context->max_pixels = kMaxDecodedPixels;
    if (avcodec_open2(slot.context, slot.codec, nullptr) < 0) {
        CloseDecoder(slot);
        return false;
    }
    slot.codedWidth = width;
    slot.codedHeight = height;
    slot.opened = 1;
    return true;
}

bool BuildNightFilterGraph(ST_DECODER_SLOT& slot, int width, int height)
{
    FreeFilterGraph(slot);
    if (width < 1 || height < 1 || width > kMaxBgrDimension || height > kMaxBgrDimension)
        return false;
    const CFilterLibrary* filters = FilterLibrary();
    if (filters == nullptr)
        return false;
    const AVFilter* source = filters->getByName("buffer");
    const AVFilter* sink = filters->getByName("buffersink");
    if (!source || !sink)
        return false;
    slot.filterGraph = filters->graphAlloc();
    if (!slot.filterGraph)
        return false;
    // Must be set before the first filter is created; one picture at a time needs no slice threads.
    slot.filterGraph->nb_threads = 1;

    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", width,
                  height, static_cast<int>(AV_PIX_FMT_YUV420P), 1001, 60000, 1, 1);
    static const AVPixelFormat kSinkFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    if (filters->createFilter(&slot.bufferSource, source, "in", args, nullptr, slot.filterGraph) < 0 ||
        filters->createFilter(&slot.bufferSink, sink, "out", nullptr, nullptr, slot.filterGraph) < 0 ||
        av_opt_set_int_list(slot.bufferSink, "pix_fmts", kSinkFormats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0) {
        FreeFilterGraph(slot);
        return false;
    }

    // The description's open input is fed by "in" and its open output drains into "out".
    AVFilterInOut* outputs = filters->inOutAlloc();
    AVFilterInOut* inputs = filters->inOutAlloc();
    int err = -1;
    if (outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = slot.bufferSource;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = slot.bufferSink;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        if (outputs->name && inputs->name)
            err = filters->parse(slot.filterGraph, kNightFilter, &inputs, &outputs, nullptr);
    }
    filters->inOutFree(&inputs);
    filters->inOutFree(&outputs);
    if (err < 0 || filters->config(slot.filterGraph, nullptr) < 0) {
        FreeFilterGraph(slot);
        return false;
    }
    slot.filterWidth = width;
    slot.filterHeight = height;
    return true;
}

uint8_t* ReservePacketBuffer(ST_DECODER_SLOT& slot, size_t bytes)
{
    if (bytes > kMaxPacketBytes)
        return nullptr;
    const size_t need = bytes + AV_INPUT_BUFFER_PADDING_SIZE;
    if (slot.packetBuffer.size() < need)
        slot.packetBuffer.resize(need);
    return slot.packetBuffer.data();
}

bool HasCleanPicture(const ST_DECODER_SLOT& slot)
{
    return slot.picture != nullptr && slot.picture->data[0] != nullptr && !IsDamaged(slot.picture);
}

void FlushDecoder(ST_DECODER_SLOT& slot)
{
    if (slot.context)
        avcodec_flush_buffers(slot.context);
}

bool DecodePacket(ST_DECODER_SLOT& slot, const uint8_t* data, size_t size)
{
    if (!slot.context || !slot.picture || !slot.nightPicture || !slot.packet)
        return false;
    av_frame_unref(slot.picture);
    av_frame_unref(slot.nightPicture);
    // An empty packet would tell the decoder that the stream ended.
    if (!data || size == 0 || size > kMaxPacketBytes) {
        FlushDecoder(slot);
        return false;
    }

    // The bytes go to the decoder from the slot's buffer with zeroed padding behind them.
    size_t offset = 0;
    const auto at = reinterpret_cast<uintptr_t>(data);
    const auto begin = reinterpret_cast<uintptr_t>(slot.packetBuffer.data());
    if (!slot.packetBuffer.empty() && at >= begin && at < begin + slot.packetBuffer.size()) {
        offset = at - begin;
        if (size > slot.packetBuffer.size() - offset) { // the caller claims bytes the buffer does not hold
            FlushDecoder(slot);
            return false;
        }
        if (slot.packetBuffer.size() - offset - size < AV_INPUT_BUFFER_PADDING_SIZE)
            slot.packetBuffer.resize(offset + size + AV_INPUT_BUFFER_PADDING_SIZE);
    } else {
        if (slot.packetBuffer.size() < size + AV_INPUT_BUFFER_PADDING_SIZE)
            slot.packetBuffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(slot.packetBuffer.data(), data, size);
    }
    std::memset(slot.packetBuffer.data() + offset + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    slot.packet->data = slot.packetBuffer.data() + offset;
    slot.packet->size = static_cast<int>(size);
    int err = avcodec_send_packet(slot.context, slot.packet);
    if (err == AVERROR(EAGAIN)) {
        // A picture from before is still waiting to be taken: it is stale now.
        while (avcodec_receive_frame(slot.context, slot.picture) >= 0)
            av_frame_unref(slot.picture);
        err = avcodec_send_packet(slot.context, slot.packet);
    }
    // The decoder has copied what it keeps; the packet only described our buffer.
    slot.packet->data = nullptr;
    slot.packet->size = 0;

    bool got = false;
    if (err >= 0 && avcodec_receive_frame(slot.context, slot.picture) >= 0) {
        got = true;
        // An access unit that held more than one picture: the last one is the frame's.
        while (avcodec_receive_frame(slot.context, slot.nightPicture) >= 0) {
            av_frame_unref(slot.picture);
            av_frame_move_ref(slot.picture, slot.nightPicture);
        }
    }
    if (!got) {
        av_frame_unref(slot.picture);
        FlushDecoder(slot);
        return false;
    }
    return true;
}

bool ApplyNightFilter(ST_DECODER_SLOT& slot)
{
    if (!slot.nightPicture)
        return false;
    av_frame_unref(slot.nightPicture);
    AVFrame* pic = slot.picture;
    if (!IsUsable420(pic))
        return false;
    if (!slot.filterGraph || slot.filterWidth != pic->width || slot.filterHeight != pic->height) {
        if (!BuildNightFilterGraph(slot, pic->width, pic->height))
            return false;
    }
    if (pic->pts == AV_NOPTS_VALUE && slot.packet && slot.packet->dts != AV_NOPTS_VALUE)
        pic->pts = slot.packet->pts;

    // The graph takes the samples as they are, full-range or not; the filter works on a reference
    // and writes a new picture, so the decoder's reference picture is never changed.
    const int format = pic->format;
    pic->format = AV_PIX_FMT_YUV420P;
    int err = FilterLibrary()->addFrame(slot.bufferSource, pic, AV_BUFFERSRC_FLAG_KEEP_REF);
    pic->format = format;
    if (err >= 0)
        err = FilterLibrary()->getFrame(slot.bufferSink, slot.nightPicture);
    if (err < 0) {
        // Whatever is left inside the graph must not come out with the next picture.
        av_frame_unref(slot.nightPicture);
        FreeFilterGraph(slot);
        return false;
    }
    return true;
}

bool ScaleToBgr(ST_DECODER_SLOT& slot, int width, int height)
{
    slot.outputSize = 0;
    const AVFrame* src = slot.nightPicture && slot.nightPicture->data[0] ? slot.nightPicture : slot.picture;
    if (width < 1 || height < 1 || width > kMaxBgrDimension || height > kMaxBgrDimension || !slot.bgrPicture)
        return false;
    // The whole decoded picture is scaled to the size asked for, whatever size the recording's
    // resolution code claims: the code may be missing, unknown or wrong. Its planes must cover the
    // size it reports before the scaler reads them, and a picture the decoder had to conceal is
    // not shown.
    if (!IsUsable420(src) || IsDamaged(slot.picture) || IsDamaged(src))
        return false;
    const int srcWidth = src->width;
    const int srcHeight = src->height;

    // The range the stream signals, of the decoder's picture (the night-view graph's output is
    // declared limited whatever the stream is).
    const int fullRange = FullRangeOf(slot.picture);
    if (!slot.scaler || slot.scalerSrcWidth != srcWidth || slot.scalerSrcHeight != srcHeight ||
        slot.scalerDstWidth != width || slot.scalerDstHeight != height || slot.scalerFullRange != fullRange) {
        FreeScaler(slot);
        slot.scaler = MakeScaler(srcWidth, srcHeight, width, height, fullRange);
        if (!slot.scaler)
            return false;
        slot.scalerSrcWidth = srcWidth;
        slot.scalerSrcHeight = srcHeight;
        slot.scalerDstWidth = width;
        slot.scalerDstHeight = height;
        slot.scalerFullRange = fullRange;
    }

    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    slot.bgrSize = static_cast<uint32_t>(bytes);
    if (slot.output.size() != bytes)
        std::vector<uint8_t>(bytes).swap(slot.output);
    AVFrame* dst = slot.bgrPicture;
    dst->data[0] = slot.output.data();
    dst->linesize[0] = width * 3;
    dst->width = width;
    dst->height = height;
    dst->format = AV_PIX_FMT_BGR24;
    const int rows = sws_scale(slot.scaler, src->data, src->linesize, 0, srcHeight, dst->data, dst->linesize);
    if (rows != height)
        return false;
    slot.outputSize = static_cast<uint32_t>(bytes);
    return true;
}

bool FinishPicture(ST_DECODER_SLOT& slot, bool nightView, int width, int height)
{
    bool ok = !IsDamaged(slot.picture);
    if (ok && nightView)
        ok = ApplyNightFilter(slot);
    else if (slot.nightPicture)
        av_frame_unref(slot.nightPicture);
    if (ok)
        ok = ScaleToBgr(slot, width, height);
    else
        slot.outputSize = 0;
    if (slot.nightPicture)
        av_frame_unref(slot.nightPicture);
    return ok;
}

bool TakeBgrOutput(ST_DECODER_SLOT& slot, std::vector<uint8_t>& bgr, int width, int height)
{
    slot.outputSize = 0;
    if (width < 1 || height < 1 || width > kMaxBgrDimension || height > kMaxBgrDimension ||
        bgr.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return false;
    if (slot.scalerDstWidth != width || slot.scalerDstHeight != height) {
        FreeScaler(slot);
        slot.scalerDstWidth = width;
        slot.scalerDstHeight = height;
    }
    slot.output.swap(bgr);
    slot.bgrSize = static_cast<uint32_t>(slot.output.size());
    slot.outputSize = slot.bgrSize;
    return true;
}
