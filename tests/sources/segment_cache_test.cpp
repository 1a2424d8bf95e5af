// The source reader's segment cache and read-ahead. Whether a read came from the cache or from
// the file is seen by changing the file after the segment was cached.

#include "source_test_media.h"
#include "tests/join_on_exit.h"

#include "tools/mediawriter/container_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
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

// Overwrites `length` bytes of a file at `offset` with 0xEE.
void Spoil(const std::string& path, uint64_t offset, size_t length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(length, 0xEE);
    ASSERT_EQ(::pwrite(fd, bytes.data(), length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
    ::close(fd);
}

bool Spoiled(const std::vector<uint8_t>& bytes, size_t offset, size_t length)
{
    for (size_t i = offset; i < offset + length; ++i)
        if (bytes[i] != 0xEE)
            return false;
    return true;
}

// One run of a card (sectors 1000..1999, lap 5); segment k spans sectors 1000 + 100k .. +99.
class CardCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.IsValid());
        image = dir.Path("card.img").string();
        ASSERT_TRUE(srctest::MakePatternCard(image, 4000, 0, 4000));
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 1000, .end = 2000, .sequence = 5, .path = image});
        Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 3000, .end = 3100, .sequence = 6, .path = image});
        reader.m_kind = SOURCE_RAW_CARD;
        ASSERT_TRUE(reader.OpenSourceFile(image, true));
    }
    static uint32_t First(uint16_t segment) { return 1000 + 100u * segment; }
    bool Load(uint16_t segment) { return reader.LoadSegmentToCache(segment, First(segment), First(segment) + 99, 5, 0, 0, image); }
    bool AheadNext(uint16_t current) { return reader.ReadAheadNextSegment(current, First(current + 1), First(current + 1) + 99, 5, 0, 0, image); }
    bool AheadPrevious(uint16_t current) { return reader.ReadAheadPreviousSegment(current, First(current - 1), First(current - 1) + 99, 5, 0, 0, image); }
    void SpoilSectors(uint32_t first, uint32_t count) { Spoil(image, uint64_t(first) * 512, count * 512u); }

    mw::TempDir dir{"dido-cache"};
    std::string image;
    CSourceReader reader;
    std::vector<uint8_t> buf = std::vector<uint8_t>(128 * 512);
};

TEST_F(CardCache, ReadsInsideALoadedSegmentComeFromTheCache)
{
    ASSERT_TRUE(Load(0));
    EXPECT_EQ(reader.GetCurrentSlot(), 1);
    EXPECT_TRUE(reader.IsSlotFilled(1));
    EXPECT_EQ(reader.GetSlotSegment(1), 0u);
    SpoilSectors(1000, 100);

    // The first sector of a segment is always read from the file, the others from the cache.
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1000, 5, 0, 0));
    EXPECT_TRUE(Spoiled(buf, 0, 512));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1001, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1001, 1));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1099, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1099, 1));

    // Fewer sectors than the segment from its first sector: cache; the whole segment: file.
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 1000 * 512, 99, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 99 * 512), PatternBytes(1000, 99));
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 1000 * 512, 100, 5, 0, 0));
    EXPECT_TRUE(Spoiled(buf, 0, 100 * 512));
    // Any byte inside the segment may start a request; one that runs past its end reads the file.
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 1040 * 512 + 17, 3, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 3 * 512), Slice(PatternBytes(1040, 4), 17, 3 * 512));
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 1098 * 512, 4, 5, 0, 0));
    EXPECT_TRUE(Spoiled(buf, 0, 2 * 512));
    EXPECT_EQ(Slice(buf, 1024, 1024), PatternBytes(1100, 2));

    // The other handles look up the same cache; a caller's own handle never does.
    reader.m_nEntry2 = 0;
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile2, 0, reader.m_strOpenPath2));
    ASSERT_TRUE(reader.ReadSectorSecondHandle(buf.data(), 1050, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1050, 1));
    reader.m_nEntry3 = 0;
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile3, 0, reader.m_strOpenPath3));
    ASSERT_TRUE(reader.ReadBytesAtThirdHandle(buf.data(), 1060 * 512, 2, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 1024), PatternBytes(1060, 2));
    SourceFileHandle own = kNoFile;
    int32_t ownEntry = 0;
    std::string ownPath;
    ASSERT_TRUE(reader.OpenEntryFile(own, ownEntry, ownPath));
    ASSERT_TRUE(reader.ReadSectorWithHandle(buf.data(), own, ownEntry, ownPath, 1050, 5, 0, 0));
    EXPECT_TRUE(Spoiled(buf, 0, 512));
    CSourceReader::CloseHandle(own, ownPath);

    // Close leaves the slots; emptying them sends every read back to the file.
    reader.Close();
    EXPECT_TRUE(reader.IsSlotFilled(1));
    ASSERT_TRUE(reader.OpenSourceFile(image, true));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1001, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1001, 1));
    EXPECT_TRUE(reader.ResetFileSlots());
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_FALSE(reader.IsSlotFilled(slot));
        EXPECT_EQ(reader.GetSlotSegment(slot), CSourceReader::kEmptySlot);
    }
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1001, 5, 0, 0));
    EXPECT_TRUE(Spoiled(buf, 0, 512));
}

