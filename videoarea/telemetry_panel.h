#pragma once
// CTelemetryPanel: the second half of the main window's paint. After the video area it brings the
// panels around it up to the shown frame: the acceleration graph, the map's centre, the time
// stamp and the telemetry texts, the history panel's lines, the input lamps, and the positions of
// the seek and volume knobs (which the window draws, as the knobs are its controls).
//
// The texts are computed by a pure function of the state and the data set's current-frame texts,
// so they can be checked without a window; Refresh writes them into the window's labels by id.
// Use on the user-interface thread.

#include "playback/input_lamps.h"
#include "videoarea/video_area_state.h"

#include <QImage>
#include <QString>

#include <cstdint>

class QPainter;

// Texts of the frame and the controls that receive them.
struct CTelemetryTexts {
    QString timeStamp;            // 1030
    QString speed;                // 2010
    QString accel[3];             // X, Y, Z
    QString angularRate;
    QString latitude;             // 2040
    QString longitude;            // 2041
    QString graphTimes[3];        // 5030, 5031, 5032
    int accelControl[3] = {2020, 2021, 2022};
    int rateControl = 0;          // 0: the angular rate is not shown
    int lampControl = 0;          // 2001 to 2004, 0: no lamp panel
    bool historyLines = false;    // the history panel lines are written
    QString history[5];           // 6141 to 6145
};

class CTelemetryPanel {
public:
    CTelemetryPanel();

    // The texts of the shown frame. `previousRate` is what the angular-rate text keeps on devices
    // whose rate is not refreshed per frame.
    static CTelemetryTexts ComputeTexts(const CVideoAreaState& s, const QString& previousRate);
    // "%Y.%m.%d[%a] %H:%M:%S" of a local time with the Japanese weekday; the dash form for 0.
    static QString FormatTimeStamp(int64_t time);
    // The seek knob's x for a frame: (bar width - 10) x frame / (total - 1), 0 for fewer than two
    // frames.
    static int SeekKnobX(int32_t barWidth, int32_t totalFrames, uint32_t frameIndex);

    // Runs the refresh: graph, map, texts into the window's labels and the lamp status. Returns
    // true when the window should draw its seek and volume knobs (every layout but the history).
    bool Refresh(const CVideoAreaState& s);

    // Draws the acceleration graph (5000) or a lamp panel (2001 to 2004); false for other ids.
    bool PaintControl(int id, QPainter& painter) const;

    const QImage& SensorGraphImage() const { return m_sensorGraph; }
    const CTelemetryTexts& LastTexts() const { return m_last; }
    uint16_t LampStatus() const { return m_lampStatus; }

private:
    QImage m_sensorGraph;
    InputLampPanels m_lamps;
    CTelemetryTexts m_last;
    uint16_t m_lampStatus = 0;
    uint32_t m_lampFlags = 0;
    int m_lampControlShown = -1; // the lamp panel last asked to repaint, -1 none yet
};
