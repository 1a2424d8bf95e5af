// Picture operations: mirror, flip, turns, zoom, pan, drag moves and range zoom, including round
// trips and hostile arguments.

#include "render/view_transform.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace {

// Sets the packed codes and the angle before InitCamera1, so the camera starts from that stored
// state. The EXPECT requires the set-up to succeed for the given size.
CViewTransform Loaded(int32_t w, int32_t h, uint8_t storedCodes = 0, int32_t angle = 0)
{
    CViewTransform vt;
    vt.SetPackedCodes(storedCodes);
    vt.SetAngle(angle);
    EXPECT_TRUE(vt.InitCamera1(w, h, 0));
    return vt;
}

// VtRect holds left, top, right, bottom, whereas VtBox holds x, y, width, height. The source
// counts as inside only when it lies within the picture and has positive width and height.
bool SourceInside(const CViewTransform& vt)
{
    return vt.m_src.left >= 0 && vt.m_src.top >= 0 && vt.m_src.right <= vt.m_picWidth &&
           vt.m_src.bottom <= vt.m_picHeight && vt.m_src.right > vt.m_src.left && vt.m_src.bottom > vt.m_src.top;
}

} // namespace

TEST(ViewTransformOps, MirrorFlipsAboutTheVerticalCentreAndRoundTrips)
{
    CViewTransform vt = Loaded(640, 480);
    // Mirror returns code 4 and flips the destination to a negative width anchored at x = 640.
    // Mirroring again returns 0 and restores the plain box.
    EXPECT_EQ(vt.Mirror(0, 0), 4);
    EXPECT_EQ(vt.m_dst, (VtBox{640, 0, -640, 480}));
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 640, 480}));
    EXPECT_EQ(vt.Mirror(0, 0), 0);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 640, 480}));

    // Pane-scaled source of a wide picture in the inset.
    CViewTransform wide = Loaded(1280, 720);
    // In the small pane the source is scaled by a quarter: 1280/4 = 320 and 720/4 = 180.
    wide.Mirror(1, 1);
    EXPECT_EQ(wide.m_src, (VtRect{0, 0, 320, 180}));
}

TEST(ViewTransformOps, Rotate180IsAnUpDownFlip)
{
    CViewTransform vt = Loaded(640, 480);
    // Rotate180 returns code 6 and flips the destination to a negative height anchored at y = 480.
    // A second call returns 0 and angle 0.
    EXPECT_EQ(vt.Rotate180(0, 0), 6);
    EXPECT_EQ(vt.m_angle, 180);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 480, 640, -480}));
    EXPECT_EQ(vt.Rotate180(0, 0), 0);
    EXPECT_EQ(vt.m_angle, 0);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 640, 480}));

    CViewTransform turned = Loaded(640, 480, TC_ANY_ANGLE, 90);
    turned.m_cutOut = {100, 200, 320, 240};
    // 90 + 180 gives 270. The cut-out is reflected through (400, 400): x becomes 800 − 100 − 320 =
    // 380 and y becomes 800 − 200 − 240 = 360.
    EXPECT_EQ(turned.Rotate180(0, 0), 5);
    EXPECT_EQ(turned.m_angle, 270);
    EXPECT_EQ(turned.m_cutOut, (VtBox{380, 360, 320, 240})); // reflected through the canvas centre
    EXPECT_EQ(turned.m_dst, (VtBox{640, 0, -640, 480}));
}

TEST(ViewTransformOps, TileOperationsSnapToUprightOr180)
{
    CViewTransform vt = Loaded(640, 480, TC_ANY_ANGLE, 100);
    // An angle of 100 snaps to 180. The cut-out is the 640x480 box centred in 800x800, at
    // ((800−640)/2, (800−480)/2) = (80, 160). The small-pane source is a quarter: 160x120.
    EXPECT_EQ(vt.Mirror(1, 2), 6);
    EXPECT_EQ(vt.m_angle, 180);
    EXPECT_EQ(vt.m_cutOut, (VtBox{80, 160, 640, 480}));
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 160, 120}));

    CViewTransform low = Loaded(640, 480, TC_ANY_ANGLE, 300);
    // An angle of 300 snaps to 0, and the zoom returns 8.
    EXPECT_EQ(low.ZoomIn(2), 8);
    EXPECT_EQ(low.m_angle, 0);
}

