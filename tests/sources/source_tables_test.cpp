// The source reader's run tables: building entries, the three ordered inserts, splitting,
// overlap marks, log-chain links and the entry queries.

#include "source_test_media.h"

#include <gtest/gtest.h>

using srctest::Add;
using srctest::Firsts;
using srctest::RunSpec;

namespace {

struct AddCase {
    const char* name;
    uint8_t kind;
    bool backup; // through AddBackupEntry
    uint8_t areaCode;
    uint8_t keyByte;
    int64_t delta;
    int64_t wantDelta;
    uint8_t wantKey;
    uint8_t wantFlags;
};

TEST(SourceTables, EntryBuildingAdjustsLogRunsAndKeys)
{
    const AddCase cases[] = {
        {"card log run, unaligned", SOURCE_RAW_CARD, false, AREA_LOG, 122, 100, 356, 122, 0x01},
        {"card log run, negative unaligned", SOURCE_RAW_CARD, false, AREA_LOG, 122, -768, -512, 122, 0x01},
        {"card log run, aligned", SOURCE_RAW_CARD, false, AREA_LOG, 122, -1024, -1024, 122, 0x00},
        {"card recording run, unaligned", SOURCE_RAW_CARD, false, AREA_NORMAL, 122, 100, 100, 122, 0x00},
        {"backup log run keeps its delta", SOURCE_BACKUP, true, AREA_LOG, 0x35, 100, 100, 0x35, 0x01},
        {"folder log run, key 0x0C", SOURCE_DATA_FOLDER, false, AREA_LOG, 0x0C, -4096, -4096, 122, 0x0C},
        {"folder log run, unaligned", SOURCE_DATA_FOLDER, false, AREA_LOG, 0x0F, -3840, -3584, 122, 0x0D},
        {"folder recording run, key 255", SOURCE_DATA_FOLDER, false, AREA_EVENT, 255, -4096, -4096, 255, 0x00},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSourceReader reader;
        if (c.backup)
            reader.AddBackupEntry("/x", 10, 20, 1, 0, 0, 0, 0, "g", "g2", c.areaCode, c.kind, 51, c.keyByte,
                                  c.delta, 4096);
        else
            reader.AddEntry("/x", 10, 20, 1, 0, 0, 0, 0, "g", "g2", c.areaCode, c.kind, 51, c.keyByte, c.delta);
        const std::vector<ST_VSD_INF>& table = c.kind == SOURCE_RAW_CARD ? reader.CardEntries()
                                               : c.kind == SOURCE_BACKUP ? reader.BackupEntries()
                                                                         : reader.FolderEntries();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0].fileDelta, c.wantDelta);
        EXPECT_EQ(table[0].keyIndex, c.wantKey);
        EXPECT_EQ(table[0].flags, c.wantFlags);
        EXPECT_EQ(table[0].baseValue, c.backup ? 4096u : 0u);
        EXPECT_EQ(table[0].deviceType, 51u);
    }
}

TEST(SourceTables, AddWithoutSourceKindAddsNothing)
{
    CSourceReader reader;
    EXPECT_TRUE(reader.AddEntry("/x", 1, 2, 1, 0, 0, 0, 0, "", "", AREA_NORMAL, SOURCE_NONE, 0, 122, 0));
    EXPECT_TRUE(reader.AddEntry("/x", 1, 2, 1, 0, 0, 0, 0, "", "", AREA_NORMAL, SOURCE_CHANNEL_FOLDER, 0, 122, 0));
    EXPECT_TRUE(reader.CardEntries().empty());
    EXPECT_TRUE(reader.BackupEntries().empty());
    EXPECT_TRUE(reader.FolderEntries().empty());
}

TEST(SourceTables, CardRunsOfOneIdentityFollowTheirBlockNumbers)
{
    for (bool laterFirst : {false, true}) {
        CSourceReader reader;
        RunSpec early{.first = 100, .end = 200, .orderKey = 10};
        RunSpec late{.first = 300, .end = 400, .orderKey = 50};
        Add(reader, SOURCE_RAW_CARD, laterFirst ? late : early);
        Add(reader, SOURCE_RAW_CARD, laterFirst ? early : late);
        EXPECT_EQ(Firsts(reader.CardEntries()), (std::vector<uint32_t>{100, 300})) << laterFirst;
    }
}

