#pragma once
// An up-down control: two arrow buttons beside a field, holding a position in a range. Up raises
// the position, down lowers it, held buttons repeat; each change is reported with the new position.
// Assistive tools see one spin box, named by its accessible name, whose value is the position and
// whose increase and decrease actions are the arrows.

#include <QWidget>

#include <functional>

class QToolButton;

class CSpinButton : public QWidget {
public:
    explicit CSpinButton(QWidget* parent = nullptr);

    void SetRange(int low, int high);
    // Sets the position (held to the range) without reporting it.
    void SetPos(int position);
    int GetPos() const { return m_pos; }
    int Low() const { return m_low; }
    int High() const { return m_high; }
    // Called after the user changed the position.
    void SetOnChange(std::function<void(int)> onChange) { m_onChange = std::move(onChange); }

    // One step up (+1) or down (-1), as a click on that arrow.
    void Step(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Takes a new position and tells assistive tools.
    void NotePos(int position);

    QToolButton* m_up;
    QToolButton* m_down;
    int m_low = 0;
    int m_high = 100;
    int m_pos = 0;
    std::function<void(int)> m_onChange;
};
