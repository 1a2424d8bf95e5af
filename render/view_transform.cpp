// Camera placement: defaults on load, pane layouts, tiles, the side pane, reset and persistence.
// The picture operations follow in the second half of the file; both share the fixed-point helpers
// below.

#include "render/view_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using i64 = int64_t;

int32_t Sat(i64 v)
{
    // Saturates instead of wrapping, e.g. Sat(3000000000) gives 2147483647; results stored back
    // into 32-bit fields pass through here.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// a*b/c truncated toward zero. The factors are first held to the 32-bit range so the product
// fits in 64 bits whatever a hand-made state holds; a zero divisor gives 0.
i64 MulDiv(i64 a, i64 b, i64 c)
{
    // Integer division truncates toward zero, so MulDiv(-7, 1, 2) is -3; a worked case:
    // MulDiv(720, 640, 1280) = 360, the height of a 1280 x 720 picture shown 640 wide.
    if (c == 0)
        return 0;
    return i64(Sat(a)) * i64(Sat(b)) / c;
}

// Arithmetic shift: rounds toward minus infinity, which the corner formulas rely on.
i64 Shr10(i64 v) { return v >> 10; }

int32_t NormAngle(i64 a)
{
    // The C++ remainder keeps the dividend's sign, so -90 % 360 is -90 and the correction gives
    // 270; 720 gives 0.
    i64 r = a % 360;
    if (r < 0)
        r += 360;
    return static_cast<int32_t>(r);
}

// Most camera operations below return early, changing nothing, when this fails.
bool ValidSize(i64 w, i64 h) { return w > 0 && h > 0 && w <= VT_MAX_PICTURE_SIDE && h <= VT_MAX_PICTURE_SIDE; }

// Sine and cosine times 1024, truncated toward zero.
struct Trig {
    // S and C are sine and cosine times 1024 as MakeTrig computes them, so a turn is (x*C - y*S)
    // >> 10.
    i64 S, C;
};

Trig MakeTrig(i64 degrees)
{
    // Values in the usual range are used as given (sin 30 degrees truncates to 511, not 512);
    // only absurd ones are folded first.
    if (degrees > 3600 || degrees < -3600)
        degrees = NormAngle(degrees);
    // Only angles beyond ±3600 were folded above: 3601 arrives here as 1, while 450 is used as it
    // stands.
    const double r = static_cast<double>(degrees) * 0.017453292519943295;
    // The casts truncate toward zero: cos 90 degrees is a tiny positive double and becomes 0, and
    // sin 90 degrees gives 1024.
    return {static_cast<i64>(std::sin(r) * 1024.0), static_cast<i64>(std::cos(r) * 1024.0)};
}

// Point (x, y) relative to the turning centre, turned clockwise on the screen.
VtPoint TurnPoint(i64 x, i64 y, i64 degrees, i64 cx, i64 cy)
{
    // Example: (320, 0) turned by 90 degrees about (400, 400) has S = 1024 and C = 0, giving (400,
    // 720); with y growing downwards that is a clockwise quarter turn.
    const Trig t = MakeTrig(degrees);
    // Held to 32 bits so that each product with a factor of at most 1024 in size stays well inside
    // 64 bits.
    x = Sat(x);
    y = Sat(y);
    return {Sat(Shr10(x * t.C - y * t.S) + cx), Sat(Shr10(x * t.S + y * t.C) + cy)};
}

// Box of a Pw x Ph picture turned by the angle, centred in a canvas of side K.
VtRect BoundsFor(i64 Pw, i64 Ph, i64 K, i64 degrees)
{
    const double r = static_cast<double>(degrees) * 0.017453292519943295;
    const double s = std::sin(r), c = std::cos(r);
    // Size of the axis-aligned box around the turned picture, rounded by the added 0.5; 640 x 360
    // at 90 degrees gives 360 x 640, which in K = 800 becomes left 220, top 80, right 580, bottom
    // 720.
    const double bwD = std::fabs(double(Ph) * s) + std::fabs(double(Pw) * c) + 0.5;
    const double bhD = std::fabs(double(Ph) * c) + std::fabs(double(Pw) * s) + 0.5;
    // Clamping before the cast keeps the double-to-integer conversion defined for huge sizes.
    const i64 bw = Sat(static_cast<i64>(std::clamp(bwD, -2e9, 2e9)));
    const i64 bh = Sat(static_cast<i64>(std::clamp(bhD, -2e9, 2e9)));
    // Right and bottom are K minus left and top, so the box stays centred when K - bw is odd: bw =
    // 361 in 800 gives 219 to 581.
    const i64 left = (K - bw) / 2;
    const i64 top = (K - bh) / 2;
    return {Sat(left), Sat(top), Sat(K - left), Sat(K - top)};
}

// Keeps a cut-out inside the turned picture's box; one at least as large as the box is centred
// in the canvas instead.
void ClampCut(VtBox& cut, const VtRect& b, i64 K)
{
    // The edges are held in order: left or top first, then right or bottom wins if the cut still
    // pokes out; x = 700 with width 100 in bounds 80 to 720 becomes 620.
    i64 x = cut.x, y = cut.y;
    const i64 w = cut.width, h = cut.height;
    if (x < b.left)
        x = b.left;
    if (x + w > b.right)
        x = i64(b.right) - w;
    if (y < b.top)
        y = b.top;
    if (y + h > b.bottom)
        y = i64(b.bottom) - h;
    // The centring tests come last so that they override both clamps when the cut-out cannot fit
    // inside the box.
    if (w >= i64(b.right) - b.left)
        x = (K - w) / 2;
    if (h >= i64(b.bottom) - b.top)
        y = (K - h) / 2;
    cut.x = Sat(x);
    cut.y = Sat(y);
}

} // namespace

// ---------------------------------------------------------------- camera views

CViewTransform::Cam CViewTransform::Camera1()
{
    // Camera 1's size, rectangles, corners, code, zoom, cut-out, bounds and angle bundled with the
    // flag false; the operations below take this Cam and set its fields.
    return Cam{m_picWidth, m_picHeight, m_src,    m_dst,    m_plgPoints, m_code,
               m_zoomScale, m_cutOut,  m_bounds, m_angle, false};
}

bool CViewTransform::HasSub(int index) const
{
    // m_extraCount bounds the index first; the size checks then cover arrays that FreeExtra
    // emptied while m_extraCount kept its count.
    if (index < 0 || index >= m_extraCount)
        return false;
    const size_t i = static_cast<size_t>(index);
    // The arrays are public; a hand-made state must not send us past their ends.
    return i < m_subWidths.size() && i < m_subHeights.size() && i < m_subSrc.size() &&
           i < m_subDst.size() && i < m_subCodes.size() && i < m_subZoomScales.size() &&
           i < m_subCutOuts.size() && i < m_subBounds.size() && i < m_subAngles.size();
}

CViewTransform::Cam CViewTransform::Sub(int index)
{
    // Callers test HasSub(index) first; this one indexes the vectors directly.
    const size_t i = static_cast<size_t>(index);
    return Cam{m_subWidths[i],     m_subHeights[i], m_subSrc[i],    m_subDst[i],
               m_subPlgPoints,     m_subCodes[i],   m_subZoomScales[i], m_subCutOuts[i],
               m_subBounds[i],     m_subAngles[i],  true};
}

void CViewTransform::FreeExtra()
{
    // m_extraCount is left as it is; InitExtraCameras sets it right after and StoreAndReset zeroes
    // it.
    m_subWidths.clear();
    m_subHeights.clear();
    m_subSrc.clear();
    m_subDst.clear();
    m_subCodes.clear();
    m_subZoomScales.clear();
    m_subCutOuts.clear();
    m_subBounds.clear();
    m_subAngles.clear();
}

// ---------------------------------------------------------------- accessors

uint8_t CViewTransform::GetSubTransformCode(int index) const
{
    // Out-of-range indices and cleared arrays both read as code 0.
    return HasSub(index) ? m_subCodes[static_cast<size_t>(index)] : 0;
}

int32_t CViewTransform::GetSubDestX(int) const { return HasSub(0) ? m_subDst[0].x : 0; }
int32_t CViewTransform::GetSubDestY(int) const { return HasSub(0) ? m_subDst[0].y : 0; }
int32_t CViewTransform::GetSubDestWidth(int) const { return HasSub(0) ? m_subDst[0].width : 0; }
int32_t CViewTransform::GetSubDestHeight(int) const { return HasSub(0) ? m_subDst[0].height : 0; }
int32_t CViewTransform::GetSubSrcLeft(int) const { return HasSub(0) ? m_subSrc[0].left : 0; }
int32_t CViewTransform::GetSubSrcTop(int) const { return HasSub(0) ? m_subSrc[0].top : 0; }
int32_t CViewTransform::GetSubSrcWidth(int) const
{
    // Width and height come from the rectangle's edges, right minus left and bottom minus top;
    // with no extra camera they are 0.
    return HasSub(0) ? m_subSrc[0].right - m_subSrc[0].left : 0;
}
int32_t CViewTransform::GetSubSrcHeight(int) const
{
    return HasSub(0) ? m_subSrc[0].bottom - m_subSrc[0].top : 0;
}
int32_t CViewTransform::GetSubCanvasX(int) const { return HasSub(0) ? m_subCutOuts[0].x : 0; }
int32_t CViewTransform::GetSubCanvasY(int) const { return HasSub(0) ? m_subCutOuts[0].y : 0; }
int32_t CViewTransform::GetSubCanvasWidth(int) const { return HasSub(0) ? m_subCutOuts[0].width : 0; }
int32_t CViewTransform::GetSubCanvasHeight(int) const { return HasSub(0) ? m_subCutOuts[0].height : 0; }

uint8_t CViewTransform::GetUnzoomedCameraMask() const
{
    // Bit 0 stands for camera 1 and bit i+1 for extra camera i, set when that camera's code lacks
    // TC_ZOOMED; camera 1 and extra camera 1 unzoomed with extra camera 0 zoomed gives 5 before
    // m_flags is ORed in.
    uint8_t mask = (m_code & TC_ZOOMED) ? 0 : 1;
    // The loop stops at the first missing extra camera and covers at most seven, filling bits 1 to
    // 7.
    for (int i = 0; i < 7 && HasSub(i); ++i)
        if (!(m_subCodes[static_cast<size_t>(i)] & TC_ZOOMED))
            mask |= static_cast<uint8_t>(1u << (i + 1));
    return mask | m_flags;
}

uint8_t CViewTransform::GetPlainCameraMask() const
{
    // Same layout as the unzoomed mask, but a camera counts only when neither the 1 bit nor the 8
    // bit of its code is set: code 4 counts, codes 5 and 12 do not.
    uint8_t mask = (m_code & 9) ? 0 : 1;
    for (int i = 0; i < 7 && HasSub(i); ++i)
        if (!(m_subCodes[static_cast<size_t>(i)] & 9))
            mask |= static_cast<uint8_t>(1u << (i + 1));
    return mask | m_flags;
}

