#pragma once
// The window state that the video area and the telemetry panel read: one object the main window
// fills before each paint, so the components never reach into the window class itself.
//
// The layout bytes are written by the user-interface thread; the frame index and the pictures of
// the data set may change on the playback timer's thread while a paint runs. The data set hands
// out its pictures and texts as copies taken under its own lock, so a paint never reads a picture
// that is being replaced.

#include <QImage>

#include <cstdint>
#include <functional>

class CGraphSeries;
class CMapView;
class CPlaybackDataSet;
class CSphereRenderer;
class CViewTransform;
class QWidget;

// ViewMode: the screen layout of the main window.
constexpr uint8_t VM_SINGLE = 1;
constexpr uint8_t VM_SPLIT16 = 2;
constexpr uint8_t VM_HISTORY = 3;
constexpr uint8_t VM_PIP = 4;
constexpr uint8_t VM_MULTI = 5;
constexpr uint8_t VM_SPLIT16_MULTI = 6;
constexpr uint8_t VM_SINGLE_OF_MULTI = 7;
constexpr uint8_t VM_SPLIT16_OF_7 = 8;
constexpr uint8_t VM_BOTH_2D = 9;
constexpr uint8_t VM_2D_AND_360 = 10;
constexpr uint8_t VM_360_AND_2D = 11;
constexpr uint8_t VM_BOTH_360 = 12;
constexpr uint8_t VM_MULTI_360 = 13;
constexpr uint8_t VM_360_FULL = 14;
constexpr uint8_t VM_SEPARATE = 16;

// DeviceFamily: bits 0x3000 of the device flags.
constexpr uint32_t FAMILY_STANDARD = 0x1000;
constexpr uint32_t FAMILY_WIDE = 0x2000;
constexpr uint32_t FAMILY_TALL = 0x3000;

// The side-pane state's content (low two bits).
constexpr uint8_t PANEL_DEVICE_PICTURE = 0;
constexpr uint8_t PANEL_MAP = 1;
constexpr uint8_t PANEL_SIDE_PANE = 2;

// The eight no-picture images, in the order the window keeps them.
enum NoPictureImage : int {
    NP_MAIN = 0,          // 640 x 480
    NP_INSET = 1,         // 320 x 240
    NP_TILE = 2,          // 160 x 120
    NP_SIDE = 3,          // 351 x 330, its 349 x 263 part from (0, 35)
    NP_WIDE = 4,          // 1000 x 480
    NP_HISTORY_WIDE = 5,  // 640 x 270
    NP_TALL = 6,          // 485 x 690
    NP_HISTORY_TALL = 7,  // 243 x 345
    NP_COUNT = 8,
};

struct CVideoAreaState {
    // Objects of the window (never null while the window lives).
    CPlaybackDataSet* dataSet = nullptr;
    CViewTransform* viewTransform = nullptr;
    CSphereRenderer* mainRenderer = nullptr;
    CSphereRenderer* sideRenderer = nullptr;
    CGraphSeries* graph = nullptr;
    CMapView* map = nullptr;
    // The no-picture image NP_*, drawn when first asked for.
    std::function<const QImage&(int)> noPicture;
    // The window's control with that id, or null.
    std::function<QWidget*(int)> control;

    // Layout and playback members.
    uint8_t viewMode = VM_SINGLE;
    uint8_t subCorner = 0;
    uint8_t mainCameraSel = 0;
    uint8_t subInMainPane = 0;
    uint8_t projModes = 0;
    uint8_t sidePaneState = 0;
    uint8_t catchingUp = 0;
    uint8_t tileOffset = 8;
    const uint8_t* tileSlots = nullptr; // 16 bytes: the picture slot of tile i; null: the data set's
    uint32_t frameIndex = 0;
    uint32_t deviceFlags = 0;

    // Telemetry panel members.
    uint8_t loaded = 0;
    uint8_t recordingFormat = 0;
    uint8_t speedFromPulse = 0;
    uint8_t knots = 0;
    uint8_t mapFlags = 0;
    uint8_t internetReachable = 0;
    int32_t volume = 33;
};
