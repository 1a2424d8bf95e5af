// The picture commands of the window: back to the standard picture, the mouse tool, mirror,
// upside-down, the front-back turn of the two-eye view, zoom, a turn by a typed angle, the picture
// circle, night mode and the projection of the second camera. Each applies one 2-D operation or
// one renderer operation to the camera the view shows in that place, keeps the renderer's mirror
// and flip in step with the 2-D picture, tells the data set which cameras to decode, decodes the
// shown frame again while stopped and repaints.

#include "app/main_window.h"

#include "app/prompts.h"
#include "app/transport_rules.h"
#include "app/skin_controls.h"
#include "render/d3dx_math.h"
#include "render/projection_mesh.h"
#include "render/rotation_dialog.h"

#include <QWidget>

#include <cmath>

namespace {

// The play state in which RefetchByView and FetchTwoCameraPicture decode the shown frame again; in
// any other state they leave the change to the next tick.
constexpr uint8_t kStopped = PS_STOPPED;

// The five views that show two cameras at once: in these m_subInMainPane picks the main camera,
// and the second-picture reset, mirror, upside-down and zoom act only in these.
bool IsTwoCameraView(uint8_t mode)
{
    return mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_2D_AND_360 || mode == VM_360_AND_2D ||
           mode == VM_BOTH_360;
}

// The one-camera views of a multi-camera recording, where m_mainCameraSel (zero or not) picks the
// camera the main-picture commands act on.
bool IsChosenCameraView(uint8_t mode)
{
    return mode == VM_MULTI || mode == VM_MULTI_360 || mode == VM_SPLIT16_MULTI || mode == VM_360_FULL;
}

// Views whose main pane is drawn by the main renderer.
bool IsMainRendererView(uint8_t mode)
{
    // In these three views the main-picture zooms go to the main renderer instead of the 2-D
    // transform, and MainRendererNibble reads a projection nibble only in these.
    return mode == VM_360_AND_2D || mode == VM_BOTH_360 || mode == VM_360_FULL;
}

// Views whose renderer mirror and flip follow the 2-D picture.
bool IsRendererSyncView(uint8_t mode)
{
    // Exactly the union of IsTwoCameraView and IsChosenCameraView; VM_SPLIT16, VM_SPLIT16_OF_7 and
    // any other view leave the renderer's mirror and flip untouched.
    return mode == VM_PIP || mode == VM_MULTI || mode == VM_SPLIT16_MULTI || mode == VM_BOTH_2D ||
           mode == VM_2D_AND_360 || mode == VM_360_AND_2D || mode == VM_BOTH_360 || mode == VM_MULTI_360 ||
           mode == VM_360_FULL;
}

// Callers here pass only 0 or 1, giving 0x01 or 0x02, the bits cleared from GetPlainCameraMask
// results.
uint8_t Bit(int camera)
{
    return static_cast<uint8_t>(1u << camera);
}

// The ring and dome cameras look from the other side after a mirror: the eye goes round to it.
void OrbitTurnAround(CSphereRenderer& r)
{
    // The drag points are zeroed so the caller's ApplyCamera after this turn finds no drag left
    // over.
    r.m_dragStart = {};
    r.m_dragEnd = {};
    // t is the eye's angle in the x-z plane, atan(z/x) in (-π/2, π/2); with x = 0 it is ±π/2 by
    // the sign of z, and an eye on the y axis keeps t = 0.
    float t = 0.f;
    if (r.m_eye.x != 0.f)
        t = std::atan(r.m_eye.z / r.m_eye.x);
    else if (r.m_eye.z != 0.f)
        t = r.m_eye.z > 0.f ? 1.5707964f : -1.5707964f;
    // turned moves t a quarter turn further from zero and the rotation is twice that: eye (1, 0,
    // 1) gives t = 0.785, turned = 2.356, a Y rotation of 4.712 rad; t = 0 gives turned = -1.571,
    // a half turn.
    const float turned = t > 0.f ? t + 1.5707964f : t - 1.5707964f;
    const dx::Mat4 m = dx::RotationY(2.f * turned);
    r.m_orientation = dx::Multiply(r.m_orientation, m);
    r.m_eye = dx::TransformCoord(r.m_eye, m);
}

// After an upside-down: half a turn about one axis and a quarter about the other, at the orbit
// cameras' 0.0025 radian per dragged pixel.
void TurnOver(CSphereRenderer& r, uint8_t mode)
{
    // First drag: 1256 px along x, 1256 × 0.0025 = 3.14 rad, the half turn.
    r.m_dragStart = {0, 0};
    r.m_dragEnd = {1256, 0};
    r.ApplyCamera(mode);
    // The second drag starts where the first ended, so only its 628 px along y count: 628 × 0.0025
    // = 1.57 rad, the quarter turn.
    r.m_dragStart = {1256, 0};
    r.m_dragEnd = {1256, 628};
    r.ApplyCamera(mode);
    r.ApplyCamera(mode);
    // The points used for the turn are not left in the renderer for its next ApplyCamera.
    r.m_dragStart = {};
    r.m_dragEnd = {};
}

// The roll a flat renderer view takes for a 2-D picture turned to `angle`.
void RollToAngle(CSphereRenderer& r, int32_t angle)
{
    // a is the 2-D angle in degrees: flipped and mirrored gives a - 180 (90 becomes -90), flipped
    // alone a + 180 kept below 360 (90 becomes 270, 200 becomes 20), unflipped keeps a.
    int32_t a = angle;
    if (r.m_flipped != 0) {
        if (r.m_mirrored != 0)
            a -= 180;
        else
            a = a + 180 >= 360 ? a - 180 : a + 180;
    }
    // The flat camera is applied first and the roll set after it with the sign reversed: a 2-D
    // angle of 30 rolls the renderer by -30.
    r.ApplyCamera(PM_FLAT);
    r.SetRollAngle(-a);
}

// The five main-picture operations ApplyMain2D dispatches on, so mirror, upside-down, zoom and
// turn share one choice of camera and layout.
enum class PictureOp { Mirror, UpsideDown, ZoomIn, ZoomOut, Turn };

} // namespace

