// Listing a raw card as it grows: sparse card images of 2, 8, 32 and 128 GB whose normal and event
// rings are about 98 % full (and one 8 GB card whose rings have wrapped) of one-camera H.264
// recordings at 15 frames a second in one-minute segments (64 KiB pictures, so that a block is as
// long as on a real card), loaded whole: card opening with its ring searches, list building and
// entry checks, as the store's loading runs them, through the loading's read cache.
//
// Every read call of the listing is noted (read_model.h) and the time a real SD card takes for
// them is modelled: 1 ms for every read that does not continue the one before, plus its bytes at
// 20 MB/s and at 90 MB/s. Reported per card, each at both bandwidths:
// - the modelled listing, and the opening's fixed part (partition table, card header and the ring
//   searches);
// - the floor: the same model for one 512-byte read at every listed segment's end mark, in list
//   order, made in the same run (the least any listing must read);
// - the least time of the same walk: the sectors it asked for, each read once in ascending order,
//   two reads joined wherever the sectors between them cost less than a new access;
// - read calls, accesses and bytes per phase; the peak resident memory while the card is listed.
//
// With DIDO_LIST_DUMP=<folder> every card's three lists are written there as text (one line per
// entry with its start, length, frame counts, cameras and event words), so that two builds can be
// compared entry by entry. The 128 GB card is written only with DIDO_BENCH_128=1: it takes about
// two and a half minutes and 9 GB of scratch space, and on a file system that discards freed
// blocks, deleting the image of some million small extents afterwards can take a quarter of an
// hour. The 32 GB card takes about 25 seconds and 2 GB.

#include "sources/list_build.h"
#include "sources/listing_read_cache.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/temp_dir.h"
#include "bench/process_figures.h"
#include "bench/read_model.h"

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

// The floor: one 512-byte read at every listed segment's end mark, in list order, as a trace.
std::vector<ReadCall> FloorReads(const std::string& path, const std::vector<uint32_t>& sectors)
{
    std::vector<ReadCall> trace;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return trace;
    uint8_t sector[512];
    ReadTrace() = &trace;
    for (uint32_t s : sectors)
        benchmark::DoNotOptimize(::pread(fd, sector, sizeof sector, off_t(s) * 512));
    ReadTrace() = nullptr;
    ::close(fd);
    return trace;
}