TEST(ViewTransformOps, RotateByAngle)
{
    CViewTransform mirrored = Loaded(640, 480, TC_MIRRORED);
    // For a mirrored picture, a turn of 30 ends at 330 instead of 30.
    EXPECT_EQ(mirrored.RotateByAngle(30, 0), 5);
    EXPECT_EQ(mirrored.m_angle, 330);
    EXPECT_EQ(mirrored.m_dst, (VtBox{640, 0, -640, 480}));

    // Four quarter turns come back to the upright placement.
    CViewTransform vt = Loaded(640, 360);
    const VtBox start = vt.m_dst;
    const uint8_t codes[] = {1, 2, 1, 0};
    // A 640x360 picture sits 60 pixels down in the 480-high pane, so the 180-degree box is
    // anchored at y = 60 + 360 = 420 with negative sizes. At 90 and 270 the destination fills
    // 640x480.
    const VtBox quarterDst[] = {{0, 0, 640, 480}, {640, 420, -640, -360}, {0, 0, 640, 480}, start};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vt.RotateByAngle(90, 0), codes[i]);
        EXPECT_EQ(vt.m_angle, (i + 1) * 90 % 360);
        EXPECT_EQ(vt.m_dst, quarterDst[i]);
    }
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 640, 360}));

    // Anticlockwise and out-of-range deltas land in 0..359.
    const int32_t deltas[] = {-90, 720, -1000, INT_MAX, INT_MIN};
    // INT_MAX and INT_MIN check that reducing the angle to 0..359 cannot overflow.
    for (int32_t d : deltas) {
        SCOPED_TRACE(d);
        vt.RotateByAngle(d, 0);
        EXPECT_GE(vt.m_angle, 0);
        EXPECT_LT(vt.m_angle, 360);
    }
}

TEST(ViewTransformOps, TurningAZoomedPictureKeepsTheZoomedArea)
{
    // Zoomed upright -> any angle: the source becomes a cut-out of the same area.
    CViewTransform vt = Loaded(640, 480);
    // The first zoom of 640x480 takes the middle half. m_zoomScale goes from 2048, the unzoomed
    // value, to 4096.
    vt.ZoomIn(0);
    ASSERT_EQ(vt.m_src, (VtRect{160, 120, 480, 360}));
    // Code 9 is zoomed (8) plus any angle (1). The cut-out keeps the 320x240 area and is centred
    // at (400, 400).
    EXPECT_EQ(vt.RotateByAngle(90, 0), 9);
    EXPECT_EQ(vt.m_cutOut.width, 320);
    EXPECT_EQ(vt.m_cutOut.height, 240);
    EXPECT_EQ(vt.m_cutOut.x + vt.m_cutOut.width / 2, 400);
    EXPECT_EQ(vt.m_cutOut.y + vt.m_cutOut.height / 2, 400);
    // ... and back to upright: the cut-out becomes the zoomed source again.
    EXPECT_EQ(vt.RotateByAngle(270, 0), 8);
    EXPECT_EQ(vt.m_src, (VtRect{160, 120, 480, 360}));
}

TEST(ViewTransformOps, TurningATinySourceInTheSmallPaneNeverDividesByZero)
{
    CViewTransform vt = Loaded(1920, 1080);
    vt.m_code = 8;
    vt.m_src = {100, 100, 104, 103};
    // A 4x3 source at small-pane scale could shrink to zero; the test requires a cut-out of at
    // least 1x1.
    EXPECT_EQ(vt.RotateByAngle(45, 1), 9);
    EXPECT_GE(vt.m_cutOut.width, 1);
    EXPECT_GE(vt.m_cutOut.height, 1);
}

