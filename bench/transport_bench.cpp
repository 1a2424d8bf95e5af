// Playback rate of the main window's transport: a writer-made H.264 recording at 30 frames per
// second is played by the window's own commands at every speed, forward and reverse, with one and
// two cameras at 640x480 and 1280x720, and the frames the playback advanced through per second
// are set against the nominal rate (frame rate x speed). The anchor is the nominal rate itself, so
// the ratio is independent of the machine: 1.0 means playback kept its pace.
//
// Counters per run: ratio (frames advanced per second / nominal), shown (pictures the ticks asked
// to paint per second / nominal; fast speeds of coded video show only the frames that decode
// alone) and frames (frames advanced in a play). Run under a display (xvfb-run) or offscreen.
//
// The speeds that show key frames only (forward x4 to x16, every reverse speed) also give the CPU
// time the viewer spent per shown frame, against plain loops over the same key frames of every
// camera (one one-thread decoder per camera and the BGR24 conversion to the sizes the window
// showed) run in the same process after each play: plain_ms as fast as it goes, paced_ms at the
// pace the play showed them (one shown frame's key frames at a time, sleeping in between). Work
// done a little at a time costs more CPU than the same work in one run: on a busy machine the
// caches hold another program's data when it starts again. Both sides are CPU time; each such
// speed is played kCpuRounds times, every play followed by its plain loops, so that both sides
// see the machine alike. The play's CPU is split in two:
// - cpu_ratio (cpu_ratio_tight): what made the pictures (the ticks, the decoders and their
//   threads, the loaders: every thread but the UI's) per shown frame / paced_ms (plain_ms);
// - paint_ratio: the UI's side (the UI thread painting the window, and the helper threads Qt and
//   the graphics driver start for it, told apart by the names they give their threads) per shown
//   frame / paced_ms.

#include "tests/window/loaded_recording.h"

#include "bench/process_figures.h"

#include "app/application.h"
#include "app/prompts.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <thread>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kFrameRate = 30;
constexpr uint32_t kFrames = 1200; // 40 s of recording: x16 needs 2.5 s of it
// Plays of each speed that shows key frames only, for its CPU figures.
constexpr int kCpuRounds = 3;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds of the UI's side so far: the main thread (the UI thread) and every thread that
// named itself (Qt's and the graphics driver's helpers; the program's own threads keep the
// process's name). Per thread id, so threads that start later count from zero.
std::map<int, double> UiThreadCpu()
{
    std::map<int, double> cpu;
    auto readText = [](const std::string& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            char buffer[256];
            const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
            text.assign(buffer, n);
            std::fclose(f);
        }
        return text;
    };
    const std::string self = readText("/proc/self/comm");
    const int main = static_cast<int>(::getpid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int tid = name.toInt();
        const std::string dir = "/proc/self/task/" + name.toStdString();
        if (tid != main && readText(dir + "/comm") == self)
            continue;
        // schedstat: nanoseconds on a CPU first.
        cpu[tid] = std::strtod(readText(dir + "/schedstat").c_str(), nullptr) * 1e-9;
    }
    return cpu;
}

double UiCpuSince(const std::map<int, double>& start)
{
    double sum = 0;
    for (const auto& [tid, seconds] : UiThreadCpu()) {
        const auto it = start.find(tid);
        sum += seconds - (it != start.end() ? it->second : 0.0);
    }
    return sum;
}

struct Speed {
    const char* name;
    uint8_t state;
    double factor;
};

const Speed kSpeeds[] = {
    {"fwd_x0.5", PS_FORWARD_HALF, 0.5}, {"fwd_x1", PS_FORWARD_X1, 1},   {"fwd_x2", PS_FORWARD_X2, 2},
    {"fwd_x4", PS_FORWARD_X4, 4},       {"fwd_x8", PS_FORWARD_X8, 8},   {"fwd_x16", PS_FORWARD_X16, 16},
    {"rev_x0.5", PS_REVERSE_HALF, 0.5}, {"rev_x1", PS_REVERSE_X1, 1},   {"rev_x2", PS_REVERSE_X2, 2},
    {"rev_x4", PS_REVERSE_X4, 4},       {"rev_x8", PS_REVERSE_X8, 8},   {"rev_x16", PS_REVERSE_X16, 16},
};

