// Telemetry of the playback data set: the value texts, the reads of a frame's record by format,
// the map's moved test and the fast variant of playback.

#include "playback/playback_data_set.h"

#include "playback/graph_series.h"

#include "data_set_test_media.h"

#include "platform/codepage.h"
#include "platform/localtime.h"
#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/channel_writer.h"
#include "tools/mediawriter/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Converts the data set's CP932 texts to UTF-8, so that expectations such as "[東]" can be written
// as UTF-8 literals.
std::string U(const std::string& cp932)
{
    return Cp932ToUtf8(cp932);
}

// One normal recording with known telemetry on a raw card, opened through the data set.
struct TelemetryRecording {
    // Each test gets its own temporary directory, so the card image written into it never collides
    // with another test's.
    mw::TempDir dir{"dataset-telemetry"};
    mw::CardManifest manifest;
    CSourceReader reader;
    CPlaybackDataSet data;

    // Writes a raw card with one normal recording of `segments` × `frames` frames at 15 fps and
    // fixed telemetry, lists it, and opens the first normal recording. It returns true only when
    // both steps succeed. The fixed acceleration values are in milli-g, so -120 shows as "-0.12",
    // 340 as " 0.34" and 980 as " 0.98". The angular rate of 55 is in tenths and shows as " 5.5".
    bool Open(bool h264, uint32_t segments = 1, uint32_t frames = 30)
    {
        datasettest::PinTokyo();
        mw::CardDescription d = datasettest::SmallCardDescription(h264 ? 2 : 1);
        if (h264) {
            // With a group of 10 pictures, frames 0, 10 and 20 are key frames. The fast-variant
            // test relies on this: frame 3 sits at distance 3 from key frame 0, and frame 10 is a
            // key frame.
            mw::EncodedPictureSource::Settings s;
            s.width = 320;
            s.height = 240;
            s.gop = 10;
            d.pictures = std::make_shared<mw::EncodedPictureSource>(s);
        }
        mw::RecordingSpec r;
        r.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
        r.segments = segments;
        r.framesPerSegment = frames;
        r.frameRate = 15;
        r.resolution = 2;
        r.telemetry.accelX = -120;
        r.telemetry.accelY = 340;
        r.telemetry.accelZ = 980;
        r.telemetry.angularRate = 55;
        r.telemetry.speedCmPerS = 1000; // 36 km/h
        r.telemetry.speedPulses = 100;
        // The frame read copies this value into the data set only when device flag 0x08 is set;
        // the input test checks both cases.
        r.telemetry.inputStatus = 0x1234;
        d.normalRecordings = {r};
        return datasettest::WriteAndListCard(dir.Path("card.img").string(), d, &manifest, reader, data) &&
               datasettest::OpenFirstNormal(data);
    }

    // Frame headers are read once the player has indexed their segment.
    bool Index(uint32_t i) { return data.m_player.LoadSegmentIndexOfFrame(i) == 1; }

    // Returns the i-th frame of camera 0 from the writer's manifest and skips other cameras'
    // entries. Because of the post-increment, k is compared before it grows, so i = 0 matches the
    // first camera-0 frame. An i past the end falls back to the first frame.
    const mw::CardFrame& Frame(uint32_t i) const
    {
        uint32_t k = 0;
        for (const mw::CardFrame& f : manifest.normal.frames)
            if (f.camera == 0 && k++ == i)
                return f;
        return manifest.normal.frames.front();
    }
};

// Converts a writer timestamp, read as local wall-clock time, to Unix seconds, which is the form
// frame times take in the data set. It gives 0 when the conversion fails.
CTime Local(const mw::DateTime& t)
{
    int64_t out = 0;
    return LocalTimeToUnix(t.year, t.month, t.day, t.hour, t.minute, t.second, &out) ? out : 0;
}

} // namespace

// ---- Value texts ---------------------------------------------------------------------------------

