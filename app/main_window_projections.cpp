// The side-pane layouts (both cameras side by side, the second in the lower-right panel), the
// camera and corner buttons 3010 to 3013, and the projection commands that put a 360-degree
// camera through the main renderer.
//
// When a camera moves between the main renderer and the side renderer, the two renderers swap
// their view state, so each camera keeps its own zoom, orientation and picture circle.

#include "app/main_window.h"

#include "app/separate_window.h"

namespace {

// Each camera's projection is kept as four bits of m_projModes: camera index 0 in the low bits,
// index 1 in the high bits. The side-pane view mode is worked out from those bits and from which
// camera m_subInMainPane puts in the main pane. The camera buttons, corner buttons and projection
// commands all branch on m_viewMode and update m_mainCameraSel, m_subInMainPane, the nibbles and
// m_viewTransform. They then set the camera mask, fetch pictures (mostly only while stopped) and
// show or mark buttons. When a camera changes pane or projection, RecreateDevices sizes the two
// CSphereRenderer devices, SwapRenderers exchanges their view states and the hand-over helpers set
// mirror, flip and roll. In VM_SEPARATE the projection commands go to the camera windows instead.
constexpr uint8_t kStopped = 0;
// These are values of m_dragTool that are set and compared below; ApplyProjection compares only
// the low five bits of m_dragTool.
constexpr uint8_t kToolMove = 2;
constexpr uint8_t kToolRotate = 3;
constexpr uint8_t kToolViewDrag = 4;
constexpr uint8_t kToolRollDrag = 5;


// True for play states 3 to 6 and for 48, 64, 80 and 96, the multiples of 16 from 48 to 96.
// OnSwapCameras leaves 3013 disabled in these states.
bool PlayingFast(uint8_t state)
{
    return (state >= 3 && state <= 6) || (state >= 48 && state <= 96 && state % 16 == 0);
}

// The projection button of a nibble, 0 for a nibble without one.
int ProjectionButton(uint8_t nibble)
{
    switch (nibble) {
    case 0: return 3020;
    case 2: return 3021;
    case 3: return 3022;
    case 4: return 3023;
    case 5: return 3024;
    // Nibbles 6 and 14 share button 3034, the button ApplyProjection marks for the half sphere.
    case 6:
    case 14: return 3034;
    default: return 0;
    }
}

// These are the groups passed to MarkOne: one for the projection buttons, one for the camera and
// corner buttons.
constexpr std::initializer_list<int> kProjectionButtons = {3020, 3021, 3022, 3023, 3024, 3034};
constexpr std::initializer_list<int> kCameraButtons = {3010, 3011, 3012, 3013};

} // namespace

// Camera 0 reads the low four bits and any other index reads the high four. For example,
// m_projModes 0x52 gives 2 for camera 0 and 5 for camera 1.
uint8_t CTarnwick_MFCDlg::Nibble(uint8_t camera) const
{
    return camera == 0 ? (m_projModes & 0x0F) : (m_projModes >> 4);
}

// Only the chosen camera's four bits are written; value is cut to four bits and the other camera's
// bits are kept. For example, SetNibble(1, 3) on 0x52 gives 0x32.
void CTarnwick_MFCDlg::SetNibble(uint8_t camera, uint8_t value)
{
    if (camera == 0)
        m_projModes = static_cast<uint8_t>((m_projModes & 0xF0) | (value & 0x0F));
    else
        m_projModes = static_cast<uint8_t>((m_projModes & 0x0F) | ((value & 0x0F) << 4));
}

// Camera 0's code comes from the main transform and any other index from sub transform 0. The
// hand-over helpers and the flat roll decisions test bits of this code.
uint8_t CTarnwick_MFCDlg::CameraCode(uint8_t camera) const
{
    return camera == 0 ? m_viewTransform.m_code : m_viewTransform.GetSubTransformCode(0);
}

int32_t CTarnwick_MFCDlg::CameraAngle(uint8_t camera) const
{
    if (camera == 0)
        return m_viewTransform.m_angle;
    // With no sub angle stored, camera 1's angle is 0, so any roll derived from it is 0.
    return m_viewTransform.m_subAngles.empty() ? 0 : m_viewTransform.m_subAngles[0];
}

void CTarnwick_MFCDlg::SetRendererUp(CSphereRenderer& renderer, uint8_t nibble)
{
    // The mesh for the nibble is built before the renderer's camera is applied for it;
    // EnterLayoutByProjection relies on this pair to bring a renderer up.
    renderer.BuildMesh(nibble);
    renderer.ApplyCamera(nibble);
}

// ---- Side-pane layouts ----------------------------------------------------------------------------

void CTarnwick_MFCDlg::EnterLayoutByProjection()
{
    const uint8_t p1 = m_projModes & 0x0F;
    const uint8_t p2 = m_projModes >> 4;
    // main is the camera in the main pane, normalised to 0 or 1.
    const uint8_t main = m_subInMainPane == 0 ? 0 : 1;
    // A value of at most 1 means camera 1's nibble is 0 and camera 0's is 0 or 1. Both cameras are
    // then drawn flat and no renderer is set up.
    if (m_projModes <= 1) {
        m_viewMode = VM_BOTH_2D;
        ApplyCameraMask();
    } else if (p1 != 0 && p2 != 0) {
        m_viewMode = VM_BOTH_360;
        ApplyCameraMask(3);
        SetRendererUp(m_mainRenderer, Nibble(main));
        SetRendererUp(m_sideRenderer, Nibble(1 - main));
    } else {
        // Exactly one camera is projected, and the mask keeps only its bit. For example, 0x30 with
        // camera 0 in the main pane projects camera 1, which is not the main camera, so the mode
        // is VM_2D_AND_360 with the side renderer on nibble 3.
        const uint8_t projected = p1 != 0 ? 0 : 1;
        ApplyCameraMask(static_cast<uint8_t>(1u << projected));
        if (projected == main) {
            m_viewMode = VM_360_AND_2D;
            SetRendererUp(m_mainRenderer, Nibble(main));
        } else {
            m_viewMode = VM_2D_AND_360;
            SetRendererUp(m_sideRenderer, Nibble(1 - main));
        }
    }
    // Control 1011 hosts the main renderer's device (see RecreateDevices). It replaces 1010
    // whenever the main pane's camera is projected.
    const bool mainProjected = m_viewMode == VM_360_AND_2D || m_viewMode == VM_BOTH_360;
    SetShown({1010}, !mainProjected);
    SetShown({1011}, mainProjected);
}

