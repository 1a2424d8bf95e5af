/*
 * Tells whether the internet and the map's web engine can be reached. CheckInternetConnection
 * first tries the HTTP proxy named in the probe: it connects to it, asks it for the probe's host,
 * and reads the status line. It connects directly to the host when the proxy setting does not
 * parse, the proxy cannot be reached, or the proxy closes without a byte while time remains. Name
 * lookups run on a detached helper thread that shares a Resolution with the caller, so a lookup
 * that hangs cannot hold the caller past its limit. IsWebView2RuntimeInstalled checks the map
 * module, the engine's helper program and whether its sandbox can run.
 */
#include "app/reachability.h"

#include "playback/map_web_view.h"

#include <QFileInfo>
#include <QLibraryInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped to 0, so poll is never handed a negative timeout, which would wait forever.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// getaddrinfo has no time limit of its own (a machine without a reachable name server can hang
// in it for many seconds), so it runs on a helper thread that is left behind when time is up.
struct Resolution {
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    addrinfo* m_list = nullptr;
    // Runs on whichever side drops the last shared_ptr, the caller or a helper left behind after a
    // timeout, so the list is freed once.
    ~Resolution()
    {
        if (m_list != nullptr)
            freeaddrinfo(m_list);
    }
};

// Null when the helper thread cannot start or the lookup misses the limit. With a timeout of 0
// only a literal address succeeds.
std::shared_ptr<Resolution> Resolve(ResolverFunction resolve, const std::string& host, uint16_t port, int timeoutMs)
{
    auto state = std::make_shared<Resolution>();
    const std::string service = std::to_string(port);
    // The lambda holds its own shared_ptr, so a helper that finishes after the caller gave up
    // still writes into live state.
    auto work = [state, host, service, resolve] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        // A failed lookup leaves an empty list, which ConnectWithin treats as no address to try.
        if (resolve(host.c_str(), service.c_str(), &hints, &list) != 0)
            list = nullptr;
        std::lock_guard<std::mutex> lock(state->m_mutex);
        state->m_list = list;
        state->m_finished = true;
        state->m_done.notify_all();
    };
    // 16 bytes holds an IPv6 address, the larger of the two forms tested.
    unsigned char probe[16];
    if (inet_pton(AF_INET, host.c_str(), probe) == 1 || inet_pton(AF_INET6, host.c_str(), probe) == 1) {
        work(); // a literal address resolves at once
        return state;
    }
    try {
        std::thread(work).detach();
    } catch (...) {
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(state->m_mutex);
    if (!state->m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->m_finished; }))
        return nullptr;
    return state;
}

// A connected TCP socket to host:port within the time limit, or -1.
int ConnectWithin(ResolverFunction resolve, const std::string& host, uint16_t port, int timeoutMs)
{
    // One deadline covers the lookup and every address tried, so time spent resolving shortens the
    // connects.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::shared_ptr<Resolution> resolved = Resolve(resolve, host, port, timeoutMs);
    if (!resolved)
        return -1;
    for (addrinfo* ai = resolved->m_list; ai != nullptr; ai = ai->ai_next) {
        // Non-blocking, so connect returns at once and poll bounds the wait. The returned socket
        // stays non-blocking, which SendAll and the reader handle.
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            do {
                rc = ::poll(&p, 1, MsLeft(deadline));
            } while (rc < 0 && errno == EINTR);
            int error = 0;
            socklen_t len = sizeof error;
            // Being writable alone is not success: the socket counts only when SO_ERROR reports no
            // pending error.
            rc = (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) ? 0 : -1;
        }
        if (rc == 0)
            return fd;
        ::close(fd);
        // Once the deadline has passed, the remaining addresses are skipped.
        if (MsLeft(deadline) == 0)
            break;
    }
    return -1;
}

bool SendAll(int fd, const std::string& data, Clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an EPIPE failure instead of a SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full buffer waits for room until the deadline; a timeout or poll error fails the send.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, MsLeft(deadline)) == 1)
                continue;
        }
        return false;
    }
    return true;
}

// "HTTP/1.x NNN" with a 2xx or 3xx status.
bool IsSuccessStatusLine(const std::string& answer)
{
    // For "HTTP/1.1 407 …" characters 9 to 11 are digits but the first is '4', so false; "HTTP/1.0
    // 301 …" gives true.
    if (answer.size() < 12 || answer.compare(0, 7, "HTTP/1.") != 0 || answer[8] != ' ')
        return false;
    for (int i = 9; i < 12; ++i)
        if (answer[i] < '0' || answer[i] > '9')
            return false;
    return answer[9] == '2' || answer[9] == '3';
}

enum class ProxyAnswer { kReachable, kUnreachable, kNoAnswer };

