// Attaching and opening block-stream recordings: what the player learns from the marks and
// headers of writer-made cards, the event marks, the hand-over from the store, and damaged or
// cancelled opens.

#include "player_test_media.h"

#include "platform/codepage.h"
#include "tools/mediawriter/blockfile_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace playertest;

namespace {

constexpr uint32_t kSegments = 3;
constexpr uint32_t kFramesPerSegment = 20;
constexpr uint32_t kDropped = 27; // frame 7 of segment 1

// Three segments, one dropped frame and triggers on the first frames of segments 0 and 2.
mw::RecordingSpec TriggeredRecording(uint8_t cameras, uint8_t recordType)
{
    mw::RecordingSpec r = Recording(cameras, kSegments, kFramesPerSegment);
    r.recordType = recordType;
    r.droppedFrames = {kDropped};
    mw::TriggerSpec impact;
    impact.frameIndex = 0;
    impact.triggerFlags = 0x01;
    impact.triggerDetail = 0x000001;
    mw::TriggerSpec steering;
    steering.frameIndex = 2 * kFramesPerSegment;
    steering.triggerFlags = 0x04; // one-touch bit in the flags byte
    steering.triggerDetail = 0x000104;
    r.triggers = {impact, steering};
    return r;
}

struct KindCase {
    const char* name;
    bool h264;
    uint8_t cameras;
};

class OpenWriterRecording : public ::testing::TestWithParam<KindCase> {};

} // namespace

TEST(CodedPictureSize, TableAndFallback)
{
    struct Row {
        uint32_t code;
        int32_t w, h;
    };
    const Row rows[] = {
        {1, 320, 120},    {2, 320, 240},    {3, 640, 240},    {5, 720, 240},    {6, 720, 480},   {7, 1280, 720},
        {8, 1280, 960},   {9, 1440, 1080},  {10, 1920, 1080}, {11, 2560, 1080}, {12, 1536, 1080}, {13, 640, 360},
        {15, 2560, 1440}, {16, 2048, 1440}, {17, 640, 450},   {18, 1024, 720},  {19, 1280, 640},  {20, 2048, 1024},
        {21, 2560, 1280}, {22, 1792, 756},  {23, 1920, 1440}, {24, 1024, 576},  {25, 960, 720},   {26, 1824, 1368},
        {0, 640, 480},    {4, 640, 480},    {14, 640, 480},   {27, 640, 480},   {255, 640, 480},  {0x107, 1280, 720},
    };
    for (const Row& r : rows) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(GetCodedPictureSize(r.code, w, h));
        EXPECT_EQ(w, r.w) << "code " << r.code;
        EXPECT_EQ(h, r.h) << "code " << r.code;
    }
}

