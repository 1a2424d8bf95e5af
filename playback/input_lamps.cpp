/*
 * Makes the lamp pictures in code and draws one status word with whichever of the four panels the
 * device flags select. MakeLampPicture draws each lamp by its resource number. LampPicture::Set
 * turns each one into an opaque copy on black and a keyed copy whose pure-white pixels are fully
 * transparent. Until LoadPictures has run, every LampPicture holds null images. Each DrawStatus
 * picks lit or unlit per status bit and draws at fixed offsets, so the panel's painter origin
 * decides where the lamps land.
 */
#include "playback/input_lamps.h"

#include <QPainter>

namespace {

// Lamp colours of our skin art: lit brake bright red, unlit dark red; turn lamps amber; inputs
// green; reverse white (lit) and dark grey (unlit). The light rim keeps an unlit lamp in sight on
// the dark lamp well.
const QColor kBrakeLit(235, 20, 20);
const QColor kBrakeUnlit(96, 16, 16);
const QColor kTurnLit(255, 176, 0);
const QColor kTurnUnlit(104, 72, 8);
const QColor kInputLit(40, 220, 60);
const QColor kInputUnlit(60, 78, 60);
const QColor kReverseLit(250, 250, 250);
const QColor kReverseUnlit(72, 72, 72);
const QColor kRim(120, 120, 120);

enum class Shape { Bar, Disc };

// The background a lamp lies on: white around the pictures drawn with a white key, black around
// the brake bars (copied whole, so their background is the lamp's black housing), transparent
// around the pictures with an alpha channel.
enum class Around { WhiteKey, Housing, Transparent };

// A lamp of the given size: a bar (brake, reverse) or a disc (turn, input) with a light rim.
QImage DrawLamp(int width, int height, Shape shape, const QColor& colour, Around around)
{
    // ARGB32, so the Transparent background can keep alpha 0 until Set lays the picture on black.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(around == Around::WhiteKey ? QColor(Qt::white)
                                          : (around == Around::Housing ? QColor(Qt::black) : QColor(0, 0, 0, 0)));
    QPainter p(&image);
    p.setPen(QPen(kRim, 1));
    p.setBrush(colour);
    // The shape is inset by one pixel so the rim pen stays inside the image; a 69 x 24 bar is
    // outlined in QRect(1, 1, 66, 21).
    if (shape == Shape::Bar)
        p.drawRoundedRect(QRect(1, 1, width - 3, height - 3), 3, 3);
    else
        p.drawEllipse(QRect(1, 1, width - 3, height - 3));
    return image;
}

// The opaque form replaces every covered pixel, black background included, so a Copy hides
// whatever was drawn under it.
void Copy(QPainter& painter, int x, int y, const LampPicture& picture)
{
    painter.drawImage(x, y, picture.opaque);
}

// The keyed form leaves the target showing wherever the picture was pure white.
void KeyedCopy(QPainter& painter, int x, int y, const LampPicture& picture)
{
    painter.drawImage(x, y, picture.keyed);
}

// Any set bit selects lit; status 0x6 with bit EIS_BRAKE (0x2) picks the lit picture.
const LampPicture& Pick(int status, int bit, const LampPicture& lit, const LampPicture& unlit)
{
    return (status & bit) != 0 ? lit : unlit;
}

} // namespace

