// The skin's states as a user meets them in the window: the chosen list tab, projection button
// and mute keep their mark under the cursor and after a tick in the list, the transport row shows
// its symbols, and assistive tools find every skin button by name. Screenshots of each state are
// saved for review.

#include "tests/window/recording_window_fixture.h"

#include "app/skin_controls.h"

#include <QAccessible>
#include <QTest>
#include <QTreeWidget>

namespace {

class SkinStatesTest : public RecordingWindowTest {
protected:
    // Writes the card and opens it the way the command line does: lists read, tabs set.
    void OpenThroughTheWindow(const mw::CardDescription& d)
    {
        m_path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(m_path, d, &m_manifest, &error)) << error;
        m_window.OpenMediumPath(QString::fromStdString(m_path));
        ASSERT_EQ(m_window.m_sourceOpen, 1);
    }

    QImage Shot(int id) { return m_window.Control(id)->grab().toImage(); }

    void Hover(int id)
    {
        QWidget* control = m_window.Control(id);
        ASSERT_TRUE(control->isVisible()) << id;
        QTest::mouseMove(control);
        auto* button = static_cast<CImageButton*>(control);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->CursorInside(); }, kWindowWaitMs)) << id;
    }

    // The bar a chosen button carries under its face, whatever image it shows.
    static bool Marked(const QImage& button)
    {
        return QColor(button.pixel(button.width() / 2, button.height() - 3)) == CImageButton::CurrentBar();
    }
};

TEST_F(SkinStatesTest, TheChosenListTabKeepsItsMarkAfterATickAndUnderTheCursor)
{
    Start();
    mw::CardDescription d = TestCard(false);
    // The window's opener finds the management area at its fixed sector: a card of 1 GiB.
    d.cardBytes = 1ull << 30;
    d.normalRecordings = {TestRecording(1, 0), TestRecording(1, 1)};
    OpenThroughTheWindow(d);
    ASSERT_EQ(m_window.ControlAs<CImageTab>(1020)->Checked(), 1);

    // The user chooses the tab, ticks a row (the list takes the focus) and points at the tab.
    QTest::mouseClick(m_window.Control(1020), Qt::LeftButton);
    auto* list = m_window.ControlAs<QTreeWidget>(1080);
    ASSERT_GE(list->topLevelItemCount(), 1);
    TickRow(list, 0);
    ASSERT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(Marked(Shot(1020)));
    Hover(1020);
    EXPECT_TRUE(Marked(Shot(1020)));
    SaveScreen(m_window, QStringLiteral("skin_ticked_row_hovered_tab"));
    // Another tab under the cursor looks hovered, not chosen.
    Hover(1021);
    EXPECT_FALSE(Marked(Shot(1021)));
    EXPECT_TRUE(Marked(Shot(1020)));
}

TEST_F(SkinStatesTest, TheCurrentProjectionButtonAndMuteStandOutUnderTheCursor)
{
    Start();
    mw::CardDescription d = TestCard(true);
    d.normalRecordings = {TestRecording(1, 0, true)};
    d.normalRecordings[0].sound.enabled = true; // the mute button goes with the sound
    OpenCard(d);
    ShowList(RF_BLOCK_NORMAL);
    Load({0});
    ASSERT_EQ(m_window.m_loaded, 1);
    const int projections[6] = {3020, 3021, 3022, 3023, 3024, 3034};
    int current = 0;
    for (int id : projections) {
        ASSERT_TRUE(m_window.Control(id)->isVisible()) << id;
        if (m_window.ControlAs<CImageTab>(id)->Checked() != 0)
            current = id;
    }
    ASSERT_NE(current, 0);
    const int other = current == 3022 ? 3023 : 3022;

    // The current button under the cursor still reads as the current one; another button under
    // the cursor does not, though both show the image their set shares for hover and checked.
    Hover(current);
    EXPECT_TRUE(Marked(Shot(current)));
    SaveScreen(m_window, QStringLiteral("skin_current_projection_hovered"));
    Hover(other);
    EXPECT_FALSE(Marked(Shot(other)));
    EXPECT_TRUE(Marked(Shot(current)));
    SaveScreen(m_window, QStringLiteral("skin_other_projection_hovered"));

    // Mute on: the crossed-out speaker under the mark, at rest and under the cursor.
    ASSERT_TRUE(m_window.Control(4000)->isVisible());
    QTest::mouseClick(m_window.Control(4000), Qt::LeftButton);
    ASSERT_EQ(m_window.m_muted, 1);
    Hover(4000);
    EXPECT_TRUE(Marked(Shot(4000)));
    Hover(1071);
    const QImage mute = Shot(4000);
    EXPECT_TRUE(Marked(mute));
    int red = 0;
    for (int y = 0; y < mute.height(); ++y)
        for (int x = 0; x < mute.width(); ++x) {
            const QColor c = mute.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 130 && c.blue() < 130 ? 1 : 0;
        }
    EXPECT_GE(red, 6);
    // The transport row: each button its own symbol.
    SaveScreen(m_window, QStringLiteral("skin_mute_on_transport_row"));
}

TEST_F(SkinStatesTest, EverySkinButtonIsFoundByNameAndRole)
{
    Start();
    int buttons = 0;
    for (QAbstractButton* w : m_window.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        auto* button = dynamic_cast<CImageButton*>(w);
        if (button == nullptr)
            continue;
        ++buttons;
        const QString id = button->objectName();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr) << id.toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << id.toStdString();
        EXPECT_TRUE(a->role() == QAccessible::Button || a->role() == QAccessible::PageTab) << id.toStdString();
    }
    EXPECT_GT(buttons, 50);

    const auto name = [&](int id) {
        return QAccessible::queryAccessibleInterface(m_window.Control(id))->text(QAccessible::Name);
    };
    for (auto [id, text] : {std::pair{1070, "読み込み"}, {1071, "閉じる"}, {1020, "常時録画"}, {1021, "イベント記録"},
                            {1022, "履歴記録"}, {4011, "前コマ"}, {4015, "次コマ"}, {4014, "再生"}, {4000, "Mute"},
                            {3010, "カメラ2移動(左上)"}, {5020, "グラフ拡大"}})
        EXPECT_EQ(name(id), QString::fromUtf8(text)) << id;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_window.Control(1022))->role(), QAccessible::PageTab);
    // The camera buttons are named by what they do now.
    m_window.SetCameraTipsRowOrder();
    EXPECT_EQ(name(3011), QString::fromUtf8("カメラ2表示"));
    m_window.SetCameraTipsColumnOrder();
    EXPECT_EQ(name(3011), QString::fromUtf8("カメラ3表示"));
}

} // namespace