TEST_P(OpenWriterRecording, LearnsCamerasMarksAndSegmentMap)
{
    const KindCase& k = GetParam();
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(k.h264, true, {TriggeredRecording(k.cameras, 1)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    ASSERT_EQ(card.store.m_normalList.size(), 1u);

    CRecordingPlayer player;
    SeriesReceiver owner;
    ASSERT_EQ(AttachNormalRecording(card.store, 0, player, &owner), 1);

    const uint32_t n = kSegments * kFramesPerSegment;
    EXPECT_EQ(player.m_frameCount, n);
    EXPECT_EQ(player.m_segmentCount, kSegments);
    EXPECT_EQ(player.m_mode, k.h264 ? SM_H264 : SM_JPEG);
    EXPECT_EQ(player.m_hOwnerWnd, &owner);
    EXPECT_EQ(player.m_twoCameras, k.cameras == 2 ? 1 : 0);
    EXPECT_EQ(player.m_width, 320);
    EXPECT_EQ(player.m_height, 240);
    EXPECT_EQ(player.m_cam2Width, k.cameras == 2 ? 320 : 640);
    EXPECT_EQ(player.m_cam2Height, k.cameras == 2 ? 240 : 480);
    EXPECT_EQ(player.m_rateUnit, RU_PER_SECOND);
    EXPECT_EQ(player.m_frameRate, 15);
    EXPECT_EQ(player.m_cam2FrameRate, k.cameras == 2 ? 15 : 0);
    EXPECT_EQ(player.m_rateRatio, 1u);
    EXPECT_EQ(player.m_deviceCode, 52);
    EXPECT_EQ(player.m_hasAngularRate, 1);
    EXPECT_EQ(player.m_surroundBits, 0);
    if (k.cameras == 1) {
        EXPECT_EQ(player.m_hasAudio, 1); // sound rides in camera 1's blocks
    }
    // The card's car-pulse setting (type 4, flag 1) as the store hands it over.
    EXPECT_EQ(player.m_pulseDivisor, 4);
    EXPECT_EQ(player.m_pulseSpeedFlag, 1);

    // Tables sized from the recording, all empty.
    EXPECT_EQ(player.m_frameSize.Size(), n);
    EXPECT_EQ(player.m_cam2Size.Size(), k.cameras == 2 ? n + 1 : 0u);
    EXPECT_EQ(player.m_angularRate.Size(), n);
    for (uint32_t f = 0; f < n; ++f) {
        EXPECT_EQ(player.m_frameSegment.Get(f), f / kFramesPerSegment) << f;
        EXPECT_EQ(player.m_frameSize.Get(f), FRAME_NOT_INDEXED);
        EXPECT_EQ(player.m_frameSector.Get(f), NO_SECTOR);
        EXPECT_EQ(player.m_keyDistance.Get(f), UNKNOWN_KEY_DISTANCE);
    }

    // The first frame headers of segments 0 and 2 carry the triggers; marks in recording order.
    const auto frames = FramesOf(card.manifest.normal, 0, 0);
    ASSERT_EQ(player.GetEventCount(), 2u);
    EXPECT_EQ(player.m_eventFrames[0], 0u);
    EXPECT_EQ(player.m_eventFrames[1], 2 * kFramesPerSegment);
    EXPECT_EQ(player.m_eventTimes[0], LocalTime(frames[0]->time));
    EXPECT_EQ(player.m_eventTimes[1], LocalTime(frames[2 * kFramesPerSegment]->time));
    EXPECT_EQ(player.m_eventFlags[0], 0x1u);
    EXPECT_EQ(player.m_eventFlags[1], 0x114u);
    EXPECT_EQ(Cp932ToUtf8(player.GetEventNames(0)), "[衝撃]");
    EXPECT_EQ(Cp932ToUtf8(player.GetEventNames(1)), "[急ハンドル], [ワンタッチ], [外部トリガ1]");
    EXPECT_EQ(player.GetEventKind(0), 1);
    EXPECT_EQ(player.GetEventKind(1), 3);
    EXPECT_EQ(player.GetEventNames(2), "");
    EXPECT_EQ(player.GetEventKind(2), 0);

    // The position of the first frame (the forward walks end with segment 0).
    EXPECT_EQ(player.m_hasGps, 1);
    EXPECT_NEAR(player.m_position[0], 35.681236, 1e-4);
    EXPECT_NEAR(player.m_position[1], 139.767125, 1e-4);

    EXPECT_TRUE(player.Close());
    EXPECT_EQ(player.m_frameCount, 0u);
    EXPECT_FALSE(player.m_frameSize.Exists());
    EXPECT_EQ(player.GetEventCount(), 0u);
    EXPECT_EQ(player.m_pulseDivisor, 0);
    EXPECT_EQ(player.m_loaderFrame, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenWriterRecording,
                         ::testing::Values(KindCase{"H264OneCamera", true, 1}, KindCase{"H264TwoCameras", true, 2},
                                           KindCase{"JpegOneCamera", false, 1}, KindCase{"JpegTwoCameras", false, 2}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(OpenRecording, EventStartMarksGiveTheMarks)
{
    // Event recordings (record type 3): the start marks announce the events. With a time area the
    // time comes from the frame header behind the marks, with the offset; without, from the mark.
    for (const uint32_t area : {0u, 5u}) {
        for (const uint8_t cameras : {uint8_t(1), uint8_t(2)}) {
            mw::RecordingSpec r = TriggeredRecording(cameras, 3);
            r.areaNumber = area;
            r.timeOffset = area != 0 ? 3600 : 0;
            OpenedCard card;
            ASSERT_TRUE(card.Write(CardWith(true, false, {}, {r}))) << card.error;
            ASSERT_TRUE(card.Open()) << card.error;
            CRecordingPlayer player;
            ASSERT_EQ(AttachEventRecording(card.store, 0, player, nullptr), 1);
            EXPECT_EQ(player.m_timeArea, area);
            const auto frames = FramesOf(card.manifest.event, 0, 0);
            const CTime offset = area != 0 ? 3600 : 0;
            ASSERT_EQ(player.GetEventCount(), 2u) << "area " << area << " cameras " << int(cameras);
            EXPECT_EQ(player.m_eventTimes[0], LocalTime(frames[0]->time) + offset);
            EXPECT_EQ(player.m_eventTimes[1], LocalTime(frames[40]->time) + offset);
            EXPECT_EQ(player.m_eventFrames[1], 40u);
            EXPECT_EQ(player.m_eventFlags[1], 0x114u);
        }
    }
}

TEST(OpenRecording, DeviceType22ComposesTheInputNumber)
{
    mw::RecordingSpec r = Recording(1, 1, 10);
    mw::TriggerSpec t;
    t.frameIndex = 0;
    t.triggerFlags = 0x21;   // D: bit 5 and a trigger bit
    t.triggerDetail = 0x0102; // A = 2, B = 1
    t.subCode = 0x0B;         // E
    r.triggers = {t};
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(false, false, {r}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CQZRecList entry = card.store.m_normalList[0];
    for (CQZAreaDat& seg : entry.m_segments)
        seg.m_deviceType = 22;
    CRecordingPlayer player;
    player.AttachRecording(entry, &card.reader);
    ASSERT_EQ(player.OpenRecording(nullptr), 1);
    ASSERT_EQ(player.GetEventCount(), 1u);
    EXPECT_EQ(player.m_eventFlags[0], 0xB8000002u);
    EXPECT_EQ(Cp932ToUtf8(player.GetEventNames(0)), "[急発進/急ブレーキ], [4]");
    EXPECT_EQ(player.GetEventKind(0), 2);
}

TEST(OpenRecording, PulseKindAndSwitchOfTheLastEndMark)
{
    struct Case {
        uint8_t cardType, cardFlag; // the card's setting, also in every mark
        int presetDivisor;          // -1: as the store hands it over
        uint8_t expected;
    };
    const Case cases[] = {
        {2, 0, -1, 0}, // kind 2, switch 0: no pulse speed
        {3, 1, -1, 3}, // kind 3, switch 1: the divisor stays
        {2, 1, 1, 4},  // a divisor of 1 becomes 4
        {1, 0, -1, 1}, // kind 1 leaves the divisor alone
    };
    for (const Case& c : cases) {
        mw::CardDescription d = CardWith(true, false, {Recording(1, 2, 10)});
        d.header.settings.carPulseType = c.cardType;
        d.header.settings.pulseSpeedFlag = c.cardFlag;
        OpenedCard card;
        ASSERT_TRUE(card.Write(d)) << card.error;
        ASSERT_TRUE(card.Open()) << card.error;
        CRecordingPlayer player;
        player.AttachRecording(card.store.m_normalList[0], &card.reader);
        player.m_pulseDivisor = c.presetDivisor < 0 ? card.store.CarPulseType() : uint8_t(c.presetDivisor);
        ASSERT_EQ(player.OpenRecording(nullptr), 1);
        EXPECT_EQ(player.m_pulseDivisor, c.expected) << int(c.cardType) << "/" << int(c.cardFlag);
    }
}

TEST(OpenRecording, ClosingHeaderDivisorWhenTheStoreHasNone)
{
    // Every block's closing header carries divisor 5 (flag 1); the card's header says 4.
    mw::RecordingSpec r = Recording(1, 2, 10);
    r.headerPulse = {5, 1};
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {r}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;

    // A card keeps its own divisor: the end mark is met before the closing headers.
    {
        CRecordingPlayer player;
        ASSERT_EQ(AttachNormalRecording(card.store, 0, player, nullptr), 1);
        EXPECT_EQ(player.m_pulseDivisor, 4);
        EXPECT_EQ(player.m_pulseSpeedFlag, 1);
    }

    // The same recording copied into a data folder: the store has no divisor (no card-format
    // header), so the closing headers' divisor is taken.
    mw::TempDir dir("pulse-folder");
    std::string error;
    ASSERT_TRUE(mw::ExportCardAsDataFolder(card.path, card.manifest, dir.Root().string(), {}, nullptr, &error))
        << error;
    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = dir.Root().string();
    store.m_kind = SOURCE_DATA_FOLDER;
    store.m_nSourceFiles = 1;
    store.m_pReader = &reader;
    ASSERT_EQ(store.Load(nullptr), 1);
    ASSERT_EQ(store.m_normalList.size(), 1u);
    EXPECT_EQ(store.CarPulseType(), 0);
    CRecordingPlayer player;
    ASSERT_EQ(AttachNormalRecording(store, 0, player, nullptr), 1);
    EXPECT_EQ(player.m_pulseDivisor, 5);
    EXPECT_EQ(player.m_pulseSpeedFlag, 1);
    player.Close();
    reader.Close();

    // Headers without a divisor leave a store's 0 alone.
    {
        mw::RecordingSpec plain = Recording(1, 1, 10);
        OpenedCard other;
        mw::CardDescription d = CardWith(true, false, {plain});
        d.header.settings.carPulseType = 0;
        ASSERT_TRUE(other.Write(d)) << other.error;
        ASSERT_TRUE(other.Open()) << other.error;
        CRecordingPlayer p;
        ASSERT_EQ(AttachNormalRecording(other.store, 0, p, nullptr), 1);
        EXPECT_EQ(p.m_pulseDivisor, 0);
    }
}

TEST(OpenRecording, CameraTwoRateGivesTheRatio)
{
    struct Case {
        uint16_t cam2Rate;
        uint8_t unit;      // rate unit of both cameras' end marks
        uint8_t recorded;  // 0: as listed
        uint32_t ratio;
        uint16_t frameRate;
    };
    const Case cases[] = {
        {7, 1, 0, 2, 15},                 // 15 / 7
        {7, 2, 0, 1, 15},                 // per minute: no ratio
        {7, 1, RECORDED_CAMERA_2, 1, 7},  // camera 2 only: its rate is the recording's
    };
    for (const Case& c : cases) {
        OpenedCard card;
        ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(2, 2, 10)}))) << card.error;
        for (const mw::CardSegment& s : card.manifest.normal.segments) {
            ASSERT_TRUE(card.PatchField(s.endMarkSector - 1, 17, c.cam2Rate, 2)); // camera 2's end mark
            ASSERT_TRUE(card.PatchField(s.endMarkSector - 1, 16, c.unit, 1));
            ASSERT_TRUE(card.PatchField(s.endMarkSector, 16, c.unit, 1));
        }
        ASSERT_TRUE(card.Open()) << card.error;
        CQZRecList entry = card.store.m_normalList[0];
        if (c.recorded != 0)
            entry.m_recordedCameras = c.recorded;
        CRecordingPlayer player;
        player.AttachRecording(entry, &card.reader);
        ASSERT_EQ(player.OpenRecording(nullptr), 1);
        EXPECT_EQ(player.m_cam2FrameRate, c.cam2Rate);
        EXPECT_EQ(player.m_rateRatio, c.ratio) << c.cam2Rate << " unit " << int(c.unit);
        EXPECT_EQ(player.m_frameRate, c.frameRate);
    }
}

TEST(OpenRecording, LensCodeMarksSurroundCameras)
{
    mw::RecordingSpec r = Recording(2, 1, 10);
    r.cameraKind[0] = 0;
    r.cameraKind[1] = 3;
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {r}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    CRecordingPlayer player;
    ASSERT_EQ(AttachNormalRecording(card.store, 0, player, nullptr), 1);
    EXPECT_EQ(player.m_surroundBits, SURROUND_CAMERA_2);
}

TEST(OpenRecording, CancelAndRemovedMediumEndTheOpen)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 3, 10)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    for (const unsigned message : {UM_WORKER_ABORT, UM_SOURCE_REMOVED}) {
        WorkerQueue worker;
        worker.queue.Post(message);
        CRecordingPlayer player;
        EXPECT_EQ(AttachNormalRecording(card.store, 0, player, nullptr), message == UM_WORKER_ABORT ? 2 : 4);
        // The tables stay for the caller's Close.
        EXPECT_TRUE(player.m_frameSize.Exists());
        EXPECT_TRUE(player.Close());
    }
}

