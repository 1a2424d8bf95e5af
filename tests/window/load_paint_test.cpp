// Loading recordings through the window's load command and what the window then paints: the
// frame in the picture pane (read back from the writer's frame-number band in a grab of the
// window), the telemetry texts against the writer's manifest, the graph and seek-bar set-up, and
// a screenshot of each layout.

#include "tests/window/recording_window_fixture.h"
#include "tests/join_on_exit.h"

#include "app/main_window.h"
#include "app/seek_bar.h"
#include "app/skin_controls.h"
#include "sources/source_types.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"

#include <QDate>
#include <QFile>
#include <QPainter>
#include <QLabel>
#include <QTest>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <ctime>

namespace {

// A card of model 36 dated 2024-05-06 with FFmpeg-coded test pictures (H.264 or JPEG) of
// 320 x 240, whose picture numbers do not repeat within a recording.
mw::CardDescription Card(bool h264)
{
    mw::CardDescription d = TestCard(h264);
    // The card password is read from the management area at its fixed sector: a card of 1 GiB.
    d.cardBytes = 1ull << 30;
    return d;
}

mw::RecordingSpec Recording(uint8_t cameras, int minute)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, minute, 0, 0};
    r.cameras = cameras;
    r.segments = 1;
    r.framesPerSegment = 30;
    r.frameRate = 15;
    r.resolution = 2; // 320 x 240
    r.telemetry.accelX = -120;
    r.telemetry.accelY = 340;
    r.telemetry.accelZ = 980;
    r.telemetry.speedCmPerS = 1500;
    r.sound.enabled = false;
    return r;
}

// The expected time stamp of a recorder date-time.
QString TimeStamp(const mw::DateTime& t)
{
    static const char* const kWeekdays[7] = {"月", "火", "水", "木", "金", "土", "日"};
    const QDate date(t.year, t.month, t.day);
    return QString::asprintf("%04d.%02d.%02d[", t.year, t.month, t.day) +
           QString::fromUtf8(kWeekdays[date.dayOfWeek() - 1]) +
           QString::asprintf("] %02d:%02d:%02d", t.hour, t.minute, t.second);
}

// The acceleration text of a milli-g value: sign (space or minus), whole G, two truncated decimals.
QString AccelText(int milliG)
{
    const int m = std::abs(milliG);
    return QString::asprintf("%c%d.%02d", milliG < 0 ? '-' : ' ', m / 1000, (m % 1000) / 10);
}

// Degrees of a shown position text such as " 35°40'52.44\"N".
double Degrees(const QString& text)
{
    const QString t = text.trimmed();
    const int deg = t.indexOf(QChar(0x00B0));
    const int min = t.indexOf(QLatin1Char('\''));
    const int sec = t.indexOf(QLatin1Char('"'));
    if (deg < 0 || min < 0 || sec < 0)
        return NAN;
    const double value =
        t.left(deg).toDouble() + t.mid(deg + 1, min - deg - 1).toDouble() / 60 + t.mid(min + 1, sec - min - 1).toDouble() / 3600;
    const QChar hemisphere = t.at(t.size() - 1);
    return hemisphere == QLatin1Char('S') || hemisphere == QLatin1Char('W') ? -value : value;
}

class LoadPaintTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }

    void Start()
    {
        ASSERT_TRUE(m_window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(m_window));
    }

    // Writes the card and opens it as the user does (a card image, like `lumetra-dido card.img`).
    void OpenCard(const mw::CardDescription& d)
    {
        m_path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
        m_window.OpenMediumPath(QString::fromStdString(m_path));
        ASSERT_EQ(m_window.m_sourceOpen, 1);
        ASSERT_TRUE(m_prompts.empty()) << m_prompts.front().m_text.toStdString();
    }

    void Click(int id)
    {
        QWidget* control = m_window.Control(id);
        ASSERT_NE(control, nullptr) << id;
        ASSERT_TRUE(control->isVisible() && control->isEnabled()) << id;
        QTest::mouseClick(control, Qt::LeftButton);
    }

    // Shows the list of `format` with its tab.
    void ShowList(uint8_t format)
    {
        if (m_window.m_recordingFormat == format)
            return;
        Click((format & 15) == 2 ? 1021 : (format & 15) == 4 ? 1022 : 1020);
        ASSERT_EQ(m_window.m_recordingFormat, format);
    }

    // Ticks the rows of these entries, and only them, with clicks on their boxes.
    void Tick(std::initializer_list<uint16_t> entries)
    {
        auto* list = m_window.ControlAs<QTreeWidget>(1080);
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            QTreeWidgetItem* row = list->topLevelItem(r);
            const QVariant entry = row->data(0, Qt::UserRole);
            if (!entry.isValid())
                continue;
            const bool wanted = std::find(entries.begin(), entries.end(), entry.toUInt()) != entries.end();
            if ((row->checkState(0) == Qt::Checked) == wanted)
                continue;
            TickRow(list, r);
            ASSERT_EQ(row->checkState(0) == Qt::Checked, wanted) << "entry " << entry.toUInt();
        }
    }

    // Ticks the entries and presses "読み込み".
    void Load(std::initializer_list<uint16_t> entries)
    {
        Tick(entries);
        Click(1070);
        QCoreApplication::processEvents();
    }
    void Load(uint16_t entry) { Load({entry}); }

    // Back to the recording list: "閉じる".
    void CloseLoaded()
    {
        Click(1071);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_window.m_loaded, 0);
    }

    // Shows frame k as the transport does: the frame index, the fetch of the view, a repaint.
    void ShowFrame(uint32_t k)
    {
        const uint8_t mode = m_window.m_viewMode;
        if (mode == VM_MULTI || mode == VM_MULTI_360 || mode == VM_360_FULL)
            m_window.m_dataSet.ShowOneCamera(k, m_window.m_recordingFormat, m_window.m_mainCameraSel);
        else
            m_window.m_dataSet.ShowAllCameras(k, m_window.m_recordingFormat, m_window.m_subInMainPane);
        m_window.m_frameIndex = k;
        m_window.update();
    }

    QImage Grab() { return m_window.grab().toImage(); }

    // The frame number in the band of the picture shown at `area` of a grab (-1 when none).
    static int BandIn(const QImage& grab, const QRect& area)
    {
        const QImage part = grab.copy(area).convertToFormat(QImage::Format_BGR888);
        return mw::ReadFrameMark(part.constBits(), static_cast<int>(part.bytesPerLine()), part.width(), part.height(), 3);
    }

    QString Text(int id) const
    {
        auto* label = m_window.ControlAs<QLabel>(id);
        return label != nullptr ? label->text() : QString();
    }

    // Camera 0's frames of recording r of an area, frame by frame.
    static std::vector<const mw::CardFrame*> FramesOf(const mw::AreaManifest& area, uint32_t r, int camera = 0)
    {
        std::vector<const mw::CardFrame*> out;
        const mw::CardRecording& rec = area.recordings[r];
        for (uint32_t k = rec.firstFrame; k < rec.firstFrame + rec.frameCount; ++k)
            if (area.frames[k].camera == camera)
                out.push_back(&area.frames[k]);
        return out;
    }

    // The acceleration texts (milli-g) on the statics of the device's panel.
    void ExpectAccelTexts(int x, int y, int z)
    {
        const uint32_t flags = m_window.m_deviceFlags;
        const uint32_t inputs = flags & 0x38u;
        const bool lamps = inputs == 8 || inputs == 16 || inputs == 24 || inputs == 32;
        const bool rate = (flags & 2u) != 0;
        const int ids[4][3] = {{2020, 2021, 2022}, {2023, 2025, 2024}, {2030, 2031, 2032}, {2034, 2032, 2030}};
        const int* accel = ids[(lamps ? 2 : 0) + (rate ? 1 : 0)];
        EXPECT_EQ(Text(accel[0]), AccelText(x)) << accel[0];
        EXPECT_EQ(Text(accel[1]), AccelText(y)) << accel[1];
        EXPECT_EQ(Text(accel[2]), AccelText(z)) << accel[2];
    }

    // The texts of a frame against what the writer put into it.
    void ExpectFrameTexts(const mw::CardFrame& f)
    {
        EXPECT_EQ(Text(1030), TimeStamp(f.time));
        EXPECT_EQ(Text(2010), QString::number(int(f.position.speedCmPerS * 0.036)));
        ExpectAccelTexts(f.position.accelX, f.position.accelY, f.position.accelZ);
        double lat = 0, lon = 0;
        mw::Wgs84FromTokyoUnits(f.position.latitudeTokyo, f.position.longitudeTokyo, f.position.heightMm / 1000.0,
                                &lat, &lon);
        EXPECT_NEAR(Degrees(Text(2040)), lat, 1e-5) << Text(2040).toStdString();
        EXPECT_NEAR(Degrees(Text(2041)), lon, 1e-5) << Text(2041).toStdString();
    }

    mw::TempDir m_media{"window-load"};
    std::string m_path;
    mw::CardManifest m_manifest;
    CTarnwick_MFCDlg m_window;
};

