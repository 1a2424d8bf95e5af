#pragma once
// Skinned image buttons: each paints one of its state images, chosen from why it is being painted
// (a press or release, a focus change, or anything else) and its state, exactly as the tables of
// each class below say; the choice is a pure function so it can be checked on its own. The images
// belong to the caller: they are held as implicitly shared pixmaps.
//
// They sit below the renderer and the window so that every dialog, whichever layer it lives in,
// draws the same buttons. Assistive tools see each as a button (a list tab as a page tab, a
// toggle or mode button with its checked flag), named by its accessible name, else its tool tip,
// else its text.

#include <QAbstractButton>
#include <QBrush>
#include <QColor>
#include <QPixmap>

// Why a button is being painted.
enum SkinDrawAction {
    ODA_DRAWENTIRE = 1, // a full repaint
    ODA_SELECT = 2,     // the pressed state changed
    ODA_FOCUS = 4,      // the focus changed
};

// State of a button at paint time.
struct SkinDrawState {
    bool selected = false; // pressed down
    bool focused = false;
    bool inside = false;   // the cursor lies in the button
    bool checked = false;
    bool sticky = false;
};

// Which of the state images a button shows.
enum SkinBitmap {
    SB_NORMAL = 0,
    SB_PRESSED = 1,
    SB_HOVER = 2,
    SB_DISABLED = 3,
    SB_CHECKED = 4,
};

class CImageButton : public QAbstractButton {
public:
    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override = default;

    // Stores the state images (normal, pressed, hover, disabled); true.
    bool SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover, const QPixmap& disabled);

    // The brush of the button's background, solid (0x52, 0x52, 0x52).
    virtual QBrush CtlColor() const { return m_brush; }

    // Draws the rest image (disabled when the button is disabled, else checked when the class has
    // a checked flag and it is set, else normal) at (0, 0) of the painter, unscaled. Used to
    // repaint a row of tab and mode buttons at once after their flags changed.
    void PaintToDC(QPainter& painter);

    // The mark an enabled button with its checked flag set carries over whichever image it shows:
    // a hover or focus image, or an image its set shares between hover and checked, still reads
    // as the chosen one. The face is overlaid with this colour and underlined in the bright one.
    static QColor CurrentTint() { return QColor(50, 50, 205); }
    static QColor CurrentBar() { return QColor(150, 175, 255); }

    // The image a CImageButton shows for that paint reason and state (not for a disabled button).
    static SkinBitmap ChooseBitmap(SkinDrawAction action, const SkinDrawState& state);

    // The image the last paint drew.
    const QPixmap& CurrentBitmap() const { return m_bitmap; }
    SkinBitmap CurrentBitmapKind() const { return m_bitmapKind; }
    // Whether the button counts the cursor as inside.
    bool CursorInside() const { return m_inside; }

protected:
    virtual SkinBitmap Choose(SkinDrawAction action, const SkinDrawState& state) const;
    virtual QPixmap BitmapOf(SkinBitmap kind) const;
    virtual bool CheckedFlag() const { return false; }
    virtual bool StickyFlag() const { return false; }
    // Tells assistive tools that the checked flag changed.
    void NoteCheckedChange();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

    QPixmap m_bitmap; // the image drawn last
    QBrush m_brush;
    QPixmap m_normalBitmap;
    QPixmap m_pressedBitmap;
    QPixmap m_hoverBitmap;
    QPixmap m_disabledBitmap;

private:
    void DrawBitmap(QPainter& painter, SkinBitmap kind);
    void DrawCurrentMark(QPainter& painter, QSize size) const;
    void NoteCursor(bool inside);

    SkinDrawAction m_pendingAction = ODA_DRAWENTIRE;
    SkinBitmap m_bitmapKind = SB_NORMAL;
    bool m_inside = false;
};

// Transport button: the button of the running mode keeps the focus and so looks hovered.
class CImagePlayButton : public CImageButton {
public:
    using CImageButton::CImageButton;
    static SkinBitmap ChooseBitmap(SkinDrawAction action, const SkinDrawState& state);

protected:
    SkinBitmap Choose(SkinDrawAction action, const SkinDrawState& state) const override;
};

// A toggle with a fifth, checked image. Clicking does not toggle it: the owner's command does.
class CImageCheckButton : public CImageButton {
public:
    using CImageButton::CImageButton;
    bool SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover, const QPixmap& disabled,
                    const QPixmap& checked);
    // Stores the flag (any non-zero value counts as set) and returns it; repaint to show it.
    unsigned char SetChecked(unsigned char checked);
    // Inverts the flag and returns the new value.
    unsigned char Toggle();
    unsigned char Checked() const { return m_checked; }

    static SkinBitmap ChooseBitmap(SkinDrawAction action, const SkinDrawState& state);

protected:
    SkinBitmap Choose(SkinDrawAction action, const SkinDrawState& state) const override;
    QPixmap BitmapOf(SkinBitmap kind) const override;
    bool CheckedFlag() const override { return m_checked != 0; }

    QPixmap m_checkedBitmap;
    unsigned char m_checked = 0;
};

// A tab or mode button that stays marked while it is the chosen one. A sticky tab (the list
// tabs) shows its checked image, not the pressed one, while it is held down.
class CImageTab : public CImageButton {
public:
    using CImageButton::CImageButton;
    bool SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover, const QPixmap& disabled,
                    const QPixmap& checked);
    unsigned char SetChecked(unsigned char checked);
    unsigned char Checked() const { return m_checked; }
    // Makes the tab sticky; the argument is not used. True.
    bool SetActive(int unused = 0);
    unsigned char Sticky() const { return m_sticky; }

    static SkinBitmap ChooseBitmap(SkinDrawAction action, const SkinDrawState& state);

protected:
    SkinBitmap Choose(SkinDrawAction action, const SkinDrawState& state) const override;
    QPixmap BitmapOf(SkinBitmap kind) const override;
    bool CheckedFlag() const override { return m_checked != 0; }
    bool StickyFlag() const override { return m_sticky != 0; }

    QPixmap m_checkedBitmap;
    unsigned char m_checked = 0;
    unsigned char m_sticky = 0;
};
