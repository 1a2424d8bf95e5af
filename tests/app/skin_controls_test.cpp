// Skinned buttons, owner-drawn lists and numeric fields: the image each button shows, what the
// list draws and ignores, and which characters a threshold field takes.

#include "app/skin_art.h"
#include "app/skin_controls.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The fill colour of the look a widget shows, probed away from label and border.
QColor ShownFill(QWidget& w)
{
    const QImage image = w.grab().toImage();
    return image.pixelColor(3, 3);
}

void SendMove(QWidget& w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), w.mapToGlobal(QPointF(pos)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

void SendPress(QWidget& w, QPoint pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), w.mapToGlobal(QPointF(pos)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

void SendClick(QWidget& w, QPoint pos)
{
    SendPress(w, pos);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), w.mapToGlobal(QPointF(pos)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
}

template <class Button>
void GiveSkin(Button& b, int controlId)
{
    int ids[5] = {};
    ASSERT_TRUE(SkinArtIdsOfControl(controlId, ids));
    b.resize(SkinArtSize(ids[0]));
    if constexpr (std::is_same_v<Button, CImageButton> || std::is_same_v<Button, CImagePlayButton>)
        b.SetBitmaps(SkinArtPixmap(ids[0]), SkinArtPixmap(ids[1]), SkinArtPixmap(ids[2]), SkinArtPixmap(ids[3]));
    else
        b.SetBitmaps(SkinArtPixmap(ids[0]), SkinArtPixmap(ids[1]), SkinArtPixmap(ids[2]), SkinArtPixmap(ids[3]),
                     SkinArtPixmap(ids[4]));
}

// A skinned button of the window's class for that control, with its images and size.
std::unique_ptr<CImageButton> Skinned(int controlId)
{
    std::unique_ptr<CImageButton> b;
    switch (controlId) {
    case 1024:
    case 4000: b = std::make_unique<CImageCheckButton>(); break;
    case 1020:
    case 3022:
    case 3011:
    case 1185: b = std::make_unique<CImageTab>(); break;
    case 4014: b = std::make_unique<CImagePlayButton>(); break;
    default: b = std::make_unique<CImageButton>(); break;
    }
    int ids[5] = {};
    EXPECT_TRUE(SkinArtIdsOfControl(controlId, ids)) << controlId;
    b->resize(SkinArtSize(ids[0]));
    EXPECT_TRUE(ApplyButtonSkin(*b, controlId));
    if (controlId == 1020)
        static_cast<CImageTab*>(b.get())->SetActive(0);
    return b;
}

void SetCheckedFlag(CImageButton& b, bool checked)
{
    if (auto* tab = dynamic_cast<CImageTab*>(&b))
        tab->SetChecked(checked ? 1 : 0);
    else if (auto* check = dynamic_cast<CImageCheckButton*>(&b))
        check->SetChecked(checked ? 1 : 0);
}

void SendFocus(QWidget& w, QEvent::Type type)
{
    QFocusEvent focus(type, Qt::MouseFocusReason);
    QApplication::sendEvent(&w, &focus);
}

// Share of the pixels of two looks that differ by more than a faint shade in some channel.
double ClearlyDifferent(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1.0;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            const int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                    std::abs(p.blue() - q.blue())});
            differ += d > 24 ? 1 : 0;
        }
    return static_cast<double>(differ) / (a.width() * a.height());
}

} // namespace

