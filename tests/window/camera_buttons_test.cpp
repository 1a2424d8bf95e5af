// The camera buttons under the picture as a user meets them: which of them a recording of one or
// two cameras lets the user press, and which one is marked once the cameras' own windows have
// closed, each read against the camera the pane shows (the writer's frame-number band).

#include "tests/window/recording_window_fixture.h"

#include "app/separate_window.h"
#include "widgets/skin_buttons.h"

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kCameraButtons[] = {3010, 3011, 3012, 3013};

class CameraButtonsTest : public RecordingWindowTest {
protected:
    // The camera (0 or 1) of the card's recording (the first unless given) whose picture the
    // pane's upper half shows, -1 none.
    int ShownCamera(uint32_t recording = 0)
    {
        const uint32_t k = m_window.m_frameIndex;
        const QRect upper(m_window.Control(1010)->geometry().topLeft(), QSize(640, 240));
        const int band = BandIn(Grab(), upper);
        for (int camera = 0; camera < 2; ++camera) {
            const auto frames = FramesOf(m_manifest.normal, recording, camera);
            if (k < frames.size() && Id(frames[k]) == band)
                return camera;
        }
        return -1;
    }

    // The camera buttons a user can press (shown and enabled).
    std::vector<int> Pressable() const
    {
        std::vector<int> ids;
        for (int id : kCameraButtons)
            if (const QWidget* b = m_window.Control(id); b->isVisibleTo(&m_window) && b->isEnabled())
                ids.push_back(id);
        return ids;
    }

    std::vector<int> Marked() const
    {
        std::vector<int> ids;
        for (int id : kCameraButtons)
            if (const auto* tab = m_window.ControlAs<CImageTab>(id); tab != nullptr && tab->Checked() != 0)
                ids.push_back(id);
        return ids;
    }
};

// ---- The buttons a recording lets the user press ------------------------------------------------

struct Pressing {
    const char* name;
    uint8_t cameras;
    bool h264;                // H.264: one camera at a time; stored pictures: the single picture
    std::vector<int> steps;   // buttons clicked after the load
    uint8_t layout;           // the layout then shown
    std::vector<int> pressable;
};

void PrintTo(const Pressing& p, std::ostream* os) { *os << p.name; }

class CameraButtonsByCountTest : public CameraButtonsTest, public ::testing::WithParamInterface<Pressing> {};

// Only the buttons of the recorded cameras can be pressed: with one camera, a click on each shown
// button leaves camera 1's picture.
TEST_P(CameraButtonsByCountTest, OnlyTheRecordedCamerasButtonsCanBePressed)
{
    const Pressing& p = GetParam();
    Start();
    m_window.m_subCorner = 2;
    mw::CardDescription d = TestCard(p.h264);
    d.normalRecordings = {TestRecording(p.cameras, 0)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), p.cameras - 1);
    for (int id : p.steps)
        Click(id);
    ASSERT_EQ(m_window.m_viewMode, p.layout);
    EXPECT_EQ(Pressable(), p.pressable);
    SaveScreen(m_window, QStringLiteral("camera_buttons_%1").arg(QLatin1String(p.name)));
    if (p.cameras == 1) {
        ASSERT_EQ(ShownCamera(), 0);
        for (int id : kCameraButtons) {
            if (!m_window.Control(id)->isVisibleTo(&m_window))
                continue;
            Click(id);
            EXPECT_EQ(ShownCamera(), 0) << "after " << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CameraButtonsByCountTest,
    ::testing::Values(Pressing{"one_camera_single", 1, true, {}, VM_MULTI, {}},
                      Pressing{"one_camera_stored_pictures", 1, false, {}, VM_SINGLE, {}},
                      Pressing{"one_camera_after_16_split", 1, true, {3001, 3000}, VM_MULTI, {}},
                      Pressing{"two_cameras_inset", 2, true, {}, VM_PIP, {3010, 3011, 3012, 3013}},
                      Pressing{"two_cameras_single", 2, true, {3000}, VM_MULTI, {3010, 3011}}),
    [](const ::testing::TestParamInfo<Pressing>& info) { return std::string(info.param.name); });

// Going from a two-camera recording to a one-camera one in the loaded list leaves camera 1's
// button only; going back gives the others back.
TEST_F(CameraButtonsTest, SwitchingToAOneCameraRecordingTakesTheSecondCamerasButtonAway)
{
    Start();
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {TestRecording(2, 0), TestRecording(1, 5)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0, 1});
    ASSERT_EQ(m_window.m_loaded, 1);
    Click(3000); // Single
    ASSERT_EQ(m_window.m_viewMode, VM_MULTI);
    ASSERT_EQ(Pressable(), std::vector<int>({3010, 3011}));
    // The loaded list holds the two recordings; its other line loads the one-camera one.
    const int oneCameraLine = m_window.m_dataSet.GetSubCameraCount() == 1 ? 1 : 0;
    ClickLine(1090, oneCameraLine);
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), 0);
    EXPECT_EQ(m_window.m_viewMode, VM_MULTI);
    EXPECT_EQ(Pressable(), std::vector<int>{3010});
    SaveScreen(m_window, QStringLiteral("camera_buttons_switched_to_one_camera"));
    // The two-camera recording comes back with the inset and its four corner buttons.
    ClickLine(1090, 1 - oneCameraLine);
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), 1);
    EXPECT_EQ(m_window.m_viewMode, VM_PIP);
    EXPECT_EQ(Pressable(), std::vector<int>(std::begin(kCameraButtons), std::end(kCameraButtons)));
}

