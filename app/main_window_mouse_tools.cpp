// The left-button drags on the picture. The tool in the low bits of m_dragTool decides what a
// drag does: range zoom, move and rotate change a camera's 2-D picture, view drag and roll the
// view of a 360-degree pane, picture-circle move and size the main renderer's picture circle. A
// press outside the picture panes, in a view without drag panes or with nothing loaded drags the
// whole window.
//
// The press fixes everything a drag works from (start point, base angle, the picture's place at
// the press), so every step applies the whole way from the press to the mouse.

#include "app/main_window.h"

#include "render/projection_mesh.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>

namespace {

constexpr uint8_t kStopped = 0;

bool IsPaneCameraView(uint8_t mode)
{
    return mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_2D_AND_360 || mode == VM_360_AND_2D;
}

struct PaneCamera {
    int camera = 0;     // 0 camera 1, 1 camera 2
    bool small = false; // the side pane's geometry
};

// True when the low two bits of m_sidePaneState equal PANEL_SIDE_PANE; only then does a press
// flagged as a side press use the side pane's camera and geometry in PressCamera, the range zoom
// and the move.
bool SideState2(const CTarnwick_MFCDlg& w)
{
    return (w.m_sidePaneState & 3) == PANEL_SIDE_PANE;
}

// The camera a 2-D tool acts on for the press (bit 0x20 of the tool byte: the side pane).
PaneCamera PressCamera(const CTarnwick_MFCDlg& w)
{
    const uint8_t mode = w.m_viewMode;
    const bool side = (w.m_dragTool & DT_SIDE_PRESS) != 0;
    if (IsPaneCameraView(mode)) {
        // The side pane shows the camera the main pane does not: with m_subInMainPane == 1 the
        // main pane draws camera 2 (index 1), so a side press gets camera 1 (index 0) and the
        // small geometry.
        if (side && SideState2(w))
            return {w.m_subInMainPane == 1 ? 0 : 1, true};
        return {w.m_subInMainPane == 1 ? 1 : 0, false};
    }
    // The multi-camera views have no side pane; the chosen camera (m_mainCameraSel) takes every
    // press.
    if (mode == VM_MULTI || mode == VM_MULTI_360)
        return {w.m_mainCameraSel != 0 ? 1 : 0, false};
    // Any other view falls back to camera 1 with the main pane's geometry.
    return {};
}

// The renderer a view drag or a roll acts on, and the camera it draws.
CSphereRenderer& PressRenderer(CTarnwick_MFCDlg& w)
{
    // A side press drives m_sideRenderer, any other press m_mainRenderer.
    return (w.m_dragTool & DT_SIDE_PRESS) != 0 ? w.m_sideRenderer : w.m_mainRenderer;
}

int RendererCamera(const CTarnwick_MFCDlg& w, bool side)
{
    // The inverse of the pane rule in PressCamera: with m_subInMainPane == 1 the main renderer
    // draws camera 2 (1) and the side renderer camera 1 (0); otherwise the reverse.
    return side ? (w.m_subInMainPane != 1 ? 1 : 0) : (w.m_subInMainPane == 1 ? 1 : 0);
}

// One camera's 2-D members.
struct CameraRefs {
    // code, angle and zoom are copies taken when Camera fills the struct; the pointer members
    // reach into the CViewTransform, so writes through them change the transform itself.
    uint8_t code = 0;
    int32_t angle = 0;
    int32_t zoom = 0;
    VtBox* cut = nullptr;
    VtRect* src = nullptr;
    VtBox* dst = nullptr;
    VtRect* bounds = nullptr;
    int32_t* w = nullptr;
    int32_t* h = nullptr;
};

// Any non-zero camera reads entry 0 of the sub arrays. On false, out is left as it was, so callers
// must not read it.
bool Camera(CViewTransform& vt, int camera, CameraRefs* out)
{
    if (camera == 0) {
        *out = {vt.m_code, vt.m_angle, vt.m_zoomScale, &vt.m_cutOut, &vt.m_src, &vt.m_dst, &vt.m_bounds,
                &vt.m_picWidth, &vt.m_picHeight};
        return true;
    }
    // Camera 2 is extra camera 0; without it there is nothing to move.
    if (vt.m_extraCount == 0 || vt.m_subCodes.empty() || vt.m_subCutOuts.empty() || vt.m_subSrc.empty() ||
        vt.m_subDst.empty() || vt.m_subBounds.empty() || vt.m_subWidths.empty() || vt.m_subHeights.empty() ||
        vt.m_subAngles.empty() || vt.m_subZoomScales.empty())
        return false;
    *out = {vt.m_subCodes[0], vt.m_subAngles[0], vt.m_subZoomScales[0], &vt.m_subCutOuts[0], &vt.m_subSrc[0],
            &vt.m_subDst[0], &vt.m_subBounds[0], &vt.m_subWidths[0], &vt.m_subHeights[0]};
    return true;
}

VtBox AsBox(const VtRect& r)
{
    // Copies the four edges in the same order; lets a source rect be kept in m_savedRect, which
    // holds a VtBox.
    return VtBox{r.left, r.top, r.right, r.bottom};
}

// The decode after a drag step, by view (only while stopped).
void RefetchAfterDrag(CTarnwick_MFCDlg& w)
{
    // Only a stopped, loaded recording is decoded again here; while playing nothing is fetched.
    if (w.m_playState != kStopped || w.m_loaded == 0)
        return;
    const uint32_t frame = w.m_frameIndex;
    const uint8_t format = w.m_recordingFormat;
    const uint8_t chosen = w.m_mainCameraSel != 0 ? 1 : 0;
    // Each view decodes only what its panes show: the pane pair by m_subInMainPane, the chosen
    // camera in the multi views, the tile frames for the 16-way multi view, all cameras otherwise.
    switch (w.m_viewMode) {
    case VM_PIP:
    case VM_BOTH_2D: w.m_dataSet.FetchPicture(frame, format, w.m_subInMainPane); break;
    case VM_MULTI:
    case VM_MULTI_360: w.m_dataSet.FetchCameraPicture(frame, format, chosen); break;
    case VM_SPLIT16_MULTI:
        w.m_dataSet.LoadCameraTileFrames(frame, w.m_tileOffset, format, chosen);
        // The slot is the frame number's low four bits: frame 37 resets slot 5.
        w.m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 15), w.m_tileOffset);
        break;
    default: w.m_dataSet.FetchAllCameraPictures(frame, format); break;
    }
}

} // namespace