TEST(SkinArt, EveryButtonImageHasItsControlSizeAndLook)
{
    // Sizes the window's layouts rely on; unknown ids have no art (the caller then draws nothing).
    EXPECT_EQ(SkinArtSize(40571), QSize(103, 21));
    EXPECT_EQ(SkinArtSize(40250), QSize(54, 24));
    EXPECT_EQ(SkinArtSize(40611), QSize(315, 23));
    EXPECT_TRUE(SkinArtImage(40033).isNull());
    EXPECT_TRUE(SkinArtImage(12345).isNull());
    // Shared sets: the four corner buttons use one set; the mute button's checked look is 40071.
    int corner[5] = {};
    ASSERT_TRUE(SkinArtIdsOfControl(3012, corner));
    EXPECT_EQ(corner[0], 40340);
    EXPECT_EQ(SkinArtImage(40071).pixelColor(3, 3), SkinArtFill(SKIN_PRESSED));
    EXPECT_EQ(SkinArtImage(40570).pixelColor(3, 3), SkinArtFill(SKIN_CHECKED));
    EXPECT_EQ(SkinArtImage(40574).pixelColor(3, 3), SkinArtFill(SKIN_DISABLED));
    // The seek bar's track is the colour the bar makes transparent.
    EXPECT_EQ(SkinArtSize(40004), QSize(653, 16));
    EXPECT_EQ(SkinArtImage(40004).pixelColor(300, 8), QColor(9, 4, 4));
    EXPECT_EQ(SkinArtSize(40005), QSize(15, 16));
    // Button plates are opaque to their corners, so no background of the control shows beside
    // them (some buttons are given the window's brush, others not).
    for (int id : {40510, 40250, 40571, 40070})
        EXPECT_EQ(SkinArtImage(id).pixelColor(0, 0).alpha(), 255) << id;
}

TEST(SkinButtons, ImageChoiceFollowsEachClassTable)
{
    struct Case {
        const char* cls;
        SkinDrawAction action;
        bool selected, focused, inside, checked, sticky;
        SkinBitmap expected;
    };
    const Case cases[] = {
        {"button", ODA_SELECT, false, false, true, false, false, SB_HOVER},
        {"button", ODA_SELECT, true, false, false, false, false, SB_PRESSED},
        {"button", ODA_FOCUS, true, true, true, false, false, SB_NORMAL},
        {"button", ODA_DRAWENTIRE, false, false, true, false, false, SB_HOVER},
        {"button", ODA_DRAWENTIRE, false, true, false, false, false, SB_NORMAL},
        {"play", ODA_FOCUS, false, true, false, false, false, SB_HOVER},
        {"play", ODA_FOCUS, false, false, true, false, false, SB_NORMAL},
        {"play", ODA_DRAWENTIRE, false, true, false, false, false, SB_HOVER},
        {"play", ODA_DRAWENTIRE, true, true, true, false, false, SB_PRESSED},
        {"check", ODA_SELECT, true, false, true, true, false, SB_HOVER},
        {"check", ODA_SELECT, true, false, true, false, false, SB_PRESSED},
        {"check", ODA_FOCUS, false, true, false, true, false, SB_CHECKED},
        {"check", ODA_DRAWENTIRE, true, false, true, true, false, SB_HOVER},
        {"check", ODA_DRAWENTIRE, false, false, true, true, false, SB_PRESSED},
        {"check", ODA_DRAWENTIRE, false, false, true, false, false, SB_HOVER},
        {"check", ODA_DRAWENTIRE, false, false, false, true, false, SB_CHECKED},
        {"tab", ODA_SELECT, false, false, true, false, false, SB_CHECKED},
        {"tab", ODA_SELECT, true, false, true, false, true, SB_CHECKED},
        {"tab", ODA_SELECT, true, false, true, false, false, SB_PRESSED},
        {"tab", ODA_FOCUS, false, true, false, true, false, SB_HOVER},
        {"tab", ODA_DRAWENTIRE, true, false, true, true, false, SB_CHECKED},
        {"tab", ODA_DRAWENTIRE, true, false, true, false, false, SB_PRESSED},
        {"tab", ODA_DRAWENTIRE, false, false, true, false, false, SB_HOVER},
        {"tab", ODA_DRAWENTIRE, false, false, false, false, true, SB_NORMAL},
    };
    for (const Case& c : cases) {
        const SkinDrawState s{c.selected, c.focused, c.inside, c.checked, c.sticky};
        const std::string cls = c.cls;
        const SkinBitmap got = cls == "button" ? CImageButton::ChooseBitmap(c.action, s)
                               : cls == "play" ? CImagePlayButton::ChooseBitmap(c.action, s)
                               : cls == "check" ? CImageCheckButton::ChooseBitmap(c.action, s)
                                                : CImageTab::ChooseBitmap(c.action, s);
        EXPECT_EQ(got, c.expected) << cls << " action " << c.action << " sel " << c.selected << " foc "
                                   << c.focused << " in " << c.inside << " chk " << c.checked;
    }
}

