// Camera placement: load defaults, pane table, tiles, side pane, reset and the guards against
// missing cameras and impossible sizes.

#include "render/view_transform.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Settings values must be set before InitCamera1, because the tests expect the loaded m_code and
// m_angle to be derived from the stored code and angle. A failed load is reported here, so a test
// that goes on with a zero-sized transform still shows where it went wrong.
CViewTransform Loaded(int32_t w, int32_t h, uint8_t storedCodes = 0, int32_t angle = 0, uint8_t smallPane = 0)
{
    CViewTransform vt;
    vt.SetPackedCodes(storedCodes);
    vt.SetAngle(angle);
    EXPECT_TRUE(vt.InitCamera1(w, h, smallPane));
    return vt;
}

// The three parallelogram points come in a fixed order. For an upright picture the tests expect
// the origin, then the corner one width along, then the corner one height down.
void ExpectPoints(const VtPoint* p, VtPoint a, VtPoint b, VtPoint c)
{
    EXPECT_EQ(p[0], a);
    EXPECT_EQ(p[1], b);
    EXPECT_EQ(p[2], c);
}

} // namespace

TEST(ViewTransformPlacement, TurnedCornersAndBoundsUseTruncatedFixedPoint)
{
    // 90 degrees: S = 1024, C = 0.
    CViewTransform a = Loaded(640, 480, TC_ANY_ANGLE, 90);
    // A stored TC_ANY_ANGLE loads as code 1, which the reload at the end of
    // StoreAndResetKeepsTurnAndMirrorButNotZoom also expects.
    EXPECT_EQ(a.m_code, 1);
    EXPECT_EQ(a.m_angle, 90);
    ExpectPoints(a.GetPlgPoints(), {640, 80}, {640, 720}, {160, 80});
    EXPECT_EQ(a.m_bounds, (VtRect{160, 80, 640, 720}));
    EXPECT_EQ(a.m_dst, (VtBox{0, 0, 640, 480}));
    // The cut-out keeps the full 640 by 480 size; only its origin moves from the upright (80, 160)
    // to (80, 160) swapped as (80, 160) read the other way, i.e. x 80 and y 160 trade places.
    EXPECT_EQ(a.m_cutOut, (VtBox{80, 160, 640, 480}));

    // 30 degrees: sin truncates to 511, not 512.
    CViewTransform b = Loaded(640, 480, TC_ANY_ANGLE, 30);
    ExpectPoints(b.GetPlgPoints(), {242, 32}, {796, 352}, {3, 447});
    // The right edge of the bounds is 797, one past the largest corner x of 796.
    EXPECT_EQ(b.m_bounds, (VtRect{3, 32, 797, 768}));

    // Mirrored any-angle draws into a negative-width destination.
    CViewTransform c = Loaded(640, 480, TC_ANY_ANGLE | TC_MIRRORED, 30);
    // A destination x of 640 with width -640 draws right to left across the pane, which is how
    // every mirrored code in these tables shows a horizontal flip.
    EXPECT_EQ(c.m_dst, (VtBox{640, 0, -640, 480}));
}

