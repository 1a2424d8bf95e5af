// The ring searches on hand-made areas: wrapped and unwrapped rings at the edges of their areas,
// and records whose links, lengths and laps are wrong or hostile. Every search must stay inside
// its area and end after a bounded number of reads.

#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "sources/card_area_search.h"
#include "sources/card_log_search.h"
#include "sources/source_reader.h"
#include "tools/mediawriter/records_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr uint8_t kChannel = 1;
constexpr uint32_t kImageSectors = 12000;

// A card image whose sectors a test writes one by one, read through a source reader.
class HandCard {
public:
    HandCard()
    {
        path = dir.Path("hand.img").string();
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && ::ftruncate(fd, off_t(kImageSectors) * 512) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HandCard()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool Open()
    {
        reader.m_kind.store(SOURCE_RAW_CARD);
        return fd >= 0 && reader.OpenSourceFile(path, true);
    }
    void Put(uint32_t sector, const uint8_t* bytes, size_t count = 1)
    {
        ASSERT_EQ(::pwrite(fd, bytes, count * 512, off_t(sector) * 512), ssize_t(count * 512));
    }
    void Mark(uint32_t sector, uint32_t tag, uint32_t lap, uint8_t continuation = 0, uint8_t recordType = 1)
    {
        mw::SegmentMark m;
        m.tag = tag;
        m.lap = lap;
        m.channel = kChannel;
        m.continuation = continuation;
        m.recordType = recordType;
        m.settings.sdCardId = "HANDCARD";
        uint8_t s[512];
        mw::WriteSegmentMark(s, m);
        Put(sector, s);
    }
    // A block of three sectors (frame header, one picture sector, closing header) at `at`.
    mw::SectorHeader Block(uint32_t at, uint32_t blockNumber, uint32_t lap, uint32_t link1 = 0)
    {
        mw::SectorHeader h;
        h.lap = lap;
        h.blockNumber = blockNumber;
        h.position.channel = kChannel;
        h.position.sdCardId = "HANDCARD";
        h.position.deviceId = "QV0001";
        h.backLinks[0] = link1;
        const std::vector<uint8_t> picture(100, 0x11);
        mw::SetBlockGeometry(h, at, picture.size(), 0);
        const std::vector<uint8_t> block = mw::BuildFrameBlock(h, picture, {});
        Put(at, block.data(), block.size() / 512);
        return h;
    }
    void Header(uint32_t at, const mw::SectorHeader& h)
    {
        uint8_t s[512];
        mw::WriteSectorHeader(s, h);
        Put(at, s);
    }
    // A segment of `blocks` blocks from `at` (start mark, blocks, end mark); block numbers from
    // `firstBlock`, link 1 chaining the blocks (the first one links to `link1`). Returns the
    // sector of the end mark.
    uint32_t Segment(uint32_t at, uint32_t blocks, uint32_t firstBlock, uint32_t lap, uint32_t link1 = 0)
    {
        Mark(at, mw::kTagRecStart, lap);
        uint32_t s = at + 1;
        uint32_t previous = link1;
        for (uint32_t b = 0; b < blocks; ++b) {
            Block(s, firstBlock + b, lap, previous);
            previous = s;
            s += 3;
        }
        Mark(s, mw::kTagRecEnd, lap);
        return s;
    }

    std::vector<ST_VSD_INF> Runs(uint8_t areaCode) const
    {
        std::vector<ST_VSD_INF> out;
        for (const ST_VSD_INF& e : reader.CardEntries())
            if (e.areaCode == areaCode)
                out.push_back(e);
        return out;
    }

    mw::TempDir dir{"search"};
    std::string path;
    int fd = -1;
    CSourceReader reader;
};

constexpr uint32_t P = 1000;
constexpr uint32_t B = 9000;

uint8_t SearchRecordingArea(HandCard& card, uint32_t baseLap = 0, uint32_t first = P, uint32_t last = B)
{
    uint8_t buffer[512];
    CardSearchReadStats() = CardSearchStats();
    return FindCardRecordingArea(card.path, &card.reader, buffer, first, last, baseLap, kChannel, 52);
}

TEST(CardSearch, UnwrappedRingEndingAtTheAreaEnd)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    // One segment from P whose end mark is the area's last sector.
    const uint32_t blocks = (B - P - 1) / 3;
    const uint32_t start = B - 1 - 3 * blocks;
    card.Mark(P, mw::kTagRecStart, 1);
    card.Segment(start, blocks, 1, 1);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    const auto runs = card.Runs(AREA_NORMAL);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].firstSector, P);
    EXPECT_EQ(runs[0].endSector, B + 1);
    EXPECT_EQ(runs[0].sequence, 1u);
    EXPECT_EQ(runs[0].orderKey, 0xFFFFFFFFu);
    EXPECT_EQ(runs[0].extraValue, 0xFFFFFFFFu);
    EXPECT_EQ(runs[0].groupName, "HANDCARD");
}

