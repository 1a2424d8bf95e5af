// The start-up checks: proxy settings, the reachability probe against local listening sockets
// (direct, through a proxy that answers, refuses, stays silent or hangs up), what ends its waits,
// and whether the web engine can start.

#include "app/reachability.h"

#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A one-connection server on 127.0.0.1: accepts, reads the request (up to its empty line), then
// answers `reply`, or hangs up at once when `reply` is empty, or, when `silent`, says nothing
// until the test is done with it.
class CLocalServer {
public:
    explicit CLocalServer(std::string reply = {}, bool silent = false) : m_reply(std::move(reply)), m_silent(silent)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 4) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CLocalServer()
    {
        Finish();
        if (m_fd >= 0)
            ::close(m_fd);
        for (int fd : m_stop)
            if (fd >= 0)
                ::close(fd);
    }
    uint16_t Port() const { return m_port; }
    // Call after the probe returned: what the client sent ("" when nobody connected).
    std::string Request()
    {
        Finish();
        return m_request;
    }
    bool Accepted()
    {
        Finish();
        return m_accepted;
    }

private:
    // Stops waiting for a client that will not come and joins the server.
    void Finish()
    {
        if (!m_thread.joinable())
            return;
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
    }

    void Serve()
    {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(p, 2, 10000) < 1 || (p[0].revents & POLLIN) == 0)
            return;
        m_accepted = true;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        char buffer[512];
        while (m_request.find("\r\n\r\n") == std::string::npos && m_request.size() < 4096) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 300) != 1)
                break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_request.append(buffer, static_cast<size_t>(n));
        }
        if (m_silent) {
            pollfd stop{m_stop[0], POLLIN, 0};
            (void)::poll(&stop, 1, -1);
        }
        else if (!m_reply.empty())
            (void)::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    bool m_accepted = false;
    uint16_t m_port = 0;
    std::string m_reply;
    bool m_silent;
    std::string m_request;
    std::thread m_thread;
};

// A port on which nothing listens (bound once, then released).
uint16_t ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

CReachabilityProbe LocalProbe(uint16_t port, const std::string& proxy = {})
{
    CReachabilityProbe probe;
    probe.m_host = "127.0.0.1";
    probe.m_port = port;
    probe.m_proxy = proxy;
    probe.m_connectTimeoutMs = 1000;
    probe.m_answerTimeoutMs = 300;
    return probe;
}

std::string ProxyOn(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Runs the check on a thread of its own. A check still running after a minute (only a hang takes
// that long, however busy the machine) is a failure; `unblock` then ends what it waits for.
bool CheckUnlessHung(const CReachabilityProbe& probe, const std::function<void()>& unblock)
{
    auto check = std::async(std::launch::async, [probe] { return CheckInternetConnection(probe); });
    if (check.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the check did not end at its time limit";
        unblock();
    }
    return check.get();
}

// A name server that does not answer until the test lets it.
struct SilentResolver {
    static int Resolve(const char*, const char*, const addrinfo*, addrinfo** result)
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        ++s_asked;
        s_changed.wait(lock, [] { return s_released; });
        *result = nullptr;
        s_answered = true;
        s_changed.notify_all();
        return EAI_AGAIN;
    }
    static void Release()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_released = true;
        s_changed.notify_all();
    }
    // Waits until the resolver has answered (bounded: only a hang reaches the limit).
    static bool WaitAnswered()
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::minutes(1), [] { return s_answered; });
    }
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline int s_asked = 0;
    static inline bool s_released = false;
    static inline bool s_answered = false;
};

