#include "records/partition_rec.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace recbytes;

namespace {

// A partition table: boot code, entries with the given start sectors and counts, signature.
std::vector<uint8_t> Mbr(const uint32_t (&counts)[4], uint8_t sig0 = 0x55, uint8_t sig1 = 0xAA)
{
    std::vector<uint8_t> s = Pattern(512, 2); // boot code of arbitrary bytes
    s[54] = s[82] = 'X';                      // no "FAT" by chance
    for (size_t k = 0; k < 4; ++k) {
        const size_t e = 446 + 16 * k;
        std::fill(s.begin() + e, s.begin() + e + 16, 0);
        s[e] = k == 1 ? 0x80 : 0;
        s[e + 4] = 0x0C;
        PutLE(s.data(), e + 8, 4, 1000 * (k + 1) + 8192);
        PutLE(s.data(), e + 12, 4, counts[k]);
    }
    s[510] = sig0;
    s[511] = sig1;
    return s;
}

std::vector<uint8_t> FatBoot(uint16_t fatSize16, bool signature = true)
{
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    PutText(s.data(), 3, "MSDOS5.0");
    PutLE(s.data(), 11, 2, 512);
    PutLE(s.data(), 22, 2, fatSize16);
    if (fatSize16)
        PutText(s.data(), 54, "FAT16   ");
    else
        PutText(s.data(), 82, "FAT32   ");
    if (signature) {
        s[510] = 0x55;
        s[511] = 0xAA;
    }
    return s;
}

} // namespace

TEST(MbrRec, PartitionCountAndEntries)
{
    struct Case {
        uint32_t counts[4];
        int partitions;
    } cases[] = {
        {{2048, 0, 4096, 0}, 1},
        {{2048, 4096, 1, 7}, 4},
        {{0, 4096, 1, 7}, 0},
        {{5, 6, 0, 7}, 2},
        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = Mbr(c.counts);
        CMbrRec m;
        EXPECT_TRUE(m.Parse(s.data()));
        EXPECT_EQ(m.m_nState, 1);
        EXPECT_EQ(m.m_nPartitions, c.partitions);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(m.GetStartSector(k), 1000u * (k + 1) + 8192);
            EXPECT_EQ(m.GetSectorCount(k), c.counts[k]);
        }
        EXPECT_EQ(m.m_bootIndicator[1].Get(), 0x80);
        EXPECT_EQ(m.m_partitionType[3].Get(), 0x0C);
        EXPECT_EQ(Bytes(m.m_bootCode), std::string(reinterpret_cast<const char*>(s.data()), 446));
    }
    CMbrRec m;
    EXPECT_EQ(m.GetStartSector(-1), 0u);
    EXPECT_EQ(m.GetSectorCount(4), 0u);
}