// ---------------------------------------------------------------- settings

bool CViewTransform::SetPackedCodes(uint8_t codes)
{
    // The low four bits feed camera 1's code in InitCamera1 and the high four bits the first extra
    // camera's code in InitExtraCameras; StoreAndReset writes them back.
    m_storedCodes = codes;
    return true;
}

// Angles come from a hand-editable settings file: keep them in 0..359 so that later sums
// cannot overflow.
bool CViewTransform::SetAngle(int32_t degrees)
{
    // NormAngle folds any int32_t, e.g. -90 to 270 and 725 to 5.
    m_storedAngle = NormAngle(degrees);
    return true;
}

bool CViewTransform::SetSubAngle(int32_t degrees, int index)
{
    // Only the first extra camera has a stored angle; other indices change nothing and still
    // report true.
    if (index == 0)
        m_storedSubAngle = NormAngle(degrees);
    return true;
}

// ---------------------------------------------------------------- load and reset

void CViewTransform::PlaceInitial(Cam c, int32_t w, int32_t h, int32_t W, int32_t H2, int32_t PW,
                                  int32_t PH, bool sub)
{
    // Hs is the picture height at pane width W and hh the height at width 320, half of Hs when W
    // is 640; a 1280 x 720 picture gives Hs = 360 and hh = 180.
    const i64 Hs = MulDiv(W, h, w);
    const i64 hh = MulDiv(h, 320, w);
    const uint8_t code = c.code;
    if (code == 1 || code == 5) {
        // Corners relative to the turning centre (400, 400): at angle 0 with hh = 180 they land on
        // (80, 220), (720, 220) and (80, 580), the points PaneCorners gives for the main pane.
        const VtPoint rel[3] = {{-320, Sat(-hh)}, {320, Sat(-hh)}, {-320, Sat(hh)}};
        for (int i = 0; i < 3; ++i)
            c.plg[i] = TurnPoint(rel[i].x, rel[i].y, c.angle, 400, 400);
        c.src = {0, 0, w, h};
        c.cut = {80, 160, PW, PH};
        // 2 * (Hs / 2) rounds the height down to even, e.g. 361 to 360, before BoundsFor sizes the
        // turned box in the 800 canvas.
        c.bounds = BoundsFor(640, 2 * (Hs / 2), 800, c.angle);
        // Code 5 starts at the right edge with a negative width, which draws the pane mirrored
        // left to right.
        c.dst = code == 5 ? VtBox{W, 0, -W, H2} : VtBox{0, 0, W, H2};
        return;
    }
    switch (code) {
    case 2:
    case 4:
    case 6:
        // Camera 2 always takes the pane-wide source; camera 1 only when the picture is that wide.
        c.src = (sub || w >= W) ? VtRect{0, 0, W, Sat(Hs)} : VtRect{0, 0, w, h};
        if (code == 2) {
            // Both extents negative reverse the picture on both axes; W = 640, H2 = 480 and Hs =
            // 360 give {640, 420, -640, -360}, rows 60 to 420 upside down.
            c.dst = {W, Sat(H2 / 2 + Hs / 2), -W, Sat(-Hs)};
            c.angle = 180;
        } else if (code == 4) {
            c.dst = {W, Sat(H2 / 2 - Hs / 2), -W, Sat(Hs)};
            c.angle = 0;
        } else {
            c.dst = {0, Sat(H2 / 2 + Hs / 2), W, Sat(-Hs)};
            c.angle = 180;
        }
        break;
    case 7:
        c.src = {0, 0, w, h};
        c.dst = {W, Sat(H2 / 2 - Hs / 2), -W, Sat(Hs)};
        c.angle = 0;
        break;
    case 3:
        c.src = {0, 0, w, h};
        c.dst = {0, Sat(H2 / 2 - Hs / 2), W, Sat(Hs)};
        // Code 3 keeps camera 1's incoming angle but zeroes an extra camera's.
        if (sub)
            c.angle = 0;
        break;
    default:
        c.src = {0, 0, w, h};
        c.dst = {0, Sat(H2 / 2 - Hs / 2), W, Sat(Hs)};
        c.angle = 0;
        // The stored angle is cleared only for camera 1, so a later InitCamera1 reads 0 from it.
        if (!sub)
            m_storedAngle = 0;
        break;
    }
    // Outside codes 1 and 5 the corners are the picture's own corners in source pixels, and
    // cut-out and bounds take the unturned defaults.
    c.plg[0] = {0, 0};
    c.plg[1] = {w, 0};
    c.plg[2] = {0, h};
    c.cut = {80, 160, PW, PH};
    c.bounds = {80, 160, 720, 640};
}

bool CViewTransform::InitCamera1(int32_t w, int32_t h, uint8_t smallPane)
{
    // Checked before any member changes, so a bad size leaves camera 1 as it was.
    if (!ValidSize(w, h))
        return false;
    m_picWidth = w;
    m_picHeight = h;
    const bool small = smallPane == 1;
    m_code = m_storedCodes & 0x0F;
    // The stored angle applies only when the code has its 1 bit set; other codes start at 0.
    m_angle = (m_code & 1) ? NormAngle(m_storedAngle) : 0;
    m_zoomScale = ZOOM_SCALE_ONE;
    m_flags = 0;
    // The pane and cut-out sizes for the small or full pane go in as W, H2, PW and PH.
    PlaceInitial(Camera1(), w, h, small ? 320 : 640, small ? 240 : 480, small ? 349 : 640,
                 small ? 263 : 480, false);
    return true;
}

bool CViewTransform::InitExtraCameras(int count, int32_t w, int32_t h, uint8_t largePicture,
                                      uint8_t fullPane)
{
    // The upper bound matches the uint8_t m_extraCount; the size is checked before the old extra
    // cameras are freed.
    if (count <= 0 || count > 255 || !ValidSize(w, h))
        return false;
    FreeExtra();
    m_extraCount = static_cast<uint8_t>(count);
    const size_t n = static_cast<size_t>(count);
    // Every extra camera starts zeroed, size included, and a zero size fails ValidSize in the
    // operations below.
    m_subWidths.assign(n, 0);
    m_subHeights.assign(n, 0);
    m_subSrc.assign(n, VtRect{});
    m_subDst.assign(n, VtBox{});
    m_subCodes.assign(n, 0);
    m_subZoomScales.assign(n, 0);
    m_subCutOuts.assign(n, VtBox{});
    m_subBounds.assign(n, VtRect{});
    m_subAngles.assign(n, 0);

    Cam c = Sub(0);
    c.w = w;
    c.h = h;
    // The first extra camera's code is the high four bits of the packed codes.
    c.code = m_storedCodes >> 4;
    c.angle = (c.code & 1) ? NormAngle(m_storedSubAngle) : 0;
    c.zoom = ZOOM_SCALE_ONE;
    const bool large = largePicture == 1;
    const bool full = fullPane == 1;
    // The two choices are independent: largePicture picks W and H2, fullPane picks the cut-out
    // size.
    PlaceInitial(c, w, h, large ? 640 : 320, large ? 480 : 240, full ? 640 : 349, full ? 480 : 263, true);
    return true;
}

bool CViewTransform::StoreAndReset()
{
    // The live angle and code are packed back before the reset so that a later InitCamera1
    // restores them.
    m_storedAngle = m_angle;
    // Masking with 7 drops the 8 bit and the high nibble, which the extra camera's code fills
    // below.
    m_storedCodes = m_code & 7;
    m_picWidth = 640;
    m_picHeight = 480;
    m_savedRect = {};
    m_src = {0, 0, 640, 480};
    m_dst = {0, 0, 640, 480};
    m_plgPoints[0] = {0, 0};
    m_plgPoints[1] = {640, 0};
    m_plgPoints[2] = {0, 480};
    m_zoomScale = ZOOM_SCALE_ONE;
    m_cutOut = {80, 160, 640, 480};
    m_bounds = {80, 160, 720, 640};
    m_angle = 0;
    if (HasSub(0)) {
        // The first extra camera's code and angle are read here, before FreeExtra empties the
        // arrays.
        m_storedCodes |= static_cast<uint8_t>((m_subCodes[0] & 7) << 4);
        m_storedSubAngle = m_subAngles[0];
    }
    FreeExtra();
    m_code = 0;
    m_extraCount = 0;
    m_flags = 0;
    return true;
}

// ---------------------------------------------------------------- pane table

// Places a camera in a Wp x Hp pane by its code. smallZero: code 0 in the 320x240 inset takes a
// pane-wide source.
static void PlaceByTable(CViewTransform::Cam c, int32_t Wp, int32_t Hp, bool smallZero)
{
    // H is the picture height at pane width Wp; 1280 x 720 in a 640 pane gives 360, and the
    // letterboxed boxes below centre it on Hp / 2.
    const int32_t w = c.w, h = c.h;
    const i64 H = MulDiv(h, Wp, w);
    const VtRect whole{0, 0, w, h};
    const VtRect paneWide{0, 0, Wp, Sat(H)};
    // Codes 1, 5, 9 and 13 fill the whole pane from the whole picture; 8, 10, 11, 12, 14 and 15
    // change only the destination and keep the current source.
    switch (c.code) {
    case 1:
    case 9:
        c.src = whole;
        c.dst = {0, 0, Wp, Hp};
        break;
    case 2:
        c.src = paneWide;
        // For Hp = 480 and H = 360 this is {640, 420, -640, -360}, the letterboxed band turned
        // over both ways.
        c.dst = {Wp, Sat(Hp / 2 + H / 2), -Wp, Sat(-H)};
        break;
    case 4:
        c.src = paneWide;
        c.dst = {Wp, Sat(Hp / 2 - H / 2), -Wp, Sat(H)};
        break;
    case 5:
    case 13:
        c.src = whole;
        c.dst = {Wp, 0, -Wp, Hp};
        break;
    case 6:
        c.src = paneWide;
        c.dst = {0, Sat(Hp / 2 + H / 2), Wp, Sat(-H)};
        break;
    case 7:
        c.src = whole;
        c.dst = {Wp, Sat(Hp / 2 - H / 2), -Wp, Sat(H)};
        break;
    case 8:
    case 11:
        c.dst = {0, 0, Wp, Hp};
        break;
    case 10:
        c.dst = {Wp, Hp, -Wp, -Hp};
        break;
    case 12:
    case 15:
        c.dst = {Wp, 0, -Wp, Hp};
        break;
    case 14:
        c.dst = {0, Hp, Wp, -Hp};
        break;
    default: // 0, 3 and anything out of range
        // The pane-wide source for code 0 applies only with smallZero, which SetSubAsMain passes
        // for whichever camera goes to the 320 x 240 inset.
        c.src = (smallZero && c.code == 0) ? paneWide : whole;
        c.dst = {0, Sat(Hp / 2 - H / 2), Wp, Sat(H)};
        break;
    }
}

uint8_t CViewTransform::UpdateRects()
{
    Cam c = Camera1();
    // A camera without a valid size keeps its rectangles and only reports its code.
    if (!ValidSize(c.w, c.h))
        return c.code;
    PlaceByTable(c, 640, 480, false);
    return c.code;
}

