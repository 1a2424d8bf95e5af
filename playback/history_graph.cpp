// The history graph (control 6100): the whole loaded log at once, each history item as its own run
// of the curves, with a cursor at the shown frame. A frame change repaints only two narrow strips:
// one around the old cursor column without the cursor (erase pane) and one around the new column
// with it (cursor pane); both are also laid into the graph's back buffer.

#include "playback/graph_series.h"

#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QVector>

#include <algorithm>
#include <climits>

namespace {

const QColor kGrayText(109, 109, 109);
const QColor kGrid(0x50, 0x50, 0x50);
const QColor kCurveX(0xFF, 0x00, 0x00);
const QColor kCurveY(0x00, 0xAA, 0x00);
const QColor kCurveZ(0x00, 0x00, 0xFF);
const QColor kCurveRate(0xD7, 0xD7, 0x00);
constexpr int kZeroLine = 60;
constexpr uint32_t kHighScale = 0x20000; // 2.0 pixels per sample, 16 fraction bits

// Pixels per 1000 units by scale level 1..4 (at level 2 one G is one grid step of 30 pixels).
int HistoryGain(uint8_t level)
{
    static const int kGain[4] = {60, 30, 22, 15};
    return level >= 1 && level <= 4 ? kGain[level - 1] : kGain[1];
}

void FrameRect(QPainter& p, int left, int top, int right, int bottom)
{
    if (right - left < 1 || bottom - top < 1)
        return;
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
}

int GraphWidth(uint32_t w) { return static_cast<int>(std::min<uint32_t>(w, 8192)); }

} // namespace

int CGraphSeries::HistoryColumn(uint32_t sample) const
{
    const uint32_t m0 = m_itemFrames.empty() ? 0 : m_itemFrames.front();
    return static_cast<int>(((sample - m0) * m_historyXScale) >> 16);
}

void CGraphSeries::PaintHistoryBase(QPainter& p, int left, int right) const
{
    const int w = GraphWidth(m_historyGraphWidth);
    left = std::max(left, 0);
    right = std::min(right, w + 1);
    if (right <= left)
        return;
    p.fillRect(left, 0, right - left, kHistoryDrawHeight, kGrayText);
    // Dotted grid (one pixel on, two off). The dots are placed by graph column and row, not from
    // where a line starts, so that a strip repaints exactly the dots of the full draw.
    QVector<QPoint> dots;
    for (int y : {1, 30, 60, 90, 120})
        for (int x = left + (3 - left % 3) % 3; x < right; x += 3)
            dots.append(QPoint(x, y));
    for (int x : {w / 4, w / 2, 3 * (w / 4)}) {
        if (x < left || x >= right)
            continue;
        for (int y = 0; y <= kHistoryDrawHeight; y += 3)
            dots.append(QPoint(x, y));
    }
    p.setPen(QPen(kGrid, 1, Qt::SolidLine));
    p.drawPoints(dots.constData(), static_cast<int>(dots.size()));
}

void CGraphSeries::PaintHistorySegments(QPainter& p, int left, int right, bool withRate) const
{
    const uint32_t n = ReadableSamples();
    const size_t k = m_itemFrames.size();
    if (n == 0 || k < 2)
        return;
    const int gain = HistoryGain(m_scaleLevel);
    const std::vector<int16_t>* series[4] = {withRate && AngularRateReadable() ? &m_angularRate : nullptr,
                                             &m_accelZ, &m_accelY, &m_accelX};
    const QColor colours[4] = {kCurveRate, kCurveZ, kCurveY, kCurveX};
    for (int s = 0; s < 4; ++s) {
        if (series[s] == nullptr)
            continue;
        const std::vector<int16_t>& v = *series[s];
        p.setPen(QPen(colours[s], 1, Qt::SolidLine));
        // One run per item; the last mark (the end of the log) starts none, and no line joins two
        // runs. Marks come from the medium: a run is cut at the last sample.
        for (size_t r = 0; r + 1 < k; ++r) {
            const uint32_t from = m_itemFrames[r];
            const uint32_t to = std::min(m_itemFrames[r + 1], n);
            if (from >= to)
                continue;
            int x0 = HistoryColumn(from);
            int d0 = static_cast<int32_t>(v[from]) * gain / 1000;
            for (uint32_t i = from + 1; i < to; ++i) {
                const int x1 = HistoryColumn(i);
                const int d1 = static_cast<int32_t>(v[i]) * gain / 1000;
                if (x0 >= right && x1 >= right)
                    break; // columns only grow within a run
                if (std::max(x0, x1) >= left && d1 >= -180 && d1 <= 60)
                    p.drawLine(x0, kZeroLine - d0, x1, kZeroLine - d1);
                x0 = x1;
                d0 = d1;
            }
        }
    }
}