TEST(ViewTransformPlacement, LoadDefaultsByStoredCode)
{
    struct Case {
        uint8_t stored;
        int32_t storedAngle;
        int32_t w, h;
        uint8_t code;
        int32_t angle;
        VtRect src;
        VtBox dst;
    };
    // Each case gives a stored code and angle and a picture size, and expects the loaded code,
    // angle, source and destination. Letterboxing follows from the sizes: 640 by 360 in the
    // 480-high pane leaves (480 - 360) / 2 = 60 rows above, so code 6 flips vertically from y 60 +
    // 360 = 420 with height -360.
    const Case cases[] = {
        {0, 0, 640, 360, 0, 0, {0, 0, 640, 360}, {0, 60, 640, 360}},
        // Turned by 180 although the stored angle says 0.
        {2, 0, 640, 480, 2, 180, {0, 0, 640, 480}, {640, 480, -640, -480}},
        {4, 0, 640, 360, 4, 0, {0, 0, 640, 360}, {640, 60, -640, 360}},
        {6, 0, 640, 360, 6, 180, {0, 0, 640, 360}, {0, 420, 640, -360}},
        // Narrow picture: a turned code takes the whole picture.
        {2, 0, 320, 240, 2, 180, {0, 0, 320, 240}, {640, 480, -640, -480}},
        {3, 45, 640, 480, 3, 45, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {7, 0, 640, 480, 7, 0, {0, 0, 640, 480}, {640, 0, -640, 480}},
        // A zoom bit from a hand-edited settings file places the picture upright.
        {9, 45, 640, 480, 9, 0, {0, 0, 640, 480}, {0, 0, 640, 480}},
    };
    // Whatever the code, a load resets zoom, keeps the upright corner points and gives the same
    // bounds. So only the source and destination rectangles carry the turn or mirror for these
    // codes.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << int(k.stored) << " " << k.w << "x" << k.h);
        CViewTransform vt = Loaded(k.w, k.h, k.stored, k.storedAngle);
        EXPECT_EQ(vt.m_code, k.code);
        EXPECT_EQ(vt.m_angle, k.angle);
        EXPECT_EQ(vt.m_src, k.src);
        EXPECT_EQ(vt.m_dst, k.dst);
        EXPECT_EQ(vt.m_zoomScale, ZOOM_SCALE_ONE);
        ExpectPoints(vt.GetPlgPoints(), {0, 0}, {k.w, 0}, {0, k.h});
        EXPECT_EQ(vt.m_bounds, (VtRect{80, 160, 720, 640}));
    }
}

TEST(ViewTransformPlacement, SmallPaneLoadUsesInsetSizes)
{
    // With the small-pane flag the same 640 by 360 picture is letterboxed in a 320 by 240 pane:
    // (240 - 180) / 2 = 30. The cut-out grows to 349 by 263 instead of the main pane's 640 by 480.
    CViewTransform vt = Loaded(640, 360, 0, 0, 1);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 30, 320, 180}));
    EXPECT_EQ(vt.m_cutOut, (VtBox{80, 160, 349, 263}));
    // Stored code 5 loads mirrored, so the inset destination starts at its right edge 320 with
    // width -320.
    CViewTransform m = Loaded(640, 480, 5, 90, 1);
    EXPECT_EQ(m.m_dst, (VtBox{320, 0, -320, 240}));
}

TEST(ViewTransformPlacement, PaneTableFor640x360)
{
    struct Case {
        uint8_t code;
        VtRect src;
        VtBox dst;
    };
    const VtRect zoomedSrc{10, 20, 110, 95};
    // Codes 1, 5, 9 and 13 put the whole picture into the whole pane, ignoring the preset source
    // and the letterbox. Codes 8, 10, 11, 12, 14 and 15 keep the preset zoom source and also fill
    // the pane. Codes 0 and 2 to 7 reset the source to the whole picture and letterbox it at y 60.
    const Case cases[] = {
        {0, {0, 0, 640, 360}, {0, 60, 640, 360}},
        {1, {0, 0, 640, 360}, {0, 0, 640, 480}},
        {2, {0, 0, 640, 360}, {640, 420, -640, -360}},
        {3, {0, 0, 640, 360}, {0, 60, 640, 360}},
        {4, {0, 0, 640, 360}, {640, 60, -640, 360}},
        {5, {0, 0, 640, 360}, {640, 0, -640, 480}},
        {6, {0, 0, 640, 360}, {0, 420, 640, -360}},
        {7, {0, 0, 640, 360}, {640, 60, -640, 360}},
        {8, zoomedSrc, {0, 0, 640, 480}},
        {9, {0, 0, 640, 360}, {0, 0, 640, 480}},
        {10, zoomedSrc, {640, 480, -640, -480}},
        {11, zoomedSrc, {0, 0, 640, 480}},
        {12, zoomedSrc, {640, 0, -640, 480}},
        {13, {0, 0, 640, 360}, {640, 0, -640, 480}},
        {14, zoomedSrc, {0, 480, 640, -480}},
        {15, zoomedSrc, {640, 0, -640, 480}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.code));
        CViewTransform vt = Loaded(640, 360);
        vt.m_code = k.code;
        // The source is spoiled before each UpdateRects so the table shows which codes keep it and
        // which rebuild it from the picture size.
        vt.m_src = zoomedSrc;
        EXPECT_EQ(vt.UpdateRects(), k.code);
        EXPECT_EQ(vt.m_src, k.src);
        EXPECT_EQ(vt.m_dst, k.dst);
    }
}

