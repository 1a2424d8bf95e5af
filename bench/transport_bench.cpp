// Playback rate of the main window's transport: a writer-made H.264 recording at 30 frames per
// second is played by the window's own commands at every speed, forward and reverse, with one and
// two cameras at 640x480 and 1280x720, and the frames the playback advanced through per second
// are set against the nominal rate (frame rate x speed). The anchor is the nominal rate itself, so
// the ratio is independent of the machine: 1.0 means playback kept its pace.
//
// Counters per run: ratio (frames advanced per second / nominal), shown (frames the window painted
// per second / nominal; fast speeds of coded video show only the frames that decode alone) and
// frames (frames advanced in a play). Run under a display (xvfb-run) or offscreen.
//
// The speeds that show key frames only (forward x4 to x16, every reverse speed) also give the CPU
// time the whole viewer spent per frame it painted (every thread of the process: the ticks, the
// decoders, the loaders and the UI thread painting the window) against bench/anchors/plain_player
// (keys), a plain Qt program that decodes the same key frames of every camera with one one-thread
// decoder per camera, converts them to the sizes and places the window showed them at and paints
// them in a window of the pane's size: paced as the play showed them (one painted frame's key
// frames at a time) and as fast as it goes. Both sides are CPU time per painted frame. Each such
// speed is played kCpuRounds times, every play followed by the plain program, so that both sides
// see the machine alike.
// - cpu_ratio: the viewer / the paced plain program (the goal, for two 720p cameras);
// - cpu_ratio_straight: the viewer / the plain program as fast as it goes;
// - pictures_ratio and paint_ratio split the first: what made the pictures (every thread but the
//   UI's) / the plain program's decoding and converting, and the UI's side (the UI thread, and
//   the helper threads Qt and the graphics driver start for it, told apart by the names they give
//   their threads) / the rest of the plain program (its painting and event loop).

#include "tests/window/loaded_recording.h"

#include "bench/painted_frames.h"
#include "bench/process_figures.h"
#include "bench/run_program.h"

#include "app/application.h"
#include "app/prompts.h"
#include "tools/mediawriter/temp_dir.h"
#include "videoarea/video_area_state.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrameRate = 30;
constexpr uint32_t kFrames = 1200; // 40 s of recording: x16 needs 2.5 s of it
// Plays of each speed that shows key frames only, for its CPU figures.
constexpr int kCpuRounds = 3;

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
    std::unique_ptr<bench::PaintedFrames> painted; // goes before the window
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
    slot->painted = std::make_unique<bench::PaintedFrames>(*slot->window);
    if (!windowtest::LoadIntoWindow(*slot->window, path, RF_BLOCK_NORMAL, error))
        return nullptr;
    return slot.get();
}

