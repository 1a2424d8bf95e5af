// Listing a raw card as it grows: sparse card images of 2, 8, 32 and 128 GB whose normal and event
// rings are about 98 % full (and one 8 GB card whose rings have wrapped) of one-camera H.264 recordings at 15 frames a second in one-minute
// segments (64 KiB pictures, so that a block is as long as on a real card), loaded whole: ring
// searches, list building and entry checks, as the store's loading runs them.
//
// Reported per card, side by side:
// - read calls of the whole listing per listed segment, and the same without the ring searches
//   (from the kernel's per-process counters), with the reads of the event and normal checks alone;
// - the fixed cost of the ring searches: read calls and bytes;
// - the peak resident memory while the card is listed (the writer's own peak is reset first);
// - the listing's wall time against a plain anchor run alongside: one 512-byte read per listed
//   segment at its end mark (the least any listing must read), and one sequential read of as many
//   bytes as the listing touched.
//
// With DIDO_LIST_DUMP=<folder> every card's three lists are written there as text (one line per
// entry with its start, length, frame counts, cameras and event words), so that two builds can be
// compared entry by entry. The 128 GB card is written only with DIDO_BENCH_128=1: it takes about
// two and a half minutes and 9 GB of scratch space, and on a file system that discards freed
// blocks, deleting the image of some million small extents afterwards can take a quarter of an
// hour. The 32 GB card takes about 25 seconds and 2 GB.

#include "sources/card_area_search.h"
#include "sources/list_build.h"
#include "sources/rec_list_io.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/temp_dir.h"
#include "bench/process_figures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr uint32_t kFramesPerSegment = 900;   // one minute at 15 frames a second
constexpr uint32_t kPictureBytes = 64 * 1024; // about 7.9 Mbit/s
constexpr uint32_t kSegmentsPerNormal = 3;

struct SeriesCard {
    std::string path;
    uint32_t partitionFirst = 0;
    bool ok = false;
    std::string error;
    double writeSeconds = 0;
    double diskMegabytes = 0; // what the sparse image takes on disk
    uint64_t normalSegments = 0;
    uint64_t eventSegments = 0;
};

mw::TempDir& Scratch()
{
    static mw::TempDir dir("listseries");
    return dir;
}

// Sectors of one segment: two marks and, per frame, a frame header, the picture and a closing header.
uint64_t SegmentSectors()
{
    return 2 + uint64_t(kFramesPerSegment) * (2 + mw::SectorsFor(kPictureBytes));
}

// The date-time `minutes` after 2024-01-01 00:00, in months of 28 days (every date stays valid;
// the lists only need the order).
mw::DateTime Minutes(uint64_t minutes)
{
    const uint64_t days = minutes / (24 * 60);
    mw::DateTime t;
    t.year = int(2024 + days / (28 * 12));
    t.month = int(1 + (days / 28) % 12);
    t.day = int(1 + days % 28);
    t.hour = int(minutes / 60 % 24);
    t.minute = int(minutes % 60);
    t.second = 0;
    return t;
}

// A card of `gigabytes` whose normal and event rings are filled to `fillPercent` % (above 100: the
// rings have wrapped, and their newest lap overwrote the oldest recordings).
SeriesCard& Card(int gigabytes, int fillPercent)
{
    static std::map<std::pair<int, int>, std::unique_ptr<SeriesCard>> cards;
    auto& slot = cards[{gigabytes, fillPercent}];
    if (slot)
        return *slot;
    slot = std::make_unique<SeriesCard>();
    SeriesCard& card = *slot;
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.twoCameras = false;
    o.cardBytes = uint64_t(gigabytes) << 30;
    mw::CardDescription d = mw::MakeExampleCardDescription(o);
    d.pictures = std::make_shared<mw::StubPictureSource>(2, kPictureBytes, 15, 16);

    // The areas take their shares of the recorder partition (55 % normal, 30 % event), less a few
    // management sectors.
    const uint64_t freeSectors = (o.cardBytes / 512) - mw::kRecorderPartitionFirstSector - 4096;
    const double kFill = fillPercent / 100.0;
    const uint64_t perSegment = SegmentSectors();
    card.normalSegments = uint64_t(double(freeSectors * 55 / 100) * kFill) / perSegment;
    card.eventSegments = uint64_t(double(freeSectors * 30 / 100) * kFill) / perSegment;

    mw::RecordingSpec normal = d.normalRecordings.front();
    normal.framesPerSegment = kFramesPerSegment;
    normal.frameRate = 15;
    normal.cameras = 1;
    normal.sound.enabled = false;
    d.normalRecordings.clear();
    uint64_t minute = 0;
    for (uint64_t left = card.normalSegments; left > 0;) {
        normal.segments = uint32_t(std::min<uint64_t>(left, kSegmentsPerNormal));
        normal.start = Minutes(minute);
        d.normalRecordings.push_back(normal);
        left -= normal.segments;
        minute += normal.segments + 1;
    }

    mw::RecordingSpec event = d.eventRecordings.front();
    event.framesPerSegment = kFramesPerSegment;
    event.frameRate = 15;
    event.cameras = 1;
    event.segments = 1;
    event.sound.enabled = false;
    d.eventRecordings.clear();
    const uint32_t details[3] = {0x1, 0x4, 0x0};
    const uint8_t flags[3] = {0x01, 0x08, 0x04};
    for (uint64_t i = 0; i < card.eventSegments; ++i) {
        event.start = Minutes(i * 7 + 3);
        event.triggers.clear();
        mw::TriggerSpec t;
        t.frameIndex = 450;
        t.triggerDetail = details[i % 3];
        t.triggerFlags = flags[i % 3];
        event.triggers.push_back(t);
        d.eventRecordings.push_back(event);
    }

    card.path = Scratch().Path("card" + std::to_string(gigabytes) + "-" + std::to_string(fillPercent) + ".img").string();
    const auto start = std::chrono::steady_clock::now();
    {
        mw::CardManifest manifest;
        card.ok = mw::WriteCard(card.path, d, &manifest, &card.error);
        card.partitionFirst = manifest.partitionFirst;
    }
    card.writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct stat st {};
    if (::stat(card.path.c_str(), &st) == 0)
        card.diskMegabytes = double(st.st_blocks) * 512 / 1e6;
    // The writer's manifest and buffers are given back, so that the peak memory of the listing is
    // that of the listing.
    d = mw::CardDescription();
    ::malloc_trim(0);
    return card;
}