TEST_F(LoadPaintTest, NormalRecordingOfOneCameraShowsItsFramesAndTelemetry)
{
    Start();
    mw::CardDescription d = Card(false);
    d.normalRecordings = {Recording(1, 0), Recording(1, 5)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load(1);

    ASSERT_EQ(m_window.m_loaded, 1);
    EXPECT_TRUE(m_prompts.empty());
    ASSERT_EQ(m_window.m_loadedEntries, std::vector<uint16_t>{1});
    EXPECT_EQ(m_window.m_viewMode, VM_SINGLE); // stored JPEG pictures of one camera
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    // The browser gave way to the player.
    for (int id : {1070, 1080, 1110, 1020, 1021, 1022})
        EXPECT_FALSE(m_window.Control(id)->isVisible()) << id;
    for (int id : {1071, 1090, 1010, 1024})
        EXPECT_TRUE(m_window.Control(id)->isVisible()) << id;
    EXPECT_EQ(m_window.ControlAs<CDSListCtrl>(1090)->count(), 1);
    EXPECT_FALSE(m_window.Control(1024)->isEnabled()); // no event marks

    // Graph and seek bar are set up for the recording's frames.
    const uint32_t frames = m_window.m_dataSet.GetFrameCount();
    ASSERT_EQ(frames, 30u);
    EXPECT_EQ(m_window.m_graph.m_sampleCount, frames);
    EXPECT_EQ(m_window.m_graph.m_windowSamples, frames);
    auto* bar = m_window.ControlAs<CPSliderCtrl>(1040);
    EXPECT_EQ(bar->m_totalFrames, int32_t(frames));
    EXPECT_EQ(bar->m_scaledTotal, int32_t(frames * 1024 / uint32_t(bar->m_barWidth)));

    const std::vector<const mw::CardFrame*> written = FramesOf(m_manifest.normal, 1);
    ASSERT_EQ(written.size(), frames);
    const QRect pane = m_window.Control(1010)->geometry();
    QImage grab = Grab();
    EXPECT_EQ(BandIn(grab, pane), written[0]->pictureId % 65536);
    ExpectFrameTexts(*written[0]);
    SaveScreen(m_window, QStringLiteral("load_vm01_single"));

    for (uint32_t k : {1u, 14u, 29u}) {
        ShowFrame(k);
        grab = Grab();
        EXPECT_EQ(BandIn(grab, pane), written[k]->pictureId % 65536) << k;
        ExpectFrameTexts(*written[k]);
        // The counter follows the frame; the seek knob moves along the bar.
        const int knob = CTelemetryPanel::SeekKnobX(bar->m_barWidth, bar->m_totalFrames, k);
        EXPECT_EQ(knob, int((bar->m_barWidth - 10) * k / (frames - 1)));
    }
    EXPECT_TRUE(m_window.m_videoArea.PaneImage().size() == QSize(640, 480));
}

TEST_F(LoadPaintTest, EventRecordingSetsItsMarksOnSeekBarAndGraph)
{
    Start();
    mw::CardDescription d = Card(true);
    mw::RecordingSpec e = Recording(1, 10);
    e.recordType = 2;
    e.triggers = {mw::TriggerSpec{0, 1, 0x01, 0, 0x1, 0}}; // marks sit on a segment's first frame
    d.eventRecordings = {e};
    d.normalRecordings = {Recording(1, 0)};
    OpenCard(d);
    ASSERT_EQ(m_window.m_dataSet.GetEventListCount(), 1);
    ShowList(RF_BLOCK_EVENT);
    Load(0);

    ASSERT_EQ(m_window.m_loaded, 1);
    // H.264 of one camera: the multi-camera layout of camera 1, a decoded picture.
    EXPECT_EQ(m_window.m_viewMode, VM_MULTI);
    EXPECT_EQ(m_window.m_mainCameraSel, 0);
    const uint16_t marks = m_window.m_dataSet.GetMarkCount();
    ASSERT_GT(marks, 0);
    auto* bar = m_window.ControlAs<CPSliderCtrl>(1040);
    EXPECT_EQ(bar->m_markCount, marks);
    EXPECT_EQ(m_window.m_graph.m_markCount, marks);
    EXPECT_EQ(m_window.m_graph.m_markTexts.size(), size_t(marks));
    EXPECT_FALSE(m_window.m_graph.m_markTexts[0].empty());
    EXPECT_TRUE(m_window.Control(1024)->isEnabled());

    const std::vector<const mw::CardFrame*> written = FramesOf(m_manifest.event, 0);
    const QRect pane = m_window.Control(1010)->geometry();
    EXPECT_EQ(BandIn(Grab(), pane), written[0]->pictureId % 65536);
    SaveScreen(m_window, QStringLiteral("load_vm05_multi"));
    for (uint32_t k : {7u, 12u, 25u}) {
        ShowFrame(k);
        EXPECT_EQ(BandIn(Grab(), pane), written[k]->pictureId % 65536) << k;
        ExpectFrameTexts(*written[k]);
    }
}

TEST_F(LoadPaintTest, NothingTickedAsksForAFileAndStaysInTheBrowser)
{
    Start();
    mw::CardDescription d = Card(false);
    d.normalRecordings = {Recording(1, 0)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Tick({});
    // A row whose number is no entry of the list addresses nothing.
    auto* stray = new QTreeWidgetItem(m_window.ControlAs<QTreeWidget>(1080));
    stray->setText(1, QStringLiteral("0"));
    Click(1070);

    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].m_text, QString::fromUtf8("ファイルを選択してください。"));
    EXPECT_EQ(m_prompts[0].m_caption, QString::fromUtf8("ファイルの読み込み"));
    EXPECT_EQ(m_window.m_loaded, 0);
    EXPECT_TRUE(m_window.Control(1080)->isVisible());
    EXPECT_TRUE(m_window.m_loadedEntries.empty());
    EXPECT_EQ(m_window.m_dataSet.GetNormalItemFlags(0), 0);

    // Loaded once, the command does nothing more until the recordings are closed.
    Load(0);
    ASSERT_EQ(m_window.m_loaded, 1);
    m_prompts.clear();
    ASSERT_TRUE(PressKey(&m_window, Qt::Key_L, Qt::ControlModifier)); // the button is hidden; its key
    EXPECT_TRUE(m_prompts.empty());
    EXPECT_EQ(m_window.m_loaded, 1);
    EXPECT_EQ(m_window.m_loadedEntries, std::vector<uint16_t>{0});
}