// The byte ranges the listing asked for: the requests made of the read cache, and the reads that
// did not go through it (the card opening's own reads of the partition table and header).
std::vector<ReadCall> AskedRanges(const std::vector<ReadCall>& trace,
                                  const std::vector<ListingReadCache::Request>& requests)
{
    std::vector<ReadCall> asked;
    std::vector<ReadCall> cacheReads;
    for (const ListingReadCache::Request& r : requests)
        (r.fileRead ? cacheReads : asked).push_back(ReadCall{r.position, r.length});
    // The cache's reads come in the trace in their order; a read may take more than one call.
    size_t next = 0;
    int64_t at = -1, end = -1;
    for (const ReadCall& c : trace) {
        if (at >= 0 && c.position == at && at < end) {
            at += int64_t(c.length);
            continue;
        }
        if (next < cacheReads.size() && cacheReads[next].position == c.position) {
            at = c.position + int64_t(c.length);
            end = cacheReads[next].position + int64_t(cacheReads[next].length);
            ++next;
            continue;
        }
        at = -1;
        asked.push_back(c);
    }
    return asked;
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
    const SeriesCard& card = Card(gigabytes, fillPercent);
    if (!card.ok) {
        state.SkipWithError(("the card image could not be written: " + card.error).c_str());
        return;
    }

    std::vector<ReadCall> trace;
    std::vector<ListingReadCache::Request> requests;
    size_t phase[6] = {};
    size_t openingRequests = 0;
    double listMs = 0, peakRss = 0;
    uint64_t segments = 0;
    size_t normalEntries = 0, eventEntries = 0, logEntries = 0;
    std::vector<uint32_t> floorSectors;
    for (auto _ : state) {
        ResetPeakRss();
        trace.clear();
        requests.clear();
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = card.path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        const auto start = std::chrono::steady_clock::now();

        // The steps of the store's loading, with the reads of each noted.
        ListingReadScope listing(&reader);
        listing.Cache().SetRequestLog(&requests);
        ReadTrace() = &trace;
        phase[0] = trace.size();
        store.OpenCard(nullptr, &reader, buffer);
        reader.m_kind.store(SOURCE_RAW_CARD);
        phase[1] = trace.size();
        openingRequests = requests.size();
        store.BuildNormalListForCard(&reader, buffer);
        store.BuildEventListForCard(&reader, buffer);
        store.BuildLogListForCard(&reader, buffer);
        phase[2] = trace.size();
        std::vector<uint8_t> normalResults, eventResults;
        for (CQZRecList& e : store.m_normalList)
            normalResults.push_back(e.ValidateNormal(&reader));
        phase[3] = trace.size();
        for (CQZRecList& e : store.m_eventList)
            eventResults.push_back(e.ValidateEvent(&reader));
        phase[4] = trace.size();
        for (CQZLogList& l : store.m_logList)
            benchmark::DoNotOptimize(l.Validate());
        phase[5] = trace.size();
        ReadTrace() = nullptr;
        listing.Cache().SetRequestLog(nullptr);
        listMs = Since(start);
        peakRss = PeakRssMb();

        normalEntries = store.m_normalList.size();
        eventEntries = store.m_eventList.size();
        logEntries = store.m_logList.size();
        segments = 0;
        floorSectors.clear();
        for (const CUnitArray<CQZRecList>* list : {&store.m_normalList, &store.m_eventList})
            for (const CQZRecList& e : *list)
                for (const CQZAreaDat& s : e.m_segments) {
                    ++segments;
                    floorSectors.push_back(s.EndSector());
                }
        DumpLists(store, normalResults, eventResults,
                  std::to_string(gigabytes) + "gb-" + std::to_string(fillPercent));
        reader.Close();
    }

    const ReadCost total = CostOf(trace, phase[0], phase[5]);
    const ReadCost opening = CostOf(trace, phase[0], phase[1]);
    const ReadCost build = CostOf(trace, phase[1], phase[2]);
    const ReadCost normalCheck = CostOf(trace, phase[2], phase[3]);
    const ReadCost eventCheck = CostOf(trace, phase[3], phase[4]);
    const std::vector<ReadCall> floorTrace = FloorReads(card.path, floorSectors);
    const ReadCost floor = CostOf(floorTrace, 0, floorTrace.size());
    const std::vector<ReadCall> asked = AskedRanges(trace, requests);
    const std::vector<ReadCall> askedOpening =
        AskedRanges(std::vector<ReadCall>(trace.begin() + phase[0], trace.begin() + phase[1]),
                    std::vector<ListingReadCache::Request>(requests.begin(), requests.begin() + openingRequests));
    const double perSegment = segments ? 1.0 / double(segments) : 0;
    auto perEntry = [](const ReadCost& c, size_t entries) {
        return entries ? double(c.accesses) / double(entries) : 0;
    };

    state.counters["card_write_s"] = card.writeSeconds;
    state.counters["card_disk_MB"] = card.diskMegabytes;
    state.counters["segments"] = double(segments);
    state.counters["entries"] = double(normalEntries + eventEntries + logEntries);
    state.counters["calls_per_segment"] = double(total.calls) * perSegment;
    state.counters["accesses_per_segment"] = double(total.accesses) * perSegment;
    state.counters["build_accesses_per_segment"] = double(build.accesses) * perSegment;
    state.counters["normal_check_accesses_per_entry"] = perEntry(normalCheck, normalEntries);
    state.counters["event_check_accesses_per_entry"] = perEntry(eventCheck, eventEntries);
    state.counters["ring_calls"] = double(opening.calls);
    state.counters["ring_accesses"] = double(opening.accesses);
    state.counters["ring_MB"] = double(opening.bytes) / 1e6;
    state.counters["listing_MB"] = double(total.bytes) / 1e6;
    for (double mbps : kBandwidths) {
        const std::string at = '_' + std::to_string(int(mbps));
        const double model = total.Ms(mbps) / 1e3;
        const double ring = opening.Ms(mbps) / 1e3;
        const double goal = 3 * floor.Ms(mbps) / 1e3 + ring;
        const double least = LeastMs(asked, mbps) / 1e3;
        state.counters["ring_least_s" + at] = LeastMs(askedOpening, mbps) / 1e3;
        state.counters["model_s" + at] = model;
        state.counters["floor_s" + at] = floor.Ms(mbps) / 1e3;
        state.counters["ring_s" + at] = ring;
        state.counters["build_s" + at] = build.Ms(mbps) / 1e3;
        state.counters["normal_check_s" + at] = normalCheck.Ms(mbps) / 1e3;
        state.counters["event_check_s" + at] = eventCheck.Ms(mbps) / 1e3;
        state.counters["goal_s" + at] = goal;
        state.counters["least_s" + at] = least;
        state.counters["model_to_goal" + at] = goal > 0 ? model / goal : 0;
        state.counters["model_to_least" + at] = least > 0 ? model / least : 0;
    }
    state.counters["peak_rss_MB"] = peakRss;
    state.counters["listing_ms"] = listMs;
    // The figures at once: deleting a large image can take a while, and the table comes after it.
    std::fprintf(stderr, "%dgb-%d:", gigabytes, fillPercent);
    for (const auto& [name, counter] : state.counters)
        std::fprintf(stderr, " %s=%g", name.c_str(), counter.value);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    DropCard(gigabytes, fillPercent);
}

// Arguments: card size in GB, ring fill in %. The 128 GB card only when asked for: a run without
// it has no such line at all, where a benchmark that ends with an error is a failure.
void SeriesCards(benchmark::internal::Benchmark* b)
{
    b->Args({2, 98})->Args({8, 98})->Args({32, 98});
    if (const char* big = std::getenv("DIDO_BENCH_128"); big != nullptr && std::strcmp(big, "1") == 0)
        b->Args({128, 98});
    b->Args({8, 120});
}

BENCHMARK(BM_ListCardSeries)->Apply(SeriesCards)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
