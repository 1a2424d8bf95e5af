// Searches over the source reader's run tables and the selection of the current run.

#include "source_test_media.h"

#include <gtest/gtest.h>

using srctest::Add;
using srctest::Firsts;
using srctest::RunSpec;

namespace {

TEST(SourceSearch, SectorTestByKind)
{
    struct Case {
        const char* name;
        uint8_t kind;
        uint8_t key;
        uint32_t sector, sequence;
        uint8_t channel;
        uint32_t areaNumber;
        int32_t index;
        bool want;
    };
    const Case cases[] = {
        {"card: inside", SOURCE_RAW_CARD, 122, 150, 5, 1, 9, 0, true},
        {"card: area number not compared", SOURCE_RAW_CARD, 122, 150, 5, 1, 8, 0, true},
        {"card: last sector", SOURCE_RAW_CARD, 122, 199, 5, 1, 9, 0, true},
        {"card: end is exclusive", SOURCE_RAW_CARD, 122, 200, 5, 1, 9, 0, false},
        {"card: other lap", SOURCE_RAW_CARD, 122, 150, 4, 1, 9, 0, false},
        {"card: other channel", SOURCE_RAW_CARD, 122, 150, 5, 0, 9, 0, false},
        {"backup: area number compared", SOURCE_BACKUP, 0x35, 150, 5, 1, 8, 0, false},
        {"backup: inside", SOURCE_BACKUP, 0x35, 150, 5, 1, 9, 0, true},
        {"folder, verified: area number compared", SOURCE_DATA_FOLDER, 122, 150, 5, 1, 8, 0, false},
        {"folder, verified: outside", SOURCE_DATA_FOLDER, 122, 250, 5, 1, 9, 0, false},
        {"folder, unverified: any sector", SOURCE_DATA_FOLDER, 255, 5000, 5, 1, 0, 0, true},
        {"folder, unverified: other lap", SOURCE_DATA_FOLDER, 255, 150, 4, 1, 9, 0, false},
        {"index beyond the table", SOURCE_RAW_CARD, 122, 150, 5, 1, 9, 1, false},
        {"negative index", SOURCE_RAW_CARD, 122, 150, 5, 1, 9, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSourceReader reader;
        Add(reader, c.kind, RunSpec{.first = 100, .end = 200, .sequence = 5, .channel = 1, .areaNumber = 9,
                                    .keyByte = c.key});
        reader.m_kind = c.kind;
        EXPECT_EQ(reader.EntryHoldsSector(c.sector, c.sequence, c.channel, c.areaNumber, c.index), c.want);
        reader.m_kind = SOURCE_NONE;
        EXPECT_FALSE(reader.EntryHoldsSector(c.sector, c.sequence, c.channel, c.areaNumber, c.index));
    }
}

TEST(SourceSearch, PathSearchPrefersARunThatStartsOrEndsAtTheSectorInDataFolders)
{
    for (uint8_t kind : {SOURCE_RAW_CARD, SOURCE_DATA_FOLDER}) {
        SCOPED_TRACE(int(kind));
        CSourceReader reader;
        Add(reader, kind, RunSpec{.first = 100, .end = 200, .sequence = 5, .path = "/a"});
        Add(reader, kind, RunSpec{.first = 150, .end = 300, .sequence = 5, .path = "/a"});
        ASSERT_EQ(Firsts(kind == SOURCE_RAW_CARD ? reader.CardEntries() : reader.FolderEntries()),
                  (std::vector<uint32_t>{100, 150}));
        reader.m_kind = kind;
        int32_t index = -1;
        ASSERT_TRUE(reader.FindEntry("/a", 150, 5, index));
        EXPECT_EQ(index, kind == SOURCE_DATA_FOLDER ? 1 : 0);
        ASSERT_TRUE(reader.FindEntry("/a", 199, 5, index));
        EXPECT_EQ(index, 0);
        index = 7;
        EXPECT_FALSE(reader.FindEntry("/b", 150, 5, index));
        EXPECT_FALSE(reader.FindEntry("/a", 150, 6, index));
        EXPECT_EQ(index, 7);
    }
}

TEST(SourceSearch, OutwardSearchReachesEveryRunOfTheLog)
{
    // A log in two runs (a wrapped log area): a sector of the second run is found from the first.
    CSourceReader two;
    Add(two, SOURCE_RAW_CARD, RunSpec{.first = 100, .end = 200, .areaCode = AREA_LOG, .orderKey = 1});
    Add(two, SOURCE_RAW_CARD, RunSpec{.first = 300, .end = 400, .areaCode = AREA_LOG, .orderKey = 2});
    two.m_kind = SOURCE_RAW_CARD;
    two.m_nFillSlot = 0;
    int32_t index = 0;
    ASSERT_TRUE(two.FindEntryBySector(350, index));
    EXPECT_EQ(index, 1);
    // Inside the hint's own run: found without writing the index.
    index = 42;
    EXPECT_TRUE(two.FindEntryBySector(150, index));
    EXPECT_EQ(index, 42);

    CSourceReader five;
    for (uint32_t k = 0; k < 5; ++k)
        Add(five, SOURCE_RAW_CARD, RunSpec{.first = 100 * (k + 1), .end = 100 * (k + 1) + 50, .orderKey = k});
    five.m_kind = SOURCE_RAW_CARD;
    five.m_nFillSlot = 0;
    ASSERT_TRUE(five.FindEntryBySector(520, index));
    EXPECT_EQ(index, 4);
    five.m_nFillSlot = 4;
    ASSERT_TRUE(five.FindEntryBySector(120, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(five.FindEntryBySector(170, index)); // in no run
    five.m_nFillSlot = 5;
    EXPECT_FALSE(five.FindEntryBySector(120, index));
}

TEST(SourceSearch, OutwardSearchStopsAtANewerLapAndKeepsToItsCard)
{
    for (uint32_t otherLap : {9u, 3u}) {
        SCOPED_TRACE(otherLap);
        CSourceReader reader;
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 100, .end = 200, .sequence = 5});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 300, .end = 400, .sequence = otherLap, .groupName = "B"});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 500, .end = 600, .sequence = 5});
        ASSERT_EQ(Firsts(reader.CardEntries()), (std::vector<uint32_t>{100, 300, 500}));
        reader.m_kind = SOURCE_RAW_CARD;
        reader.m_nFillSlot = 0;
        int32_t index = 0;
        // The other card's run is never a match; a newer lap of it ends the forward search.
        EXPECT_FALSE(reader.FindEntryBySector(350, index));
        EXPECT_EQ(reader.FindEntryBySector(550, index), otherLap < 5);
    }
}

class CardAreaTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 100, .end = 200, .sequence = 1, .areaNumber = 3});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 300, .end = 400, .sequence = 2, .areaNumber = 4});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 1000, .end = 1100, .sequence = 1, .areaCode = AREA_EVENT});
        ASSERT_EQ(Firsts(reader.CardEntries()), (std::vector<uint32_t>{100, 300, 1000}));
        reader.m_kind = SOURCE_RAW_CARD;
    }
    CSourceReader reader;
};

TEST_F(CardAreaTable, OpenAreaMakesTheLastRunCurrent)
{
    uint32_t first = 0, last = 0, firstSeq = 0, lastSeq = 0, firstArea = 0, lastArea = 0;
    uint8_t channel = 9;
    reader.m_nEntry = 2;
    EXPECT_FALSE(reader.OpenArea(AREA_LOG, first, last, firstSeq, lastSeq, firstArea, lastArea, channel));
    EXPECT_EQ(reader.m_nEntry, 2);
    ASSERT_TRUE(reader.OpenArea(AREA_NORMAL, first, last, firstSeq, lastSeq, firstArea, lastArea, channel));
    EXPECT_EQ(reader.m_nEntry, 1);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(last, 399u);
    EXPECT_EQ(firstSeq, 1u);
    EXPECT_EQ(lastSeq, 2u);
    EXPECT_EQ(firstArea, 3u);
    EXPECT_EQ(lastArea, 4u);
    EXPECT_EQ(channel, 0);
}

TEST_F(CardAreaTable, SteppingBackStaysInTheArea)
{
    reader.m_nEntry = 1;
    EXPECT_TRUE(reader.StepToPreviousEntry());
    EXPECT_EQ(reader.m_nEntry, 0);
    EXPECT_FALSE(reader.StepToPreviousEntry());
    reader.m_nEntry = 2;
    EXPECT_FALSE(reader.StepToPreviousEntry()); // the run before belongs to another area
    EXPECT_EQ(reader.m_nEntry, 2);

    uint32_t sector = 350, seq = 0, area = 0;
    uint8_t channel = 9;
    reader.m_nEntry = 1;
    ASSERT_TRUE(reader.SeekSectorBackward(AREA_NORMAL, sector, seq, area, channel));
    EXPECT_EQ(reader.m_nEntry, 1);
    EXPECT_EQ(sector, 350u);
    EXPECT_EQ(seq, 2u);
    EXPECT_EQ(area, 4u);
    EXPECT_EQ(channel, 0);
    sector = 250;
    ASSERT_TRUE(reader.SeekSectorBackward(AREA_NORMAL, sector, seq, area, channel));
    EXPECT_EQ(reader.m_nEntry, 0);
    EXPECT_EQ(sector, 199u);
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(area, 3u);
    sector = 50;
    EXPECT_FALSE(reader.SeekSectorBackward(AREA_NORMAL, sector, seq, area, channel));
    EXPECT_EQ(reader.m_nEntry, 0);
    reader.m_kind = SOURCE_NONE;
    sector = 150;
    EXPECT_FALSE(reader.SeekSectorBackward(AREA_NORMAL, sector, seq, area, channel));
}

