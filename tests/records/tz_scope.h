#pragma once
// Pins the process time zone for one test and restores the previous one afterwards.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class TzScope {
public:
    explicit TzScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TzScope()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TzScope(const TzScope&) = delete;
    TzScope& operator=(const TzScope&) = delete;

private:
    std::optional<std::string> m_old;
};

// "YYYY-MM-DD hh:mm:ss" of a time value in the current zone.
inline std::string FormatLocal(long long t)
{
    time_t v = static_cast<time_t>(t);
    struct tm tm = {};
    localtime_r(&v, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
