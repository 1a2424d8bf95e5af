#include "platform/raw_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class RawDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "dido-raw-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = templ;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // An image whose byte i is (i / 512 * 7 + i) & 0xFF: every sector differs from its neighbours.
    std::string WriteImage(const std::string& name, size_t bytes)
    {
        const fs::path p = m_dir / name;
        std::ofstream out(p, std::ios::binary);
        for (size_t i = 0; i < bytes; ++i)
            out.put(static_cast<char>((i / 512 * 7 + i) & 0xFF));
        return p.string();
    }
    static unsigned char Expected(uint64_t offset) { return static_cast<unsigned char>((offset / 512 * 7 + offset) & 0xFF); }

    void WriteFile(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    fs::path m_dir;
};

} // namespace

TEST_F(RawDeviceTest, ImageFileReadsExactSectors)
{
    const std::string image = WriteImage("card.img", 4 * 512);
    CRawDevice dev;
    ASSERT_TRUE(dev.Open(image)) << dev.LastError();
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_FALSE(dev.IsBlockDevice());
    EXPECT_EQ(dev.Size(), 2048u);
    EXPECT_EQ(dev.LogicalSectorSize(), 512u);

    std::vector<unsigned char> buf(2 * 512);
    ASSERT_TRUE(dev.ReadSectors(1, 2, buf.data()));
    for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], Expected(512 + i)) << i;
    ASSERT_TRUE(dev.ReadSectors(3, 1, buf.data())) << "the last whole sector";
    EXPECT_EQ(buf[511], Expected(2047));
    EXPECT_TRUE(dev.ReadSectors(100, 0, nullptr)) << "nothing to read";
    EXPECT_EQ(dev.LastError(), 0);
}

TEST_F(RawDeviceTest, ReadsOutsideTheImageFailWithoutTouchingTheBuffer)
{
    const std::string image = WriteImage("card.img", 4 * 512);
    CRawDevice dev;
    ASSERT_TRUE(dev.Open(image));
    const struct {
        uint64_t first;
        uint32_t count;
    } cases[] = {
        {4, 1},                // just past the end
        {3, 2},                // starts inside, ends outside
        {UINT64_MAX / 512, 1}, // byte position at the edge of 64 bits
        {UINT64_MAX, 1},       // byte position does not fit 64 bits
        {0, UINT32_MAX},       // a count far beyond the image, as a damaged record might give
    };
    for (const auto& c : cases) {
        // Only the range check may answer: the buffer is smaller than the count claims for the
        // last case, and ASan would catch any write to it.
        std::vector<unsigned char> buf(2 * 512, 0xAA);
        EXPECT_FALSE(dev.ReadSectors(c.first, c.count, buf.data())) << c.first;
        EXPECT_EQ(dev.LastError(), ENXIO) << c.first;
        for (size_t i = 0; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xAA) << i;
    }
    unsigned char sector[512];
    EXPECT_TRUE(dev.ReadSectors(0, 1, sector)) << "the device stays usable";
}

TEST_F(RawDeviceTest, ShortFinalSectorIsNoSector)
{
    // 1000 bytes: sector 0 whole, sector 1 only 488 bytes.
    const std::string image = WriteImage("short.img", 1000);
    CRawDevice dev;
    ASSERT_TRUE(dev.Open(image));
    std::vector<unsigned char> buf(1024, 0xAA);
    EXPECT_TRUE(dev.ReadSectors(0, 1, buf.data()));
    EXPECT_FALSE(dev.ReadSectors(1, 1, buf.data()));
    std::fill(buf.begin(), buf.end(), 0xAA);
    EXPECT_FALSE(dev.ReadSectors(0, 2, buf.data()));
    EXPECT_EQ(buf[0], 0xAA) << "the whole sector 0 is not handed out with the short one";

    // An image that shrinks while it is open: the read itself comes back short.
    const std::string shrinking = WriteImage("shrink.img", 4 * 512);
    CRawDevice dev2;
    ASSERT_TRUE(dev2.Open(shrinking));
    ASSERT_EQ(truncate(shrinking.c_str(), 700), 0);
    std::fill(buf.begin(), buf.end(), 0xAA);
    EXPECT_FALSE(dev2.ReadSectors(1, 1, buf.data()));
    EXPECT_EQ(dev2.LastError(), EIO);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[187], 0) << "bytes that were there are not handed out either";
}

