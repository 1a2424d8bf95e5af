// Exporting a written card as a backup container (one or more volumes) and as a data folder: the
// files are read back byte by byte, descrambled with the writer's own key rule, and compared with
// the card image sector by sector (never with the viewer's readers).

#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/container_writer.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace mw {
namespace {

uint64_t GetU64(const uint8_t* p, size_t at)
{
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k)
        v |= uint64_t(p[at + k]) << (8 * k);
    return v;
}

struct WrittenCard {
    TempDir dir{"export"};
    std::string image;
    CardManifest manifest;
    std::vector<uint8_t> bytes;

    WrittenCard()
    {
        ExampleCardOptions o;
        o.encoded = false;
        CardDescription d = MakeExampleCardDescription(o);
        image = dir.Path("card.img").string();
        std::string error;
        EXPECT_TRUE(WriteCard(image, d, &manifest, &error)) << error;
        EXPECT_TRUE(ReadWholeFile(image, &bytes));
    }
    const uint8_t* Sector(uint64_t s) const { return bytes.data() + s * 512; }
};

TEST(CardExport, ContainerVolumesHoldTheCardsSectors)
{
    WrittenCard card;
    for (uint32_t volumes : {1u, 3u}) {
        SCOPED_TRACE(volumes);
        CardContainerOptions o;
        o.container.keyIndex = 0x44;
        o.volumes = volumes;
        o.runPerRecording = volumes > 1;
        CardContainerExport out;
        std::string error;
        const std::string path = card.dir.Path("c" + std::to_string(volumes) + ".bak").string();
        ASSERT_TRUE(ExportCardAsContainer(card.image, card.manifest, path, o, &out, &error)) << error;
        ASSERT_EQ(out.layout.volumePaths.size(), volumes);
        EXPECT_EQ(out.layout.volumePaths[0], path);
        if (volumes > 1) {
            EXPECT_EQ(out.layout.volumePaths[1], card.dir.Path("c3_1.bak").string());
        }

        std::vector<std::vector<uint8_t>> files(volumes);
        for (uint32_t v = 0; v < volumes; ++v) {
            ASSERT_TRUE(ReadWholeFile(out.layout.volumePaths[v], &files[v]));
            const uint8_t key = ContainerKeyByte(0x44);
            for (size_t i = v == 0 ? 48 : 0; i < files[v].size(); ++i)
                files[v][i] ^= key;
        }
        uint8_t header[48];
        for (size_t i = 0; i < 48; ++i)
            header[i] = files[0][i] ^ ContainerKeyByte(kContainerHeaderKeyIndex);
        EXPECT_EQ(std::memcmp(header, "QMXBACKUP___", 12), 0);
        EXPECT_EQ(header[22], 0x44);
        const uint64_t n = GetU64(header, 24);
        ASSERT_EQ(n, out.runs.size());
        // The card's first sector right behind the index.
        EXPECT_EQ(std::memcmp(files[0].data() + 48 + 32 * n, card.Sector(0), 512), 0);

        std::set<CardRunKind> kinds(out.kinds.begin(), out.kinds.end());
        EXPECT_EQ(kinds.size(), 7u);
        for (uint64_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const uint64_t a = GetU64(files[0].data(), 48 + 32 * i);
            const uint64_t b = GetU64(files[0].data(), 48 + 32 * i + 8);
            const uint64_t c = GetU64(files[0].data(), 48 + 32 * i + 16);
            EXPECT_EQ(a, out.runs[i].firstSector * 512);
            EXPECT_EQ(b, (out.runs[i].firstSector + out.runs[i].sectorCount) * 512 - 1);
            const unsigned volume = static_cast<unsigned>(c >> 56);
            EXPECT_EQ(volume, out.volumes[i]);
            ASSERT_LT(volume, volumes);
            const uint64_t at = c & 0x00FFFFFFFFFFFFFFull;
            ASSERT_LE(at + out.runs[i].sectorCount * 512, files[volume].size());
            for (uint64_t k = 0; k < out.runs[i].sectorCount; ++k)
                ASSERT_EQ(std::memcmp(files[volume].data() + at + k * 512, card.Sector(out.runs[i].firstSector + k), 512), 0)
                    << "sector " << out.runs[i].firstSector + k;
        }
        // The header with its tables is entry 1; the mirrors end right where the copy, the last
        // entry, begins, in the same volume.
        EXPECT_EQ(out.kinds[1], CardRunKind::Header);
        EXPECT_EQ(out.kinds[n - 1], CardRunKind::HeaderCopy);
        EXPECT_EQ(out.kinds[n - 2], CardRunKind::Mirrors);
        EXPECT_EQ(out.volumes[n - 2], out.volumes[n - 1]);
        EXPECT_EQ(GetU64(files[0].data(), 48 + 32 * (n - 2) + 16) + out.runs[n - 2].sectorCount * 512,
                  GetU64(files[0].data(), 48 + 32 * (n - 1) + 16));
    }
}

