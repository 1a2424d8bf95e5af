// Byte-exact reads through every read operation of the source reader, from a card image, a
// scrambled backup container and a folder of block files, and clean failures past their ends.

#include "source_test_media.h"

#include "platform/messages.h"
#include "sources/backup_key.h"
#include "tools/mediawriter/container_writer.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using srctest::Add;
using srctest::PatternBytes;
using srctest::RunSpec;

namespace {

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t length)
{
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

bool AllZero(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        if (b != 0)
            return false;
    return true;
}

constexpr uint32_t kCardSectors = 12000;

// A card image whose every sector holds the pattern, with two normal runs, a log run and a run
// that reaches past the end of the image.
class CardReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.IsValid());
        image = dir.Path("card.img").string();
        ASSERT_TRUE(srctest::MakePatternCard(image, kCardSectors, 0, kCardSectors));
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 1000, .end = 3000, .sequence = 5, .orderKey = 1, .path = image});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 4000, .end = 6000, .sequence = 6, .orderKey = 2, .path = image});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 11000, .end = 13000, .sequence = 7, .orderKey = 3, .path = image});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 8000, .end = 9000, .sequence = 5, .areaCode = AREA_LOG,
                                             .path = image});
        reader.m_kind = SOURCE_RAW_CARD;
        ASSERT_TRUE(reader.OpenSourceFile(image, true));
        reader.m_nEntry = 0;
    }

    mw::TempDir dir{"dido-card"};
    std::string image;
    CSourceReader reader;
    std::vector<uint8_t> buf = std::vector<uint8_t>(16 * 512);
};

TEST_F(CardReads, RunReadsAreByteExact)
{
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1500, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1500, 1));
    // A sector of the next lap's run: the run is found and becomes current.
    ASSERT_TRUE(reader.ReadSector(buf.data(), 4321, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(4321, 1));
    EXPECT_EQ(reader.m_nEntry, 1);
    // A byte position inside a sector reads from exactly that byte.
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 4100 * 512 + 100, 4, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 4 * 512), Slice(PatternBytes(4100, 5), 100, 4 * 512));
    ASSERT_TRUE(reader.Read256BytesAt(buf.data(), 4200 * 512 + 256, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 256), Slice(PatternBytes(4200, 1), 256, 256));
    ASSERT_TRUE(reader.ReadNextSector(buf.data(), 4201, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(4201, 1));
    // Raw reads ignore the runs.
    ASSERT_TRUE(reader.ReadRawSector(buf.data(), 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(0, 1));
    ASSERT_TRUE(reader.ReadRawSectors(buf.data(), 7000 * 512, 3));
    EXPECT_EQ(Slice(buf, 0, 3 * 512), PatternBytes(7000, 3));
    int64_t position = 0;
    ASSERT_TRUE(reader.GetPrimaryFilePosition(position));
    EXPECT_EQ(position, 7003 * 512);
}

TEST_F(CardReads, OtherHandlesReadTheirOwnRuns)
{
    reader.m_nEntry2 = 0;
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile2, reader.m_nEntry2, reader.m_strOpenPath2));
    ASSERT_TRUE(reader.ReadSectorSecondHandle(buf.data(), 5999, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(5999, 1));
    EXPECT_EQ(reader.m_nEntry2, 1);
    ASSERT_TRUE(reader.ReadBytesAtSecondHandle(buf.data(), 2000 * 512, 2, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 1024), PatternBytes(2000, 2));

    // The third handle checks its entry but never moves to another run.
    reader.m_nEntry3 = 1;
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile3, reader.m_nEntry3, reader.m_strOpenPath3));
    ASSERT_TRUE(reader.ReadBytesAtThirdHandle(buf.data(), 4500 * 512, 3, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 1536), PatternBytes(4500, 3));
    EXPECT_FALSE(reader.ReadBytesAtThirdHandle(buf.data(), 1500 * 512, 1, 5, 0, 0));
    EXPECT_EQ(reader.m_nEntry3, 1);

    // A caller's own triple.
    SourceFileHandle own = kNoFile;
    int32_t ownEntry = 0;
    std::string ownPath;
    EXPECT_FALSE(reader.ReadSectorWithHandle(buf.data(), own, ownEntry, ownPath, 1500, 5, 0, 0)); // not opened
    ASSERT_TRUE(reader.OpenEntryFile(own, ownEntry, ownPath));
    ASSERT_TRUE(reader.ReadSectorWithHandle(buf.data(), own, ownEntry, ownPath, 4001, 6, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(4001, 1));
    CSourceReader::CloseHandle(own, ownPath);
    EXPECT_EQ(own, kNoFile);

    // Log reads find their run from the hint alone.
    reader.m_nFillSlot = 3;
    ASSERT_EQ(reader.CardEntries()[3].areaCode, AREA_LOG);
    ASSERT_TRUE(reader.ReadLogSector(buf.data(), 8500));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(8500, 1));
    ASSERT_TRUE(reader.ReadLogSectorRun(buf.data(), 8600 * 512, 4));
    EXPECT_EQ(Slice(buf, 0, 2048), PatternBytes(8600, 4));
    EXPECT_EQ(reader.m_nFillSlot, 3);
}

