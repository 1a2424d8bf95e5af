// The window's large skin images, drawn in code: the two window backgrounds, the title-bar icon,
// the speed panels, the pulse badge, the device pictures, the side-pane background and the
// no-picture panes. Everything is drawn on the same dark greys as the button art, with the one
// blue accent, so the whole window looks all of a kind.

#include "app/skin_art.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <algorithm>

namespace {

// Palette shared by every panel.
const QColor kAccent(50, 50, 205);
const QColor kBody(52, 52, 52);      // window body
const QColor kField(61, 61, 61);     // what the telemetry texts paint behind themselves
const QColor kDeep(24, 24, 24);      // picture wells
const QColor kShadow(30, 30, 30);    // upper-left edge of a sunken frame
const QColor kLight(96, 96, 96);     // lower-right edge of a sunken frame
const QColor kCaption(200, 200, 200);
const QColor kDim(150, 150, 150);

QFont Font(int pixelSize, bool bold = false, bool fixed = false)
{
    QFont font(fixed ? QStringLiteral("IPAGothic") : QStringLiteral("IPAPGothic"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QImage NewImage(int w, int h, const QColor& fill)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

void Text(QPainter& p, const QRectF& r, int flags, const QString& text, const QFont& font,
          const QColor& colour)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, flags | Qt::TextSingleLine, text);
}

// A frame that looks pressed into the surface: dark above and left, light below and right.
void Sunken(QPainter& p, const QRect& r, const QColor& fill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, fill);
    p.setPen(kShadow);
    p.drawLine(r.left() - 1, r.top() - 1, r.right() + 1, r.top() - 1);
    p.drawLine(r.left() - 1, r.top() - 1, r.left() - 1, r.bottom() + 1);
    p.setPen(kLight);
    p.drawLine(r.left() - 1, r.bottom() + 1, r.right() + 1, r.bottom() + 1);
    p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + 1);
    p.restore();
}

// A raised rounded plate with a soft top-to-bottom shading.
void Plate(QPainter& p, const QRectF& r, int top, int bottom, qreal radius = 5.0)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(top, top, top));
    g.setColorAt(1.0, QColor(bottom, bottom, bottom));
    p.setPen(QPen(QColor(30, 30, 30), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1, radius - 1);
}

// The product mark: a small lens ring beside the name.
void ProductMark(QPainter& p, const QPointF& centre, int pixelSize, int alpha)
{
    const QFont font = Font(pixelSize, true);
    const QString name = QStringLiteral("Lumetra Dido");
    const qreal textW = QFontMetricsF(font).horizontalAdvance(name);
    const qreal ring = pixelSize * 1.1;
    const qreal total = ring + pixelSize * 0.5 + textW;
    const qreal left = centre.x() - total / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(120, 120, 200, alpha), std::max(1.0, pixelSize / 8.0)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(left + ring / 2, centre.y()), ring / 2, ring / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 230, alpha));
    p.drawEllipse(QPointF(left + ring / 2, centre.y()), ring / 5, ring / 5);
    Text(p, QRectF(left + ring + pixelSize * 0.5, centre.y() - pixelSize, textW + 4, pixelSize * 2),
         Qt::AlignLeft | Qt::AlignVCenter, name, font, QColor(150, 150, 150, alpha));
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Window backgrounds

void TitleBar(QPainter& p, int w)
{
    QLinearGradient g(0, 0, 0, 30);
    g.setColorAt(0.0, QColor(46, 46, 46));
    g.setColorAt(1.0, QColor(32, 32, 32));
    p.fillRect(0, 0, w, 30, g);
    p.fillRect(0, 30, w, 1, kAccent);
    p.fillRect(0, 31, w, 1, QColor(24, 24, 24));
}

// The strip under the title that carries the menu tabs and the view buttons.
void ToolStrip(QPainter& p, int w)
{
    QLinearGradient g(0, 32, 0, 66);
    g.setColorAt(0.0, QColor(66, 66, 66));
    g.setColorAt(1.0, QColor(56, 56, 56));
    p.fillRect(1, 32, w - 2, 34, g);
    p.fillRect(1, 66, w - 2, 1, QColor(36, 36, 36));
}

void WindowEdge(QPainter& p, int w, int h)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(100, 100, 100));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 1, h - 1);
    p.restore();
}