TEST(OpenRecording, LostNetworkDriveGivesTen)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 2, 10)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    // Every read of the recording now fails: the image ends before its areas.
    std::filesystem::resize_file(card.path, 64 * 1024);
    {
        CRecordingPlayer player;
        card.reader.m_linkState.store(10);
        EXPECT_EQ(AttachNormalRecording(card.store, 0, player, nullptr), 10);
    }
    {
        // Failed reads without the network-loss state only end the walks.
        CRecordingPlayer player;
        card.reader.m_linkState.store(1);
        EXPECT_EQ(AttachNormalRecording(card.store, 0, player, nullptr), 1);
        EXPECT_EQ(player.GetEventCount(), 0u);
    }
}

TEST(OpenRecording, DamagedCountsAndLengthsStayInsideTheTables)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(2, 3, 10)}))) << card.error;
    // Segment 1's end marks name camera 200, so its backward walk goes on past the last closing
    // header, whose block length would take the walk before the stream's start.
    const mw::CardSegment& middle = card.manifest.normal.segments[1];
    ASSERT_TRUE(card.PatchField(middle.endMarkSector, 131, 200, 1));
    ASSERT_TRUE(card.PatchField(middle.endMarkSector - 1, 131, 200, 1));
    ASSERT_TRUE(card.PatchField(middle.endMarkSector - 2, 428, 0xFFFFFF00u, 4));
    ASSERT_TRUE(card.Open()) << card.error;

    CQZRecList entry = card.store.m_normalList[0];
    // Segment 1's end mark claims far more frames than the recording has.
    entry.m_segments[1].m_endMark.m_endSequence.Set(0xFFFFFFF0u);
    CRecordingPlayer player;
    player.AttachRecording(entry, &card.reader);
    ASSERT_EQ(player.OpenRecording(nullptr), 1);
    EXPECT_EQ(player.m_frameSegment.Size(), 30u);
    EXPECT_EQ(player.m_frameSegment.Get(9), 0);
    EXPECT_EQ(player.m_frameSegment.Get(29), 1); // mapped by segment 1, never past the table
    EXPECT_EQ(player.SegmentFrameCount(1), 20u);
    EXPECT_EQ(player.m_cam2Width, 320);

    // A frame count no table can hold is refused before anything is allocated.
    entry = card.store.m_normalList[0];
    entry.m_nFrameCount = CRecordingPlayer::kMaxFrameCount + 1;
    player.AttachRecording(entry, &card.reader);
    EXPECT_EQ(player.OpenRecording(nullptr), 0);
    EXPECT_FALSE(player.m_frameSize.Exists());

    // An entry without segments.
    entry.m_nFrameCount = 10;
    entry.m_segments.clear();
    player.AttachRecording(entry, &card.reader);
    EXPECT_EQ(player.OpenRecording(nullptr), 0);
}

