// Concurrent use of one source reader the way playback uses it: the playback path walks the
// segments forwards and backwards through the cache and starts read-aheads; camera-2 decoding,
// the audio feed and two loaders read through their own handles at the same time, and a window
// polls the cache state. Every byte read is checked, so a copy from a slot that is being changed
// shows as wrong data; run under ThreadSanitizer the test also shows unguarded shared state.
// Each case does a fixed amount of work (well under the test's time limit, also under
// ThreadSanitizer), however busy the machine is: no result depends on how fast it ran.

#include "sources/source_reader.h"
#include "sources/backup_key.h"
#include "tests/join_on_exit.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/container_writer.h"
#include "tools/mediawriter/sparse_image.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFirst = 10000;        // first stream sector of the run
constexpr uint32_t kSegmentSectors = 48;
constexpr uint32_t kSegments = 40;
constexpr uint32_t kSectors = kSegmentSectors * kSegments;
constexpr uint32_t kLap = 5;
constexpr uint32_t kArea = 3;
constexpr int kPlaybackPasses = 6;          // walks over every segment, forwards and backwards in turn
constexpr uint32_t kRandomReads = 1500;      // reads of each random reader

struct Counters {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> mismatches{0};
    std::atomic<uint64_t> neighbourCached{0};
};

// Checks `count` bytes read at stream byte `position` against the pattern.
void Check(const uint8_t* data, int64_t position, size_t count, Counters& c)
{
    uint8_t sector[512];
    uint64_t current = UINT64_MAX;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t byte = static_cast<uint64_t>(position) + i;
        if (byte / 512 != current) {
            current = byte / 512;
            mw::FillPatternSector(current, sector);
        }
        if (data[i] != sector[byte % 512]) {
            c.mismatches.fetch_add(1);
            return;
        }
    }
}

void Tally(bool ok, Counters& c)
{
    c.reads.fetch_add(1, std::memory_order_relaxed);
    if (!ok)
        c.failures.fetch_add(1);
}

uint32_t SegmentFirst(uint32_t segment) { return kFirst + segment * kSegmentSectors; }

void Playback(CSourceReader& reader, const std::string& path, Counters& c)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> buf(kSegmentSectors * 512);
    int pass = 0;
    while (pass < kPlaybackPasses) {
        const bool forward = pass % 2 == 0;
        for (uint32_t k = 0; k < kSegments; ++k) {
            const uint16_t t = static_cast<uint16_t>(forward ? k : kSegments - 1 - k);
            const uint32_t a = SegmentFirst(t);
            bool cached = false;
            for (int slot = 0; slot < 3; ++slot)
                cached = cached || (reader.GetSlotSegment(slot) == t && reader.IsSlotFilled(slot));
            if (cached)
                c.neighbourCached.fetch_add(1);
            reader.LoadSegmentToCache(t, a, a + kSegmentSectors - 1, kLap, 0, kArea, path);
            if (forward && t + 1u < kSegments)
                reader.ReadAheadNextSegment(t, a + kSegmentSectors, a + 2 * kSegmentSectors - 1, kLap, 0, kArea, path);
            if (!forward && t > 0)
                reader.ReadAheadPreviousSegment(t, a - kSegmentSectors, a - 1, kLap, 0, kArea, path);
            for (int i = 0; i < 12; ++i) {
                const uint32_t s = a + rng() % kSegmentSectors;
                const bool ok = reader.ReadSector(buf.data(), s, kLap, 0, kArea);
                Tally(ok, c);
                if (ok)
                    Check(buf.data(), int64_t(s) * 512, 512, c);
                const uint32_t n = 1 + rng() % 8;
                const int64_t p = int64_t(a + rng() % (kSegmentSectors - n)) * 512 + rng() % 512;
                const bool ok2 = reader.ReadBytesAt(buf.data(), p, n, kLap, 0, kArea);
                Tally(ok2, c);
                if (ok2)
                    Check(buf.data(), p, n * 512, c);
            }
            // Now and then let the read-ahead finish, so that the next segment is met in the cache.
            if (k % 4 == 0)
                reader.WaitForReadAhead();
        }
        if (++pass % 3 == 0)
            reader.ResetFileSlots();
    }
}

// Random reads anywhere in the run: single whole sectors, or runs of up to 16 sectors from any byte.
template <typename ReadFn>
void RandomReader(unsigned seed, bool singleSectors, Counters& c, ReadFn read)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> buf(16 * 512);
    for (uint32_t k = 0; k < kRandomReads; ++k) {
        const uint32_t n = singleSectors ? 1 : 1 + rng() % 16;
        const uint32_t offset = singleSectors || rng() % 2 ? 0 : rng() % 512;
        const int64_t p = int64_t(kFirst + rng() % (kSectors - n)) * 512 + offset;
        const bool ok = read(buf.data(), p, n);
        Tally(ok, c);
        if (ok)
            Check(buf.data(), p, n * 512, c);
    }
}