uint8_t CViewTransform::UpdateSubRects(int index)
{
    // Unlike UpdateRects, a missing extra camera reports 0 rather than a code.
    if (!HasSub(index))
        return 0;
    Cam c = Sub(index);
    if (ValidSize(c.w, c.h))
        PlaceByTable(c, 640, 480, false);
    return c.code;
}

bool CViewTransform::SetSubAsMain(uint8_t on)
{
    if (!HasSub(0))
        return false;
    Cam c1 = Camera1();
    Cam c2 = Sub(0);
    // on == 1 puts camera 1 in 320 x 240 and the first extra camera in 640 x 480; any other value
    // puts them back, and the flag records which arrangement holds.
    const bool subMain = on == 1;
    if (ValidSize(c1.w, c1.h))
        PlaceByTable(c1, subMain ? 320 : 640, subMain ? 240 : 480, subMain);
    if (ValidSize(c2.w, c2.h))
        PlaceByTable(c2, subMain ? 640 : 320, subMain ? 480 : 240, !subMain);
    if (subMain)
        m_flags |= VTF_SUB_IN_MAIN;
    else
        m_flags &= static_cast<uint8_t>(~VTF_SUB_IN_MAIN);
    return true;
}

// ---------------------------------------------------------------- tiles

static bool TurnedHalf(int32_t angle) { return angle >= 91 && angle <= 270; }

// Destination of a picture in a 160x120 tile; arbitrary angles snap to upright or 180 degrees.
static VtBox TileDest(uint8_t code, int32_t angle, i64 Ht, i64 y0)
{
    // Ht is the picture height in the 160 x 120 tile and y0 the letterbox above it; 1280 x 720
    // unzoomed gives Ht = 90 and y0 = 15, so turned is {160, 105, -160, -90}.
    const VtBox upright{0, Sat(y0), 160, Sat(Ht)};
    const VtBox mirrored{160, Sat(y0), -160, Sat(Ht)};
    const VtBox turned{160, Sat(120 - y0), -160, Sat(-Ht)};
    const VtBox flipped{0, Sat(120 - y0), 160, Sat(-Ht)};
    switch (code & 7) {
    case 4:
    case 7: return mirrored;
    case 2: return turned;
    case 6: return flipped;
    // Codes 1 and 5 carry arbitrary angles: 91 to 270 take the 180-degree boxes, the rest the
    // upright ones.
    case 1: return TurnedHalf(angle) ? turned : upright;
    case 5: return TurnedHalf(angle) ? flipped : mirrored;
    default: return upright;
    }
}

// The turn that undoes the camera's angle: 300 gives 60, 45 gives -45.
static int32_t ResidualAngle(int32_t angle) { return angle > 270 ? 360 - angle : -angle; }

// Source of a zoomed turned picture drawn upright in a tile: the picture area under the cut-out.
static VtRect TileSourceFromCut(const CViewTransform::Cam& c, int32_t residual)
{
    const i64 w = c.w, h = c.h;
    // Offset of the cut-out's centre from the canvas centre (400, 400); it is turned back by the
    // residual angle and moved to a 640 x 480 frame by the +320 and +240.
    const i64 dx = i64(c.cut.x) + c.cut.width / 2 - 400;
    const i64 dy = i64(c.cut.y) + c.cut.height / 2 - 400;
    const Trig t = MakeTrig(residual);
    // Both axes scale by w / 640, so the source keeps the cut-out's shape; w = 1280, h = 720 with
    // a centred 240 x 180 cut gives X = 640, Y = 480 and the source {400, 300, 880, 660}.
    const i64 X = MulDiv(Shr10(dx * t.C - dy * t.S) + 320, w, 640);
    const i64 Y = MulDiv(Shr10(dy * t.C + dx * t.S) + 240, w, 640);
    const i64 sw = MulDiv(c.cut.width, w, 640);
    const i64 sh = MulDiv(c.cut.height, w, 640);
    i64 left = X - sw / 2;
    if (left < 0)
        left = 0;
    i64 right = left + sw;
    // A source pushed past the right or bottom edge is moved back by its size, keeping its width
    // and height.
    if (right > w) {
        right = w;
        left = w - sw;
    }
    i64 top = Y - sh / 2;
    if (top < 0)
        top = 0;
    i64 bottom = top + sh;
    if (bottom > h) {
        bottom = h;
        top = h - sh;
    }
    // A source taller than the picture is centred instead, leaving a negative top.
    if (bottom - top > h) {
        const i64 oldH = bottom - top;
        top = (h - oldH) / 2;
        bottom = top + oldH;
    }
    return {Sat(left), Sat(top), Sat(right), Sat(bottom)};
}

uint8_t CViewTransform::FitCamera1ToTile(uint8_t on)
{
    Cam c = Camera1();
    if (!ValidSize(c.w, c.h))
        return c.code;
    if (on == 1) {
        // The pane destination is saved so that leaving the tile can rebuild it.
        m_savedRect = m_dst;
        // A zoomed picture fills the tile's 120 rows; otherwise the height follows the picture's
        // shape at 160 wide, 90 for 1280 x 720.
        const i64 Ht = (m_code & TC_ZOOMED) ? 120 : MulDiv(c.h, 160, c.w);
        const i64 y0 = 60 - Ht / 2;
        m_dst = TileDest(m_code, m_angle, Ht, y0);
        // For codes 9 and 13 the source becomes the picture area under the current cut-out, turned
        // back upright.
        if (m_code == 9 || m_code == 13)
            m_src = TileSourceFromCut(c, ResidualAngle(m_angle));
        m_flags |= VTF_TILES;
        return m_code;
    }
    // Back from the tile: rebuild the pane destination from the one saved on entry.
    const VtBox s = m_savedRect;
    // Leaving: the saved destination's size is kept, and its start point moves when its direction
    // differs from the tile destination's.
    const i64 asw = s.width < 0 ? -i64(s.width) : s.width;
    const i64 ash = s.height < 0 ? -i64(s.height) : s.height;
    i64 x = s.x, y = s.y;
    // E.g. a saved {640, 60, -640, 360} with a left-to-right tile destination starts at x = 0.
    if (m_dst.width > 0 && s.width < 0)
        x = asw - s.x;
    else if (m_dst.width < 0 && s.width > 0)
        x = s.width / 2 + s.width / 2;
    // Likewise a saved start row of 420 with a negative height becomes 60 when the tile
    // destination runs downwards.
    if (m_dst.height > 0 && s.height < 0)
        y = 480 - i64(s.y);
    else if (m_dst.height < 0 && s.height > 0)
        y = 240 + s.height / 2;
    const VtRect whole{0, 0, c.w, c.h};
    // The code, not the saved box, sets the final direction; codes 1, 5, 9 and 13 go back to the
    // whole picture across the whole pane.
    switch (m_code) {
    case 0:
    case 3: m_dst = {Sat(x), Sat(y), Sat(asw), Sat(ash)}; break;
    case 2: m_dst = {Sat(x), Sat(y), Sat(-asw), Sat(-ash)}; break;
    case 4:
    case 7: m_dst = {Sat(x), Sat(y), Sat(-asw), Sat(ash)}; break;
    case 6: m_dst = {Sat(x), Sat(y), Sat(asw), Sat(-ash)}; break;
    case 1:
    case 9:
        m_dst = {0, 0, 640, 480};
        m_src = whole;
        break;
    case 5:
    case 13:
        m_dst = {640, 0, -640, 480};
        m_src = whole;
        break;
    case 8:
    case 11: m_dst = {0, 0, 640, 480}; break;
    case 10: m_dst = {640, 480, -640, -480}; break;
    case 12:
    case 15: m_dst = {640, 0, -640, 480}; break;
    case 14: m_dst = {0, 480, 640, -480}; break;
    default: break;
    }
    m_flags &= static_cast<uint8_t>(~VTF_TILES);
    return m_code;
}

uint8_t CViewTransform::FitToMultiTile(Cam c, uint8_t on)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    if (on == 1) {
        // The current destination is saved; codes 1 and 5 replace it below with a pane-wide one.
        m_savedRect = c.dst;
        const bool zoomed = c.code & TC_ZOOMED;
        const i64 Ht = zoomed ? 120 : MulDiv(c.h, 160, c.w);
        const i64 y0 = 60 - Ht / 2;
        // Hm and ym are the picture's height and top in the 640 x 480 pane: 360 and 60 for 1280 x
        // 720 unzoomed.
        const i64 Hm = zoomed ? 480 : MulDiv(c.h, 640, c.w);
        const i64 ym = 240 - Hm / 2;
        c.dst = TileDest(c.code, c.angle, Ht, y0);
        // Angles 91 to 270 save the pane box turned over, {640, 420, -640, -360} for that example.
        if (c.code == 1 || c.code == 5)
            m_savedRect = TurnedHalf(c.angle) ? VtBox{640, Sat(480 - ym), -640, Sat(-Hm)}
                                              : VtBox{0, Sat(ym), 640, Sat(Hm)};
        // Codes 0 to 7 draw a source 160 wide with the matching height, {0, 0, 160, 90} for 1280 x
        // 720.
        if (c.code <= 7)
            c.src = {0, 0, 160, Sat(MulDiv(c.h, 160, c.w))};
        else if (c.code == 9 || c.code == 13)
            c.src = TileSourceFromCut(c, ResidualAngle(c.angle));
        // Zoomed upright codes keep their zoomed source.
        m_flags |= VTF_TILES;
        return c.code;
    }
    // Leaving rebuilds the pane rectangles from the code through PlaceByTable instead of reading
    // m_savedRect back.
    PlaceByTable(c, 640, 480, false);
    m_flags &= static_cast<uint8_t>(~VTF_TILES);
    return c.code;
}

uint8_t CViewTransform::FitCamera1ToMultiTile(uint8_t on) { return FitToMultiTile(Camera1(), on); }

uint8_t CViewTransform::FitSubToMultiTile(uint8_t on, int index)
{
    if (!HasSub(index))
        return 0;
    return FitToMultiTile(Sub(index), on);
}

// ---------------------------------------------------------------- side pane

namespace {
struct PaneGeo {
    // PW x PH is the pane, K the side of the square rotation canvas, c its centre, x0 and yoff
    // where the picture's top-left sits in the canvas before letterboxing, and y0 the letterbox
    // height.
    int32_t PW, PH, K, x0, yoff, c;
    i64 y0;
};

PaneGeo MakePaneGeo(bool side, int32_t w, int32_t h)
{
    // The side pane's letterbox is 131 minus the picture height at width 174; the main pane's is
    // 240 minus the height at width 320, 60 for 1280 x 720.
    if (side)
        return {349, 263, 400, 40, 80, 200, 131 - MulDiv(h, 174, w)};
    return {640, 480, 800, 80, 160, 400, 240 - MulDiv(h, 320, w)};
}

void PaneCorners(const PaneGeo& g, int32_t angle, VtPoint* plg)
{
    // For the main pane with y0 = 60 the unturned corners are (80, 220), (720, 220) and (80, 580);
    // each is turned about (c, c).
    const i64 top = g.yoff + g.y0;
    const i64 bottom = g.yoff - g.y0 + g.PH;
    const i64 xs[3] = {g.x0, i64(g.x0) + g.PW, g.x0};
    const i64 ys[3] = {top, top, bottom};
    for (int i = 0; i < 3; ++i)
        plg[i] = TurnPoint(xs[i] - g.c, ys[i] - g.c, angle, g.c, g.c);
}
} // namespace

