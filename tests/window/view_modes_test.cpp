// The view commands as a user meets them: buttons under the picture, menu commands, the projection
// chooser, for a one-camera, a two-camera and a 360-degree (fisheye) two-camera recording made by
// our writer. After each command a grab of the window is read: the writer's frame-number band of
// the right camera in the right pane, and projection panes that are not blank. Each layout is
// saved as a screenshot.

#include "tests/window/recording_window_fixture.h"
#include "tests/join_on_exit.h"

#include "app/main_window.h"
#include "app/skin_controls.h"
#include "render/projection_chooser_dialog.h"
#include "sources/source_types.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/picture.h"
#include "tools/mediawriter/temp_dir.h"

#include <QTest>
#include <QTreeWidget>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <thread>
#include <type_traits>

namespace {

constexpr uint8_t kForwardX1 = 2;

// A member the playback timer's thread shares with the window, read and written atomically
// whether the window keeps it as a plain integer or as an atomic.
template <class T> struct SharedRef {
    T& value;
    template <class V> void store(V v)
    {
        if constexpr (std::is_integral_v<T>)
            std::atomic_ref<T>(value).store(static_cast<T>(v));
        else
            value.store(v);
    }
    auto load() const
    {
        if constexpr (std::is_integral_v<T>)
            return std::atomic_ref<T>(value).load();
        else
            return value.load();
    }
};
template <class T> SharedRef<T> Shared(T& value) { return SharedRef<T>{value}; }
constexpr uint8_t kForwardX4 = 4;

mw::RecordingSpec Recording(uint8_t cameras, bool fisheye)
{
    mw::RecordingSpec r;
    r.start = mw::DateTime{2024, 5, 6, 9, 0, 0, 0};
    r.cameras = cameras;
    r.segments = 1;
    r.framesPerSegment = 30;
    r.frameRate = 15;
    r.resolution = 2; // 320 x 240
    r.sound.enabled = false;
    if (fisheye) {
        r.cameraKind[0] = 3;
        r.cameraKind[1] = 3;
    }
    return r;
}

// What a grab must show after a step.
enum class Shows {
    Main,      // camera `camera` fills the 2-D pane (its band along the top)
    Inset,     // camera `camera` in the main pane, the other in the inset of the stored corner
    Tile,      // camera `camera`'s shown frame in the tile of the tile offset
    Side,      // camera `camera` flat in the main pane, the other flat in the side pane
    Projected, // the main renderer pane shows a picture
    Both360,   // both renderer panes show a picture
};

struct Step {
    int command;      // button or menu id
    bool button;      // pressed with the mouse (else chosen from its menu)
    uint8_t viewMode; // the layout it leads to
    Shows shows;
    uint8_t camera;
    const char* name;
};

class ViewModesTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        ASSERT_TRUE(m_window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(m_window));
    }

    // Writes the card, opens it, ticks recording 0 of the normal list and presses "読み込み".
    void LoadRecording(const mw::CardDescription& d)
    {
        const std::string path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(path, d, &m_manifest, &error)) << error;
        m_window.m_dataSet.SetBlockScanSource(path, 0, SOURCE_RAW_CARD, &m_window.m_driveReader);
        ASSERT_EQ(m_window.m_dataSet.LoadBlockSourceLists(), 1);
        m_window.m_dataSet.ApplyEventFilter(SF_BLOCK_STREAM, 0xFFFFFFFFu);
        m_window.m_sourceOpen = 1;
        m_window.m_deviceCode = m_window.m_dataSet.GetDeviceCode();
        m_window.m_recordingFormat = RF_BLOCK_NORMAL;
        auto* list = m_window.ControlAs<QTreeWidget>(1080);
        list->clear();
        auto* row = new QTreeWidgetItem(list);
        row->setText(1, QStringLiteral("1"));
        row->setCheckState(0, Qt::Checked);
        m_window.Control(1080)->show();
        m_window.Control(1070)->setEnabled(true);
        m_window.Control(1070)->show();
        QTest::mouseClick(m_window.Control(1070), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_window.m_loaded, 1);
        for (int camera = 0; camera < 2; ++camera) {
            const mw::CardRecording& rec = m_manifest.normal.recordings[0];
            for (uint32_t k = rec.firstFrame; k < rec.firstFrame + rec.frameCount; ++k)
                if (m_manifest.normal.frames[k].camera == camera)
                    m_bands[camera].push_back(int(m_manifest.normal.frames[k].pictureId % 65536));
        }
    }

    // Shows frame k, as the transport leaves it when stopped there.
    void StopAt(uint32_t k)
    {
        m_window.m_frameIndex = k;
        const uint8_t mode = m_window.m_viewMode;
        if (mode == VM_MULTI || mode == VM_MULTI_360 || mode == VM_360_FULL)
            m_window.m_dataSet.ShowOneCamera(k, m_window.m_recordingFormat, m_window.m_mainCameraSel);
        else
            m_window.m_dataSet.ShowAllCameras(k, m_window.m_recordingFormat, m_window.m_subInMainPane);
        m_window.update();
    }

    void Press(const Step& step)
    {
        if (step.button) {
            QWidget* button = m_window.Control(step.command);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible()) << step.command;
            ASSERT_TRUE(button->isEnabled()) << step.command;
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            ASSERT_TRUE(m_window.OnCommand(step.command));
        }
        QCoreApplication::processEvents();
    }

    static int BandIn(const QImage& grab, const QRect& area)
    {
        const QImage part = grab.copy(area).convertToFormat(QImage::Format_BGR888);
        return mw::ReadFrameMark(part.constBits(), static_cast<int>(part.bytesPerLine()), part.width(), part.height(), 3);
    }

    // A renderer pane shows a picture: its presenter drew something with many colours.
    void ExpectPicture(const QImage& grab, int id)
    {
        QWidget* pane = m_window.Control(id);
        ASSERT_TRUE(pane->isVisible()) << id;
        EXPECT_GT(ColourCount(grab.copy(pane->geometry())), 8) << id;
    }

    // Runs the steps from the loaded layout, checking each against a grab at frame k.
    void RunSteps(const std::vector<Step>& steps, uint32_t k, const char* prefix)
    {
        const QRect pane = m_window.Control(1010)->geometry();
        const QPoint corners[4] = {{0, 0}, {320, 0}, {0, 240}, {320, 240}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            Press(step);
            ASSERT_EQ(m_window.m_viewMode, step.viewMode);
            const QImage grab = m_window.grab().toImage();
            SaveScreen(m_window, QStringLiteral("views_%1_%2").arg(QLatin1String(prefix), QLatin1String(step.name)));
            // A projection command marks its own button and no other of the six.
            const int projectionButtons[6] = {3020, 3021, 3022, 3023, 3024, 3034};
            for (int i = 0; i < 6; ++i)
                if (step.command == projectionButtons[i] || step.command == 340 + i) {
                    for (int id : projectionButtons)
                        EXPECT_EQ(m_window.ControlAs<CImageTab>(id)->Checked() != 0, id == projectionButtons[i]) << id;
                }
            const int main = m_bands[step.camera][k];
            const int other = m_bands[1 - step.camera].empty() ? -1 : m_bands[1 - step.camera][k];
            switch (step.shows) {
            case Shows::Main:
                EXPECT_TRUE(m_window.Control(1010)->isVisible());
                EXPECT_EQ(BandIn(grab, QRect(pane.topLeft(), QSize(640, 240))), main);
                break;
            case Shows::Inset: {
                const QPoint inset = pane.topLeft() + corners[m_window.m_subCorner & 3];
                // The main picture's band runs along the pane's top: readable with the inset below.
                if ((m_window.m_subCorner & 2) != 0) {
                    EXPECT_EQ(BandIn(grab, QRect(pane.topLeft(), QSize(640, 240))), main);
                }
                EXPECT_EQ(m_window.m_subInMainPane, step.camera);
                EXPECT_EQ(BandIn(grab, QRect(inset, QSize(320, 240))), other);
                break;
            }
            case Shows::Tile: {
                const int i = m_window.m_tileOffset;
                const QRect tile(pane.x() + (i % 4) * 160, pane.y() + (i / 4) * 120, 160, 120);
                EXPECT_EQ(BandIn(grab, tile), main);
                break;
            }
            case Shows::Side: {
                const QRect side = m_window.Control(1063)->geometry();
                EXPECT_TRUE(m_window.Control(1063)->isVisible());
                EXPECT_EQ(BandIn(grab, QRect(pane.topLeft(), QSize(640, 240))), main);
                EXPECT_EQ(BandIn(grab, QRect(side.x() + 16, side.y() + 15, 320, 240)), other);
                break;
            }
            case Shows::Projected:
                ExpectPicture(grab, 1011);
                break;
            case Shows::Both360:
                ExpectPicture(grab, 1011);
                ExpectPicture(grab, 1063);
                break;
            }
        }
    }

    mw::TempDir m_media{"window-views"};
    mw::CardManifest m_manifest;
    std::vector<int> m_bands[2];
    CTarnwick_MFCDlg m_window;
};

