// Frame indexing of block-stream recordings: sequential and random fetches, the index walks, the
// look-ahead loaders and their reports, checked against the writer's manifest.

#include "player_test_media.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace playertest;

namespace {

constexpr uint32_t kFrames = 20; // per segment
constexpr uint32_t kDropped = 27;

mw::RecordingSpec ThreeSegments(uint8_t cameras)
{
    mw::RecordingSpec r = Recording(cameras, 3, kFrames);
    r.droppedFrames = {kDropped};
    return r;
}

// Every written frame's entry equals what the writer wrote; dropped frames are missing.
void ExpectEntriesMatch(const CRecordingPlayer& p, const mw::AreaManifest& area, uint32_t recording,
                        uint32_t from = 0)
{
    for (int camera = 0; camera < (p.m_twoCameras ? 2 : 1); ++camera) {
        for (const mw::CardFrame* f : FramesOf(area, recording, camera)) {
            const uint32_t i = f->frameIndex;
            if (i < from)
                continue;
            SCOPED_TRACE("camera " + std::to_string(camera) + " frame " + std::to_string(i));
            if (!f->written) {
                if (camera == 0) {
                    EXPECT_EQ(p.m_frameSize.Get(i), FRAME_MISSING);
                    EXPECT_EQ(p.m_audioSize.Get(i), FRAME_MISSING);
                    EXPECT_EQ(p.m_frameSector.Get(i), NO_SECTOR);
                } else {
                    EXPECT_EQ(p.m_cam2Sector.Get(i), NO_SECTOR);
                }
                continue;
            }
            if (camera == 0) {
                EXPECT_EQ(p.m_frameSector.Get(i), f->frameHeaderSector);
                EXPECT_EQ(p.m_frameSize.Get(i), f->pictureBytes);
                EXPECT_EQ(p.m_audioSector.Get(i), f->closingHeaderSector);
                EXPECT_EQ(p.m_audioSize.Get(i), f->soundBytes);
                EXPECT_EQ(p.m_accel[0].Get(i), f->position.accelX);
                EXPECT_EQ(p.m_accel[1].Get(i), f->position.accelY);
                EXPECT_EQ(p.m_accel[2].Get(i), f->position.accelZ);
                EXPECT_EQ(p.m_angularRate.Get(i), f->position.angularRate);
                EXPECT_EQ(p.m_frameTime.Get(i), LocalTime(f->time));
            } else if (p.m_cam2Size.Get(i) != FRAME_NOT_INDEXED || i + 1 < p.m_frameCount) {
                // Sequential play may end on the last frame's camera-1 header; its camera-2 header
                // then has no walk after it.
                EXPECT_EQ(p.m_cam2Sector.Get(i), f->frameHeaderSector);
                EXPECT_EQ(p.m_cam2Size.Get(i), f->pictureBytes);
            }
        }
    }
}

struct KindCase {
    const char* name;
    bool h264;
    uint8_t cameras;
    bool storedSizes; // false: the headers leave the picture size 0 and the JPEG end is searched
};

class IndexWriterRecording : public ::testing::TestWithParam<KindCase> {};

// Opens normal recording `index` of the card into the player, reporting to `owner`.
void OpenInto(OpenedCard& card, CRecordingPlayer& player, QObject* owner, uint16_t index = 0)
{
    ASSERT_EQ(AttachNormalRecording(card.store, index, player, owner), 1);
}

} // namespace

