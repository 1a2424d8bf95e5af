// Cost per frame of handing over MPEG-4 Part 2 frames of a channel-folder recording as JPEG
// (decode, then JPEG encode), against a plain FFmpeg decode of the same stream. One writer-made
// card of 640x480 frames, key frame every 15 frames, is shared by all benchmarks.

#include "channel/channel_folder_store.h"
#include "channel/channel_recording_reader.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"
#include "bench/process_figures.h"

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

using namespace bench;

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

// The card's stored frames through FFmpeg's decoder alone, from memory: the plain anchor.
class PlainDecoder {
public:
    explicit PlainDecoder(const std::vector<mw::ChannelFrameRecord>& frames)
    {
        for (const mw::ChannelFrameRecord& f : frames)
        {
            std::vector<uint8_t> p(f.stored);
            p.resize(f.stored.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            m_packets.push_back(std::move(p));
            m_sizes.push_back(static_cast<int>(f.stored.size()));
        }
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        m_ctx = avcodec_alloc_context3(codec);
        m_picture = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_ok = m_ctx && m_picture && m_packet && avcodec_open2(m_ctx, codec, nullptr) >= 0;
    }
    ~PlainDecoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_picture);
        avcodec_free_context(&m_ctx);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    bool Ok() const { return m_ok; }
    size_t Count() const { return m_packets.size(); }
    void Flush() { avcodec_flush_buffers(m_ctx); }
    // Decodes stored frame i; false when it gives no picture.
    bool Decode(size_t i)
    {
        m_packet->data = m_packets[i].data();
        m_packet->size = m_sizes[i];
        const bool ok = avcodec_send_packet(m_ctx, m_packet) >= 0 && avcodec_receive_frame(m_ctx, m_picture) >= 0;
        m_packet->data = nullptr;
        m_packet->size = 0;
        av_frame_unref(m_picture);
        return ok;
    }

private:
    std::vector<std::vector<uint8_t>> m_packets;
    std::vector<int> m_sizes;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_ok = false;
};

void BM_PlainMpeg4Decode(benchmark::State& state)
{
    Card& card = TheCard();
    if (!card.ok)
    {
        state.SkipWithError("card not written");
        return;
    }
    PlainDecoder plain(card.record.normal[0].frames);
    if (!plain.Ok())
    {
        state.SkipWithError("decoder not opened");
        return;
    }
    size_t i = 0;
    for (auto _ : state)
    {
        if (i == 0)
            plain.Flush();
        if (!plain.Decode(i))
        {
            state.SkipWithError("frame not decoded");
            break;
        }
        i = (i + 1) % plain.Count();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMpeg4Decode)->Unit(benchmark::kMillisecond);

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
    PlainDecoder plain(card.record.normal[0].frames);
    if (!plain.Ok())
    {
        state.SkipWithError("decoder not opened");
        return;
    }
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
        plain.Flush();
        for (size_t i = 0; i < plain.Count() && ok; ++i)
            ok = plain.Decode(i);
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
