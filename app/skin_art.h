#pragma once
// Our own skin art for the skinned buttons, drawn in code. Every image is known by its numeric
// image id (40000 and up), so a real image set can replace the drawing later without touching the
// controls. Each id is drawn at the size of the control that shows it: buttons copy their image
// unscaled, so an image must match its control.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>

class QPainter;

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

// The image with that id, ARGB32 premultiplied; a null image for an id we have no art for. Button
// images are opaque plates that fill their control. Besides the buttons: seek bars 40004
// (653 x 16) and 40007 (480 x 16, tall layout) whose track is RGB(9, 4, 4), knob 40005 (15 x 16),
// volume background 40006 (66 x 16), and the window panels of SkinPanelArtImage.
// With the id of the control that shows it, an image of a set several controls share carries
// what tells that control apart: the four camera buttons mark the corner each stands for.
QImage SkinArtImage(int id, int controlId = 0);
// The same as a pixmap (null for an unknown id).
QPixmap SkinArtPixmap(int id, int controlId = 0);
// Size of the image with that id; an empty size for an unknown id.
QSize SkinArtSize(int id);

// The plate our art puts under a caption drawn in `text`: near black or near white, whichever
// sets that colour off more, so that even the pure red, green and blue of the history search
// read at a contrast of 4.5:1 or more. Opaque, the size of the caption's control.
QImage SkinTextPlate(QSize size, const QColor& text);

// The image ids of a skinned button in the order normal, pressed, hover, disabled, checked (the
// last is 0 for buttons without a checked look). False for a control id without a skin.
bool SkinArtIdsOfControl(int controlId, int ids[5]);

// The window's panel art (skin_panel_art.cpp), opaque unless stated:
//   40000, 40001  backgrounds (1024 x 768) of the standard family and of the wide and tall
//                 families, with a title band above y = 31 for the drawn title;
//   40002         title-bar icon (16 x 16, transparent around the camera);
//   40010-40016   no-picture panes 640x480, 320x240, 160x120, 1000x480, 640x270, 485x690, 243x345;
//   40020-40029, 40032, 40034-40037  speed panels (173 x 185; 40029 and 40035 139 x 121);
//   40040-40045, 40048-40050  device pictures (351 x 330; 40048, 40050 196 x 185; 40049
//                 303 x 290); 40042 is the empty one;
//   40051         side-pane background (351 x 330, picture well at (1, 33) 347 x 263);
//   40670         pulse badge (59 x 14).
// Speed panels, in panel pixels: the speed field is (40, 1) 68 x 32 with the unit under the free
// spot (110, 2) 59 x 14 for the pulse badge; the axis fields (93, 42) 60 x 29, (93, 72) 60 x 27,
// (93, 99) 60 x 26, or with the turn rate four rows (93, 41 + 22 r) 60 x 20; position fields
// (5, 132) and (5, 159) 158 x 23. Lamp panels keep the lamp well (5, 40) 163 x 38 and put the
// axis fields under it: three across at (6 + 56 i, 97) 50 x 26, or with the turn rate two by two
// at (34 or 118, 83 or 106) 50 x 21 (X, Y / Z, rate). The wide panel uses the wide layout's
// fields. A null image and an empty size for ids that are not panel art.
QImage SkinPanelArtImage(int id);
QSize SkinPanelArtSize(int id);
// Speed panels of devices that take their speed from GPS or from the vehicle's pulses leave the
// source tag at (4, 18) 33 x 13 empty: the window draws the source in use there with
// DrawSpeedSourceTag (a GPS-only panel carries the GPS tag itself).
bool SpeedPanelTakesEitherSource(int id);
void DrawSpeedSourceTag(QPainter& painter, bool pulse);
