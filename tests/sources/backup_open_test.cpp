// Opening backup containers: the runs a container of one or two volumes gives must be the card's
// own runs, read from the volume that holds them; damaged containers are skipped with their reason
// while the other containers of the folder are still read.

#include "card_test_util.h"

#include "sources/backup_header_rec.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/container_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

using namespace cardtest;

namespace {

// Every container in this file is exported with this key index. ContainerBytes decodes and encodes
// index entries with it, and each run's keyIndex must equal it.
constexpr uint8_t kKey = 0x35;

// A container file's bytes, patched as stored (the header under key byte 122, the rest under the
// container's key).
struct ContainerBytes {
    std::string path;
    std::vector<uint8_t> bytes;

    // A file that cannot be read is reported as a test failure, but the object is still built,
    // with no bytes.
    explicit ContainerBytes(const std::string& p) : path(p) { EXPECT_TRUE(mw::ReadWholeFile(p, &bytes)); }
    // Writes a little-endian 64-bit header field, each byte under the header's key byte. Offset 24
    // holds the entry count.
    void PutHeaderU64(size_t at, uint64_t v)
    {
        for (int k = 0; k < 8; ++k)
            bytes[at + k] = static_cast<uint8_t>(v >> (8 * k)) ^ mw::ContainerKeyByte(mw::kContainerHeaderKeyIndex);
    }
    void PutIndexU64(uint32_t entry, size_t field, uint64_t v)
    {
        // Index entries start after the 48-byte header, 32 bytes each, made of 8-byte fields.
        // Field 2 holds the place with the volume number in its top byte, which is why callers
        // mask it with 0x00FFFFFFFFFFFFFF.
        const size_t at = 48 + 32 * size_t{entry} + 8 * field;
        for (int k = 0; k < 8; ++k)
            bytes[at + k] = static_cast<uint8_t>(v >> (8 * k)) ^ mw::ContainerKeyByte(kKey);
    }
    uint64_t IndexU64(uint32_t entry, size_t field) const
    {
        uint64_t v = 0;
        const size_t at = 48 + 32 * size_t{entry} + 8 * field;
        for (int k = 0; k < 8; ++k)
            v |= uint64_t(bytes[at + k] ^ mw::ContainerKeyByte(kKey)) << (8 * k);
        return v;
    }
    // Rewrites the whole file from the patched bytes. The ASSERTs end only this function on
    // failure, so a failed save shows up as a test failure, not as an early end of the calling
    // test.
    void Save() const
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
};

struct OpenedBackup {
    CSourceReader reader;
    CRecordStore store;
    uint8_t result = 0;