TEST(ViewTransformOps, DragRotation)
{
    CViewTransform vt = Loaded(1280, 720, TC_ANY_ANGLE, 40);
    const CViewTransform before = vt;
    EXPECT_EQ(vt.ApplyDragRotation(40, 0, 0, 0), 1);
    EXPECT_EQ(vt.m_angle, before.m_angle);
    EXPECT_EQ(vt.m_cutOut, before.m_cutOut);

    CViewTransform plain = Loaded(1280, 720, TC_ANY_ANGLE, 40);
    // With these arguments the picture becomes upright. The 1280x720 source is halved to 640x360
    // and placed at y = (480 − 360)/2 = 60.
    EXPECT_EQ(plain.ApplyDragRotation(0, 0, 0, 0), 0);
    EXPECT_EQ(plain.m_src, (VtRect{0, 0, 640, 360}));
    EXPECT_EQ(plain.m_dst, (VtBox{0, 60, 640, 360}));

    CViewTransform rects = Loaded(1280, 720, TC_ANY_ANGLE, 40);
    // With last argument 1 the source stays the full 1280x720, and the call returns 3.
    EXPECT_EQ(rects.ApplyDragRotation(0, 0, 0, 1), 3);
    EXPECT_EQ(rects.m_src, (VtRect{0, 0, 1280, 720}));
    EXPECT_EQ(rects.ApplyDragRotation(90, 90, 0, 1), 3);
    EXPECT_EQ(rects.m_angle, 180);
    EXPECT_EQ(rects.m_dst, (VtBox{640, 420, -640, -360}));

    // Mirrored: the picture turns the other way.
    CViewTransform m = Loaded(640, 480, TC_MIRRORED);
    // The drag starts from m_savedRect, so it must hold the cut-out before the call.
    m.m_savedRect = m.m_cutOut;
    EXPECT_EQ(m.ApplyDragRotation(0, 30, 0, 0), 5);
    EXPECT_EQ(m.m_angle, 330);
}

TEST(ViewTransformOps, ZoomInAndOut)
{
    // 16:9 picture: the first step takes the 4:3 middle.
    CViewTransform wide = Loaded(640, 360);
    // The first zoom of 640x360 takes about the 480-wide 4:3 middle (79..561). The scale stays
    // 2048 because the full height is kept.
    EXPECT_EQ(wide.ZoomIn(0), 8);
    EXPECT_EQ(wide.m_src, (VtRect{79, 0, 561, 360}));
    EXPECT_EQ(wide.m_dst, (VtBox{0, 0, 640, 480}));
    EXPECT_EQ(wide.m_zoomScale, 2048);
    wide.ZoomIn(0);
    // The source is now 440 − 199 = 241 wide, so the scale is 640·2048/241 = 5438: the picture
    // width over the source width, in units of 1/2048.
    EXPECT_EQ(wide.m_src, (VtRect{199, 90, 440, 270}));
    EXPECT_EQ(wide.m_zoomScale, 640 * 2048 / 241);

    CViewTransform vt = Loaded(640, 480);
    vt.ZoomIn(0);
    EXPECT_EQ(vt.m_src, (VtRect{160, 120, 480, 360}));
    EXPECT_EQ(vt.m_zoomScale, 4096);
    // One step out from the first zoom restores the whole picture, code 0 and scale 2048.
    EXPECT_EQ(vt.ZoomOut(0, 0), 0);
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 640, 480}));
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 640, 480}));
    EXPECT_EQ(vt.m_zoomScale, 2048);

    // Mirrored and turned pictures keep their signs through a zoom round trip.
    CViewTransform t = Loaded(640, 480, 6);
    // 6 | 8 = 14. The negative destination height survives the zoom in and the zoom out.
    EXPECT_EQ(t.ZoomIn(0), 14);
    EXPECT_EQ(t.m_dst, (VtBox{0, 480, 640, -480}));
    EXPECT_EQ(t.ZoomOut(0, 0), 6);
    EXPECT_EQ(t.m_dst, (VtBox{0, 480, 640, -480}));

    // One step back from 4x: the source doubles about its centre and stays on the picture.
    CViewTransform deep = Loaded(640, 480);
    // The 80x60 source is centred at (50, 130). Doubling it gives x −30..130, which is shifted to
    // 0..160, and y 70..190.
    deep.m_code = 8;
    deep.m_zoomScale = 8192;
    deep.m_src = {10, 100, 90, 160};
    EXPECT_EQ(deep.ZoomOut(0, 0), 8);
    EXPECT_EQ(deep.m_src, (VtRect{0, 70, 160, 190}));
    EXPECT_EQ(deep.m_zoomScale, 8192);
}

