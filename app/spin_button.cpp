/*
 * Implements the up-down control as a widget with two auto-repeating arrow buttons that call Step,
 * plus an accessibility interface that presents the whole control as one childless spin box. Every
 * position change passes through NotePos, which stores the value and raises a value-change event
 * only when the value differs. Only Step also calls the change callback, so SetRange and SetPos
 * move the position silently. The accessibility factory is installed once, when the first control
 * is constructed.
 */
#include "app/spin_button.h"

#include "app/value_accessible.h"

#include <QToolButton>

#include <algorithm>

namespace {

// The arrows are parts of the control, not controls of their own: a tool reaches them through the
// spin box's actions, as it does the arrows of any spin box.
class SpinButtonAccessible : public CValueAccessible {
public:
    explicit SpinButtonAccessible(CSpinButton* spin) : CValueAccessible(spin, QAccessible::SpinBox) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QVariant currentValue() const override { return Spin()->GetPos(); }
    // A requested value becomes a delta from the current position so that it goes through Step and
    // the change callback fires; for example, with range 0..10 and position 3, a request of 15
    // clamps to 10 and steps +7. A disabled control ignores the request.
    void setCurrentValue(const QVariant& value) override
    {
        if (Spin()->isEnabled())
            Spin()->Step(std::clamp(value.toInt(), Spin()->Low(), Spin()->High()) - Spin()->GetPos());
    }
    QVariant maximumValue() const override { return Spin()->High(); }
    QVariant minimumValue() const override { return Spin()->Low(); }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == increaseAction() || name == decreaseAction()) {
            if (Spin()->isEnabled())
                Spin()->Step(name == increaseAction() ? 1 : -1);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    CSpinButton* Spin() const { return static_cast<CSpinButton*>(widget()); }
};

// The control has no meta-object of its own: it is asked for as QWidget.
QAccessibleInterface* SpinButtonAccessibleFactory(const QString& className, QObject* object)
{
    // Every other class name gets null so that other widgets keep their default interfaces; the
    // cast also turns away plain QWidgets that are not spin buttons.
    if (className != QLatin1String("QWidget"))
        return nullptr;
    auto* spin = dynamic_cast<CSpinButton*>(object);
    return spin != nullptr ? new SpinButtonAccessible(spin) : nullptr;
}

} // namespace

CSpinButton::CSpinButton(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    // The function-local static runs the lambda once per process, so the factory is installed once
    // however many controls exist.
    static const bool accessible = [] {
        QAccessible::installFactory(&SpinButtonAccessibleFactory);
        return true;
    }();
    (void)accessible;
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButton::SetRange(int low, int high)
{
    m_low = std::min(low, high);
    m_high = std::max(low, high);
    // Reversed bounds are swapped, not rejected, and the current position is pulled into the new
    // range: position 50 with SetRange(20, 10) gives low 10, high 20 and position 20.
    NotePos(std::clamp(m_pos, m_low, m_high));
}

void CSpinButton::SetPos(int position)
{
    NotePos(std::clamp(position, m_low, m_high));
}

void CSpinButton::Step(int delta)
{
    const int next = std::clamp(m_pos + delta, m_low, m_high);
    // A step that the range blocks, such as +1 at High, neither notifies nor calls the callback.
    if (next == m_pos)
        return;
    NotePos(next);
    if (m_onChange)
        m_onChange(m_pos);
}

void CSpinButton::NotePos(int position)
{
    if (position == m_pos)
        return;
    m_pos = position;
    NotifyValueChanged(this, m_pos);
}

void CSpinButton::resizeEvent(QResizeEvent*)
{
    // The up arrow takes the top half and the down arrow the rest, so an odd height of 21 gives 10
    // and 11 pixels.
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}