// Stored JPEG pictures of one camera: the single picture and the 16-split of consecutive frames.
TEST_F(ViewModesTest, OneCameraSingleAndSplit)
{
    mw::CardDescription d = TestCard(false);
    d.normalRecordings = {Recording(1, false)};
    LoadRecording(d);
    ASSERT_EQ(m_window.m_viewMode, VM_SINGLE);
    StopAt(12);
    RunSteps({{311, false, VM_SPLIT16, Shows::Tile, 0, "split16"}}, 12, "one_camera");
    // The steps that jump cannot run in the tiles; a single step back still can.
    EXPECT_FALSE(m_window.Control(4016)->isEnabled());
    EXPECT_FALSE(m_window.Control(4010)->isEnabled());
    EXPECT_TRUE(m_window.Control(4012)->isEnabled());
    // A second 16-split does nothing.
    m_window.OnCommand(311);
    EXPECT_EQ(m_window.m_viewMode, VM_SPLIT16);
    RunSteps({{310, false, VM_SINGLE, Shows::Main, 0, "single"}}, 12, "one_camera");
    EXPECT_TRUE(m_window.Control(4016)->isEnabled());
    EXPECT_TRUE(m_window.Control(4010)->isEnabled());
    // The layouts of several cameras do not exist here.
    for (int command : {312, 3000, 313}) {
        m_window.OnCommand(command);
        EXPECT_EQ(m_window.m_viewMode, VM_SINGLE) << command;
    }
}

