// Runs the body of the backup and data-folder fuzz target on a generated corpus, so that its paths
// run under the sanitizers in every test run. With DIDO_BACKUP_FUZZ_SEEDS set to a folder, the
// corpus is also written there as seed files for a libFuzzer run.

#define DIDO_FUZZ_NO_ENTRY
#include "tests/fuzz/backup_folder_fuzz.cpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace {

using Input = std::vector<uint8_t>;

void Put32(Input& in, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        in.push_back(uint8_t(v >> (8 * k)));
}

// Patch op 1: a 32-bit value at an offset; `file` picks a folder file or the second volume.
void SetU32(Input& in, uint32_t offset, uint32_t value, uint8_t file = 0)
{
    in.push_back(uint8_t(1 + 2 * file));
    Put32(in, offset);
    Put32(in, value);
}

// A descrambled container header of `entries` index entries, followed by the index.
Input RawContainer(uint8_t control, uint64_t count, const std::vector<std::array<uint64_t, 3>>& entries)
{
    Input in{control};
    const char marker[] = "QMXBACKUP___";
    in.insert(in.end(), marker, marker + 12);
    in.resize(1 + 48, 0);
    in[1 + 22] = 0x35;
    for (int k = 0; k < 8; ++k)
        in[1 + 24 + k] = uint8_t(count >> (8 * k));
    for (const auto& e : entries)
        for (uint64_t v : {e[0], e[1], e[2], uint64_t{0}})
            for (int k = 0; k < 8; ++k)
                in.push_back(uint8_t(v >> (8 * k)));
    in.resize(in.size() + 1024, 0);
    return in;
}

std::vector<Input> Corpus()
{
    const bakfuzz::Base& base = bakfuzz::TheBase();
    EXPECT_TRUE(base.ok);
    // Where the first runs and structures of the base container lie (index entry i at 48 + 32 i).
    const uint32_t entry1 = 48 + 32;
    std::vector<Input> corpus;
    for (uint8_t mode = 0; mode < 8; ++mode) {
        corpus.push_back({mode});
        corpus.push_back({uint8_t(mode | 0x80)});
    }
    corpus.push_back({0x44});
    corpus.push_back({0xC5});

    // Raw containers: counts and places at their limits.
    corpus.push_back(RawContainer(0, 0xFFFFFFFFull, {}));
    corpus.push_back(RawContainer(0, 0x100000002ull, {{0, 511, 0}, {0, 511, 0}}));
    corpus.push_back(RawContainer(0x80, 3, {{0, 511, 48 + 96}, {512, 1023, 0x00FFFFFFFFFFFFFFull}, {1024, 100, 0}}));
    corpus.push_back(RawContainer(1, 2, {{0, 1023, (uint64_t{1} << 56) | 0}, {512, 1023, (uint64_t{7} << 56) | 512}}));
    corpus.push_back(RawContainer(0, 2, {{~uint64_t{0} - 511, ~uint64_t{0}, 48 + 64}, {0, 511, 48 + 64}}));

    // The base container: its count, its places and volumes, the heads of its runs.
    Input count{4};
    SetU32(count, 24, 0xFFFF);
    corpus.push_back(count);
    Input places{0x84};
    SetU32(places, entry1 + 16, 0xFFFFFFF0u);
    SetU32(places, entry1 + 32 + 16, 0);
    SetU32(places, entry1 + 64 + 8, 0);
    SetU32(places, entry1 + 64 + 20, 0x01000000u); // volume 1 of a one-volume container
    corpus.push_back(places);
    Input heads{0x84};
    for (uint32_t k = 2; k < 5; ++k)
        SetU32(heads, 48 + 32 * k + 16, 48 + 32 * 7 + 512 * k); // runs that begin inside others
    corpus.push_back(heads);
    Input volumes{0x87};
    SetU32(volumes, 48 + 32 * 3 + 20, 0x05000000u); // a volume that is missing
    SetU32(volumes, 0x80000000u + 428, 0);          // a block length of 0 in volume 1
    SetU32(volumes, 0x80000000u + 512 + 448, 0xFFFFFFFFu);
    corpus.push_back(volumes);

    // Data-folder files: block lengths, laps and links.
    Input blocks{0x85};
    for (uint32_t k = 0; k < 8; ++k) {
        SetU32(blocks, 512 * (2 + k) + 428, k == 0 ? 0 : 0xFFFFFFF0u, uint8_t(k % 3));
        SetU32(blocks, 512 * (20 + k) + 472, 0xFFFFFFFFu - k, uint8_t(k % 3));
        SetU32(blocks, 512 * (30 + k) + 448, 512 * (30 + k), uint8_t(k % 3));
    }
    corpus.push_back(blocks);
    Input logs{0x86};
    for (uint32_t k = 0; k < 8; ++k) {
        SetU32(logs, 512 * k + 198, k * 3, 0);
        SetU32(logs, 512 * (40 + k) + 178, 0, 0);
        SetU32(logs, 512 * (60 + k) + 202, 7, 0);
    }
    corpus.push_back(logs);
    return corpus;
}

TEST(BackupFolderFuzzCorpus, RunsEveryInput)
{
    const std::vector<Input> corpus = Corpus();
    const char* seeds = std::getenv("DIDO_BACKUP_FUZZ_SEEDS");
    for (size_t i = 0; i < corpus.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bakfuzz::BackupFolderFuzzOne(corpus[i].data(), corpus[i].size()), 0);
        if (seeds != nullptr) {
            std::ofstream out(std::string(seeds) + "/seed-" + std::to_string(i), std::ios::binary);
            out.write(reinterpret_cast<const char*>(corpus[i].data()), std::streamsize(corpus[i].size()));
        }
    }
}

} // namespace
