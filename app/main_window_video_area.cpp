// The main window's paint of the video area and of the panels around it: the window hands its
// state to the two components that compose them, and its pane controls draw what they composed.

#include "app/main_window.h"

#include "app/seek_bar.h"
#include "app/separate_window.h"

#include <QPainter>
#include <QRegion>

namespace {

// Controls the two components draw whole, so the window need not paint beneath them. (The lamp
// panels draw their lamps over the speed panel's art and stay see-through.)
constexpr int kPaintedControls[] = {1010, 6000, 1063, 6100, 6101, 6102, 5000};

} // namespace

CVideoAreaState CTarnwick_MFCDlg::VideoAreaState()
{
    CVideoAreaState s;
    s.dataSet = &m_dataSet;
    s.viewTransform = &m_viewTransform;
    s.mainRenderer = &m_mainRenderer;
    s.sideRenderer = &m_sideRenderer;
    s.graph = &m_graph;
    s.map = &m_map;
    s.noPicture = PaneBitmap;
    s.control = [this](int id) { return Control(id); };
    s.viewMode = m_viewMode;
    s.subCorner = m_subCorner;
    s.mainCameraSel = m_mainCameraSel;
    s.subInMainPane = m_subInMainPane;
    s.projModes = m_projModes;
    s.sidePaneState = m_sidePaneState;
    s.catchingUp = m_catchingUp;
    s.tileOffset = m_tileOffset;
    s.frameIndex = m_frameIndex;
    s.deviceFlags = m_deviceFlags;
    s.loaded = m_loaded;
    s.recordingFormat = m_recordingFormat;
    s.speedFromPulse = m_speedFromPulse;
    s.knots = m_knots;
    s.mapFlags = m_mapFlags;
    s.internetReachable = m_internetReachable;
    s.volume = m_volume;
    return s;
}

bool CTarnwick_MFCDlg::VideoAreaNeedsPaint(const QRegion& region) const
{
    // A repaint of a text label alone does not compose the pictures again.
    if (region.boundingRect().contains(rect()))
        return true;
    for (int id : {1010, 1011, 6000, 1063})
        if (const QWidget* w = Control(id); w != nullptr && w->isVisible() && region.intersects(w->geometry()))
            return true;
    return false;
}

void CTarnwick_MFCDlg::PaintVideoArea()
{
    if (isMinimized())
        return;
    for (int id : kPaintedControls)
        if (QWidget* w = Control(id); w != nullptr && !w->testAttribute(Qt::WA_OpaquePaintEvent))
            w->setAttribute(Qt::WA_OpaquePaintEvent, true);

    const CVideoAreaState s = VideoAreaState();
    m_videoArea.Paint(s);
    if (m_telemetryPanel.Refresh(s))
        DrawKnobs();
}

void CTarnwick_MFCDlg::DrawKnobs()
{
    if (auto* bar = ControlAs<CPSliderCtrl>(1040)) {
        bar->m_enabled = m_loaded;
        bar->DrawKnob(CTelemetryPanel::SeekKnobX(bar->m_barWidth, bar->m_totalFrames, m_frameIndex));
    }
    if (auto* volume = ControlAs<CVolumeSlider>(1050))
        volume->DrawKnob(m_volume - 8);
}

void CTarnwick_MFCDlg::ShowTickFrame()
{
    // A tick changes the pictures, the frame's texts, the graphs and the knobs only: those are
    // composed and their controls repaint, not the whole window with its unchanged skin and
    // controls.
    if (!isVisible())
        return;
    PaintVideoArea();
    for (CAWViewDLG* window : m_separateWnd)
        if (window != nullptr)
            window->Repaint();
}

bool CTarnwick_MFCDlg::PaintVideoAreaControl(int id, QPainter& painter)
{
    if (m_videoArea.PaintControl(id, painter)) {
        // What a mouse tool draws lies over the picture.
        m_pictureOverlay.Paint(id, painter);
        return true;
    }
    return m_telemetryPanel.PaintControl(id, painter);
}
