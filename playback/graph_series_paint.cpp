// The sensor graph (control 5000): the acceleration curves and the angular-rate curve of a window
// of C samples around the shown frame, with the marks and a cursor at the frame.

#include "playback/graph_series.h"

#include <QGuiApplication>
#include <QLine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Colours of the graph, as RGB.
const QColor kGrayText(109, 109, 109); // the platform's grey-text colour of the graph background
const QColor kGrid(0x50, 0x50, 0x50);
const QColor kMarkLine(0x0A, 0x0A, 0x0A);
const QColor kLabel(0xC8, 0xC8, 0xC8);
const QColor kCurveX(0xFF, 0x00, 0x00);
const QColor kCurveY(0x00, 0xAA, 0x00);
const QColor kCurveZ(0x00, 0x00, 0xFF);
const QColor kCurveRate(0xD7, 0xD7, 0x00);

// Pixels above the centre line per 1000 units, by scale level 1..4.
int SensorGain(uint8_t level)
{
    static const int kGain[4] = {44, 22, 15, 11};
    return level >= 1 && level <= 4 ? kGain[level - 1] : kGain[1];
}

// Text needs the application's font database; a painter called without a GUI application (a
// tool or a test of the data alone) draws everything else.
bool CanDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void EnsureImage(QImage& graph, int width, int height)
{
    if (graph.isNull())
        graph = QImage(std::max(width, 1), height, QImage::Format_RGB32);
}

// A rectangle (left, top)-(right, bottom) here excludes its right and bottom edges.
void FrameRect(QPainter& p, int left, int top, int right, int bottom)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
}

// A line from (x0, y0) up to, not including, (x1, y1): the end point is the next line's start
// or lies outside the graph, as with the platform's line drawing.
void DrawOpenLine(QPainter& p, int x0, int y0, int x1, int y1)
{
    if (x0 == x1 && y0 == y1)
        return;
    p.drawLine(x0, y0, x1 - (x1 > x0) + (x1 < x0), y1 - (y1 > y0) + (y1 < y0));
}

// The background and the grid. The image stands for the control's client area, which may reach
// past the graph's W x 88 (the grid's last row, y = 88, lies there): what lies outside the graph
// is black, as in a fresh bitmap, so nothing of an earlier paint stays on screen.
void DrawBackground(QPainter& p, const QImage& image, int w)
{
    p.fillRect(image.rect(), Qt::black);
    p.fillRect(0, 0, w, kSensorGraphHeight, kGrayText);
    p.setPen(QPen(kGrid, 1, Qt::DotLine));
    for (int y : {1, 22, 44, 66, 88})
        DrawOpenLine(p, 0, y, w, y);
    for (int x : {w / 4, w / 2, 3 * (w / 4)})
        DrawOpenLine(p, x, 0, x, kSensorGraphHeight);
}

} // namespace

void CGraphSeries::PaintSensorGraph(QImage& graph, uint32_t frameIndex, uint32_t deviceFlags)
{
    switch (deviceFlags & 3) {
    case 1:
        DrawSensorCurves(graph, frameIndex);
        break;
    case 3:
        if (m_hasAngularRate)
            DrawSensorCurvesWithRate(graph, frameIndex);
        else
            DrawSensorCurves(graph, frameIndex);
        break;
    default:
        DrawSensorGrid(graph);
        break;
    }
}

bool CGraphSeries::DrawSensorGrid(QImage& graph)
{
    const int w = static_cast<int>(std::min<uint32_t>(m_sensorGraphWidth, 8192));
    EnsureImage(graph, w, kSensorGraphHeight);
    QPainter p(&graph);
    DrawBackground(p, graph, w);
    return true;
}

bool CGraphSeries::DrawSensorCurves(QImage& graph, uint32_t frameIndex)
{
    return DrawSensor(graph, frameIndex, false);
}

bool CGraphSeries::DrawSensorCurvesWithRate(QImage& graph, uint32_t frameIndex)
{
    return DrawSensor(graph, frameIndex, m_hasAngularRate == 1);
}