TEST(ViewTransformOps, ZoomInOfANarrowPictureStaysOnThePicture)
{
    // A full-width 4:3 slice of 485 wide is 363 high, centred on 345: 163..526.
    CViewTransform vt = Loaded(485, 690);
    EXPECT_EQ(vt.ZoomIn(0), 8);
    EXPECT_EQ(vt.m_src, (VtRect{0, 163, 485, 526}));
    EXPECT_TRUE(SourceInside(vt));
}

TEST(ViewTransformOps, ZoomOfACutOutHasAMinimumAndRoundTrips)
{
    CViewTransform vt = Loaded(640, 480, TC_ANY_ANGLE, 30);
    vt.m_code = 9;
    // The scale here is 1310720 (640·2048) over the cut-out width, so a 5x4 cut-out shrinks to 4x3
    // and the scale to 1310720/4. A 4x3 cut-out is the minimum.
    vt.m_zoomScale = 1310720 / 5;
    vt.m_cutOut = {300, 300, 5, 4};
    vt.ZoomIn(0);
    EXPECT_EQ(vt.m_cutOut, (VtBox{300, 300, 4, 3}));
    EXPECT_EQ(vt.m_zoomScale, 1310720 / 4);
    vt.m_cutOut = {300, 300, 4, 3};
    vt.ZoomIn(0); // too small: nothing changes
    EXPECT_EQ(vt.m_cutOut, (VtBox{300, 300, 4, 3}));

    // Many steps in and the same number out return to the whole picture.
    for (uint8_t stored : {uint8_t(0), uint8_t(1), uint8_t(4), uint8_t(6)}) {
        SCOPED_TRACE(int(stored));
        CViewTransform rt = Loaded(640, 480, stored, 30);
        // Forty steps in and forty steps out return the stored code and 2048 for upright, mirrored
        // and turned codes.
        for (int i = 0; i < 40; ++i)
            rt.ZoomIn(0);
        EXPECT_TRUE(rt.m_code & TC_ZOOMED);
        for (int i = 0; i < 40; ++i)
            rt.ZoomOut(0, 0);
        EXPECT_EQ(rt.m_code, stored);
        EXPECT_EQ(rt.m_zoomScale, 2048);
    }
}

