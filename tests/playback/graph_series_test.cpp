// CGraphSeries data operations: allocation, setters, scales, marks, the loader messages and the
// click on the sensor graph.

#include "playback/graph_series.h"
#include "players/recording_player.h"
#include "tests/records/tz_scope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// A loaded recording of n samples: X = i, Y = -i, Z = 2i, times 1000 + i.
void Load(CGraphSeries& g, uint32_t n, uint8_t rate)
{
    g.FreeSamples();
    g.AllocateSeries(n, rate);
    std::vector<int16_t> x(n), y(n), z(n);
    std::vector<int64_t> t(n);
    for (uint32_t i = 0; i < n; ++i) {
        x[i] = static_cast<int16_t>(i);
        y[i] = static_cast<int16_t>(-static_cast<int>(i));
        z[i] = static_cast<int16_t>(2 * i);
        t[i] = 1000 + i;
    }
    g.SetSeries(x, y, z, t);
    g.UpdateScale();
}

} // namespace

TEST(GraphSeriesData, AllocationWindowAndSeriesCopy)
{
    CGraphSeries g;
    EXPECT_EQ(g.m_scaleLevel, 2);
    EXPECT_EQ(g.m_historyCursorX, -1);
    // Refused before allocation.
    const int16_t one[1] = {1};
    const int64_t t1[1] = {5};
    EXPECT_FALSE(g.SetSeries(one, one, one, t1));

    struct Case {
        uint32_t n;
        uint8_t rate;
        uint32_t window;
    } cases[] = {{1000, 10, 300}, {100, 10, 100}, {1000, 0, 30}, {0, 30, 0}, {20000, 255, 7650}};
    for (const Case& c : cases) {
        g.AllocateSeries(c.n, c.rate);
        EXPECT_EQ(g.m_windowSamples, c.window) << c.n << " " << int(c.rate);
        EXPECT_EQ(g.m_accelX.size(), c.n);
        EXPECT_EQ(g.m_allocated, 1);
        EXPECT_EQ(g.m_complete, 0);
    }

    g.AllocateSeries(4, 1);
    // A source shorter than the series fills only its own length.
    const int16_t x[2] = {7, 8};
    const int16_t yz[4] = {1, 2, 3, 4};
    const int64_t t[6] = {10, 11, 12, 13, 14, 15};
    ASSERT_TRUE(g.SetSeries(x, yz, yz, t));
    EXPECT_EQ(g.m_accelX, (std::vector<int16_t>{7, 8, 0, 0}));
    EXPECT_EQ(g.m_sampleTimes, (std::vector<int64_t>{10, 11, 12, 13}));
    EXPECT_EQ(g.m_complete, 1);
}

TEST(GraphSeriesData, UpdateScaleOfBothGraphs)
{
    CGraphSeries g;
    g.AllocateSeries(1000, 10); // C = 300
    g.UpdateScale();
    EXPECT_EQ(g.m_windowXScale, (384u << 10) / 299);
    EXPECT_EQ(g.m_windowSamplesPerPixel, (300u << 10) / 384);
    EXPECT_EQ(g.m_historyXScale, (592u << 16) / 999);
    EXPECT_EQ(g.m_historySamplesPerPixel, (1000u << 10) / 592);

    // Three or more item marks: the history scale spans the marks.
    g.AddItemMark(100, 0);
    g.AddItemMark(400, 1);
    g.AddItemMark(700, 0);
    g.UpdateScale();
    EXPECT_EQ(g.m_historyXScale, (592u << 16) / 599);
    // Two marks are not enough.
    g.m_itemFrames.pop_back();
    g.UpdateScale();
    EXPECT_EQ(g.m_historyXScale, (592u << 16) / 999);

    // One sample, and graphs of no width, divide by nothing.
    g.FreeSamples();
    g.AllocateSeries(1, 30);
    g.m_sensorGraphWidth = 0;
    g.m_historyGraphWidth = 0;
    g.UpdateScale();
    EXPECT_EQ(g.m_windowXScale, 0u);
    EXPECT_EQ(g.m_windowSamplesPerPixel, 0u);
    EXPECT_EQ(g.m_historySamplesPerPixel, 0u);
}

