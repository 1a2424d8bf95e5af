// The sensor graph's pixels: grid, curves with their gaps, marks, cursor, view times.

#include "playback/graph_series.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <tuple>
#include <vector>

namespace {

constexpr QRgb kBackground = 0x6D6D6D;
constexpr QRgb kRed = 0xFF0000, kGreen = 0x00AA00, kBlue = 0x0000FF, kYellow = 0xD7D700, kWhite = 0xFFFFFF;
constexpr QRgb kMarkLine = 0x0A0A0A, kGrid = 0x505050;

QRgb Px(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

int Count(const QImage& image, QRect area, bool (*match)(QRgb))
{
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(Px(image, x, y)) ? 1 : 0;
    return n;
}

bool HasText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// 100 samples at 1 fps: window C = 30, D = 15, x of window sample i = (i x 13559) >> 10.
// X = 300 (level 2: 6 pixels up, y 38), Y = -300 (y 50), Z = 0 (y 44), times 1000 + i.
class SensorGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        g.AllocateSeries(100, 1);
        std::vector<int16_t> x(100, 300), y(100, -300), z(100, 0);
        std::vector<int64_t> t(100);
        for (int i = 0; i < 100; ++i)
            t[i] = 1000 + i;
        g.SetSeries(x, y, z, t);
        g.UpdateScale();
    }
    static int X(int i) { return (i * 13559) >> 10; }

    CGraphSeries g;
    QImage image;
};

} // namespace

TEST_F(SensorGraph, GridOnlyForDevicesWithoutTheGraph)
{
    for (uint32_t flags : {0u, 2u, 4u}) {
        image = QImage();
        g.PaintSensorGraph(image, 50, flags);
        ASSERT_EQ(image.size(), QSize(384, 88));
        EXPECT_EQ(Px(image, 10, 10), kBackground);
        EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kRed || c == kWhite; }), 0) << flags;
        // Dotted grid rows and columns.
        EXPECT_GT(Count(image, QRect(0, 22, 384, 1), [](QRgb c) { return c == kGrid; }), 50);
        EXPECT_GT(Count(image, QRect(288, 0, 1, 88), [](QRgb c) { return c == kGrid; }), 10);
    }
}

TEST_F(SensorGraph, CurvesCursorAndTimesOfACentredWindow)
{
    g.PaintSensorGraph(image, 50, 1);
    EXPECT_EQ(Px(image, 100, 38), kRed);
    EXPECT_EQ(Px(image, 100, 50), kGreen);
    EXPECT_EQ(Px(image, 100, 44), kBlue);
    EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kYellow; }), 0);
    // The frame sits at x = (D x scale) >> 10 = 198: rectangle columns 194 and 201.
    EXPECT_EQ(Px(image, 194, 70), kWhite);
    EXPECT_EQ(Px(image, 201, 70), kWhite);
    EXPECT_NE(Px(image, 202, 70), kWhite);
    EXPECT_EQ(g.m_viewStartTime, 1035);
    EXPECT_EQ(g.m_viewMidTime, 1050);
    EXPECT_EQ(g.m_viewEndTime, 1064);
}

TEST_F(SensorGraph, CursorAtBothEndsAndViewTimesOfFirstAndLastWindow)
{
    // Frame 0 and frame 2 (x 26: columns 22 and 29) lie in the first window and give its times.
    for (const auto& [frame, left, right] : {std::tuple{0u, 0, 3}, std::tuple{2u, 22, 29}}) {
        g.m_viewStartTime = g.m_viewMidTime = g.m_viewEndTime = 0;
        g.PaintSensorGraph(image, frame, 1);
        EXPECT_EQ(Px(image, left, 70), kWhite) << frame;
        EXPECT_EQ(Px(image, right, 70), kWhite) << frame;
        EXPECT_EQ(g.m_viewStartTime, 1000) << frame;
        EXPECT_EQ(g.m_viewMidTime, 1014) << frame;
        EXPECT_EQ(g.m_viewEndTime, 1029) << frame;
    }

    g.PaintSensorGraph(image, 99, 1); // x 383: the rectangle is cut at the right edge
    EXPECT_EQ(Px(image, 379, 70), kWhite);
    EXPECT_EQ(Px(image, 383, 70), kWhite);
    EXPECT_EQ(g.m_viewStartTime, 1070);
    EXPECT_EQ(g.m_viewMidTime, 1084);
    EXPECT_EQ(g.m_viewEndTime, 1099);
}