// Two cameras of 320 x 240 on a standard-family card, their pictures H.264 or stored JPEG: either
// way camera 1 fills the 640 x 480 pane and camera 2 the 320 x 240 inset.
class TwoCameraPaintTest : public LoadPaintTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoCameraPaintTest, TwoCameraRecordingShowsBothPictures)
{
    const bool h264 = GetParam();
    Start();
    mw::CardDescription d = Card(h264);
    d.normalRecordings = {Recording(2, 0)};
    OpenCard(d);
    // The inset in the lower left (a stored corner), so both pictures' bands can be read.
    m_window.m_subCorner = 2;
    ShowList(RF_BLOCK_NORMAL);
    Load(0);

    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), 1);
    const std::vector<const mw::CardFrame*> first = FramesOf(m_manifest.normal, 0, 0);
    const std::vector<const mw::CardFrame*> second = FramesOf(m_manifest.normal, 0, 1);
    const QRect pane = m_window.Control(1010)->geometry();
    SaveScreen(m_window, QStringLiteral("load_vm%1_two_cameras%2")
                             .arg(m_window.m_viewMode, 2, 10, QLatin1Char('0'))
                             .arg(h264 ? QString() : QStringLiteral("_jpeg")));
    ASSERT_EQ(m_window.m_viewMode, VM_PIP) << int(m_window.m_dataSet.GetSubCameraMode());
    ASSERT_EQ(m_window.m_dataSet.GetStorageMode(), h264 ? STORAGE_H264 : STORAGE_JPEG);

    // Camera 1 fills the pane; camera 2 is the inset of the stored corner.
    const QPoint corners[4] = {{0, 0}, {320, 0}, {0, 240}, {320, 240}};
    for (uint32_t k : {0u, 9u, 21u}) {
        if (k != 0)
            ShowFrame(k);
        const QImage grab = Grab();
        const QPoint inset = pane.topLeft() + corners[m_window.m_subCorner & 3];
        // The main picture's band lies along the pane's top edge, above the inset.
        EXPECT_EQ(BandIn(grab, QRect(pane.x(), pane.y(), 640, 240)), first[k]->pictureId % 65536) << k;
        EXPECT_EQ(BandIn(grab, QRect(inset, QSize(320, 240))), second[k]->pictureId % 65536) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(StoredPictures, TwoCameraPaintTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "H264" : "Jpeg"; });