// One loaded window per picture size and camera count, made on first use.
struct Loaded {
    mw::TempDir dir{"transport-bench"};
    std::string path;
    mw::CardManifest manifest;
    std::unique_ptr<CTarnwick_MFCDlg> window;
};

std::map<int, std::unique_ptr<Loaded>>& Windows()
{
    static std::map<int, std::unique_ptr<Loaded>> windows;
    return windows;
}

Loaded* WindowFor(int width, int height, int cameras, std::string* error)
{
    const int key = width * 10 + cameras;
    auto& slot = Windows()[key];
    if (slot)
        return slot.get();
    slot = std::make_unique<Loaded>();
    windowtest::CardOptions o;
    o.width = width;
    o.height = height;
    o.cameras = static_cast<uint8_t>(cameras);
    o.frameRate = kFrameRate;
    o.framesPerSegment = 300;
    o.segments = kFrames / 300;
    o.sound = false;
    slot->path = slot->dir.Path("card.img").string();
    const std::string& path = slot->path;
    if (!mw::WriteCard(path, windowtest::MakeCard(o), &slot->manifest, error))
        return nullptr;
    slot->window = std::make_unique<CTarnwick_MFCDlg>();
    if (!slot->window->OnInitDialog()) {
        *error = "window refused to start";
        return nullptr;
    }
    slot->window->show();
    if (!windowtest::LoadIntoWindow(*slot->window, path, RF_BLOCK_NORMAL, error))
        return nullptr;
    return slot.get();
}

// The stored access units of the key frames of every camera between frames `from` and `to` of the
// card's first normal recording, camera by camera in frame order.
std::vector<std::vector<std::vector<uint8_t>>> KeyPackets(const Loaded& card, uint32_t from, uint32_t to)
{
    std::vector<std::vector<std::vector<uint8_t>>> packets(2);
    const int fd = ::open(card.path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    for (const mw::CardFrame& f : card.manifest.normal.frames) {
        if (f.recording != 0 || f.frameIndex < from || f.frameIndex > to || f.pictureType != 2 || !f.written ||
            f.camera > 1)
            continue;
        std::vector<uint8_t> bytes(f.pictureBytes);
        if (::pread(fd, bytes.data(), bytes.size(), off_t(f.frameHeaderSector + 1) * 512) != ssize_t(bytes.size()))
            continue;
        packets[f.camera].push_back(std::move(bytes));
    }
    ::close(fd);
    return packets;
}

// The plain decoder of one camera: one one-thread H.264 decoder and one bilinear BGR24 conversion
// to the size shown, set up as the player sets up its own (samples read as full range unless the
// stream signals limited range).
class PlainKeyDecoder {
public:
    PlainKeyDecoder(int width, int height) : m_width(width), m_height(height), m_out(size_t(width) * height * 3)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_ctx = avcodec_alloc_context3(codec);
        if (m_ctx != nullptr) {
            m_ctx->thread_count = 1;
            if (avcodec_open2(m_ctx, codec, nullptr) < 0)
                avcodec_free_context(&m_ctx);
        }
    }
    ~PlainKeyDecoder()
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_ctx);
    }
    PlainKeyDecoder(const PlainKeyDecoder&) = delete;
    PlainKeyDecoder& operator=(const PlainKeyDecoder&) = delete;

    // True when the access unit gave a converted picture.
    bool Decode(const std::vector<uint8_t>& bytes)
    {
        if (m_ctx == nullptr || m_packet == nullptr || m_frame == nullptr ||
            av_new_packet(m_packet, static_cast<int>(bytes.size())) < 0)
            return false;
        std::memcpy(m_packet->data, bytes.data(), bytes.size());
        avcodec_send_packet(m_ctx, m_packet);
        av_packet_unref(m_packet);
        bool made = false;
        while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
            const int fullRange = m_frame->color_range == AVCOL_RANGE_MPEG ? 0 : 1;
            if (m_sws == nullptr || fullRange != m_fullRange) {
                sws_freeContext(m_sws);
                m_sws = sws_alloc_context();
                m_fullRange = fullRange;
                if (av_opt_set_int(m_sws, "srcw", m_frame->width, 0) < 0 ||
                    av_opt_set_int(m_sws, "srch", m_frame->height, 0) < 0 ||
                    av_opt_set_int(m_sws, "src_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
                    av_opt_set_int(m_sws, "src_range", fullRange, 0) < 0 ||
                    av_opt_set_int(m_sws, "dstw", m_width, 0) < 0 || av_opt_set_int(m_sws, "dsth", m_height, 0) < 0 ||
                    av_opt_set_int(m_sws, "dst_format", AV_PIX_FMT_BGR24, 0) < 0 ||
                    av_opt_set_int(m_sws, "sws_flags", SWS_BILINEAR, 0) < 0 || sws_init_context(m_sws, nullptr, nullptr) < 0) {
                    sws_freeContext(m_sws);
                    m_sws = nullptr;
                }
            }
            if (m_sws != nullptr) {
                uint8_t* dst[4] = {m_out.data(), nullptr, nullptr, nullptr};
                int stride[4] = {m_width * 3, 0, 0, 0};
                made = sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, stride) == m_height;
            }
            av_frame_unref(m_frame);
        }
        return made;
    }

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_out;
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = av_packet_alloc();
    AVFrame* m_frame = av_frame_alloc();
    SwsContext* m_sws = nullptr;
    int m_fullRange = -1;
};

