/*
 * Places the main window's controls for one of five layouts, each a table of {id, x, y, width,
 * height} rows. Controls are found as direct children whose object name is the decimal id.
 * ListLayoutForFamily picks a list layout from device flags. ApplyListLayout moves the controls,
 * resets their fonts, switches panel visibility and rebuilds the seek bar. It also writes graph
 * geometry and projection modes through the caller's ListLayoutContext. History layouts only move
 * and hide controls. A control absent from the chosen table keeps its current geometry.
 */
#include "app/control_layouts.h"

#include "app/control_fonts.h"
#include "app/seek_bar.h"
#include "app/skin_art.h"
#include "playback/graph_series.h"

#include <QString>
#include <QWidget>

#include <initializer_list>
#include <iterator>

namespace {

// x, y, width, height in client pixels of the main window.
const ControlPlace kListStandard[] = {
    {1010, 14, 71, 641, 480},
    {1011, 14, 71, 641, 480},
    {1020, 772, 69, 103, 21},
    {1021, 669, 69, 103, 21},
    {1022, 875, 69, 103, 21},
    {1023, 669, 69, 112, 21},
    {1024, 676, 392, 130, 23},
    {1030, 429, 579, 229, 27},
    {1031, 604, 614, 54, 27},
    {1040, 7, 557, 653, 15},
    {1050, 212, 584, 63, 15},
    {1061, 665, 431, 351, 330},
    {1062, 665, 431, 351, 330},
    {1063, 666, 464, 347, 263},
    {1064, 665, 431, 351, 330},
    {1070, 900, 392, 103, 23},
    {1071, 900, 392, 103, 23},
    {1080, 669, 90, 343, 294},
    {1090, 669, 90, 343, 294},
    {1100, 669, 90, 343, 294},
    {1110, 676, 392, 77, 23},
    {1111, 676, 392, 77, 23},
    {1185, 355, 578, 69, 24},
    {2000, 9, 575, 173, 185},
    {2010, 49, 576, 68, 32},
    {2020, 102, 617, 60, 29},
    {2021, 102, 647, 60, 27},
    {2022, 102, 674, 60, 26},
    {2040, 14, 707, 158, 23},
    {2041, 14, 734, 158, 23},
    {4000, 186, 579, 25, 24},
    {4010, 205, 615, 54, 24},
    {4011, 261, 615, 54, 24},
    {4012, 317, 615, 54, 24},
    {4013, 373, 615, 54, 24},
    {4014, 429, 615, 54, 24},
    {4015, 485, 615, 54, 24},
    {4016, 541, 615, 54, 24},
    {5000, 221, 657, 385, 90},
    {5010, 186, 696, 25, 18},
    {5011, 186, 674, 25, 20},
    {5012, 186, 656, 25, 20},
    {5013, 186, 717, 25, 18},
    {5014, 186, 735, 25, 18},
    {5020, 632, 672, 18, 23},
    {5021, 632, 696, 18, 20},
    {5022, 632, 717, 18, 23},
    {5030, 221, 748, 63, 12},
    {5031, 382, 748, 63, 12},
    {5032, 543, 748, 63, 12},
    {6000, 336, 71, 320, 240},
    {6010, 12, 275, 311, 152},
    {6020, 11, 248, 315, 23},
    {6100, 37, 435, 592, 119},
    {6110, 14, 557, 63, 15},
    {6111, 305, 557, 63, 15},
    {6112, 593, 557, 63, 15},
    {6120, 11, 489, 25, 18},
    {6121, 11, 461, 25, 20},
    {6122, 11, 437, 25, 20},
    {6123, 11, 518, 25, 18},
    {6124, 11, 540, 25, 18},
    {6140, 348, 314, 284, 15},
    {6141, 348, 335, 284, 15},
    {6142, 348, 356, 284, 15},
    {6143, 348, 377, 284, 15},
    {6144, 348, 398, 284, 15},
    {6145, 348, 419, 284, 15},
    {6200, 47, 93, 121, 23},
    {6201, 47, 126, 121, 23},
    {6202, 47, 159, 121, 23},
    {6203, 47, 192, 121, 23},
    {6300, 21, 93, 14, 12},
    {6310, 21, 126, 14, 12},
    {6311, 306, 126, 14, 12},
    {6312, 306, 162, 14, 12},
    {6313, 306, 195, 14, 12},
    {6400, 280, 90, 16, 23},
    {6410, 280, 123, 16, 23},
    {6411, 280, 156, 16, 23},
    {6412, 280, 189, 16, 23},
    {6500, 179, 90, 98, 19},
    {6510, 179, 123, 98, 19},
    {6511, 179, 156, 98, 19},
    {6512, 179, 189, 98, 19},
};
// Holds no 6xxx rows, so the history controls keep the places the standard table gave them. The
// four 1061–1064 controls share one rectangle here.
const ControlPlace kListWide[] = {
    {1010, 14, 71, 1000, 480},
    {1011, 14, 71, 1000, 480},
    {1020, 772, 555, 103, 21},
    {1021, 669, 555, 103, 21},
    {1022, 875, 555, 103, 21},
    {1023, 669, 555, 112, 21},
    {1024, 669, 735, 130, 23},
    {1030, 429, 579, 229, 27},
    {1031, 604, 608, 54, 27},
    {1040, 7, 557, 653, 15},
    {1050, 240, 584, 63, 15},
    {1061, 9, 575, 196, 185},
    {1062, 9, 575, 196, 185},
    {1063, 9, 575, 196, 185},
    {1064, 9, 575, 196, 185},
    {1070, 900, 735, 103, 23},
    {1071, 900, 735, 103, 23},
    {1080, 669, 578, 332, 155},
    {1090, 669, 578, 332, 145},
    {1100, 669, 578, 332, 145},
    {1110, 669, 735, 77, 23},
    {1111, 669, 735, 77, 23},
    {1185, 355, 578, 69, 24},
    {2000, 208, 640, 139, 121},
    {2010, 222, 642, 68, 28},
    {2020, 222, 682, 28, 20},
    {2021, 267, 682, 28, 20},
    {2022, 313, 682, 28, 20},
    {2040, 206, 712, 128, 23},
    {2041, 206, 735, 128, 23},
    {4000, 212, 579, 25, 24},
    {4010, 205, 615, 54, 24},
    {4011, 261, 615, 54, 24},
    {4012, 317, 615, 54, 24},
    {4013, 373, 615, 54, 24},
    {4014, 429, 615, 54, 24},
    {4015, 485, 615, 54, 24},
    {4016, 541, 615, 54, 24},
    {5000, 375, 650, 251, 90},
    {5010, 349, 687, 25, 18},
    {5011, 349, 665, 25, 20},
    {5012, 349, 642, 25, 20},
    {5013, 349, 710, 25, 18},
    {5014, 349, 731, 25, 18},
    {5020, 632, 672, 18, 23},
    {5021, 632, 696, 18, 20},
    {5022, 632, 717, 18, 23},
    {5030, 355, 743, 63, 12},
    {5031, 480, 743, 63, 12},
    {5032, 570, 743, 63, 12},
};
const ControlPlace kListTall[] = {
    {1010, 45, 70, 485, 690},
    {1011, 45, 70, 485, 690},
    {1020, 642, 69, 103, 21},
    {1021, 539, 69, 103, 21},
    {1022, 745, 69, 103, 21},
    {1023, 539, 69, 112, 21},
    {1024, 546, 243, 130, 23},
    {1030, 770, 290, 229, 27},
    {1031, 945, 322, 54, 27},
    {1040, 535, 270, 480, 15},
    {1050, 558, 297, 63, 15},
    {1061, 702, 471, 303, 290},
    {1062, 702, 471, 303, 290},
    {1063, 702, 471, 303, 290},
    {1064, 702, 471, 303, 290},
    {1070, 900, 243, 103, 23},
    {1071, 900, 243, 103, 23},
    {1080, 539, 90, 460, 145},
    {1090, 539, 90, 460, 145},
    {1100, 539, 90, 460, 145},
    {1110, 539, 243, 77, 23},
    {1111, 539, 243, 77, 23},
    {1185, 695, 290, 69, 24},
    {2000, 529, 575, 173, 185},
    {2010, 569, 576, 68, 32},
    {2020, 622, 617, 60, 29},
    {2021, 622, 647, 60, 27},
    {2022, 622, 674, 60, 26},
    {2040, 534, 707, 158, 23},
    {2041, 534, 734, 158, 23},
    {4000, 532, 292, 25, 24},
    {4010, 546, 323, 54, 24},
    {4011, 602, 323, 54, 24},
    {4012, 658, 323, 54, 24},
    {4013, 714, 323, 54, 24},
    {4014, 770, 323, 54, 24},
    {4015, 826, 323, 54, 24},
    {4016, 882, 323, 54, 24},
    {5000, 569, 363, 385, 90},
    {5010, 537, 399, 25, 18},
    {5011, 537, 377, 25, 20},
    {5012, 537, 354, 25, 20},
    {5013, 537, 423, 25, 18},
    {5014, 537, 447, 25, 18},
    {5020, 980, 372, 18, 23},
    {5021, 980, 396, 18, 20},
    {5022, 980, 417, 18, 23},
    {5030, 569, 455, 63, 12},
    {5031, 730, 455, 63, 12},
    {5032, 895, 455, 63, 12},
};
// Controls 1011 and 6000 share one rectangle. The 6100 graph is 950 wide at 37,405, the values
// ApplyListLayout writes into the graph for the wide list layout.
const ControlPlace kHistoryWide[] = {
    {1011, 14, 71, 640, 270},
    {6000, 14, 71, 640, 270},
    {6010, 669, 250, 311, 152},
    {6020, 669, 223, 315, 23},
    {6100, 37, 405, 950, 119},
    {6110, 31, 530, 63, 15},
    {6111, 460, 530, 63, 15},
    {6112, 930, 530, 63, 15},
    {6120, 11, 459, 25, 18},
    {6121, 11, 431, 25, 20},
    {6122, 11, 406, 25, 20},
    {6123, 11, 488, 25, 18},
    {6124, 11, 510, 25, 18},
    {6140, 32, 347, 284, 15},
    {6141, 32, 368, 284, 15},
    {6142, 32, 389, 284, 15},
    {6143, 348, 347, 284, 15},
    {6144, 348, 368, 284, 15},
    {6145, 348, 389, 284, 15},
    {6200, 705, 88, 121, 23},
    {6201, 705, 121, 121, 23},
    {6202, 705, 154, 121, 23},
    {6203, 705, 187, 121, 23},
    {6300, 679, 88, 14, 12},
    {6310, 679, 121, 14, 12},
    {6311, 964, 121, 14, 12},
    {6312, 964, 154, 14, 12},
    {6313, 964, 187, 14, 12},
    {6400, 938, 85, 16, 23},
    {6410, 938, 118, 16, 23},
    {6411, 938, 151, 16, 23},
    {6412, 938, 184, 16, 23},
    {6500, 837, 85, 98, 19},
    {6510, 837, 118, 98, 19},
    {6511, 837, 151, 98, 19},
    {6512, 837, 184, 98, 19},
};
const ControlPlace kHistoryTall[] = {
    {1011, 10, 70, 243, 345},
    {6000, 10, 70, 243, 345},
    {6010, 198, 457, 311, 152},
    {6020, 198, 430, 315, 23},
    {6100, 45, 620, 460, 119},
    {6110, 24, 742, 63, 15},
    {6111, 245, 742, 63, 15},
    {6112, 463, 742, 63, 15},
    {6120, 11, 674, 25, 18},
    {6121, 11, 646, 25, 20},
    {6122, 11, 622, 25, 20},
    {6123, 11, 703, 25, 18},
    {6124, 11, 725, 25, 18},
    {6140, 255, 95, 284, 15},
    {6141, 255, 116, 284, 15},
    {6142, 255, 137, 284, 15},
    {6143, 255, 158, 284, 15},
    {6144, 255, 179, 284, 15},
    {6145, 255, 200, 284, 15},
    {6200, 281, 246, 121, 23},
    {6201, 281, 279, 121, 23},
    {6202, 281, 312, 121, 23},
    {6203, 281, 345, 121, 23},
    {6300, 255, 246, 14, 12},
    {6310, 255, 279, 14, 12},
    {6311, 520, 279, 14, 12},
    {6312, 520, 315, 14, 12},
    {6313, 520, 348, 14, 12},
    {6400, 501, 243, 16, 23},
    {6410, 501, 276, 16, 23},
    {6411, 501, 309, 16, 23},
    {6412, 501, 342, 16, 23},
    {6500, 400, 243, 98, 19},
    {6510, 400, 276, 98, 19},
    {6511, 400, 309, 98, 19},
    {6512, 400, 342, 98, 19},
};

// Looks only at direct children with that object name. A nested or missing control gives null,
// which every caller skips.
QWidget* Child(QWidget* parent, int id)
{
    return parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Ids with no matching child are skipped silently, so one id list serves layouts that lack some of
// the controls.
void SetShown(QWidget* parent, std::initializer_list<int> ids, bool shown)
{
    for (int id : ids) {
        if (QWidget* w = Child(parent, id))
            w->setVisible(shown);
    }
}

void Repaint(QWidget* parent, std::initializer_list<int> ids)
{
    for (int id : ids) {
        if (QWidget* w = Child(parent, id))
            w->update();
    }
}

// The seek bar keeps pointers to its images, so they live as long as the program.
void SetUpSeekBar(QWidget* parent, bool tall)
{
    // Null when control 1040 is missing or is not a CPSliderCtrl; the layout then goes on without
    // a seek bar.
    auto* bar = dynamic_cast<CPSliderCtrl*>(Child(parent, 1040));
    if (bar == nullptr)
        return;
    // Loaded on the first call only; every later layout switch passes the same images to Init.
    static const QImage knob = SkinArtImage(40005);
    static const QImage wideBar = SkinArtImage(40004);
    static const QImage tallBar = SkinArtImage(40007);
    // Shown again here because ApplyHistoryLayout hides control 1040.
    bar->show();
    bar->Init(tall ? &tallBar : &wideBar, &knob);
    // The tall layout's bar is 477 wide; the other list layouts use the class default.
    bar->m_barWidth = tall ? 477 : CPSliderCtrl::kDefaultBarWidth;
    bar->SetRange(static_cast<uint32_t>(bar->m_totalFrames)); // rescale for the new width
    bar->update();
}

} // namespace

ControlLayout ListLayoutForFamily(uint32_t deviceFlags)
{
    // Only bits 12 and 13 decide. For example, 0x2005 & 0x3000 is 0x2000, which gives ListWide.
    // Both 0x1000 and 0 give the standard layout.
    switch (deviceFlags & 0x3000u) {
    case 0x2000u: return ControlLayout::ListWide;
    case 0x3000u: return ControlLayout::ListTall;
    default: return ControlLayout::ListStandard;
    }
}

const ControlPlace* ControlLayoutTable(ControlLayout layout, size_t* count)
{
    // The standard table is the starting value, so the switch only overrides it. The count is
    // written only when the pointer is non-null.
    const ControlPlace* table = kListStandard;
    size_t n = std::size(kListStandard);
    switch (layout) {
    case ControlLayout::ListStandard: break;
    case ControlLayout::ListWide: table = kListWide; n = std::size(kListWide); break;
    case ControlLayout::ListTall: table = kListTall; n = std::size(kListTall); break;
    case ControlLayout::HistoryWide: table = kHistoryWide; n = std::size(kHistoryWide); break;
    case ControlLayout::HistoryTall: table = kHistoryTall; n = std::size(kHistoryTall); break;
    }
    if (count != nullptr)
        *count = n;
    return table;
}

// Only the low four bits change. The standard layout maps 10 to 2 and 14 to 6, and the tall layout
// maps them back. For example, 0x32 in the tall layout becomes 0x3A. The wide and history layouts
// return the value unchanged.
uint8_t RemapProjectionModes(ControlLayout layout, uint8_t projModes)
{
    const uint8_t high = projModes & 0xF0u;
    uint8_t low = projModes & 0x0Fu;
    if (layout == ControlLayout::ListStandard) {
        if (low == 10) low = 2;
        else if (low == 14) low = 6;
    } else if (layout == ControlLayout::ListTall) {
        if (low == 2) low = 10;
        else if (low == 6) low = 14;
    }
    return static_cast<uint8_t>(high | low);
}

bool ApplyControlPlaces(QWidget* parent, ControlLayout layout)
{
    if (parent == nullptr)
        return false;
    size_t count = 0;
    const ControlPlace* table = ControlLayoutTable(layout, &count);
    // One batch: nothing is painted half-moved, and stacking order stays as it is.
    const bool wasEnabled = parent->updatesEnabled();
    parent->setUpdatesEnabled(false);
    for (size_t i = 0; i < count; ++i) {
        if (QWidget* w = Child(parent, table[i].id))
            w->setGeometry(table[i].x, table[i].y, table[i].w, table[i].h);
    }
    // Restores the earlier state instead of forcing true, so a caller that had already turned
    // updates off keeps them off.
    parent->setUpdatesEnabled(wasEnabled);
    return true;
}

bool ApplyHistoryLayout(QWidget* parent, ControlLayout layout)
{
    // False for a null parent or a list layout. ApplyListLayout already sends history layouts
    // here.
    if (parent == nullptr
        || (layout != ControlLayout::HistoryWide && layout != ControlLayout::HistoryTall))
        return false;
    ApplyControlPlaces(parent, layout);
    // Hides the list panels and the seek bar. The next list layout shows them again through
    // SetShown and SetUpSeekBar.
    SetShown(parent, {3000, 3001, 3010, 3011, 3012, 3013, 3030, 3031, 3032, 3033, 8016, 1040}, false);
    return true;
}

bool ApplyListLayout(QWidget* parent, ControlLayout layout, ListLayoutContext& ctx)
{
    if (parent == nullptr)
        return false;
    // A history layout returns here, so fonts, the seek bar, the graph fields and the rest of ctx
    // stay untouched.
    if (layout == ControlLayout::HistoryWide || layout == ControlLayout::HistoryTall)
        return ApplyHistoryLayout(parent, layout);
    const bool standard = layout == ControlLayout::ListStandard;
    const bool tall = layout == ControlLayout::ListTall;

    ApplyControlPlaces(parent, layout);

    // Repaints only when a medium is open. The standard layout repaints three buttons, the wide
    // layout repaints the list-side controls, and the tall layout repaints none.
    if (ctx.mediumOpen) {
        if (standard)
            Repaint(parent, {4010, 4012, 4011});
        else if (!tall)
            Repaint(parent, {1070, 1110, 1020, 1021, 1022, 1080});
    }

    SetControlFonts(parent, layout, FontScope::ListLayout);

    // Panels 3000/3001 show only in the standard layout, and 3030–3033 and 8016 only in the tall
    // one; the wide layout hides both groups.
    SetShown(parent, {3000, 3001}, standard);
    SetShown(parent, {3030, 3031, 3032, 3033, 8016}, tall);

    SetUpSeekBar(parent, tall);

    // Runs after the move, so the callback sees the new size. rect() is in the map's own
    // coordinates, for example 0,0,351,330 in the standard layout.
    if (ctx.fitMap) {
        if (QWidget* map = Child(parent, 1061))
            ctx.fitMap(map->rect());
    }

    if (ctx.graph != nullptr) {
        CGraphSeries& g = *ctx.graph;
        // The values follow the tables. The history width and origin are 6100's box: 592 at 37,435
        // in kListStandard, 460 at 45,620 in kHistoryTall, and 950 at 37,405 in kHistoryWide. The
        // wide sensor width of 251 is 5000's width in kListWide.
        if (standard) {
            g.m_sensorGraphWidth = 384; g.m_historyGraphWidth = 592;
            g.m_historyGraphLeft = 37; g.m_historyGraphTop = 435;
        } else if (tall) {
            g.m_sensorGraphWidth = 384; g.m_historyGraphWidth = 460;
            g.m_historyGraphLeft = 45; g.m_historyGraphTop = 620;
        } else {
            g.m_sensorGraphWidth = 251; g.m_historyGraphWidth = 950;
            g.m_historyGraphLeft = 37; g.m_historyGraphTop = 405;
        }
    }

    // The wide layout sets no tooltip, so control 8001 keeps whatever tooltip it had before.
    if (QWidget* display = Child(parent, 8001)) {
        if (standard)
            display->setToolTip(QStringLiteral("周囲カメラ表示変更"));
        else if (tall)
            display->setToolTip(QStringLiteral("表示変更"));
    }

    // The array must hold at least eight values; all eight are cleared on every list-layout
    // switch.
    if (ctx.separateRects != nullptr) {
        for (int i = 0; i < 8; ++i)
            ctx.separateRects[i] = 0;
    }

    if (ctx.projModes != nullptr)
        *ctx.projModes = RemapProjectionModes(layout, *ctx.projModes);

    // In the standard layout the sensor graph and its labels show only when bit 0 of the device
    // flags is set. Other layouts leave their visibility as it was.
    if (standard) {
        SetShown(parent, {5000, 5010, 5011, 5012, 5013, 5014, 5030, 5031, 5032, 5020, 5021, 5022},
                 (ctx.deviceFlags & 1u) != 0);
    }
    return true;
}
