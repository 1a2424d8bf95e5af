/*
 * Tests the list-sorting helpers behind the event list, the hit list and the loaded-recordings
 * list. Row and Context build inputs whose keys are chosen so each expected order can be traced by
 * hand: start times fall by 100 per entry and end times alternate 0 and 1. A column's sort
 * direction is one bit of a shared byte whose top two bits hold the loaded-list order mode, and
 * the tests check that neither part changes the other. Sorts return row indices, and equal keys
 * keep their input order in both directions.
 */
#include "app/list_sorting.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Fills only the state image and columns 1, 3, 4 and 5; column 1 holds the one-based entry number
// as text.
EventListRow Row(int state, const std::string& number, const std::string& c3 = "",
                 const std::string& c4 = "", const std::string& c5 = "") {
    EventListRow r;
    r.stateImage = state;
    r.columns[1] = number;
    r.columns[3] = c3;
    r.columns[4] = c4;
    r.columns[5] = c5;
    return r;
}

// A data set of five entries whose start times run backwards and whose end times repeat.
EventSortContext Context(int format, std::vector<uint16_t>* asked = nullptr) {
    EventSortContext ctx;
    ctx.recordingFormat = format;
    ctx.entryCount = 5;
    // Entries 0 to 4 start at 1000, 900, 800, 700 and 600, so a higher number means an earlier
    // start.
    ctx.startTime = [asked](uint16_t e) {
        if (asked) asked->push_back(e);
        return int64_t{1000} - e * 100;
    };
    // Both callbacks log each entry they are asked for, so a test can check that no entry at or
    // past entryCount is looked up.
    ctx.endTime = [asked](uint16_t e) {
        if (asked) asked->push_back(e);
        return int64_t{e % 2};
    };
    return ctx;
}

// Rows that put every comparison under strain: equal keys, empty texts, numbers naming no entry,
// embedded zeros, bytes above 0x7F, signs, blanks and overflowing digits.
std::vector<EventListRow> HostileRows() {
    return {
        Row(1, "3", "\x8f\xd5\x8c\x82"s, "b", "x"),
        Row(0, "1", "abc", "b", ""),
        Row(2, "", "abc\0zzz"s, "\xff", "x"),
        Row(1, "0", "abc\0aaa"s, "a\0"s, "x"),
        Row(1, "99999999999999", "12", "", "\x80"),
        Row(0, "-4", "  12", "b", "y"),
        Row(1, " 2", "-3", "a", "y"),
        Row(0, "3", "\x8f\xd5\x8c\x82"s, "b", "x"),
        Row(1, "65537", "", "\x7f", ""),
    };
}

