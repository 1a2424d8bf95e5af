#pragma once
// Our own skin art for the skinned buttons, drawn in code. Every image is known by its numeric
// image id (40000 and up), so a real image set can replace the drawing later without touching the
// controls. Each id is drawn at the size of the control that shows it: buttons copy their image
// unscaled, so an image must match its control.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>

// The look an image id stands for.
enum SkinArtState {
    SKIN_NORMAL = 0,
    SKIN_PRESSED = 1,
    SKIN_HOVER = 2,
    SKIN_DISABLED = 3,
    SKIN_CHECKED = 4,
};

// Fill colour of each look, away from the label and the border (tests probe these).
QColor SkinArtFill(SkinArtState state);

// The image with that id, ARGB32 premultiplied with transparent corners; a null image for an id
// we have no art for. Besides the buttons: seek bars 40004 (653 x 16) and 40007 (480 x 16, tall
// layout) whose track is RGB(9, 4, 4), knob 40005 (15 x 16), volume background 40006 (66 x 16).
QImage SkinArtImage(int id);
// The same as a pixmap (null for an unknown id).
QPixmap SkinArtPixmap(int id);
// Size of the image with that id; an empty size for an unknown id.
QSize SkinArtSize(int id);

// The image ids of a skinned button in the order normal, pressed, hover, disabled, checked (the
// last is 0 for buttons without a checked look). False for a control id without a skin.
bool SkinArtIdsOfControl(int controlId, int ids[5]);