TEST(StoreHandOver, ListIndexAndReattach)
{
    OpenedCard card;
    ASSERT_TRUE(card.Write(CardWith(true, false, {Recording(1, 1, 10), Recording(2, 2, 10, 5)}))) << card.error;
    ASSERT_TRUE(card.Open()) << card.error;
    ASSERT_EQ(card.store.m_normalList.size(), 2u);

    CRecordingPlayer player;
    // Past the list: a caller error, the player is left alone.
    EXPECT_EQ(AttachNormalRecording(card.store, 2, player, nullptr), 0);
    EXPECT_EQ(AttachEventRecording(card.store, 0, player, nullptr), 0);
    EXPECT_TRUE(player.m_segments.empty());

    ASSERT_EQ(AttachNormalRecording(card.store, 1, player, nullptr), 1);
    EXPECT_EQ(player.m_frameCount, 20u);
    EXPECT_EQ(player.m_twoCameras, 1);
    // A second attach without Close closes first: nothing of the two-camera recording stays.
    ASSERT_EQ(AttachNormalRecording(card.store, 0, player, nullptr), 1);
    EXPECT_EQ(player.m_frameCount, 10u);
    EXPECT_EQ(player.m_twoCameras, 0);
    EXPECT_FALSE(player.m_cam2Size.Exists());
}