TEST(SourceSearch, RunSelectionTellsWhetherTheFileChanges)
{
    struct Case {
        uint8_t kind;
        const char* openPath;
        bool want;
    };
    const Case cases[] = {
        {SOURCE_RAW_CARD, "/a", true}, {SOURCE_BACKUP, "/a", false},     {SOURCE_BACKUP, "/b", true},
        {SOURCE_DATA_FOLDER, "/a", true}, {SOURCE_DATA_FOLDER, "/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + c.openPath);
        CSourceReader reader;
        Add(reader, c.kind, RunSpec{.first = 100, .end = 200, .areaNumber = 5, .orderKey = 1, .extraValue = 1,
                                    .path = "/a"});
        Add(reader, c.kind, RunSpec{.first = 300, .end = 400, .areaNumber = 5, .orderKey = 2, .extraValue = 2,
                                    .path = "/a"});
        reader.m_kind = c.kind;
        reader.m_nEntry = 0;
        reader.m_strOpenPath = c.openPath;
        uint32_t outSeq = 0;
        EXPECT_EQ(reader.SelectEntryBySector(350, 1, 0, 5, outSeq), c.want);
        EXPECT_EQ(reader.m_nEntry, 1);
        EXPECT_EQ(outSeq, 1u);
        // The current run holds it: true without a search.
        EXPECT_TRUE(reader.SelectEntryBySector(320, 1, 0, 99, outSeq));
        // Nothing matches: true, nothing changed, the out value not written.
        outSeq = 77;
        EXPECT_TRUE(reader.SelectEntryBySector(150, 1, 0, 6, outSeq));
        EXPECT_EQ(reader.m_nEntry, 1);
        EXPECT_EQ(outSeq, 77u);
        // The log variant has no area number, and nothing found is false.
        EXPECT_TRUE(reader.SelectLogEntryBySector(150, 1, 0, outSeq));
        EXPECT_EQ(reader.m_nEntry, 0);
        EXPECT_FALSE(reader.SelectLogEntryBySector(250, 1, 0, outSeq));
    }
}

TEST(SourceSearch, SequenceSearchFollowsAWrappedArea)
{
    // Lap 1 in the high sectors, lap 2 (written after the wrap) in the low sectors.
    CSourceReader reader;
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 500, .end = 1000, .sequence = 1});
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 100, .end = 300, .sequence = 2});
    ASSERT_EQ(Firsts(reader.CardEntries()), (std::vector<uint32_t>{500, 100}));
    reader.m_kind = SOURCE_RAW_CARD;
    struct Case {
        int32_t current;
        uint32_t sector, sequence;
        bool want;
    };
    const Case cases[] = {
        {1, 200, 2, true},   {1, 700, 1, true},  {1, 700, 2, false}, {0, 200, 2, true},
        {0, 1200, 1, false}, {0, 200, 1, false}, {0, 600, 2, false},
    };
    for (const Case& c : cases) {
        reader.m_nEntry = c.current;
        EXPECT_EQ(reader.HasEntryForSector(c.sector, c.sequence), c.want)
            << c.current << " " << c.sector << " " << c.sequence;
        EXPECT_EQ(reader.m_nEntry, c.current);
    }

    // Data folders: an unverified run answers for any sector below its end.
    CSourceReader folder;
    Add(folder, SOURCE_DATA_FOLDER, RunSpec{.first = 500, .end = 600, .sequence = 3, .keyByte = 255});
    folder.m_kind = SOURCE_DATA_FOLDER;
    EXPECT_TRUE(folder.HasEntryForSector(10, 3));
    EXPECT_FALSE(folder.HasEntryForSector(600, 3));
    const_cast<ST_VSD_INF&>(folder.FolderEntries()[0]).keyIndex = KEY_INDEX_VERIFIED;
    EXPECT_FALSE(folder.HasEntryForSector(10, 3));
    EXPECT_TRUE(folder.HasEntryForSector(550, 3));
}

