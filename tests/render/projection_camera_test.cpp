// Cameras and view operations of CSphereRenderer, on a renderer without a device: the view state
// and the transforms are plain members, so none of this needs OpenGL.

#include "render/sphere_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// kTol bounds float comparisons; kPi is pi at float precision, used for the sphere zoom bound and
// the pi/4 field of view below.
constexpr float kTol = 1e-5f;
constexpr float kPi = 3.1415927f;

// Only the two drag points are set and nothing is called, so the pan or turn they describe takes
// effect on the next ApplyCamera.
void Drag(CSphereRenderer& r, int x0, int y0, int x1, int y1)
{
    r.m_dragStart = {x0, y0};
    r.m_dragEnd = {x1, y1};
}

// Distance from the origin, used to check that the orbit eye keeps radius 2.
float Length(const dx::Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST(ProjectionCamera, FlatCamerasPanByTheDragAndStayOnThePicture)
{
    CSphereRenderer r;
    // Centre (0.5, 0.5) with size u 0.75 makes the plane picture 1 wide and 0.75 high, so its
    // edges lie at x = ±0.5 and y = ±0.375, the limits used below.
    r.SetLensCircle(0.5f, 0.5f, 0.75f, 1.f);
    // At the widest zoom the whole picture is in view: neither direction may pan.
    Drag(r, 0, 0, 300, -200);
    // A drag of 300 by -200 pixels still leaves the pan centred; z -1 is the eye's depth in front
    // of the plane.
    ASSERT_TRUE(r.ApplyCamera(PM_PLANE));
    EXPECT_EQ(r.m_flatPan, (dx::Vec3{0, 0, -1}));

    // Zoomed in (view height 2 tan(0.5 pi/8) = 0.397825), a drag moves by 0.001 per pixel.
    r.m_zoomFlat = 0.5f;
    // Start (100, 0), end (0, 50): x moves by start minus end, 100 x 0.001 = 0.1, and y by end
    // minus start, 50 x 0.001 = 0.05.
    Drag(r, 100, 0, 0, 50);
    ASSERT_TRUE(r.ApplyCamera(PM_FLAT));
    EXPECT_NEAR(r.m_flatPan.x, 0.1f, kTol);
    EXPECT_NEAR(r.m_flatPan.y, 0.05f, kTol);
    // The view looks straight ahead from the pan position.
    EXPECT_NEAR(r.m_view.m[3][0], -0.1f, kTol);
    EXPECT_NEAR(r.m_view.m[3][2], 1.f, kTol);

    // A long drag stops with the view's edge on the picture's edge.
    Drag(r, 5000, 0, 0, 5000);
    r.ApplyCamera(PM_FLAT);
    // The view is 0.397825 x 640/480 = 0.530433 wide, so x is held at 0.5 - 0.265217 = 0.234783
    // and y at 0.375 - 0.198913 = 0.176087 instead of the 5.0 the drag asks for.
    EXPECT_NEAR(r.m_flatPan.x, 0.5f - 0.397825f * 640.f / 480.f / 2.f, 1e-4f);
    EXPECT_NEAR(r.m_flatPan.y, 0.375f - 0.397825f / 2.f, 1e-4f);

    // Mirrored, the horizontal drag runs the other way; flipped, both do.
    const dx::Vec3 before = r.m_flatPan;
    // Mirrored, +10 pixels in x asks for +0.01 rather than -0.01, but x already sits at its limit
    // 0.234783 and stays there.
    r.SetMirrorFlip(1, 0);
    Drag(r, 0, 0, 10, 0);
    r.ApplyCamera(PM_FLAT);
    EXPECT_NEAR(r.m_flatPan.x, before.x, kTol) << "held at the right edge";
    // SetMirrorFlip(0, 1) clears the mirror; the flip reverses y, so +10 pixels lower y by 0.01,
    // from 0.176087 to 0.166087, inside the limit.
    r.SetMirrorFlip(0, 1);
    Drag(r, 0, 0, 0, 10);
    r.ApplyCamera(PM_FLAT);
    EXPECT_NEAR(r.m_flatPan.y, before.y - 0.01f, kTol);
}

TEST(ProjectionCamera, FlatProjectionsMirrorAndFlipThroughTheirSigns)
{
    CSphereRenderer r;
    r.SetLensCircle(0.5f, 0.5f, 0.75f, 1.f);
    struct Case {
        uint8_t mirror, flip;
        bool xNegative, yNegative;
    };
    // Flip alone negates both axes, like a half turn, and the mirror negates x once more, so
    // mirror plus flip leaves x positive and only y negative.
    for (const Case c : {Case{0, 0, false, false}, Case{1, 0, true, false}, Case{0, 1, true, true},
                         Case{1, 1, false, true}}) {
        r.SetMirrorFlip(c.mirror, c.flip);
        for (uint8_t mode : {PM_PLANE, PM_FLAT, PM_PANORAMA}) {
            r.ApplyCamera(mode);
            // The signs of the projection's x and y scale carry the mirror and flip; the same rule
            // must hold in all three flat modes.
            EXPECT_EQ(r.m_projection.m[0][0] < 0.f, c.xNegative) << int(mode);
            EXPECT_EQ(r.m_projection.m[1][1] < 0.f, c.yNegative) << int(mode);
        }
    }
    // The plane camera at the widest zoom sees exactly the plane: 1 wide and su high.
    r.SetMirrorFlip(0, 0);
    r.ApplyCamera(PM_PLANE);
    // Row vectors go through VIEW and then PROJECTION, so the picture's top-right corner (0.5,
    // 0.375) must land at (1, 1) after the divide.
    const dx::Mat4 vp = dx::Multiply(r.m_view, r.m_projection);
    const dx::Vec3 corner = dx::TransformCoord({0.5f, 0.375f, 0.f}, vp);
    EXPECT_NEAR(corner.x, 1.f, 1e-4f);
    EXPECT_NEAR(corner.y, 1.f, 1e-4f);
}

TEST(ProjectionCamera, PlaneCameraKeepsItsProjectionWhenThePictureCircleHasNoHeight)
{
    CSphereRenderer r;
    r.SetLensCircle(0.5f, 0.5f, 0.75f, 1.f);
    ASSERT_TRUE(r.ApplyCamera(PM_PLANE));
    const dx::Mat4 good = r.m_projection;
    // For height 0, -1 and NaN ApplyCamera returns false and keeps the matrix of the last good
    // call, over three refusals in a row.
    for (float su : {0.f, -1.f, NAN}) {
        r.SetLensCircle(0.5f, 0.5f, su, 1.f);
        EXPECT_FALSE(r.ApplyCamera(PM_PLANE));
        EXPECT_EQ(r.m_projection, good);
    }
}

TEST(ProjectionCamera, ZoomBoundsAndResults)
{
    CSphereRenderer r;
    // Zoom subtracts its argument from the zooms, so 0.5 zooms in: orbit reaches 1 and sphere 0.7,
    // and the projection uses a field of view of 1 x pi/4, aspect 4:3 and depth 0.5 to 10.
    ASSERT_TRUE(r.Zoom(0.5f));
    EXPECT_FLOAT_EQ(r.m_zoomOrbit, 1.f);
    EXPECT_FLOAT_EQ(r.m_zoomSphere, 0.7f);
    EXPECT_EQ(r.m_projection, dx::PerspectiveFovLH(1.f * kPi / 4.f, 4.f / 3.f, 0.5f, 10.f));

    // Zooming in past 0.1 on the sphere: false, projection untouched, other zooms moved.
    const dx::Mat4 before = r.m_projection;
    // 0.7 - 1 = -0.3 is below the sphere bound, so the sphere zoom is clamped to 0.1 and Zoom
    // returns false; orbit and flat clamp to 0.1 too, and the projection keeps its earlier value.
    EXPECT_FALSE(r.Zoom(1.f));
    EXPECT_FLOAT_EQ(r.m_zoomSphere, 0.1f);
    EXPECT_FLOAT_EQ(r.m_zoomOrbit, 0.1f);
    EXPECT_FLOAT_EQ(r.m_zoomFlat, 0.1f);
    EXPECT_EQ(r.m_projection, before);

    // Zooming out: the orbit zoom stops at 2, the sphere at pi (false); the flat and panorama
    // zooms grow without bound until their cameras lower them.
    EXPECT_FALSE(r.Zoom(-5.f));
    // 0.1 + 5 = 5.1: the orbit zoom clamps to 2 and the sphere zoom to pi, while flat and panorama
    // keep 5.1.
    EXPECT_FLOAT_EQ(r.m_zoomOrbit, 2.f);
    EXPECT_FLOAT_EQ(r.m_zoomSphere, kPi);
    EXPECT_FLOAT_EQ(r.m_zoomFlat, 5.1f);
    EXPECT_FLOAT_EQ(r.m_zoomPanorama, 5.1f);
    // Each camera lowers its own zoom, here to 0.913602 for both.
    r.ApplyCamera(PM_FLAT);
    r.ApplyCamera(PM_PANORAMA);
    EXPECT_FLOAT_EQ(r.m_zoomFlat, 0.913602f);
    EXPECT_FLOAT_EQ(r.m_zoomPanorama, 0.913602f);

    // Values exactly on a bound are accepted.
    r.m_zoomSphere = kPi;
    // Bounds are inclusive: pi and 0.1 pass with a zero step, while a NaN step returns false and
    // leaves the sphere zoom at 0.1.
    EXPECT_TRUE(r.Zoom(0.f));
    r.m_zoomSphere = 0.1f;
    EXPECT_TRUE(r.Zoom(0.f));
    EXPECT_FALSE(r.Zoom(NAN));
    EXPECT_FLOAT_EQ(r.m_zoomSphere, 0.1f);
}

TEST(ProjectionCamera, PanoramaWrapsOneTurnWithoutAJump)
{
    CSphereRenderer r;
    // The pan starts just inside the right end of the turn, which spans -0.5 to 0.5.
    r.m_panoramaPan.x = 0.49f;
    // Speed 0.15 per 100 pixels at the widest zoom: 20 pixels move 0.03.
    Drag(r, 20, 0, 0, 0);
    // 0.49 + 0.03 = 0.52 passes 0.5 and wraps by one turn to -0.48; the reverse drag gives -0.51,
    // which wraps back to exactly 0.49.
    ASSERT_TRUE(r.ApplyCamera(PM_PANORAMA));
    EXPECT_NEAR(r.m_panoramaPan.x, -0.48f, kTol);
    EXPECT_EQ(r.m_panoramaPan.y, 0.f) << "the whole strip height is in view";
    Drag(r, 0, 0, 20, 0);
    r.ApplyCamera(PM_PANORAMA);
    EXPECT_NEAR(r.m_panoramaPan.x, 0.49f, kTol);

    // Extreme drags or an undefined pan still end inside one turn.
    Drag(r, INT32_MAX, 0, INT32_MIN, 0);
    // The drag spans more than an int can hold; the test asks only that the pan end within half a
    // turn of zero.
    r.ApplyCamera(PM_PANORAMA);
    EXPECT_LE(std::fabs(r.m_panoramaPan.x), 0.5f);
    // An infinite pan cannot be wrapped, and the camera puts it back to 0.
    r.m_panoramaPan.x = INFINITY;
    Drag(r, 0, 0, 0, 0);
    r.ApplyCamera(PM_PANORAMA);
    EXPECT_EQ(r.m_panoramaPan.x, 0.f);
}

TEST(ProjectionCamera, OrbitCameraCirclesTheOriginByTheDragLength)
{
    CSphereRenderer r;
    // With no drag the eye stays on the -z axis at distance 2 and VIEW puts the origin 2 units
    // ahead.
    Drag(r, 0, 0, 0, 0);
    r.ApplyCamera(PM_RING);
    EXPECT_EQ(r.m_eye, (dx::Vec3{0, 0, -2})) << "no drag, no turn";
    EXPECT_EQ(r.m_orientation, dx::Identity());
    EXPECT_NEAR(r.m_view.m[3][2], 2.f, kTol);

    // 300 x 400 pixels: 0.0025 rad per pixel of the drag's length turns the eye by 1.25 rad.
    Drag(r, 300, 400, 0, 0);
    // hypot(300, 400) = 500 is the drag length; acos(-z / 2) reads back the angle between the eye
    // and its start on the -z axis, and the radius stays 2.
    ASSERT_TRUE(r.ApplyCamera(PM_DOME));
    EXPECT_NEAR(Length(r.m_eye), 2.f, 1e-4f);
    EXPECT_NEAR(std::acos(-r.m_eye.z / 2.f), 1.25f, 1e-4f);
    // The orientation looks from the eye at the origin, and VIEW is the inverse of that frame.
    const dx::Vec3 f = r.m_orientation.Row(2);
    EXPECT_NEAR(f.x, -r.m_eye.x / 2.f, 1e-4f);
    EXPECT_NEAR(f.y, -r.m_eye.y / 2.f, 1e-4f);
    // Under VIEW the origin lands straight ahead at the eye's distance of 2.
    const dx::Vec3 origin = dx::TransformCoord({0, 0, 0}, r.m_view);
    EXPECT_NEAR(origin.x, 0.f, 1e-4f);
    EXPECT_NEAR(origin.y, 0.f, 1e-4f);
    EXPECT_NEAR(origin.z, 2.f, 1e-4f);
    // The orbit modes move the eye and leave WORLD alone.
    EXPECT_EQ(r.m_world, dx::Identity());
}

TEST(ProjectionCamera, HalfSphereTiltIsHeldBelowTheZoomsLimit)
{
    struct Case {
        float zoom;
        dx::Vec3 tilt, want;
    };
    // yLimit and zLimit are the tilt expected when zoom 0.7 holds a straight-ahead tilt of (0, 0,
    // 1).
    const float yLimit = 0.5f * 0.7528336f - 0.459176f, zLimit = 0.888276f - 0.5f * 0.03735727f;
    const Case cases[] = {
        {1.2f, {0, 0, 1}, {0, -0.459176f, 0.888276f}},
        {1.2f, {0.2f, 0, -1}, {0.2f, -0.459176f, -0.888276f}},
        {1.2f, {0, -0.9f, 0.3f}, {0, -0.9f, 0.3f}},
        {0.7f, {0, 0, 1}, {0, yLimit, zLimit}},
        {0.7f, {0, -0.3f, 0.95f}, {0, -0.3f, 0.95f}},
    };
    for (const Case& c : cases) {
        CSphereRenderer r;
        // m[1][1] = -1 is the state ResetPose treats as upright, as a later test shows; each case
        // starts from it.
        r.m_halfSphereMatrix.m[1][1] = -1.f;
        r.m_zoomSphere = c.zoom;
        r.m_tilt = c.tilt;
        // x and the sign of z survive the hold, and a tilt already within the limit, such as (0,
        // -0.9, 0.3), comes back unchanged.
        ASSERT_TRUE(r.ApplyCamera(PM_HALF_SPHERE));
        EXPECT_NEAR(r.m_tilt.x, c.want.x, kTol);
        EXPECT_NEAR(r.m_tilt.y, c.want.y, kTol);
        EXPECT_NEAR(r.m_tilt.z, c.want.z, kTol);
    }

    // A horizontal drag turns the yaw whatever the mirror; WORLD lowers the sphere by 0.1.
    CSphereRenderer r;
    r.m_halfSphereMatrix.m[1][1] = -1.f;
    r.SetMirrorFlip(1, 1);
    Drag(r, 0, 0, 100, 0);
    r.ApplyCamera(PM_TALL_HALF_SPHERE);
    // -100 pixels x 0.140625 x pi/180 = -0.245437 rad: the yaw runs against the drag even with
    // mirror and flip both set.
    EXPECT_NEAR(r.m_vrYaw, -100.f * 0.140625f * 0.017453292f, kTol);
    EXPECT_NEAR(r.m_world.m[3][1], -0.1f, kTol);
    // WORLD turns about y by the yaw, so m[0][0] is its cosine.
    EXPECT_NEAR(r.m_world.m[0][0], std::cos(r.m_vrYaw), kTol);
}

TEST(ProjectionCamera, CamerasThatNeedADeviceAndModesWithoutACamera)
{
    CSphereRenderer r;
    // Without a device ResetCamera and the two-eye camera return false; the listed mode numbers
    // have no camera at all.
    EXPECT_FALSE(r.ResetCamera());
    EXPECT_FALSE(r.ApplyCamera(PM_TWO_EYE));
    for (uint8_t mode : {0, 8, 11, 12, 13, 16})
        EXPECT_FALSE(r.ApplyCamera(mode)) << int(mode);
    r.SetRollAngle(90);
    // A 90 degree roll is a turn about z: sin 90 = 1 sits at m[0][1] and -1 at m[1][0].
    EXPECT_NEAR(r.m_world.m[0][1], 1.f, kTol);
    EXPECT_NEAR(r.m_world.m[1][0], -1.f, kTol);
    // The tall modes take the flat camera and drop any roll.
    r.SetLensCircle(0.5f, 0.5f, 1.4226804f, 1.f);
    // PM_TALL_FLAT succeeds here and replaces the rolled WORLD with identity.
    EXPECT_TRUE(r.ApplyCamera(PM_TALL_FLAT));
    EXPECT_EQ(r.m_world, dx::Identity());
}

TEST(ProjectionCamera, ResetPoseClearsTheViewStateBits)
{
    // The setup changes each mode's state, which must read as changed before ResetPose and as
    // unchanged after it.
    for (uint8_t mode : {PM_PLANE, PM_FLAT, PM_PANORAMA, PM_RING, PM_DOME, PM_TWO_EYE}) {
        SCOPED_TRACE(int(mode));
        CSphereRenderer r;
        r.SetLensCircle(0.5f, 0.5f, 0.75f, 1.f);
        r.Zoom(0.5f);
        r.m_flatPan = {0.1f, 0.1f, -1};
        r.m_panoramaPan = {0.2f, 0, -1};
        r.m_vrYaw = 0.3f;
        Drag(r, 40, 30, 0, 0);
        // The ring camera turns the eye and orientation by the 40 x 30 drag, so the orbit modes
        // have something to report too.
        r.ApplyCamera(PM_RING);
        EXPECT_NE(r.GetViewState(mode, 0, 0), 0);
        ASSERT_TRUE(r.ResetPose(mode));
        // The drag points are cleared by hand so that leftover drag does not count against the
        // reset.
        Drag(r, 0, 0, 0, 0);
        EXPECT_EQ(r.GetViewState(mode, 0, 0), 0);
    }
    CSphereRenderer r;
    r.ResetPose(PM_TWO_EYE);
    // The two-eye reset puts the eye at this fixed point rather than at the default (0, 0, -2).
    EXPECT_EQ(r.m_eye, (dx::Vec3{0, -0.999964f, -0.006303f}));
}

TEST(ProjectionCamera, ResetPoseTurnsAnOverturnedHalfSphereCameraBack)
{
    CSphereRenderer r;
    r.m_halfSphereMatrix.m[1][1] = -1.f;
    r.m_eye = {0.3f, 0.f, -1.f};
    const dx::Mat4 upright = r.m_halfSphereMatrix;
    // With m[1][1] still -1 and a forward tilt only the tilt is put back, to the same value the
    // zoom-1.2 hold produced above.
    r.ResetPose(PM_HALF_SPHERE);
    EXPECT_EQ(r.m_halfSphereMatrix, upright) << "a camera not turned over is only re-tilted";
    EXPECT_EQ(r.m_tilt, (dx::Vec3{0, -0.459176f, 0.888276f}));
    EXPECT_EQ(r.m_eye, (dx::Vec3{0.3f, 0.f, -1.f})) << "the eye is not part of the half-sphere pose";

    // With the tilt facing back (z -0.9) the tall reset changes the half-sphere matrix, restores
    // the tilt and zeroes the yaw and the drag points.
    r.m_tilt = {0, -0.4f, -0.9f};
    r.ResetPose(PM_TALL_HALF_SPHERE);
    EXPECT_FALSE(r.m_halfSphereMatrix == upright);
    EXPECT_EQ(r.m_tilt, (dx::Vec3{0, -0.459176f, 0.888276f}));
    EXPECT_EQ(r.m_vrYaw, 0.f);
    EXPECT_EQ(r.m_dragStart.x, 0);
    EXPECT_EQ(r.m_dragEnd.y, 0);
}

TEST(ProjectionCamera, ViewStateBits)
{
    // r stays untouched for the final check on a fresh renderer.
    CSphereRenderer r;
    struct Case {
        const char* what;
        void (*set)(CSphereRenderer&);
        uint8_t mode, kind, flag, want;
    };
    // Bits as the cases show: 1 for a moved pose or pan, 2 flip, 4 mirror, 8 zoom away from its
    // default. The plane mode reads the orbit zoom, two-eye ignores a horizontal drag alone, kind
    // 1 returns the flag, and kind 2 reports the panorama's pan, the flag for the flat view and 0
    // for other modes.
    const Case cases[] = {
        {"mirror and flip", [](CSphereRenderer& x) { x.SetMirrorFlip(1, 1); }, PM_RING, 0, 0, 6},
        {"plane zoom is read from the orbit zoom", [](CSphereRenderer& x) { x.m_zoomFlat = 0.5f; }, PM_PLANE, 0, 0, 0},
        {"orbit zoom", [](CSphereRenderer& x) { x.m_zoomOrbit = 1.f; }, PM_PLANE, 0, 0, 8},
        {"flat zoom", [](CSphereRenderer& x) { x.m_zoomFlat = 0.5f; }, PM_TALL_FLAT, 0, 0, 8},
        {"two-eye zoom out", [](CSphereRenderer& x) { x.m_zoomSphere = 1.5f; }, PM_TWO_EYE, 0, 0, 8},
        {"flat pan", [](CSphereRenderer& x) { x.m_flatPan.x = 0.1f; }, PM_FLAT, 0, 0, 1},
        {"kind 1 takes the flag", [](CSphereRenderer&) {}, PM_RING, 1, 1, 1},
        {"kind 2 flat takes the flag", [](CSphereRenderer& x) { x.m_flatPan.x = 0.1f; }, PM_FLAT, 2, 0, 0},
        {"kind 2 panorama by its pan", [](CSphereRenderer& x) { x.m_panoramaPan.x = 0.1f; }, PM_PANORAMA, 2, 0, 1},
        {"kind 2 other modes never", [](CSphereRenderer& x) { x.m_dragEnd = {5, 5}; }, PM_RING, 2, 0, 0},
        {"two-eye horizontal drag alone", [](CSphereRenderer& x) { x.m_dragEnd = {5, 0}; }, PM_TWO_EYE, 0, 0, 0},
        {"two-eye vertical drag", [](CSphereRenderer& x) { x.m_dragEnd = {0, 5}; }, PM_TWO_EYE, 0, 0, 1},
        {"two-eye yaw", [](CSphereRenderer& x) { x.m_vrYaw = 0.1f; }, PM_TWO_EYE, 0, 0, 1},
        {"orbit drag", [](CSphereRenderer& x) { x.m_dragStart = {1, 0}; }, PM_DOME, 0, 0, 1},
        {"orientation off the eye's pose", [](CSphereRenderer& x) { x.m_orientation = dx::RotationZ(0.1f); },
         PM_RING, 0, 0, 1},
    };
    // A fresh renderer per case means only the one change it makes can set a bit.
    for (const Case& c : cases) {
        CSphereRenderer x;
        c.set(x);
        EXPECT_EQ(x.GetViewState(c.mode, c.kind, c.flag), c.want) << c.what;
    }
    EXPECT_EQ(r.GetViewState(PM_PLANE, 0, 0), 0);
}

TEST(ProjectionCamera, MirrorAndFlipFollowThePictureTransform)
{
    struct Case {
        const char* what;
        uint8_t mode, code, mirror0, flip0;
        bool upsideDown;
        uint8_t mirror1, flip1;
    };
    // SyncMirror sets the mirror from bit value 4 of the code in the flat mode and toggles it in
    // two-eye; SyncUpsideDown sets or clears per the code in the plane mode, leaves code 3 alone,
    // and toggles the flip in ring and dome.
    const Case cases[] = {
        {"mirror follows bit 2", PM_FLAT, 4, 0, 0, false, 1, 0},
        {"mirror cleared", PM_FLAT, 0, 1, 0, false, 0, 0},
        {"two-eye mirror toggles", PM_TWO_EYE, 0, 1, 0, false, 0, 0},
        {"half turn flips and mirrors", PM_PLANE, 2, 0, 0, true, 1, 1},
        {"half turn already shown", PM_PLANE, 2, 0, 1, true, 0, 1},
        {"turned back", PM_PLANE, 0, 1, 1, true, 0, 0},
        {"cut-out code changes nothing", PM_PLANE, 3, 0, 0, true, 0, 0},
        {"ring toggles the flip", PM_RING, 0, 0, 1, true, 0, 0},
        {"dome toggles the flip", PM_DOME, 0, 1, 0, true, 1, 1},
    };
    for (const Case& c : cases) {
        CSphereRenderer r;
        r.SetMirrorFlip(c.mirror0, c.flip0);
        // Both calls return the resulting bits, mirror as 4 and flip as 2.
        const uint8_t bits = c.upsideDown ? r.SyncUpsideDown(c.mode, c.code) : r.SyncMirror(c.mode, c.code);
        EXPECT_EQ(r.IsMirrored(), c.mirror1) << c.what;
        EXPECT_EQ(r.IsFlipped(), c.flip1) << c.what;
        EXPECT_EQ(bits, (c.mirror1 ? 4 : 0) | (c.flip1 ? 2 : 0)) << c.what;
    }
    CSphereRenderer r;
    // ToggleFlip returns the new bits: 2 with the flip on, 0 once it is off again.
    EXPECT_EQ(r.ToggleFlip(PM_PLANE), 2);
    EXPECT_EQ(r.ToggleFlip(PM_PLANE), 0);
}

TEST(ProjectionCamera, CopyAndSwapCarryTheViewBetweenRenderers)
{
    CSphereRenderer a, b;
    a.SetLensCircle(0.4f, 0.6f, 0.5f, 0.9f);
    a.m_zoomOrbit = 1.f;
    a.m_zoomSphere = 0.8f;
    a.m_tilt = {0, -0.5f, 0.8f};
    a.m_eye = {1, 0, 0};
    a.m_flatPan = {0.1f, 0, -1};
    a.m_vrYaw = 0.2f;
    a.m_ringWeight = 0.5f;
    a.m_aspect = 3.f;
    a.SetMirrorFlip(1, 1);
    b.m_dragStart = {5, 5};
    // CopyViewState takes zoom, tilt, eye, pan and mirror from a and clears b's drag points; the
    // picture circle stays b's, and b's ring weight and aspect come out 0.95 and 2.083333, not a's
    // 0.5 and 3.
    ASSERT_TRUE(b.CopyViewState(&a));
    EXPECT_EQ(b.m_zoomOrbit, 1.f);
    EXPECT_EQ(b.m_tilt, a.m_tilt);
    EXPECT_EQ(b.m_eye, a.m_eye);
    EXPECT_EQ(b.m_flatPan, a.m_flatPan);
    EXPECT_EQ(b.IsMirrored(), 1);
    EXPECT_EQ(b.m_dragStart.x, 0) << "drag points cleared";
    EXPECT_EQ(b.m_lensCentreU, 0.5f) << "the picture circle is not copied";
    EXPECT_EQ(b.m_ringWeight, 0.95f);
    EXPECT_EQ(b.m_aspect, 2.083333f);
    EXPECT_FALSE(b.CopyViewState(nullptr));

    CSphereRenderer c;
    // SwapViewState trades the picture circle with zoom, eye and yaw, but each renderer keeps its
    // own tilt, mirror and flip, so c's tilt stays the default.
    ASSERT_TRUE(c.SwapViewState(&a));
    EXPECT_EQ(c.m_lensCentreU, 0.4f);
    EXPECT_EQ(a.m_lensCentreU, 0.5f);
    EXPECT_EQ(c.m_zoomSphere, 0.8f);
    EXPECT_EQ(c.m_eye, (dx::Vec3{1, 0, 0}));
    EXPECT_EQ(c.m_vrYaw, 0.2f);
    EXPECT_EQ(c.m_tilt, (dx::Vec3{0, -0.459176f, 0.888276f})) << "the tilt stays";
    EXPECT_EQ(c.IsMirrored(), 0) << "mirror and flip stay";
    EXPECT_FALSE(c.SwapViewState(nullptr));
    // SwapLensCircle trades only the circle: a gets 0.4 back and c keeps the swapped zoom.
    ASSERT_TRUE(c.SwapLensCircle(&a));
    EXPECT_EQ(a.m_lensCentreU, 0.4f);
    EXPECT_EQ(c.m_zoomSphere, 0.8f);
}

TEST(ProjectionCamera, PanFromPictureAimsThePlaneCameraAtTheShownPart)
{
    CSphereRenderer r;
    r.SetLensCircle(0.5f, 0.5f, 0.75f, 1.f);
    r.m_zoomFlat = 0.5f; // view 0.397825 high, 0.530433 wide
    struct Case {
        uint8_t mirror, flip;
        int left, top, right, bottom;
        int wantX, wantY;
    };
    // Drag ends are the pan at 0.001 per pixel: the top-left quarter centres at (-0.25, 0.1875),
    // but the pan is held at 0.234783 and 0.176087, giving 234 and 176; mirror negates x, flip
    // negates both.
    const Case cases[] = {
        {0, 0, 0, 0, 640, 480, 0, 0},          // the whole picture
        {0, 0, 160, 120, 480, 360, 0, 0},      // the middle
        {0, 0, 0, 0, 320, 240, 234, 176},      // the top-left corner
        {0, 0, 320, 240, 640, 480, -234, -176},
        {1, 0, 0, 0, 320, 240, -234, 176},
        {0, 1, 0, 0, 320, 240, -234, -176},
        {1, 1, 0, 0, 320, 240, 234, -176},
    };
    for (const Case& c : cases) {
        r.SetMirrorFlip(c.mirror, c.flip);
        ASSERT_TRUE(r.SetPanFromPicture(640, 480, c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(r.m_dragEnd.x, c.wantX) << c.left << "," << c.top << " m" << int(c.mirror) << " f" << int(c.flip);
        EXPECT_EQ(r.m_dragEnd.y, c.wantY) << c.left << "," << c.top << " m" << int(c.mirror) << " f" << int(c.flip);
    }
    // The following plane camera brings the view's top-left corner onto the picture's.
    r.SetMirrorFlip(0, 0);
    r.SetPanFromPicture(640, 480, 0, 0, 320, 240);
    // The drag start is zeroed so the drag equals the end point just computed.
    r.m_dragStart = {};
    r.ApplyCamera(PM_PLANE);
    // pan.x is -0.234 and pan.y 0.176; minus half the width and plus half the height put the
    // view's corner at (-0.5, 0.375) within whole-pixel rounding.
    EXPECT_NEAR(r.m_flatPan.x - 0.530433f / 2.f, -0.5f, 2e-3f);
    EXPECT_NEAR(r.m_flatPan.y + 0.397825f / 2.f, 0.375f, 2e-3f);
}

} // namespace
