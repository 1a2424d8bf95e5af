// Angle dialog: what reaches the caller for OK, typed values, arrows, cancel and medium removal.

#include "render/rotation_dialog.h"

#include "platform/messages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Sends a press and then a release through sendEvent, so the widget has handled both before Key
// returns; the text argument is the character a QLineEdit inserts for a key press.
void Key(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

// selectAll plus Backspace empties the box, so the text replaces the value shown at open (180).
// Digits are sent as Qt::Key_0..Key_9; every other character goes out as Key_A carrying its own
// text, which leaves the line edit to accept or drop it, as "4x5" showing "45" proves.
void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    Key(edit, Qt::Key_Backspace);
    for (QChar ch : text)
        Key(edit, ch.isDigit() ? Qt::Key_0 + (ch.unicode() - '0') : Qt::Key_A, QString(ch));
}

// open() shows the dialog without blocking, so the test keeps driving it. The tests find the edit
// by the object name "30001" and buttons by ids: "1" accepts, "2" rejects, and
// "30000up"/"30000down" are the arrows.
struct Opened {
    CRotationDLG dlg;
    QLineEdit* edit;
    Opened()
    {
        dlg.open();
        edit = dlg.findChild<QLineEdit*>(QStringLiteral("30001"));
    }
    QAbstractButton* Button(const char* id) { return dlg.findChild<QAbstractButton*>(QString::fromLatin1(id)); }
};

} // namespace

TEST(RotationDialog, OkAtOnceGives180)
{
    Opened o;
    ASSERT_NE(o.edit, nullptr);
    EXPECT_EQ(o.edit->text(), QStringLiteral("180"));
    o.Button("1")->click();
    EXPECT_FALSE(o.dlg.isVisible());
    EXPECT_EQ(o.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(o.dlg.m_resultAngle, 180);
}

TEST(RotationDialog, TypedValuesReachTheCallerUnclamped)
{
    struct Case {
        const char* typed;
        const char* shown;
        int32_t angle;
    };
    // The box keeps at most three characters ("1234" shows "123"), non-digits never appear, an
    // empty box reaches the caller as 0, and values above 359 pass through unchanged.
    const Case cases[] = {
        {"45", "45", 45},   {"400", "400", 400}, {"0", "0", 0},       {"", "", 0},
        {"999", "999", 999}, {"1234", "123", 123}, {"4x5", "45", 45}, {"359", "359", 359},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        Opened o;
        Type(o.edit, QString::fromLatin1(k.typed));
        EXPECT_EQ(o.edit->text(), QString::fromLatin1(k.shown));
        Key(o.edit, Qt::Key_Return); // Enter is OK
        EXPECT_EQ(o.dlg.result(), QDialog::Accepted);
        EXPECT_EQ(o.dlg.m_resultAngle, k.angle);
    }
}

TEST(RotationDialog, ArrowsStayInRange)
{
    Opened o;
    o.Button("30000up")->click();
    // Up from the opening 180 gives 181; the two Down keys that follow give 179. Later, Up at 359
    // and Down at 1 leave the value where it is.
    EXPECT_EQ(o.edit->text(), QStringLiteral("181"));
    Key(o.edit, Qt::Key_Down);
    Key(o.edit, Qt::Key_Down);
    EXPECT_EQ(o.edit->text(), QStringLiteral("179"));
    Type(o.edit, QStringLiteral("359"));
    o.Button("30000up")->click();
    EXPECT_EQ(o.edit->text(), QStringLiteral("359"));
    Type(o.edit, QStringLiteral("1"));
    o.Button("30000down")->click();
    EXPECT_EQ(o.edit->text(), QStringLiteral("1"));
    o.Button("1")->click();
    EXPECT_EQ(o.dlg.m_resultAngle, 1);
}

TEST(RotationDialog, CancelAndEscapeGiveZero)
{
    Opened a;
    Type(a.edit, QStringLiteral("90"));
    a.Button("2")->click();
    EXPECT_EQ(a.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(a.dlg.m_resultAngle, 0);
    // After Cancel the caller's angle is 0, but SpinPosition still reports the 90 that was typed.
    EXPECT_EQ(a.dlg.SpinPosition(), 90); // the box still shows the number

    Opened b;
    Key(b.edit, Qt::Key_Escape);
    EXPECT_FALSE(b.dlg.isVisible());
    EXPECT_EQ(b.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(b.dlg.m_resultAngle, 0);
}

TEST(RotationDialog, MediumRemovalClosesWithMinusOne)
{
    Opened o;
    intptr_t answer = 99;
    // The answer starts at 99, so reading 0 shows the handler wrote it; true means the message was
    // delivered.
    EXPECT_TRUE(SendMessageTo(&o.dlg, UM_SOURCE_REMOVED, 0, 0, &answer));
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(o.dlg.isVisible());
    EXPECT_EQ(o.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(o.dlg.m_resultAngle, -1);

    // Posted from elsewhere, the same.
    Opened p;
    // PostMessageTo only queues the message; processEvents below delivers it before the checks
    // run.
    ASSERT_TRUE(PostMessageTo(&p.dlg, UM_SOURCE_REMOVED));
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.dlg.isVisible());
    EXPECT_EQ(p.dlg.m_resultAngle, -1);
}
