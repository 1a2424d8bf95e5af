/*
 * Decides, from one snapshot of the view settings, how a change of camera mode carries over to the
 * view. The outcome is the new view mode, the camera selections, the projection and side-pane
 * state, per-control checked, enabled, visible, invalidate and repaint flags, and an ordered list
 * of renderer steps. DecideViewCarryOver copies the input into a result and, unless the case is
 * exempt, runs a Carry object that writes only into that result; no widget or renderer is touched
 * at this stage. ApplyCarryRendererSteps later replays the recorded steps on the main and side
 * sphere renderers. Carry's small helpers are setters on the result, combined per camera mode and
 * per view mode.
 */
#include "app/view_carry_over.h"

#include "render/sphere_renderer.h"
#include "render/view_transform.h"

namespace {

// The result's control slots get these ids in this order. Every id that is passed to Check,
// Enable, Show or Invalidate must appear here, because C() dereferences the lookup without a test.
constexpr int kControlIds[ViewCarryResult::kControlCount] = {
    3000, 3001, 3010, 3011, 3012, 3013, 3020, 3021, 3022, 3023, 3024, 3034, 3025,
    1010, 1011, 1062, 1063, 1064};

constexpr uint8_t VM_PIP = 4, VM_MULTI = 5, VM_SPLIT16_MULTI = 6, VM_BOTH_2D = 9,
                  VM_2D_AND_360 = 10, VM_360_AND_2D = 11, VM_BOTH_360 = 12, VM_MULTI_360 = 13,
                  VM_360_FULL = 14, VM_SEPARATE = 16;

const char kTipSingle[] = "1画面表示";
const char kTipMulti[] = "複数カメラ表示";

class Carry {
public:
    // low_ and high_ are the low and high four bits of projModes, which ReposeBoth passes to the
    // main and side renderers respectively, so projModes 0x32 gives low 2 and high 3. family_
    // keeps only the device-flag bits 0x3000.
    Carry(const ViewCarryInput& in, ViewCarryResult& r)
        : in_(in), r_(r), low_(in.projModes & 0x0F), high_(in.projModes >> 4),
          family_(in.deviceFlags & 0x3000) {}

    void Run();

private:
    CarryControl& C(int id) { return *r_.Control(id); }
    void Check(int id, bool on) { C(id).checked = on ? 1 : 0; }
    void Enable(int id, bool on) { C(id).enabled = on ? 1 : 0; }
    void Show(int id, bool on) { C(id).visible = on ? 1 : 0; }
    void Invalidate(int id) { C(id).invalidate = true; }
    void Step(CarryOp op, uint8_t mode = 0) { r_.rendererSteps.push_back({op, mode}); }
    // Both the main camera selection and the sub-in-main-pane field receive the same value.
    void Cameras(uint8_t v) { r_.mainCameraSel = v; r_.subInMainPane = v; }

    void Pane2D() { Show(1010, true); Show(1011, false); }
    void PaneRenderer() { Show(1010, false); Show(1011, true); }
    void HideSidePane() { Show(1064, false); Show(1063, false); }

    void GlobalMarks(bool invalidate) {
        Check(3020, true);
        for (int id : {3021, 3022, 3023, 3024, 3034}) Check(id, false);
        if (invalidate) InvalidateProjection();
    }
    void InvalidateProjection() {
        for (int id : {3020, 3021, 3022, 3023, 3024, 3034}) Invalidate(id);
    }
    // Checks the one button of ProjectionMode p among 3021-3024/3034; false for a mode without one.
    bool MarkProjection(uint8_t p) {
        int id = 0;
        switch (p) {
        case 2: id = 3021; break;
        case 3: id = 3022; break;
        case 4: id = 3023; break;
        case 5: id = 3024; break;
        // Modes 6 and 14 share button 3034.
        case 6: case 14: id = 3034; break;
        default: return false;
        }
        for (int other : {3021, 3022, 3023, 3024, 3034}) Check(other, other == id);
        return true;
    }
    void ProjectionMarks(uint8_t p) {
        Check(3020, false);
        MarkProjection(p);
        InvalidateProjection();
    }
    void ProjectionMarksWithGlobal(uint8_t p) {
        // Mode 0 selects the global mark. Unlike ProjectionMarks, a mode that has no button leaves
        // 3020 and the other marks as they were, yet all of them are still invalidated.
        if (p == 0) {
            GlobalMarks(true);
            return;
        }
        if (p == 2 || p == 3 || p == 4 || p == 5 || p == 6 || p == 14) {
            Check(3020, false);
            MarkProjection(p);
        }
        InvalidateProjection();
    }