TEST_F(SensorGraph, ValuesOutsideTheAreaLeaveAGap)
{
    // At level 1 a value of 1000 reaches the top row; 3000 lies far above it.
    g.SetScaleLevel(1);
    std::vector<int16_t> x(100, 0), low(100, -2000);
    x[40] = 3000; // window sample 5 of frame 50
    x[45] = 1000; // window sample 10
    g.SetSeries(x, low, low, g.m_sampleTimes);
    g.PaintSensorGraph(image, 50, 1);
    // No segment leads to the sample above the area...
    EXPECT_EQ(Count(image, QRect(X(4) + 1, 0, X(5) - X(4) - 1, 88), [](QRgb c) { return c == kRed; }), 0);
    // ...the next one leaves it from outside.
    EXPECT_GT(Count(image, QRect(X(5), 0, X(6) - X(5), 30), [](QRgb c) { return c == kRed; }), 0);
    EXPECT_EQ(Px(image, X(10), 0), kRed);
    // -2000 x 44 / 1000 = -88 lies in the area below the control: nothing visible, nothing drawn
    // over the rows.
    EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kGreen || c == kBlue; }), 0);
}

TEST_F(SensorGraph, AngularRateCurveOnlyWithItsSeries)
{
    g.PaintSensorGraph(image, 50, 3); // bit 1 without an angular series: three curves
    EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kYellow; }), 0);
    EXPECT_EQ(Px(image, 100, 38), kRed);

    g.AllocateAngularRate();
    std::vector<int16_t> raw(100, -360); // -1000: 22 pixels below the centre at level 2
    g.SetAngularRateSeries(raw);
    g.PaintSensorGraph(image, 50, 3);
    EXPECT_EQ(Px(image, 100, 66), kYellow);
    g.PaintSensorGraph(image, 50, 1);
    EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kYellow; }), 0);
}

TEST_F(SensorGraph, MarksInsideTheWindowOnly)
{
    const uint32_t marks[1] = {45};
    g.SetMarks(marks, 1);
    g.m_markTexts[0] = "12:34:56";
    g.PaintSensorGraph(image, 50, 1); // window 35..64: mark at window sample 10
    EXPECT_GT(Count(image, QRect(X(10), 0, 1, 88), [](QRgb c) { return c == kMarkLine; }), 10);
    if (HasText()) {
        const QRect label(X(10) - 25, 73, 50, 13);
        EXPECT_GT(Count(image, label, [](QRgb c) { return qRed(c) > 160 && qRed(c) < 255; }), 5);
    }
    g.PaintSensorGraph(image, 80, 1); // window 65..94
    EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kMarkLine; }), 0);
}

TEST_F(SensorGraph, NowLoadingUntilSamplesArrive)
{
    g.FreeSamples();
    g.AllocateSeries(100, 1);
    g.UpdateScale();
    g.PaintSensorGraph(image, 10, 1);
    EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kRed || c == kWhite; }), 0);
    if (HasText()) {
        EXPECT_GT(Count(image, QRect(92, 36, 200, 16), [](QRgb c) { return qRed(c) > 160; }), 10);
    }
}