bool CViewTransform::PlaceCamera1InPane(uint8_t sideCamera1, uint8_t sidePane, uint8_t keepZoom)
{
    const bool cam1Side = sideCamera1 == 1;
    const bool sideSmall = sidePane == 1;
    const bool hasSub = HasSub(0);

    // Codes with low bits 01 (1, 5, 9, 13) get new corners, bounds and cut-out; code 0 and codes
    // 8, 10, 12 and 14 only reset source or destination and cut-out.
    auto toSide = [&](Cam c, bool isCam1) {
        if (!ValidSize(c.w, c.h))
            return;
        const uint8_t code = c.code;
        if (code == 0) {
            c.src = {0, 0, c.w, c.h};
            c.cut = {80, 160, 349, 263};
        } else if ((code & 3) == 1) {
            const PaneGeo g = MakePaneGeo(sideSmall, c.w, c.h);
            PaneCorners(g, c.angle, c.plg);
            // The bounds use the letterboxed height, PH minus twice y0.
            c.bounds = BoundsFor(g.PW, g.PH - 2 * g.y0, g.K, c.angle);
            if (sideSmall) {
                // The small side pane halves the cut-out in place; otherwise camera 1's cut is
                // recentred on 400 and a zoomed extra camera's is doubled.
                c.cut = {c.cut.x / 2, c.cut.y / 2, c.cut.width / 2, c.cut.height / 2};
            } else if (isCam1) {
                c.cut.x = Sat(400 - c.cut.width / 2);
                c.cut.y = Sat(400 - c.cut.height / 2);
            } else if (code & TC_ZOOMED) {
                c.cut = {Sat(2 * i64(c.cut.x)), Sat(2 * i64(c.cut.y)), Sat(2 * i64(c.cut.width)),
                         Sat(2 * i64(c.cut.height))};
            } else {
                c.cut = {80, 160, 640, 480};
            }
            c.dst = (code & TC_MIRRORED) ? VtBox{349, 0, -349, 263} : VtBox{0, 0, 349, 263};
            c.src = {0, 0, c.w, c.h};
        } else if (code == 8 || code == 10 || code == 12 || code == 14) {
            if (sideSmall) {
                // Wf is the width at which the picture fills 263 rows, 467 for 1280 x 720, and the
                // destinations are centred on column 174.
                const i64 Wf = MulDiv(c.w, 263, c.h);
                const i64 Yf = MulDiv(c.w, 126240, c.h) / 1280;
                const i64 Hneg = MulDiv(c.w, -126240, c.h) / 640;
                const i64 Hpos = 263 - 2 * (131 - Yf);
                switch (code) {
                case 8: c.dst = {Sat(174 - Wf / 2), Sat(131 - Yf), Sat(Wf), Sat(Hpos)}; break;
                case 10: c.dst = {Sat(174 + Wf / 2), Sat(131 + Yf), Sat(-Wf), Sat(Hneg)}; break;
                case 12: c.dst = {Sat(174 + Wf / 2), Sat(131 - Yf), Sat(-Wf), Sat(Hpos)}; break;
                default: c.dst = {Sat(174 - Wf / 2), Sat(131 + Yf), Sat(Wf), Sat(Hneg)}; break;
                }
            }
            c.cut = {80, 160, 349, 263};
        }
        // Codes 2, 3, 4, 6, 7, 11 and 15 are drawn from their rectangles unchanged.
    };

    // A zoomed cut-out doubles for the main pane unless keepZoom is 1; an unzoomed one returns to
    // the 640 x 480 default.
    auto toMain = [&](Cam c) {
        if (!ValidSize(c.w, c.h))
            return;
        if ((c.code & 3) == 1) {
            const PaneGeo g = MakePaneGeo(false, c.w, c.h);
            PaneCorners(g, c.angle, c.plg);
            c.bounds = BoundsFor(g.PW, g.PH - 2 * g.y0, g.K, c.angle);
            if (!(c.code & TC_ZOOMED))
                c.cut = {80, 160, 640, 480};
            else if (keepZoom != 1)
                c.cut = {Sat(2 * i64(c.cut.x)), Sat(2 * i64(c.cut.y)), Sat(2 * i64(c.cut.width)),
                         Sat(2 * i64(c.cut.height))};
            c.dst = (c.code & TC_MIRRORED) ? VtBox{640, 0, -640, 480} : VtBox{0, 0, 640, 480};
            c.src = {0, 0, c.w, c.h};
        } else {
            c.cut = {80, 160, 640, 480};
        }
    };

    // Camera 1 goes to the side pane when sideCamera1 is 1 and the first extra camera, when
    // present, to the other pane.
    if (cam1Side) {
        toSide(Camera1(), true);
        if (hasSub)
            toMain(Sub(0));
    } else {
        toMain(Camera1());
        if (hasSub)
            toSide(Sub(0), false);
    }
    // With camera 1 on the side, each arbitrary-angle camera's bounds grow by 50 at the right and
    // bottom after placement.
    if (cam1Side) {
        auto widen = [](VtRect& b) {
            b.right = Sat(i64(b.right) + 50);
            b.bottom = Sat(i64(b.bottom) + 50);
        };
        if ((m_code & 3) == 1)
            widen(m_bounds);
        if (hasSub && (m_subCodes[0] & 3) == 1)
            widen(m_subBounds[0]);
    }
    return true;
}

// ---------------------------------------------------------------- picture rectangle

static VtRect PictureRect(const VtBox& dst, bool zoomed, bool sub, bool small)
{
    // Wp x Hp is the pane and (cx, cy) the point the rectangle is centred on.
    const i64 Wp = small ? 320 : 640, Hp = small ? 240 : 480;
    const i64 cx = small ? 174 : 320, cy = small ? 131 : 240;
    i64 dw = dst.width < 0 ? -i64(dst.width) : dst.width;
    i64 dh = dst.height < 0 ? -i64(dst.height) : dst.height;
    i64 fw = Wp, fh = Hp;
    // A zoomed picture is measured as the pane, or as cx by cy for an extra camera, and the small
    // pane then measures against 349 x 263.
    if (zoomed) {
        dw = sub ? cx : Wp;
        dh = sub ? cy : Hp;
        if (small) {
            fw = 349;
            fh = 263;
        }
    }
    // For the small pane that is {0, 0, 348, 262}.
    if (dw == 0 || dh == 0) // nothing placed yet: the whole pane
        return {0, 0, Sat(2 * cx), Sat(2 * cy)};
    // halfW is half the width the picture takes at the frame height; dst {0, 60, 640, 360} in the
    // main pane gives halfW = 426 and halfH = 180, so the result is {0, 60, 640, 420} once left
    // and right are held to the pane.
    const i64 halfW = MulDiv(dw, fh, dh) / 2;
    const i64 halfH = MulDiv(dh, fw, dw) / 2;
    i64 left = cx - halfW;
    if (left < 0)
        left = 0;
    const i64 right = std::min(cx + halfW, 2 * cx);
    return {Sat(left), Sat(cy - halfH), Sat(right), Sat(cy + halfH)};
}

VtRect CViewTransform::GetPictureRect(uint8_t smallPane) const
{
    return PictureRect(m_dst, m_code & TC_ZOOMED, false, smallPane == 1);
}

VtRect CViewTransform::GetSubPictureRect(uint8_t smallPane) const
{
    // Without an extra camera the empty box takes the whole-pane branch.
    if (!HasSub(0))
        return PictureRect(VtBox{}, false, true, smallPane == 1);
    return PictureRect(m_subDst[0], m_subCodes[0] & TC_ZOOMED, true, smallPane == 1);
}

// ================================================================ picture operations

