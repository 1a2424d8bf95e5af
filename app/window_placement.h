#pragma once
// Where the program's top-level windows go on the desktop: the main window at its saved place (or
// centred) and camera windows beside it or, without room there, over it and clear of each other,
// always wholly inside the area a screen leaves to windows (its geometry less the desktop's
// panels), so that no part of a window needs to be reached off the screen. The rules are pure
// functions of the screens; the screens themselves come from Qt, or from a stand-in a test sets.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

struct CScreenArea {
    QRect geometry;  // the whole screen
    QRect available; // less the panels of the desktop
};

// The screens, the primary one first; never empty (a stand-in 1024 x 768 screen without screens).
std::vector<CScreenArea> ScreenAreas();
using CScreenAreaProbe = std::function<std::vector<CScreenArea>()>;
// Stands in for the desktop's screens (tests); an empty probe gives Qt's screens back.
void SetScreenAreaProbe(CScreenAreaProbe probe);

// The screen that holds `point`, else the primary screen.
const CScreenArea& ScreenAt(const std::vector<CScreenArea>& screens, QPoint point);
// The bounding rectangle of all screens.
QRect VirtualArea(const std::vector<CScreenArea>& screens);

// The top-left corner that moves `frame` as little as possible to lie inside `area`; a frame
// larger than the area keeps its top-left corner in it (title and buttons stay reachable).
QPoint KeepInside(const QRect& frame, const QRect& area);

struct CWindowPlace {
    QPoint topLeft;
    // The window is exactly as large as its screen, whose panels leave it less room: it is shown
    // full screen, where the desktop puts no panel over it.
    bool fullScreen = false;
};

// The main window (`size`, frameless) at its saved top-left corner, or centred on the primary
// screen without one, kept inside the available area of the screen it lands on.
CWindowPlace PlaceMainWindow(const std::optional<QPoint>& saved, QSize size, const std::vector<CScreenArea>& screens);

// A window of frame size `size` beside `owner` (to its right, else its left, below, above), clear
// of the `avoid` windows and inside `area`; none when there is no such room.
std::optional<QPoint> PlaceBeside(const QRect& owner, QSize size, const std::vector<QRect>& avoid, const QRect& area);

// The main window as the camera windows keep clear of it, in screen coordinates.
struct COwnerWindow {
    QRect frame;
    QRect picture;   // its picture area; its title and menus are above it
    QRect transport; // its seek bar and transport buttons; empty when none is shown
};

// A camera window opened together with the others.
struct CCameraWindowRequest {
    QSize client;             // its own client size
    QSize shape;              // the shape its picture keeps when the window is made smaller
    std::optional<QPoint> at; // the top-left corner of its frame it was left at, wholly on a screen
};

struct CCameraWindowPlace {
    QRect frame;       // the client size plus the frame's margins, at its top-left corner
    bool over = false; // over the main window, where it has no place of its own to keep
};

// The frames of camera windows opened together (margins: what the frame adds to the client):
// each keeps its place `at` where that is clear of the windows kept before it; the others go
// beside the main window, clear of those placed. Where there is no room beside, the rest go side
// by side over the main window's picture, between its title and menus and its transport row,
// clear of the windows placed and made smaller where they do not fit (the larger ones first, at
// their pictures' shape); elsewhere below its title, also one above the other, where that would
// leave them less than half as large, and over its transport row only where even that would.
std::vector<CCameraWindowPlace> PlaceCameraWindows(const std::vector<CCameraWindowRequest>& windows, QSize margins,
                                                   const COwnerWindow& owner, const QRect& area);
