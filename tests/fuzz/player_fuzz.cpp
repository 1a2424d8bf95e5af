// Fuzz target: the recording player's frame fetches on a damaged card. A small writer-made card
// (one two-camera H.264 recording of two segments of four frames, or the same with JPEG pictures)
// is opened once; every input patches sectors of
// the recording's area in the image, then a fresh player opens the recording and fetches pictures
// (sequentially, by seeks, from its key frames), raw frames and sound blocks, and the patches are
// undone. Built alone for libFuzzer; the players' gtest includes this file with DIDO_FUZZ_NO_ENTRY
// to run the body on generated inputs in every test run.
//
// Input: byte 0 options (bit 0 night view, bit 1 seek from the key frames instead of playing in
// order, bits 2-3 a size-flag set, bit 4 JPEG card instead of H.264), then patches until the
// input ends: an op byte, a sector u16 (counted from the recording's first sector, modulo its
// span) and an offset u16 (modulo 512), then by op % 3
//   0  a length u8 and that many bytes written at the offset
//   1  a u32 written at the offset (sizes, sectors, lengths, counters)
//   2  a u8 fill of the whole sector
//
// Speed: nothing is written but the patched sectors, which are put back after each input; most of
// an input's time is the player's own opening (decoders, loader threads). Writer-made seeds: both
// cards under every option.

#include "tests/fuzz/fuzz_media.h"
#include "tests/players/player_test_media.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace playerfuzz {

struct Base {
    std::unique_ptr<playertest::OpenedCard> card;
    uint32_t first = 0; // sectors of the recording: first .. last
    uint32_t last = 0;
    bool ok = false;
};

Base& BaseCard(bool jpeg)
{
    static Base bases[2];
    Base& b = bases[jpeg ? 1 : 0];
    if (b.card)
        return b;
    b.card = std::make_unique<playertest::OpenedCard>();
    mw::RecordingSpec r = playertest::Recording(2, 2, 4);
    r.resolution = 1; // 320 x 120
    mw::CardDescription d = playertest::CardWith(!jpeg, true, {r}, {}, 320, 120);
    d.cardBytes = 4ull << 20;
    if (!b.card->Write(d) || !b.card->Open() || b.card->store.m_normalList.empty())
        return b;
    const mw::AreaManifest& area = b.card->manifest.normal;
    b.first = area.segments.front().firstSector;
    b.last = area.segments.back().lastSector;
    b.ok = b.last >= b.first;
    return b;
}

struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool Has(size_t k) const { return n - at >= k; }
    uint32_t Take(size_t k)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < k; ++i)
            v |= uint32_t(p[at + i]) << (8 * i);
        at += k;
        return v;
    }
};

} // namespace playerfuzz

int PlayerFuzzOne(const uint8_t* data, size_t size)
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    playerfuzz::Base& base = playerfuzz::BaseCard((options & 0x10) != 0);
    if (!base.ok)
        return 0;
    playertest::OpenedCard& card = *base.card;
    const uint32_t span = base.last - base.first + 1;

    // Patches, each sector saved once before its first change.
    std::map<uint32_t, std::vector<uint8_t>> saved;
    playerfuzz::Reader in{data, size, 1};
    for (int patches = 0; patches < 64 && in.Has(5); ++patches) {
        const uint8_t op = static_cast<uint8_t>(in.Take(1));
        const uint32_t sector = base.first + in.Take(2) % span;
        const uint32_t offset = in.Take(2) % 512;
        uint8_t bytes[512];
        if (!card.Read(sector, bytes))
            break;
        if (!saved.count(sector))
            saved[sector] = std::vector<uint8_t>(bytes, bytes + 512);
        if (op % 3 == 0) {
            const size_t length = in.Has(1) ? in.Take(1) : 0;
            for (size_t k = 0; k < length && in.Has(1); ++k)
                bytes[(offset + k) % 512] = static_cast<uint8_t>(in.Take(1));
        } else if (op % 3 == 1) {
            const uint32_t value = in.Has(4) ? in.Take(4) : 0;
            for (size_t k = 0; k < 4; ++k)
                bytes[(offset + k) % 512] = static_cast<uint8_t>(value >> (8 * k));
        } else {
            std::memset(bytes, in.Has(1) ? in.Take(1) : 0, 512);
        }
        card.Patch(sector, bytes);
    }

    {
        static const uint8_t kFlags[4] = {0x00, 0x13, 0x02, 0xA1};
        const uint8_t flags = kFlags[(options >> 2) & 3];
        CRecordingPlayer player;
        if (AttachNormalRecording(card.store, 0, player, nullptr) == 1) {
            player.m_nightView = options & 1;
            const uint32_t n = std::min<uint32_t>(player.m_frameCount, 64);
            std::vector<uint8_t> buffer(64 * 1024);
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t at = (options & 2) ? (i * 7) % n : i;
                if (options & 2)
                    player.SeekFrame(at, flags);
                else
                    player.FetchNextFrame(at, flags);
                player.ReadRawFrameCam1(buffer.data(), buffer.size(), i);
                uint32_t audio = i;
                if (player.FindNextAudioFrame(audio) != 0)
                    player.ReadAudioBlock(buffer.data(), buffer.size(), audio);
                if (at > i && !(options & 2))
                    i = at;
            }
            player.m_keyDistance.Set(n / 2, UNKNOWN_KEY_DISTANCE);
            player.DecodeFrameFromKeyCam1(n / 2, player.m_width, player.m_height);
            if (player.m_twoCameras) {
                player.m_cam2KeyDistance.Set(n / 2, UNKNOWN_KEY_DISTANCE);
                player.DecodeFrameFromKeyCam2(n / 2, player.m_cam2Width, player.m_cam2Height);
            }
        }
        player.Close();
    }

    for (const auto& [sector, bytes] : saved)
        card.Patch(sector, bytes.data());
    return 0;
}

namespace playerfuzz {

// Writer-made seeds: the unpatched H.264 and JPEG cards under every option (night view, seeks,
// size flags).
inline void WriteWriterSeeds(const std::string& folder)
{
    for (int options = 0; options < 0x20; ++options)
        fuzzmedia::WriteSeed(folder, "card-" + std::to_string(options), {}, options);
}

} // namespace playerfuzz

#ifndef DIDO_FUZZ_NO_ENTRY
DIDO_FUZZ_WRITER_SEEDS(playerfuzz::WriteWriterSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PlayerFuzzOne(data, size);
}
#endif