namespace {

// Turning geometry of a pane: the picture is shown Wp wide, y0 above and below it is letterbox,
// and in the rotation canvas it starts at x0 and canvas y offset yoff.
struct Geo {
    // Same roles as in PaneGeo, with Wp x Hp the pane and y0 the letterbox.
    i64 Wp, Hp, y0, x0, yoff, K, c;
};

enum GeoKind { GEO_MAIN, GEO_SMALL, GEO_TILE };

Geo MakeGeo(GeoKind kind, i64 w, i64 h)
{
    switch (kind) {
    // For 1280 x 720, y0 is 30 in the small pane, 15 in a tile and 60 in the main pane.
    case GEO_SMALL: return {320, 240, 120 - MulDiv(h, 160, w), 40, 80, 400, 200};
    case GEO_TILE: return {160, 120, 60 - MulDiv(h, 160, w) / 2, 80, 160, 800, 400};
    default: return {640, 480, 240 - MulDiv(h, 320, w), 80, 160, 800, 400};
    }
}

void GeoCorners(const Geo& g, i64 angle, VtPoint* plg)
{
    // The letterboxed picture's top-left, top-right and bottom-left corners, turned about (c, c).
    const i64 top = g.yoff + g.y0;
    const i64 bottom = g.yoff - g.y0 + g.Hp;
    const i64 xs[3] = {g.x0, g.x0 + g.Wp, g.x0};
    const i64 ys[3] = {top, top, bottom};
    for (int i = 0; i < 3; ++i)
        plg[i] = TurnPoint(xs[i] - g.c, ys[i] - g.c, angle, g.c, g.c);
}

// Every field is saturated, so sums and negations computed in 64 bits land in range.
VtBox Box(i64 x, i64 y, i64 w, i64 h) { return {Sat(x), Sat(y), Sat(w), Sat(h)}; }

VtBox Turn180(const VtBox& d)
{
    // The same area described from the opposite corner: {0, 60, 640, 360} becomes {640, 420, -640,
    // -360}.
    return Box(i64(d.x) + d.width, i64(d.y) + d.height, -i64(d.width), -i64(d.height));
}

// TC_RECTS is drawn from rectangles like an upright picture: 3 acts as 0, 7 as 4, 11 as 8, 15 as 12.
uint8_t Plain(uint8_t code) { return (code & 3) == 3 ? static_cast<uint8_t>(code & ~3) : code; }

// Any layout other than 1 or 2 becomes the main layout 0, which keeps the table lookups below in
// range.
int NormLayout(int layoutType) { return (layoutType == 1 || layoutType == 2) ? layoutType : 0; }

// 16-split tiles show upright or 180 degrees only.
void TileSnap(CViewTransform::Cam& c)
{
    // Codes without the 1 bit are already upright or at 180 degrees.
    if (!(c.code & 1))
        return;
    // 91 to 270 snaps to 180 with TC_TURNED in place of the low two bits, anything else to 0 with
    // both cleared; either way cut-out and bounds return to the unturned defaults.
    if (c.angle >= 91 && c.angle <= 270) {
        c.angle = 180;
        c.code = static_cast<uint8_t>((c.code & ~3) | TC_TURNED);
    } else {
        c.angle = 0;
        c.code = static_cast<uint8_t>(c.code & ~3);
    }
    c.cut = {80, 160, 640, 480};
    c.bounds = {80, 160, 720, 640};
}

VtRect PaneScaledSource(const CViewTransform::Cam& c, i64 P)
{
    // E.g. 1280 x 720 with P = 640 gives {0, 0, 640, 360}.
    return {0, 0, Sat(P), Sat(MulDiv(c.h, P, c.w))};
}

// The mirror step of the mirror and of the flip: the destination turned over left to right, and an
// upright or quarter-turned source scaled to the pane width P again.
void MirrorStep(CViewTransform::Cam& c, i64 P)
{
    // The start moves to the opposite edge and the width changes sign: {0, 60, 640, 360} becomes
    // {640, 60, -640, 360}.
    c.dst = Box(i64(c.dst.x) + c.dst.width, c.dst.y, -i64(c.dst.width), c.dst.height);
    c.code ^= TC_MIRRORED;
    // The switch sees the code after TC_MIRRORED is toggled; other codes keep their source.
    switch (c.code) {
    case 0: c.src = {0, 0, c.w, c.h}; break;
    case 2:
    case 4:
    case 6: c.src = PaneScaledSource(c, P); break;
    default: break;
    }
}

// Moves a source rectangle by (dx, dy) keeping its size, held inside [minX, maxX] x [minY, maxY];
// a source taller than the picture is centred vertically.
void MoveSource(VtRect& s, i64 dx, i64 dy, i64 minX, i64 maxX, i64 minY, i64 maxY, i64 h)
{
    // Edges are held in order, minimum then maximum, so the maximum wins when the range is
    // narrower than the source; {100, 0, 740, 360} moved by -200 in x becomes {0, 0, 640, 360}.
    const i64 sw = i64(s.right) - s.left, sh = i64(s.bottom) - s.top;
    i64 l = i64(s.left) + dx, t = i64(s.top) + dy;
    if (l < minX)
        l = minX;
    if (l + sw > maxX)
        l = maxX - sw;
    if (t < minY)
        t = minY;
    if (t + sh > maxY)
        t = maxY - sh;
    // This test runs last and overrides both vertical clamps.
    if (sh > h)
        t = (h - sh) / 2;
    s = {Sat(l), Sat(t), Sat(l + sw), Sat(t + sh)};
}

// Steps of the pan table: which rectangle moves and with which signs.
struct PanStep {
    // cut selects the canvas cut-out rather than the source; sx and sy multiply the drag.
    bool cut;
    int sx, sy;
};

PanStep PanFor(uint8_t code)
{
    // Plain folds TC_RECTS codes onto the upright ones and the 7 mask drops the 8 bit, so a zoomed
    // code pans like its unzoomed form; code 2 moves the source against the drag on both axes.
    switch (Plain(code) & 7) {
    case 1: return {true, 1, 1};
    case 5: return {true, -1, 1};
    case 2: return {false, -1, -1};
    case 4: return {false, -1, 1};
    case 6: return {false, 1, -1};
    default: return {false, 1, 1};
    }
}

} // namespace

// ---------------------------------------------------------------- mirror and flip

uint8_t CViewTransform::DoMirror(Cam c, uint8_t paneScaled, int layoutType)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    const int layout = NormLayout(layoutType);
    // Pane widths indexed by the normalized layout: main, small, tile.
    static const i64 kPaneWidth[3] = {640, 320, 160};
    // paneScaled chooses the pane width for the rescaled sources of codes 2, 4 and 6; otherwise
    // the picture's own width is used.
    const i64 P = paneScaled == 1 ? kPaneWidth[layout] : c.w;
    // Snapping first means a tile camera at 200 degrees is mirrored as a 180-degree picture.
    if (layout == 2)
        TileSnap(c);
    MirrorStep(c, P);
    return c.code;
}

uint8_t CViewTransform::Mirror(uint8_t paneScaled, int layoutType)
{
    return DoMirror(Camera1(), paneScaled, layoutType);
}

uint8_t CViewTransform::MirrorSub(int layoutType, int index)
{
    // Extra cameras always rescale to the pane width.
    return HasSub(index) ? DoMirror(Sub(index), 1, layoutType) : 0;
}

// The up-down flip: a turn by 180 degrees followed by a mirror.
uint8_t CViewTransform::DoRotate180(Cam c, uint8_t paneScaled, int layoutType)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    const int layout = NormLayout(layoutType);
    // The geometry follows the layout: small pane for 1, tile for 2, main otherwise.
    const Geo g = MakeGeo(layout == 1 ? GEO_SMALL : layout == 2 ? GEO_TILE : GEO_MAIN, c.w, c.h);
    if (layout == 2)
        TileSnap(c);
    // Adding 180 then folding: 270 becomes 90, 180 becomes 0.
    c.angle = NormAngle(i64(c.angle) + 180);
    // 0 and 180 keep rectangle drawing; any other angle sets TC_ANY_ANGLE.
    const uint8_t bits = c.angle == 0 ? 0 : c.angle == 180 ? TC_TURNED : TC_ANY_ANGLE;
    c.code = static_cast<uint8_t>((c.code & ~3) | bits);
    switch (c.code) {
    // Codes 0 and 4 get the letterboxed band, codes 8 and 12 the whole pane.
    case 0: c.dst = Box(0, g.y0, g.Wp, g.Hp - 2 * g.y0); break;
    case 4: c.dst = Box(g.Wp, g.y0, -g.Wp, g.Hp - 2 * g.y0); break;
    case 8: c.dst = Box(0, 0, g.Wp, g.Hp); break;
    case 12: c.dst = Box(g.Wp, 0, -g.Wp, g.Hp); break;
    case 2:
    case 6:
    case 10:
    // Codes with the turn bit reverse their current destination with Turn180.
    case 14: c.dst = Turn180(c.dst); break;
    default: // any angle
        GeoCorners(g, c.angle, c.plg);
        // The cut-out is reflected through the canvas centre: {100, 200, 320, 240} in K = 800
        // becomes {380, 360, 320, 240}, and a centred cut stays put.
        c.cut = Box(g.K - c.cut.width - c.cut.x, g.K - c.cut.height - c.cut.y, c.cut.width, c.cut.height);
        c.src = {0, 0, c.w, c.h};
        c.dst = (c.code & TC_MIRRORED) ? Box(g.Wp, 0, -g.Wp, g.Hp) : Box(0, 0, g.Wp, g.Hp);
        break;
    }
    // The mirror step runs for every code, the arbitrary-angle ones included, and rescales codes
    // 2, 4 and 6 to the pane width when paneScaled is 1.
    MirrorStep(c, paneScaled == 1 ? g.Wp : c.w);
    return c.code;
}

uint8_t CViewTransform::Rotate180(uint8_t paneScaled, int layoutType)
{
    return DoRotate180(Camera1(), paneScaled, layoutType);
}

uint8_t CViewTransform::Rotate180Sub(int layoutType, int index)
{
    return HasSub(index) ? DoRotate180(Sub(index), 1, layoutType) : 0;
}

// ---------------------------------------------------------------- turning