TEST_F(CardReads, ReadsFailCleanly)
{
    std::fill(buf.begin(), buf.end(), 0xAB);
    EXPECT_FALSE(reader.ReadSector(buf.data(), NO_SECTOR, 5, 0, 0));
    EXPECT_FALSE(reader.ReadRawSector(buf.data(), NO_SECTOR));
    EXPECT_FALSE(reader.ReadSector(buf.data(), 3500, 5, 0, 0)); // in no run
    EXPECT_FALSE(reader.ReadSector(buf.data(), 1500, 9, 0, 0)); // no run of that lap
    EXPECT_FALSE(reader.ReadRawSectors(buf.data(), -512, 1));
    EXPECT_FALSE(reader.ReadBytesAt(buf.data(), -1, 1, 5, 0, 0));

    // Past the end of the disk: a run that reaches beyond it, a raw read, a read that straddles
    // the end. The buffer never keeps older bytes that could be taken for the sector.
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1500, 5, 0, 0));
    EXPECT_FALSE(reader.ReadSector(buf.data(), 12500, 7, 0, 0));
    EXPECT_TRUE(AllZero(Slice(buf, 0, 512)));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 11999, 7, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(11999, 1));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1500, 5, 0, 0));
    EXPECT_FALSE(reader.ReadBytesAt(buf.data(), 11998 * 512, 4, 7, 0, 0));
    EXPECT_TRUE(AllZero(Slice(buf, 0, 2048)));
    EXPECT_FALSE(reader.ReadRawSector(buf.data(), kCardSectors));
    EXPECT_FALSE(reader.ReadRawSectors(buf.data(), int64_t(kCardSectors - 1) * 512, 2));

    // After Close every read fails until a handle is opened again.
    EXPECT_TRUE(reader.Close());
    EXPECT_EQ(reader.m_hFile, kNoFile);
    EXPECT_TRUE(reader.m_strOpenPath.empty());
    EXPECT_FALSE(reader.ReadSector(buf.data(), 1500, 5, 0, 0));
    EXPECT_FALSE(reader.ReadRawSector(buf.data(), 0));
    EXPECT_FALSE(reader.ReadBackupSector(buf.data(), 0, 0, 122));
    EXPECT_FALSE(reader.ReadSectorSecondHandle(buf.data(), 1500, 5, 0, 0));
    int64_t position = 0;
    EXPECT_FALSE(reader.GetPrimaryFilePosition(position));
    ASSERT_TRUE(reader.OpenSourceFile(image + "/", true)); // a trailing slash is dropped
    EXPECT_EQ(reader.m_strOpenPath, image + "/");
    EXPECT_TRUE(reader.ReadSector(buf.data(), 1500, 5, 0, 0));
}

TEST_F(CardReads, OpeningTheOpenPathKeepsTheHandle)
{
    const SourceFileHandle before = reader.m_hFile;
    EXPECT_TRUE(reader.OpenSourceFile(image, true));
    EXPECT_EQ(reader.m_hFile, before);
    std::string path = image;
    SourceFileHandle handle = reader.m_hFile;
    EXPECT_TRUE(reader.OpenEntryFile(handle, 0, path));
    EXPECT_EQ(handle, before);
    EXPECT_FALSE(reader.OpenSourceFile(dir.Path("missing.img").string(), true));
    EXPECT_EQ(reader.m_hFile, kNoFile);
    EXPECT_FALSE(reader.OpenSourceFile("", false));
}

