// The recording lists of an open medium in list view 1080: the normal, event and history lists
// with their tabs, the ticks the user sets (kept in the data set's flags across tab changes),
// tick all and untick all, the hint rows of an event list the filter empties, the column sort
// and the event-kind filter; and the order of the loaded recordings (button 1072).
//
// Every row keeps its entry index in the item data of column 0, so sorted rows never lose their
// entry; hint rows carry none and are never taken for an entry.

#include "app/main_window.h"

#include "app/event_filter_dialog.h"
#include "app/list_sorting.h"
#include "app/skin_controls.h"
#include "platform/codepage.h"
#include "sources/record_store.h"
#include "sources/source_types.h"

#include <QTreeWidget>

#include <algorithm>

namespace {

// Texts of the medium arrive in its code page 932; here, and only here, they become the
// window's text.
QString MediumText(const std::string& cp932)
{
    // QString::fromStdString reads its bytes as UTF-8, so the code page 932 text is converted
    // first; handing it the medium's bytes directly would garble every character outside ASCII.
    return QString::fromStdString(Cp932ToUtf8(cp932));
}

// Any area other than the event or log area, including an unknown value, falls back to the normal
// list type.
uint8_t ListTypeOf(uint8_t area)
{
    return area == AREA_EVENT ? LIST_EVENT : area == AREA_LOG ? LIST_LOG : LIST_NORMAL;
}

// Only rows built by NewRow carry an entry in the user role of column 0; hint rows never had one
// set, so their variant is invalid, false is returned and *entry is left as the caller set it.
bool RowEntry(const QTreeWidgetItem* item, uint16_t* entry)
{
    const QVariant data = item->data(0, Qt::UserRole);
    if (!data.isValid())
        return false;
    *entry = static_cast<uint16_t>(data.toUInt());
    return true;
}

// Column 0 holds only a space and the check box; columns 1 to 5 show the entry's texts 0 to 4, so
// for example column 3 shows text 2. The item has no owner until a list adopts it.
QTreeWidgetItem* NewRow(const CPlaybackDataSet& data, uint8_t area, uint16_t entry, bool ticked)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QStringLiteral(" "));
    for (uint8_t c = 0; c < 5; ++c)
        item->setText(c + 1, MediumText(data.GetListText(ListTypeOf(area), c, entry)));
    // Sorting moves whole items, so this index travels with its row and still names the entry
    // after any reorder.
    item->setData(0, Qt::UserRole, entry);
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Shown in column 2 of the last five of the ten hint rows, one line per row, in this order.
const char* const kEventHint[5] = {"表示できるイベント記録", "は現在ありません", "右上の「トリガ」をクリック",
                                   "して表示したいトリガを", "選択してください"};

} // namespace

// An unknown area counts no entries, so loops over it never run.
uint16_t CTarnwick_MFCDlg::ListCount(uint8_t area) const
{
    switch (area) {
    case AREA_NORMAL: return m_dataSet.GetNormalListCount();
    case AREA_EVENT: return m_dataSet.GetEventListCount();
    case AREA_LOG: return m_dataSet.GetLogListCount();
    default: return 0;
    }
}

// Six columns: the check column, then the five entry texts. Only column 3's title differs between
// the event list and the others. The width loop relies on the table having exactly six pairs.
void CTarnwick_MFCDlg::SetListColumns(bool eventTitles)
{
    auto* list = ControlAs<QTreeWidget>(1080);
    const std::pair<const char*, int> columns[] = {{"選択", 45},
                                                   {"No.", 35},
                                                   {"時刻", 145},
                                                   {eventTitles ? "トリガ" : "期間", 75},
                                                   {"機器ID", 95},
                                                   {"SDカードID", 185}};
    QStringList titles;
    for (const auto& [title, width] : columns)
        titles << QString::fromUtf8(title);
    list->setHeaderLabels(titles);
    for (int c = 0; c < 6; ++c)
        list->setColumnWidth(c, columns[c].second);
}