TEST_F(CardCache, ReloadedSlotsServeOnlyTheNewSegment)
{
    // Segments of other sizes in turn: the buffers of the segments let go are read into again,
    // and reads must give the new segment's bytes and nothing past its end.
    struct Case {
        uint16_t segment;
        uint32_t first, last;
    };
    for (const Case c : {Case{0, 1000, 1099}, Case{1, 1100, 1159}, Case{2, 1200, 1299}, Case{3, 1300, 1389},
                         Case{0, 1000, 1049}, Case{4, 1400, 1499}, Case{5, 1500, 1599}}) {
        SCOPED_TRACE("segment " + std::to_string(c.segment));
        ASSERT_TRUE(reader.LoadSegmentToCache(c.segment, c.first, c.last, 5, 0, 0, image));
        ASSERT_TRUE(reader.IsSlotFilled(1));
        const uint32_t count = c.last - c.first + 1;
        SpoilSectors(c.first, count + 1);
        ASSERT_TRUE(reader.ReadBytesAt(buf.data(), int64_t(c.first + 1) * 512, count - 1, 5, 0, 0));
        EXPECT_EQ(Slice(buf, 0, (count - 1) * 512), PatternBytes(c.first + 1, count - 1));
        ASSERT_TRUE(reader.ReadSector(buf.data(), c.last, 5, 0, 0));
        EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(c.last, 1));
        ASSERT_TRUE(reader.ReadSector(buf.data(), c.last + 1, 5, 0, 0));
        EXPECT_TRUE(Spoiled(buf, 0, 512));
        ASSERT_TRUE(srctest::MakePatternCard(image, 4000, 0, 4000));
    }
}

TEST_F(CardCache, ReadAheadFillsTheNeighbourSlotAndTheRingTurns)
{
    ASSERT_TRUE(Load(0));
    ASSERT_TRUE(AheadNext(0));
    reader.WaitForReadAhead();
    EXPECT_EQ(reader.m_nFillSlot, 2);
    EXPECT_EQ(reader.GetSlotSegment(2), 1u);
    ASSERT_TRUE(reader.IsSlotFilled(2));
    // Both cached already: nothing more to do.
    ASSERT_TRUE(AheadNext(0));
    EXPECT_FALSE(reader.IsReadAheadRunning());
    SpoilSectors(1100, 100);

    // Segment 1 is in slot 2: loading it makes slot 2 current without a read.
    ASSERT_TRUE(Load(1));
    EXPECT_EQ(reader.GetCurrentSlot(), 2);
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1150, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1150, 1));

    // Playing segment 1: the next read-ahead goes into the slot after it (slot 0).
    ASSERT_TRUE(AheadNext(1));
    reader.WaitForReadAhead();
    EXPECT_EQ(reader.GetCurrentSlot(), 2);
    EXPECT_EQ(reader.GetSlotSegment(0), 2u);
    EXPECT_TRUE(reader.IsSlotFilled(0));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1201, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1201, 1));

    // The ring turns forward when playback reaches the slot after the current one.
    EXPECT_EQ(reader.GetSlotSegment(1), 0u);
    reader.ResetFileSlots();
    ASSERT_TRUE(Load(3));           // slot 1
    ASSERT_TRUE(AheadNext(3));      // segment 4 into slot 2
    reader.WaitForReadAhead();
    ASSERT_TRUE(AheadNext(4));      // playback in segment 4: slot 2 becomes current, 5 goes to slot 0
    reader.WaitForReadAhead();
    EXPECT_EQ(reader.GetCurrentSlot(), 2);
    EXPECT_EQ(reader.GetSlotSegment(0), 5u);
    EXPECT_TRUE(reader.IsSlotFilled(0));
}