// A container of three saved runs, scrambled with a key index other than the header's.
class BackupReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.IsValid());
        container = dir.Path("card.bak").string();
        mw::ContainerOptions options;
        options.keyIndex = kKey;
        std::string error;
        ASSERT_TRUE(mw::WriteBackupContainer(container, mw::PatternSectorSource(),
                                             {{1000, 64}, {5000, 128}, {9000, 32}}, options, &layout, &error))
            << error;
        ASSERT_NE(BackupKeyByte(kKey), 0);
        ASSERT_NE(BackupKeyByte(BACKUP_HEADER_KEY_INDEX), 0);
        const uint32_t base = static_cast<uint32_t>(layout.cardSectorOffset);
        const uint32_t laps[3] = {5, 5, 6};
        for (size_t i = 0; i < layout.runs.size(); ++i) {
            const uint32_t first = static_cast<uint32_t>(layout.runs[i].a / 512);
            const uint32_t end = static_cast<uint32_t>(layout.runs[i].b / 512 + 1);
            reader.AddBackupEntry(container, first, end, laps[i], 0, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB",
                                  AREA_NORMAL, SOURCE_BACKUP, 51, kKey, layout.runs[i].delta, base);
        }
        reader.m_kind = SOURCE_BACKUP;
        ASSERT_TRUE(reader.OpenSourceFile(container, false));
    }

    static constexpr uint8_t kKey = 0x35;
    mw::TempDir dir{"dido-bak"};
    std::string container;
    mw::ContainerLayout layout;
    CSourceReader reader;
    std::vector<uint8_t> buf = std::vector<uint8_t>(8 * 512);
};

TEST_F(BackupReads, ReadsAreDescrambled)
{
    ASSERT_EQ(reader.BackupEntries().size(), 3u);
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1063, 5, 0, 7));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1063, 1));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 9000, 6, 0, 7));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(9000, 1));
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 5000 * 512 + 300, 2, 5, 0, 7));
    EXPECT_EQ(Slice(buf, 0, 1024), Slice(PatternBytes(5000, 3), 300, 1024));
    EXPECT_FALSE(reader.ReadSector(buf.data(), 1063, 5, 0, 8)); // backups compare the area number

    // The opener's reads: the header with key 122, the card's first sector with the header's key.
    ASSERT_TRUE(reader.ReadBackupSector(buf.data(), 0, 0, BACKUP_HEADER_KEY_INDEX));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), 12), "QMXBACKUP___");
    EXPECT_EQ(buf[22], kKey);
    EXPECT_EQ(buf[24], 3);
    ASSERT_TRUE(reader.ReadBackupSector(buf.data(), static_cast<int64_t>(layout.cardSectorOffset), 0, buf[22]));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(0, 1));
    ASSERT_TRUE(reader.ReadBackupSector(buf.data(), 5001 * 512, layout.runs[1].delta, kKey));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(5001, 1));
    EXPECT_FALSE(reader.ReadBackupSector(buf.data(), 0, -1, kKey));

    // The index read raw and descrambled by the opener itself.
    ASSERT_TRUE(reader.ReadRawSectors(buf.data(), 48, 1));
    for (size_t i = 0; i < 512; ++i)
        buf[i] ^= BackupKeyByte(kKey);
    EXPECT_EQ(mw::GetU32(buf.data(), 0), 1000u * 512);
    EXPECT_EQ(mw::GetU32(buf.data(), 16), layout.runs[0].c);
}

TEST_F(BackupReads, ReadsPastTheContainerFail)
{
    // The last run claims more sectors than the container holds.
    reader.AddBackupEntry(container, 9032, 9100, 6, 0, 7, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB", AREA_NORMAL,
                          SOURCE_BACKUP, 51, kKey, layout.runs[2].delta, 0);
    ASSERT_TRUE(reader.ReadSector(buf.data(), 9031, 6, 0, 7));
    EXPECT_FALSE(reader.ReadSector(buf.data(), 9032, 6, 0, 7));
    EXPECT_TRUE(AllZero(Slice(buf, 0, 512)));
    EXPECT_FALSE(reader.ReadBytesAt(buf.data(), 9030 * 512, 3, 6, 0, 7));
    EXPECT_FALSE(reader.ReadBackupSector(buf.data(), static_cast<int64_t>(layout.fileSize), 0, kKey));
}