TEST_F(RawDeviceTest, OpenFailuresNameTheirStep)
{
    const struct {
        std::string path;
        int error;
        int step;
    } cases[] = {
        {"", ENOENT, 1},
        {(m_dir / "missing.img").string(), ENOENT, 1},
        {m_dir.string(), ENOTBLK, 2},      // a folder is no device
        {"/dev/null", ENOTBLK, 2},         // nor is a character device
    };
    for (const auto& c : cases) {
        CRawDevice dev;
        EXPECT_FALSE(dev.Open(c.path)) << c.path;
        EXPECT_FALSE(dev.IsOpen()) << c.path;
        EXPECT_EQ(dev.LastError(), c.error) << c.path;
        EXPECT_EQ(dev.FailedStep(), c.step) << c.path;
    }
    CRawDevice closed;
    unsigned char sector[512];
    EXPECT_FALSE(closed.ReadSectors(0, 1, sector));
    EXPECT_EQ(closed.LastError(), EBADF);

    // A failed reopen leaves nothing of the earlier device open.
    const std::string image = WriteImage("card.img", 512);
    CRawDevice dev;
    ASSERT_TRUE(dev.Open(image));
    EXPECT_FALSE(dev.Open((m_dir / "missing.img").string()));
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.ReadSectors(0, 1, sector));
}

TEST_F(RawDeviceTest, ReaderWithoutMediumIsRefused)
{
    // An unattached loop device behaves as a card reader without a card: size 0.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "loop" + std::to_string(i);
        std::ifstream sizeFile("/sys/class/block/" + name + "/size");
        unsigned long long sectors = 1;
        if (!(sizeFile >> sectors) || sectors != 0)
            continue;
        CRawDevice dev;
        if (!dev.Open("/dev/" + name) && dev.FailedStep() == 1)
            continue; // no node or no rights here
        EXPECT_FALSE(dev.IsOpen());
        EXPECT_EQ(dev.LastError(), ENOMEDIUM);
        EXPECT_EQ(dev.FailedStep(), 2);
        return;
    }
    GTEST_SKIP() << "no readable empty loop device";
}

TEST_F(RawDeviceTest, RootFolderMapsToItsDeviceOrFailsCleanly)
{
    std::string device;
    int error = -1;
    if (!FolderToBlockDevice("/", &device, &error)) {
        // Containers often have an overlay root with no device behind it.
        EXPECT_NE(error, 0);
        GTEST_SKIP() << "no block device behind / (error " << error << ")";
    }
    EXPECT_EQ(error, 0);
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(device.front(), '/');
    std::string disk;
    if (!PartitionToWholeDisk(device, &disk, &error))
        GTEST_SKIP() << device << ": no whole disk found (error " << error << ")";
    CRawDevice dev;
    if (!dev.Open(disk))
        GTEST_SKIP() << disk << " cannot be opened here (error " << dev.LastError() << ")";
    EXPECT_TRUE(dev.IsBlockDevice());
    std::ifstream sizeFile("/sys/class/block/" + fs::path(disk).filename().string() + "/size");
    unsigned long long sectors = 0;
    if (sizeFile >> sectors) {
        EXPECT_EQ(dev.Size(), sectors * 512);
    }
    EXPECT_GE(dev.LogicalSectorSize(), 512u);
    std::vector<unsigned char> buf(512);
    EXPECT_TRUE(dev.ReadSectors(0, 1, buf.data())) << dev.LastError();
    EXPECT_FALSE(dev.ReadSectors(dev.Size() / 512, 1, buf.data()));
}

