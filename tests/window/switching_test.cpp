// Moving within what was loaded, as the user does it: a click on another line of the loaded
// recordings reloads that recording (keeping the view where the new recording allows it), a
// click on a history line jumps within the loaded timeline, and a click on a line of the trigger
// list seeks to that mark. What the window ends in is checked, and what the pane shows is read
// back from the writer's frame-number band.

#include "tests/window/recording_window_fixture.h"

#include "app/seek_bar.h"
#include "app/separate_window.h"

#include <QAbstractButton>

namespace {

class SwitchingTest : public RecordingWindowTest {
protected:
    // Shows frame k of the current layout as the transport would.
    void ShowFrame(uint32_t k)
    {
        uint32_t frame = k;
        const uint8_t mode = m_window.m_viewMode;
        if (mode == VM_MULTI || mode == VM_MULTI_360 || mode == VM_360_FULL)
            m_window.m_dataSet.ShowOneCamera(frame, m_window.m_recordingFormat, m_window.m_mainCameraSel);
        else
            m_window.m_dataSet.ShowAllCameras(frame, m_window.m_recordingFormat, m_window.m_subInMainPane);
        m_window.m_frameIndex = frame;
        m_window.update();
    }

    // As if playback ran: the switch must leave it stopped.
    void PretendPlaying()
    {
        m_window.m_playState = 1;
        m_window.m_playTimerId = 7;
        m_window.m_speedLabel = QStringLiteral("x1");
    }

    void ExpectStopped()
    {
        EXPECT_EQ(m_window.m_playState, 0);
        EXPECT_EQ(m_window.m_playTimerId, 0u);
        EXPECT_TRUE(m_window.m_speedLabel.isEmpty());
    }
};

TEST_F(SwitchingTest, AnotherLoadedRecordingIsReloadedFromItsFirstFrame)
{
    Start();
    mw::CardDescription d = TestCard(false);
    d.normalRecordings = {TestRecording(1, 0), TestRecording(1, 5)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0, 1});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.ControlAs<CDSListCtrl>(1090)->count(), 2);
    ASSERT_EQ(m_window.m_viewMode, VM_SINGLE);
    const QRect pane = m_window.Control(1010)->geometry();
    const auto first = FramesOf(m_manifest.normal, 0);
    const auto second = FramesOf(m_manifest.normal, 1);
    ShowFrame(17);
    ASSERT_EQ(BandIn(Grab(), pane), Id(first[17]));

    PretendPlaying();
    ClickLine(1090, 1);
    ExpectStopped();
    EXPECT_EQ(m_window.m_loaded, 1);
    EXPECT_EQ(m_window.m_loadedSel, 1);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    EXPECT_EQ(m_window.m_syncFrameIndex, 0u);
    EXPECT_EQ(m_window.m_viewMode, VM_SINGLE);
    EXPECT_EQ(m_window.ControlAs<CPSliderCtrl>(1040)->m_totalFrames, static_cast<int32_t>(m_window.m_dataSet.GetFrameCount()));
    EXPECT_EQ(BandIn(SaveScreen(m_window, QStringLiteral("switch_second_recording")), pane), Id(second[0]));
    ShowFrame(9);
    EXPECT_EQ(BandIn(Grab(), pane), Id(second[9]));
    // The line already shown, clicked again: loaded anew, from its first frame.
    ClickLine(1090, 1);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    EXPECT_EQ(BandIn(Grab(), pane), Id(second[0]));

    ClickLine(1090, 0);
    EXPECT_EQ(m_window.m_loadedSel, 0);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    EXPECT_EQ(BandIn(Grab(), pane), Id(first[0]));
    EXPECT_TRUE(m_prompts.empty());
}