// A data folder: two recording files and a file whose recorded numbers lie below its delta.
class FolderReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.IsValid());
        ASSERT_TRUE(dir.MakeDir("normal"));
        first = dir.Path("normal/" + mw::BlockFileName(2024, 5, 6, 12, 34, 56, mw::kRecordingExtension)).string();
        second = dir.Path("normal/" + mw::BlockFileName(2024, 5, 6, 12, 35, 56, mw::kRecordingExtension, "_00001"))
                     .string();
        third = dir.Path("normal/" + mw::BlockFileName(2024, 5, 6, 12, 36, 56, mw::kRecordingExtension)).string();
        mw::BlockFileLayout layout1, layout2, layout3;
        std::string error;
        ASSERT_TRUE(mw::WriteBlockFile(first, mw::PatternSectorSource(), {{2000, 100}}, {}, &layout1, &error)) << error;
        ASSERT_TRUE(mw::WriteBlockFile(second, mw::PatternSectorSource(), {{2100, 50}}, {}, &layout2, &error)) << error;
        ASSERT_TRUE(mw::WriteBlockFile(third, mw::PatternSectorSource(), {{7000, 10}}, {}, &layout3, &error)) << error;
        EXPECT_EQ(layout1.stretchDeltas[0], -2000 * 512);
        reader.m_kind = SOURCE_DATA_FOLDER;
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 2000, .end = 2100, .sequence = 3, .orderKey = 1,
                                                .extraValue = 10, .path = first, .fileDelta = layout1.stretchDeltas[0]});
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 2100, .end = 2150, .sequence = 3, .orderKey = 11,
                                                .extraValue = 20, .path = second, .fileDelta = layout2.stretchDeltas[0]});
        // A delta far below the run's numbers: positions count from the run's first sector.
        Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 7000, .end = 7010, .sequence = 3, .channel = 1,
                                                .path = third, .fileDelta = -9000 * 512});
        reader.m_nEntry = 0;
        ASSERT_EQ(reader.GetEntryPath(), first);
        ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile, reader.m_nEntry, reader.m_strOpenPath));
    }

    mw::TempDir dir{"dido-folder"};
    std::string first, second, third;
    CSourceReader reader;
    std::vector<uint8_t> buf = std::vector<uint8_t>(8 * 512);
};

TEST_F(FolderReads, ReadsFollowTheFiles)
{
    ASSERT_TRUE(reader.ReadSector(buf.data(), 2050, 3, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(2050, 1));
    EXPECT_EQ(reader.m_nLastSector, 2050u);
    // The sequential read continues the file without a run search.
    ASSERT_TRUE(reader.ReadNextSector(buf.data(), 2051, 3, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(2051, 1));
    ASSERT_TRUE(reader.ReadNextSector(buf.data(), 2055, 3, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(2055, 1));
    EXPECT_EQ(reader.m_nLastSector, 2055u);
    // Into the next file: the handle is reopened there.
    ASSERT_TRUE(reader.ReadSector(buf.data(), 2120, 3, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(2120, 1));
    EXPECT_EQ(reader.m_strOpenPath, second);
    EXPECT_EQ(reader.m_nEntry, 1);
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 2130 * 512 + 7, 3, 3, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 1536), Slice(PatternBytes(2130, 4), 7, 1536));
    // Past the end of the file.
    EXPECT_FALSE(reader.ReadNextSector(buf.data(), 2150, 3, 0, 0));
    EXPECT_FALSE(reader.ReadBytesAt(buf.data(), 2148 * 512, 3, 3, 0, 0));
    EXPECT_TRUE(AllZero(Slice(buf, 0, 1536)));

    // A run whose delta maps below the file's start is read from the run's start.
    reader.m_nEntry = 2;
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile, reader.m_nEntry, reader.m_strOpenPath));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 7004, 3, 1, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(7004, 1));
    EXPECT_EQ(reader.StreamToFilePosition(7004 * 512, 2), 4 * 512);
}

TEST_F(FolderReads, LogHalvesOfAFileThatBeginsWithASecondHalf)
{
    ASSERT_TRUE(dir.MakeDir("log"));
    const std::string log = dir.Path("log/" + mw::BlockFileName(2024, 5, 6, 1, 2, 3, mw::kLogExtension)).string();
    mw::BlockFileLayout layout;
    mw::BlockFileOptions options;
    options.startWithSecondHalf = true;
    std::string error;
    ASSERT_TRUE(mw::WriteBlockFile(log, mw::PatternSectorSource(), {{8000, 20}}, options, &layout, &error)) << error;
    ASSERT_EQ(layout.fileSize, 20u * 512 - 256);
    // The entry as a backup opener would make it: the delta keeps the half sector.
    CSourceReader backup;
    backup.m_kind = SOURCE_BACKUP;
    backup.AddBackupEntry(log, 8000, 8020, 1, 0, 0, 0, 0, "", "", AREA_LOG, SOURCE_BACKUP, 0, 0,
                          layout.stretchDeltas[0], 0);
    ASSERT_EQ(backup.BackupEntries()[0].flags, 0x01);
    ASSERT_TRUE(backup.OpenEntryFile(backup.m_hFile, 0, backup.m_strOpenPath));
    // The run's first sector: its second half lies at the start of the file.
    std::vector<uint8_t> expect = PatternBytes(8000, 2);
    for (size_t i = 0; i < expect.size(); ++i)
        expect[i] ^= BackupKeyByte(0);
    ASSERT_TRUE(backup.Read256BytesAt(buf.data(), 8000 * 512, 1, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 256), Slice(expect, 256, 256));
    ASSERT_TRUE(backup.Read256BytesAt(buf.data(), 8001 * 512, 1, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 256), Slice(expect, 512, 256));
}