// A group box: a slightly lifted plate that holds related controls.
void Group(QPainter& p, const QRect& r, int shade = 60)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(shade + 4, shade + 4, shade + 4));
    g.setColorAt(1.0, QColor(shade - 3, shade - 3, shade - 3));
    p.setPen(QPen(QColor(34, 34, 34), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    p.restore();
}

QImage BackgroundBase()
{
    QImage image = NewImage(1024, 768, kBody);
    QPainter p(&image);
    QLinearGradient body(0, 60, 0, 768);
    body.setColorAt(0.0, QColor(56, 56, 56));
    body.setColorAt(1.0, QColor(48, 48, 48));
    p.fillRect(0, 0, 1024, 768, body);
    TitleBar(p, 1024);
    ToolStrip(p, 1024);
    return image;
}

// The standard family: picture on the left, lists above the side pane on the right, the
// telemetry, transport and graph under the picture.
QImage StandardBackground()
{
    QImage image = BackgroundBase();
    QPainter p(&image);
    // Picture and seek bar.
    Sunken(p, QRect(12, 69, 645, 484), kDeep);
    Sunken(p, QRect(7, 556, 653, 17), QColor(44, 44, 44));
    // Telemetry, transport and graph.
    Group(p, QRect(4, 574, 658, 191), 62);
    Sunken(p, QRect(9, 575, 173, 185), kField);
    Sunken(p, QRect(221, 656, 385, 92), QColor(40, 40, 40));
    // Lists and their buttons.
    Group(p, QRect(664, 68, 352, 352), 60);
    Sunken(p, QRect(669, 90, 343, 294), QColor(62, 62, 62));
    // Side pane: device picture, map or second camera.
    Sunken(p, QRect(665, 431, 351, 330), kDeep);
    WindowEdge(p, 1024, 768);
    return image;
}

// The wide and the tall families share one background. Their pictures, lists and panels sit in
// different places, and every frame drawn for one layout would show as a stray edge beside the
// other's controls, so this one is the bare body: title band, tool strip and window edge. The
// panels and lists bring their own frames.
QImage WideTallBackground()
{
    QImage image = BackgroundBase();
    QPainter p(&image);
    WindowEdge(p, 1024, 768);
    return image;
}

QImage AppIcon()
{
    QImage image = NewImage(16, 16, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(20, 20, 20), 1.0));
    p.setBrush(QColor(96, 96, 96));
    p.drawRoundedRect(QRectF(0.5, 3.5, 15, 10), 2.5, 2.5);
    p.setBrush(QColor(70, 70, 70));
    p.drawRect(QRectF(3.5, 1.5, 5, 2));
    p.setPen(QPen(QColor(200, 200, 200), 1.0));
    p.setBrush(QColor(20, 20, 40));
    p.drawEllipse(QPointF(8, 8.5), 3.7, 3.7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 240));
    p.drawEllipse(QPointF(8, 8.5), 1.8, 1.8);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(7.0, 7.5), 0.7, 0.7);
    p.setBrush(QColor(230, 60, 60));
    p.drawEllipse(QPointF(13.2, 6.0), 0.9, 0.9);
    return image;
}

// ---------------------------------------------------------------------------------------------
// Speed panels

enum class SpeedSource { None, Gps, GpsOrPulse };
enum class Lamps { None, Inputs, ReverseBrakeTurn };

struct SpeedPanel {
    int id;
    SpeedSource speed;
    bool knots;
    bool accel;
    bool gyro;
    bool position;
    Lamps lamps;
    bool wide;
};

const SpeedPanel kSpeedPanels[] = {
    {40020, SpeedSource::None, false, true, false, false, Lamps::None, false},
    {40021, SpeedSource::Gps, false, true, false, true, Lamps::None, false},
    {40034, SpeedSource::Gps, true, true, false, true, Lamps::None, false},
    {40026, SpeedSource::Gps, false, true, true, true, Lamps::None, false},
    {40036, SpeedSource::Gps, true, true, true, true, Lamps::None, false},
    {40027, SpeedSource::None, false, true, true, false, Lamps::None, false},
    {40032, SpeedSource::Gps, false, false, false, true, Lamps::None, false},
    {40022, SpeedSource::GpsOrPulse, false, true, false, true, Lamps::Inputs, false},
    {40024, SpeedSource::GpsOrPulse, false, true, true, true, Lamps::Inputs, false},
    {40037, SpeedSource::GpsOrPulse, true, true, true, true, Lamps::Inputs, false},
    {40025, SpeedSource::None, false, true, true, false, Lamps::Inputs, false},
    {40023, SpeedSource::GpsOrPulse, false, true, false, true, Lamps::ReverseBrakeTurn, false},
    {40028, SpeedSource::GpsOrPulse, false, true, true, true, Lamps::ReverseBrakeTurn, false},
    {40029, SpeedSource::Gps, false, true, false, true, Lamps::None, true},
    {40035, SpeedSource::Gps, true, true, false, true, Lamps::None, true},
};

const QColor kAxis[3] = {QColor(235, 95, 95), QColor(90, 200, 90), QColor(120, 140, 255)};
const char* const kAxisName[3] = {"X", "Y", "Z"};

// A caption such as "加速度 X": the word in small grey, the axis letter large in its colour.
void AxisCaption(QPainter& p, const QRectF& r, int axis, bool gyro = false)
{
    const QFont small = Font(10);
    const QFont big = Font(15, true);
    const QString word = gyro ? QStringLiteral("角速度") : QStringLiteral("加速度");
    const qreal wordW = QFontMetricsF(small).horizontalAdvance(word);
    Text(p, QRectF(r.left(), r.top(), wordW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, word,
         small, kDim);
    Text(p, QRectF(r.left() + wordW + 4, r.top(), r.width() - wordW - 4, r.height()),
         Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kAxisName[axis]), big, kAxis[axis]);
}

