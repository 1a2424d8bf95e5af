// The playback data set: list and open jobs over written block-stream and channel-folder cards,
// list texts, flags and filter, the closes and the plain accessors.

#include "playback/playback_data_set.h"

#include "data_set_test_media.h"

#include "platform/codepage.h"
#include "platform/localtime.h"
#include "platform/messages.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Collects the UM_PROGRESS_POS positions posted to it.
struct ProgressReceiver : QObject {
    // wParam of each UM_PROGRESS_POS event, in order of delivery.
    std::vector<uintptr_t> steps;
    // Delivers the events posted to this object so far. Tests call it after a list job, because
    // the positions arrive as posted events.
    void Drain() { QCoreApplication::sendPostedEvents(this); }
    // Takes only progress events and hands every other type to the base class.
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(UM_PROGRESS_POS)) {
            steps.push_back(static_cast<CMessageEvent*>(e)->wParam());
            return true;
        }
        return QObject::event(e);
    }
};

// Builds the "YYYY/MM/DD hh:mm:ss" form that list columns and mark texts use for start times.
std::string LocalText(int y, int mo, int d, int h, int mi, int s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

// Formats Unix seconds with localtime_r, so the result follows the zone the test pinned.
std::string FormatLocalTimeForTest(int64_t t)
{
    const time_t v = static_cast<time_t>(t);
    std::tm f{};
    localtime_r(&v, &f);
    return LocalText(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

// One segment at 15 fps, starting 2024-05-06 at 09:minute:00; `resolution` sets the frame size
// checked in the display-height test.
mw::RecordingSpec BlockRecording(uint32_t frames, int minute, uint8_t cameras = 1, uint8_t resolution = 2)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, minute, 0, 0};
    r.cameras = cameras;
    r.segments = 1;
    r.framesPerSegment = frames;
    r.frameRate = 15;
    r.resolution = resolution;
    return r;
}

// A raw card written from a description, listed through the data set.
struct BlockCard {
    mw::TempDir dir{"dataset"};
    std::string path;
    mw::CardManifest manifest;
    CSourceReader reader;
    CPlaybackDataSet data;
    ProgressReceiver progress;

    // The device and card IDs set here are what list columns 3 and 4 show.
    static mw::CardDescription Description(std::vector<mw::RecordingSpec> normal,
                                           std::vector<mw::RecordingSpec> event = {},
                                           std::vector<mw::LogSessionSpec> logs = {})
    {
        mw::CardDescription d = datasettest::SmallCardDescription(1);
        d.header.settings.sdCardId = "SD0123456789ABCDEF";
        d.header.settings.deviceId = "QV00000001";
        d.normalRecordings = std::move(normal);
        d.eventRecordings = std::move(event);
        d.logSessions = std::move(logs);
        return d;
    }

    // Sets the progress receiver before listing so that the list job's posts reach it, then drains
    // them. It returns whether writing and listing succeeded.
    bool Load(const mw::CardDescription& d)
    {
        datasettest::PinTokyo();
        path = dir.Path("card.img").string();
        data.m_notifyWnd = &progress;
        const bool listed = datasettest::WriteAndListCard(path, d, &manifest, reader, data);
        progress.Drain();
        return listed;
    }
};

struct ChannelCard {
    mw::TempDir dir{"dataset"};
    mw::ChannelCardRecord record;
    CPlaybackDataSet data;
    ProgressReceiver progress;

    // A writer failure is reported with its error text. Success needs LoadChannelFolderLists to
    // return 1.
    bool Load(const mw::ChannelCardSpec& plan)
    {
        datasettest::PinTokyo();
        std::string error;
        if (!mw::WriteChannelCard(dir.Root(), plan, &record, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        data.m_notifyWnd = &progress;
        data.SetChannelScanSource(dir.Root().string(), 64, 64, 64, 0, 0);
        const uint8_t r = data.LoadChannelFolderLists();
        progress.Drain();
        return r == 1;
    }
};

// One normal recording with audio, one event recording at minute 5 without audio and with one
// event entry, and one log of six samples.
mw::ChannelCardSpec ChannelPlan()
{
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec normal;
    normal.audio = true;
    normal.files = {mw::ChannelFileSpec{10, {}, true, true}};
    mw::ChannelRecordingSpec event = normal;
    event.event = true;
    event.minute = 5;
    event.audio = false;
    event.files = {mw::ChannelFileSpec{10, {mw::ChannelEvent{2, 3, 0x1}}, true, true}};
    plan.recordings = {normal, event};
    mw::ChannelLogSpec log;
    log.samples = 6;
    plan.logs = {log};
    return plan;
}

} // namespace

// ---- Block-stream lists and opens ----------------------------------------------------------------

TEST(PlaybackDataSetBlock, ListJobFillsColumnsAndPostsProgressWithoutEventRecordings)
{
    BlockCard card;
    mw::LogSessionSpec log;
    log.start = mw::DateTime{2024, 5, 6, 10, 0, 0, 0};
    log.records = 20;
    // Two normal recordings start at 9:00 and 9:03; the only log starts at 10:00, and there are no
    // event recordings.
    ASSERT_TRUE(card.Load(BlockCard::Description({BlockRecording(30, 0), BlockRecording(45, 3)}, {}, {log})));
    CPlaybackDataSet& data = card.data;

    EXPECT_EQ(data.GetNormalListCount(), 2);
    EXPECT_EQ(data.GetEventListCount(), 0);
    EXPECT_EQ(data.GetLogListCount(), 1);
    EXPECT_EQ(data.GetEventItemFlags(0), 0); // no event list: a neutral answer, not a crash
    EXPECT_EQ(data.m_deviceCode, card.manifest.deviceCode);
    EXPECT_EQ(data.m_deviceFlags, data.m_store.m_cardHeader.m_nCapabilityMask);
    // Listing sets m_hasPictureBusy, and picture 0 is not busy.
    EXPECT_TRUE(data.IsPictureBusy(0) == false && data.m_hasPictureBusy);

    // Progress 4 after the normal list and 5 after the (empty) event list, in that order.
    std::vector<uintptr_t> ours;
    for (uintptr_t s : card.progress.steps)
        if (s == 4 || s == 5)
            ours.push_back(s);
    EXPECT_EQ(ours, (std::vector<uintptr_t>{4, 5}));

    // Arguments are list, column and row; column 0 shows the 1-based row number, so row 1 gives
    // "2".
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 0, 1), "2");
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 1, 1), LocalText(2024, 5, 6, 9, 3, 0));
    std::string length;
    data.m_store.FormatLengthText(length, 1, LIST_NORMAL);
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 2, 1), length);
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 3, 0), "QV00000001");
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 4, 0), "SD0123456789ABCDEF");
    EXPECT_EQ(data.FormatNormalItemLabel(1), LocalText(2024, 5, 6, 9, 3, 0) + " [" + length + "]");
    EXPECT_EQ(data.GetListText(LIST_LOG, 1, 0), LocalText(2024, 5, 6, 10, 0, 0));
    EXPECT_EQ(data.GetListText(LIST_LOG, 3, 0), data.m_store.m_logList[0].m_firstRecord.GetDeviceId());

    // Start time and length come straight from the store's entries; format 19 yields 0.
    EXPECT_EQ(data.GetItemStartTime(1, RF_BLOCK_NORMAL), data.m_store.m_normalList[1].m_startTime);
    EXPECT_EQ(data.GetItemLength(0, RF_BLOCK_LOG), data.m_store.m_logList[0].m_length);
    EXPECT_EQ(data.GetItemStartTime(1, 19), 0);

    // Out of range: neutral answers, nothing written.
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 1, 2), "");
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 5, 0), "");
    EXPECT_EQ(data.GetListText(3, 1, 0), "");
    // There are only two normal rows, so index 2 is refused while index 1 is accepted.
    EXPECT_FALSE(data.SetNormalItemFlag(2, 1));
    EXPECT_TRUE(data.SetNormalItemFlag(1, 1));
    EXPECT_EQ(data.GetNormalItemFlags(1), 1);
}

