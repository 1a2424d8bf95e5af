/*
 * Checks the event kind filter dialog CEvtListSelDLG. BoxesFor maps a device code and the
 * present-kind bits to an ordered list of check boxes, each with a label and a mask bit. BuildMask
 * turns the tick state back into a mask with bit 31 always cleared. OnInitDialog reads
 * m_deviceCode, m_eventKinds and m_mask, creates boxes named 33004 plus their index, ticks them
 * from the mask, and sizes the dialog. The buttons then update m_boxChecked and m_mask and set the
 * dialog's result.
 */
#include "app/event_filter_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace {

// Collects the labels in box order so a whole list can be compared at once.
QStringList Labels(const std::vector<EventFilterBox>& boxes) {
    QStringList l;
    for (const EventFilterBox& b : boxes) l << b.label;
    return l;
}

// The three inputs must be set before OnInitDialog, which reads them to build the boxes.
std::unique_ptr<CEvtListSelDLG> Dialog(int code, uint32_t kinds, uint32_t mask) {
    auto dlg = std::make_unique<CEvtListSelDLG>();
    dlg->m_deviceCode = code;
    dlg->m_eventKinds = kinds;
    dlg->m_mask = mask;
    dlg->OnInitDialog();
    return dlg;
}

// Returns null for any index at or beyond m_boxCount.
QCheckBox* Box(CEvtListSelDLG& dlg, int k) {
    return dlg.findChild<QCheckBox*>(QString::number(33004 + k));
}