struct CpuPerShown {
    double cpu = 0;   // seconds
    double shown = 0; // frames
};

// The plain loop over the key frames between `from` and `to` at the sizes the window shows: its CPU
// time and the shown frames it stands for (one key frame of every camera). Only this thread's CPU
// time counts (what the play left running in the process, such as a loader finishing its segment,
// is not the loop's).
// - `interval` 0: as fast as it goes, repeated until it has run for `seconds` of CPU, after one
//   pass that warms it up.
// - Else paced as the play showed them: one shown frame's key frames every `interval` seconds,
//   once, sleeping in between (the sleeps' own cost counts, as it does for the player's threads).
//   Work done a little at a time costs more CPU than in one run (on a busy machine the caches are
//   another program's when it starts again): this is the cost of the same decoding at the pace
//   the window shows it.
CpuPerShown PlainKeyLoop(const Loaded& card, uint32_t from, uint32_t to, double interval, double seconds)
{
    const auto packets = KeyPackets(card, from, to);
    if (packets.empty() || packets[0].empty())
        return {};
    const CPlaybackDataSet& data = card.window->m_dataSet;
    PlainKeyDecoder decoders[2] = {{data.GetPictureWidth(), data.GetPictureHeight()},
                                   {data.GetCameraPictureWidth(0), data.GetCameraPictureHeight(0)}};
    auto show = [&](size_t k) {
        for (int camera = 0; camera < 2; ++camera)
            if (k < packets[camera].size())
                decoders[camera].Decode(packets[camera][k]);
    };
    CpuPerShown r;
    if (interval > 0) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuSeconds();
        for (size_t k = 0; k < packets[0].size(); ++k) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(interval * double(k + 1)));
            show(k);
        }
        r.cpu = ThreadCpuSeconds() - cpu;
        r.shown = double(packets[0].size());
        return r;
    }
    for (size_t k = 0; k < packets[0].size(); ++k)
        show(k);
    while (r.cpu < seconds) {
        const double cpu = ThreadCpuSeconds();
        for (size_t k = 0; k < packets[0].size(); ++k)
            show(k);
        r.cpu += ThreadCpuSeconds() - cpu;
        r.shown += double(packets[0].size());
    }
    return r;
}

// Presses the window's buttons until the play state is `state`.
void PressTo(CTarnwick_MFCDlg& w, uint8_t state)
{
    const bool reverse = IsReverseState(state);
    const int command = state == PS_FORWARD_HALF || state == PS_FORWARD_X1 ? 350
                        : state == PS_REVERSE_HALF || state == PS_REVERSE_X1 ? 353
                        : reverse                                          ? 355
                                                                           : 351;
    for (int i = 0; i < 6 && w.m_playState != state; ++i)
        w.OnCommand(command);
}

