/*
 * Checks how the layout functions place and restyle a main window's controls, found by their
 * decimal ids, in five layouts: three list layouts and two history layouts. Window builds a parent
 * whose direct children are named by id. Each child starts at kStart, so any control still at
 * kStart after a call was not moved by it. kExpected holds one row per control with a column per
 * layout, in kLayouts order, and ExpectArrangement compares every row against the widgets. The
 * other tests use a ListLayoutContext to check side effects: graph series sizes, seek bar scaling,
 * fonts, shown or hidden buttons, the projection mode byte, and the results for null or partial
 * windows.
 */
#include "app/control_layouts.h"

#include "app/control_fonts.h"
#include "app/seek_bar.h"
#include "playback/graph_series.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The arrangement the window must end up in, per control: standard list, wide list, tall list,
// wide history, tall history. x < 0: the layout does not move the control.
struct ExpectedRow {
    // Matched against a widget's objectName written as a decimal number.
    int id;
    // Columns follow kLayouts, and each holds x, y, width, height. {-1} zero-fills the other three
    // values, so only the first value is tested for a negative.
    int rect[5][4];
};

// Rows 6000 and up are placed by the standard list layout and both history layouts, but not by the
// wide or tall list layouts. 1011 is the only row below 6000 that every layout moves.
const ExpectedRow kExpected[] = {
    {1010, {{14, 71, 641, 480}, {14, 71, 1000, 480}, {45, 70, 485, 690}, {-1}, {-1}}},
    {1011, {{14, 71, 641, 480}, {14, 71, 1000, 480}, {45, 70, 485, 690}, {14, 71, 640, 270}, {10, 70, 243, 345}}},
    {1020, {{772, 69, 103, 21}, {772, 555, 103, 21}, {642, 69, 103, 21}, {-1}, {-1}}},
    {1021, {{669, 69, 103, 21}, {669, 555, 103, 21}, {539, 69, 103, 21}, {-1}, {-1}}},
    {1022, {{875, 69, 103, 21}, {875, 555, 103, 21}, {745, 69, 103, 21}, {-1}, {-1}}},
    {1023, {{669, 69, 112, 21}, {669, 555, 112, 21}, {539, 69, 112, 21}, {-1}, {-1}}},
    {1024, {{676, 392, 130, 23}, {669, 735, 130, 23}, {546, 243, 130, 23}, {-1}, {-1}}},
    {1030, {{429, 579, 229, 27}, {429, 579, 229, 27}, {770, 290, 229, 27}, {-1}, {-1}}},
    {1031, {{604, 614, 54, 27}, {604, 608, 54, 27}, {945, 322, 54, 27}, {-1}, {-1}}},
    {1040, {{7, 557, 653, 15}, {7, 557, 653, 15}, {535, 270, 480, 15}, {-1}, {-1}}},
    {1050, {{212, 584, 63, 15}, {240, 584, 63, 15}, {558, 297, 63, 15}, {-1}, {-1}}},
    {1061, {{665, 431, 351, 330}, {9, 575, 196, 185}, {702, 471, 303, 290}, {-1}, {-1}}},
    {1062, {{665, 431, 351, 330}, {9, 575, 196, 185}, {702, 471, 303, 290}, {-1}, {-1}}},
    {1063, {{666, 464, 347, 263}, {9, 575, 196, 185}, {702, 471, 303, 290}, {-1}, {-1}}},
    {1064, {{665, 431, 351, 330}, {9, 575, 196, 185}, {702, 471, 303, 290}, {-1}, {-1}}},
    {1070, {{900, 392, 103, 23}, {900, 735, 103, 23}, {900, 243, 103, 23}, {-1}, {-1}}},
    {1071, {{900, 392, 103, 23}, {900, 735, 103, 23}, {900, 243, 103, 23}, {-1}, {-1}}},
    {1080, {{669, 90, 343, 294}, {669, 578, 332, 155}, {539, 90, 460, 145}, {-1}, {-1}}},
    {1090, {{669, 90, 343, 294}, {669, 578, 332, 145}, {539, 90, 460, 145}, {-1}, {-1}}},
    {1100, {{669, 90, 343, 294}, {669, 578, 332, 145}, {539, 90, 460, 145}, {-1}, {-1}}},
    {1110, {{676, 392, 77, 23}, {669, 735, 77, 23}, {539, 243, 77, 23}, {-1}, {-1}}},
    {1111, {{676, 392, 77, 23}, {669, 735, 77, 23}, {539, 243, 77, 23}, {-1}, {-1}}},
    {1185, {{355, 578, 69, 24}, {355, 578, 69, 24}, {695, 290, 69, 24}, {-1}, {-1}}},
    {2000, {{9, 575, 173, 185}, {208, 640, 139, 121}, {529, 575, 173, 185}, {-1}, {-1}}},
    {2010, {{49, 576, 68, 32}, {222, 642, 68, 28}, {569, 576, 68, 32}, {-1}, {-1}}},
    {2020, {{102, 617, 60, 29}, {222, 682, 28, 20}, {622, 617, 60, 29}, {-1}, {-1}}},
    {2021, {{102, 647, 60, 27}, {267, 682, 28, 20}, {622, 647, 60, 27}, {-1}, {-1}}},
    {2022, {{102, 674, 60, 26}, {313, 682, 28, 20}, {622, 674, 60, 26}, {-1}, {-1}}},
    {2040, {{14, 707, 158, 23}, {206, 712, 128, 23}, {534, 707, 158, 23}, {-1}, {-1}}},
    {2041, {{14, 734, 158, 23}, {206, 735, 128, 23}, {534, 734, 158, 23}, {-1}, {-1}}},
    {4000, {{186, 579, 25, 24}, {212, 579, 25, 24}, {532, 292, 25, 24}, {-1}, {-1}}},
    {4010, {{205, 615, 54, 24}, {205, 615, 54, 24}, {546, 323, 54, 24}, {-1}, {-1}}},
    {4011, {{261, 615, 54, 24}, {261, 615, 54, 24}, {602, 323, 54, 24}, {-1}, {-1}}},
    {4012, {{317, 615, 54, 24}, {317, 615, 54, 24}, {658, 323, 54, 24}, {-1}, {-1}}},
    {4013, {{373, 615, 54, 24}, {373, 615, 54, 24}, {714, 323, 54, 24}, {-1}, {-1}}},
    {4014, {{429, 615, 54, 24}, {429, 615, 54, 24}, {770, 323, 54, 24}, {-1}, {-1}}},
    {4015, {{485, 615, 54, 24}, {485, 615, 54, 24}, {826, 323, 54, 24}, {-1}, {-1}}},
    {4016, {{541, 615, 54, 24}, {541, 615, 54, 24}, {882, 323, 54, 24}, {-1}, {-1}}},
    {5000, {{221, 657, 385, 90}, {375, 650, 251, 90}, {569, 363, 385, 90}, {-1}, {-1}}},
    {5010, {{186, 696, 25, 18}, {349, 687, 25, 18}, {537, 399, 25, 18}, {-1}, {-1}}},
    {5011, {{186, 674, 25, 20}, {349, 665, 25, 20}, {537, 377, 25, 20}, {-1}, {-1}}},
    {5012, {{186, 656, 25, 20}, {349, 642, 25, 20}, {537, 354, 25, 20}, {-1}, {-1}}},
    {5013, {{186, 717, 25, 18}, {349, 710, 25, 18}, {537, 423, 25, 18}, {-1}, {-1}}},
    {5014, {{186, 735, 25, 18}, {349, 731, 25, 18}, {537, 447, 25, 18}, {-1}, {-1}}},
    {5020, {{632, 672, 18, 23}, {632, 672, 18, 23}, {980, 372, 18, 23}, {-1}, {-1}}},
    {5021, {{632, 696, 18, 20}, {632, 696, 18, 20}, {980, 396, 18, 20}, {-1}, {-1}}},
    {5022, {{632, 717, 18, 23}, {632, 717, 18, 23}, {980, 417, 18, 23}, {-1}, {-1}}},
    {5030, {{221, 748, 63, 12}, {355, 743, 63, 12}, {569, 455, 63, 12}, {-1}, {-1}}},
    {5031, {{382, 748, 63, 12}, {480, 743, 63, 12}, {730, 455, 63, 12}, {-1}, {-1}}},
    {5032, {{543, 748, 63, 12}, {570, 743, 63, 12}, {895, 455, 63, 12}, {-1}, {-1}}},
    {6000, {{336, 71, 320, 240}, {-1}, {-1}, {14, 71, 640, 270}, {10, 70, 243, 345}}},
    {6010, {{12, 275, 311, 152}, {-1}, {-1}, {669, 250, 311, 152}, {198, 457, 311, 152}}},
    {6020, {{11, 248, 315, 23}, {-1}, {-1}, {669, 223, 315, 23}, {198, 430, 315, 23}}},
    {6100, {{37, 435, 592, 119}, {-1}, {-1}, {37, 405, 950, 119}, {45, 620, 460, 119}}},
    {6110, {{14, 557, 63, 15}, {-1}, {-1}, {31, 530, 63, 15}, {24, 742, 63, 15}}},
    {6111, {{305, 557, 63, 15}, {-1}, {-1}, {460, 530, 63, 15}, {245, 742, 63, 15}}},
    {6112, {{593, 557, 63, 15}, {-1}, {-1}, {930, 530, 63, 15}, {463, 742, 63, 15}}},
    {6120, {{11, 489, 25, 18}, {-1}, {-1}, {11, 459, 25, 18}, {11, 674, 25, 18}}},
    {6121, {{11, 461, 25, 20}, {-1}, {-1}, {11, 431, 25, 20}, {11, 646, 25, 20}}},
    {6122, {{11, 437, 25, 20}, {-1}, {-1}, {11, 406, 25, 20}, {11, 622, 25, 20}}},
    {6123, {{11, 518, 25, 18}, {-1}, {-1}, {11, 488, 25, 18}, {11, 703, 25, 18}}},
    {6124, {{11, 540, 25, 18}, {-1}, {-1}, {11, 510, 25, 18}, {11, 725, 25, 18}}},
    {6140, {{348, 314, 284, 15}, {-1}, {-1}, {32, 347, 284, 15}, {255, 95, 284, 15}}},
    {6141, {{348, 335, 284, 15}, {-1}, {-1}, {32, 368, 284, 15}, {255, 116, 284, 15}}},
    {6142, {{348, 356, 284, 15}, {-1}, {-1}, {32, 389, 284, 15}, {255, 137, 284, 15}}},
    {6143, {{348, 377, 284, 15}, {-1}, {-1}, {348, 347, 284, 15}, {255, 158, 284, 15}}},
    {6144, {{348, 398, 284, 15}, {-1}, {-1}, {348, 368, 284, 15}, {255, 179, 284, 15}}},
    {6145, {{348, 419, 284, 15}, {-1}, {-1}, {348, 389, 284, 15}, {255, 200, 284, 15}}},
    {6200, {{47, 93, 121, 23}, {-1}, {-1}, {705, 88, 121, 23}, {281, 246, 121, 23}}},
    {6201, {{47, 126, 121, 23}, {-1}, {-1}, {705, 121, 121, 23}, {281, 279, 121, 23}}},
    {6202, {{47, 159, 121, 23}, {-1}, {-1}, {705, 154, 121, 23}, {281, 312, 121, 23}}},
    {6203, {{47, 192, 121, 23}, {-1}, {-1}, {705, 187, 121, 23}, {281, 345, 121, 23}}},
    {6300, {{21, 93, 14, 12}, {-1}, {-1}, {679, 88, 14, 12}, {255, 246, 14, 12}}},
    {6310, {{21, 126, 14, 12}, {-1}, {-1}, {679, 121, 14, 12}, {255, 279, 14, 12}}},
    {6311, {{306, 126, 14, 12}, {-1}, {-1}, {964, 121, 14, 12}, {520, 279, 14, 12}}},
    {6312, {{306, 162, 14, 12}, {-1}, {-1}, {964, 154, 14, 12}, {520, 315, 14, 12}}},
    {6313, {{306, 195, 14, 12}, {-1}, {-1}, {964, 187, 14, 12}, {520, 348, 14, 12}}},
    {6400, {{280, 90, 16, 23}, {-1}, {-1}, {938, 85, 16, 23}, {501, 243, 16, 23}}},
    {6410, {{280, 123, 16, 23}, {-1}, {-1}, {938, 118, 16, 23}, {501, 276, 16, 23}}},
    {6411, {{280, 156, 16, 23}, {-1}, {-1}, {938, 151, 16, 23}, {501, 309, 16, 23}}},
    {6412, {{280, 189, 16, 23}, {-1}, {-1}, {938, 184, 16, 23}, {501, 342, 16, 23}}},
    {6500, {{179, 90, 98, 19}, {-1}, {-1}, {837, 85, 98, 19}, {400, 243, 98, 19}}},
    {6510, {{179, 123, 98, 19}, {-1}, {-1}, {837, 118, 98, 19}, {400, 276, 98, 19}}},
    {6511, {{179, 156, 98, 19}, {-1}, {-1}, {837, 151, 98, 19}, {400, 309, 98, 19}}},
    {6512, {{179, 189, 98, 19}, {-1}, {-1}, {837, 184, 98, 19}, {400, 342, 98, 19}}},
};

