// Playback rate of the main window's transport: a writer-made H.264 recording at 30 frames per
// second is played by the window's own commands at every speed, forward and reverse, with one and
// two cameras at 640x480 and 1280x720, and the frames the playback advanced through per second
// are set against the nominal rate (frame rate x speed). The anchor is the nominal rate itself, so
// the ratio is independent of the machine: 1.0 means playback kept its pace.
//
// Counters per run: ratio (frames advanced per second / nominal), shown (pictures the ticks asked
// to paint per second / nominal; fast speeds of coded video show only the frames that decode
// alone) and frames (frames advanced in the run). Run under a display (xvfb-run) or offscreen.

#include "tests/window/loaded_recording.h"

#include "app/application.h"
#include "app/prompts.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kFrameRate = 30;
constexpr uint32_t kFrames = 1200; // 40 s of recording: x16 needs 2.5 s of it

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
    std::unique_ptr<CTarnwick_MFCDlg> window;
};

std::map<int, std::unique_ptr<Loaded>>& Windows()
{
    static std::map<int, std::unique_ptr<Loaded>> windows;
    return windows;
}

CTarnwick_MFCDlg* WindowFor(int width, int height, int cameras, std::string* error)
{
    const int key = width * 10 + cameras;
    auto& slot = Windows()[key];
    if (slot)
        return slot->window.get();
    slot = std::make_unique<Loaded>();
    windowtest::CardOptions o;
    o.width = width;
    o.height = height;
    o.cameras = static_cast<uint8_t>(cameras);
    o.frameRate = kFrameRate;
    o.framesPerSegment = 300;
    o.segments = kFrames / 300;
    o.sound = false;
    const std::string path = slot->dir.Path("card.img").string();
    mw::CardManifest manifest;
    if (!mw::WriteCard(path, windowtest::MakeCard(o), &manifest, error))
        return nullptr;
    slot->window = std::make_unique<CTarnwick_MFCDlg>();
    if (!slot->window->OnInitDialog()) {
        *error = "window refused to start";
        return nullptr;
    }
    slot->window->show();
    if (!windowtest::LoadIntoWindow(*slot->window, path, RF_BLOCK_NORMAL, error))
        return nullptr;
    return slot->window.get();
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
    CTarnwick_MFCDlg* w = WindowFor(width, height, cameras, &error);
    if (w == nullptr) {
        st.SkipWithError(error.c_str());
        return;
    }
    const uint32_t count = w->m_dataSet.GetFrameCount();
    // Long enough to be steady, short enough to stay inside the recording.
    const double seconds = std::min(3.0, (count - 10) / (kFrameRate * speed.factor) * 0.8);
    double frames = 0, shown = 0, elapsed = 0;
    for (auto _ : st) {
        w->OnCommand(356);
        w->m_frameIndex = IsReverseState(speed.state) ? count - 1 : 0;
        w->m_playState = PS_STOPPED;
        PressTo(*w, speed.state);
        const uint32_t first = w->m_frameIndex;
        const uint32_t paints = w->TickRepaints();
        const auto start = std::chrono::steady_clock::now();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000 && w->m_playState == speed.state)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const uint32_t last = w->m_frameIndex;
        const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        w->OnCommand(356);
        frames = last > first ? last - first : first - last;
        shown = w->TickRepaints() - paints;
        elapsed = run;
        st.SetIterationTime(run);
    }
    const double nominal = kFrameRate * speed.factor;
    st.counters["ratio"] = frames / elapsed / nominal;
    st.counters["shown"] = shown / elapsed / nominal;
    st.counters["frames"] = frames;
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