    // Only the main renderer is rebuilt, with projection low_: camera, pose, orientation sync and
    // mesh, in the order ApplyCarryRendererSteps replays them.
    void ReposeMain() {
        Step(CarryOp::MainResetCamera);
        Step(CarryOp::MainResetPose, low_);
        Step(CarryOp::MainSync, low_);
        Step(CarryOp::MainBuildMesh, low_);
    }
    // Each reset comes before its sync, and each sync before its mesh build; within each phase the
    // main step comes before the side step.
    void ReposeBoth(uint8_t low, uint8_t high) {
        Step(CarryOp::MainResetCamera);
        Step(CarryOp::MainResetPose, low);
        Step(CarryOp::SideResetCamera);
        Step(CarryOp::SideResetPose, high);
        Step(CarryOp::MainSync, low);
        Step(CarryOp::SideSync, high);
        Step(CarryOp::MainBuildMesh, low);
        Step(CarryOp::SideBuildMesh, high);
    }
    void Swap() { Step(CarryOp::SwapLensCircle); }

    void SidePaneOn() {
        // Clears bit 0 and sets bit 1 of the side-pane state, keeping the other bits, so 0x05
        // becomes 0x06.
        r_.sidePaneState = static_cast<uint8_t>((r_.sidePaneState & 0xFE) | 2);
        Show(1062, false);
        Show(1064, true);
        Show(1063, true);
        r_.hideMap = true;
    }
    void CornerLayout() {
        Check(3000, false);
        Invalidate(3000);
        for (int id = 3010; id <= 3013; ++id) Enable(id, true);
        // Only a corner index from 0 to 3 picks a checked button (2 checks 3012); a larger value
        // leaves the four checks as they were.
        if (in_.subCorner <= 3)
            for (int i = 0; i < 4; ++i) Check(3010 + i, i == in_.subCorner);
    }
    void BothCameraButtons() {
        Enable(3010, true); Enable(3011, false); Enable(3012, true); Enable(3013, false);
        Check(3010, true); Check(3011, false); Check(3012, false); Check(3013, false);
    }
    void FirstAndThirdOnly() {
        Enable(3010, true); Enable(3012, true);
        Check(3010, true); Check(3012, false);
    }

    void CameraMode1();
    void CameraMode2();
    void BothStandard();
    void BothOther();
    void SidePaneEntry();
    void MultiCameraEntry();
    void Split16Entry();
    void NoSurroundPip(bool showMoveTips, bool clearSidePane);
    void StandardRow(uint8_t p);