TEST(PlaybackDataSetBlock, OpenCopiesRecordingPropertiesSoundAndMarks)
{
    BlockCard card;
    // Two cameras and one trigger on frame 0 give the event recording one sub camera and at least
    // one mark.
    mw::RecordingSpec event = BlockRecording(30, 6, 2);
    event.recordType = 2;
    mw::TriggerSpec trigger;
    trigger.frameIndex = 0; // marks are found on a segment's first frame
    event.triggers = {trigger};
    ASSERT_TRUE(card.Load(BlockCard::Description({BlockRecording(30, 0)}, {event})));
    CPlaybackDataSet& data = card.data;
    ASSERT_EQ(data.GetEventListCount(), 1);

    data.SelectRecording(RF_BLOCK_NORMAL, 0);
    // Selecting already reports the listed frame count, before any open.
    EXPECT_EQ(data.GetFrameCount(), data.m_store.m_normalList[0].m_nFrameCount);
    ASSERT_EQ(data.OpenBlockRecording(), 1);
    EXPECT_EQ(data.GetFrameCount(), 30u);
    EXPECT_EQ(data.GetFrameRate(), 15);
    EXPECT_EQ(data.GetTimeScale(), 1);
    EXPECT_EQ(data.GetStorageMode(), STORAGE_JPEG);
    EXPECT_EQ(data.GetFrameWidth(), 320);
    EXPECT_EQ(data.GetFrameHeight(), 240);
    // The 320 × 240 frames are shown as a 640 × 480 picture.
    EXPECT_EQ(data.GetPictureWidth(), 640);
    EXPECT_EQ(data.GetPictureHeight(), 480);
    EXPECT_EQ(data.GetAudioRate(), 80);
    EXPECT_EQ(data.GetAudioBits(), 8);
    EXPECT_EQ(data.GetAudioChannels(), 1);
    EXPECT_EQ(data.HasAudio(), 1);
    EXPECT_EQ(data.GetSubCameraCount(), 0);
    // A normal recording without triggers has no marks and returns a null mark array.
    EXPECT_EQ(data.GetMarkCount(), 0);
    EXPECT_EQ(data.GetMarkPositions(), nullptr);

    data.CloseRecording();
    data.SelectRecording(RF_BLOCK_EVENT, 0);
    ASSERT_EQ(data.OpenBlockRecording(), 1);
    EXPECT_EQ(data.GetSubCameraCount(), 1);
    EXPECT_EQ(data.GetSubCameraMode(), RECORDED_CAMERA_1 | RECORDED_CAMERA_2);
    EXPECT_EQ(data.GetSubCameraWidth(7), 320); // the camera argument does not matter
    EXPECT_EQ(data.GetCameraPictureWidth(0), 320);
    EXPECT_EQ(data.GetCameraPictureHeight(0), 240);
    ASSERT_GE(data.GetMarkCount(), 1);
    ASSERT_NE(data.GetMarkPositions(), nullptr);
    // The first 19 characters of a mark text are the local time in the LocalText form; the event
    // names follow.
    const std::string time = data.FormatMarkTime(0, RF_BLOCK_EVENT);
    EXPECT_EQ(time.size(), 8u);
    EXPECT_EQ(data.GetMarkText(0).substr(0, 19), FormatLocalTimeForTest(data.m_player.m_eventTimes[0]));
    EXPECT_EQ(data.GetMarkText(0).substr(19), data.m_player.GetEventNames(0));
    EXPECT_EQ(data.GetMarkKinds()[0], data.m_player.GetEventKind(0));
    // Mark times exist only for recording formats, so the log format and format 19 give "".
    EXPECT_EQ(data.FormatMarkTime(0, RF_BLOCK_LOG), "");
    EXPECT_EQ(data.FormatMarkTime(0, 19), "");
}