void Unit(QPainter& p, const QRectF& r, const QString& unit, int size = 11)
{
    Text(p, r, Qt::AlignCenter, unit, Font(size, true), kDim);
}

// Small tag in the panel's corner that says where the speed comes from.
void SourceTag(QPainter& p, const QRectF& r, const QString& text, bool accent = true)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(accent ? QColor(110, 110, 200) : QColor(120, 120, 120), 1.0));
    p.setBrush(accent ? QColor(50, 50, 120) : QColor(76, 76, 76));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    Text(p, r, Qt::AlignCenter, text, Font(10, true), QColor(225, 225, 240));
    p.restore();
}

// A latitude or longitude caption set upright in a narrow strip beside its field.
void UprightCaption(QPainter& p, const QRectF& r, const QString& text)
{
    const QFont font = Font(9, true);
    p.save();
    p.translate(r.center());
    p.rotate(-90);
    Text(p, QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width()), Qt::AlignCenter, text, font,
         kDim);
    p.restore();
}

void PanelFrame(QPainter& p, int w, int h)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, QColor(54, 54, 54));
    g.setColorAt(1.0, QColor(46, 46, 46));
    p.fillRect(0, 0, w, h, g);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(86, 86, 86));
    p.drawRect(0, 0, w - 1, h - 1);
    p.restore();
}

void Divider(QPainter& p, int x0, int x1, int y)
{
    p.fillRect(x0, y, x1 - x0, 1, QColor(34, 34, 34));
    p.fillRect(x0, y + 1, x1 - x0, 1, QColor(76, 76, 76));
}

// Where the speed panel of the standard and tall layouts puts its parts (panel pixels). The
// speed, acceleration and position fields are where the window's telemetry texts sit; the lamp
// row and the compact acceleration fields are where lamp devices put theirs.
void DrawStandardPanel(QPainter& p, const SpeedPanel& s)
{
    PanelFrame(p, 173, 185);
    const QString unit = s.knots ? QStringLiteral("knot") : QStringLiteral("km/h");

    // Speed row.
    if (s.speed != SpeedSource::None) {
        Sunken(p, QRect(40, 1, 68, 32), kField);
        Text(p, QRectF(3, 3, 36, 14), Qt::AlignCenter, QStringLiteral("速度"), Font(11, true), kCaption);
        // GPS speed is tagged as such. Lamp devices may take the speed from the vehicle's pulses
        // instead, with the same panel: its tag is the window's, which knows the source in use.
        if (s.speed == SpeedSource::Gps)
            DrawSpeedSourceTag(p, false);
        // The pulse badge takes the free space above the unit.
        Unit(p, QRectF(110, 17, 62, 15), unit, 13);
    } else {
        const QString title = s.lamps != Lamps::None ? QStringLiteral("外部入力・センサー")
                                                     : QStringLiteral("Gセンサー");
        Text(p, QRectF(6, 2, 161, 30), Qt::AlignCenter, title, Font(13, true), kCaption);
        p.fillRect(QRect(40, 28, 93, 2), kAccent);
    }
    Divider(p, 3, 170, 36);

    if (s.lamps != Lamps::None) {
        // The lamp control covers this well; the caption names the kind for the moment it is hidden.
        Sunken(p, QRect(5, 40, 163, 38), QColor(36, 36, 36));
        const QString kind = s.lamps == Lamps::Inputs ? QStringLiteral("ブレーキ・ウインカー・汎用入力")
                                                      : QStringLiteral("リバース・ブレーキ・ウインカー");
        Text(p, QRectF(5, 40, 163, 38), Qt::AlignCenter, kind, Font(10), QColor(110, 110, 110));
    }

    if (!s.accel) {
        // Position-only recorders: a compass rose fills the place of the sensor rows.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        const QPointF c(86.5, 83);
        p.setPen(QPen(QColor(90, 90, 90), 1.0));
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(c, 36, 36);
        p.drawEllipse(c, 26, 26);
        QPainterPath needle;
        needle.moveTo(c.x(), c.y() - 30);
        needle.lineTo(c.x() + 6, c.y());
        needle.lineTo(c.x() - 6, c.y());
        needle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 70, 70));
        p.drawPath(needle);
        QPainterPath tail;
        tail.moveTo(c.x(), c.y() + 30);
        tail.lineTo(c.x() + 6, c.y());
        tail.lineTo(c.x() - 6, c.y());
        tail.closeSubpath();
        p.setBrush(QColor(150, 150, 150));
        p.drawPath(tail);
        p.restore();
        Text(p, QRectF(76, 38, 21, 12), Qt::AlignCenter, QStringLiteral("N"), Font(10, true), kCaption);
    } else if (s.lamps == Lamps::None && !s.gyro) {
        // Three rows, one per axis, values on the right.
        const QRect fields[3] = {QRect(93, 42, 60, 29), QRect(93, 72, 60, 27), QRect(93, 99, 60, 26)};
        for (int a = 0; a < 3; ++a) {
            Sunken(p, fields[a], kField);
            AxisCaption(p, QRectF(8, fields[a].top(), 82, fields[a].height()), a);
            Unit(p, QRectF(154, fields[a].top(), 18, fields[a].height()), QStringLiteral("G"));
        }
    } else if (s.lamps == Lamps::None) {
        // Four rows: the three axes and the turn rate.
        for (int r = 0; r < 4; ++r) {
            const QRect field(93, 41 + r * 22, 60, 20);
            Sunken(p, field, kField);
            if (r < 3) {
                AxisCaption(p, QRectF(8, field.top(), 82, 20), r);
                Unit(p, QRectF(154, field.top(), 18, 20), QStringLiteral("G"));
            } else {
                AxisCaption(p, QRectF(8, field.top(), 82, 20), 2, true);
                Unit(p, QRectF(153, field.top(), 20, 20), QStringLiteral("°/s"), 9);
            }
        }
    } else {
        // Lamp devices: compact fields under the lamps, three across or two by two with the rate.
        const int n = s.gyro ? 4 : 3;
        for (int i = 0; i < n; ++i) {
            QRect field;
            QRectF caption;
            if (!s.gyro) {
                field = QRect(6 + i * 56, 97, 50, 26);
                caption = QRectF(field.left(), 82, 50, 14);
            } else {
                field = QRect(i % 2 == 0 ? 34 : 118, 83 + (i / 2) * 23, 50, 21);
                caption = QRectF(field.left() - 30, field.top(), 29, 21);
            }
            Sunken(p, field, kField);
            if (i < 3) {
                Text(p, caption, (s.gyro ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter,
                     QString::fromLatin1(kAxisName[i]) + (s.gyro ? QString() : QStringLiteral(" (G)")),
                     Font(12, true), kAxis[i]);
            } else {
                Text(p, caption, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("°/s"), Font(10, true),
                     kDim);
            }
        }
    }

    Divider(p, 3, 170, 128);
    if (s.position) {
        Sunken(p, QRect(5, 132, 158, 23), kField);
        Sunken(p, QRect(5, 159, 158, 23), kField);
        UprightCaption(p, QRectF(164, 132, 9, 23), QStringLiteral("LAT"));
        UprightCaption(p, QRectF(164, 159, 9, 23), QStringLiteral("LON"));
    } else {
        ProductMark(p, QPointF(86.5, 157), 11, 200);
    }
}

