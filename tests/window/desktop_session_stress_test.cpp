// The window stress program started as a developer starts it by hand from a terminal of a desktop
// session: with the desktop's display, Wayland compositor, session and accessibility buses and
// proxy in its environment. It must run apart from all of them, as it does under the test command:
// its run passes, and nothing connects to the stand-ins this test listens on for the compositor,
// the two buses and the proxy. (The sound library asks the session bus as the sound opens, also
// on the offscreen platform.)

#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Sockets that take connections and close them at once: stand-ins for services of the desktop. A
// client sees its connection end and fails, as without the service, so a run that wrongly uses
// one fails at once instead of waiting for an answer; each stand-in remembers it was asked.
class StandIns {
public:
    StandIns() : m_stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StandIns()
    {
        Stop();
        for (const Socket& s : m_sockets)
            close(s.fd);
        close(m_stop);
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // A stand-in on a Unix socket at `path`; false when it cannot listen there.
    bool ListenAt(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return Listen(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // A stand-in on a free port of 127.0.0.1; its port, or 0 when it cannot listen.
    int ListenOnLoopback()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (!Listen(AF_INET, reinterpret_cast<const sockaddr*>(&address), size) ||
            getsockname(m_sockets.back().fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    void Start()
    {
        m_thread = std::thread([this] { Serve(); });
    }
    // Takes what is still queued and ends the serving thread.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        const uint64_t one = 1;
        (void)!write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    // Whether the stand-in made n-th (from 0) was connected to; asked once they are stopped.
    bool WasAsked(size_t n) const { return m_sockets.at(n).asked; }

private:
    struct Socket {
        int fd;
        bool asked;
    };

    bool Listen(int family, const sockaddr* address, socklen_t size)
    {
        // Without its stop signal the serving thread could not be ended.
        if (m_stop < 0)
            return false;
        const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && bind(fd, address, size) == 0 && listen(fd, 16) == 0) {
            m_sockets.push_back({fd, false});
            return true;
        }
        if (fd >= 0)
            close(fd);
        return false;
    }

    void Serve()
    {
        std::vector<pollfd> polled{{m_stop, POLLIN, 0}};
        for (const Socket& s : m_sockets)
            polled.push_back({s.fd, POLLIN, 0});
        for (;;) {
            if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR)
                return;
            // A connection made before the stop is queued by then: it is taken before the end.
            for (Socket& s : m_sockets) {
                for (int client; (client = accept4(s.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                    s.asked = true;
                    close(client);
                }
            }
            if (polled[0].revents != 0)
                return;
        }
    }

    const int m_stop;
    std::vector<Socket> m_sockets;
    std::thread m_thread;
};

TEST(DesktopSessionTest, TheStressProgramStartedFromADesktopTerminalRunsApartFromIt)
{
    mw::TempDir dir("desktop");
    ASSERT_TRUE(dir.IsValid()) << dir.Error();
    const std::string compositorPath = dir.Path("wayland-0").string();
    const std::string busPath = dir.Path("bus").string();
    const std::string a11yPath = dir.Path("a11y").string();
    StandIns standIns;
    ASSERT_TRUE(standIns.ListenAt(compositorPath) && standIns.ListenAt(busPath) && standIns.ListenAt(a11yPath));
    const int proxyPort = standIns.ListenOnLoopback();
    ASSERT_NE(proxyPort, 0);
    standIns.Start();

    // The caller's environment with a desktop session's variables in it. The display is one no X
    // server answers: a window made there would end the run.
    const std::vector<std::string> desktop = {
        "DISPLAY=:65529",
        "WAYLAND_DISPLAY=" + compositorPath,
        "XDG_SESSION_TYPE=wayland",
        "QT_QPA_PLATFORM=wayland",
        "XDG_CURRENT_DESKTOP=GNOME",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busPath,
        "AT_SPI_BUS_ADDRESS=unix:path=" + a11yPath,
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
        "http_proxy=http://127.0.0.1:" + std::to_string(proxyPort),
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = name == "DIDO_TEST_DISPLAY";
        for (const std::string& set : desktop)
            replaced = replaced || set.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(text);
    }
    environment.insert(environment.end(), desktop.begin(), desktop.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // One test of the program: it makes the main window, loads a two-camera card and plays it.
    char program[] = DIDO_WINDOW_STRESS_PATH;
    char filter[] = "--gtest_filter=TransportStress.ClosingTheWindowWhileItsCameraWindowsPlay";
    char* argv[] = {program, filter, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    standIns.Stop();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(standIns.WasAsked(0)) << "the compositor";
    EXPECT_FALSE(standIns.WasAsked(1)) << "the session bus";
    EXPECT_FALSE(standIns.WasAsked(2)) << "the accessibility bus";
    EXPECT_FALSE(standIns.WasAsked(3)) << "the proxy";
}

} // namespace
