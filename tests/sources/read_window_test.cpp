// The listing's read cache against plain reads: two readers with the same table, one reading
// plainly, one through the cache (sources/listing_read_cache.h), are driven through the same long
// random sequence of reads, reaches and run changes, and must agree on every result, every byte,
// the current run and the primary handle's position. The tables are made to trip a cache that
// serves too much: runs of different laps and file places over the same sector numbers, runs that
// end inside a stretch's reach, a run that claims sectors past the end of its file, the run table
// changing under the cache (a split, as the list building makes), a segment cache holding another
// lap's bytes for the same sector numbers, a cache too small to keep what it read, and a file that
// becomes shorter than the cache knew it.

#include "source_test_media.h"

#include "sources/backup_key.h"
#include "sources/listing_read_cache.h"
#include "tools/mediawriter/container_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using srctest::Add;
using srctest::RunSpec;

namespace {

struct ReadOutcome {
    bool ok = false;
    std::vector<uint8_t> bytes;
    int32_t entry = 0;
    std::string openPath;
    bool positionKnown = false;
    int64_t position = 0;

    bool operator==(const ReadOutcome&) const = default;
};

void PrintTo(const ReadOutcome& o, std::ostream* os)
{
    uint32_t sum = 0;
    for (uint8_t x : o.bytes)
        sum = sum * 31 + x;
    *os << "{ok " << o.ok << ", bytes " << o.bytes.size() << " sum " << sum << ", run " << o.entry << ", position "
        << (o.positionKnown ? std::to_string(o.position) : std::string("unknown")) << "}";
}

ReadOutcome Outcome(CSourceReader& reader, bool ok, const uint8_t* buffer)
{
    ReadOutcome o;
    o.ok = ok;
    if (ok)
        o.bytes.assign(buffer, buffer + 512);
    o.entry = reader.m_nEntry;
    o.openPath = reader.m_strOpenPath;
    o.positionKnown = reader.GetPrimaryFilePosition(o.position);
    return o;
}

struct Query {
    uint32_t sector;
    uint32_t lap;
    uint32_t areaNumber;
};

// Drives `plain` and `cached` (same tables, same kind, same file open) through `steps` random
// reads over [low, high] with the given laps and area numbers, with random reaches, jumping the
// current run now and then as the walks do, and once splitting the current run of both readers.
void CompareWithSingleReads(CSourceReader& plain, CSourceReader& cached, uint32_t low, uint32_t high,
                            const std::vector<uint32_t>& laps, const std::vector<uint32_t>& areas, int steps,
                            size_t budget = ListingReadCache::kLaterBytes)
{
    ListingReadCache cache(budget, budget);
    cached.SetListingCache(&cache);
    std::mt19937 random(21);
    uint8_t a[512], b[512];
    uint32_t sector = low;
    for (int step = 0; step < steps; ++step) {
        // Mostly walks (a few sectors up or down), sometimes a jump anywhere.
        const uint32_t pick = random() % 10;
        if (pick < 7) {
            const int64_t next = int64_t(sector) + int64_t(random() % 9) - 4;
            sector = uint32_t(std::clamp<int64_t>(next, low, high));
        } else {
            sector = low + random() % (high - low + 1);
        }
        const Query q{sector, laps[random() % laps.size()], areas[random() % areas.size()]};
        if (random() % 25 == 0) {
            const int32_t index = int32_t(random() % plain.CurrentTable()->size());
            plain.m_nEntry = cached.m_nEntry = index;
        }
        if (step == steps / 2) {
            // The list building splits a run under the reader: the cache must not outlive it.
            const ST_VSD_INF* run = plain.CurrentEntry();
            ASSERT_NE(run, nullptr);
            const uint32_t at = run->firstSector + (run->endSector - run->firstSector) / 2;
            plain.SplitCurrentEntry(at - 1, at, run->areaNumber, run->sequence + 1, run->fileDelta + 4096);
            run = cached.CurrentEntry();
            cached.SplitCurrentEntry(at - 1, at, run->areaNumber, run->sequence + 1, run->fileDelta + 4096);
        }
        const int64_t scanEnd = random() % 4 == 0 ? (int64_t(q.sector) + random() % 40) * 512 : -1;
        const bool later = random() % 2 == 0;
        const ListingReach reach(&cached, {uint32_t(random() % 80), uint32_t(random() % 80), scanEnd, later});
        std::memset(a, 0xAA, sizeof a);
        std::memset(b, 0x55, sizeof b);
        bool okPlain = false, okCached = false;
        switch (random() % 8) {
        case 0: { // a read of a few sectors at a byte position inside a sector
            const int64_t position = int64_t(q.sector) * 512 + int64_t(random() % 512);
            std::vector<uint8_t> x(3 * 512, 0xAA), y(3 * 512, 0x55);
            okPlain = plain.ReadBytesAt(x.data(), position, 3, q.lap, 0, q.areaNumber);
            okCached = cached.ReadBytesAt(y.data(), position, 3, q.lap, 0, q.areaNumber);
            ASSERT_EQ(okPlain, okCached) << "step " << step;
            if (okPlain) {
                ASSERT_EQ(x, y) << "step " << step;
            }
            std::memcpy(a, x.data(), 512);
            std::memcpy(b, y.data(), 512);
            break;
        }
        case 1: // the raw reads of the ring searches
            okPlain = plain.ReadRawSector(a, q.sector);
            okCached = cached.ReadRawSector(b, q.sector);
            break;
        default:
            okPlain = plain.ReadSector(a, q.sector, q.lap, 0, q.areaNumber);
            okCached = cached.ReadSector(b, q.sector, q.lap, 0, q.areaNumber);
            break;
        }
        ASSERT_EQ(Outcome(plain, okPlain, a), Outcome(cached, okCached, b))
            << "step " << step << ": sector " << q.sector << " lap " << q.lap << " area " << q.areaNumber;
    }
    cached.SetListingCache(nullptr);
}

TEST(ReadWindow, CardReadsAgreeWithSingleReads)
{
    mw::TempDir dir{"window"};
    const std::string image = dir.Path("card.img").string();
    constexpr uint32_t kSectors = 6000;
    ASSERT_TRUE(srctest::MakePatternCard(image, kSectors, 0, kSectors));
    auto fill = [&](CSourceReader& r) {
        // Two laps over neighbouring ranges, one run ending where the next begins, and one run
        // reaching past the image's end.
        Add(r, SOURCE_RAW_CARD, RunSpec{.first = 1000, .end = 1040, .sequence = 5, .orderKey = 1, .path = image});
        Add(r, SOURCE_RAW_CARD, RunSpec{.first = 1040, .end = 1100, .sequence = 6, .orderKey = 2, .path = image});
        Add(r, SOURCE_RAW_CARD, RunSpec{.first = 1100, .end = 1200, .sequence = 5, .orderKey = 3, .path = image});
        Add(r, SOURCE_RAW_CARD, RunSpec{.first = 5950, .end = 6100, .sequence = 6, .orderKey = 4, .path = image});
        r.m_kind = SOURCE_RAW_CARD;
        ASSERT_TRUE(r.OpenSourceFile(image, true));
    };
    CSourceReader plain, cached;
    fill(plain);
    fill(cached);
    CompareWithSingleReads(plain, cached, 990, 1210, {5, 6, 7}, {0}, 3000);
    CompareWithSingleReads(plain, cached, 5940, 6110, {5, 6}, {0}, 1000);
    // A cache that cannot keep what it reads: every stretch goes again soon after.
    CompareWithSingleReads(plain, cached, 990, 1210, {5, 6, 7}, {0}, 3000, 8 * 512);
}

TEST(ReadWindow, BackupReadsAgreeWithSingleReads)
{
    // A scrambled container whose runs lie at different places of the file, plus runs of other
    // laps and area numbers over the same sector numbers at yet other places, and one run
    // claiming sectors past the container's end.
    mw::TempDir dir{"window-bak"};
    const std::string container = dir.Path("card.bak").string();
    constexpr uint8_t kKey = 0x35;
    mw::ContainerOptions options;
    options.keyIndex = kKey;
    mw::ContainerLayout layout;
    std::string error;
    ASSERT_TRUE(mw::WriteBackupContainer(container, mw::PatternSectorSource(), {{1000, 64}, {1064, 128}, {1400, 32}},
                                         options, &layout, &error))
        << error;
    auto fill = [&](CSourceReader& r) {
        const uint32_t base = uint32_t(layout.cardSectorOffset);
        const uint32_t laps[3] = {5, 5, 6};
        for (size_t i = 0; i < layout.runs.size(); ++i) {
            const uint32_t first = uint32_t(layout.runs[i].a / 512);
            const uint32_t end = uint32_t(layout.runs[i].b / 512 + 1);
            r.AddBackupEntry(container, first, end, laps[i], 0, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB", AREA_NORMAL,
                             SOURCE_BACKUP, 51, kKey, layout.runs[i].delta, base);
        }
        r.AddBackupEntry(container, 1000, 1100, 7, 0, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB", AREA_NORMAL,
                         SOURCE_BACKUP, 51, kKey, layout.runs[1].delta - 512 * 40, base);
        r.AddBackupEntry(container, 1000, 1064, 5, 0, 8, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB", AREA_NORMAL,
                         SOURCE_BACKUP, 51, 0x36, layout.runs[0].delta + 512, base);
        r.AddBackupEntry(container, 1432, 1600, 6, 0, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB", AREA_NORMAL,
                         SOURCE_BACKUP, 51, kKey, layout.runs[2].delta, base);
        r.m_kind = SOURCE_BACKUP;
        ASSERT_TRUE(r.OpenSourceFile(container, false));
    };
    CSourceReader plain, cached;
    fill(plain);
    fill(cached);
    CompareWithSingleReads(plain, cached, 990, 1210, {5, 6, 7}, {7, 8}, 3000);
    CompareWithSingleReads(plain, cached, 1390, 1610, {5, 6}, {7}, 1000);

    // The segment cache matches sectors by number: with a segment of another lap in it, the
    // plain reads take those bytes, and so must the reads through the listing's cache.
    for (CSourceReader* r : {&plain, &cached}) {
        ASSERT_TRUE(r->LoadSegmentToCache(1, 1020, 1090, 7, 0, 7, container));
        r->WaitForReadAhead();
    }
    CompareWithSingleReads(plain, cached, 990, 1210, {5, 6, 7}, {7, 8}, 3000);
}

TEST(ReadWindow, RawReadsAgreeWithSingleReadsAsTheFileShrinks)
{
    // An image that ends inside a stretch: the sectors before its end still read. Between the two
    // halves, the image loses its last sectors (none of which the cache has read): a stretch
    // reaching into them cannot be read whole, and the request is then read as a plain read reads it.
    mw::TempDir dir{"window-raw"};
    const std::string image = dir.Path("card.img").string();
    constexpr uint32_t kSectors = 3000 + 17;
    ASSERT_TRUE(srctest::MakePatternCard(image, kSectors, 0, kSectors));
    CSourceReader plain, cached;
    ASSERT_TRUE(plain.OpenSourceFile(image, true));
    ASSERT_TRUE(cached.OpenSourceFile(image, true));
    ListingReadCache cache;
    cached.SetListingCache(&cache);
    std::mt19937 random(7);
    uint8_t a[512], b[512];
    for (const auto& [low, high] : {std::pair<uint32_t, uint32_t>{2700, 2850}, {2800, 3060}}) {
        if (low == 2800)
            std::filesystem::resize_file(image, uint64_t(kSectors - 40) * 512);
        uint32_t sector = low;
        for (int step = 0; step < 2000; ++step) {
            const int64_t move = int64_t(random() % 5) - 2;
            sector = random() % 8 == 0 ? low + random() % (high - low + 1)
                                       : uint32_t(std::clamp<int64_t>(int64_t(sector) + move, low, high));
            const ListingReach reach(&cached, {uint32_t(random() % 40), uint32_t(random() % 40)});
            std::memset(a, 0xAA, sizeof a);
            std::memset(b, 0x55, sizeof b);
            const bool okPlain = plain.ReadRawSector(a, sector);
            const bool okCached = cached.ReadRawSector(b, sector);
            ASSERT_EQ(Outcome(plain, okPlain, a), Outcome(cached, okCached, b))
                << "step " << step << ": sector " << sector;
        }
    }
    cached.SetListingCache(nullptr);
}

} // namespace