// The wide family's smaller panel: speed on top, the three axes side by side, then position.
void DrawWidePanel(QPainter& p, const SpeedPanel& s)
{
    PanelFrame(p, 139, 121);
    Sunken(p, QRect(14, 2, 68, 28), kField);
    SourceTag(p, QRectF(86, 3, 30, 12), QStringLiteral("GPS"));
    Unit(p, QRectF(84, 15, 54, 15), s.knots ? QStringLiteral("knot") : QStringLiteral("km/h"), 12);
    const int xs[3] = {14, 59, 105};
    for (int a = 0; a < 3; ++a) {
        Text(p, QRectF(xs[a], 30, 28, 12), Qt::AlignCenter, QString::fromLatin1(kAxisName[a]), Font(11, true),
             kAxis[a]);
        Sunken(p, QRect(xs[a], 42, 28, 20), kField);
    }
    Text(p, QRectF(0, 42, 13, 20), Qt::AlignCenter, QStringLiteral("G"), Font(10, true), kDim);
    Divider(p, 2, 137, 67);
    Sunken(p, QRect(0, 72, 126, 23), kField);
    Sunken(p, QRect(0, 95, 126, 23), kField);
    Text(p, QRectF(127, 72, 12, 23), Qt::AlignCenter, QStringLiteral("緯"), Font(11, true), kDim);
    Text(p, QRectF(127, 95, 12, 23), Qt::AlignCenter, QStringLiteral("経"), Font(11, true), kDim);
}

const SpeedPanel* FindSpeedPanel(int id)
{
    for (const SpeedPanel& s : kSpeedPanels)
        if (s.id == id)
            return &s;
    return nullptr;
}

QImage SpeedPanelImage(const SpeedPanel& s)
{
    QImage image = NewImage(s.wide ? 139 : 173, s.wide ? 121 : 185, kBody);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (s.wide)
        DrawWidePanel(p, s);
    else
        DrawStandardPanel(p, s);
    return image;
}

QImage PulseBadge()
{
    QImage image = NewImage(59, 14, kField);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, 14);
    g.setColorAt(0.0, QColor(80, 80, 230));
    g.setColorAt(1.0, QColor(44, 44, 170));
    p.setPen(QPen(QColor(20, 20, 70), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 58, 13), 4, 4);
    Text(p, QRectF(0, 0, 59, 14), Qt::AlignCenter, QStringLiteral("PULSE"), Font(10, true),
         QColor(245, 245, 245));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Device pictures

// The dark stage every device picture stands on: a soft spotlight and a floor line.
void Stage(QPainter& p, int w, int h)
{
    p.fillRect(0, 0, w, h, QColor(40, 40, 40));
    QRadialGradient spot(QPointF(w / 2.0, h * 0.45), std::max(w, h) * 0.6);
    spot.setColorAt(0.0, QColor(74, 74, 74));
    spot.setColorAt(1.0, QColor(38, 38, 38));
    p.fillRect(0, 0, w, h, spot);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(70, 70, 70));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 1, h - 1);
    p.restore();
}