// The reading is like atoi but clamps to the int32 range: leading blanks and a sign are taken, and
// digits stop at the first other character, so "1 2" gives 1.
TEST(ListSortingTest, ListTextsReadAsLeadingIntegers) {
    const struct { const char* text; int32_t value; } cases[] = {
        {"", 0}, {"12", 12}, {"  -7x", -7}, {"+3", 3}, {"abc", 0}, {"\t5", 5},
        {"1 2", 1}, {"-", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
        {"0012", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(ListTextInteger(c.text), c.value) << '"' << c.text << '"';

    // Preset to 99 so that a successful call is seen to write the zero-based entry: number 5 of 5
    // entries becomes entry 4.
    uint16_t entry = 99;
    EXPECT_TRUE(EntryFromNumberText("5", 5, &entry));
    EXPECT_EQ(entry, 4);
    for (const char* bad : {"0", "", "6", "-1", "hint"})
        EXPECT_FALSE(EntryFromNumberText(bad, 5, &entry)) << bad;
}

// Bytes after the first zero are ignored, and bytes compare unsigned, so 0x82 sorts above 'a'.
TEST(ListSortingTest, TextsCompareAsUnsignedBytesUpToTheirFirstZero) {
    EXPECT_EQ(CompareListTexts("abc\0zzz"s, "abc\0aaa"s), 0);
    EXPECT_EQ(CompareListTexts("abc\0"s, "abc"), 0);
    EXPECT_LT(CompareListTexts("a", "\x82\xa0"), 0);  // lead byte of code page 932 above ASCII
    EXPECT_LT(CompareListTexts("ab", "abc"), 0);
    EXPECT_GT(CompareListTexts("b", "abc"), 0);
    EXPECT_EQ(CompareListTexts("", ""s), 0);
}

// Direction bits are one per column: 0x01 flips column 0, 0x02 column 1, 0x08 column 3 and 0x20
// column 5. A flipped sort still keeps tied rows in row order, as the column-0 cases show with
// rows 0 and 3.
TEST(ListSortingTest, EventListColumnsSortByTheirKeysAndDirection) {
    const std::vector<EventListRow> rows = {
        Row(1, "2", "衝撃", "10", "b"),
        Row(0, "3", "ワンタッチ", "30", "a"),
        Row(2, "1", "衝撃", "20", "c"),
        Row(1, "4", "急ハンドル", "10", "a"),
    };
    // Start times for the numbers 2, 3, 1 and 4 are 900, 800, 1000 and 700, so ascending gives
    // rows 3, 1, 0, 2.
    const struct {
        int column;
        int format;
        uint8_t bits;
        std::vector<int> order;
    } cases[] = {
        {0, 0x12, 0x00, {1, 2, 0, 3}},        // ticked (state image not 1) first, ties keep order
        {0, 0x12, 0x01, {0, 3, 1, 2}},
        {1, 0x12, 0x00, {2, 0, 1, 3}},        // entry number ascending
        {1, 0x12, 0x02, {3, 1, 0, 2}},
        {2, 0x12, 0x00, {3, 1, 0, 2}},        // start time ascending (times run backwards)
        {3, 0x12, 0x00, {0, 2, 3, 1}},        // trigger text descending, as bytes
        {3, 0x12, 0x08, {1, 3, 0, 2}},
        {3, 0x11, 0x00, {1, 2, 0, 3}},        // normal list: end time ascending (odd entries 1)
        {3, 0x14, 0x00, {1, 2, 0, 3}},        // history list: the same
        {3, 0x10, 0x00, {0, 1, 2, 3}},        // fourth list: integer of the text (all 0 here)
        {4, 0x12, 0x00, {1, 2, 0, 3}},        // text descending
        {5, 0x12, 0x20, {1, 3, 0, 2}},        // text ascending with the bit set
        {6, 0x12, 0x00, {0, 1, 2, 3}},        // no key: order kept
        {-1, 0x12, 0xFF, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SortEventListRows(rows, c.column, c.bits, Context(c.format)), c.order)
            << "column " << c.column << " format " << c.format << " bits " << int(c.bits);
    }

    // Format 0x20, like 0x10, sorts column 3 by the leading integer of the text: -1, 3, 20 gives
    // rows 2, 1, 0.
    std::vector<EventListRow> fourth = {Row(1, "1", "20"), Row(1, "2", " 3"), Row(1, "3", "-1")};
    EXPECT_EQ(SortEventListRows(fourth, 3, 0, Context(0x20)), (std::vector<int>{2, 1, 0}));
}

TEST(ListSortingTest, TimeKeysAskOnlyForEntriesThatExist) {
    std::vector<uint16_t> asked;
    const std::vector<EventListRow> rows = {Row(1, "0"), Row(1, "6"), Row(1, ""), Row(1, "-2"),
                                            Row(1, "65537"), Row(1, "5")};
    // The first sort uses start times and the second end times, so both callbacks are checked
    // against the bound.
    const EventSortContext ctx = Context(0x11, &asked);
    // Rows naming no entry have time 0, so they go before entry 4 (time 600); "65537" wraps to 0.
    EXPECT_EQ(SortEventListRows(rows, 2, 0, ctx), (std::vector<int>{0, 1, 2, 3, 5, 4}));
    SortEventListRows(rows, 3, 0, ctx);
    for (uint16_t e : asked) EXPECT_LT(e, 5);

    // A context with no time callbacks at all must still yield one index per row.
    EventSortContext noLookups;
    noLookups.recordingFormat = 0x11;
    noLookups.entryCount = 5;
    EXPECT_EQ(SortEventListRows(rows, 2, 0, noLookups).size(), rows.size());
}

// Every comparison of every column, in both directions, must be a total preorder over rows that
// tie and rows with hostile texts; std::sort relies on it.
TEST(ListSortingTest, ComparisonsAreConsistentOnHostileRows) {
    const std::vector<EventListRow> rows = HostileRows();
    for (int format : {0x10, 0x11, 0x12, 0x14}) {
        const EventSortContext ctx = Context(format);
        for (int column = 0; column <= 6; ++column) {
            for (uint8_t bits : {uint8_t{0}, uint8_t{0x3F}}) {
                // The loops check reflexivity, opposite signs for swapped arguments and
                // transitivity of "not greater", over four formats, columns 0 to 6 and all
                // direction bits off or on.
                auto cmp = [&](size_t a, size_t b) {
                    return CompareEventListRows(rows[a], rows[b], column, bits, ctx);
                };
                for (size_t a = 0; a < rows.size(); ++a) {
                    EXPECT_EQ(cmp(a, a), 0);
                    for (size_t b = 0; b < rows.size(); ++b) {
                        const int ab = cmp(a, b), ba = cmp(b, a);
                        EXPECT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0)));
                        for (size_t c = 0; c < rows.size(); ++c) {
                            if (ab <= 0 && cmp(b, c) <= 0) {
                                EXPECT_LE(cmp(a, c), 0);
                            }
                        }
                    }
                }
                // The sorted order must never step down and must keep equal rows in index order.
                const std::vector<int> order = SortEventListRows(rows, column, bits, ctx);
                for (size_t i = 1; i < order.size(); ++i) {
                    const int c = cmp(static_cast<size_t>(order[i - 1]), static_cast<size_t>(order[i]));
                    EXPECT_LE(c, 0);
                    if (c == 0) {
                        EXPECT_LT(order[i - 1], order[i]) << "equal rows keep their order";
                    }
                }
            }
        }
    }
}

