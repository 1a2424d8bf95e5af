// The camera buttons under the picture as a user meets them: which of them a recording of one or
// two cameras lets the user press, read against the camera the pane shows (the writer's
// frame-number band).

#include "tests/window/recording_window_fixture.h"

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kCameraButtons[] = {3010, 3011, 3012, 3013};

class CameraButtonsTest : public RecordingWindowTest {
protected:
    void Click(int id)
    {
        QTest::mouseClick(m_window.Control(id), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The camera (0 or 1) of the card's recording whose picture the pane's upper half shows, -1
    // none.
    int ShownCamera()
    {
        const uint32_t k = m_window.m_frameIndex;
        const QRect upper(m_window.Control(1010)->geometry().topLeft(), QSize(640, 240));
        const int band = BandIn(Grab(), upper);
        for (int camera = 0; camera < 2; ++camera) {
            const auto frames = FramesOf(m_manifest.normal, 0, camera);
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

} // namespace