void FloorShadow(QPainter& p, const QPointF& c, qreal rx, qreal ry)
{
    QRadialGradient g(c, rx);
    g.setColorAt(0.0, QColor(0, 0, 0, 120));
    g.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.save();
    p.translate(c);
    p.scale(1.0, ry / rx);
    p.translate(-c);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, rx, rx);
    p.restore();
}

// A camera lens: barrel rings, dark glass, the blue coating and a highlight.
void Lens(QPainter& p, const QPointF& c, qreal r)
{
    p.save();
    p.setPen(QPen(QColor(20, 20, 20), 1.0));
    QRadialGradient barrel(c, r);
    barrel.setColorAt(0.7, QColor(60, 60, 60));
    barrel.setColorAt(1.0, QColor(110, 110, 110));
    p.setBrush(barrel);
    p.drawEllipse(c, r, r);
    p.setBrush(QColor(28, 28, 28));
    p.drawEllipse(c, r * 0.78, r * 0.78);
    QRadialGradient glass(c + QPointF(-r * 0.2, -r * 0.2), r * 0.7);
    glass.setColorAt(0.0, QColor(70, 70, 150));
    glass.setColorAt(0.5, QColor(30, 30, 90));
    glass.setColorAt(1.0, QColor(8, 8, 20));
    p.setBrush(glass);
    p.drawEllipse(c, r * 0.62, r * 0.62);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 50, 205, 120));
    p.drawEllipse(c, r * 0.28, r * 0.28);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(c + QPointF(-r * 0.25, -r * 0.25), r * 0.12, r * 0.09);
    p.restore();
}

// A fisheye dome: a wide hemispherical glass.
void Dome(QPainter& p, const QPointF& c, qreal r)
{
    p.save();
    p.setPen(QPen(QColor(20, 20, 20), 1.0));
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(c, r * 1.18, r * 1.18);
    QRadialGradient glass(c + QPointF(-r * 0.3, -r * 0.35), r * 1.1);
    glass.setColorAt(0.0, QColor(120, 120, 190));
    glass.setColorAt(0.35, QColor(40, 40, 110));
    glass.setColorAt(1.0, QColor(6, 6, 16));
    p.setBrush(glass);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 30));
    p.drawEllipse(c, r * 0.3, r * 0.3);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(c + QPointF(-r * 0.42, -r * 0.45), r * 0.18, r * 0.1);
    p.restore();
}

// The recorder's body: a rounded housing with a top-lit shading.
void Housing(QPainter& p, const QRectF& r, qreal radius, int top = 104, int bottom = 58)
{
    Plate(p, r, top, bottom, radius);
}

void Led(QPainter& p, const QPointF& c, const QColor& colour)
{
    p.save();
    p.setPen(Qt::NoPen);
    QRadialGradient g(c, 4);
    g.setColorAt(0.0, colour);
    g.setColorAt(1.0, QColor(colour.red(), colour.green(), colour.blue(), 0));
    p.setBrush(g);
    p.drawEllipse(c, 4, 4);
    p.restore();
}

// The windscreen mount: a plate that sticks to the glass and an arm down to the body.
void Mount(QPainter& p, qreal cx, qreal top, qreal armBottom, qreal scale)
{
    p.save();
    p.setPen(QPen(QColor(25, 25, 25), 1.0));
    QLinearGradient arm(cx - 9 * scale, 0, cx + 9 * scale, 0);
    arm.setColorAt(0.0, QColor(60, 60, 60));
    arm.setColorAt(0.5, QColor(96, 96, 96));
    arm.setColorAt(1.0, QColor(56, 56, 56));
    p.setBrush(arm);
    p.drawRoundedRect(QRectF(cx - 9 * scale, top + 8 * scale, 18 * scale, armBottom - top - 8 * scale),
                      3, 3);
    Plate(p, QRectF(cx - 46 * scale, top, 92 * scale, 14 * scale), 96, 64, 4);
    p.restore();
}

void Screw(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(QPen(QColor(30, 30, 30), 1.0));
    p.setBrush(QColor(120, 120, 120));
    p.drawEllipse(c, 3.5, 3.5);
    p.drawLine(c + QPointF(-2, 0), c + QPointF(2, 0));
    p.restore();
}