// Builds a row for every entry of the normal or history list, in entry order, so row and entry
// match until a sort. A nonzero flag counts as ticked.
void CTarnwick_MFCDlg::FillRecordingList(uint8_t area)
{
    auto* list = ControlAs<QTreeWidget>(1080);
    SetListColumns(false);
    list->clear();
    const uint16_t count = ListCount(area);
    QList<QTreeWidgetItem*> rows;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t flag = area == AREA_LOG ? m_dataSet.GetLogItemFlags(i) : m_dataSet.GetNormalItemFlags(i);
        rows.append(NewRow(m_dataSet, area, i, flag != 0));
    }
    list->addTopLevelItems(rows);
    // The low nibble names the list now shown and the high nibble is kept. The tab handlers,
    // SaveEventListChecks and TickAllRows read the nibble to know which flags the rows belong to.
    m_recordingFormat = static_cast<uint8_t>((m_recordingFormat & 0xF0) | area);
    if (m_sourceOpen == 1)
        SetEnabled({1070}, count != 0);
}

// Event flags: bit 0x02 means the entry passes the event-kind filter and bit 0x01 means it is
// ticked. Only passing entries get rows, so row indices differ from entry indices here.
void CTarnwick_MFCDlg::FillEventList(QTreeWidget* list)
{
    if (list == nullptr)
        return;
    SetListColumns(true);
    list->clear();
    const uint16_t count = m_dataSet.GetEventListCount();
    QList<QTreeWidgetItem*> rows;
    for (uint16_t e = 0; e < count; ++e) {
        const uint8_t flag = m_dataSet.GetEventItemFlags(e);
        if ((flag & 0x02) != 0)
            rows.append(NewRow(m_dataSet, AREA_EVENT, e, (flag & 0x01) != 0));
    }
    if (rows.isEmpty()) {
        // Nothing passes the filter: ten rows without check boxes say how to change it.
        for (int r = 0; r < 10; ++r) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, QStringLiteral(" "));
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            // Rows 0 to 4 stay blank and rows 5 to 9 carry the hint lines.
            if (r >= 5)
                item->setText(2, QString::fromUtf8(kEventHint[r - 5]));
            rows.append(item);
        }
    }
    // Only hint rows lack the user-role data, and the list is either all hint rows or all entry
    // rows, so the front row decides. rows cannot be empty at this point.
    const bool hint = rows.front()->data(0, Qt::UserRole).isNull();
    list->addTopLevelItems(rows);
    m_recordingFormat = static_cast<uint8_t>((m_recordingFormat & 0xF0) | AREA_EVENT);
    // Hint rows name no recording: there is nothing to load or tick.
    if (m_sourceOpen == 1)
        SetEnabled({1070, 1110}, !hint);
}

// Writes the ticks of whichever list the low nibble names, not only the event list, and skips hint
// rows. Only rows on screen are written, so event entries the filter hides keep their stored tick.
// It must run before the list is cleared or refilled.
void CTarnwick_MFCDlg::SaveEventListChecks()
{
    const auto* list = ControlAs<QTreeWidget>(1080);
    const uint8_t area = m_recordingFormat & 0x0F;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        uint16_t entry = 0;
        if (!RowEntry(item, &entry))
            continue;
        const bool ticked = item->checkState(0) == Qt::Checked;
        switch (area) {
        case AREA_NORMAL: m_dataSet.SetNormalItemFlag(entry, ticked ? 1 : 0); break;
        case AREA_LOG: m_dataSet.SetLogItemFlag(entry, ticked ? 1 : 0); break;
        case AREA_EVENT: m_dataSet.SetEventItemChecked(entry, ticked); break;
        default: break;
        }
    }
}