TEST(PlaybackTelemetryTexts, PositionTextsWithAFix)
{
    datasettest::PinTokyo();
    CPlaybackDataSet data;
    // Marks the position as a valid fix; FormatPosition takes this flag into account when it
    // builds the texts.
    data.m_gpsValid = 1;
    struct Case {
        double latitude, longitude;
        const char* latitudeText;
        const char* longitudeText;
    };
    // Worked example: 35.6812345° gives 35°, then 0.6812345 × 60 = 40.874' gives 40', then 0.874 ×
    // 60 = 52.44". Latitude texts carry one leading space and longitude texts none.
    const Case cases[] = {
        {35.6812345, 139.7671248, " 35°40'52.44\"N", "139°46'01.65\"E"},
        // Southern and western coordinates print their magnitude with the hemisphere's letter,
        // also between -1 and 0 degrees.
        {-33.5, -70.25, " 33°30'00.00\"S", "70°15'00.00\"W"},
        {-0.5, 0.25, " 0°30'00.00\"S", "0°15'00.00\"E"},
    };
    for (const Case& c : cases) {
        // Arguments are latitude, GPS speed, format, longitude and heading. A heading of 90 gives
        // the east mark, and the speed 42 is printed as given.
        data.FormatPosition(c.latitude, 42, RF_BLOCK_NORMAL, c.longitude, 90.0);
        EXPECT_EQ(U(data.GetLatitudeText()), c.latitudeText);
        EXPECT_EQ(U(data.GetLongitudeText()), c.longitudeText);
        EXPECT_EQ(data.GetLatitude(), c.latitude);
        EXPECT_EQ(data.GetGpsSpeedText(), "42");
        EXPECT_EQ(U(data.GetSpeedSuffixText()), "[東]");
    }

    // A fix at latitude (or longitude) exactly 0 keeps what the previous frame showed.
    data.FormatPosition(35.6812345, 1, RF_BLOCK_NORMAL, 139.7671248, 0.0);
    // Both coordinates are exactly 0, so the texts and the stored latitude from the call just
    // before remain.
    data.FormatPosition(0.0, 1, RF_BLOCK_NORMAL, 0.0, 0.0);
    EXPECT_EQ(U(data.GetLatitudeText()), " 35°40'52.44\"N");
    EXPECT_EQ(U(data.GetLongitudeText()), "139°46'01.65\"E");
    EXPECT_EQ(data.GetLatitude(), 35.6812345);
}

TEST(PlaybackTelemetryTexts, PositionTextsWithoutAFix)
{
    datasettest::PinTokyo();
    CPlaybackDataSet data;
    data.m_gpsValid = 1;
    data.FormatPosition(35.5, 30, RF_BLOCK_NORMAL, 139.5, 0.0);
    // From here on there is no fix, and the position stored by the call above is what the
    // recording keeps showing.
    data.m_gpsValid = 0;

    // A recording keeps showing its last position; heading and speed turn into placeholders.
    data.FormatPosition(0.0, 30, RF_BLOCK_NORMAL, 0.0, 0.0);
    EXPECT_EQ(U(data.GetLatitudeText()), " 35°30'00.00\"N");
    EXPECT_EQ(U(data.GetSpeedSuffixText()), "[―]");
    EXPECT_EQ(data.GetGpsSpeedText(), "--");

    // A log sample without a position shows both placeholders (the stored position stays).
    data.FormatPosition(0.0, 30, RF_BLOCK_LOG, 0.0, 0.0);
    EXPECT_EQ(U(data.GetLatitudeText()), " --°--'--.--\" ");
    EXPECT_EQ(U(data.GetLongitudeText()), "---°--'--.--\" ");
    EXPECT_EQ(data.GetLatitude(), 35.5);

    CPlaybackDataSet fresh;
    // A fresh data set has no stored position, so even a nonzero latitude shows the placeholder
    // when there is no fix.
    fresh.FormatPosition(12.0, 3, RF_CHANNEL_NORMAL, 0.0, 0.0); // nothing stored yet
    EXPECT_EQ(U(fresh.GetLatitudeText()), " --°--'--.--\" ");
}