// The stored access units of the key frames of every camera between frames `from` and `to` of the
// card's first normal recording, in frame order, written for the plain program: one file per
// camera, each access unit a 32-bit little-endian length and its bytes. Empty on failure.
std::vector<std::string> KeyUnitFiles(const Loaded& card, int cameras, uint32_t from, uint32_t to)
{
    std::vector<std::string> units(static_cast<size_t>(cameras));
    const int fd = ::open(card.path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    for (const mw::CardFrame& f : card.manifest.normal.frames) {
        if (f.recording != 0 || f.frameIndex < from || f.frameIndex > to || f.pictureType != 2 || !f.written ||
            f.camera >= cameras)
            continue;
        std::string bytes(f.pictureBytes, '\0');
        if (::pread(fd, bytes.data(), bytes.size(), off_t(f.frameHeaderSector + 1) * 512) != ssize_t(bytes.size()))
            continue;
        for (int i = 0; i < 4; ++i)
            units[f.camera].push_back(char((bytes.size() >> (8 * i)) & 0xFF));
        units[f.camera] += bytes;
    }
    ::close(fd);
    std::vector<std::string> paths;
    for (int camera = 0; camera < cameras; ++camera) {
        const std::string name = "keys-camera" + std::to_string(camera) + ".units";
        if (units[camera].empty())
            return {};
        card.dir.WriteFile(name, units[camera].data(), units[camera].size());
        paths.push_back(card.dir.Path(name).string());
    }
    return paths;
}

struct CpuPerPainted {
    double cpu = 0;    // seconds
    double decode = 0; // seconds of it decoding and converting
    double painted = 0;
};

// The plain program over the key frames between `from` and `to`, shown as the window showed them
// (one camera alone, or two in the picture-in-picture view): the first camera at the size the
// player converts it to, centred on the pane's height, the second as the inset at the size the
// player converts it to, centred on the height of the pane's top-left quarter. `interval` 0: as
// fast as it goes.
CpuPerPainted PlainKeys(const Loaded& card, int cameras, uint32_t from, uint32_t to, double interval)
{
    const std::vector<std::string> files = KeyUnitFiles(card, cameras, from, to);
    const QWidget* pane = card.window->findChild<QWidget*>(QStringLiteral("1010"));
    if (files.empty() || pane == nullptr)
        return {};
    const CPlaybackDataSet& data = card.window->m_dataSet;
    using bench::Text;
    std::vector<std::string> args{DIDO_PLAIN_PLAYER, "keys",        Text(pane->width()), Text(pane->height()),
                                  Text(interval),    "0.3"};
    const int w0 = data.GetPictureWidth(), h0 = data.GetPictureHeight();
    args.insert(args.end(), {files[0], Text(w0), Text(h0), "0", Text((pane->height() - h0) / 2)});
    if (cameras > 1) {
        const int w1 = data.GetCameraPictureWidth(0), h1 = data.GetCameraPictureHeight(0);
        args.insert(args.end(), {files[1], Text(w1), Text(h1), "0", Text(pane->height() / 4 - h1 / 2)});
    }
    const bench::Figures f = bench::RunProgram(args);
    if (f.at("ok") == 0)
        return {};
    return {f.at("cpu"), f.at("decode_cpu"), f.at("painted")};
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
    // plain program over its key frames, so that both sides of the CPU figure see the machine alike.
    const bool keyFrames = IsReverseState(speed.state) || speed.factor >= 4;
    const int rounds = keyFrames ? kCpuRounds : 1;
    const uint8_t view = w->m_viewMode;
    if (keyFrames && (cameras > 1 ? view != VM_PIP : view != VM_SINGLE && view != VM_MULTI)) {
        st.SkipWithError("the window shows another view than the plain program paints");
        return;
    }
    double frames = 0, shown = 0, elapsed = 0, cpu = 0, uiCpu = 0;
    CpuPerPainted paced, straight;
    for (auto _ : st) {
        for (int round = 0; round < rounds; ++round) {
            w->OnCommand(356);
            w->m_frameIndex = IsReverseState(speed.state) ? count - 1 : 0;
            w->m_playState = PS_STOPPED;
            PressTo(*w, speed.state);
            const uint32_t first = w->m_frameIndex;
            const uint32_t painted0 = card->painted->Count();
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
            const uint32_t painted = card->painted->Count() - painted0;
            const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            elapsed += run;
            cpu += bench::CpuSeconds() - cpuStart;
            uiCpu += UiCpuSince(uiStart);
            w->OnCommand(356);
            frames += last > first ? last - first : first - last;
            shown += painted;
            if (keyFrames && painted > 0) {
                const uint32_t from = std::min(first, last);
                const uint32_t to = std::max(first, last);
                for (auto [interval, sum] : {std::pair{run / painted, &paced}, std::pair{0.0, &straight}}) {
                    const CpuPerPainted p = PlainKeys(*card, cameras, from, to, interval);
                    if (p.painted == 0) {
                        st.SkipWithError("the plain program painted nothing");
                        return;
                    }
                    sum->cpu += p.cpu;
                    sum->decode += p.decode;
                    sum->painted += p.painted;
                }
            }
        }
        st.SetIterationTime(elapsed);
    }
    const double nominal = kFrameRate * speed.factor;
    st.counters["ratio"] = frames / elapsed / nominal;
    st.counters["shown"] = shown / elapsed / nominal;
    st.counters["frames"] = frames / rounds;
    if (!keyFrames)
        return;
    if (shown == 0) {
        st.SkipWithError("the window painted nothing");
        return;
    }
    const double viewer = cpu / shown;
    const double pacedPer = paced.cpu / paced.painted;
    st.counters["viewer_ms"] = viewer * 1e3;
    st.counters["paced_ms"] = pacedPer * 1e3;
    st.counters["straight_ms"] = straight.cpu / straight.painted * 1e3;
    st.counters["viewer_ui_ms"] = uiCpu / shown * 1e3;
    st.counters["paced_paint_ms"] = (paced.cpu - paced.decode) / paced.painted * 1e3;
    st.counters["cpu_ratio"] = viewer / pacedPer;
    st.counters["cpu_ratio_straight"] = viewer / (straight.cpu / straight.painted);
    st.counters["pictures_ratio"] = (cpu - uiCpu) / shown / (paced.decode / paced.painted);
    st.counters["paint_ratio"] = uiCpu / shown / ((paced.cpu - paced.decode) / paced.painted);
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
    setenv("XDG_RUNTIME_DIR", home.Path("runtime").c_str(), 1);
    home.MakeDir("runtime");
    ::chmod(home.Path("runtime").c_str(), 0700);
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
