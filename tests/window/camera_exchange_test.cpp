// The camera buttons under the picture exchanging two fisheye cameras between the panes of the
// side-pane layouts and choosing the camera of the one-camera 360-degree layout, with pictures
// that are mirrored, upside down or turned by an angle. After each exchange the renderer that
// draws a camera has that camera's mirror, flip and turn, and its pane shows the camera as the
// projection command itself shows it (the panes are compared small and grey, so the main pane
// and the side pane compare alike). The exchanged layouts are saved as screenshots.

#include "tests/window/recording_window_fixture.h"

#include "app/main_window.h"
#include "app/skin_controls.h"
#include "render/view_transform.h"

#include <cmath>

namespace {

// How a camera's 2-D picture is turned before the exchanges.
enum class Turn { Mirrored, UpsideDown, ByAngle };

const char* Name(Turn t)
{
    switch (t) {
    case Turn::Mirrored: return "mirrored";
    case Turn::UpsideDown: return "upside_down";
    default: return "turned";
    }
}

// Panes showing the same camera the same way differ by about 1 (scaling); a mirrored, flipped,
// turned, zoomed or cut picture, or the other camera, by 20 and more.
constexpr double kSamePicture = 6.0;

// A command and what it leads to; a step with a name is an exchange, checked and saved as a
// screenshot.
struct Exchange {
    int command;
    uint8_t viewMode; // the layout it leads to
    int mainCamera;   // the camera the main renderer draws, -1 none
    int sideCamera;   // the camera the side renderer draws, -1 none
    const char* name;
};

class CameraExchangeTest : public RecordingWindowTest {
protected:
    // Two fisheye cameras, camera 2's pictures 640 x 480 when `largerSecond` (else 320 x 240 as
    // camera 1's), loaded and stopped at frame 12 in the side-pane layout with camera 1 in the
    // main pane.
    void LoadFisheyeCameras(bool largerSecond = false)
    {
        mw::CardDescription d = largerSecond ? TestCard(true, 640, 480) : TestCard(true);
        mw::RecordingSpec r = TestRecording(2, 0, true);
        if (largerSecond)
            r.camera1Resolution = 4; // 640 x 480
        d.normalRecordings = {r};
        m_window.m_projModes = 0;
        OpenCard(d);
        ShowList(RF_BLOCK_NORMAL);
        Load({0});
        ASSERT_EQ(m_window.m_loaded, 1);
        ASSERT_EQ(m_window.m_deviceFlags & 0x3000u, FAMILY_STANDARD);
        ASSERT_EQ(m_window.m_viewMode, VM_BOTH_2D);
        ASSERT_EQ(m_window.m_sidePaneState & 3, PANEL_SIDE_PANE);
        ASSERT_EQ(m_window.m_subInMainPane, 0);
        uint32_t frame = 12;
        m_window.m_dataSet.ShowAllCameras(frame, m_window.m_recordingFormat, 0);
        m_window.m_frameIndex = frame;
    }

    // Turns camera c's 2-D picture as the picture commands do.
    void TurnPicture(int c, Turn t)
    {
        CViewTransform& vt = m_window.m_viewTransform;
        switch (t) {
        case Turn::Mirrored: c == 0 ? vt.Mirror(1, 0) : vt.MirrorSub(0, 0); break;
        case Turn::UpsideDown: c == 0 ? vt.Rotate180(1, 0) : vt.Rotate180Sub(0, 0); break;
        case Turn::ByAngle: c == 0 ? vt.RotateByAngle(30, 0) : vt.RotateByAngleSub(30, 0, 0); break;
        }
    }

    // Presses a button under the picture as the user does, or gives the command of a menu item or
    // of a button the layout hides.
    void Press(int id)
    {
        QWidget* button = m_window.Control(id);
        if (button != nullptr && button->isVisible()) {
            ASSERT_TRUE(button->isEnabled()) << id;
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            ASSERT_TRUE(m_window.OnCommand(id)) << id;
        }
        QCoreApplication::processEvents();
    }

