// The recording store's own operations: length texts, the drive of the source, log frame counts,
// the chosen logs for the log player, clearing, and the car-pulse override file.

#include "platform/codepage.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

std::string Text(const char* utf8)
{
    return Utf8ToCp932(utf8);
}

CQZRecList Recording(int64_t length, uint8_t endType = 1, uint8_t endFlags = 0)
{
    CQZRecList r;
    r.m_length = length;
    CQZAreaDat seg;
    seg.m_endMark.m_recordType.Set(endType);
    seg.m_endMark.m_flags.Set(endFlags);
    r.AppendSegment(seg);
    return r;
}

TEST(RecordStore, LengthTexts)
{
    CRecordStore store;
    const struct {
        int64_t length;
        const char* text;
    } cases[] = {
        {0, "0秒"}, {59, "59秒"}, {60, "1分"}, {3599, "59分"}, {3600, "60分"},
        // A clock that ran backwards must not show a negative length.
        {-5, "0秒"},
    };
    for (const auto& c : cases) {
        store.m_normalList.push_back(Recording(c.length));
        store.m_eventList.push_back(Recording(c.length));
        CQZLogList log;
        log.m_length = c.length;
        store.m_logList.push_back(log);
    }
    std::string text;
    for (uint16_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].length);
        EXPECT_EQ(store.FormatLengthText(text, i, LIST_NORMAL), Text(cases[i].text));
        EXPECT_EQ(store.FormatLengthText(text, i, LIST_EVENT), Text(cases[i].text));
        EXPECT_EQ(store.FormatLengthText(text, i, LIST_LOG), Text(cases[i].text));
    }
    EXPECT_EQ(store.FormatLengthText(text, 0, 3), " ");
    EXPECT_EQ(store.FormatLengthText(text, 99, LIST_NORMAL), " ");
}

TEST(RecordStore, ParkingSuffixes)
{
    const struct {
        int32_t deviceCode;
        uint8_t flags;
        uint8_t type;
        const char* text;
    } cases[] = {
        {45, 0, 4, "2分 (タイムラプスモード)"},
        {35, 0, 4, "2分 (タイムラプスモード)"},
        {49, 0, 4, "2分 (タイムラプスモード)"},
        {15, 0x08, 4, "2分 (タイムラプスモード)"},
        {15, 0, 4, "2分 (駐停車記録)"},
        {45, 0x08, 1, "2分"}, // not a parking recording
    };
    for (const auto& c : cases) {
        CRecordStore store;
        store.m_cardHeader.m_nDeviceCode = c.deviceCode;
        store.m_normalList.push_back(Recording(150, c.type, c.flags));
        store.m_eventList.push_back(Recording(150, c.type, c.flags));
        std::string text;
        EXPECT_EQ(store.FormatLengthText(text, 0, LIST_NORMAL), Text(c.text)) << c.deviceCode << " " << int(c.flags);
        // Event entries never get the suffix.
        EXPECT_EQ(store.FormatLengthText(text, 0, LIST_EVENT), Text("2分"));
    }
}

// The mount point holding a path, read from the mount table (the longest mount point that is a
// prefix of the path), as an independent answer.
std::string MountPointFromTable(const std::string& path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::string best = "/";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        fields >> id >> parent >> devno >> root >> mountPoint;
        if (mountPoint.size() > best.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
            (path.size() == mountPoint.size() || path[mountPoint.size()] == '/'))
            best = mountPoint;
    }
    return best;
}

TEST(RecordStore, DriveRoot)
{
    mw::TempDir dir("store");
    ASSERT_TRUE(dir.WriteText("backup/card.bak", "QMXBACKUP___"));
    const std::string folder = dir.Path("backup").string();

    CRecordStore store;
    std::string text;
    store.m_strRoot = "/media/card";
    store.m_kind = SOURCE_RAW_CARD;
    EXPECT_EQ(store.GetDriveRoot(text), "/media/card"); // a raw card: the chosen root

    CSourceReader reader;
    store.m_pReader = &reader;
    store.m_strRoot = folder;
    store.m_kind = SOURCE_BACKUP;
    EXPECT_EQ(store.GetDriveRoot(text), folder); // nothing open: the root itself
    reader.m_kind.store(SOURCE_BACKUP);
    ASSERT_TRUE(reader.OpenSourceFile(dir.Path("backup/card.bak").string(), false));
    EXPECT_EQ(store.GetDriveRoot(text), MountPointFromTable(folder)); // the drive holding it
    reader.m_kind.store(SOURCE_RAW_CARD);
    EXPECT_EQ(store.GetDriveRoot(text), folder);
    reader.Close();
}

CQZLogList Log(uint32_t firstNumber, uint32_t lastNumber)
{
    CQZLogList log;
    log.m_firstRecord.m_recordNumber.Set(firstNumber);
    log.m_lastRecord.m_recordNumber.Set(lastNumber);
    return log;
}

TEST(RecordStore, LogFrameCountsAndChosenLogs)
{
    CRecordStore store;
    store.m_logList = {Log(1, 100), Log(500, 549), Log(0xFFFFFFFEu, 1)};
    store.m_nLogCount = 3;
    EXPECT_EQ(store.GetLogFrameCount(0), 100u);
    EXPECT_EQ(store.GetLogFrameCount(1), 50u);
    EXPECT_EQ(store.GetLogFrameCount(2), 4u); // modulo 2^32
    EXPECT_EQ(store.GetLogFrameCount(3), 0u);

    uint16_t count = 77;
    CUnitArray<CQZLogList> copies;
    uint32_t total = 0;
    const uint8_t none[3] = {0, 0, 0};
    EXPECT_FALSE(store.CollectSelectedLogs(none, 3, count, copies, total));
    EXPECT_EQ(count, 0);
    const uint8_t two[3] = {1, 5, 0};
    ASSERT_TRUE(store.CollectSelectedLogs(two, 3, count, copies, total));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 150u);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].m_firstRecord.m_recordNumber.Get(), 500u);
    // A selection shorter than the list chooses nothing beyond its end.
    const uint8_t last[3] = {0, 0, 1};
    EXPECT_FALSE(store.CollectSelectedLogs(last, 2, count, copies, total));

    CRecordStore empty;
    count = 77;
    EXPECT_FALSE(empty.CollectSelectedLogs(two, 3, count, copies, total));
    EXPECT_EQ(count, 77); // not written when there is no log
}

