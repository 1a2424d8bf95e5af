#pragma once
// What the benchmarks read of their own process and of a card image: read calls and bytes, CPU
// time, peak resident memory, and the plain sequential read they set listings against.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Read calls and bytes the process made so far (/proc/self/io: syscr, rchar).
struct IoCounters {
    uint64_t calls = 0;
    uint64_t bytes = 0;
};

inline IoCounters ReadIo()
{
    IoCounters c;
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (f == nullptr)
        return c;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long v = 0;
        if (std::sscanf(line, "rchar: %llu", &v) == 1)
            c.bytes = v;
        else if (std::sscanf(line, "syscr: %llu", &v) == 1)
            c.calls = v;
    }
    std::fclose(f);
    return c;
}

inline IoCounters operator-(const IoCounters& a, const IoCounters& b)
{
    return {a.calls - b.calls, a.bytes - b.bytes};
}

inline double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The peak resident set from here on: the kernel's high-water mark is reset (clear_refs 5).
inline void ResetPeakRss()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A "Vm...:" line of /proc/self/status in MiB.
inline double StatusMb(const char* field)
{
    double kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, ": %lf kB", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb / 1024.0;
}

inline double PeakRssMb()
{
    return StatusMb("VmHWM");
}

// Milliseconds to read `bytes` of the image in one sequential pass of 1 MiB reads from sector
// `firstSector`; -1 when it does not open.
inline double SequentialMilliseconds(const std::string& path, uint64_t firstSector, uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    std::vector<uint8_t> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    while (done < bytes) {
        const size_t n = size_t(std::min<uint64_t>(bytes - done, buffer.size()));
        if (::pread(fd, buffer.data(), n, off_t(firstSector * 512 + done)) != ssize_t(n))
            break;
        done += n;
    }
    const double ms = Since(start);
    ::close(fd);
    return ms;
}

} // namespace bench
