// Picture decoding through the recording player against a plain libavcodec loop.
//
// A writer-made card holds one H.264 recording (640 x 480 or 1280 x 720, 30 frames a second, a key
// picture every 30). PlayerVsPlain plays it through the player (the fetches of sequential play:
// index, read, decode, BGR24 at the coded size) and decodes the same stored access units with a
// plain single-threaded libavcodec loop on the same thread, once decoding only and once with the
// same BGR24 conversion. Counters: frames per second of each and the ratios player / plain (the
// figure to watch; the player should keep at least 0.8 of the plain decode-and-convert loop).
// TwoCamerasVsPlain plays a two-camera recording forward against a plain one-thread loop that
// decodes and converts both streams, CPU and wall ratios side by side. BackVsForwardStep steps
// backwards one frame at a time (seeks, as the step-back command and reverse play fetch) and
// forwards over the same recording, key picture every second at 5, 15 and 30 frames a second.

#include "tests/players/player_test_media.h"
#include "bench/process_figures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include <cstdio>
#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace bench;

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

// A writer-made card with one recording at `fps` frames a second, a key picture every second,
// `cameras` cameras of resolution code `code`; its stored access units per camera.
struct RateMedia {
    std::unique_ptr<playertest::OpenedCard> card;
    std::vector<std::vector<uint8_t>> packets[2];
    int width = 0;
    int height = 0;
    bool ok = false;
};

RateMedia& RateMediaFor(int code, int fps, int cameras)
{
    static std::map<std::tuple<int, int, int>, RateMedia> all;
    RateMedia& m = all[{code, fps, cameras}];
    if (m.card)
        return m;
    av_log_set_level(AV_LOG_ERROR);
    m.card = std::make_unique<playertest::OpenedCard>();
    int32_t w = 0;
    int32_t h = 0;
    GetCodedPictureSize(static_cast<uint32_t>(code), w, h);
    m.width = w;
    m.height = h;
    mw::RecordingSpec r = playertest::Recording(static_cast<uint8_t>(cameras), 2, static_cast<uint32_t>(6 * fps));
    r.resolution = static_cast<uint8_t>(code);
    r.frameRate = static_cast<uint16_t>(fps);
    mw::CardDescription d = playertest::CardWith(true, true, {r}, {}, w, h);
    mw::EncodedPictureSource::Settings s;
    s.width = w;
    s.height = h;
    s.fps = fps;
    s.gop = fps;
    s.distinctGops = 2;
    d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
    d.cardBytes = 512ull << 20;
    if (!m.card->Write(d) || !m.card->Open())
        return m;
    for (int c = 0; c < cameras; ++c) {
        for (const mw::CardFrame* f : playertest::FramesOf(m.card->manifest.normal, 0, c)) {
            std::vector<uint8_t> bytes((f->pictureBytes + 511) / 512 * 512);
            for (uint32_t k = 0; k * 512 < bytes.size(); ++k)
                if (!m.card->Read(f->frameHeaderSector + 1 + k, bytes.data() + k * 512))
                    return m;
            bytes.resize(f->pictureBytes);
            m.packets[c].push_back(std::move(bytes));
        }
    }
    m.ok = !m.packets[0].empty() && (cameras == 1 || !m.packets[1].empty());
    return m;
}

