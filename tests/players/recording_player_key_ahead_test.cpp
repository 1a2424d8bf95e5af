// Fast play's read-ahead of the next key frame: a picture prepared on the read-ahead thread is
// byte for byte the one the fetch would decode itself, in either direction, at the recording's
// ends and across segments; the fetches after it show what they show without it; anything that
// changes the picture asked for leaves the prepared one unused; a read-ahead that fails changes
// nothing.

#include "player_test_media.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace playertest;

namespace {

constexpr uint32_t kFrames = 20; // per segment; GOPs of 10 pictures, so key frames 0, 10, 20, 30
constexpr uint32_t kKeys[] = {0, 10, 20, 30};

std::vector<uint8_t> Output(const ST_DECODER_SLOT& slot)
{
    return std::vector<uint8_t>(slot.output.begin(),
                                slot.output.begin() + std::min<size_t>(slot.outputSize, slot.output.size()));
}

// The cameras a fetch with these flags shows.
std::vector<uint8_t> CamerasOf(uint8_t flags)
{
    if (flags & 0x80)
        return {uint8_t(flags & 1)};
    return {0, 1};
}

struct Opened {
    OpenedCard card;
    CRecordingPlayer player;

    // A two-camera recording of two segments, every frame indexed. Each group of pictures has
    // pictures of its own, so a picture of another frame never passes for the right one.
    bool Open(const std::function<bool(OpenedCard&)>& patch = {})
    {
        mw::CardDescription d = CardWith(true, true, {Recording(2, 2, kFrames)});
        mw::EncodedPictureSource::Settings pictures;
        pictures.width = 320;
        pictures.height = 240;
        pictures.gop = 10;
        pictures.distinctGops = 4;
        d.pictures = std::make_shared<mw::EncodedPictureSource>(pictures);
        if (!card.Write(d) || (patch && !patch(card)) || !card.Open())
            return false;
        if (AttachNormalRecording(card.store, 0, player, nullptr) != 1)
            return false;
        for (uint32_t i = 0; i < player.m_frameCount; ++i) {
            uint32_t at = i;
            player.FetchNextFrame(at, 0);
        }
        if (!WaitForLoaders(player))
            return false;
        return player.m_frameCount == 2 * kFrames;
    }

    // The fetch of the play direction: sequential forward, from the key frame in reverse.
    uint8_t Fetch(uint32_t i, uint8_t flags, int8_t direction)
    {
        uint32_t at = i;
        const uint8_t r = direction > 0 ? player.FetchNextFrame(at, flags) : player.SeekFrame(at, flags);
        EXPECT_EQ(at, i);
        return r;
    }

    // Each camera's output after a seek to frame i with the read-ahead off.
    std::map<uint8_t, std::vector<uint8_t>> Direct(uint32_t i, uint8_t flags)
    {
        const int8_t direction = player.GetKeyReadAhead();
        player.SetKeyReadAhead(0);
        uint32_t at = i;
        EXPECT_EQ(player.SeekFrame(at, flags), 1);
        player.SetKeyReadAhead(direction);
        return Outputs(flags);
    }

    std::map<uint8_t, std::vector<uint8_t>> Outputs(uint8_t flags) const
    {
        std::map<uint8_t, std::vector<uint8_t>> out;
        for (uint8_t c : CamerasOf(flags))
            out[c] = Output(const_cast<CRecordingPlayer&>(player).DecoderSlot(c));
        return out;
    }

    // Pictures the player's own decoders made so far.
    int Decoded() { return player.m_cam1Decoder.context->frame_number + player.m_cam2Decoder.context->frame_number; }
};

} // namespace

TEST(KeyReadAhead, PreparedKeyPicturesAreTheFetchesOwnPictures)
{
    Opened o;
    ASSERT_TRUE(o.Open()) << o.card.error;
    CRecordingPlayer& p = o.player;
    struct Case {
        uint8_t flags;
        bool night;
    } cases[] = {{0x00, false}, {0x01, true}, {0x12, false}, {0xA0, false}, {0xE1, true}};
    for (const Case& c : cases) {
        p.m_nightView = c.night ? 1 : 0;
        for (const int8_t direction : {int8_t(1), int8_t(-1)}) {
            p.SetKeyReadAhead(direction);
            for (const uint32_t key : kKeys) {
                SCOPED_TRACE("flags " + std::to_string(c.flags) + ", direction " + std::to_string(direction) +
                             ", key " + std::to_string(key));
                const int64_t from = int64_t(key) - 10 * direction;
                if (from < 0 || from >= int64_t(p.m_frameCount))
                    continue; // the first key frame of the play: nothing before it to start its read-ahead
                const auto expected = o.Direct(key, c.flags);
                const auto after = o.Direct(key + 1, c.flags);
                const auto before = key > 0 ? o.Direct(key - 1, c.flags) : expected;

                ASSERT_EQ(o.Fetch(uint32_t(from), c.flags, direction), 1);
                p.WaitKeyReadAhead();
                const int decoded = o.Decoded();
                ASSERT_EQ(o.Fetch(key, c.flags, direction), 1);
                EXPECT_EQ(o.Decoded(), decoded); // taken, not decoded
                EXPECT_TRUE(o.Outputs(c.flags) == expected);

                // Sequential play on from it decodes the key frame first; a step back and the key
                // frame again show their own pictures.
                uint32_t at = key + 1;
                ASSERT_EQ(p.FetchNextFrame(at, c.flags), 1);
                EXPECT_TRUE(o.Outputs(c.flags) == after);
                ASSERT_EQ(o.Fetch(key, c.flags, -1), 1);
                EXPECT_TRUE(o.Outputs(c.flags) == expected);
                if (key > 0) {
                    ASSERT_EQ(o.Fetch(key - 1, c.flags, -1), 1);
                    EXPECT_TRUE(o.Outputs(c.flags) == before);
                }
            }
            // At the ends of the play there is no next key frame: the last frames show as usual.
            const uint32_t end = direction > 0 ? p.m_frameCount - 1 : 0;
            ASSERT_EQ(o.Fetch(direction > 0 ? 30 : 0, c.flags, direction), 1);
            p.WaitKeyReadAhead();
            const auto expected = o.Direct(end, c.flags);
            ASSERT_EQ(o.Fetch(end, c.flags, -1), 1);
            EXPECT_TRUE(o.Outputs(c.flags) == expected);
        }
    }
    p.m_nightView = 0;
}