// The normal and history flags must be exactly 1. An event entry must be both passing and ticked,
// so any entry hidden by the filter makes the result false.
bool CTarnwick_MFCDlg::AllTicked(uint8_t area) const
{
    const uint16_t count = ListCount(area);
    for (uint16_t i = 0; i < count; ++i) {
        switch (area) {
        case AREA_NORMAL:
            if (m_dataSet.GetNormalItemFlags(i) != 1)
                return false;
            break;
        case AREA_LOG:
            if (m_dataSet.GetLogItemFlags(i) != 1)
                return false;
            break;
        case AREA_EVENT:
            if ((m_dataSet.GetEventItemFlags(i) & 0x03) != 0x03)
                return false;
            break;
        default: return false;
        }
    }
    return true;
}

// Exactly one of the tick-all button (1110) and the untick-all button (1111) is shown.
void CTarnwick_MFCDlg::ShowSelectButton(bool selectAll)
{
    SetShown({1110}, selectAll);
    SetShown({1111}, !selectAll);
}

void CTarnwick_MFCDlg::ShowList(uint8_t area)
{
    // The chosen tab is checked. The others are unchecked only if their list has entries; an empty
    // list's tab is left as it is.
    const std::pair<int, uint8_t> tabs[] = {{1021, AREA_EVENT}, {1020, AREA_NORMAL}, {1022, AREA_LOG}};
    for (const auto& [id, tabArea] : tabs) {
        auto* tab = ControlAs<CImageTab>(id);
        if (tabArea == area)
            tab->SetChecked(1);
        else if (ListCount(tabArea) != 0)
            tab->SetChecked(0);
        tab->update();
    }
    // Runs while the low nibble still names the old list, so its ticks go to the old list's flags
    // before the fill replaces the nibble.
    SaveEventListChecks();
    if (area == AREA_EVENT)
        FillEventList(ControlAs<QTreeWidget>(1080));
    else
        FillRecordingList(area);
    // The untick-all button appears only for the normal list with every entry ticked; the event
    // and history lists always offer tick all.
    ShowSelectButton(area != AREA_NORMAL || !AllTicked(AREA_NORMAL));
}

void CTarnwick_MFCDlg::OnEventListTab()
{
    // A click on the tab already shown does nothing, and nothing happens without an open source.
    if (m_sourceOpen == 1 && (m_recordingFormat & 0x0F) != AREA_EVENT)
        ShowList(AREA_EVENT);
}

void CTarnwick_MFCDlg::OnNormalListTab()
{
    if (m_sourceOpen == 1 && (m_recordingFormat & 0x0F) != AREA_NORMAL)
        ShowList(AREA_NORMAL);
}

void CTarnwick_MFCDlg::OnHistoryListTab()
{
    if (m_sourceOpen == 1 && (m_recordingFormat & 0x0F) != AREA_LOG)
        ShowList(AREA_LOG);
}

// The File menu's load items show their list first when another is shown.
void CTarnwick_MFCDlg::LoadFromList(uint8_t area)
{
    // With the wanted list already shown, the load runs without checking the source here;
    // switching lists requires an open source.
    if ((m_recordingFormat & 0x0F) != area) {
        if (m_sourceOpen != 1)
            return;
        ShowList(area);
    }
    OnLoadChecked();
}

void CTarnwick_MFCDlg::OnMenuLoadEvents()
{
    LoadFromList(AREA_EVENT);
}

void CTarnwick_MFCDlg::OnMenuLoadNormal()
{
    LoadFromList(AREA_NORMAL);
}

void CTarnwick_MFCDlg::OnMenuLoadHistory()
{
    LoadFromList(AREA_LOG);
}

void CTarnwick_MFCDlg::OnSelectAll()
{
    // Ticking all is refused while recordings are loaded; unticking all is not.
    if (m_sourceOpen != 1 || m_loaded != 0)
        return;
    TickAllRows(true);
}

void CTarnwick_MFCDlg::OnDeselectAll()
{
    if (m_sourceOpen != 1)
        return;
    TickAllRows(false);
}