TEST(CardSearch, RunWithoutEndMarkEndsOnItsClosingHeader)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    card.Mark(P, mw::kTagRecStart, 1);
    uint32_t s = P + 1;
    for (uint32_t b = 1; b <= 5; ++b, s += 3)
        card.Block(s, b, 1, b == 1 ? 0 : s - 3);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    const auto runs = card.Runs(AREA_NORMAL);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endSector, s); // the last closing header is s - 1
    EXPECT_EQ(runs[0].extraValue, 5u);
    EXPECT_EQ(runs[0].groupName2, "QV0001");
}

TEST(CardSearch, AreasThatHoldNothing)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    // Empty, a mark of another channel, a mark of the base lap, a frame header at the start.
    EXPECT_EQ(SearchRecordingArea(card), 1);
    card.Mark(P, mw::kTagRecStart, 1);
    EXPECT_EQ(SearchRecordingArea(card, 1), 1);
    card.Block(P, 1, 2);
    EXPECT_EQ(SearchRecordingArea(card), 1);
    EXPECT_TRUE(card.reader.CardEntries().empty());
    // Bounds that are no area, and an area past the end of the disk.
    EXPECT_EQ(SearchRecordingArea(card, 0, B, P), 0);
    EXPECT_EQ(SearchRecordingArea(card, 0, P, 0xFFFFFFFFu), 0);
    EXPECT_EQ(SearchRecordingArea(card, 0, kImageSectors + 5, kImageSectors + 500), 0);
    EXPECT_TRUE(card.reader.CardEntries().empty());
}

// A wrapped ring: the newest data of lap 2 at the area's start, the older data of lap 1 further
// up. `gap` zero sectors lie between the write head and the oldest intact block.
void WriteWrappedRing(HandCard& card, uint32_t gap, uint32_t* oldStart, uint32_t* oldEnd)
{
    const uint32_t newBlocks = 3;
    const uint32_t newEnd = P + 1 + 3 * newBlocks; // end mark of the new segment
    *oldStart = newEnd + 1 + gap;
    const uint32_t oldBlocks = 20;
    *oldEnd = card.Segment(*oldStart, oldBlocks, 1, 1);
    const uint32_t oldLastBlock = *oldEnd - 3;
    card.Segment(P, newBlocks, oldBlocks + 1, 2, oldLastBlock);
}

TEST(CardSearch, WrappedRingGivesTheOlderPartFirst)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    uint32_t oldStart = 0;
    uint32_t oldEnd = 0;
    WriteWrappedRing(card, 40, &oldStart, &oldEnd);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    const auto runs = card.Runs(AREA_NORMAL);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].firstSector, oldStart);
    EXPECT_EQ(runs[0].endSector, oldEnd + 1);
    EXPECT_EQ(runs[0].sequence, 1u);
    EXPECT_EQ(runs[0].orderKey, 1u);
    EXPECT_EQ(runs[1].firstSector, P);
    EXPECT_EQ(runs[1].endSector, P + 11);
    EXPECT_EQ(runs[1].sequence, 2u);
    EXPECT_EQ(runs[1].orderKey, 21u);
}

TEST(CardSearch, WrappedRingWithAWideGapKeepsTheOlderPart)
{
    // More than 2048 sectors between the write head and the oldest intact block: the end of the
    // newer part cannot be found, but the older part still is.
    HandCard card;
    ASSERT_TRUE(card.Open());
    uint32_t oldStart = 0;
    uint32_t oldEnd = 0;
    WriteWrappedRing(card, 3000, &oldStart, &oldEnd);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    const auto runs = card.Runs(AREA_NORMAL);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].firstSector, oldStart);
    EXPECT_EQ(runs[0].endSector, oldEnd + 1);
}