// The view carried over to a two-camera recording: the cases the carry-over tells apart by the
// layout before, the projections and whether the new recording has 360-degree cameras.
TEST_F(SwitchingTest, AReloadKeepsTheViewTheNewRecordingAllows)
{
    Start();
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {TestRecording(2, 0), TestRecording(2, 5), TestRecording(2, 10, true), TestRecording(1, 15)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0, 1, 2, 3});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.ControlAs<CDSListCtrl>(1090)->count(), 4);
    const uint32_t family = m_window.m_deviceFlags & 0x3000u;
    const QRect pane = m_window.Control(1010)->geometry();

    struct Case {
        const char* name;
        uint8_t mode;      // layout before the switch
        uint8_t projModes;
        uint8_t subCorner;
        int line;          // the line clicked
        uint8_t expected;  // layout after it
        uint8_t expectedProj;
    };
    const Case cases[] = {
        // Plain cameras: the inset stays in its corner.
        {"pip_to_plain", VM_PIP, 0x00, 2, 1, VM_PIP, 0x00},
        // Plain cameras side by side: without a 360-degree camera the two-pane layout cannot be
        // kept, the picture-in-picture takes its place.
        {"both_2d_to_plain", VM_BOTH_2D, 0x00, 2, 1, VM_PIP, 0x00},
        // To 360-degree cameras: the side-pane layout stays with both cameras in 2-D.
        {"both_2d_to_fisheye", VM_BOTH_2D, 0x00, 2, 2, VM_BOTH_2D, 0x00},
        // Both cameras through the renderers stay so.
        {"both_360_to_fisheye", VM_BOTH_360, 0x33, 2, 2, VM_BOTH_360, 0x33},
        // One camera only: no camera to carry, the recording's own layout.
        {"pip_to_one_camera", VM_PIP, 0x00, 2, 3, VM_MULTI, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from line 0 (or 2 for the 360-degree cases) in the layout of the case.
        const int from = (c.projModes != 0) ? 2 : 0;
        if (m_window.m_loadedSel != from)
            ClickLine(1090, from);
        ASSERT_EQ(m_window.m_loaded, 1);
        m_window.m_viewMode = c.mode;
        m_window.m_projModes = c.projModes;
        m_window.m_subCorner = c.subCorner;
        m_window.SetUpViewRenderers();
        ShowFrame(5);

        PretendPlaying();
        ClickLine(1090, c.line);
        ExpectStopped();
        ASSERT_EQ(m_window.m_loaded, 1);
        EXPECT_EQ(m_window.m_loadedSel, c.line);
        EXPECT_EQ(m_window.m_frameIndex, 0u);
        EXPECT_EQ(int(m_window.m_viewMode), int(c.expected)) << "family " << std::hex << family;
        EXPECT_EQ(int(m_window.m_projModes), int(c.expectedProj));
        const QImage grab =
            SaveScreen(m_window, QStringLiteral("switch_%1").arg(QLatin1String(c.name)));
        const auto camera1 = FramesOf(m_manifest.normal, static_cast<uint32_t>(c.line), 0);
        if (c.expected == VM_PIP || c.expected == VM_MULTI || c.expected == VM_BOTH_2D) {
            EXPECT_EQ(BandIn(grab, QRect(pane.x(), pane.y(), 640, 240)), Id(camera1[0]));
        }
        if (c.expected == VM_PIP) {
            // Camera 2 is the inset of the kept corner (lower left).
            const auto camera2 = FramesOf(m_manifest.normal, static_cast<uint32_t>(c.line), 1);
            EXPECT_EQ(m_window.m_subCorner, c.subCorner);
            EXPECT_EQ(BandIn(grab, QRect(pane.topLeft() + QPoint(0, 240), QSize(320, 240))), Id(camera2[0]));
        }
        if (c.expected == VM_BOTH_2D) {
            const auto camera2 = FramesOf(m_manifest.normal, static_cast<uint32_t>(c.line), 1);
            const QRect side = m_window.Control(1063)->geometry();
            EXPECT_TRUE(m_window.Control(1063)->isVisible());
            EXPECT_EQ(BandIn(grab, QRect(side.x() + 16, side.y() + 15, 320, 240)), Id(camera2[0]));
        }
        if (c.expected == VM_BOTH_360) {
            EXPECT_TRUE(m_window.Control(1011)->isVisible());
            EXPECT_TRUE(m_window.m_mainRenderer.HasDevice());
            EXPECT_TRUE(m_window.m_sideRenderer.HasDevice());
        }
    }
    EXPECT_TRUE(m_prompts.empty());
}

// A reload whose data-read job fails (here: the recording is not on the medium) closes
// every loaded recording and returns to the browser, instead of leaving a half-loaded one.
TEST_F(SwitchingTest, AFailedReloadClosesTheLoadedRecordings)
{
    Start();
    mw::CardDescription d = TestCard(false);
    d.normalRecordings = {TestRecording(1, 0), TestRecording(1, 5)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0, 1});
    ASSERT_EQ(m_window.m_loaded, 1);
    // The second line's recording is no longer on the medium's list.
    m_window.m_loadedEntries[1] = 60000;

    ClickLine(1090, 1);
    EXPECT_EQ(m_window.m_loaded, 0);
    EXPECT_TRUE(m_window.Control(1080)->isVisible());
    EXPECT_FALSE(m_window.Control(1090)->isVisible());
    SaveScreen(m_window, QStringLiteral("switch_failed_reload"));
}