TEST(GraphSeriesData, SpeedAndAngularRateConversions)
{
    CGraphSeries g;
    g.AllocateSeries(3, 1);
    const uint32_t cms[3] = {1000, 0, 2778};
    g.SetGpsSpeedSeries(cms, false);
    EXPECT_EQ(g.m_gpsSpeed, (std::vector<int16_t>{36, 0, 100}));
    g.SetGpsSpeedSeries(cms, true);
    EXPECT_EQ(g.m_gpsSpeed, (std::vector<int16_t>{19, 0, 53}));

    const uint16_t pulses[3] = {10, 0, 100};
    g.SetPulseSpeedSeries(pulses, 0, false); // divisor 0 counts as 1
    EXPECT_EQ(g.m_pulseSpeed, (std::vector<int16_t>{56, 0, 565}));
    g.SetPulseSpeedSeries(pulses, 2, true);
    EXPECT_EQ(g.m_pulseSpeed, (std::vector<int16_t>{15, 0, 152}));

    const int16_t raw[3] = {360, -361, 32767};
    EXPECT_FALSE(g.SetAngularRateSeries(raw)); // not allocated yet
    EXPECT_FALSE(g.UpdateAngularRate(raw, 0, 1));
    g.AllocateAngularRate();
    ASSERT_TRUE(g.SetAngularRateSeries(raw));
    // Raw rates beyond the 16-bit range after the rescale stop at its limit instead of wrapping.
    EXPECT_EQ(g.m_angularRate, (std::vector<int16_t>{1000, -1002, 32767}));

    const int16_t more[3] = {0, 36, 72};
    EXPECT_TRUE(g.UpdateAngularRate(more, 3, 0)); // count 0
    EXPECT_FALSE(g.UpdateAngularRate(more, 2, 2)); // beyond n
    EXPECT_FALSE(g.UpdateAngularRate(more, 0xFFFFFFFFu, 2)); // wraps in 32 bits
    const int16_t shortSource[2] = {36, 36};
    EXPECT_FALSE(g.UpdateAngularRate(shortSource, 1, 2)); // beyond the source
    ASSERT_TRUE(g.UpdateAngularRate(more, 1, 2));
    EXPECT_EQ(g.m_angularRate, (std::vector<int16_t>{1000, 100, 200}));
}

TEST(GraphSeriesData, TablesMarksTimesAndLevels)
{
    TzScope tz("Asia/Tokyo");
    CGraphSeries g;
    const uint32_t table[4] = {1, 2, 3, 4};
    EXPECT_FALSE(g.SetIndexTable(table, 0));
    EXPECT_FALSE(g.SetIndexTable(table, 3)); // needs 6 values
    ASSERT_TRUE(g.SetIndexTable(table, 2));
    EXPECT_EQ(g.m_indexTable.size(), 4u);

    const uint32_t marks[2] = {5, 9};
    g.SetMarks(marks, 5); // no more marks than given
    EXPECT_EQ(g.m_markCount, 2);
    EXPECT_EQ(g.m_markTexts.size(), 2u);

    g.SetTimeRange(-7, 0);
    EXPECT_EQ(g.m_rangeMidTime, -4); // -7 + (7 / 2)
    g.SetTimeRange(3600, 3600 + 61);
    EXPECT_EQ(g.FormatRangeStartTime(), "10:00:00");
    EXPECT_EQ(g.FormatRangeMidTime(), "10:00:30");
    EXPECT_EQ(g.FormatRangeEndTime(), "10:01:01");
    EXPECT_EQ(g.FormatViewStartTime(), ""); // zero time

    for (uint8_t bad : {0, 5, 255})
        EXPECT_FALSE(g.SetScaleLevel(bad));
    EXPECT_EQ(g.m_scaleLevel, 2);
    EXPECT_EQ(g.ScaleZoomIn(), 1);
    EXPECT_EQ(g.ScaleZoomIn(), 1);
    ASSERT_TRUE(g.SetScaleLevel(3));
    EXPECT_EQ(g.ScaleZoomOut(), 4);
    EXPECT_EQ(g.ScaleZoomOut(), 4);

    EXPECT_STREQ(CGraphSeries::AxisText(1, 5012), "1.0");
    EXPECT_STREQ(CGraphSeries::AxisText(3, 5014), "-3.0");
    EXPECT_STREQ(CGraphSeries::AxisText(3, 5017), " 108");
    EXPECT_STREQ(CGraphSeries::AxisText(4, 5019), "-144");
    EXPECT_STREQ(CGraphSeries::AxisText(2, 6121), "1.0"); // as 5011
    EXPECT_STREQ(CGraphSeries::AxisText(4, 6127), " 144"); // as 5017
    EXPECT_EQ(CGraphSeries::AxisText(0, 5012), nullptr);
    EXPECT_EQ(CGraphSeries::AxisText(2, 6125), nullptr);
}

