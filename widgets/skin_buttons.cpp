#include "widgets/skin_buttons.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

// ---------------------------------------------------------------------------------------------
// CImageButton

CImageButton::CImageButton(QWidget* parent)
    : QAbstractButton(parent), m_brush(QColor(0x52, 0x52, 0x52))
{
    // Hover is followed from plain mouse moves; the button never grabs the mouse for it.
    setMouseTracking(true);
}

bool CImageButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                              const QPixmap& disabled)
{
    m_normalBitmap = normal;
    m_pressedBitmap = pressed;
    m_hoverBitmap = hover;
    m_disabledBitmap = disabled;
    return true;
}

SkinBitmap CImageButton::ChooseBitmap(SkinDrawAction action, const SkinDrawState& s)
{
    switch (action) {
    case ODA_SELECT:
        return s.selected ? SB_PRESSED : SB_HOVER;
    case ODA_FOCUS:
        return SB_NORMAL;
    default:
        if (s.selected)
            return SB_PRESSED;
        return s.inside ? SB_HOVER : SB_NORMAL;
    }
}

SkinBitmap CImageButton::Choose(SkinDrawAction action, const SkinDrawState& state) const
{
    return ChooseBitmap(action, state);
}

QPixmap CImageButton::BitmapOf(SkinBitmap kind) const
{
    switch (kind) {
    case SB_PRESSED:
        return m_pressedBitmap;
    case SB_HOVER:
        return m_hoverBitmap;
    case SB_DISABLED:
        return m_disabledBitmap;
    case SB_NORMAL:
    default:
        return m_normalBitmap;
    }
}

void CImageButton::DrawBitmap(QPainter& painter, SkinBitmap kind)
{
    m_bitmapKind = kind;
    m_bitmap = BitmapOf(kind);
    if (m_bitmap.isNull())
        return;
    // Copied at its own size, clipped to the button: the art is made to the control's size.
    const int w = std::min(width(), m_bitmap.width());
    const int h = std::min(height(), m_bitmap.height());
    painter.drawPixmap(0, 0, m_bitmap, 0, 0, w, h);
}

void CImageButton::paintEvent(QPaintEvent*)
{
    const SkinDrawAction action = m_pendingAction;
    m_pendingAction = ODA_DRAWENTIRE;
    QPainter painter(this);
    if (!isEnabled()) {
        DrawBitmap(painter, SB_DISABLED);
        return;
    }
    SkinDrawState state;
    state.selected = isDown();
    // The focus the window keeps for this button, also while another application is active: the
    // transport button of the running mode stays marked then.
    state.focused = hasFocus() || (window() != nullptr && window()->focusWidget() == this);
    state.inside = m_inside;
    state.checked = CheckedFlag();
    state.sticky = StickyFlag();
    DrawBitmap(painter, Choose(action, state));
}

void CImageButton::PaintToDC(QPainter& painter)
{
    // Only the classes with a checked flag have a checked image to show at rest.
    const SkinBitmap kind = !isEnabled() ? SB_DISABLED : (CheckedFlag() ? SB_CHECKED : SB_NORMAL);
    DrawBitmap(painter, kind);
}

void CImageButton::NoteCursor(bool inside)
{
    if (inside) {
        m_inside = true;
        update();
        // Take the focus only when nothing else holds it, so hovering never steals typing.
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr && window() != nullptr)
            focus = window()->focusWidget();
        if (focus == nullptr && focusPolicy() != Qt::NoFocus)
            setFocus(Qt::MouseFocusReason);
    } else {
        m_inside = false;
        update();
    }
}

void CImageButton::mouseMoveEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (inside) {
        if (!m_inside)
            NoteCursor(true);
    } else if (!(event->buttons() & Qt::LeftButton)) {
        if (m_inside)
            NoteCursor(false);
    } else {
        // Dragged off while held: the hover test still follows the cursor, nothing is repainted
        // for it.
        m_inside = false;
    }
    const bool wasDown = isDown();
    QAbstractButton::mouseMoveEvent(event);
    if (wasDown != isDown())
        m_pendingAction = ODA_SELECT;
}

void CImageButton::enterEvent(QEnterEvent* event)
{
    NoteCursor(true);
    QAbstractButton::enterEvent(event);
}

void CImageButton::leaveEvent(QEvent* event)
{
    if (!(QApplication::mouseButtons() & Qt::LeftButton))
        NoteCursor(false);
    QAbstractButton::leaveEvent(event);
}