TEST(ViewTransformPlacement, PictureRect)
{
    CViewTransform vt = Loaded(640, 360);
    // The picture rect is the destination box as left, top, right, bottom: 60 + 360 = 420.
    EXPECT_EQ(vt.GetPictureRect(0), (VtRect{0, 60, 640, 420}));
    vt.m_code = 8;
    EXPECT_EQ(vt.GetPictureRect(0), (VtRect{0, 0, 640, 480}));
    // Never placed: the whole pane rather than a division by zero.
    CViewTransform empty;
    // A transform that was never loaded has no picture size. It must still answer with the full
    // 640 by 480 pane, and with 348 by 262 for an inset.
    EXPECT_EQ(empty.GetPictureRect(0), (VtRect{0, 0, 640, 480}));
    EXPECT_EQ(empty.GetSubPictureRect(1), (VtRect{0, 0, 348, 262}));
}

TEST(ViewTransformPlacement, StoreAndResetKeepsTurnAndMirrorButNotZoom)
{
    CViewTransform vt = Loaded(640, 480, TC_ANY_ANGLE, 45);
    vt.m_code = 9;
    vt.m_zoomScale = 8192;
    // Two of the sub-pane values are set by hand after this call so that StoreAndReset has a
    // turned, mirrored and zoomed camera 2 to fold.
    ASSERT_TRUE(vt.InitExtraCameras(1, 640, 480, 0, 1));
    vt.m_subCodes[0] = 13;
    vt.m_subAngles[0] = 200;
    EXPECT_TRUE(vt.StoreAndReset());
    // The packed byte holds camera 1's code in the low nibble and camera 2's in the high nibble,
    // each with the zoom bit 8 dropped. Main code 9 becomes 1 and sub code 13 becomes 5, giving
    // 0x51.
    EXPECT_EQ(vt.m_storedCodes, 0x51);
    EXPECT_EQ(vt.m_storedAngle, 45);
    EXPECT_EQ(vt.m_storedSubAngle, 200);
    EXPECT_EQ(vt.m_extraCount, 0);
    EXPECT_TRUE(vt.m_subCodes.empty());
    EXPECT_EQ(vt.m_code, 0);
    // After the reset, camera 1 is back at code 0 with no extra cameras, and the cut-out returns
    // to the full-pane (80, 160, 640, 480).
    EXPECT_EQ(vt.m_cutOut, (VtBox{80, 160, 640, 480}));

    ASSERT_TRUE(vt.InitCamera1(640, 480, 0));
    // Reloading reads the low nibble back as code 1 with the kept angle 45, and zoom starts again
    // at one.
    EXPECT_EQ(vt.m_code, 1);
    EXPECT_EQ(vt.m_angle, 45);
    EXPECT_EQ(vt.m_zoomScale, ZOOM_SCALE_ONE);
    ASSERT_TRUE(vt.InitExtraCameras(1, 640, 480, 1, 1));
    // Camera 2 takes the high nibble's code 5 and the stored sub angle 200. Its mirror shows as
    // destination x 640 with width -640.
    EXPECT_EQ(vt.GetSubTransformCode(0), 5);
    EXPECT_EQ(vt.m_subAngles[0], 200);
    EXPECT_EQ(vt.GetSubDestX(), 640);
    EXPECT_EQ(vt.GetSubDestWidth(), -640);
}

TEST(ViewTransformPlacement, ExtraCameraPlacement)
{
    CViewTransform vt = Loaded(640, 480);
    // A count of zero is refused and leaves no extra cameras.
    EXPECT_FALSE(vt.InitExtraCameras(0, 640, 480, 1, 1));
    EXPECT_EQ(vt.m_extraCount, 0);

    // Camera 2 at code 4 in the inset takes the pane-wide source; code 3 is placed upright at 0.
    vt.SetPackedCodes(0x40);
    // Camera 2's code comes from the high nibble of the packed codes, here 4. In the 320 by 240
    // inset, a 640 by 360 picture becomes 320 by 180 at y 30, mirrored from x 320.
    ASSERT_TRUE(vt.InitExtraCameras(2, 640, 360, 0, 1));
    EXPECT_EQ(vt.m_extraCount, 2);
    EXPECT_EQ(vt.GetSubTransformCode(0), 4);
    EXPECT_EQ(vt.GetSubSrcWidth(), 320);
    EXPECT_EQ(vt.GetSubSrcHeight(), 180);
    EXPECT_EQ(vt.m_subDst[0], (VtBox{320, 30, -320, 180}));
    EXPECT_EQ(vt.GetSubTransformCode(1), 0);
    // Index 2 lies past the two extra cameras and reads as code 0.
    EXPECT_EQ(vt.GetSubTransformCode(2), 0);

    vt.SetPackedCodes(0x30);
    vt.m_storedSubAngle = 77;
    // Here the loaded sub angle is 0 even though 77 is stored, and loading does not overwrite the
    // stored value.
    ASSERT_TRUE(vt.InitExtraCameras(1, 640, 480, 1, 1));
    EXPECT_EQ(vt.m_subAngles[0], 0);
    EXPECT_EQ(vt.m_storedSubAngle, 77);
}