// Toggling column 0 turns 0x80 into 0x81; columns outside 0 to 5 change nothing, and column 5 sets
// 0x20, giving 0xA1, while the mode read from the top two bits stays 2.
TEST(ListSortingTest, DirectionBitsAreSharedAndLeaveTheOrderModeAlone) {
    uint8_t bits = 0x80;  // order mode 2
    ToggleSortDirection(bits, 0);  // a click on column 0 of list 1080
    EXPECT_TRUE(SortDirectionReversed(bits, 0));
    // The next column-0 sort of list 6010 runs reversed.
    const std::vector<std::string> hits = {"1", "3", "2"};
    // Reversed, the numbers 1, 3, 2 sort as 3, 2, 1, which is rows 1, 2, 0.
    EXPECT_EQ(SortResultListRows(hits, 0, bits, {}), (std::vector<int>{1, 2, 0}));

    for (int column : {-1, 6, 7, 8, 31, 1000}) {
        ToggleSortDirection(bits, column);
        EXPECT_FALSE(SortDirectionReversed(bits, column));
    }
    EXPECT_EQ(bits, 0x81);
    EXPECT_EQ(LoadedOrderMode(bits), 2);
    ToggleSortDirection(bits, 5);
    EXPECT_EQ(bits, 0xA1);
}

// Each input lists, in brace order, whether a medium is open, the recording format, the clicked
// column, two counts and a flag. Column 3 of format 0x12 still opens the filter dialog where
// column 1 does nothing.
TEST(ListSortingTest, ColumnClickDecision) {
    using A = ColumnClickAction;
    const struct {
        EventListClickInput in;
        A action;
    } cases[] = {
        {{false, 0x12, 1, 5, 5, true}, A::None},             // no medium
        {{true, 0x12, 1, 5, 5, true}, A::Sort},
        {{true, 0x12, 1, 10, 5, false}, A::None},            // hint rows only: no sort
        {{true, 0x12, 3, 10, 5, false}, A::OpenFilterDialog},// the filter still opens
        {{true, 0x12, 3, 0, 5, true}, A::None},              // no rows
        {{true, 0x12, 3, 3, 0, false}, A::None},             // no events
        {{true, 0x11, 3, 3, 0, false}, A::Sort},             // normal list: column 3 sorts
        {{true, 0x11, 1, 0, 0, false}, A::None},
        {{true, 0x24, 0, 2, 0, false}, A::Sort},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventListClickAction(c.in), c.action)
            << "format " << c.in.recordingFormat << " column " << c.in.column;
}

TEST(ListSortingTest, FilterKindsComeOnlyFromBlockStreamMedia) {
    // Format 0x12 ORs the listed kinds into 0x111; format 0x22 and an empty list give 0.
    EXPECT_EQ(EventKindsForFilter(0x12, {0x1, 0x100, 0x10}), 0x111u);
    EXPECT_EQ(EventKindsForFilter(0x22, {0x1, 0x100, 0x10}), 0u);
    EXPECT_EQ(EventKindsForFilter(0x12, {}), 0u);
}

TEST(ListSortingTest, HitListSortsByNumberOrTimeWithoutReadingOutsideTheHits) {
    const std::vector<int64_t> times = {50, -10, 50, 7};
    const std::vector<std::string> rows = {"1", "2", "3", "4", "0", "5", "-1", "x", "99999999999"};
    // Numbers naming no hit have time 0: after -10, before 7.
    EXPECT_EQ(SortResultListRows(rows, 1, 0, times), (std::vector<int>{1, 4, 5, 6, 7, 8, 3, 0, 2}));
    EXPECT_EQ(SortResultListRows(rows, 1, 0x02, times), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 1}));
    // Column 0 reads the leading integer: -1, 0, 0 for "x", then 1 to 5, then the clamped maximum.
    EXPECT_EQ(SortResultListRows(rows, 0, 0, times), (std::vector<int>{6, 4, 7, 0, 1, 2, 3, 5, 8}));
    EXPECT_EQ(SortResultListRows(rows, 2, 0, times), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(SortResultListRows(rows, 1, 0, {}).size(), rows.size());
}

