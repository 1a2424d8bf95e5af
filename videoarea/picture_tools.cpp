// The arithmetic of the mouse tools and the overlay they draw over a pane.

#include "videoarea/picture_tools.h"

#include "videoarea/video_area_state.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// One inclusive rectangle per family value, with the default for any other bits.
QRect PictureGeometry::PaneArea(uint32_t deviceFlags)
{
    switch (deviceFlags & 0x3000u) {
    case FAMILY_WIDE: return QRect(QPoint(14, 71), QPoint(1015, 551));
    case FAMILY_TALL: return QRect(QPoint(45, 71), QPoint(505, 758));
    default: return QRect(QPoint(14, 71), QPoint(654, 551));
    }
}

RangeSelection SelectRange(QPoint s, QPoint p, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RangeSelection r;
    // A reversed bound rectangle yields the all-zero selection.
    if (right < left || bottom < top)
        return r;
    const int32_t sx = std::clamp(s.x(), left, right);
    const int32_t sy = std::clamp(s.y(), top, bottom);
    r.x0 = sx;
    r.y0 = sy;
    const int32_t dx = p.x() - s.x();
    const int32_t dy = p.y() - s.y();
    // The axis the mouse moved farther along drives the selection, and a tie goes to the vertical
    // branch; e.g. start (100,100) and mouse (180,110) in 0..640 by 0..480 give w 80, h 60 and
    // (100,100)-(180,160).
    if (std::abs(dy) < std::abs(dx)) {
        // The mouse's column fixes the width; the height follows at 3:4.
        const int32_t x1 = std::clamp(p.x(), left, right);
        int32_t w = x1 - sx;
        const int32_t down = dy >= 0 ? 1 : -1;
        int32_t h = std::abs(w) * 3 / 4;
        int32_t y1 = sy + down * h;
        // A derived height that leaves the picture is cut at the edge and the width is recomputed
        // at 4:3; e.g. sy 450, bottom 480 and w 80 give y1 510, then 480, h 30 and w 40.
        if (y1 > bottom || y1 < top) {
            y1 = y1 > bottom ? bottom : top;
            h = std::abs(y1 - sy);
            w = (w < 0 ? -1 : 1) * (h * 4 / 3);
        }
        r.x1 = sx + w;
        r.y1 = y1;
    } else {
        // The mouse's row fixes the height; the width follows at 4:3.
        const int32_t y1 = std::clamp(p.y(), top, bottom);
        int32_t h = y1 - sy;
        const int32_t rightward = dx >= 0 ? 1 : -1;
        int32_t w = std::abs(h) * 4 / 3;
        int32_t x1 = sx + rightward * w;
        if (x1 > right || x1 < left) {
            x1 = x1 > right ? right : left;
            w = std::abs(x1 - sx);
            h = (h < 0 ? -1 : 1) * (w * 3 / 4);
        }
        r.x1 = x1;
        r.y1 = sy + h;
    }
    return r;
}

bool DragTurnAngle(QPoint centre, QPoint start, QPoint mouse, int32_t* angle)
{
    const int32_t sx = start.x() - centre.x(), sy = start.y() - centre.y();
    const int32_t px = mouse.x() - centre.x(), py = mouse.y() - centre.y();
    // A point straight above or below the centre has no finite slope.
    if (sx == 0 || px == 0)
        return false;
    const double s0 = static_cast<double>(sy) / sx;
    const double s1 = static_cast<double>(py) / px;
    int32_t a = 90;
    // The angle between the two lines through the centre, from tan a = (s1 − s0)/(1 + s1·s0);
    // perpendicular lines give exactly 90.
    if (s1 * s0 != -1.0)
        a = static_cast<int32_t>(std::atan2(s1 - s0, 1.0 + s1 * s0) / 3.141592653589793 * 180.0);
    // Points on opposite sides of the vertical add a half turn; e.g. start (10,0) and mouse
    // (−10,0) give 0 + 180; the 64-bit product cannot overflow.
    if (static_cast<int64_t>(sx) * px < 0)
        a += 180;
    *angle = a;
    return true;
}

// Mirrored gives k, or k − 180 when flipped, raised by 360 when negative (k 90 flipped gives 270);
// otherwise −k, or 180 − k when flipped, where only values of 360 or more are reduced, so k 90
// gives −90.
int32_t RollAngle(int32_t k, bool mirrored, bool flipped)
{
    if (mirrored) {
        int32_t r = flipped ? k - 180 : k;
        if (r < 0)
            r += 360;
        return r;
    }
    int32_t r = flipped ? 180 - k : -k;
    if (r >= 360)
        r -= 360;
    return r;
}

void CPictureOverlay::SetSelection(int paneId, const QRect& rect)
{
    m_selectionPane = paneId;
    m_selection = rect;
}

void CPictureOverlay::SetCircle(QPoint cross, QPoint centre, int rx, int ry)
{
    m_circle = true;
    m_cross = cross;
    m_centre = centre;
    // Absolute radii let a drag up or to the left still draw.
    m_rx = std::abs(rx);
    m_ry = std::abs(ry);
}

void CPictureOverlay::Clear()
{
    // The cross, centre and radii stay as they are; m_circle alone hides them.
    m_selection = QRect();
    m_selectionPane = 0;
    m_circle = false;
}

void CPictureOverlay::Paint(int paneId, QPainter& painter) const
{
    if (!m_selection.isNull() && paneId == m_selectionPane) {
        // A frame two pixels wide that inverts what lies under it, so it shows on any picture.
        painter.save();
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const QRect r = m_selection.normalized();
        // Outer edge one pixel past the rectangle to the right and below, inner edge inset to
        // leave two pixels on each side, painted part by part so no pixel is XORed twice.
        const QRegion frame = QRegion(r.adjusted(0, 0, 1, 1)) - QRegion(r.adjusted(2, 2, -1, -1));
        for (const QRect& part : frame)
            painter.drawRect(part);
        painter.restore();
    }
    // The circle preview appears only over pane 1010, clipped to 640 by 480.
    if (m_circle && paneId == 1010) {
        painter.save();
        painter.setClipRect(QRect(0, 0, 640, 480));
        painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(m_cross.x() - 50, m_cross.y(), m_cross.x() + 50, m_cross.y());
        painter.drawLine(m_cross.x(), m_cross.y() - 50, m_cross.x(), m_cross.y() + 50);
        painter.drawEllipse(m_centre, m_rx, m_ry);
        painter.restore();
    }
}
