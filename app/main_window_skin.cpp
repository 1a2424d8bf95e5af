// The window's own painting: the background with its title, and the fixed panels (application
// icon, speed panel, pulse label, device picture, side pane) by device family and flags.

#include "app/main_window.h"

#include "app/seek_bar.h"
#include "app/skin_art.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <unordered_map>

namespace {

// What the history view shows where the seek bar lies: it has no use for the bar, and the
// history graph's time labels lie on its place.
const QColor kHistoryPlain(62, 62, 62);

// The panel art of an id, drawn once: the window paints its panels from it on every repaint. Art
// without a see-through pixel is kept without alpha, which paints as a plain copy.
const QImage& PanelArt(int id)
{
    static std::unordered_map<int, QImage> drawn;
    auto it = drawn.find(id);
    if (it != drawn.end())
        return it->second;
    QImage art = SkinArtImage(id);
    bool opaque = art.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; opaque && y < art.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(art.constScanLine(y));
        for (int x = 0; opaque && x < art.width(); ++x)
            opaque = qAlpha(row[x]) == 255;
    }
    if (opaque)
        art = art.convertToFormat(QImage::Format_RGB32);
    return drawn.emplace(id, art).first->second;
}

// The art of the no-picture images, by NP_*.
constexpr int kNoPictureArt[NP_COUNT] = {40010, 40011, 40012, 40042, 40013, 40014, 40015, 40016};

bool WideOrTall(uint32_t deviceFlags)
{
    const uint32_t family = deviceFlags & 0x3000u;
    return family == 0x2000u || family == 0x3000u;
}

// Draws an image unscaled at (0, 0): a smaller image leaves the rest as it was, a larger one is
// cut at the rectangle.
void DrawUnscaled(QPainter& painter, const QImage& image, QSize size)
{
    if (image.isNull())
        return;
    painter.drawImage(QPoint(0, 0), image, QRect(QPoint(0, 0), size));
}

} // namespace

int CTarnwick_MFCDlg::SpeedPanelImageId(QSize* size) const
{
    const uint32_t f = m_deviceFlags;
    const uint32_t e = f & 0x38u;
    const bool pulse = m_speedFromPulse == 1;
    const bool knots = m_knots == 1;
    QSize drawn(173, 185);
    int id = 0;
    if (e == 0x08u || e == 0x10u || e == 0x18u) {
        if ((f & 0x2u) == 0)
            id = 40022;
        else if (pulse || (f & 0x4u) != 0)
            id = knots ? 40037 : 40024;
        else
            id = 40025;
    } else if (e == 0x20u) {
        id = (f & 0x2u) != 0 ? 40028 : 40023;
    } else {
        switch (f & 7u) {
        case 1: id = 40020; break;
        case 3: id = 40027; break;
        case 4: id = 40032; break;
        case 7: id = knots ? 40036 : 40026; break;
        default:
            if ((f & 0x3000u) == 0x2000u) {
                id = knots ? 40035 : 40029;
                drawn = QSize(139, 121);
            } else {
                id = knots ? 40034 : 40021;
            }
        }
    }
    if (size != nullptr)
        *size = drawn;
    return id;
}

int CTarnwick_MFCDlg::DevicePictureImageId(QSize* size) const
{
    const uint32_t d = m_deviceFlags & 0xE00u;
    const uint32_t family = m_deviceFlags & 0x3000u;
    const bool custom = m_menuMask != 0xFFFFFFFFu && !m_deviceImagePath.isEmpty();
    QSize drawn(351, 330);
    int id = 40042;
    switch (d) {
    case 0x200u: id = custom ? 0 : 40040; break;
    case 0x400u:
        if (custom)
            id = 0;
        else if (family == 0x2000u) {
            id = 40048;
            drawn = QSize(196, 185);
        } else if (family == 0x3000u) {
            id = 40049;
            drawn = QSize(303, 290);
        } else {
            id = 40041;
        }
        break;
    case 0x600u: id = custom ? 0 : 40043; break;
    case 0x800u: id = custom ? 0 : 40044; break;
    case 0xA00u: id = custom ? 0 : 40045; break;
    case 0xC00u:
        if (custom)
            id = 0;
        else if (family == 0x2000u) {
            id = 40050;
            drawn = QSize(196, 185);
        } else {
            id = 40041;
        }
        break;
    default: id = 40042; break;
    }
    if (size != nullptr)
        *size = drawn;
    return id;
}