// ---- Shared steps -------------------------------------------------------------------------------

uint8_t CTarnwick_MFCDlg::CameraNibble(int camera) const
{
    // m_projModes packs two projection modes, camera 0's in the low nibble and camera 1's in the
    // high: 0x52 gives 2 for camera 0 and 5 for camera 1. Any index other than 0 reads the high
    // nibble.
    return camera == 0 ? static_cast<uint8_t>(m_projModes & 0x0F) : static_cast<uint8_t>(m_projModes >> 4);
}

// withFocus moves keyboard focus to control 4013 only while playing; audioStep picks a full pause
// or one without the audio state; sync false puts back the m_syncFrameIndex held before the pause,
// true keeps what the pause leaves.
void CTarnwick_MFCDlg::PauseForPictureCommand(bool withFocus, bool sync, bool audioStep)
{
    const bool playing = m_playState != PS_STOPPED;
    if (withFocus && playing)
        if (QWidget* pause = Control(4013))
            pause->setFocus();
    // Playback stops at the frame on the screen (timer, a running tick waited for), stopped or
    // not, and the sound buffer runs on muted from that frame; the commands then change the view
    // of that frame.
    const uint32_t syncBefore = m_syncFrameIndex;
    PauseForViewChange(audioStep ? PauseKind::Full : PauseKind::NoAudioState);
    if (!sync)
        m_syncFrameIndex = syncBefore;
}

// The data set decodes the cameras the 2-D transform draws, less those a renderer draws in the
// current view; with m_cameraLayout 1 its mask is left as it is.
void CTarnwick_MFCDlg::SetCameraMaskByView()
{
    if (m_cameraLayout == 1)
        return;
    const int main = m_subInMainPane == 1 ? 1 : 0;
    const int chosen = m_mainCameraSel != 0 ? 1 : 0;
    uint8_t mask = m_viewTransform.GetPlainCameraMask();
    switch (m_viewMode) {
    // The side pane, holding the camera not in the main pane, is a renderer: with camera 0 main,
    // bit 0x02 is cleared.
    case VM_2D_AND_360: mask &= static_cast<uint8_t>(~Bit(1 - main)); break;
    // Here the main pane is the renderer, so the main camera's bit goes.
    case VM_360_AND_2D: mask &= static_cast<uint8_t>(~Bit(main)); break;
    // Both panes are renderers: bits 0x01 and 0x02 are cleared.
    case VM_BOTH_360: mask &= 0xFC; break;
    // The single pane is a renderer for the chosen camera, so only its bit is cleared.
    case VM_360_FULL: mask &= static_cast<uint8_t>(~Bit(chosen)); break;
    default: break;
    }
    m_dataSet.SetCameraMask(mask);
}

void CTarnwick_MFCDlg::RefetchByView()
{
    // Nothing is decoded without a loaded recording, and during playback the next tick shows the
    // change.
    if (m_playState != kStopped || m_loaded == 0)
        return;
    const uint32_t frame = m_frameIndex;
    const uint8_t format = m_recordingFormat;
    const uint8_t chosen = m_mainCameraSel != 0 ? 1 : 0;
    // Two-camera views fetch one picture by m_subInMainPane, the chosen-camera views only the
    // chosen camera, any other view all cameras.
    switch (m_viewMode) {
    case VM_PIP:
    case VM_BOTH_2D:
    case VM_2D_AND_360:
    case VM_360_AND_2D:
    case VM_BOTH_360: m_dataSet.FetchPicture(frame, format, m_subInMainPane); break;
    case VM_MULTI:
    case VM_MULTI_360:
    case VM_360_FULL: m_dataSet.FetchCameraPicture(frame, format, chosen); break;
    case VM_SPLIT16_MULTI:
        m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, format, chosen);
        // Tile slots restart from the frame's place in a run of 16: frame 37 gives slot 5.
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 15), m_tileOffset);
        break;
    default: m_dataSet.FetchAllCameraPictures(frame, format); break;
    }
}

// Every picture command ends here; while m_tickBusy is 1 no repaint is asked for.
void CTarnwick_MFCDlg::RepaintWhenIdle()
{
    if (m_tickBusy != 1)
        update();
}

// ---- Main picture -------------------------------------------------------------------------------