TEST(CardSearch, LinksOutsideTheAreaAreNotFollowed)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    uint32_t oldStart = 0;
    uint32_t oldEnd = 0;
    WriteWrappedRing(card, 40, &oldStart, &oldEnd);
    // A trap beyond the area: a valid old block that a search following links out of the area
    // would take as the oldest one.
    card.Block(B + 100, 0, 1);
    mw::SectorHeader h;
    h.lap = 1;
    h.blockNumber = 5;
    h.position.channel = kChannel;
    mw::SetBlockGeometry(h, oldStart + 1 + 12, 100, 0);
    h.backLinks = {oldStart + 10, B + 100, 0xFFFFFFF0u, 3, 0};
    card.Header(oldStart + 1 + 12, h);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    const auto runs = card.Runs(AREA_NORMAL);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GE(runs[0].firstSector, P);
    EXPECT_LE(runs[0].endSector, B + 1);
    EXPECT_NE(runs[0].orderKey, 0u);
}

TEST(CardSearch, HostileLinksAndLengthsEndTheDescent)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    uint32_t oldStart = 0;
    uint32_t oldEnd = 0;
    WriteWrappedRing(card, 40, &oldStart, &oldEnd);
    // Old blocks that link to each other in a circle, to themselves and to the new lap, and
    // closing headers of block length 0 and of an enormous length below them.
    const uint32_t a = oldStart + 1 + 3 * 10;
    const uint32_t b = oldStart + 1 + 3 * 11;
    for (uint32_t at : {a, b}) {
        mw::SectorHeader h;
        h.lap = 1;
        h.blockNumber = 50;
        h.position.channel = kChannel;
        mw::SetBlockGeometry(h, at, 100, 0);
        h.backLinks = {at == a ? b : a, at, P + 1, at == a ? b : a, at};
        card.Header(at, h);
    }
    mw::SectorHeader closing;
    closing.tag = mw::kTagClosingHeader;
    closing.lap = 1;
    closing.position.channel = kChannel;
    closing.blockLength = 0;
    card.Header(oldStart - 1, closing);
    closing.blockLength = 0xFFFFFFF0u;
    card.Header(oldStart - 2, closing);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    EXPECT_LT(CardSearchReadStats().readCalls, 20000u);
    EXPECT_FALSE(card.Runs(AREA_NORMAL).empty());
}

TEST(CardSearch, SelfLinkedAndZeroLengthBlocksStayBounded)
{
    // Every sector of the area a valid old closing header of length 1 (its own frame header is
    // itself): the scan below the oldest block must still end.
    HandCard card;
    ASSERT_TRUE(card.Open());
    uint32_t oldStart = 0;
    uint32_t oldEnd = 0;
    WriteWrappedRing(card, 2500, &oldStart, &oldEnd);
    mw::SectorHeader h;
    h.tag = mw::kTagClosingHeader;
    h.lap = 1;
    h.position.channel = kChannel;
    h.blockLength = 1;
    h.blockNumber = 0;
    for (uint32_t s = P + 12; s < oldStart; ++s)
        card.Header(s, h);
    ASSERT_EQ(SearchRecordingArea(card), 1);
    EXPECT_LT(CardSearchReadStats().readCalls, 20000u);
}

TEST(CardSearch, CancelInTheBisectionIsLeftForTheNextPoll)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    card.Mark(P, mw::kTagRecStart, 1);
    card.Segment(P + 1, 10, 1, 1);
    CThreadMessageQueue queue;
    CThreadMessageQueue::Binding binding(&queue);
    queue.Post(UM_WORKER_ABORT);
    EXPECT_EQ(SearchRecordingArea(card), 1);
    EXPECT_TRUE(card.reader.CardEntries().empty());
    EXPECT_LT(CardSearchReadStats().readCalls, 3u);
    uint8_t buffer[512];
    uint32_t end = 0;
    EXPECT_EQ(FindRunEndForward(&card.reader, buffer, CardAreaBounds{P, B}, P + 31, 0, kChannel, end), 2);
    EXPECT_TRUE(queue.Peek(UM_WORKER_ABORT));
}