TEST(ViewTransformOps, PanAndDragKeepTheAreaOnThePicture)
{
    struct Case {
        uint8_t stored;
        int32_t dx, dy;
        VtRect src;
    };
    // Zoomed source (160, 120, 480, 360) of a 640x480 picture; signs follow the turn and mirror.
    const Case cases[] = {
        {0, 50, 20, {210, 140, 530, 380}},
        {4, 50, 20, {110, 140, 430, 380}},
        {2, 50, 20, {110, 100, 430, 340}},
        {6, 50, 20, {210, 100, 530, 340}},
        {0, INT_MAX, INT_MIN, {320, 0, 640, 240}},
        {0, INT_MIN, INT_MAX, {0, 240, 320, 480}},
    };
    // A pan of (50, 20) moves the zoomed source right and down when upright. Code 4 reverses x,
    // code 2 reverses both, and code 6 reverses y only. The extreme deltas clamp to a picture
    // corner.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.stored) << " " << k.dx << "," << k.dy);
        CViewTransform vt = Loaded(640, 480, k.stored);
        vt.ZoomIn(0);
        vt.PanCamera1(k.dx, k.dy);
        EXPECT_EQ(vt.m_src, k.src);
    }

    // A turned cut-out stays inside the turned picture's box.
    CViewTransform t = Loaded(640, 480, TC_ANY_ANGLE, 30);
    t.ZoomIn(0);
    // A huge pan is clamped so the cut-out stays within m_bounds.
    t.PanCamera1(10000, -10000);
    EXPECT_LE(t.m_cutOut.x + t.m_cutOut.width, t.m_bounds.right);
    EXPECT_GE(t.m_cutOut.y, t.m_bounds.top);

    // The drag moves from the drag-start rectangle, not from the current one.
    CViewTransform d = Loaded(640, 480);
    d.ZoomIn(0);
    d.m_savedRect = {160, 120, 480, 360};
    // Each drag is measured from m_savedRect: −30 and then −40 end at 160 − 40 = 120, not 90.
    // INT_MIN clamps to the left edge.
    d.TrackDragFullPane(-30, 0, 640, 480, d.m_code, d.m_cutOut, d.m_bounds, d.m_src);
    d.TrackDragFullPane(-40, 0, 640, 480, d.m_code, d.m_cutOut, d.m_bounds, d.m_src);
    EXPECT_EQ(d.m_src, (VtRect{120, 120, 440, 360}));
    d.TrackDragFullPane(INT_MIN, 0, 640, 480, d.m_code, d.m_cutOut, d.m_bounds, d.m_src);
    EXPECT_EQ(d.m_src, (VtRect{0, 120, 320, 360}));
    // A zero-sized pane leaves the code unchanged.
    EXPECT_EQ(d.TrackDragSmallPane(5, 5, 0, 0, d.m_code, d.m_cutOut, d.m_bounds, d.m_src), d.m_code);
}

TEST(ViewTransformOps, RangeZoomCamera1)
{
    CViewTransform vt = Loaded(640, 480);
    // Here m_savedRect holds two corners, so these selections have zero width or zero height. They
    // return 0 and leave the picture unzoomed.
    for (VtBox empty : {VtBox{100, 100, 100, 300}, VtBox{100, 100, 300, 100}}) {
        vt.m_savedRect = empty;
        EXPECT_EQ(vt.ApplyRangeZoom(0), 0);
        EXPECT_EQ(vt.m_code, 0);
        EXPECT_EQ(vt.m_src, (VtRect{0, 0, 640, 480}));
    }

    vt.m_savedRect = {160, 120, 480, 360};
    // The pane equals the picture, so the selection becomes the source directly, with scale 4096.
    EXPECT_EQ(vt.ApplyRangeZoom(0), 1);
    EXPECT_EQ(vt.m_code, 8);
    EXPECT_EQ(vt.m_src, (VtRect{160, 120, 480, 360}));
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 640, 480}));
    EXPECT_EQ(vt.m_zoomScale, 4096);

    // A selection dragged up and to the left selects the same area.
    CViewTransform back = Loaded(640, 480);
    // The corners are given in reverse order and are ordered before use.
    back.m_savedRect = {480, 360, 160, 120};
    EXPECT_EQ(back.ApplyRangeZoom(0), 1);
    EXPECT_EQ(back.m_src, vt.m_src);

    // Turned picture: the cut-out shrinks to the selection.
    CViewTransform t = Loaded(640, 480, TC_ANY_ANGLE, 30);
    t.m_savedRect = {0, 0, 320, 240};
    EXPECT_EQ(t.ApplyRangeZoom(0), 1);
    // The selection is offset by (80, 160), the picture's place in the 800x800 turned canvas.
    EXPECT_EQ(t.m_cutOut, (VtBox{80, 160, 320, 240}));
    EXPECT_EQ(t.m_zoomScale, 4096);
    EXPECT_EQ(t.m_code, 9);
}

