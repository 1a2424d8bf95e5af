// The keys and the wheel the window sees before its controls do: Enter and Esc never end the
// window (Esc breaks off a drag on the picture), Up and Down move the focus between the load
// button and the selection button while nothing is loaded, the accelerator keys reach their
// commands before any control, a restore from the task bar marks the history graph for a whole
// repaint, the drag cursors, and each wheel notch over a picture is one zoom step of that
// picture. The pan commands (Shift+arrows) move an enlarged or turned picture.

#include "app/main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {

// Hands the events of the window and its controls to the window first.
class CPictureInputHook : public QObject {
public:
    explicit CPictureInputHook(CTarnwick_MFCDlg* window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::WindowStateChange:
        case QEvent::WindowDeactivate:
            break;
        default: return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() != m_window)
            return false;
        return m_window->PreTranslateMessage(watched, event);
    }

private:
    CTarnwick_MFCDlg* m_window;
};

// Strictly inside a control's screen rectangle (its edges do not count).
bool StrictlyInside(const QWidget* control, QPoint global)
{
    if (control == nullptr || control->parentWidget() == nullptr)
        return false;
    const QPoint topLeft = control->parentWidget()->mapToGlobal(control->geometry().topLeft());
    const int right = topLeft.x() + control->width(), bottom = topLeft.y() + control->height();
    return global.x() > topLeft.x() && global.x() < right && global.y() > topLeft.y() && global.y() < bottom;
}

uint8_t Bit(int camera)
{
    return static_cast<uint8_t>(1u << camera);
}

} // namespace

void CTarnwick_MFCDlg::InstallPictureInputHooks()
{
    m_pictureInputHook = new CPictureInputHook(this);
    qApp->installEventFilter(m_pictureInputHook);
}

bool CTarnwick_MFCDlg::PreTranslateMessage(QObject* watched, QEvent* event)
{
    if (InputRefusedWhileJobEnds(watched, event))
        return true;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken from the control with the focus, left unaccepted: the accelerator table sees the
        // key before any control does (Ctrl+A and the arrows in a threshold edit included).
        return IsAcceleratorKey(static_cast<QKeyEvent*>(event));
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return true;
        case Qt::Key_Escape:
            if ((m_dragTool & (DT_SIDE_PRESS | DT_DRAGGING)) != 0)
                CancelDrag();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (m_loaded == 1 || key->modifiers() != Qt::NoModifier)
                return false;
            QWidget* focus = focusWidget();
            if (key->key() == Qt::Key_Up) {
                if (focus == nullptr || focus != Control(1070))
                    return false;
                QWidget* clear = Control(1111);
                QWidget* target = clear != nullptr && clear->isVisible() ? clear : Control(1110);
                if (target != nullptr)
                    target->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (focus == nullptr || (focus != Control(1111) && focus != Control(1110)))
                return false;
            if (QWidget* load = Control(1070))
                load->setFocus(Qt::TabFocusReason);
            return true;
        }
        default: return false;
        }
    }
    case QEvent::WindowStateChange: {
        // Back from the task bar: the history graph is drawn whole again.
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (watched == this && (change->oldState() & Qt::WindowMinimized) != 0 && !isMinimized() && m_loaded != 0 &&
            m_viewMode == VM_HISTORY)
            m_graph.m_historyFirstPaint = 1;
        return false;
    }
    case QEvent::WindowDeactivate:
        // Another window took the mouse: a drag under way cannot see its release.
        if (watched == this && (m_dragTool & (DT_SIDE_PRESS | DT_DRAGGING)) != 0)
            CancelDrag();
        return false;
    case QEvent::MouseMove:
        if (m_dragTool == (DT_DRAGGING | DT_MOVE))
            SetDragCursor(Qt::SizeAllCursor);
        else if (m_dragTool == (DT_DRAGGING | DT_ROTATE))
            SetDragCursor(Qt::PointingHandCursor);
        return false;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (m_viewMode == VM_HISTORY || m_loaded == 0 || !isActiveWindow())
            return false;
        // A notch the widget under the mouse leaves goes on to its parents; it is one step, taken
        // where it arrived first.
        const QPoint client = mapFromGlobal(wheel->globalPosition().toPoint());
        QWidget* under = childAt(client);
        if (watched != (under != nullptr ? static_cast<QObject*>(under) : this))
            return false;
        const bool in = wheel->angleDelta().y() >= 0;
        const QPoint global = wheel->globalPosition().toPoint();
        if (StrictlyInside(Control(1011), global)) {
            PauseForPictureCommand(true, true, false);
            WheelMainPane(in);
            RepaintWhenIdle();
        }
        if ((m_sidePaneState & 3) == PANEL_SIDE_PANE && StrictlyInside(Control(1062), global)) {
            PauseForPictureCommand(true, false, true);
            WheelSidePane(in);
            RepaintWhenIdle();
        }
        return false;
    }
    default: return false;
    }
}

