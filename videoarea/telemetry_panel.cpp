// The second half of the main window's paint: graph, map, telemetry texts, lamps and knobs.

#include "videoarea/telemetry_panel.h"

#include "platform/codepage.h"
#include "playback/graph_series.h"
#include "playback/map_view.h"
#include "playback/playback_data_set.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <ctime>

namespace {

// Placeholders used when nothing is loaded or a time can't be converted.
const char kNoTime[] = "----.--.-- [―] --:--:--";
const char kNoLatitude[] = " --°--'--.--\" ";
const char kNoLongitude[] = "---°--'--.--\" ";

// Data-set texts are code page 932 and go through UTF-8 on their way to QString.
QString Text(const std::string& cp932)
{
    return QString::fromStdString(Cp932ToUtf8(cp932));
}

void SetLabel(const CVideoAreaState& s, int id, const QString& text)
{
    // Does nothing without a control lookup or when the id isn't a QLabel; setText runs only when
    // the text differs.
    if (!s.control)
        return;
    if (auto* label = qobject_cast<QLabel*>(s.control(id)); label != nullptr && label->text() != text)
        label->setText(text);
}

} // namespace

CTelemetryPanel::CTelemetryPanel()
{
    // Loads the lamp pictures once, before any lamp is drawn.
    m_lamps.LoadPictures();
}

