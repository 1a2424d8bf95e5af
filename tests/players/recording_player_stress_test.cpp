// The recording player under load: recordings opened, played through the index while the
// look-ahead loaders and the key-frame read-ahead run, sought into and closed again, over and over. Run under ThreadSanitizer
// too: the loaders share the tables with the playing thread.

#include "player_test_media.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/mediawriter/picture.h"

using namespace playertest;

// Qt is not built with ThreadSanitizer, so the lock of its event queue is invisible to it: two
// loaders posting at once (the queue's own memory) and the event's fields, handed from the loader
// thread to the receiver and freed after delivery, would show up as races. Only those are left out.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "race:SeriesReceiver::event\n"
           "race:CMessageEvent::~CMessageEvent\n"
           "race:CSeriesMessageEvent::~CSeriesMessageEvent\n";
}

namespace {

// A small deterministic generator for the seek targets.
struct Lcg {
    uint32_t state = 12345;
    uint32_t Next(uint32_t bound)
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    }
};

// The frames whose pictures decode right in any order of fetches: every picture from its GOP's key
// picture up to it was written (a gap leaves the pictures after it without their reference).
std::vector<bool> CleanFrames(const mw::AreaManifest& area, uint32_t recording, int camera, uint32_t n)
{
    std::vector<bool> clean(n, false);
    const std::vector<const mw::CardFrame*> frames = FramesOf(area, recording, camera);
    bool chain = false;
    for (const mw::CardFrame* f : frames) {
        if (f->frameIndex >= n)
            continue;
        if (f->pictureType == 2)
            chain = f->written;
        else if (!f->written)
            chain = false;
        clean[f->frameIndex] = chain && f->written;
    }
    return clean;
}

std::vector<int32_t> PictureIds(const mw::AreaManifest& area, uint32_t recording, int camera, uint32_t n)
{
    std::vector<int32_t> ids(n, -1);
    for (const mw::CardFrame* f : FramesOf(area, recording, camera))
        if (f->frameIndex < n)
            ids[f->frameIndex] = f->pictureId;
    return ids;
}

// The test picture a camera's BGR24 output shows (its frame mark), -1 for none.
int OutputMark(const ST_DECODER_SLOT& slot, int width, int height)
{
    if (slot.outputSize != uint32_t(width * height * 3) || slot.output.size() < slot.outputSize)
        return -1;
    return mw::ReadFrameMark(slot.output.data(), width * 3, width, height, 3);
}

} // namespace

TEST(RecordingPlayerStress, OpenPlaySeekCloseRepeatedly)
{
    // Coded pictures: every fetch decodes while the loaders index ahead, and camera 2 of the
    // two-camera recording is decoded on its worker thread beside camera 1.
    mw::RecordingSpec two = Recording(2, 4, 30);
    two.droppedFrames = {45};
    mw::RecordingSpec one = Recording(1, 5, 24, 10);
    one.droppedFrames = {50, 51};
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {two, one}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    ASSERT_EQ(card.store.m_normalList.size(), 2u);

    CRecordingPlayer player;
    SeriesReceiver owner;
    Lcg random;
    // A fixed amount of work, however busy the machine: each of the four styles (play through,
    // play with seeks, night view, close part-way) on each recording.
    constexpr int kRounds = 8;
    int rounds = 0;
    uint64_t checked = 0;
    for (; rounds < kRounds; ++rounds) {
        const uint16_t index = static_cast<uint16_t>(rounds % 2);
        ASSERT_EQ(AttachNormalRecording(card.store, index, player, &owner), 1);
        const uint32_t generation = player.GetLoadGeneration();
        const uint32_t n = player.m_frameCount;
        const int style = (rounds / 2) % 4;
        player.m_nightView = style == 2 ? 1 : 0;
        // Fast play's key-frame read-ahead runs beside the loaders: forward it prepares the key
        // frames this play reaches, in reverse ones it never reaches.
        player.SetKeyReadAhead(rounds % 3 == 2 ? -1 : 1);
        const std::vector<bool> clean[2] = {CleanFrames(card.manifest.normal, index, 0, n),
                                            CleanFrames(card.manifest.normal, index, 1, n)};
        const std::vector<int32_t> ids[2] = {PictureIds(card.manifest.normal, index, 0, n),
                                             PictureIds(card.manifest.normal, index, 1, n)};
        uint32_t i = 0;
        for (uint32_t step = 0; i < n && step < 2 * n; ++step) {
            uint32_t at = i;
            uint8_t r = 0;
            const bool seek = style == 1 && step % 17 == 5;
            if (seek) {
                at = random.Next(n);
                r = player.SeekFrame(at, 0);
            } else {
                r = player.FetchNextFrame(at, 0);
            }
            ASSERT_TRUE(r == 0 || r == 1) << "round " << rounds << " frame " << at;
            ASSERT_LT(at, n);
            // A fetch after a gap in the stream may find no picture; any other must show the
            // frame's own pictures.
            if (clean[0][at]) {
                ASSERT_EQ(r, 1) << "round " << rounds << " frame " << at;
                EXPECT_EQ(OutputMark(player.m_cam1Decoder, player.m_width, player.m_height), ids[0][at] % 65536)
                    << "round " << rounds << " frame " << at;
                ++checked;
            }
            if (player.m_twoCameras && r == 1 && clean[1][at] && player.m_cam2Decoder.outputSize != 0) {
                EXPECT_EQ(OutputMark(player.m_cam2Decoder, player.m_cam2Width, player.m_cam2Height),
                          ids[1][at] % 65536)
                    << "round " << rounds << " camera 2 frame " << at;
            }
            i = at + 1;
            if (step % 8 == 0)
                owner.Drain();
            // Close while the loaders work, part-way through the recording.
            if (style == 3 && i >= n / 2)
                break;
        }
        if (style != 3) {
            ASSERT_TRUE(WaitForLoaders(player));
            owner.Drain();
            // What was indexed is what the writer wrote.
            for (const mw::CardFrame* f : FramesOf(card.manifest.normal, index, 0)) {
                const uint32_t size = player.m_frameSize.Get(f->frameIndex);
                if (size == FRAME_NOT_INDEXED)
                    continue;
                EXPECT_EQ(size, f->written ? f->pictureBytes : FRAME_MISSING) << f->frameIndex;
            }
            if (style == 0) {
                const std::vector<bool> covered = owner.Covered(n, generation);
                EXPECT_EQ(std::count(covered.begin(), covered.end(), true), static_cast<long>(n)) << rounds;
            }
        }
        ASSERT_TRUE(player.Close());
        ASSERT_FALSE(player.IsLoaderRunning());
        owner.Drain();
        owner.reports.clear();
    }
    EXPECT_EQ(rounds, kRounds);
    EXPECT_GT(checked, 200u);
}