TEST(PlaybackDataSetBlock, DisplayHeightAndTimeScaleFollowTheRecording)
{
    struct Case {
        uint8_t resolution;
        uint8_t rateUnit;
        int32_t width, height, pictureHeight;
        uint16_t timeScale;
    };
    // 1280 x 720 gives 640 x 360; 1792 x 756 gives 640 x 270 (integer division); rate units 2 and
    // 3 give the time-lapse scales.
    const Case cases[] = {
        {7, 1, 1280, 720, 360, 1},
        {22, 2, 1792, 756, 270, 60},
        {1, 3, 320, 120, 240, 3600},
    };
    // Each case writes a fresh card. The recordings with time-lapse rate units are written without
    // sound.
    for (const Case& c : cases) {
        BlockCard card;
        mw::RecordingSpec r = BlockRecording(20, 0, 1, c.resolution);
        r.rateUnit = c.rateUnit;
        if (c.rateUnit != 1)
            r.sound.enabled = false;
        ASSERT_TRUE(card.Load(BlockCard::Description({r})));
        card.data.SelectRecording(RF_BLOCK_NORMAL, 0);
        ASSERT_EQ(card.data.OpenBlockRecording(), 1) << int(c.resolution);
        EXPECT_EQ(card.data.GetFrameWidth(), c.width);
        EXPECT_EQ(card.data.GetFrameHeight(), c.height);
        EXPECT_EQ(card.data.GetPictureWidth(), 640);
        // The picture is 640 wide and the height keeps the frame's ratio: for example, 120 × 640 /
        // 320 gives 240.
        EXPECT_EQ(card.data.GetPictureHeight(), c.pictureHeight);
        EXPECT_EQ(card.data.GetTimeScale(), c.timeScale);
    }
}