ProxyAnswer AskThroughProxy(int fd, const CReachabilityProbe& probe)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(probe.m_answerTimeoutMs);
    std::string target = "http://" + probe.m_host;
    if (probe.m_port != 80)
        target += ':' + std::to_string(probe.m_port);
    const std::string request = "GET " + target + "/index.html HTTP/1.0\r\n\r\n";
    // A send that fails counts as unreachable, with no direct attempt afterwards.
    if (!SendAll(fd, request, deadline))
        return ProxyAnswer::kUnreachable;
    // At most 256 bytes, enough for the status line.
    std::string answer;
    char buffer[256];
    while (answer.size() < sizeof buffer && answer.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, MsLeft(deadline));
        } while (rc < 0 && errno == EINTR);
        if (rc != 1)
            break; // time is up: judge what came
        // Asking only for the room left keeps the whole answer within 256 bytes.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - answer.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return ProxyAnswer::kUnreachable;
        if (n == 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    // Nothing before the deadline means unreachable; a connection closed early with time left
    // means no answer, which leads to the direct attempt.
    if (answer.empty())
        return MsLeft(deadline) == 0 ? ProxyAnswer::kUnreachable : ProxyAnswer::kNoAnswer;
    return IsSuccessStatusLine(answer) ? ProxyAnswer::kReachable : ProxyAnswer::kUnreachable;
}

bool ParsePort(const std::string& text, uint16_t& port)
{
    // At most five digits, so the value cannot overflow; "0" and "99999" are still rejected below.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

bool ParseProxySetting(const std::string& text, CProxySetting& out)
{
    std::string s = text;
    // Surrounding blanks, a scheme, a path and user information are not part of host:port.
    const size_t first = s.find_first_not_of(" \t\r\n");
    const size_t last = s.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    s = s.substr(first, last - first + 1);
    if (const size_t scheme = s.find("://"); scheme != std::string::npos)
        s.erase(0, scheme + 3);
    // The path is cut before the '@' search, so an '@' inside a path is not taken as user
    // information.
    if (const size_t slash = s.find('/'); slash != std::string::npos)
        s.erase(slash);
    if (const size_t at = s.rfind('@'); at != std::string::npos)
        s.erase(0, at + 1);

    std::string host;
    std::string portText;
    // A bracketed IPv6 literal such as "[::1]:3128" gives host "::1". A trailing colon without
    // digits is rejected in both forms.
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos)
            return false;
        host = s.substr(1, close - 1);
        const std::string rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            portText = rest.substr(1);
            if (portText.empty())
                return false;
        }
    } else {
        // Only the first colon splits: "a:b:c" gives port text "b:c", which ParsePort rejects.
        const size_t colon = s.find(':');
        host = s.substr(0, colon);
        if (colon != std::string::npos) {
            portText = s.substr(colon + 1);
            if (portText.empty())
                return false;
        }
    }
    if (host.empty())
        return false;
    uint16_t port = 8080;
    if (!portText.empty() && !ParsePort(portText, port))
        return false;
    out.m_host = host;
    out.m_port = port;
    return true;
}

CReachabilityProbe DefaultReachabilityProbe()
{
    CReachabilityProbe probe;
    // The lower-case variable wins; an empty one falls back to the upper-case one.
    const char* proxy = std::getenv("http_proxy");
    if (proxy == nullptr || *proxy == '\0')
        proxy = std::getenv("HTTP_PROXY");
    if (proxy != nullptr)
        probe.m_proxy = proxy;
    return probe;
}

bool CheckInternetConnection(const CReachabilityProbe& probe)
{
    // An empty host or port 0 fails at once, without touching the network.
    if (probe.m_host.empty() || probe.m_port == 0)
        return false;
    // A negative connect limit becomes 0, which leaves only literal addresses resolvable.
    const int connectMs = probe.m_connectTimeoutMs > 0 ? probe.m_connectTimeoutMs : 0;
    CProxySetting proxy;
    if (!probe.m_proxy.empty() && ParseProxySetting(probe.m_proxy, proxy)) {
        const int fd = ConnectWithin(probe.m_resolve, proxy.m_host, proxy.m_port, connectMs);
        if (fd >= 0) {
            const ProxyAnswer answer = AskThroughProxy(fd, probe);
            ::close(fd);
            // Any answer from the proxy decides the result; only a silent proxy falls through to
            // the direct connect.
            if (answer != ProxyAnswer::kNoAnswer)
                return answer == ProxyAnswer::kReachable;
        }
    }
    // Directly: the server accepting a connection is enough.
    const int fd = ConnectWithin(probe.m_resolve, probe.m_host, probe.m_port, connectMs);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool CheckInternetConnection() { return CheckInternetConnection(DefaultReachabilityProbe()); }

// The helper must be an executable file, and a root process needs the sandbox disabled.
bool IsWebEngineUsable(const QString& helperProgram, bool runningAsRoot, bool sandboxDisabled)
{
    if (helperProgram.isEmpty())
        return false;
    const QFileInfo helper(helperProgram);
    if (!helper.isFile() || !helper.isExecutable())
        return false;
    return !runningAsRoot || sandboxDisabled;
}

bool IsWebView2RuntimeInstalled()
{
    // The web view is a module of the program's own, loaded only when a map is made.
    if (MapWebModulePath().isEmpty())
        return false;
    // An explicit helper path in the environment overrides the one next to Qt's libraries.
    QString helper = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (helper.isEmpty())
        helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    const QString noSandbox = qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX");
    // The sandbox counts as disabled when its variable holds anything but "0", or when the
    // engine's flags contain --no-sandbox.
    const bool sandboxDisabled = (!noSandbox.isEmpty() && noSandbox != QStringLiteral("0"))
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
    return IsWebEngineUsable(helper, ::geteuid() == 0, sandboxDisabled);
}