void CTarnwick_MFCDlg::WheelMainPane(bool in)
{
    CViewTransform& vt = m_viewTransform;
    const uint8_t mode = m_viewMode;
    const int main = m_subInMainPane == 1 ? 1 : 0;
    const int chosen = m_mainCameraSel != 0 ? 1 : 0;
    const uint32_t frame = m_frameIndex;
    const uint8_t format = m_recordingFormat;
    auto plain = [&](uint8_t cleared) {
        m_dataSet.SetCameraMask(static_cast<uint8_t>(vt.GetPlainCameraMask() & ~cleared));
    };
    auto zoom2D = [&](int camera, int layout, uint8_t paneScaled) {
        if (camera == 0) {
            if (in)
                vt.ZoomIn(layout);
            else
                vt.ZoomOut(paneScaled, layout);
        } else {
            if (in)
                vt.ZoomInSub(layout, 0);
            else
                vt.ZoomOutSub(layout, 0);
        }
    };
    auto rendererStep = [&](CSphereRenderer& r, uint8_t nibble) {
        r.Zoom(in ? 0.1f : -0.1f);
        r.m_dragStart = {};
        r.m_dragEnd = {};
        r.ApplyCamera(nibble);
    };
    switch (mode) {
    case VM_SPLIT16:
    case VM_SPLIT16_OF_7: zoom2D(0, 2, 0); break;
    case VM_PIP:
    case VM_BOTH_2D:
    case VM_2D_AND_360:
        zoom2D(main, 0, 1);
        plain(mode == VM_2D_AND_360 ? Bit(1 - main) : 0);
        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    case VM_MULTI:
    case VM_MULTI_360:
        zoom2D(chosen, 0, 1);
        plain(0);
        m_dataSet.FetchCameraPicture(frame, format, static_cast<uint8_t>(chosen));
        break;
    case VM_SPLIT16_MULTI:
        zoom2D(chosen, 2, 1);
        plain(0);
        m_dataSet.LoadCameraTileFrames(frame, m_tileOffset, format, static_cast<uint8_t>(chosen));
        m_dataSet.ResetTileSlots(static_cast<uint8_t>(frame & 15), m_tileOffset);
        break;
    case VM_360_AND_2D:
        rendererStep(m_mainRenderer, CameraNibble(main));
        plain(Bit(main));
        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    case VM_BOTH_360:
        rendererStep(m_mainRenderer, CameraNibble(main));
        plain(0x03);
        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    case VM_360_FULL:
        // At its field-of-view limit the camera is not applied again.
        if (m_mainRenderer.Zoom(in ? 0.1f : -0.1f)) {
            m_mainRenderer.m_dragStart = {};
            m_mainRenderer.m_dragEnd = {};
            m_mainRenderer.ApplyCamera(CameraNibble(chosen));
        }
        plain(Bit(chosen));
        m_dataSet.FetchPicture(frame, format, m_subInMainPane);
        break;
    default: zoom2D(0, 0, 0); break;
    }
}

void CTarnwick_MFCDlg::WheelSidePane(bool in)
{
    CViewTransform& vt = m_viewTransform;
    const uint8_t mode = m_viewMode;
    const int main = m_subInMainPane == 1 ? 1 : 0;
    const int other = 1 - main;
    auto plain = [&](uint8_t cleared) {
        m_dataSet.SetCameraMask(static_cast<uint8_t>(vt.GetPlainCameraMask() & ~cleared));
    };
    switch (mode) {
    case VM_PIP:
    case VM_BOTH_2D:
    case VM_360_AND_2D:
        if (other == 0) {
            if (in)
                vt.ZoomIn(1);
            else
                vt.ZoomOut(1, 1);
        } else {
            if (in)
                vt.ZoomInSub(1, 0);
            else
                vt.ZoomOutSub(1, 0);
        }
        plain(mode == VM_360_AND_2D ? Bit(main) : 0);
        break;
    case VM_2D_AND_360:
    case VM_BOTH_360:
        m_sideRenderer.Zoom(in ? 0.1f : -0.1f);
        m_sideRenderer.m_dragStart = {};
        m_sideRenderer.m_dragEnd = {};
        m_sideRenderer.ApplyCamera(CameraNibble(other));
        plain(mode == VM_2D_AND_360 ? Bit(other) : 0x03);
        break;
    default: return;
    }
    m_dataSet.FetchPicture(m_frameIndex, m_recordingFormat, m_subInMainPane);
}

// ---- Pan commands -------------------------------------------------------------------------------

void CTarnwick_MFCDlg::PanPicture(int32_t xSign, int32_t ySign)
{
    const uint8_t mode = m_viewMode;
    if (mode == VM_SPLIT16 || mode == VM_HISTORY || mode == VM_SPLIT16_MULTI)
        return;
    int camera = 0;
    if (mode == VM_PIP || mode == VM_BOTH_2D)
        camera = m_subInMainPane == 1 ? 1 : 0;
    else if (mode == VM_MULTI || mode == VM_MULTI_360)
        camera = m_mainCameraSel != 0 ? 1 : 0;
    CViewTransform& vt = m_viewTransform;
    if (camera == 1 && (vt.m_subZoomScales.empty() || vt.m_subAngles.empty()))
        return;
    const uint8_t code = camera == 0 ? vt.m_code : vt.GetSubTransformCode(0);
    const int32_t zoom = camera == 0 ? vt.m_zoomScale : vt.m_subZoomScales[0];
    const int32_t angle = camera == 0 ? vt.m_angle : vt.m_subAngles[0];
    // The step shrinks as the picture grows: 9 pixels just above the whole picture, 1 from five
    // times on.
    int32_t step = 0;
    if (zoom > ZOOM_SCALE_ONE)
        step = zoom < 20480 ? 20480 / zoom : 1;
    else if ((code & TC_ZOOMED) != 0 && angle != 0 && angle != 180 && zoom > 0)
        step = 20480 / zoom;
    else
        return;
    if (camera == 1)
        vt.PanSub(xSign * step, ySign * step);
    else
        vt.PanCamera1(xSign * step, ySign * step);
    update();
}

void CTarnwick_MFCDlg::OnPanUp() { PanPicture(0, -1); }
void CTarnwick_MFCDlg::OnPanDown() { PanPicture(0, 1); }
void CTarnwick_MFCDlg::OnPanLeft() { PanPicture(-1, 0); }
void CTarnwick_MFCDlg::OnPanRight() { PanPicture(1, 0); }
