// Sector reads of the source reader on the playback path, against plain sequential preads of the
// same bytes. Every benchmark reports sectors per second (items_per_second) and, as vs_pread,
// that rate divided by the rate of the plain preads. The card image lives in the page cache, so
// the figures show the reader's own cost, not the medium's.

#include "sources/source_reader.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/sparse_image.h"
#include "tools/mediawriter/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kFirst = 4096;
constexpr uint32_t kSegmentSectors = 1024; // 512 KiB, a few seconds of pictures
constexpr uint32_t kSegments = 8;
constexpr uint32_t kLap = 3;

struct Medium {
    mw::TempDir dir{"dido-bench"};
    std::string image;
    double preadSectorsPerSecond = 0;
};

// Plain sequential single-sector preads over one segment.
void PreadSegment(int fd, uint32_t segment, uint8_t* buf)
{
    const uint32_t first = kFirst + segment * kSegmentSectors;
    for (uint32_t s = 0; s < kSegmentSectors; ++s)
        if (::pread(fd, buf, 512, off_t(first + s) * 512) != 512)
            std::abort();
}

Medium& TheMedium()
{
    static std::unique_ptr<Medium> medium = [] {
        auto m = std::make_unique<Medium>();
        m->image = m->dir.Path("card.img").string();
        mw::SparseImage image;
        if (!image.Create(m->image, uint64_t(kFirst + kSegments * kSegmentSectors) * 512))
            std::abort();
        std::vector<uint8_t> sector(512);
        for (uint32_t s = kFirst; s < kFirst + kSegments * kSegmentSectors; ++s) {
            mw::FillPatternSector(s, sector.data());
            image.WriteSector(s, sector.data());
        }
        image.Close();
        // The baseline rate, measured once.
        const int fd = ::open(m->image.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t buf[512];
        uint64_t sectors = 0;
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        for (uint32_t k = 0; now - start < std::chrono::milliseconds(200); ++k) {
            PreadSegment(fd, k % kSegments, buf);
            sectors += kSegmentSectors;
            now = std::chrono::steady_clock::now();
        }
        ::close(fd);
        m->preadSectorsPerSecond = double(sectors) / std::chrono::duration<double>(now - start).count();
        return m;
    }();
    return *medium;
}

std::unique_ptr<CSourceReader> OpenReader(const Medium& m)
{
    auto reader = std::make_unique<CSourceReader>();
    reader->AddEntry(m.image, kFirst, kFirst + kSegments * kSegmentSectors, kLap, 0, 1, 0, 1000, "SD", "QVB",
                     AREA_NORMAL, SOURCE_RAW_CARD, 51, KEY_INDEX_VERIFIED, 0);
    reader->m_kind = SOURCE_RAW_CARD;
    if (!reader->OpenSourceFile(m.image, true))
        std::abort();
    return reader;
}

void Report(benchmark::State& state, const Medium& m, uint64_t sectors)
{
    state.SetItemsProcessed(int64_t(sectors));
    state.counters["vs_pread"] = benchmark::Counter(double(sectors) / m.preadSectorsPerSecond,
                                                    benchmark::Counter::kIsRate);
}

uint32_t SegmentFirst(uint32_t segment) { return kFirst + segment * kSegmentSectors; }

void BM_PlainPread(benchmark::State& state)
{
    Medium& m = TheMedium();
    const int fd = ::open(m.image.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t buf[512];
    uint64_t sectors = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        PreadSegment(fd, k++ % kSegments, buf);
        sectors += kSegmentSectors;
    }
    ::close(fd);
    Report(state, m, sectors);
}
BENCHMARK(BM_PlainPread);

// Every sector read from the file: the run is selected and the disk read for each one.
void BM_ReaderSectorsNoCache(benchmark::State& state)
{
    Medium& m = TheMedium();
    auto reader = OpenReader(m);
    uint8_t buf[512];
    uint64_t sectors = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        const uint32_t first = SegmentFirst(k++ % kSegments);
        for (uint32_t s = 0; s < kSegmentSectors; ++s)
            if (!reader->ReadSector(buf, first + s, kLap, 0, 1))
                state.SkipWithError("read failed");
        sectors += kSegmentSectors;
    }
    Report(state, m, sectors);
}
BENCHMARK(BM_ReaderSectorsNoCache);

