#pragma once
// Sorting of the recordings browser's lists, as plain functions over row data so the main window
// (which owns the list controls) only has to collect the rows, call these and apply the result.
//
//   - list 1080 (recording lists): SortEventListRows with CompareEventListRows' keys
//   - list 6010 (history-search hits): SortResultListRows
//   - list box 1090 (loaded recordings): ReorderLoadedRecordings, four order modes
//
// One byte of sort state serves all three: bits 0..5 hold the direction of columns 0..5 (shared by
// lists 1080 and 6010), bits 6 and 7 the order mode of list box 1090.
//
// Every sort is stable over the keys the rows had when the sort began, and every comparison is a
// total preorder, so ties and odd texts never break std::sort's contract. Row texts are bytes as
// stored (code page 932); a text compares only up to its first zero byte.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Direction bit of a column; columns outside 0..5 have none (their clicks never touch the mode bits).
bool SortDirectionReversed(uint8_t sortBits, int column);
void ToggleSortDirection(uint8_t& sortBits, int column);
int LoadedOrderMode(uint8_t sortBits);
void SetLoadedOrderMode(uint8_t& sortBits, int mode);

// Integer value of a list text: leading blanks and one sign allowed, then decimal digits up to the
// first non-digit; no digits give 0. Saturates at the 32-bit range instead of overflowing.
int32_t ListTextInteger(const std::string& text);

// Entry index named by a row's "No." text (number minus 1, kept in 16 bits, like the data set's
// entry indexes). Valid only when below entryCount; returns false otherwise.
bool EntryFromNumberText(const std::string& text, uint16_t entryCount, uint16_t* entry);

// Byte comparison of two list texts as unsigned characters, each ending at its first zero byte.
int CompareListTexts(const std::string& a, const std::string& b);

// ---- list 1080 ---------------------------------------------------------------------------------

// Which list the view shows, from the low nibble of the recording format (0 fourth list, 1 normal,
// 2 events, 4 history).
enum class RecordingListKind { Normal, Event, History, Fourth };
RecordingListKind RecordingListKindFromFormat(int recordingFormat);

struct EventListRow {
    int stateImage = 0;              // check-box state image: 1 = not ticked, anything else ticked
    std::string columns[6];          // texts of columns 0..5, bytes as stored
};

// What the view needs to compute the time keys. startTime/endTime are asked only for entries
// below entryCount; a row whose number names no entry gets time 0.
struct EventSortContext {
    int recordingFormat = 0;
    uint16_t entryCount = 0;
    std::function<int64_t(uint16_t entry)> startTime;
    std::function<int64_t(uint16_t entry)> endTime;
};

// Three-way comparison of two rows of list 1080 by `column`: negative when a goes first.
int CompareEventListRows(const EventListRow& a, const EventListRow& b, int column, uint8_t sortBits,
                         const EventSortContext& ctx);

// New row order (element i = index of the row that goes to position i). Does not toggle the bit.
std::vector<int> SortEventListRows(const std::vector<EventListRow>& rows, int column,
                                   uint8_t sortBits, const EventSortContext& ctx);

enum class ColumnClickAction { None, Sort, OpenFilterDialog };

struct EventListClickInput {
    bool sourceOpen = false;
    int recordingFormat = 0;       // low nibble: list shown (2 = events); high nibble: source family
    int column = 0;
    int rowCount = 0;              // rows of list 1080
    int eventCount = 0;            // entries of the event list
    bool anyEventPasses = false;   // some entry has bit 1 of its item flags
};

// Decides what a header click on list 1080 does. OpenFilterDialog only for column 3 of the event
// list with entries; the caller then sets m_sortColumn, runs CEvtListSelDLG and, for the dialog's
// "sort" result, sorts and toggles like a plain Sort.
ColumnClickAction EventListClickAction(const EventListClickInput& in);

// Event kinds to offer in the filter dialog: the OR of the recordings' event flags on a
// block-stream medium (family 0x10 in the high nibble), 0 otherwise.
uint32_t EventKindsForFilter(int recordingFormat, const std::vector<uint32_t>& eventFlags);

// ---- list 6010 ---------------------------------------------------------------------------------

// Rows are given by their column-0 text (the hit number k, 1-based); column 1 sorts by hitTimes[k-1].
// A number that names no hit has time 0.
int CompareResultListRows(const std::string& a, const std::string& b, int column, uint8_t sortBits,
                          const std::vector<int64_t>& hitTimes);
std::vector<int> SortResultListRows(const std::vector<std::string>& numberTexts, int column,
                                    uint8_t sortBits, const std::vector<int64_t>& hitTimes);

// ---- list box 1090 -----------------------------------------------------------------------------

struct LoadedRow {
    std::string text;   // the list box text
    int entry = 0;      // event-list entry index
};

struct LoadedReorderInput {
    bool loaded = false;
    std::vector<LoadedRow> rows;                    // rows of list box 1090, top to bottom
    int selectedRow = -1;                           // m_loadedSel
    uint16_t eventCount = 0;                        // entries of the event list
    std::function<std::string(uint16_t entry)> triggerText;  // column-3 text of an event entry
    std::function<std::string(uint16_t entry)> entryLabel;   // FormatEventItemLabel
};

struct LoadedReorderResult {
    std::vector<LoadedRow> rows;
    int selectedRow = -1;
};

// Steps the rows through the order of the current mode (trigger value ascending, trigger value
// descending, entry descending, entry ascending) and advances the mode in sortBits. Returns false,
// changing nothing, when nothing is loaded or no valid row is selected.
bool ReorderLoadedRecordings(const LoadedReorderInput& in, uint8_t& sortBits,
                             LoadedReorderResult* out);