TEST(SkinButtons, DisabledButtonShowsDisabledImageWhateverItsFlags)
{
    CImageCheckButton check;
    GiveSkin(check, 1024);
    check.SetChecked(1);
    CImageTab tab;
    GiveSkin(tab, 1020);
    tab.SetChecked(1);
    tab.SetActive(0);
    for (CImageButton* b : {static_cast<CImageButton*>(&check), static_cast<CImageButton*>(&tab)}) {
        b->setEnabled(false);
        EXPECT_EQ(ShownFill(*b), SkinArtFill(SKIN_DISABLED));
        EXPECT_EQ(b->CurrentBitmapKind(), SB_DISABLED);
        QImage out(b->size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        QPainter p(&out);
        b->PaintToDC(p);
        p.end();
        EXPECT_EQ(out.pixelColor(3, 3), SkinArtFill(SKIN_DISABLED));
        b->setEnabled(true);
        // Enabled again, at rest: the checked image, with the mark of the flag.
        out.fill(Qt::black);
        QPainter q(&out);
        b->PaintToDC(q);
        q.end();
        EXPECT_EQ(b->CurrentBitmapKind(), SB_CHECKED);
        EXPECT_EQ(out.pixelColor(out.width() / 2, out.height() - 3), CImageButton::CurrentBar());
    }
}

TEST(SkinButtons, HoverShowsHoverImageAndTakesFocusOnlyWhenNothingHasIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new CImageButton(&window);
    GiveSkin(*button, 1070);
    button->setFixedSize(103, 23);
    auto* other = new CImageButton(&window);
    other->setFixedSize(103, 23);
    layout->addWidget(button);
    layout->addWidget(other);
    window.show();

    EXPECT_EQ(ShownFill(*button), SkinArtFill(SKIN_NORMAL));
    SendMove(*button, QPoint(10, 10));
    EXPECT_TRUE(button->CursorInside());
    EXPECT_EQ(ShownFill(*button), SkinArtFill(SKIN_HOVER));
    EXPECT_EQ(window.focusWidget(), button);

    // Leaving with the button up: back to normal.
    SendMove(*button, QPoint(200, 10));
    EXPECT_EQ(ShownFill(*button), SkinArtFill(SKIN_NORMAL));

    // Another control holds the focus: hovering leaves it there.
    other->setFocus();
    ASSERT_EQ(window.focusWidget(), other);
    SendMove(*button, QPoint(10, 10));
    EXPECT_EQ(ShownFill(*button), SkinArtFill(SKIN_HOVER));
    EXPECT_EQ(window.focusWidget(), other);
}

TEST(SkinButtons, PressedLooksPerClass)
{
    // A plain button pressed shows its pressed image.
    CImageButton plain;
    GiveSkin(plain, 1070);
    SendPress(plain, QPoint(5, 5));
    ASSERT_TRUE(plain.isDown());
    EXPECT_EQ(ShownFill(plain), SkinArtFill(SKIN_PRESSED));

    // A sticky list tab held down shows its checked image, a mode tab its pressed one.
    CImageTab listTab;
    GiveSkin(listTab, 1021);
    listTab.SetActive(0);
    SendPress(listTab, QPoint(5, 5));
    listTab.grab();
    EXPECT_EQ(listTab.CurrentBitmapKind(), SB_CHECKED);
    CImageTab modeTab;
    GiveSkin(modeTab, 3020);
    SendPress(modeTab, QPoint(5, 5));
    EXPECT_EQ(ShownFill(modeTab), SkinArtFill(SKIN_PRESSED));

    // A checked toggle: checked at rest, pressed image under the cursor, hover image while held
    // (both under the mark of the checked flag).
    CImageCheckButton check;
    GiveSkin(check, 1024);
    check.SetChecked(1);
    check.grab();
    EXPECT_EQ(check.CurrentBitmapKind(), SB_CHECKED);
    SendMove(check, QPoint(5, 5));
    check.grab();
    EXPECT_EQ(check.CurrentBitmapKind(), SB_PRESSED);
    SendPress(check, QPoint(5, 5));
    check.grab();
    EXPECT_EQ(check.CurrentBitmapKind(), SB_HOVER);
    // Clicking does not toggle; the owner does.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), check.mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&check, &release);
    EXPECT_EQ(check.Checked(), 1);
    EXPECT_EQ(check.Toggle(), 0);
    EXPECT_EQ(check.Toggle(), 1);
}

TEST(SkinButtons, DraggingOffAndBackWhileHeldFollowsTheCursor)
{
    CImageButton button;
    GiveSkin(button, 1110);
    SendMove(button, QPoint(5, 5));
    SendPress(button, QPoint(5, 5));
    EXPECT_EQ(ShownFill(button), SkinArtFill(SKIN_PRESSED));
    // Off the button with the left button still down: no longer pressed nor inside.
    SendMove(button, QPoint(300, 5), Qt::LeftButton);
    EXPECT_FALSE(button.isDown());
    EXPECT_FALSE(button.CursorInside());
    EXPECT_NE(ShownFill(button), SkinArtFill(SKIN_PRESSED));
    // Back on it, still held: pressed again.
    SendMove(button, QPoint(6, 5), Qt::LeftButton);
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(button.CursorInside());
    EXPECT_EQ(ShownFill(button), SkinArtFill(SKIN_PRESSED));
}

TEST(SkinButtons, RunningTransportButtonKeepsHoverLookWhileFocused)
{
    QWidget window;
    auto* play = new CImagePlayButton(&window);
    GiveSkin(*play, 4014);
    window.show();
    EXPECT_EQ(ShownFill(*play), SkinArtFill(SKIN_NORMAL));
    play->setFocus();
    ASSERT_EQ(window.focusWidget(), play);
    EXPECT_EQ(ShownFill(*play), SkinArtFill(SKIN_HOVER));
    EXPECT_EQ(play->CtlColor().color(), QColor(0x52, 0x52, 0x52));
}

// Each look a state calls for stands out from the others, and the mark of a chosen button (its
// checked flag) survives whatever image a hover, a press or a focus change makes it show: the
// projection and camera buttons share one image between hover and checked, and a focus change
// draws a tab's hover or normal image.
TEST(SkinButtons, EveryStateReadsPlainlyAndTheChosenOneKeepsItsMark)
{
    struct Kind {
        int id;
        const char* what;
        bool checkable;
    };
    const Kind kinds[] = {
        {1020, "list tab", true},       {3022, "projection button", true}, {3011, "camera button", true},
        {1185, "night button", true},   {1024, "trigger toggle", true},    {4000, "mute", true},
        {1070, "push button", false},   {4014, "transport button", false},
    };
    using Act = std::function<void(CImageButton&)>;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const auto look = [&](bool checked, const Act& act) {
            auto b = Skinned(kind.id);
            SetCheckedFlag(*b, checked);
            act(*b);
            return b->grab().toImage();
        };
        const Act rest = [](CImageButton&) {};
        const Act hover = [](CImageButton& b) { SendMove(b, QPoint(5, 5)); };
        // The cursor comes in while nothing has the focus: the button takes it.
        const Act hoverTakingFocus = [](CImageButton& b) {
            SendMove(b, QPoint(5, 5));
            SendFocus(b, QEvent::FocusIn);
        };
        // A click elsewhere (a tick in the list) takes the focus away.
        const Act focusLost = [](CImageButton& b) {
            SendFocus(b, QEvent::FocusIn);
            b.grab();
            SendFocus(b, QEvent::FocusOut);
        };
        const Act press = [](CImageButton& b) { SendPress(b, QPoint(5, 5)); };
        const Act disable = [](CImageButton& b) { b.setEnabled(false); };

        const QImage normal = look(false, rest);
        const QImage hovered = look(false, hover);
        EXPECT_GT(ClearlyDifferent(look(false, press), normal), 0.5);
        // Some sets give one image to rest, hover and disabled (the mute and mode buttons).
        int ids[5] = {};
        ASSERT_TRUE(SkinArtIdsOfControl(kind.id, ids));
        if (ids[3] != ids[0]) {
            EXPECT_GT(ClearlyDifferent(look(false, disable), normal), 0.5);
        }
        if (ids[2] != ids[0]) {
            EXPECT_GT(ClearlyDifferent(hovered, normal), 0.5);
        }
        if (!kind.checkable)
            continue;
        const QImage checked = look(true, rest);
        EXPECT_GT(ClearlyDifferent(checked, normal), 0.5);
        EXPECT_GT(ClearlyDifferent(checked, hovered), 0.25);
        for (const Act& act : {hover, hoverTakingFocus, focusLost, press}) {
            const QImage chosen = look(true, act);
            EXPECT_GT(ClearlyDifferent(chosen, hovered), 0.25);
            EXPECT_GT(ClearlyDifferent(chosen, normal), 0.25);
        }
        // Disabled shows the disabled image whatever the flag.
        EXPECT_EQ(look(true, disable), look(false, disable));
    }
}