TEST(MbrRec, RefusedSectors)
{
    const uint32_t two[4] = {2048, 4096, 0, 0};
    struct Case {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        bool accepted;
        bool entriesCopied;
    } cases[] = {
        {"partition table", [](std::vector<uint8_t>&) {}, true, true},
        {"FAT16 text at 54", [](std::vector<uint8_t>& s) { PutText(s.data(), 54, "FAT16   "); }, false, false},
        {"FAT32 text at 82", [](std::vector<uint8_t>& s) { PutText(s.data(), 82, "FAT32   "); }, false, false},
        {"FA and a zero at 54", [](std::vector<uint8_t>& s) { s[54] = 'F'; s[55] = 'A'; s[56] = 0; }, true, true},
        {"lower-case fat at 82", [](std::vector<uint8_t>& s) { PutText(s.data(), 82, "fat"); }, true, true},
        {"signature 55 AB", [](std::vector<uint8_t>& s) { s[511] = 0xAB; }, false, true},
        {"signature AA 55", [](std::vector<uint8_t>& s) { s[510] = 0xAA; s[511] = 0x55; }, false, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = Mbr(two);
        c.change(s);
        CMbrRec m;
        m.m_nPartitions = 3; // a stale count from an earlier sector
        EXPECT_EQ(m.Parse(s.data()), c.accepted) << c.name;
        EXPECT_EQ(m.m_nState, c.accepted ? 1 : 0) << c.name;
        EXPECT_EQ(m.m_nPartitions, c.accepted ? 2 : 0) << c.name;
        EXPECT_EQ(m.GetSectorCount(1), c.entriesCopied ? 4096u : 0u) << c.name;
    }
}

TEST(MbrRec, ShortBufferReadsAsZero)
{
    const uint32_t two[4] = {2048, 4096, 0, 0};
    std::vector<uint8_t> s = Mbr(two);
    std::vector<uint8_t> shortBuf(s.begin(), s.begin() + 470); // ends inside entry 1
    CMbrRec m;
    EXPECT_FALSE(m.Parse(shortBuf.data(), shortBuf.size())); // no signature
    EXPECT_EQ(m.GetStartSector(0), 1000u + 8192u);
    EXPECT_EQ(m.GetSectorCount(1), 0u);
}

TEST(FatBootRec, GroupWidthsCoverTheSector)
{
    EXPECT_EQ(std::accumulate(std::begin(CFatBootRec::kFat16Widths), std::end(CFatBootRec::kFat16Widths), 0), 512);
    EXPECT_EQ(std::accumulate(std::begin(CFatBootRec::kFat32Widths), std::end(CFatBootRec::kFat32Widths), 0), 512);
    // The file-system type fields, which the partition-table check looks at, end at 62 and 90.
    EXPECT_EQ(std::accumulate(CFatBootRec::kFat16Widths, CFatBootRec::kFat16Widths + 19, 0), 54);
    EXPECT_EQ(std::accumulate(CFatBootRec::kFat32Widths, CFatBootRec::kFat32Widths + 26, 0), 82);
}

TEST(FatBootRec, DetectFatType)
{
    std::vector<uint8_t> header(512, 0);
    header[0] = 17;
    PutText(header.data(), 1, "QZ_FORMAT_1.01__");
    header[510] = 0x12; // a card-format header has no boot signature
    std::vector<uint8_t> otherPrefix = header;
    otherPrefix[1] = 'Q';
    otherPrefix[2] = 'X';
    std::vector<uint8_t> shortId = header;
    shortId[9] = '-'; // "_FORMA-"

    struct Case {
        const char* name;
        std::vector<uint8_t> sector;
        bool accepted;
        uint8_t variant;
    } cases[] = {
        {"FAT16 boot sector", FatBoot(0xF0), true, 1},
        {"FAT32 boot sector", FatBoot(0), true, 2},
        {"card-format header", header, true, 2},
        {"_FORMAT without QZ", otherPrefix, false, 0xFF},
        {"QZ with another id", shortId, false, 0xFF},
        {"FAT16 without signature", FatBoot(0xF0, false), false, 0xFF},
        {"zero sector", std::vector<uint8_t>(512, 0), false, 0xFF},
    };
    for (const Case& c : cases) {
        CFatBootRec r;
        EXPECT_EQ(r.DetectFatType(c.sector.data()), c.accepted) << c.name;
        EXPECT_EQ(r.m_nVariant, c.variant) << c.name;
        EXPECT_EQ(r.m_bSized, c.accepted ? 1 : 0) << c.name;
        if (c.accepted) {
            // The detected group is sized and zeroed; the sector's bytes are not kept.
            const CUnitTypeVL* group = c.variant == 1 ? r.m_fat16 : r.m_fat32;
            const uint16_t* widths = c.variant == 1 ? CFatBootRec::kFat16Widths : CFatBootRec::kFat32Widths;
            const int n = c.variant == 1 ? CFatBootRec::kFat16Fields : CFatBootRec::kFat32Fields;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(group[i].Size(), widths[i]) << c.name << " field " << i;
                EXPECT_TRUE(group[i].IsZero()) << c.name << " field " << i;
            }
        }
    }
}

TEST(FatBootRec, ParseFat16LayoutCopiesTheSector)
{
    std::vector<uint8_t> s = FatBoot(0x1234);
    CFatBootRec r;
    EXPECT_TRUE(r.ParseFat16Layout(s.data()));
    EXPECT_EQ(r.m_fat16[CFatBootRec::kFat16FatSize].GetUInt(), 0x1234u);
    EXPECT_EQ(Bytes(r.m_fat16[1]), "MSDOS5.0");
    EXPECT_EQ(Bytes(r.m_fat16[19]), "FAT16   ");
    EXPECT_EQ(r.m_fat16[21].GetUInt(), 0xAA55u);

    // A short buffer: a signature beyond its end is not seen.
    EXPECT_FALSE(r.ParseFat16Layout(s.data(), 300));
    EXPECT_TRUE(r.m_fat16[21].IsZero());
}
