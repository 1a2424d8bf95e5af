// The window as a user meets it on a 1024 x 768 screen: every text inside its control, every
// control inside the window and in sight, every caption of our panel art inside its panel and clear
// of the controls over it, in each state and device family; the window and the camera windows
// placed wholly on the screen; the keyboard back in the window after a dialog.

#include "tests/window/loaded_recording.h"
#include "tests/window/window_fixture.h"

#include "app/event_filter_dialog.h"
#include "app/main_window.h"
#include "app/password_dialog.h"
#include "app/separate_window.h"
#include "app/settings_file.h"
#include "app/skin_art.h"
#include "app/version_dialog.h"
#include "app/window_placement.h"
#include "tools/mediawriter/temp_dir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

extern "C" {
#include <libavutil/log.h>
}

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Where the ink of a one-line or multi-line text lands when `font` draws it into `box` with
// `align` (as QPainter::drawText lays it out: lines of the font's height, centred as a block).
QRectF InkRect(const QFont& font, const QString& text, const QRectF& box, Qt::Alignment align)
{
    const QFontMetricsF fm(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const qreal height = fm.height() * lines.size();
    qreal top = box.top();
    if (align & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    else if (align & Qt::AlignBottom)
        top += box.height() - height;
    QRectF ink;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        const qreal advance = fm.horizontalAdvance(line);
        qreal x = box.left();
        if (align & Qt::AlignHCenter)
            x += (box.width() - advance) / 2;
        else if (align & Qt::AlignRight)
            x += box.width() - advance;
        const qreal baseline = top + i * fm.height() + fm.ascent();
        ink |= fm.tightBoundingRect(line).translated(x, baseline);
    }
    return ink;
}

QString RectText(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

QString Name(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Texts of a report list that do not fit their column, with the list's own style margins.
void ListMisfits(const QTreeWidget* list, QStringList& out)
{
    const QHeaderView* header = list->header();
    QStyle* style = list->style();
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int c = 0; c < list->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int width = header->sectionSize(c);
        QStyleOptionHeader h;
        h.initFrom(header);
        h.rect = QRect(0, 0, width, header->height());
        h.section = c;
        h.text = list->headerItem()->text(c);
        const QRect label = style->subElementRect(QStyle::SE_HeaderLabel, &h, header);
        if (QFontMetricsF(header->font()).horizontalAdvance(h.text) > label.width())
            out << QStringLiteral("%1 header '%2'").arg(Name(list), h.text);
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = list->topLevelItem(r);
            const QString text = item->text(c);
            if (text.trimmed().isEmpty())
                continue;
            QStyleOptionViewItem o;
            o.initFrom(list);
            o.rect = QRect(0, 0, width, list->visualItemRect(item).height());
            o.font = list->font();
            o.text = text;
            o.features = QStyleOptionViewItem::HasDisplay;
            if (item->data(c, Qt::CheckStateRole).isValid())
                o.features |= QStyleOptionViewItem::HasCheckIndicator;
            o.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &o, list);
            if (QFontMetricsF(o.font).horizontalAdvance(text) > room.width() - 2 * textMargin)
                out << QStringLiteral("%1 row %2 column %3 '%4'").arg(Name(list)).arg(r).arg(c).arg(text);
        }
    }
    // A row with a text lies wholly in sight, or the list scrolls to it.
    if (list->verticalScrollBar()->isVisible())
        return;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        bool text = false;
        for (int c = 0; c < list->columnCount(); ++c)
            text = text || !item->text(c).trimmed().isEmpty();
        const QRect row = list->visualItemRect(item);
        if (text && !list->viewport()->rect().contains(QRect(0, row.top(), 1, row.height())))
            out << QStringLiteral("%1 row %2 at %3..%4 out of sight in %5 rows of room")
                       .arg(Name(list))
                       .arg(r)
                       .arg(row.top())
                       .arg(row.bottom())
                       .arg(list->viewport()->height());
    }
}

// The history graph's marker panes wait out of sight until the graph places them.
bool Parked(const QWidget* w)
{
    return w->objectName() == QLatin1String("6101") || w->objectName() == QLatin1String("6102");
}

// The panes that show the playing pictures and the graphs: what they show moves with the frame.
bool Moving(const QWidget* w)
{
    static const QStringList ids{QStringLiteral("1010"), QStringLiteral("1011"), QStringLiteral("1063"),
                                 QStringLiteral("5000"), QStringLiteral("6000"), QStringLiteral("6100")};
    return ids.contains(w->objectName());
}