void CTarnwick_MFCDlg::FinishSidePaneA()
{
    // This is the end of procedure A. The layout buttons and corner buttons 3011 and 3013 give way
    // to the projection buttons, and 3010 or 3012 shows the selected camera. Button 3025 is
    // enabled only for sub camera mode 3.
    SetTip(3025, "1画面表示");
    SetShown({3000, 3001, 3011, 3013}, false);
    SetShown({3020, 3021, 3022, 3023, 3024, 3034}, true);
    SetEnabled({3012}, true);
    SetButtonChecked(3010, m_mainCameraSel == 0);
    SetButtonChecked(3012, m_mainCameraSel != 0);
    // The selected camera's projection button is marked; a nibble with no button leaves the marks
    // as they were.
    if (const int id = ProjectionButton(Nibble(m_mainCameraSel)); id != 0)
        MarkOne(id, kProjectionButtons);
    SetShown({3025}, true);
    SetEnabled({3025}, m_dataSet.GetSubCameraMode() == 3);
    SetCameraTipsColumnOrder();
    RepaintView(true);
}

void CTarnwick_MFCDlg::OnMultiCameraSeparateView()
{
    // Nothing happens until a recording is loaded, which means m_loaded equals 1.
    if (m_loaded != 1)
        return;
    const uint8_t cameraMode = m_dataSet.GetSubCameraMode();
    const int32_t code = m_deviceCode;
    // These device codes take procedure A, which ends in FinishSidePaneA. All other codes take the
    // steps from fetchOneCamera on, ending in finishB or the surround branch.
    const bool procedureA = code == 31 || code == 34 || code == 52 || code == 53 || code == 62 || code == 63;
    const bool surround = m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
    // from keeps the mode on entry, because the branches below overwrite m_viewMode before testing
    // it again.
    const uint8_t from = m_viewMode;

    // The separate-view entry of the multi-camera and 360-degree layouts, by the projections.
    auto byProjection = [&] {
        PauseForViewChange();
        // In sub camera modes 1 and 2 only one camera is kept: its picture is fetched, and 3025
        // and the other camera's button are disabled. Otherwise the selected camera takes the main
        // pane, camera 1 is placed in a pane, and EnterLayoutByProjection picks the layout from
        // the nibbles.
        if (cameraMode == 1 || cameraMode == 2) {
            ApplyCameraMask();
            if (m_playState == kStopped)
                m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, cameraMode == 1 ? 0 : 1);
            SetEnabled({3025, cameraMode == 1 ? 3012 : 3010}, false);
        } else {
            m_subInMainPane = m_mainCameraSel;
            m_viewTransform.SetSubAsMain(m_subInMainPane);
            m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, 0);
            EnterLayoutByProjection();
            if (m_playState == kStopped)
                m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        }
        ShowSidePane();
        // A mode below VM_BOTH_2D in the enum's order is raised to it; a mode at or above it, such
        // as one chosen by EnterLayoutByProjection, is kept.
        if (m_viewMode < VM_BOTH_2D)
            m_viewMode = VM_BOTH_2D;
        EnterSidePanel();
    };

    if (procedureA) {
        // From picture-in-picture, both cameras are shown flat side by side. The projections reset
        // to 0, and the selection follows the camera in the main pane.
        if (from == VM_PIP) {
            ShowSidePane();
            EnterSidePanel();
            m_viewMode = VM_BOTH_2D;
            m_projModes = 0;
            m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, 0);
            m_mainCameraSel = m_subInMainPane;
        } else if (from == VM_SPLIT16_MULTI) {
            PauseForViewChange();
            if (cameraMode == 1 || cameraMode == 2) {
                m_viewMode = VM_MULTI_360;
                if (cameraMode == 1)
                    m_viewTransform.FitCamera1ToMultiTile(0);
                else
                    m_viewTransform.FitSubToMultiTile(0, 0);
                ApplyCameraMask();
                m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, cameraMode == 1 ? 0 : 1);
                SetShown({1062}, true);
                m_map.ShowView(false);
                SetShown({1064, 1063}, false);
            } else {
                m_viewMode = VM_BOTH_2D;
                m_subInMainPane = m_mainCameraSel;
                m_viewTransform.SetSubAsMain(m_subInMainPane);
                m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, 1);
                ApplyCameraMask();
                m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
                ShowSidePane();
            }
            m_projModes = 0;
            SetButtonChecked(3001, false);
            SetTransportSteps(true, true);
            MarkOne(3020, kProjectionButtons);
            EnterSidePanel();
        } else if (from == VM_MULTI || from == VM_MULTI_360 || from == VM_360_FULL) {
            byProjection();
        } else {
            // Other modes return before anything changes, and FinishSidePaneA does not run.
            return;
        }
        FinishSidePaneA();
        return;
    }

    // This fetches camera 0's picture for sub camera mode 1 and camera 1's otherwise. In both
    // cases 3010 is enabled and checked and 3011 disabled.
    auto fetchOneCamera = [&] {
        ApplyCameraMask();
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, cameraMode == 1 ? 0 : 1);
        SetEnabled({3010}, true);
        SetEnabled({3011}, false);
        SetButtonChecked(3010, true);
        SetButtonChecked(3011, false);
    };
    // keepZoom is passed as PlaceCamera1InPane's third argument: 0 from the 16-split and 360
    // modes, 1 from picture-in-picture and multi. The caller's m_subInMainPane decides the main
    // camera, and the selection follows it.
    auto bothCameras = [&](uint8_t keepZoom) {
        m_viewTransform.SetSubAsMain(m_subInMainPane);
        m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, keepZoom);
        ApplyCameraMask();
        m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        SetEnabled({3010, 3011}, true);
        m_mainCameraSel = m_subInMainPane;
        SetButtonChecked(3010, m_mainCameraSel == 0);
        SetButtonChecked(3011, m_mainCameraSel != 0);
    };
    // This is the flat end of the other devices' path. 3012 and 3013 are disabled and the camera
    // tips go in row order, where the surround branch and FinishSidePaneA use column order.
    auto finishB = [&] {
        SetEnabled({3012, 3013}, false);
        ShowSidePane();
        m_viewMode = VM_BOTH_2D;
        // Both cameras are drawn flat in this layout.
        SetShown({1010}, true);
        SetShown({1011}, false);
        EnterSidePanel();
        SetTip(3025, "1画面表示");
        SetCameraTipsRowOrder();
    };

    if (from == VM_SPLIT16_MULTI) {
        PauseForViewChange();
        if (cameraMode == 1) {
            m_viewTransform.FitCamera1ToMultiTile(0);
            fetchOneCamera();
        } else if (cameraMode == 2) {
            m_viewTransform.FitSubToMultiTile(0, 0);
            ApplyCameraMask();
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 1);
            SetEnabled({3010}, false);
            SetEnabled({3011}, true);
            SetButtonChecked(3010, false);
            SetButtonChecked(3011, true);
        } else {
            m_subInMainPane = m_mainCameraSel;
            bothCameras(0);
        }
        SetButtonChecked(3001, false);
        finishB();
    } else if (from == VM_PIP || from == VM_MULTI) {
        PauseForViewChange();
        if (cameraMode == 1 || cameraMode == 2)
            fetchOneCamera();
        else
            bothCameras(1);
        finishB();
    } else if (from == VM_MULTI_360 || from == VM_360_FULL) {
        // With a 360-degree camera, the projections are kept through byProjection. Otherwise both
        // cameras go flat, as from the other modes.
        if (surround) {
            byProjection();
            SetTip(3025, "1画面表示");
            SetCameraTipsColumnOrder();
        } else {
            PauseForViewChange();
            if (cameraMode == 1 || cameraMode == 2)
                fetchOneCamera();
            else
                bothCameras(0);
            finishB();
        }
    }
    // The camera buttons are redrawn after their checked and enabled states changed. A mode on
    // entry that matches no branch above reaches only this redraw and the repaint.
    for (int id : {3010, 3011})
        if (QWidget* w = Control(id))
            w->update();
    RepaintView(true);
}