TEST(PlaybackDataSetBlock, OpenJobsRefuseTheWrongFamily)
{
    // An empty data set: each open refuses a selected format outside its family.
    CPlaybackDataSet data;
    data.SelectRecording(RF_BLOCK_LOG, 0);
    EXPECT_EQ(data.OpenBlockRecording(), 0);
    EXPECT_EQ(data.OpenChannelRecording(), 0);
    data.SelectRecording(RF_BLOCK_NORMAL, 0);
    EXPECT_EQ(data.OpenBlockLogs(), 0);
    EXPECT_EQ(data.OpenChannelLogs(), 0);
    // A family that is right but an entry that does not exist: the store refuses, nothing opens.
    EXPECT_EQ(data.OpenBlockRecording(), 0);
}

TEST(PlaybackDataSetBlock, LogJobJoinsTheTickedLogs)
{
    BlockCard card;
    mw::LogSessionSpec first;
    first.start = mw::DateTime{2024, 5, 6, 10, 0, 0, 0};
    first.records = 20;
    mw::LogSessionSpec second = first;
    second.start = mw::DateTime{2024, 5, 6, 11, 0, 0, 0};
    second.records = 12;
    ASSERT_TRUE(card.Load(BlockCard::Description({BlockRecording(30, 0)}, {}, {first, second})));
    CPlaybackDataSet& data = card.data;
    ASSERT_EQ(data.GetLogListCount(), 2);

    // Nothing ticked: the store refuses.
    data.SelectRecording(RF_BLOCK_LOG, 0);
    // With no log ticked, the store refuses and nothing opens.
    EXPECT_EQ(data.OpenBlockLogs(), 0);

    data.SetLogItemFlag(0, 1);
    data.SetLogItemFlag(1, 1);
    // Zeroing the count shows that SelectRecording sets it again from the first log.
    data.m_frameCount = 0;
    data.SelectRecording(RF_BLOCK_LOG, 0);
    EXPECT_EQ(data.GetFrameCount(), data.m_store.GetLogFrameCount(0));
    ASSERT_EQ(data.OpenBlockLogs(), 1);
    EXPECT_EQ(data.m_selectedLogCount, 2);
    EXPECT_EQ(data.GetFrameCount(), data.m_store.GetLogFrameCount(0) + data.m_store.GetLogFrameCount(1));
    EXPECT_EQ(data.GetTimeScale(), 1);
    EXPECT_EQ(data.HasAudio(), 0);
    EXPECT_EQ(data.GetSubCameraMode(), 0);
    // There is one item more than the two ticked logs; item 1 starts at the frame count of log 0,
    // and out-of-range item 9 gives 0.
    EXPECT_EQ(data.GetLogItemCount(RF_BLOCK_LOG), 3u);
    EXPECT_EQ(data.GetLogItemFrame(1, RF_BLOCK_LOG), data.m_store.GetLogFrameCount(0));
    EXPECT_EQ(data.GetLogItemFrame(9, RF_BLOCK_LOG), 0u);
    EXPECT_EQ(data.GetLogItemCount(RF_CHANNEL_NORMAL), 0u);
    EXPECT_EQ(data.GetSampleTimes(RF_BLOCK_LOG).size(), data.GetFrameCount());
    // GetSampleTimes takes a start and a count; a start at the frame count gives an empty result.
    EXPECT_EQ(data.GetSampleTimes(RF_BLOCK_LOG, 5, 3).size(), 3u);
    EXPECT_TRUE(data.GetSampleTimes(RF_BLOCK_LOG, data.GetFrameCount(), 3).empty());
    EXPECT_EQ(data.GetFirstSampleTime(RF_BLOCK_LOG), data.m_logPlayer.m_firstTime);
}

// ---- Closes --------------------------------------------------------------------------------------