TEST_F(RawDeviceTest, FolderToDeviceThroughSysfsThenMountTable)
{
    struct stat st = {};
    ASSERT_EQ(stat(m_dir.c_str(), &st), 0);
    const std::string majMin = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    const fs::path sys = m_dir / "sys";
    const fs::path mountInfo = m_dir / "mountinfo";
    const std::string image = WriteImage("my card.img", 512);
    fs::create_directories(sys);
    std::string device;
    int error = 0;

    // Known to sysfs.
    WriteFile(sys / "dev/block" / majMin / "uevent", "MAJOR=8\nMINOR=17\nDEVNAME=sdz1\nDEVTYPE=partition\n");
    WriteFile(mountInfo, "");
    ASSERT_TRUE(FolderToBlockDevice(m_dir.string(), &device, &error, sys.string(), mountInfo.string()));
    EXPECT_EQ(device, "/dev/sdz1");

    // A name that would climb out of /dev is not taken; the mount table is asked instead, and only
    // a source that is an existing device or image counts (the blank is escaped there).
    WriteFile(sys / "dev/block" / majMin / "uevent", "DEVNAME=../etc/passwd\n");
    WriteFile(mountInfo, "30 1 " + majMin + " / /elsewhere rw - overlay overlay rw\n"
                         "31 1 " + majMin + " / /mnt rw shared:1 - ext4 /no/such/dev rw\n"
                         "32 1 " + majMin + " / /media rw shared:1 master:2 - fuseblk " +
                         (m_dir / "my\\040card.img").string() + " rw\n");
    device.clear();
    ASSERT_TRUE(FolderToBlockDevice(m_dir.string(), &device, &error, sys.string(), mountInfo.string()));
    EXPECT_EQ(device, image);

    // Neither knows it.
    fs::remove_all(sys / "dev");
    WriteFile(mountInfo, "30 1 " + majMin + " / / rw - overlay overlay rw\n" + "garbage\n\n- - -\n");
    EXPECT_FALSE(FolderToBlockDevice(m_dir.string(), &device, &error, sys.string(), mountInfo.string()));
    EXPECT_EQ(error, ENODEV);

    // A path that does not exist; an image or device given as the folder is its own device.
    EXPECT_FALSE(FolderToBlockDevice((m_dir / "none").string(), &device, &error, sys.string(), mountInfo.string()));
    EXPECT_EQ(error, ENOENT);
    ASSERT_TRUE(FolderToBlockDevice(image, &device, &error, sys.string(), mountInfo.string()));
    EXPECT_EQ(device, image);
}

TEST_F(RawDeviceTest, PartitionToWholeDiskInAFakeSysfs)
{
    const fs::path sys = m_dir / "sys";
    const fs::path disk = sys / "devices/platform/mmc/block/mmcblk7";
    fs::create_directories(disk / "mmcblk7p1");
    WriteFile(disk / "mmcblk7p1/partition", "1\n");
    fs::create_directories(sys / "class/block");
    fs::create_directory_symlink("../../devices/platform/mmc/block/mmcblk7", sys / "class/block/mmcblk7");
    fs::create_directory_symlink("../../devices/platform/mmc/block/mmcblk7/mmcblk7p1", sys / "class/block/mmcblk7p1");
    // A partition whose parent the block class does not list.
    fs::create_directories(sys / "devices/odd/orphan1");
    WriteFile(sys / "devices/odd/orphan1/partition", "1\n");
    fs::create_directory_symlink("../../devices/odd/orphan1", sys / "class/block/orphan1");
    const std::string image = WriteImage("card.img", 512);

    const struct {
        std::string in;
        bool ok;
        std::string out;
        int error;
    } cases[] = {
        {"/dev/mmcblk7p1", true, "/dev/mmcblk7", 0}, // no node in /dev: the name alone is asked for
        {"/dev/mmcblk7", true, "/dev/mmcblk7", 0},
        {image, true, image, 0},
        {"/dev/sdq9", false, "", ENOENT},
        {"/dev/orphan1", false, "", ENODEV},
        {"/dev/null", false, "", ENOTBLK},
        {"", false, "", ENOENT},
    };
    for (const auto& c : cases) {
        std::string out;
        int error = -1;
        EXPECT_EQ(PartitionToWholeDisk(c.in, &out, &error, sys.string()), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        } else {
            EXPECT_EQ(error, c.error) << c.in;
        }
    }
}
