#pragma once
// The five arrangements of the main window's controls. The window has one set of controls; which
// device family is open decides where they sit: the list layouts (standard, wide, tall) and the
// history layouts of the wide and tall families (the standard list layout already places the
// history controls). Controls are found by object name (their control id, "1011"); a control the
// window does not have is skipped, and a control a table does not list keeps its place.

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>

class QWidget;
class CGraphSeries;

enum class ControlLayout : uint8_t {
    ListStandard,
    ListWide,
    ListTall,
    HistoryWide,
    HistoryTall,
};

struct ControlPlace {
    int id;
    int x, y, w, h;
};

// The device family lives in bits 0x3000 of the device flags: 0x2000 wide, 0x3000 tall, every
// other value (0 when no medium is open) standard.
ControlLayout ListLayoutForFamily(uint32_t deviceFlags);

// The fixed table of a layout (client pixels at 96 DPI); count receives its length.
const ControlPlace* ControlLayoutTable(ControlLayout layout, size_t* count);

// Camera 1's projection code (low nibble) moved to what the family shows: the tall family uses
// 10 and 14 where the others use 2 and 6. Camera 2 (high nibble) is left alone; the wide and the
// history layouts change nothing.
uint8_t RemapProjectionModes(ControlLayout layout, uint8_t projModes);

// What a list layout reads and writes besides the controls. Every pointer may be null.
struct ListLayoutContext {
    bool mediumOpen = false;       // repaint the controls the layout redraws
    uint32_t deviceFlags = 0;      // bit 0: the device records the sensor graph (standard layout)
    uint8_t* projModes = nullptr;  // remapped in place
    CGraphSeries* graph = nullptr; // receives the graph sizes of the layout
    // The saved rectangles of the two separate camera windows (left, top, right, bottom each,
    // 8 values); cleared so the windows open at their default size next time. The saved
    // positions are not touched.
    int32_t* separateRects = nullptr;
    // Called with the client rectangle of static 1061 when set, so the owner can fit the map
    // view to it while the map page is loaded.
    std::function<void(const QRect&)> fitMap;
};

// Moves and sizes the listed children of `parent`, with updates off during the batch. False
// only for a null parent.
bool ApplyControlPlaces(QWidget* parent, ControlLayout layout);

// A whole list layout: the moves, the repaints, fonts, mode buttons, the seek bar (1040, a
// CPSliderCtrl; bar 650 wide, 477 in the tall layout), the map fit, the graph sizes, the tool
// tip of 8001, the separate-window rectangles, the projection remap and (standard) the sensor
// graph group. A history layout given here is applied as by ApplyHistoryLayout.
bool ApplyListLayout(QWidget* parent, ControlLayout layout, ListLayoutContext& ctx);

// A history layout: its moves, then hides the mode, layout and projection buttons and the seek bar.
// False for a null parent or a list layout (nothing is changed then).
bool ApplyHistoryLayout(QWidget* parent, ControlLayout layout);
