#pragma once
// Skinned controls of the main window: the image buttons (widgets/skin_buttons.h), the
// owner-drawn recording lists and the numeric threshold fields.

#include "widgets/skin_buttons.h"

#include <QBrush>
#include <QLineEdit>
#include <QListWidget>

class QFontMetrics;

// Gives a skinned button of the main window its state images (as that control shows them) and
// the name assistive tools know it by: the caption it shows in words, or, for the buttons that
// show a symbol, nothing, so that their tip names them. False for a control without a skin.
bool ApplyButtonSkin(CImageButton& button, int controlId);
// The caption the control is known by ("" for the symbol buttons named by their tips).
QString SkinButtonCaption(int controlId);

// Lays our text plate (SkinTextPlate) under the label's text, for captions whose colour reads
// badly on the panel behind them; the plate follows the label's size and text colour.
void InstallTextPlate(QWidget* label);

// The owner-drawn lists of the side panel (loaded recordings, trigger list): rounded items of 37
// pixels, yellow text on dark grey. A click under the last item changes nothing.
class CDSListCtrl : public QListWidget {
public:
    static constexpr int kItemHeight = 37;
    // Texts of more bytes than this (in the recorder's code page) are cut at a word end.
    static constexpr int kEllipsisBytes = 27;

    explicit CDSListCtrl(QWidget* parent = nullptr);
    ~CDSListCtrl() override;

    // Item height; 37.
    static int MeasureItem() { return kItemHeight; }
    // The text as drawn in a space `width` pixels wide: cut with an ellipsis only when it is
    // longer than 27 bytes and does not fit.
    static QString DisplayText(const QString& text, const QFontMetrics& metrics, int width);
    // Size of a text in the recorder's code page (UTF-8 bytes when it has no such form).
    static int TextBytes(const QString& text);

    // The brush of unselected items, solid (0x3E, 0x3E, 0x3E).
    QBrush m_itemBrush;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool BelowLastItem(int y) const;
};

// Threshold field that takes decimal numbers only: digits, and one full stop. Typed characters
// are filtered as they come; pasted or dropped text must still be such a number.
class CNumEdit : public QLineEdit {
public:
    explicit CNumEdit(QWidget* parent = nullptr);
    // Whether a typed character may go into a field that holds `text`.
    static bool AcceptsChar(QChar c, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
