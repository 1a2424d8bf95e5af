// The viewer's own cost, each figure set against a plain program of this benchmark measured in the
// same run under the same X server (run it under xvfb-run at 96 DPI):
//
// PlayCpu: process CPU (user + sys, every thread) per picture while the main window plays a
// writer-made 640 x 480 H.264 recording at x1, against bench/anchors/plain_player.cpp showing the
// same stored pictures at the same rate (one decoder, a QImage, a paint). Counter ratio_cpu is the
// median of the runs' ratios, ratio_min and ratio_max their spread.
//
// StartUp: the real executable from its start to its window shown and settled (mapped, then no
// thread runnable and no CPU spent for 20 ms), against bench/anchors/plain_window.cpp (a window of
// the same size with a list and four buttons). ratio_wall and ratio_cpu are ratios of the medians;
// idle_peak_mb is the executable's peak resident memory after a second idle with nothing open
// (its child processes included), idle_cpu_ms the CPU it spent in that second.
//
// TwoCameras720p: peak resident memory while the main window plays two 1280 x 720 cameras at x1,
// beside plain_player decoding the same two streams; with the viewer's resident memory once its
// window is shown and once the recording is loaded, which tell what each part holds.
//
// Each measured program runs as a process of its own (the viewer's playing one is this program
// started again with --child), so no figure carries another's pages or threads.

#include "tests/window/loaded_recording.h"

#include "app/application.h"
#include "app/prompts.h"
#include "bench/process_figures.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, double>;

constexpr int kRuns = 3;
constexpr int kStartRuns = 5;
constexpr double kWarmupSeconds = 1.5;
constexpr double kPlaySeconds = 8;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "name=value" words of a child's last output line.
Figures ParseFigures(const std::string& text)
{
    Figures f;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        if (const size_t eq = word.find('='); eq != std::string::npos)
            f[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    return f;
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program to its end and returns the figures of its output ("ok" 1 when it ended well).
Figures RunProgram(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = Spawn(args, fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return {};
    const size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
    Figures f = ParseFigures(last == std::string::npos ? out : out.substr(last + 1));
    f["ok"] = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    return f;
}

// ---- Process figures read from outside -------------------------------------------------------

std::vector<int> Threads(pid_t pid)
{
    std::vector<int> ids;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ids.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    return ids;
}

struct Activity {
    double cpuMs = 0;   // CPU of the living threads
    bool runnable = false;
};

Activity ActivityOf(pid_t pid)
{
    Activity a;
    for (int tid : Threads(pid)) {
        const std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
        std::ifstream sched(base + "/schedstat");
        unsigned long long ns = 0;
        if (sched >> ns)
            a.cpuMs += double(ns) / 1e6;
        std::ifstream stat(base + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R')
            a.runnable = true;
    }
    return a;
}

std::vector<pid_t> Descendants(pid_t pid)
{
    std::vector<pid_t> all{pid};
    for (size_t i = 0; i < all.size(); ++i)
        for (int tid : Threads(all[i])) {
            std::ifstream children("/proc/" + std::to_string(all[i]) + "/task/" + std::to_string(tid) + "/children");
            for (pid_t c; children >> c;)
                all.push_back(c);
        }
    return all;
}

double StatusMbOf(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

// ---- Start to the window shown -------------------------------------------------------------

struct StartFigures {
    bool ok = false;
    double shownMs = 0;   // start to the window mapped and settled
    double mappedMs = 0;  // start to the window mapped
    double cpuMs = 0;     // CPU to settled
    double idlePeakMb = 0;
    double idleCpuMs = 0; // CPU in one idle second after settling
};

pid_t WindowPid(Display* display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return pid;
}

StartFigures MeasureStart(const std::string& program, int width, int height)
{
    StartFigures f;
    // One connection for the whole run: a server started without -noreset resets when its last
    // client leaves, and would refuse the next connection meanwhile.
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return f;
    // A window asked about may be gone by then: such errors are not fatal here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True); // events of earlier runs are dropped

    const auto start = Clock::now();
    const pid_t pid = Spawn({program}, -1);
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    bool mapped = false;
    double lastCpu = -1;
    double lastChange = 0;
    double quietSince = -1;
    while (pid > 0 && ms() < 30000) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != MapNotify || e.xmap.event != root || mapped)
                continue;
            XWindowAttributes a;
            if (XGetWindowAttributes(display, e.xmap.window, &a) && a.width == width && a.height == height &&
                WindowPid(display, e.xmap.window) == pid) {
                mapped = true;
                f.mappedMs = ms();
            }
        }
        if (!mapped) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 1);
            continue;
        }
        // Settled: no thread runnable and no CPU spent for 20 ms; shown at the last CPU spent.
        const Activity a = ActivityOf(pid);
        const double now = ms();
        if (a.cpuMs != lastCpu || a.runnable) {
            lastCpu = a.cpuMs;
            lastChange = now;
            quietSince = -1;
        } else if (quietSince < 0) {
            quietSince = now;
        } else if (now - quietSince >= 20) {
            f.shownMs = std::max(lastChange, f.mappedMs);
            break;
        }
        usleep(2000);
    }
    if (pid <= 0)
        return f;
    if (f.shownMs > 0) {
        const double settledCpu = ActivityOf(pid).cpuMs;
        usleep(1000000);
        f.idleCpuMs = ActivityOf(pid).cpuMs - settledCpu;
        for (pid_t p : Descendants(pid))
            f.idlePeakMb += StatusMbOf(p, "VmHWM");
    }
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && f.shownMs > 0) {
        const double total = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        f.cpuMs = total - f.idleCpuMs;
        f.ok = true;
    }
    return f;
}