TEST(SourceTables, CardInsertOrdersByLapChannelAndArea)
{
    CSourceReader reader;
    reader.m_nEntry = 0;
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 1000, .end = 1100, .sequence = 7, .areaCode = AREA_NORMAL});
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 500, .end = 600, .sequence = 6, .areaCode = AREA_NORMAL});
    // An event run with a smaller first block goes before the normal run of its channel.
    Add(reader, SOURCE_RAW_CARD,
        RunSpec{.first = 2000, .end = 2100, .sequence = 6, .areaCode = AREA_EVENT, .orderKey = 5});
    // A run of another card is appended: only runs of one group are ordered against each other.
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 1, .end = 2, .sequence = 1, .groupName = "OTHER"});
    EXPECT_EQ(Firsts(reader.CardEntries()), (std::vector<uint32_t>{500, 1000, 2000, 1}));
    EXPECT_EQ(reader.m_nEntry, 0); // card inserts leave the current entry alone

    CSourceReader second;
    Add(second, SOURCE_RAW_CARD, RunSpec{.first = 2000, .end = 2100, .areaCode = AREA_EVENT, .orderKey = 100});
    Add(second, SOURCE_RAW_CARD, RunSpec{.first = 500, .end = 600, .areaCode = AREA_NORMAL, .orderKey = 50});
    EXPECT_EQ(Firsts(second.CardEntries()), (std::vector<uint32_t>{500, 2000}));
}

TEST(SourceTables, BackupInsertOrdersRunsOfOneIdentityByFirstSector)
{
    CSourceReader reader;
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 300, .end = 400});
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 100, .end = 200});
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 200, .end = 300});
    EXPECT_EQ(Firsts(reader.BackupEntries()), (std::vector<uint32_t>{100, 200, 300}));
    // A run that lies inside a run of its lap and starts below the last run is appended.
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 220, .end = 250});
    EXPECT_EQ(Firsts(reader.BackupEntries()), (std::vector<uint32_t>{100, 200, 300, 220}));
    // A run of an earlier lap goes in front of the first run of a later lap of its area.
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 900, .end = 950, .sequence = 0});
    EXPECT_EQ(Firsts(reader.BackupEntries()), (std::vector<uint32_t>{900, 100, 200, 300, 220}));
    // Another card's run: the second pass places it by lap and area only.
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 5, .end = 6, .sequence = 1, .channel = 0, .groupName = "OTHER"});
    EXPECT_EQ(Firsts(reader.BackupEntries()), (std::vector<uint32_t>{900, 100, 200, 300, 220, 5}));
    Add(reader, SOURCE_BACKUP, RunSpec{.first = 7, .end = 8, .sequence = 0, .areaCode = AREA_LOG, .groupName = "X"});
    EXPECT_EQ(reader.BackupEntries().back().firstSector, 7u);

    // A contained run behind a later lap's run: the backward walk puts it after the run it lies in.
    CSourceReader walk;
    Add(walk, SOURCE_BACKUP, RunSpec{.first = 100, .end = 200, .sequence = 1});
    Add(walk, SOURCE_BACKUP, RunSpec{.first = 50, .end = 80, .sequence = 2});
    Add(walk, SOURCE_BACKUP, RunSpec{.first = 120, .end = 150, .sequence = 1});
    EXPECT_EQ(Firsts(walk.BackupEntries()), (std::vector<uint32_t>{100, 120, 50}));
}

struct FolderCase {
    const char* name;
    uint32_t orderKey, extraValue;
    std::vector<uint32_t> want;
    int32_t wantEntry;
};

