#pragma once

// What assistive tools see of a control that holds a number: its role, and its value through Qt's
// value interface (read as text too). The control's own class says where the value comes from.

#include <QAccessible>
#include <QAccessibleWidget>

class CValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    CValueAccessible(QWidget* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return currentValue().toString();
        return QAccessibleWidget::text(t);
    }

    QVariant minimumStepSize() const override { return 1; }
};

// Tells assistive tools, when one listens, that the control's value is now `value`.
inline void NotifyValueChanged(QWidget* control, int value)
{
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(control, value);
        QAccessible::updateAccessibility(&changed);
    }
}