// Turning by a typed angle (drag false) or by a mouse drag (drag true: delta is the drag angle).
uint8_t CViewTransform::DoTurn(Cam c, int32_t delta, uint8_t smallPane, bool drag, int32_t baseAngle,
                               uint8_t keepRects)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    // Any smallPane other than 1 uses the main geometry.
    const bool mainG = smallPane != 1;
    const Geo g = MakeGeo(mainG ? GEO_MAIN : GEO_SMALL, c.w, c.h);
    // Read before the code changes; a mirrored camera turns the other way, so D and the drag angle
    // are negated.
    const bool mirrored = c.code & TC_MIRRORED;
    const uint8_t old = c.code;
    const i64 w = c.w, h = c.h;

    i64 D;
    int32_t angle;
    if (drag) {
        // A zero drag on top of a nonzero base angle returns the code unchanged.
        if (delta == 0 && baseAngle != 0)
            return c.code;
        // E.g. base 30 and drag 20 give 50, or 310 when mirrored.
        const i64 sum = i64(baseAngle) + delta;
        angle = mirrored ? NormAngle(360 - sum % 360) : NormAngle(sum);
        D = mirrored ? -i64(delta) : i64(delta);
    } else {
        D = mirrored ? -i64(delta) : i64(delta);
        // Typed angles add to the current one: 350 plus 20 gives 10.
        angle = NormAngle(i64(c.angle) + D);
    }
    // keepRects counts only during a drag; it makes 0 and 180 degrees use TC_RECTS drawing.
    const bool rects = drag && keepRects == 1;
    uint8_t bits = TC_ANY_ANGLE;
    if (angle == 0)
        bits = rects ? TC_RECTS : 0;
    else if (angle == 180)
        bits = rects ? TC_RECTS : TC_TURNED;
    c.angle = angle;
    // Everything above the low two bits of the old code stays.
    c.code = static_cast<uint8_t>((old & ~3) | bits);
    // Change of the angle as the cut-out sees it; a turned picture starts 180 degrees round.
    const i64 Dt = D + ((old & 3) == TC_TURNED ? 180 : 0);
    const i64 Wp = g.Wp, Hp = g.Hp, y0 = g.y0;
    // The full-pane destination, run from the right edge when mirrored.
    const VtBox mainDst = mirrored ? Box(Wp, 0, -Wp, Hp) : Box(0, 0, Wp, Hp);

    // A zoomed source becomes a cut-out of the rotation canvas.
    auto sourceToCut = [&](const Trig& t) {
        const i64 sl = c.src.left, st = c.src.top;
        const i64 sw = i64(c.src.right) - sl, sh = i64(c.src.bottom) - st;
        // Source centre in pane pixels with the canvas centre as origin; a centred 640 x 360
        // source of a 1280 x 720 picture in the main pane gives X = Y = 0 and the 320 x 180
        // cut-out {240, 310, 320, 180} at any angle.
        const i64 X = MulDiv(sl + sw / 2, Wp, w) - g.c + g.x0;
        const i64 Y = MulDiv(st + sh / 2, Wp, w) - g.c + g.yoff + y0;
        // A few-pixel source of a wide picture scales to zero: keep at least one canvas pixel,
        // the small pane divides by this width.
        const i64 cw = std::max<i64>(1, MulDiv(sw, Wp, w));
        const i64 ch = std::max<i64>(1, MulDiv(sh, Wp, w));
        c.cut = Box(Shr10(Sat(X) * t.C - Sat(Y) * t.S) - cw / 2 + g.c,
                    Shr10(Sat(Y) * t.C + Sat(X) * t.S) - ch / 2 + g.c, cw, ch);
        if (mainG) {
            c.dst = mainDst;
        } else {
            // In the small pane the destination scales the pane by the source-to-cut ratio and is
            // centred on (174, 131).
            i64 dw = MulDiv(sw, Wp, cw);
            const i64 dh = MulDiv(sw, Hp, cw);
            if (mirrored)
                dw = -dw;
            c.dst = Box(174 - dw / 2, 131 - dh / 2, dw, dh);
        }
    };

    switch (c.code) {
    case 0:
        c.dst = Box(0, y0, Wp, Hp - 2 * y0);
        // A drag that starts at 0 with no movement takes a source 640 wide at the picture's shape;
        // any other upright result shows the whole picture.
        c.src = (drag && baseAngle == 0 && delta == 0) ? VtRect{0, 0, 640, Sat(MulDiv(h, 640, w))}
                                                        : VtRect{0, 0, c.w, c.h};
        break;
    case 3:
    case 7:
        // Codes 3 and 7 draw rectangles at 0 or 180 degrees: at 180 the letterbox band is turned
        // over, and 7 then mirrors it.
        c.dst = angle == 180 ? Box(Wp, Hp - y0, -Wp, 2 * y0 - Hp) : Box(0, y0, Wp, Hp - 2 * y0);
        if (c.code == 7)
            c.dst = Box(i64(c.dst.x) + c.dst.width, c.dst.y, -i64(c.dst.width), c.dst.height);
        c.src = {0, 0, c.w, c.h};
        break;
    case 2:
    case 4:
    case 6:
        if (c.code == 2)
            c.dst = Box(Wp, Hp - y0, -Wp, 2 * y0 - Hp);
        else if (c.code == 4)
            c.dst = Box(Wp, y0, -Wp, Hp - 2 * y0);
        else
            c.dst = Box(0, Hp - y0, Wp, 2 * y0 - Hp);
        // A picture narrower than the pane keeps its whole source; a wider one takes Wp by the
        // matching height.
        c.src = w < Wp ? VtRect{0, 0, c.w, c.h} : VtRect{0, 0, Sat(Wp), Sat(MulDiv(Wp, h, w))};
        break;
    case 8:
    case 11: c.dst = Box(0, 0, Wp, Hp); break;
    case 12:
    case 15: c.dst = Box(Wp, 0, -Wp, Hp); break;
    case 10:
    case 14:
        // The turn-over applies only on entry, so repeated turns that stay at 180 degrees do not
        // flip the destination back.
        if (old != 10 && old != 14)
            c.dst = Turn180(c.dst);
        break;
    default: { // 1, 5, 9, 13: any angle
        GeoCorners(g, angle, c.plg);
        c.bounds = BoundsFor(Wp, Hp - 2 * y0, g.K, angle);
        const Trig t = MakeTrig(angle);
        // Old code zoomed and drawn from rectangles: the zoomed source becomes a cut-out, and at
        // the start of an unturned drag that cut is saved for the following drag steps.
        if ((old & 9) == 8) {
            sourceToCut(t);
            if (drag && baseAngle == 0 && (old & 3) != TC_TURNED)
                m_savedRect = c.cut;
        } else if (mainG) {
            // In the main pane a drag turns the cut saved at its start by the whole drag, rather
            // than the previous step's result; a typed turn turns the current cut.
            const VtBox start = drag ? m_savedRect : c.cut;
            const Trig r = MakeTrig(Dt);
            const i64 dx = i64(start.x) + start.width / 2 - g.c;
            const i64 dy = i64(start.y) + start.height / 2 - g.c;
            // E.g. a cut centred 100 right of centre turned by 90 degrees (S = 1024, C = 0) ends
            // up 100 below it, centred at (400, 500).
            const i64 nx = Shr10(Sat(dx) * r.C - Sat(dy) * r.S) + g.c;
            const i64 ny = Shr10(Sat(dx) * r.S + Sat(dy) * r.C) + g.c;
            c.cut = Box(nx - start.width / 2, ny - start.height / 2, start.width, start.height);
            ClampCut(c.cut, c.bounds, g.K);
            c.dst = mainDst;
        } else if (!(old & TC_ZOOMED)) {
            // Unzoomed in the small pane: the fourth corner completes the parallelogram, and the
            // cut-out is the box around all four.
            const VtPoint p3{Sat(i64(c.plg[1].x) + c.plg[2].x - c.plg[0].x),
                             Sat(i64(c.plg[1].y) + c.plg[2].y - c.plg[0].y)};
            i64 l = c.plg[0].x, r = l, tp = c.plg[0].y, b = tp;
            for (const VtPoint& p : {c.plg[1], c.plg[2], p3}) {
                l = std::min<i64>(l, p.x);
                r = std::max<i64>(r, p.x);
                tp = std::min<i64>(tp, p.y);
                b = std::max<i64>(b, p.y);
            }
            c.cut = Box(l, tp, r - l, b - tp);
            const i64 bw = i64(c.bounds.right) - c.bounds.left;
            const i64 bh = i64(c.bounds.bottom) - c.bounds.top;
            // The destination takes the size of the bounds, centred on (174, 131) and run from the
            // right when mirrored.
            c.dst = mirrored ? Box(174 + bw / 2, 131 - bh / 2, -bw, bh) : Box(174 - bw / 2, 131 - bh / 2, bw, bh);
        } else {
            sourceToCut(t);
        }
        c.src = {0, 0, c.w, c.h};
        break;
    }
    }

    // Back from an arbitrary angle while zoomed: the cut-out becomes a zoomed source again.
    if (!(c.code & 1) && (old & 9) == 9) {
        // The reverse of sourceToCut: the cut's centre is turned back into pane pixels and scaled
        // by w / Wp; a 180-degree result adds a half turn.
        const bool turned = angle == 180;
        const Trig t = MakeTrig(Dt + (turned ? 180 : 0));
        const i64 dx = i64(c.cut.x) + c.cut.width / 2 - g.c;
        const i64 dy = i64(c.cut.y) + c.cut.height / 2 - g.c;
        const i64 X = MulDiv(Shr10(Sat(dx) * t.C - Sat(dy) * t.S) - g.x0 + g.c, w, Wp);
        const i64 Y = MulDiv(Shr10(Sat(dy) * t.C + Sat(dx) * t.S) - g.yoff - y0 + g.c, w, Wp);
        // At least one source pixel each way, like the one-pixel floor in sourceToCut.
        const i64 sw = std::max<i64>(1, MulDiv(c.cut.width, w, Wp));
        const i64 sh = std::max<i64>(1, MulDiv(c.cut.height, w, Wp));
        i64 left = X - sw / 2;
        if (left < 0)
            left = 0;
        i64 right = left + sw;
        if (right > w) {
            right = w;
            left = w - sw;
        }
        i64 top = Y - sh / 2;
        if (top < 0)
            top = 0;
        i64 bottom = top + sh;
        if (bottom > h) {
            bottom = h;
            top = h - sh;
        }
        // A source taller than the picture is centred, overriding both vertical clamps.
        if (sh > h) {
            top = (h - sh) / 2;
            bottom = top + sh;
        }
        c.src = {Sat(left), Sat(top), Sat(right), Sat(bottom)};
        if (!mainG) {
            // The small pane shows the picture at its own size around (174, 131); a mirror and a
            // turn each reverse the width, so together they cancel.
            i64 W = mirrored ? -w : w;
            if (turned)
                W = -W;
            const i64 H = turned ? -h : h;
            c.dst = Box(174 - W / 2, 131 - H / 2, W, H);
        }
    }
    return c.code;
}

uint8_t CViewTransform::RotateByAngle(int32_t delta, uint8_t smallPane)
{
    // A typed turn: no base angle and keepRects off.
    return DoTurn(Camera1(), delta, smallPane, false, 0, 0);
}

uint8_t CViewTransform::RotateByAngleSub(int32_t delta, uint8_t smallPane, int index)
{
    return HasSub(index) ? DoTurn(Sub(index), delta, smallPane, false, 0, 0) : 0;
}

uint8_t CViewTransform::ApplyDragRotation(int32_t baseAngle, int32_t dragAngle, uint8_t smallPane,
                                          uint8_t keepRects)
{
    return DoTurn(Camera1(), dragAngle, smallPane, true, baseAngle, keepRects);
}

uint8_t CViewTransform::ApplyDragRotationSub(int32_t baseAngle, int32_t dragAngle, uint8_t smallPane,
                                             int index, uint8_t keepRects)
{
    return HasSub(index) ? DoTurn(Sub(index), dragAngle, smallPane, true, baseAngle, keepRects) : 0;
}

// ---------------------------------------------------------------- zoom