TEST(GraphSeriesData, FreeSamplesAndResetKeepWhatTheyShould)
{
    CGraphSeries g;
    Load(g, 100, 10);
    g.AllocateAngularRate();
    const uint16_t pulses[1] = {1};
    g.SetPulseSpeedSeries(pulses, 1, false);
    g.AddItemMark(0, 0);
    g.m_searchHits = {1, 2};
    g.m_searchSpeed = 1;
    g.SetTimeRange(5, 9);
    g.SetScaleLevel(4);
    g.m_historyCursorX = 1234;
    g.m_viewStartTime = 77;
    const uint32_t scale = g.m_windowXScale;

    g.FreeSamples();
    EXPECT_EQ(g.m_allocated, 0);
    EXPECT_EQ(g.m_complete, 0);
    EXPECT_EQ(g.m_hasAngularRate, 0);
    EXPECT_TRUE(g.m_accelX.empty() && g.m_pulseSpeed.empty() && g.m_itemFrames.empty() && g.m_searchHits.empty());
    EXPECT_EQ(g.m_historyCursorX, -1);
    EXPECT_EQ(g.m_viewStartTime, 0);
    EXPECT_EQ(g.m_sampleCount, 100u);
    EXPECT_EQ(g.m_windowSamples, 100u);
    EXPECT_EQ(g.m_windowXScale, scale);
    EXPECT_EQ(g.m_rangeEndTime, 9);
    EXPECT_EQ(g.m_scaleLevel, 4);
    EXPECT_EQ(g.m_searchSpeed, 1);

    g.Reset();
    EXPECT_EQ(g.m_sampleCount, 0u);
    EXPECT_EQ(g.m_windowSamples, 0u);
    EXPECT_EQ(g.m_windowXScale, 0u);
    EXPECT_EQ(g.m_historyXScale, 0u);
    EXPECT_EQ(g.m_rangeEndTime, 9);
}