TEST_F(LoadPaintTest, HistoryRecordingShowsTheHistoryPanel)
{
    Start();
    mw::CardDescription d = Card(false);
    d.normalRecordings = {Recording(1, 0)};
    mw::LogSessionSpec log;
    log.start = mw::DateTime{2024, 5, 6, 10, 0, 0, 0};
    log.records = 40;
    log.telemetry.speedCmPerS = 2000;
    log.telemetry.accelX = 250;
    mw::LogSessionSpec later = log;
    later.start = mw::DateTime{2024, 5, 6, 11, 0, 0, 0};
    later.records = 20;
    later.telemetry.speedCmPerS = 1000;
    d.logSessions = {log, later};
    OpenCard(d);
    ASSERT_EQ(m_window.m_dataSet.GetLogListCount(), 2);
    ShowList(RF_BLOCK_LOG);
    // Both histories ticked: one timeline in list order, the newest history first.
    Load({0, 1});

    ASSERT_EQ(m_window.m_loaded, 1);
    EXPECT_EQ(m_window.m_viewMode, VM_HISTORY);
    EXPECT_EQ(m_window.ControlAs<CDSListCtrl>(1090)->count(), 2);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    for (int id : {6000, 6100, 6110, 6111, 6112, 6140, 6141})
        EXPECT_TRUE(m_window.Control(id)->isVisible()) << id;
    for (int id : {1010, 1011, 3000, 3001})
        EXPECT_FALSE(m_window.Control(id)->isVisible()) << id;
    EXPECT_TRUE(Text(6140).startsWith(QString::fromUtf8("記録開始時刻　:　2024.05.06 11:00:00"))) << Text(6140).toStdString();
    for (int id : {6110, 6111, 6112})
        EXPECT_EQ(Text(id).size(), 8) << id; // the graph's range times
    // The series of a history are there at once, with the item marks of the histories.
    const uint32_t frames = m_window.m_dataSet.GetFrameCount();
    ASSERT_EQ(frames, 60u);
    EXPECT_EQ(m_window.m_graph.m_complete, 1);
    EXPECT_EQ(m_window.m_graph.m_sampleCount, frames);
    EXPECT_EQ(m_window.m_graph.m_gpsSpeed.size(), size_t(frames));
    const uint32_t items = m_window.m_dataSet.GetLogItemCount(RF_BLOCK_LOG);
    ASSERT_GE(items, 2u);
    ASSERT_EQ(m_window.m_graph.m_itemFrames.size(), size_t(items));
    EXPECT_EQ(m_window.m_graph.m_itemFrames[0], 0u);
    EXPECT_EQ(m_window.m_graph.m_itemFrames[1], 20u);

    // Frame k of the timeline is record k of the joined histories.
    std::vector<const mw::CardLogRecord*> records;
    for (auto entry = m_manifest.log.expected.rbegin(); entry != m_manifest.log.expected.rend(); ++entry)
        for (uint32_t n = entry->firstRecordNumber; n <= entry->lastRecordNumber; ++n)
            records.push_back(m_manifest.log.RecordByNumber(n));
    ASSERT_EQ(records.size(), size_t(frames));
    for (uint32_t k : {0u, 5u, 30u, 45u}) {
        ShowFrame(k);
        (void)Grab();
        const mw::CardLogRecord* record = records[k];
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Text(1030), TimeStamp(record->deviceTime)) << k;
        EXPECT_EQ(Text(2010), QString::number(int(record->record.speedCmPerS * 0.036))) << k;
        ExpectAccelTexts(log.telemetry.accelX, log.telemetry.accelY, log.telemetry.accelZ); // as frames show them
        double lat = 0, lon = 0;
        mw::Wgs84FromTokyoUnits(record->record.latitudeTokyo, record->record.longitudeTokyo, 0, &lat, &lon);
        EXPECT_NEAR(Degrees(Text(2040)), lat, 1e-4) << Text(2040).toStdString();
        EXPECT_NEAR(Degrees(Text(2041)), lon, 1e-4) << Text(2041).toStdString();
        EXPECT_TRUE(Text(6141).startsWith(QString::fromUtf8("本体時刻　　　:　") + TimeStamp(record->deviceTime).left(10)))
            << Text(6141).toStdString();
        EXPECT_EQ(Text(6143), QString::fromUtf8("緯度　　　　　:　") + Text(2040));
        EXPECT_TRUE(Text(6145).startsWith(QString::fromUtf8("速度　　　　　:　") + Text(2010) + QStringLiteral(" km/h")))
            << Text(6145).toStdString();
    }
    EXPECT_FALSE(m_window.m_videoArea.HistoryImage().isNull());
    EXPECT_FALSE(m_window.m_videoArea.HistoryGraphImage().isNull());
    SaveScreen(m_window, QStringLiteral("load_vm03_history"));
}