// The index into this array is the column index of ExpectedRow::rect, so the order here must match
// the table's column order.
const ControlLayout kLayouts[5] = {ControlLayout::ListStandard, ControlLayout::ListWide,
                                   ControlLayout::ListTall, ControlLayout::HistoryWide,
                                   ControlLayout::HistoryTall};

// A geometry that no table uses, so a widget still here after a layout call was left alone.
const QRect kStart(1, 2, 3, 4);

// A main window stand-in: every control of the tables plus the buttons the layouts show or hide,
// each at a start place no table uses. 1040 is the real seek bar.
struct Window {
    // Owns every control through Qt parent-child ownership, so all of them go when the Window is
    // destroyed.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    // Non-owning pointer to control 1040, the only child built as a CPSliderCtrl.
    CPSliderCtrl* bar = nullptr;

    // Adds ids found in no table: the buttons the layouts show or hide, and 5015 to 5019. Without
    // them, the visibility checks and the font check on 5017 would find no widget.
    Window()
    {
        std::vector<int> ids;
        for (const ExpectedRow& row : kExpected)
            ids.push_back(row.id);
        for (int id : {3000, 3001, 3010, 3011, 3012, 3013, 3030, 3031, 3032, 3033, 8016, 8001,
                       5015, 5016, 5017, 5018, 5019})
            ids.push_back(id);
        for (int id : ids) {
            QWidget* w = nullptr;
            // Only 1040 is a real seek bar, so the layout's seek-bar handling has an object to
            // scale. Every other control is a plain QWidget.
            if (id == 1040)
                w = bar = new CPSliderCtrl(parent.get());
            else
                w = new QWidget(parent.get());
            // The decimal id is the only key used to find the control, both here and by the layout
            // code under test.
            w->setObjectName(QString::number(id));
            w->setGeometry(kStart);
        }
    }
    // findChild searches the whole subtree and returns null for an unknown name. Callers
    // dereference the result, so they must pass ids created in the constructor.
    QWidget* operator[](int id) const { return parent->findChild<QWidget*>(QString::number(id)); }
    // isVisibleTo(parent) is used because the parent is never shown, which would make plain
    // isVisible false for every control. A child that was never hidden counts as shown.
    bool Shown(int id) const { return (*this)[id]->isVisibleTo(parent.get()); }
};