// ---- Camera and corner buttons --------------------------------------------------------------------

void CTarnwick_MFCDlg::PauseUnlessBothTurned()
{
    // The check is skipped only when both cameras carry a non-zero transform code. With no sub
    // camera, the second camera never counts as turned, so the view pauses.
    const bool turned1 = m_viewTransform.m_code != 0;
    const bool turned2 = m_dataSet.GetSubCameraCount() != 0 && m_viewTransform.GetSubTransformCode(0) != 0;
    if (!(turned1 && turned2))
        PauseForViewChange();
}

// A recording whose cameras the renderers can project: any of the standard family, else one
// with a 360-degree camera.
bool CTarnwick_MFCDlg::ProjectableRecording() const
{
    return (m_deviceFlags & 0x3000u) == FAMILY_STANDARD || m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
}

// The buttons under the picture once a camera has been chosen: the projections (the recorded
// picture marked), or the layouts for a recording that cannot be projected.
void CTarnwick_MFCDlg::ShowCameraButtonGroup(bool projections)
{
    SetShown({3000, 3001}, !projections);
    SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, projections);
    if (projections)
        SetShown({3011, 3013}, false);
    SetButtonChecked(3020, projections);
}

void CTarnwick_MFCDlg::RecreateDevices()
{
    const int32_t w1 = m_dataSet.GetFrameWidth(), h1 = m_dataSet.GetFrameHeight();
    const int32_t w2 = m_dataSet.GetSubCameraWidth(0), h2 = m_dataSet.GetSubCameraHeight(0);
    // Only the widths are compared; when they match, the existing devices are kept.
    if (w1 == w2)
        return;
    m_mainRenderer.Destroy();
    m_sideRenderer.Destroy();
    // The main renderer's device on 1011 gets the main-pane camera's size and the side renderer's
    // device on 1063 gets the other's. For example, with camera 0 at 1920x1080, camera 1 at
    // 1280x720 and camera 1 in the main pane, main gets 1280x720 and side gets 1920x1080.
    const bool second = m_subInMainPane != 0;
    m_mainRenderer.CreateDevice(Control(1011), second ? w2 : w1, second ? h2 : h1);
    m_sideRenderer.CreateDevice(Control(1063), second ? w1 : w2, second ? h1 : h2);
}

void CTarnwick_MFCDlg::SwapRenderers()
{
    // After the view states are exchanged, each mesh is rebuilt for the nibble of the camera the
    // renderer now draws: the main renderer follows m_subInMainPane and the side renderer follows
    // the other camera.
    const uint8_t main = m_subInMainPane != 0 ? 1 : 0;
    m_mainRenderer.SwapViewState(&m_sideRenderer);
    m_mainRenderer.BuildMesh(Nibble(main));
    m_sideRenderer.BuildMesh(Nibble(1 - main));
}

// A renderer about to draw another camera: mirror and flip follow that camera's 2-D picture. The
// zooms, pans and orientation come with the swap of the view states.
void CTarnwick_MFCDlg::HandOverBeforeSwap(CSphereRenderer& renderer, uint8_t camera)
{
    const uint8_t n = Nibble(camera), code = CameraCode(camera);
    renderer.SyncUpsideDown(n, code);
    renderer.SyncMirror(n, code);
}

// After the swap: the renderer's camera for the projection, and a flat view turned as far as the
// camera's picture. A picture turned half round is shown by the flip instead; its view is not
// turned, whatever turn the camera drawn before left in the renderer.
void CTarnwick_MFCDlg::HandOverAfterSwap(CSphereRenderer& renderer, uint8_t camera)
{
    const uint8_t n = Nibble(camera);
    renderer.ApplyCamera(n);
    if (n == PM_FLAT)
        renderer.SetRollAngle((CameraCode(camera) & TC_TURNED) != 0 ? 0 : -CameraAngle(camera));
}

void CTarnwick_MFCDlg::FinishCameraButton(int pressed)
{
    // Most camera-button branches end here, marking the pressed button within the four camera and
    // corner buttons.
    MarkOne(pressed, kCameraButtons);
    RepaintView(false);
}

void CTarnwick_MFCDlg::ExchangeInPip(bool renderers)
{
    // XOR toggles the main-pane camera between 0 and 1, and the selection below follows it.
    m_subInMainPane ^= 1;
    m_viewTransform.SetSubAsMain(m_subInMainPane);
    PauseUnlessBothTurned();
    m_mainCameraSel = m_subInMainPane;
    const uint16_t scale = m_mainCameraSel == 0 ? m_dataSet.GetTimeScale() : m_dataSet.GetSubCameraTimeScale(0);
    // Button 3001 appears only when the new main camera's time scale is 1.
    SetShown({3001}, scale == 1);
    ApplyCameraMask();
    if (m_playState == kStopped)
        m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
    // With renderers false, as from OnSwapCameras or the lower-left button, both renderers stay as
    // they were.
    if (renderers && ProjectableRecording()) {
        RecreateDevices();
        SwapRenderers();
    }
}