TEST(PlaybackTelemetryTexts, CompassAccelerationAndAngularRate)
{
    datasettest::PinTokyo();
    // The eight marks cover 45° sectors centred on the compass points, and each boundary belongs
    // to the next sector. For example, 22.4 is north while 22.5 is northeast, and 337.5 wraps back
    // to north. Negative headings and NaN also give north.
    const struct {
        double heading;
        const char* text;
    } compass[] = {{0, "[北]"},      {22.4, "[北]"},   {22.5, "[北東]"}, {67.5, "[東]"},
                   {157.4, "[南東]"}, {180, "[南]"},    {202.5, "[南西]"}, {292.4, "[西]"},
                   {300, "[北西]"},   {337.5, "[北]"},  {-10, "[北]"},    {std::nan(""), "[北]"}};
    for (const auto& c : compass)
        EXPECT_EQ(U(CPlaybackDataSet::FormatCompass(c.heading)), c.text) << c.heading;

    CPlaybackDataSet data;
    const struct {
        int16_t value;
        const char* text;
    } accel[] = {{1234, " 1.23"}, {-5, "-0.00"}, {999, " 0.99"}, {0, " 0.00"}, {-32768, "-32.76"}, {32767, " 32.76"}};
    // Acceleration is in milli-g and is shown in G, truncated to two decimals with the sign kept:
    // 999 gives " 0.99", -5 gives "-0.00", and -32768 gives "-32.76". Positive values get a
    // leading space. Axis index 3 is outside the three axes and yields an empty text.
    for (const auto& c : accel) {
        data.FormatAcceleration(c.value, 0, c.value);
        EXPECT_EQ(data.GetAccelText(0), c.text) << c.value;
        EXPECT_EQ(data.GetAccelText(2), c.text);
        EXPECT_EQ(data.GetAccelText(1), " 0.00");
    }
    EXPECT_EQ(data.GetAccelText(3), "");

    const struct {
        int16_t value;
        const char* text;
    } rate[] = {{0, "0"},          {7, " 0.7"},          {10, " 1.0"},         {100, " 10.0"},
                {101, " 10.1"},    {1000, " 100.0"},     {1234, " 123.4"},     {-7, "-  0.7"},
                {-10, "-  1.0"},   {-100, "-  10.0"},    {-250, "- 25.0"},     {-1001, "-100.1"},
                {-32768, "-3276.8"}};
    // The rate is in tenths, so 1234 gives " 123.4". Zero is printed as a bare "0", and the table
    // pins the exact padding of every negative case.
    for (const auto& c : rate) {
        data.FormatAngularRate(c.value);
        EXPECT_EQ(data.GetAngularRateText(), c.text) << c.value;
    }
}

// ---- Reading frames ------------------------------------------------------------------------------