// H.264 of one camera: the one-camera layout, its 16-split and every projection of the camera.
TEST_F(ViewModesTest, OneCameraMultiSplitAndProjections)
{
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {Recording(1, true)};
    LoadRecording(d);
    ASSERT_EQ(m_window.m_viewMode, VM_MULTI);
    ASSERT_EQ(m_window.m_deviceFlags & 0x3000u, FAMILY_STANDARD) << "the card's device is of the standard family";
    StopAt(12);
    RunSteps(
        {
            {311, false, VM_SPLIT16_MULTI, Shows::Tile, 0, "split16_multi"},
            {310, false, VM_MULTI, Shows::Main, 0, "multi"},
            {341, false, VM_360_FULL, Shows::Projected, 0, "flat"},
            {3022, true, VM_360_FULL, Shows::Projected, 0, "panorama"},
            {3023, true, VM_360_FULL, Shows::Projected, 0, "ring"},
            {3024, true, VM_360_FULL, Shows::Projected, 0, "dome"},
            {3034, true, VM_360_FULL, Shows::Projected, 0, "half_sphere"},
            {3020, true, VM_MULTI_360, Shows::Main, 0, "fisheye"},
        },
        12, "one_camera");
    // Exactly the fisheye button is marked after it.
    for (int id : {3020, 3021, 3022, 3023, 3024, 3034})
        EXPECT_EQ(m_window.ControlAs<CImageTab>(id)->Checked() != 0, id == 3020) << id;
    EXPECT_EQ(m_window.m_projModes & 0x0F, 0);
}