TEST(SourceSearch, EarlierRunSearch)
{
    CSourceReader reader;
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 100, .end = 200, .sequence = 1});
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 150, .end = 300, .sequence = 2});
    ASSERT_EQ(Firsts(reader.BackupEntries()), (std::vector<uint32_t>{100, 150}));
    reader.m_kind = SOURCE_BACKUP;
    int32_t index = 1;
    EXPECT_FALSE(reader.FindEarlierEntry(160, 2, index)); // the run at the index holds it
    ASSERT_TRUE(reader.FindEarlierEntry(160, 1, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(reader.FindEarlierEntry(160, 1, index)); // index 0
    index = 1;
    EXPECT_FALSE(reader.FindEarlierEntry(250, 3, index));
    EXPECT_EQ(index, 1);
    index = 2;
    EXPECT_FALSE(reader.FindEarlierEntry(160, 1, index));
}

TEST(SourceSearch, NextMatchingFileKeepsToTheCurrentRecorder)
{
    CSourceReader reader;
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 100, .end = 200, .areaCode = AREA_LOG, .orderKey = 1,
                                            .extraValue = 10});
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 200, .end = 300, .areaCode = AREA_LOG, .orderKey = 0,
                                            .extraValue = 0, .groupName = "OTHER CARD"});
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 200, .end = 300, .areaCode = AREA_LOG, .orderKey = 11,
                                            .extraValue = 20});
    ASSERT_EQ(reader.FolderEntries()[1].groupName, "OTHER CARD");
    reader.m_kind = SOURCE_DATA_FOLDER;
    reader.m_nEntry = 0;
    reader.m_nFillSlot = 0;
    int32_t index = 1;
    ASSERT_TRUE(reader.FindNextMatchingFile(250, AREA_LOG, index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(reader.m_nFillSlot, 2);
    index = 1;
    EXPECT_FALSE(reader.FindNextMatchingFile(250, AREA_NORMAL, index));
    EXPECT_FALSE(reader.FindNextMatchingFile(350, AREA_LOG, index));
    EXPECT_EQ(index, 1);
}

TEST(SourceSearch, FileChainsOfADataFolder)
{
    CSourceReader reader;
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 100, .end = 200, .sequence = 5, .orderKey = 1, .extraValue = 10});
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 200, .end = 300, .sequence = 5, .orderKey = 11, .extraValue = 20});
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 300, .end = 400, .sequence = 6, .orderKey = 21, .extraValue = 30});
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 50, .end = 60, .sequence = 7, .areaCode = AREA_EVENT});
    ASSERT_EQ(Firsts(reader.FolderEntries()), (std::vector<uint32_t>{100, 200, 300, 50}));
    reader.m_kind = SOURCE_DATA_FOLDER;
    struct Case {
        const char* name;
        int32_t index;
        uint32_t sector, sequence;
        bool want;
        uint32_t wantSector;
        int32_t wantIndex;
    };
    const Case cases[] = {
        {"back into the previous file's run: the next lap", 1, 150, 6, true, 199, 0},
        {"back into the previous file's run: same lap refused", 1, 150, 5, false, 150, 1},
        {"back before the previous run ends: still the next lap", 1, 90, 5, false, 90, 1},
        {"inside: its lap", 1, 250, 5, true, 250, 1},
        {"inside: another lap", 1, 250, 6, false, 250, 1},
        {"one past the end, next run starts there", 1, 300, 6, true, 300, 2},
        {"further on, next run starts below", 1, 350, 5, true, 300, 2},
        {"further on, wrong lap", 1, 350, 6, false, 350, 1},
        {"next run belongs to another area", 2, 450, 7, false, 450, 2},
        {"last run", 3, 70, 7, false, 70, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t sector = c.sector;
        int32_t index = c.index;
        EXPECT_EQ(reader.FollowFileChain(sector, c.sequence, index), c.want);
        EXPECT_EQ(sector, c.wantSector);
        EXPECT_EQ(index, c.wantIndex);
    }
    // Cards and backups: nothing to follow.
    reader.m_kind = SOURCE_RAW_CARD;
    uint32_t sector = 12345;
    int32_t index = 99;
    EXPECT_TRUE(reader.FollowFileChain(sector, 1, index));
    EXPECT_EQ(sector, 12345u);
    reader.m_kind = SOURCE_NONE;
    EXPECT_FALSE(reader.FollowFileChain(sector, 1, index));
}

} // namespace
