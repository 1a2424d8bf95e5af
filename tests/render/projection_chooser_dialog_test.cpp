// Projection chooser: the marked button, the result of each button, the tall layout and Enter.

#include "render/projection_chooser_dialog.h"
#include "widgets/skin_buttons.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// Object names of the chooser's seven buttons; the tests also look up the first six as tabs, and
// the seventh cancels.
const char* const kIds[7] = {"32000", "32001", "32002", "32003", "32004", "32005", "32006"};

// Both helpers find a child by the same name and give null when none has that type.
CImageButton* Button(CDXViewDLG& d, int i) { return d.findChild<CImageButton*>(QString::fromLatin1(kIds[i])); }
CImageTab* Tab(CDXViewDLG& d, int i) { return d.findChild<CImageTab*>(QString::fromLatin1(kIds[i])); }

// Sends only a key press, with no release, straight to the widget and returns once it is handled.
void Enter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

} // namespace

TEST(ProjectionChooser, MarksTheCurrentProjection)
{
    // Current mode -> index of the marked button, -1 for none.
    const int marked[16] = {0, 0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE(mode);
        CDXViewDLG d;
        d.m_mode = static_cast<uint8_t>(mode);
        d.open();
        for (int i = 0; i < 6; ++i) {
            ASSERT_NE(Tab(d, i), nullptr);
            EXPECT_EQ(Tab(d, i)->Checked() != 0, i == marked[mode]) << kIds[i];
        }
        d.reject();
    }
}

TEST(ProjectionChooser, EachButtonReturnsItsProjection)
{
    // No button gives mode 1: button 0 gives 0 and the rest give 2 to 6.
    const uint8_t results[6] = {0, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kIds[i]);
        CDXViewDLG d;
        // Mode 9 has no button, so the mode read afterwards can only come from the click.
        d.m_mode = 9;
        d.open();
        Button(d, i)->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.m_mode, results[i]);
    }
    CDXViewDLG c;
    c.m_mode = 3;
    c.open();
    // The seventh button rejects and leaves the mode as it was.
    Button(c, 6)->click();
    EXPECT_EQ(c.result(), QDialog::Rejected);
    EXPECT_EQ(c.m_mode, 3);
}

TEST(ProjectionChooser, StandardAndTallLayouts)
{
    CDXViewDLG s;
    s.m_deviceFlags = 0x1000;
    s.open();
    EXPECT_FALSE(s.IsTallLayout());
    EXPECT_EQ(s.size(), QSize(601, 602));
    EXPECT_TRUE(Button(s, 3)->isVisible());
    EXPECT_EQ(Button(s, 2)->property("normalImage").toInt(), 40830);
    EXPECT_EQ(Button(s, 4)->property("normalImage").toInt(), 40850);
    EXPECT_EQ(Button(s, 5)->property("hoverImage").toInt(), 40871);
    s.reject();

    CDXViewDLG t;
    // These flags select the tall layout: 184 pixels shorter, button 3 hidden, other images on
    // buttons 2 and 4, and button 5 placed below the visible area.
    t.m_deviceFlags = 0x3000 | 0x5;
    t.open();
    EXPECT_TRUE(t.IsTallLayout());
    EXPECT_EQ(t.size(), QSize(601, 418));
    EXPECT_FALSE(Button(t, 3)->isVisible());
    EXPECT_EQ(Button(t, 2)->property("normalImage").toInt(), 40860);
    EXPECT_EQ(Button(t, 4)->property("normalImage").toInt(), 40870);
    EXPECT_EQ(Button(t, 4)->property("pressedImage").toInt(), 40872);
    EXPECT_EQ(Button(t, 4)->geometry(), QRect(16, 320, 572, 82));
    // The 180-degree button lies below the shortened window.
    EXPECT_GE(Button(t, 5)->geometry().top(), t.height());
    Button(t, 4)->click();
    EXPECT_EQ(t.m_mode, 5);
}

TEST(ProjectionChooser, EnterActsOnTheFocusedButtonOnly)
{
    CDXViewDLG a;
    a.open();
    Button(a, 2)->setFocus();
    // Enter on the focused button clicks it, so button 2 accepts with mode 3.
    Enter(Button(a, 2));
    EXPECT_EQ(a.result(), QDialog::Accepted);
    EXPECT_EQ(a.m_mode, 3);

    CDXViewDLG b;
    b.m_mode = 2;
    b.open();
    Button(b, 6)->setFocus();
    Enter(Button(b, 6));
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(b.result(), QDialog::Rejected);
    EXPECT_EQ(b.m_mode, 2);

    CDXViewDLG c;
    c.m_mode = 4;
    c.open();
    // With no widget focused, Enter does nothing and the dialog stays open.
    if (QWidget* f = c.focusWidget())
        f->clearFocus();
    Enter(&c);
    EXPECT_TRUE(c.isVisible());
    EXPECT_EQ(c.m_mode, 4);
    c.reject();
}