    // The picture of a pane, small and grey.
    QImage Pane(const QImage& grab, int id) const
    {
        const QRect r = m_window.Control(id)->geometry();
        return grab.copy(r)
            .scaled(128, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
    }

    // Mean difference of two small grey pictures (0 to 255).
    static double Difference(const QImage& a, const QImage& b)
    {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
        return sum / (a.width() * a.height());
    }

    // Camera c projected flat through the main renderer by the projection command, from the
    // side-pane layout with c in the main pane; back to that layout after.
    QImage FlatByProjectionCommand(int c)
    {
        Press(c == 0 ? 3010 : 3012);
        Press(3021);
        EXPECT_EQ(m_window.m_viewMode, VM_360_AND_2D);
        EXPECT_EQ(m_window.m_subInMainPane, c);
        const QImage pane = Pane(Grab(), 1011);
        Press(3020);
        EXPECT_EQ(m_window.m_viewMode, VM_BOTH_2D);
        return pane;
    }

    // The renderer behind pane `id` draws camera c turned as its picture, and the pane shows it as
    // the projection command does.
    void ExpectShows(const QImage& grab, int id, int c)
    {
        SCOPED_TRACE(testing::Message() << "pane " << id << ", camera " << c + 1);
        const CSphereRenderer& r = id == 1011 ? m_window.m_mainRenderer : m_window.m_sideRenderer;
        const CViewTransform& vt = m_window.m_viewTransform;
        const uint8_t code = c == 0 ? vt.m_code : vt.GetSubTransformCode(0);
        const int32_t angle = c == 0 ? vt.m_angle : vt.m_subAngles[0];
        EXPECT_TRUE(m_window.Control(id)->isVisible());
        EXPECT_EQ(r.m_mirrored != 0, (code & TC_MIRRORED) != 0);
        EXPECT_EQ(r.m_flipped != 0, (code & TC_TURNED) != 0);
        const int roll = int(std::lround(std::atan2(r.m_world.m[0][1], r.m_world.m[0][0]) * 180.0 / M_PI));
        EXPECT_EQ((roll + 720) % 360, (code & TC_TURNED) != 0 ? 0 : (720 - angle) % 360);
        EXPECT_LT(Difference(Pane(grab, id), m_flat[c]), kSamePicture);
    }

    // The side pane shows the window's own 2-D picture of the other camera.
    void ExpectTwoDimensionalSide(const QImage& grab)
    {
        const QImage own = m_window.m_videoArea.SideImage()
                               .scaled(128, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_Grayscale8);
        ASSERT_FALSE(own.isNull());
        EXPECT_LT(Difference(Pane(grab, 1063), own), kSamePicture);
    }

    template <size_t N> void RunExchanges(const Exchange (&steps)[N], const QString& screens)
    {
        for (const Exchange& step : steps) {
            SCOPED_TRACE(step.name != nullptr ? step.name : "set-up");
            Press(step.command);
            ASSERT_EQ(m_window.m_viewMode, step.viewMode) << step.command;
            if (step.name == nullptr)
                continue;
            const QImage grab = Grab();
            SaveScreen(m_window, QStringLiteral("exchange_%1_%2").arg(screens, QLatin1String(step.name)));
            if (step.mainCamera >= 0) {
                ExpectShows(grab, 1011, step.mainCamera);
                // The projection buttons mark the main renderer's camera's projection.
                for (int id : {3020, 3021, 3022, 3023, 3024, 3034})
                    EXPECT_EQ(m_window.ControlAs<CImageTab>(id)->Checked() != 0, id == 3021) << id;
            }
            if (step.sideCamera >= 0)
                ExpectShows(grab, 1063, step.sideCamera);
            else if (step.viewMode == VM_360_AND_2D)
                ExpectTwoDimensionalSide(grab);
        }
    }

    QImage m_flat[2]; // each camera as the flat projection command shows it
};

class CameraExchangeTurns : public CameraExchangeTest, public testing::WithParamInterface<std::pair<Turn, Turn>> {};

// Every exchange of the renderer layouts, each bringing a camera into a renderer that drew the
// other camera before.
TEST_P(CameraExchangeTurns, TheRendererTakesTheCamerasMirrorFlipAndTurn)
{
    const auto [first, second] = GetParam();
    Start();
    ASSERT_NO_FATAL_FAILURE(LoadFisheyeCameras());
    TurnPicture(0, first);
    TurnPicture(1, second);
    m_flat[0] = FlatByProjectionCommand(0);
    m_flat[1] = FlatByProjectionCommand(1);
    ASSERT_GT(Difference(m_flat[0], m_flat[1]), 3 * kSamePicture);
    Press(3010);
    ASSERT_EQ(m_window.m_subInMainPane, 0);

    const Exchange steps[] = {
        {3021, VM_360_AND_2D, 0, -1, nullptr},           // camera 1 flat in the main renderer
        {3012, VM_2D_AND_360, -1, 0, "2d_and_360"},      // camera 1 to the side renderer
        {3021, VM_BOTH_360, -1, -1, nullptr},            // camera 2 flat in the main renderer too
        {3010, VM_BOTH_360, 0, 1, "both_360_camera1"},   // both change renderers
        {3012, VM_BOTH_360, 1, 0, "both_360_camera2"},
        {3020, VM_2D_AND_360, -1, -1, nullptr},          // camera 2 back to 2-D
        {3010, VM_360_AND_2D, 0, -1, "360_and_2d"},      // camera 1 from the side renderer
        {556, VM_BOTH_360, -1, -1, nullptr},             // camera 2 flat in the side renderer
        {310, VM_360_FULL, -1, -1, nullptr},             // camera 1 alone
        {3012, VM_360_FULL, 1, -1, "360_full_camera2"},
        {3010, VM_360_FULL, 0, -1, "360_full_camera1"},
        {3020, VM_MULTI_360, -1, -1, nullptr},           // camera 1 in 2-D
        {3012, VM_360_FULL, 1, -1, "multi_360_to_camera2"},
    };
    RunExchanges(steps, QStringLiteral("%1_%2").arg(QLatin1String(Name(first)), QLatin1String(Name(second))));
}

INSTANTIATE_TEST_SUITE_P(, CameraExchangeTurns,
                         testing::Values(std::pair{Turn::Mirrored, Turn::ByAngle},
                                         std::pair{Turn::UpsideDown, Turn::Mirrored},
                                         std::pair{Turn::ByAngle, Turn::UpsideDown}),
                         [](const testing::TestParamInfo<std::pair<Turn, Turn>>& info) {
                             return std::string(Name(info.param.first)) + "_" + Name(info.param.second);
                         });

// In the side-pane layout of two 2-D pictures the chosen camera's view (here camera 1's zoom) goes
// to the renderer that will project it, and the projection buttons come up.
TEST_F(CameraExchangeTest, ChoosingACameraBesideTheSidePaneTakesItsViewAlong)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(LoadFisheyeCameras());
    m_flat[1] = FlatByProjectionCommand(1);
    m_flat[0] = FlatByProjectionCommand(0);
    // Camera 1 zoomed in while projected, then back to its 2-D picture.
    Press(3021);
    Press(508);
    const QImage zoomed = Pane(Grab(), 1011);
    ASSERT_GT(Difference(zoomed, m_flat[0]), 3 * kSamePicture);
    const float zoom = m_window.m_mainRenderer.m_zoomFlat;
    Press(3020);
    ASSERT_EQ(m_window.m_viewMode, VM_BOTH_2D);