// For each row, takes the column's rect, or kStart when its x is negative. For example, row 1011
// in column 4 wants QRect(10, 70, 243, 345), and row 1010 in column 3 wants QRect(1, 2, 3, 4).
void ExpectArrangement(const Window& win, int column)
{
    for (const ExpectedRow& row : kExpected) {
        const int* r = row.rect[column];
        const QRect want = r[0] < 0 ? kStart : QRect(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(win[row.id]->geometry(), want) << "control " << row.id << " layout " << column;
    }
}

// Each column gets a fresh Window, so moves made by an earlier layout cannot hide a control the
// current layout fails to move. The same ctx is reused for the second call.
TEST(ControlLayouts, EveryLayoutPlacesItsControlsAndLeavesTheOthers)
{
    for (int column = 0; column < 5; ++column) {
        Window win;
        ListLayoutContext ctx;
        ASSERT_TRUE(ApplyListLayout(win.parent.get(), kLayouts[column], ctx));
        ExpectArrangement(win, column);
        // Updates must be enabled again when the call returns.
        EXPECT_TRUE(win.parent->updatesEnabled());
        // A second call gives the same arrangement.
        ASSERT_TRUE(ApplyListLayout(win.parent.get(), kLayouts[column], ctx));
        ExpectArrangement(win, column);
    }
}

// ControlLayoutTable returns a table and writes its length to n. Every pair of entries in each of
// the five tables must have different ids.
TEST(ControlLayouts, TablesHoldNoControlTwice)
{
    for (ControlLayout layout : kLayouts) {
        size_t n = 0;
        const ControlPlace* t = ControlLayoutTable(layout, &n);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                EXPECT_NE(t[i].id, t[j].id);
    }
}

// The cases test the 0x3000 bits. Both bits set gives tall, even with every other bit on. 0x2000
// alone, with or without a low bit, gives wide. 0x1000 alone, 0x4000, the low bits only, or
// nothing gives standard.
TEST(ControlLayouts, FamilyChoosesTheListLayout)
{
    const struct { uint32_t flags; ControlLayout want; } cases[] = {
        {0, ControlLayout::ListStandard},      {0x1000, ControlLayout::ListStandard},
        {0x2000, ControlLayout::ListWide},     {0x2001, ControlLayout::ListWide},
        {0x3000, ControlLayout::ListTall},     {0xFFFFFFFF, ControlLayout::ListTall},
        {0x4000, ControlLayout::ListStandard}, {0x0FFF, ControlLayout::ListStandard},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListLayoutForFamily(c.flags), c.want) << std::hex << c.flags;
}

// Tall adds 0x08 to 0x02, 0x06 and 0xA2 but leaves 0x03 as it is, and leaves 0x2A unchanged
// because 0x08 is already set. Standard removes 0x08 and leaves 0x02 unchanged. Wide and
// history-tall return their input.
TEST(ControlLayouts, ProjectionCodesOfCameraOneFollowTheFamily)
{
    const struct { ControlLayout layout; uint8_t in, out; } cases[] = {
        {ControlLayout::ListTall, 0x02, 0x0A},     {ControlLayout::ListTall, 0x06, 0x0E},
        {ControlLayout::ListTall, 0xA2, 0xAA},     {ControlLayout::ListTall, 0x2A, 0x2A},
        {ControlLayout::ListTall, 0x03, 0x03},     {ControlLayout::ListStandard, 0x0A, 0x02},
        {ControlLayout::ListStandard, 0x0E, 0x06}, {ControlLayout::ListStandard, 0xEE, 0xE6},
        {ControlLayout::ListStandard, 0x02, 0x02}, {ControlLayout::ListWide, 0x0A, 0x0A},
        {ControlLayout::ListWide, 0x02, 0x02},     {ControlLayout::HistoryTall, 0x02, 0x02},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemapProjectionModes(c.layout, c.in), c.out) << int(c.layout) << " " << int(c.in);

    // Through the layouts themselves: tall then standard goes there and back.
    Window win;
    // Tall turns 0x62 into 0x6A by adding 0x08, and standard then restores 0x62. This shows
    // ApplyListLayout writes the remapped value back through ctx.projModes.
    uint8_t modes = 0x62;
    ListLayoutContext ctx;
    ctx.projModes = &modes;
    // The return values are not checked here; only the byte is.
    ApplyListLayout(win.parent.get(), ControlLayout::ListTall, ctx);
    EXPECT_EQ(modes, 0x6A);
    ApplyListLayout(win.parent.get(), ControlLayout::ListStandard, ctx);
    EXPECT_EQ(modes, 0x62);
}

// The three list layouts are checked against one table of graph sizes, seek bar width, visibility
// of the single-view buttons (3000, 3001) and projection buttons (3030 to 3033, 8016), and the
// tooltip of 8001.
TEST(ControlLayouts, ListLayoutsSetGraphSeekBarFontsAndButtons)
{
    const struct {
        ControlLayout layout;
        std::array<uint32_t, 4> graph;
        int barWidth;
        bool singleShown, projectionShown;
        const char* tip;
    } cases[] = {
        {ControlLayout::ListStandard, {384, 592, 37, 435}, 650, true, false, "周囲カメラ表示変更"},
        {ControlLayout::ListWide, {251, 950, 37, 405}, 650, false, false, "old"},
        {ControlLayout::ListTall, {384, 460, 45, 620}, 477, false, true, "表示変更"},
    };
    for (const auto& c : cases) {
        Window win;
        win[8001]->setToolTip(QStringLiteral("old"));
        // The range is set before the layout so the scaled total can be checked. Standard and
        // wide, at 650 pixels, give 6500 * 1024 / 650 = 10240. Tall, at 477 pixels, gives 6656000
        // / 477 = 13953 by integer division.
        win.bar->SetRange(6500);
        CGraphSeries graph;
        std::array<int32_t, 8> rects;
        // Seeded with 7 so that the later all-zero check proves the layout wrote each of the eight
        // values.
        rects.fill(7);
        QRect mapRect;
        ListLayoutContext ctx;
        ctx.graph = &graph;
        ctx.separateRects = rects.data();
        // Records the rectangle passed to the callback. It must equal 1061's local rect, which for
        // the standard layout is QRect(0, 0, 351, 330).
        ctx.fitMap = [&](const QRect& r) { mapRect = r; };
        ASSERT_TRUE(ApplyListLayout(win.parent.get(), c.layout, ctx));

        EXPECT_EQ(graph.m_sensorGraphWidth, c.graph[0]);
        // The history width, left and top equal 6100's width, x and y in the matching table
        // column. For standard that is {37, 435, 592, 119}; wide and tall match 6100's
        // history-wide and history-tall columns.
        EXPECT_EQ(graph.m_historyGraphWidth, c.graph[1]);
        EXPECT_EQ(graph.m_historyGraphLeft, c.graph[2]);
        EXPECT_EQ(graph.m_historyGraphTop, c.graph[3]);
        EXPECT_EQ(win.bar->m_barWidth, c.barWidth);
        EXPECT_EQ(win.bar->m_scaledTotal, 6500 * 1024 / c.barWidth);
        EXPECT_TRUE(win.Shown(1040));
        // Positions in the fixed-pitch face, the other texts in the proportional one.
        for (int id : {2040, 2041})
            EXPECT_EQ(win[id]->font().family(), QStringLiteral("IPAGothic")) << id;
        // 5017 is in no table, so fonts are set on more controls than the layout tables place.
        for (int id : {2010, 2020, 5012, 5017, 5031})
            EXPECT_EQ(win[id]->font().family(), QStringLiteral("IPAPGothic")) << id;
        // Only the fixed-pitch position texts are bold.
        EXPECT_TRUE(win[2040]->font().bold());
        EXPECT_FALSE(win[2010]->font().bold());
        // The single-view buttons are shown only in standard, and the projection buttons only in
        // tall.
        EXPECT_EQ(win.Shown(3000), c.singleShown);
        EXPECT_EQ(win.Shown(3001), c.singleShown);
        for (int id : {3030, 3031, 3032, 3033, 8016})
            EXPECT_EQ(win.Shown(id), c.projectionShown) << id;
        // Standard and tall write their own tooltip text, while wide keeps the "old" text set
        // above.
        EXPECT_EQ(win[8001]->toolTip(), QString::fromUtf8(c.tip));
        for (int32_t v : rects)
            EXPECT_EQ(v, 0);
        EXPECT_EQ(mapRect, win[1061]->rect());
    }
}

// The start-up fonts are the standard layout's: opening a standard-family medium, or going back to
// it from another family, changes no control's face, weight or size.
TEST(ControlLayouts, TheStandardLayoutGivesBackTheStartUpFonts)
{
    // The snapshot is taken after the start-up fonts are applied to every descendant widget. Each
    // pass then switches to another layout, returns to standard, and compares whole QFont values.
    // The first pass applies standard twice.
    Window win;
    SetControlFonts(win.parent.get(), ControlLayout::ListStandard, FontScope::StartUp);
    std::vector<std::pair<QWidget*, QFont>> startUp;
    for (QWidget* w : win.parent->findChildren<QWidget*>())
        startUp.emplace_back(w, w->font());
    for (ControlLayout before : {ControlLayout::ListStandard, ControlLayout::ListWide, ControlLayout::ListTall}) {
        ListLayoutContext ctx;
        ApplyListLayout(win.parent.get(), before, ctx);
        ApplyListLayout(win.parent.get(), ControlLayout::ListStandard, ctx);
        for (const auto& [w, font] : startUp)
            EXPECT_EQ(w->font(), font) << w->objectName().toStdString() << " after layout " << int(before);
    }
}

TEST(ControlLayouts, StandardLayoutShowsTheSensorGraphOnlyForDevicesThatRecordIt)
{
    // A sample of the sensor-graph controls, whose visibility follows bit 0 of the device flags.
    const int group[] = {5000, 5010, 5014, 5020, 5022, 5030, 5032};
    // 0x1001 has bit 0 set, so the group must end up shown. 0x1000 lacks it, so the group must end
    // up hidden.
    for (uint32_t flags : {0x1001u, 0x1000u}) {
        Window win;
        for (int id : group)
            win[id]->setVisible(flags == 0x1000u); // the opposite of what the layout must do
        ListLayoutContext ctx;
        ctx.deviceFlags = flags;
        ApplyListLayout(win.parent.get(), ControlLayout::ListStandard, ctx);
        for (int id : group)
            EXPECT_EQ(win.Shown(id), (flags & 1u) != 0) << id;
    }
    // The other families leave the group to their callers.
    Window win;
    win[5000]->setVisible(false);
    ListLayoutContext ctx;
    ctx.deviceFlags = 0x2001;
    ApplyListLayout(win.parent.get(), ControlLayout::ListWide, ctx);
    EXPECT_FALSE(win.Shown(5000));
}

// Both history layouts hide every view button and the seek bar, but leave 8001 shown.
TEST(ControlLayouts, HistoryLayoutsHideTheViewButtonsAndSeekBar)
{
    for (ControlLayout layout : {ControlLayout::HistoryWide, ControlLayout::HistoryTall}) {
        Window win;
        ASSERT_TRUE(ApplyHistoryLayout(win.parent.get(), layout));
        for (int id : {3000, 3001, 3010, 3011, 3012, 3013, 3030, 3031, 3032, 3033, 8016, 1040})
            EXPECT_FALSE(win.Shown(id)) << id;
        EXPECT_TRUE(win.Shown(8001));
    }
}

TEST(ControlLayouts, MissingOrUnexpectedControlsAreSkipped)
{
    // A null parent makes all three entry points return false.
    EXPECT_FALSE(ApplyControlPlaces(nullptr, ControlLayout::ListStandard));
    ListLayoutContext ctx;
    EXPECT_FALSE(ApplyListLayout(nullptr, ControlLayout::ListTall, ctx));
    EXPECT_FALSE(ApplyHistoryLayout(nullptr, ControlLayout::HistoryWide));
    {
        Window win;
        // A list layout passed to the history function returns false and changes nothing: 1011
        // keeps kStart and the seek bar stays shown.
        EXPECT_FALSE(ApplyHistoryLayout(win.parent.get(), ControlLayout::ListTall));
        EXPECT_EQ(win[1011]->geometry(), kStart);
        EXPECT_TRUE(win.Shown(1040));
    }

    // A window with a few controls, a seek bar of the wrong class and a grandchild named like a
    // control: only the direct children that exist are touched.
    for (ControlLayout layout : kLayouts) {
        // This window has only 1011, a plain QWidget named 1040, and a grandchild 1080 under 1011.
        // The stack parent owns all of them.
        QWidget parent;
        auto* main = new QWidget(&parent);
        main->setObjectName(QStringLiteral("1011"));
        auto* plainBar = new QWidget(&parent);
        plainBar->setObjectName(QStringLiteral("1040"));
        plainBar->setGeometry(kStart);
        auto* nested = new QWidget(main);
        nested->setObjectName(QStringLiteral("1080"));
        nested->setGeometry(kStart);
        uint8_t modes = 0x02;
        CGraphSeries graph;
        ListLayoutContext full;
        full.mediumOpen = true;
        full.deviceFlags = 1;
        full.projModes = &modes;
        full.graph = &graph;
        // 1061 does not exist here, so the map callback must not run.
        full.fitMap = [](const QRect&) { FAIL() << "no static 1061"; };
        // Absent controls do not make the call fail, even with every context field filled in.
        EXPECT_TRUE(ApplyListLayout(&parent, layout, full));
        EXPECT_NE(main->geometry(), QRect());
        // 1080 is only a grandchild, so it keeps kStart: layouts look up direct children only.
        EXPECT_EQ(nested->geometry(), kStart);
        if (layout == ControlLayout::ListTall) {
            // The plain 1040 is still placed at the table's tall column, even though it is not a
            // CPSliderCtrl. Its position in the other layouts is not checked.
            EXPECT_EQ(plainBar->geometry(), QRect(535, 270, 480, 15));
        }
    }
}

} // namespace