TEST(SourceTables, FolderInsertPlacesByBlockNumbersAndMakesTheRunCurrent)
{
    // Existing runs of one identity hold blocks 100..199 and 300..399.
    const FolderCase cases[] = {
        {"inside the first run", 120, 150, {1, 2, 3}, 1},
        {"around the first run", 50, 250, {2, 1, 3}, 0},
        {"wholly before", 10, 20, {2, 1, 3}, 0},
        {"between the runs", 220, 280, {1, 2, 3}, 1},
        {"after both", 400, 450, {1, 3, 2}, 2},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSourceReader reader;
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 1, .end = 10, .orderKey = 100, .extraValue = 199});
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 3, .end = 10, .orderKey = 300, .extraValue = 399});
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 2, .end = 10, .orderKey = c.orderKey, .extraValue = c.extraValue});
        EXPECT_EQ(Firsts(reader.FolderEntries()), c.want);
        EXPECT_EQ(reader.m_nEntry, c.wantEntry);
    }
}

TEST(SourceTables, FolderInsertSecondPassOrdersOtherIdentities)
{
    CSourceReader reader;
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 10, .end = 20, .sequence = 5, .channel = 1, .areaNumber = 9});
    // Same recorder, smaller area number: in front.
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 30, .end = 40, .sequence = 5, .channel = 1, .areaNumber = 3});
    EXPECT_EQ(Firsts(reader.FolderEntries()), (std::vector<uint32_t>{30, 10}));
    EXPECT_EQ(reader.m_nEntry, 0);
    // Another area code is never compared: appended.
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 50, .end = 60, .sequence = 0, .areaCode = AREA_EVENT});
    EXPECT_EQ(Firsts(reader.FolderEntries()), (std::vector<uint32_t>{30, 10, 50}));
    EXPECT_EQ(reader.m_nEntry, 2);
    // Another card and recorder: lap, channel and area number all less or equal, not all less.
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 70, .end = 80, .sequence = 5, .channel = 0, .areaNumber = 3,
                                        .groupName = "A", .groupName2 = "B"});
    EXPECT_EQ(Firsts(reader.FolderEntries()), (std::vector<uint32_t>{70, 30, 10, 50}));
}

TEST(SourceTables, SplitKeepsTheLaterPartCurrent)
{
    CSourceReader reader;
    reader.m_kind = SOURCE_RAW_CARD;
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 100, .end = 200, .sequence = 3, .areaNumber = 7, .fileDelta = 0});
    reader.m_nEntry = 0;
    ASSERT_TRUE(reader.SplitCurrentEntry(150, 160, 6, 4, -512));
    const auto& t = reader.CardEntries();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(reader.m_nEntry, 1);
    EXPECT_EQ(t[0].firstSector, 100u);
    EXPECT_EQ(t[0].endSector, 150u);
    EXPECT_EQ(t[0].areaNumber, 6u);
    EXPECT_EQ(t[0].sequence, 3u);
    EXPECT_EQ(t[0].fileDelta, -512);
    EXPECT_EQ(t[1].firstSector, 160u);
    EXPECT_EQ(t[1].endSector, 200u);
    EXPECT_EQ(t[1].sequence, 4u);
    EXPECT_EQ(t[1].areaNumber, 7u);
    EXPECT_EQ(t[1].fileDelta, 0);

    // At the end sector: an empty later part; beyond it: refused.
    EXPECT_TRUE(reader.SplitCurrentEntry(200, 200, 7, 5, 0));
    EXPECT_EQ(reader.CardEntries()[2].firstSector, reader.CardEntries()[2].endSector);
    const size_t before = reader.CardEntries().size();
    EXPECT_FALSE(reader.SplitCurrentEntry(200, 201, 7, 5, 0));
    EXPECT_EQ(reader.CardEntries().size(), before);
    // No current entry: refused rather than touching memory outside the table.
    reader.m_nEntry = 99;
    EXPECT_FALSE(reader.SplitCurrentEntry(1, 1, 1, 1, 0));
    // No source kind: nothing happens, and that counts as done.
    reader.m_kind = SOURCE_NONE;
    EXPECT_TRUE(reader.SplitCurrentEntry(1, 1, 1, 1, 0));
}

