#pragma once
// Where the program's top-level windows go on the desktop: the main window at its saved place (or
// centred) and camera windows beside it, always wholly inside the area a screen leaves to windows
// (its geometry less the desktop's panels), so that no part of a window needs to be reached off
// the screen. The rules are pure functions of the screens; the screens themselves come from Qt,
// or from a stand-in a test sets.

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

// A window of frame size `size` opened for the first time: beside `owner` (to its right, else its
// left, below, above), clear of the `avoid` windows and inside `area`; where there is no such
// room, in a corner of `area` (bottom right first) clear of them, so that it leaves the owner's
// title and menus in sight.
QPoint PlaceBeside(const QRect& owner, QSize size, const std::vector<QRect>& avoid, const QRect& area);