void CTarnwick_MFCDlg::SelectCamera(uint8_t camera, int button)
{
    // corner maps 3010 to 0, 3011 to 1, 3012 to 2 and 3013 to 3. This is the numbering m_subCorner
    // uses; OnSwapCameras sets 3 for 3013.
    const uint8_t corner = static_cast<uint8_t>(button - 3010);
    // Every mode except the default one returns at once when this camera is already selected.
    const bool selected = m_mainCameraSel == camera;
    // lowerLeft marks camera 1 chosen through 3012 rather than 3011; several modes then leave
    // m_subInMainPane or the corner unchanged.
    const bool lowerLeft = button == 3012;
    switch (m_viewMode) {
    case VM_HISTORY:
        if (selected)
            return;
        m_mainCameraSel = camera;
        if (m_playState == kStopped) {
            // In history mode, the lower-left button fetches every camera's picture; the other
            // buttons fetch only the chosen camera's.
            if (lowerLeft)
                m_dataSet.FetchAllCameraPictures(m_frameIndex, m_recordingFormat);
            else
                m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, camera);
        }
        FinishCameraButton(button);
        return;
    case VM_MULTI:
        if (selected)
            return;
        m_mainCameraSel = camera;
        // Camera 0 brings the main pane back to camera 0; camera 1 leaves m_subInMainPane as it
        // is.
        if (!lowerLeft)
            m_subInMainPane = camera == 0 ? 0 : m_subInMainPane;
        MarkOne(button, kCameraButtons);
        if (!lowerLeft)
            PauseUnlessBothTurned();
        if (camera == 0)
            m_viewTransform.UpdateRects();
        else
            m_viewTransform.UpdateSubRects(0);
        ApplyCameraMask();
        if (m_playState == kStopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, camera);
        if (lowerLeft) {
            // The lower-left button swaps the layout buttons for the projection buttons when the
            // recording can be projected.
            ShowCameraButtonGroup(ProjectableRecording());
        } else {
            const uint16_t scale = camera == 0 ? m_dataSet.GetTimeScale() : m_dataSet.GetSubCameraTimeScale(0);
            SetShown({3001}, scale == 1);
            // The renderers' view states follow the cameras, ready for a projection of this one.
            if ((m_deviceFlags & 0x3000u) == FAMILY_STANDARD)
                SwapRenderers();
        }
        RepaintView(true);
        return;
    case VM_SPLIT16_MULTI:
        if (selected)
            return;
        PauseForViewChange();
        m_mainCameraSel = camera;
        if (!lowerLeft)
            m_subInMainPane = camera;
        if (camera == 0)
            m_viewTransform.FitCamera1ToMultiTile(1);
        else
            m_viewTransform.FitSubToMultiTile(1, 0);
        // The chosen camera's tile frames are loaded from m_tileOffset before ResetTileRing runs.
        // For the lower-left button, m_subInMainPane and the renderers stay unchanged.
        ApplyCameraMask(0, !lowerLeft);
        m_dataSet.LoadCameraTileFrames(m_frameIndex, m_tileOffset, m_recordingFormat, camera);
        ResetTileRing();
        if (!lowerLeft) {
            if ((m_deviceFlags & 0x3000u) == FAMILY_STANDARD)
                SwapRenderers();
            const uint16_t scale = camera == 0 ? m_dataSet.GetTimeScale() : m_dataSet.GetSubCameraTimeScale(0);
            SetShown({3001}, scale == 1);
        }
        FinishCameraButton(button);
        return;
    case VM_BOTH_2D:
        if (selected)
            return;
        // The low two bits of m_sidePaneState give the panel state. Outside the side pane only the
        // corner is recorded, and the lower-left button does not change it.
        if ((m_sidePaneState & 3) != PANEL_SIDE_PANE) {
            if (!lowerLeft)
                m_subCorner = corner;
            FinishCameraButton(button);
            return;
        }
        m_subInMainPane = camera;
        m_mainCameraSel = camera;
        m_viewTransform.SetSubAsMain(camera);
        m_viewTransform.PlaceCamera1InPane(camera, 1, 0);
        PauseUnlessBothTurned();
        ApplyCameraMask();
        // The renderers' view states follow the cameras, ready for a projection of either.
        ShowCameraButtonGroup(ProjectableRecording());
        // The devices are sized for the new main-pane camera before SwapRenderers rebuilds the
        // meshes for it.
        if (ProjectableRecording()) {
            RecreateDevices();
            SwapRenderers();
        }
        if (m_playState == kStopped)
            m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        if (!lowerLeft)
            m_subCorner = corner;
        FinishCameraButton(button);
        return;
    case VM_2D_AND_360:
    case VM_360_AND_2D: {
        if (selected)
            return;
        // The cameras exchange panes; the renderer follows the projected camera, which takes its
        // own view along and the renderer's mirror, flip and turn from its picture.
        const bool toMainRenderer = m_viewMode == VM_2D_AND_360;
        m_viewMode = toMainRenderer ? VM_360_AND_2D : VM_2D_AND_360;
        m_subInMainPane ^= 1;
        m_viewTransform.SetSubAsMain(m_subInMainPane);
        m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, 0);
        // A projected camera in the main pane gets the view-drag tool; a flat main pane gets the
        // move tool.
        m_dragTool = toMainRenderer ? kToolViewDrag : kToolMove;
        SetShown({1010}, !toMainRenderer);
        SetShown({1011}, toMainRenderer);
        PauseUnlessBothTurned();
        // Each renderer's device is sized for the camera it now draws.
        RecreateDevices();
        m_mainCameraSel = m_subInMainPane;
        const uint8_t main = m_subInMainPane;
        // For example, from VM_2D_AND_360 with camera 0 in the main pane, m_subInMainPane becomes
        // 1 and toMainRenderer is true. projected is then 1, so the main renderer takes camera 1
        // with mask 2.
        const uint8_t projected = toMainRenderer ? main : static_cast<uint8_t>(1 - main);
        CSphereRenderer& renderer = toMainRenderer ? m_mainRenderer : m_sideRenderer;
        ApplyCameraMask(static_cast<uint8_t>(1u << projected));
        // HandOverBeforeSwap runs before SwapRenderers and HandOverAfterSwap after it, as their
        // comments require; the picture is fetched in between.
        HandOverBeforeSwap(renderer, projected);
        if (m_playState == kStopped)
            m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        SwapRenderers();
        HandOverAfterSwap(renderer, projected);
        const int id = ProjectionButton(Nibble(main));
        // With the projected camera in the main pane, its projection button is marked. A flat main
        // pane, or a nibble with no button, marks 3020.
        MarkOne(toMainRenderer && id != 0 ? id : 3020, kProjectionButtons);
        FinishCameraButton(button);
        return;
    }
    case VM_BOTH_360: {
        if (selected)
            return;
        // Both cameras change renderers, each with its own view, mirror, flip and turn.
        m_subInMainPane ^= 1;
        m_viewTransform.SetSubAsMain(m_subInMainPane);
        m_viewTransform.PlaceCamera1InPane(m_subInMainPane, 1, 0);
        ApplyCameraMask(3);
        RecreateDevices();
        if (m_playState == kStopped)
            m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
        m_mainCameraSel = m_subInMainPane;
        const uint8_t main = m_subInMainPane;
        const uint8_t side = static_cast<uint8_t>(1 - main);
        // The single swap sits between the main renderer's two hand-over steps, and the side
        // renderer's hand-over follows it, so SwapRenderers is not used here.
        HandOverBeforeSwap(m_mainRenderer, main);
        m_mainRenderer.SwapViewState(&m_sideRenderer);
        m_mainRenderer.BuildMesh(Nibble(main));
        HandOverAfterSwap(m_mainRenderer, main);
        const uint8_t n = Nibble(main);
        if (const int id = ProjectionButton(n); n != 0 && id != 0)
            MarkOne(id, kProjectionButtons);
        else
            SetButtonChecked(3020, false); // the other marks stay as they were
        HandOverBeforeSwap(m_sideRenderer, side);
        m_sideRenderer.BuildMesh(Nibble(side));
        HandOverAfterSwap(m_sideRenderer, side);
        FinishCameraButton(button);
        return;
    }
    case VM_MULTI_360:
    case VM_360_FULL: {
        if (selected)
            return;
        // The chosen camera's nibble decides the mode: non-zero shows it alone through the main
        // renderer in VM_360_FULL, zero shows it flat in VM_MULTI_360.
        const uint8_t n = Nibble(camera);
        m_mainCameraSel = camera;
        m_subInMainPane = camera;
        if (n != 0) {
            m_viewMode = VM_360_FULL;
            ApplyCameraMask(static_cast<uint8_t>(1u << camera));
            SetShown({1010}, false);
            SetShown({1011}, true);
        } else {
            m_viewMode = VM_MULTI_360;
            if (camera == 0)
                m_viewTransform.UpdateRects();
            else
                m_viewTransform.UpdateSubRects(0);
            ApplyCameraMask();
            SetShown({1010}, true);
            SetShown({1011}, false);
        }
        if (m_playState == kStopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, camera);
        RecreateDevices();
        // After the devices: a device made anew starts neither mirrored nor flipped.
        HandOverBeforeSwap(m_mainRenderer, camera);
        SwapRenderers();
        HandOverAfterSwap(m_mainRenderer, camera);
        // This marks the camera's projection button, or 3020 when the nibble is 0 or has no
        // button.
        if (const int id = ProjectionButton(n); id != 0 && n != 0)
            MarkOne(id, kProjectionButtons);
        else
            MarkOne(3020, kProjectionButtons);
        FinishCameraButton(button);
        return;
    }
    default:
        // The inset moves to the button's corner; its own corner exchanges the cameras.
        if (m_subCorner == corner)
            ExchangeInPip(!lowerLeft);
        // The corner is recorded after any exchange, so the inset ends up in the pressed corner
        // either way.
        m_subCorner = corner;
        SetCameraMoveTips();
        FinishCameraButton(button);
        return;
    }
}