bool CGraphSeries::PaintHistoryGraph(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                     uint32_t frameIndex, uint32_t deviceFlags)
{
    const uint32_t b = deviceFlags & 3;
    if (m_historyFirstPaint == 1) {
        m_historyFirstPaint = 0;
        if (b == 1)
            return DrawHistoryCurves(graph, frameIndex);
        if (b == 3)
            return DrawHistoryCurvesWithRate(graph, frameIndex);
        return DrawHistoryGrid(graph);
    }
    if (b == 1 || (b == 3 && m_hasAngularRate == 0)) {
        if (m_historyCursorX == -1)
            return DrawHistoryCurves(graph, frameIndex);
        return MoveCursor(graph, cursorPane, erasePane, frameIndex, false);
    }
    if (b == 3) {
        if (m_historyCursorX == -1)
            return DrawHistoryCurvesWithRate(graph, frameIndex);
        return MoveCursor(graph, cursorPane, erasePane, frameIndex, true);
    }
    return DrawHistoryGrid(graph);
}

bool CGraphSeries::DrawHistoryGrid(QImage& graph)
{
    const int w = GraphWidth(m_historyGraphWidth);
    if (graph.isNull())
        graph = QImage(std::max(w, 1), kHistoryGraphHeight, QImage::Format_RGB32);
    QPainter p(&graph);
    PaintHistoryBase(p, 0, w);
    return true;
}

bool CGraphSeries::DrawHistoryCurves(QImage& graph, uint32_t frameIndex)
{
    return DrawHistoryFull(graph, frameIndex, false);
}

bool CGraphSeries::DrawHistoryCurvesWithRate(QImage& graph, uint32_t frameIndex)
{
    return DrawHistoryFull(graph, frameIndex, m_hasAngularRate == 1);
}

bool CGraphSeries::DrawHistoryFull(QImage& graph, uint32_t frameIndex, bool withRate)
{
    const int w = GraphWidth(m_historyGraphWidth);
    if (graph.isNull())
        graph = QImage(std::max(w, 1), kHistoryGraphHeight, QImage::Format_RGB32);
    QPainter p(&graph);
    PaintHistoryBase(p, 0, w);
    PaintHistorySegments(p, INT_MIN, INT_MAX, withRate);
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    if (frameIndex == 0) {
        FrameRect(p, 0, 0, 4, kHistoryDrawHeight);
        m_historyCursorX = 0;
    } else if (!m_itemFrames.empty()) {
        // Without item marks there is no place for the cursor: the graph shows the grid only.
        const uint32_t c = (frameIndex - m_itemFrames.front()) * m_historyXScale;
        const int x = static_cast<int>(c >> 16);
        FrameRect(p, std::max(x - 4, 0), 0, x + 4, kHistoryDrawHeight);
        m_historyCursorX = static_cast<int32_t>(c);
    }
    return true;
}

bool CGraphSeries::MoveHistoryCursor(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                     uint32_t frameIndex)
{
    return MoveCursor(graph, cursorPane, erasePane, frameIndex, false);
}

bool CGraphSeries::MoveCursor(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                              bool withRate)
{
    if (m_itemFrames.empty())
        return false;
    // A back buffer that is missing or of another width (a new layout) holds nothing to move a
    // cursor over: draw the whole graph.
    if (graph.isNull() || graph.width() != GraphWidth(m_historyGraphWidth))
        return DrawHistoryFull(graph, frameIndex, withRate);
    const uint32_t c = (frameIndex - m_itemFrames.front()) * m_historyXScale;
    if ((c >> 16) == (static_cast<uint32_t>(m_historyCursorX) >> 16)) {
        m_historyCursorX = static_cast<int32_t>(c);
        return true; // same pixel column: nothing to draw
    }
    const bool high = m_historyXScale >= kHighScale;
    if (withRate) {
        if (high)
            ScrollHistoryWithRateHigh(graph, cursorPane, erasePane, frameIndex, c);
        else
            ScrollHistoryWithRateLow(graph, cursorPane, erasePane, frameIndex, c);
    } else {
        if (high)
            ScrollHistoryScaleHigh(graph, cursorPane, erasePane, frameIndex, c);
        else
            ScrollHistoryScaleLow(graph, cursorPane, erasePane, frameIndex, c);
    }
    m_historyCursorX = static_cast<int32_t>(c);
    return true;
}

