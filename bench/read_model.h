#pragma once
// The time a real SD card takes for a trace of reads: every read that does not continue the one
// before it costs one access time (1 ms) before its bytes come, and its bytes cost their share of
// the card's bandwidth. The figures come from the reads asked for, never from the time they took,
// so a sparse card image (whose holes read at no cost) gives the same figures as a real card.
//
// Include in one benchmark program only: it replaces the C library's pread for the whole program
// (every pread of the process is noted while a trace is set; the read itself is the system call).

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

constexpr double kAccessMs = 1.0;
constexpr double kBandwidths[2] = {20, 90}; // MB/s

struct ReadCall {
    int64_t position = 0;
    uint64_t length = 0;
};

// The reads of the process while set (see pread below).
inline std::vector<ReadCall>*& ReadTrace()
{
    static std::vector<ReadCall>* trace = nullptr;
    return trace;
}

struct ReadCost {
    uint64_t calls = 0;
    uint64_t accesses = 0; // reads that do not continue the one before
    uint64_t bytes = 0;
    double Ms(double megabytesPerSecond) const
    {
        return double(accesses) * kAccessMs + double(bytes) / (megabytesPerSecond * 1e3);
    }
};

// Calls [from, to) of a trace; a read continues the one before when it starts where that one ended
// (the call before `from` counts as the one before).
inline ReadCost CostOf(const std::vector<ReadCall>& trace, size_t from, size_t to)
{
    ReadCost c;
    for (size_t i = from; i < to && i < trace.size(); ++i) {
        ++c.calls;
        c.bytes += trace[i].length;
        if (i == 0 || trace[i - 1].position + int64_t(trace[i - 1].length) != trace[i].position)
            ++c.accesses;
    }
    return c;
}

// The least time in which the byte ranges `wanted` can be read at `megabytesPerSecond`: each read
// once, in ascending order, in whole sectors, two ranges joined into one read wherever the sectors
// between them cost less than a new access.
inline double LeastMs(std::vector<ReadCall> wanted, double megabytesPerSecond)
{
    for (ReadCall& r : wanted) {
        const int64_t first = r.position / 512 * 512;
        const int64_t end = (r.position + int64_t(r.length) + 511) / 512 * 512;
        r.position = first;
        r.length = uint64_t(end - first);
    }
    std::sort(wanted.begin(), wanted.end(),
              [](const ReadCall& a, const ReadCall& b) { return a.position < b.position; });
    const double gapWorthJoining = kAccessMs * megabytesPerSecond * 1e3; // bytes one access costs
    double ms = 0;
    int64_t end = -1;
    for (const ReadCall& r : wanted) {
        const int64_t rEnd = r.position + int64_t(r.length);
        if (end >= 0 && double(r.position - end) < gapWorthJoining) {
            if (rEnd > end) { // the gap and the new bytes
                ms += double(rEnd - end) / (megabytesPerSecond * 1e3);
                end = rEnd;
            }
            continue;
        }
        ms += kAccessMs + double(r.length) / (megabytesPerSecond * 1e3);
        end = rEnd;
    }
    return ms;
}

} // namespace bench

extern "C" ssize_t pread(int fd, void* buffer, size_t length, off_t position)
{
    if (std::vector<bench::ReadCall>* trace = bench::ReadTrace())
        trace->push_back(bench::ReadCall{int64_t(position), uint64_t(length)});
    return ssize_t(::syscall(SYS_pread64, fd, buffer, length, position));
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t length, off_t position)
{
    return pread(fd, buffer, length, position);
}