TEST(PlaybackDataSetClose, CloseRecordingKeepsTheListsAndIsIdempotent)
{
    BlockCard card;
    ASSERT_TRUE(card.Load(BlockCard::Description({BlockRecording(30, 0)})));
    CPlaybackDataSet& data = card.data;
    data.SelectRecording(RF_BLOCK_NORMAL, 0);
    ASSERT_EQ(data.OpenBlockRecording(), 1);
    // A changed camera mask and position flags let the closes show that they reset both (mask 3,
    // flags 0).
    data.SetCameraMask(1);
    data.m_positionFlags = 0x11;

    // Two passes show that a second close gives the same state as the first.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(data.CloseRecording());
        EXPECT_EQ(data.GetFrameCount(), 0u);
        EXPECT_EQ(data.GetMarkCount(), 0);
        EXPECT_EQ(data.m_cameraMask, 3);
        EXPECT_EQ(data.GetPositionFlags(), 0);
        EXPECT_FALSE(data.HasPicture());
        // The list and the recording's format stay until the next open.
        EXPECT_EQ(data.GetNormalListCount(), 1);
        EXPECT_EQ(data.GetListText(LIST_NORMAL, 0, 0), "1");
        EXPECT_EQ(data.GetFrameRate(), 15);
        EXPECT_EQ(data.GetAudioRate(), 80);
    }

    // CloseSource also drops the lists, device code, flags and source path.
    EXPECT_TRUE(data.CloseSource());
    EXPECT_EQ(data.GetNormalListCount(), 0);
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 0, 0), "");
    EXPECT_EQ(data.GetDeviceCode(), -1);
    EXPECT_EQ(data.GetDeviceFlags(), 0u);
    EXPECT_FALSE(data.m_hasPictureBusy);
    EXPECT_EQ(data.GetSourcePath(), "");
}

// ---- Flags, filter, slots and small accessors ----------------------------------------------------

TEST(PlaybackDataSetFlags, EventCheckAndFilterBits)
{
    CPlaybackDataSet data;
    // Event flags: bit 0 is the tick and bit 1 the filter mark.
    data.m_eventCount = 3;
    data.m_itemFlags[1] = {3, 3, 0};
    data.m_store.m_eventList.resize(3);
    data.m_store.m_eventList[0].m_eventFlags = 0x1;
    data.m_store.m_eventList[1].m_eventFlags = 0x4;
    data.m_store.m_eventList[2].m_eventFlags = 0x5;

    EXPECT_TRUE(data.SetEventItemChecked(0, false));
    EXPECT_EQ(data.GetEventItemFlags(0), 2); // the filter bit stays
    EXPECT_TRUE(data.SetEventItemChecked(2, true));
    EXPECT_EQ(data.GetEventItemFlags(2), 1);
    EXPECT_FALSE(data.SetEventItemChecked(3, true));

    // Block-stream filter 0x4 sets bit 1 on entries whose event flags share a bit with it (0x4 and
    // 0x5) and clears it on the others, leaving the ticks unchanged.
    data.ApplyEventFilter(SF_BLOCK_STREAM, 0x4);
    EXPECT_EQ(data.GetEventItemFlags(0), 0);
    EXPECT_EQ(data.GetEventItemFlags(1), 3);
    EXPECT_EQ(data.GetEventItemFlags(2), 3);

    data.ApplyEventFilter(SF_BLOCK_STREAM, 0);
    EXPECT_EQ(data.GetEventItemFlags(1), 1);
    EXPECT_EQ(data.GetEventItemFlags(2), 1);

    // The channel filter matches label bits, so only entry 0 (0x200) is marked. Format 0x30 is
    // neither family and clears the mark.
    data.m_folderStore.m_eventEntries.resize(3);
    data.m_folderStore.m_eventEntries[0].m_labelBits = 0x200;
    data.ApplyEventFilter(SF_CHANNEL_FOLDER, 0x200);
    EXPECT_EQ(data.GetEventItemFlags(0), 2);
    EXPECT_EQ(data.GetEventItemFlags(1), 1);
    data.ApplyEventFilter(0x30, 0xFFFFFFFF);
    EXPECT_EQ(data.GetEventItemFlags(0), 0);
}