TEST(RecordStore, DataFolderAreaCountForTheLogPlayer)
{
    for (int32_t code : {51, 52}) {
        CRecordStore store;
        CSourceReader reader;
        reader.m_kind.store(SOURCE_DATA_FOLDER);
        store.m_pReader = &reader;
        store.m_cardHeader.m_nDeviceCode = code;
        store.m_nAreaCount = 7;
        store.m_logList = {Log(1, 10)};
        store.m_nLogCount = 1;
        const uint8_t all[1] = {1};
        uint16_t count = 0;
        CUnitArray<CQZLogList> copies;
        uint32_t total = 0;
        ASSERT_TRUE(store.CollectSelectedLogs(all, 1, count, copies, total));
        EXPECT_EQ(store.m_nAreaCount, code == 51 ? 0 : 1);
    }
}

TEST(RecordStore, ClearForgetsTheSource)
{
    CRecordStore store;
    CSourceReader reader;
    store.m_pReader = &reader;
    store.m_strRoot = "/media/card";
    store.m_kind = SOURCE_RAW_CARD;
    store.m_normalList.push_back(Recording(10));
    store.m_nNormalCount = 1;
    store.m_logList.push_back(Log(1, 2));
    store.m_nLogCount = 1;
    store.m_nAreaCount = 2;
    store.m_pAreaTables.resize(2);
    store.m_pAreaTablesCopy.resize(2);
    store.m_nPartitions = 2;
    store.m_mbr.m_nPartitions = 2;
    store.m_cardHeader.m_nDeviceCode = 52;
    store.m_cardHeader.m_nCapabilityMask = 0x5ADB;
    store.m_cardHeader.m_settings.m_carPulseType.Set(4);
    EXPECT_TRUE(store.Clear());
    EXPECT_TRUE(store.m_strRoot.empty());
    EXPECT_EQ(store.m_kind, 0);
    EXPECT_TRUE(store.m_normalList.empty());
    EXPECT_TRUE(store.m_logList.empty());
    EXPECT_EQ(store.m_nNormalCount + store.m_nLogCount + store.m_nAreaCount, 0);
    EXPECT_TRUE(store.m_pAreaTables.empty());
    EXPECT_EQ(store.m_nPartitions, 0);
    EXPECT_EQ(store.m_cardHeader.m_nDeviceCode, -1);
    EXPECT_EQ(store.m_cardHeader.m_nCapabilityMask, 0u);
    EXPECT_EQ(store.m_cardHeader.m_settings.m_carPulseType.Get(), 4); // the fields stay
    EXPECT_EQ(store.m_mbr.m_nPartitions, 2);
    EXPECT_EQ(store.m_pReader, &reader);
}

// The override file on the card's file system.
uint8_t Override(const std::string& content, const char* folder = "config", const char* file = "carpulsetype.ini")
{
    mw::TempDir dir("pulse");
    dir.WriteText(std::string(folder) + "/" + file, content);
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    store.m_cardHeader.m_settings.m_carPulseType.Set(1);
    store.m_cardHeaderCopy.m_settings.m_carPulseType.Set(1);
    store.ApplyCarPulseOverride();
    EXPECT_EQ(store.m_cardHeader.m_settings.m_carPulseType.Get(), store.m_cardHeaderCopy.m_settings.m_carPulseType.Get());
    return store.m_cardHeader.m_settings.m_carPulseType.Get();
}

TEST(RecordStore, CarPulseOverrideFile)
{
    EXPECT_EQ(Override("CARPULSETYPE=4\r\n"), 4);
    EXPECT_EQ(Override("CARPULSETYPE=8\r\nCARPULSETYPE=16\r\n"), 16);
    EXPECT_EQ(Override("CARPULSETYPE\n"), 0);
    EXPECT_EQ(Override("CARPULSETYPE=300"), 44);
    EXPECT_EQ(Override("CARPULSETYPE=  -1"), 255);
    EXPECT_EQ(Override("CARPULSETYPE=+7 pulses"), 7);
    EXPECT_EQ(Override("CARPULSETYPEX=9=10"), 9); // the text behind the first "="
    EXPECT_EQ(Override("carpulsetype=4\n"), 1);    // case matters in the file
    EXPECT_EQ(Override(" CARPULSETYPE=4\n"), 1);
    EXPECT_EQ(Override("CARPULSE=4\n"), 1);
    EXPECT_EQ(Override("# settings\nCARPULSETYPE=6"), 6);
    // The card's file system does not tell case apart in names.
    EXPECT_EQ(Override("CARPULSETYPE=3", "CONFIG", "CarPulseType.INI"), 3);
    EXPECT_EQ(Override("CARPULSETYPE=3", "other"), 1);
    // A line of 260 characters or more ends the reading; 259 are fine.
    EXPECT_EQ(Override(std::string(259, 'x') + "\nCARPULSETYPE=5\n"), 5);
    EXPECT_EQ(Override(std::string(260, 'x') + "\nCARPULSETYPE=5\n"), 1);
    EXPECT_EQ(Override("CARPULSETYPE=5" + std::string(240, ' ') + "\n"), 5);
}

} // namespace
