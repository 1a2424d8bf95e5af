// Runs the body of the recording reader's fuzz target on writer-made recordings and on
// deterministic mutations of them, so its paths run under the sanitizers in every test run.

#define DIDO_FUZZ_NO_ENTRY
#include "tests/fuzz/channel_reader_fuzz.cpp"

#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A fuzz input holding a whole recording: index entries, frame data with 65/66-byte headers and
// an audio index whose blocks point into the frame data.
std::vector<uint8_t> Seed(mw::VideoCodec codec, uint8_t kind, uint8_t rate, int frames)
{
    mw::EncoderSettings settings;
    settings.codec = codec;
    settings.width = 64;
    settings.height = 48;
    settings.fps = 5;
    settings.gop = 3;
    std::vector<mw::EncodedFrame> encoded;
    std::string error;
    EXPECT_TRUE(mw::EncodeTestFrames(settings, 0, frames, &encoded, &error)) << error;
    const bool mpeg4 = codec == mw::VideoCodec::Mpeg4;
    const size_t headerSize = mpeg4 ? 66 : 65;
    std::vector<uint8_t> vdx, vdd, adx;
    for (size_t i = 0; i < encoded.size(); ++i)
    {
        std::vector<uint8_t> picture = encoded[i].data;
        if (!mpeg4)
            picture.erase(picture.begin(), picture.begin() + 2);
        std::vector<uint8_t> header(headerSize, 0);
        header[0] = 0xFF, header[1] = 0xD8, header[2] = 0xFF, header[3] = 0xFE;
        vdd.insert(vdd.end(), header.begin(), header.end());
        vdd.insert(vdd.end(), picture.begin(), picture.end());
        std::vector<uint8_t> e(69, 0);
        mw::PutU32(e.data(), 0, 0xEE0000A1);
        mw::PutU8(e.data(), 4, 2);
        mw::PutU32(e.data(), 9, static_cast<uint32_t>(headerSize + picture.size()));
        mw::PutU16(e.data(), 13, 2020), mw::PutU16(e.data(), 15, 1), mw::PutU16(e.data(), 19, 1);
        mw::PutU8(e.data(), 29, mpeg4 ? (encoded[i].key ? 2 : 3) : 1);
        mw::PutU8(e.data(), 30, i % 3 == 1 ? 3 : 1);
        mw::PutU8(e.data(), 62, 0x01);
        mw::PutU8(e.data(), 66, static_cast<uint8_t>(i));
        vdx.insert(vdx.end(), e.begin(), e.end());
    }
    for (int b = 0; b < 2 * frames; ++b)
    {
        std::vector<uint8_t> e(35, 0);
        mw::PutU32(e.data(), 0, 0xDD0000A2);
        mw::PutU32(e.data(), 5, static_cast<uint32_t>(b * 40));
        mw::PutU32(e.data(), 9, 30);
        adx.insert(adx.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> input = {kind, rate, static_cast<uint8_t>(frames),
                                  static_cast<uint8_t>(vdx.size()), static_cast<uint8_t>(vdx.size() >> 8),
                                  static_cast<uint8_t>(adx.size()), static_cast<uint8_t>(adx.size() >> 8)};
    input.insert(input.end(), vdx.begin(), vdx.end());
    input.insert(input.end(), adx.begin(), adx.end());
    input.insert(input.end(), vdd.begin(), vdd.end());
    return input;
}

TEST(ReaderFuzzCorpus, RecordingsAndTheirMutations)
{
    const std::vector<std::vector<uint8_t>> seeds = {
        Seed(mw::VideoCodec::Mpeg4, 1, 15, 6),
        Seed(mw::VideoCodec::Mpeg4, 2, 5, 6),
        Seed(mw::VideoCodec::Jpeg, 0, 1, 4),
        Seed(mw::VideoCodec::Jpeg, 0, 0, 4),
    };
    std::mt19937 random(20200101);
    for (const std::vector<uint8_t>& seed : seeds)
    {
        EXPECT_EQ(ChannelReaderFuzzOne(seed.data(), seed.size()), 0);
        for (int variant = 0; variant < 40; ++variant)
        {
            std::vector<uint8_t> input = seed;
            const int flips = 1 + variant % 8;
            for (int f = 0; f < flips; ++f)
            {
                const size_t at = 7 + random() % (input.size() - 7);
                input[at] = static_cast<uint8_t>(variant % 3 == 0 ? 0xFF : input[at] ^ (1u << (random() % 8)));
            }
            if (variant % 10 == 9)
                input.resize(7 + random() % (input.size() - 7));
            EXPECT_EQ(ChannelReaderFuzzOne(input.data(), input.size()), 0);
        }
    }
}

} // namespace