// Two plain cameras: the inset's corners and the exchange, one camera at a time, the 16-split of
// a camera and the side-pane layout.
TEST_F(ViewModesTest, TwoCamerasCornersLayoutsAndSidePane)
{
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {Recording(2, false)};
    m_window.m_subCorner = 2;
    LoadRecording(d);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    StopAt(12);
    RunSteps(
        {
            {3011, true, VM_PIP, Shows::Inset, 0, "pip_upper_right"},
            {3012, true, VM_PIP, Shows::Inset, 0, "pip_lower_left"},
            // The button of the inset's own corner exchanges the cameras.
            {3012, true, VM_PIP, Shows::Inset, 1, "pip_exchanged"},
            {3013, true, VM_PIP, Shows::Inset, 1, "pip_lower_right"},
            {3000, true, VM_MULTI, Shows::Main, 1, "multi_camera2"},
            {3010, true, VM_MULTI, Shows::Main, 0, "multi_camera1"},
            {3001, true, VM_SPLIT16_MULTI, Shows::Tile, 0, "split16_camera1"},
            {3011, true, VM_SPLIT16_MULTI, Shows::Tile, 1, "split16_camera2"},
            {312, false, VM_PIP, Shows::Inset, 1, "pip_from_split16"},
            {313, false, VM_BOTH_2D, Shows::Side, 1, "side_pane"},
            {312, false, VM_PIP, Shows::Inset, 1, "pip_from_side_pane"},
        },
        12, "two_cameras");
    // Leaving the side pane gave the panel back to the device picture.
    EXPECT_EQ(m_window.m_sidePaneState & 3, PANEL_DEVICE_PICTURE);
    EXPECT_FALSE(m_window.Control(1063)->isVisible());
    EXPECT_TRUE(m_window.Control(1062)->isVisible());

    // With the map in the panel, the side pane keeps it to give back, also when the side-pane
    // command is given again meanwhile.
    m_window.m_sidePaneState = PANEL_MAP;
    m_window.OnCommand(313);
    ASSERT_EQ(m_window.m_viewMode, VM_BOTH_2D);
    EXPECT_EQ(m_window.m_sidePaneState & 15, PANEL_SIDE_PANE | (PANEL_MAP << 2));
    EXPECT_FALSE(m_window.Control(1062)->isVisible());
    m_window.OnCommand(313);
    EXPECT_EQ(m_window.m_sidePaneState & 15, PANEL_SIDE_PANE | (PANEL_MAP << 2));
    m_window.OnCommand(312);
    EXPECT_EQ(m_window.m_viewMode, VM_PIP);
    EXPECT_EQ(m_window.m_sidePaneState & 15, PANEL_MAP | (PANEL_MAP << 2));
    EXPECT_FALSE(m_window.Control(1063)->isVisible());
}

// Two fisheye cameras: every projection through the main renderer beside the flat second camera,
// both cameras projected, the exchange of panes, the one-camera layouts and the chooser.
TEST_F(ViewModesTest, FisheyeCamerasEveryProjection)
{
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {Recording(2, true)};
    m_window.m_projModes = 0;
    LoadRecording(d);
    ASSERT_EQ(m_window.m_deviceFlags & 0x3000u, FAMILY_STANDARD) << "the card's device is of the standard family";
    ASSERT_EQ(m_window.m_viewMode, VM_BOTH_2D);
    StopAt(12);
    RunSteps(
        {
            {3021, true, VM_360_AND_2D, Shows::Projected, 0, "flat"},
            {3022, true, VM_360_AND_2D, Shows::Projected, 0, "panorama"},
            {3023, true, VM_360_AND_2D, Shows::Projected, 0, "ring"},
            {3024, true, VM_360_AND_2D, Shows::Projected, 0, "dome"},
            {3034, true, VM_360_AND_2D, Shows::Projected, 0, "half_sphere"},
            {3020, true, VM_BOTH_2D, Shows::Side, 0, "fisheye"},
            {3022, true, VM_360_AND_2D, Shows::Projected, 0, "panorama_again"},
        },
        12, "fisheye");
    // Camera 2 into the main pane: the projected camera 1 moves to the side renderer and takes
    // its view (here a zoom of its own) along.
    m_window.m_mainRenderer.m_zoomPanorama = 0.5f;
    const float sideZoom = m_window.m_sideRenderer.m_zoomPanorama;
    RunSteps({{3012, true, VM_2D_AND_360, Shows::Main, 1, "exchanged"}}, 12, "fisheye");
    EXPECT_EQ(m_window.m_sideRenderer.m_zoomPanorama, 0.5f);
    EXPECT_EQ(m_window.m_mainRenderer.m_zoomPanorama, sideZoom);
    ExpectPicture(m_window.grab().toImage(), 1063);
    RunSteps(
        {
            {3021, true, VM_BOTH_360, Shows::Both360, 1, "both_projected"},
            {310, false, VM_360_FULL, Shows::Projected, 1, "full"},
            {3020, true, VM_MULTI_360, Shows::Main, 1, "multi_360"},
            {312, false, VM_PIP, Shows::Inset, 1, "pip"},
        },
        12, "fisheye");
    EXPECT_EQ(m_window.m_projModes, 0);

    // The chooser of button 8001: its answer picks the projection; a cancel changes nothing.
    StopAt(12);
    m_window.OnCommand(3000); // one camera at a time
    ASSERT_EQ(m_window.m_viewMode, VM_MULTI);
    uint8_t offered = 0xFF;
    m_window.m_runChooserDialog = [&](CDXViewDLG& chooser) {
        offered = chooser.m_mode;
        chooser.m_mode = 3;
        return 2;
    };
    QTest::mouseClick(m_window.Control(8001), Qt::LeftButton);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(m_window.m_viewMode, VM_MULTI);
    m_window.m_runChooserDialog = [&](CDXViewDLG& chooser) {
        // The chooser on screen with its skinned buttons, the current projection unmarked.
        chooser.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&chooser, kWindowWaitMs));
        EXPECT_GT(ColourCount(SaveScreen(chooser, QStringLiteral("views_fisheye_chooser"))), 8);
        QTest::mouseClick(chooser.findChild<QWidget*>(QStringLiteral("32002")), Qt::LeftButton);
        return chooser.result() == QDialog::Accepted ? 1 : 2;
    };
    QTest::mouseClick(m_window.Control(8001), Qt::LeftButton);
    EXPECT_EQ(m_window.m_viewMode, VM_360_FULL);
    EXPECT_EQ(m_window.m_projModes >> 4, 3); // the selected camera is camera 2
    ExpectPicture(m_window.grab().toImage(), 1011);
    SaveScreen(m_window, QStringLiteral("views_fisheye_chooser_panorama"));
}