TEST(PlaybackDataSetFlags, TileSlots)
{
    CPlaybackDataSet data;
    for (uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(data.GetTileSlot(i), i);
    // After this reset, slot i holds (i + 1) % 16.
    data.ResetTileSlots(14, 3);
    for (uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(data.GetTileSlot(i), (i + 1) % 16) << int(i);
    // The first rotation back gives the identity order and a second one moves 15 into slot 0; a
    // rotation the other way undoes it. Slot index 16 answers 0.
    data.RotateTileSlots(false);
    EXPECT_EQ(data.GetTileSlot(0), 0);
    EXPECT_EQ(data.GetTileSlot(15), 15);
    data.RotateTileSlots(false);
    EXPECT_EQ(data.GetTileSlot(0), 15);
    data.RotateTileSlots(true);
    EXPECT_EQ(data.GetTileSlot(0), 0);
    EXPECT_EQ(data.GetTileSlot(16), 0);
}

TEST(PlaybackDataSetFlags, SourceDrivesAndPulseDivisor)
{
    CPlaybackDataSet data;
    // Bit 4 stands for drive E when bits count from A, so only that mask matches.
    data.m_store.m_strRoot = "E:\\";
    data.m_store.m_kind = SOURCE_RAW_CARD;
    EXPECT_TRUE(data.IsSourceOnDrives(1u << 4));
    EXPECT_FALSE(data.IsSourceOnDrives(1u << 3));
    // "e:\\" fails even with all 26 drive bits set, and a path without a drive letter never
    // matches.
    data.m_store.m_strRoot = "e:\\"; // the comparison is exact
    EXPECT_FALSE(data.IsSourceOnDrives(0x3FFFFFF));
    data.m_store.m_strRoot = "/media/card/data";
    EXPECT_FALSE(data.IsSourceOnDrives(0xFFFFFFFF));
    EXPECT_EQ(data.GetSourcePath(), "/media/card/data");
    // With the card paths cleared, the folder root serves as both the source path and the drive.
    data.ClearSourcePaths();
    data.m_folderStore.m_rootPath = "/media/sd";
    EXPECT_EQ(data.GetSourcePath(), "/media/sd");
    EXPECT_EQ(data.GetSourceDrive(), "/media/sd");

    const struct {
        uint8_t setting;
        uint8_t divisor;
    } channel[] = {{0, 0}, {1, 2}, {2, 2}, {4, 4}};
    for (const auto& c : channel) {
        data.m_folderStore.m_settings.m_carPulses = c.setting;
        EXPECT_EQ(data.GetPulseDivisor(SF_CHANNEL_FOLDER), c.divisor) << int(c.setting);
    }
    EXPECT_EQ(data.GetPulseDivisor(0x30), 1);
    EXPECT_EQ(data.GetPulseDivisor(SF_BLOCK_STREAM), data.m_store.CarPulseType());
}

TEST(PlaybackDataSetFlags, UnknownFormatsGetNeutralAnswers)
{
    CPlaybackDataSet data;
    // Each of these values is outside every known family, and each getter returns an empty or zero
    // result.
    for (uint8_t format : {uint8_t(0), uint8_t(16), uint8_t(19), uint8_t(35), uint8_t(255)}) {
        EXPECT_EQ(data.HasSurroundCamera(format), 0);
        EXPECT_TRUE(data.GetAccelSeriesX(format).empty());
        EXPECT_TRUE(data.GetSampleTimes(format).empty());
        EXPECT_EQ(data.GetFirstSampleTime(format), 0);
        EXPECT_EQ(data.GetLastSampleTime(format), 0);
        EXPECT_EQ(data.GetLogItemFlag(0, format), 0);
        EXPECT_EQ(data.GetItemLength(0, format), 0);
    }
    // An empty recording has no last sample (no read before the table).
    EXPECT_EQ(data.GetLastSampleTime(RF_BLOCK_NORMAL), 0);
    EXPECT_EQ(data.GetLastSampleTime(RF_CHANNEL_NORMAL), 0);
    // For an empty channel source this returns true.
    EXPECT_TRUE(data.UpdateFrameSize(SF_CHANNEL_FOLDER));
}

// ---- Channel-folder lists and opens --------------------------------------------------------------

TEST(PlaybackDataSetChannel, ListsOpenAndLogs)
{
    ChannelCard card;
    ASSERT_TRUE(card.Load(ChannelPlan()));
    CPlaybackDataSet& data = card.data;
    ASSERT_EQ(data.GetNormalListCount(), 1);
    ASSERT_EQ(data.GetEventListCount(), 1);
    ASSERT_EQ(data.GetLogListCount(), 1);
    std::vector<uintptr_t> ours;
    for (uintptr_t s : card.progress.steps)
        if (s == 4 || s == 5)
            ours.push_back(s);
    EXPECT_EQ(ours, (std::vector<uintptr_t>{4, 5}));

    // The channel writer dates the normal recording 2020-01-01 at 10:00 and names the device
    // "DEVICE0001".
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 1, 0), LocalText(2020, 1, 1, 10, 0, 0));
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 2, 0), data.m_folderStore.FormatRecLength(1, 0));
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 3, 0), "DEVICE0001");
    EXPECT_EQ(data.GetListText(LIST_NORMAL, 4, 0), "SDCARD0001");
    // In the event list, column 2 holds the entry's label.
    EXPECT_EQ(data.GetListText(LIST_EVENT, 2, 0), data.m_folderStore.m_eventEntries[0].m_label);
    EXPECT_EQ(data.FormatEventItemLabel(0),
              LocalText(2020, 1, 1, 10, 5, 0) + " [" + data.m_folderStore.m_eventEntries[0].m_label + "]");
    EXPECT_EQ(data.GetListText(LIST_LOG, 3, 0), "DEVICE0001");
    EXPECT_EQ(data.GetItemStartTime(0, RF_CHANNEL_LOG), card.record.logs[0].firstTime);

    data.SelectRecording(RF_CHANNEL_NORMAL, 0);
    EXPECT_EQ(data.GetFrameCount(), 10u);
    ASSERT_EQ(data.OpenChannelRecording(), 1);
    EXPECT_EQ(data.GetFrameRate(), 5);
    EXPECT_EQ(data.GetTimeScale(), 1);
    EXPECT_EQ(data.GetSubCameraMode(), 1);
    EXPECT_EQ(data.GetStorageMode(), STORAGE_JPEG);
    EXPECT_EQ(data.GetFrameWidth(), 320);
    EXPECT_EQ(data.GetPictureHeight(), 240);
    EXPECT_EQ(data.GetAudioRate(), 80);
    EXPECT_EQ(data.GetAudioBits(), 8);
    EXPECT_EQ(data.GetAudioChannels(), 1);
    EXPECT_EQ(data.HasAudio(), 1);

    data.CloseRecording();
    data.SelectRecording(RF_CHANNEL_EVENT, 0);
    ASSERT_EQ(data.OpenChannelRecording(), 1);
    EXPECT_EQ(data.HasAudio(), 0);
    ASSERT_EQ(data.GetMarkCount(), 1);
    // The mark positions and times come from the channel reader's event tables.
    EXPECT_EQ(data.GetMarkPositions()[0], data.m_channelReader.m_eventFrames[0]);
    EXPECT_EQ(data.GetMarkText(0), FormatLocalTimeForTest(data.m_channelReader.m_eventTimes[0]) +
                                       data.m_channelReader.GetEventNames(0));
    EXPECT_EQ(data.FormatMarkTime(0, RF_CHANNEL_EVENT).size(), 8u);

    data.CloseRecording();
    data.SetLogItemFlag(0, 1);
    data.SelectRecording(RF_CHANNEL_LOG, 0);
    ASSERT_EQ(data.OpenChannelLogs(), 1);
    EXPECT_EQ(data.GetFrameCount(), card.record.logs[0].samples);
    EXPECT_EQ(data.GetFrameRate(), 1);
    EXPECT_EQ(data.HasAudio(), 0);
    EXPECT_EQ(data.GetLogItemFlag(0, RF_CHANNEL_LOG), 1);
    // One ticked log gives two items, one more than the ticked logs, as in the block-stream case.
    EXPECT_EQ(data.GetLogItemCount(RF_CHANNEL_LOG), 2u);
}

TEST(PlaybackDataSetChannel, RecordingThatDoesNotLoadIsNotReportedAsOpened)
{
    ChannelCard card;
    ASSERT_TRUE(card.Load(ChannelPlan()));
    // The recording's files go away between the listing and the open.
    for (const std::string& base : card.data.m_folderStore.m_normalEntries[0].m_basePaths) {
        std::filesystem::remove(base + ".vdx");
        std::filesystem::remove(base + ".VDX");
        std::filesystem::remove(base + ".vdd");
        std::filesystem::remove(base + ".VDD");
    }
    card.data.SelectRecording(RF_CHANNEL_NORMAL, 0);
    EXPECT_EQ(card.data.OpenChannelRecording(), 0);
}