// The segment is loaded into the cache in one read, then read sector by sector.
void BM_ReaderSectorsThroughCache(benchmark::State& state)
{
    Medium& m = TheMedium();
    auto reader = OpenReader(m);
    uint8_t buf[512];
    uint64_t sectors = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        const uint16_t t = static_cast<uint16_t>(k++ % kSegments);
        reader->ResetFileSlots();
        reader->LoadSegmentToCache(t, SegmentFirst(t), SegmentFirst(t) + kSegmentSectors - 1, kLap, 0, 1, m.image);
        for (uint32_t s = 0; s < kSegmentSectors; ++s)
            if (!reader->ReadSector(buf, SegmentFirst(t) + s, kLap, 0, 1))
                state.SkipWithError("read failed");
        sectors += kSegmentSectors;
    }
    Report(state, m, sectors);
}
BENCHMARK(BM_ReaderSectorsThroughCache);

// Playback forwards: each segment is met in the cache, filled by the read-ahead while the
// segment before was read.
void BM_ReaderPlaybackWithReadAhead(benchmark::State& state)
{
    Medium& m = TheMedium();
    auto reader = OpenReader(m);
    uint8_t buf[512];
    uint64_t sectors = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        const uint16_t t = static_cast<uint16_t>(k % kSegments);
        if (t == 0)
            reader->ResetFileSlots();
        reader->LoadSegmentToCache(static_cast<uint16_t>(k), SegmentFirst(t), SegmentFirst(t) + kSegmentSectors - 1,
                                   kLap, 0, 1, m.image);
        if (t + 1u < kSegments)
            reader->ReadAheadNextSegment(static_cast<uint16_t>(k), SegmentFirst(t + 1),
                                         SegmentFirst(t + 1) + kSegmentSectors - 1, kLap, 0, 1, m.image);
        for (uint32_t s = 0; s < kSegmentSectors; ++s)
            if (!reader->ReadSector(buf, SegmentFirst(t) + s, kLap, 0, 1))
                state.SkipWithError("read failed");
        sectors += kSegmentSectors;
        k = (k + 1) % 0xFFF0;
    }
    reader->ResetFileSlots();
    Report(state, m, sectors);
}
BENCHMARK(BM_ReaderPlaybackWithReadAhead);

// A whole segment in one request, as the cache's own load reads it.
void BM_ReaderWholeSegmentOneRead(benchmark::State& state)
{
    Medium& m = TheMedium();
    auto reader = OpenReader(m);
    std::vector<uint8_t> buf(kSegmentSectors * 512);
    uint64_t sectors = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        const uint32_t first = SegmentFirst(k++ % kSegments);
        if (!reader->ReadBytesAt(buf.data(), int64_t(first) * 512, kSegmentSectors, kLap, 0, 1))
            state.SkipWithError("read failed");
        sectors += kSegmentSectors;
    }
    Report(state, m, sectors);
}
BENCHMARK(BM_ReaderWholeSegmentOneRead);

// A medium of two segments of `sectors` sectors each, for the cache-load figure.
struct SegmentPair {
    mw::TempDir dir{"dido-bench-pair"};
    std::string image;
    std::unique_ptr<CSourceReader> reader;
};