// The transport buttons draw their symbols, each its own, and the four camera buttons, which
// share one image set, each mark the corner they stand for.
TEST(SkinArt, TransportAndCameraButtonsCanBeToldApart)
{
    std::vector<std::pair<int, QImage>> shown;
    for (int id = 4010; id <= 4016; ++id)
        shown.emplace_back(id, Skinned(id)->grab().toImage());
    for (int id = 3010; id <= 3013; ++id)
        shown.emplace_back(id, Skinned(id)->grab().toImage());
    for (size_t i = 0; i < shown.size(); ++i) {
        // A symbol, not a bare plate: the ink covers a fair part of the face.
        int ink = 0;
        const QImage& image = shown[i].second;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                ink += qGray(image.pixel(x, y)) > 180 ? 1 : 0;
        EXPECT_GE(ink, 20) << shown[i].first;
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_GE(ClearlyDifferent(image, shown[j].second) * image.width() * image.height(), 12)
                << shown[i].first << " and " << shown[j].first;
    }
    // A sheet of every state of these buttons, for a look by eye.
    QImage sheet(5 * 60, static_cast<int>(shown.size()) * 28, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(56, 56, 56));
    QPainter p(&sheet);
    for (size_t i = 0; i < shown.size(); ++i) {
        int ids[5] = {};
        ASSERT_TRUE(SkinArtIdsOfControl(shown[i].first, ids));
        for (int s = 0; s < 5; ++s)
            if (ids[s] != 0)
                p.drawImage(s * 60 + 2, static_cast<int>(i) * 28 + 2, SkinArtImage(ids[s], shown[i].first));
    }
    p.end();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screens/skin");
    QDir().mkpath(dir);
    sheet.save(dir + QStringLiteral("/buttons-transport-camera.png"));

    // The set's own image, shown outside the window, marks no corner.
    EXPECT_NE(SkinArtImage(40340), SkinArtImage(40340, 3010));
    EXPECT_EQ(SkinArtImage(40340, 4010), SkinArtImage(40340));
}

