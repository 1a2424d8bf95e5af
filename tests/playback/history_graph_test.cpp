// The history graph: full draw by item runs, the cursor, the strip moves and the click.

#include "playback/graph_series.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr QRgb kBackground = 0x6D6D6D;
constexpr QRgb kRed = 0xFF0000, kYellow = 0xD7D700, kWhite = 0xFFFFFF;

QRgb Px(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

int Count(const QImage& image, QRect area, QRgb colour)
{
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += Px(image, x, y) == colour ? 1 : 0;
    return n;
}

// A log of n samples in items starting at `marks` (the last mark is the end of the log).
void LoadLog(CGraphSeries& g, uint32_t n, const std::vector<uint32_t>& marks, const std::vector<int16_t>& x,
             const std::vector<int16_t>& yz)
{
    g.FreeSamples();
    g.AllocateSeries(n, 1);
    std::vector<int64_t> t(n, 0);
    g.SetSeries(x, yz, yz, t);
    for (uint32_t m : marks)
        g.AddItemMark(m, 0);
    g.UpdateScale();
}

// 40 samples in two items [0, 20) and [20, 40): 994802 / 65536 = 15.2 pixels per sample.
class ShortLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<int16_t> x(40, 500), yz(40, -3000);
        for (int i = 20; i < 40; ++i)
            x[i] = -500;
        LoadLog(g, 40, {0, 20, 40}, x, yz);
    }
    int X(uint32_t i) const { return static_cast<int>((i * g.m_historyXScale) >> 16); }

    CGraphSeries g;
    QImage graph;
    HistoryPane cursor, erase;
};

// 600 samples in two items: just under one pixel per sample, so strips are about ten columns.
class LongLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<int16_t> x(600), yz(600);
        for (int i = 0; i < 600; ++i) {
            x[i] = static_cast<int16_t>(900 * std::sin(i / 7.0));
            yz[i] = static_cast<int16_t>(-600 * std::cos(i / 11.0));
        }
        LoadLog(g, 600, {0, 300, 600}, x, yz);
        g.AllocateAngularRate();
        std::vector<int16_t> raw(600);
        for (int i = 0; i < 600; ++i)
            raw[i] = static_cast<int16_t>(200 * std::sin(i / 5.0));
        g.SetAngularRateSeries(raw);
    }
    uint32_t Column(uint32_t frame) const { return (frame * g.m_historyXScale) >> 16; }

    // The back buffer after the moves must show what a full draw at the frame shows: the old
    // cursors erased, every curve whole. Only the cursor itself may look different (the cursor
    // pane draws it in its own way), so its pane and the full draw's rectangle are left out.
    void ExpectMatchesFullDraw(uint32_t frame, uint32_t flags)
    {
        CGraphSeries fresh;
        QImage full;
        HistoryPane freshCursor, freshErase;
        std::vector<int16_t> raw(600);
        for (int i = 0; i < 600; ++i)
            raw[i] = static_cast<int16_t>(200 * std::sin(i / 5.0));
        LoadLog(fresh, 600, {0, 300, 600}, g.m_accelX, g.m_accelY);
        fresh.AllocateAngularRate();
        fresh.SetAngularRateSeries(raw);
        fresh.PaintHistoryGraph(full, freshCursor, freshErase, frame, flags);
        const int paneLeft = cursor.geometry.left() - static_cast<int>(g.m_historyGraphLeft);
        const int paneRight = paneLeft + cursor.geometry.width();
        const int x = static_cast<int>(Column(frame));
        int differing = 0;
        for (int row = 0; row < graph.height(); ++row)
            for (int col = 0; col < graph.width(); ++col) {
                const bool cursorArea = (col >= paneLeft && col < paneRight) || (col >= x - 4 && col < x + 4);
                if (!cursorArea && Px(graph, col, row) != Px(full, col, row))
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "frame " << frame;
    }

    CGraphSeries g;
    QImage graph;
    HistoryPane cursor, erase;
};

} // namespace

TEST_F(ShortLog, EachItemIsItsOwnRunAndTheCursorSitsAtTheFrame)
{
    ASSERT_GE(g.m_historyXScale, 0x20000u);
    ASSERT_TRUE(g.PaintHistoryGraph(graph, cursor, erase, 10, 1));
    ASSERT_EQ(graph.size(), QSize(592, 119));
    // Level 2: 500 is 15 pixels up (y 45), -500 15 down (y 75).
    EXPECT_EQ(Px(graph, X(5), 45), kRed);
    EXPECT_EQ(Px(graph, X(30), 75), kRed);
    // No line joins the last sample of item 1 to the first of item 2.
    EXPECT_EQ(Count(graph, QRect(X(19) + 1, 48, X(20) - X(19) - 1, 25), kRed), 0);
    // Cursor rectangle from x - 4 to x + 4 (exclusive).
    const int x = X(10);
    EXPECT_EQ(Px(graph, x - 4, 100), kWhite);
    EXPECT_EQ(Px(graph, x + 3, 100), kWhite);
    EXPECT_EQ(g.m_historyCursorX, static_cast<int32_t>(10 * g.m_historyXScale));
    // -3000 at level 2 is 90 pixels down: beyond the rows, so Y and Z leave no trace.
    EXPECT_EQ(Count(graph, graph.rect(), 0x00AA00) + Count(graph, graph.rect(), 0x0000FF), 0);
}