SegmentPair& ThePair(uint32_t sectors)
{
    static std::map<uint32_t, std::unique_ptr<SegmentPair>> all;
    std::unique_ptr<SegmentPair>& p = all[sectors];
    if (p)
        return *p;
    p = std::make_unique<SegmentPair>();
    p->image = p->dir.Path("card.img").string();
    mw::SparseImage image;
    if (!image.Create(p->image, uint64_t(kFirst + 2 * sectors) * 512))
        std::abort();
    std::vector<uint8_t> sector(512);
    for (uint32_t s = kFirst; s < kFirst + 2 * sectors; ++s) {
        mw::FillPatternSector(s, sector.data());
        image.WriteSector(s, sector.data());
    }
    image.Close();
    p->reader = std::make_unique<CSourceReader>();
    p->reader->AddEntry(p->image, kFirst, kFirst + 2 * sectors, kLap, 0, 1, 0, 1000, "SD", "QVB", AREA_NORMAL,
                        SOURCE_RAW_CARD, 51, KEY_INDEX_VERIFIED, 0);
    p->reader->m_kind = SOURCE_RAW_CARD;
    if (!p->reader->OpenSourceFile(p->image, true))
        std::abort();
    return *p;
}

// The figures to watch: a segment read into the segment cache (as a seek or a segment change of
// playback loads it), and the same followed by every sector of the segment read out through
// ReadSector (as playback takes a segment's frames), each against one plain read of the same
// bytes through the reader into a buffer the caller keeps, in the same iteration, the two in turn
// first. The two segments of the medium take turns, so every load replaces the cached one. ratio
// is the plain read's time / the cache load's time, ratio_sectors the plain read's time / the
// time of the load and the sector reads (the goal for both is at least 0.9). Beside it,
// floor_sectors: the plain read's time / the time of the load and a bare copy of every sector out
// of the bytes the plain read left (no lookup, no call): what any cache that hands out a sector
// at a time must at least spend once the bytes are in memory. Segment sizes: 512 KiB, and 40 MiB
// (a minute of pictures; above the size from which the C library maps every allocation afresh).
[[gnu::noipa]] void CopyOut(void* to, const void* from, size_t length)
{
    std::memcpy(to, from, length);
}

void BM_SegmentCacheVsOneRead(benchmark::State& state)
{
    const uint32_t sectors = static_cast<uint32_t>(state.range(0));
    SegmentPair& m = ThePair(sectors);
    CSourceReader& reader = *m.reader;
    std::vector<uint8_t> buf(size_t(sectors) * 512);
    uint8_t sector[512];
    double cacheSeconds = 0, sectorSeconds = 0, readSeconds = 0, copySeconds = 0;
    uint32_t k = 0;
    for (auto _ : state) {
        const uint16_t t = static_cast<uint16_t>(k % 2);
        const uint32_t first = kFirst + t * sectors;
        for (int turn = 0; turn < 2; ++turn) {
            const bool cache = (turn == 0) == (k % 4 < 2);
            const auto t0 = std::chrono::steady_clock::now();
            if (cache)
                reader.LoadSegmentToCache(t, first, first + sectors - 1, kLap, 0, 1, m.image);
            else if (!reader.ReadBytesAt(buf.data(), int64_t(first) * 512, sectors, kLap, 0, 1))
                state.SkipWithError("read failed");
            const auto t1 = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(t1 - t0).count();
            (cache ? cacheSeconds : readSeconds) += seconds;
            if (cache) {
                state.SetIterationTime(seconds);
                for (uint32_t s = 0; s < sectors; ++s) {
                    if (!reader.ReadSector(sector, first + s, kLap, 0, 1))
                        state.SkipWithError("read failed");
                    benchmark::DoNotOptimize(sector);
                }
                sectorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            } else {
                for (uint32_t s = 0; s < sectors; ++s) {
                    CopyOut(sector, buf.data() + size_t(s) * 512, 512);
                    benchmark::DoNotOptimize(sector);
                }
                copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            }
        }
        if (!reader.IsSlotFilled(reader.GetCurrentSlot()))
            state.SkipWithError("the segment did not reach the cache");
        ++k;
    }
    state.counters["ratio"] = readSeconds / cacheSeconds;
    state.counters["ratio_sectors"] = readSeconds / (cacheSeconds + sectorSeconds);
    state.counters["floor_sectors"] = readSeconds / (cacheSeconds + copySeconds);
}
BENCHMARK(BM_SegmentCacheVsOneRead)->Arg(1024)->Arg(81920)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