TEST(ViewTransformPlacement, SetSubAsMainSwapsPaneSizes)
{
    CViewTransform vt = Loaded(640, 480);
    // Swapping fails while there is no camera 2.
    EXPECT_FALSE(vt.SetSubAsMain(1));
    ASSERT_TRUE(vt.InitExtraCameras(1, 640, 360, 0, 1));
    EXPECT_TRUE(vt.SetSubAsMain(1));
    EXPECT_TRUE(vt.m_flags & VTF_SUB_IN_MAIN);
    // In the swap, camera 1's 640 by 480 picture fills the 320 by 240 inset. Camera 2's 640 by 360
    // picture takes the main pane, letterboxed at y 60.
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 320, 240}));
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 320, 240})); // code 0 in the inset: pane-wide source
    EXPECT_EQ(vt.m_subDst[0], (VtBox{0, 60, 640, 360}));
    // Swapping back restores both boxes to what the loads gave.
    EXPECT_TRUE(vt.SetSubAsMain(0));
    EXPECT_FALSE(vt.m_flags & VTF_SUB_IN_MAIN);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 640, 480}));
    EXPECT_EQ(vt.m_subDst[0], (VtBox{0, 30, 320, 180}));
}

TEST(ViewTransformPlacement, SingleTileSnapsAndRestores)
{
    struct Case {
        uint8_t code;
        int32_t angle;
        VtBox tile;
    };
    // A tile is a quarter of each side of the pane, 160 by 120. An any-angle code snaps to the
    // nearer of 0 and 180: angle 200 flips both ways and 30 stays upright. For mirrored code 5,
    // angle 100 is 80 from 180 and so flips vertically. Angle 300 is nearer 360 and keeps the
    // plain mirror.
    const Case cases[] = {
        {0, 0, {0, 0, 160, 120}},
        {4, 0, {160, 0, -160, 120}},
        {2, 180, {160, 120, -160, -120}},
        {6, 180, {0, 120, 160, -120}},
        {1, 200, {160, 120, -160, -120}},
        {1, 30, {0, 0, 160, 120}},
        {5, 100, {0, 120, 160, -120}},
        {5, 300, {160, 0, -160, 120}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.code) << "/" << k.angle);
        CViewTransform vt = Loaded(640, 480, k.code, k.angle);
        // The pane box is kept so that leaving the tile can be checked to restore it exactly.
        const VtBox pane = vt.m_dst;
        EXPECT_EQ(vt.FitCamera1ToTile(1), k.code);
        EXPECT_EQ(vt.m_dst, k.tile);
        EXPECT_TRUE(vt.m_flags & VTF_TILES);
        vt.FitCamera1ToTile(0);
        EXPECT_EQ(vt.m_dst, pane);
        EXPECT_FALSE(vt.m_flags & VTF_TILES);
    }
    // Letterboxed picture: the tile keeps the aspect.
    CViewTransform wide = Loaded(640, 360);
    wide.FitCamera1ToTile(1);
    // A 640 by 360 picture scaled into a 160 by 120 tile is 160 by 90, centred at (120 - 90) / 2 =
    // 15.
    EXPECT_EQ(wide.m_dst, (VtBox{0, 15, 160, 90}));
}