// A bad stretch of the card inside a bisection probe window: the sectors after it still count.
// The image is mapped into memory at its own byte offsets and read through /proc/self/mem, where
// a page taken out of the mapping fails to read (EIO) as eight bad sectors of a card do.
TEST(CardSearch, UnreadableSectorsInsideAProbeWindowEndNothing)
{
    HandCard card;
    ASSERT_GE(card.fd, 0);
    // An area 1 GiB into the medium, an address range that nothing of the process uses.
    constexpr uint32_t first = 0x200000;
    constexpr uint32_t last = first + 8000;
    constexpr uint32_t bad = first + (last - first) / 2; // where the first probe window starts
    const uint32_t end = card.Segment(first, 2000, 1, 1);
    const size_t bytes = size_t(last + 1 - first) * 512;
    ASSERT_EQ(::ftruncate(card.fd, off_t(last + 1) * 512), 0);
    void* const at = reinterpret_cast<void*>(uintptr_t(first) * 512);
    void* const mapped = ::mmap(at, bytes, PROT_READ, MAP_SHARED | MAP_FIXED_NOREPLACE, card.fd, off_t(first) * 512);
    if (mapped != at && mapped != MAP_FAILED)
        ::munmap(mapped, bytes); // a kernel that took the address as a hint only
    ASSERT_EQ(mapped, at) << "the medium's addresses are taken";
    struct Unmap {
        void* at;
        size_t bytes;
        ~Unmap() { ::munmap(at, bytes); }
    } unmap{at, bytes};
    ASSERT_EQ(::munmap(reinterpret_cast<void*>(uintptr_t(bad) * 512), 4096), 0);

    card.reader.m_kind.store(SOURCE_RAW_CARD);
    ASSERT_TRUE(card.reader.OpenSourceFile("/proc/self/mem", true));
    uint8_t sector[512];
    ASSERT_FALSE(card.reader.ReadRawSector(sector, bad + 7));
    ASSERT_TRUE(card.reader.ReadRawSector(sector, bad + 8));

    ASSERT_EQ(SearchRecordingArea(card, 0, first, last), 1);
    const auto runs = card.Runs(AREA_NORMAL);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].firstSector, first);
    EXPECT_EQ(runs[0].endSector, end + 1);
}

// ---- Log area

constexpr uint32_t LP = 2000;
constexpr uint32_t LB = 2999;

void LogSector(HandCard& card, uint32_t sector, const mw::LogHalf& first, const mw::LogHalf& second)
{
    uint8_t s[512];
    mw::WriteLogSector(s, first, second);
    card.Put(sector, s);
}

mw::LogRecord Record(uint32_t sector, uint32_t number, uint32_t lap, uint32_t link1)
{
    mw::LogRecord r;
    r.tag = mw::kTagLogRecord2;
    r.lap = lap;
    r.recordNumber = number;
    r.channel = kChannel;
    r.sdCardId = "HANDCARD";
    r.deviceId = "QV0001";
    r.storedSector = sector;
    r.backLinks[0] = link1;
    return r;
}

mw::LogSample Sample(uint32_t number, uint32_t lap, uint32_t area = 0)
{
    mw::LogSample s;
    s.lap = lap;
    s.recordNumber = number;
    s.channel = kChannel;
    s.areaNumber = area;
    return s;
}

uint8_t SearchLogArea(HandCard& card, uint32_t baseLap = 0)
{
    uint8_t buffer[512];
    CardSearchReadStats() = CardSearchStats();
    return FindCardLogArea(card.path, &card.reader, buffer, LP, LB, baseLap, kChannel, 52);
}

TEST(CardLogSearch, UnwrappedLogEndsAtItsLinkRecord)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    const uint32_t records = 300;
    for (uint32_t i = 0; i < records; ++i)
        LogSector(card, LP + i, Record(LP + i, 1 + i, 1, i == 0 ? 0 : LP + i - 1), Sample(1 + i, 1, 9));
    mw::LogLink link;
    link.lap = 1;
    link.lastRecordNumber = records;
    LogSector(card, LP + records, link, std::monostate{});
    ASSERT_EQ(SearchLogArea(card), 1);
    const auto runs = card.Runs(AREA_LOG);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].firstSector, LP);
    EXPECT_EQ(runs[0].endSector, LP + records + 1);
    EXPECT_EQ(runs[0].sequence, 1u);
    EXPECT_EQ(runs[0].areaNumber, 9u);
    EXPECT_EQ(runs[0].groupName2, "QV0001");
    EXPECT_LT(CardSearchReadStats().readCalls, 2000u);
}