void CTarnwick_MFCDlg::OnMoveSubUpperLeft()
{
    // Upper-left 3010 selects camera 0. Upper-right 3011 and lower-left 3012 both select camera 1
    // and differ only where SelectCamera tests lowerLeft.
    SelectCamera(0, 3010);
}

void CTarnwick_MFCDlg::OnMoveSubUpperRight()
{
    SelectCamera(1, 3011);
}

void CTarnwick_MFCDlg::OnMoveSubLowerLeft()
{
    SelectCamera(1, 3012);
}

void CTarnwick_MFCDlg::OnSwapCameras()
{
    // The lower-right button 3013 is handled here. In history and 16-split it acts through
    // SelectCamera; in picture-in-picture it moves the inset to corner 3, exchanging the cameras
    // when the inset is already there.
    switch (m_viewMode) {
    case VM_HISTORY:
        SelectCamera(1, 3012);
        return;
    case VM_MULTI:
    // Camera 1 is selected, and the mode drops back to VM_MULTI with 1010 shown, even from a
    // projected multi 360 view.
    case VM_MULTI_360: {
        if (m_mainCameraSel == 1)
            return;
        m_mainCameraSel = 1;
        MarkOne(3013, kCameraButtons);
        m_viewTransform.UpdateSubRects(0);
        ApplyCameraMask();
        if (m_playState == kStopped)
            m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, 1);
        ShowCameraButtonGroup((m_deviceFlags & 0x3000u) == FAMILY_STANDARD);
        m_viewMode = VM_MULTI;
        SetShown({1010}, true);
        SetShown({1011}, false);
        RepaintView(true);
        return;
    }
    case VM_SPLIT16_MULTI:
        SelectCamera(1, 3011);
        return;
    case VM_BOTH_2D:
        // Inside the side pane, camera 1 takes the main pane unless it is already selected. The
        // corner becomes 3 in either panel state.
        if ((m_sidePaneState & 3) == PANEL_SIDE_PANE) {
            if (m_mainCameraSel == 1)
                return;
            m_subInMainPane = 1;
            m_mainCameraSel = 1;
            m_viewTransform.SetSubAsMain(1);
            ApplyCameraMask();
            ShowCameraButtonGroup((m_deviceFlags & 0x3000u) == FAMILY_STANDARD);
            if (m_playState == kStopped)
                m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, 1);
        }
        m_subCorner = 3;
        SetCameraMoveTips();
        // In the play states PlayingFast accepts, 3013 is left disabled.
        if (PlayingFast(m_playState))
            SetEnabled({3013}, false);
        FinishCameraButton(3013);
        return;
    case VM_2D_AND_360:
    case VM_360_AND_2D:
        m_viewMode = m_viewMode == VM_2D_AND_360 ? VM_360_AND_2D : VM_2D_AND_360;
        m_subInMainPane ^= 1;
        m_mainCameraSel = m_subInMainPane;
        SetShown({1010}, m_viewMode == VM_2D_AND_360);
        SetShown({1011}, m_viewMode == VM_360_AND_2D);
        FinishCameraButton(3013);
        return;
    case VM_BOTH_360:
        m_subInMainPane ^= 1;
        m_mainCameraSel = m_subInMainPane;
        FinishCameraButton(3013);
        return;
    default:
        if (m_subCorner == 3)
            ExchangeInPip(false);
        m_subCorner = 3;
        SetCameraMoveTips();
        FinishCameraButton(3013);
        return;
    }
}