TEST_P(IndexWriterRecording, SequentialPlayIndexesEveryFrameAndReportsTheSeries)
{
    const KindCase& k = GetParam();
    mw::RecordingSpec r = ThreeSegments(k.cameras);
    r.pictureSizeZero = !k.storedSizes;
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(k.h264, k.storedSizes, {r}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    SeriesReceiver owner;
    OpenInto(card, player, &owner);
    const uint32_t n = player.m_frameCount;
    ASSERT_EQ(n, 3 * kFrames);

    uint32_t fetched = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = i;
        ASSERT_EQ(player.FetchNextFrame(at, 0), 1) << "frame " << i;
        ASSERT_GE(at, i);
        if (player.m_frameSize.Get(at) != FRAME_MISSING && player.m_frameSector.Get(at) != NO_SECTOR) {
            EXPECT_EQ(player.m_header.m_frameHeaderSector.Get(), player.m_frameSector.Get(at)) << at;
        }
        i = at;
        ++fetched;
        owner.Drain();
    }
    ASSERT_TRUE(WaitForLoaders(player));
    owner.Drain();

    ExpectEntriesMatch(player, card.manifest.normal, 0);
    const std::vector<bool> covered = owner.Covered(n, player.GetLoadGeneration());
    EXPECT_EQ(std::count(covered.begin(), covered.end(), true), static_cast<long>(n));
    for (const SeriesReceiver::Report& rep : owner.reports) {
        EXPECT_TRUE(rep.tagged);
        EXPECT_LE(uint64_t(rep.first) + uint64_t(rep.count), n);
    }
    EXPECT_TRUE(player.Close());
    EXPECT_FALSE(player.IsLoaderRunning());
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexWriterRecording,
                         ::testing::Values(KindCase{"H264OneCamera", true, 1, true},
                                           KindCase{"H264TwoCameras", true, 2, true},
                                           KindCase{"JpegOneCamera", false, 1, true},
                                           KindCase{"JpegTwoCameras", false, 2, true},
                                           KindCase{"JpegEndSearched", false, 2, false}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(SeekFrame, IndexesFromTheKeyFrameAndNumbersTheDistances)
{
    for (const uint8_t cameras : {uint8_t(1), uint8_t(2)}) {
        OpenedCard card;
        ASSERT_TRUE(card.Write(CardWith(true, true, {ThreeSegments(cameras)}))) << card.error;
        ASSERT_TRUE(card.Open()) << card.error;
        CRecordingPlayer player;
        OpenInto(card, player, nullptr);
        // Frame 35 is picture 15 of segment 1: an inter picture whose key picture is frame 30.
        uint32_t i = 35;
        ASSERT_EQ(player.SeekFrame(i, 0), 1);
        EXPECT_EQ(i, 35u);
        EXPECT_EQ(player.m_header.m_frameHeaderSector.Get(), player.m_frameSector.Get(35));
        for (uint32_t f = 30; f <= 35; ++f)
            EXPECT_EQ(player.m_keyDistance.Get(f), f - 30) << f;
        for (uint32_t f = 30; f <= 35 && cameras == 2; ++f)
            EXPECT_EQ(player.m_cam2KeyDistance.Get(f), f - 30) << f;
        player.StopLoaders();
        // From the start of frame 35's segment the walk ahead reached the end of the recording.
        ExpectEntriesMatch(player, card.manifest.normal, 0, 20);
    }
}

TEST(SeekFrame, FrameZeroReportsTheCompleteLeadingSegments)
{
    // No dropped frame: both segments complete give a report of every frame of the recording.
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 2, kFrames)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    SeriesReceiver owner;
    OpenInto(card, player, &owner);
    ASSERT_EQ(player.LoadSegmentIndexOfFrame(5), 1);
    ASSERT_EQ(player.LoadSegmentIndexOfFrame(25), 1);
    owner.Drain();
    owner.reports.clear();
    uint32_t i = 0;
    ASSERT_EQ(player.SeekFrame(i, 0), 1);
    player.StopLoaders();
    owner.Drain();
    ASSERT_FALSE(owner.reports.empty());
    EXPECT_EQ(owner.reports[0].message, UM_SERIES_BLOCK);
    EXPECT_EQ(owner.reports[0].first, 0u);
    EXPECT_EQ(owner.reports[0].count, 40);
    EXPECT_TRUE(player.IsSegmentIndexed(0));
    EXPECT_TRUE(player.IsSegmentIndexed(1));
}

TEST(FetchNextFrame, MissingFrameMovesToTheNextPictureWithSound)
{
    // Stored JPEG pictures: the frame after a gap has a picture of its own (an H.264 picture would
    // need the one the stream lost).
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(false, false, {ThreeSegments(1)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    OpenInto(card, player, nullptr);
    ASSERT_EQ(player.LoadSegmentIndexOfFrame(20), 1);
    player.StopLoaders();
    ASSERT_EQ(player.m_frameSize.Get(kDropped), FRAME_MISSING);
    ASSERT_EQ(player.m_audioSize.Get(kDropped), FRAME_MISSING);

    uint32_t i = kDropped;
    ASSERT_EQ(player.FetchNextFrame(i, 0), 1);
    EXPECT_EQ(i, kDropped + 1);
    EXPECT_EQ(player.m_header.m_frameHeaderSector.Get(), player.m_frameSector.Get(kDropped + 1));
}

TEST(FetchNextFrame, MissingFrameWithoutAFollowerReadsNothing)
{
    // Without sound no frame has a picture and sound: the fetch keeps the frame and reads nothing,
    // and without a picture of its own the frame gives none.
    mw::RecordingSpec r = ThreeSegments(1);
    r.sound.enabled = false;
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(false, false, {r}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    OpenInto(card, player, nullptr);
    ASSERT_EQ(player.LoadSegmentIndexOfFrame(20), 1);
    player.StopLoaders();
    ASSERT_EQ(player.m_frameSize.Get(kDropped), FRAME_MISSING);
    ASSERT_TRUE(player.ReadFrameHeader(25));
    uint32_t i = kDropped;
    EXPECT_EQ(player.FetchNextFrame(i, 0), 0);
    EXPECT_EQ(i, kDropped);
    EXPECT_EQ(player.m_header.m_sequence.Get(), 5u);
}

TEST(FetchNextFrame, RefusesFramesOutsideTheRecording)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 1, 10)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    uint32_t i = 0;
    EXPECT_EQ(player.FetchNextFrame(i, 0), 0); // nothing attached
    OpenInto(card, player, nullptr);
    i = 10;
    EXPECT_EQ(player.FetchNextFrame(i, 0), 0);
    i = 0xFFFFFFFFu;
    EXPECT_EQ(player.SeekFrame(i, 0), 0);
    EXPECT_FALSE(player.ReadFrameHeader(10));
    EXPECT_EQ(player.LoadSegmentIndexOfFrame(10), 0);
    // An unmapped frame fails the fetch.
    player.m_frameSegment.Set(3, NO_SEGMENT);
    i = 3;
    EXPECT_EQ(player.FetchNextFrame(i, 0), 0);
}

TEST(ReadFrameHeader, ReadsIndexedFramesOnly)
{
    mw::RecordingSpec r = Recording(1, 2, kFrames);
    r.areaNumber = 7;
    r.timeOffset = -600;
    r.telemetry.gpsValid = false; // the offset applies to frames without a GPS fix
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {r}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    OpenInto(card, player, nullptr);
    EXPECT_FALSE(player.ReadFrameHeader(12));
    ASSERT_EQ(player.LoadSegmentIndexOfFrame(12), 1);
    const auto frames = FramesOf(card.manifest.normal, 0, 0);
    EXPECT_EQ(player.m_header.m_sequence.Get(), 12u);
    EXPECT_EQ(player.m_header.m_frameTime, LocalTime(frames[12]->time) - 600);
    EXPECT_EQ(player.m_frameTime.Get(12), LocalTime(frames[12]->time) - 600);
    EXPECT_TRUE(player.ReadFrameHeader(3));
    EXPECT_EQ(player.m_header.m_sequence.Get(), 3u);
    EXPECT_EQ(player.m_header.m_frameTime, LocalTime(frames[3]->time) - 600);
    EXPECT_FALSE(player.ReadFrameHeader(25)); // segment 1 is not indexed yet
}

TEST(IndexWalks, CancelAndRemovedMediumPassUp)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 2, kFrames)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    for (const unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        CRecordingPlayer player;
        OpenInto(card, player, nullptr);
        WorkerQueue worker;
        worker.queue.Post(message);
        const uint8_t expected = message == UM_WORKER_ABORT ? 2 : 4;
        uint32_t i = 0;
        EXPECT_EQ(player.FetchNextFrame(i, 0), expected);
        EXPECT_EQ(player.LoadSegmentIndexOfFrame(25), expected);
        i = 30;
        EXPECT_EQ(player.SeekFrame(i, 0), expected);
        EXPECT_FALSE(player.IsLoaderRunning());
    }
}