// ---- Mouse events of the window -----------------------------------------------------------------

void CTarnwick_MFCDlg::mousePressEvent(QMouseEvent* event)
{
    // Presses on the picture panes and the background reach the window (the panes do not take
    // them); the buttons and lists take their own.
    if (event->button() == Qt::LeftButton) {
        // A left press is handled and accepted here; other buttons go on to QDialog, so the right
        // button's release reaches the filter that InstallMenuHooks installs.
        const QPoint p = event->position().toPoint();
        OnLButtonDown(p.x(), p.y());
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CTarnwick_MFCDlg::mouseMoveEvent(QMouseEvent* event)
{
    // A drag whose left button is no longer held missed its release; it is cancelled rather than
    // finished, so no zoom, lens or rotation is committed from a stale step.
    if ((m_dragTool & (DT_DRAGGING | DT_SIDE_PRESS)) != 0 && !(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere (another window took the mouse): the drag ends here.
        CancelDrag();
        return;
    }
    const QPoint p = event->position().toPoint();
    OnMouseMove(p.x(), p.y());
    QDialog::mouseMoveEvent(event);
}

void CTarnwick_MFCDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends a drag; every release still goes on to QDialog.
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        OnLButtonUp(p.x(), p.y());
    }
    QDialog::mouseReleaseEvent(event);
}

// Ends a drag without committing it: unlike OnLButtonUp it applies no zoom, rotation or lens
// change, only clears the selection and overlay, the drag bits, the mouse grab and the cursor.
void CTarnwick_MFCDlg::CancelDrag()
{
    m_selectionRect[0] = m_selectionRect[1] = m_selectionRect[2] = m_selectionRect[3] = 0;
    m_pictureOverlay.Clear();
    // Clears bits 0x20 and 0x40; the tool in the low bits and bit 0x80 stay, so the next press
    // starts from the same tool.
    m_dragTool &= 0x9F;
    if (mouseGrabber() == this)
        releaseMouse();
    SetDragCursor(0);
    update();
}

// Keeps at most one override cursor on Qt's cursor stack: an equal shape returns at once, an old
// one is restored before a new one is pushed, and shape 0 means none.
void CTarnwick_MFCDlg::SetDragCursor(int shape)
{
    if (shape == m_dragCursor)
        return;
    if (m_dragCursor != 0)
        QGuiApplication::restoreOverrideCursor();
    m_dragCursor = shape;
    if (shape != 0)
        QGuiApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

// ---- Press --------------------------------------------------------------------------------------

void CTarnwick_MFCDlg::OnLButtonDown(int x, int y)
{
    const uint8_t mode = m_viewMode;
    // Bits left by the previous drag (side press, dragging) are dropped; the window-drag bit is
    // decided again below.
    uint8_t b = static_cast<uint8_t>(m_dragTool & ~(DT_SIDE_PRESS | DT_DRAGGING));
    uint8_t t = b & DT_TOOL_MASK;

    // Which pane the press is in.
    if (m_loaded == 0 || mode == VM_SPLIT16 || mode == VM_HISTORY || mode == VM_SPLIT16_MULTI ||
        mode == VM_SPLIT16_OF_7 || mode == VM_SEPARATE)
        b |= DT_WINDOW_DRAG;
    else if (PictureGeometry::Inside(PictureGeometry::PaneArea(m_deviceFlags), x, y))
        b &= static_cast<uint8_t>(~DT_WINDOW_DRAG);
    else
        b |= DT_WINDOW_DRAG;

    // The tool follows the pane: 2-D tools in a 2-D pane, view drag and roll in a renderer pane.
    if (m_loaded != 0) {
        const bool inSide = PictureGeometry::Inside(PictureGeometry::SideArea(), x, y);
        // A press on the side pane is a side press and never a window drag, even outside the main
        // pane area.
        auto toSide = [&] {
            b &= static_cast<uint8_t>(~DT_WINDOW_DRAG);
            b |= DT_SIDE_PRESS;
        };
        // Maps the renderer tools to their 2-D counterparts (view drag to move, roll to rotate);
        // other tools are kept.
        auto to2D = [&] {
            if (t == DT_VIEW_DRAG)
                t = DT_MOVE;
            else if (t == DT_ROLL_DRAG)
                t = DT_ROTATE;
        };
        // Rotate becomes roll and every other tool, range zoom and circle tools included, becomes
        // view drag.
        auto toRenderer = [&] { t = t == DT_ROTATE ? DT_ROLL_DRAG : DT_VIEW_DRAG; };
        switch (mode) {
        case VM_BOTH_2D:
            if (inSide)
                toSide();
            to2D();
            break;
        case VM_2D_AND_360:
            if ((b & DT_WINDOW_DRAG) == 0) {
                to2D();
            } else if (inSide) {
                toSide();
                toRenderer();
            }
            break;
        // The main pane is the renderer here, so only move and rotate are mapped; range zoom and
        // circle tools keep their value. A side press goes to the 2-D side pane, mapping them
        // back.
        case VM_360_AND_2D:
            if (t == DT_MOVE)
                t = DT_VIEW_DRAG;
            else if (t == DT_ROTATE)
                t = DT_ROLL_DRAG;
            if (inSide) {
                toSide();
                to2D();
            }
            break;
        // A main press keeps its tool unchanged; only a side press is turned into a renderer tool.
        case VM_BOTH_360:
            if (inSide) {
                toSide();
                toRenderer();
            }
            break;
        default: break;
        }
    }
    // Keeps the bits under 0xE0, puts the adjusted tool in the low bits and marks the drag as in
    // progress.
    b = static_cast<uint8_t>((b & 0xE0) | t | DT_DRAGGING);
    m_dragTool = b;
    m_dragStart[0] = x;
    m_dragStart[1] = y;
    // On Wayland the compositor takes the move, and bits 0x20 and 0x40 are cleared so OnMouseMove
    // does not move the window as well; elsewhere OnMouseMove moves it step by step.
    if ((b & DT_WINDOW_DRAG) != 0) {
        // Where the desktop does not let a window place itself (Wayland), the desktop moves it.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && windowHandle() != nullptr &&
            windowHandle()->startSystemMove())
            m_dragTool &= 0x9F;
        return;
    }

    CViewTransform& vt = m_viewTransform;
    switch (t) {
    case DT_RANGE_ZOOM: {
        vt.m_savedRect = {};
        // The start is kept on the picture's rows: above or below it nothing can be selected.
        auto height = [](uint8_t code, int32_t full, int32_t w, int32_t h, int32_t width) {
            if ((code & 9) != 0)
                return full;
            return w > 0 ? h * width / w : full;
        };
        int32_t f = height(vt.m_code, 480, m_dataSet.GetFrameWidth(), m_dataSet.GetFrameHeight(), 640);
        // g and h are the pane's top row and height in window pixels; the side pane of the two 2-D
        // views replaces both below.
        int32_t g = 71, h = 480;
        const PaneCamera pc = PressCamera(*this);
        const uint8_t subCode = vt.GetSubTransformCode(0);
        const int32_t sw = m_dataSet.GetSubCameraWidth(0), sh = m_dataSet.GetSubCameraHeight(0);
        if ((mode == VM_PIP || mode == VM_BOTH_2D) && pc.small) {
            // The side pane's own rows (its control may sit below the panel's top).
            g = PaneOrigin(1063).y();
            h = 263;
            if (pc.camera == 1)
                f = height(subCode, 240, sw, sh, 320);
        } else if (pc.camera == 1 &&
                   (mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_MULTI || mode == VM_MULTI_360)) {
            f = height(subCode, 480, sw, sh, 640);
        }
        // The picture is centred in the pane: h 480, f 360 give l = 60, so with g 71 the start row
        // is clamped to 131..491. std::max keeps the upper bound not below the lower, which
        // std::clamp requires.
        const int32_t l = h / 2 - f / 2;
        m_dragStart[1] = std::clamp(m_dragStart[1], g + l, std::max(g + l, g + l + f));
        m_selectionRect[0] = m_selectionRect[1] = m_selectionRect[2] = m_selectionRect[3] = 0;
        m_pictureOverlay.Clear();
        break;
    }
    case DT_MOVE: {
        CameraRefs c;
        if (!Camera(vt, PressCamera(*this).camera, &c)) {
            m_dragTool = static_cast<uint8_t>((b & 0x9F) | DT_WINDOW_DRAG);
            return;
        }
        // The picture's place at the press, either the cut-out (code bit 0 set) or the source
        // rect; every move step is measured from it.
        vt.m_savedRect = (c.code & 1) != 0 ? *c.cut : AsBox(*c.src);
        // A picture shown whole and upright has nowhere to go.
        if (((c.code & 1) == 0 || c.code == TC_RECTS) && c.zoom <= ZOOM_SCALE_ONE && (c.code & TC_ZOOMED) == 0)
            m_dragTool = static_cast<uint8_t>((b & 0x9F) | DT_WINDOW_DRAG);
        break;
    }
    case DT_ROTATE: {
        CameraRefs c;
        if (Camera(vt, PressCamera(*this).camera, &c)) {
            // The base angle is stored negated for a mirrored picture; if the camera is missing
            // the base angle is left from an earlier press.
            m_dragBaseAngle = (c.code & TC_MIRRORED) != 0 ? -c.angle : c.angle;
            vt.m_savedRect = *c.cut;
        }
        break;
    }
    case DT_VIEW_DRAG:
    case DT_ROLL_DRAG: {
        CSphereRenderer& r = PressRenderer(*this);
        // The renderer's drag pair shifts: the previous end becomes the start and the press point
        // the new end; each move step shifts it the same way.
        r.m_dragStart = r.m_dragEnd;
        r.m_dragEnd = {x, y};
        if (t == DT_ROLL_DRAG) {
            CameraRefs c;
            // A roll starts from the 2-D angle of the camera the pressed renderer draws, as
            // RendererCamera picks it.
            if (Camera(vt, RendererCamera(*this, (b & DT_SIDE_PRESS) != 0), &c)) {
                m_dragBaseAngle = (c.code & TC_MIRRORED) != 0 ? -c.angle : c.angle;
                vt.m_savedRect = *c.cut;
            }
        }
        break;
    }
    case DT_CIRCLE_MOVE:
    case DT_CIRCLE_SIZE: {
        m_circleLast[0] = x;
        m_circleLast[1] = y;
        // m_selectionRect is reused by the circle tools: [0] and [1] hold the press values below,
        // [2] counts steps.
        m_selectionRect[2] = 0; // moves since the last repaint
        const int camera = m_subInMainPane == 1 ? 1 : 0;
        CameraRefs c;
        const bool have = Camera(vt, camera, &c);
        const uint8_t code = have ? c.code : 0;
        // Only codes 0, 2, 4 and 6 draw a lens circle. Otherwise m_dragTool is switched to move,
        // which stays the tool for later presses, and the press is handled again once as a move.
        if (!have || (code != 0 && code != 2 && code != 4 && code != 6)) {
            // A turned, zoomed or rectangle-drawn picture has no circle to show: the press moves it.
            m_dragTool = static_cast<uint8_t>((b & 0xE0) | DT_MOVE);
            m_dragTool &= static_cast<uint8_t>(~DT_DRAGGING);
            OnLButtonDown(x, y);
            return;
        }
        const CSphereRenderer& r = m_mainRenderer;
        const float dx = static_cast<float>(c.dst->x), dy = static_cast<float>(c.dst->y);
        const float dw = static_cast<float>(c.dst->width), dh = static_cast<float>(c.dst->height);
        const float sw = static_cast<float>(c.src->right - c.src->left);
        const float sh = static_cast<float>(c.src->bottom - c.src->top);
        const float W = static_cast<float>(camera == 0 ? m_dataSet.GetFrameWidth() : m_dataSet.GetSubCameraWidth(0));
        const float H = static_cast<float>(camera == 0 ? m_dataSet.GetFrameHeight() : m_dataSet.GetSubCameraHeight(0));
        float a = 0.f, bb = 0.f;
        // For code 0 the lens is scaled from the source rect to the shown box: the move tool keeps
        // the circle's radii (W 1280, size 0.5, dw 640, sw 1280 give 160), the size tool its
        // centre in pane pixels. Other codes use the box alone, with negated radii.
        if (code == 0) {
            if (sw != 0.f && sh != 0.f) {
                if (t == DT_CIRCLE_MOVE) {
                    a = W * r.m_lensSizeU * dw / sw * 0.5f;
                    bb = H * r.m_lensSizeV * dh / sh * 0.5f;
                } else {
                    a = std::trunc(W * r.m_lensCentreU * dw / sw) + dx;
                    bb = std::trunc(H * r.m_lensCentreV * dh / sh) + dy;
                }
            }
        } else if (t == DT_CIRCLE_MOVE) {
            a = -dw * r.m_lensSizeU * 0.5f;
            bb = -dh * r.m_lensSizeV * 0.5f;
        } else {
            a = std::trunc(dw * r.m_lensCentreU) + dx;
            bb = std::trunc(dh * r.m_lensCentreV) + dy;
        }
        // Outside input shapes these sizes: keep the stored values within the integers.
        auto toInt = [](float v) { return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -1e8f, 1e8f)) : 0; };
        m_selectionRect[0] = toInt(a);
        m_selectionRect[1] = toInt(bb);
        break;
    }
    default: break;
    }
}

