#include "app/skin_controls.h"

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
        const QString shown = CDSListCtrl::DisplayText(text, metrics, textRect.width());
        // Text is drawn on an opaque background of its own colour.
        const QRect bounds = metrics.boundingRect(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        painter->setClipRect(r);
        if (!shown.isEmpty())
            painter->fillRect(bounds.intersected(textRect), backColour);
        painter->setPen(textColour);
        painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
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
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(0x3E, 0x3E, 0x3E));
    setPalette(pal);
}

CDSListCtrl::~CDSListCtrl() = default;

int CDSListCtrl::TextBytes(const QString& text)
{
    const std::string utf8 = text.toStdString();
    const std::string cp932 = Utf8ToCp932(utf8);
    return static_cast<int>(cp932.empty() && !utf8.empty() ? utf8.size() : cp932.size());
}

QString CDSListCtrl::DisplayText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (TextBytes(text) <= kEllipsisBytes || width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    // Cut at the end of the last word that fits, then the ellipsis.
    const QString ellipsis = QStringLiteral("...");
    const int room = width - metrics.horizontalAdvance(ellipsis);
    int cut = 0;
    for (int i = 1; i <= text.size(); ++i) {
        const bool wordEnd = i == text.size() || text.at(i).isSpace();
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
    const long long itemsEnd = static_cast<long long>(count() - top) * kItemHeight;
    return y >= itemsEnd;
}

void CDSListCtrl::mousePressEvent(QMouseEvent* event)
{
    // A press in the empty space under the last item must not clear the selection.
    if (BelowLastItem(static_cast<int>(event->position().y()))) {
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
    if (c == QLatin1Char('.'))
        return !text.contains(QLatin1Char('.'));
    return false;
}

void CNumEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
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
