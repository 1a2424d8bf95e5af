#pragma once
// The fonts of the main window's controls and of the shell's dialogs: one table of which control
// gets which face, weight and pixel size, read at start-up and by every list layout.
//
// Two Japanese Gothic faces stand in for the design's two: IPAPGothic for its proportional UI
// face, IPAGothic for its fixed-pitch face. Our faces are wider than the design's at the same
// pixel size (IPAPGothic's digits most of all), so where a design size would cut a text that the
// control shows, the table holds the largest size at which that text fits.

#include "app/control_layouts.h"

#include <QFont>

#include <cstdint>

class QWidget;

enum class FontFace : uint8_t {
    Proportional, // IPAPGothic
    FixedPitch,   // IPAGothic
};

QFont ControlFont(int pixelSize, bool bold, FontFace face);

// The font of the shell's dialogs (password, version, event filter, progress): the proportional
// face at 12 points.
QFont DialogFont();

// The font of the drawn title of the main window.
QFont TitleFont();

// Sets the fonts of the children of `parent` (found by their control id): at start-up every
// control of the table with the sizes of `layout`, else only the controls a list layout sets.
enum class FontScope : uint8_t { StartUp, ListLayout };
void SetControlFonts(QWidget* parent, ControlLayout layout, FontScope scope);