TEST(ViewTransformPlacement, MultiTileSetsTileSourceAndPaneOnLeave)
{
    CViewTransform vt = Loaded(640, 360);
    // Multi-tile also scales the source to the tile size, 640 / 4 by 360 / 4 = 160 by 90. The pane
    // box is saved in m_savedRect for the way back.
    EXPECT_EQ(vt.FitCamera1ToMultiTile(1), 0);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 15, 160, 90}));
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 160, 90}));
    EXPECT_EQ(vt.m_savedRect, (VtBox{0, 60, 640, 360}));
    vt.FitCamera1ToMultiTile(0);
    EXPECT_EQ(vt.m_dst, (VtBox{0, 60, 640, 360}));
    EXPECT_EQ(vt.m_src, (VtRect{0, 0, 640, 360}));

    // A zoomed turned picture in a tile shows the area under its cut-out.
    CViewTransform z = Loaded(640, 480, TC_ANY_ANGLE, 0);
    z.m_code = 9;
    z.m_cutOut = {240, 280, 320, 240};
    z.FitCamera1ToMultiTile(1);
    EXPECT_EQ(z.m_src, (VtRect{160, 120, 480, 360}));

    // Camera index 0 here names camera 2, which was never added, so the call does nothing and
    // returns 0.
    EXPECT_EQ(z.FitSubToMultiTile(1, 0), 0); // no camera 2
}

TEST(ViewTransformPlacement, SidePaneForTurnedCamera1)
{
    CViewTransform vt = Loaded(640, 480, TC_ANY_ANGLE, 90);
    // In the side pane, the cut-out origin and size are halved from (80, 160, 640, 480) to (40,
    // 80, 320, 240), and the destination is the 349 by 263 pane.
    EXPECT_TRUE(vt.PlaceCamera1InPane(1, 1, 0));
    ExpectPoints(vt.GetPlgPoints(), {319, 40}, {319, 389}, {58, 40});
    // Centred box (69, 25, 331, 375) widened by 50 to the right and down.
    EXPECT_EQ(vt.m_bounds, (VtRect{69, 25, 381, 425}));
    EXPECT_EQ(vt.m_cutOut, (VtBox{40, 80, 320, 240}));
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 349, 263}));

    // Back to the main pane.
    EXPECT_TRUE(vt.PlaceCamera1InPane(0, 1, 0));
    // Returning to the main pane gives back exactly the corners, cut-out and destination of the
    // 90-degree load at the top of this file.
    ExpectPoints(vt.GetPlgPoints(), {640, 80}, {640, 720}, {160, 80});
    EXPECT_EQ(vt.m_cutOut, (VtBox{80, 160, 640, 480}));
    EXPECT_EQ(vt.m_dst, (VtBox{0, 0, 640, 480}));
}

TEST(ViewTransformPlacement, SidePaneFitsZoomedPicture)
{
    CViewTransform vt = Loaded(640, 480);
    vt.m_code = 8;
    vt.PlaceCamera1InPane(1, 1, 0);
    // Wf = 350, Yf = 131.
    EXPECT_EQ(vt.m_dst, (VtBox{-1, 0, 350, 263}));
    vt.m_code = 10;
    vt.PlaceCamera1InPane(1, 1, 0);
    // Code 10 flips both ways, so the same fitted box is drawn from its far corner (349, 262) with
    // negative sizes.
    EXPECT_EQ(vt.m_dst, (VtBox{349, 262, -350, -263}));
}

TEST(ViewTransformPlacement, MasksFollowZoomAndAngle)
{
    CViewTransform vt = Loaded(640, 480);
    // In both masks, bit 0 is camera 1 and bits 1 and 2 are the two extra cameras.
    ASSERT_TRUE(vt.InitExtraCameras(2, 640, 480, 0, 1));
    vt.m_code = 9;
    vt.m_subCodes[0] = 1;
    vt.m_subCodes[1] = 8;
    // Only camera 2 (code 1) has no zoom bit, giving 0x02. No camera is plain, because code 1 is
    // any-angle and the other two are zoomed.
    EXPECT_EQ(vt.GetUnzoomedCameraMask(), 0x02);
    EXPECT_EQ(vt.GetPlainCameraMask(), 0x00);
    vt.m_code = 0;
    vt.m_flags = VTF_TILES;
    // With camera 1 at code 0 and tiles on, bit 0x20 joins both masks. The plain mask still leaves
    // out camera 2, whose code 1 is any-angle.
    EXPECT_EQ(vt.GetUnzoomedCameraMask(), 0x23);
    EXPECT_EQ(vt.GetPlainCameraMask(), 0x21);
}

