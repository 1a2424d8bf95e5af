// Opening a raw card and searching its rings on sparse card images of 2 to 32 GB: the sector reads
// the searches make (they must grow with the logarithm of the area size for a ring that has not
// wrapped), the wall time, and the time of reading the same number of sectors in one sequential
// pass for comparison.

#include "sources/card_area_search.h"
#include "sources/card_log_search.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/temp_dir.h"
#include "bench/process_figures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;

struct BenchCard {
    std::string path;
    mw::CardManifest manifest;
    bool ok = false;
};

mw::TempDir& Scratch()
{
    static mw::TempDir dir("cardbench");
    return dir;
}

// One card per size and shape, written once.
const BenchCard& Card(int gigabytes, bool wrapped)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<BenchCard>> cards;
    auto& slot = cards[{gigabytes, wrapped}];
    if (!slot) {
        slot = std::make_unique<BenchCard>();
        mw::ExampleCardOptions o;
        o.encoded = false;
        o.cardBytes = uint64_t(gigabytes) << 30;
        mw::CardDescription d = mw::MakeExampleCardDescription(o);
        // Enough recordings that the normal ring holds some thousand blocks; the wrapped ring is
        // small, and its newest lap overwrote the first part of the previous one.
        if (wrapped)
            d.normal.sectors = 6000;
        for (int i = 0; i < (wrapped ? 8 : 40); ++i) {
            mw::RecordingSpec r = d.normalRecordings.front();
            r.start.hour = 12 + i / 30;
            r.start.minute = (i * 2) % 60;
            r.segments = wrapped ? 2 : 3;
            d.normalRecordings.push_back(r);
        }
        slot->path = Scratch().Path("card-" + std::to_string(gigabytes) + (wrapped ? "w" : "") + ".img").string();
        std::string error;
        slot->ok = mw::WriteCard(slot->path, d, &slot->manifest, &error);
    }
    return *slot;
}

void OpenCard(benchmark::State& state, bool wrapped)
{
    const BenchCard& card = Card(int(state.range(0)), wrapped);
    if (!card.ok) {
        state.SkipWithError("the card image could not be written");
        return;
    }
    CardSearchStats stats;
    size_t runs = 0;
    for (auto _ : state) {
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = card.path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        CardSearchReadStats() = CardSearchStats();
        const uint8_t result = store.OpenCard(nullptr, &reader, buffer);
        benchmark::DoNotOptimize(result);
        stats = CardSearchReadStats();
        runs = reader.CardEntries().size();
        reader.Close();
    }
    // The reads of each search alone.
    {
        CSourceReader reader;
        reader.m_kind.store(SOURCE_RAW_CARD);
        reader.OpenSourceFile(card.path, true);
        uint8_t buffer[512];
        const mw::CardManifest& m = card.manifest;
        CardSearchReadStats() = CardSearchStats();
        FindCardRecordingArea(card.path, &reader, buffer, m.normal.first, m.normal.last, m.normal.baseLap, 1, 52);
        state.counters["normal_reads"] = double(CardSearchReadStats().readCalls);
        CardSearchReadStats() = CardSearchStats();
        FindCardRecordingArea(card.path, &reader, buffer, m.event.first, m.event.last, m.event.baseLap, 1, 52);
        state.counters["event_reads"] = double(CardSearchReadStats().readCalls);
        CardSearchReadStats() = CardSearchStats();
        FindCardLogArea(card.path, &reader, buffer, m.log.first, m.log.last, m.log.baseLap, 1, 52);
        state.counters["log_reads"] = double(CardSearchReadStats().readCalls);
        reader.Close();
    }
    state.counters["runs"] = double(runs);
    state.counters["normal_area_sectors"] = double(card.manifest.normal.last - card.manifest.normal.first + 1);
    state.counters["read_calls"] = double(stats.readCalls);
    state.counters["sectors_read"] = double(stats.sectorsRead);
    state.counters["sequential_ms"] = SequentialMilliseconds(card.path, card.manifest.partitionFirst, uint64_t(stats.sectorsRead) * 512);
}

void BM_OpenCardUnwrapped(benchmark::State& state)
{
    OpenCard(state, false);
}

void BM_OpenCardWrappedNormalRing(benchmark::State& state)
{
    OpenCard(state, true);
}

BENCHMARK(BM_OpenCardUnwrapped)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCardWrappedNormalRing)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