TEST(ProxySetting, Parsing)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"proxy.example:3128", true, "proxy.example", 3128},
        {"proxy.example", true, "proxy.example", 8080},
        {"http://proxy.example:3128", true, "proxy.example", 3128},
        {"http://user:pw@proxy.example:3128/", true, "proxy.example", 3128},
        {" proxy.example:65535\n", true, "proxy.example", 65535},
        {"[::1]:3128", true, "::1", 3128},
        {"[::1]", true, "::1", 8080},
        {"proxy.example:0", false, "", 0},
        {"proxy.example:65536", false, "", 0},
        {"proxy.example:99999999999", false, "", 0},
        {"proxy.example:31x8", false, "", 0},
        {"proxy.example:", false, "", 0},
        {":3128", false, "", 0},
        {"", false, "", 0},
        {"http://", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const Case& c : cases) {
        CProxySetting out;
        EXPECT_EQ(ParseProxySetting(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out.m_host, c.host) << c.text;
            EXPECT_EQ(out.m_port, c.port) << c.text;
        }
    }
}

TEST(Reachability, DirectConnection)
{
    CLocalServer server;
    ASSERT_NE(server.Port(), 0);
    EXPECT_TRUE(CheckInternetConnection(LocalProbe(server.Port())));

    // Refused: unreachable at once, not at the connect limit (an hour here, so a check that waited
    // for it would hang the suite).
    CReachabilityProbe closed = LocalProbe(ClosedPort());
    closed.m_connectTimeoutMs = 3600 * 1000;
    EXPECT_FALSE(CheckInternetConnection(closed));

    CReachabilityProbe noHost = LocalProbe(80);
    noHost.m_host.clear();
    EXPECT_FALSE(CheckInternetConnection(noHost));
}

TEST(Reachability, ANameServerThatDoesNotAnswerIsLeftAtTheLimit)
{
    CReachabilityProbe probe = LocalProbe(80);
    probe.m_host = "server.test";
    probe.m_resolve = &SilentResolver::Resolve;
    probe.m_connectTimeoutMs = 200;
    // Unreachable while the resolver is still asked: the limit ended the wait, not an answer.
    EXPECT_FALSE(CheckUnlessHung(probe, &SilentResolver::Release));
    {
        std::lock_guard<std::mutex> lock(SilentResolver::s_mutex);
        EXPECT_EQ(SilentResolver::s_asked, 1);
        EXPECT_FALSE(SilentResolver::s_answered);
    }
    // The resolver left behind ends on its own once its answer comes.
    SilentResolver::Release();
    EXPECT_TRUE(SilentResolver::WaitAnswered());
}