TEST(IndexWalks, CameraTwoTwiceInARowMovesCameraOneOnBySlot)
{
    // Camera 1's header of frame 5 cannot be read, so the walk from the segment's start meets
    // camera 2's frames 4 and 5 in a row: camera 1's next frame moves one slot on and the slots
    // skipped become missing. Camera 2's frames keep their own slots. Camera 2's blocks carry no
    // sound here, so its headers leave the skipped slots without sound.
    mw::RecordingSpec r = Recording(2, 2, kFrames);
    r.sound.everyCamera = false;
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {r}))) << card.error;
    const auto cam1 = FramesOf(card.manifest.normal, 0, 0);
    const auto cam2 = FramesOf(card.manifest.normal, 0, 1);
    ASSERT_TRUE(card.PatchField(cam1[5]->frameHeaderSector, 508, 0x00A5A5A5u, 4));
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    OpenInto(card, player, nullptr);
    uint8_t buffer[512];
    uint32_t i = 0;
    ASSERT_EQ(player.IndexFramesAhead(i, buffer, 0), 1);
    EXPECT_EQ(player.m_frameSector.Get(4), cam1[4]->frameHeaderSector);
    EXPECT_EQ(player.m_frameSize.Get(5), FRAME_MISSING);
    EXPECT_EQ(player.m_frameSize.Get(6), FRAME_MISSING);
    EXPECT_EQ(player.m_frameSector.Get(7), cam1[6]->frameHeaderSector);
    for (uint32_t f = 0; f < kFrames; ++f)
        EXPECT_EQ(player.m_cam2Sector.Get(f), cam2[f]->frameHeaderSector) << f;
}

