/*
 * Draws image buttons that are built on QAbstractButton. Each paint shows one of the normal,
 * pressed, hover, disabled or checked pictures. Mouse, focus and enable events record a pending
 * draw action, and the next paint uses it once and then resets it. Each class turns that action
 * and the button's state into a picture kind through its own Choose and ChooseBitmap pair, and
 * BitmapOf turns the kind into a pixmap. The first button constructed installs an accessibility
 * factory. It presents every skin button as a button or page tab, gives it a name taken from its
 * tip and reports its checked or selected state.
 */
#include "widgets/skin_buttons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

// ---------------------------------------------------------------------------------------------
// What assistive tools see of a skin button

namespace {

// The checked flag of the two classes that have one; -1 for the others.
int CheckedFlagOf(const CImageButton* button)
{
    // The tab class is tested before the check button class. The result is 0 or 1, so any nonzero
    // checked byte counts as checked.
    if (const auto* tab = dynamic_cast<const CImageTab*>(button))
        return tab->Checked() != 0 ? 1 : 0;
    if (const auto* check = dynamic_cast<const CImageCheckButton*>(button))
        return check->Checked() != 0 ? 1 : 0;
    return -1;
}

class SkinButtonAccessible : public QAccessibleWidget {
public:
    explicit SkinButtonAccessible(CImageButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        const auto* tab = dynamic_cast<const CImageTab*>(Button());
        // A tab reports PageTab only while its sticky byte is nonzero, which SetActive sets.
        // Before that call it reports as a plain button.
        return tab != nullptr && tab->Sticky() != 0 ? QAccessible::PageTab : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        const CImageButton* b = Button();
        if (t == QAccessible::Name) {
            // The images carry no text a tool could read: the name set for the control, else
            // its tip (which follows what the button does now), else its text.
            if (!b->accessibleName().isEmpty())
                return b->accessibleName();
            // A button with neither an accessible name nor a tip falls back to its text, which may
            // be empty.
            return b->toolTip().isEmpty() ? b->text() : b->toolTip();
        }
        if (t == QAccessible::Description && b->accessibleDescription().isEmpty())
            return b->toolTip() == text(QAccessible::Name) ? QString() : b->toolTip();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = Button()->isDown();
        const int flag = CheckedFlagOf(Button());
        // A sticky tab reports selectable and selected. A check button, or a tab that is not yet
        // sticky, reports checkable and checked instead.
        if (flag >= 0 && role() == QAccessible::PageTab) {
            s.selectable = true;
            s.selected = flag == 1;
        } else if (flag >= 0) {
            s.checkable = true;
            s.checked = flag == 1;
        }
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override
    {
        // The press action clicks only an enabled button, and any other action goes to the base
        // class.
        if (name != pressAction())
            QAccessibleWidget::doAction(name);
        else if (Button()->isEnabled())
            Button()->click();
    }

private:
    // widget() is the CImageButton the constructor was given.
    CImageButton* Button() const { return static_cast<CImageButton*>(widget()); }
};

// The skin buttons have no meta-object of their own: they are asked for as QAbstractButton.
QAccessibleInterface* SkinButtonAccessibleFactory(const QString& className, QObject* object)
{
    // Any other class name returns null, and so does a QAbstractButton that is not a CImageButton,
    // leaving those objects to Qt's other interfaces.
    if (className != QLatin1String("QAbstractButton"))
        return nullptr;
    auto* button = dynamic_cast<CImageButton*>(object);
    return button != nullptr ? new SkinButtonAccessible(button) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CImageButton

CImageButton::CImageButton(QWidget* parent)
    : QAbstractButton(parent), m_brush(QColor(0x52, 0x52, 0x52))
{
    // A function-local static runs the installation once, on the first construction, and C++
    // guarantees its initialisation happens only once even across threads.
    static const bool accessible = [] {
        QAccessible::installFactory(&SkinButtonAccessibleFactory);
        return true;
    }();
    (void)accessible;
    // Hover is followed from plain mouse moves; the button never grabs the mouse for it.
    setMouseTracking(true);
}

// Both flags are marked as changed because tabs report selected while check buttons report
// checked. Nothing is sent while no assistive client is active.
void CImageButton::NoteCheckedChange()
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

bool CImageButton::event(QEvent* event)
{
    // A button named by its tip is renamed when the tip changes (the camera buttons' tips follow
    // the layout).
    if (event->type() == QEvent::ToolTipChange && accessibleName().isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    return QAbstractButton::event(event);
}

bool CImageButton::SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                              const QPixmap& disabled)
{
    m_normalBitmap = normal;
    m_pressedBitmap = pressed;
    m_hoverBitmap = hover;
    m_disabledBitmap = disabled;
    // Always succeeds.
    return true;
}

SkinBitmap CImageButton::ChooseBitmap(SkinDrawAction action, const SkinDrawState& s)
{
    // ODA_SELECT follows a change in the down state and shows pressed or hover. A focus change
    // shows normal. A full draw shows pressed while down, then hover while the cursor is inside.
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
    // paintEvent calls Choose, and each class forwards it to its own static ChooseBitmap table.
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
    // SB_CHECKED also falls through to the normal picture here. Only the classes with a checked
    // pixmap override BitmapOf to supply one.
    default:
        return m_normalBitmap;
    }
}

void CImageButton::DrawBitmap(QPainter& painter, SkinBitmap kind)
{
    // The kind and pixmap drawn last are kept even when the pixmap is null, in which case nothing
    // is drawn, not even the current mark.
    m_bitmapKind = kind;
    m_bitmap = BitmapOf(kind);
    if (m_bitmap.isNull())
        return;
    // Copied at its own size, clipped to the button: the art is made to the control's size.
    const int w = std::min(width(), m_bitmap.width());
    // Example: an 80×24 button with a 100×20 picture draws its 80×20 top-left part.
    const int h = std::min(height(), m_bitmap.height());
    painter.drawPixmap(0, 0, m_bitmap, 0, 0, w, h);
    // The disabled picture never gets the current mark.
    if (kind != SB_DISABLED && CheckedFlag())
        DrawCurrentMark(painter, QSize(w, h));
}

void CImageButton::DrawCurrentMark(QPainter& painter, QSize size) const
{
    // Overlaid, the accent turns a grey face blue, darker or lighter as the image was, and leaves
    // a light label light; the bar marks the chosen button without relying on colour.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    // With the 80×20 example, the tint covers 78×18 from (1, 1) and the bar covers 76×2 from (2,
    // 16).
    painter.fillRect(QRect(QPoint(1, 1), size - QSize(2, 2)), CurrentTint());
    painter.restore();
    painter.fillRect(QRect(2, size.height() - 4, size.width() - 4, 2), CurrentBar());
}

void CImageButton::paintEvent(QPaintEvent*)
{
    const SkinDrawAction action = m_pendingAction;
    // The action is consumed here, so a repaint with no new event draws entirely.
    m_pendingAction = ODA_DRAWENTIRE;
    QPainter painter(this);
    // A disabled button ignores the pending action and the state.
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
        // Both edges repaint at once so the hover picture appears or goes away.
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
    // The base class may change the down state as the cursor crosses the edge while held. Such a
    // change makes the next paint an ODA_SELECT paint.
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
    // Leaving while the left button is held keeps the hover state. The release then settles it
    // from the release position.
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
    // Only the flag is updated here; the repaint from the change of down state picks it up.
    m_inside = rect().contains(event->position().toPoint());
}

void CImageButton::focusInEvent(QFocusEvent* event)
{
    // Focus changes in either direction paint with ODA_FOCUS, which for the base class shows the
    // normal picture.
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
    // Enabling or disabling forces a full draw, dropping any press or focus action still pending.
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
        // Unlike the base class, focus counts as hover, so a focused transport button stays
        // highlighted.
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
    // Only a change between zero and nonzero notifies: setting 2 over 1 sends nothing but is
    // stored and returned as given.
    const bool changed = (checked != 0) != (m_checked != 0);
    m_checked = checked;
    if (changed)
        NoteCheckedChange();
    return m_checked;
}

unsigned char CImageCheckButton::Toggle()
{
    // Toggling stores 0 or 1 and always notifies.
    m_checked = m_checked != 0 ? 0 : 1;
    NoteCheckedChange();
    return m_checked;
}

SkinBitmap CImageCheckButton::ChooseBitmap(SkinDrawAction action, const SkinDrawState& s)
{
    // While checked, the pressed and hover pictures swap. A checked button under the cursor shows
    // SB_PRESSED, and a checked button being held shows SB_HOVER.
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
    const bool changed = (checked != 0) != (m_checked != 0);
    m_checked = checked;
    if (changed)
        NoteCheckedChange();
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
        // A release, meaning a press state that has just ended, always shows the checked picture.
        // A sticky tab shows it while held too.
        if (!s.selected)
            return SB_CHECKED;
        return s.sticky ? SB_CHECKED : SB_PRESSED;
    case ODA_FOCUS:
        return s.focused ? SB_HOVER : SB_NORMAL;
    default:
        // A checked tab shows its checked picture at rest, whether it is held or hovered.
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