TEST(Reachability, ThroughProxy)
{
    {
        CLocalServer proxy("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
        CReachabilityProbe probe = LocalProbe(ClosedPort(), ProxyOn(proxy.Port()));
        probe.m_host = "www.example.com";
        probe.m_port = 80;
        EXPECT_TRUE(CheckInternetConnection(probe));
        EXPECT_EQ(proxy.Request(), "GET http://www.example.com/index.html HTTP/1.0\r\n\r\n");
    }
    // A redirect is an answer of the server too.
    {
        CLocalServer proxy("HTTP/1.1 302 Found\r\n\r\n");
        EXPECT_TRUE(CheckInternetConnection(LocalProbe(ClosedPort(), ProxyOn(proxy.Port()))));
    }
    // Error pages of the proxy are not a reachable internet, and there is no second try.
    for (const char* reply : {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", "HTTP/1.1 502 Bad Gateway\r\n\r\n",
                              "garbage that is no HTTP answer\r\n"}) {
        CLocalServer direct;
        CLocalServer proxy(reply);
        EXPECT_FALSE(CheckInternetConnection(LocalProbe(direct.Port(), ProxyOn(proxy.Port())))) << reply;
        EXPECT_FALSE(direct.Accepted()) << reply;
    }
}

TEST(Reachability, ProxyFallsBackToDirectOrTimesOut)
{
    // The proxy hangs up without an answer: the direct connection decides.
    {
        CLocalServer direct;
        CLocalServer proxy;
        EXPECT_TRUE(CheckInternetConnection(LocalProbe(direct.Port(), ProxyOn(proxy.Port()))));
    }
    {
        CLocalServer proxy;
        EXPECT_FALSE(CheckInternetConnection(LocalProbe(ClosedPort(), ProxyOn(proxy.Port()))));
    }
    // No proxy listening, or a setting that cannot be used: direct.
    {
        CLocalServer direct;
        EXPECT_TRUE(CheckInternetConnection(LocalProbe(direct.Port(), ProxyOn(ClosedPort()))));
    }
    {
        CLocalServer direct;
        EXPECT_TRUE(CheckInternetConnection(LocalProbe(direct.Port(), "http://127.0.0.1:0")));
    }
    // A proxy that takes the request and stays silent: unreachable once the answer limit has
    // passed, with no direct try (a silent proxy is not one that hung up).
    {
        CLocalServer direct;
        CLocalServer proxy({}, true);
        EXPECT_FALSE(CheckUnlessHung(LocalProbe(direct.Port(), ProxyOn(proxy.Port())), [&] { proxy.Accepted(); }));
        EXPECT_FALSE(direct.Accepted());
        EXPECT_EQ(proxy.Request(), "GET http://127.0.0.1:" + std::to_string(direct.Port()) + "/index.html HTTP/1.0\r\n\r\n");
    }
}

TEST(Reachability, DefaultProbeTakesTheEnvironmentProxy)
{
    const char* savedLower = std::getenv("http_proxy");
    const char* savedUpper = std::getenv("HTTP_PROXY");
    const std::string lower = savedLower ? savedLower : "", upper = savedUpper ? savedUpper : "";
    setenv("http_proxy", "lower.example:3128", 1);
    setenv("HTTP_PROXY", "upper.example:8000", 1);
    EXPECT_EQ(DefaultReachabilityProbe().m_proxy, "lower.example:3128");
    unsetenv("http_proxy");
    EXPECT_EQ(DefaultReachabilityProbe().m_proxy, "upper.example:8000");
    unsetenv("HTTP_PROXY");
    const CReachabilityProbe plain = DefaultReachabilityProbe();
    EXPECT_TRUE(plain.m_proxy.empty());
    EXPECT_FALSE(plain.m_host.empty());
    EXPECT_EQ(plain.m_port, 80);
    if (savedLower)
        setenv("http_proxy", lower.c_str(), 1);
    if (savedUpper)
        setenv("HTTP_PROXY", upper.c_str(), 1);
}

TEST(WebEngine, HelperAndSandbox)
{
    mw::TempDir dir("webengine");
    ASSERT_TRUE(dir.IsValid());
    ASSERT_TRUE(dir.WriteText("helper", "#!/bin/sh\n"));
    ASSERT_TRUE(dir.WriteText("plain", "data"));
    const QString helper = QString::fromStdString(dir.Path("helper").string());
    ASSERT_EQ(::chmod(dir.Path("helper").c_str(), 0755), 0);

    EXPECT_TRUE(IsWebEngineUsable(helper, false, false));
    EXPECT_FALSE(IsWebEngineUsable(helper, true, false));
    EXPECT_TRUE(IsWebEngineUsable(helper, true, true));
    EXPECT_FALSE(IsWebEngineUsable(QString::fromStdString(dir.Path("plain").string()), false, false));
    EXPECT_FALSE(IsWebEngineUsable(QString::fromStdString(dir.Path("missing").string()), false, false));
    EXPECT_FALSE(IsWebEngineUsable(QString::fromStdString(dir.Root().string()), false, false)); // a folder
    EXPECT_FALSE(IsWebEngineUsable(QString(), false, false));

    const QByteArray saved = qgetenv("QTWEBENGINEPROCESS_PATH");
    const QByteArray savedSandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINEPROCESS_PATH", dir.Path("missing").string().c_str());
    EXPECT_FALSE(IsWebView2RuntimeInstalled());
    qputenv("QTWEBENGINEPROCESS_PATH", helper.toLocal8Bit());
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EXPECT_TRUE(IsWebView2RuntimeInstalled());
    if (savedSandbox.isEmpty())
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    else
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", savedSandbox);
    if (saved.isEmpty())
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    else
        qputenv("QTWEBENGINEPROCESS_PATH", saved);
}

} // namespace
