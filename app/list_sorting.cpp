/*
 * Orders the rows of the event list, the result list and the loaded-recordings list, and decides
 * what a click on a column header does. A single byte of sort state serves all of them: bits 0 to
 * 5 reverse columns 0 to 5, and bits 6 and 7 hold the loaded-list order mode, so 0x41 means column
 * 0 reversed and mode 1. The sorts return a stable permutation of row indexes and leave the rows
 * in place. ReorderLoadedRecordings instead builds the new rows and steps the mode on. Numbers
 * come from the list texts through ListTextInteger, and EntryFromNumberText turns them into
 * 0-based entries.
 */
#include "app/list_sorting.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

namespace {

constexpr int kDirectionColumns = 6;
constexpr uint8_t kModeMask = 0xC0;
constexpr int kModeShift = 6;

int Sign64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// An unparsable or out-of-range number, or a missing lookup, gives time 0, so such rows sort
// together at the low end.
int64_t TimeOf(const std::function<int64_t(uint16_t)>& f, const std::string& numberText,
               uint16_t count) {
    uint16_t entry = 0;
    if (!f || !EntryFromNumberText(numberText, count, &entry)) return 0;
    return f(entry);
}

// Keys of one row of list 1080 for one column, taken once before sorting so the comparison sees
// the rows as they stood when the sort began and never calls back into the data set.
struct EventKey {
    int64_t number = 0;
    // Points into the row being sorted, so the rows must outlive the keys, as they do in
    // SortEventListRows.
    const std::string* text = nullptr;
};

enum class KeyKind { None, Number, TextDescending };

// Column 3 sorts by text only in the event list; other lists use a number there.
KeyKind EventKeyKind(int column, RecordingListKind list) {
    switch (column) {
    case 0: case 1: case 2: return KeyKind::Number;
    case 3: return list == RecordingListKind::Event ? KeyKind::TextDescending : KeyKind::Number;
    case 4: case 5: return KeyKind::TextDescending;
    default: return KeyKind::None;
    }
}

EventKey MakeEventKey(const EventListRow& r, int column, const EventSortContext& ctx) {
    EventKey k;
    const RecordingListKind list = RecordingListKindFromFormat(ctx.recordingFormat);
    switch (column) {
    case 0: k.number = r.stateImage == 1 ? 1 : 0; break;  // ticked rows (0) first
    case 1: k.number = ListTextInteger(r.columns[1]); break;
    case 2: k.number = TimeOf(ctx.startTime, r.columns[1], ctx.entryCount); break;
    case 3:
        if (list == RecordingListKind::Event) k.text = &r.columns[3];
        else if (list == RecordingListKind::Fourth) k.number = ListTextInteger(r.columns[3]);
        else k.number = TimeOf(ctx.endTime, r.columns[1], ctx.entryCount);
        break;
    case 4: case 5: k.text = &r.columns[column]; break;
    default: break;
    }
    return k;
}

int CompareKeys(const EventKey& a, const EventKey& b, KeyKind kind) {
    switch (kind) {
    case KeyKind::Number: return Sign64(a.number, b.number);
    // Negated so that, with the direction bit clear, larger texts come first.
    case KeyKind::TextDescending: return -CompareListTexts(*a.text, *b.text);
    default: return 0;
    }
}

template <typename Cmp>
std::vector<int> StableOrder(size_t n, Cmp cmp) {
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Equal keys keep their original relative order, which matters for all-equal columns, where
    // the result is the identity.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cmp(a, b) < 0; });
    return order;
}

}  // namespace

bool SortDirectionReversed(uint8_t sortBits, int column) {
    return column >= 0 && column < kDirectionColumns && (sortBits >> column) & 1;
}

void ToggleSortDirection(uint8_t& sortBits, int column) {
    if (column >= 0 && column < kDirectionColumns) sortBits ^= static_cast<uint8_t>(1u << column);
}

int LoadedOrderMode(uint8_t sortBits) { return (sortBits & kModeMask) >> kModeShift; }

void SetLoadedOrderMode(uint8_t& sortBits, int mode) {
    sortBits = static_cast<uint8_t>((sortBits & ~kModeMask) | ((mode & 3) << kModeShift));
}

