#pragma once
// Small modal dialog in which the user types the angle by which a camera picture is turned from
// its current angle. It only collects the number: out-of-range values (0, 400) reach the caller,
// whose range check rejects them and shows the dialog again.

#include <QDialog>

#include <cstdint>

class QEvent;
class QLineEdit;
class QPushButton;
class QToolButton;

class CRotationDLG : public QDialog {
public:
    explicit CRotationDLG(QWidget* parent = nullptr);
    ~CRotationDLG() override;

    // Runs the dialog modally: 1 for OK, 2 for cancel (also when the medium was removed).
    int DoModal();

    // The angle for the caller: the typed number, 0 for nothing or 0 typed, -1 when the medium
    // disappeared while the dialog was open.
    int32_t m_resultAngle = 0;

    // Spin position (1..359 while the arrows move it; 0 after cancel).
    int32_t SpinPosition() const;

    void accept() override; // OK button, Enter
    void reject() override; // Cancel button, Escape

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void OnOK();
    void OnCancel();
    void OnSourceRemoved();
    void Step(int delta);
    static int32_t LeadingNumber(const QString& text);

    QString m_angleText;
    int32_t m_spinPos = 0;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