// ---- Move ---------------------------------------------------------------------------------------

void CTarnwick_MFCDlg::OnMouseMove(int x, int y)
{
    const uint8_t b = m_dragTool;
    // Moves count only while a drag or a side press is in progress.
    if ((b & (DT_DRAGGING | DT_SIDE_PRESS)) == 0)
        return;
    const uint8_t t = b & DT_TOOL_MASK;
    const uint8_t mode = m_viewMode;
    const bool side = (b & DT_SIDE_PRESS) != 0;
    const QPoint start(m_dragStart[0], m_dragStart[1]);
    const QPoint mouse(x, y);
    CViewTransform& vt = m_viewTransform;

    // The window moves by the mouse's offset from the press point; mouse coordinates are
    // window-relative, so after the move the press point is under the mouse again: press at
    // (100,50), mouse at (110,45), window moves by (10,-5).
    if ((b & DT_WINDOW_DRAG) != 0 || t < DT_RANGE_ZOOM || t > DT_CIRCLE_SIZE) {
        // The window follows the mouse: the press point stays under it.
        move(pos() + (mouse - start));
        return;
    }
    switch (t) {
    case DT_RANGE_ZOOM: {
        VtRect r;
        int pane = 1010;
        // The picture rect and pane follow the view; views not listed draw no selection.
        if (mode == VM_SINGLE || mode == VM_SINGLE_OF_MULTI) {
            r = vt.GetPictureRect(0);
        } else if (IsPaneCameraView(mode)) {
            if (side && SideState2(*this)) {
                pane = 1063;
                r = m_subInMainPane == 1 ? vt.GetPictureRect(1) : vt.GetSubPictureRect(1);
            } else {
                r = m_subInMainPane == 1 ? vt.GetSubPictureRect(0) : vt.GetPictureRect(0);
            }
        } else if (mode == VM_MULTI || mode == VM_MULTI_360) {
            r = m_mainCameraSel != 0 ? vt.GetSubPictureRect(0) : vt.GetPictureRect(0);
        } else {
            return;
        }
        // SelectRange works in pane coordinates, so both points are shifted by the pane's origin.
        const QPoint origin = PaneOrigin(pane);
        const RangeSelection s = SelectRange(start - origin, mouse - origin, r.left, r.top, r.right, r.bottom);
        m_pictureOverlay.SetSelection(pane, QRect(QPoint(s.x0, s.y0), QPoint(s.x1, s.y1)).normalized());
        // The stopped picture keeps the corners in m_selectionRect; while playing only the overlay
        // shows the selection.
        if (m_playState == kStopped) {
            m_selectionRect[0] = s.x0;
            m_selectionRect[1] = s.y0;
            m_selectionRect[2] = s.x1;
            m_selectionRect[3] = s.y1;
        }
        // The side pane's box is kept relative to the picture rect's corner: r.left 10 and s.x0 30
        // give 20; the main pane's box stays in pane coordinates.
        vt.m_savedRect = pane == 1063 ? VtBox{s.x0 - r.left, s.y0 - r.top, s.x1 - r.left, s.y1 - r.top}
                                      : VtBox{s.x0, s.y0, s.x1, s.y1};
        if (QWidget* w = Control(pane))
            w->update();
        break;
    }
    case DT_MOVE: {
        // The offset runs from mouse to press: dragging 20 pixels right gives ddx -20, always from
        // the press, not from the last step.
        const int32_t ddx = start.x() - x, ddy = start.y() - y;
        const PaneCamera pc = PressCamera(*this);
        CameraRefs c;
        if (!Camera(vt, pc.camera, &c))
            break;
        if (IsPaneCameraView(mode) && side && SideState2(*this))
            vt.TrackDragSmallPane(ddx, ddy, *c.w, *c.h, c.code, *c.cut, *c.bounds, *c.src);
        else
            vt.TrackDragFullPane(ddx, ddy, *c.w, *c.h, c.code, *c.cut, *c.bounds, *c.src);
        update();
        break;
    }
    case DT_ROTATE: {
        int32_t a = 0;
        // The side pane turns about its own centre (PaneCentre), every other pane about the main
        // centre.
        const QPoint centre = side ? PaneCentre(1063) : PictureGeometry::MainCentre();
        // No angle from DragTurnAngle leaves the picture as it was.
        if (!DragTurnAngle(centre, start, mouse, &a))
            break;
        const uint8_t playing = m_playState != kStopped ? 1 : 0;
        if (mode == VM_SINGLE || mode == VM_SINGLE_OF_MULTI) {
            vt.ApplyDragRotation(m_dragBaseAngle, a, 0, 0);
        } else if (IsPaneCameraView(mode) || mode == VM_MULTI || mode == VM_MULTI_360) {
            const PaneCamera pc = PressCamera(*this);
            if (pc.camera == 0)
                vt.ApplyDragRotation(m_dragBaseAngle, a, pc.small ? 1 : 0, playing);
            else
                vt.ApplyDragRotationSub(m_dragBaseAngle, a, pc.small ? 1 : 0, 0, playing);
        }
        // Unless m_cameraLayout is 1, the decoder's camera mask follows the plain cameras; in the
        // mixed views the bit of the camera drawn by the 360 pane (1 for camera 1, 2 for camera 2)
        // is cleared.
        if (m_cameraLayout != 1) {
            uint8_t mask = vt.GetPlainCameraMask();
            if (mode == VM_2D_AND_360)
                mask &= static_cast<uint8_t>(~(m_subInMainPane == 1 ? 1 : 2));
            else if (mode == VM_360_AND_2D)
                mask &= static_cast<uint8_t>(~(m_subInMainPane == 1 ? 2 : 1));
            m_dataSet.SetCameraMask(mask);
        }
        if (!playing)
            RefetchAfterDrag(*this);
        update();
        break;
    }
    case DT_VIEW_DRAG: {
        CSphereRenderer& r = PressRenderer(*this);
        r.m_dragStart = r.m_dragEnd;
        r.m_dragEnd = {x, y};
        uint8_t n = 0;
        // n is the nibble of the camera the dragged pane draws; in other views n stays 0 and only
        // the drag points change.
        if (!side) {
            if (mode == VM_360_AND_2D || mode == VM_BOTH_360)
                n = CameraNibble(m_subInMainPane == 1 ? 1 : 0);
            else if (mode == VM_360_FULL)
                n = CameraNibble(m_mainCameraSel != 0 ? 1 : 0);
        } else {
            if (mode == VM_2D_AND_360 || mode == VM_BOTH_360)
                n = CameraNibble(m_subInMainPane == 1 ? 0 : 1);
            else if (mode == VM_360_FULL)
                n = CameraNibble(m_mainCameraSel != 0 ? 0 : 1);
        }
        if (n != 0)
            r.ApplyCamera(n);
        update();
        break;
    }
    // The roll shows as a flat renderer turned by base plus step angle; only the step angle is
    // stored per camera, for the release to commit.
    case DT_ROLL_DRAG: {
        int32_t a = 0;
        const QPoint centre = side ? PaneCentre(1063) : PictureGeometry::MainCentre();
        int camera = -1;
        CSphereRenderer* r = nullptr;
        if ((mode == VM_2D_AND_360 || mode == VM_BOTH_360) && side) {
            r = &m_sideRenderer;
            camera = m_subInMainPane == 1 ? 0 : 1;
        } else if ((mode == VM_360_AND_2D || mode == VM_BOTH_360) && !side) {
            r = &m_mainRenderer;
            camera = m_subInMainPane == 1 ? 1 : 0;
        } else if (mode == VM_360_FULL) {
            r = &m_mainRenderer;
            camera = m_mainCameraSel != 0 ? 1 : 0;
        }
        if (r != nullptr && DragTurnAngle(centre, start, mouse, &a)) {
            const int32_t k = m_dragBaseAngle + a;
            r->ApplyCamera(PM_FLAT);
            r->SetRollAngle(RollAngle(k, r->m_mirrored != 0, r->m_flipped != 0));
            if (camera == 0)
                vt.m_storedAngle = a;
            else
                vt.m_storedSubAngle = a;
        }
        update();
        break;
    }
    case DT_CIRCLE_MOVE:
    case DT_CIRCLE_SIZE: {
        const QPoint p = mouse - PictureGeometry::MainOrigin();
        if (t == DT_CIRCLE_MOVE) {
            m_pictureOverlay.SetCircle(p, p, m_selectionRect[0], m_selectionRect[1]);
        } else {
            const QPoint c(m_selectionRect[0], m_selectionRect[1]);
            m_pictureOverlay.SetCircle(c, c, std::abs(p.x() - c.x()), std::abs(p.y() - c.y()));
        }
        // The step counter returns to 0 on a step where the mouse moved once it is above 1;
        // otherwise it grows.
        if ((x != m_circleLast[0] || y != m_circleLast[1]) && m_selectionRect[2] > 1)
            m_selectionRect[2] = 0;
        else
            ++m_selectionRect[2];
        m_circleLast[0] = x;
        m_circleLast[1] = y;
        // The pane draws only the newest preview, so each step repaints it.
        if (QWidget* w = Control(1010))
            w->update();
        break;
    }
    default: break;
    }
}