// Controls whose own solid pixels the window does not show: a sibling stacked above covers them.
// A sibling with nine tenths of it inside a control is set onto it (the telemetry texts on the
// speed panel) and is left out. Of a text box only the text is looked at: the layouts let boxes
// overlap. Colours may differ by rounding where the window blends a control over its background.
void Covered(QWidget& top, const QList<QWidget*>& children, QStringList& out)
{
    const auto differ = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) > 16 || std::abs(qGreen(a) - qGreen(b)) > 16 ||
               std::abs(qBlue(a) - qBlue(b)) > 16;
    };
    const QImage shown = top.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (qsizetype i = 0; i < children.size(); ++i) {
        QWidget* w = children[i];
        if (!w->isVisible() || w->isWindow() || Parked(w) || Moving(w) || w->size().isEmpty())
            continue;
        QRegion setOn;
        for (qsizetype k = i + 1; k < children.size(); ++k) {
            const QRect above = children[k]->geometry();
            const QRect inside = above.intersected(w->geometry());
            const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
            if (children[k]->isVisible() && 10 * area(inside) >= 9 * area(above))
                setOn += inside.translated(-w->pos());
        }
        QImage own(w->size(), QImage::Format_ARGB32);
        own.fill(Qt::transparent);
        const bool fill = w->autoFillBackground() && qobject_cast<QLabel*>(w) != nullptr;
        if (fill)
            w->setAutoFillBackground(false);
        w->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
        if (fill)
            w->setAutoFillBackground(true);
        int hidden = 0;
        QPoint first;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
                const QPoint at = w->pos() + QPoint(x, y);
                if (qAlpha(own.pixel(x, y)) == 255 && !setOn.contains(QPoint(x, y)) && shown.rect().contains(at) &&
                    differ(shown.pixel(at), own.pixel(x, y)) && hidden++ == 0)
                    first = at;
            }
        if (hidden > 0)
            out << QStringLiteral("%1: %2 of its pixels covered, the first at %3,%4")
                       .arg(Name(w))
                       .arg(hidden)
                       .arg(first.x())
                       .arg(first.y());
    }
}

// Every visible child of `top` that lies outside it, whose text does not fit inside it, whose
// text a sibling stacked above it paints over or comes within a pixel of, whose text and another
// control's come within three pixels (they read as one), or that a sibling covers. A text may
// reach half a pixel past its box: the painter rounds the centred line to whole pixels.
QStringList Misfits(QWidget& top)
{
    QStringList out;
    std::vector<std::pair<QString, QRectF>> texts; // what each label shows, and where its ink lies
    const QRect area = top.rect();
    const QList<QWidget*> children = top.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (!w->isVisible() || w->isWindow() || Parked(w))
            continue;
        if (!area.contains(w->geometry()))
            out << QStringLiteral("%1 at %2,%3 %4x%5 lies outside")
                       .arg(Name(w))
                       .arg(w->x())
                       .arg(w->y())
                       .arg(w->width())
                       .arg(w->height());
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->text().isEmpty()) {
            const int m = label->margin();
            QRect box = label->contentsRect().adjusted(m, m, -m, -m);
            // As QLabel lays out its text: the indent on the side the text is aligned to.
            const int indent = std::max(label->indent(), 0);
            const Qt::Alignment align = label->alignment();
            box.adjust(align & Qt::AlignLeft ? indent : 0, align & Qt::AlignTop ? indent : 0,
                       align & Qt::AlignRight ? -indent : 0, align & Qt::AlignBottom ? -indent : 0);
            const QRectF ink = InkRect(label->font(), label->text(), box, label->alignment());
            if (!ink.isEmpty() && !QRectF(label->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(ink))
                out << QStringLiteral("%1 '%2' ink %3,%4 %5x%6 in %7x%8")
                           .arg(Name(w), label->text())
                           .arg(ink.x(), 0, 'f', 1)
                           .arg(ink.y(), 0, 'f', 1)
                           .arg(ink.width(), 0, 'f', 1)
                           .arg(ink.height(), 0, 'f', 1)
                           .arg(w->width())
                           .arg(w->height());
            const QRectF shown = ink.translated(w->pos());
            for (qsizetype k = children.indexOf(w) + 1; k < children.size(); ++k) {
                const QWidget* above = children[k];
                if (above->isVisible() && above->autoFillBackground() &&
                    QRectF(above->geometry()).intersects(shown.adjusted(-1, -1, 1, 1)))
                    out << QStringLiteral("%1 '%2' under %3").arg(Name(w), label->text(), Name(above));
            }
            for (const auto& [other, at] : texts)
                if (!ink.isEmpty() && at.intersects(shown.adjusted(-3, -3, 3, 3)))
                    out << QStringLiteral("%1 '%2' against %3").arg(Name(w), label->text(), other);
            if (!ink.isEmpty())
                texts.emplace_back(QStringLiteral("%1 '%2'").arg(Name(w), label->text()), shown);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && !edit->text().isEmpty()) {
            const QMargins m = edit->textMargins();
            const int room = edit->contentsRect().width() - m.left() - m.right() - 4;
            if (edit->echoMode() == QLineEdit::Normal && QFontMetricsF(edit->font()).horizontalAdvance(edit->text()) > room)
                out << QStringLiteral("%1 '%2'").arg(Name(w), edit->text());
        } else if (auto* list = qobject_cast<QTreeWidget*>(w)) {
            ListMisfits(list, out);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && !button->text().isEmpty()) {
            // Standard push buttons and check boxes (the skin buttons draw pictures, not texts).
            QStyleOptionButton o;
            o.initFrom(button);
            o.text = button->text();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(button) != nullptr)
                contents = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QPushButton*>(button) == nullptr)
                continue;
            const QRect room = button->style()->subElementRect(contents, &o, button);
            if (QFontMetricsF(button->font()).horizontalAdvance(o.text) > room.width())
                out << QStringLiteral("%1 '%2' in %3").arg(Name(w), o.text).arg(room.width());
        }
    }
    Covered(top, children, out);
    return out;
}

