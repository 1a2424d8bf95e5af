// What assistive tools find in the main window, walked from the window down as they walk it: every
// control has a name, in the window without a medium, with a recording loaded and in the history
// view; the seek bar and the volume slider are sliders whose value is their knob; the up-downs of
// the history search are spin boxes that their actions move; the hidden pan buttons are not there.

#include "tests/window/loaded_recording.h"
#include "tests/window/window_fixture.h"

#include "app/seek_bar.h"
#include "app/spin_button.h"
#include "tools/mediawriter/temp_dir.h"
#include "videoarea/telemetry_panel.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using windowtest::CardOptions;

bool IsControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ScrollBar:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Tree:
    case QAccessible::TreeItem:
    case QAccessible::Table:
    case QAccessible::Cell:
    case QAccessible::ColumnHeader:
    case QAccessible::MenuItem:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

bool Named(QAccessibleInterface* node)
{
    if (!node->text(QAccessible::Name).trimmed().isEmpty())
        return true;
    // A cell without text (an unticked check column, a field the recorder left empty) is read
    // with the header of its column.
    QAccessibleTableCellInterface* cell = node->tableCellInterface();
    QAccessibleInterface* table = cell != nullptr ? cell->table() : nullptr;
    return table != nullptr && table->tableInterface() != nullptr &&
           !table->tableInterface()->columnDescription(cell->columnIndex()).trimmed().isEmpty();
}

void Walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit)
{
    visit(node);
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* child = node->child(i))
            Walk(child, visit);
}

class AccessibilityTest : public WindowTest {
protected:
    void Load(CTarnwick_MFCDlg& w, uint32_t logRecords)
    {
        CardOptions options;
        options.sound = false;
        options.logRecords = logRecords;
        const std::string path = m_media.Path("card.img").string();
        std::string error;
        ASSERT_TRUE(mw::WriteCard(path, windowtest::MakeCard(options), &m_manifest, &error)) << error;
        ASSERT_TRUE(w.OnInitDialog());
        ASSERT_TRUE(ShowAndActivate(w));
        ASSERT_TRUE(windowtest::LoadIntoWindow(w, path, logRecords > 0 ? RF_BLOCK_LOG : RF_BLOCK_NORMAL, &error))
            << error;
    }

    // Every control of the tree, shown or hidden, has a name; none of the tree's nodes is one of
    // the pan buttons. Returns the node of each control by id.
    static std::map<int, QAccessibleInterface*> CheckTree(CTarnwick_MFCDlg& w)
    {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&w);
        EXPECT_NE(root, nullptr);
        std::map<int, QAccessibleInterface*> nodes;
        if (root == nullptr)
            return nodes;
        Walk(root, [&](QAccessibleInterface* node) {
            QObject* object = node->object();
            const QString id = object != nullptr ? object->objectName() : QString();
            if (object != nullptr && object->parent() == &w)
                nodes[id.toInt()] = node;
            EXPECT_TRUE(!IsControl(node->role()) || Named(node))
                << "role " << node->role() << " in " << id.toStdString() << " at "
                << node->rect().x() << "," << node->rect().y();
        });
        for (int id : {1180, 1181, 1182, 1183}) {
            EXPECT_EQ(nodes.count(id), 0u) << id;
            EXPECT_FALSE(w.Control(id)->isVisible()) << id;
        }
        return nodes;
    }

    mw::TempDir m_media{"accessibility"};
    mw::CardManifest m_manifest;
};