TEST_F(ShortLog, CursorAtFrameZeroAndNearTheLeftEdge)
{
    g.DrawHistoryCurves(graph, 0);
    EXPECT_EQ(g.m_historyCursorX, 0);
    EXPECT_EQ(Px(graph, 0, 100), kWhite);
    EXPECT_EQ(Px(graph, 3, 100), kWhite);
    EXPECT_NE(Px(graph, 4, 100), kWhite);

    // Marks starting at 5: frame 5 is column 0, its rectangle starts at column 0.
    std::vector<int16_t> x(40, 0), yz(40, 0);
    LoadLog(g, 40, {5, 20, 40}, x, yz);
    g.DrawHistoryCurves(graph, 5);
    EXPECT_EQ(Px(graph, 0, 100), kWhite);
    EXPECT_EQ(Px(graph, 3, 100), kWhite);
}

TEST_F(ShortLog, LevelOneReachesTheTopAndLeavesGapsBeyond)
{
    g.SetScaleLevel(1);
    std::vector<int16_t> x(40, 0), yz(40, -3000);
    x[5] = 1000;  // offset 60: the top row
    x[10] = 1100; // offset 66: above the area
    LoadLog(g, 40, {0, 20, 40}, x, yz);
    g.DrawHistoryCurves(graph, 30);
    EXPECT_EQ(Px(graph, X(5), 0), kRed);
    EXPECT_EQ(Count(graph, QRect(X(9) + 1, 0, X(10) - X(9) - 1, 119), kRed), 0);
    EXPECT_GT(Count(graph, QRect(X(10), 0, X(11) - X(10), 60), kRed), 0);
}

TEST_F(ShortLog, DeviceFlagsChooseWhatIsDrawn)
{
    for (uint32_t flags : {0u, 2u}) {
        graph = QImage();
        g.PaintHistoryGraph(graph, cursor, erase, 10, flags);
        EXPECT_EQ(Px(graph, 50, 50), kBackground);
        EXPECT_EQ(Count(graph, graph.rect(), kRed), 0);
        EXPECT_EQ(g.m_historyCursorX, -1);
    }
    // Low bits 3 without the angular series: the three acceleration curves.
    g.PaintHistoryGraph(graph, cursor, erase, 10, 3);
    EXPECT_EQ(Px(graph, X(5), 45), kRed);
    EXPECT_EQ(Count(graph, graph.rect(), kYellow), 0);

    g.AllocateAngularRate();
    std::vector<int16_t> raw(40, 360); // 1000 after the rescale: 30 pixels up (y 30)
    g.SetAngularRateSeries(raw);
    g.m_historyFirstPaint = 1; // the window was restored: the next paint draws everything
    g.PaintHistoryGraph(graph, cursor, erase, 10, 3);
    EXPECT_EQ(g.m_historyFirstPaint, 0);
    EXPECT_EQ(Px(graph, X(5), 30), kYellow);
}

TEST_F(ShortLog, WideScaleMovesWithTheCursorInThePaneMiddleOrAtAnEnd)
{
    g.PaintHistoryGraph(graph, cursor, erase, 10, 1);
    struct Case {
        uint32_t frame;
        int left, right; // cursor columns in the pane, -1 = w - 4 / w - 1
    } cases[] = {{25, -2, -2}, {39, -1, -1}, {0, 0, 3}};
    for (const Case& c : cases) {
        ASSERT_TRUE(g.PaintHistoryGraph(graph, cursor, erase, c.frame, 1));
        const int w = cursor.picture.width();
        ASSERT_GT(w, 8) << c.frame;
        int left = c.left, right = c.right;
        if (c.left == -2) {
            left = w / 2 - 4;
            right = w / 2 + 3;
        } else if (c.left == -1) {
            left = w - 4;
            right = w - 1;
        }
        EXPECT_EQ(Px(cursor.picture, left, 60), kWhite) << c.frame;
        EXPECT_EQ(Px(cursor.picture, right, 60), kWhite) << c.frame;
        // Both panes are shown only for the move.
        EXPECT_FALSE(cursor.visible);
        EXPECT_FALSE(erase.visible);
        EXPECT_EQ(cursor.geometry.top(), 435);
        EXPECT_EQ(cursor.geometry.height(), 120);
        // The graph's back buffer carries the new cursor.
        EXPECT_EQ(Px(graph, cursor.geometry.left() - 37 + left, 60), kWhite);
    }
}

TEST_F(LongLog, SameColumnDrawsNothing)
{
    ASSERT_LT(g.m_historyXScale, 0x20000u);
    uint32_t f = 100;
    while (Column(f) != Column(f + 1))
        ++f;
    g.PaintHistoryGraph(graph, cursor, erase, f, 1);
    const QImage before = graph.copy();
    ASSERT_TRUE(g.PaintHistoryGraph(graph, cursor, erase, f + 1, 1));
    EXPECT_EQ(graph, before);
    EXPECT_EQ(g.m_historyCursorX, static_cast<int32_t>((f + 1) * g.m_historyXScale));
    EXPECT_TRUE(cursor.picture.isNull());
}

