// Runs the body of the card-opening fuzz target on a generated corpus, so that its paths run under
// the sanitizers in every test run. With DIDO_CARD_FUZZ_SEEDS set to a folder, the corpus is also
// written there as seed files for a libFuzzer run.

#define DIDO_FUZZ_NO_ENTRY
#include "tests/fuzz/card_open_fuzz.cpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Input = std::vector<uint8_t>;

void Put16(Input& in, uint32_t v)
{
    in.push_back(uint8_t(v));
    in.push_back(uint8_t(v >> 8));
}

void Put32(Input& in, uint32_t v)
{
    Put16(in, v & 0xFFFF);
    Put16(in, v >> 16);
}

// Patch ops of the fuzz input.
void SetU32(Input& in, uint32_t sector, uint16_t offset, uint32_t value)
{
    in.push_back(2);
    Put16(in, sector);
    Put16(in, offset);
    Put32(in, value);
}

void Fill(Input& in, uint32_t sector, uint8_t value)
{
    in.push_back(3);
    Put16(in, sector);
    in.push_back(value);
}

void Copy(Input& in, uint32_t from, uint32_t to)
{
    in.push_back(1);
    Put16(in, from);
    Put16(in, to);
}

std::vector<Input> Corpus()
{
    const cardfuzz::BaseCard& plain = cardfuzz::Base(false);
    const cardfuzz::BaseCard& wrapped = cardfuzz::Base(true);
    EXPECT_TRUE(plain.ok);
    EXPECT_TRUE(wrapped.ok);
    const uint32_t origin = plain.manifest.partitionFirst;
    const uint32_t normal = plain.manifest.normal.first - origin;
    const uint32_t event = plain.manifest.event.first - origin;
    const uint32_t log = plain.manifest.log.first - origin;
    const uint32_t wrappedNormal = wrapped.manifest.normal.first - wrapped.manifest.partitionFirst;

    std::vector<Input> corpus;
    corpus.push_back({});
    corpus.push_back({1});
    corpus.push_back({3});
    corpus.push_back({0x41});
    corpus.push_back({0x43});

    // A partition table of two partitions pointing at zeros.
    Input mbr(1 + 512, 0);
    mbr[0] = 0;
    mbr[1 + 446 + 8] = 1;
    mbr[1 + 446 + 12] = 10;
    mbr[1 + 462 + 8] = 20;
    mbr[1 + 462 + 12] = 100;
    mbr[1 + 510] = 0x55;
    mbr[1 + 511] = 0xAA;
    corpus.push_back(mbr);

    // Laps, links and lengths of the rings.
    Input laps{1};
    SetU32(laps, normal, 504, 0xFFFFFFFFu);
    SetU32(laps, event, 504, 5);
    corpus.push_back(laps);
    Input links{1};
    for (uint32_t k = 1; k < 40; k += 3) {
        SetU32(links, normal + k, 448, 0xFFFFFFF0u);
        SetU32(links, normal + k, 428, 0);
        SetU32(links, normal + k, 436, plain.manifest.partitionLast + 50);
    }
    corpus.push_back(links);
    Input wrappedLinks{3};
    for (uint32_t k = 1; k < 12; ++k) {
        SetU32(wrappedLinks, wrappedNormal + k, 448, wrapped.manifest.normal.first + k);
        SetU32(wrappedLinks, wrappedNormal + k, 464, wrapped.manifest.normal.first + 1);
    }
    corpus.push_back(wrappedLinks);
    Input logs{1};
    Copy(logs, log + 3, log);
    Fill(logs, log + 10, 0xFF);
    SetU32(logs, log + 1, 178, plain.manifest.log.first);
    SetU32(logs, log + 1, 198, 0);
    corpus.push_back(logs);

    // Header values that pass the checksum: areas beyond the partition, inverted, overlapping.
    Input header{0x81};
    SetU32(header, 0, 450, 0xFFFFFFF0u);
    SetU32(header, 0, 454, plain.manifest.event.last);
    SetU32(header, 0, 458, plain.manifest.event.first);
    SetU32(header, 0, 462, origin);
    SetU32(header, 0, 488, 0xFFFFFFFFu);
    corpus.push_back(header);
    Input tables{0x81};
    tables.push_back(0);
    Put16(tables, 0);
    Put16(tables, 20);
    tables.push_back(1);
    tables.push_back(255); // 255 area tables
    corpus.push_back(tables);

    // Direct searches with bounds of every kind.
    for (auto [p, b, lap] : {std::tuple<uint32_t, uint32_t, uint32_t>{0, 0xFFFFFFFEu, 0},
                             {plain.manifest.normal.first, plain.manifest.normal.last, 0xFFFFFFFFu},
                             {plain.manifest.log.last, plain.manifest.log.first, 0},
                             {plain.manifest.log.first, plain.manifest.log.last, 0},
                             {0xFFFFFFF0u, 0xFFFFFFFFu, 1}}) {
        Input direct{2};
        Put32(direct, p);
        Put32(direct, b);
        Put32(direct, lap);
        direct.push_back(1);
        corpus.push_back(direct);
    }
    return corpus;
}

TEST(CardOpenFuzzCorpus, RunsEveryInput)
{
    const std::vector<Input> corpus = Corpus();
    const char* seeds = std::getenv("DIDO_CARD_FUZZ_SEEDS");
    for (size_t i = 0; i < corpus.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cardfuzz::CardOpenFuzzOne(corpus[i].data(), corpus[i].size()), 0);
        if (seeds != nullptr) {
            std::ofstream out(std::string(seeds) + "/seed-" + std::to_string(i), std::ios::binary);
            out.write(reinterpret_cast<const char*>(corpus[i].data()), std::streamsize(corpus[i].size()));
        }
    }
    // The base cards are back as they were written.
    for (bool wrapped : {false, true}) {
        const cardfuzz::BaseCard& base = cardfuzz::Base(wrapped);
        std::vector<uint8_t> now;
        ASSERT_TRUE(cardfuzz::ReadAll(base.path, &now));
        EXPECT_TRUE(now == base.bytes);
    }
}

} // namespace