void Vents(QPainter& p, const QRectF& r, int n)
{
    p.save();
    p.setPen(QPen(QColor(34, 34, 34), 2.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < n; ++i) {
        const qreal y = r.top() + (n == 1 ? 0 : i * r.height() / (n - 1));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    p.restore();
}

// A thin cable between two points, drawn as a gentle curve.
void Cable(QPainter& p, const QPointF& a, const QPointF& b, qreal sag)
{
    QPainterPath path(a);
    path.cubicTo(a + QPointF(0, sag), b + QPointF(0, sag), b);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(22, 22, 22), 4.0, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.setPen(QPen(QColor(80, 80, 80), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.restore();
}

// Single front camera unit on its windscreen mount.
void FrontCamera(QPainter& p, qreal cx, qreal cy, qreal s)
{
    FloorShadow(p, QPointF(cx, cy + 92 * s), 110 * s, 14 * s);
    Mount(p, cx, cy - 110 * s, cy - 40 * s, s);
    Housing(p, QRectF(cx - 105 * s, cy - 50 * s, 210 * s, 120 * s), 16 * s);
    Lens(p, QPointF(cx, cy + 10 * s), 42 * s);
    Led(p, QPointF(cx + 82 * s, cy - 32 * s), QColor(255, 70, 70));
    Vents(p, QRectF(cx - 90 * s, cy + 40 * s, 30 * s, 16 * s), 3);
    Screw(p, QPointF(cx - 92 * s, cy - 36 * s));
}

QImage FrontCameraPicture()
{
    QImage image = NewImage(351, 330, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 351, 330);
    FrontCamera(p, 175.5, 160, 1.0);
    ProductMark(p, QPointF(175.5, 306), 11, 170);
    return image;
}

// Round fisheye unit that looks down from the headliner.
void FisheyeUnit(QPainter& p, qreal cx, qreal cy, qreal s)
{
    FloorShadow(p, QPointF(cx, cy + 112 * s), 105 * s, 13 * s);
    Plate(p, QRectF(cx - 70 * s, cy - 118 * s, 140 * s, 22 * s), 92, 60, 6 * s);
    p.save();
    QLinearGradient g(0, cy - 100 * s, 0, cy + 100 * s);
    g.setColorAt(0.0, QColor(104, 104, 104));
    g.setColorAt(1.0, QColor(56, 56, 56));
    p.setPen(QPen(QColor(30, 30, 30), 1.0));
    p.setBrush(g);
    p.drawEllipse(QPointF(cx, cy), 100 * s, 100 * s);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), 96 * s, 96 * s);
    p.restore();
    Dome(p, QPointF(cx, cy), 56 * s);
    Led(p, QPointF(cx + 70 * s, cy - 62 * s), QColor(90, 90, 255));
}

QImage FisheyePicture(int w, int h)
{
    QImage image = NewImage(w, h, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, w, h);
    const qreal s = std::min(w / 351.0, (h - 30) / 300.0);
    FisheyeUnit(p, w / 2.0, (h - 24) / 2.0 + 8 * s, s);
    ProductMark(p, QPointF(w / 2.0, h - 18 * std::max(s, 0.7)), s > 0.7 ? 11 : 9, 170);
    return image;
}

// Two-eye 360-degree unit: a slim upright body with a lens on each face.
QImage TwoEyePicture()
{
    QImage image = NewImage(196, 185, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 196, 185);
    FloorShadow(p, QPointF(98, 160), 60, 8);
    Housing(p, QRectF(68, 22, 60, 136), 22);
    Dome(p, QPointF(98, 62), 21);
    // The second eye, seen on the edge of the body.
    p.setPen(QPen(QColor(20, 20, 20), 1.0));
    p.setBrush(QColor(20, 20, 50));
    p.drawRoundedRect(QRectF(124, 46, 8, 32), 3, 3);
    p.drawRoundedRect(QRectF(64, 46, 8, 32), 3, 3);
    Led(p, QPointF(98, 112), QColor(90, 90, 255));
    Vents(p, QRectF(84, 126, 28, 14), 3);
    ProductMark(p, QPointF(98, 174), 9, 170);
    return image;
}

// Weatherproof unit for boats: a sealed housing with a sun visor and a bracket.
QImage MarinePicture()
{
    QImage image = NewImage(196, 185, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 196, 185);
    FloorShadow(p, QPointF(98, 152), 80, 9);
    p.setPen(QPen(QColor(25, 25, 25), 1.0));
    p.setBrush(QColor(70, 70, 70));
    p.drawRect(QRectF(90, 118, 16, 28));
    Plate(p, QRectF(58, 140, 80, 10), 92, 60, 3);
    Housing(p, QRectF(30, 50, 136, 72), 10);
    // Visor over the housing.
    QPainterPath visor;
    visor.moveTo(22, 54);
    visor.lineTo(174, 54);
    visor.lineTo(166, 40);
    visor.lineTo(30, 40);
    visor.closeSubpath();
    QLinearGradient vg(0, 40, 0, 54);
    vg.setColorAt(0.0, QColor(110, 110, 110));
    vg.setColorAt(1.0, QColor(70, 70, 70));
    p.setPen(QPen(QColor(25, 25, 25), 1.0));
    p.setBrush(vg);
    p.drawPath(visor);
    Lens(p, QPointF(98, 86), 25);
    Screw(p, QPointF(40, 112));
    Screw(p, QPointF(156, 112));
    // Waves under the bracket.
    p.setPen(QPen(QColor(80, 80, 200), 1.5));
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < 2; ++row) {
        QPainterPath wave;
        const qreal y = 160 + row * 6;
        wave.moveTo(40, y);
        for (int i = 0; i < 6; ++i) {
            const qreal x = 40 + i * 20;
            wave.quadTo(x + 5, y - 3, x + 10, y);
            wave.quadTo(x + 15, y + 3, x + 20, y);
        }
        p.drawPath(wave);
    }
    ProductMark(p, QPointF(98, 178), 8, 150);
    return image;
}

// Front unit with a small rear camera on its cable.
QImage TwoCameraPicture()
{
    QImage image = NewImage(351, 330, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 351, 330);
    Cable(p, QPointF(190, 200), QPointF(266, 236), 70);
    FrontCamera(p, 130, 140, 0.8);
    // Rear camera: a small cube with its own mount.
    FloorShadow(p, QPointF(272, 270), 52, 8);
    Plate(p, QRectF(244, 194, 56, 10), 92, 60, 3);
    Housing(p, QRectF(236, 206, 72, 56), 10);
    Lens(p, QPointF(272, 234), 20);
    Text(p, QRectF(60, 214, 140, 16), Qt::AlignCenter, QStringLiteral("FRONT"), Font(11, true), kDim);
    Text(p, QRectF(232, 274, 80, 16), Qt::AlignCenter, QStringLiteral("REAR"), Font(11, true), kDim);
    ProductMark(p, QPointF(175.5, 306), 11, 170);
    return image;
}

// Recorder box under the seat with a camera head on a long cable and input wires.
QImage BoxRecorderPicture()
{
    QImage image = NewImage(351, 330, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 351, 330);
    Cable(p, QPointF(120, 186), QPointF(240, 116), 80);
    // Camera head.
    FloorShadow(p, QPointF(252, 150), 48, 7);
    Plate(p, QRectF(222, 52, 64, 10), 92, 60, 3);
    Housing(p, QRectF(214, 64, 80, 62), 12);
    Lens(p, QPointF(254, 95), 22);
    // Recorder box with its card slot and connectors.
    FloorShadow(p, QPointF(130, 262), 110, 12);
    Housing(p, QRectF(30, 166, 200, 90), 8, 96, 54);
    p.setPen(QPen(QColor(20, 20, 20), 1.0));
    p.setBrush(QColor(26, 26, 26));
    p.drawRoundedRect(QRectF(50, 186, 60, 8), 2, 2);
    Text(p, QRectF(48, 196, 70, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SD"), Font(9, true),
         kDim);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QPointF(140 + i * 20, 226), 6, 6);
        p.setBrush(i == 0 ? QColor(230, 70, 70) : (i == 1 ? QColor(230, 180, 40) : QColor(120, 120, 120)));
        p.drawEllipse(QPointF(140 + i * 20, 226), 2.5, 2.5);
    }
    Led(p, QPointF(52, 232), QColor(90, 230, 90));
    Led(p, QPointF(66, 232), QColor(255, 70, 70));
    // Input wires out of the back.
    const QColor wires[3] = {QColor(200, 60, 60), QColor(220, 170, 40), QColor(90, 90, 220)};
    for (int i = 0; i < 3; ++i) {
        QPainterPath w(QPointF(230, 200 + i * 12));
        w.cubicTo(QPointF(270, 200 + i * 12), QPointF(280, 250 + i * 8), QPointF(322, 256 + i * 9));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(wires[i], 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(w);
    }
    ProductMark(p, QPointF(175.5, 306), 11, 170);
    return image;
}

// Front unit with a surround camera: a fisheye on a stalk beside the front lens.
QImage SurroundPicture()
{
    QImage image = NewImage(351, 330, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 351, 330);
    FloorShadow(p, QPointF(175, 262), 140, 14);
    Mount(p, 175, 40, 104, 1.0);
    Housing(p, QRectF(40, 100, 270, 130), 18);
    Lens(p, QPointF(110, 165), 38);
    // Surround camera on the right of the body.
    p.setPen(QPen(QColor(30, 30, 30), 1.0));
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QPointF(240, 165), 52, 52);
    Dome(p, QPointF(240, 165), 36);
    Led(p, QPointF(60, 118), QColor(255, 70, 70));
    Led(p, QPointF(74, 118), QColor(90, 90, 255));
    Text(p, QRectF(188, 234, 104, 16), Qt::AlignCenter, QStringLiteral("360°"), Font(12, true), kDim);
    ProductMark(p, QPointF(175.5, 306), 11, 170);
    return image;
}