TEST(KeyReadAhead, ChangesLeaveThePreparedPictureUnused)
{
    struct Case {
        const char* name;
        uint8_t flags = 0;                               // of the fetch that reaches the key frame
        std::function<void(CRecordingPlayer&)> change;   // after the read-ahead ended
    } cases[] = {
        {"night view", 0, [](CRecordingPlayer& p) { p.m_nightView = 1; }},
        {"picture size", 0x01, {}},
        {"one camera", 0xA1, {}},
        {"play again", 0, [](CRecordingPlayer& p) { p.SetKeyReadAhead(1); }},
        {"direction", 0, [](CRecordingPlayer& p) { p.SetKeyReadAhead(-1); }},
        {"stop", 0, [](CRecordingPlayer& p) { p.SetKeyReadAhead(0); }},
        {"table entry", 0, [](CRecordingPlayer& p) { p.m_frameSize.Set(20, p.m_frameSize.Get(20) + 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        ASSERT_TRUE(o.Open()) << o.card.error;
        CRecordingPlayer& p = o.player;
        p.SetKeyReadAhead(1);
        ASSERT_EQ(o.Fetch(10, 0, 1), 1);
        p.WaitKeyReadAhead();
        if (c.change)
            c.change(p);
        const int decoded = o.Decoded();
        ASSERT_EQ(o.Fetch(20, c.flags, 1), 1);
        EXPECT_GT(o.Decoded(), decoded);
        const auto shown = o.Outputs(c.flags);
        EXPECT_TRUE(shown == o.Direct(20, c.flags));
    }
    // Another recording opened into the player: nothing of the first one is left.
    Opened o;
    ASSERT_TRUE(o.Open()) << o.card.error;
    CRecordingPlayer& p = o.player;
    p.SetKeyReadAhead(1);
    ASSERT_EQ(o.Fetch(10, 0, 1), 1);
    ASSERT_EQ(AttachNormalRecording(o.card.store, 0, p, nullptr), 1);
    p.SetKeyReadAhead(1);
    ASSERT_EQ(o.Fetch(20, 0, 1), 1);
    EXPECT_TRUE(o.Outputs(0) == o.Direct(20, 0));
    p.StopLoaders();
}

TEST(KeyReadAhead, FailedReadAheadChangesNothing)
{
    // Key frame 20 of camera 1 damaged on the card, or its table entry pointing past the card.
    const std::function<bool(OpenedCard&)> cutPicture = [](OpenedCard& card) {
        const auto frames = FramesOf(card.manifest.normal, 0, 0);
        return card.PatchField(frames[20]->frameHeaderSector, 422, frames[20]->pictureBytes / 3, 4);
    };
    const std::function<bool(OpenedCard&)> garbage = [](OpenedCard& card) {
        const auto frames = FramesOf(card.manifest.normal, 0, 0);
        uint8_t bytes[512];
        std::fill(bytes, bytes + 512, 0xA5);
        return card.Patch(frames[20]->frameHeaderSector + 1, bytes);
    };
    const std::function<void(CRecordingPlayer&)> unreadable = [](CRecordingPlayer& p) {
        p.m_frameSector.Set(20, 0x7FFFFFF0u);
    };
    struct Case {
        const char* name;
        std::function<bool(OpenedCard&)> patch;
        std::function<void(CRecordingPlayer&)> change;
    } cases[] = {{"cut picture", cutPicture, {}}, {"garbage", garbage, {}}, {"unreadable", {}, unreadable}};
    av_log_set_level(AV_LOG_QUIET);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<uint8_t, std::vector<uint8_t>> shown[2];
        uint8_t result[2] = {0, 0};
        for (const int8_t direction : {int8_t(0), int8_t(1)}) {
            Opened o;
            ASSERT_TRUE(o.Open(c.patch)) << o.card.error;
            CRecordingPlayer& p = o.player;
            if (c.change)
                c.change(p);
            p.SetKeyReadAhead(direction);
            ASSERT_EQ(o.Fetch(10, 0, 1), 1);
            p.WaitKeyReadAhead();
            uint32_t at = 20;
            result[direction] = p.FetchNextFrame(at, 0);
            shown[direction] = o.Outputs(0);
        }
        EXPECT_EQ(result[1], result[0]);
        EXPECT_TRUE(shown[1] == shown[0]);
    }
}
