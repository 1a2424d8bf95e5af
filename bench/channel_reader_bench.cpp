// Cost per frame of handing over MPEG-4 Part 2 frames of a channel-folder recording as JPEG
// (decode, then JPEG encode), against a plain FFmpeg decode of the same stream. One writer-made
// card of 640x480 frames, key frame every 15 frames, is shared by all benchmarks.

#include "channel/channel_folder_store.h"
#include "channel/channel_recording_reader.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 60;

struct Card {
    mw::TempDir dir{"chbench"};
    mw::ChannelCardRecord record;
    CChannelFolderStore store;
    bool ok = false;

    Card()
    {
        mw::ChannelCardSpec plan;
        mw::ChannelRecordingSpec r;
        r.video = mw::ChannelVideo::Mpeg4;
        r.width = 640;
        r.height = 480;
        r.fps = 15;
        r.gop = 15;
        r.files[0].frameCount = kFrames;
        plan.recordings.push_back(r);
        std::string error;
        if (!mw::WriteChannelCard(dir.Root(), plan, &record, &error))
        {
            std::fprintf(stderr, "cannot write the card: %s\n", error.c_str());
            return;
        }
        store.SetScanSource(dir.Root().string(), 4, 4, 4, 0, 0);
        ok = store.BuildLists(nullptr) == 1 && store.m_normalCount == 1;
    }
};

Card& TheCard()
{
    static Card card;
    return card;
}

void BM_Mpeg4ToJpegSequential(benchmark::State& state)
{
    Card& card = TheCard();
    CChannelRecordingReader reader;
    if (!card.ok || card.store.OpenNormalRecording(0, reader, nullptr) != 1)
    {
        state.SkipWithError("recording not loaded");
        return;
    }
    uint32_t i = 0;
    size_t bytes = 0;
    for (auto _ : state)
    {
        if (!reader.GetFrameImageNext(i))
        {
            state.SkipWithError("frame not handed over");
            break;
        }
        bytes += reader.m_pictureBuf.m_size;
        i = (i + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["jpeg_bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Mpeg4ToJpegSequential)->Unit(benchmark::kMillisecond);

// Random access: every frame decoded from its key frame (on average half a key interval of frames).
void BM_Mpeg4ToJpegFromKey(benchmark::State& state)
{
    Card& card = TheCard();
    CChannelRecordingReader reader;
    if (!card.ok || card.store.OpenNormalRecording(0, reader, nullptr) != 1)
    {
        state.SkipWithError("recording not loaded");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state)
    {
        if (!reader.GetFrameImageAt(i))
        {
            state.SkipWithError("frame not handed over");
            break;
        }
        i = (i + 7) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mpeg4ToJpegFromKey)->Unit(benchmark::kMillisecond);

// The same stored frames through FFmpeg's decoder alone, from memory.
void BM_PlainMpeg4Decode(benchmark::State& state)
{
    Card& card = TheCard();
    if (!card.ok)
    {
        state.SkipWithError("card not written");
        return;
    }
    const std::vector<mw::ChannelFrameRecord>& frames = card.record.normal[0].frames;
    std::vector<std::vector<uint8_t>> packets;
    for (const mw::ChannelFrameRecord& f : frames)
    {
        std::vector<uint8_t> p(f.stored);
        p.resize(f.stored.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packets.push_back(std::move(p));
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!ctx || !picture || !packet || avcodec_open2(ctx, codec, nullptr) < 0)
        state.SkipWithError("decoder not opened");
    size_t i = 0;
    for (auto _ : state)
    {
        if (i == 0)
            avcodec_flush_buffers(ctx);
        packet->data = packets[i].data();
        packet->size = static_cast<int>(frames[i].stored.size());
        if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, picture) < 0)
        {
            state.SkipWithError("frame not decoded");
            break;
        }
        av_frame_unref(picture);
        i = (i + 1) % packets.size();
    }
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMpeg4Decode)->Unit(benchmark::kMillisecond);

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The figure to watch: every frame of the recording handed over as JPEG in sequential play,
// against a plain FFmpeg decode of the same stored frames from memory, in the same iteration.
// ratio_wall and ratio_cpu are the hand-over's time / the plain decode's time (the goal is at
// most 2).
void BM_ChannelPictureVsPlainDecode(benchmark::State& state)
{
    Card& card = TheCard();
    CChannelRecordingReader reader;
    if (!card.ok || card.store.OpenNormalRecording(0, reader, nullptr) != 1)
    {
        state.SkipWithError("recording not loaded");
        return;
    }
    const std::vector<mw::ChannelFrameRecord>& frames = card.record.normal[0].frames;
    std::vector<std::vector<uint8_t>> packets;
    for (const mw::ChannelFrameRecord& f : frames)
    {
        std::vector<uint8_t> p(f.stored);
        p.resize(f.stored.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packets.push_back(std::move(p));
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!ctx || !picture || !packet || avcodec_open2(ctx, codec, nullptr) < 0)
        state.SkipWithError("decoder not opened");
    double handWall = 0, handCpu = 0, plainWall = 0, plainCpu = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        bool ok = true;
        for (uint32_t i = 0; i < kFrames && ok; ++i)
            ok = reader.GetFrameImageNext(i) && reader.m_pictureBuf.m_size > 0;
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = CpuSeconds();
        avcodec_flush_buffers(ctx);
        for (size_t i = 0; i < packets.size() && ok; ++i)
        {
            packet->data = packets[i].data();
            packet->size = static_cast<int>(frames[i].stored.size());
            ok = avcodec_send_packet(ctx, packet) >= 0 && avcodec_receive_frame(ctx, picture) >= 0;
            av_frame_unref(picture);
        }
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = CpuSeconds();
        if (!ok)
        {
            state.SkipWithError("frame not handed over or decoded");
            break;
        }
        handWall += std::chrono::duration<double>(t1 - t0).count();
        plainWall += std::chrono::duration<double>(t2 - t1).count();
        handCpu += c1 - c0;
        plainCpu += c2 - c1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&ctx);
    state.counters["ratio_wall"] = handWall / plainWall;
    state.counters["ratio_cpu"] = handCpu / plainCpu;
}
BENCHMARK(BM_ChannelPictureVsPlainDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