// Upright fisheye unit of the tall family: a capsule hanging from its mount, dome low on the face.
QImage TallFisheyePicture()
{
    QImage image = NewImage(303, 290, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    Stage(p, 303, 290);
    FloorShadow(p, QPointF(151.5, 254), 80, 10);
    Mount(p, 151.5, 16, 52, 0.8);
    Housing(p, QRectF(96, 48, 111, 196), 52);
    Dome(p, QPointF(151.5, 162), 38);
    Led(p, QPointF(151.5, 80), QColor(90, 90, 255));
    Vents(p, QRectF(136, 222, 31, 10), 2);
    ProductMark(p, QPointF(151.5, 274), 10, 170);
    return image;
}

// No device: an empty stage with a faint outline. The part (0, 35)-(349, 298) also stands in for
// a missing second-camera picture, so the outline sits inside it.
QImage EmptyDevicePicture()
{
    QImage image = NewImage(351, 330, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(0, 0, 351, 330, QColor(34, 34, 34));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(64, 64, 64));
    p.drawRect(0, 0, 350, 329);
    p.restore();
    const QPointF c(175.5, 150);
    p.setPen(QPen(QColor(72, 72, 72), 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(c.x() - 70, c.y() - 40, 140, 84), 12, 12);
    p.drawRoundedRect(QRectF(c.x() - 24, c.y() - 54, 48, 14), 4, 4);
    p.drawEllipse(c + QPointF(0, 2), 28, 28);
    p.drawEllipse(c + QPointF(0, 2), 14, 14);
    ProductMark(p, QPointF(175.5, 230), 12, 140);
    return image;
}

// The side pane behind the second camera: a caption band above a black well for the picture.
QImage SidePaneBackground()
{
    QImage image = NewImage(351, 330, kBody);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, 330);
    g.setColorAt(0.0, QColor(60, 60, 60));
    g.setColorAt(1.0, QColor(48, 48, 48));
    p.fillRect(0, 0, 351, 330, g);
    p.fillRect(8, 10, 4, 14, kAccent);
    Text(p, QRectF(18, 6, 200, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("サブカメラ"),
         Font(13, true), kCaption);
    Sunken(p, QRect(1, 33, 347, 263), kDeep);
    ProductMark(p, QPointF(175.5, 313), 10, 150);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(86, 86, 86));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 350, 329);
    p.restore();
    return image;
}