const QImage& CTarnwick_MFCDlg::DeviceImage()
{
    // The custom picture is an outside file: decoded once, with a bound on what it may allocate.
    if (!m_deviceImageLoaded) {
        m_deviceImageLoaded = true;
        QImageReader reader(m_deviceImagePath);
        reader.setAllocationLimit(64);
        reader.setScaledSize(QSize(351, 330));
        m_deviceImage = reader.read();
    }
    return m_deviceImage;
}

const QImage& CTarnwick_MFCDlg::PaneBitmap(int which)
{
    static const QImage none;
    return which >= 0 && which < NP_COUNT ? PanelArt(kNoPictureArt[which]) : none;
}

void CTarnwick_MFCDlg::PaintBackground(QPainter& painter)
{
    painter.fillRect(rect(), QColor(61, 61, 61));
    painter.drawImage(QPoint(0, 0), PanelArt(WideOrTall(m_deviceFlags) ? 40001 : 40000));
    painter.setPen(QColor(230, 230, 230));
    painter.setFont(m_titleFont);
    const QFontMetrics metrics(m_titleFont);
    painter.drawText(QPoint(30, 10 + metrics.ascent()), m_titleText);
}

void CTarnwick_MFCDlg::PaintPanel(int id, QWidget* panel, QPainter& painter)
{
    switch (id) {
    case 1001:
        painter.drawImage(QPoint(1, 0), PanelArt(40002));
        break;
    case 2000: {
        QSize size;
        const int image = SpeedPanelImageId(&size);
        DrawUnscaled(painter, PanelArt(image), size);
        if (SpeedPanelTakesEitherSource(image))
            DrawSpeedSourceTag(painter, m_speedFromPulse == 1);
        break;
    }
    case 2050:
        DrawUnscaled(painter, PanelArt(40670), QSize(59, 14));
        break;
    case 1062: {
        QSize size;
        const int image = DevicePictureImageId(&size);
        if (image == 0)
            DrawUnscaled(painter, DeviceImage(), size);
        else
            DrawUnscaled(painter, PanelArt(image), size);
        break;
    }
    case 1064:
        DrawUnscaled(painter, PanelArt(40051), QSize(351, 330));
        break;
    default:
        // Panes without a picture of their own show the dark pane picture of their size.
        for (int which = 0; which < NP_COUNT; ++which)
            if (SkinArtSize(kNoPictureArt[which]) == panel->size()) {
                painter.drawImage(QPoint(0, 0), PaneBitmap(which));
                return;
            }
        painter.fillRect(panel->rect(), QColor(62, 62, 62));
        break;
    }
}

void CTarnwick_MFCDlg::paintEvent(QPaintEvent* event)
{
    // The pulse label goes with the pulse speed; the side pane only belongs to the side-pane
    // layouts.
    if (QWidget* pulse = Control(2050); pulse != nullptr && pulse->isVisibleTo(this) != (m_speedFromPulse == 1))
        pulse->setVisible(m_speedFromPulse == 1);
    if (QWidget* side = Control(1064); side != nullptr && side->isVisibleTo(this) && (m_viewMode < 9 || m_viewMode > 12))
        side->hide();
    if (m_viewMode == VM_HISTORY)
        if (auto* bar = ControlAs<CPSliderCtrl>(1040))
            bar->ShowPlain(kHistoryPlain);
    QPainter painter(this);
    PaintBackground(painter);
    painter.end();
    if (VideoAreaNeedsPaint(event->region()))
        PaintVideoArea();
}

bool CTarnwick_MFCDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The two graphs take clicks as commands, at the place of the click.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QString name = static_cast<QWidget*>(watched)->objectName();
        if (mouse->button() == Qt::LeftButton && (name == QStringLiteral("5000") || name == QStringLiteral("6100"))) {
            SetGraphClickX(static_cast<int>(mouse->position().x()));
            OnCommand(name.toInt());
            return true;
        }
    }
    if (event->type() == QEvent::Paint) {
        auto* panel = static_cast<QWidget*>(watched);
        bool ok = false;
        const int id = panel->objectName().toInt(&ok);
        if (ok) {
            QPainter painter(panel);
            if (!PaintVideoAreaControl(id, painter))
                PaintPanel(id, panel, painter);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