// Receives the lost-network-drive messages.
class NotifyWindow : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(UM_NETDRIVE_LOST))
            ++lost;
        return true;
    }
    int lost = 0;
};

bool AlwaysNetwork(int) { return true; }

TEST(SourceReaderNetwork, AFailedReadOnANetworkShareIsReported)
{
    int argc = 1;
    char name[] = "sources_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    NotifyWindow window;

    // Reading an unmapped address of our own memory file fails with EIO: a stand-in for a share
    // that has gone away.
    const std::string failing = "/proc/self/mem";
    for (uint8_t kind : {SOURCE_DATA_FOLDER, SOURCE_BACKUP}) {
        SCOPED_TRACE(int(kind));
        CSourceReader reader;
        reader.SetNetworkProbe(&AlwaysNetwork);
        reader.m_kind = kind;
        Add(reader, kind, RunSpec{.first = 0, .end = 100, .sequence = 1, .path = failing});
        reader.m_nEntry = 0;
        reader.m_nEntry2 = 0;
        ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile, 0, reader.m_strOpenPath));
        ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile2, 0, reader.m_strOpenPath2));
        reader.m_hNotifyWnd = &window;
        std::vector<uint8_t> buf(1024);
        window.lost = 0;
        EXPECT_FALSE(reader.ReadSector(buf.data(), 5, 1, 0, 0));
        EXPECT_FALSE(reader.ReadSector(buf.data(), 6, 1, 0, 0));
        EXPECT_FALSE(reader.ReadSectorSecondHandle(buf.data(), 5, 1, 0, 0)); // never reports
        QCoreApplication::sendPostedEvents(&window, 0);
        if (kind == SOURCE_DATA_FOLDER) {
            EXPECT_EQ(window.lost, 2); // once per failed read
            EXPECT_EQ(int(reader.m_linkState.load()), 10);
        } else {
            EXPECT_EQ(window.lost, 0);
            EXPECT_EQ(int(reader.m_linkState.load()), 1);
        }
        reader.Close();
        EXPECT_EQ(int(reader.m_linkState.load()), 1);
        EXPECT_EQ(reader.m_hNotifyWnd.load(), nullptr);
    }

    // A local file system is no network share: the same failure posts nothing.
    CSourceReader local;
    local.m_kind = SOURCE_DATA_FOLDER;
    Add(local, SOURCE_DATA_FOLDER, RunSpec{.first = 0, .end = 100, .sequence = 1, .path = failing});
    local.m_nEntry = 0;
    ASSERT_TRUE(local.OpenEntryFile(local.m_hFile, 0, local.m_strOpenPath));
    local.m_hNotifyWnd = &window;
    window.lost = 0;
    std::vector<uint8_t> buf(512);
    EXPECT_FALSE(local.ReadSector(buf.data(), 5, 1, 0, 0));
    QCoreApplication::sendPostedEvents(&window, 0);
    EXPECT_EQ(window.lost, 0);
}

TEST(SourceReaderNetwork, NetworkErrorsAndFileSystems)
{
    EXPECT_TRUE(CSourceReader::IsNetworkLossError(EIO));
    EXPECT_TRUE(CSourceReader::IsNetworkLossError(ENOTCONN));
    EXPECT_TRUE(CSourceReader::IsNetworkLossError(ESTALE));
    EXPECT_FALSE(CSourceReader::IsNetworkLossError(ENOENT));
    EXPECT_FALSE(CSourceReader::IsNetworkLossError(-1));
    mw::TempDir dir("dido-net");
    ASSERT_TRUE(dir.WriteText("x", "x"));
    const int fd = ::open(dir.Path("x").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(CSourceReader::IsOnNetworkFileSystem(fd));
    ::close(fd);
}

} // namespace