    const ViewCarryInput& in_;
    ViewCarryResult& r_;
    const uint8_t low_;
    const uint8_t high_;
    const uint16_t family_;
};

void Carry::Run() {
    // Camera modes 1 and 2 have their own handlers. Any other mode is handled as both cameras by
    // family, and then all four camera buttons are repainted.
    if (in_.cameraMode == 1)
        CameraMode1();
    else if (in_.cameraMode == 2)
        CameraMode2();
    else {
        if (family_ == kCarryFamilyStandard)
            BothStandard();
        else
            BothOther();
        for (int id = 3010; id <= 3013; ++id) C(id).repaint = true;
    }
}

void Carry::CameraMode1() {
    const uint8_t p = in_.viewMode;
    const bool standard = family_ == kCarryFamilyStandard;
    // The wide and tall families go to VM_360_FULL whatever the view mode, and in mode 1 the main
    // mesh is also rebuilt.
    if (family_ == kCarryFamilyWide || family_ == kCarryFamilyTall) {
        Step(CarryOp::MainBuildMesh, low_);
        r_.viewMode = VM_360_FULL;
    } else if (!standard && !in_.surround && p >= 10 && p <= 14) {
        r_.viewMode = VM_MULTI;  // one plain camera at a time without a surround camera
    } else {
        switch (p) {
        case 4: case 6:
            // For view modes 4 and 6, only a non-standard device with a surround camera gets
            // VM_MULTI_360.
            r_.viewMode = (standard || !in_.surround) ? VM_MULTI : VM_MULTI_360;
            break;
        case 9:
            r_.viewMode = standard ? VM_MULTI_360 : p;
            break;
        case 10:
            // VM_2D_AND_360 chooses first by the camera in the main pane and then by the main
            // projection: projection 0 shows the 2-D pane with the global mark, while any other
            // projection shows the renderer with that projection's mark.
            if (in_.subInMainPane == 0) {
                r_.viewMode = VM_MULTI_360;
            } else if (low_ == 0) {
                r_.viewMode = VM_MULTI_360;
                Pane2D();
                GlobalMarks(true);
            } else {
                r_.viewMode = VM_360_FULL;
                PaneRenderer();
                ReposeMain();
                r_.showProjectionButtons = 1;
                ProjectionMarks(low_);
            }
            break;
        case 11:
            if (in_.subInMainPane == 0) {
                r_.viewMode = VM_360_FULL;
            } else {
                r_.viewMode = VM_MULTI_360;
                Pane2D();
                GlobalMarks(true);
            }
            ReposeMain();
            break;
        case 12:
            ReposeMain();
            r_.viewMode = VM_360_FULL;
            ProjectionMarks(low_);
            break;
        case 13: case 14:
            if (low_ != 0) {
                r_.viewMode = VM_360_FULL;
                PaneRenderer();
                ReposeMain();
                r_.showProjectionButtons = 1;
                ProjectionMarks(low_);
            } else {
                r_.viewMode = VM_MULTI_360;
                Pane2D();
                GlobalMarks(true);
            }
            break;
        default:
            // Other view modes stay as they are on a standard device and fall back to VM_MULTI on
            // the others.
            r_.viewMode = standard ? p : VM_MULTI;
            break;
        }
    }
    // Every branch of mode 1 ends the same way: camera selection 0, only 3010 enabled and checked,
    // 3025 disabled and the side pane hidden.
    Cameras(0);
    Check(3000, true);
    Invalidate(3000);
    Enable(3010, true);
    for (int id : {3011, 3012, 3013}) Enable(id, false);
    Check(3010, true);
    for (int id : {3011, 3012, 3013}) Check(id, false);
    Enable(3025, false);
    HideSidePane();
    Show(1062, true);
    C(3010).repaint = true;
}

void Carry::CameraMode2() {
    const uint8_t p = in_.viewMode;
    const bool standard = family_ == kCarryFamilyStandard;
    if (family_ == kCarryFamilyWide || family_ == kCarryFamilyTall) {
        r_.viewMode = VM_360_FULL;
    } else if (!standard && !in_.surround && p >= 10 && p <= 12) {
        r_.viewMode = VM_MULTI;
    } else {
        switch (p) {
        case 4: case 6:
            r_.viewMode = (standard || !in_.surround) ? VM_MULTI : VM_MULTI_360;
            break;
        case 9:
            r_.viewMode = VM_MULTI_360;
            break;
        case 10:
        case 11: {
            // The 2-D-and-360 layout decides by the chosen camera, the 360-and-2-D layout by the
            // camera in the main pane.
            const uint8_t which = p == 10 ? in_.mainCameraSel : in_.subInMainPane;
            if (which == 0) {
                r_.viewMode = VM_360_FULL;
            } else {
                Pane2D();
                r_.viewMode = VM_MULTI_360;
                GlobalMarks(true);
            }
            ReposeMain();
            break;
        }
        case 12:
            ReposeMain();
            r_.viewMode = VM_360_FULL;
            break;
        default:
            r_.viewMode = p;
            break;
        }
    }
    Cameras(1);
    Check(3000, true);
    Invalidate(3000);
    // The button left enabled follows the resulting view mode: modes 4 to 6 keep only 3011, and
    // modes 9 to 14 keep only 3012 (mode 12, for example). Any other value leaves the four
    // buttons' flags as they were.
    const uint8_t v = r_.viewMode;
    int only = 0;
    if (v >= VM_PIP && v <= VM_SPLIT16_MULTI)
        only = 3011;
    else if (v >= VM_BOTH_2D && v <= VM_360_FULL)
        only = 3012;
    if (only != 0)
        for (int id = 3010; id <= 3013; ++id) {
            Enable(id, id == only);
            Check(id, id == only);
        }
    Enable(3025, false);
    HideSidePane();
    Show(1062, true);
    C(3011).repaint = true;
}

// Rows for both cameras on a standard device, shared by the other families with a surround camera.
void Carry::StandardRow(uint8_t p) {
    switch (p) {
    case 5:
        Cameras(0);
        for (int id = 3010; id <= 3013; ++id) {
            Enable(id, true);
            Check(id, id == 3010);
        }
        Pane2D();
        // Clears the low two bits of the side-pane state for the picture-in-picture layout.
        r_.sidePaneState &= 0xFC;
        r_.viewMode = VM_PIP;
        break;
    case 9:
    case 10:
        // In case 10, with the extra camera in the main pane, the main pane shows the renderer and
        // the lens circles are swapped; case 9 goes straight to the shared steps below.
        if (p == 10) {
            if (in_.subInMainPane == 1) {
                r_.viewMode = VM_360_AND_2D;
                PaneRenderer();
                ProjectionMarks(low_);
                Swap();
            } else {
                Pane2D();
            }
        }
        Cameras(0);
        FirstAndThirdOnly();
        ReposeBoth(low_, high_);
        r_.hideMap = true;
        break;
    case 11:
        if (in_.subInMainPane == 1) {
            r_.viewMode = VM_2D_AND_360;
            Pane2D();
            GlobalMarks(true);
            Swap();
        } else {
            PaneRenderer();
        }
        ReposeBoth(low_, high_);
        Cameras(0);
        BothCameraButtons();
        r_.hideMap = true;
        break;
    case 12:
        // Here any nonzero sub-in-main-pane value swaps the lens circles, whereas cases 10 and 11
        // swap only for exactly 1.
        if (in_.subInMainPane != 0) Swap();
        ReposeBoth(low_, high_);
        Cameras(0);
        BothCameraButtons();
        PaneRenderer();
        r_.hideMap = true;
        break;
    case 13: case 14:
        SidePaneEntry();
        break;
    // Any other view mode falls back to picture-in-picture, with the corner buttons and no
    // projection buttons.
    default:
        r_.viewMode = VM_PIP;
        Cameras(0);
        CornerLayout();
        HideSidePane();
        Pane2D();
        r_.cameraTips = CarryTips::Move;
        r_.showProjectionButtons = 0;
        break;
    }
}

void Carry::BothStandard() { StandardRow(in_.viewMode); }

void Carry::BothOther() {
    const uint8_t p = in_.viewMode;
    const bool s = in_.surround;
    switch (p) {
    // Without a surround camera, modes 5, 13 and 14 use the multi-camera buttons instead of the
    // side pane.
    case 5: case 13: case 14:
        if (s) SidePaneEntry();
        else MultiCameraEntry();
        break;
    case 6:
        Split16Entry();
        break;
    case 9:
    case 10:
        if (!s) {
            NoSurroundPip(true, true);
            break;
        }
        if (p == 10) {
            if (in_.subInMainPane == 1) {
                r_.viewMode = VM_360_AND_2D;
                PaneRenderer();
                ProjectionMarks(low_);
                Swap();
            } else {
                Pane2D();
            }
        }
        Cameras(0);
        FirstAndThirdOnly();
        ReposeBoth(low_, high_);
        SidePaneOn();
        break;
    case 11: case 12:
        if (s) StandardRow(p);
        else NoSurroundPip(false, false);
        break;
    default:
        Cameras(0);
        // The default row clears both projection modes in the result; with a surround camera it
        // rebuilds both renderers with projection 0.
        r_.projModes = 0;
        if (!s) {
            CornerLayout();
            GlobalMarks(false);
            HideSidePane();
            Pane2D();
        } else {
            r_.viewMode = VM_BOTH_2D;
            FirstAndThirdOnly();
            ReposeBoth(0, 0);
            SidePaneOn();
        }
        break;
    }
}

// showMoveTips sets the move tips and clearSidePane zeroes the side-pane state; the fallback of
// cases 11 and 12 leaves both alone.
void Carry::NoSurroundPip(bool showMoveTips, bool clearSidePane) {
    r_.viewMode = VM_PIP;
    r_.projModes = 0;
    Cameras(0);
    CornerLayout();
    GlobalMarks(false);
    r_.showProjectionButtons = 0;
    HideSidePane();
    Show(1062, true);
    Pane2D();
    if (showMoveTips) r_.cameraTips = CarryTips::Move;
    if (clearSidePane) r_.sidePaneState = 0;
}

void Carry::SidePaneEntry() {
    if (in_.subInMainPane != 0) {
        Swap();
        ProjectionMarksWithGlobal(low_);
    }
    // The view mode follows from which projections are zero: projModes 0x30 gives low 0 and high
    // 3, so VM_2D_AND_360, while 0x33 gives VM_BOTH_360.
    if (low_ == 0)
        r_.viewMode = high_ == 0 ? VM_BOTH_2D : VM_2D_AND_360;
    else
        r_.viewMode = high_ == 0 ? VM_360_AND_2D : VM_BOTH_360;
    Step(CarryOp::MainResetCamera);
    Step(CarryOp::MainResetPose, low_);
    // The side device step comes after the main pose reset and before every side step, so the side
    // reset, sync and mesh run after the device has been set up.
    Step(CarryOp::SideCreateDevice);
    Step(CarryOp::SideResetCamera);
    Step(CarryOp::SideResetPose, high_);
    Step(CarryOp::MainSync, low_);
    Step(CarryOp::SideSync, high_);
    Step(CarryOp::MainBuildMesh, low_);
    Step(CarryOp::SideBuildMesh, high_);
    if (low_ == 0) Pane2D();
    Cameras(0);
    BothCameraButtons();
    Enable(3025, true);
    SidePaneOn();
    r_.tip3025 = kTipSingle;
    // Only a device whose family bits are all zero gets the column-order tips.
    if (family_ == 0) r_.cameraTips = CarryTips::ColumnOrder;
}

void Carry::MultiCameraEntry() {
    Cameras(0);
    const int32_t n = in_.extraCameraCount;
    Enable(3010, true);
    // Buttons beyond the extra-camera count stay disabled: n = 2 enables 3010 to 3012, and a count
    // above 3 enables only 3010.
    Enable(3011, n >= 1 && n <= 3);
    Enable(3012, n >= 2 && n <= 3);
    Enable(3013, n == 3);
    for (int id = 3010; id <= 3013; ++id) {
        Check(id, id == 3010);
        Invalidate(id);
    }
    r_.tip3000 = kTipMulti;
    r_.cameraTips = CarryTips::RowOrder;
    r_.fetchMultiCamera = true;
}

void Carry::Split16Entry() {
    Cameras(0);
    Check(3001, true);
    Invalidate(3001);
    Check(3000, false);
    Invalidate(3000);
    const int32_t n = in_.extraCameraCount;
    // A time-lapse camera has no frame for most tiles, so its button stays off.
    const bool on[4] = {n != 1 || in_.timeScale == 1,
                        (n == 1 && in_.subTimeScale == 1) || n == 2 || n == 3,
                        n == 2 || n == 3, n == 3};
    for (int i = 0; i < 4; ++i) {
        Enable(3010 + i, on[i]);
        Check(3010 + i, i == 0);
        Invalidate(3010 + i);
    }
    r_.tip3000 = kTipSingle;
    r_.cameraTips = CarryTips::RowOrder;
    r_.loadTiles = true;
}

}  // namespace