QString CTelemetryPanel::FormatTimeStamp(int64_t time)
{
    // Time 0 means no time; tm_year counts from 1900 and tm_mon from 0, hence the additions, and
    // tm_wday 0 picks the first weekday name.
    if (time == 0)
        return QString::fromUtf8(kNoTime);
    const time_t t = static_cast<time_t>(time);
    struct tm local = {};
    if (localtime_r(&t, &local) == nullptr)
        return QString::fromUtf8(kNoTime);
    static const char* const kWeekdays[7] = {"日", "月", "火", "水", "木", "金", "土"};
    return QString::asprintf("%04d.%02d.%02d[", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           QString::fromUtf8(kWeekdays[local.tm_wday % 7]) +
           QString::asprintf("] %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

int CTelemetryPanel::SeekKnobX(int32_t barWidth, int32_t totalFrames, uint32_t frameIndex)
{
    // One frame or fewer keeps the knob at 0; otherwise x = (barWidth −
    // 10)·frameIndex/(totalFrames − 1), e.g. width 410, 101 frames and frame 50 give 200.
    if (totalFrames <= 1)
        return 0;
    // 64-bit: a long recording must not wrap the product.
    const int64_t x = int64_t(uint32_t(barWidth - 10)) * int64_t(frameIndex) / int64_t(totalFrames - 1);
    return static_cast<int>(x);
}

CTelemetryTexts CTelemetryPanel::ComputeTexts(const CVideoAreaState& s, const QString& previousRate)
{
    CTelemetryTexts t;
    // Dereferences dataSet without a check; Refresh returns early when it is null.
    const CPlaybackDataSet& d = *s.dataSet;
    const CPlaybackDataSet::CFrameTexts f = d.GetFrameTexts();
    if (s.loaded != 0) {
        t.timeStamp = FormatTimeStamp(f.frameTime);
        t.speed = Text(s.speedFromPulse != 0 ? f.pulseSpeedText : f.gpsSpeedText);
        for (int a = 0; a < 3; ++a)
            t.accel[a] = Text(f.accelText[a]);
        t.latitude = Text(f.latitudeText);
        t.longitude = Text(f.longitudeText);
        // For device bits 9–11 equal to 0xC00 the rate text is not taken from the frame; the
        // previously shown value is kept.
        t.angularRate = (s.deviceFlags & 0xE00u) == 0xC00u ? previousRate : Text(f.angularRateText);
        if (s.graph != nullptr) {
            t.graphTimes[0] = QString::fromStdString(s.graph->FormatViewStartTime());
            t.graphTimes[1] = QString::fromStdString(s.graph->FormatViewMidTime());
            t.graphTimes[2] = QString::fromStdString(s.graph->FormatViewEndTime());
        }
    } else {
        t.timeStamp = QString::fromUtf8(kNoTime);
        t.speed = QStringLiteral("--");
        for (QString& a : t.accel)
            a = QStringLiteral("-.--");
        t.angularRate = QStringLiteral("---.-");
        t.latitude = QString::fromUtf8(kNoLatitude);
        t.longitude = QString::fromUtf8(kNoLongitude);
    }

    // The history layout adds five labelled lines, with the speed unit chosen by the knots flag
    // and the heading text appended.
    if (s.viewMode == VM_HISTORY) {
        t.historyLines = true;
        const uint8_t format = s.recordingFormat;
        const QString speed = Text(s.speedFromPulse != 0 ? f.pulseSpeedText : f.gpsSpeedText);
        t.history[0] = QString::fromUtf8("本体時刻　　　:　") + Text(d.FormatDeviceTime(format));
        t.history[1] = QString::fromUtf8("ＧＰＳ時刻　　:　") + Text(d.FormatGpsTime(format));
        t.history[2] = QString::fromUtf8("緯度　　　　　:　") + Text(f.latitudeText);
        t.history[3] = QString::fromUtf8("経度　　　　　:　") + Text(f.longitudeText);
        t.history[4] = QString::fromUtf8("速度　　　　　:　") + speed +
                       (s.knots != 0 ? QStringLiteral(" knot") : QStringLiteral(" km/h")) + Text(f.headingText);
    }

    // Bits 3–5 give the input type, and types 8, 16, 24 and 32 have a lamp panel; bit 1 adds a
    // rate label and reverses the order of the acceleration labels.
    const uint32_t inputType = s.deviceFlags & 0x38u;
    const bool rate = (s.deviceFlags & 0x2u) != 0;
    const bool lampDevice = inputType == 8 || inputType == 16 || inputType == 24 || inputType == 32;
    if (lampDevice) {
        if (rate) {
            t.accelControl[0] = 2034;
            t.accelControl[1] = 2032;
            t.accelControl[2] = 2030;
            t.rateControl = 2031;
        } else {
            t.accelControl[0] = 2030;
            t.accelControl[1] = 2031;
            t.accelControl[2] = 2032;
        }
        // Type 8 maps to 2002, 16 to 2003, 24 to 2001 and 32 to 2004.
        t.lampControl = inputType == 8 ? 2002 : inputType == 16 ? 2003 : inputType == 24 ? 2001 : 2004;
    } else if (rate) {
        t.accelControl[0] = 2023;
        t.accelControl[1] = 2025;
        t.accelControl[2] = 2024;
        t.rateControl = 2026;
    }
    return t;
}

bool CTelemetryPanel::Refresh(const CVideoAreaState& s)
{
    if (s.dataSet == nullptr)
        return false;
    CPlaybackDataSet& d = *s.dataSet;

    // 1. The acceleration graph.
    if (s.graph != nullptr) {
        // The graph image is reallocated only when the control's size changes; PaintControl draws
        // it later.
        QWidget* control = s.control ? s.control(5000) : nullptr;
        // The picture covers the whole control, which paints itself opaque: a picture of the
        // graph's own size would leave the control's last column and rows unpainted.
        if (control != nullptr && !control->size().isEmpty() && m_sensorGraph.size() != control->size())
            m_sensorGraph = QImage(control->size(), QImage::Format_RGB32);
        s.graph->PaintSensorGraph(m_sensorGraph, s.frameIndex, s.deviceFlags);
        if (control != nullptr)
            control->update();
    }

    // 2. The map follows the position when it moved, the map is wanted and usable, and there is
    // a position.
    const double latitude = d.GetLatitude();
    const double longitude = d.GetLongitude();
    // A latitude or longitude of exactly 0 counts as no position.
    if ((d.GetPositionFlags() & 1) != 0 && (s.mapFlags & 3) == 3 && s.internetReachable != 0 && latitude != 0.0 &&
        longitude != 0.0 && s.map != nullptr) {
        s.map->SetCenter(latitude, longitude);
        // Clearing the flags after centring means the map moves again only on a new position.
        d.ResetPositionFlags();
        // Outside the side-pane state the map view is shown and control 1062 is hidden.
        if ((s.sidePaneState & 3) != PANEL_SIDE_PANE) {
            s.map->ShowView(true);
            if (s.control)
                if (QWidget* w = s.control(1062))
                    w->hide();
        }
    }

    // 3 to 7. The texts.
    const CTelemetryTexts t = ComputeTexts(s, m_last.angularRate);
    SetLabel(s, 1030, t.timeStamp);
    if (t.historyLines)
        for (int k = 0; k < 5; ++k)
            SetLabel(s, 6141 + k, t.history[k]);
    for (int a = 0; a < 3; ++a)
        SetLabel(s, t.accelControl[a], t.accel[a]);
    if (t.rateControl != 0)
        SetLabel(s, t.rateControl, t.angularRate);
    // The lamp panel is see-through: each repaint draws the panel art and the labels beneath it
    // again, so it repaints only when a lamp changed.
    const uint16_t lampStatus = d.GetInputStatus();
    const bool lampsChanged =
        lampStatus != m_lampStatus || s.deviceFlags != m_lampFlags || t.lampControl != m_lampControlShown;
    // Stored on every call so PaintControl draws from the latest status and flags.
    m_lampStatus = lampStatus;
    m_lampFlags = s.deviceFlags;
    m_lampControlShown = t.lampControl;
    if (lampsChanged && t.lampControl != 0 && s.control)
        if (QWidget* w = s.control(t.lampControl))
            w->update();
    SetLabel(s, 2040, t.latitude);
    SetLabel(s, 2041, t.longitude);
    SetLabel(s, 2010, t.speed);
    for (int k = 0; k < 3; ++k)
        SetLabel(s, 5030 + k, t.graphTimes[k]);
    // Kept for the next call's angular rate.
    m_last = t;

    // 9. The knobs, except in the history layout.
    return s.viewMode != VM_HISTORY;
}

// True when the id is handled: the graph once its image exists, and any of the four lamp ids,
// though only the one VisibleControl picks is drawn; false for anything else.
bool CTelemetryPanel::PaintControl(int id, QPainter& painter) const
{
    switch (id) {
    case 5000:
        if (m_sensorGraph.isNull())
            return false;
        painter.drawImage(QPoint(0, 0), m_sensorGraph);
        return true;
    case 2001:
    case 2002:
    case 2003:
    case 2004:
        if (InputLampPanels::VisibleControl(m_lampFlags) == id)
            m_lamps.Draw(painter, m_lampFlags, m_lampStatus);
        return true;
    default:
        return false;
    }
}