TEST_F(CardCache, ReverseReadAheadFillsTheSlotBefore)
{
    ASSERT_TRUE(Load(5)); // slot 1
    ASSERT_TRUE(AheadPrevious(5));
    reader.WaitForReadAhead();
    EXPECT_EQ(reader.GetSlotSegment(0), 4u);
    EXPECT_TRUE(reader.IsSlotFilled(0));
    SpoilSectors(1400, 100);
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 1410 * 512, 8, 5, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 8 * 512), PatternBytes(1410, 8));
    // Playback moved back into segment 4: slot 0 becomes current, segment 3 goes to slot 2.
    ASSERT_TRUE(AheadPrevious(4));
    reader.WaitForReadAhead();
    EXPECT_EQ(reader.GetCurrentSlot(), 0);
    EXPECT_EQ(reader.GetSlotSegment(2), 3u);
    EXPECT_TRUE(reader.IsSlotFilled(2));
    EXPECT_EQ(reader.GetSlotSegment(1), 5u);
}

TEST_F(CardCache, NoReadAheadWithoutTheCurrentSegmentOrItsNeighbourRun)
{
    ASSERT_TRUE(Load(0));
    // The current segment is not in the current slot: nothing starts, the caller loads it.
    ASSERT_TRUE(AheadNext(7));
    EXPECT_FALSE(reader.IsReadAheadRunning());
    EXPECT_EQ(reader.GetSlotSegment(2), CSourceReader::kEmptySlot);
    // The neighbour's first sector is in no run of its lap: false.
    EXPECT_FALSE(reader.ReadAheadNextSegment(0, 2500, 2599, 5, 0, 0, image));
    EXPECT_FALSE(reader.ReadAheadNextSegment(0, 3000, 3099, 5, 0, 0, image));
    EXPECT_EQ(reader.GetSlotSegment(2), CSourceReader::kEmptySlot);
    // A neighbour whose marks give an inverted range is not read ahead.
    EXPECT_TRUE(reader.ReadAheadNextSegment(0, 1150, 1100, 5, 0, 0, image));
    EXPECT_EQ(reader.GetSlotSegment(2), CSourceReader::kEmptySlot);
}

TEST_F(CardCache, FailedLoadsLeaveTheSlotEmpty)
{
    // Inverted and oversized ranges are never cached.
    EXPECT_TRUE(reader.LoadSegmentToCache(0, 1100, 1099, 5, 0, 0, image));
    EXPECT_EQ(reader.GetSlotSegment(1), CSourceReader::kEmptySlot);
    EXPECT_TRUE(reader.LoadSegmentToCache(0, 1000, 0xFFFFFFF0u, 5, 0, 0, image));
    EXPECT_EQ(reader.GetSlotSegment(1), CSourceReader::kEmptySlot);
    EXPECT_FALSE(reader.IsSlotFilled(1));
    // A segment that reaches past the end of the disk cannot be read: the slot stays empty.
    Add(reader, SOURCE_RAW_CARD, RunSpec{.first = 3900, .end = 4100, .sequence = 7, .path = image});
    EXPECT_TRUE(reader.LoadSegmentToCache(9, 3950, 4049, 7, 0, 0, image));
    EXPECT_EQ(reader.GetSlotSegment(1), CSourceReader::kEmptySlot);
    EXPECT_FALSE(reader.IsSlotFilled(1));
    ASSERT_TRUE(reader.ReadSector(buf.data(), 3960, 7, 0, 0));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(3960, 1));
}

TEST(DataFolderCache, NeverFillsASlot)
{
    mw::TempDir dir("dido-cache-folder");
    ASSERT_TRUE(dir.MakeDir("normal"));
    const std::string file = dir.Path("normal/20240506123456.qfd").string();
    mw::BlockFileLayout layout;
    ASSERT_TRUE(mw::WriteBlockFile(file, mw::PatternSectorSource(), {{2000, 200}}, {}, &layout, nullptr));
    CSourceReader reader;
    reader.m_kind = SOURCE_DATA_FOLDER;
    Add(reader, SOURCE_DATA_FOLDER, RunSpec{.first = 2000, .end = 2200, .sequence = 1, .path = file,
                                            .fileDelta = layout.stretchDeltas[0]});
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile, 0, reader.m_strOpenPath));
    EXPECT_TRUE(reader.LoadSegmentToCache(0, 2000, 2099, 1, 0, 0, file));
    EXPECT_TRUE(reader.ReadAheadNextSegment(0, 2100, 2199, 1, 0, 0, file));
    EXPECT_FALSE(reader.IsReadAheadRunning());
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(reader.IsSlotFilled(slot));
    Spoil(file, 10 * 512, 512);
    std::vector<uint8_t> buf(512);
    ASSERT_TRUE(reader.ReadSector(buf.data(), 2010, 1, 0, 0));
    EXPECT_TRUE(Spoiled(buf, 0, 512));
}