// The switches that need no pause keep playback going; the others stop it at the shown frame.
TEST_F(ViewModesTest, SwitchingWhilePlaying)
{
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {Recording(2, false)};
    LoadRecording(d);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    StopAt(5);
    m_window.m_playState = kForwardX1;
    m_window.OnCommand(3000);
    EXPECT_EQ(m_window.m_viewMode, VM_MULTI);
    EXPECT_EQ(int(m_window.m_playState), kForwardX1);
    // Back to the inset at x4: the inset's own corner cannot exchange the cameras meanwhile.
    m_window.m_playState = kForwardX4;
    m_window.OnCommand(3000);
    EXPECT_EQ(m_window.m_viewMode, VM_PIP);
    EXPECT_EQ(int(m_window.m_playState), kForwardX4);
    EXPECT_FALSE(m_window.Control(3010 + m_window.m_subCorner)->isEnabled());
    // The 16-split pauses at the frame shown.
    m_window.OnCommand(3001);
    EXPECT_EQ(m_window.m_viewMode, VM_SPLIT16_MULTI);
    EXPECT_EQ(int(m_window.m_playState), 0);
    EXPECT_EQ(uint32_t(m_window.m_syncFrameIndex), 5u);
}

// Commands fired in quick succession while another thread steps the frames, as the playback
// timer does: no crash, no renderer set up twice, and the frame shown at the end is right.
TEST_F(ViewModesTest, RapidSwitchingWhileFramesAdvance)
{
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {Recording(2, true)};
    LoadRecording(d);
    ASSERT_EQ(m_window.m_deviceFlags & 0x3000u, FAMILY_STANDARD) << "the card's device is of the standard family";
    CPlaybackDataSet& data = m_window.m_dataSet;
    const uint32_t frames = data.GetFrameCount();
    const auto presenters = [&] {
        return m_window.Control(1011)->findChildren<QWidget*>().size() +
               m_window.Control(1063)->findChildren<QWidget*>().size();
    };

    // A stand-in for the playback timer with its hand-shake: a tick marks itself busy, and runs
    // only while the timer's id is set; a command clears the id and waits while a tick is busy.
    auto busy = Shared(m_window.m_tickBusy);
    auto timerId = Shared(m_window.m_playTimerId);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> steps{0};
    std::thread ticks([&] {
        for (uint32_t i = 0; !stop.load(); ++i) {
            busy.store(1);
            if (timerId.load() != 0) {
                uint32_t k = i % frames;
                data.StepAllCameras(k, RF_BLOCK_NORMAL, 0);
                steps.fetch_add(1);
            }
            busy.store(0);
            std::this_thread::yield();
        }
    });
    CJoinOnExit joinTicks(ticks, [&] { stop.store(true); });
    const int commands[] = {3021, 3022, 3012, 3023, 3010, 3024, 3034, 3020, 310, 3000, 3001, 312, 313, 3011, 3013};
    qsizetype before = -1;
    for (int round = 0; round < 6; ++round) {
        for (int command : commands) {
            m_window.m_playState = kForwardX1;
            timerId.store(1);
            m_window.OnCommand(command);
            m_window.repaint();
        }
        if (round == 0)
            before = presenters();
    }
    timerId.store(0);
    stop.store(true);
    ticks.join();
    EXPECT_GT(steps.load(), 0u);
    EXPECT_EQ(presenters(), before);

    // Stopped at a frame, the window shows it in its layout.
    m_window.m_playState = 0;
    m_window.OnCommand(312);
    if (m_window.m_viewMode != VM_PIP)
        m_window.OnCommand(313), m_window.OnCommand(312);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    StopAt(17);
    const QRect pane = m_window.Control(1010)->geometry();
    const QPoint corners[4] = {{0, 0}, {320, 0}, {0, 240}, {320, 240}};
    const QRect inset(pane.topLeft() + corners[m_window.m_subCorner & 3], QSize(320, 240));
    EXPECT_EQ(BandIn(m_window.grab().toImage(), inset), m_bands[1 - (m_window.m_subInMainPane & 1)][17]);
}