// Every layout of a two-camera recording, as a view command would leave it: the layout's
// renderers and panes set up, the frame fetched for it, a repaint. Each is saved for review.
TEST_F(LoadPaintTest, EveryLayoutOfATwoCameraRecordingPaints)
{
    Start();
    mw::CardDescription d = Card(true);
    d.normalRecordings = {Recording(2, 0)};
    OpenCard(d);
    m_window.m_subCorner = 2;
    ShowList(RF_BLOCK_NORMAL);
    Load(0);
    ASSERT_EQ(m_window.m_loaded, 1);
    const std::vector<const mw::CardFrame*> first = FramesOf(m_manifest.normal, 0, 0);
    const std::vector<const mw::CardFrame*> second = FramesOf(m_manifest.normal, 0, 1);
    CPlaybackDataSet& data = m_window.m_dataSet;
    const QRect pane = m_window.Control(1010)->geometry();
    const uint32_t k = 12;

    struct Case {
        uint8_t mode;
        uint8_t projModes;
        const char* name;
    };
    const Case cases[] = {
        {VM_PIP, 0x00, "pip"},
        {VM_MULTI, 0x00, "multi"},
        {VM_SPLIT16_MULTI, 0x00, "split16_multi"},
        {VM_BOTH_2D, 0x00, "both_2d"},
        {VM_2D_AND_360, 0x20, "2d_and_360"},
        {VM_360_AND_2D, 0x02, "360_and_2d"},
        {VM_BOTH_360, 0x33, "both_360"},
        {VM_MULTI_360, 0x01, "multi_360"},
        {VM_360_FULL, 0x02, "360_full"},
        {VM_SEPARATE, 0x00, "separate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.m_viewMode = c.mode;
        m_window.m_projModes = c.projModes;
        m_window.m_frameIndex = k;
        m_window.SetUpViewRenderers();
        if (c.mode == VM_SPLIT16_MULTI) {
            // The 16-split command places camera 1 in a tile.
            m_window.m_viewTransform.FitCamera1ToMultiTile(1);
            data.ResetTileSlots(static_cast<uint8_t>(k & 15), 8);
            data.LoadCameraTileFrames(k, 8, RF_BLOCK_NORMAL, 0);
        } else if (c.mode != VM_PIP && c.mode != VM_SEPARATE) {
            m_window.m_frameIndex = k;
            ShowFrame(k);
        }
        m_window.update();
        const QImage grab = Grab();
        SaveScreen(m_window, QStringLiteral("layout_vm%1_%2").arg(c.mode, 2, 10, QLatin1Char('0')).arg(QLatin1String(c.name)));

        switch (c.mode) {
        case VM_PIP:
        case VM_MULTI:
        case VM_MULTI_360:
        case VM_BOTH_2D:
        case VM_2D_AND_360:
            // Camera 1's picture in the 2-D pane, its band along the top.
            EXPECT_EQ(BandIn(grab, QRect(pane.x(), pane.y(), 640, 240)), first[k]->pictureId % 65536);
            break;
        case VM_SPLIT16_MULTI:
            // The tile of the shown frame sits at the tile offset.
            EXPECT_EQ(BandIn(grab, QRect(pane.x(), pane.y() + 2 * 120, 160, 120)), first[k]->pictureId % 65536);
            break;
        case VM_SEPARATE:
            EXPECT_FALSE(m_window.m_videoArea.PaneImage().isNull());
            break;
        default:
            // A renderer pane: the picture went through the renderer.
            EXPECT_TRUE(m_window.Control(1011)->isVisible() || m_window.Control(1063)->isVisible());
            EXPECT_FALSE(m_window.m_mainRenderer.GetPresentedImage().isNull() &&
                         m_window.m_sideRenderer.GetPresentedImage().isNull());
            break;
        }
        if (c.mode == VM_BOTH_2D) {
            // Camera 2 in the side pane.
            const QRect side = m_window.Control(1063)->geometry();
            EXPECT_TRUE(m_window.Control(1063)->isVisible());
            EXPECT_EQ(BandIn(grab, QRect(side.x() + 16, side.y() + 15, 320, 240)), second[k]->pictureId % 65536);
        }
    }
}

// The layouts of a one-camera recording of stored JPEG pictures: the single picture, the 16-split
// of consecutive frames with their numbers, and the single-picture variants.
TEST_F(LoadPaintTest, SingleAndSplitLayoutsOfAJpegRecording)
{
    Start();
    mw::CardDescription d = Card(false);
    d.normalRecordings = {Recording(1, 0)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load(0);
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_SINGLE);
    const std::vector<const mw::CardFrame*> written = FramesOf(m_manifest.normal, 0);
    CPlaybackDataSet& data = m_window.m_dataSet;
    const QRect pane = m_window.Control(1010)->geometry();

    // 16-split around frame 3: tiles before the first frame are empty, the others show frames
    // 3 - 8 + i in reading order.
    const uint32_t k = 3;
    m_window.m_frameIndex = k;
    m_window.m_viewTransform.FitCamera1ToTile(1); // as the 16-split command places camera 1
    for (uint8_t mode : {VM_SPLIT16, VM_SPLIT16_OF_7}) {
        m_window.m_viewMode = mode;
        m_window.m_tileOffset = 8;
        data.ResetTileSlots(static_cast<uint8_t>(k & 15), 8);
        data.LoadTileFrames(k, 8, RF_BLOCK_NORMAL);
        const QImage grab = Grab();
        SaveScreen(m_window, QStringLiteral("layout_vm%1_split16").arg(mode, 2, 10, QLatin1Char('0')));
        for (int i : {5, 8, 15}) {
            const QRect tile(pane.x() + (i % 4) * 160, pane.y() + (i / 4) * 120, 160, 120);
            const int frame = int(k) - 8 + i;
            if (frame < 0)
                EXPECT_EQ(BandIn(grab, tile), -1) << i;
            else
                EXPECT_EQ(BandIn(grab, tile), written[frame]->pictureId % 65536) << i;
        }
    }

    // The single picture of every value that paints as one, including values out of the range.
    m_window.m_viewTransform.FitCamera1ToTile(0);
    for (uint8_t mode : {uint8_t(VM_SINGLE), uint8_t(VM_SINGLE_OF_MULTI), uint8_t(15), uint8_t(0), uint8_t(40)}) {
        m_window.m_viewMode = mode;
        ShowFrame(20);
        EXPECT_EQ(BandIn(Grab(), pane), written[20]->pictureId % 65536) << int(mode);
    }
    SaveScreen(m_window, QStringLiteral("layout_vm07_single_of_multi"));

    // Without a picture the family's no-picture image stands in the pane, without a counter.
    data.CloseRecording();
    m_window.m_viewMode = VM_SINGLE;
    m_window.update();
    const QImage empty = Grab().copy(pane).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(BandIn(empty, empty.rect()), -1);
    QImage expected(640, 480, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter(&expected).drawImage(0, 0, m_window.PaneBitmap(NP_MAIN));
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            differing += empty.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

// A recording with sound: the sound is opened at the window's volume and its controls are shown.
TEST_F(LoadPaintTest, ARecordingWithSoundOpensItsSound)
{
    Start();
    mw::CardDescription d = Card(false);
    mw::RecordingSpec withSound = Recording(1, 5);
    withSound.sound.enabled = true;
    d.normalRecordings = {Recording(1, 0), withSound};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load(1);
    ASSERT_EQ(m_window.m_loaded, 1);
    EXPECT_EQ(m_window.m_loadedEntries, std::vector<uint16_t>{1});
    EXPECT_EQ(m_window.m_dataSet.GetNormalItemFlags(0), 0);
    EXPECT_NE(m_window.m_dataSet.GetNormalItemFlags(1), 0);
    EXPECT_EQ(m_window.m_dataSet.HasAudio(), 1);
    EXPECT_EQ(m_window.m_audioState, 1);
    EXPECT_TRUE(m_window.Control(1050)->isVisible());
    EXPECT_TRUE(m_window.Control(4000)->isVisible());
    const std::vector<const mw::CardFrame*> written = FramesOf(m_manifest.normal, 1);
    EXPECT_EQ(BandIn(Grab(), m_window.Control(1010)->geometry()), written[0]->pictureId % 65536);
}

// The painting reads the pictures while the playback timer's thread replaces them: the paint takes
// copies under the data set's lock and never waits for the timer thread.
TEST_F(LoadPaintTest, PaintingWhileTheTimerThreadFetchesFrames)
{
    Start();
    mw::CardDescription d = Card(true);
    d.normalRecordings = {Recording(2, 0)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    m_window.m_subCorner = 2;
    Load(0);
    ASSERT_EQ(m_window.m_loaded, 1);
    const std::vector<const mw::CardFrame*> first = FramesOf(m_manifest.normal, 0, 0);
    CPlaybackDataSet& data = m_window.m_dataSet;
    const uint32_t frames = data.GetFrameCount();

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> fetched{0};
    std::thread timer([&] {
        uint32_t i = 0;
        while (!stop.load()) {
            uint32_t k = i % frames;
            data.StepAllCameras(k, RF_BLOCK_NORMAL, 0);
            m_window.m_frameIndex = k;
            ++i;
            fetched.fetch_add(1);
        }
    });
    CJoinOnExit joinTimer(timer, [&] { stop.store(true); });
    int paints = 0;
    // A few paints at least, however fast the other thread runs.
    while ((fetched.load() < 3 * frames || paints < 3) && paints < 2000) {
        const QImage grab = Grab();
        ++paints;
        // Whatever frame a paint caught, it shows one whole picture of the recording.
        const int band = BandIn(grab, QRect(m_window.Control(1010)->geometry().topLeft(), QSize(640, 240)));
        EXPECT_TRUE(band == -1 || band < int(frames)) << band;
    }
    stop.store(true);
    timer.join();
    EXPECT_GE(fetched.load(), 3 * frames);

    // Stopped at a frame, the pane shows that frame.
    ShowFrame(17);
    EXPECT_EQ(BandIn(Grab(), QRect(m_window.Control(1010)->geometry().topLeft(), QSize(640, 240))),
              first[17]->pictureId % 65536);
}

// The layout a first load chooses for a two-camera recording from the stored projections: with
// 360-degree cameras the pair picks the renderer layout, a pair the device cannot show is
// dropped; without them the picture-in-picture layout and the pair is dropped.
TEST_F(LoadPaintTest, StoredProjectionsChooseTheLayoutOfATwoCameraRecording)
{
    Start();
    mw::CardDescription d = Card(true);
    mw::RecordingSpec fisheye = Recording(2, 0);
    fisheye.cameraKind[0] = 3;
    fisheye.cameraKind[1] = 3;
    d.normalRecordings = {fisheye, Recording(2, 5)};
    OpenCard(d);
    ASSERT_EQ(m_window.m_dataSet.GetNormalListCount(), 2);

    struct Case {
        int entry;
        uint8_t stored;
        uint8_t viewMode;
        uint8_t projModes;
        bool side; // the side pane shows a picture
    };
    const Case cases[] = {
        {0, 0x00, VM_BOTH_2D, 0x00, true},
        {0, 0x30, VM_2D_AND_360, 0x30, true},
        {0, 0x03, VM_360_AND_2D, 0x03, true},
        {0, 0x33, VM_BOTH_360, 0x33, true},
        {0, 0x07, VM_BOTH_2D, 0x00, true}, // the two-eye projection is the wide family's
        {1, 0x03, VM_PIP, 0x00, false},    // no 360-degree camera
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << " stored " << int(c.stored));
        m_window.m_projModes = c.stored;
        ShowList(RF_BLOCK_NORMAL);
        Load(c.entry);
        ASSERT_EQ(m_window.m_loaded, 1);
        ASSERT_EQ(m_window.m_deviceFlags & 0x3000u, FAMILY_STANDARD) << "the card's device is of the standard family";
        EXPECT_EQ(m_window.m_dataSet.HasSurroundCamera(RF_BLOCK_NORMAL) != 0, c.entry == 0);
        EXPECT_EQ(m_window.m_viewMode, c.viewMode);
        EXPECT_EQ(m_window.m_projModes, c.projModes);
        EXPECT_EQ(m_window.Control(1063)->isVisible(), c.side);
        EXPECT_EQ((m_window.m_sidePaneState & 3) == PANEL_SIDE_PANE, c.side);
        (void)Grab();
        CloseLoaded();
    }
}

} // namespace
