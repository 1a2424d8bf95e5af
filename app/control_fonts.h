#pragma once
// The fonts of the main window's controls and of the shell's dialogs: one table of which control
// gets which face, weight and pixel size, read at start-up and by every list layout.
//
// The controls use two Japanese Gothic faces: IPAPGothic where the text is proportional,
// IPAGothic where it is fixed-pitch. Both run wide for their pixel size (IPAPGothic's digits most
// of all): where the size a control's box was laid out for would cut a text it shows, the table
// holds the largest size at which that text fits.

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