bool CGraphSeries::DrawSensor(QImage& graph, uint32_t frameIndex, bool withRate)
{
    const int w = static_cast<int>(std::min<uint32_t>(m_sensorGraphWidth, 8192));
    EnsureImage(graph, w, kSensorGraphHeight);
    const uint32_t n = m_allocated == 1 && m_complete == 1 ? ReadableSamples() : 0;
    if (n == 0) {
        QPainter p(&graph);
        DrawBackground(p, graph, w);
        // Nothing more to draw before the series are allocated or for an empty recording.
        if (m_allocated == 1 && m_complete != 1 && CanDrawText()) {
            p.setPen(kLabel);
            p.setFont(m_labelFont);
            p.drawText(QRect(w / 2 - 100, 36, 200, 16), Qt::AlignCenter | Qt::TextSingleLine,
                       QStringLiteral("Now Loading..."));
        }
        return true;
    }
    const int gain = SensorGain(m_scaleLevel);
    const uint32_t c = std::min(m_windowSamples, n);
    const uint32_t d = c / 2;
    const uint32_t f = frameIndex;
    enum { First, Last, Centred } placement;
    uint32_t start;
    if (f < d) {
        placement = First;
        start = 0;
    } else if (f > n - d) {
        placement = Last;
        start = n - c;
    } else {
        placement = Centred;
        // With an odd window (a short recording of odd length) f - D can leave one sample too
        // few after the window; it then ends at the last sample.
        start = std::min(f - d, n - c);
    }
    const uint32_t scale = m_windowXScale;
    auto xAt = [scale](uint32_t i) { return static_cast<int>((static_cast<uint64_t>(i) * scale) >> 10); };

    // Curves: angular rate first (when drawn), then Z, Y and X, so X lies on top.
    const std::vector<int16_t>* series[4] = {withRate && AngularRateReadable() ? &m_angularRate : nullptr,
                                             &m_accelZ, &m_accelY, &m_accelX};
    const bool text = CanDrawText();
    const size_t marks = std::min<size_t>({m_markCount, m_markPositions.size(), m_markTexts.size()});

    // The plot under the cursor is drawn again only when what it shows changed: the window's
    // samples, its marks, the scales or the graph's size. Playing a recording that fits in the
    // window, or its first and last window's worth of frames, moves the cursor only.
    SensorPlot plot;
    plot.width = w;
    plot.gain = gain;
    plot.scale = scale;
    plot.samples = c;
    plot.rate = series[0] != nullptr;
    plot.text = text;
    plot.font = m_labelFont;
    plot.values.reserve(size_t(c) * 4);
    for (const std::vector<int16_t>* v : series)
        if (v != nullptr)
            plot.values.insert(plot.values.end(), v->begin() + start, v->begin() + start + c);
    for (size_t j = 0; j < marks; ++j)
        if (const uint32_t pos = m_markPositions[j]; pos >= start && pos < start + c)
            plot.marks.emplace_back(pos - start, m_markTexts[j]);
    auto drawPlot = [&](QImage& image) {
        QPainter p(&image);
        DrawBackground(p, image, w);
        // The graph follows every frame: each curve's segments go to the painter in one call.
        std::vector<QLine> segments;
        segments.reserve(c);
        const QColor colours[4] = {kCurveRate, kCurveZ, kCurveY, kCurveX};
        for (int s = 0; s < 4; ++s) {
            if (series[s] == nullptr)
                continue;
            const std::vector<int16_t>& v = *series[s];
            segments.clear();
            for (uint32_t i = 1; i < c; ++i) {
                const int h = static_cast<int32_t>(v[start + i]) * gain / 1000;
                if (h < -132 || h > 44)
                    continue; // the value leaves the area: no segment leads to it
                const int h0 = static_cast<int32_t>(v[start + i - 1]) * gain / 1000;
                segments.emplace_back(xAt(i - 1), 44 - h0, xAt(i), 44 - h);
            }
            p.setPen(QPen(colours[s], 1, Qt::SolidLine));
            p.drawLines(segments.data(), static_cast<int>(segments.size()));
        }

        // Marks inside the window: a dotted line with the mark's time under it.
        if (text)
            p.setFont(m_labelFont);
        for (const auto& [at, label] : plot.marks) {
            const int x = xAt(at);
            p.setPen(QPen(kMarkLine, 1, Qt::DotLine));
            DrawOpenLine(p, x, 0, x, kSensorGraphHeight);
            if (!text)
                continue;
            p.setPen(kLabel);
            p.drawText(QRect(x - 25, 73, 50, 13), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(label));
        }
    };
    if (m_plot.size() != graph.size() || m_plot.format() != graph.format() || !(plot == m_plotShown)) {
        if (m_plot.size() != graph.size() || m_plot.format() != graph.format())
            m_plot = QImage(graph.size(), graph.format());
        drawPlot(m_plot);
        m_plotShown = std::move(plot);
    }
    if (graph.isDetached())
        std::memcpy(graph.bits(), m_plot.constBits(), size_t(m_plot.sizeInBytes()));
    else
        graph = m_plot.copy();

    // Cursor at the frame, kept inside the graph at both ends.
    const int x = f >= start ? static_cast<int>(std::min<uint64_t>(
                                   (static_cast<uint64_t>(f - start) * scale) >> 10, 1u << 20))
                             : 0;
    QPainter cursor(&graph);
    cursor.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    cursor.setBrush(Qt::NoBrush);
    FrameRect(cursor, std::max(x - 4, 0), 0, std::min(x + 4, w), kSensorGraphHeight);
    cursor.end();

    // Times under the graph: first, middle and last sample of the window.
    switch (placement) {
    case First:
        // The same three times for every frame of the first window, its first frame included.
        m_viewStartTime = TimeAt(0);
        m_viewMidTime = TimeAt(d >= 1 ? d - 1 : 0);
        m_viewEndTime = TimeAt(c >= 1 ? c - 1 : 0);
        break;
    case Last:
        m_viewStartTime = TimeAt(n - c);
        m_viewMidTime = TimeAt(n - d >= 1 ? n - d - 1 : 0);
        m_viewEndTime = TimeAt(n - 1);
        break;
    case Centred:
        if (d != 0) {
            m_viewStartTime = TimeAt(start);
            m_viewMidTime = TimeAt(f);
            m_viewEndTime = TimeAt(static_cast<uint64_t>(start) + c - 1);
        }
        break;
    }
    return true;
}