// A plot kept from an earlier paint is used only while it shows the same: after each change a
// paint gives what a graph painting for the first time gives.
TEST_F(SensorGraph, KeptPlotFollowsEveryChange)
{
    auto fresh = [&](uint32_t frame) {
        CGraphSeries f;
        f.AllocateSeries(100, 1);
        f.SetSeries(g.m_accelX, g.m_accelY, g.m_accelZ, g.m_sampleTimes);
        f.m_sensorGraphWidth = g.m_sensorGraphWidth;
        f.UpdateScale();
        f.SetScaleLevel(g.m_scaleLevel);
        f.SetMarks(g.m_markPositions, g.m_markCount);
        f.m_markTexts = g.m_markTexts;
        QImage image;
        f.PaintSensorGraph(image, frame, 1);
        return image;
    };
    const uint32_t marks[1] = {8};
    const std::function<void()> changes[] = {
        [] {},                                  // the cursor moves within the first window
        [&] { g.m_accelX[3] = 900; },           // a sample written straight into the series
        [&] { g.SetMarks(marks, 1); },          // a mark comes
        [&] { g.m_markTexts[0] = "01:02:03"; }, // its text changes
        [&] { g.SetScaleLevel(1); },
        [&] {
            g.m_sensorGraphWidth = 251;
            g.UpdateScale();
            image = QImage();
        },
    };
    g.PaintSensorGraph(image, 2, 1);
    uint32_t frame = 2;
    for (size_t k = 0; k < std::size(changes); ++k) {
        changes[k]();
        frame = frame == 2 ? 5 : 2;
        g.PaintSensorGraph(image, frame, 1);
        EXPECT_EQ(image, fresh(frame)) << k;
    }
    // A window further on shows other samples.
    g.PaintSensorGraph(image, 50, 1);
    EXPECT_EQ(image, fresh(50));
}

// A picture of the control's whole client area (385 x 90 for a graph 384 wide), left with other
// pixels by earlier paints: every painter paints all of it, the grid's row at y = 88 included,
// and what lies outside the graph is black, also when the kept plot is used again.
TEST_F(SensorGraph, APictureOfTheControlsSizeIsPaintedWhole)
{
    const struct {
        const char* name;
        std::function<void()> set;
        uint32_t flags;
    } cases[] = {
        {"grid only", [] {}, 0},
        {"curves", [] {}, 1},
        {"curves kept from the last paint", [] {}, 1},
        {"now loading", [&] { g.m_complete = 0; }, 1},
    };
    constexpr QRgb kStale = 0xFF00FF;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        image = QImage(385, 90, QImage::Format_RGB32);
        image.fill(kStale);
        g.PaintSensorGraph(image, 50, c.flags);
        ASSERT_EQ(image.size(), QSize(385, 90));
        EXPECT_EQ(Count(image, image.rect(), [](QRgb c) { return c == kStale; }), 0);
        // Outside the graph: the last column and the row under the grid's last row.
        EXPECT_EQ(Count(image, QRect(384, 0, 1, 90), [](QRgb c) { return c != 0; }), 0);
        EXPECT_EQ(Count(image, QRect(0, 89, 385, 1), [](QRgb c) { return c != 0; }), 0);
        // The grid's last row: dots up to the graph's edge, black between them.
        EXPECT_GT(Count(image, QRect(0, 88, 384, 1), [](QRgb c) { return c == kGrid; }), 50);
        EXPECT_EQ(Count(image, QRect(0, 88, 384, 1), [](QRgb c) { return c != kGrid && c != 0; }), 0);
    }
}

// A short recording of odd length (C = n = 5, D = 2) at frame n - D: the window must end at the
// last sample, not one past it.
TEST(SensorGraphEdges, OddShortRecordingAndEmptySeries)
{
    CGraphSeries g;
    g.AllocateSeries(5, 10);
    const int16_t v[5] = {100, 200, 300, 400, 500};
    const int64_t t[5] = {1, 2, 3, 4, 5};
    g.SetSeries(v, v, v, t);
    g.UpdateScale();
    QImage image;
    for (uint32_t f = 0; f < 7; ++f)
        g.PaintSensorGraph(image, f, 1);
    g.PaintSensorGraph(image, 3, 1);
    EXPECT_EQ(g.m_viewEndTime, 5);

    // One sample (D = 0) and an allocated empty series draw without reading past them.
    g.AllocateSeries(1, 10);
    g.SetSeries(v, v, v, t);
    g.UpdateScale();
    g.PaintSensorGraph(image, 0, 1);
    g.PaintSensorGraph(image, 3, 1);
    g.AllocateSeries(0, 10);
    g.SetSeries(v, v, v, t);
    g.UpdateScale();
    g.PaintSensorGraph(image, 0, 1);
    EXPECT_EQ(Px(image, 10, 10), kBackground);
}