// A block the previous recording's loader posted, still queued when a shorter recording has been
// allocated, must not land in the new series.
TEST(GraphSeriesData, SeriesBlockChecksGenerationAndBounds)
{
    CGraphSeries g;
    std::vector<int16_t> src(1000, 500);
    std::vector<int64_t> times(1000, 42);
    std::vector<int16_t> raw(1000, 360);
    const SeriesSource source{src, src, src, times, raw};

    // Before any allocation only the window's own work happens.
    EXPECT_FALSE(g.OnSeriesBlock(0, 0, 10, source, 3));

    g.AllocateSeries(1000, 10);
    g.SetLoadGeneration(1);
    g.AllocateAngularRate();
    ASSERT_TRUE(g.OnSeriesBlock(1, 10, 20, source, 3));
    EXPECT_EQ(g.m_complete, 1);
    EXPECT_EQ(g.m_accelX[9], 0);
    EXPECT_EQ(g.m_accelX[10], 500);
    EXPECT_EQ(g.m_accelZ[29], 500);
    EXPECT_EQ(g.m_accelX[30], 0);
    EXPECT_EQ(g.m_sampleTimes[10], 42);
    EXPECT_EQ(g.m_angularRate[10], 1000);
    EXPECT_EQ(g.m_angularRate[30], 0);

    // The next, shorter recording.
    g.FreeSamples();
    g.AllocateSeries(50, 10);
    g.SetLoadGeneration(2);
    EXPECT_FALSE(g.OnSeriesBlock(1, 0, 1000, source, 1)); // stale
    EXPECT_EQ(g.m_complete, 0);
    struct Bad {
        uintptr_t first;
        intptr_t count;
    } bad[] = {{0, 51}, {49, 2}, {51, 0}, {0, -1}, {UINTPTR_MAX, 2}};
    for (const Bad& b : bad)
        EXPECT_FALSE(g.OnSeriesBlock(2, b.first, b.count, source, 1)) << b.first << " " << b.count;
    // A source shorter than the block.
    const SeriesSource shortSource{std::span<const int16_t>(src).first(10), src, src, times, raw};
    EXPECT_FALSE(g.OnSeriesBlock(2, 0, 20, shortSource, 1));
    EXPECT_EQ(g.m_complete, 0);
    EXPECT_TRUE(g.OnSeriesBlock(2, 0, 50, source, 1));
    // The same through the loader's own events.
    EXPECT_FALSE(g.OnSeriesMessage(CSeriesMessageEvent(UM_SERIES_BLOCK, 0, 50, 1), source, 1));
    EXPECT_TRUE(g.OnSeriesMessage(CSeriesMessageEvent(UM_SERIES_BLOCK, 0, 50, 2), source, 1));
    EXPECT_FALSE(g.OnSeriesMessage(CSeriesMessageEvent(UM_SEEKBAR, 0, 50, 2), source, 1));

    // UM_SERIES_DONE: the whole series, only for the current load.
    g.FreeSamples();
    g.AllocateSeries(5, 10);
    g.SetLoadGeneration(3);
    EXPECT_FALSE(g.OnSeriesDone(2, source, 0));
    EXPECT_EQ(g.m_complete, 0);
    ASSERT_TRUE(g.OnSeriesDone(3, source, 2)); // bit 1 without an angular series: ignored
    EXPECT_EQ(g.m_accelY, std::vector<int16_t>(5, 500));
}

// Sensor graph click: W = 384; a 100-sample recording at 10 fps shows all samples; at 1 fps
// the window is 30 samples (D = 15, 80/1024 samples per pixel).
TEST(GraphSeriesData, SensorGraphClickFrames)
{
    CGraphSeries g;
    uint32_t t = 0;
    EXPECT_FALSE(g.SensorGraphClickFrame(10, 0, &t)); // no samples

    struct Case {
        uint32_t n;
        uint8_t rate;
        int dx;
        uint32_t frame;
        uint32_t target;
    } cases[] = {
        {100, 10, 0, 0, 0},     {100, 10, 383, 50, 99},  // n <= C: direct, at most n - 1
        {100, 10, 192, 99, 49}, {100, 10, -40, 10, 0},  // dx left of the graph is its edge
        {100, 10, 9999, 0, 99},                         // and beyond it the right edge
        {100, 1, 192, 3, 15},   {100, 1, 383, 14, 29},  // first half-window: o
        {100, 1, 0, 90, 70},    {100, 1, 383, 99, 99},  // last half-window: n - C + o
        {100, 1, 192, 50, 50},  {100, 1, 0, 50, 35},    // centred: f + (dx - W/2) spp >> 10
        {100, 1, 383, 50, 64},  {100, 1, 0, 15, 0},
    };
    for (const Case& c : cases) {
        Load(g, c.n, c.rate);
        ASSERT_TRUE(g.SensorGraphClickFrame(c.dx, c.frame, &t));
        EXPECT_EQ(t, c.target) << c.n << "/" << int(c.rate) << " dx " << c.dx << " frame " << c.frame;
    }
}