// The captions our panel art draws into the window's panels: each inside the rectangle the art
// gives it and off its image's edge line, and a pixel clear of every control stacked over its
// panel.
QStringList ArtTextMisfits(CTarnwick_MFCDlg& window)
{
    QStringList out;
    const QList<QWidget*> children = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const std::pair<int, int> panes[] = {
        {2000, window.SpeedPanelImageId()}, {1062, window.DevicePictureImageId()}, {1064, 40051}, {2050, 40670}};
    for (const auto& [id, image] : panes) {
        QWidget* pane = window.Control(id);
        if (pane == nullptr || !pane->isVisible() || image == 0)
            continue;
        const QRectF inner = QRectF(QPointF(0, 0), QSizeF(SkinArtSize(image))).adjusted(1, 1, -1, -1);
        for (const SkinArtText& t : SkinPanelArtTexts(image)) {
            const QRectF ink = t.transform.mapRect(InkRect(t.font, t.text, t.rect, Qt::Alignment(t.flags)));
            const QString what =
                QStringLiteral("%1 art %2 '%3' ink %4").arg(Name(pane)).arg(image).arg(t.text, RectText(ink));
            // A glyph may overhang its advance by a pixel.
            if (!inner.contains(ink) || !t.transform.mapRect(t.rect).adjusted(-1, -1, 1, 1).contains(ink))
                out << what + QStringLiteral(" off its place");
            const QRectF shown = ink.translated(pane->pos()).adjusted(-1, -1, 1, 1);
            for (qsizetype k = children.indexOf(pane) + 1; k < children.size(); ++k)
                if (children[k]->isVisible() && QRectF(children[k]->geometry()).intersects(shown))
                    out << what + QStringLiteral(" under ") + Name(children[k]);
        }
    }
    return out;
}

// The widest text each telemetry and scale label can be given: a full time, a three-digit
// speed, negative values with every digit, the longest turn rate and compass heading.
struct WidestText {
    std::initializer_list<int> ids;
    const char* text;
};
const WidestText kWidest[] = {
    {{1030}, "2024.12.31[水] 23:59:59"},
    {{1031}, "x0.5"},
    {{2010}, "188"},
    {{2020, 2021, 2022, 2030, 2032, 2034, 2023, 2024, 2025}, "-8.88"},
    {{2026, 2031}, "-327.6"},
    {{2040}, " 35°40'52.45\"N"},
    {{2041}, "139°46'01.65\"E"},
    {{5011, 5012, 5013, 5014, 6121, 6122, 6123, 6124}, "-4.0"},
    {{5016, 5017, 5018, 5019, 6126, 6127, 6128, 6129}, "-144"},
    {{5030, 5031, 5032, 6110, 6111, 6112}, "23:59:59"},
    {{6141, 6142}, "本体時刻　　　:　2024.12.31 23:59:59"},
    {{6143}, "緯度　　　　　:　 35°40'52.45\"N"},
    {{6144}, "経度　　　　　:　139°46'01.65\"E"},
    {{6145}, "速度　　　　　:　188 knot[北東]"},
};