TEST(ViewTransformOps, RangeZoomCamera2NeverDividesByZero)
{
    CViewTransform vt = Loaded(640, 480);
    ASSERT_TRUE(vt.InitExtraCameras(1, 320, 240, 1, 1));
    // One pane pixel of a 320-wide picture is no picture pixel at all.
    vt.m_savedRect = {0, 0, 1, 1};
    // At 320/640 = 0.5, a 1x1 pane selection maps to 0 picture pixels. It is widened to the 4x3
    // minimum, so the scale is 320·2048/4.
    EXPECT_EQ(vt.ApplyRangeZoomSub(0), 1);
    EXPECT_EQ(vt.GetSubSrcWidth(), 4);
    EXPECT_EQ(vt.GetSubSrcHeight(), 3);
    EXPECT_EQ(vt.m_subZoomScales[0], 320 * 2048 / 4);

    // A too small zoomed source refuses.
    vt.m_subSrc[0] = {10, 10, 13, 12};
    vt.m_savedRect = {0, 0, 100, 100};
    EXPECT_EQ(vt.ApplyRangeZoomSub(0), 0);

    // Mirrored camera 2 maps the selection from the right.
    CViewTransform m = Loaded(640, 480);
    // The 0x40 packed bit mirrors camera 2. The left-half selection maps to the right half, and
    // the code becomes 8 | 4 = 12.
    m.SetPackedCodes(0x40);
    ASSERT_TRUE(m.InitExtraCameras(1, 640, 480, 1, 1));
    m.m_savedRect = {0, 0, 320, 240};
    EXPECT_EQ(m.ApplyRangeZoomSub(0), 1);
    EXPECT_EQ(m.m_subSrc[0], (VtRect{320, 0, 640, 240}));
    EXPECT_EQ(m.m_subDst[0], (VtBox{640, 0, -640, 480}));
    EXPECT_EQ(m.GetSubTransformCode(0), 12);
}

TEST(ViewTransformOps, SubOperationsActOnCamera2Only)
{
    CViewTransform vt = Loaded(640, 480);
    ASSERT_TRUE(vt.InitExtraCameras(1, 640, 480, 1, 1));
    // The copy taken here lets the checks at the end prove that camera 1 was untouched.
    const CViewTransform before = vt;
    EXPECT_EQ(vt.MirrorSub(0, 0), 4);
    EXPECT_EQ(vt.m_subDst[0], (VtBox{640, 0, -640, 480}));
    EXPECT_EQ(vt.Rotate180Sub(0, 0), 2);
    EXPECT_EQ(vt.RotateByAngleSub(90, 0, 0), 1);
    EXPECT_EQ(vt.GetSubPlgPoints()[0], (VtPoint{160, 720}));
    EXPECT_EQ(vt.ZoomInSub(0, 0), 9);
    EXPECT_EQ(vt.ZoomOutSub(0, 0), 1);
    vt.PanSub(10, 10);
    EXPECT_EQ(vt.m_code, before.m_code);
    EXPECT_EQ(vt.m_dst, before.m_dst);
    EXPECT_EQ(vt.m_src, before.m_src);
    EXPECT_EQ(vt.m_plgPoints[0], before.m_plgPoints[0]);
}

