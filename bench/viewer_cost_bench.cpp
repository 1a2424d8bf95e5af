// The viewer's own cost, each figure set against a plain program of this benchmark measured in the
// same run under the same X server (run it under xvfb-run at 96 DPI). The viewer runs offline (the
// start-up network check asks a closed port of this machine, so no map is made) and online (the
// check and the map's tiles are answered by a small server of this benchmark on 127.0.0.1: the
// window makes the map at start and loads the web engine). Nothing goes to any other address.
// Every figure of the viewer is its whole process tree's: the web engine's helper processes too.
//
// PlayCpu/640x480/{offline,online/moving,online/still}: CPU (user + sys, every thread of every
// process) per frame painted while the main window plays a writer-made 640 x 480 H.264 recording
// at x1, against bench/anchors/plain_player.cpp showing the same stored pictures at the same rate
// (one decoder, a QImage, a paint) per frame it painted. Counter ratio_cpu is the median of the
// runs' ratios, ratio_min and ratio_max their spread. Offline the recording's position moves every
// frame; online it moves once a second, as a recorder's GPS gives it (moving), or never (still),
// and map_redraws_per_s counts the times a second the map page drew the map at a given centre.
//
// StartUp/{offline,online}: the real executable from its start to its window shown and settled
// (mapped, then no thread of the tree runnable and no CPU spent for 20 ms), against
// bench/anchors/plain_window.cpp (a window of the same size with a list and four buttons).
// ratio_wall and ratio_cpu are ratios of the medians; idle_peak_mb is the sum of the tree's peak
// resident memories after a second idle with nothing open (pages the processes share count in
// each), idle_pss_mb the tree's proportional share then (shared pages split among them), idle_cpu_ms
// the CPU it spent in that second, processes the processes of the tree.
//
// TwoCameras720p: peak resident memory while the main window plays two 1280 x 720 cameras at x1
// (offline), beside plain_player decoding the same two streams; with the viewer's resident memory
// once its window is shown and once the recording is loaded, which tell what each part holds.
//
// Each measured program runs as a process of its own (the viewer's playing one is this program
// started again with --child), so no figure carries another's pages or threads.

#include "tests/window/loaded_recording.h"

#include "app/application.h"
#include "app/prompts.h"
#include "bench/painted_frames.h"
#include "bench/process_figures.h"
#include "bench/run_program.h"
#include "playback/map_view.h"
#include "tools/mediawriter/temp_dir.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::RunProgram;
using bench::Spawn;
using bench::Text;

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

struct Activity {
    double cpuMs = 0;   // CPU of the living threads of the whole tree
    bool runnable = false;
    int processes = 0;
};

Activity ActivityOf(pid_t pid)
{
    Activity a;
    for (pid_t process : Descendants(pid)) {
        ++a.processes;
        for (int tid : Threads(process)) {
            const std::string base = "/proc/" + std::to_string(process) + "/task/" + std::to_string(tid);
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
    }
    return a;
}

// A "Field:" line of a /proc/PID file in MiB ("kB" values).
double ProcMbOf(pid_t pid, const char* file, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

// Ends every process this program started that is still there, with the processes they started
// (this program is their subreaper: a process whose parent ends comes back to it), and returns the
// CPU milliseconds of those it reaped (each process's own and that of the processes it reaped).
double EndChildren()
{
    double ms = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const std::vector<pid_t> tree = Descendants(getpid());
        for (size_t i = 1; i < tree.size(); ++i)
            kill(tree[i], SIGKILL);
        int status = 0;
        rusage usage{};
        const pid_t reaped = wait4(-1, &status, WNOHANG, &usage);
        if (reaped > 0)
            ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        else if (reaped < 0 && errno == ECHILD)
            break;
        else
            usleep(1000);
    }
    return ms;
}

// ---- Start to the window shown -------------------------------------------------------------

struct StartFigures {
    bool ok = false;
    double shownMs = 0;   // start to the window mapped and settled
    double mappedMs = 0;  // start to the window mapped
    double cpuMs = 0;     // CPU to settled
    double idlePeakMb = 0; // the tree's peak resident memories, summed
    double idlePssMb = 0;  // the tree's proportional share
    double idleCpuMs = 0;  // CPU in one idle second after settling
    int processes = 0;     // of the tree, settled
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
        // Settled: no thread of the tree runnable and no CPU spent for 20 ms; shown at the last
        // CPU spent.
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
            f.processes = a.processes;
            break;
        }
        usleep(2000);
    }
    if (pid <= 0)
        return f;
    if (f.shownMs > 0) {
        const double settledCpu = ActivityOf(pid).cpuMs;
        usleep(1000000);
        f.idleCpuMs = std::max(0.0, ActivityOf(pid).cpuMs - settledCpu);
        for (pid_t p : Descendants(pid)) {
            f.idlePeakMb += ProcMbOf(p, "status", "VmHWM");
            f.idlePssMb += ProcMbOf(p, "smaps_rollup", "Pss");
        }
    }
    const double total = EndChildren();
    if (f.shownMs > 0) {
        f.cpuMs = total - f.idleCpuMs;
        f.ok = true;
    }
    return f;
}