TEST(ViewTransformPlacement, RefusesImpossibleSizesAndMissingCameras)
{
    CViewTransform vt;
    // Sizes are refused when zero or negative, and also when the area cannot be held: 100000 by
    // 100000 is 10^10 pixels, beyond a 32-bit int.
    const int32_t bad[][2] = {{0, 480}, {640, 0}, {-640, 480}, {640, -1}, {INT_MAX, 480}, {100000, 100000}};
    for (const auto& s : bad) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        EXPECT_FALSE(vt.InitCamera1(s[0], s[1], 0));
        EXPECT_FALSE(vt.InitExtraCameras(1, s[0], s[1], 1, 1));
    }
    // Extra-camera counts are limited at both ends: -3 and 256 are refused.
    EXPECT_FALSE(vt.InitExtraCameras(-3, 640, 480, 1, 1));
    EXPECT_FALSE(vt.InitExtraCameras(256, 640, 480, 1, 1));
    // After all these refusals nothing was loaded, and the picture width is still 0.
    EXPECT_EQ(vt.m_picWidth, 0);

    // Nothing loaded: every operation is a harmless no-op.
    EXPECT_EQ(vt.UpdateRects(), 0);
    EXPECT_EQ(vt.FitCamera1ToTile(1), 0);
    EXPECT_EQ(vt.FitCamera1ToMultiTile(1), 0);
    // Unlike the calls around it, placing an unloaded camera 1 in the pane reports success.
    EXPECT_TRUE(vt.PlaceCamera1InPane(1, 1, 1));
    EXPECT_EQ(vt.Mirror(1, 0), 0);
    EXPECT_EQ(vt.ZoomIn(0), 0);
    EXPECT_EQ(vt.RotateByAngle(90, 0), 0);
    EXPECT_EQ(vt.ApplyRangeZoom(0), 0);

    // Camera-2 calls without a camera 2, or past the last extra camera.
    EXPECT_EQ(vt.GetSubTransformCode(0), 0);
    EXPECT_EQ(vt.GetSubDestWidth(), 0);
    EXPECT_EQ(vt.UpdateSubRects(0), 0);
    EXPECT_EQ(vt.MirrorSub(0, 0), 0);
    EXPECT_EQ(vt.Rotate180Sub(0, 0), 0);
    EXPECT_EQ(vt.RotateByAngleSub(10, 0, 0), 0);
    EXPECT_EQ(vt.ApplyDragRotationSub(0, 10, 0, 0, 0), 0);
    EXPECT_EQ(vt.ZoomInSub(0, 0), 0);
    EXPECT_EQ(vt.ZoomOutSub(0, 0), 0);
    EXPECT_EQ(vt.PanSub(5, 5), 0);
    EXPECT_EQ(vt.ApplyRangeZoomSub(0), 0);
    ASSERT_TRUE(vt.InitExtraCameras(1, 640, 480, 1, 1));
    // With one extra camera, a camera index of 1 is past the last one, and a negative index is
    // refused too.
    EXPECT_EQ(vt.MirrorSub(0, 1), 0);
    EXPECT_EQ(vt.ZoomInSub(0, -1), 0);
    EXPECT_EQ(vt.FitSubToMultiTile(1, 7), 0);
    // A hand-made count larger than the arrays.
    vt.m_extraCount = 9;
    EXPECT_EQ(vt.GetSubTransformCode(5), 0);
    EXPECT_EQ(vt.UpdateSubRects(5), 0);
}

TEST(ViewTransformPlacement, SettingsAnglesAreFolded)
{
    CViewTransform vt;
    // Stored angles are folded into 0 to 359, even from INT_MAX.
    vt.SetAngle(INT_MAX);
    EXPECT_GE(vt.m_storedAngle, 0);
    EXPECT_LT(vt.m_storedAngle, 360);
    vt.SetAngle(-30);
    // A negative angle wraps forward: -30 becomes 330.
    EXPECT_EQ(vt.m_storedAngle, 330);
    // Sub angles are folded the same way: 725 - 720 = 5.
    vt.SetSubAngle(725, 0);
    EXPECT_EQ(vt.m_storedSubAngle, 5);
}
