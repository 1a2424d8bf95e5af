// What the listing's read cache reads of the file (that it gives what plain reads give is tested
// in read_window_test.cpp): a miss takes its reach with it, what the cache holds is not read again,
// scans get stretches that grow, and a scan's end bounds them.

#include "source_test_media.h"

#include "sources/listing_read_cache.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

namespace {

struct CacheCard {
    mw::TempDir dir{"listing-cache"};
    std::string image = dir.Path("card.img").string();
    CSourceReader reader;
    ListingReadCache cache;
    uint8_t buffer[512];

    bool Open()
    {
        if (!srctest::MakePatternCard(image, 4096, 0, 4096) || !reader.OpenSourceFile(image, true))
            return false;
        reader.SetListingCache(&cache);
        return true;
    }
    ~CacheCard() { reader.SetListingCache(nullptr); }
    // Reads `sector` and checks its bytes; the file reads and bytes read since the last call.
    std::pair<uint64_t, uint64_t> Read(uint32_t sector)
    {
        const ListingReadCache::Counts before = cache.Figures();
        EXPECT_TRUE(reader.ReadRawSector(buffer, sector));
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 512), srctest::PatternBytes(sector, 1)) << sector;
        const ListingReadCache::Counts& after = cache.Figures();
        return {after.reads - before.reads, (after.bytesRead - before.bytesRead) / 512};
    }
};

TEST(ListingReadCache, MissesTakeTheirReachAndHeldBytesAreNotReadAgain)
{
    CacheCard card;
    ASSERT_TRUE(card.Open());
    {
        const ListingReach reach(&card.reader, {3, 2});
        EXPECT_EQ(card.Read(100), std::make_pair(uint64_t(1), uint64_t(6))); // 97..102
        for (uint32_t s = 97; s <= 102; ++s)
            EXPECT_EQ(card.Read(s).first, 0u) << s;
        // Next to what is held, only the rest of the reach is read.
        EXPECT_EQ(card.Read(95), std::make_pair(uint64_t(1), uint64_t(5)));  // 92..96
        EXPECT_EQ(card.Read(104), std::make_pair(uint64_t(1), uint64_t(4))); // 103..106
    }
    // Without a reach, a lone sector is read alone.
    EXPECT_EQ(card.Read(2000), std::make_pair(uint64_t(1), uint64_t(1)));
}

TEST(ListingReadCache, ScansGetGrowingStretchesUpToTheirEnd)
{
    CacheCard card;
    ASSERT_TRUE(card.Open());
    // A scan down, sector by sector: a few reads, none reaching far below the last sector asked.
    uint64_t reads = 0;
    uint64_t sectors = 0;
    for (uint32_t s = 3000; s >= 2800; --s) {
        const auto [r, n] = card.Read(s);
        reads += r;
        sectors += n;
    }
    EXPECT_LE(reads, 8u);
    EXPECT_LE(sectors, 201u + ListingReadCache::kLargestScanStretch);

    // A scan up with an end: never a sector past it.
    reads = 0;
    sectors = 0;
    {
        const ListingReach reach(&card.reader, {0, 0, int64_t(1300) * 512});
        for (uint32_t s = 1000; s < 1300; ++s) {
            const auto [r, n] = card.Read(s);
            reads += r;
            sectors += n;
        }
    }
    EXPECT_LE(reads, 10u);
    EXPECT_EQ(sectors, 300u);
}

} // namespace