void DropCard(int gigabytes, int fillPercent)
{
    ::unlink(Card(gigabytes, fillPercent).path.c_str());
}

// The plain anchor: one 512-byte read at every listed segment's end mark, in list order.
double AnchorMilliseconds(const std::string& path, const std::vector<uint32_t>& sectors)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    uint8_t sector[512];
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t s : sectors)
        benchmark::DoNotOptimize(::pread(fd, sector, sizeof sector, off_t(s) * 512));
    const double ms = Since(start);
    ::close(fd);
    return ms;
}

void DumpLists(const CRecordStore& store, const std::vector<uint8_t>& normalResults,
               const std::vector<uint8_t>& eventResults, const std::string& name)
{
    const char* folder = std::getenv("DIDO_LIST_DUMP");
    if (folder == nullptr || *folder == 0)
        return;
    const std::string path = std::string(folder) + "/lists-" + name + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return;
    auto rec = [&](const char* kind, const CQZRecList& e, uint8_t result) {
        std::fprintf(f, "%s check=%u start=%" PRId64 " length=%" PRId64 " frames=%u cameras=%u groups=%u area=%u "
                        "offset=%" PRId64 " device=%d flags=%08x all=%08x text=",
                     kind, unsigned(result), int64_t(e.m_startTime), e.m_length, e.m_nFrameCount,
                     unsigned(e.m_recordedCameras), unsigned(e.m_nGroupCount), e.m_nAreaNumber, e.m_timeOffset,
                     e.m_nDeviceCode, e.m_eventFlags, e.m_allEventFlags);
        for (unsigned char c : e.m_strEventText)
            std::fprintf(f, "%02x", c);
        std::fprintf(f, " segments=");
        for (const CQZAreaDat& s : e.m_segments)
            std::fprintf(f, "[%u..%u lap %u first %u count %u seq %u]", s.StartSector(), s.EndSector(), s.Lap(),
                         s.m_nFirstFrame, s.m_nFrameCount, s.m_nFirstFrameSeq);
        std::fprintf(f, "\n");
    };
    size_t i = 0;
    for (const CQZRecList& e : store.m_normalList)
        rec("normal", e, normalResults[i++]);
    i = 0;
    for (const CQZRecList& e : store.m_eventList)
        rec("event", e, eventResults[i++]);
    for (const CQZLogList& l : store.m_logList)
        std::fprintf(f, "log start=%" PRId64 " length=%" PRId64 " records=%u runs=%zu area=%u\n", int64_t(l.m_startTime),
                     l.m_length, l.FrameCount(), l.RunCount(), l.m_nAreaNumber);
    std::fclose(f);
}