TEST(CardLogSearch, WrappedLogAndAnAreaStartingWithALinkRecord)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    // Lap 1 filled the whole area with records 1..1000; lap 2 wrote records 1001..1100 from the
    // start, overwriting the oldest.
    const uint32_t size = LB - LP + 1;
    for (uint32_t i = 0; i < size; ++i)
        LogSector(card, LP + i, Record(LP + i, 1 + i, 1, i == 0 ? 0 : LP + i - 1), Sample(1 + i, 1));
    for (uint32_t i = 0; i < 100; ++i)
        LogSector(card, LP + i, Record(LP + i, size + 1 + i, 2, i == 0 ? LB : LP + i - 1), Sample(size + 1 + i, 2));
    // Back links 2 to 5 of the old records jump further back, as the recorder writes them.
    ASSERT_EQ(SearchLogArea(card), 1);
    auto runs = card.Runs(AREA_LOG);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].firstSector, LP + 100);
    EXPECT_EQ(runs[0].endSector, LB + 1);
    EXPECT_EQ(runs[0].sequence, 1u);
    EXPECT_EQ(runs[1].firstSector, LP);
    EXPECT_EQ(runs[1].endSector, LP + 100);
    EXPECT_EQ(runs[1].sequence, 2u);

    // The same ring whose first sector's first half is a link record: judged by its second half.
    HandCard card2;
    ASSERT_TRUE(card2.Open());
    for (uint32_t i = 0; i < size; ++i)
        LogSector(card2, LP + i, Record(LP + i, 1 + i, 1, i == 0 ? 0 : LP + i - 1), Sample(1 + i, 1));
    mw::LogLink link;
    link.lap = 2;
    LogSector(card2, LP, link, Record(LP, size + 1, 2, LB));
    for (uint32_t i = 1; i < 100; ++i)
        LogSector(card2, LP + i, Record(LP + i, size + 1 + i, 2, LP + i - 1), Sample(size + 1 + i, 2));
    ASSERT_EQ(SearchLogArea(card2), 1);
    runs = card2.Runs(AREA_LOG);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].sequence, 1u);
    EXPECT_EQ(runs[0].endSector, LB + 1);
}

TEST(CardLogSearch, HostileLogLinksAndEmptyScansEnd)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    // A first sector whose first half is a sample block of lap 2, and no log record anywhere
    // else: the search for the newest record below the area's end gives up in bounded time.
    LogSector(card, LP, Sample(1, 2), std::monostate{});
    EXPECT_EQ(SearchLogArea(card), 1);
    EXPECT_TRUE(card.reader.CardEntries().empty());
    EXPECT_LE(CardSearchReadStats().readCalls, 2100u);

    // Records of lap 2 whose links lead in a circle, out of the area and to themselves.
    HandCard card2;
    ASSERT_TRUE(card2.Open());
    mw::LogRecord a = Record(LP, 50, 2, LP + 1);
    a.backLinks = {LP + 1, 0xFFFFFF00u, LP, LB + 10, LP + 1};
    mw::LogRecord b = Record(LP + 1, 40, 2, LP);
    b.backLinks = {LP, LP + 1, LP, 7, LP};
    LogSector(card2, LP, a, Sample(50, 2));
    LogSector(card2, LP + 1, b, Sample(40, 2));
    EXPECT_EQ(SearchLogArea(card2), 1);
    EXPECT_LT(CardSearchReadStats().readCalls, 100u);
    for (const ST_VSD_INF& e : card2.reader.CardEntries()) {
        EXPECT_GE(e.firstSector, LP);
        EXPECT_LE(e.endSector, LB + 1);
    }
}

TEST(CardLogSearch, RunEndSearchWithoutRecords)
{
    HandCard card;
    ASSERT_TRUE(card.Open());
    uint8_t buffer[512];
    // Nothing but zero sectors from E: the unexpected first half ends the step with nothing.
    EXPECT_EQ(AddCardLogEntries(card.path, &card.reader, buffer, CardAreaBounds{LP, LB}, LP, LP + 5, 1, kChannel, 52),
              0);
    // Only link records: no record in 32 sectors, the run ends at E with lap L and no texts.
    mw::LogLink link;
    link.lap = 1;
    for (uint32_t s = LP; s < LP + 40; ++s)
        LogSector(card, s, link, link);
    EXPECT_EQ(AddCardLogEntries(card.path, &card.reader, buffer, CardAreaBounds{LP, LB}, LP, LP + 5, 1, kChannel, 52),
              1);
    const auto runs = card.Runs(AREA_LOG);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endSector, LP + 6);
    EXPECT_EQ(runs[0].sequence, 1u);
    EXPECT_EQ(runs[0].groupName, "");
    EXPECT_EQ(runs[0].areaNumber, 0u);
}

} // namespace