void CTarnwick_MFCDlg::TickAllRows(bool tick)
{
    auto* list = ControlAs<QTreeWidget>(1080);
    const uint8_t area = m_recordingFormat & 0x0F;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = list->topLevelItem(r);
        uint16_t entry = 0;
        // Hint rows have no entry and get no check state.
        if (RowEntry(item, &entry))
            item->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
    }
    // For the normal and history lists every entry's flag is set directly. The event list stores
    // only the rows shown, so hidden event entries keep their ticks.
    if (area == AREA_NORMAL || area == AREA_LOG) {
        // Every entry of the list, shown or not.
        const uint8_t flag = tick ? 1 : 0;
        // ListCount is read again on every pass.
        for (uint16_t i = 0; i < ListCount(area); ++i)
            area == AREA_LOG ? m_dataSet.SetLogItemFlag(i, flag) : m_dataSet.SetNormalItemFlag(i, flag);
    } else {
        SaveEventListChecks();
    }
    list->clearSelection();
    // The other of the two buttons takes the place and the focus.
    ShowSelectButton(!tick);
    // After tick all, the untick-all button (1111) takes the place and the focus, and the reverse
    // after untick all.
    if (QWidget* other = Control(tick ? 1111 : 1110))
        other->setFocus();
}

// ---- Sorting and the event-kind filter ----------------------------------------------------------

namespace {

// Reorders the rows of `list`: row i of the result is the row at order[i] before.
void ApplyRowOrder(QTreeWidget* list, const std::vector<int>& order)
{
    QList<QTreeWidgetItem*> rows;
    // Taking row 0 each time empties the list while keeping the original order in rows.
    while (list->topLevelItemCount() > 0)
        rows.append(list->takeTopLevelItem(0));
    QList<QTreeWidgetItem*> sorted;
    // Example: rows A, B, C with order {2, 0, 1} become C, A, B. An index outside the rows is
    // skipped.
    for (int index : order)
        if (index >= 0 && index < rows.size())
            sorted.append(rows[index]);
    list->addTopLevelItems(sorted);
}

} // namespace

void CTarnwick_MFCDlg::OnEventListColumnClick(int column)
{
    auto* list = ControlAs<QTreeWidget>(1080);
    const uint16_t events = m_dataSet.GetEventListCount();
    bool anyPasses = false;
    // Stops at the first event entry that passes the filter.
    for (uint16_t e = 0; e < events && !anyPasses; ++e)
        anyPasses = (m_dataSet.GetEventItemFlags(e) & 0x02) != 0;
    EventListClickInput in;
    in.sourceOpen = m_sourceOpen == 1;
    in.recordingFormat = m_recordingFormat;
    in.column = column;
    in.rowCount = list->topLevelItemCount();
    in.eventCount = events;
    in.anyEventPasses = anyPasses;
    // The decision is none, open the filter dialog or sort. Once it is not none, m_sortColumn is
    // set, even if the dialog is then cancelled.
    const ColumnClickAction action = EventListClickAction(in);
    if (action == ColumnClickAction::None)
        return;
    m_sortColumn = column;

    if (action == ColumnClickAction::OpenFilterDialog) {
        CEvtListSelDLG dialog(this);
        dialog.m_deviceCode = m_dataSet.GetDeviceCode();
        std::vector<uint32_t> eventFlags;
        // Entries with no stored recording add no flags, so this vector may be shorter than the
        // event count.
        for (uint16_t e = 0; e < events; ++e)
            if (const CQZRecList* entry = m_dataSet.m_store.RecordingAt(LIST_EVENT, e))
                eventFlags.push_back(entry->m_eventFlags);
        dialog.m_eventKinds = EventKindsForFilter(m_recordingFormat, eventFlags);
        dialog.m_mask = m_eventFilter;
        const int result = dialog.exec();
        if (result == kFilterResultShow) {
            // The ticks of the rows shown now survive the rebuild.
            SaveEventListChecks();
            // The filter is applied with the high nibble of the format, and the list is rebuilt
            // from the new pass bits.
            m_eventFilter = dialog.m_mask;
            m_dataSet.ApplyEventFilter(static_cast<uint8_t>(m_recordingFormat & 0xF0), m_eventFilter);
            FillEventList(list);
            list->viewport()->update();
            return;
        }
        // A dialog result asking to sort falls through to the sort below; any other result ends
        // here.
        if (result != kFilterResultSort)
            return;
    }

    // Rows as they stand, keyed by their entry's stored texts.
    const uint8_t area = m_recordingFormat & 0x0F;
    std::vector<EventListRow> rows(static_cast<size_t>(list->topLevelItemCount()));
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        EventListRow& row = rows[static_cast<size_t>(r)];
        // A checked row gets state image 2 and an unchecked row 1. Hint rows keep only this and
        // leave their texts empty.
        row.stateImage = item->checkState(0) == Qt::Checked ? 2 : 1;
        uint16_t entry = 0;
        if (!RowEntry(item, &entry))
            continue;
        for (uint8_t c = 0; c < 5; ++c)
            row.columns[c + 1] = m_dataSet.GetListText(ListTypeOf(area), c, entry);
    }
    EventSortContext ctx;
    ctx.recordingFormat = m_recordingFormat;
    ctx.entryCount = ListCount(area);
    ctx.startTime = [this](uint16_t entry) { return m_dataSet.GetItemStartTime(entry, m_recordingFormat); };
    ctx.endTime = [this](uint16_t entry) {
        // The end time is the entry's start time plus its length.
        return m_dataSet.GetItemStartTime(entry, m_recordingFormat) + m_dataSet.GetItemLength(entry, m_recordingFormat);
    };
    // The sort reads the direction bits as they stand at the click, and the toggle afterwards
    // affects only the next click on this column.
    ApplyRowOrder(list, SortEventListRows(rows, column, m_sortBits, ctx));
    ToggleSortDirection(m_sortBits, column);
}