TEST_F(AccessibilityTest, WithoutAMediumEveryControlHasANameAndThePanButtonsAreNotThere)
{
    CTarnwick_MFCDlg w;
    ASSERT_TRUE(w.OnInitDialog());
    ASSERT_TRUE(ShowAndActivate(w));
    const auto nodes = CheckTree(w);
    EXPECT_EQ(nodes.at(1040)->role(), QAccessible::Slider);
    EXPECT_TRUE(nodes.at(1040)->state().disabled);
    // The history search, hidden until a log is loaded, is in the tree by its captions' names.
    EXPECT_EQ(nodes.at(6300)->text(QAccessible::Name), QString::fromUtf8("速度検索値"));
    EXPECT_EQ(nodes.at(6512)->text(QAccessible::Name), QString::fromUtf8("加速度しきい値 Z ±"));
    // The pan commands still come from their keys.
    std::vector<int> ran;
    w.m_commandTrace = [&](int id) { ran.push_back(id); };
    ASSERT_TRUE(PressKey(&w, Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(ran, std::vector<int>{1180});
}

TEST_F(AccessibilityTest, WithARecordingLoadedTheSlidersGiveTheirKnobs)
{
    CTarnwick_MFCDlg w;
    Load(w, 0);
    const auto nodes = CheckTree(w);
    QAccessibleInterface* seek = nodes.at(1040);
    QAccessibleInterface* volume = nodes.at(1050);
    for (QAccessibleInterface* slider : {seek, volume}) {
        EXPECT_EQ(slider->role(), QAccessible::Slider);
        ASSERT_NE(slider->valueInterface(), nullptr);
    }
    EXPECT_EQ(seek->text(QAccessible::Name), QString::fromUtf8("再生位置"));
    EXPECT_EQ(volume->text(QAccessible::Name), QString::fromUtf8("音量"));

    // The seek bar's value is where its knob stands for the frame shown.
    auto* bar = w.ControlAs<CPSliderCtrl>(1040);
    // The bar takes the mouse from the first paint of the recording on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->m_enabled != 0; }, kWindowWaitMs));
    EXPECT_FALSE(seek->state().disabled);
    EXPECT_EQ(seek->valueInterface()->maximumValue().toInt(), bar->m_barWidth - 10);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(330, 7));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(330, 7));
    const auto knob = [&] {
        return CTelemetryPanel::SeekKnobX(bar->m_barWidth, bar->m_totalFrames, w.m_frameIndex);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.m_frameIndex > 0 && seek->valueInterface()->currentValue() == knob(); },
                                kWindowWaitMs));
    EXPECT_GT(seek->valueInterface()->currentValue().toInt(), 0);

    // The volume slider's value is its knob, 0 to 50.
    w.OnCommand(360);
    EXPECT_EQ(volume->valueInterface()->currentValue().toInt(), w.m_volume - 8);
    w.OnCommand(361);
    EXPECT_EQ(volume->valueInterface()->currentValue().toInt(), w.m_volume - 8);
    EXPECT_EQ(volume->valueInterface()->maximumValue().toInt(), 50);
}

TEST_F(AccessibilityTest, InTheHistoryViewTheSearchControlsAreNamedAndTheUpDownsMove)
{
    CTarnwick_MFCDlg w;
    Load(w, 24);
    const auto nodes = CheckTree(w);
    for (auto [id, name] : {std::pair{6310, "加速度しきい値"}, {6311, "加速度しきい値 X ±"},
                            {6510, "加速度しきい値 X ±"}, {6420, "角速度しきい値 ω ±"}, {6010, "検索結果"}}) {
        EXPECT_TRUE(w.Control(id)->isVisible()) << id;
        EXPECT_EQ(nodes.at(id)->text(QAccessible::Name), QString::fromUtf8(name)) << id;
    }

    // An up-down is one spin box: its value is the position, its actions are the arrows, and
    // each move shows in its field as an arrow's does.
    QAccessibleInterface* spin = nodes.at(6410);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(spin->childCount(), 0);
    ASSERT_NE(spin->valueInterface(), nullptr);
    ASSERT_NE(spin->actionInterface(), nullptr);
    EXPECT_EQ(spin->valueInterface()->maximumValue().toInt(), 999);
    spin->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(spin->valueInterface()->currentValue().toInt(), 1);
    EXPECT_EQ(w.ControlAs<QLineEdit>(6510)->text(), QStringLiteral("0.01"));
    spin->valueInterface()->setCurrentValue(50);
    EXPECT_EQ(w.ControlAs<QLineEdit>(6510)->text(), QStringLiteral("0.50"));
    spin->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(w.ControlAs<CSpinButton>(6410)->GetPos(), 49);
    EXPECT_EQ(w.ControlAs<QLineEdit>(6510)->text(), QStringLiteral("0.49"));
}

} // namespace