// ---- Media ------------------------------------------------------------------------------------

struct Media {
    std::string card;
    std::vector<std::string> packets; // one file per camera
    int width = 0, height = 0, cameras = 0;
    bool ok = false;
};

mw::TempDir& Scratch()
{
    static mw::TempDir dir{"viewer-cost-bench"};
    return dir;
}

// A card with one recording of `cameras` H.264 cameras at 30 pictures a second, 20 s long, no
// sound, and the stored pictures of each camera in a packet file for the plain player.
const Media& MediaFor(int width, int height, int cameras)
{
    static std::map<int, Media> all;
    Media& m = all[width * 10 + cameras];
    if (!m.card.empty())
        return m;
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(cameras);
    m.card = Scratch().Path(name + ".img").string();
    m.width = width;
    m.height = height;
    m.cameras = cameras;
    windowtest::CardOptions o;
    o.width = width;
    o.height = height;
    o.cameras = static_cast<uint8_t>(cameras);
    o.frameRate = 30;
    o.framesPerSegment = 300;
    o.segments = 2;
    o.sound = false;
    mw::CardManifest manifest;
    std::string error;
    if (!mw::WriteCard(m.card, windowtest::MakeCard(o), &manifest, &error)) {
        std::fprintf(stderr, "card: %s\n", error.c_str());
        return m;
    }
    const int fd = ::open(m.card.c_str(), O_RDONLY);
    if (fd < 0)
        return m;
    for (int camera = 0; camera < cameras; ++camera) {
        std::string bytes;
        for (const mw::CardFrame& frame : manifest.normal.frames) {
            if (frame.camera != camera || frame.recording != 0 || !frame.written)
                continue;
            std::string unit(frame.pictureBytes, '\0');
            if (::pread(fd, unit.data(), unit.size(), off_t(uint64_t(frame.frameHeaderSector + 1) * 512)) !=
                ssize_t(unit.size()))
                continue;
            for (int i = 0; i < 4; ++i)
                bytes.push_back(char((unit.size() >> (8 * i)) & 0xFF));
            bytes += unit;
        }
        const std::string path = Scratch().Path(name + "-camera" + std::to_string(camera) + ".units").string();
        Scratch().WriteFile(path.substr(Scratch().Root().string().size() + 1), bytes.data(), bytes.size());
        m.packets.push_back(path);
    }
    ::close(fd);
    m.ok = true;
    return m;
}