// ---- Media ------------------------------------------------------------------------------------

// How the recording's position goes: along its heading every frame (the writer's own), in steps
// of a second, or standing still.
enum class Motion { EveryFrame, EverySecond, Still };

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
// sound, its position going as `motion` says, and the stored pictures of each camera in a packet
// file for the plain player.
const Media& MediaFor(int width, int height, int cameras, Motion motion = Motion::EveryFrame)
{
    static std::map<int, Media> all;
    Media& m = all[(width * 10 + cameras) * 3 + int(motion)];
    if (!m.card.empty())
        return m;
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(cameras) +
                             (motion == Motion::EverySecond ? "-steps" : motion == Motion::Still ? "-still" : "");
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
    mw::CardDescription card = windowtest::MakeCard(o);
    mw::TelemetrySpec& telemetry = card.normalRecordings.front().telemetry;
    if (motion == Motion::Still) {
        telemetry.speedCmPerS = 0;
    } else if (motion == Motion::EverySecond) {
        // The frames of a second share one position; each second it is a ten-thousandth of a degree
        // (about 9 m) further east.
        card.normalRecordings.front().frameHook = [telemetry](const mw::FrameContext& f, mw::Position& p) {
            mw::SetPositionWgs84(p, telemetry.latitude, telemetry.longitude + 1e-4 * std::floor(f.seconds));
        };
    }
    mw::CardManifest manifest;
    std::string error;
    if (!mw::WriteCard(m.card, card, &manifest, &error)) {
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

// ---- The network, answered on this machine ----------------------------------------------------

// A small HTTP server on 127.0.0.1, at a port of the kernel's choosing, on a thread of its own: the
// start-up network check needs no more than a connection taken, and every request is answered
// with the same PNG map tile.
class LoopbackTileServer {
public:
    ~LoopbackTileServer()
    {
        if (m_thread.joinable()) {
            const char quit = 'q';
            if (write(m_stop[1], &quit, 1) == 1)
                m_thread.join();
            else
                m_thread.detach();
        }
        for (int fd : {m_listen, m_stop[0], m_stop[1]})
            if (fd >= 0)
                close(fd);
    }

    bool Start()
    {
        QImage tile(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                tile.setPixel(x, y, qRgb(200 + x / 8, 210 + y / 8, 190 + (x ^ y) % 32));
        QBuffer png;
        if (!png.open(QIODevice::WriteOnly) || !tile.save(&png, "PNG"))
            return false;
        m_tile = png.data().toStdString();
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 64) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(m_stop, O_CLOEXEC) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    int Port() const { return m_port; }
    int Tiles() const { return m_tiles.load(); }

private:
    void Serve()
    {
        std::map<int, std::string> clients; // what each has sent so far
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (const auto& [fd, text] : clients)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents != 0)
                break;
            if ((fds[1].revents & POLLIN) != 0)
                if (const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0)
                    clients[fd];
            for (size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                const int fd = fds[i].fd;
                char buffer[4096];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                std::string& text = clients[fd];
                if (n > 0)
                    text.append(buffer, size_t(n));
                const bool whole = text.find("\r\n\r\n") != std::string::npos;
                if (whole) {
                    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                             std::to_string(m_tile.size()) +
                                             "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
                    const std::string answer = head + m_tile;
                    for (size_t done = 0; done < answer.size();) {
                        const ssize_t w = send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
                        if (w <= 0)
                            break;
                        done += size_t(w);
                    }
                    ++m_tiles;
                }
                if (whole || n <= 0 || text.size() > 65536) {
                    close(fd);
                    clients.erase(fd);
                }
            }
        }
        for (const auto& [fd, text] : clients)
            close(fd);
    }

    std::string m_tile;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_tiles{0};
    std::thread m_thread;
};

LoopbackTileServer& TileServer()
{
    static LoopbackTileServer server;
    return server;
}

// The configuration the measured programs read. Offline: the start-up network check asks a closed
// port of this machine, so no map is made. Online: the check and the map's tiles go to the
// loopback server, and the window makes the map at start.
void UseNetwork(bool online)
{
    setenv("XDG_CONFIG_HOME", Scratch().Path(online ? "home/config-online" : "home/config-offline").c_str(), 1);
}

// ---- The benchmarks -----------------------------------------------------------------------

void PlayCpu(benchmark::State& st, bool online, Motion motion)
{
    const Media& m = MediaFor(640, 480, 1, motion);
    if (!m.ok) {
        st.SkipWithError("no test card");
        return;
    }
    UseNetwork(online);
    const int tiles = TileServer().Tiles();
    std::vector<double> ratios, viewer, helpers, plain, viewerFps, plainFps, redraws;
    for (auto _ : st) {
        for (int run = 0; run < kRuns; ++run) {
            const Figures v = RunProgram({Self(), "--child", m.card, Text(kWarmupSeconds), Text(kPlaySeconds)});
            EndChildren(); // what the web engine left behind
            const Figures p = RunProgram({DIDO_PLAIN_PLAYER, "show", m.packets[0], Text(m.width), Text(m.height),
                                          Text(kWarmupSeconds), Text(kPlaySeconds)});
            if (v.at("ok") == 0 || p.at("ok") == 0 || v.count("painted") == 0 || p.count("painted") == 0 ||
                v.at("painted") == 0 || p.at("painted") == 0) {
                st.SkipWithError("a player did not play");
                return;
            }
            if (online && v.at("map") == 0) {
                st.SkipWithError("the online viewer made no map");
                return;
            }
            if (online && v.at("redraws") < 0) {
                st.SkipWithError("the map page did not tell its draws");
                return;
            }
            const double vc = v.at("cpu") / v.at("painted");
            const double pc = p.at("cpu") / p.at("painted");
            ratios.push_back(vc / pc);
            viewer.push_back(vc * 1e3);
            helpers.push_back(v.at("helpers_cpu") / v.at("painted") * 1e3);
            plain.push_back(pc * 1e3);
            viewerFps.push_back(v.at("painted") / v.at("wall"));
            plainFps.push_back(p.at("painted") / p.at("wall"));
            if (online)
                redraws.push_back(v.at("redraws") / v.at("redraws_wall"));
        }
    }
    st.counters["ratio_cpu"] = Median(ratios);
    st.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    st.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    st.counters["viewer_cpu_ms_per_frame"] = Median(viewer);
    st.counters["helpers_cpu_ms_per_frame"] = Median(helpers);
    st.counters["plain_cpu_ms_per_frame"] = Median(plain);
    st.counters["viewer_fps"] = Median(viewerFps);
    st.counters["plain_fps"] = Median(plainFps);
    if (online)
        st.counters["map_redraws_per_s"] = Median(redraws);
    st.counters["tiles"] = TileServer().Tiles() - tiles;
}

void StartUp(benchmark::State& st, bool online)
{
    UseNetwork(online);
    const int tiles = TileServer().Tiles();
    std::vector<double> vShown, pShown, vCpu, pCpu, vMapped, pMapped, peak, pss, idleCpu, processes;
    for (auto _ : st) {
        for (int run = 0; run < kStartRuns; ++run) {
            const StartFigures v = MeasureStart(DIDO_VIEWER, 1024, 768);
            const StartFigures p = MeasureStart(DIDO_PLAIN_WINDOW, 1024, 768);
            if (!v.ok || !p.ok) {
                st.SkipWithError(v.ok ? "the plain window did not show" : "the viewer's window did not show");
                return;
            }
            // The web engine runs in processes of its own: an online start without them made no map.
            if (online && v.processes < 2) {
                st.SkipWithError("the online viewer started no web engine");
                return;
            }
            vShown.push_back(v.shownMs);
            pShown.push_back(p.shownMs);
            vMapped.push_back(v.mappedMs);
            pMapped.push_back(p.mappedMs);
            vCpu.push_back(v.cpuMs);
            pCpu.push_back(p.cpuMs);
            peak.push_back(v.idlePeakMb);
            pss.push_back(v.idlePssMb);
            idleCpu.push_back(v.idleCpuMs);
            processes.push_back(v.processes);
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
    st.counters["idle_pss_mb"] = *std::max_element(pss.begin(), pss.end());
    st.counters["idle_cpu_ms"] = Median(idleCpu);
    st.counters["processes"] = Median(processes);
    st.counters["tiles"] = TileServer().Tiles() - tiles;
}

void TwoCameras720p(benchmark::State& st)
{
    const Media& m = MediaFor(1280, 720, 2);
    if (!m.ok) {
        st.SkipWithError("no test card");
        return;
    }
    UseNetwork(false);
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
    st.counters["viewer_fps"] = v["painted"] / v["wall"];
}

// ---- The viewer's playing process ----------------------------------------------------------

void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds the processes this one started (the web engine's helpers) spent so far, per process
// (utime and stime of /proc/PID/stat; a process started later counts from zero).
std::map<pid_t, double> HelperCpu()
{
    std::map<pid_t, double> cpu;
    const std::vector<pid_t> tree = Descendants(getpid());
    for (size_t i = 1; i < tree.size(); ++i) {
        std::ifstream stat("/proc/" + std::to_string(tree[i]) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // The fields after the name: state is the first, utime the twelfth, stime the thirteenth.
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int n = 1; n <= 13 && fields >> field; ++n)
            if (n >= 12)
                ticks += std::atof(field.c_str());
        cpu[tree[i]] = ticks / double(sysconf(_SC_CLK_TCK));
    }
    return cpu;
}

double HelperCpuSince(const std::map<pid_t, double>& start)
{
    double sum = 0;
    for (const auto& [pid, seconds] : HelperCpu()) {
        const auto it = start.find(pid);
        sum += seconds - (it != start.end() ? it->second : 0.0);
    }
    return sum;
}

// The map page's count of its draws at a given centre, and the time its answer came; -1 without a
// page or without an answer in 10 s.
std::pair<int, QElapsedTimer> MapRedraws(CMapView& map)
{
    // The answer may come after this gave up: it lands in memory the callback shares.
    const auto answer = std::make_shared<std::optional<int>>();
    if (map.IsScriptReady() && map.RunScript(QStringLiteral("RedrawCount()"), [answer](const QVariant& v) {
            *answer = v.isValid() ? v.toInt() : -1;
        })) {
        QElapsedTimer waited;
        waited.start();
        while (!answer->has_value() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QElapsedTimer at;
    at.start();
    return {answer->value_or(-1), at};
}

// --child CARD WARMUP SECONDS: the main window loads the card's recording and plays it at x1;
// prints the CPU of the process tree, the frames advanced and painted over SECONDS after WARMUP
// seconds, whether the window made a map, the map's draws at a given centre over about the same
// span (-1 without a map), and the memory.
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
    bench::PaintedFrames painted(window);
    RunFor(0.5);
    // A map made at start is ready before the recording plays, however busy the machine: its
    // draws are counted over the measured span.
    QElapsedTimer mapWait;
    mapWait.start();
    while (window.m_map.IsMade() && !window.m_map.IsScriptReady() && mapWait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
    const auto [redraws0, redrawsFrom] = MapRedraws(window.m_map);
    const double cpu0 = bench::CpuSeconds();
    const std::map<pid_t, double> helpers0 = HelperCpu();
    const uint32_t frame0 = window.m_frameIndex;
    const uint32_t painted0 = painted.Count();
    QElapsedTimer wall;
    wall.start();
    RunFor(seconds);
    const double helpers = HelperCpuSince(helpers0);
    const double cpu = bench::CpuSeconds() - cpu0 + helpers;
    const uint32_t frames = window.m_frameIndex - frame0;
    const uint32_t paints = painted.Count() - painted0;
    const double elapsed = wall.elapsed() / 1000.0;
    const auto redraws1 = MapRedraws(window.m_map).first;
    const double redrawsWall = redrawsFrom.elapsed() / 1000.0;
    window.OnCommand(356);
    std::printf("cpu=%.4f helpers_cpu=%.4f frames=%u painted=%u wall=%.4f map=%d redraws=%d redraws_wall=%.4f "
                "peak_mb=%.1f shown_mb=%.1f loaded_mb=%.1f\n",
                cpu, helpers, frames, paints, elapsed, window.m_map.IsMade() && window.m_internetReachable == 1 ? 1 : 0,
                redraws0 >= 0 && redraws1 >= 0 ? redraws1 - redraws0 : -1, redrawsWall, bench::PeakRssMb(), shownMb,
                loadedMb);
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
    // The web engine's helpers outlive a viewer that is ended: they come back to this program,
    // which ends them and counts their CPU.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!TileServer().Start()) {
        std::fprintf(stderr, "no loopback port for the tile server\n");
        return 1;
    }
    // The measured programs get a configuration of their own (see UseNetwork), and nothing of the
    // user's is touched. No proxy is asked, and the web engine resolves no name: nothing leaves
    // this machine.
    mw::TempDir& home = Scratch();
    setenv("TZ", "Asia/Tokyo", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", home.Path("home").c_str(), 1);
    setenv("XDG_CACHE_HOME", home.Path("home/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", home.Path("home/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path("runtime").c_str(), 1);
    for (const char* proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(proxy);
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const std::string engineFlags = std::string(flags != nullptr ? flags : "") +
                                    " --host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\"";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags.c_str(), 1);
    home.MakeDir("runtime");
    ::chmod(home.Path("runtime").c_str(), 0700);
    // Offline the network check and the tiles go to the closed port 9, online to the server.
    for (const auto& [dir, port] : {std::pair{"config-offline", 9}, std::pair{"config-online", TileServer().Port()}}) {
        const std::string address = "127.0.0.1:" + std::to_string(port);
        home.WriteText(std::string("home/") + dir + "/Kestrion/Lumetra/lumetra.conf",
                       "[network]\nprobe_host=127.0.0.1\nprobe_port=" + std::to_string(port) +
                           "\n[map]\ntile_url=http://" + address + "/tiles/{z}/{x}/{y}.png\n");
    }

    // Offline the position moves every frame, which costs nothing without a map. Online the map
    // follows a position that moves once a second and one that stands still.
    for (const auto& [line, online, motion] : {std::tuple{"offline", false, Motion::EveryFrame},
                                               std::tuple{"online/moving", true, Motion::EverySecond},
                                               std::tuple{"online/still", true, Motion::Still}})
        benchmark::RegisterBenchmark((std::string("ViewerCost/PlayCpu/640x480/") + line).c_str(), PlayCpu, online,
                                     motion)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    for (bool online : {false, true})
        benchmark::RegisterBenchmark((std::string("ViewerCost/StartUp/") + (online ? "online" : "offline")).c_str(),
                                     StartUp, online)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ViewerCost/TwoCameras720p", TwoCameras720p)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