// ---- Release ------------------------------------------------------------------------------------

void CTarnwick_MFCDlg::OnLButtonUp(int x, int y)
{
    const uint8_t b = m_dragTool;
    // Releases without a drag or a side press in progress do nothing.
    if ((b & (DT_DRAGGING | DT_SIDE_PRESS)) == 0)
        return;
    const uint8_t t = b & DT_TOOL_MASK;
    const uint8_t mode = m_viewMode;
    const bool side = (b & DT_SIDE_PRESS) != 0;
    CViewTransform& vt = m_viewTransform;
    const uint32_t frame = m_frameIndex;
    const uint8_t format = m_recordingFormat;
    const uint8_t chosen = m_mainCameraSel != 0 ? 1 : 0;

    // A window drag commits nothing; it only falls through to clearing the drag state.
    if ((b & DT_WINDOW_DRAG) == 0) {
        switch (t) {
        case DT_RANGE_ZOOM: {
            PauseForPictureCommand(true, false, true);
            uint8_t zoomed = 0;
            // In the 2-D pane views the zoom applies to the pressed pane's camera; a result of 1
            // updates the camera mask and, when stopped and loaded, decodes the pane pair again.
            if (mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_2D_AND_360) {
                if (side && SideState2(*this))
                    zoomed = m_subInMainPane == 1 ? vt.ApplyRangeZoom(1) : vt.ApplyRangeZoomSub(1);
                else
                    zoomed = m_subInMainPane == 1 ? vt.ApplyRangeZoomSub(0) : vt.ApplyRangeZoom(0);
                if (zoomed == 1 && m_cameraLayout != 1) {
                    m_dataSet.SetCameraMask(vt.GetPlainCameraMask());
                    if (m_playState == kStopped && m_loaded != 0)
                        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
                }
            } else if (mode == VM_MULTI || mode == VM_MULTI_360) {
                zoomed = chosen != 0 ? vt.ApplyRangeZoomSub(0) : vt.ApplyRangeZoom(0);
                if (zoomed == 1 && m_cameraLayout != 1) {
                    m_dataSet.SetCameraMask(vt.GetPlainCameraMask());
                    if (m_loaded != 0)
                        m_dataSet.FetchCameraPicture(frame, format, chosen);
                }
            } else {
                // Other views zoom camera 1 and ignore the result.
                vt.ApplyRangeZoom(0);
            }
            m_selectionRect[0] = m_selectionRect[1] = m_selectionRect[2] = m_selectionRect[3] = 0;
            m_pictureOverlay.Clear();
            // No repaint is asked for while m_tickBusy is 1.
            if (m_tickBusy != 1)
                update();
            break;
        }
        // A move was applied by each step; nothing is left to commit.
        case DT_MOVE: break;
        case DT_ROTATE: vt.m_savedRect = {}; break;
        case DT_VIEW_DRAG: {
            CSphereRenderer& r = PressRenderer(*this);
            r.m_dragStart = {};
            r.m_dragEnd = {};
            break;
        }
        // The stored step angle, added to the base angle from the press, goes to the 2-D transform
        // of the camera the rolled renderer drew.
        case DT_ROLL_DRAG: {
            // The 2-D picture of the rolled camera takes the turn.
            int camera = -1;
            if ((mode == VM_2D_AND_360 || mode == VM_BOTH_360) && side)
                camera = m_subInMainPane == 1 ? 0 : 1;
            else if ((mode == VM_360_AND_2D || mode == VM_BOTH_360) && !side)
                camera = m_subInMainPane == 1 ? 1 : 0;
            else if (mode == VM_360_FULL)
                camera = chosen;
            if (camera == 0)
                vt.ApplyDragRotation(m_dragBaseAngle, vt.m_storedAngle, 0, 0);
            else if (camera == 1)
                vt.ApplyDragRotationSub(m_dragBaseAngle, vt.m_storedSubAngle, 0, 0, 0);
            // When stopped and loaded the changed camera's picture is decoded again; views with no
            // rolled camera decode nothing.
            if (camera >= 0 && m_playState == kStopped && m_loaded != 0) {
                if (mode == VM_360_FULL)
                    m_dataSet.FetchCameraPicture(frame, format, chosen);
                else
                    m_dataSet.FetchPicture(frame, format, m_subInMainPane);
            }
            break;
        }
        case DT_CIRCLE_MOVE:
        case DT_CIRCLE_SIZE: {
            const QPoint p = QPoint(x, y) - PictureGeometry::MainOrigin();
            int camera = -1;
            if (mode == VM_PIP || mode == VM_BOTH_2D || mode == VM_2D_AND_360)
                camera = m_subInMainPane == 1 ? 1 : 0;
            else if (mode == VM_MULTI || mode == VM_MULTI_360)
                camera = chosen;
            // Views with no camera found here (camera -1) leave circle false but still rebuild the
            // mesh with camera 1's nibble.
            const uint8_t n = CameraNibble(camera == 1 ? 1 : 0);
            CameraRefs c;
            const bool circle = camera >= 0 && Camera(vt, camera, &c) &&
                                (c.code == 0 || c.code == 2 || c.code == 4 || c.code == 6) && c.dst->width != 0 &&
                                c.dst->height != 0;
            bool build = true;
            if (t == DT_CIRCLE_MOVE) {
                if (circle) {
                    // The lens centre becomes the release point as a fraction of the shown box:
                    // p.x 330, dst.x 10, width 640 give 0.5.
                    m_mainRenderer.m_lensCentreU = static_cast<float>(p.x() - c.dst->x) / static_cast<float>(c.dst->width);
                    m_mainRenderer.m_lensCentreV = static_cast<float>(p.y() - c.dst->y) / static_cast<float>(c.dst->height);
                }
            } else {
                const int32_t ax = std::abs(p.x() - m_selectionRect[0]);
                const int32_t ay = std::abs(p.y() - m_selectionRect[1]);
                // A zero radius on either axis changes nothing and skips the mesh rebuild.
                if (ax == 0 || ay == 0) {
                    build = false;
                } else if (circle) {
                    // The radius over half the box width: 160 pixels on a 640-wide box give a size
                    // of 0.5.
                    m_mainRenderer.m_lensSizeU = 2.f * static_cast<float>(ax) / static_cast<float>(std::abs(c.dst->width));
                    m_mainRenderer.m_lensSizeV = 2.f * static_cast<float>(ay) / static_cast<float>(std::abs(c.dst->height));
                }
            }
            if (build)
                m_mainRenderer.BuildMesh(n);
            m_selectionRect[0] = m_selectionRect[1] = m_selectionRect[2] = m_selectionRect[3] = 0;
            m_pictureOverlay.Clear();
            update();
            break;
        }
        default: break;
        }
    }
    // Clears bits 0x20 and 0x40 as CancelDrag does, keeping the tool for the next press.
    m_dragTool &= 0x9F;
    if (mouseGrabber() == this)
        releaseMouse();
    SetDragCursor(0);
}

QPoint CTarnwick_MFCDlg::PaneOrigin(int paneId) const
{
    // Only the side pane (1063) has its own origin, its control's corner; any other id, or a
    // missing control, gives the main pane's origin.
    if (paneId == 1063)
        if (const QWidget* w = Control(1063))
            return w->geometry().topLeft();
    return PictureGeometry::MainOrigin();
}

QPoint CTarnwick_MFCDlg::PaneCentre(int paneId) const
{
    // The side pane's centre is a fixed offset from its control's corner; without the control the
    // main centre is used.
    if (paneId == 1063)
        if (const QWidget* w = Control(1063))
            return w->geometry().topLeft() + QPoint(173, 130);
    return PictureGeometry::MainCentre();
}
