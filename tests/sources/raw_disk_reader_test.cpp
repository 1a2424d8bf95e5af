// Raw access to the disk behind a card: an image file serves wherever a disk does.

#include "source_test_media.h"

#include "sources/raw_disk_reader.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using srctest::PatternBytes;

namespace {

class RawDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.IsValid());
        image = dir.Path("card.img").string();
        other = dir.Path("other.img").string();
        ASSERT_TRUE(srctest::MakePatternCard(image, 64, 0, 64));
        ASSERT_TRUE(srctest::MakePatternCard(other, 64, 100, 0));
    }
    mw::TempDir dir{"dido-raw"};
    std::string image, other;
    std::vector<uint8_t> buf = std::vector<uint8_t>(512);
};

TEST_F(RawDisk, AnImageServesAsItsOwnDisk)
{
    EXPECT_EQ(VolumeToPhysicalDrive(image), image);
    CRawDiskReader reader;
    EXPECT_EQ(reader.GetPhysicalDrivePath(image), image);
    for (const std::string& path : {image, image + "/"}) {
        CRawDiskReader r;
        ASSERT_TRUE(r.Open(path)) << path;
        ASSERT_TRUE(r.ReadSector(buf.data(), 0));
        EXPECT_EQ(buf, PatternBytes(0, 1));
        ASSERT_TRUE(r.ReadSector(buf.data(), 63));
        EXPECT_EQ(buf, PatternBytes(63, 1));
        EXPECT_EQ(r.DiskSize(), 64u * 512);
    }
}

TEST_F(RawDisk, ASecondOpenKeepsTheFirstDisk)
{
    CRawDiskReader reader;
    ASSERT_TRUE(reader.Open(image));
    EXPECT_TRUE(reader.Open(other));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 5));
    EXPECT_EQ(buf, PatternBytes(5, 1));
}

TEST_F(RawDisk, ReadsFailCleanly)
{
    CRawDiskReader reader;
    EXPECT_FALSE(reader.ReadSector(buf.data(), 0)); // nothing open
    ASSERT_TRUE(reader.Open(image));
    EXPECT_FALSE(reader.ReadSector(buf.data(), 0xFFFFFFFFu));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1));
    EXPECT_FALSE(reader.ReadSector(buf.data(), 64)); // past the end of the disk
    EXPECT_EQ(buf, std::vector<uint8_t>(512, 0));
    EXPECT_NE(reader.LastFailure().error, 0);
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadSector(buf.data(), 1));
}

TEST_F(RawDisk, PathsWithoutADiskSayWhere)
{
    RawDriveFailure failure;
    EXPECT_EQ(VolumeToPhysicalDrive(dir.Path("missing").string(), &failure), "");
    EXPECT_EQ(failure.stage, 1);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(VolumeToPhysicalDrive("", &failure), "");
    EXPECT_EQ(failure.stage, 1);
    CRawDiskReader reader;
    EXPECT_FALSE(reader.Open(dir.Path("missing").string()));
    EXPECT_EQ(reader.LastFailure().stage, 1);
    EXPECT_FALSE(reader.Open(""));

    // A folder leads to the disk that holds it, or (overlay, network and other device-less file
    // systems, or no right to open the disk) to a failure with its stage and error.
    const std::string disk = VolumeToPhysicalDrive(dir.Root().string(), &failure);
    if (disk.empty()) {
        EXPECT_GE(failure.stage, 1);
        EXPECT_LE(failure.stage, 4);
        EXPECT_NE(failure.error, 0);
    } else {
        struct stat st = {};
        ASSERT_EQ(::stat(disk.c_str(), &st), 0);
        EXPECT_TRUE(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
    }
}

} // namespace