std::string Self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string Text(double v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
}

// ---- The benchmarks -----------------------------------------------------------------------

void PlayCpu(benchmark::State& st)
{
    const Media& m = MediaFor(640, 480, 1);
    if (!m.ok) {
        st.SkipWithError("no test card");
        return;
    }
    std::vector<double> ratios, viewer, plain, viewerFps, plainFps;
    for (auto _ : st) {
        for (int run = 0; run < kRuns; ++run) {
            const Figures v = RunProgram({Self(), "--child", m.card, Text(kWarmupSeconds), Text(kPlaySeconds)});
            const Figures p = RunProgram({DIDO_PLAIN_PLAYER, "show", m.packets[0], Text(m.width), Text(m.height),
                                          Text(kWarmupSeconds), Text(kPlaySeconds)});
            if (v.at("ok") == 0 || p.at("ok") == 0 || v.count("frames") == 0 || p.count("frames") == 0 ||
                v.at("frames") == 0 || p.at("frames") == 0) {
                st.SkipWithError("a player did not play");
                return;
            }
            const double vc = v.at("cpu") / v.at("frames");
            const double pc = p.at("cpu") / p.at("frames");
            ratios.push_back(vc / pc);
            viewer.push_back(vc * 1e3);
            plain.push_back(pc * 1e3);
            viewerFps.push_back(v.at("frames") / v.at("wall"));
            plainFps.push_back(p.at("frames") / p.at("wall"));
        }
    }
    st.counters["ratio_cpu"] = Median(ratios);
    st.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    st.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    st.counters["viewer_cpu_ms_per_frame"] = Median(viewer);
    st.counters["plain_cpu_ms_per_frame"] = Median(plain);
    st.counters["viewer_fps"] = Median(viewerFps);
    st.counters["plain_fps"] = Median(plainFps);
}

void StartUp(benchmark::State& st)
{
    std::vector<double> vShown, pShown, vCpu, pCpu, vMapped, pMapped, peak, idleCpu;
    for (auto _ : st) {
        for (int run = 0; run < kStartRuns; ++run) {
            const StartFigures v = MeasureStart(DIDO_VIEWER, 1024, 768);
            const StartFigures p = MeasureStart(DIDO_PLAIN_WINDOW, 1024, 768);
            if (!v.ok || !p.ok) {
                st.SkipWithError(v.ok ? "the plain window did not show" : "the viewer's window did not show");
                return;
            }
            vShown.push_back(v.shownMs);
            pShown.push_back(p.shownMs);
            vMapped.push_back(v.mappedMs);
            pMapped.push_back(p.mappedMs);
            vCpu.push_back(v.cpuMs);
            pCpu.push_back(p.cpuMs);
            peak.push_back(v.idlePeakMb);
            idleCpu.push_back(v.idleCpuMs);
        }
    }
    st.counters["ratio_wall"] = Median(vShown) / Median(pShown);
    st.counters["ratio_wall_best"] = *std::min_element(vShown.begin(), vShown.end()) /
                                     *std::min_element(pShown.begin(), pShown.end());
    st.counters["ratio_cpu"] = Median(vCpu) / Median(pCpu);
    st.counters["viewer_ms"] = Median(vShown);
    st.counters["plain_ms"] = Median(pShown);
    st.counters["viewer_mapped_ms"] = Median(vMapped);
    st.counters["plain_mapped_ms"] = Median(pMapped);
    st.counters["viewer_cpu_ms"] = Median(vCpu);
    st.counters["plain_cpu_ms"] = Median(pCpu);
    st.counters["idle_peak_mb"] = *std::max_element(peak.begin(), peak.end());
    st.counters["idle_cpu_ms"] = Median(idleCpu);
}