    // The store is set up as a one-file backup source rooted at the folder, with the reader
    // attached, before OpenBackup runs. The 512-byte buffer is scratch space for the open.
    explicit OpenedBackup(const std::string& folder, QObject* progress = nullptr)
    {
        store.m_strRoot = folder;
        store.m_kind = SOURCE_BACKUP;
        store.m_nSourceFiles = 1;
        store.m_pReader = &reader;
        uint8_t buffer[512];
        result = store.OpenBackup(progress, &reader, buffer);
        // The reader's kind is set only after OpenBackup has returned.
        reader.m_kind.store(SOURCE_BACKUP);
    }
    // Each test declares its temp folder before this object, so the reader's files are closed
    // before the folder goes away.
    ~OpenedBackup() { reader.Close(); }
};

// The card, written once for the tests of this file.
const TestCard& Card()
{
    // The function-local statics write the card only on the first call, and every test of the file
    // reuses it. A failed write is reported on each call.
    static TestCard card;
    static const bool written = card.Write(SmallCard());
    EXPECT_TRUE(written) << card.error;
    return card;
}

// Exports a card into a container with kKey and the given number of volumes. The export details
// are filled in only when out is given.
bool Export(const std::string& path, uint32_t volumes, mw::CardContainerExport* out = nullptr,
            const TestCard& card = Card())
{
    mw::CardContainerOptions o;
    o.container.keyIndex = kKey;
    o.volumes = volumes;
    std::string error;
    const bool ok = mw::ExportCardAsContainer(card.path, card.manifest, path, o, out, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Also for a card whose newest segment was cut off by a power loss: its run ends with the closing
// header of its last complete block, and the backup run ends there too.
TEST(BackupOpen, RunsAreTheCardsRunsInTheirVolumes)
{
    TestCard cut;
    mw::CardDescription d = SmallCard();
    // The cut card ends its last normal recording after 7 blocks, so its last run must end where
    // that block's closing header does.
    d.normalRecordings.back().cutAfterBlocks = 7;
    ASSERT_TRUE(cut.Write(d)) << cut.error;
    // A volume count of 0 stands for the cut card and is exported with one volume.
    for (uint32_t volumes : {1u, 2u, 0u}) {
        SCOPED_TRACE(volumes);
        const TestCard& card = volumes == 0 ? cut : Card();
        volumes = std::max(volumes, 1u);
        mw::TempDir dir("bak");
        const std::string path = dir.Path("card.bak").string();
        mw::CardContainerExport out;
        ASSERT_TRUE(Export(path, volumes, &out, card));
        ASSERT_EQ(out.layout.volumePaths.size(), volumes);

        ProgressReceiver progress;
        OpenedBackup b(dir.Root().string(), &progress);
        ASSERT_EQ(b.result, 1);
        progress.Drain();
        // The opening reports a single progress position, 95.
        EXPECT_EQ(progress.positions, std::vector<uintptr_t>{95});
        EXPECT_EQ(b.store.m_cardHeader.m_nDeviceCode, card.manifest.deviceCode);
        EXPECT_EQ(b.store.m_nAreaCount, card.manifest.groups[0].tables.size());
        EXPECT_EQ(b.store.m_pAreaTables.size(), card.manifest.groups[0].tables.size());

        // One backup run per area run of the card, in the file that holds it.
        const std::vector<ST_VSD_INF>& table = b.reader.BackupEntries();
        // The counted area runs must at the end equal the number of backup entries, so no entry
        // may come from a run that is not an area run.
        size_t areaRuns = 0;
        for (size_t i = 0; i < out.runs.size(); ++i) {
            const mw::CardRunKind kind = out.kinds[i];
            // Runs of other kinds, such as the header and table copies, give no backup entry and
            // are skipped.
            if (kind != mw::CardRunKind::Normal && kind != mw::CardRunKind::Event && kind != mw::CardRunKind::Log)
                continue;
            ++areaRuns;
            const mw::ContainerPlacement& place = out.layout.runs[i];
            const uint32_t first = static_cast<uint32_t>(out.runs[i].firstSector);
            const ST_VSD_INF* e = nullptr;
            // An entry is matched to its card run by the first sector; if several match, the last
            // one wins.
            for (const ST_VSD_INF& x : table)
                if (x.firstSector == first)
                    e = &x;
            ASSERT_NE(e, nullptr) << "no run from sector " << first;
            const std::vector<mw::ExpectedRun>& runs = kind == mw::CardRunKind::Normal  ? card.manifest.normal.runs
                                                       : kind == mw::CardRunKind::Event ? card.manifest.event.runs
                                                                                        : card.manifest.log.runs;
            const mw::ExpectedRun* want = nullptr;
            for (const mw::ExpectedRun& r : runs)
                if (r.first == first)
                    want = &r;
            ASSERT_NE(want, nullptr);
            EXPECT_EQ(e->endSector, want->end);
            EXPECT_EQ(e->sequence, want->lap);
            EXPECT_EQ(e->areaCode, kind == mw::CardRunKind::Normal  ? AREA_NORMAL
                                   : kind == mw::CardRunKind::Event ? AREA_EVENT
                                                                    : AREA_LOG);
            EXPECT_EQ(e->path, out.layout.volumePaths[place.volume]);
            EXPECT_EQ(e->fileDelta, place.delta);
            // Only runs in the first volume carry the card's sector offset as their base. Runs in
            // further volumes have a base of 0.
            EXPECT_EQ(e->baseValue, place.volume == 0 ? uint32_t(out.layout.cardSectorOffset) : 0u);
            EXPECT_EQ(e->keyIndex, kKey);
            EXPECT_EQ(e->channel, 1);
            EXPECT_EQ(e->deviceType, uint32_t(card.manifest.deviceCode));
            EXPECT_EQ(e->orderKey, NO_SECTOR);
            EXPECT_EQ(e->groupName, "SD0123456789ABCDEF");
            if (e->areaCode == AREA_LOG) {
                EXPECT_EQ(e->groupName2, "QV00000001");
            }

            // The run reads back as the card's sectors.
            b.reader.m_nEntry = static_cast<int32_t>(e - table.data());
            ASSERT_TRUE(b.reader.OpenEntryFile(b.reader.m_hFile, b.reader.m_nEntry, b.reader.m_strOpenPath));
            for (uint32_t s : {e->firstSector, e->endSector - 1}) {
                uint8_t got[512];
                uint8_t want512[512];
                ASSERT_TRUE(b.reader.ReadSector(got, s, e->sequence, e->channel, e->areaNumber)) << s;
                ASSERT_TRUE(card.Read(s, want512));
                EXPECT_EQ(std::memcmp(got, want512, 512), 0) << s;
            }
        }
        EXPECT_EQ(table.size(), areaRuns);
        // With two volumes, the second volume file also matches as a container name. It must be
        // reported once as a volume of a container, not opened on its own.
        if (volumes == 2) {
            ASSERT_EQ(b.store.m_skippedFiles.size(), 1u);
            EXPECT_EQ(b.store.m_skippedFiles[0].reason, CRecordStore::SkipReason::VolumeOfContainer);
        }
    }
}

// A damaged container "a.bak" beside a good one "b.bak": the damaged one is skipped with its
// reason, the good one still gives its runs.
struct DamageCase {
    const char* name;
    uint32_t volumes;
    std::function<void(const std::string& damaged)> damage;
    CRecordStore::SkipReason reason;
    uint32_t detail;
};

// Each case damages a.bak only after the export, and names the skip reason and detail it must
// give. For the entry-count cases the detail is the bad count itself.
const DamageCase kDamage[] = {
    {"marker", 1,
     [](const std::string& p) {
         ContainerBytes c(p);
         // Bit 0x20 changes the case of a marker letter, and such a container must count as having
         // no marker.
         c.bytes[3] ^= 0x20;
         c.Save();
     },
     CRecordStore::SkipReason::NoMarker, 0},
    {"no entries", 1, [](const std::string& p) {
         ContainerBytes c(p);
         c.PutHeaderU64(24, 0);
         c.Save();
     },
     CRecordStore::SkipReason::BadEntryCount, 0},
    {"one entry", 1, [](const std::string& p) {
         ContainerBytes c(p);
         c.PutHeaderU64(24, 1);
         c.Save();
     },
     CRecordStore::SkipReason::BadEntryCount, 1},
    {"more entries than 16 bits number", 1, [](const std::string& p) {
         ContainerBytes c(p);
         c.PutHeaderU64(24, 0x10000);
         c.Save();
     },
     CRecordStore::SkipReason::BadEntryCount, 0x10000},
    {"index longer than the file", 1, [](const std::string& p) {
         ContainerBytes c(p);
         // A count of size / 32 needs 32 bytes per entry after the 48-byte header, so the index
         // runs past the end of the file.
         c.PutHeaderU64(24, c.bytes.size() / 32);
         c.Save();
     },
     CRecordStore::SkipReason::TruncatedIndex, 0},
    {"file ends inside the index", 1, [](const std::string& p) {
         ContainerBytes c(p);
         // The file stops 7 bytes into the fourth index entry.
         c.bytes.resize(48 + 32 * 3 + 7);
         c.Save();
     },
     CRecordStore::SkipReason::TruncatedIndex, 0},
    {"file ends before the card structures", 1, [](const std::string& p) {
         ContainerBytes c(p);
         // Entry 1's place, with the volume byte masked off, is where its sectors start in the
         // file. Cutting the file there removes the card structures, which then fail their
         // checksum.
         c.bytes.resize(static_cast<size_t>(c.IndexU64(1, 2) & 0x00FFFFFFFFFFFFFFull));
         c.Save();
     },
     CRecordStore::SkipReason::ChecksumMismatch, 0},
    {"area table changed", 1, [](const std::string& p) {
         ContainerBytes c(p);
         // The first area table lies one sector after the start of entry 1's data.
         const size_t table = static_cast<size_t>(c.IndexU64(1, 2) & 0x00FFFFFFFFFFFFFFull) + 512;
         c.bytes[table + 100] ^= 0x01;
         c.Save();
     },
     CRecordStore::SkipReason::ChecksumMismatch, 0},
    {"further volume missing", 2, [](const std::string& p) {
         // Removing volume 1 of a two-volume container gives MissingVolume with detail 1, the
         // number of the missing volume.
         std::filesystem::remove(mw::ContainerVolumePath(p, 1));
     },
     CRecordStore::SkipReason::MissingVolume, 1},
    {"shorter than a sector", 1, [](const std::string& p) {
         ContainerBytes c(p);
         // 100 bytes still hold the 48-byte header but not its index. The 30-byte case is shorter
         // than the header and cannot be read at all.
         c.bytes.resize(100);
         c.Save();
     },
     CRecordStore::SkipReason::TruncatedIndex, 0},
    {"shorter than its header", 1, [](const std::string& p) {
         ContainerBytes c(p);
         c.bytes.resize(30);
         c.Save();
     },
     CRecordStore::SkipReason::Unreadable, 0},
};

TEST(BackupOpen, DamagedContainersAreSkippedAndTheNextIsRead)
{
    mw::TempDir good("bak-good");
    ASSERT_TRUE(Export(good.Path("b.bak").string(), 1));
    for (const DamageCase& c : kDamage) {
        SCOPED_TRACE(c.name);
        mw::TempDir dir("bak");
        const std::string damaged = dir.Path("a.bak").string();
        ASSERT_TRUE(Export(damaged, c.volumes));
        // The good container is exported once and copied into each case's folder. a.bak sorts
        // before b.bak, so the damaged file is always met first.
        std::filesystem::copy_file(good.Path("b.bak"), dir.Path("b.bak"));
        c.damage(damaged);

        OpenedBackup b(dir.Root().string());
        // The opening still succeeds, and every entry comes from b.bak.
        EXPECT_EQ(b.result, 1);
        ASSERT_FALSE(b.reader.BackupEntries().empty());
        for (const ST_VSD_INF& e : b.reader.BackupEntries())
            EXPECT_EQ(e.path, dir.Path("b.bak").string());
        bool reported = false;
        for (const CRecordStore::SkippedFile& s : b.store.m_skippedFiles)
            if (s.path == damaged && s.reason == c.reason && s.detail == c.detail)
                reported = true;
        EXPECT_TRUE(reported);
        // The description of a skipped file must name the file.
        EXPECT_NE(CRecordStore::DescribeSkippedFile({damaged, c.reason, c.detail}).find("a.bak"), std::string::npos);
    }
}

TEST(BackupOpen, ContainerWithoutItsEndOpensWithThePrimaryStructures)
{
    // The last sector of the card (the header copy) is the container's last sector, in the volume
    // that holds the last index entry; a container cut there still gives every run.
    auto runsOf = [](const CSourceReader& reader) {
        // Each run becomes a string of its sectors, lap and area, so the runs of a cut container
        // can be compared with a sound one as a whole.
        std::vector<std::string> out;
        for (const ST_VSD_INF& e : reader.BackupEntries())
            out.push_back(std::to_string(e.firstSector) + "-" + std::to_string(e.endSector) + " lap " +
                          std::to_string(e.sequence) + " area " + std::to_string(e.areaCode));
        return out;
    };
    for (const uint32_t volumes : {1u, 2u}) {
        mw::TempDir soundDir("bak-sound");
        ASSERT_TRUE(Export(soundDir.Path("a.bak").string(), volumes));
        OpenedBackup sound(soundDir.Root().string());
        ASSERT_EQ(sound.result, 1);
        EXPECT_FALSE(sound.store.m_cardCopyMissing);
        ASSERT_FALSE(sound.reader.BackupEntries().empty());

        // The container is cut by a whole sector and by a single byte.
        for (const size_t cut : {size_t(512), size_t(1)}) {
            SCOPED_TRACE(std::to_string(volumes) + " volume(s), cut by " + std::to_string(cut));
            mw::TempDir dir("bak-cut");
            const std::string path = dir.Path("a.bak").string();
            ASSERT_TRUE(Export(path, volumes));
            ContainerBytes c(path);
            // The entry count is read from header offset 24. The last entry's volume comes from
            // the top byte of its place, which tells which file holds the container's last sector.
            uint64_t n = 0;
            for (int k = 0; k < 8; ++k)
                n |= uint64_t(c.bytes[24 + k] ^ mw::ContainerKeyByte(mw::kContainerHeaderKeyIndex)) << (8 * k);
            const unsigned volume = static_cast<unsigned>(c.IndexU64(static_cast<uint32_t>(n - 1), 2) >> 56);
            const std::string cutFile = volume == 0 ? path : mw::ContainerVolumePath(path, volume);
            ContainerBytes last(cutFile);
            last.bytes.resize(last.bytes.size() - cut);
            last.Save();

            OpenedBackup b(dir.Root().string());
            EXPECT_EQ(b.result, 1);
            // The only skip allowed is the container's own further volume.
            for (const CRecordStore::SkippedFile& skipped : b.store.m_skippedFiles) // a further volume only
                EXPECT_EQ(skipped.reason, CRecordStore::SkipReason::VolumeOfContainer) << skipped.path;
            // The missing header copy is flagged, and the runs are still those of the sound
            // container.
            EXPECT_TRUE(b.store.m_cardCopyMissing);
            EXPECT_EQ(runsOf(b.reader), runsOf(sound.reader));
        }
    }

    // Header or tables that fail their checksum are still refused.
    mw::TempDir dir("bak-cut-bad");
    const std::string path = dir.Path("a.bak").string();
    ASSERT_TRUE(Export(path, 1));
    ContainerBytes c(path);
    // A changed area table together with the missing copy must not be accepted. No entries are
    // given, the missing copy is not flagged, and the single skip reason is a checksum mismatch.
    const size_t table = static_cast<size_t>(c.IndexU64(1, 2) & 0x00FFFFFFFFFFFFFFull) + 512;
    c.bytes[table + 100] ^= 0x01;
    c.bytes.resize(c.bytes.size() - 512);
    c.Save();
    OpenedBackup b(dir.Root().string());
    EXPECT_TRUE(b.reader.BackupEntries().empty());
    EXPECT_FALSE(b.store.m_cardCopyMissing);
    ASSERT_EQ(b.store.m_skippedFiles.size(), 1u);
    EXPECT_EQ(b.store.m_skippedFiles[0].reason, CRecordStore::SkipReason::ChecksumMismatch);
}

TEST(BackupOpen, FoldersPipesAndDevicesInPlaceOfContainersAreSkippedWithTheirReason)
{
    mw::TempDir dir("bak-nonfiles");
    std::error_code ec;
    // A folder, a FIFO and a symlink to /dev/null carry container-like names. The upper-case b.BAK
    // still matches.
    ASSERT_TRUE(std::filesystem::create_directories(dir.Path("a.bak"), ec)) << ec.message();
    ASSERT_EQ(::mkfifo(dir.Path("b.BAK").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir.Path("c.bak"), ec);
    ASSERT_FALSE(ec) << ec.message();
    // Every skip must be NotAFile, and the names are collected in the order the store reported
    // them.
    auto reported = [](const CRecordStore& store) {
        std::vector<std::string> names;
        for (const CRecordStore::SkippedFile& s : store.m_skippedFiles) {
            EXPECT_EQ(s.reason, CRecordStore::SkipReason::NotAFile) << s.path;
            names.push_back(std::filesystem::path(s.path).filename().string());
        }
        return names;
    };
    const std::vector<std::string> want = {"a.bak", "b.BAK", "c.bak"};
    {
        // Nothing else there: no container, and the store says why.
        OpenedBackup b(dir.Root().string());
        // With only these three entries the opening gives 0.
        EXPECT_EQ(b.result, 0);
        EXPECT_EQ(reported(b.store), want);
    }
    // Beside a sound container, which is read as usual.
    ASSERT_TRUE(Export(dir.Path("d.bak").string(), 1));
    // Beside d.bak, the opening gives 1, and the three are still reported in the same order.
    OpenedBackup b(dir.Root().string());
    EXPECT_EQ(b.result, 1);
    EXPECT_FALSE(b.reader.BackupEntries().empty());
    EXPECT_EQ(reported(b.store), want);
}

TEST(BackupOpen, RunsWhosePlaceLiesOutsideTheirVolumeGiveNothing)
{
    mw::TempDir dir("bak");
    const std::string path = dir.Path("card.bak").string();
    mw::CardContainerExport out;
    ASSERT_TRUE(Export(path, 1, &out));
    // The loop finds the first normal run's entry index.
    size_t normal = 0;
    while (out.kinds[normal] != mw::CardRunKind::Normal)
        ++normal;
    ContainerBytes c(path);
    // Beyond the end of the file; and before its start (a negative file offset).
    c.PutIndexU64(static_cast<uint32_t>(normal), 2, c.bytes.size() + 4096);
    c.PutIndexU64(static_cast<uint32_t>(normal + 1), 2, 0);
    c.PutIndexU64(static_cast<uint32_t>(normal + 1), 0, uint64_t{1} << 40);
    c.PutIndexU64(static_cast<uint32_t>(normal + 1), 1, (uint64_t{1} << 40) + 511);
    c.Save();
    OpenedBackup b(dir.Root().string());
    EXPECT_EQ(b.result, 1);
    // Neither normal run may appear, while the container's other runs still do.
    for (const ST_VSD_INF& e : b.reader.BackupEntries())
        EXPECT_NE(e.areaCode, AREA_NORMAL);
    EXPECT_FALSE(b.reader.BackupEntries().empty());
}

TEST(BackupOpen, FolderWithoutContainersGivesNothing)
{
    mw::TempDir dir("bak");
    // A name ending in .bakx is not taken for a container.
    ASSERT_TRUE(dir.WriteText("card.bakx", "not a container"));
    ProgressReceiver progress;
    OpenedBackup b(dir.Root().string(), &progress);
    EXPECT_EQ(b.result, 0);
    progress.Drain();
    EXPECT_TRUE(progress.positions.empty());
    EXPECT_TRUE(b.reader.BackupEntries().empty());

    {
        // The loading gives nothing for a backup source without containers.
        CSourceReader reader;
        CRecordStore store;
        store.m_strRoot = dir.Root().string();
        store.m_kind = SOURCE_BACKUP;
        store.m_nSourceFiles = 1;
        store.m_pReader = &reader;
        // The full load of this backup source also gives 0.
        EXPECT_EQ(store.Load(nullptr), 0);
    }
}

// Names on the medium match without regard to case, the container's and its volumes' alike.
TEST(BackupOpen, NamesMatchWithoutCase)
{
    mw::TempDir dir("bak");
    // A two-volume export of x.bak names its second volume x_1.bak; both are renamed to upper
    // case.
    ASSERT_TRUE(Export(dir.Path("x.bak").string(), 2));
    std::filesystem::rename(dir.Path("x.bak"), dir.Path("CARD.BAK"));
    std::filesystem::rename(dir.Path("x_1.bak"), dir.Path("CARD_1.BAK"));
    OpenedBackup b(dir.Root().string());
    EXPECT_EQ(b.result, 1);
    bool inVolume1 = false;
    for (const ST_VSD_INF& e : b.reader.BackupEntries())
        inVolume1 = inVolume1 || e.path == dir.Path("CARD_1.BAK").string();
    // An entry read from CARD_1.BAK shows that the volume was found under its changed case.
    EXPECT_TRUE(inVolume1);
    EXPECT_FALSE(b.reader.BackupEntries().empty());
}

TEST(BackupOpen, CancelAndRemovalEndTheOpening)
{
    mw::TempDir dir("bak");
    ASSERT_TRUE(Export(dir.Path("card.bak").string(), 1));
    for (unsigned message : {unsigned(UM_WORKER_ABORT), unsigned(UM_SOURCE_REMOVED)}) {
        WorkerQueue worker;
        // The message is posted before the opening starts. A cancel gives 2 and a source removal
        // gives 4, and neither gives entries or progress.
        worker.queue.Post(message);
        ProgressReceiver progress;
        OpenedBackup b(dir.Root().string(), &progress);
        EXPECT_EQ(b.result, message == UM_WORKER_ABORT ? 2 : 4);
        EXPECT_TRUE(b.reader.BackupEntries().empty());
        progress.Drain();
        EXPECT_TRUE(progress.positions.empty());
    }
}

// Two containers of different cards: both give runs; the store keeps the header of the first one
// (in name order) that passed its checksum.
TEST(BackupOpen, TwoCardsInOneFolder)
{
    mw::CardDescription other = SmallCard();
    // A different model and card id give the second card a different device code, which the assert
    // below checks.
    other.header.modelIndex = 19;
    other.header.settings.sdCardId = "SDOTHERCARD0000000000000";
    TestCard second;
    ASSERT_TRUE(second.Write(other)) << second.error;
    ASSERT_NE(second.manifest.deviceCode, Card().manifest.deviceCode);
    mw::TempDir dir("bak");
    ASSERT_TRUE(Export(dir.Path("b.bak").string(), 1));
    ASSERT_TRUE(Export(dir.Path("a.bak").string(), 1, nullptr, second));
    OpenedBackup b(dir.Root().string());
    EXPECT_EQ(b.result, 1);
    // a.bak holds the second card and sorts first, so its header is the one kept.
    EXPECT_EQ(b.store.m_cardHeader.m_nDeviceCode, second.manifest.deviceCode);
    std::set<std::string> cards;
    for (const ST_VSD_INF& e : b.reader.BackupEntries())
        cards.insert(e.groupName);
    EXPECT_EQ(cards, (std::set<std::string>{"SD0123456789ABCDEF", "SDOTHERCARD0000000000000"}));
}

// Heads: a run that begins with a later start mark of a two-camera segment (continuation 1) is
// taken from the frame header behind it; a run beginning inside a block gives nothing.
TEST(BackupOpen, RunHeads)
{
    const TestCard& card = Card();
    const mw::CardSegment* twoCameras = nullptr;
    for (const mw::CardSegment& s : card.manifest.normal.segments)
        if (s.groupCount == 1 && s.startMarksIntact && s.endTag != 0 && !twoCameras)
            twoCameras = &s;
    ASSERT_NE(twoCameras, nullptr);
    const uint64_t s = twoCameras->startMarkSector;
    const uint64_t e = twoCameras->endMarkSector;
    mw::TempDir dir("bak");
    const mw::CardGroupPlacement& g = card.manifest.groups[0];
    const uint64_t n = g.tables.size();
    // The container holds sector 0, the header with its n tables, the segment from s + 1, a copy
    // from s + 3, the n tables before the copy, and the copy. The run from s + 3 begins inside a
    // block and gives nothing.
    std::vector<mw::ContainerRun> runs = {{0, 1}, {g.header, 1 + n}, {s + 1, e - s}, {s + 3, e - s - 2},
                                          {g.copy - n, n}, {g.copy, 1}};
    mw::ContainerOptions o;
    o.keyIndex = kKey;
    std::string error;
    ASSERT_TRUE(mw::WriteBackupContainer(dir.Path("card.bak").string(), mw::ImageSectorSource(card.path), runs, o,
                                         nullptr, &error))
        << error;
    OpenedBackup b(dir.Root().string());
    ASSERT_EQ(b.reader.BackupEntries().size(), 1u);
    const ST_VSD_INF& run = b.reader.BackupEntries()[0];
    // The run from s + 1 is taken from s + 2 and ends after the end mark, at e + 1.
    EXPECT_EQ(run.firstSector, s + 2); // the first frame header
    EXPECT_EQ(run.endSector, e + 1);
    EXPECT_EQ(run.areaCode, AREA_NORMAL);
}

// A run holding only the start of a segment (a start mark, a frame header, part of its picture)
// has no tail of its own; the complete segment saved right before it in the container does not
// lend it one.
TEST(BackupOpen, RunWithoutATailOfItsOwnGivesNothing)
{
    const TestCard& card = Card();
    const mw::CardSegment& a = card.manifest.normal.segments[0];
    const mw::CardSegment& b = card.manifest.normal.segments[1];
    // Both segments must be complete, start with intact marks and share a lap for this test to
    // hold.
    ASSERT_TRUE(a.startMarksIntact && a.endTag != 0 && b.startMarksIntact && a.lap == b.lap);
    const mw::CardGroupPlacement& g = card.manifest.groups[0];
    const uint64_t n = g.tables.size();
    // For b, the run covers the groupCount + 3 sectors named in the comment, so it stops inside
    // b's picture.
    const uint64_t partial = uint64_t{b.groupCount} + 3; // marks, the first frame header, a picture sector
    std::vector<mw::ContainerRun> runs = {{0, 1},
                                          {g.header, 1 + n},
                                          {a.firstSector, a.lastSector - a.firstSector + 1},
                                          {b.firstSector, partial},
                                          {g.copy - n, n},
                                          {g.copy, 1}};
    mw::TempDir dir("bak");
    mw::ContainerOptions o;
    o.keyIndex = kKey;
    std::string error;
    ASSERT_TRUE(mw::WriteBackupContainer(dir.Path("card.bak").string(), mw::ImageSectorSource(card.path), runs, o,
                                         nullptr, &error))
        << error;
    OpenedBackup backup(dir.Root().string());
    ASSERT_EQ(backup.reader.BackupEntries().size(), 1u);
    EXPECT_EQ(backup.reader.BackupEntries()[0].firstSector, a.firstSector);
    // The only entry is a's run, ending after a's end mark.
    EXPECT_EQ(backup.reader.BackupEntries()[0].endSector, a.endMarkSector + 1);
}

// A run of the log area whose last sector is a link record with no record of its lap in the 31
// sectors before gives nothing; with its records it gives a run up to the link record.
TEST(BackupOpen, LogRunTails)
{
    const TestCard& card = Card();
    const mw::LogManifest& log = card.manifest.log;
    const mw::CardLogSession& session = log.sessions[0];
    ASSERT_NE(session.linkSector, 0u);
    const uint64_t first = log.records[session.firstRecord].sector;
    uint8_t linkSector[512];
    ASSERT_TRUE(card.Read(session.linkSector, linkSector));
    const mw::SectorSource image = mw::ImageSectorSource(card.path);
    // A stream in which the 40 sectors before the link record are zeros.
    const uint64_t lonely = session.linkSector;
    // Sectors lonely - 40 to lonely - 1 read as zeros. That is more than the 31 sectors before the
    // link record, so no record of its lap is left there.
    const mw::SectorSource gapped = [&](uint64_t sector, uint8_t* out) {
        if (sector + 40 >= lonely && sector < lonely) {
            std::memset(out, 0, 512);
            return true;
        }
        return image(sector, out);
    };
    const mw::CardGroupPlacement& g = card.manifest.groups[0];
    const uint64_t n = g.tables.size();
    for (bool gap : {false, true}) {
        SCOPED_TRACE(gap);
        mw::TempDir dir("bak");
        // The log run covers the first record of the session through the link record itself.
        std::vector<mw::ContainerRun> runs = {{0, 1}, {g.header, 1 + n}, {first, lonely - first + 1}, {g.copy - n, n},
                                              {g.copy, 1}};
        mw::ContainerOptions o;
        o.keyIndex = kKey;
        std::string error;
        ASSERT_TRUE(mw::WriteBackupContainer(dir.Path("card.bak").string(), gap ? gapped : image, runs, o, nullptr,
                                             &error))
            << error;
        OpenedBackup b(dir.Root().string());
        if (gap) {
            EXPECT_TRUE(b.reader.BackupEntries().empty());
        } else {
            ASSERT_EQ(b.reader.BackupEntries().size(), 1u);
            EXPECT_EQ(b.reader.BackupEntries()[0].firstSector, first);
            // With its records the run ends one past the link record.
            EXPECT_EQ(b.reader.BackupEntries()[0].endSector, lonely + 1);
            EXPECT_EQ(b.reader.BackupEntries()[0].areaCode, AREA_LOG);
        }
    }
}

TEST(BackupHeaderRec, ParsesTheHeaderAndIndex)
{
    uint8_t sector[512] = {};
    std::memcpy(sector, "QMXBACKUP___", 12);
    sector[22] = 7;
    sector[24] = 3;
    // Sector[28] sets bit 32 of the count, which is ignored, so the count reads as 3.
    sector[28] = 1; // bits above 32 of the count are not used
    CBackupHeaderRec h;
    // Before parsing, the key index is 122; afterwards it is taken from byte 22.
    EXPECT_EQ(h.m_keyIndex.Get(), 122);
    h.Parse(sector, sizeof sector);
    EXPECT_TRUE(h.HasMarker());
    EXPECT_EQ(h.m_nEntryCount, 3u);
    EXPECT_EQ(h.m_keyIndex.Get(), 7);
    ASSERT_TRUE(h.AllocIndex("x.bak"));
    uint8_t index[96] = {};
    auto put = [&index](size_t at, uint64_t v) {
        for (int k = 0; k < 8; ++k)
            index[at + k] = uint8_t(v >> (8 * k));
    };
    // The entries are little-endian: field 0 at 0 is the stream position, and field 2 at 16 is the
    // place.
    put(0, 5000 * 512);
    put(16, 1000);                           // below its stream position: a negative offset
    put(32 + 16, (uint64_t{3} << 56) | 4096); // volume 3
    put(64 + 16, (uint64_t{1} << 56) | 512);
    h.ParseIndex(index, sizeof index);
    // The file offset is the place minus the stream position: 1000 - 2,560,000 = -2,559,000.
    EXPECT_EQ(h.FileOffset(0), 1000 - 5000 * 512);
    EXPECT_EQ(h.Volume(1), 3);
    EXPECT_EQ(h.PlaceInVolume(1), 4096u);
    // The volume count is the last entry's volume 1 plus one, not the largest volume, which is 3.
    EXPECT_EQ(h.m_nVolumeCount, 2); // the last entry's volume + 1

    // A text that stops before twelve characters is no marker.
    std::memset(sector, 0, sizeof sector);
    // Only 9 of the twelve marker bytes are present, followed by zeros, so there is no marker and
    // the count stays 0.
    std::memcpy(sector, "QMXBACKUP", 9);
    CBackupHeaderRec short_;
    short_.Parse(sector, sizeof sector);
    EXPECT_FALSE(short_.HasMarker());
    EXPECT_EQ(short_.m_nEntryCount, 0u);
}

} // namespace