TEST_F(LongLog, StripMovesLeaveTheGraphAsAFullDrawWouldShowIt)
{
    for (uint32_t flags : {1u, 3u}) {
        graph = QImage();
        g.m_historyCursorX = -1;
        g.PaintHistoryGraph(graph, cursor, erase, 100, flags);
        // Forward and backward by one column, jumps, across the item boundary and to both ends.
        for (uint32_t f : {101u, 102u, 101u, 150u, 298u, 302u, 599u, 0u, 5u}) {
            ASSERT_TRUE(g.PaintHistoryGraph(graph, cursor, erase, f, flags));
            EXPECT_FALSE(erase.visible);
            ExpectMatchesFullDraw(f, flags);
        }
    }
}

TEST_F(LongLog, OneColumnMovesGetAStripOfTenColumns)
{
    g.PaintHistoryGraph(graph, cursor, erase, 200, 1);
    const uint32_t c = Column(200);
    uint32_t f = 200;
    while (Column(f) == c)
        ++f; // one column to the right
    ASSERT_TRUE(g.PaintHistoryGraph(graph, cursor, erase, f, 1));
    EXPECT_GE(cursor.geometry.width(), 10);
    EXPECT_NE(cursor.geometry.right(), erase.geometry.right());
    // The low-scale cursor fills its pane from column 1 to w - 2.
    EXPECT_EQ(Px(cursor.picture, 1, 60), kWhite);
    EXPECT_EQ(Px(cursor.picture, cursor.picture.width() - 2, 60), kWhite);

    const uint32_t back = f;
    while (Column(f) + 1 != Column(back))
        --f; // one column to the left
    ASSERT_TRUE(g.PaintHistoryGraph(graph, cursor, erase, f, 1));
    EXPECT_GE(cursor.geometry.width(), 10);
    EXPECT_NE(cursor.geometry.left(), erase.geometry.left());
}

TEST(HistoryGraphEdges, NoMarksAndHostileMarks)
{
    CGraphSeries g;
    QImage graph;
    HistoryPane cursor, erase;
    std::vector<int16_t> x(40, 200), yz(40, 0);
    // Without item marks: grid only, nothing to move, the click is ignored.
    LoadLog(g, 40, {}, x, yz);
    g.PaintHistoryGraph(graph, cursor, erase, 10, 1);
    g.PaintHistoryGraph(graph, cursor, erase, 12, 1);
    EXPECT_FALSE(g.MoveHistoryCursor(graph, cursor, erase, 12));
    EXPECT_EQ(Count(graph, graph.rect(), kRed), 0);
    uint32_t frame = 0;
    EXPECT_FALSE(g.HistoryGraphClickFrame(100, &frame));

    // Marks from a damaged medium: beyond the log, out of order, repeated.
    for (const std::vector<uint32_t>& marks :
         {std::vector<uint32_t>{0, 1000000, 5}, {30, 10, 20, 90}, {7, 7, 7}, {0xFFFFFFF0u, 3, 40}}) {
        LoadLog(g, 40, marks, x, yz);
        graph = QImage();
        for (uint32_t f : {0u, 5u, 20u, 39u, 45u})
            g.PaintHistoryGraph(graph, cursor, erase, f, 1);
        for (int dx : {-5, 0, 300, 591, 2000}) {
            ASSERT_TRUE(g.HistoryGraphClickFrame(dx, &frame));
            EXPECT_LT(frame, 40u);
        }
    }

    // Freed series keep their count but have no samples to read.
    LoadLog(g, 40, {0, 20, 40}, x, yz);
    g.FreeSamples();
    g.AddItemMark(0, 0);
    g.AddItemMark(40, 0);
    g.m_historyCursorX = -1;
    graph = QImage();
    g.PaintHistoryGraph(graph, cursor, erase, 10, 1);
    g.PaintHistoryGraph(graph, cursor, erase, 30, 1);
}

// Items [0, 20) and [20, 40) over 592 pixels: target = M0 + span x dx / W.
TEST(HistoryGraphClick, FramesOfClicks)
{
    CGraphSeries g;
    std::vector<int16_t> x(40, 0);
    LoadLog(g, 40, {0, 20, 40}, x, x);
    struct Case {
        int dx;
        uint32_t frame;
    } cases[] = {
        {0, 0},
        {200, 13},  // inside item 1
        {282, 20},  // target 19, the last sample of item 1: the first frame of item 2
        {400, 27},  // inside item 2
        {591, 39},  // the last sample of the last item: the end mark, limited to n - 1
        {-30, 0},   // left of the graph: its left edge
        {5000, 39}, // beyond it: its right edge
    };
    for (const Case& c : cases) {
        uint32_t frame = 12345;
        ASSERT_TRUE(g.HistoryGraphClickFrame(c.dx, &frame));
        EXPECT_EQ(frame, c.frame) << c.dx;
    }
}