void BM_ListCardSeries(benchmark::State& state)
{
    const int gigabytes = int(state.range(0));
    const int fillPercent = int(state.range(1));
    if (gigabytes > 32) {
        const char* big = std::getenv("DIDO_BENCH_128");
        if (big == nullptr || std::strcmp(big, "1") != 0) {
            state.SkipWithError("the 128 GB card is written only with DIDO_BENCH_128=1");
            return;
        }
    }
    const SeriesCard& card = Card(gigabytes, fillPercent);
    if (!card.ok) {
        state.SkipWithError(("the card image could not be written: " + card.error).c_str());
        return;
    }

    IoCounters ring, build, normalCheck, eventCheck, total;
    CardSearchStats ringStats;
    double listMs = 0, peakRss = 0;
    uint64_t segments = 0;
    size_t normalEntries = 0, eventEntries = 0, logEntries = 0;
    std::vector<uint32_t> anchorSectors;
    for (auto _ : state) {
        ResetPeakRss();
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = card.path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        const auto start = std::chrono::steady_clock::now();

        // The steps of the store's loading, with the reads of each counted.
        const IoCounters t0 = ReadIo();
        CardSearchReadStats() = CardSearchStats();
        store.OpenCard(nullptr, &reader, buffer);
        reader.m_kind.store(SOURCE_RAW_CARD);
        ringStats = CardSearchReadStats();
        const IoCounters t1 = ReadIo();
        store.BuildNormalListForCard(&reader, buffer);
        store.BuildEventListForCard(&reader, buffer);
        store.BuildLogListForCard(&reader, buffer);
        const IoCounters t2 = ReadIo();
        std::vector<uint8_t> normalResults, eventResults;
        reclist::CheckWindowStorage windows; // as the store's loading keeps it for its checks
        for (CQZRecList& e : store.m_normalList)
            normalResults.push_back(e.ValidateNormal(&reader));
        const IoCounters t3 = ReadIo();
        for (CQZRecList& e : store.m_eventList)
            eventResults.push_back(e.ValidateEvent(&reader));
        const IoCounters t4 = ReadIo();
        for (CQZLogList& l : store.m_logList)
            benchmark::DoNotOptimize(l.Validate());
        const IoCounters t5 = ReadIo();
        listMs = Since(start);
        peakRss = PeakRssMb();

        ring = t1 - t0;
        build = t2 - t1;
        normalCheck = t3 - t2;
        eventCheck = t4 - t3;
        total = t5 - t0;
        normalEntries = store.m_normalList.size();
        eventEntries = store.m_eventList.size();
        logEntries = store.m_logList.size();
        segments = 0;
        anchorSectors.clear();
        for (const CUnitArray<CQZRecList>* list : {&store.m_normalList, &store.m_eventList})
            for (const CQZRecList& e : *list)
                for (const CQZAreaDat& s : e.m_segments) {
                    ++segments;
                    anchorSectors.push_back(s.EndSector());
                }
        DumpLists(store, normalResults, eventResults,
                  std::to_string(gigabytes) + "gb-" + std::to_string(fillPercent));
        reader.Close();
    }

    const double perSegment = segments ? 1.0 / double(segments) : 0;
    const double anchorMs = AnchorMilliseconds(card.path, anchorSectors);
    const double sequentialMs = SequentialMilliseconds(card.path, card.partitionFirst, total.bytes);
    state.counters["card_write_s"] = card.writeSeconds;
    state.counters["card_disk_MB"] = card.diskMegabytes;
    state.counters["segments"] = double(segments);
    state.counters["entries"] = double(normalEntries + eventEntries + logEntries);
    state.counters["calls_per_segment"] = double(total.calls) * perSegment;
    state.counters["calls_per_segment_no_ring"] = double(total.calls - ring.calls) * perSegment;
    state.counters["build_calls_per_segment"] = double(build.calls) * perSegment;
    state.counters["normal_check_calls_per_entry"] = normalEntries ? double(normalCheck.calls) / double(normalEntries) : 0;
    state.counters["event_check_calls_per_entry"] = eventEntries ? double(eventCheck.calls) / double(eventEntries) : 0;
    state.counters["ring_calls"] = double(ring.calls);
    state.counters["ring_MB"] = double(ring.bytes) / 1e6;
    state.counters["ring_search_sectors"] = double(ringStats.sectorsRead);
    state.counters["listing_MB"] = double(total.bytes) / 1e6;
    state.counters["peak_rss_MB"] = peakRss;
    state.counters["listing_ms"] = listMs;
    state.counters["anchor_ms"] = anchorMs;
    state.counters["listing_to_anchor"] = anchorMs > 0 ? listMs / anchorMs : 0;
    state.counters["sequential_ms"] = sequentialMs;
    state.counters["listing_to_sequential"] = sequentialMs > 0 ? listMs / sequentialMs : 0;
    // The figures at once: deleting a large image can take a while, and the table comes after it.
    std::fprintf(stderr, "%dgb-%d:", gigabytes, fillPercent);
    for (const auto& [name, counter] : state.counters)
        std::fprintf(stderr, " %s=%g", name.c_str(), counter.value);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    DropCard(gigabytes, fillPercent);
}

// Arguments: card size in GB, ring fill in %.
BENCHMARK(BM_ListCardSeries)
    ->Args({2, 98})
    ->Args({8, 98})
    ->Args({32, 98})
    ->Args({128, 98})
    ->Args({8, 120})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