// ---- Projection commands --------------------------------------------------------------------------

// While the cameras are in windows of their own, a projection command is theirs: each open window
// (camera 1's first) runs the command of its menu for the same projection, and the main window
// stays as it is. `windowCommand` is that menu command (555 fisheye to 560 half sphere).
bool CTarnwick_MFCDlg::ForwardProjectionToWindows(int windowCommand)
{
    if (m_viewMode != VM_SEPARATE)
        return false;
    // Camera 0's window is served first and a null window is skipped. In VM_SEPARATE the result is
    // true even when no window is open.
    for (int camera = 0; camera < 2; ++camera)
        if (CAWViewDLG* window = m_separateWnd[camera])
            window->OnMenuCommand(windowCommand);
    return true;
}

bool CTarnwick_MFCDlg::ProjectionGate() const
{
    // This needs a loaded recording of the standard or tall family, or one with a 360-degree
    // camera. OnProjectionRing checks only the load.
    if (m_loaded != 1)
        return false;
    const uint32_t family = m_deviceFlags & 0x3000u;
    return family == FAMILY_STANDARD || family == FAMILY_TALL || m_dataSet.HasSurroundCamera(m_recordingFormat) != 0;
}

void CTarnwick_MFCDlg::FinishProjection(int button, bool always, bool hideLayoutInTall)
{
    const uint32_t family = m_deviceFlags & 0x3000u;
    // The tall family shows 3030 to 3033 and returns before the projection buttons are touched;
    // hideLayoutInTall also hides 3000 and 3001.
    if (family == FAMILY_TALL) {
        if (hideLayoutInTall)
            SetShown({3000, 3001}, false);
        SetShown({3030, 3031, 3032, 3033}, true);
        RepaintView(always);
        return;
    }
    SetShown({3000, 3001, 3011, 3013}, false);
    SetShown({3020, 3021, 3022, 3023, 3024, 3034, 3025}, true);
    SetEnabled({3012}, true);
    // Button 3025 is enabled only for sub camera mode 3. Modes 1 and 2 also disable 3012 and 3010
    // respectively, after 3012 was enabled above.
    switch (m_dataSet.GetSubCameraMode()) {
    case 1: SetEnabled({3025, 3012}, false); break;
    case 2: SetEnabled({3025, 3010}, false); break;
    case 3: SetEnabled({3025}, true); break;
    default: SetEnabled({3025}, false); break;
    }
    MarkOne(button, kProjectionButtons);
    // repaint is used instead of update, so each projection button shows its new mark at once.
    for (int id : kProjectionButtons)
        if (QWidget* w = Control(id))
            w->repaint();
    SetTip(3012, "カメラ2表示");
    // Only modes from VM_BOTH_2D to VM_BOTH_360 get this tip for 3025; enter360Full gives it a
    // different one.
    if (m_viewMode >= VM_BOTH_2D && m_viewMode <= VM_BOTH_360)
        SetTip(3025, "1画面表示");
    RepaintView(always);
}

void CTarnwick_MFCDlg::MarkSecondCamera(uint8_t s)
{
    // Only camera 1 changes the marks; camera 0 leaves 3011 and 3012 as they were.
    if (s == 1) {
        SetButtonChecked(3012, true);
        SetButtonChecked(3011, false);
    }
}

void CTarnwick_MFCDlg::EnterSidePaneForProjection()
{
    // Both cameras start flat. ApplyProjection then sets one nibble through fromBoth2D, while the
    // fisheye command keeps both at 0.
    m_projModes = 0;
    EnterSidePanel();
    SetTip(3010, "カメラ1表示");
    SetTip(3011, "カメラ2表示");
    // p is the main-pane camera as 0 or 1; its button, 3010 or 3012, is checked.
    const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
    m_viewTransform.PlaceCamera1InPane(p, 1, 0);
    SetButtonChecked(3010, p == 0);
    SetButtonChecked(3012, p == 1);
}