// Assistive tools find every skin button by the caption it shows, or by its tip where it shows a
// symbol, see list tabs as page tabs and the state of the checked flag, and can press them.
TEST(SkinButtons, AssistiveToolsSeeNameRoleStateAndPress)
{
    auto load = Skinned(1070);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(load.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("読み込み"));
    int clicks = 0;
    QObject::connect(load.get(), &QAbstractButton::clicked, [&] { ++clicks; });
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    load->setEnabled(false);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(a->state().disabled);

    // A symbol button is named by its tip, and renamed with it.
    auto step = Skinned(3011);
    step->setToolTip(QString::fromUtf8("カメラ2表示"));
    QAccessibleInterface* s = QAccessible::queryAccessibleInterface(step.get());
    EXPECT_EQ(s->text(QAccessible::Name), QString::fromUtf8("カメラ2表示"));
    step->setToolTip(QString::fromUtf8("カメラ3表示"));
    EXPECT_EQ(s->text(QAccessible::Name), QString::fromUtf8("カメラ3表示"));
    EXPECT_TRUE(s->state().checkable);
    EXPECT_FALSE(s->state().checked);
    SetCheckedFlag(*step, true);
    EXPECT_TRUE(s->state().checked);

    // The caption names a button that also has a tip; the tip describes it.
    auto open = Skinned(8000);
    open->setToolTip(QString::fromUtf8("データフォルダを指定"));
    QAccessibleInterface* o = QAccessible::queryAccessibleInterface(open.get());
    EXPECT_EQ(o->text(QAccessible::Name), QString::fromUtf8("開く"));
    EXPECT_EQ(o->text(QAccessible::Description), QString::fromUtf8("データフォルダを指定"));

    auto tab = Skinned(1020);
    QAccessibleInterface* t = QAccessible::queryAccessibleInterface(tab.get());
    EXPECT_EQ(t->role(), QAccessible::PageTab);
    EXPECT_FALSE(t->state().selected);
    SetCheckedFlag(*tab, true);
    EXPECT_TRUE(t->state().selected);
}