namespace {

// The camera a main-picture command acts on: the main camera of the two-camera views, the chosen
// camera of the one-camera views of a multi-camera recording, else camera 1.
int MainPictureCamera(const CTarnwick_MFCDlg& w)
{
    // The result is only ever 0 or 1, by m_subInMainPane in the two-camera views and by
    // m_mainCameraSel in the chosen-camera views.
    if (IsTwoCameraView(w.m_viewMode))
        return w.m_subInMainPane == 1 ? 1 : 0;
    if (IsChosenCameraView(w.m_viewMode))
        return w.m_mainCameraSel != 0 ? 1 : 0;
    return 0;
}

// Any camera other than 0 reads the code of extra camera index 0.
uint8_t CodeOf(const CViewTransform& vt, int camera)
{
    return camera == 0 ? vt.m_code : vt.GetSubTransformCode(0);
}

// An empty m_subAngles counts as angle 0, so a camera 1 without extra cameras reads as unturned.
int32_t AngleOf(const CViewTransform& vt, int camera)
{
    if (camera == 0)
        return vt.m_angle;
    return vt.m_subAngles.empty() ? 0 : vt.m_subAngles[0];
}

// The 2-D operation of a main-picture command on the camera of the view. False when the view has
// none for it (the renderer zooms, the 16-split of a chosen camera does not turn).
bool ApplyMain2D(CTarnwick_MFCDlg& w, PictureOp op, int32_t angle)
{
    CViewTransform& vt = w.m_viewTransform;
    const uint8_t mode = w.m_viewMode;
    const int camera = MainPictureCamera(w);
    // The 16-splits act on camera 0 whichever camera is chosen, and always return true.
    if (mode == VM_SPLIT16 || mode == VM_SPLIT16_OF_7) {
        // Mirror and upside-down of the 16-split of camera 1 use the tile layout, of the 16-split
        // of one of seven the pane layout; the zooms use the tile layout in both.
        const int layout = mode == VM_SPLIT16 ? 2 : 0;
        switch (op) {
        case PictureOp::Mirror: vt.Mirror(0, layout); break;
        case PictureOp::UpsideDown: vt.Rotate180(0, layout); break;
        // The zooms take layout 2 in both 16-splits, whatever layout the mirror took.
        case PictureOp::ZoomIn: vt.ZoomIn(2); break;
        case PictureOp::ZoomOut: vt.ZoomOut(0, 2); break;
        case PictureOp::Turn: vt.RotateByAngle(angle, 0); break;
        }
        return true;
    }
    // Mirror, upside-down and turn still reach the 2-D transform below in these views.
    if (IsMainRendererView(mode) && (op == PictureOp::ZoomIn || op == PictureOp::ZoomOut))
        return false;
    if (mode == VM_SPLIT16_MULTI && op == PictureOp::Turn)
        return false;
    // paneScaled is 1 in the two-camera and chosen-camera views and layout is 2 only in
    // VM_SPLIT16_MULTI: a mirror in VM_PIP is Mirror(1, 0), in a single view Mirror(0, 0).
    const bool paneViews = IsTwoCameraView(mode) || IsChosenCameraView(mode);
    const uint8_t paneScaled = paneViews ? 1 : 0;
    const int layout = mode == VM_SPLIT16_MULTI ? 2 : 0;
    // Camera 1 goes to the Sub operations on extra camera 0 only in a pane view; elsewhere every
    // operation lands on camera 0.
    if (camera == 0 || !paneViews) {
        switch (op) {
        case PictureOp::Mirror: vt.Mirror(paneScaled, layout); break;
        case PictureOp::UpsideDown: vt.Rotate180(paneScaled, layout); break;
        case PictureOp::ZoomIn: vt.ZoomIn(layout); break;
        case PictureOp::ZoomOut: vt.ZoomOut(paneScaled, layout); break;
        case PictureOp::Turn: vt.RotateByAngle(angle, 0); break;
        }
    } else {
        switch (op) {
        case PictureOp::Mirror: vt.MirrorSub(layout, 0); break;
        case PictureOp::UpsideDown: vt.Rotate180Sub(layout, 0); break;
        case PictureOp::ZoomIn: vt.ZoomInSub(layout, 0); break;
        case PictureOp::ZoomOut: vt.ZoomOutSub(layout, 0); break;
        case PictureOp::Turn: vt.RotateByAngleSub(angle, 0, 0); break;
        }
    }
    return true;
}

// The nibble of the camera the main renderer draws, by view (0 outside the renderer views).
uint8_t MainRendererNibble(const CTarnwick_MFCDlg& w, bool camera1InBoth360)
{
    // camera1InBoth360 true reads camera 0's nibble in VM_BOTH_360 whichever camera is in the main
    // pane; every caller here passes true. Views outside these three give 0.
    switch (w.m_viewMode) {
    case VM_360_AND_2D: return w.CameraNibble(w.m_subInMainPane == 1 ? 1 : 0);
    case VM_BOTH_360: return w.CameraNibble(camera1InBoth360 ? 0 : (w.m_subInMainPane == 1 ? 1 : 0));
    case VM_360_FULL: return w.CameraNibble(w.m_mainCameraSel != 0 ? 1 : 0);
    default: return 0;
    }
}

} // namespace

