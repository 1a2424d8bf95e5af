// Picture decoding through the recording player against a plain libavcodec loop.
//
// A writer-made card holds one H.264 recording (640 x 480 or 1280 x 720, 30 frames a second, a key
// picture every 30). PlayerVsPlain plays it through the player (the fetches of sequential play:
// index, read, decode, BGR24 at the coded size) and decodes the same stored access units with a
// plain single-threaded libavcodec loop on the same thread, once decoding only and once with the
// same BGR24 conversion. Counters: frames per second of each and the ratios player / plain (the
// figure to watch; the player should keep at least 0.8 of the plain decode-and-convert loop).
// ReverseStep steps backwards one frame at a time (each a seek that decodes from the key frame):
// the time per step (the time of one iteration).

#include "tests/players/player_test_media.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;

struct Media {
    std::unique_ptr<playertest::OpenedCard> card;
    std::vector<std::vector<uint8_t>> packets; // the stored access units in frame order
    int width = 0;
    int height = 0;
    bool ok = false;
};

Media& MediaFor(int code)
{
    static std::map<int, Media> all;
    Media& m = all[code];
    if (m.card)
        return m;
    av_log_set_level(AV_LOG_ERROR);
    m.card = std::make_unique<playertest::OpenedCard>();
    int32_t w = 0;
    int32_t h = 0;
    GetCodedPictureSize(static_cast<uint32_t>(code), w, h);
    m.width = w;
    m.height = h;
    mw::RecordingSpec r = playertest::Recording(1, 2, 90);
    r.resolution = static_cast<uint8_t>(code);
    r.frameRate = 30;
    mw::CardDescription d = playertest::CardWith(true, true, {r}, {}, w, h);
    auto source = std::make_shared<mw::EncodedPictureSource>([&] {
        mw::EncodedPictureSource::Settings s;
        s.width = w;
        s.height = h;
        s.fps = 30;
        s.gop = 30;
        s.distinctGops = 2;
        return s;
    }());
    d.pictures = source;
    d.cardBytes = 256ull << 20;
    if (!m.card->Write(d) || !m.card->Open())
        return m;
    for (const mw::CardFrame* f : playertest::FramesOf(m.card->manifest.normal, 0, 0)) {
        std::vector<uint8_t> bytes((f->pictureBytes + 511) / 512 * 512);
        for (uint32_t s = 0; s * 512 < bytes.size(); ++s)
            if (!m.card->Read(f->frameHeaderSector + 1 + s, bytes.data() + s * 512))
                return m;
        bytes.resize(f->pictureBytes);
        m.packets.push_back(std::move(bytes));
    }
    m.ok = !m.packets.empty();
    return m;
}

// The plain loop: one decoder, one thread, every access unit in turn; with `bgr` each picture is
// converted to BGR24 at its own size as the player does.
int PlainDecode(const Media& m, bool bgr)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> out(size_t(m.width) * m.height * 3);
    int pictures = 0;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        for (const auto& p : m.packets) {
            av_new_packet(pkt, static_cast<int>(p.size()));
            std::memcpy(pkt->data, p.data(), p.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                if (bgr) {
                    if (sws == nullptr) {
                        sws = sws_alloc_context();
                        av_opt_set_int(sws, "srcw", m.width, 0);
                        av_opt_set_int(sws, "srch", m.height, 0);
                        av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0);
                        av_opt_set_int(sws, "src_range", 1, 0);
                        av_opt_set_int(sws, "dstw", m.width, 0);
                        av_opt_set_int(sws, "dsth", m.height, 0);
                        av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGR24, 0);
                        av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
                        if (sws_init_context(sws, nullptr, nullptr) < 0) {
                            sws_freeContext(sws);
                            sws = nullptr;
                            bgr = false;
                        }
                    }
                    if (sws != nullptr) {
                        uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
                        int stride[4] = {m.width * 3, 0, 0, 0};
                        sws_scale(sws, frame->data, frame->linesize, 0, m.height, dst, stride);
                    }
                }
                ++pictures;
                av_frame_unref(frame);
            }
        }
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return pictures;
}

void PlayerVsPlain(benchmark::State& state)
{
    Media& m = MediaFor(static_cast<int>(state.range(0)));
    if (!m.ok) {
        state.SkipWithError("no test card");
        return;
    }
    CRecordingPlayer player;
    if (AttachNormalRecording(m.card->store, 0, player, nullptr) != 1) {
        state.SkipWithError("the recording does not open");
        return;
    }
    const uint32_t n = player.m_frameCount;
    // One pass indexes the recording (loaders included); the measured passes play it as playback
    // does once the index is there.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = i;
        player.FetchNextFrame(at, 0);
    }
    playertest::WaitForLoaders(player);

    double playerSeconds = 0;
    double plainSeconds = 0;
    double plainBgrSeconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint32_t at = 0;
        int shown = player.SeekFrame(at, 0) == 1 ? 1 : 0;
        for (uint32_t i = 1; i < n; ++i) {
            at = i;
            shown += player.FetchNextFrame(at, 0) == 1 ? 1 : 0;
        }
        auto t1 = Clock::now();
        const int plain = PlainDecode(m, false);
        auto t2 = Clock::now();
        const int plainBgr = PlainDecode(m, true);
        auto t3 = Clock::now();
        if (shown != int(n) || plain != int(n) || plainBgr != int(n)) {
            state.SkipWithError("a picture was missing");
            return;
        }
        const double p = std::chrono::duration<double>(t1 - t0).count();
        playerSeconds += p;
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        plainBgrSeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(p);
        frames += n;
    }
    state.counters["player_fps"] = frames / playerSeconds;
    state.counters["plain_decode_fps"] = frames / plainSeconds;
    state.counters["plain_decode_bgr_fps"] = frames / plainBgrSeconds;
    state.counters["ratio_to_decode"] = plainSeconds / playerSeconds;
    state.counters["ratio_to_decode_bgr"] = plainBgrSeconds / playerSeconds;
    player.Close();
}

void ReverseStep(benchmark::State& state)
{
    Media& m = MediaFor(static_cast<int>(state.range(0)));
    if (!m.ok) {
        state.SkipWithError("no test card");
        return;
    }
    CRecordingPlayer player;
    if (AttachNormalRecording(m.card->store, 0, player, nullptr) != 1) {
        state.SkipWithError("the recording does not open");
        return;
    }
    const uint32_t n = player.m_frameCount;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = i;
        player.FetchNextFrame(at, 0);
    }
    playertest::WaitForLoaders(player);
    uint32_t i = n;
    int64_t steps = 0;
    for (auto _ : state) {
        i = i == 0 ? n - 1 : i - 1;
        uint32_t at = i;
        if (player.SeekFrame(at, 0) != 1) {
            state.SkipWithError("a step found no picture");
            return;
        }
        ++steps;
    }
    // The time per iteration is the time of one step back.
    state.counters["steps"] = static_cast<double>(steps);
    player.StopLoaders();
    player.Close();
}

} // namespace

// Resolution codes: 0 (640 x 480) and 7 (1280 x 720).
BENCHMARK(PlayerVsPlain)->Arg(0)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReverseStep)->Arg(0)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
