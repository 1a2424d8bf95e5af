#pragma once
// The input lamps: the external-input word (ExtInputStatus) of the shown frame as small lamp
// pictures below the picture area. Four lamp panels cover the four kinds of input set
// (ExtInputType, device flags & 0x38); only the one that matches the device is shown.
//
// Each panel keeps its lamp pictures (lit and unlit of each lamp kind) and paints the lamps of a
// status word through a QPainter on the panel's own client area (the window's widget or a back
// buffer); pixels that no picture covers are left as they are. Pictures are QImages: for the
// lamps drawn over others, white pixels are see-through (the transparency is computed once when
// the pictures are set); pictures with an alpha channel are laid on black, as opaque pictures.

#include <QImage>

#include <cstdint>

class QPainter;

constexpr int EIS_BRAKE = 0x2;
constexpr int EIS_RIGHT_TURN = 0x4;
constexpr int EIS_LEFT_TURN = 0x8;
constexpr int EIS_INPUT1 = 0x10;
constexpr int EIS_INPUT2 = 0x20;
constexpr int EIS_INPUT3 = 0x40;
constexpr int EIS_INPUT4 = 0x80;
constexpr int EIS_REVERSE = 0x100;

// Our lamp art, drawn in code, by the skin resource number the window asks for:
// 40671/40672 brake lit/unlit 69 x 24, 40673/40674 input lit/unlit 14 x 14, 40675/40676 turn
// lit/unlit 17 x 16 (all on white, no alpha); 40677/40678 brake 34 x 18, 40679/40680 turn 18 x 18,
// 40681/40682 reverse 34 x 18 (transparent background). A null image for any other number.
QImage MakeLampPicture(int resourceId);

// A lamp picture prepared for drawing: opaque (laid on black) and, for keyed copies, with its
// white pixels see-through.
struct LampPicture {
    QImage opaque;
    QImage keyed;
    void Set(const QImage& picture);
};

// Control 2002, ExtInputType 8: brake lamps left and right with the turn lamps over them.
class CExtVNWBCtrl {
public:
    virtual ~CExtVNWBCtrl() = default;
    bool SetBitmaps(const QImage& brakeLit, const QImage& brakeUnlit, const QImage& turnLit, const QImage& turnUnlit);
    int DrawStatus(QPainter& painter, int status) const;

    LampPicture m_brakeLit, m_brakeUnlit, m_turnLit, m_turnUnlit;
};

// Control 2003, ExtInputType 16: four general inputs.
class CExtVGinCtrl {
public:
    virtual ~CExtVGinCtrl() = default;
    bool SetBitmaps(const QImage& inputLit, const QImage& inputUnlit);
    int DrawStatus(QPainter& painter, int status) const;

    LampPicture m_inputLit, m_inputUnlit;
};

// Control 2001, ExtInputType 24: one brake lamp, both turn lamps and the four inputs.
class CExtVIWBCtrl : public CExtVNWBCtrl {
public:
    // The six pictures in the order brake lit, brake unlit, turn lit, turn unlit, input lit,
    // input unlit (the window's initialisation sets them all at once).
    bool SetPictures(const QImage& brakeLit, const QImage& brakeUnlit, const QImage& turnLit,
                     const QImage& turnUnlit, const QImage& inputLit, const QImage& inputUnlit);
    int DrawStatus(QPainter& painter, int status) const;

    LampPicture m_inputLit, m_inputUnlit;
};

// Control 2004, ExtInputType 32: brake, turn and reverse lamps side by side.
class CExtVRBBCtrl : public CExtVNWBCtrl {
public:
    // Brake lit/unlit, turn lit/unlit, reverse lit/unlit.
    bool SetPictures(const QImage& brakeLit, const QImage& brakeUnlit, const QImage& turnLit,
                     const QImage& turnUnlit, const QImage& reverseLit, const QImage& reverseUnlit);
    int DrawStatus(QPainter& painter, int status) const;

    LampPicture m_reverseLit, m_reverseUnlit;
};

// The four panels as the main window holds them, with the pictures the window's initialisation
// hands them.
struct InputLampPanels {
    CExtVNWBCtrl brakeTurn;    // 2002
    CExtVGinCtrl inputs;       // 2003
    CExtVIWBCtrl combined;     // 2001
    CExtVRBBCtrl reverse;      // 2004

    // Makes our lamp pictures and sets them into the four panels.
    void LoadPictures();
    // The control id of the panel shown for these device flags (2001 to 2004), 0 for none.
    static int VisibleControl(uint32_t deviceFlags);
    // Draws the status word with the panel of the device's ExtInputType; returns the control id
    // that drew, 0 when the device has no lamp panel.
    int Draw(QPainter& painter, uint32_t deviceFlags, int status) const;
};