// ---- The marks after a switch to a one-camera recording -----------------------------------------

struct Switching {
    const char* name;
    std::vector<int> steps; // buttons clicked on the two-camera recording before the switch
    uint8_t layout;         // the layout it then shows
    std::vector<int> marked;
};

void PrintTo(const Switching& s, std::ostream* os) { *os << s.name; }

class CameraMarksAfterSwitchTest : public CameraButtonsTest, public ::testing::WithParamInterface<Switching> {};

// Whatever layout and camera the two-camera recording showed, the one-camera recording clicked in
// the loaded list shows camera 1, and camera 1's button is the one marked, as the only one that
// can be pressed.
TEST_P(CameraMarksAfterSwitchTest, TheMarkFollowsTheCameraShownAfterASwitchToOneCamera)
{
    const Switching& s = GetParam();
    Start();
    m_window.m_subCorner = 2;
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {TestRecording(2, 0), TestRecording(1, 5)};
    OpenCard(d);
    ASSERT_NO_FATAL_FAILURE(LoadWithTwoCamerasShown());
    for (int id : s.steps)
        Click(id);
    ASSERT_EQ(m_window.m_viewMode, s.layout);
    ASSERT_EQ(Marked(), s.marked);

    ClickLine(1090, 1 - m_window.m_loadedSel);
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraCount(), 0);
    EXPECT_EQ(ShownCamera(OneCameraRecording()), 0);
    EXPECT_EQ(Pressable(), std::vector<int>{3010});
    EXPECT_EQ(Marked(), std::vector<int>{3010});
    SaveScreen(m_window, QStringLiteral("camera_marks_switched_%1").arg(QLatin1String(s.name)));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CameraMarksAfterSwitchTest,
    ::testing::Values(Switching{"single_camera1", {3000}, VM_MULTI, {3010}},
                      Switching{"single_camera2", {3000, 3011}, VM_MULTI, {3011}},
                      Switching{"single_from_exchanged_inset", {3012, 3000}, VM_MULTI, {3011}},
                      Switching{"inset", {}, VM_PIP, {3012}},
                      Switching{"inset_exchanged", {3012}, VM_PIP, {3012}}),
    [](const ::testing::TestParamInfo<Switching>& info) { return std::string(info.param.name); });

// ---- The marks after the cameras' windows close -------------------------------------------------

struct Closing {
    const char* name;
    std::vector<int> steps; // buttons clicked after the load, before the windows open
    int firstClosed;        // the camera whose window closes first
    uint8_t layout;         // the layout that comes back
    int camera;             // the camera the pane then shows (the main pane's in the inset layout)
    int mark;               // the one marked button
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class CameraMarksAfterWindowsTest : public CameraButtonsTest, public ::testing::WithParamInterface<Closing> {
protected:
    // Closes camera c's window with Esc, as the user does.
    void CloseWindow(int c)
    {
        CAWViewDLG* window = m_window.m_separateWnd[c];
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PressKey(window, Qt::Key_Escape));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_window.m_separateWnd[c], nullptr);
    }
};

// In the one-camera-at-a-time layout the marked button is the camera shown, and the other
// camera's button shows the other camera; in the inset layout the mark stays on the inset's
// corner.
TEST_P(CameraMarksAfterWindowsTest, TheMarkFollowsTheCameraShownWhenTheWindowsClose)
{
    const Closing& c = GetParam();
    Start();
    m_window.m_subCorner = 2;
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {TestRecording(2, 0)};
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    ASSERT_EQ(m_window.m_viewMode, VM_PIP);
    for (int id : c.steps)
        Click(id);

    ASSERT_TRUE(m_window.OnCommand(314)); // 表示 > 別ウィンドウで表示
    QCoreApplication::processEvents();
    ASSERT_EQ(m_window.m_viewMode, VM_SEPARATE);
    CloseWindow(c.firstClosed);
    ASSERT_EQ(m_window.m_viewMode, VM_SEPARATE);
    CloseWindow(1 - c.firstClosed);
    ASSERT_TRUE(Activate(m_window));

    ASSERT_EQ(m_window.m_viewMode, c.layout);
    EXPECT_EQ(ShownCamera(), c.camera);
    EXPECT_EQ(Marked(), std::vector<int>{c.mark});
    SaveScreen(m_window, QStringLiteral("camera_marks_%1").arg(QLatin1String(c.name)));

    if (c.layout == VM_MULTI) {
        const int other = c.mark == 3010 ? 3011 : 3010;
        Click(other);
        EXPECT_EQ(ShownCamera(), 1 - c.camera) << "after " << other;
        EXPECT_EQ(Marked(), std::vector<int>{other});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CameraMarksAfterWindowsTest,
    ::testing::Values(
        // Single with camera 2 chosen: the windows give camera 1 back.
        Closing{"single_camera2_camera1_closed_first", {3000, 3011}, 0, VM_MULTI, 0, 3010},
        Closing{"single_camera2_camera2_closed_first", {3000, 3011}, 1, VM_MULTI, 0, 3010},
        // Single entered with camera 2 in the main pane keeps camera 2.
        Closing{"single_from_exchanged_inset", {3012, 3000}, 0, VM_MULTI, 1, 3011},
        Closing{"single_camera1", {3000}, 1, VM_MULTI, 0, 3010},
        Closing{"inset", {}, 0, VM_PIP, 0, 3012},
        Closing{"inset_exchanged", {3012}, 1, VM_PIP, 1, 3012}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

} // namespace
