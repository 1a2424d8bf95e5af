/*
 * Binds the drawn skin art to the application's widgets. ApplyButtonSkin fetches a control's five
 * image ids from the skin table, renders each as a pixmap with the control id (so a shared camera
 * set marks that button's corner) and hands them to the button by its concrete kind. TextPlate
 * paints a contrasting plate under a label just before the label draws its own text. CDSListCtrl
 * draws its rows through a delegate as rounded plates with ellipsised text, and ignores presses
 * below its last row. CNumEdit lets through only digits, backspace and a single full stop as typed
 * characters.
 */
#include "app/skin_controls.h"

#include "app/skin_art.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyledItemDelegate>

// ---------------------------------------------------------------------------------------------
// Skin buttons

namespace {

// The captions of the buttons that show one in words. The transport, graph-scale and camera
// buttons show symbols and are named by their tips.
const std::pair<int, const char*> kCaptions[] = {
    {7000, "ファイル"}, {7001, "表示"}, {7002, "再生"}, {7003, "ツール"}, {7004, "インフォメーション"},
    {8000, "開く"}, {8001, "表示"}, {8009, "ホームページ"}, {8016, "別ウィンドウ"}, {1070, "読み込み"},
    {1071, "閉じる"}, {1072, "並び替え"}, {1110, "全てを選択"}, {1111, "選択を解除"}, {1002, "最小化"},
    {1003, "終了"}, {6020, "検索"}, {1024, "トリガ表示"}, {4000, "Mute"}, {1020, "常時録画"},
    {1021, "イベント記録"}, {1022, "履歴記録"}, {1023, "読み込み済み"}, {3000, "Single"}, {3001, "16分割"},
    {3020, "Global"}, {3021, "Flat"}, {3022, "Pano"}, {3023, "Ring"}, {3024, "Dome"}, {3034, "VRpn"},
    {3025, "S<->M"}, {3030, "魚眼"}, {3031, "拡大フラット"}, {3032, "2画面"}, {3033, "VR"},
    {1185, "NIGHTモード"}, {1189, "NIGHTモード"},
};

} // namespace

QString SkinButtonCaption(int controlId)
{
    // Linear scan of kCaptions; the first entry with a matching id wins, and an unknown id gives a
    // null string.
    for (const auto& [id, caption] : kCaptions)
        if (id == controlId)
            return QString::fromUtf8(caption);
    return QString();
}

bool ApplyButtonSkin(CImageButton& button, int controlId)
{
    int ids[5];
    // Control ids without a skin entry leave the button untouched and report false.
    if (!SkinArtIdsOfControl(controlId, ids))
        return false;
    QPixmap images[5];
    // Passing controlId matters only for shared sets such as the four camera buttons; an id of 0
    // (no checked look) yields a null pixmap.
    for (int s = 0; s < 5; ++s)
        images[s] = SkinArtPixmap(ids[s], controlId);
    // Tabs and check buttons take all five looks; a plain button gets four, so the checked image
    // is dropped.
    if (auto* tab = dynamic_cast<CImageTab*>(&button))
        tab->SetBitmaps(images[0], images[1], images[2], images[3], images[4]);
    else if (auto* check = dynamic_cast<CImageCheckButton*>(&button))
        check->SetBitmaps(images[0], images[1], images[2], images[3], images[4]);
    else
        button.SetBitmaps(images[0], images[1], images[2], images[3]);
    // The symbol buttons have no visible text, so their caption from kCaptions becomes the
    // accessible name.
    button.setAccessibleName(SkinButtonCaption(controlId));
    return true;
}

namespace {

// Paints the plate before the label paints its text over it.
class TextPlate : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* label = static_cast<QWidget*>(watched);
            QPainter painter(label);
            // The plate colour follows the label's WindowText colour at each paint, so a palette
            // change alters the plate on the next repaint.
            painter.drawImage(QPoint(0, 0), SkinTextPlate(label->size(), label->palette().color(QPalette::WindowText)));
        }
        // Returning false lets the label go on to paint its text over the plate; consuming the
        // event would hide the text.
        return false;
    }
};

} // namespace

void InstallTextPlate(QWidget* label)
{
    // The filter is parented to the label, so it is deleted along with it.
    if (label != nullptr)
        label->installEventFilter(new TextPlate(label));
}

// ---------------------------------------------------------------------------------------------
// CDSListCtrl