TEST(SkinList, ItemsAreRoundedThirtySevenPixelRows)
{
    CDSListCtrl list;
    list.resize(345, 296);
    list.addItem(QStringLiteral("2026/12/14 09:00:00"));
    list.addItem(QStringLiteral("2026/12/14 09:01:00"));
    list.show();
    EXPECT_EQ(list.visualItemRect(list.item(1)).top(), CDSListCtrl::kItemHeight);
    EXPECT_EQ(list.visualItemRect(list.item(1)).height(), CDSListCtrl::kItemHeight);

    list.setCurrentRow(1);
    const QImage image = list.viewport()->grab().toImage();
    // Inside the rounded rectangle, left of the text: the item brush, or the highlight when selected.
    EXPECT_EQ(image.pixelColor(6, 18), QColor(0x3E, 0x3E, 0x3E));
    EXPECT_EQ(image.pixelColor(6, 37 + 18), list.palette().color(QPalette::Highlight));
    // The 3-pixel margin outside the rectangle is not the item's.
    EXPECT_NE(image.pixelColor(1, 18), QColor(0x3E, 0x3E, 0x3E).darker(400));
    EXPECT_EQ(image.pixelColor(3, 18), QColor(Qt::black)); // the outline
    // Yellow text somewhere in the first row.
    bool yellow = false;
    for (int x = 10; x < 335 && !yellow; ++x)
        for (int y = 5; y < 32 && !yellow; ++y)
            yellow = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() > 200 &&
                     image.pixelColor(x, y).blue() < 80;
    EXPECT_TRUE(yellow);
}