// Without a loaded recording the view commands change nothing and show nothing; the camera
// buttons, which do not look at the loaded flag, find no second camera to act on.
TEST_F(ViewModesTest, CommandsWithoutARecordingChangeNothing)
{
    const uint8_t mode = m_window.m_viewMode;
    const uint8_t projections = m_window.m_projModes;
    m_window.m_runChooserDialog = [](CDXViewDLG&) { return 2; };
    for (int command : {310, 311, 312, 313, 3000, 3001, 340, 341, 342, 343, 344, 345, 3025})
        EXPECT_TRUE(m_window.OnCommand(command)) << command;
    EXPECT_EQ(m_window.m_viewMode, mode);
    EXPECT_EQ(m_window.m_projModes, projections);
    for (int command : {3010, 3011, 3012, 3013, 8001})
        EXPECT_TRUE(m_window.OnCommand(command)) << command;
    EXPECT_EQ(m_window.m_viewMode, mode);
    EXPECT_TRUE(m_prompts.empty());
    m_window.repaint();
}

// The same with the transport's own timer: the play button ">" plays, the switches without a
// pause leave it playing, and commands fired in a loop while it plays neither crash nor pile up
// renderer panes.
TEST_F(ViewModesTest, SwitchingWhileTheTransportPlays)
{
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {Recording(2, true)};
    LoadRecording(d);
    ASSERT_EQ(m_window.m_deviceFlags & 0x3000u, FAMILY_STANDARD) << "the card's device is of the standard family";
    const uint32_t frames = m_window.m_dataSet.GetFrameCount();
    const auto presenters = [&] {
        return m_window.Control(1011)->findChildren<QWidget*>().size() +
               m_window.Control(1063)->findChildren<QWidget*>().size();
    };
    // Plays from near the start and waits for a tick to move the frame.
    auto play = [&] {
        if (uint32_t(m_window.m_frameIndex) + 6 >= frames)
            m_window.m_frameIndex = 0;
        const uint32_t from = m_window.m_frameIndex;
        m_window.OnCommand(4014);
        return QTest::qWaitFor([&] { return uint32_t(m_window.m_frameIndex) != from; }, kWindowWaitMs);
    };

    m_window.OnCommand(312); // out of the side pane into the inset layout
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    ASSERT_TRUE(play());
    m_window.OnCommand(3000);
    EXPECT_EQ(m_window.m_viewMode, VM_MULTI);
    EXPECT_NE(int(m_window.m_playState), 0);
    EXPECT_NE(uint32_t(m_window.m_playTimerId), 0u);
    // A switch that pauses stops the timer at the frame shown.
    m_window.OnCommand(3001);
    EXPECT_EQ(m_window.m_viewMode, VM_SPLIT16_MULTI);
    EXPECT_EQ(int(m_window.m_playState), 0);
    EXPECT_EQ(uint32_t(m_window.m_playTimerId), 0u);

    const int commands[] = {3000, 3021, 3022, 3012, 3023, 3010, 3024, 3034, 3020, 310, 3000, 3001, 312, 313, 3011, 3013};
    qsizetype before = -1;
    for (int round = 0; round < 3; ++round) {
        for (int command : commands) {
            if (int(m_window.m_playState) == 0) {
                ASSERT_TRUE(play());
            }
            m_window.OnCommand(command);
            m_window.repaint();
        }
        if (round == 0)
            before = presenters();
    }
    EXPECT_EQ(presenters(), before);
    m_window.OnCommand(4013); // "||"
}

} // namespace
