// Opening writer-made raw cards: what is refused, what the store keeps, the progress positions,
// cancellation, and the runs the ring searches enter compared with what the writer wrote.

#include "card_test_util.h"

#include "sources/card_area_search.h"
#include "tools/mediawriter/records_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cardtest;

namespace {

void ExpectRuns(const CSourceReader& reader, uint8_t areaCode, const std::vector<mw::ExpectedRun>& expected)
{
    const std::vector<mw::ExpectedRun> got = RunsOf(reader, areaCode);
    EXPECT_EQ(Describe(got), Describe(expected)) << "area code " << int(areaCode);
}

TEST(CardOpen, SmallCardRunsMatchTheWriter)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    ProgressReceiver progress;
    OpenedCard opened(card.path, &progress);
    ASSERT_EQ(opened.result, 1);
    progress.Drain();
    EXPECT_EQ(progress.positions, (std::vector<uintptr_t>{10, 20, 40}));

    const mw::CardManifest& m = card.manifest;
    EXPECT_EQ(opened.store.m_nPartitions, 2);
    EXPECT_EQ(opened.store.m_nPartitionFirst, m.partitionFirst);
    EXPECT_EQ(opened.store.m_nPartitionLast, m.partitionLast);
    EXPECT_EQ(opened.store.m_nAreaCount, 2);
    EXPECT_EQ(opened.store.m_pAreaTables.size(), 2u);
    EXPECT_EQ(opened.store.m_cardHeader.m_nDeviceCode, 52);
    EXPECT_EQ(opened.store.m_cardOpenFailure, CardOpenFailure::None);
    ASSERT_FALSE(m.normal.runs.empty());
    ExpectRuns(opened.reader, AREA_NORMAL, m.normal.runs);
    ExpectRuns(opened.reader, AREA_EVENT, m.event.runs);
    ExpectRuns(opened.reader, AREA_LOG, m.log.runs);

    // Every card run carries the card's identity.
    for (const ST_VSD_INF& e : opened.reader.CardEntries()) {
        EXPECT_EQ(e.path, card.path);
        EXPECT_EQ(e.channel, 1);
        EXPECT_EQ(e.keyIndex, KEY_INDEX_VERIFIED);
        EXPECT_EQ(e.deviceType, 52u);
        EXPECT_EQ(e.groupName, "SD0123456789ABCDEF");
    }
}

TEST(CardOpen, WrappedRingsGiveOlderAndNewerParts)
{
    TestCard card;
    ASSERT_TRUE(card.Write(WrappedCard())) << card.error;
    ASSERT_TRUE(card.manifest.normal.wrapped);
    ASSERT_TRUE(card.manifest.log.wrapped);
    ASSERT_EQ(card.manifest.normal.runs.size(), 2u);
    ASSERT_EQ(card.manifest.log.runs.size(), 2u);

    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    ExpectRuns(opened.reader, AREA_NORMAL, card.manifest.normal.runs);
    ExpectRuns(opened.reader, AREA_EVENT, card.manifest.event.runs);
    ExpectRuns(opened.reader, AREA_LOG, card.manifest.log.runs);
}

TEST(CardOpen, NewestLapThatOverwroteAllOfThePreviousOne)
{
    // The newest lap reached further than the previous lap did, so nothing of the previous lap is
    // left: the ring holds the newest lap alone, from the area's start to the write head.
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.wrapNormal = true;
    TestCard card;
    ASSERT_TRUE(card.Write(mw::MakeExampleCardDescription(o))) << card.error;
    const mw::AreaManifest& m = card.manifest.normal;
    ASSERT_TRUE(m.wrapped);
    for (const mw::CardSegment& s : m.segments)
        ASSERT_TRUE(s.lap == m.finalLap || s.survival == mw::Survival::Overwritten);
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    ExpectRuns(opened.reader, AREA_NORMAL, {{m.first, m.writeHead + 1, m.finalLap}});
}

