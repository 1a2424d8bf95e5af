// The open command's folder test: which kind of medium a chosen place holds, and its file counts.

#include "app/folder_scan.h"
#include "playback/playback_data_set.h"
#include "sources/source_types.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FolderScanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Makes the folders and (empty) files of `entries` below a new folder `name`; a trailing '/'
    // makes a folder.
    std::string Make(const std::string& name, const std::vector<std::string>& entries)
    {
        const fs::path root = fs::path(m_dir.path().toStdString()) / name;
        fs::create_directories(root);
        for (const std::string& e : entries) {
            if (!e.empty() && e.back() == '/') {
                fs::create_directories(root / e);
            } else {
                fs::create_directories((root / e).parent_path());
                std::ofstream(root / e) << "x";
            }
        }
        return root.string();
    }

    static uint8_t Scan(const std::string& path, CFolderScan& scan, bool removable = false)
    {
        return scan.Classify(path, [removable](const std::string&) { return removable; });
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FolderScanTest, ChannelFolderCardCountsItsFilesAndHighestCameraFolder)
{
    // Names in any case, as FAT copies land; ch2 and ch5 without ch3 and ch4 give four extra cameras.
    const std::string root = Make("channel", {"CH1/normal/a.vdd", "CH1/normal/b.VDD", "CH1/normal/b.vdx",
                                              "CH1/Event/c.vdd", "LOG/x.log", "LOG/y.txt", "ch2/", "CH5/"});
    CFolderScan scan;
    ASSERT_EQ(Scan(root, scan), CFolderScan::SCAN_FOUND);
    EXPECT_EQ(scan.m_kind, SOURCE_CHANNEL_FOLDER);
    EXPECT_EQ(scan.m_family, SF_CHANNEL_FOLDER);
    EXPECT_EQ(scan.m_normalFiles, 2);
    EXPECT_EQ(scan.m_eventFiles, 1);
    EXPECT_EQ(scan.m_logFiles, 1);
    EXPECT_EQ(scan.m_totalFiles, 4);
    EXPECT_EQ(scan.m_extraCameras, 4);
    EXPECT_EQ(scan.JobSource().m_extraCameras, 4);
    EXPECT_EQ(scan.JobSource().m_path, root);
}

TEST_F(FolderScanTest, KindsByLayoutInTheirOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool removable;
        uint8_t result, kind;
        uint16_t total;
    };
    const Case cases[] = {
        {"data folder", {"normal/1.qfd", "event/2.QFD", "log/3.qlog", "log/4.qfd"}, false, 1, SOURCE_DATA_FOLDER, 3},
        // Empty sub-folders are still a data folder: the list job decides what follows.
        {"empty data folder", {"normal/", "event/", "log/"}, false, 1, SOURCE_DATA_FOLDER, 0},
        // Channel folders without "log" are no channel-folder card, and nothing else either.
        {"channel without log", {"CH1/normal/a.vdd", "CH1/event/"}, false, 0, 0, 0},
        {"containers", {"a.bak", "b.bak", "c.txt", "d.bak/"}, false, 1, SOURCE_BACKUP, 2},
        // Only the exact ending counts.
        {"container in capitals", {"DATA.BAK"}, false, 0, 0, 0},
        {"nothing", {"readme.txt"}, false, 0, 0, 0},
        // A removable drive root without a layout is the raw card; with containers, a backup.
        {"removable root", {"DCIM/"}, true, 1, SOURCE_RAW_CARD, 0},
        {"removable with containers", {"x.bak"}, true, 1, SOURCE_BACKUP, 1},
        {"removable data folder", {"normal/", "event/", "log/"}, true, 1, SOURCE_DATA_FOLDER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFolderScan scan;
        EXPECT_EQ(Scan(Make(c.name, c.entries), scan, c.removable), c.result);
        EXPECT_EQ(scan.m_kind, c.kind);
        EXPECT_EQ(scan.m_family, SF_BLOCK_STREAM);
        EXPECT_EQ(scan.m_totalFiles, c.total);
    }
}

TEST_F(FolderScanTest, ImageFilesAreCardsAndNothingIsNoMedium)
{
    const std::string root = Make("files", {"card.img"});
    CFolderScan scan;
    EXPECT_EQ(Scan(root + "/card.img", scan), CFolderScan::SCAN_FOUND);
    EXPECT_EQ(scan.m_kind, SOURCE_RAW_CARD);
    EXPECT_EQ(scan.m_totalFiles, 0);
    for (const std::string& path : {std::string(), root + "/missing", std::string("/dev/null")}) {
        CFolderScan none;
        EXPECT_EQ(Scan(path, none), CFolderScan::SCAN_NOTHING) << path;
    }
}