bool CGraphSeries::ScrollHistoryScaleLow(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                         uint32_t frameIndex, uint32_t newCursorX)
{
    return ScrollStrips(graph, cursorPane, erasePane, frameIndex, newCursorX, false, false);
}

bool CGraphSeries::ScrollHistoryScaleHigh(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                          uint32_t frameIndex, uint32_t newCursorX)
{
    return ScrollStrips(graph, cursorPane, erasePane, frameIndex, newCursorX, false, true);
}

bool CGraphSeries::ScrollHistoryWithRateLow(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                            uint32_t frameIndex, uint32_t newCursorX)
{
    return ScrollStrips(graph, cursorPane, erasePane, frameIndex, newCursorX, m_hasAngularRate == 1, false);
}

bool CGraphSeries::ScrollHistoryWithRateHigh(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane,
                                             uint32_t frameIndex, uint32_t newCursorX)
{
    return ScrollStrips(graph, cursorPane, erasePane, frameIndex, newCursorX, m_hasAngularRate == 1, true);
}

CGraphSeries::Strip CGraphSeries::FindStrip(uint32_t column, bool high) const
{
    const uint32_t n = ReadableSamples();
    const size_t k = m_itemFrames.size();
    const int64_t col = column;
    bool haveFirst = false, haveLast = false, within = false;
    Strip s;
    for (size_t r = 0; r + 1 < k; ++r) {
        const uint32_t from = m_itemFrames[r];
        const uint32_t to = std::min(m_itemFrames[r + 1], n);
        bool done = false;
        for (uint32_t i = from; i < to && !done; ++i) {
            const int64_t x = HistoryColumn(i);
            if (high) {
                // From the last sample at or left of col - 4 to the first one right of col + 4.
                if (x <= col - 4) {
                    s.first = i;
                    haveFirst = true;
                }
                if (x > col + 4) {
                    s.last = i;
                    haveLast = true;
                    done = true;
                }
            } else {
                // From the first sample at or right of col - 5 to the last one at or left of
                // col + 5; an item's first sample only opens the strip.
                if (!haveFirst && x >= col - 5) {
                    s.first = i;
                    haveFirst = true;
                }
                if (i != from) {
                    if (x <= col + 5) {
                        s.last = i;
                        haveLast = true;
                        within = true;
                    } else if (within) {
                        done = true;
                    }
                }
            }
        }
        if (done)
            break;
    }
    s.xs = haveFirst ? HistoryColumn(s.first) : 0;
    if (!haveFirst)
        s.first = 0;
    if (haveLast) {
        s.xe = HistoryColumn(s.last);
    } else {
        s.last = n > 0 ? n - 1 : 0;
        s.xe = GraphWidth(m_historyGraphWidth);
    }
    return s;
}

void CGraphSeries::PaintPane(HistoryPane& pane, const Strip& strip, bool withRate) const
{
    const int w = strip.xe - strip.xs;
    if (w <= 0) {
        pane.picture = QImage();
        return;
    }
    pane.picture = QImage(w, kHistoryDrawHeight, QImage::Format_RGB32);
    pane.picture.fill(kGrayText); // a widened strip may reach past either end of the graph
    QPainter p(&pane.picture);
    p.translate(-strip.xs, 0);
    PaintHistoryBase(p, strip.xs, strip.xe);
    PaintHistorySegments(p, strip.xs, strip.xe, withRate);
}