// Checks every dialog as it is shown (the progress dialogs of the open and load commands), with a
// screenshot named after its class.
class DialogCheck : public QObject {
public:
    DialogCheck() { qApp->installEventFilter(this); }
    ~DialogCheck() override { qApp->removeEventFilter(this); }
    QStringList m_misfits;
    QStringList m_seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog != nullptr && dialog->isWindow() &&
            dynamic_cast<CTarnwick_MFCDlg*>(dialog) == nullptr) {
            // The dialogs have no meta-object of their own: their C++ class names them.
            int status = 0;
            char* demangled = abi::__cxa_demangle(typeid(*dialog).name(), nullptr, nullptr, &status);
            const QString name = QString::fromLatin1(status == 0 ? demangled : typeid(*dialog).name());
            std::free(demangled);
            m_seen << name;
            QDir().mkpath(QStringLiteral(DIDO_SCREENS_DIR));
            dialog->grab().save(QStringLiteral(DIDO_SCREENS_DIR "/fit_dialog_") + name + QStringLiteral(".png"));
            for (const QString& misfit : Misfits(*dialog))
                m_misfits << name + QStringLiteral(": ") + misfit;
        }
        return false;
    }
};

constexpr uint32_t kFamilyModel[3] = {36, 33, 34}; // standard, wide, tall family devices
const char* const kFamilyName[3] = {"standard", "wide", "tall"};

class FitTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        av_log_set_level(AV_LOG_ERROR);
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }

    static std::string WriteFamilyCard(const mw::TempDir& dir, int family)
    {
        windowtest::CardOptions o;
        o.logRecords = 40;
        o.sound = false;
        mw::CardDescription d = windowtest::MakeCard(o);
        d.header.modelIndex = kFamilyModel[family];
        d.header.settings.sdCardId = "SD0123456789ABCDEF";
        d.header.settings.deviceId = "QV00000001";
        // Brake, left turn and inputs 1 and 3 on: lit and unlit lamps side by side.
        d.normalRecordings.front().telemetry.inputStatus = 0x2 | 0x8 | 0x10 | 0x40;
        d.normalRecordings.push_back(d.normalRecordings.front());
        d.normalRecordings.back().start = mw::DateTime{2024, 5, 6, 10, 8, 0};
        // An event recording, so that the trigger column holds a kind too.
        mw::RecordingSpec event = d.normalRecordings.front();
        event.start = mw::DateTime{2024, 5, 6, 10, 20, 0};
        event.recordType = 3;
        mw::TriggerSpec trigger;
        trigger.frameIndex = 10;
        trigger.triggerFlags = 0x08;
        trigger.triggerDetail = 0x4;
        event.triggers.push_back(trigger);
        d.eventRecordings.push_back(event);
        const std::string path = dir.Path(std::string(kFamilyName[family]) + ".img").string();
        std::string error;
        EXPECT_TRUE(mw::WriteCard(path, d, nullptr, &error)) << error;
        return path;
    }

    // Checks the window as it stands, then with the widest texts in the labels it shows.
    void Check(CTarnwick_MFCDlg& window, const QString& name)
    {
        window.update();
        // The lists lay their rows out and show their scroll bars a few event rounds later.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        SaveScreen(window, QStringLiteral("fit_") + name);
        QStringList misfits = Misfits(window);
        std::vector<std::pair<QLabel*, QString>> shown;
        for (const WidestText& widest : kWidest)
            for (int id : widest.ids)
                if (auto* label = window.ControlAs<QLabel>(id); label != nullptr && label->isVisible()) {
                    shown.emplace_back(label, label->text());
                    label->setText(QString::fromUtf8(widest.text));
                }
        for (const QString& misfit : Misfits(window) + ArtTextMisfits(window))
            if (!misfits.contains(misfit))
                misfits << misfit;
        for (const auto& [label, text] : shown)
            label->setText(text);
        EXPECT_TRUE(misfits.isEmpty()) << name.toStdString() << ":\n  " << misfits.join(QStringLiteral("\n  ")).toStdString();
    }
};