TEST(PlaybackTelemetryRead, BlockFrameValuesSpeedsAndInputs)
{
    TelemetryRecording rec;
    ASSERT_TRUE(rec.Open(false));
    CPlaybackDataSet& data = rec.data;
    // Worked example: 100 pulses × 5.65149 / 4 = 141.29, truncated to "141". In knots, 141.29 /
    // 1.852 = 76.29 gives "76".
    data.m_player.m_pulseDivisor = 4;
    // With device flags 0 the frame's input status is not read, so the 7 set on the next line must
    // survive the fetch.
    data.m_deviceFlags = 0; // no external inputs
    data.m_inputStatus = 7;

    // Frame headers are readable only after their segment is indexed. Without this step, the
    // fetches below would fail.
    ASSERT_TRUE(rec.Index(0));
    ASSERT_TRUE(data.FetchTelemetry(3, RF_BLOCK_NORMAL));
    const CPlaybackDataSet::CFrameTexts t = data.GetFrameTexts();
    EXPECT_EQ(t.frameTime, Local(rec.Frame(3).time));
    EXPECT_EQ(t.gpsValid, 1);
    EXPECT_NEAR(t.latitude, 35.681236, 0.01);
    EXPECT_EQ(t.gpsSpeedText, "36");
    EXPECT_EQ(t.pulseSpeedText, "141"); // 100 pulses x 5.65149 / 4
    EXPECT_EQ(t.accelText[0], "-0.12");
    EXPECT_EQ(t.accelText[1], " 0.34");
    EXPECT_EQ(t.accelText[2], " 0.98");
    EXPECT_EQ(t.angularRateText, " 5.5");
    EXPECT_EQ(t.inputStatus, 7); // a device without external inputs never changes it
    EXPECT_EQ(U(t.headingText), "[北]");

    // Knots change both speed texts: 36 km/h / 1.852 = 19.44 gives "19".
    data.SetKnots(1);
    data.m_deviceFlags = 0x08;
    ASSERT_TRUE(data.FetchTelemetry(4, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetGpsSpeedText(), "19"); // 36 km/h in knots, truncated
    EXPECT_EQ(data.GetPulseSpeedText(), "76");
    EXPECT_EQ(data.GetInputStatus(), 0x1234);

    // A divisor of 0 produces a pulse speed of "0" instead of a division.
    data.m_player.m_pulseDivisor = 0;
    ASSERT_TRUE(data.FetchTelemetry(4, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetPulseSpeedText(), "0");

    // Refused: past the end, an unknown format; nothing changes.
    const CPlaybackDataSet::CFrameTexts before = data.GetFrameTexts();
    // There are 30 frames, so 30 is one past the end; 0xFFFFFFFF checks that a huge index is
    // refused as well. Format 16 is not a known format.
    EXPECT_FALSE(data.FetchTelemetry(30, RF_BLOCK_NORMAL));
    EXPECT_FALSE(data.FetchTelemetry(0xFFFFFFFFu, RF_BLOCK_NORMAL));
    EXPECT_FALSE(data.FetchTelemetry(1, 16));
    EXPECT_FALSE(data.ReadTimeAndPosition(30, RF_BLOCK_NORMAL));
    uint32_t frame = 99;
    // The fast read reports a refusal as 0 and leaves the caller's frame variable at 99.
    EXPECT_EQ(data.FetchTelemetryFast(30, RF_BLOCK_NORMAL, 0, &frame), 0);
    EXPECT_EQ(frame, 99u);
    EXPECT_EQ(data.GetFrameTexts().gpsSpeedText, before.gpsSpeedText);
    EXPECT_EQ(data.GetFrameTime(), before.frameTime);

    // For these formats the two time formatters return the dashed placeholder.
    EXPECT_EQ(data.FormatDeviceTime(RF_BLOCK_NORMAL), "----.--.-- --:--:--");
    EXPECT_EQ(data.FormatGpsTime(RF_CHANNEL_NORMAL), "----.--.-- --:--:--");
}

// One drive written both as a recording of frames and as a log of the same seconds: the log
// record holds its acceleration in 0.01 G, a frame in milli-g. Both views show the same G, and
// the history graph's series and its search see milli-g.
TEST(PlaybackTelemetryRead, OneDriveReadsTheSameAccelerationAsFramesAndAsALog)
{
    datasettest::PinTokyo();
    // Acceleration X of the drive by second (milli-g): a pull at seconds 3 and 4, a knock at 7.
    static const std::vector<int16_t> kDriveX{0, 0, 0, 1230, 1230, 0, 0, -1500, 0, 0};
    // At one frame per second, frame i and log record i cover the same second of the drive.
    const uint32_t seconds = static_cast<uint32_t>(kDriveX.size());
    mw::TelemetrySpec telemetry;
    telemetry.accelY = 340;
    telemetry.accelZ = 1000;

    mw::CardDescription d = datasettest::SmallCardDescription(1);
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
    r.frameRate = 1;
    r.framesPerSegment = seconds;
    r.sound.enabled = false;
    r.telemetry = telemetry;
    // Each frame takes its X acceleration in milli-g from the table.
    r.frameHook = [](const mw::FrameContext& c, mw::Position& p) { p.accelX = kDriveX[c.frameIndex]; };
    mw::LogSessionSpec log;
    log.start = r.start;
    log.records = seconds;
    log.telemetry = telemetry;
    // The log stores 0.01 G, so 1230 becomes 123 and -1500 becomes -150. Both views must still
    // print " 1.23" and "-1.50".
    log.recordHook = [](uint32_t i, mw::LogRecord& rec) { rec.accelX = static_cast<int16_t>(kDriveX[i] / 10); };
    d.normalRecordings = {r};
    d.logSessions = {log};

    mw::TempDir dir{"dataset-drive"};
    mw::CardManifest manifest;
    CSourceReader reader;
    CPlaybackDataSet data;
    ASSERT_TRUE(datasettest::WriteAndListCard(dir.Path("card.img").string(), d, &manifest, reader, data));
    ASSERT_TRUE(datasettest::OpenFirstNormal(data));
    ASSERT_EQ(data.GetFrameCount(), seconds);
    // All ten frames lie in one segment, so indexing frame 0 makes every frame readable.
    ASSERT_EQ(data.m_player.LoadSegmentIndexOfFrame(0), 1);
    std::vector<std::array<std::string, 3>> frameTexts;
    for (uint32_t i = 0; i < seconds; ++i) {
        ASSERT_TRUE(data.FetchTelemetry(i, RF_BLOCK_NORMAL));
        const CPlaybackDataSet::CFrameTexts t = data.GetFrameTexts();
        frameTexts.push_back({t.accelText[0], t.accelText[1], t.accelText[2]});
    }
    EXPECT_EQ(frameTexts[3][0], " 1.23");
    EXPECT_EQ(frameTexts[7][0], "-1.50");
    EXPECT_EQ(frameTexts[0][1], " 0.34");
    EXPECT_EQ(frameTexts[0][2], " 1.00");

    // Only ticked logs are joined when the block logs open, so log 0 is ticked before the open.
    data.SetLogItemFlag(0, 1);
    data.SelectRecording(RF_BLOCK_LOG, 0);
    ASSERT_EQ(data.OpenBlockLogs(), 1);
    ASSERT_EQ(data.GetFrameCount(), seconds);
    for (uint32_t i = 0; i < seconds; ++i) {
        ASSERT_TRUE(data.FetchTelemetry(i, RF_BLOCK_LOG));
        const CPlaybackDataSet::CFrameTexts t = data.GetFrameTexts();
        EXPECT_EQ((std::array<std::string, 3>{t.accelText[0], t.accelText[1], t.accelText[2]}), frameTexts[i]) << i;
    }
    // The series hold milli-g even for the log, so the stored 123 comes back as 1230 and equals
    // the table.
    const std::vector<int16_t> x = data.GetAccelSeriesX(RF_BLOCK_LOG);
    const std::vector<int16_t> y = data.GetAccelSeriesY(RF_BLOCK_LOG);
    const std::vector<int16_t> z = data.GetAccelSeriesZ(RF_BLOCK_LOG);
    EXPECT_EQ(x, kDriveX);
    EXPECT_EQ(y, std::vector<int16_t>(seconds, 340));
    EXPECT_EQ(z, std::vector<int16_t>(seconds, 1000));

    // The search for X reaching 1.00 G either way finds the pull and the knock.
    CGraphSeries g;
    ASSERT_TRUE(g.AllocateSeries(seconds, 1));
    ASSERT_TRUE(g.SetSeries(x, y, z, data.GetSampleTimes(RF_BLOCK_LOG)));
    // Searches X with a threshold of 1000 milli-g. Seconds 3, 4 and 7 reach it, yet second 4 adds
    // no hit of its own, so the hits are 3 and 7.
    g.m_searchAccel = g.m_searchAccelX = 1;
    g.m_accelThresholdX = 1000;
    EXPECT_EQ(g.SearchHistory(), 1);
    EXPECT_EQ(g.m_searchHits, (std::vector<uint32_t>{3, 7}));
}

// Fast play takes many frames for each one shown, and their position texts are made when read:
// a change of unit or a clear between the take and the read gives what it gave on texts made at
// once, and closing the recording clears them.
TEST(PlaybackTelemetryRead, PositionTextsOfTheLastFrameTakenMeetWhatFollows)
{
    TelemetryRecording rec;
    ASSERT_TRUE(rec.Open(false));
    CPlaybackDataSet& data = rec.data;
    ASSERT_TRUE(rec.Index(0));
    // Fast reads of five frames. The speed texts read after them follow each later change of unit.
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_GE(data.FetchTelemetryFast(i, RF_BLOCK_NORMAL, 0, nullptr), 0);
    data.SetKnots(1);
    EXPECT_EQ(data.GetGpsSpeedText(), "19"); // 36 km/h in knots, truncated
    data.SetKnots(0);
    EXPECT_EQ(data.GetGpsSpeedText(), "36");

    // After a normal read and a close, the position and speed texts are empty while the heading
    // text remains.
    ASSERT_TRUE(data.FetchTelemetry(6, RF_BLOCK_NORMAL));
    ASSERT_TRUE(data.CloseRecording());
    const CPlaybackDataSet::CFrameTexts t = data.GetFrameTexts();
    EXPECT_EQ(t.latitudeText, "");
    EXPECT_EQ(t.longitudeText, "");
    EXPECT_EQ(t.gpsSpeedText, "");
    EXPECT_EQ(U(t.headingText), "[北]"); // the heading of the frame before stays
}

TEST(PlaybackTelemetryRead, MovedTestAndGpsFlags)
{
    TelemetryRecording rec;
    ASSERT_TRUE(rec.Open(false));
    CPlaybackDataSet& data = rec.data;

    // A successful check sets position flag 0x10; format 19 is refused.
    EXPECT_TRUE(data.CheckGpsAvailable(RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetPositionFlags(), 0x10);
    EXPECT_FALSE(data.CheckGpsAvailable(19));
    // UpdatePosition takes the latitude from the player's position; format 0 is refused.
    EXPECT_TRUE(data.UpdatePosition(RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetLatitude(), data.m_player.m_position[0]);
    EXPECT_FALSE(data.UpdatePosition(0));

    ASSERT_TRUE(rec.Index(0));
    // After a reset, the first read counts as a move (flag 1), even when the same place is read
    // again later (frame 10 below).
    data.ResetPositionFlags();
    ASSERT_TRUE(data.FetchTelemetry(0, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetPositionFlags(), 1);
    data.m_positionFlags = 0; // the map was centred without a reset: the same place is no move
    ASSERT_TRUE(data.FetchTelemetry(0, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetPositionFlags(), 0);
    ASSERT_TRUE(data.FetchTelemetry(10, RF_BLOCK_NORMAL)); // the vehicle drove on
    EXPECT_EQ(data.GetPositionFlags(), 1);
    data.ResetPositionFlags();
    ASSERT_TRUE(data.FetchTelemetry(10, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetPositionFlags(), 1);

    // The history search's read sets only time and position.
    data.FormatAngularRate(0);
    ASSERT_TRUE(data.ReadTimeAndPosition(20, RF_BLOCK_NORMAL));
    EXPECT_EQ(data.GetFrameTime(), Local(rec.Frame(20).time));
    EXPECT_EQ(data.GetAngularRateText(), "0");
}

TEST(PlaybackTelemetryRead, FastVariantReportsKeyFramesAndIndexing)
{
    TelemetryRecording rec;
    ASSERT_TRUE(rec.Open(true, 1, 30));
    CPlaybackDataSet& data = rec.data;

    // Nothing indexed yet.
    uint32_t frame = 0;
    // Before any indexing, the fast read returns -1 and still writes the requested frame number to
    // the out parameter.
    EXPECT_EQ(data.FetchTelemetryFast(3, RF_BLOCK_NORMAL, 0, &frame), -1);
    EXPECT_EQ(frame, 3u);

    uint32_t i = 0;
    // Showing frame 0 and then frame 13 indexes the segment far enough for the reads below.
    ASSERT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1);
    i = 13;
    ASSERT_EQ(data.ShowOneCamera(i, RF_BLOCK_NORMAL, 0), 1); // indexes up to frame 13 at least
    ASSERT_EQ(data.m_player.m_keyDistance.Get(3), 3);

    data.ResetPositionFlags();
    // A non-key frame returns 0 and skips the moved test, yet its speed text is still set.
    EXPECT_EQ(data.FetchTelemetryFast(3, RF_BLOCK_NORMAL, 0, &frame), 0); // not a key frame
    EXPECT_EQ(data.GetPositionFlags(), 0);                                // moved test skipped
    EXPECT_EQ(data.GetGpsSpeedText(), "36");
    // A key frame returns its picture's byte count and runs the moved test.
    const int32_t key = data.FetchTelemetryFast(10, RF_BLOCK_NORMAL, 0, &frame);
    EXPECT_EQ(key, int32_t(rec.Frame(10).pictureBytes));
    EXPECT_EQ(data.GetPositionFlags(), 1);
}

TEST(PlaybackTelemetryRead, AfterJumpPassesACancelUp)
{
    TelemetryRecording rec;
    // Three segments of 20 frames make 60 frames. Frame 45 lies in the last segment, and 60 is
    // past the end.
    ASSERT_TRUE(rec.Open(false, 3, 20));
    CPlaybackDataSet& data = rec.data;
    data.FormatAngularRate(0);
    {
        // The binding ties the queue to this thread for the block's scope. The posted abort makes
        // the jump read return 2 without changing any text; once the binding is gone, the same
        // read returns 1.
        CThreadMessageQueue queue;
        CThreadMessageQueue::Binding binding(&queue);
        queue.Post(UM_WORKER_ABORT);
        EXPECT_EQ(data.FetchTelemetryAfterJump(45, RF_BLOCK_NORMAL), 2);
        EXPECT_EQ(data.GetAngularRateText(), "0"); // no text changed
    }
    EXPECT_EQ(data.FetchTelemetryAfterJump(45, RF_BLOCK_NORMAL), 1);
    EXPECT_EQ(data.GetAngularRateText(), " 5.5");
    // Frame 60 is past the last frame, so the read returns 0.
    EXPECT_EQ(data.FetchTelemetryAfterJump(60, RF_BLOCK_NORMAL), 0);
}

TEST(PlaybackTelemetryRead, ChannelFrameValuesAndPulseDivisor)
{
    datasettest::PinTokyo();
    mw::TempDir dir{"dataset-telemetry"};
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r;
    r.files = {mw::ChannelFileSpec{6, {}, true, true}};
    plan.recordings = {r};
    mw::ChannelCardRecord record;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(dir.Root(), plan, &record, &error)) << error;
    CPlaybackDataSet data;
    data.SetChannelScanSource(dir.Root().string(), 64, 64, 64, 0, 0);
    ASSERT_EQ(data.LoadChannelFolderLists(), 1);
    data.SelectRecording(RF_CHANNEL_NORMAL, 0);
    ASSERT_EQ(data.OpenChannelRecording(), 1);
    // The writer's record of frame 2 gives the expected time, speeds and pulses.
    const mw::ChannelFrameRecord& f = record.normal[0].frames[2];

    const struct {
        uint8_t setting;
        float divisor; // 0: no pulse speed
    } cases[] = {{0, 0}, {1, 2}, {4, 4}};
    for (const auto& c : cases) {
        data.m_folderStore.m_settings.m_carPulses = c.setting;
        ASSERT_TRUE(data.FetchTelemetry(2, RF_CHANNEL_NORMAL));
        const int expected = c.divisor == 0 ? 0 : int(float(f.pulses) * 5.65149f / c.divisor);
        EXPECT_EQ(data.GetPulseSpeedText(), std::to_string(expected)) << int(c.setting);
    }
    EXPECT_EQ(data.GetFrameTime(), f.time);
    EXPECT_EQ(data.GetGpsSpeedText(), std::to_string(f.gpsSpeed));
    EXPECT_EQ(data.GetAngularRateText(), "0");
    EXPECT_NEAR(data.GetLatitude(), 35.675, 1e-9); // 3540.5 as ddmm.mmmm
}

TEST(PlaybackTelemetryRead, ChannelLogSamples)
{
    datasettest::PinTokyo();
    mw::TempDir dir{"dataset-telemetry"};
    mw::ChannelCardSpec plan;
    mw::ChannelRecordingSpec r;
    r.files = {mw::ChannelFileSpec{10, {}, true, true}};
    plan.recordings = {r};
    mw::ChannelLogSpec log;
    log.samples = 5;
    plan.logs = {log};
    mw::ChannelCardRecord record;
    std::string error;
    ASSERT_TRUE(mw::WriteChannelCard(dir.Root(), plan, &record, &error)) << error;
    CPlaybackDataSet data;
    data.SetChannelScanSource(dir.Root().string(), 64, 64, 64, 0, 0);
    ASSERT_EQ(data.LoadChannelFolderLists(), 1);
    // The card has one log of five samples, so index 5 below is past the end.
    ASSERT_EQ(data.GetLogListCount(), 1);
    data.SetLogItemFlag(0, 1);
    data.SelectRecording(RF_CHANNEL_LOG, 0);
    ASSERT_EQ(data.OpenChannelLogs(), 1);
    ASSERT_EQ(data.GetFrameCount(), 5u);

    ASSERT_TRUE(data.FetchTelemetry(1, RF_CHANNEL_LOG));
    EXPECT_NE(data.FormatDeviceTime(RF_CHANNEL_LOG), "----.--.-- --:--:--");
    // The writer dates the channel log samples 2020-01-01, so the device time text starts with
    // that date.
    EXPECT_EQ(data.FormatDeviceTime(RF_CHANNEL_LOG).substr(0, 10), "2020.01.01");
    EXPECT_EQ(data.GetAngularRateText(), "0");
    EXPECT_FALSE(data.FetchTelemetry(5, RF_CHANNEL_LOG));
    // For a channel log sample, the fast read returns that sample's frame size from the log
    // reader.
    EXPECT_EQ(data.FetchTelemetryFast(1, RF_CHANNEL_LOG, 0, nullptr), int32_t(data.m_channelLogReader.m_frameSize[1]));

    // Sample 0 lies inside the recording: its picture is a JPEG file.
    uint32_t i = 0;
    EXPECT_EQ(data.ShowOneCamera(i, RF_CHANNEL_LOG, 0), 1);
    EXPECT_TRUE(data.IsJpegPicture());
    // A JPEG starts with a marker whose first byte is 0xFF.
    EXPECT_EQ(uint8_t(data.GetPictureJpeg()[0]), 0xFF);
}