// A backup container with one run; a second run whose "file" is a FIFO holds a read-ahead in
// its open until the test lets it go.
class BackupCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.IsValid());
        container = dir.Path("c.bak").string();
        fifo = dir.Path("slow.bak").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        mw::ContainerOptions options;
        options.keyIndex = 0x91;
        ASSERT_TRUE(mw::WriteBackupContainer(container, mw::PatternSectorSource(), {{1000, 1000}}, options, &layout,
                                             nullptr));
        reader.AddBackupEntry(container, 1000, 2000, 5, 0, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, "", "", AREA_NORMAL,
                              SOURCE_BACKUP, 0, 0x91, layout.runs[0].delta, 0);
        reader.AddBackupEntry(fifo, 5000, 6000, 5, 0, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, "", "", AREA_NORMAL,
                              SOURCE_BACKUP, 0, 0x91, 0, 0);
        reader.m_kind = SOURCE_BACKUP;
        ASSERT_TRUE(reader.OpenSourceFile(container, false));
    }
    // Opens the FIFO's writing end once the read-ahead waits at the other end (at most a minute:
    // only a hang reaches it).
    bool Release()
    {
        for (int i = 0; i < 12000; ++i) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    mw::TempDir dir{"dido-cache-bak"};
    std::string container, fifo;
    mw::ContainerLayout layout;
    CSourceReader reader;
    std::vector<uint8_t> buf = std::vector<uint8_t>(64 * 512);
};

TEST_F(BackupCache, CachedBackupDataIsDescrambled)
{
    ASSERT_TRUE(reader.LoadSegmentToCache(0, 1000, 1063, 5, 0, 3, container));
    ASSERT_TRUE(reader.ReadAheadNextSegment(0, 1064, 1127, 5, 0, 3, container));
    reader.WaitForReadAhead();
    ASSERT_TRUE(reader.IsSlotFilled(2));
    Spoil(container, layout.dataOffset, 200 * 512);
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1010, 5, 0, 3));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1010, 1));
    ASSERT_TRUE(reader.ReadBytesAt(buf.data(), 1070 * 512, 20, 5, 0, 3));
    EXPECT_EQ(Slice(buf, 0, 20 * 512), PatternBytes(1070, 20));
    // From the file the same bytes are what the spoiled container holds, descrambled.
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1064, 5, 0, 3));
    EXPECT_NE(Slice(buf, 0, 512), PatternBytes(1064, 1));
}

TEST_F(BackupCache, OneReadAheadAtATime)
{
    ASSERT_TRUE(reader.LoadSegmentToCache(5, 1000, 1063, 5, 0, 3, container));
    ASSERT_TRUE(reader.IsSlotFilled(1));
    // Segment 6 lies behind the FIFO: its read-ahead waits in its open.
    ASSERT_TRUE(reader.ReadAheadNextSegment(5, 5000, 5063, 5, 0, 3, fifo));
    EXPECT_TRUE(reader.IsReadAheadRunning());
    EXPECT_EQ(reader.m_nFillSlot, 2);
    // Lookups never wait for it.
    ASSERT_TRUE(reader.ReadSector(buf.data(), 1001, 5, 0, 3));
    EXPECT_EQ(Slice(buf, 0, 512), PatternBytes(1001, 1));
    EXPECT_FALSE(reader.IsSlotFilled(2));
    // While it runs, no other read-ahead starts.
    ASSERT_TRUE(reader.ReadAheadPreviousSegment(5, 1064, 1127, 5, 0, 3, container));
    EXPECT_EQ(reader.GetSlotSegment(0), CSourceReader::kEmptySlot);
    EXPECT_EQ(reader.m_nFillSlot, 2);

    ASSERT_TRUE(Release());
    reader.WaitForReadAhead();
    EXPECT_FALSE(reader.IsReadAheadRunning());
    EXPECT_FALSE(reader.IsSlotFilled(2)); // a FIFO cannot be read at a position: no data
    // Now the next request starts.
    ASSERT_TRUE(reader.ReadAheadPreviousSegment(5, 1064, 1127, 5, 0, 3, container));
    reader.WaitForReadAhead();
    EXPECT_EQ(reader.GetSlotSegment(0), 4u);
    EXPECT_TRUE(reader.IsSlotFilled(0));
}

TEST_F(BackupCache, ClosingWaitsForARunningReadAhead)
{
    ASSERT_TRUE(reader.LoadSegmentToCache(5, 1000, 1063, 5, 0, 3, container));
    ASSERT_TRUE(reader.ReadAheadNextSegment(5, 5000, 5063, 5, 0, 3, fifo));
    ASSERT_TRUE(reader.IsReadAheadRunning());
    std::thread releaser([this] { Release(); });
    CJoinOnExit joinReleaser(releaser);
    EXPECT_TRUE(reader.Close());
    EXPECT_FALSE(reader.IsReadAheadRunning());
    releaser.join();
}

} // namespace
