// Cost per frame of handing over MPEG-4 Part 2 frames of a channel-folder recording as JPEG
// (decode, then JPEG encode), against a plain FFmpeg decode of the same stream and against the
// floor of what the hand-over must do: the same decode plus a JPEG encode of every picture at the
// finest quantiser, in plain loops (one thread, and laid out on the hand-over's threads). One
// writer-made card of 640x480 frames, key frame every 15 frames, is shared by all benchmarks.

#include "channel/channel_folder_store.h"
#include "channel/channel_recording_reader.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"
#include "bench/process_figures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using namespace bench;

constexpr int kFrames = 60;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The hand-over's own layout: the pictures its read-ahead keeps in flight and its coder threads.
constexpr size_t kReadAheadDepth = CChannelRecordingReader::kDefaultReadAheadDepth;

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
        r.width = kWidth;
        r.height = kHeight;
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

// FFmpeg's JPEG encoder with the hand-over's quantiser (fixed, at the finest step) and the
// library's defaults otherwise (one thread).
class PlainJpegEncoder {
public:
    PlainJpegEncoder(int width, int height)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        m_ctx = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        if (!m_ctx || !m_packet)
            return;
        m_ctx->width = width;
        m_ctx->height = height;
        m_ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        m_ctx->time_base = AVRational{1, 10};
        m_ctx->flags = AV_CODEC_FLAG_QSCALE;
        m_ctx->global_quality = m_ctx->qmin * FF_QP2LAMBDA;
        m_ctx->mb_lmin = m_ctx->qmin * FF_QP2LAMBDA;
        m_ctx->mb_lmax = m_ctx->qmax * FF_QP2LAMBDA;
        av_opt_set_int(m_ctx, "lmin", static_cast<int64_t>(m_ctx->qmin) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
        av_opt_set_int(m_ctx, "lmax", static_cast<int64_t>(m_ctx->qmax) * FF_QP2LAMBDA, AV_OPT_SEARCH_CHILDREN);
        m_ok = avcodec_open2(m_ctx, codec, nullptr) >= 0;
    }
    ~PlainJpegEncoder()
    {
        av_packet_free(&m_packet);
        avcodec_free_context(&m_ctx);
    }
    PlainJpegEncoder(const PlainJpegEncoder&) = delete;
    PlainJpegEncoder& operator=(const PlainJpegEncoder&) = delete;

    bool Ok() const { return m_ok; }
    // One picture to a JPEG file; false when nothing came out.
    bool Encode(AVFrame* picture)
    {
        picture->format = AV_PIX_FMT_YUVJ420P;
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        picture->pts = ++m_pts;
        picture->quality = m_ctx->global_quality;
        if (avcodec_send_frame(m_ctx, picture) < 0)
            return false;
        bool got = false;
        while (avcodec_receive_packet(m_ctx, m_packet) >= 0)
        {
            got = got || m_packet->size > 0;
            av_packet_unref(m_packet);
        }
        return got;
    }

private:
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
    bool m_ok = false;
};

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
    // Decodes stored frame i, and codes its picture with `jpeg` when there is one, or hands a new
    // reference to it out in `out`; false when it gives no picture (or no JPEG file).
    bool Decode(size_t i, PlainJpegEncoder* jpeg = nullptr, AVFrame* out = nullptr)
    {
        m_packet->data = m_packets[i].data();
        m_packet->size = m_sizes[i];
        bool ok = avcodec_send_packet(m_ctx, m_packet) >= 0 && avcodec_receive_frame(m_ctx, m_picture) >= 0;
        if (ok && jpeg != nullptr)
            ok = jpeg->Encode(m_picture);
        if (ok && out != nullptr)
            ok = av_frame_ref(out, m_picture) >= 0;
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

// The floor laid out on the hand-over's threads: the calling thread decodes, keeping at most
// `depth` pictures in flight (the read-ahead's window), and `coders` threads of their own code
// them, each with its own one-thread encoder (the read-ahead's pool: one per core but the
// decoder's, at most four). Nothing else: no file reads, no frame order kept, no copies.
class ThreadedFloor {
public:
    ThreadedFloor(unsigned coders, size_t depth) : m_depth(depth)
    {
        for (unsigned n = 0; n < coders; ++n)
            m_coders.emplace_back([this] { CodeLoop(); });
    }
    ~ThreadedFloor()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_coders)
            t.join();
        for (AVFrame* f : m_queue)
            av_frame_free(&f);
    }
    ThreadedFloor(const ThreadedFloor&) = delete;
    ThreadedFloor& operator=(const ThreadedFloor&) = delete;

    static unsigned Coders() { return CChannelRecordingReader::ReadAheadEncoders(); }

    // Every stored frame decoded here and coded on the pool; false when one gave no JPEG file.
    bool Run(PlainDecoder& plain)
    {
        plain.Flush();
        bool ok = true;
        for (size_t i = 0; i < plain.Count() && ok; ++i)
        {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_done.wait(lock, [&] { return m_inFlight < m_depth; });
            }
            AVFrame* picture = av_frame_alloc();
            ok = picture != nullptr && plain.Decode(i, nullptr, picture);
            if (!ok)
            {
                av_frame_free(&picture);
                break;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_queue.push_back(picture);
                ++m_inFlight;
            }
            m_wake.notify_one();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_inFlight == 0; });
        ok = ok && m_failed == 0;
        m_failed = 0;
        return ok;
    }