uint8_t CViewTransform::DoZoomIn(Cam c, int layoutType)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    const int layout = NormLayout(layoutType);
    // e and f are the destination extents for the layout; K over the cut width gives the zoom,
    // 1310720 / 320 = 4096 in the main pane.
    const i64 e = layout == 1 ? 349 : layout == 2 ? 160 : 640;
    const i64 f = layout == 1 ? 263 : layout == 2 ? 120 : 480;
    const i64 K = layout == 1 ? 655360 : 1310720;
    const i64 w = c.w, h = c.h;
    if (layout == 2)
        TileSnap(c);
    const uint8_t n = Plain(c.code);
    // Upright rectangle codes restart from the whole picture rather than an earlier source.
    if (n == 0 || n == 2 || n == 4 || n == 6)
        c.src = {0, 0, c.w, c.h};

    const i64 sl = c.src.left, st = c.src.top;
    const i64 sw = i64(c.src.right) - sl, sh = i64(c.src.bottom) - st;
    // a stretches the halved source to the pane's shape while the zoom is at most 4096 outside the
    // small pane; a 1280 x 720 source gives a = 120, turning the middle half {320, 180, 960, 540}
    // into {320, 120, 960, 600}.
    const i64 a = (c.zoom <= 4096 && layout != 1 && sw != 0) ? MulDiv(240 - MulDiv(sh, 320, sw), sw, 640) : 0;
    const i64 hl = sl + sw / 4, hr = hl + sw / 2;
    const i64 ht = st + sh / 4 - a / 2, hb = ht + sh / 2 + a;
    // The destination's direction comes from the 2 and 4 bits of the code.
    auto destFor = [&](uint8_t code) {
        switch (code & 6) {
        case 2: return Box(e, f, -e, -f);
        case 4: return Box(e, 0, -e, f);
        case 6: return Box(0, f, e, -f);
        default: return Box(0, 0, e, f);
        }
    };

    switch (n) {
    case 1:
    case 5:
    case 9:
    case 13: {
        // A zoomed arbitrary-angle cut smaller than 5 x 4 is not zoomed further.
        if ((n & 8) && (c.cut.width < 5 || c.cut.height < 4))
            return c.code;
        i64 x = c.cut.x, y = c.cut.y, cw = c.cut.width, ch = c.cut.height;
        // Each side halves about its centre unless, for a zoomed cut, that would go below 4 wide
        // or 3 high; the side is then set to that minimum without moving.
        if (cw / 2 < 4 && (n & 8)) {
            cw = 4;
        } else {
            x += cw / 4;
            cw /= 2;
        }
        if (ch / 2 < 3 && (n & 8)) {
            ch = 3;
        } else {
            y += ch / 4;
            ch /= 2;
        }
        cw = std::max<i64>(cw, 1);
        ch = std::max<i64>(ch, 1);
        c.cut = Box(x, y, cw, ch);
        // Halving the 640 default gives 1310720 / 320 = 4096 in the main pane.
        c.zoom = Sat(K / cw);
        c.code |= TC_ZOOMED;
        break;
    }
    case 0:
    case 2:
    case 4:
    case 6:
        // Pictures whose width-to-height ratio truncates to 133 take the halved source; a 640 x
        // 480 picture gives {160, 120, 480, 360} and zoom 4096.
        if (MulDiv(w, 100, h) == 133) {
            c.src = {Sat(hl), Sat(ht), Sat(hr), Sat(hb)};
            c.zoom = Sat(MulDiv(w, 2048, sw / 2));
        } else if (MulDiv(w, f, h) >= e) {
            // Wider than the pane: the pane-shaped middle of the whole picture.
            const i64 b = MulDiv(h, (MulDiv(w, f, h) - e) / 2, f);
            // E.g. 1280 x 720 in the main pane: 1280 x 480 / 720 = 853 reaches 640, b = 159, and
            // the source is {159, 0, 1121, 720}.
            c.src = {Sat(b), 0, Sat(w - b), c.h};
        } else {
            // Narrower than the pane: the whole width and a pane-shaped band in the middle, so
            // that zooming in never shows more than the picture.
            const i64 band = MulDiv(w, f, e);
            // E.g. 480 x 480 in the main pane: band 360 and source {0, 60, 480, 420}.
            const i64 top = (h - band) / 2;
            c.src = {0, Sat(top), c.w, Sat(top + band)};
        }
        c.dst = destFor(n);
        c.code |= TC_ZOOMED;
        break;
    default: { // 8, 10, 12, 14 (and 11, 15)
        // A source smaller than 5 x 4 is left as it is.
        if (sw < 5 || sh < 4)
            return c.code;
        i64 l = hl, r = hr, t = ht, b = hb;
        // Below 4 columns or 3 rows the side is set to that minimum from the source's left or top
        // edge.
        if (r - l < 4) {
            l = sl;
            r = sl + 4;
        }
        if (b - t < 3) {
            t = st;
            b = st + 3;
        }
        c.src = {Sat(l), Sat(t), Sat(r), Sat(b)};
        c.dst = destFor(n);
        // The zoom grows as the source narrows: w = 1280 with a 640-wide source gives 4096.
        c.zoom = Sat(MulDiv(w, 2048, r - l));
        break;
    }
    }
    return c.code;
}

uint8_t CViewTransform::ZoomIn(int layoutType) { return DoZoomIn(Camera1(), layoutType); }

uint8_t CViewTransform::ZoomInSub(int layoutType, int index)
{
    return HasSub(index) ? DoZoomIn(Sub(index), layoutType) : 0;
}

uint8_t CViewTransform::DoZoomOut(Cam c, uint8_t paneScaled, int layoutType)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    const int layout = NormLayout(layoutType);
    // K is the canvas side, def the default cut-out, m and l the pane width and half-height, and G
    // the default cut width the zoom is measured against.
    const i64 K = layout == 1 ? 400 : 800;
    const VtBox def = layout == 1 ? VtBox{40, 80, 320, 240} : VtBox{80, 160, 640, 480};
    const i64 m = layout == 1 ? 320 : layout == 2 ? 160 : 640;
    const i64 l = layout == 1 ? 120 : layout == 2 ? 60 : 240;
    const i64 G = def.width;
    const i64 w = c.w, h = c.h;
    if (layout == 2)
        TileSnap(c);
    const uint8_t n = Plain(c.code) & 7;
    const bool any = n == 1 || n == 5;

    // Above 4096 the view doubles about its centre; at 4096 or below it returns unzoomed, so an
    // arbitrary-angle cut halved once from 640 (zoom 4096) goes straight back.
    if (c.zoom > 4096) {
        if (any) {
            const i64 ow = std::max<i64>(1, c.cut.width), oh = std::max<i64>(1, c.cut.height);
            // E.g. {240, 310, 320, 180} becomes {80, 220, 640, 360}, held to the bounds, with zoom
            // 640 x 2048 / 640 = 2048.
            c.cut = Box(i64(c.cut.x) - ow / 2, i64(c.cut.y) - oh / 2, 2 * ow, 2 * oh);
            ClampCut(c.cut, c.bounds, K);
            c.zoom = Sat(MulDiv(G, 2048, c.cut.width));
        } else {
            const i64 sw = i64(c.src.right) - c.src.left, sh = i64(c.src.bottom) - c.src.top;
            // The doubled source is pushed back inside the picture; when it is wider than the
            // picture the right clamp leaves a negative left.
            i64 left = i64(c.src.left) - sw / 2, right = left + 2 * sw;
            if (left < 0) {
                left = 0;
                right = 2 * sw;
            }
            if (right > w) {
                right = w;
                left = w - 2 * sw;
            }
            i64 top = i64(c.src.top) - sh / 2;
            if (top < 0)
                top = 0;
            i64 bottom = top + 2 * sh;
            if (bottom > h) {
                bottom = h;
                top = h - 2 * sh;
            }
            // The small pane skips this vertical centring.
            if (2 * sh > h && layout != 1) {
                top = (h - 2 * sh) / 2;
                bottom = top + 2 * sh;
            }
            c.src = {Sat(left), Sat(top), Sat(right), Sat(bottom)};
            // The zoom uses the width left after clamping.
            c.zoom = Sat(MulDiv(w, 2048, right - left));
        }
        return c.code;
    }

    c.code &= static_cast<uint8_t>(~TC_ZOOMED);
    c.zoom = ZOOM_SCALE_ONE;
    // Arbitrary-angle cameras keep their corners: in the small pane the cut-out becomes the whole
    // bounds, elsewhere the default size around the current centre.
    if (any) {
        if (layout == 1) {
            c.cut = Box(c.bounds.left, c.bounds.top, i64(c.bounds.right) - c.bounds.left,
                        i64(c.bounds.bottom) - c.bounds.top);
        } else {
            const i64 cx = i64(c.cut.x) + c.cut.width / 2, cy = i64(c.cut.y) + c.cut.height / 2;
            c.cut = Box(cx - def.width / 2, cy - def.height / 2, def.width, def.height);
        }
        ClampCut(c.cut, c.bounds, K);
        return c.code;
    }
    // E.g. 1280 x 720 in the main pane: H = 360 and code 0 gets {0, 60, 640, 360}.
    const i64 H = MulDiv(h, m, w);
    switch (n) {
    case 2: c.dst = Box(m, l + H / 2, -m, -H); break;
    case 4: c.dst = Box(m, l - H / 2, -m, H); break;
    case 6: c.dst = Box(0, l + H / 2, m, -H); break;
    default: c.dst = Box(0, l - H / 2, m, H); break;
    }
    // Codes 2, 4 and 6 rescale to the pane width when paneScaled is 1, else to the picture's
    // width.
    if (n == 2 || n == 4 || n == 6)
        c.src = PaneScaledSource(c, paneScaled == 1 ? m : w);
    else
        c.src = {0, 0, c.w, c.h};
    // Cut-out and bounds return to the layout's default, the bounds as edges of the same area.
    c.cut = def;
    c.bounds = {def.x, def.y, def.x + def.width, def.y + def.height};
    return c.code;
}

uint8_t CViewTransform::ZoomOut(uint8_t paneScaled, int layoutType)
{
    return DoZoomOut(Camera1(), paneScaled, layoutType);
}

uint8_t CViewTransform::ZoomOutSub(int layoutType, int index)
{
    return HasSub(index) ? DoZoomOut(Sub(index), 1, layoutType) : 0;
}

// ---------------------------------------------------------------- pan and drag move

uint8_t CViewTransform::DoPan(Cam c, int32_t dx, int32_t dy)
{
    if (!ValidSize(c.w, c.h))
        return c.code;
    // PanFor decides which rectangle moves and with which signs.
    const PanStep p = PanFor(c.code);
    if (p.cut) {
        c.cut.x = Sat(i64(c.cut.x) + p.sx * i64(dx));
        c.cut.y = Sat(i64(c.cut.y) + p.sy * i64(dy));
        // The cut-out is held to its bounds in the 800 canvas whatever pane the camera is in.
        ClampCut(c.cut, c.bounds, 800);
    } else {
        // The source stays inside the picture, a taller one centred vertically.
        MoveSource(c.src, p.sx * i64(dx), p.sy * i64(dy), 0, c.w, 0, c.h, c.h);
    }
    return c.code;
}

uint8_t CViewTransform::PanCamera1(int32_t dx, int32_t dy) { return DoPan(Camera1(), dx, dy); }

uint8_t CViewTransform::PanSub(int32_t dx, int32_t dy, int index)
{
    return HasSub(index) ? DoPan(Sub(index), dx, dy) : 0;
}

uint8_t CViewTransform::TrackDrag(int32_t dx, int32_t dy, int32_t w, int32_t h, uint8_t code, VtBox& cutOut,
                                  const VtRect& bounds, VtRect& src, bool smallPane)
{
    if (!ValidSize(w, h))
        return code;
    const PanStep p = PanFor(code);
    // Each call starts from m_savedRect, so dx and dy count from that rectangle, not from the
    // previous call's result.
    const VtBox s = m_savedRect;
    if (p.cut) {
        cutOut = Box(i64(s.x) + p.sx * i64(dx), i64(s.y) + p.sy * i64(dy), s.width, s.height);
        ClampCut(cutOut, bounds, smallPane ? 400 : 800);
        return code;
    }
    // For a source drag the saved box holds edges: its x, y, width and height are read as left,
    // top, right and bottom.
    src = {s.x, s.y, s.width, s.height};
    if (smallPane) {
        // The small pane keeps the source g = 131 - h / 2 inside every edge of the picture.
        const i64 g = 131 - i64(h) / 2;
        MoveSource(src, p.sx * i64(dx), p.sy * i64(dy), g, w - g, g, h - g, h);
    } else {
        MoveSource(src, p.sx * i64(dx), p.sy * i64(dy), 0, w, 0, h, h);
    }
    return code;
}

uint8_t CViewTransform::TrackDragFullPane(int32_t dx, int32_t dy, int32_t w, int32_t h, uint8_t code,
                                          VtBox& cutOut, const VtRect& bounds, VtRect& src)
{
    return TrackDrag(dx, dy, w, h, code, cutOut, bounds, src, false);
}

uint8_t CViewTransform::TrackDragSmallPane(int32_t dx, int32_t dy, int32_t w, int32_t h, uint8_t code,
                                           VtBox& cutOut, const VtRect& bounds, VtRect& src)
{
    return TrackDrag(dx, dy, w, h, code, cutOut, bounds, src, true);
}

