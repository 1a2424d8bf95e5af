// Runs the bodies of the channel-folder fuzz targets on a small corpus, so that their code paths
// are exercised (under the sanitizers) in every test run.

#define DIDO_FUZZ_NO_ENTRY
#include "tests/fuzz/channel_index_fuzz.cpp"
#include "tests/fuzz/gps_sentence_fuzz.cpp"

#include "tools/mediawriter/le_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(FuzzCorpus, ChannelIndex)
{
    std::vector<std::vector<uint8_t>> corpus;
    corpus.push_back({});
    corpus.push_back({0xA1, 0x00, 0x00, 0xEE});
    std::vector<uint8_t> entries(69 * 3 + 92, 0);
    for (int i = 0; i < 3; ++i)
    {
        mw::PutU32(entries.data(), 69 * i, 0xEE0000A1);
        mw::PutU8(entries.data(), 69 * i + 4, static_cast<uint8_t>(i + 1));
        mw::PutU32(entries.data(), 69 * i + 9, 0xFFFFFFF0u);
        mw::PutU8(entries.data(), 69 * i + 29, 2);
        mw::PutF64(entries.data(), 69 * i + 38, -1e308);
        mw::PutU8(entries.data(), 69 * i + 37, 1);
        mw::PutU8(entries.data(), 69 * i + 66, 200);
    }
    mw::PutU32(entries.data(), 69 * 3, 0xFF0000A0);
    mw::PutI16(entries.data(), 69 * 3 + 14, 32767);
    mw::PutI16(entries.data(), 69 * 3 + 16, -32768);
    std::fill(entries.begin() + 69 * 3 + 26, entries.begin() + 69 * 3 + 86, 0xE3); // broken UTF-8
    corpus.push_back(entries);
    corpus.push_back(std::vector<uint8_t>(entries.begin(), entries.begin() + 100));
    std::vector<uint8_t> nan(66, 0xFF);
    corpus.push_back(nan);
    for (const auto& input : corpus)
        EXPECT_EQ(ChannelIndexFuzzOne(input.data(), input.size()), 0);
}

TEST(FuzzCorpus, GpsSentence)
{
    const char* corpus[] = {
        "",
        "\n\n\r\n",
        "$QZDRL3,1,\xE3\x81,\xFF\xFE,99999,-99999,32768,-32769,,,*\r\n$QZDRL,1,9,,,,,,,,*\r\n",
        "$QZDRL,1,1,10,20,1000,120000,010120,2,300,0*00\n$QZDRL3\n$QZDRL,",
        "$GPGGA,,,,,,,,,,,,,,,*\n$GPGGA,M,M,M,*\n$GPGGA,1,2,3,4,5,6,7,8,9,10M,M",
        "$GPRMC,999999,A,nan,N,inf,E,1e400,-1e400,999999,,,*XY\n$GPRMC,",
        "$GPGSV,255,1,\n$GPGSV,0,0\n$GPGSV,3,4,1,2,3,4,5,6*ZZ\n$GPGSV,1,1,*",
        "USECHANNEL9=1\nRECINGMODE7=1\nCAMFUNC0=\nPASSWORD=-99999999999999999999\nCODEID=99999999999999999999",
        "$QZDRL,1,2,0,0,0,235959,311298,0,0,0*00",
    };
    for (const char* text : corpus)
    {
        const std::vector<uint8_t> input = Bytes(text);
        EXPECT_EQ(GpsSentenceFuzzOne(input.data(), input.size()), 0);
    }
}

} // namespace