TEST(SkinList, LongTextsAreCutAtAWordEndOnlyPast27Bytes)
{
    const QFontMetrics metrics(QApplication::font());
    const int narrow = metrics.horizontalAdvance(QStringLiteral("aaaa bbbb cc"));
    const QString bytes27 = QStringLiteral("aaaa bbbb cccc dddd eeee ff");
    const QString bytes28 = QStringLiteral("aaaa bbbb cccc dddd eeee fff");
    ASSERT_EQ(CDSListCtrl::TextBytes(bytes27), 27);
    EXPECT_EQ(CDSListCtrl::DisplayText(bytes27, metrics, narrow), bytes27);
    const QString cut = CDSListCtrl::DisplayText(bytes28, metrics, narrow);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    const QString kept = cut.left(cut.size() - 3);
    EXPECT_TRUE(bytes28.startsWith(kept + QLatin1Char(' ')) || kept.isEmpty()) << cut.toStdString();
    // A text that fits is never cut.
    EXPECT_EQ(CDSListCtrl::DisplayText(bytes28, metrics, 10000), bytes28);
    // Bytes are counted in the recorder's code page: 14 kanji are 28 bytes there.
    const QString kanji14 = QStringLiteral("常時録画常時録画常時録画常時");
    EXPECT_EQ(CDSListCtrl::TextBytes(kanji14), 28);
    EXPECT_EQ(CDSListCtrl::TextBytes(kanji14.left(13) + QLatin1Char('a')), 27);
    EXPECT_EQ(CDSListCtrl::DisplayText(kanji14.left(13) + QLatin1Char('a'), metrics, 20), kanji14.left(13) + 'a');
    EXPECT_TRUE(CDSListCtrl::DisplayText(kanji14, metrics, 60).endsWith(QStringLiteral("...")));
}

TEST(SkinList, ClickBelowTheLastItemKeepsTheSelection)
{
    // Whatever selection mode the owner picks (an extended one clears on empty clicks).
    for (auto mode : {QAbstractItemView::SingleSelection, QAbstractItemView::ExtendedSelection}) {
        CDSListCtrl list;
        list.setSelectionMode(mode);
        list.resize(345, 296);
        for (int i = 0; i < 3; ++i)
            list.addItem(QString::number(i));
        list.show();
        list.setCurrentRow(1);
        const int end = 3 * CDSListCtrl::kItemHeight;
        for (int y : {end, end + 1, 290}) {
            SendClick(*list.viewport(), QPoint(50, y));
            EXPECT_EQ(list.currentRow(), 1) << y;
            EXPECT_TRUE(list.item(1)->isSelected()) << y;
        }
        SendClick(*list.viewport(), QPoint(50, end - 1));
        EXPECT_EQ(list.currentRow(), 2);
    }

    // Scrolled down: the items end higher, by the scrolled rows.
    CDSListCtrl tall;
    tall.resize(345, 296);
    for (int i = 0; i < 12; ++i)
        tall.addItem(QString::number(i));
    tall.show();
    tall.setCurrentRow(0);
    tall.verticalScrollBar()->setValue(tall.verticalScrollBar()->maximum());
    const int top = tall.verticalScrollBar()->value();
    const int tallEnd = (12 - top) * CDSListCtrl::kItemHeight;
    if (top > 0 && tallEnd < tall.viewport()->height()) {
        SendClick(*tall.viewport(), QPoint(50, tallEnd + 2));
        EXPECT_EQ(tall.currentRow(), 0);
    }
}

TEST(NumEdit, TakesOneDecimalNumberCharacterByCharacter)
{
    CNumEdit edit;
    auto type = [&edit](const QString& chars) {
        for (const QChar c : chars) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&edit, &key);
        }
    };
    type(QStringLiteral("12.5"));
    EXPECT_EQ(edit.text(), QStringLiteral("12.5"));
    type(QStringLiteral(".a-+e 7"));
    EXPECT_EQ(edit.text(), QStringLiteral("12.57"));
    // A full stop is refused while one stands anywhere, even inside the selection it would replace.
    edit.selectAll();
    type(QStringLiteral("."));
    EXPECT_EQ(edit.text(), QStringLiteral("12.57"));
    // Backspace edits as usual.
    edit.deselect();
    edit.end(false);
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    QApplication::sendEvent(&edit, &back);
    EXPECT_EQ(edit.text(), QStringLiteral("12.5"));
    // An empty field takes a full stop.
    edit.clear();
    type(QStringLiteral("."));
    EXPECT_EQ(edit.text(), QStringLiteral("."));

    // Pasted text must be such a number too.
    edit.setText(QStringLiteral("3"));
    edit.end(false);
    QApplication::clipboard()->setText(QStringLiteral("x.1.2"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("3"));
    QApplication::clipboard()->setText(QStringLiteral(".25"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("3.25"));
}