void CTarnwick_MFCDlg::OnMirror()
{
    ApplyMain2D(*this, PictureOp::Mirror, 0);
    const uint8_t mode = m_viewMode;
    if (IsRendererSyncView(mode)) {
        // The renderer's mirror is set from the code ApplyMain2D has just changed, so it must
        // follow the 2-D mirror; the mesh is rebuilt to match.
        m_mainRenderer.SyncMirror(CameraNibble(0), CodeOf(m_viewTransform, MainPictureCamera(*this)));
        m_mainRenderer.BuildMesh(CameraNibble(0));
    }
    SetCameraMaskByView();
    // Renderer views apply the camera again; ring and dome swing the eye round first, and in
    // VM_360_FULL a two-eye view drops any drag.
    if (IsMainRendererView(mode)) {
        const uint8_t n = MainRendererNibble(*this, true);
        if (n == PM_RING || n == PM_DOME)
            OrbitTurnAround(m_mainRenderer);
        if (mode == VM_360_FULL && n == PM_TWO_EYE) {
            m_mainRenderer.m_dragStart = {};
            m_mainRenderer.m_dragEnd = {};
        }
        m_mainRenderer.ApplyCamera(n);
    }
    RefetchByView();
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnUpsideDown()
{
    ApplyMain2D(*this, PictureOp::UpsideDown, 0);
    const uint8_t mode = m_viewMode;
    const int camera = MainPictureCamera(*this);
    if (IsRendererSyncView(mode)) {
        // The projection synced is camera 1's only in a renderer view with camera 1 in the main
        // pane, otherwise camera 0's.
        const uint8_t n = IsMainRendererView(mode) && camera == 1 ? CameraNibble(1) : CameraNibble(0);
        m_mainRenderer.SyncUpsideDown(n, CodeOf(m_viewTransform, camera));
        m_mainRenderer.BuildMesh(n);
    }
    SetCameraMaskByView();
    const uint8_t n = MainRendererNibble(*this, true);
    // Only renderer views re-aim the camera: flat-like projections are applied again, ring and
    // dome (and two-eye in VM_360_FULL) are turned over; other projections get no camera step.
    if (mode == VM_360_AND_2D || mode == VM_BOTH_360) {
        if (n == PM_FLAT || n == PM_PANORAMA)
            m_mainRenderer.ApplyCamera(n);
        else if (n == PM_RING || n == PM_DOME)
            TurnOver(m_mainRenderer, n);
    } else if (mode == VM_360_FULL) {
        if (n == PM_FLAT || n == PM_PANORAMA || n == PM_TALL_FISHEYE || n == PM_TALL_FLAT || n == PM_TALL_PANORAMA)
            m_mainRenderer.ApplyCamera(n);
        else if (n == PM_RING || n == PM_DOME || n == PM_TWO_EYE)
            TurnOver(m_mainRenderer, n);
    }
    RefetchByView();
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnZoomIn()
{
    // At the smallest source there is nothing left to enlarge: the camera the zoom acts on is
    // tested, camera 2 where it is the one shown.
    const CViewTransform& vt = m_viewTransform;
    // The test runs before the pause, so a zoom refused at the limit leaves playback running;
    // camera 1's sizes are read only when extra cameras exist.
    if (MainPictureCamera(*this) == 1 && vt.m_extraCount > 0) {
        if (vt.GetSubSrcWidth(0) == 1 || vt.GetSubCanvasHeight(0) == 1)
            return;
    } else if (vt.GetSrcWidth() == 1 || vt.GetCanvasHeight() == 1) {
        return;
    }
    PauseForPictureCommand(false, false, true);
    // ApplyMain2D refuses zooms only in the renderer views, so there the renderer zooms by 0.5
    // instead.
    if (!ApplyMain2D(*this, PictureOp::ZoomIn, 0) && IsMainRendererView(m_viewMode))
        m_mainRenderer.Zoom(0.5f);
    SetCameraMaskByView();
    if (IsMainRendererView(m_viewMode))
        m_mainRenderer.ApplyCamera(MainRendererNibble(*this, true));
    RefetchByView();
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnZoomOut()
{
    PauseForPictureCommand(false, false, true);
    // Zooming out has no size test; in the renderer views the renderer zooms by -0.5 instead.
    if (!ApplyMain2D(*this, PictureOp::ZoomOut, 0) && IsMainRendererView(m_viewMode))
        m_mainRenderer.Zoom(-0.5f);
    SetCameraMaskByView();
    if (IsMainRendererView(m_viewMode))
        m_mainRenderer.ApplyCamera(MainRendererNibble(*this, true));
    RefetchByView();
    RepaintWhenIdle();
}

namespace {

// Shows the angle dialog until it gives an angle of 1 to 359 (true) or is closed otherwise.
bool AskTurnAngle(CTarnwick_MFCDlg& w, bool needLoaded, int32_t* angle)
{
    // m_loaded is tested at the start of every round when needLoaded is set, not only before the
    // first dialog.
    for (;;) {
        if (needLoaded && w.m_loaded != 1)
            return false;
        CRotationDLG dialog(&w);
        // Any result but 1 leaves without an angle; an entry of 0 or 360 is prompted against and
        // the dialog opens again, while 45 returns 45.
        if (dialog.DoModal() != 1)
            return false;
        if (dialog.m_resultAngle > 0 && dialog.m_resultAngle < 360) {
            *angle = dialog.m_resultAngle;
            return true;
        }
        ShowPrompt(&w, QString::fromUtf8("角度は1度から359度の間で入力してください。"), QString::fromUtf8("エラー"));
    }
}

} // namespace

// sign is +1 or -1, so an anticlockwise entry of 90 turns by -90; the view tests come before the
// dialog, so where no turn is made no dialog opens.
static void TurnMain(CTarnwick_MFCDlg& w, int sign, bool needLoaded)
{
    const uint8_t mode = w.m_viewMode;
    const int camera = MainPictureCamera(w);
    // The renderer views turn only a flat view; the 16-split of a chosen camera does not turn.
    if (IsMainRendererView(mode) && w.CameraNibble(camera) != PM_FLAT)
        return;
    if (mode == VM_SPLIT16_MULTI)
        return;
    int32_t a = 0;
    if (!AskTurnAngle(w, needLoaded, &a))
        return;
    ApplyMain2D(w, PictureOp::Turn, sign * a);
    // The renderer rolls to the angle the transform holds after the turn, read back with AngleOf,
    // rather than to the entered one.
    if (IsMainRendererView(mode))
        RollToAngle(w.m_mainRenderer, AngleOf(w.m_viewTransform, camera));
    w.SetCameraMaskByView();
    w.RefetchByView();
    w.RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnRotateClockwise()
{
    // Only the clockwise turn passes needLoaded, so only its dialog rounds test m_loaded.
    TurnMain(*this, 1, true);
}

void CTarnwick_MFCDlg::OnRotateAnticlockwise()
{
    TurnMain(*this, -1, false);
}

void CTarnwick_MFCDlg::OnFrontBackFlip()
{
    if (m_viewMode != VM_360_FULL || CameraNibble(0) != PM_TWO_EYE)
        return;
    // π is added with no wrap: two flips leave the yaw 2π above where it began.
    m_mainRenderer.m_vrYaw += 3.1415927f;
    m_mainRenderer.ApplyCamera(PM_TWO_EYE);
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnResetView()
{
    // The tool bits are masked out of m_dragTool, so the rotate tool counts even while a drag is
    // under way.
    const bool rotateTool = (m_dragTool & DT_TOOL_MASK) == DT_ROTATE;
    const int32_t w = m_dataSet.GetFrameWidth(), h = m_dataSet.GetFrameHeight();
    const int32_t sw = m_dataSet.GetSubCameraWidth(0), sh = m_dataSet.GetSubCameraHeight(0);
    const int count = m_dataSet.GetSubCameraCount();
    CViewTransform& vt = m_viewTransform;
    const uint8_t mode = m_viewMode;
    PauseForPictureCommand(false, false, true);

    // The 16-splits reset camera 0 fully: stored codes cleared and the picture fitted to its tile.
    if (mode == VM_SPLIT16 || mode == VM_SPLIT16_OF_7) {
        vt.StoreAndReset();
        vt.m_storedCodes = 0;
        vt.InitCamera1(w, h, m_subInMainPane);
        vt.FitCamera1ToTile(1);
    } else if (IsTwoCameraView(mode) || mode == VM_MULTI || mode == VM_MULTI_360 || mode == VM_360_FULL) {
        m_mainRenderer.ResetCamera();
        const bool chosenView = !IsTwoCameraView(mode);
        // m_storedCodes holds camera 0's code in the low nibble and camera 1's in the high: only
        // the reset camera's nibble is set, to TC_RECTS under the rotate tool or else 0, and its
        // stored angle is zeroed only under that tool.
        if (MainPictureCamera(*this) == 0) {
            if (rotateTool)
                vt.m_storedAngle = 0;
            vt.m_storedCodes = static_cast<uint8_t>((vt.m_storedCodes & 0xF0) | (rotateTool ? TC_RECTS : 0));
            vt.InitCamera1(w, h, m_subInMainPane);
        } else {
            if (rotateTool)
                vt.m_storedSubAngle = 0;
            vt.m_storedCodes = static_cast<uint8_t>((vt.m_storedCodes & 0x0F) | (rotateTool ? TC_RECTS << 4 : 0));
            // The last argument of InitExtraCameras is 1 only in VM_PIP.
            vt.InitExtraCameras(count, sw, sh, 1, !chosenView && mode == VM_PIP ? 1 : 0);
        }
    } else if (mode == VM_SPLIT16_MULTI) {
        m_mainRenderer.ResetCamera();
        // Here the reset camera's nibble is cleared whatever the tool, and the picture fitted to
        // the multi tile.
        if (MainPictureCamera(*this) == 0) {
            vt.m_storedCodes &= 0xF0;
            vt.InitCamera1(w, h, m_subInMainPane);
            vt.FitCamera1ToMultiTile(1);
        } else {
            vt.m_storedCodes &= 0x0F;
            vt.InitExtraCameras(count, sw, sh, 1, 0);
            vt.FitSubToMultiTile(1, 0);
        }
    } else {
        // Other views reset camera 0 alone; under the rotate tool it is left in TC_RECTS at angle
        // 0.
        vt.StoreAndReset();
        if (rotateTool) {
            vt.m_storedCodes = TC_RECTS;
            vt.m_storedAngle = 0;
        } else {
            vt.m_storedCodes = 0;
        }
        vt.InitCamera1(w, h, m_subInMainPane);
    }
    // A drag under way ends here: what it would apply belongs to the old picture.
    if ((m_dragTool & DT_DRAGGING) != 0)
        CancelDrag();
    SetCameraMaskByView();
    // VM_2D_AND_360, the multi views and VM_SPLIT16_MULTI get no pose reset; the listed views
    // clear mirror and flip first, then reset pose, mesh and camera for the main picture camera's
    // projection.
    if (mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_360_AND_2D || mode == VM_BOTH_360 || mode == VM_360_FULL) {
        const uint8_t n = CameraNibble(MainPictureCamera(*this));
        m_mainRenderer.m_mirrored = 0;
        m_mainRenderer.m_flipped = 0;
        m_mainRenderer.ResetPose(n);
        m_mainRenderer.BuildMesh(n);
        m_mainRenderer.ApplyCamera(n);
    }
    RefetchByView();
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnToolRotate()
{
    const uint8_t mode = m_viewMode;
    // In renderer views the turn is a roll drag, set only for a flat or plane projection;
    // otherwise the tool stays as it was, and either way nothing is paused or decoded.
    if (mode == VM_360_AND_2D || mode == VM_BOTH_360 || mode == VM_360_FULL || mode == VM_SEPARATE) {
        const int camera = mode == VM_360_FULL || mode == VM_SEPARATE ? (m_mainCameraSel != 0 ? 1 : 0)
                                                                      : (m_subInMainPane == 1 ? 1 : 0);
        const uint8_t n = CameraNibble(camera);
        if (n == PM_FLAT || n == PM_PLANE)
            m_dragTool = DT_ROLL_DRAG;
        return;
    }
    m_dragTool = DT_ROTATE;
    PauseForPictureCommand(true, true, true);

    // The turning drag needs the pictures drawn through rectangles (TC_RECTS).
    CViewTransform& vt = m_viewTransform;
    const bool pipViews = mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_2D_AND_360;
    const bool multiViews = (mode == VM_MULTI || mode == VM_MULTI_360) && m_cameraLayout != 1;
    uint8_t stored = vt.m_storedCodes;
    if (pipViews || multiViews) {
        const uint8_t c = vt.m_code;
        // Codes whose low two bits are 0 or 2 get both bits set; two-camera views keep bits 2-3
        // from the code (4 gives a low nibble of 7), the multi views keep only 3.
        if ((c & 3) == 0 || (c & 3) == 2) {
            // Codes 2, 4 and 6 also get the source rectangle widened to the whole picture.
            if (c == 2 || c == 4 || c == 6)
                vt.m_src = {0, 0, vt.m_picWidth, vt.m_picHeight};
            stored = pipViews ? static_cast<uint8_t>((stored & 0xF3) | c | 3) : static_cast<uint8_t>((stored & 0xF3) | 3);
        }
        // Camera 1's nibble gets 0x30 when its low two bits are 0, in two-camera views or when the
        // data set has sub cameras.
        if ((pipViews || m_dataSet.GetSubCameraCount() != 0) && ((stored >> 4) & 3) == 0)
            stored |= 0x30;
        // Changed codes are written back: the low nibble to m_code, the high nibble to extra
        // camera 0's code when one exists.
        if (stored != vt.m_storedCodes) {
            vt.m_storedCodes = stored;
            vt.m_code = stored & 0x0F;
            if (vt.m_extraCount > 0 && !vt.m_subCodes.empty())
                vt.m_subCodes[0] = static_cast<uint8_t>(stored >> 4);
        }
    }
    // This mask is the transform's plain one, with no renderer bits cleared.
    if (m_cameraLayout != 1)
        m_dataSet.SetCameraMask(vt.GetPlainCameraMask());

    // Unlike RefetchByView, the play state is not tested: the decode runs whenever a recording is
    // loaded.
    if (m_loaded == 0)
        return;
    const uint32_t frame = m_frameIndex;
    const uint8_t format = m_recordingFormat;
    const uint8_t chosen = m_mainCameraSel != 0 ? 1 : 0;
    switch (mode) {
    case VM_PIP:
    case VM_BOTH_2D: m_dataSet.FetchPicture(frame, format, m_subInMainPane); break;
    case VM_MULTI:
    case VM_MULTI_360: {
        // With camera choice non-zero the test reads m_code's low bits, otherwise the high nibble
        // of m_storedCodes; both bits set and a layout other than 1 fetch the two-camera picture,
        // else only the chosen camera.
        const bool rects = chosen != 0 ? (vt.m_code & 3) == 3 : ((vt.m_storedCodes >> 4) & 3) == 3;
        if (m_cameraLayout != 1 && rects)
            m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        else
            m_dataSet.FetchCameraPicture(frame, format, chosen);
        break;
    }
    case VM_SPLIT16_MULTI:
        m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, format, chosen);
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 15), m_tileOffset);
        break;
    default: m_dataSet.FetchAllCameraPictures(frame, format); break;
    }
}

// These tools only set m_dragTool: no pause, mask change or decode.
void CTarnwick_MFCDlg::OnToolRangeZoom() { m_dragTool = DT_RANGE_ZOOM; }
void CTarnwick_MFCDlg::OnToolMove() { m_dragTool = DT_MOVE; }
void CTarnwick_MFCDlg::OnToolRotateSub() { m_dragTool = DT_ROTATE; }
void CTarnwick_MFCDlg::OnLensAdjustMove() { m_dragTool = DT_CIRCLE_MOVE; }
void CTarnwick_MFCDlg::OnLensAdjustSize() { m_dragTool = DT_CIRCLE_SIZE; }

void CTarnwick_MFCDlg::OnLensAdjustReset()
{
    const uint8_t mode = m_viewMode;
    // -1 marks views with no lens-circle camera; those only repaint.
    int camera = -1;
    if (IsTwoCameraView(mode))
        camera = m_subInMainPane == 1 ? 1 : 0;
    else if (mode == VM_MULTI || mode == VM_MULTI_360 || mode == VM_360_FULL)
        camera = m_mainCameraSel != 0 ? 1 : 0;
    if (camera >= 0) {
        const int32_t w = camera == 0 ? m_dataSet.GetFrameWidth() : m_dataSet.GetSubCameraWidth(0);
        const int32_t h = camera == 0 ? m_dataSet.GetFrameHeight() : m_dataSet.GetSubCameraHeight(0);
        // A recording without a picture size keeps the circle it has.
        if (w > 0 && h > 0) {
            m_mainRenderer.m_lensCentreU = 0.5f;
            m_mainRenderer.m_lensCentreV = 0.5f;
            // The circle is centred and its U size is height over width: a 1920 × 1080 picture
            // gives 0.5625, with V 1.
            m_mainRenderer.m_lensSizeU = static_cast<float>(h) / static_cast<float>(w);
            m_mainRenderer.m_lensSizeV = 1.f;
            m_mainRenderer.BuildMesh(CameraNibble(camera));
        }
    }
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnNightMode()
{
    if (m_loaded != 1)
        return;
    PauseForPictureCommand(true, false, true);
    // Stays 0 for formats other than 16, 17 and 18, so for those m_nightView and both buttons end
    // up off.
    uint8_t value = 0;
    const uint8_t format = m_recordingFormat;
    if (format == 16 || format == 17 || format == 18) {
        // Only the block-stream recordings decode through the night-view filter.
        value = m_dataSet.m_player.m_nightView.load() != 0 ? 0 : 1;
        // The player's atomic flag is toggled, any non-zero value to 0 and 0 to 1, and the new
        // value stored back.
        m_dataSet.m_player.m_nightView.store(value);
    }
    m_nightView = value;
    // Controls 1185 and 1189 both show the new state and are repainted at once.
    for (int id : {1185, 1189})
        if (auto* button = ControlAs<CImageTab>(id)) {
            button->SetChecked(value);
            button->update();
        }
    RefetchByView();
    // The separate camera windows repaint from the same decode when they are shown.
    RepaintWhenIdle();
}

// ---- Second picture -----------------------------------------------------------------------------
// They act on the other camera of the two-camera views (the one not in the main pane) and on the
// side renderer; elsewhere they do nothing.

namespace {

// Each is 0 or 1 and the two always differ.
int OtherCamera(const CTarnwick_MFCDlg& w)
{
    return w.m_subInMainPane == 1 ? 0 : 1;
}

int MainCamera(const CTarnwick_MFCDlg& w)
{
    return w.m_subInMainPane == 1 ? 1 : 0;
}

// The data set gets the 2-D transform's plain mask less the bits in cleared.
void SetPlainMask(CTarnwick_MFCDlg& w, uint8_t cleared)
{
    w.m_dataSet.SetCameraMask(static_cast<uint8_t>(w.m_viewTransform.GetPlainCameraMask() & ~cleared));
}

// The plain mask of a second-picture command, less the cameras a renderer draws in that view.
void SetSubCommandMask(CTarnwick_MFCDlg& w)
{
    // The same bits SetCameraMaskByView clears in the two-camera views; other views clear none,
    // and m_cameraLayout is not consulted.
    switch (w.m_viewMode) {
    case VM_2D_AND_360: SetPlainMask(w, Bit(OtherCamera(w))); break;
    case VM_360_AND_2D: SetPlainMask(w, Bit(MainCamera(w))); break;
    case VM_BOTH_360: SetPlainMask(w, 0x03); break;
    default: SetPlainMask(w, 0); break;
    }
}

void FetchTwoCameraPicture(CTarnwick_MFCDlg& w)
{
    // Decodes only when stopped with a recording loaded, and always as the two-camera picture.
    if (w.m_playState == kStopped && w.m_loaded != 0)
        w.m_dataSet.FetchPicture(w.m_frameIndex, w.m_recordingFormat, w.m_subInMainPane);
}

} // namespace

void CTarnwick_MFCDlg::OnResetViewSub()
{
    const uint8_t mode = m_viewMode;
    if (!IsTwoCameraView(mode))
        return;
    const int other = OtherCamera(*this);
    // The whole of m_dragTool must equal DT_ROTATE, so with DT_DRAGGING set the rotate tool does
    // not count here.
    const bool rotateTool = m_dragTool == DT_ROTATE;
    const int32_t w = m_dataSet.GetFrameWidth(), h = m_dataSet.GetFrameHeight();
    const int32_t sw = m_dataSet.GetSubCameraWidth(0), sh = m_dataSet.GetSubCameraHeight(0);
    const int count = m_dataSet.GetSubCameraCount();
    CViewTransform& vt = m_viewTransform;
    // Same nibble rule as OnResetView: camera 0 in the low nibble of m_storedCodes, camera 1 in
    // the high.
    auto resetOther = [&](bool keepForRotate, uint8_t fullPane) {
        if (other == 0) {
            if (keepForRotate)
                vt.m_storedAngle = 0;
            vt.m_storedCodes = static_cast<uint8_t>((vt.m_storedCodes & 0xF0) | (keepForRotate ? TC_RECTS : 0));
            vt.InitCamera1(w, h, m_subInMainPane);
        } else {
            if (keepForRotate)
                vt.m_storedSubAngle = 0;
            vt.m_storedCodes = static_cast<uint8_t>((vt.m_storedCodes & 0x0F) | (keepForRotate ? TC_RECTS << 4 : 0));
            vt.InitExtraCameras(count, sw, sh, m_subInMainPane, fullPane);
        }
    };
    // Where the side pane is 2-D the reset keeps the rotate tool's TC_RECTS, with the last
    // argument 1 in VM_PIP; the side-renderer views reset the 2-D picture plainly, after the
    // renderer.
    const bool twoDSide = mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_360_AND_2D;
    m_sideRenderer.ResetCamera();
    if (twoDSide)
        resetOther(rotateTool, mode == VM_PIP ? 1 : 0);
    if ((m_dragTool & DT_DRAGGING) != 0)
        CancelDrag();
    const uint8_t n = CameraNibble(other);
    SetSubCommandMask(*this);
    // The side renderer is reset in every two-camera view, mirror and flip cleared before pose,
    // mesh and camera.
    m_sideRenderer.m_mirrored = 0;
    m_sideRenderer.m_flipped = 0;
    m_sideRenderer.ResetPose(n);
    m_sideRenderer.BuildMesh(n);
    m_sideRenderer.ApplyCamera(n);
    if (!twoDSide)
        resetOther(false, 0);
    FetchTwoCameraPicture(*this);
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnMirrorSub()
{
    const uint8_t mode = m_viewMode;
    if (!IsTwoCameraView(mode))
        return;
    const int other = OtherCamera(*this);
    // Camera 0 is mirrored with pane scale 1 and layout 1; camera 1 with layout 1 on extra camera
    // 0.
    if (other == 0)
        m_viewTransform.Mirror(1, 1);
    else
        m_viewTransform.MirrorSub(1, 0);
    const uint8_t n = CameraNibble(other);
    // The side renderer follows the other camera's new code, so its mirror stays in step even
    // while the side pane is 2-D.
    m_sideRenderer.SyncMirror(n, CodeOf(m_viewTransform, other));
    m_sideRenderer.BuildMesh(n);
    SetSubCommandMask(*this);
    // Only the side-renderer views re-aim the camera; ring and dome swing the eye round first.
    if (mode == VM_2D_AND_360 || mode == VM_BOTH_360) {
        if (n == PM_RING || n == PM_DOME)
            OrbitTurnAround(m_sideRenderer);
        m_sideRenderer.ApplyCamera(n);
    }
    FetchTwoCameraPicture(*this);
    RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnUpsideDownSub()
{
    const uint8_t mode = m_viewMode;
    if (!IsTwoCameraView(mode))
        return;
    const int other = OtherCamera(*this);
    if (other == 0)
        m_viewTransform.Rotate180(1, 1);
    else
        m_viewTransform.Rotate180Sub(1, 0);
    const uint8_t n = CameraNibble(other);
    m_sideRenderer.SyncUpsideDown(n, CodeOf(m_viewTransform, other));
    m_sideRenderer.BuildMesh(n);
    SetSubCommandMask(*this);
    // In VM_2D_AND_360 only ring and dome turn over; in VM_BOTH_360 every projection but flat and
    // panorama does.
    if (mode == VM_2D_AND_360) {
        if (n == PM_FLAT || n == PM_PANORAMA)
            m_sideRenderer.ApplyCamera(n);
        else if (n == PM_RING || n == PM_DOME)
            TurnOver(m_sideRenderer, n);
    } else if (mode == VM_BOTH_360) {
        if (n == PM_FLAT || n == PM_PANORAMA)
            m_sideRenderer.ApplyCamera(n);
        else
            TurnOver(m_sideRenderer, n);
    }
    FetchTwoCameraPicture(*this);
    RepaintWhenIdle();
}

static void ZoomSub(CTarnwick_MFCDlg& w, bool in)
{
    const uint8_t mode = w.m_viewMode;
    if (!IsTwoCameraView(mode))
        return;
    const int other = OtherCamera(w);
    CViewTransform& vt = w.m_viewTransform;
    // Side-renderer views zoom the renderer by ±0.5; the others zoom the other camera's 2-D
    // picture with layout 1.
    if (mode == VM_2D_AND_360 || mode == VM_BOTH_360) {
        w.m_sideRenderer.Zoom(in ? 0.5f : -0.5f);
    } else if (other == 0) {
        if (in)
            vt.ZoomIn(1);
        else
            vt.ZoomOut(1, 1);
    } else {
        if (in)
            vt.ZoomInSub(1, 0);
        else
            vt.ZoomOutSub(1, 0);
    }
    SetSubCommandMask(w);
    if (mode == VM_2D_AND_360 || mode == VM_BOTH_360)
        w.m_sideRenderer.ApplyCamera(w.CameraNibble(other));
    FetchTwoCameraPicture(w);
    w.RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnZoomInSub() { ZoomSub(*this, true); }
void CTarnwick_MFCDlg::OnZoomOutSub() { ZoomSub(*this, false); }

static void TurnSub(CTarnwick_MFCDlg& w, int sign)
{
    const uint8_t mode = w.m_viewMode;
    const int other = OtherCamera(w);
    // The side-renderer views turn only a flat projection; the dialog here never tests m_loaded.
    const bool sideRenderer = mode == VM_2D_AND_360 || mode == VM_BOTH_360;
    if (sideRenderer && w.CameraNibble(other) != PM_FLAT)
        return;
    int32_t a = 0;
    if (!AskTurnAngle(w, false, &a))
        return;
    // The other camera turns with pane scale 1, camera 1 on extra camera 0; the renderer then
    // rolls to the angle the transform holds.
    if (other == 0)
        w.m_viewTransform.RotateByAngle(sign * a, 1);
    else
        w.m_viewTransform.RotateByAngleSub(sign * a, 1, 0);
    if (sideRenderer)
        RollToAngle(w.m_sideRenderer, AngleOf(w.m_viewTransform, other));
    SetSubCommandMask(w);
    FetchTwoCameraPicture(w);
    w.RepaintWhenIdle();
}

void CTarnwick_MFCDlg::OnRotateClockwiseSub() { TurnSub(*this, 1); }
void CTarnwick_MFCDlg::OnRotateAnticlockwiseSub() { TurnSub(*this, -1); }

static void SubProjection(CTarnwick_MFCDlg& w, uint8_t p)
{
    // Without a loaded recording (m_loaded 1) no projection changes.
    if (w.m_loaded != 1)
        return;
    const uint8_t mode = w.m_viewMode;
    const int other = OtherCamera(w);
    uint8_t next = 0;
    // Fisheye moves the side pane out of its renderer: VM_2D_AND_360 becomes VM_BOTH_2D,
    // VM_BOTH_360 becomes VM_360_AND_2D; other views are left.
    if (p == PM_FISHEYE) {
        // The fisheye picture is drawn in 2-D: the side pane leaves its renderer.
        if (mode == VM_2D_AND_360)
            next = VM_BOTH_2D;
        else if (mode == VM_BOTH_360)
            next = VM_360_AND_2D;
        else
            return;
    } else {
        // Other projections put the side pane in a renderer: VM_PIP and VM_BOTH_2D become
        // VM_2D_AND_360, VM_360_AND_2D becomes VM_BOTH_360; a side renderer already showing p
        // returns with nothing changed.
        if (mode == VM_PIP || mode == VM_BOTH_2D)
            next = VM_2D_AND_360;
        else if (mode == VM_360_AND_2D)
            next = VM_BOTH_360;
        else if ((mode == VM_2D_AND_360 || mode == VM_BOTH_360) && w.CameraNibble(other) != p)
            next = mode;
        else
            return;
    }
    w.m_viewMode = next;
    // The other camera's nibble takes p: other 1, p 5 and modes 0x23 give 0x53.
    w.m_projModes = other == 0 ? static_cast<uint8_t>((w.m_projModes & 0xF0) | p)
                               : static_cast<uint8_t>((w.m_projModes & 0x0F) | (p << 4));
    // The mesh is built for p before the pause; fisheye has none, being drawn in 2-D.
    if (p != PM_FISHEYE)
        w.m_sideRenderer.BuildMesh(p);
    w.PauseForPictureCommand(true, true, true);
    if (p == PM_FISHEYE) {
        // Masks follow the new view: VM_BOTH_2D clears nothing, VM_360_AND_2D the main camera,
        // VM_2D_AND_360 the other camera, VM_BOTH_360 both.
        if (next == VM_BOTH_2D)
            SetPlainMask(w, 0);
        else
            SetPlainMask(w, Bit(MainCamera(w)));
    } else {
        if (next == VM_2D_AND_360)
            SetPlainMask(w, Bit(other));
        else
            SetPlainMask(w, 0x03);
        // A flat side view starts from a reset camera rolled to the other camera's 2-D angle, so a
        // turned picture stays turned.
        if (p == PM_FLAT) {
            w.m_sideRenderer.ResetCamera();
            w.m_sideRenderer.ApplyCamera(PM_FLAT);
            w.m_sideRenderer.SetRollAngle(-AngleOf(w.m_viewTransform, other));
        } else {
            w.m_sideRenderer.ApplyCamera(p);
        }
    }
    // The two-camera picture is fetched whatever the play state.
    w.m_dataSet.FetchPicture(w.m_frameIndex, w.m_recordingFormat, w.m_subInMainPane);
    w.RepaintWhenIdle();
}

// Each projection command passes its own mode to SubProjection.
void CTarnwick_MFCDlg::OnSubProjectionFisheye() { SubProjection(*this, PM_FISHEYE); }
void CTarnwick_MFCDlg::OnSubProjectionFlat() { SubProjection(*this, PM_FLAT); }
void CTarnwick_MFCDlg::OnSubProjectionPanorama() { SubProjection(*this, PM_PANORAMA); }
void CTarnwick_MFCDlg::OnSubProjectionRing() { SubProjection(*this, PM_RING); }
void CTarnwick_MFCDlg::OnSubProjectionDome() { SubProjection(*this, PM_DOME); }
void CTarnwick_MFCDlg::OnSubProjectionHalfSphere() { SubProjection(*this, PM_HALF_SPHERE); }