    struct Choice {
        int button;
        int camera;
        float mainZoom;
        const QImage* flat;
    };
    const Choice choices[] = {{3012, 1, m_window.m_sideRenderer.m_zoomFlat, &m_flat[1]},
                              {3010, 0, zoom, &zoomed},
                              {3013, 1, m_window.m_sideRenderer.m_zoomFlat, &m_flat[1]}};
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.button);
        m_window.ShowProjectionButtons(false); // the layout buttons, as a layout command leaves them
        m_window.SetButtonChecked(3020, false);
        if (c.button == 3013)
            m_window.OnCommand(3013); // enabled only for recordings of four cameras
        else
            Press(c.button);
        ASSERT_EQ(m_window.m_viewMode, VM_BOTH_2D);
        ASSERT_EQ(m_window.m_subInMainPane, c.camera);
        for (int id : {3020, 3021, 3022, 3023, 3024, 3034, 3025})
            EXPECT_TRUE(m_window.Control(id)->isVisible()) << id;
        for (int id : {3000, 3001, 3011, 3013})
            EXPECT_FALSE(m_window.Control(id)->isVisible()) << id;
        EXPECT_TRUE(m_window.ControlAs<CImageTab>(3020)->Checked() != 0);
        if (c.button == 3013)
            continue; // the lower-right button exchanges no renderer views
        EXPECT_EQ(m_window.m_mainRenderer.m_zoomFlat, c.mainZoom);
        Press(3021);
        EXPECT_LT(Difference(Pane(Grab(), 1011), *c.flat), kSamePicture);
        Press(3020);
    }
}

// Camera 2's pictures are twice as large as camera 1's: the renderer a camera comes to is made
// for its size, so the whole picture is projected, with the camera's mirror kept.
TEST_F(CameraExchangeTest, ARendererIsMadeForTheSizeOfTheCameraItComesTo)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(LoadFisheyeCameras(true));
    ASSERT_EQ(m_window.m_dataSet.GetSubCameraWidth(0), 640);
    TurnPicture(1, Turn::Mirrored);
    m_flat[1] = FlatByProjectionCommand(1);
    m_flat[0] = FlatByProjectionCommand(0);
    ASSERT_GT(Difference(m_flat[0], m_flat[1]), 3 * kSamePicture);

    const Exchange steps[] = {
        {556, VM_2D_AND_360, -1, -1, nullptr},        // camera 2 flat in the side renderer
        {3011, VM_360_AND_2D, 1, -1, "360_and_2d"},   // camera 2 to the main renderer
        {556, VM_BOTH_360, -1, -1, nullptr},          // camera 1 flat in the side renderer
        {3010, VM_BOTH_360, 0, 1, "both_360"},
        {310, VM_360_FULL, -1, -1, nullptr},
        {3012, VM_360_FULL, 1, -1, "360_full_camera2"},
        {3010, VM_360_FULL, 0, -1, "360_full_camera1"},
    };
    RunExchanges(steps, QStringLiteral("sizes"));
}

} // namespace