TEST(SourceTables, FolderSplitOfAWrappedFileMarksVerifiedParts)
{
    // A file holding the end of lap 7 (sectors 900..999) followed by the start of lap 8 (10..49):
    // its run goes from 900 to 50 until it is split where lap 8 begins.
    CSourceReader reader;
    reader.m_kind = SOURCE_DATA_FOLDER;
    Add(reader, SOURCE_DATA_FOLDER,
        RunSpec{.first = 900, .end = 50, .sequence = 7, .keyByte = KEY_INDEX_UNVERIFIED, .fileDelta = 100 * 512 - 49 * 512});
    ASSERT_EQ(reader.m_nEntry, 0);
    ASSERT_TRUE(reader.SplitCurrentEntry(1000, 10, 0, 8, -900 * 512));
    const auto& t = reader.FolderEntries();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].firstSector, 900u);
    EXPECT_EQ(t[0].endSector, 1000u);
    EXPECT_EQ(t[0].sequence, 7u);
    EXPECT_EQ(t[0].keyIndex, KEY_INDEX_UNVERIFIED);
    EXPECT_EQ(t[1].firstSector, 10u);
    EXPECT_EQ(t[1].endSector, 50u);
    EXPECT_EQ(t[1].sequence, 8u);
    EXPECT_EQ(t[1].keyIndex, KEY_INDEX_VERIFIED);
    EXPECT_EQ(reader.m_nEntry, 1);
}

TEST(SourceTables, FolderSplitOfALogRunClearsTheEarlierPartsFlags)
{
    CSourceReader reader;
    reader.m_kind = SOURCE_DATA_FOLDER;
    Add(reader, SOURCE_DATA_FOLDER,
        RunSpec{.first = 100, .end = 200, .sequence = 2, .areaCode = AREA_LOG, .keyByte = 0x0C, .fileDelta = 256});
    ASSERT_EQ(reader.FolderEntries()[0].flags, 0x0D);
    ASSERT_TRUE(reader.SplitCurrentEntry(150, 150, 0, 3, 0));
    EXPECT_EQ(reader.FolderEntries()[0].flags, 0x08);
    EXPECT_EQ(reader.FolderEntries()[1].flags, 0x0D);
}

struct OverlapCase {
    const char* name;
    uint32_t pFirst, pEnd, nFirst, nEnd;
    uint8_t pFlags, nFlags;
    uint8_t wantP, wantN;
};

TEST(SourceTables, OverlapMarks)
{
    const OverlapCase cases[] = {
        {"later run starts inside the earlier one", 100, 200, 150, 250, 0, 0, 0, 1},
        {"later run starts inside and ends at the same sector", 100, 200, 150, 200, 0, 0, 0, 0},
        {"later run starts before and ends inside", 100, 200, 50, 150, 0, 0, 0, 1},
        {"later run holds the earlier one", 100, 200, 50, 250, 0, 1, 1, 0},
        {"earlier run already marked", 100, 200, 50, 250, 1, 0, 1, 0},
        {"disjoint", 100, 200, 200, 300, 0, 0, 0, 0},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSourceReader reader;
        reader.m_kind = SOURCE_DATA_FOLDER;
        // Insert through the table rules would reorder; set the table up through splits-free adds
        // with block numbers that keep the order given.
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = c.pFirst, .end = c.pEnd, .orderKey = 1, .extraValue = 1});
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = c.nFirst, .end = c.nEnd, .orderKey = 2, .extraValue = 2});
        ASSERT_EQ(Firsts(reader.FolderEntries()), (std::vector<uint32_t>{c.pFirst, c.nFirst}));
        const_cast<ST_VSD_INF&>(reader.FolderEntries()[0]).flags = c.pFlags;
        const_cast<ST_VSD_INF&>(reader.FolderEntries()[1]).flags = c.nFlags;
        EXPECT_FALSE(reader.MarkOverlappingEntries());
        EXPECT_EQ(reader.FolderEntries()[0].flags, c.wantP);
        EXPECT_EQ(reader.FolderEntries()[1].flags, c.wantN);
    }
}