void CImageButton::mousePressEvent(QMouseEvent* event)
{
    const bool wasDown = isDown();
    QAbstractButton::mousePressEvent(event);
    if (wasDown != isDown())
        m_pendingAction = ODA_SELECT;
}

void CImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasDown = isDown();
    QAbstractButton::mouseReleaseEvent(event);
    if (wasDown != isDown())
        m_pendingAction = ODA_SELECT;
    m_inside = rect().contains(event->position().toPoint());
}

void CImageButton::focusInEvent(QFocusEvent* event)
{
    m_pendingAction = ODA_FOCUS;
    QAbstractButton::focusInEvent(event);
    update();
}

void CImageButton::focusOutEvent(QFocusEvent* event)
{
    m_pendingAction = ODA_FOCUS;
    QAbstractButton::focusOutEvent(event);
    update();
}

void CImageButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        m_pendingAction = ODA_DRAWENTIRE;
    QAbstractButton::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// CImagePlayButton

SkinBitmap CImagePlayButton::ChooseBitmap(SkinDrawAction action, const SkinDrawState& s)
{
    switch (action) {
    case ODA_SELECT:
        return s.selected ? SB_PRESSED : SB_HOVER;
    case ODA_FOCUS:
        return s.focused ? SB_HOVER : SB_NORMAL;
    default:
        if (s.selected)
            return SB_PRESSED;
        return (s.inside || s.focused) ? SB_HOVER : SB_NORMAL;
    }
}

SkinBitmap CImagePlayButton::Choose(SkinDrawAction action, const SkinDrawState& state) const
{
    return ChooseBitmap(action, state);
}

// ---------------------------------------------------------------------------------------------
// CImageCheckButton

bool CImageCheckButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                                   const QPixmap& disabled, const QPixmap& checked)
{
    CImageButton::SetBitmaps(normal, pressed, hover, disabled);
    m_checkedBitmap = checked;
    return true;
}

unsigned char CImageCheckButton::SetChecked(unsigned char checked)
{
    m_checked = checked;
    return m_checked;
}

unsigned char CImageCheckButton::Toggle()
{
    m_checked = m_checked != 0 ? 0 : 1;
    return m_checked;
}

SkinBitmap CImageCheckButton::ChooseBitmap(SkinDrawAction action, const SkinDrawState& s)
{
    switch (action) {
    case ODA_SELECT:
        return s.checked ? SB_HOVER : SB_PRESSED;
    case ODA_FOCUS:
        return s.checked ? SB_CHECKED : SB_NORMAL;
    default:
        if (s.selected)
            return s.checked ? SB_HOVER : SB_PRESSED;
        if (s.inside)
            return s.checked ? SB_PRESSED : SB_HOVER;
        return s.checked ? SB_CHECKED : SB_NORMAL;
    }
}

SkinBitmap CImageCheckButton::Choose(SkinDrawAction action, const SkinDrawState& state) const
{
    return ChooseBitmap(action, state);
}

QPixmap CImageCheckButton::BitmapOf(SkinBitmap kind) const
{
    return kind == SB_CHECKED ? m_checkedBitmap : CImageButton::BitmapOf(kind);
}

// ---------------------------------------------------------------------------------------------
// CImageTab

bool CImageTab::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                           const QPixmap& disabled, const QPixmap& checked)
{
    CImageButton::SetBitmaps(normal, pressed, hover, disabled);
    m_checkedBitmap = checked;
    return true;
}

unsigned char CImageTab::SetChecked(unsigned char checked)
{
    m_checked = checked;
    return m_checked;
}

bool CImageTab::SetActive(int)
{
    m_sticky = 1;
    return true;
}

SkinBitmap CImageTab::ChooseBitmap(SkinDrawAction action, const SkinDrawState& s)
{
    switch (action) {
    case ODA_SELECT:
        if (!s.selected)
            return SB_CHECKED;
        return s.sticky ? SB_CHECKED : SB_PRESSED;
    case ODA_FOCUS:
        return s.focused ? SB_HOVER : SB_NORMAL;
    default:
        if (s.checked)
            return SB_CHECKED;
        if (s.selected)
            return SB_PRESSED;
        return s.inside ? SB_HOVER : SB_NORMAL;
    }
}

SkinBitmap CImageTab::Choose(SkinDrawAction action, const SkinDrawState& state) const
{
    return ChooseBitmap(action, state);
}

QPixmap CImageTab::BitmapOf(SkinBitmap kind) const
{
    return kind == SB_CHECKED ? m_checkedBitmap : CImageButton::BitmapOf(kind);
}
