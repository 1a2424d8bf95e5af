// Listing a raw card: a sparse 32 GB card image with about 1,500 recording segments is loaded
// whole (opening, ring searches, list building, entry checks). Reported: the wall time of each
// phase, the sector reads the list building makes per segment, the read calls and bytes of the
// whole load (from the kernel's per-process counters), and the ratio of the load's time to one
// sequential read of as many bytes as it touched.

#include "sources/list_build.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/temp_dir.h"
#include "bench/process_figures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

// 500 recordings of 3 segments each make the card's 1,500 segments.
constexpr int kRecordings = 500;
constexpr int kSegmentsPerRecording = 3;

// The one card image all iterations list, with the written card's manifest; `ok` and `error` carry
// the result of writing it.
struct BenchCard {
    mw::TempDir dir{"listbench"};
    std::string path;
    mw::CardManifest manifest;
    bool ok = false;
    std::string error;
};

// Writes the image on the first call only and keeps it in a static, so every iteration lists the
// same card and writing it is never timed.
const BenchCard& Card()
{
    static std::unique_ptr<BenchCard> card;
    if (!card) {
        card = std::make_unique<BenchCard>();
        mw::ExampleCardOptions o;
        o.encoded = false;
        o.twoCameras = false;
        // 32 << 30 bytes, 32 GiB; the image is sparse.
        o.cardBytes = 32ull << 30;
        mw::CardDescription d = mw::MakeExampleCardDescription(o);
        d.stubPictureBytes = 300;
        // The example's first normal recording serves as the template for all 500, with its
        // segment count and sound changed.
        mw::RecordingSpec r = d.normalRecordings.front();
        r.segments = kSegmentsPerRecording;
        r.sound.enabled = false;
        d.normalRecordings.clear();
        for (int i = 0; i < kRecordings; ++i) {
            // 200 recordings a day, 12 an hour, 5 minutes apart, so every start is distinct and
            // ascending: i = 213 gives day 7, hour 6 + 13 / 12 = 7, minute (213 % 12) * 5 = 45.
            r.start = mw::DateTime{2024, 5, 6 + i / 200, 6 + (i % 200) / 12, (i % 12) * 5, 0, 0};
            d.normalRecordings.push_back(r);
        }
        card->path = card->dir.Path("card32.img").string();
        card->ok = mw::WriteCard(card->path, d, &card->manifest, &card->error);
    }
    return *card;
}

void BM_ListCard32GB(benchmark::State& state)
{
    const BenchCard& card = Card();
    if (!card.ok) {
        state.SkipWithError(("the card image could not be written: " + card.error).c_str());
        return;
    }
    double openMs = 0, buildMs = 0, checkMs = 0;
    uint64_t buildReads = 0, segments = 0, walks = 0;
    IoCounters io;
    size_t entries = 0;
    // A fresh reader and store each pass keep one pass's state out of the next; the figures below
    // are overwritten each pass, so those of the last pass are reported.
    for (auto _ : state) {
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = card.path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        const IoCounters before = ReadIo();

        // The phases of CRecordStore::Load, timed one by one.
        auto t = std::chrono::steady_clock::now();
        store.OpenCard(nullptr, &reader, buffer);
        reader.m_kind.store(SOURCE_RAW_CARD);
        openMs = Since(t);

        t = std::chrono::steady_clock::now();
        // Clears the list-building read statistics, so the counts taken after the three builds are
        // this pass's alone.
        listbuild::ListBuildReadStats() = listbuild::ListBuildStats();
        store.BuildNormalListForCard(&reader, buffer);
        store.BuildEventListForCard(&reader, buffer);
        store.BuildLogListForCard(&reader, buffer);
        buildMs = Since(t);
        buildReads = listbuild::ListBuildReadStats().sectorReads;
        segments = listbuild::ListBuildReadStats().segmentsRead;
        walks = listbuild::ListBuildReadStats().walks;

        t = std::chrono::steady_clock::now();
        // DoNotOptimize keeps the checks' results, so the checks are not optimised away.
        for (CQZRecList& e : store.m_normalList)
            benchmark::DoNotOptimize(e.ValidateNormal(&reader));
        for (CQZRecList& e : store.m_eventList)
            benchmark::DoNotOptimize(e.ValidateEvent(&reader));
        for (CQZLogList& l : store.m_logList)
            benchmark::DoNotOptimize(l.Validate());
        checkMs = Since(t);

        const IoCounters after = ReadIo();
        // The counters are per process, so the difference covers the opening, the builds and the
        // checks together.
        io.calls = after.calls - before.calls;
        io.bytes = after.bytes - before.bytes;
        entries = store.m_normalList.size() + store.m_eventList.size() + store.m_logList.size();
        reader.Close();
    }
    const double totalMs = openMs + buildMs + checkMs;
    // Times one sequential read of as many bytes as the load read, starting at the partition's
    // first sector.
    const double sequentialMs = SequentialMilliseconds(card.path, card.manifest.partitionFirst, io.bytes);
    state.counters["segments"] = double(segments);
    state.counters["entries"] = double(entries);
    state.counters["walks"] = double(walks);
    state.counters["open_ms"] = openMs;
    state.counters["build_ms"] = buildMs;
    state.counters["check_ms"] = checkMs;
    // A card listed without segments gives 0 rather than a division by zero.
    state.counters["build_reads_per_segment"] = segments ? double(buildReads) / double(segments) : 0;
    state.counters["load_read_calls"] = double(io.calls);
    state.counters["load_read_calls_per_segment"] = segments ? double(io.calls) / double(segments) : 0;
    state.counters["load_bytes"] = double(io.bytes);
    state.counters["sequential_ms"] = sequentialMs;
    state.counters["load_to_sequential"] = sequentialMs > 0 ? totalMs / sequentialMs : 0;
}

// Three passes, each loading the whole card.
BENCHMARK(BM_ListCard32GB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
