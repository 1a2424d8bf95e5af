#pragma once
// The context menus of the main window's pictures: a right-button release on a picture pane
// opens the menu of the camera under the mouse (210 the main picture, 213 the two-eye view, 211
// and 212 the side picture of the two-camera layouts). Before it is shown its items are greyed,
// marked and retitled by the layout, the camera's picture transform, the renderer's view and the
// mouse tool, and its first item tells the picture's orientation and angle.
//
// The decision is a function of the window state handed in; building the menu touches nothing
// else. The caller shows the menu and runs the chosen command.

#include <QPoint>

#include <cstdint>
#include <memory>

class CSphereRenderer;
class CViewTransform;
class QMenu;
class QWidget;

// Menus of the picture.
constexpr int kPictureMenuMain = 210;
constexpr int kPictureMenuSide = 211;
constexpr int kPictureMenuSideRenderer = 212;
constexpr int kPictureMenuTwoEye = 213;

// What the context menus read of the window (client pixels at 96 DPI).
struct CPictureMenuState {
    uint8_t viewMode = 1;
    uint8_t projModes = 0;        // camera 1 in the low nibble, camera 2 in the high nibble
    uint8_t subInMainPane = 0;
    uint8_t mainCameraSel = 0;
    uint8_t cameraLayout = 0;
    uint8_t sidePaneState = 0;
    uint8_t dragTool = 0;
    uint8_t playing = 0;          // the play state is not stopped
    uint8_t nightView = 0;
    uint8_t separateWindowOpen = 0;
    uint8_t surroundCamera = 0;   // the data set reports a 360-degree camera
    uint32_t deviceFlags = 0;
    const CViewTransform* transform = nullptr;
    const CSphereRenderer* mainRenderer = nullptr;
    const CSphereRenderer* sideRenderer = nullptr;
};

// The menu for a right-button release at `client`, with its items already adjusted, or null
// when the point and layout have no menu. *menuId gets the menu's number (0 without one).
// *cancelRangeZoom is set when a range-zoom selection in progress must be dropped (the tool
// byte is exactly the range zoom); that can happen even when no menu follows.
std::unique_ptr<QMenu> BuildPictureMenu(const CPictureMenuState& state, QPoint client, QWidget* parent,
                                        int* menuId, bool* cancelRangeZoom);

// The picture-pane area of the device family (DeviceFamily bits of the device flags), and the
// side-pane area of the two-camera layouts; bounds inclusive.
bool InPicturePaneArea(uint32_t deviceFlags, QPoint client);
bool InSidePaneArea(QPoint client);