// ---------------------------------------------------------------- range zoom

namespace {
// The selection as (x0, y0, x1, y1) with x0 <= x1 and y0 <= y1, whichever way it was dragged.
void Selection(const VtBox& r, i64& x0, i64& y0, i64& x1, i64& y1)
{
    // width and height hold the second dragged corner, not extents: {300, 200, 100, 50} gives
    // (100, 50) to (300, 200).
    x0 = std::min(r.x, r.width);
    x1 = std::max(r.x, r.width);
    y0 = std::min(r.y, r.height);
    y1 = std::max(r.y, r.height);
}
} // namespace

uint8_t CViewTransform::ApplyRangeZoom(uint8_t smallPane)
{
    Cam c = Camera1();
    if (!ValidSize(c.w, c.h))
        return 0;
    i64 x0, y0, x1, y1;
    Selection(m_savedRect, x0, y0, x1, y1);
    // A selection with no width or height zooms nothing and returns 0; 1 means a zoom was applied.
    if (x0 == x1 || y0 == y1)
        return 0;
    const bool small = smallPane == 1;
    const i64 w = c.w, h = c.h;
    const uint8_t n = Plain(c.code) & 7;
    const bool zoomed = c.code & TC_ZOOMED;

    // Arbitrary-angle cameras zoom the cut-out at cut width / 640; the selection (160, 120) to
    // (480, 360) on the default cut {80, 160, 640, 480} gives {240, 280, 320, 240} and zoom 4096.
    if (n == 1 || n == 5) {
        const i64 cx = c.cut.x, cy = c.cut.y, cw = c.cut.width, ch = c.cut.height;
        if (cw < 5 || ch < 4)
            return 0;
        i64 ny = cy + MulDiv(y0, cw, 640);
        i64 nh = MulDiv(y1, cw, 640) - MulDiv(y0, cw, 640);
        // Below 4 rows the cut keeps its top and a height of 3.
        if (nh < 4) {
            ny = cy;
            nh = 3;
        }
        // The width follows the new height at 4 : 3; the selection's width only places the cut.
        const i64 nw = std::max<i64>(1, MulDiv(nh, 640, 480));
        i64 nx;
        // Code 5 measures the selection from the cut's right edge and centres the new width on it.
        if (n == 1)
            nx = cx + MulDiv(x0, cw, 640);
        else
            nx = cx + cw - MulDiv(x0, cw, 640) - MulDiv(x1 - x0, cw, 1280) - MulDiv(nh, 640, 480) / 2;
        c.cut = Box(nx, ny, nw, nh);
        c.zoom = Sat(1310720 / nw);
        c.code |= TC_ZOOMED;
        return 1;
    }

    // An unzoomed code 2, 4 or 6 measures from the whole picture.
    if (!zoomed && (n == 2 || n == 4 || n == 6))
        c.src = {0, 0, c.w, c.h};
    const i64 sl = c.src.left, st = c.src.top, sr = c.src.right, sb = c.src.bottom;
    const i64 sw = sr - sl, sh = sb - st;
    if (sw < 5 || sh < 4)
        return 0;
    // T is the picture's height in the pane and an its top: 360 and 60 for an unzoomed 1280 x 720
    // in the main pane.
    const i64 T = zoomed ? 480 : MulDiv(h, 640, w);
    const i64 an = (small ? 120 : 240) - T / 2;
    // The side pane maps rows (and code 2's columns) on the 320 scale.
    const i64 rowScale = (small && (n == 0 || n == 2)) ? 320 : 640;
    const i64 colScale2 = small ? 320 : 640;
    i64 top, bottom;
    // Codes 2 and 6 are upside down, so rows count up from the source's bottom.
    if (n == 2 || n == 6) {
        top = st + sh - MulDiv(y1 - an, sw, rowScale);
        bottom = st + sh - MulDiv(y0 - an, sw, rowScale);
    } else {
        top = st + MulDiv(y0 - an, sw, rowScale);
        bottom = st + MulDiv(y1 - an, sw, rowScale);
    }
    if (bottom - top < 4) {
        top = st;
        bottom = st + 3;
    }
    const i64 nh = bottom - top;
    const i64 nw = MulDiv(nh, 640, 480);
    i64 left;
    // Worked case, code 0, 1280 x 720 whole source, selection (0, 60) to (640, 420): top 0, bottom
    // 720, width 960, left 640 - 480 = 160, so the source becomes {160, 0, 1120, 720} with
    // destination {0, 0, 640, 480} and zoom 2730.
    if (n == 4)
        left = sr - MulDiv(x0, sw, 640) - MulDiv(x1 - x0, sw, 1280) - nw / 2;
    else if (n == 2)
        left = sr - MulDiv(x0, sw, colScale2) - MulDiv(x1 - x0, sw, colScale2) / 2 - nw / 2;
    else
        left = sl + MulDiv(x0, sw, 640) + MulDiv(x1 - x0, sw, 1280) - nw / 2;
    const i64 right = left + nw;
    // dw is the destination width for 480 rows, negated for the right-to-left codes 2 and 4.
    i64 dw = MulDiv(right - left, 480, nh);
    if (n == 2 || n == 4)
        dw = -dw;
    // Codes 2 and 6 draw from the bottom up; these destinations are centred on column 320.
    switch (n) {
    case 2:
    case 6: c.dst = Box(320 - dw / 2, 480, dw, -480); break;
    case 4: c.dst = Box(320 - dw / 2, 0, dw, 480); break;
    default: c.dst = small ? Box(-1, 0, 350, 263) : Box(0, 0, dw, 480); break;
    }
    c.src = {Sat(left), Sat(top), Sat(right), Sat(bottom)};
    c.zoom = Sat(MulDiv(w, 2048, right - left));
    c.code |= TC_ZOOMED;
    return 1;
}

uint8_t CViewTransform::ApplyRangeZoomSub(uint8_t smallPane)
{
    if (!HasSub(0))
        return 0;
    Cam c = Sub(0);
    if (!ValidSize(c.w, c.h))
        return 0;
    i64 x0, y0, x1, y1;
    Selection(m_savedRect, x0, y0, x1, y1);
    if (x0 == x1 || y0 == y1)
        return 0;
    const bool small = smallPane == 1;
    const bool zoomed = c.code & TC_ZOOMED;
    const i64 w = c.w, h = c.h;
    // sc and P are the pane's width and height, E the picture's height in it, (ox, oy) the small
    // pane's picture offset and B the zoom numerator; the main pane uses 640, 480 and 2048.
    i64 sc = 640, P = 480, E = zoomed ? 480 : MulDiv(h, 640, w), ox = 0, oy = 0, B = 2048;
    if (small) {
        ox = 174 - w / 2;
        oy = 131 - h / 2;
        B = 4096;
        if (zoomed) {
            sc = 349;
            P = 263;
            E = 263;
        } else {
            sc = 320;
            P = 240;
            E = MulDiv(h, 320, w);
        }
    }
    // an is the top of the picture in the pane.
    const i64 an = P / 2 - E / 2;
    const uint8_t n = Plain(c.code);

    // Arbitrary-angle codes zoom the cut-out like ApplyRangeZoom but scale by the pane width sc;
    // the zoom is B x 640 over the new width.
    if ((n & 3) == 1) {
        const i64 cx = c.cut.x, cy = c.cut.y, cw = c.cut.width, ch = c.cut.height;
        if (cw < 5 || ch < 4)
            return 0;
        i64 ny = cy + MulDiv(cw, y0, sc);
        i64 nh = MulDiv(cw, y1, sc) - MulDiv(cw, y0, sc);
        if (nh < 4) {
            ny = cy;
            nh = 3;
        }
        i64 nx;
        if (!(n & TC_MIRRORED))
            nx = cx + MulDiv(cw, x0, sc);
        else
            nx = cx + cw - MulDiv(cw, x0, sc) - MulDiv(x1 - x0, cw, sc) / 2 - MulDiv(nh, 640, 960);
        const i64 nw = std::max<i64>(1, MulDiv(nh, 640, 480));
        c.cut = Box(nx, ny, nw, nh);
        c.zoom = Sat(MulDiv(B, 640, nw));
        c.code |= TC_ZOOMED;
        return 1;
    }

    if (!zoomed && (n == 2 || n == 4 || n == 6))
        c.src = {0, 0, c.w, c.h};
    const i64 sl = c.src.left, st = c.src.top;
    const i64 sw = i64(c.src.right) - sl, sh = i64(c.src.bottom) - st;
    // Too small a source maps a selection to nothing and the scale would divide by zero.
    if (sw < 5 || sh < 4 || E == 0)
        return 0;
    // Selection corners in source pixels: columns scale by sw / sc, rows by sh / E once the
    // letterbox an is removed.
    const i64 X0 = MulDiv(x0, sw, sc), X1 = MulDiv(x1, sw, sc);
    const i64 Y0 = MulDiv(y0 - an, sh, E), Y1 = MulDiv(y1 - an, sh, E);
    // A mirror and a turn cancel horizontally, so columns run from the right when exactly one is
    // set; rows run from the bottom when turned.
    const bool fromRight = (n & TC_MIRRORED) ? !(n & TC_TURNED) : (n & TC_TURNED);
    const bool fromBottom = n & TC_TURNED;
    i64 left = fromRight ? sl + sw - X1 : sl + X0;
    i64 right = fromRight ? sl + sw - X0 : sl + X1;
    i64 top = fromBottom ? st + sh - Y1 : st + Y0;
    i64 bottom = fromBottom ? st + sh - Y0 : st + Y1;
    // Minimum 4 x 3, anchored at the source's top-left corner.
    if (right - left < 5) {
        left = sl;
        right = sl + 4;
    }
    if (bottom - top < 4) {
        top = st;
        bottom = st + 3;
    }
    i64 dx = ox, dy = oy, dw, dh;
    // The small pane keeps the picture at its own size around its offset, reversed as the
    // direction flags say.
    if (small) {
        if (fromRight)
            dx += w;
        if (fromBottom)
            dy += h;
        dw = fromRight ? -w : w;
        dh = fromBottom ? -h : h;
        // Code 0 whose source reaches below the picture moves the destination up by the overhang.
        if ((n == 0) && bottom > oy + h)
            dy = 2 * oy + h - bottom;
    } else {
        if (fromRight)
            dx += 640;
        if (fromBottom)
            dy += 480;
        // The main pane draws 480 rows, the width following the selection's shape.
        dw = MulDiv(right - left, 480, bottom - top);
        if (fromRight)
            dw = -dw;
        dh = fromBottom ? -480 : 480;
    }
    c.src = {Sat(left), Sat(top), Sat(right), Sat(bottom)};
    c.dst = Box(dx, dy, dw, dh);
    // B is 2048 in the main pane and 4096 in the small one, times w over the new width.
    c.zoom = Sat(MulDiv(w, B, right - left));
    c.code |= TC_ZOOMED;
    return 1;
}