// ---------------------------------------------------------------------------------------------
// No-picture panes

QImage EmptyPane(int w, int h)
{
    QImage image = NewImage(w, h, QColor(30, 30, 30));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient g(QPointF(w / 2.0, h / 2.0), std::max(w, h) * 0.7);
    g.setColorAt(0.0, QColor(40, 40, 40));
    g.setColorAt(1.0, QColor(26, 26, 26));
    p.fillRect(0, 0, w, h, g);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(58, 58, 58));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 1, h - 1);
    p.setPen(QColor(20, 20, 20));
    p.drawRect(1, 1, w - 3, h - 3);
    p.restore();
    const int size = std::clamp(std::min(w, h) / 18, 8, 16);
    ProductMark(p, QPointF(w / 2.0, h / 2.0), size, 150);
    return image;
}

struct PanelSize {
    int id;
    int w;
    int h;
};

const PanelSize kSizes[] = {
    {40000, 1024, 768}, {40001, 1024, 768}, {40002, 16, 16},
    {40010, 640, 480},  {40011, 320, 240},  {40012, 160, 120}, {40013, 1000, 480},
    {40014, 640, 270},  {40015, 485, 690},  {40016, 243, 345},
    {40020, 173, 185},  {40021, 173, 185},  {40022, 173, 185}, {40023, 173, 185},
    {40024, 173, 185},  {40025, 173, 185},  {40026, 173, 185}, {40027, 173, 185},
    {40028, 173, 185},  {40029, 139, 121},  {40032, 173, 185}, {40034, 173, 185},
    {40035, 139, 121},  {40036, 173, 185},  {40037, 173, 185},
    {40040, 351, 330},  {40041, 351, 330},  {40042, 351, 330}, {40043, 351, 330},
    {40044, 351, 330},  {40045, 351, 330},  {40048, 196, 185}, {40049, 303, 290},
    {40050, 196, 185},  {40051, 351, 330},  {40670, 59, 14},
};

} // namespace

QSize SkinPanelArtSize(int id)
{
    for (const PanelSize& s : kSizes)
        if (s.id == id)
            return QSize(s.w, s.h);
    return QSize();
}

void DrawSpeedSourceTag(QPainter& p, bool pulse)
{
    SourceTag(p, QRectF(4, 18, 33, 13), pulse ? QStringLiteral("車速") : QStringLiteral("GPS"), !pulse);
}

bool SpeedPanelTakesEitherSource(int id)
{
    const SpeedPanel* s = FindSpeedPanel(id);
    return s != nullptr && s->speed == SpeedSource::GpsOrPulse;
}

QImage SkinPanelArtImage(int id)
{
    if (const SpeedPanel* s = FindSpeedPanel(id))
        return SpeedPanelImage(*s);
    switch (id) {
    case 40000: return StandardBackground();
    case 40001: return WideTallBackground();
    case 40002: return AppIcon();
    case 40010: case 40011: case 40012: case 40013: case 40014: case 40015: case 40016: {
        const QSize size = SkinPanelArtSize(id);
        return EmptyPane(size.width(), size.height());
    }
    case 40040: return FrontCameraPicture();
    case 40041: return FisheyePicture(351, 330);
    case 40042: return EmptyDevicePicture();
    case 40043: return TwoCameraPicture();
    case 40044: return BoxRecorderPicture();
    case 40045: return SurroundPicture();
    case 40048: return TwoEyePicture();
    case 40049: return TallFisheyePicture();
    case 40050: return MarinePicture();
    case 40051: return SidePaneBackground();
    case 40670: return PulseBadge();
    default: return QImage();
    }
}