TEST(IndexWalks, DamagedHeadersNeverIndexPastTheTables)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 2, kFrames)}))) << card.error;
    const auto cam1 = FramesOf(card.manifest.normal, 0, 0);
    // Frame 5 claims a frame number far past the recording (copy included); frame 8 is torn;
    // frame 11 claims a block length that wraps the sector number.
    ASSERT_TRUE(card.PatchField(cam1[5]->frameHeaderSector, 4, 0x7FFFFFF0u, 4));
    ASSERT_TRUE(card.PatchField(cam1[5]->frameHeaderSector, 508, 0x7FFFFFF0u, 4));
    ASSERT_TRUE(card.PatchField(cam1[8]->frameHeaderSector, 508, 0x12345678u, 4));
    ASSERT_TRUE(card.PatchField(cam1[11]->frameHeaderSector, 428, 0xFFFFFFF0u, 4));
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    SeriesReceiver owner;
    OpenInto(card, player, &owner);
    for (uint32_t i = 0; i < player.m_frameCount; ++i) {
        uint32_t at = i;
        player.FetchNextFrame(at, 0);
        i = std::max(i, at);
    }
    ASSERT_TRUE(WaitForLoaders(player));
    EXPECT_EQ(player.m_frameSize.Get(5), FRAME_MISSING);
    EXPECT_EQ(player.m_frameSize.Get(8), FRAME_MISSING);
    EXPECT_EQ(player.m_frameSector.Get(6), cam1[6]->frameHeaderSector);
    EXPECT_EQ(player.m_frameSector.Get(9), cam1[9]->frameHeaderSector);
    EXPECT_EQ(player.m_frameSector.Get(25), cam1[25]->frameHeaderSector);
}

TEST(ScheduleLookAhead, WindowAndSegmentRange)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 3, kFrames)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    SeriesReceiver owner;
    OpenInto(card, player, &owner);
    const uint32_t n = player.m_frameCount;

    // Near the end only the frames up to the last one are looked at.
    uint32_t i = n - 2;
    player.ScheduleLookAhead(i, 2);
    EXPECT_EQ(player.m_loaderFrame, int32_t(n - 1));
    player.StopLoaders();

    // At the last frame none: the segment loader for the last segment takes segments 1 and 2.
    owner.reports.clear();
    i = n - 1;
    player.ScheduleLookAhead(i, 2);
    EXPECT_EQ(player.m_loaderFrame, -1);
    EXPECT_EQ(player.m_loaderSegment, 2);
    ASSERT_TRUE(WaitForLoaders(player));
    owner.Drain();
    EXPECT_FALSE(player.IsSegmentIndexed(0));
    EXPECT_TRUE(player.IsSegmentIndexed(1));
    EXPECT_TRUE(player.IsSegmentIndexed(2));
    std::vector<std::pair<uintptr_t, intptr_t>> blocks;
    for (const SeriesReceiver::Report& r : owner.reports)
        if (r.message == UM_SERIES_BLOCK)
            blocks.emplace_back(r.first, r.count);
    const std::vector<std::pair<uintptr_t, intptr_t>> expected = {{20, 20}, {40, 20}, {20, 40}};
    EXPECT_EQ(blocks, expected);
    // The segment loader numbered the key distances of whole segments (10 pictures a GOP).
    for (uint32_t f = 20; f < n; ++f)
        EXPECT_EQ(player.m_keyDistance.Get(f), (f % 20) % 10) << f;

    // From the middle of segment 0 the frame loader indexes the next frames.
    i = 3;
    player.ScheduleLookAhead(i, 0);
    EXPECT_EQ(player.m_loaderFrame, 4);
}

TEST(Loaders, ReportsOfAnEarlierOpenCarryItsGeneration)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 3, kFrames), Recording(2, 2, kFrames, 5)})))
        << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    SeriesReceiver owner;
    OpenInto(card, player, &owner, 0);
    const uint32_t first = player.GetLoadGeneration();
    uint32_t i = player.m_frameCount - 1;
    player.ScheduleLookAhead(i, 2); // a segment loader reporting 20..59
    // The next recording opens while the first one's reports are still queued.
    OpenInto(card, player, &owner, 1);
    const uint32_t second = player.GetLoadGeneration();
    EXPECT_NE(first, second);
    EXPECT_FALSE(player.IsLoaderRunning());
    owner.Drain();
    for (const SeriesReceiver::Report& r : owner.reports)
        EXPECT_NE(r.generation, second);
    const std::vector<bool> covered = owner.Covered(player.m_frameCount, second);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), true), 0);
}

TEST(Loaders, CloseStopsAndJoinsRunningLoaders)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(2, 6, 60)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    for (int round = 0; round < 5; ++round) {
        CRecordingPlayer player;
        SeriesReceiver owner;
        OpenInto(card, player, &owner);
        uint32_t i = 0;
        ASSERT_EQ(player.FetchNextFrame(i, 0), 1);
        i = 200;
        player.ScheduleLookAhead(i, 3);
        EXPECT_TRUE(player.Close());
        EXPECT_FALSE(player.IsLoaderRunning());
        EXPECT_FALSE(player.m_frameSize.Exists());
    }
}