class LoadedReorderTest : public ::testing::Test {
protected:
    // Event entries 0..5 with trigger texts; loaded entries 4, 1, 5, 2 (two equal triggers).
    LoadedReorderInput Input(int selected) {
        LoadedReorderInput in;
        in.loaded = true;
        in.rows = {{"r4", 4}, {"r1", 1}, {"r5", 5}, {"r2", 2}};
        in.selectedRow = selected;
        in.eventCount = 6;
        in.triggerText = [](uint16_t e) {
            // Loaded entries 4, 1, 5 and 2 get triggers "30", "30", "12(x)" and "5", which compare
            // as the integers 30, 30, 12 and 5.
            static const char* texts[] = {"9", "30", "5", "7", "30", "12(x)"};
            return std::string(texts[e]);
        };
        in.entryLabel = [](uint16_t e) { return "label" + std::to_string(e); };
        return in;
    }
    static std::vector<int> Entries(const LoadedReorderResult& r) {
        std::vector<int> e;
        for (const LoadedRow& row : r.rows) e.push_back(row.entry);
        return e;
    }
};

TEST_F(LoadedReorderTest, FourPressesStepThroughTheOrdersAndKeepTheSelection) {
    // The mode starts at 0 and each press moves it on by one; the low six direction bits must come
    // through unchanged.
    uint8_t bits = 0x3F;  // direction bits stay as they are
    LoadedReorderInput in = Input(2);  // entry 5 selected
    // Modes 1 and 2 sort by trigger and keep each row's text; modes 3 and 0 sort by entry and
    // relabel each row from entryLabel.
    const std::vector<std::vector<int>> expected = {
        {2, 5, 4, 1},   // trigger ascending; 4 and 1 tie (30) and keep their order
        {4, 1, 5, 2},   // trigger descending
        {5, 4, 2, 1},   // entry descending
        {1, 2, 4, 5},   // entry ascending
    };
    for (int press = 0; press < 4; ++press) {
        LoadedReorderResult out;
        ASSERT_TRUE(ReorderLoadedRecordings(in, bits, &out));
        EXPECT_EQ(Entries(out), expected[press]) << "press " << press;
        ASSERT_GE(out.selectedRow, 0);
        EXPECT_EQ(out.rows[out.selectedRow].entry, 5);
        EXPECT_EQ(LoadedOrderMode(bits), (press + 1) % 4);
        EXPECT_EQ(bits & 0x3F, 0x3F);
        if (press < 2) EXPECT_EQ(out.rows[0].text, "r" + std::to_string(out.rows[0].entry));
        else EXPECT_EQ(out.rows[0].text, "label" + std::to_string(out.rows[0].entry));
        // Feeding each result back in lets the four presses chain as successive clicks would.
        in.rows = out.rows;
        in.selectedRow = out.selectedRow;
    }
}

TEST_F(LoadedReorderTest, NothingHappensWithoutLoadedRecordingsOrASelection) {
    // Row indices -1, 4 and 65535 name no row of the four, so the call fails and the mode bits
    // stay 0x40.
    for (int selected : {-1, 4, 65535}) {
        uint8_t bits = 0x40;
        LoadedReorderResult out;
        EXPECT_FALSE(ReorderLoadedRecordings(Input(selected), bits, &out)) << selected;
        EXPECT_EQ(bits, 0x40);
    }
    LoadedReorderInput in = Input(0);
    in.loaded = false;
    uint8_t bits = 0;
    LoadedReorderResult out;
    EXPECT_FALSE(ReorderLoadedRecordings(in, bits, &out));
}

// Entry 6 is past eventCount and -3 is negative.
TEST_F(LoadedReorderTest, RowsOfEntriesOutsideTheListAreKeptAtTheEnd) {
    for (int mode = 0; mode < 4; ++mode) {
        LoadedReorderInput in = Input(1);
        in.rows.push_back({"stray", 6});
        in.rows.push_back({"neg", -3});
        // Starting in mode 2 or 3 means the press sorts by entry, and then the two stray rows must
        // come last in their given order.
        uint8_t bits = static_cast<uint8_t>(mode << 6);
        LoadedReorderResult out;
        ASSERT_TRUE(ReorderLoadedRecordings(in, bits, &out));
        ASSERT_EQ(out.rows.size(), 6u) << "mode " << mode;
        if (mode >= 2) {
            EXPECT_EQ(out.rows[4].text, "stray");
            EXPECT_EQ(out.rows[5].text, "neg");
        }
        EXPECT_EQ(out.rows[out.selectedRow].entry, 1);
    }
}

}  // namespace