TEST_F(SwitchingTest, AHistoryLineJumpsWithinTheLoadedTimeline)
{
    Start();
    mw::CardDescription d = TestCard(false);
    d.normalRecordings = {TestRecording(1, 0)};
    mw::LogSessionSpec log;
    log.start = mw::DateTime{2024, 5, 6, 10, 0, 0, 0};
    log.records = 40;
    mw::LogSessionSpec later = log;
    later.start = mw::DateTime{2024, 5, 6, 11, 0, 0, 0};
    later.records = 20;
    d.logSessions = {log, later};
    OpenCard(d);
    ASSERT_EQ(m_window.m_dataSet.GetLogListCount(), 2);
    ShowList(RF_BLOCK_LOG);
    Load({0, 1});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_HISTORY);
    const uint32_t frames = m_window.m_dataSet.GetFrameCount();
    const size_t marks = m_window.m_graph.m_itemFrames.size();
    ASSERT_GT(marks, 0u);
    // The second item of the timeline begins where the first one ends.
    const uint32_t secondStart = m_window.m_dataSet.GetLogItemFrame(1, RF_BLOCK_LOG);
    ASSERT_GT(secondStart, 0u);
    m_window.m_syncFrameIndex = 3;

    PretendPlaying();
    ClickLine(1090, 1);
    ExpectStopped();
    EXPECT_EQ(m_window.m_frameIndex, secondStart);
    EXPECT_EQ(m_window.m_syncFrameIndex, 3u);
    // Nothing was read again: the timeline and its marks are the same.
    EXPECT_EQ(m_window.m_dataSet.GetFrameCount(), frames);
    EXPECT_EQ(m_window.m_graph.m_itemFrames.size(), marks);
    EXPECT_EQ(m_window.m_viewMode, VM_HISTORY);

    ClickLine(1090, 0);
    EXPECT_EQ(m_window.m_frameIndex, 0u);
    SaveScreen(m_window, QStringLiteral("switch_history_jump"));
}

TEST_F(SwitchingTest, ATriggerLineSeeksToItsMark)
{
    Start();
    mw::CardDescription d = TestCard(false);
    mw::RecordingSpec e = TestRecording(1, 10);
    e.recordType = 2;
    e.segments = 3;
    e.framesPerSegment = 10;
    e.triggers = {mw::TriggerSpec{10, 1, 0x01, 0, 0x1, 0}, mw::TriggerSpec{20, 1, 0x01, 0, 0x4, 0}};
    d.eventRecordings = {e};
    OpenCard(d);
    ShowList(RF_BLOCK_EVENT);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    const uint16_t count = m_window.m_dataSet.GetMarkCount();
    ASSERT_GE(count, 2);
    const uint32_t* positions = m_window.m_dataSet.GetMarkPositions();
    const auto written = FramesOf(m_manifest.event, 0);
    const QRect pane = m_window.Control(1010)->geometry();

    QTest::mouseClick(m_window.Control(1024), Qt::LeftButton);
    auto* marks = m_window.ControlAs<CDSListCtrl>(1100);
    ASSERT_TRUE(marks->isVisible());
    ASSERT_EQ(marks->count(), count);
    for (int line : {1, 0}) {
        SCOPED_TRACE(line);
        const uint32_t frame = positions[line];
        PretendPlaying();
        ClickLine(1100, line);
        ExpectStopped();
        EXPECT_EQ(m_window.m_frameIndex, frame);
        EXPECT_EQ(m_window.m_syncFrameIndex, frame);
        EXPECT_EQ(BandIn(Grab(), pane), Id(written[frame]));
    }
    SaveScreen(m_window, QStringLiteral("switch_trigger_seek"));

    // With the camera in a window of its own, the window shows the mark's frame.
    m_window.OnCommand(314);
    ASSERT_NE(m_window.m_separateWnd[0], nullptr);
    ASSERT_EQ(m_window.m_viewMode, VM_SEPARATE);
    ClickLine(1100, 1);
    QCoreApplication::processEvents();
    CAWViewDLG* camera = m_window.m_separateWnd[0];
    EXPECT_EQ(m_window.m_frameIndex, positions[1]);
    EXPECT_EQ(BandIn(camera->grab().toImage(), camera->Picture()->geometry()), Id(written[positions[1]]));
    m_window.OnCommand(314);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Without marks the list holds one line saying so; choosing it is no seek.
TEST_F(SwitchingTest, TheNoDataLineOfTheTriggerListIsNoSeek)
{
    Start();
    LoadOneCameraRecording();
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_dataSet.GetMarkCount(), 0);
    m_window.m_frameIndex = 11;
    m_window.m_syncFrameIndex = 11;
    m_window.Control(1024)->setEnabled(true);
    QTest::mouseClick(m_window.Control(1024), Qt::LeftButton);
    ASSERT_EQ(m_window.ControlAs<CDSListCtrl>(1100)->count(), 1);
    ClickLine(1100, 0);
    EXPECT_EQ(m_window.m_frameIndex, 11u);
    EXPECT_EQ(m_window.m_syncFrameIndex, 11u);
}

} // namespace
