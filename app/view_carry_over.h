#pragma once
// Keeping the current view when the user switches to another loaded recording that has extra
// cameras (list box 1090). The decision is a pure function: the main window collects its layout
// bytes and a few facts about the new recording, calls DecideViewCarryOver, then applies the result
// to its buttons, panes, tool tips, map and data set, and runs the renderer steps through
// ApplyCarryRendererSteps. Nothing here touches a widget, so every branch is testable on its own.

#include <cstdint>
#include <string>
#include <vector>

class CSphereRenderer;
class CViewTransform;
class QWidget;

struct ViewCarryInput {
    uint8_t viewMode = 0;        // layout before the reload
    uint8_t cameraMode = 0;      // new recording's extra-camera mode byte (1, 2, anything else)
    uint16_t deviceFlags = 0;    // only bits 0x3000 (the family) are read
    bool surround = false;       // new recording has a surround camera
    uint8_t projModes = 0;       // low nibble camera 1, high nibble camera 2
    uint8_t mainCameraSel = 0;
    uint8_t subInMainPane = 0;
    uint8_t subCorner = 0;
    uint8_t sidePaneState = 0;
    uint8_t listKind = 0;        // 4 is the history list, which never carries the view
    int32_t extraCameraCount = 0;
    int32_t timeScale = 1;       // main camera's time scale (1 = real time)
    int32_t subTimeScale = 1;    // extra camera's time scale
};

// A control change: -1 leaves the property alone.
struct CarryControl {
    int id = 0;
    int8_t checked = -1;
    int8_t enabled = -1;
    int8_t visible = -1;
    bool invalidate = false;     // invalidate without erasing
    bool repaint = false;        // paint at once
};

enum class CarryTips : uint8_t { None, Move, RowOrder, ColumnOrder };

enum class CarryOp : uint8_t {
    MainResetCamera, MainResetPose, MainSync, MainBuildMesh,
    SideResetCamera, SideResetPose, SideSync, SideBuildMesh,
    SwapLensCircle,
    SideCreateDevice  // create the side device on 1063 (no-op when it exists) and set its lens circle
};

struct CarryStep {
    CarryOp op;
    uint8_t mode;  // ProjectionMode for ResetPose, Sync and BuildMesh; 0 otherwise
    bool operator==(const CarryStep& o) const { return op == o.op && mode == o.mode; }
};

struct ViewCarryResult {
    bool applies = false;        // false: the reload keeps none of the view (nothing below is set)
    uint8_t viewMode = 0;
    uint8_t mainCameraSel = 0;
    uint8_t subInMainPane = 0;
    uint8_t projModes = 0;
    uint8_t sidePaneState = 0;

    // Controls in this order: 3000 3001 3010 3011 3012 3013 3020 3021 3022 3023 3024 3034 3025,
    // then the statics 1010 1011 1062 1063 1064.
    static constexpr int kControlCount = 18;
    CarryControl controls[kControlCount];

    int8_t showProjectionButtons = -1;  // -1 no call, else ShowProjectionButtons(value)
    CarryTips cameraTips = CarryTips::None;
    std::string tip3000;                // empty: unchanged; else delete and re-add the tool
    std::string tip3025;
    bool hideMap = false;               // CMapView::ShowView(false)

    std::vector<CarryStep> rendererSteps;

    // Data-set work left to the main window (it owns the data set, frame index and audio).
    bool fetchMultiCamera = false;   // UpdateRects; SetCameraMask(plain mask); FetchCameraPicture
    bool loadTiles = false;          // stop + wait; FitCamera1ToMultiTile(1); SetCameraMask(unzoomed);
                                     // LoadCameraTileFrames; ResetTileSlots

    CarryControl* Control(int id);               // null for an id not in the list
    const CarryControl* Control(int id) const;
};

// Family values of deviceFlags & 0x3000.
constexpr uint16_t kCarryFamilyStandard = 0x1000;
constexpr uint16_t kCarryFamilyWide = 0x2000;
constexpr uint16_t kCarryFamilyTall = 0x3000;

ViewCarryResult DecideViewCarryOver(const ViewCarryInput& in);

// Runs the renderer steps in order. Orientation syncs use the view transform's codes (camera 1 for
// the main renderer, extra camera 0 for the side one). The side device is created on sideWindow at
// subWidth x subHeight; a non-positive size skips the creation and the lens circle. Null renderers
// skip their own steps. Returns false when a pointer needed by a step was null.
bool ApplyCarryRendererSteps(const std::vector<CarryStep>& steps, CSphereRenderer* mainRenderer,
                             CSphereRenderer* sideRenderer, const CViewTransform* transform,
                             QWidget* sideWindow, int32_t subWidth, int32_t subHeight);
