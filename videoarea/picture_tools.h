#pragma once
// The mouse tools on the picture: the tool byte, the geometry of the picture panes, the 4:3
// range selection and the angle of a turning drag, and the overlay the tools draw over a pane
// while the mouse moves (the range rectangle, the picture-circle preview).
//
// Pure arithmetic and one small painter; the window owns the overlay and hands it the drag.

#include <QRect>

#include <cstdint>

class QPainter;

// DragTool: bits 0-4 the tool, bit 5 the press was in the side pane, bit 6 a left-button drag
// holds the mouse, bit 7 the drag moves the window.
constexpr uint8_t DT_RANGE_ZOOM = 1;
constexpr uint8_t DT_MOVE = 2;
constexpr uint8_t DT_ROTATE = 3;
constexpr uint8_t DT_VIEW_DRAG = 4;
constexpr uint8_t DT_ROLL_DRAG = 5;
constexpr uint8_t DT_CIRCLE_MOVE = 6;
constexpr uint8_t DT_CIRCLE_SIZE = 7;
constexpr uint8_t DT_TOOL_MASK = 0x1F;
constexpr uint8_t DT_SIDE_PRESS = 0x20;
constexpr uint8_t DT_DRAGGING = 0x40;
constexpr uint8_t DT_WINDOW_DRAG = 0x80;

// Client-pixel geometry of the panes (bounds inclusive).
struct PictureGeometry {
    // The family's picture-pane area (device flags & 0x3000).
    static QRect PaneArea(uint32_t deviceFlags);
    static QRect SideArea() { return QRect(QPoint(665, 431), QPoint(1015, 758)); }
    static QPoint MainOrigin() { return QPoint(14, 71); }
    static QPoint SideOrigin() { return QPoint(665, 431); }
    static QPoint MainCentre() { return QPoint(335, 310); }
    static QPoint SideCentre() { return QPoint(839, 594); }
    // Inclusive containment, as the pane tests count both edges.
    static bool Inside(const QRect& area, int x, int y)
    {
        return x >= area.left() && x <= area.right() && y >= area.top() && y <= area.bottom();
    }
};

// The 4:3 selection from the start `s` toward the mouse `p` inside the picture rectangle
// (left, top, right, bottom in pane pixels): x0, y0 at the start (limited to the picture),
// x1, y1 the far corner. A start beyond the picture on the side it extends to collapses the
// selection onto that edge.
struct RangeSelection {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const RangeSelection&) const = default;
};
RangeSelection SelectRange(QPoint s, QPoint p, int32_t left, int32_t top, int32_t right, int32_t bottom);

// The angle in whole degrees by which a drag around `centre` turned from `start` to `mouse`;
// false (nothing turns) when either lies straight above or below the centre.
bool DragTurnAngle(QPoint centre, QPoint start, QPoint mouse, int32_t* angle);

// The roll a renderer takes for a drag that reached `k` degrees (base plus turn), by its mirror
// and flip.
int32_t RollAngle(int32_t k, bool mirrored, bool flipped);

// What the tools draw over a pane while the mouse moves. The shapes are in the pane's own pixels
// and are drawn after the pane's picture; clearing them repaints the pane without them.
class CPictureOverlay {
public:
    // The range rectangle over pane `paneId` (1010 or 1063); an empty rectangle draws nothing.
    void SetSelection(int paneId, const QRect& rect);
    // The picture-circle preview over the main pane: a cross of 100 pixels through `cross` and an
    // ellipse of radii rx, ry around `centre`.
    void SetCircle(QPoint cross, QPoint centre, int rx, int ry);
    void Clear();

    bool HasSelection() const { return !m_selection.isNull(); }
    QRect Selection() const { return m_selection; }
    int SelectionPane() const { return m_selectionPane; }
    bool HasCircle() const { return m_circle; }

    // Draws the shapes that lie over pane `paneId` (nothing for another pane).
    void Paint(int paneId, QPainter& painter) const;

private:
    QRect m_selection;
    int m_selectionPane = 0;
    bool m_circle = false;
    QPoint m_cross, m_centre;
    int m_rx = 0, m_ry = 0;
};