TEST_F(FitTest, EveryTextFitsItsControlInEveryStateAndFamily)
{
    mw::TempDir dir{"fit"};
    DialogCheck dialogs;
    for (int family = 0; family < 3; ++family) {
        SCOPED_TRACE(kFamilyName[family]);
        const std::string card = WriteFamilyCard(dir, family);
        CTarnwick_MFCDlg window;
        ASSERT_TRUE(window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(window));
        const QString f = QString::fromLatin1(kFamilyName[family]);
        if (family == 0)
            Check(window, QStringLiteral("empty"));

        window.OpenMediumPath(QString::fromStdString(card));
        ASSERT_EQ(window.m_sourceOpen, 1);
        Check(window, f + QStringLiteral("_opened"));
        window.OnCommand(1021);
        Check(window, f + QStringLiteral("_opened_events"));
        // Every kind filtered out: the hint rows.
        window.m_dataSet.ApplyEventFilter(SF_BLOCK_STREAM, 0);
        window.FillEventList(window.ControlAs<QTreeWidget>(1080));
        Check(window, f + QStringLiteral("_opened_event_hint"));
        window.m_dataSet.ApplyEventFilter(SF_BLOCK_STREAM, 0xFFFFFFFFu);
        window.OnCommand(1020);

        auto* rows = window.ControlAs<QTreeWidget>(1080);
        ASSERT_GT(rows->topLevelItemCount(), 1);
        rows->topLevelItem(0)->setCheckState(0, Qt::Checked);
        rows->topLevelItem(1)->setCheckState(0, Qt::Checked);
        window.OnCommand(1070);
        ASSERT_EQ(window.m_loaded, 1);
        Check(window, f + QStringLiteral("_loaded"));
        // The camera windows: on the screen, nothing in them cut.
        window.OnCommand(314);
        QCoreApplication::processEvents();
        for (CAWViewDLG* camera : window.m_separateWnd) {
            if (camera == nullptr)
                continue;
            EXPECT_TRUE(ScreenAreas().front().available.contains(camera->frameGeometry()));
            EXPECT_TRUE(Misfits(*camera).isEmpty());
            SaveScreen(*camera, QStringLiteral("fit_") + f + QStringLiteral("_camera_window"));
        }
        window.OnCommand(314);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        window.OnCommand(1071);
        window.OnCommand(1022);
        rows->topLevelItem(0)->setCheckState(0, Qt::Checked);
        window.OnCommand(1070);
        ASSERT_EQ(window.m_loaded, 1);
        Check(window, f + QStringLiteral("_history"));
        // Where the history view keeps the seek bar (the standard family), its place lies plain
        // under the graph's time labels, not as an empty bar.
        if (const QWidget* bar = window.Control(1040); bar->isVisible()) {
            EXPECT_EQ(window.grab().toImage().pixelColor(bar->pos() + QPoint(200, 7)), QColor(62, 62, 62));
        }
    }
    EXPECT_TRUE(dialogs.m_seen.contains(QStringLiteral("CComProgDLG"))) << dialogs.m_seen.join(' ').toStdString();
    EXPECT_TRUE(dialogs.m_misfits.isEmpty()) << dialogs.m_misfits.join(QStringLiteral("\n")).toStdString();
}