void PlayAtSpeed(benchmark::State& st, int width, int height, int cameras, Speed speed)
{
    std::string error;
    Loaded* card = WindowFor(width, height, cameras, &error);
    if (card == nullptr) {
        st.SkipWithError(error.c_str());
        return;
    }
    CTarnwick_MFCDlg* w = card->window.get();
    const uint32_t count = w->m_dataSet.GetFrameCount();
    // Long enough to be steady, short enough to stay inside the recording.
    const double seconds = std::min(3.0, (count - 10) / (kFrameRate * speed.factor) * 0.8);
    // The speeds that show key frames only are played a few times, each play followed by the
    // plain loop over its key frames, so that both sides of the CPU figure see the machine alike.
    const bool keyFrames = IsReverseState(speed.state) || speed.factor >= 4;
    const int rounds = keyFrames ? kCpuRounds : 1;
    double frames = 0, shown = 0, elapsed = 0, cpu = 0, uiCpu = 0;
    CpuPerShown plain, paced;
    for (auto _ : st) {
        for (int round = 0; round < rounds; ++round) {
            w->OnCommand(356);
            w->m_frameIndex = IsReverseState(speed.state) ? count - 1 : 0;
            w->m_playState = PS_STOPPED;
            PressTo(*w, speed.state);
            const uint32_t first = w->m_frameIndex;
            const uint32_t paints = w->TickRepaints();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = bench::CpuSeconds();
            const std::map<int, double> uiStart = UiThreadCpu();
            // The window's own event loop, as the program runs it (a loop of processEvents calls
            // would spin and burn the CPU being measured); a check every 20 ms ends it early when
            // the play stops.
            QEventLoop loop;
            QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (w->m_playState != speed.state)
                    loop.quit();
            });
            check.start(20);
            loop.exec();
            check.stop();
            const uint32_t last = w->m_frameIndex;
            const uint32_t painted = w->TickRepaints();
            const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            elapsed += run;
            cpu += bench::CpuSeconds() - cpuStart;
            uiCpu += UiCpuSince(uiStart);
            w->OnCommand(356);
            frames += last > first ? last - first : first - last;
            shown += painted - paints;
            if (keyFrames && painted > paints) {
                const uint32_t from = std::min(first, last);
                const uint32_t to = std::max(first, last);
                const CpuPerShown t = PlainKeyLoop(*card, from, to, 0, 0.3);
                plain.cpu += t.cpu;
                plain.shown += t.shown;
                const CpuPerShown p = PlainKeyLoop(*card, from, to, run / double(painted - paints), 0);
                paced.cpu += p.cpu;
                paced.shown += p.shown;
            }
        }
        st.SetIterationTime(elapsed);
    }
    const double nominal = kFrameRate * speed.factor;
    st.counters["ratio"] = frames / elapsed / nominal;
    st.counters["shown"] = shown / elapsed / nominal;
    st.counters["frames"] = frames / rounds;
    if (plain.shown > 0 && paced.shown > 0 && shown > 0) {
        const double plainPerShown = plain.cpu / plain.shown;
        const double pacedPerShown = paced.cpu / paced.shown;
        st.counters["plain_ms"] = plainPerShown * 1e3;
        st.counters["paced_ms"] = pacedPerShown * 1e3;
        st.counters["cpu_ratio"] = (cpu - uiCpu) / shown / pacedPerShown;
        st.counters["cpu_ratio_tight"] = (cpu - uiCpu) / shown / plainPerShown;
        st.counters["paint_ratio"] = uiCpu / shown / pacedPerShown;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "Asia/Tokyo", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A configuration of its own: the start-up network check asks a closed port of this machine.
    static mw::TempDir home{"transport-bench-home"};
    setenv("HOME", home.Path("").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.Path("config").c_str(), 1);
    QDir().mkpath(QString::fromStdString(home.Path("config/Kestrion/Lumetra").string()));
    QFile conf(QString::fromStdString(home.Path("config/Kestrion/Lumetra/lumetra.conf").string()));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("[network]\nprobe_host=127.0.0.1\nprobe_port=9\n");
    conf.close();
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    SetApplicationNames();
    SetScreenDpiProbe([] { return QSizeF(96, 96); });
    // No one is there to answer a message box: it is reported and answered with OK.
    SetPromptHandler([](const CPromptCall& call) {
        fprintf(stderr, "message: %s\n", call.m_text.toUtf8().constData());
        return QMessageBox::Ok;
    });

    const struct {
        int w, h;
    } sizes[] = {{640, 480}, {1280, 720}};
    for (const auto& size : sizes)
        for (int cameras : {1, 2})
            for (const Speed& speed : kSpeeds) {
                const std::string name = std::string("Transport/") + std::to_string(size.w) + "x" +
                                         std::to_string(size.h) + "/cam" + std::to_string(cameras) + "/" + speed.name;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) {
                    PlayAtSpeed(st, size.w, size.h, cameras, speed);
                })->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Windows().clear();
    return 0;
}