void RunStress(CSourceReader& reader, const std::string& path)
{
    reader.m_nEntry = reader.m_nEntry2 = reader.m_nEntry3 = 0;
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile2, reader.m_nEntry2, reader.m_strOpenPath2));
    ASSERT_TRUE(reader.OpenEntryFile(reader.m_hFile3, reader.m_nEntry3, reader.m_strOpenPath3));
    Counters c;
    std::atomic<int> working{0}; // readers not yet done; the window polls until they are
    auto reading = [&working](auto body) {
        return [&working, body] {
            body();
            working.fetch_sub(1);
        };
    };
    std::vector<std::thread> threads;
    // Only a thread that failed to start leaves early; the poller then stops waiting for it.
    CJoinOnExit joinThreads(threads, [&working] { working.store(0); });
    working = 5;
    threads.emplace_back(reading([&] { Playback(reader, path, c); }));
    threads.emplace_back(reading([&] {
        RandomReader(2, false, c, [&](uint8_t* b, int64_t p, uint32_t n) {
            if (n == 1 && p % 512 == 0)
                return reader.ReadSectorSecondHandle(b, uint32_t(p / 512), kLap, 0, kArea);
            return reader.ReadBytesAtSecondHandle(b, p, n, kLap, 0, kArea);
        });
    }));
    threads.emplace_back(reading([&] {
        RandomReader(3, false, c, [&](uint8_t* b, int64_t p, uint32_t n) {
            return reader.ReadBytesAtThirdHandle(b, p, n, kLap, 0, kArea);
        });
    }));
    for (unsigned loader = 0; loader < 2; ++loader) {
        threads.emplace_back(reading([&, loader] {
            SourceFileHandle handle = kNoFile;
            int32_t entry = 0;
            std::string openPath;
            if (!reader.OpenEntryFile(handle, entry, openPath)) {
                c.failures.fetch_add(1);
                return;
            }
            RandomReader(4 + loader, true, c, [&](uint8_t* b, int64_t p, uint32_t) {
                return reader.ReadSectorWithHandle(b, handle, entry, openPath, uint32_t(p / 512), kLap, 0, kArea);
            });
            CSourceReader::CloseHandle(handle, openPath);
        }));
    }
    threads.emplace_back([&] { // a window polling the cache state
        while (working.load() > 0) {
            for (int slot = 0; slot < 3; ++slot) {
                reader.GetSlotSegment(slot);
                reader.IsSlotFilled(slot);
            }
            reader.GetCurrentSlot();
            reader.IsReadAheadRunning();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (std::thread& t : threads)
        t.join();
    reader.ResetFileSlots();
    reader.Close();

    EXPECT_EQ(c.mismatches.load(), 0u);
    EXPECT_EQ(c.failures.load(), 0u);
    EXPECT_GT(c.reads.load(), 1000u);
    EXPECT_GT(c.neighbourCached.load(), 0u) << "the read-ahead never served the next segment";
}

TEST(SourceReaderStress, BackupContainer)
{
    mw::TempDir dir("dido-stress");
    ASSERT_TRUE(dir.IsValid());
    const std::string path = dir.Path("stress.bak").string();
    mw::ContainerOptions options;
    options.keyIndex = 0x6B;
    mw::ContainerLayout layout;
    std::string error;
    ASSERT_TRUE(mw::WriteBackupContainer(path, mw::PatternSectorSource(), {{kFirst, kSectors}}, options, &layout,
                                         &error))
        << error;
    CSourceReader reader;
    reader.AddBackupEntry(path, kFirst, kFirst + kSectors, kLap, 0, kArea, 0xFFFFFFFFu, 0xFFFFFFFFu, "SD", "QVB",
                          AREA_NORMAL, SOURCE_BACKUP, 51, options.keyIndex, layout.runs[0].delta,
                          static_cast<uint32_t>(layout.cardSectorOffset));
    reader.m_kind = SOURCE_BACKUP;
    ASSERT_TRUE(reader.OpenSourceFile(path, false));
    RunStress(reader, path);
}

TEST(SourceReaderStress, CardImage)
{
    mw::TempDir dir("dido-stress");
    ASSERT_TRUE(dir.IsValid());
    const std::string path = dir.Path("stress.img").string();
    {
        mw::SparseImage image;
        ASSERT_TRUE(image.Create(path, uint64_t(kFirst + kSectors + 64) * 512));
        std::vector<uint8_t> sector(512);
        for (uint32_t s = kFirst; s < kFirst + kSectors; ++s) {
            mw::FillPatternSector(s, sector.data());
            ASSERT_TRUE(image.WriteSector(s, sector.data()));
        }
    }
    CSourceReader reader;
    reader.AddEntry(path, kFirst, kFirst + kSectors, kLap, 0, kArea, 1, 99, "SD", "QVB", AREA_NORMAL,
                    SOURCE_RAW_CARD, 51, KEY_INDEX_VERIFIED, 0);
    reader.m_kind = SOURCE_RAW_CARD;
    ASSERT_TRUE(reader.OpenSourceFile(path, true));
    RunStress(reader, path);
}

} // namespace
