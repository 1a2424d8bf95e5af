// One whole loading of a block-stream source into the store: open it by kind, build the normal,
// event and log lists from the runs the opener entered, then check every entry and drop those
// whose check fails. Runs on the list job's worker thread; a cancel request or the removal of the
// medium ends it with 2 or 4 at the next poll of an opener, builder or check.

#include "sources/listing_read_cache.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"

#include <optional>

namespace {

// Checks every entry of a list in place; entries whose check gives 0 are removed (the later ones
// move down) and the count follows. 2 or 4 end the pass at once.
template <class Entry, class Check>
uint8_t CheckList(CUnitArray<Entry>& list, uint16_t& count, Check check)
{
    size_t i = 0;
    while (i < list.size()) {
        const uint8_t r = check(list[i]);
        if (r == 0) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            if (count > 0)
                --count;
            continue;
        }
        if (r == 2 || r == 4)
            return r;
        ++i;
    }
    return 1;
}

} // namespace

uint8_t CRecordStore::Load(QObject* progressWindow)
{
    if (m_nSourceFiles == 0 && m_kind != SOURCE_RAW_CARD)
        return 0;
    m_nNormalCount = 0;
    m_nEventCount = 0;
    m_nLogCount = 0;
    CSourceReader* reader = m_pReader;
    if (reader == nullptr)
        return 0;
    uint8_t buffer[SECTOR_BYTES] = {};
    // A card or backup is read through a cache for the whole listing: the searches, builders and
    // checks read a few sectors at many places, often the same ones.
    std::optional<ListingReadScope> cache;
    if (m_kind == SOURCE_RAW_CARD || m_kind == SOURCE_BACKUP)
        cache.emplace(reader);

    // Apart from a cancel, the opener's result is not looked at: what counts is the runs it
    // entered. A cancel or removal the opener saw ends the load at once, also when it came before
    // any run was entered (an empty table would otherwise pass for an empty card).
    uint8_t opened = 0;
    switch (m_kind) {
    case SOURCE_RAW_CARD:
        opened = OpenCard(progressWindow, reader, buffer);
        break;
    case SOURCE_BACKUP:
        opened = OpenBackup(progressWindow, reader, buffer);
        break;
    case SOURCE_DATA_FOLDER:
        opened = OpenDataFolder(progressWindow, reader, buffer);
        break;
    default:
        // Any other kind is no block-stream source.
        return 0;
    }
    if (opened == 2 || opened == 4)
        return opened;
    // A card that was refused (no recorder partition, a bad header, copy or checksum) is a failed
    // load, not an empty card: m_cardOpenFailure says why.
    if (m_kind == SOURCE_RAW_CARD && opened == 0)
        return 0;

    if (reader->CardEntries().empty() && reader->BackupEntries().empty() && reader->FolderEntries().empty())
        return m_kind == SOURCE_RAW_CARD ? 1 : 0;
    reader->m_kind.store(m_kind);

    uint8_t r = 1;
    switch (m_kind) {
    case SOURCE_RAW_CARD:
        r = BuildNormalListForCard(reader, buffer);
        if (r == 1)
            r = BuildEventListForCard(reader, buffer);
        if (r == 1)
            r = BuildLogListForCard(reader, buffer);
        break;
    case SOURCE_BACKUP:
        r = BuildNormalListForBackup(reader, buffer);
        if (r == 1)
            r = BuildEventListForBackup(reader, buffer);
        if (r == 1)
            r = BuildLogListForBackup(reader, buffer);
        break;
    default:
        r = BuildNormalListForFolder(reader, buffer);
        if (r == 1)
            r = BuildEventListForFolder(reader, buffer);
        if (r == 1)
            r = BuildLogListForFolder(reader, buffer);
        break;
    }
    if (r == 2 || r == 4)
        return r;

    r = CheckList(m_normalList, m_nNormalCount, [reader](CQZRecList& e) { return e.ValidateNormal(reader); });
    if (r != 1)
        return r;
    r = CheckList(m_eventList, m_nEventCount, [reader](CQZRecList& e) { return e.ValidateEvent(reader); });
    if (r != 1)
        return r;
    r = CheckList(m_logList, m_nLogCount, [](CQZLogList& log) { return log.Validate(); });
    if (r != 1)
        return r;
    return 1;
}