// Code 16 offers nothing even with every kind bit set. The unknown codes 99 and -1 give the same
// four boxes, and 99's 0x10 bit adds nothing.
TEST(EventFilterDialogTest, BoxesOfferedByDeviceCodeAndPresentKinds) {
    const struct {
        int code;
        uint32_t kinds;
        QStringList labels;
    } cases[] = {
        {15, 0, {"ワンタッチ"}},
        {60, 0x800000, {"ワンタッチ", "イベント"}},
        {16, 0xFFFFFFFF, {}},
        {21, 0, {"衝撃", "急発進/急ブレーキ", "急ハンドル", "ワンタッチ", "外部トリガ1"}},
        {31, 0x10, {"衝撃", "急発進/急ブレーキ", "急ハンドル", "急旋回", "外部トリガ2", "ワンタッチ"}},
        {34, 0, {"衝撃", "急発進/急ブレーキ", "急ハンドル", "急旋回", "外部トリガ2"}},
        {33, 0, {"外部トリガ1"}},
        {58, 0, {"衝撃", "急発進", "急ブレーキ", "急ハンドル", "ワンタッチ", "外部トリガ1"}},
        {64, 0, {"衝撃", "急発進", "急ブレーキ", "急ハンドル", "ワンタッチ"}},
        {52, 0x110, {"衝撃", "急発進", "急ブレーキ", "急ハンドル", "急旋回", "外部トリガ1", "ワンタッチ"}},
        {63, 0x200000 | 0x80000 | 0x200 | 0x800000,
         {"衝撃", "急発進", "急ブレーキ", "急ハンドル", "急旋回", "外部トリガ2", "ACCスイッチ",
          "キーOFF忘れ", "エリアA検知", "エリアB検知", "イベント"}},
        {56, 0x40000, {"衝撃", "急発進", "急ブレーキ", "急ハンドル", "ワンタッチ", "居眠り"}},
        {56, 0x20000, {"衝撃", "急発進", "急ブレーキ", "急ハンドル", "ワンタッチ", "わき見"}},
        {99, 0x10, {"衝撃", "急発進/急ブレーキ", "急ハンドル", "ワンタッチ"}},
        {-1, 0, {"衝撃", "急発進/急ブレーキ", "急ハンドル", "ワンタッチ"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Labels(CEvtListSelDLG::BoxesFor(c.code, c.kinds)), c.labels) << "code " << c.code;

    // Code 22 gives 22 numbered boxes, "0" to "21", which have no single bit (-1). When 0x800000
    // is present, a 23rd box on bit 23 follows them.
    const auto numbered = CEvtListSelDLG::BoxesFor(22, 0x800000);
    ASSERT_EQ(numbered.size(), 23u);
    EXPECT_EQ(numbered[0].label, "0");
    EXPECT_EQ(numbered[21].label, "21");
    EXPECT_EQ(numbered[21].bit, -1);
    EXPECT_EQ(numbered[22].bit, 23);
}

TEST(EventFilterDialogTest, MaskKeepsKindsWithoutABoxAndAlwaysClearsBit31) {
    // Pads the tick array to 23 entries so BuildMask can read an index for any box count used
    // here.
    auto mask = [](int code, uint32_t kinds, std::vector<int> checked) {
        checked.resize(23, 0);
        return CEvtListSelDLG::BuildMask(code, CEvtListSelDLG::BoxesFor(code, kinds), checked.data());
    };
    // Code 15's first box is bit 4, so unticking it gives 0x7FFFFFEF. Ticking it gives 0x7FFFFFFF,
    // because bit 31 is cleared either way.
    EXPECT_EQ(mask(15, 0, {0}), 0x7FFFFFEFu);
    EXPECT_EQ(mask(15, 0, {1}), 0x7FFFFFFFu);
    EXPECT_EQ(mask(15, 0x800000, {1, 0}), 0x7F7FFFFFu);
    // 0xA in the low nibble means bits 0 and 2 are cleared. These are the bits of the unticked
    // boxes 0 and 3.
    EXPECT_EQ(mask(38, 0, {0, 1, 1, 0, 1, 1}), 0x7FFFFFFAu);
    EXPECT_EQ(mask(16, 0x800000, {}), 0x7FFFFFFFu);

    // For code 22, all numbered boxes ticked pass every kind. A single unticked numbered box
    // (index 7) gives 0, even when the bit-23 box is ticked.
    std::vector<int> all(22, 1);
    EXPECT_EQ(mask(22, 0, all), 0x7FFFFFFFu);
    all.push_back(0);
    EXPECT_EQ(mask(22, 0x800000, all), 0x7F7FFFFFu);
    all[7] = 0;
    EXPECT_EQ(mask(22, 0x800000, all), 0u);
    all[22] = 1;
    EXPECT_EQ(mask(22, 0x800000, all), 0u);
}

TEST(EventFilterDialogTest, BoxesArePlacedFromTheMaskAndSizeTheDialog) {
    // ~0x40 clears bit 6, so only the box on that bit opens unticked.
    auto dlg = Dialog(52, 0x110, ~0x40u);
    EXPECT_EQ(dlg->windowTitle(), "トリガ種類選択");
    ASSERT_EQ(dlg->m_boxCount, 7);
    for (int k = 0; k < 7; ++k) {
        QCheckBox* b = Box(*dlg, k);
        ASSERT_NE(b, nullptr) << k;
        // Box k sits at y = 40 + 40k and is 50 tall. The last box ends at 40 + 240 + 50 = 330, and
        // the dialog is 120 taller than that, at 450.
        EXPECT_EQ(b->geometry(), QRect(50, 40 + 40 * k, 420, 50)) << k;
    }
    EXPECT_EQ(Box(*dlg, 7), nullptr);
    EXPECT_EQ(Box(*dlg, 6)->text(), "ワンタッチ");
    EXPECT_EQ(Box(*dlg, 6)->geometry().y() + Box(*dlg, 6)->geometry().height(), 330);
    EXPECT_EQ(dlg->height(), 450);
    EXPECT_FALSE(Box(*dlg, 2)->isChecked());  // "急ブレーキ", bit 6 clear in the mask
    EXPECT_TRUE(Box(*dlg, 0)->isChecked());

    const int w = dlg->width(), h = dlg->height();
    // The buttons are placed from the dialog's size and are all 100 by 30. 33000 and 33001 are
    // centred 110 above the bottom edge; 33003, "1" and "2" are right-aligned 70 above it.
    const struct { const char* id; QRect rect; } buttons[] = {
        {"33000", QRect(w / 2 - 105, h - 110, 100, 30)}, {"33001", QRect(w / 2 + 5, h - 110, 100, 30)},
        {"33003", QRect(w - 340, h - 70, 100, 30)}, {"1", QRect(w - 230, h - 70, 100, 30)},
        {"2", QRect(w - 120, h - 70, 100, 30)},
    };
    for (const auto& b : buttons) {
        auto* button = dlg->findChild<QPushButton*>(b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(button->geometry(), b.rect) << b.id;
    }
    EXPECT_TRUE(dlg->findChild<QPushButton*>("2")->isDefault());
    EXPECT_TRUE(dlg->findChild<QPushButton*>("33002")->isHidden());
}

TEST(EventFilterDialogTest, ClicksAndButtonsDriveTheMask) {
    // An all-pass mask opens both of code 15's boxes ticked.
    auto dlg = Dialog(15, 0x800000, 0xFFFFFFFF);
    ASSERT_EQ(dlg->m_boxCount, 2);
    Box(*dlg, 0)->click();  // untick "ワンタッチ"
    EXPECT_EQ(dlg->m_boxChecked[0], 0);
    EXPECT_FALSE(Box(*dlg, 0)->isChecked());
    // "1" commits the mask (bit 4 cleared, bit 31 cleared) and sets the show result.
    dlg->findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dlg->result(), kFilterResultShow);
    EXPECT_EQ(dlg->m_mask, 0x7FFFFFEFu);

    // 33001 unticks every box, so OK also clears bit 23, giving 0x7F7FFFEF. 33000 ticks both boxes
    // again.
    dlg->findChild<QPushButton*>("33001")->click();
    EXPECT_FALSE(Box(*dlg, 1)->isChecked());
    dlg->OnOK();
    EXPECT_EQ(dlg->m_mask, 0x7F7FFFEFu);
    dlg->findChild<QPushButton*>("33000")->click();
    EXPECT_EQ(dlg->m_boxChecked[0] + dlg->m_boxChecked[1], 2);
    dlg->OnOK();
    EXPECT_EQ(dlg->m_mask, 0x7FFFFFFFu);

    // Indexes outside 0 to 22 must be ignored without effect.
    dlg->OnBoxCommand(-1);  // ids outside the boxes are ignored
    dlg->OnBoxCommand(23);
    dlg->findChild<QPushButton*>("33003")->click();
    EXPECT_EQ(dlg->result(), kFilterResultSort);
    dlg->findChild<QPushButton*>("2")->click();
    EXPECT_EQ(dlg->result(), kFilterResultCancel);
}

TEST(EventFilterDialogTest, ModalRunReturnsTheSortResult) {
    auto dlg = std::make_unique<CEvtListSelDLG>();
    dlg->m_deviceCode = 21;
    // The zero-delay timer fires only once exec's event loop runs. Its check therefore shows the
    // boxes are built when the dialog is shown, not when it is constructed.
    QTimer::singleShot(0, dlg.get(), [&] {
        EXPECT_EQ(dlg->m_boxCount, 5);  // built when shown
        dlg->findChild<QPushButton*>("33003")->click();
    });
    EXPECT_EQ(dlg->exec(), kFilterResultSort);
}

// Code 22 keeps only "all kinds" or "none": the boxes open ticked when the mask lets everything
// pass, so confirming without a change does not hide every event.
TEST(EventFilterDialogTest, NumberedBoxesOpenFromTheMaskAndKeepItWhenConfirmed) {
    // All three start masks let every numbered kind pass, so every box opens ticked and confirming
    // gives 0x7FFFFFFF.
    for (uint32_t start : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x7F7FFFFFu}) {
        auto dlg = Dialog(22, 0, start);
        ASSERT_EQ(dlg->m_boxCount, 22);
        for (int k = 0; k < 22; ++k) EXPECT_TRUE(Box(*dlg, k)->isChecked()) << k;
        dlg->OnOK();
        EXPECT_EQ(dlg->m_mask, 0x7FFFFFFFu);
    }
    auto none = Dialog(22, 0, 0);
    EXPECT_FALSE(Box(*none, 0)->isChecked());
    EXPECT_EQ(Box(*none, 21)->geometry(), QRect(400, 80, 60, 50));
    EXPECT_EQ(none->height(), 330);
    // Selecting all and then unticking box 13 leaves one numbered box clear, which collapses the
    // mask to 0.
    none->OnSelectAll();
    Box(*none, 13)->click();
    none->OnOK();
    EXPECT_EQ(none->m_mask, 0u);

    // With the "イベント" box: under the grid, not past 22 empty rows.
    auto withEvent = Dialog(22, 0x800000, 0x7F7FFFFF);
    ASSERT_EQ(withEvent->m_boxCount, 23);
    EXPECT_TRUE(Box(*withEvent, 0)->isChecked());
    EXPECT_FALSE(Box(*withEvent, 22)->isChecked());
    // The bit-23 box sits at y 200 under the grid and ends at 250, so the dialog is 250 + 120 =
    // 370 tall.
    EXPECT_EQ(Box(*withEvent, 22)->geometry(), QRect(50, 200, 420, 50));
    EXPECT_EQ(withEvent->height(), 370);
    withEvent->OnOK();
    EXPECT_EQ(withEvent->m_mask, 0x7F7FFFFFu);
}

TEST(EventFilterDialogTest, ModelWithoutKindsSaysSoAndPassesEverything) {
    // With no boxes the dialog is 210 tall, 33003 is disabled, and a note label appears. OK then
    // passes every kind, whatever the start mask.
    auto dlg = Dialog(16, 0x800000, 0x12345);
    EXPECT_EQ(dlg->m_boxCount, 0);
    EXPECT_EQ(Box(*dlg, 0), nullptr);
    EXPECT_EQ(dlg->height(), 210);
    EXPECT_FALSE(dlg->findChild<QPushButton*>("33003")->isEnabled());
    bool noted = false;
    for (QLabel* l : dlg->findChildren<QLabel*>()) noted = noted || l->text() == "選択できるトリガ種類はありません";
    EXPECT_TRUE(noted);
    dlg->OnSelectAll();
    dlg->OnOK();
    EXPECT_EQ(dlg->m_mask, 0x7FFFFFFFu);

    // Rebuilding for another model replaces the boxes and the note.
    dlg->m_deviceCode = 15;
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->m_boxCount, 2);
    EXPECT_NE(Box(*dlg, 0), nullptr);
    EXPECT_TRUE(dlg->findChild<QPushButton*>("33003")->isEnabled());
}

}  // namespace