TEST(CardOpen, MultiGigabyteCardWithAWrappedNormalRing)
{
    // A sparse 8 GiB card: the recorder partition at the recorder's own place, a small normal
    // ring that has wrapped, and event and log areas of millions of sectors holding a few runs.
    TestCard card;
    ASSERT_TRUE(card.Write(WrappedCard(8ull << 30))) << card.error;
    ASSERT_EQ(card.manifest.partitionFirst, mw::kRecorderPartitionFirstSector);
    ASSERT_TRUE(card.manifest.normal.wrapped);
    ASSERT_EQ(card.manifest.normal.runs.size(), 2u);
    ASSERT_GT(card.manifest.event.last - card.manifest.event.first, 4000000u);

    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    ExpectRuns(opened.reader, AREA_NORMAL, card.manifest.normal.runs);
    ExpectRuns(opened.reader, AREA_EVENT, card.manifest.event.runs);
    ExpectRuns(opened.reader, AREA_LOG, card.manifest.log.runs);
}

TEST(CardOpen, BaseLapsAboveOneAndAnEmptyArea)
{
    mw::CardDescription d = SmallCard();
    d.normal.baseLap = 7;
    d.log.baseLap = 3;
    d.eventRecordings.clear(); // the event area stays empty: no run, the opening goes on
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    ExpectRuns(opened.reader, AREA_NORMAL, card.manifest.normal.runs);
    EXPECT_TRUE(RunsOf(opened.reader, AREA_EVENT).empty());
    ExpectRuns(opened.reader, AREA_LOG, card.manifest.log.runs);
    for (const ST_VSD_INF& e : opened.reader.CardEntries())
        EXPECT_GE(e.sequence, 4u);
}

// Cards that are not a recorder's, or whose management sectors are damaged, are refused before
// any ring is searched.
TEST(CardOpen, RefusedCards)
{
    struct Case {
        const char* name;
        void (*damage)(const TestCard&);
        CardOpenFailure why;
    };
    const Case cases[] = {
        {"FAT boot sector in sector 0",
         [](const TestCard& c) {
             uint8_t s[512] = {};
             mw::WriteFatBootSector(s, mw::FatBootSector{});
             c.Patch(0, s);
         },
         CardOpenFailure::NoPartitionTable},
        {"no signature",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(0, s);
             s[510] = 0;
             c.Patch(0, s);
         },
         CardOpenFailure::NoPartitionTable},
        {"one partition",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(0, s);
             std::memset(s + 446 + 16, 0, 16);
             c.Patch(0, s);
         },
         CardOpenFailure::TooFewPartitions},
        {"third partition starts on data",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(0, s);
             uint8_t* e = s + 446 + 32;
             e[4] = 0x0C;
             e[8] = 1;   // start sector 1: zeros, neither a boot sector nor the header
             e[12] = 10; // 10 sectors
             c.Patch(0, s);
         },
         CardOpenFailure::PartitionRefused},
        {"header byte changed",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(c.manifest.partitionFirst, s);
             s[100] ^= 0x01;
             c.Patch(c.manifest.partitionFirst, s);
         },
         CardOpenFailure::ChecksumMismatch},
        {"header copy changed",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(c.manifest.partitionLast, s);
             s[300] += 1;
             c.Patch(c.manifest.partitionLast, s);
         },
         CardOpenFailure::ChecksumMismatch},
        {"mirror changed",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(c.manifest.partitionLast - 2, s);
             s[7] += 3;
             c.Patch(c.manifest.partitionLast - 2, s);
         },
         CardOpenFailure::ChecksumMismatch},
        {"partition beyond the disk",
         [](const TestCard& c) {
             uint8_t s[512];
             c.Read(0, s);
             s[446 + 16 + 12 + 3] = 0x40; // a sector count of about 2^30
             c.Patch(0, s);
         },
         CardOpenFailure::BadLayout},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestCard card;
        ASSERT_TRUE(card.Write(SmallCard())) << card.error;
        k.damage(card);
        ProgressReceiver progress;
        OpenedCard opened(card.path, &progress);
        EXPECT_EQ(opened.result, 0);
        EXPECT_EQ(opened.store.m_cardOpenFailure, k.why);
        EXPECT_TRUE(opened.reader.CardEntries().empty());
        progress.Drain();
        EXPECT_TRUE(progress.positions.empty());
    }
}