namespace {

// Draws the rounded items of a CDSListCtrl.
class CDSListItemDelegate : public QStyledItemDelegate {
public:
    CDSListItemDelegate(CDSListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QPalette& palette = option.palette;
        const QColor textColour = selected ? palette.color(QPalette::HighlightedText) : QColor(255, 255, 0);
        const QColor backColour = selected ? palette.color(QPalette::Highlight) : QColor(0x3D, 0x3D, 0x3D);
        // Unselected rows use the list's own item brush rather than the palette.
        const QBrush brush = selected ? palette.brush(QPalette::Highlight) : m_list->m_itemBrush;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(brush);
        const QRect r = option.rect;
        // Inset by 3 pixels on every side, corners of an 8 x 8 ellipse.
        painter->drawRoundedRect(QRect(r.left() + 3, r.top() + 3, r.width() - 7, r.height() - 7), 4, 4);

        const QRect textRect = r.adjusted(10, 0, -10, 0);
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        // The text is laid out 10 pixels in from each side and shortened by DisplayText to fit
        // that width.
        const QString shown = CDSListCtrl::DisplayText(text, metrics, textRect.width());
        // Text is drawn on an opaque background of its own colour.
        const QRect bounds = metrics.boundingRect(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        painter->setClipRect(r);
        // An empty string would give empty bounds, so nothing is filled.
        if (!shown.isEmpty())
            painter->fillRect(bounds.intersected(textRect), backColour);
        painter->setPen(textColour);
        painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The width follows the view and the height comes from MeasureItem, which
        // setUniformItemSizes lets the view reuse for every row.
        return QSize(option.rect.width(), CDSListCtrl::MeasureItem());
    }

private:
    CDSListCtrl* m_list;
};

} // namespace

CDSListCtrl::CDSListCtrl(QWidget* parent) : QListWidget(parent), m_itemBrush(QColor(0x3E, 0x3E, 0x3E))
{
    setItemDelegate(new CDSListItemDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Scrolling by item makes the scroll bar's value the index of the top row, which BelowLastItem
    // relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette pal = palette();
    // Base matches the item colour, so the space below the last row blends with the rows.
    pal.setColor(QPalette::Base, QColor(0x3E, 0x3E, 0x3E));
    setPalette(pal);
}

CDSListCtrl::~CDSListCtrl() = default;

int CDSListCtrl::TextBytes(const QString& text)
{
    const std::string utf8 = text.toStdString();
    const std::string cp932 = Utf8ToCp932(utf8);
    // When conversion yields nothing for non-empty text, the UTF-8 byte count is used instead.
    return static_cast<int>(cp932.empty() && !utf8.empty() ? utf8.size() : cp932.size());
}

QString CDSListCtrl::DisplayText(const QString& text, const QFontMetrics& metrics, int width)
{
    // Text of at most kEllipsisBytes bytes is never shortened, even when it is wider than the
    // room.
    if (TextBytes(text) <= kEllipsisBytes || width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    // Cut at the end of the last word that fits, then the ellipsis.
    const QString ellipsis = QStringLiteral("...");
    // If the ellipsis alone is wider than the width, room is negative, no prefix fits and only
    // "..." is returned.
    const int room = width - metrics.horizontalAdvance(ellipsis);
    int cut = 0;
    for (int i = 1; i <= text.size(); ++i) {
        const bool wordEnd = i == text.size() || text.at(i).isSpace();
        // The loop checks every word end and keeps the last that fits: for "alpha beta gamma" with
        // room for "alpha beta", cut is 10 and the result is "alpha beta...".
        if (wordEnd && metrics.horizontalAdvance(text.left(i)) <= room)
            cut = i;
    }
    if (cut == 0) {
        // A first word wider than the room is cut inside the word.
        while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= room)
            ++cut;
    }
    return text.left(cut).trimmed() + ellipsis;
}

bool CDSListCtrl::BelowLastItem(int y) const
{
    const int top = verticalScrollBar() != nullptr ? verticalScrollBar()->value() : 0;
    // Rows still on screen times kItemHeight: with 10 items scrolled to row 4, any y at or past 6
    // * kItemHeight lies below them. The long long product cannot overflow.
    const long long itemsEnd = static_cast<long long>(count() - top) * kItemHeight;
    return y >= itemsEnd;
}

void CDSListCtrl::mousePressEvent(QMouseEvent* event)
{
    // A press in the empty space under the last item must not clear the selection.
    if (BelowLastItem(static_cast<int>(event->position().y()))) {
        // Accepting the event stops it reaching QListWidget, so the current selection stays.
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void CDSListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (BelowLastItem(static_cast<int>(event->position().y()))) {
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------------------------
// CNumEdit

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent)
{
    // Typing is filtered by character below; this also holds pasted and dropped text to a
    // decimal number with at most one full stop.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), this));
}

bool CNumEdit::AcceptsChar(QChar c, const QString& text)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    if (c == QLatin1Char('\b'))
        return true;
    // Only one full stop may exist in the field; a second one typed is refused.
    if (c == QLatin1Char('.'))
        return !text.contains(QLatin1Char('.'));
    return false;
}

void CNumEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Ctrl, Alt or Meta chords are passed through so that shortcuts such as copy and paste keep
    // working.
    const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    // Keys without a printable character (editing, moving, shortcuts) keep their usual meaning.
    if (typed.isEmpty() || command || typed.at(0).category() == QChar::Other_Control) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    for (const QChar c : typed)
        if (!AcceptsChar(c, text())) {
            event->accept();
            return;
        }
    QLineEdit::keyPressEvent(event);
}