TEST(SourceTables, LogChainLinksShiftTheNextFileByHalfASector)
{
    struct Case {
        const char* name;
        uint8_t pKey;    // log flags of the earlier file
        int64_t pDelta;  // unaligned -> flag 0x01
        uint8_t nKey;
        int64_t nDelta;
        int64_t wantShift;
        uint32_t wantEnd;
        uint8_t wantFlags;
    };
    const Case cases[] = {
        {"aligned next file gets the shift", 0x03, 256, 0x03, 0, 256, 300, 0x01},
        {"unaligned next file loses its half sector", 0x03, 256, 0x03, 256, 256, 299, 0x00},
        {"earlier file ends with a head record", 0x0B, 256, 0x03, 0, 0, 300, 0x00},
        {"next file begins with a head record", 0x03, 256, 0x07, 0, 0, 300, 0x04},
        {"earlier file aligned", 0x03, 0, 0x03, 0, 0, 300, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSourceReader reader;
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 100, .end = 200, .areaCode = AREA_LOG, .orderKey = 1,
                                            .extraValue = 50, .keyByte = c.pKey, .fileDelta = c.pDelta});
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 200, .end = 300, .areaCode = AREA_LOG, .orderKey = 51,
                                            .extraValue = 90, .keyByte = c.nKey, .fileDelta = c.nDelta});
        ASSERT_EQ(Firsts(reader.FolderEntries()), (std::vector<uint32_t>{100, 200}));
        const int64_t deltaBefore = reader.FolderEntries()[1].fileDelta;
        EXPECT_TRUE(reader.LinkFolderEntries());
        const ST_VSD_INF& n = reader.FolderEntries()[1];
        EXPECT_EQ(n.fileDelta - deltaBefore, c.wantShift);
        EXPECT_EQ(n.endSector, c.wantEnd);
        EXPECT_EQ(n.flags & 0x0D, c.wantFlags);
    }
}

TEST(SourceTables, QueriesWithoutASourceGiveEmptyAnswers)
{
    CSourceReader reader;
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 10, .end = 20, .path = "/card"});
    EXPECT_EQ(reader.GetEntryPath(), "");
    EXPECT_EQ(reader.GetEntryPathAt(0), "");
    EXPECT_EQ(reader.GetEntryFirstSector(), 0u);
    EXPECT_EQ(reader.GetEntryDeviceType(), -1);
    EXPECT_EQ(reader.GetEntryOffset(), 0);
    EXPECT_EQ(reader.GetEntryKeyIndex(), 0);
    EXPECT_EQ(reader.GetEntryDataDelta(), 0);
    uint32_t last = 0, seq = 0, area = 0;
    uint8_t ch = 0;
    EXPECT_FALSE(reader.GetEntryBounds(last, seq, area, ch));

    reader.m_kind = SOURCE_RAW_CARD;
    EXPECT_EQ(reader.GetEntryPath(), "/card");
    EXPECT_EQ(reader.GetEntryPathAt(1), "");
    EXPECT_EQ(reader.GetEntryDeviceType(), 0);
    ASSERT_TRUE(reader.GetEntryBounds(last, seq, area, ch));
    EXPECT_EQ(last, 19u);
    reader.m_nEntry = -1;
    EXPECT_FALSE(reader.GetEntryBounds(last, seq, area, ch));
    EXPECT_EQ(reader.GetEntryPath(), "");
}

TEST(SourceTables, DataDeltaIsTheOffsetLessTheBaseValue)
{
    CSourceReader reader;
    reader.m_kind = SOURCE_BACKUP;
    reader.AddBackupEntry("/c.bak", 10, 20, 1, 0, 0, 0, 0, "", "", AREA_LOG, SOURCE_BACKUP, 0, 0x35, 1000, 112);
    EXPECT_EQ(reader.GetEntryOffset(), 1000);
    EXPECT_EQ(reader.GetEntryDataDelta(), 888);
    EXPECT_EQ(reader.GetCurrentFileSize(), 888);
}

} // namespace