bool CGraphSeries::ScrollStrips(QImage& graph, HistoryPane& cursorPane, HistoryPane& erasePane, uint32_t frameIndex,
                                uint32_t newCursorX, bool withRate, bool high)
{
    if (m_itemFrames.empty())
        return false;
    if (graph.isNull() || graph.width() != GraphWidth(m_historyGraphWidth))
        return DrawHistoryFull(graph, frameIndex, withRate);
    const int width = GraphWidth(m_historyGraphWidth);
    const uint32_t oldColumn = static_cast<uint32_t>(m_historyCursorX) >> 16;
    const uint32_t newColumn = newCursorX >> 16;
    const Strip oldStrip = FindStrip(oldColumn, high);
    Strip newStrip = FindStrip(newColumn, high);
    if (!high) {
        // A move by one column: the new strip must not end where the old one does (the old
        // cursor's edge would stay) and is at least 10 columns wide.
        if (newColumn + 1 == oldColumn && newStrip.xs > 4) {
            if (newStrip.xs == oldStrip.xs)
                newStrip.xs -= 1;
            if (newStrip.xe - newStrip.xs < 10)
                newStrip.xe = newStrip.xs + 10;
        } else if (newColumn == oldColumn + 1 && newStrip.xe < width - 4) {
            if (newStrip.xe == oldStrip.xe)
                newStrip.xe += 1;
            if (newStrip.xe - newStrip.xs < 10)
                newStrip.xs = newStrip.xe - 10;
        }
    }

    // The erase pane is shown only for the move; the cursor pane stays shown with the low-scale
    // strips and is shown for the move only with the high-scale ones.
    erasePane.visible = true;
    cursorPane.visible = true;
    const int left = static_cast<int>(std::min<uint32_t>(m_historyGraphLeft, INT_MAX / 2));
    const int top = static_cast<int>(std::min<uint32_t>(m_historyGraphTop, INT_MAX / 2));
    cursorPane.geometry = QRect(left + newStrip.xs, top, std::max(newStrip.xe - newStrip.xs, 0), kHistoryDrawHeight);
    erasePane.geometry = QRect(left + oldStrip.xs, top, std::max(oldStrip.xe - oldStrip.xs, 0), kHistoryDrawHeight);

    PaintPane(erasePane, oldStrip, withRate);
    PaintPane(cursorPane, newStrip, withRate);
    if (!cursorPane.picture.isNull()) {
        const int w = cursorPane.picture.width();
        QPainter p(&cursorPane.picture);
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        if (!high)
            FrameRect(p, 1, 1, w - 1, 119);
        else if (frameIndex == 0)
            FrameRect(p, 0, 0, 4, kHistoryDrawHeight);
        else if (static_cast<uint64_t>(frameIndex) + 1 >= ReadableSamples())
            FrameRect(p, w - 4, 0, w, kHistoryDrawHeight);
        else
            FrameRect(p, w / 2 - 4, 0, w / 2 + 4, kHistoryDrawHeight);
    }

    // The graph does not repaint its interior, so what the panes showed stays on the screen after
    // they are hidden: lay both strips into the back buffer, the new one last.
    {
        QPainter g(&graph);
        if (!erasePane.picture.isNull())
            g.drawImage(oldStrip.xs, 0, erasePane.picture);
        if (!cursorPane.picture.isNull())
            g.drawImage(newStrip.xs, 0, cursorPane.picture);
    }
    erasePane.visible = false;
    if (high)
        cursorPane.visible = false;
    return true;
}

bool CGraphSeries::HistoryGraphClickFrame(int dx, uint32_t* target) const
{
    const uint32_t n = m_sampleCount;
    const uint32_t w = m_historyGraphWidth;
    const size_t k = m_itemFrames.size();
    if (target == nullptr || n == 0 || w == 0 || k == 0)
        return false;
    const std::vector<uint32_t>& m = m_itemFrames;
    // The mouse may lie outside the graph when the command is handled: take its nearest edge.
    const uint64_t x = static_cast<uint64_t>(std::clamp<int64_t>(dx, 0, static_cast<int64_t>(w) - 1));
    const uint32_t span = m[k - 1] - m[0];
    const uint32_t target0 = m[0] + static_cast<uint32_t>(static_cast<uint64_t>(span) * x / w);
    uint64_t frame = 0;
    bool decided = false;
    for (size_t p = 0; p + 1 < k; ++p) {
        if (m[p] <= target0 && target0 < m[p + 1] - 1) {
            frame = target0 > n ? static_cast<uint64_t>(n) * x / w : target0;
            decided = true;
            break;
        }
    }
    if (!decided) {
        for (size_t p = 0; p + 1 < k; ++p) {
            const uint32_t mid = m[p] + (m[p + 1] - m[p]) / 2;
            if (target0 < mid) {
                frame = m[p + 1] - 1;
                break;
            }
            if (mid < target0 && target0 < m[p + 1]) {
                frame = m[p + 1];
                break;
            }
        }
    }
    *target = static_cast<uint32_t>(std::min<uint64_t>(frame, n - 1));
    return true;
}