// The shell's dialogs with the longest texts they are given: the password prompt of the open
// command, a card's firmware versions, the event kinds of the models that offer the most.
TEST_F(FitTest, EveryDialogTextFitsItsControl)
{
    const auto expectFits = [](QDialog& dialog, const char* name) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowWaitMs));
        SaveScreen(dialog, QStringLiteral("fit_dialog_") + QString::fromLatin1(name));
        const QStringList misfits = Misfits(dialog);
        EXPECT_TRUE(misfits.isEmpty()) << name << ":\n  " << misfits.join(QStringLiteral("\n  ")).toStdString();
        dialog.hide();
    };

    // The prompt stands on one line (a wrap would leave its last characters alone).
    CPasswdDLG password;
    expectFits(password, "password");

    QDir().mkpath(m_dir.path() + QStringLiteral("/card/config"));
    const std::pair<const char*, const char*> files[5] = {{"Version.ini", "FW=QZDR_AC_1.02.345"},
                                                          {"Version1.ini", "GPS=2.31.07"},
                                                          {"Version2.ini", "LTE=1.05.12"},
                                                          {"Version3.ini", "SUB=3.10.01"},
                                                          {"Version4.ini", "MCU=1.20.04"}};
    for (const auto& [name, line] : files) {
        QFile file(m_dir.path() + QStringLiteral("/card/config/") + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[INFO]\n") + line + "\n");
    }
    CVersionDLG version;
    version.m_mediumPath = m_dir.path() + QStringLiteral("/card");
    expectFits(version, "version");
    // The product name, the version number and the firmware versions begin in one column.
    const auto valueX = [&](const QLabel* label, const QString& value) {
        const int at = label->text().indexOf(value);
        return label->x() + label->fontMetrics().horizontalAdvance(label->text().left(at));
    };
    QLabel* product = nullptr;
    for (QLabel* label : version.findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral("Lumetra Dido")))
            product = label;
    ASSERT_NE(product, nullptr);
    const int numberX = valueX(version.findChild<QLabel*>(QStringLiteral("19100")), QStringLiteral("1.1.1.0"));
    const int blank = product->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    EXPECT_NEAR(valueX(product, QStringLiteral("Lumetra Dido")), numberX, blank / 2 + 1);
    EXPECT_EQ(version.findChild<QLabel*>(QStringLiteral("19101"))->x(), numberX);

    // The most named kinds (model code 52 with every kind on the card) and the numbered boxes.
    for (int device : {52, 22}) {
        CEvtListSelDLG filter;
        filter.m_deviceCode = device;
        filter.m_eventKinds = 0xFFFFFFFFu;
        expectFits(filter, device == 52 ? "event_filter" : "event_filter_numbered");
    }
}

// A place saved on a larger screen, a negative one and one beyond the right and bottom edges:
// the window comes back wholly inside the screen's available area, on a 1024 x 768 screen and on a
// 1280 x 1024 one.
TEST_F(FitTest, TheWindowComesBackWhollyOnTheScreen)
{
    struct Case {
        QRect screen;
        const char* saved;
        QPoint expected;
    };
    const Case cases[] = {
        {QRect(0, 0, 1024, 768), "[WPos] 300, 200, 1024, 768", {0, 0}},
        {QRect(0, 0, 1024, 768), "[WPos] -20, -10, 1024, 768", {0, 0}},
        {QRect(0, 0, 1024, 768), "[WPos] 1010, 760, 1024, 768", {0, 0}},
        {QRect(0, 0, 1280, 1024), "[WPos] 500, 400, 1024, 768", {256, 256}},
        {QRect(0, 0, 1280, 1024), "[WPos] 1200, 1000, 1024, 768", {256, 256}},
        {QRect(0, 0, 1280, 1024), "[WPos] 120, 90, 1024, 768", {120, 90}},
    };
    struct Restore {
        ~Restore() { SetScreenAreaProbe({}); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        SetScreenAreaProbe([&c] { return std::vector<CScreenArea>{{c.screen, c.screen}}; });
        QFile file(SettingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(c.saved) + "\r\n");
        file.close();
        CTarnwick_MFCDlg window;
        ASSERT_TRUE(window.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(window));
        EXPECT_EQ(window.frameGeometry().topLeft(), c.expected);
        EXPECT_TRUE(c.screen.contains(window.frameGeometry()));
        window.OnDestroy();
    }
}

// After a modal dialog over the window closes, the window has the keyboard again: its keys work
// without a click first. Without a window manager here, nothing else hands the keyboard back.
TEST_F(FitTest, TheKeyboardComesBackToTheWindowAfterADialog)
{
    CTarnwick_MFCDlg window;
    ASSERT_TRUE(window.OnInitDialog());
    ASSERT_TRUE(ShowAndActivate(window));
    // Closes the next modal dialog with its default button, as a user's Enter would.
    const auto closeNextDialog = [] {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            dialog->accept();
        });
        timer->start();
    };
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"version dialog", [&] { window.OnCommand(390); }},
        {"message box", [&] {
             QMessageBox box(QMessageBox::Information, QStringLiteral("Lumetra Dido"), QStringLiteral("OK"),
                             QMessageBox::Ok, &window);
             box.exec();
         }},
    };
    for (const auto& [name, run] : dialogs) {
        closeNextDialog();
        run();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kWindowWaitMs)) << name;
    }
    ASSERT_TRUE(PressKey(&window, Qt::Key_Q, Qt::ControlModifier));
    EXPECT_FALSE(window.isVisible());
    window.OnDestroy();
}

} // namespace