// Both cameras' streams decoded and converted to BGR24 in turn on one thread, as a plain
// libavcodec loop would play a two-camera recording. Returns the pictures made.
int PlainTwoCameras(const RateMedia& m)
{
    struct Cam {
        AVCodecContext* ctx = nullptr;
        SwsContext* sws = nullptr;
    } cams[2];
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> out(size_t(m.width) * m.height * 3);
    int pictures = 0;
    for (Cam& c : cams) {
        c.ctx = avcodec_alloc_context3(codec);
        c.ctx->thread_count = 1;
        avcodec_open2(c.ctx, codec, nullptr);
        c.sws = sws_alloc_context();
        av_opt_set_int(c.sws, "srcw", m.width, 0);
        av_opt_set_int(c.sws, "srch", m.height, 0);
        av_opt_set_int(c.sws, "src_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(c.sws, "src_range", 1, 0);
        av_opt_set_int(c.sws, "dstw", m.width, 0);
        av_opt_set_int(c.sws, "dsth", m.height, 0);
        av_opt_set_int(c.sws, "dst_format", AV_PIX_FMT_BGR24, 0);
        av_opt_set_int(c.sws, "sws_flags", SWS_BILINEAR, 0);
        if (sws_init_context(c.sws, nullptr, nullptr) < 0)
            std::abort();
    }
    const size_t n = std::min(m.packets[0].size(), m.packets[1].size());
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const auto& p = m.packets[c][i];
            av_new_packet(pkt, static_cast<int>(p.size()));
            std::memcpy(pkt->data, p.data(), p.size());
            avcodec_send_packet(cams[c].ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(cams[c].ctx, frame) == 0) {
                uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
                int stride[4] = {m.width * 3, 0, 0, 0};
                sws_scale(cams[c].sws, frame->data, frame->linesize, 0, m.height, dst, stride);
                ++pictures;
                av_frame_unref(frame);
            }
        }
    }
    for (Cam& c : cams) {
        sws_freeContext(c.sws);
        avcodec_free_context(&c.ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return pictures;
}

bool AttachIndexed(RateMedia& m, CRecordingPlayer& player, benchmark::State& state)
{
    if (!m.ok) {
        state.SkipWithError("no test card");
        return false;
    }
    if (AttachNormalRecording(m.card->store, 0, player, nullptr) != 1) {
        state.SkipWithError("the recording does not open");
        return false;
    }
    for (uint32_t i = 0; i < player.m_frameCount; ++i) {
        uint32_t at = i;
        player.FetchNextFrame(at, 0);
    }
    playertest::WaitForLoaders(player);
    return true;
}

// Two cameras of a 30 frames-a-second recording played forward through the player (both cameras
// at their coded size, BGR24) against the plain one-thread loop over the same access units, in
// the same iteration. ratio_cpu is plain CPU time / player CPU time (the whole process), ratio_wall
// the same for the wall clock.
void TwoCamerasVsPlain(benchmark::State& state)
{
    RateMedia& m = RateMediaFor(static_cast<int>(state.range(0)), 30, 2);
    CRecordingPlayer player;
    if (!AttachIndexed(m, player, state))
        return;
    const uint32_t n = player.m_frameCount;
    double playerWall = 0, playerCpu = 0, plainWall = 0, plainCpu = 0;
    ResetPeakRss();
    for (auto _ : state) {
        auto t0 = Clock::now();
        double c0 = CpuSeconds();
        uint32_t at = 0;
        int shown = player.SeekFrame(at, 0) == 1 ? 1 : 0;
        for (uint32_t i = 1; i < n; ++i) {
            at = i;
            shown += player.FetchNextFrame(at, 0) == 1 && player.m_cam2Decoder.outputSize != 0 ? 1 : 0;
        }
        auto t1 = Clock::now();
        double c1 = CpuSeconds();
        const int plain = PlainTwoCameras(m);
        auto t2 = Clock::now();
        double c2 = CpuSeconds();
        if (shown != int(n) || plain != int(2 * n)) {
            state.SkipWithError("a picture was missing");
            return;
        }
        playerWall += std::chrono::duration<double>(t1 - t0).count();
        plainWall += std::chrono::duration<double>(t2 - t1).count();
        playerCpu += c1 - c0;
        plainCpu += c2 - c1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ratio_cpu"] = plainCpu / playerCpu;
    state.counters["ratio_wall"] = plainWall / playerWall;
    state.counters["player_fps"] = double(n) * state.iterations() / playerWall;
    state.counters["peak_rss_mb"] = PeakRssMb();
    player.Close();
}

// Single-frame steps backward (each a seek, as the step-back command and reverse play fetch a
// frame) against steps forward (sequential fetches) over the same one-camera recording with a
// key picture every second, in the same iteration. ratio_wall and ratio_cpu are the time of a
// back step / the time of a forward step (the goal is at most 2).
void BackVsForwardStep(benchmark::State& state)
{
    const int fps = static_cast<int>(state.range(0));
    const int cameras = static_cast<int>(state.range(1));
    RateMedia& m = RateMediaFor(static_cast<int>(state.range(2)), fps, cameras);
    CRecordingPlayer player;
    if (!AttachIndexed(m, player, state))
        return;
    const uint32_t n = player.m_frameCount;
    double backWall = 0, backCpu = 0, fwdWall = 0, fwdCpu = 0;
    ResetPeakRss();
    const double rssAtStart = StatusMb("VmRSS");
    for (auto _ : state) {
        auto t0 = Clock::now();
        double c0 = CpuSeconds();
        uint32_t at = 0;
        bool ok = player.SeekFrame(at, 0) == 1;
        for (uint32_t i = 1; i < n && ok; ++i) {
            at = i;
            ok = player.FetchNextFrame(at, 0) == 1;
        }
        auto t1 = Clock::now();
        double c1 = CpuSeconds();
        for (uint32_t i = n; i-- > 0 && ok;) {
            at = i;
            ok = player.SeekFrame(at, 0) == 1;
        }
        auto t2 = Clock::now();
        double c2 = CpuSeconds();
        if (!ok) {
            state.SkipWithError("a step found no picture");
            return;
        }
        fwdWall += std::chrono::duration<double>(t1 - t0).count();
        backWall += std::chrono::duration<double>(t2 - t1).count();
        fwdCpu += c1 - c0;
        backCpu += c2 - c1;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio_wall"] = backWall / fwdWall;
    state.counters["ratio_cpu"] = backCpu / fwdCpu;
    state.counters["back_steps_per_s"] = double(n) * state.iterations() / backWall;
    // Run alone for the figure of this recording: the process's resident set when playing
    // started (the card written and indexed) and its peak while playing forward and backward.
    state.counters["rss_at_start_mb"] = rssAtStart;
    state.counters["peak_rss_mb"] = PeakRssMb();
    player.StopLoaders();
    player.Close();
}

} // namespace

// Resolution codes: 0 (640 x 480) and 7 (1280 x 720).
BENCHMARK(PlayerVsPlain)->Arg(0)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(TwoCamerasVsPlain)->Arg(0)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Frame rate, cameras, resolution code: 5, 15 and 30 with one camera of 640 x 480; 30 with two
// cameras of 640 x 480 and of 1280 x 720 (reverse play of a two-camera recording).
BENCHMARK(BackVsForwardStep)
    ->Args({5, 1, 0})
    ->Args({15, 1, 0})
    ->Args({30, 1, 0})
    ->Args({30, 2, 0})
    ->Args({30, 2, 7})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK_MAIN();