private:
    void CodeLoop()
    {
        PlainJpegEncoder jpeg(kWidth, kHeight);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [&] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            AVFrame* picture = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            const bool ok = jpeg.Ok() && jpeg.Encode(picture);
            av_frame_free(&picture);
            lock.lock();
            m_failed += ok ? 0 : 1;
            --m_inFlight;
            lock.unlock();
            m_done.notify_all();
            lock.lock();
        }
    }

    const size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a picture to code, or the end
    std::condition_variable m_done; // a picture coded
    std::deque<AVFrame*> m_queue;
    size_t m_inFlight = 0;
    size_t m_failed = 0;
    bool m_quit = false;
    std::vector<std::thread> m_coders;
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

// The figures to watch: every frame of the recording handed over as JPEG in sequential play,
// against plain FFmpeg loops over the same stored frames from memory, in the same iteration.
// ratio_wall and ratio_cpu are the hand-over's time / a plain decode's time. floor_cpu is the
// hand-over's CPU time (every thread of the process) / the floor's: the plain decode plus a plain
// JPEG encode of every picture at the same quantiser, one after the other on one thread, the least
// work the hand-over must do; the goal leaves a tenth of that for the hand-over itself (reading the
// frame files, handing pictures between threads, the JPEG file's copy). Its wall time is set against
// the same floor laid out on the hand-over's threads (threaded_floor_wall), and
// threaded_floor_cpu tells what that layout alone costs in CPU against the one-thread floor.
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
    PlainJpegEncoder jpeg(kWidth, kHeight);
    if (!plain.Ok() || !jpeg.Ok())
    {
        state.SkipWithError("decoder or encoder not opened");
        return;
    }
    ThreadedFloor threaded(ThreadedFloor::Coders(), kReadAheadDepth);
    double handWall = 0, handCpu = 0, plainWall = 0, plainCpu = 0, floorCpu = 0;
    double threadedWall = 0, threadedCpu = 0;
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
        plain.Flush();
        for (size_t i = 0; i < plain.Count() && ok; ++i)
            ok = plain.Decode(i, &jpeg);
        const auto t3 = std::chrono::steady_clock::now();
        const double c3 = CpuSeconds();
        ok = ok && threaded.Run(plain);
        const auto t4 = std::chrono::steady_clock::now();
        const double c4 = CpuSeconds();
        if (!ok)
        {
            state.SkipWithError("frame not handed over, decoded or coded");
            break;
        }
        handWall += std::chrono::duration<double>(t1 - t0).count();
        plainWall += std::chrono::duration<double>(t2 - t1).count();
        threadedWall += std::chrono::duration<double>(t4 - t3).count();
        handCpu += c1 - c0;
        plainCpu += c2 - c1;
        floorCpu += c3 - c2;
        threadedCpu += c4 - c3;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ratio_wall"] = handWall / plainWall;
    state.counters["ratio_cpu"] = handCpu / plainCpu;
    state.counters["floor_cpu"] = handCpu / floorCpu;
    state.counters["threaded_floor_wall"] = handWall / threadedWall;
    state.counters["threaded_floor_cpu"] = threadedCpu / floorCpu;
    state.counters["coders"] = ThreadedFloor::Coders();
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