QImage MakeLampPicture(int resourceId)
{
    switch (resourceId) {
    case 40671: return DrawLamp(69, 24, Shape::Bar, kBrakeLit, Around::Housing);
    case 40672: return DrawLamp(69, 24, Shape::Bar, kBrakeUnlit, Around::Housing);
    case 40673: return DrawLamp(14, 14, Shape::Disc, kInputLit, Around::WhiteKey);
    case 40674: return DrawLamp(14, 14, Shape::Disc, kInputUnlit, Around::WhiteKey);
    case 40675: return DrawLamp(17, 16, Shape::Disc, kTurnLit, Around::WhiteKey);
    case 40676: return DrawLamp(17, 16, Shape::Disc, kTurnUnlit, Around::WhiteKey);
    case 40677: return DrawLamp(34, 18, Shape::Bar, kBrakeLit, Around::Transparent);
    case 40678: return DrawLamp(34, 18, Shape::Bar, kBrakeUnlit, Around::Transparent);
    case 40679: return DrawLamp(18, 18, Shape::Disc, kTurnLit, Around::Transparent);
    case 40680: return DrawLamp(18, 18, Shape::Disc, kTurnUnlit, Around::Transparent);
    case 40681: return DrawLamp(34, 18, Shape::Bar, kReverseLit, Around::Transparent);
    case 40682: return DrawLamp(34, 18, Shape::Bar, kReverseUnlit, Around::Transparent);
    // A null image makes Set clear both forms.
    default: return QImage();
    }
}