// Skips leading whitespace, takes one sign and then digits, and stops at the first other
// character. For example, " -12ab" gives -12 and "" gives 0. The magnitude is held at INT32_MAX+1,
// so "99999999999" gives INT32_MAX and "-2147483648" gives INT32_MIN.
int32_t ListTextInteger(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool EntryFromNumberText(const std::string& text, uint16_t entryCount, uint16_t* entry) {
    // The text is 1-based: "1" gives entry 0. "0" or "" give -1, which becomes 65535 and is always
    // rejected, because a uint16_t count is never above 65535.
    const uint16_t e = static_cast<uint16_t>(ListTextInteger(text) - 1);
    if (e >= entryCount) return false;
    if (entry) *entry = e;
    return true;
}

int CompareListTexts(const std::string& a, const std::string& b) {
    // Only the bytes before any embedded NUL take part. They are compared as unsigned bytes, and a
    // proper prefix comes first, so "ab" comes before "abc".
    const size_t la = strnlen(a.data(), a.size());
    const size_t lb = strnlen(b.data(), b.size());
    const int c = std::memcmp(a.data(), b.data(), std::min(la, lb));
    if (c != 0) return c < 0 ? -1 : 1;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

RecordingListKind RecordingListKindFromFormat(int recordingFormat) {
    // Only the low nibble picks the list kind; the high nibble is read by EventKindsForFilter.
    switch (recordingFormat & 0x0F) {
    case 0: return RecordingListKind::Fourth;
    case 2: return RecordingListKind::Event;
    case 4: return RecordingListKind::History;
    default: return RecordingListKind::Normal;
    }
}

int CompareEventListRows(const EventListRow& a, const EventListRow& b, int column, uint8_t sortBits,
                         const EventSortContext& ctx) {
    const KeyKind kind = EventKeyKind(column, RecordingListKindFromFormat(ctx.recordingFormat));
    const int c = CompareKeys(MakeEventKey(a, column, ctx), MakeEventKey(b, column, ctx), kind);
    return SortDirectionReversed(sortBits, column) ? -c : c;
}

std::vector<int> SortEventListRows(const std::vector<EventListRow>& rows, int column,
                                   uint8_t sortBits, const EventSortContext& ctx) {
    const KeyKind kind = EventKeyKind(column, RecordingListKindFromFormat(ctx.recordingFormat));
    std::vector<EventKey> keys;
    keys.reserve(rows.size());
    for (const EventListRow& r : rows) keys.push_back(MakeEventKey(r, column, ctx));
    const bool reversed = SortDirectionReversed(sortBits, column);
    return StableOrder(rows.size(), [&](int a, int b) {
        const int c = CompareKeys(keys[a], keys[b], kind);
        return reversed ? -c : c;
    });
}

ColumnClickAction EventListClickAction(const EventListClickInput& in) {
    if (!in.sourceOpen) return ColumnClickAction::None;
    const bool eventList = (in.recordingFormat & 0x0F) == 2;
    // In the event list, columns other than 3 sort only when there are events and at least one
    // passes the filter. Column 3 opens the filter dialog instead of sorting.
    if (eventList && in.column != 3) {
        if (in.eventCount <= 0 || !in.anyEventPasses) return ColumnClickAction::None;
    } else if (in.rowCount <= 0) {
        return ColumnClickAction::None;
    }
    if (eventList && in.column == 3)
        return in.eventCount > 0 ? ColumnClickAction::OpenFilterDialog : ColumnClickAction::None;
    return ColumnClickAction::Sort;
}

uint32_t EventKindsForFilter(int recordingFormat, const std::vector<uint32_t>& eventFlags) {
    // Only formats whose high nibble is 1 have event kinds; the result ORs every flag, so an empty
    // list gives 0.
    if ((recordingFormat & 0xF0) != 0x10) return 0;
    uint32_t kinds = 0;
    for (uint32_t f : eventFlags) kinds |= f;
    return kinds;
}

int CompareResultListRows(const std::string& a, const std::string& b, int column, uint8_t sortBits,
                          const std::vector<int64_t>& hitTimes) {
    auto key = [&](const std::string& text) -> int64_t {
        const int64_t k = ListTextInteger(text);
        // Column 0 sorts by the number itself. Column 1 sorts by the hit time of that 1-based
        // number, with 0 for numbers out of range. Other columns compare as equal.
        if (column == 0) return k;
        if (k < 1 || k > static_cast<int64_t>(hitTimes.size())) return 0;
        return hitTimes[static_cast<size_t>(k - 1)];
    };
    if (column != 0 && column != 1) return 0;
    const int c = Sign64(key(a), key(b));
    return SortDirectionReversed(sortBits, column) ? -c : c;
}

std::vector<int> SortResultListRows(const std::vector<std::string>& numberTexts, int column,
                                    uint8_t sortBits, const std::vector<int64_t>& hitTimes) {
    return StableOrder(numberTexts.size(), [&](int a, int b) {
        return CompareResultListRows(numberTexts[a], numberTexts[b], column, sortBits, hitTimes);
    });
}

bool ReorderLoadedRecordings(const LoadedReorderInput& in, uint8_t& sortBits,
                             LoadedReorderResult* out) {
    // On false nothing changes, including sortBits. On true, out must be non-null.
    if (!in.loaded || in.selectedRow < 0 ||
        in.selectedRow >= static_cast<int>(in.rows.size()))
        return false;
    const int keepEntry = in.rows[static_cast<size_t>(in.selectedRow)].entry;
    const int mode = LoadedOrderMode(sortBits);
    auto validEntry = [&](int e) { return e >= 0 && e < in.eventCount; };

    std::vector<LoadedRow> rows;
    // Modes 0 and 1 sort by the trigger text's number, ascending or descending, and keep each
    // row's own text.
    if (mode == 0 || mode == 1) {
        // Rows with equal trigger values keep their order; an entry outside the list has value 0.
        std::vector<int32_t> key(in.rows.size(), 0);
        for (size_t i = 0; i < in.rows.size(); ++i) {
            const int e = in.rows[i].entry;
            if (validEntry(e) && in.triggerText)
                key[i] = ListTextInteger(in.triggerText(static_cast<uint16_t>(e)));
        }
        std::vector<int> order = StableOrder(in.rows.size(), [&](int a, int b) {
            const int c = Sign64(key[a], key[b]);
            return mode == 0 ? c : -c;
        });
        for (int i : order) rows.push_back(in.rows[static_cast<size_t>(i)]);
    } else {
        // By entry: rows of entry t in ascending t, each put at the front (mode 2) or the back
        // (mode 3), with the entry's label as text. The rows are bucketed first so the walk over
        // the whole event list stays linear.
        std::vector<std::vector<size_t>> byEntry(in.eventCount);
        std::vector<LoadedRow> stray;  // entries outside the list keep their text, at the end
        for (size_t i = 0; i < in.rows.size(); ++i) {
            if (validEntry(in.rows[i].entry)) byEntry[static_cast<size_t>(in.rows[i].entry)].push_back(i);
            else stray.push_back(in.rows[i]);
        }
        // Worked case: rows with entries [2,0,2] and 3 events give the order 0,2,2. Mode 2 then
        // reverses this to 2,2,0, while stray rows stay last in their original order.
        for (uint16_t t = 0; t < in.eventCount; ++t) {
            for (size_t i : byEntry[t])
                rows.push_back(LoadedRow{in.entryLabel ? in.entryLabel(t) : in.rows[i].text, t});
        }
        if (mode == 2) std::reverse(rows.begin(), rows.end());
        rows.insert(rows.end(), stray.begin(), stray.end());
    }

    out->rows = std::move(rows);
    out->selectedRow = -1;
    // Selects the first row holding the previously selected entry, so after reordering the
    // selection follows that recording rather than its old position.
    for (size_t i = 0; i < out->rows.size(); ++i) {
        if (out->rows[i].entry == keepEntry) {
            out->selectedRow = static_cast<int>(i);
            break;
        }
    }
    // Each call advances the mode through 0, 1, 2, 3 and back to 0, so repeated calls cycle
    // through the four orders.
    SetLoadedOrderMode(sortBits, (mode + 1) & 3);
    return true;
}
