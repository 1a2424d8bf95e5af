#pragma once
// The two checks made once at start that decide whether the map can be offered: can a public web
// server be reached (directly or through the user's HTTP proxy), and can the web engine start.
//
// The network check never waits long: name resolution, each connect and the proxy's answer all
// have time limits, so a machine without network gets "unreachable" within the connect limit
// (plus the answer limit when a proxy accepts but stays silent).

#include <QString>

#include <cstdint>
#include <netdb.h>
#include <string>

// An HTTP proxy: host and port.
struct CProxySetting {
    std::string m_host;
    uint16_t m_port = 0;
};

// Reads a proxy setting: "host", "host:port", "[v6addr]:port" or a URL such as
// "http://user:pw@host:3128/". Without a port the port is 8080. False for an empty host or a port
// that is not a decimal number from 1 to 65535 (such a setting is not used).
bool ParseProxySetting(const std::string& text, CProxySetting& out);

// Name resolution, called as getaddrinfo is.
using ResolverFunction = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);

struct CReachabilityProbe {
    // The public web server asked; a large, reliably reachable site that serves "/index.html".
    std::string m_host = "www.example.com";
    uint16_t m_port = 80;
    // Proxy setting as ParseProxySetting reads it; empty for none.
    std::string m_proxy;
    // Limit for resolving and connecting (each of the proxy and the server).
    int m_connectTimeoutMs = 3000;
    // Limit for the proxy's answer to the request.
    int m_answerTimeoutMs = 5000;
    // Name resolution; a resolver that does not answer within the connect limit is left behind.
    ResolverFunction m_resolve = ::getaddrinfo;
};

// The probe the program uses: the fixed server and the proxy of the environment (http_proxy,
// then HTTP_PROXY).
CReachabilityProbe DefaultReachabilityProbe();

// True when the server answers. With a usable proxy that accepts a connection, one HTTP/1.0 GET
// of the server's "/index.html" goes through it and an answer with a 2xx or 3xx status counts as
// reachable (an error page of the proxy does not); a proxy that closes without an answer, or that
// cannot be reached, falls back to a direct connection to the server's port. Never throws.
bool CheckInternetConnection(const CReachabilityProbe& probe);
bool CheckInternetConnection();

// Whether the web engine can start: its helper program exists and is executable, and, when the
// program runs as root, the engine's sandbox is switched off (it refuses to start otherwise).
bool IsWebEngineUsable(const QString& helperProgram, bool runningAsRoot, bool sandboxDisabled);
// The same for this process: the program's web view module is there (map_web_view.h; it is loaded
// only when a map is made), the helper named by QTWEBENGINEPROCESS_PATH or the one installed with
// Qt, the effective user, and QTWEBENGINE_DISABLE_SANDBOX / a "--no-sandbox" engine flag.
bool IsWebView2RuntimeInstalled();