void LampPicture::Set(const QImage& picture)
{
    // A null input leaves both forms null, so later draws of this lamp have nothing to paint.
    if (picture.isNull()) {
        opaque = keyed = QImage();
        return;
    }
    // Laid on black once, as the lamps are shown; the keyed form makes pure white see-through.
    opaque = QImage(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::black);
    {
        QPainter p(&opaque);
        p.drawImage(0, 0, picture);
    }
    // The keyed copy starts from the opaque one, so the black laid under alpha pictures is never
    // keyed away.
    keyed = opaque.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // Alpha is masked off because the RGB32 source reports it as 0xFF. Only exact white
            // matches: the rim (120, 120, 120) and lit reverse (250, 250, 250) stay visible.
            if ((row[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                row[x] = 0;
        }
    }
}

bool CExtVNWBCtrl::SetBitmaps(const QImage& brakeLit, const QImage& brakeUnlit, const QImage& turnLit,
                              const QImage& turnUnlit)
{
    m_brakeLit.Set(brakeLit);
    m_brakeUnlit.Set(brakeUnlit);
    m_turnLit.Set(turnLit);
    m_turnUnlit.Set(turnUnlit);
    return true;
}

int CExtVNWBCtrl::DrawStatus(QPainter& painter, int status) const
{
    // One brake picture serves both bars at x 8 and 83. The bars are drawn before the keyed turn
    // discs at 12 and 130, so the discs land on top.
    const LampPicture& brake = Pick(status, EIS_BRAKE, m_brakeLit, m_brakeUnlit);
    Copy(painter, 8, 10, brake);
    Copy(painter, 83, 10, brake);
    KeyedCopy(painter, 12, 14, Pick(status, EIS_LEFT_TURN, m_turnLit, m_turnUnlit));
    KeyedCopy(painter, 130, 14, Pick(status, EIS_RIGHT_TURN, m_turnLit, m_turnUnlit));
    // Always 1.
    return 1;
}

bool CExtVGinCtrl::SetBitmaps(const QImage& inputLit, const QImage& inputUnlit)
{
    m_inputLit.Set(inputLit);
    m_inputUnlit.Set(inputUnlit);
    return true;
}

int CExtVGinCtrl::DrawStatus(QPainter& painter, int status) const
{
    // Inputs 1 to 4 go 30 pixels apart, at x 30, 60, 90 and 120.
    const int bits[4] = {EIS_INPUT1, EIS_INPUT2, EIS_INPUT3, EIS_INPUT4};
    for (int j = 0; j < 4; ++j)
        KeyedCopy(painter, 30 + 30 * j, 12, Pick(status, bits[j], m_inputLit, m_inputUnlit));
    return 1;
}

bool CExtVIWBCtrl::SetPictures(const QImage& brakeLit, const QImage& brakeUnlit, const QImage& turnLit,
                               const QImage& turnUnlit, const QImage& inputLit, const QImage& inputUnlit)
{
    // The inherited SetBitmaps fills the brake and turn pictures; only the inputs are set here.
    SetBitmaps(brakeLit, brakeUnlit, turnLit, turnUnlit);
    m_inputLit.Set(inputLit);
    m_inputUnlit.Set(inputUnlit);
    return true;
}

int CExtVIWBCtrl::DrawStatus(QPainter& painter, int status) const
{
    // A single brake bar is drawn first, then the keyed turns over it at x 9 and 53. The inputs
    // follow 20 pixels apart, at x 80 to 140.
    Copy(painter, 5, 10, Pick(status, EIS_BRAKE, m_brakeLit, m_brakeUnlit));
    KeyedCopy(painter, 9, 14, Pick(status, EIS_LEFT_TURN, m_turnLit, m_turnUnlit));
    KeyedCopy(painter, 53, 14, Pick(status, EIS_RIGHT_TURN, m_turnLit, m_turnUnlit));
    const int bits[4] = {EIS_INPUT1, EIS_INPUT2, EIS_INPUT3, EIS_INPUT4};
    for (int j = 0; j < 4; ++j)
        KeyedCopy(painter, 80 + 20 * j, 15, Pick(status, bits[j], m_inputLit, m_inputUnlit));
    return 1;
}

bool CExtVRBBCtrl::SetPictures(const QImage& brakeLit, const QImage& brakeUnlit, const QImage& turnLit,
                               const QImage& turnUnlit, const QImage& reverseLit, const QImage& reverseUnlit)
{
    SetBitmaps(brakeLit, brakeUnlit, turnLit, turnUnlit);
    m_reverseLit.Set(reverseLit);
    m_reverseUnlit.Set(reverseUnlit);
    return true;
}

int CExtVRBBCtrl::DrawStatus(QPainter& painter, int status) const
{
    // Every lamp is an opaque copy, side by side: turns at x 5 and 28, brake at 66, reverse at
    // 123.
    Copy(painter, 66, 18, Pick(status, EIS_BRAKE, m_brakeLit, m_brakeUnlit));
    Copy(painter, 5, 18, Pick(status, EIS_LEFT_TURN, m_turnLit, m_turnUnlit));
    Copy(painter, 28, 18, Pick(status, EIS_RIGHT_TURN, m_turnLit, m_turnUnlit));
    Copy(painter, 123, 18, Pick(status, EIS_REVERSE, m_reverseLit, m_reverseUnlit));
    return 1;
}

void InputLampPanels::LoadPictures()
{
    // The brake, turn and input images are shared by three panels; each Set builds its own opaque
    // and keyed forms from them.
    const QImage brakeLit = MakeLampPicture(40671), brakeUnlit = MakeLampPicture(40672);
    const QImage inputLit = MakeLampPicture(40673), inputUnlit = MakeLampPicture(40674);
    const QImage turnLit = MakeLampPicture(40675), turnUnlit = MakeLampPicture(40676);
    brakeTurn.SetBitmaps(brakeLit, brakeUnlit, turnLit, turnUnlit);
    inputs.SetBitmaps(inputLit, inputUnlit);
    combined.SetPictures(brakeLit, brakeUnlit, turnLit, turnUnlit, inputLit, inputUnlit);
    reverse.SetPictures(MakeLampPicture(40677), MakeLampPicture(40678), MakeLampPicture(40679),
                        MakeLampPicture(40680), MakeLampPicture(40681), MakeLampPicture(40682));
}

int InputLampPanels::VisibleControl(uint32_t deviceFlags)
{
    // Only bits 3 to 5 count. Flags 0x1B mask to 0x18 (24) and give 2001, while masked values 0,
    // 40, 48 and 56 give 0.
    switch (deviceFlags & 0x38) {
    case 8: return 2002;
    case 16: return 2003;
    case 24: return 2001;
    case 32: return 2004;
    default: return 0;
    }
}

int InputLampPanels::Draw(QPainter& painter, uint32_t deviceFlags, int status) const
{
    const int id = VisibleControl(deviceFlags);
    // For an id of 0 nothing is drawn and 0 is still returned.
    switch (id) {
    case 2002: brakeTurn.DrawStatus(painter, status); break;
    case 2003: inputs.DrawStatus(painter, status); break;
    case 2001: combined.DrawStatus(painter, status); break;
    case 2004: reverse.DrawStatus(painter, status); break;
    default: break;
    }
    return id;
}