void CTarnwick_MFCDlg::ApplyProjection(uint8_t kind)
{
    // kind: the command's projection outside the tall family (2 flat, 3 panorama, 4 ring, 5 dome,
    // 6 half sphere); the windows' menus list them in that order after 555, their fisheye.
    if (ForwardProjectionToWindows(554 + kind))
        return;
    const uint32_t family = m_deviceFlags & 0x3000u;
    const bool tall = family == FAMILY_TALL;
    uint8_t u = kind;
    // The tall family has its own flat, panorama and half-sphere projections. Dome falls back to
    // the tall half sphere, and ring keeps its own value.
    if (tall) {
        switch (kind) {
        case PM_FLAT: u = PM_TALL_FLAT; break;
        case PM_PANORAMA: u = PM_TALL_PANORAMA; break;
        case PM_DOME:
        case PM_HALF_SPHERE: u = PM_TALL_HALF_SPHERE; break;
        default: break;
        }
    }
    const uint8_t s = m_mainCameraSel == 0 ? 0 : 1;
    // Flat with the rotate tool active (low five bits) switches to roll drag; every other case
    // gets view drag.
    const uint8_t tool =
        kind == PM_FLAT ? ((m_dragTool & 0x1F) == kToolRotate ? kToolRollDrag : kToolViewDrag) : kToolViewDrag;
    // Ring never syncs mirror or flip. reverse syncs the mirror before the flip, which fromBoth2D
    // asks for with dome and half sphere.
    auto sync = [&](uint8_t c, bool reverse) {
        if (kind == PM_RING)
            return;
        const uint8_t code = CameraCode(c);
        if (reverse) {
            m_mainRenderer.SyncMirror(u, code);
            m_mainRenderer.SyncUpsideDown(u, code);
        } else {
            m_mainRenderer.SyncUpsideDown(u, code);
            m_mainRenderer.SyncMirror(u, code);
        }
    };
    // The selected camera is shown alone in VM_360_FULL with projection u and becomes the
    // main-pane camera.
    auto enter360Full = [&] {
        m_viewMode = VM_360_FULL;
        m_dragTool = tool;
        SetNibble(s, u);
        m_subInMainPane = s;
        MarkSecondCamera(s);
        SetTip(3025, "複数カメラ別画面表示");
    };
    // The main pane's camera gets projection u and becomes the selected camera; the other camera
    // stays flat in the side pane.
    auto fromBoth2D = [&] {
        const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
        m_viewMode = VM_360_AND_2D;
        m_dragTool = tool;
        SetNibble(p, u);
        m_mainCameraSel = p;
        sync(p, kind == PM_DOME || kind == PM_HALF_SPHERE);
        ShowSidePane();
    };
    uint8_t rollCamera = 0xFF; // the camera whose code decides the flat roll; 0xFE: always roll

    switch (m_viewMode) {
    // From multi, 3000 is unchecked first. Then, as from multi 360, the selected camera's flip and
    // mirror are synced before it goes full.
    case VM_MULTI:
        SetButtonChecked(3000, false);
        [[fallthrough]];
    case VM_MULTI_360:
        sync(s, false);
        enter360Full();
        rollCamera = s;
        break;
    case VM_360_FULL:
        enter360Full();
        rollCamera = s;
        break;
    case VM_SPLIT16_MULTI:
        // A sub camera mode other than 3 sends the selected camera to the full view. Mode 3 first
        // rebuilds the flat side pane with that camera in the main pane, then projects it.
        if (m_dataSet.GetSubCameraMode() != 3) {
            m_viewMode = VM_360_FULL;
            m_dragTool = tool;
            SetNibble(s, u);
            m_subInMainPane = s;
            if (s == 0)
                m_viewTransform.UpdateRects();
            else
                m_viewTransform.UpdateSubRects(0);
            sync(s, false);
            rollCamera = s;
        } else {
            m_subInMainPane = s;
            m_viewTransform.SetSubAsMain(s);
            SetButtonChecked(3001, false);
            SetTransportSteps(true, true);
            EnterSidePaneForProjection();
            fromBoth2D();
            rollCamera = m_subInMainPane;
        }
        break;
    case VM_PIP:
        EnterSidePaneForProjection();
        fromBoth2D();
        rollCamera = m_subInMainPane;
        break;
    case VM_BOTH_2D:
        fromBoth2D();
        rollCamera = m_subInMainPane;
        break;
    // The side camera is already projected, so the main pane's camera joins it in VM_BOTH_360. The
    // value 0xFE makes the flat roll apply whatever the camera's code.
    case VM_2D_AND_360: {
        const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
        m_viewMode = VM_BOTH_360;
        m_dragTool = tool;
        SetNibble(p, u);
        m_mainCameraSel = p;
        rollCamera = 0xFE;
        break;
    }
    case VM_360_AND_2D:
    case VM_BOTH_360: {
        const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
        // Asking again for the projection the main pane already has returns before any repaint.
        if (Nibble(p) == u)
            return;
        m_dragTool = tool;
        SetNibble(p, u);
        m_mainCameraSel = p;
        rollCamera = p;
        break;
    }
    default:
        return;
    }

    // All branches that reach here share the same tail: mesh for u, a pause that keeps the sync
    // frame, and control 1011 in place of 1010.
    m_mainRenderer.BuildMesh(u);
    PauseForViewChange(PauseKind::KeepSyncFrame);
    SetShown({1010}, false);
    SetShown({1011}, true);
    const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
    // c is the camera the main renderer draws: s in VM_360_FULL, the main-pane camera otherwise.
    // The mask keeps one bit for one projected camera (s equal to 1 gives 2) and 3 for both.
    const uint8_t c = m_viewMode == VM_360_FULL ? s : p;
    if (m_viewMode == VM_360_FULL)
        ApplyCameraMask(static_cast<uint8_t>(1u << s));
    else if (m_viewMode == VM_360_AND_2D)
        ApplyCameraMask(static_cast<uint8_t>(1u << p));
    else
        ApplyCameraMask(3);

    // The renderer's camera for the projection.
    if (kind == PM_FLAT) {
        m_mainRenderer.ResetCamera();
        m_mainRenderer.ApplyCamera(u);
        // The flat roll undoes the camera's angle unless its code has bit 2 set; for example,
        // angle 90 gives roll -90. The value 0xFE skips the code test.
        const bool roll = rollCamera == 0xFE || (CameraCode(c) & 2) == 0;
        if (roll)
            m_mainRenderer.SetRollAngle(-CameraAngle(c));
    } else {
        m_mainRenderer.ApplyCamera(u);
        // Among the non-flat projections, only the tall panorama takes a roll here.
        if (u == PM_TALL_PANORAMA)
            m_mainRenderer.SetRollAngle(-CameraAngle(c));
    }
    // The full view fetches the selected camera's picture; the side-pane layouts fetch through
    // FetchPicture for the main-pane camera.
    if (m_viewMode == VM_360_FULL)
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, s);
    else
        m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, p);

    const int button = kind == PM_FLAT ? 3021
                       : kind == PM_PANORAMA ? 3022
                       : kind == PM_RING ? 3023
                       : kind == PM_DOME ? 3024
                                         : 3034;
    // The layout buttons stay visible only for the flat projection in the tall family.
    if (kind != PM_FLAT || !tall)
        SetShown({3000, 3001}, false);
    // Flat and panorama repaint with true. Every projection except flat hides the layout buttons
    // in the tall family as well.
    FinishProjection(button, kind == PM_FLAT || kind == PM_PANORAMA, kind != PM_FLAT);
}

void CTarnwick_MFCDlg::OnProjectionFlat()
{
    if (ProjectionGate())
        ApplyProjection(PM_FLAT);
}