TEST(CardOpen, ImageWithoutItsEndOpensWithThePrimaryStructures)
{
    // The whole load of a sound card, for comparison.
    TestCard sound;
    ASSERT_TRUE(sound.Write(SmallCard())) << sound.error;
    auto load = [](const std::string& path, CSourceReader& reader, CRecordStore& store) {
        store.m_strRoot = path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        return store.Load(nullptr);
    };
    CSourceReader soundReader;
    CRecordStore soundStore;
    ASSERT_EQ(load(sound.path, soundReader, soundStore), 1);
    EXPECT_FALSE(soundStore.m_cardCopyMissing);
    ASSERT_GT(soundStore.m_nNormalCount, 0);

    // Cut short by its last sector, or by its last byte: the header copy is missing.
    for (const off_t cut : {off_t(512), off_t(1)}) {
        SCOPED_TRACE("cut by " + std::to_string(cut));
        TestCard card;
        ASSERT_TRUE(card.Write(SmallCard())) << card.error;
        const off_t end = off_t(card.manifest.partitionLast + 1) * 512;
        ASSERT_EQ(::truncate(card.path.c_str(), end - cut), 0);
        ProgressReceiver progress;
        OpenedCard opened(card.path, &progress);
        ASSERT_EQ(opened.result, 1);
        EXPECT_TRUE(opened.store.m_cardCopyMissing);
        EXPECT_EQ(opened.store.m_cardOpenFailure, CardOpenFailure::None);
        EXPECT_EQ(opened.store.m_nAreaCount, 2);
        ExpectRuns(opened.reader, AREA_NORMAL, card.manifest.normal.runs);
        ExpectRuns(opened.reader, AREA_EVENT, card.manifest.event.runs);
        ExpectRuns(opened.reader, AREA_LOG, card.manifest.log.runs);
        progress.Drain();
        EXPECT_EQ(progress.positions, (std::vector<uintptr_t>{10, 20, 40}));

        // The list job lists what the rings hold and says that the copy was missing.
        CSourceReader reader;
        CRecordStore store;
        ASSERT_EQ(load(card.path, reader, store), 1);
        EXPECT_TRUE(store.m_cardCopyMissing);
        EXPECT_EQ(store.m_nNormalCount, soundStore.m_nNormalCount);
        EXPECT_EQ(store.m_nEventCount, soundStore.m_nEventCount);
        EXPECT_EQ(store.m_nLogCount, soundStore.m_nLogCount);
    }

    // Primary structures that fail their checksum are still refused.
    {
        TestCard card;
        ASSERT_TRUE(card.Write(SmallCard())) << card.error;
        uint8_t s[512];
        ASSERT_TRUE(card.Read(card.manifest.partitionFirst + 1, s)); // table 0
        s[9] += 1;
        ASSERT_TRUE(card.Patch(card.manifest.partitionFirst + 1, s));
        ASSERT_EQ(::truncate(card.path.c_str(), off_t(card.manifest.partitionLast) * 512), 0);
        OpenedCard opened(card.path);
        EXPECT_EQ(opened.result, 0);
        EXPECT_FALSE(opened.store.m_cardCopyMissing);
        EXPECT_TRUE(opened.reader.CardEntries().empty());
    }
    // More than the copy and the mirrors missing: the partition does not lie on the disk.
    {
        TestCard card;
        ASSERT_TRUE(card.Write(SmallCard())) << card.error;
        ASSERT_EQ(::truncate(card.path.c_str(), off_t(card.manifest.partitionLast - 3) * 512), 0);
        OpenedCard opened(card.path);
        EXPECT_EQ(opened.result, 0);
        EXPECT_EQ(opened.store.m_cardOpenFailure, CardOpenFailure::BadLayout);
    }
}