void TwoCameras720p(benchmark::State& st)
{
    const Media& m = MediaFor(1280, 720, 2);
    if (!m.ok) {
        st.SkipWithError("no test card");
        return;
    }
    Figures v, p;
    for (auto _ : st) {
        v = RunProgram({Self(), "--child", m.card, Text(kWarmupSeconds), Text(4)});
        p = RunProgram({DIDO_PLAIN_PLAYER, "decode", m.packets[0], m.packets[1]});
    }
    if (v["ok"] == 0 || p["ok"] == 0 || v["frames"] == 0) {
        st.SkipWithError("a player did not play");
        return;
    }
    st.counters["viewer_peak_mb"] = v["peak_mb"];
    st.counters["plain_peak_mb"] = p["peak_mb"];
    st.counters["ratio"] = v["peak_mb"] / p["peak_mb"];
    st.counters["viewer_shown_mb"] = v["shown_mb"];
    st.counters["viewer_loaded_mb"] = v["loaded_mb"];
    st.counters["viewer_fps"] = v["frames"] / v["wall"];
}

// ---- The viewer's playing process ----------------------------------------------------------

void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// --child CARD WARMUP SECONDS: the main window loads the card's recording and plays it at x1;
// prints the CPU and the pictures advanced over SECONDS after WARMUP seconds, and the memory.
int PlayInWindow(int argc, char** argv)
{
    const std::string card = argv[2];
    const double warmup = std::atof(argv[3]);
    const double seconds = std::atof(argv[4]);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    SetApplicationNames();
    SetScreenDpiProbe([] { return QSizeF(96, 96); });
    SetPromptHandler([](const CPromptCall& call) {
        std::fprintf(stderr, "message: %s\n", call.m_text.toUtf8().constData());
        return QMessageBox::Ok;
    });
    CTarnwick_MFCDlg window;
    if (!window.OnInitDialog())
        return 1;
    window.show();
    RunFor(0.5);
    const double shownMb = bench::StatusMb("VmRSS");
    std::string error;
    if (!windowtest::LoadIntoWindow(window, card, RF_BLOCK_NORMAL, &error)) {
        std::fprintf(stderr, "load: %s\n", error.c_str());
        return 1;
    }
    RunFor(0.5);
    const double loadedMb = bench::StatusMb("VmRSS");
    window.OnCommand(350);
    if (window.m_playState != PS_FORWARD_X1)
        return 1;
    RunFor(warmup);
    const double cpu0 = bench::CpuSeconds();
    const uint32_t frame0 = window.m_frameIndex;
    const uint32_t paints0 = window.TickRepaints();
    QElapsedTimer wall;
    wall.start();
    RunFor(seconds);
    const double cpu = bench::CpuSeconds() - cpu0;
    const uint32_t frames = window.m_frameIndex - frame0;
    const uint32_t paints = window.TickRepaints() - paints0;
    window.OnCommand(356);
    std::printf("cpu=%.4f frames=%u repaints=%u wall=%.4f peak_mb=%.1f shown_mb=%.1f loaded_mb=%.1f\n", cpu, frames,
                paints, wall.elapsed() / 1000.0, bench::PeakRssMb(), shownMb, loadedMb);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--child")
        return PlayInWindow(argc, argv);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "viewer_cost_bench needs an X server (run it under xvfb-run)\n");
        return 1;
    }
    // The measured programs get a configuration of their own: the start-up network check asks a
    // closed port of this machine, so no map is made, and nothing of the user's is touched.
    mw::TempDir& home = Scratch();
    setenv("TZ", "Asia/Tokyo", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", home.Path("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.Path("home/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", home.Path("home/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", home.Path("home/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path("runtime").c_str(), 1);
    home.MakeDir("runtime");
    ::chmod(home.Path("runtime").c_str(), 0700);
    home.WriteText("home/config/Kestrion/Lumetra/lumetra.conf", "[network]\nprobe_host=127.0.0.1\nprobe_port=9\n");

    benchmark::RegisterBenchmark("ViewerCost/PlayCpu/640x480", PlayCpu)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ViewerCost/StartUp", StartUp)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ViewerCost/TwoCameras720p", TwoCameras720p)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