TEST(CardExport, DataFolderFilesHoldTheRecordingsSectors)
{
    WrittenCard card;
    CardFolderOptions o;
    o.upperCase = true;
    o.logFilesPerSession = 2;
    std::vector<ExportedBlockFile> files;
    std::string error;
    const std::string root = card.dir.Path("folder").string();
    ASSERT_TRUE(ExportCardAsDataFolder(card.image, card.manifest, root, o, &files, &error)) << error;

    size_t recordings = 0;
    std::set<uint32_t> logSectors;
    for (const ExportedBlockFile& f : files) {
        SCOPED_TRACE(f.path);
        const std::filesystem::path p(f.path);
        const std::string folder = p.parent_path().filename().string();
        EXPECT_EQ(folder, f.area == 1 ? "NORMAL" : f.area == 2 ? "EVENT" : "LOG");
        EXPECT_EQ(p.extension().string(), f.area == 4 ? ".QLOG" : ".QFD");
        const std::string stem = p.stem().string();
        ASSERT_EQ(stem.size(), 20u); // 14 digits and six further characters
        EXPECT_EQ(stem.find_first_not_of("0123456789"), 14u);

        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadWholeFile(f.path, &bytes));
        uint64_t at = 0;
        for (const CardStretch& s : f.stretches)
            for (uint64_t k = 0; k < s.sectorCount; ++k, at += 512) {
                ASSERT_LE(at + 512, bytes.size());
                ASSERT_EQ(std::memcmp(bytes.data() + at, card.Sector(s.firstSector + k), 512), 0);
                if (f.area == 4)
                    logSectors.insert(static_cast<uint32_t>(s.firstSector + k));
            }
        EXPECT_EQ(at, bytes.size());
        if (f.area != 4) {
            ++recordings;
            const AreaManifest& area = f.area == 1 ? card.manifest.normal : card.manifest.event;
            const CardSegment* first = area.SegmentsOf(f.item).front();
            EXPECT_EQ(f.stretches.front().firstSector, first->startMarkSector);
        }
    }
    EXPECT_EQ(recordings, card.manifest.normal.recordings.size() + card.manifest.event.recordings.size());
    // The chains of log files hold every record of the sessions and their link records.
    for (const CardLogRecord& r : card.manifest.log.records)
        EXPECT_EQ(logSectors.count(r.sector), 1u) << r.sector;
    for (const CardLogSession& s : card.manifest.log.sessions)
        if (s.linkSector != 0) {
            EXPECT_EQ(logSectors.count(s.linkSector), 1u);
        }
}

TEST(CardExport, ContainerNeedsOneVolumePerRun)
{
    TempDir dir("export");
    ContainerOptions o;
    o.runVolumes = {0};
    std::string error;
    EXPECT_FALSE(WriteBackupContainer(dir.Path("x.bak").string(), PatternSectorSource(), {{10, 2}, {20, 2}}, o, nullptr,
                                      &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace mw