CarryControl* ViewCarryResult::Control(int id) {
    // Linear search over the fixed slots; an id that is not in kControlIds gives null.
    for (CarryControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

const CarryControl* ViewCarryResult::Control(int id) const {
    for (const CarryControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

ViewCarryResult DecideViewCarryOver(const ViewCarryInput& in) {
    ViewCarryResult r;
    for (int i = 0; i < ViewCarryResult::kControlCount; ++i) r.controls[i].id = kControlIds[i];
    r.viewMode = in.viewMode;
    r.mainCameraSel = in.mainCameraSel;
    r.subInMainPane = in.subInMainPane;
    r.projModes = in.projModes;
    r.sidePaneState = in.sidePaneState;
    // With no extra camera, list kind 4 or the separate view mode, the function returns a plain
    // copy of the input before applies is set and with no steps.
    if (in.extraCameraCount <= 0 || in.listKind == 4 || in.viewMode == VM_SEPARATE) return r;
    r.applies = true;
    Carry(in, r).Run();
    return r;
}

namespace {

void SyncOrientation(CSphereRenderer* renderer, uint8_t mode, uint8_t code) {
    // Only bits 1 and 2 of the transform code pick the sync: 2 syncs upside-down and mirror, 4
    // mirror only, 6 upside-down only, and 0 neither.
    switch (code & 6) {
    case 2:
        renderer->SyncUpsideDown(mode, code);
        renderer->SyncMirror(mode, code);
        break;
    case 4:
        renderer->SyncMirror(mode, code);
        break;
    case 6:
        renderer->SyncUpsideDown(mode, code);
        break;
    default:
        break;
    }
}

}  // namespace

bool ApplyCarryRendererSteps(const std::vector<CarryStep>& steps, CSphereRenderer* mainRenderer,
                             CSphereRenderer* sideRenderer, const CViewTransform* transform,
                             QWidget* sideWindow, int32_t subWidth, int32_t subHeight) {
    bool ok = true;
    for (const CarryStep& s : steps) {
        // The op alone picks the renderer. SwapLensCircle runs on the main renderer and needs the
        // side renderer as well.
        const bool side = s.op == CarryOp::SideResetCamera || s.op == CarryOp::SideResetPose ||
                          s.op == CarryOp::SideSync || s.op == CarryOp::SideBuildMesh ||
                          s.op == CarryOp::SideCreateDevice;
        CSphereRenderer* r = side ? sideRenderer : mainRenderer;
        // A step whose renderer is missing is skipped and makes the result false, but the later
        // steps still run.
        if (r == nullptr || (s.op == CarryOp::SwapLensCircle && sideRenderer == nullptr)) {
            ok = false;
            continue;
        }
        switch (s.op) {
        case CarryOp::MainResetCamera:
        case CarryOp::SideResetCamera:
            r->ResetCamera();
            break;
        case CarryOp::MainResetPose:
        case CarryOp::SideResetPose:
            r->ResetPose(s.mode);
            break;
        case CarryOp::MainSync:
        case CarryOp::SideSync:
            if (transform == nullptr) {
                ok = false;
                break;
            }
            SyncOrientation(r, s.mode,
                            side ? transform->GetSubTransformCode(0) : transform->GetTransformCode());
            break;
        case CarryOp::MainBuildMesh:
        case CarryOp::SideBuildMesh:
            r->BuildMesh(s.mode);
            break;
        case CarryOp::SwapLensCircle:
            r->SwapLensCircle(sideRenderer);
            break;
        case CarryOp::SideCreateDevice:
            // A recording without a valid extra-camera size gets no device and keeps its circle,
            // rather than a lens circle divided by zero.
            if (subWidth <= 0 || subHeight <= 0 || sideWindow == nullptr) {
                ok = false;
                break;
            }
            // An existing device is kept, and the lens circle is set either way; a 1920 by 1080
            // extra camera passes 1080 / 1920 = 0.5625.
            if (!r->HasDevice()) r->CreateDevice(sideWindow, subWidth, subHeight);
            r->SetLensCircle(0.5f, 0.5f, static_cast<float>(subHeight) / static_cast<float>(subWidth),
                             1.0f);
            break;
        }
    }
    // True only when no step was skipped.
    return ok;
}