TEST(CardOpen, MissingDiskIsRefusedWithItsStage)
{
    mw::TempDir dir("card");
    OpenedCard opened(dir.Path("absent.img").string());
    EXPECT_EQ(opened.result, 0);
    EXPECT_EQ(opened.store.m_cardOpenFailure, CardOpenFailure::NoDrive);
    EXPECT_EQ(opened.store.m_rawDriveFailure.stage, 1);

    CRecordStore store; // no reader set
    uint8_t buffer[512];
    EXPECT_EQ(store.OpenCard(nullptr, nullptr, buffer), 0);
    EXPECT_EQ(store.m_cardOpenFailure, CardOpenFailure::NoReader);
}

TEST(CardOpen, ThreePartitionsAndNoTables)
{
    mw::CardDescription d = SmallCard();
    d.header.areaTableCount = 0; // the checksum covers the two header copies only
    TestCard card;
    ASSERT_TRUE(card.Write(d)) << card.error;
    // A third partition whose first sector is a FAT boot sector: accepted, the recorder's
    // partition stays the second entry.
    uint8_t s[512];
    card.Read(0, s);
    uint8_t* e = s + 446 + 32;
    e[4] = 0x06;
    const uint32_t fat = card.manifest.fatFirst;
    std::memcpy(e + 8, &fat, 4);
    e[12] = 1;
    card.Patch(0, s);

    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1);
    EXPECT_EQ(opened.store.m_nPartitions, 3);
    EXPECT_EQ(opened.store.m_nPartitionFirst, card.manifest.partitionFirst);
    EXPECT_EQ(opened.store.m_nAreaCount, 0);
    EXPECT_TRUE(opened.store.m_pAreaTables.empty());
    ExpectRuns(opened.reader, AREA_NORMAL, card.manifest.normal.runs);
}

TEST(CardOpen, AreaOutsideThePartitionIsNotSearched)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    // Move the normal area's last sector past the partition in the header and its copy, and
    // store the checksum that goes with it.
    const uint32_t beyond = card.manifest.partitionLast + 100;
    int diff = 0;
    uint16_t checksum = 0;
    for (uint32_t at : {card.manifest.partitionFirst, card.manifest.partitionLast}) {
        uint8_t s[512];
        card.Read(at, s);
        diff = 0;
        for (int k = 0; k < 4; ++k)
            diff += int((beyond >> (8 * k)) & 0xFF) - int(s[450 + k]);
        std::memcpy(s + 450, &beyond, 4);
        checksum = uint16_t(s[18] | s[19] << 8);
        card.Patch(at, s);
    }
    checksum = uint16_t(checksum + 2 * diff);
    for (uint32_t at : {card.manifest.partitionFirst, card.manifest.partitionLast}) {
        uint8_t s[512];
        card.Read(at, s);
        std::memcpy(s + 18, &checksum, 2);
        card.Patch(at, s);
    }
    OpenedCard opened(card.path);
    ASSERT_EQ(opened.result, 1) << int(opened.store.m_cardOpenFailure);
    EXPECT_TRUE(RunsOf(opened.reader, AREA_NORMAL).empty());
    ExpectRuns(opened.reader, AREA_EVENT, card.manifest.event.runs);
    ExpectRuns(opened.reader, AREA_LOG, card.manifest.log.runs);
}

TEST(CardOpen, CancelDuringTheNormalSearchEndsTheOpening)
{
    TestCard card;
    ASSERT_TRUE(card.Write(SmallCard())) << card.error;
    for (unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        ProgressReceiver progress;
        OpenedCard opened(card.path, &progress);
        // The bisection of the normal area gives up without passing the request on; the log
        // search's bisection passes it on, so the opening ends there at the latest.
        EXPECT_EQ(opened.result, message == UM_WORKER_ABORT ? 2 : 4);
        EXPECT_TRUE(opened.reader.CardEntries().empty());
        progress.Drain();
        EXPECT_EQ(progress.positions, (std::vector<uintptr_t>{10, 20}));
        // Nothing was taken from the queue.
        EXPECT_TRUE(worker.queue.Peek(message));
    }
}

} // namespace
