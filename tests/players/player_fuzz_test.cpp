// The player fuzz target's body on generated inputs in every test run: patches aimed at the
// fields of the frame headers and segment marks that the decode paths read (sizes, sectors,
// lengths, counters, cameras, resolution codes) and at picture bytes, on the H.264 and the JPEG
// card. Nothing may crash, hang or touch memory it does not own (the sanitizer build checks).

#define DIDO_FUZZ_NO_ENTRY
#include "tests/fuzz/player_fuzz.cpp"

#include <gtest/gtest.h>

#include <random>

namespace {

void Put(std::vector<uint8_t>& input, uint32_t value, size_t bytes)
{
    for (size_t k = 0; k < bytes; ++k)
        input.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

} // namespace

TEST(PlayerFuzz, DamagedHeadersAndPicturesOnBothCards)
{
    for (const bool jpeg : {false, true}) {
        playerfuzz::Base& base = playerfuzz::BaseCard(jpeg);
        ASSERT_TRUE(base.ok) << base.card->error;
        const mw::AreaManifest& area = base.card->manifest.normal;
        std::mt19937 rng(jpeg ? 11 : 7);
        static const uint16_t kFields[] = {4, 8, 9, 24, 25, 120, 422, 428, 432, 436, 444, 468, 472, 508, 130, 131};
        static const uint32_t kValues[] = {0, 1, 2, 0xFFFFFFFFu, 0x80000, 0x80001, 0x7FFFFFFF, 3, 0xFFFF};
        for (int round = 0; round < 24; ++round) {
            std::vector<uint8_t> input = {static_cast<uint8_t>((rng() & 0x0F) | (jpeg ? 0x10 : 0))};
            const int patches = 1 + int(rng() % 6);
            for (int k = 0; k < patches; ++k) {
                const mw::CardFrame& f = area.frames[rng() % area.frames.size()];
                const mw::CardSegment& s = area.segments[rng() % area.segments.size()];
                const int kind = int(rng() % 4);
                if (kind < 2) { // a header field, or a mark field
                    const uint32_t sector = kind == 0 ? f.frameHeaderSector : (rng() & 1 ? s.endMarkSector : s.startMarkSector);
                    input.push_back(1);
                    Put(input, sector - base.first, 2);
                    Put(input, kFields[rng() % (sizeof kFields / sizeof kFields[0])], 2);
                    Put(input, kValues[rng() % (sizeof kValues / sizeof kValues[0])], 4);
                } else if (kind == 2) { // bytes of a picture
                    input.push_back(0);
                    Put(input, f.frameHeaderSector + 1 + rng() % 3 - base.first, 2);
                    Put(input, rng() % 512, 2);
                    input.push_back(16);
                    for (int b = 0; b < 16; ++b)
                        input.push_back(static_cast<uint8_t>(rng()));
                } else { // a closing header wiped
                    input.push_back(2);
                    Put(input, f.closingHeaderSector - base.first, 2);
                    Put(input, 0, 2);
                    input.push_back(static_cast<uint8_t>(rng()));
                }
            }
            PlayerFuzzOne(input.data(), input.size());
        }
        // The card is whole again afterwards: a plain input plays every picture.
        const uint8_t plain = jpeg ? 0x10 : 0x00;
        PlayerFuzzOne(&plain, 1);
        CRecordingPlayer player;
        ASSERT_EQ(AttachNormalRecording(base.card->store, 0, player, nullptr), 1);
        for (uint32_t i = 0; i < player.m_frameCount; ++i) {
            uint32_t at = i;
            EXPECT_EQ(player.FetchNextFrame(at, 0), 1) << i;
        }
        player.Close();
    }
}