void CTarnwick_MFCDlg::OnProjectionPanorama()
{
    if (ProjectionGate())
        ApplyProjection(PM_PANORAMA);
}

void CTarnwick_MFCDlg::OnProjectionRing()
{
    if (m_loaded == 1)
        ApplyProjection(PM_RING);
}

void CTarnwick_MFCDlg::OnProjectionDome()
{
    if (ProjectionGate())
        ApplyProjection(PM_DOME);
}

void CTarnwick_MFCDlg::OnProjectionHalfSphere()
{
    if (ProjectionGate())
        ApplyProjection(PM_HALF_SPHERE);
}

void CTarnwick_MFCDlg::OnProjectionFisheye()
{
    // In the windows' menus the fisheye is 555. Here it sets nibble 0, which the layouts draw as
    // the recorded flat picture, except for the tall family's full view, and it marks 3020.
    if (!ProjectionGate() || ForwardProjectionToWindows(555))
        return;
    const bool tall = (m_deviceFlags & 0x3000u) == FAMILY_TALL;
    const uint8_t s = m_mainCameraSel == 0 ? 0 : 1;
    // A camera on the flat projection with roll drag gets the rotate tool back; any other case
    // gets the move tool.
    auto toolF = [&](uint8_t c) {
        m_dragTool = Nibble(c) == PM_FLAT && m_dragTool == kToolRollDrag ? kToolRotate : kToolMove;
    };
    auto fromPip = [&] {
        m_viewMode = VM_BOTH_2D;
        m_dragTool = kToolMove;
        EnterSidePaneForProjection();
        m_mainCameraSel = m_subInMainPane == 1 ? 1 : 0;
        ShowSidePane();
    };
    switch (m_viewMode) {
    // Multi becomes VM_MULTI_360 with 3000 unchecked, and the selected camera takes the main pane.
    case VM_MULTI:
        m_viewMode = VM_MULTI_360;
        SetButtonChecked(3000, false);
        [[fallthrough]];
    case VM_MULTI_360:
        m_subInMainPane = s;
        MarkSecondCamera(s);
        SetTip(3025, "複数カメラ別画面表示");
        break;
    case VM_SPLIT16_MULTI:
        // A sub camera mode other than 3 returns the selected camera flat to multi 360; mode 3
        // builds the flat side pane with it in the main pane.
        if (m_dataSet.GetSubCameraMode() != 3) {
            m_viewMode = VM_MULTI_360;
            m_dragTool = kToolMove;
            SetNibble(s, 0);
            if (s == 0)
                m_viewTransform.UpdateRects();
            else
                m_viewTransform.UpdateSubRects(0);
        } else {
            m_subInMainPane = s;
            m_viewTransform.SetSubAsMain(s);
            SetButtonChecked(3001, false);
            SetTransportSteps(true, true);
            MarkSecondCamera(s);
            fromPip();
        }
        break;
    case VM_PIP:
        fromPip();
        break;
    case VM_360_AND_2D:
    case VM_BOTH_360: {
        const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
        // The main pane's projection is dropped. VM_360_AND_2D becomes all flat, while VM_BOTH_360
        // keeps the side camera projected as VM_2D_AND_360.
        m_viewMode = m_viewMode == VM_360_AND_2D ? VM_BOTH_2D : VM_2D_AND_360;
        m_mainCameraSel = p;
        toolF(p);
        SetNibble(p, 0);
        break;
    }
    case VM_360_FULL:
        // The tall family stays in the full view with the tall fisheye drawn by the renderer, flip
        // and mirror synced first. Other families go back to flat multi 360.
        if (tall) {
            m_dragTool = kToolViewDrag;
            m_mainRenderer.SyncUpsideDown(PM_TALL_FISHEYE, CameraCode(s));
            m_mainRenderer.SyncMirror(PM_TALL_FISHEYE, CameraCode(s));
            SetNibble(s, PM_TALL_FISHEYE);
        } else {
            m_viewMode = VM_MULTI_360;
            toolF(s);
            SetNibble(s, 0);
        }
        m_subInMainPane = s;
        MarkSecondCamera(s);
        break;
    default:
        return;
    }

    PauseForViewChange(PauseKind::KeepSyncFrame);
    const uint8_t p = m_subInMainPane == 1 ? 1 : 0;
    switch (m_viewMode) {
    case VM_BOTH_2D:
        ApplyCameraMask();
        m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, p);
        SetShown({1064, 1063}, true);
        break;
    case VM_2D_AND_360:
        // The mask keeps the side camera's bit: with camera 1 in the main pane it is 1, with
        // camera 0 it is 2.
        ApplyCameraMask(p == 1 ? 1 : 2);
        m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, p);
        SetShown({1064, 1063}, true);
        break;
    case VM_MULTI_360:
        ApplyCameraMask();
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, s);
        SetShown({1064}, true);
        SetShown({1063}, false);
        break;
    default: // the tall family's own fisheye, drawn by the renderer
        m_mainRenderer.BuildMesh(PM_TALL_FISHEYE);
        ApplyCameraMask(static_cast<uint8_t>(1u << s));
        m_mainRenderer.ApplyCamera(PM_TALL_FISHEYE);
        // As with the flat projection, the roll is skipped when the camera's code has bit 2 set.
        if ((CameraCode(s) & 2) == 0)
            m_mainRenderer.SetRollAngle(-CameraAngle(s));
        m_dataSet.FetchCameraPicture(m_frameIndex, m_recordingFormat, s);
        break;
    }
    // Control 1011 is shown only for the tall family, whose fisheye the main renderer draws.
    SetShown({1010}, !tall);
    SetShown({1011}, tall);
    SetShown({3000, 3001}, false);
    FinishProjection(3020, true, true);
}

void CTarnwick_MFCDlg::OnSwapMainSub()
{
    // This needs a loaded recording with a sub camera, in sub camera mode 3.
    if (m_loaded != 1 || m_dataSet.GetSubCameraCount() == 0 || m_dataSet.GetSubCameraMode() != 3)
        return;
    // Picture-in-picture and the modes from VM_BOTH_2D to VM_BOTH_360 go to the single view; any
    // other mode goes to the separate side-pane view.
    if (m_viewMode == VM_PIP || (m_viewMode >= VM_BOTH_2D && m_viewMode <= VM_BOTH_360))
        OnSingleView();
    else
        OnMultiCameraSeparateView();
}