void CTarnwick_MFCDlg::OnResultListColumnClick(int column)
{
    auto* list = ControlAs<QTreeWidget>(6010);
    if (m_sourceOpen != 1 || list == nullptr || list->topLevelItemCount() == 0)
        return;
    m_hitSortColumn = column;
    std::vector<std::string> numbers;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        numbers.push_back(list->topLevelItem(r)->text(0).toStdString());
    ApplyRowOrder(list, SortResultListRows(numbers, column, m_sortBits, m_hitTimes));
    ToggleSortDirection(m_sortBits, column);
}

void CTarnwick_MFCDlg::OnSortList()
{
    auto* loaded = ControlAs<CDSListCtrl>(1090);
    LoadedReorderInput in;
    in.loaded = m_loaded == 1;
    // Pairs each row of list 1090 with its entry, stopping at the shorter of the two. The text
    // goes back to code page 932 so that it compares like the medium's texts.
    for (int r = 0; r < loaded->count() && r < static_cast<int>(m_loadedEntries.size()); ++r)
        in.rows.push_back({Utf8ToCp932(loaded->item(r)->text().toStdString()), m_loadedEntries[static_cast<size_t>(r)]});
    in.selectedRow = loaded->currentRow();
    in.eventCount = m_dataSet.GetEventListCount();
    in.triggerText = [this](uint16_t entry) { return m_dataSet.GetListText(LIST_EVENT, 2, entry); };
    in.entryLabel = [this](uint16_t entry) { return m_dataSet.FormatEventItemLabel(entry); };
    LoadedReorderResult out;
    // On false the loaded list and m_loadedEntries are left untouched.
    if (!ReorderLoadedRecordings(in, m_sortBits, &out))
        return;
    // Keeps the clear, the refill and the row change below from emitting the list's signals, so
    // m_loadedSel is set directly instead.
    const QSignalBlocker quiet(loaded);
    loaded->clear();
    m_loadedEntries.clear();
    for (const LoadedRow& row : out.rows) {
        loaded->addItem(MediumText(row.text));
        m_loadedEntries.push_back(static_cast<uint16_t>(row.entry));
    }
    loaded->setCurrentRow(out.selectedRow);
    m_loadedSel = out.selectedRow;
    loaded->update();
}