// Hand-made states (the members are public) and extreme arguments, in random order: the sanitizer
// build turns any overflow, division by zero or stray index into a failure.
TEST(ViewTransformOps, SurvivesArbitraryStatesAndArguments)
{
    // The fixed seed makes a failing round repeat on every run.
    std::mt19937 rng(12345);
    const int32_t extremes[] = {0, 1, -1, 3, 4, 5, 160, 179, 180, 181, 359, 360, 4096, 8192,
                                100000, INT_MAX, INT_MIN, INT_MAX / 2, INT_MIN / 2};
    auto pick = [&] { return extremes[rng() % (sizeof(extremes) / sizeof(extremes[0]))]; };
    // Half the values come from the extremes list; the rest are in −500..1499.
    auto any = [&] { return (rng() & 1) ? pick() : static_cast<int32_t>(rng() % 2000) - 500; };
    auto box = [&] { return VtBox{any(), any(), any(), any()}; };
    auto rect = [&] { return VtRect{any(), any(), any(), any()}; };

    for (int round = 0; round < 3000; ++round) {
        CViewTransform vt;
        vt.SetPackedCodes(static_cast<uint8_t>(rng()));
        vt.SetAngle(any());
        vt.SetSubAngle(any(), 0);
        // Three sizes in four are valid (1..2000); the rest are drawn from the extremes.
        const int32_t w = (rng() % 4) ? static_cast<int32_t>(1 + rng() % 2000) : any();
        const int32_t h = (rng() % 4) ? static_cast<int32_t>(1 + rng() % 2000) : any();
        vt.InitCamera1(w, h, static_cast<uint8_t>(rng() % 3));
        vt.InitExtraCameras(static_cast<int>(rng() % 3), h, w, static_cast<uint8_t>(rng() % 2),
                            static_cast<uint8_t>(rng() % 2));
        // One round in three overwrites state fields directly, possibly with inconsistent values.
        if (rng() % 3 == 0) {
            vt.m_code = static_cast<uint8_t>(rng() % 16);
            vt.m_zoomScale = any();
            vt.m_src = rect();
            vt.m_dst = box();
            vt.m_cutOut = box();
            vt.m_bounds = rect();
        }
        for (int step = 0; step < 12; ++step) {
            vt.m_savedRect = box();
            const uint8_t small = static_cast<uint8_t>(rng() % 3);
            const int layout = static_cast<int>(rng() % 4) - 1;
            // Cases 0..20 call one operation each; the remaining value, 21, runs the getters and
            // sometimes StoreAndReset.
            switch (rng() % 22) {
            case 0: vt.Mirror(small, layout); break;
            case 1: vt.MirrorSub(layout, 0); break;
            case 2: vt.Rotate180(small, layout); break;
            case 3: vt.Rotate180Sub(layout, 0); break;
            case 4: vt.RotateByAngle(any(), small); break;
            case 5: vt.RotateByAngleSub(any(), small, 0); break;
            case 6: vt.ApplyDragRotation(any(), any(), small, small); break;
            case 7: vt.ApplyDragRotationSub(any(), any(), small, 0, small); break;
            case 8: vt.ZoomIn(layout); break;
            case 9: vt.ZoomInSub(layout, 0); break;
            case 10: vt.ZoomOut(small, layout); break;
            case 11: vt.ZoomOutSub(layout, 0); break;
            case 12: vt.PanCamera1(any(), any()); break;
            case 13: vt.PanSub(any(), any()); break;
            case 14: vt.TrackDragFullPane(any(), any(), w, h, vt.m_code, vt.m_cutOut, vt.m_bounds, vt.m_src); break;
            case 15: vt.TrackDragSmallPane(any(), any(), w, h, vt.m_code, vt.m_cutOut, vt.m_bounds, vt.m_src); break;
            case 16: vt.ApplyRangeZoom(small); break;
            case 17: vt.ApplyRangeZoomSub(small); break;
            case 18: vt.FitCamera1ToTile(small); vt.FitSubToMultiTile(small, 0); break;
            case 19: vt.PlaceCamera1InPane(small, rng() % 2, rng() % 2); break;
            case 20: vt.SetSubAsMain(small); vt.UpdateRects(); vt.UpdateSubRects(0); break;
            default:
                vt.GetPictureRect(small);
                vt.GetSubPictureRect(small);
                vt.GetUnzoomedCameraMask();
                if (rng() % 4 == 0)
                    vt.StoreAndReset();
                break;
            }
            // The angle range is asserted only when the picture width is positive.
            if (vt.m_picWidth > 0) {
                ASSERT_TRUE(vt.m_angle >= 0 && vt.m_angle < 360) << "round " << round;
            }
        }
    }
}
