// CSourceReader: searches over the current table and the selection of the current run.

#include "sources/source_reader.h"

namespace {

bool Holds(const ST_VSD_INF& e, uint32_t sector)
{
    return e.firstSector <= sector && sector < e.endSector;
}

} // namespace

bool CSourceReader::EntryHoldsSector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                     int32_t index) const
{
    const ST_VSD_INF* x = EntryAt(index);
    if (x == nullptr)
        return false;
    switch (m_kind.load(std::memory_order_relaxed)) {
    case SOURCE_RAW_CARD:
        return x->sequence == sequence && x->channel == channel && Holds(*x, sector);
    case SOURCE_BACKUP:
        return x->sequence == sequence && x->channel == channel && x->areaNumber == areaNumber && Holds(*x, sector);
    case SOURCE_DATA_FOLDER:
        if (x->keyIndex == KEY_INDEX_VERIFIED)
            return x->sequence == sequence && x->channel == channel && x->areaNumber == areaNumber &&
                   Holds(*x, sector);
        // A run whose range the opener could not verify matches by its identity alone.
        return x->sequence == sequence && x->channel == channel;
    default:
        return false;
    }
}

bool CSourceReader::FindEntry(const std::string& path, uint32_t sector, uint32_t sequence, int32_t& index) const
{
    const std::vector<ST_VSD_INF>* table = CurrentTable();
    if (table == nullptr)
        return false;
    const std::vector<ST_VSD_INF>& t = *table;
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER) {
        // A file whose run starts or ends at the sector is preferred over one that merely holds it.
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i].sequence == sequence && t[i].path == path &&
                (sector == t[i].firstSector || sector == t[i].endSector - 1)) {
                index = static_cast<int32_t>(i);
                return true;
            }
        }
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].sequence == sequence && Holds(t[i], sector) && t[i].path == path) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

bool CSourceReader::FindEntryBySector(uint32_t sector, int32_t& index) const
{
    const std::vector<ST_VSD_INF>* table = CurrentTable();
    const int32_t h = m_nFillSlot;
    if (table == nullptr || !ValidIndex(h))
        return false;
    const std::vector<ST_VSD_INF>& t = *table;
    const int64_t count = static_cast<int64_t>(t.size());
    const ST_VSD_INF& c = t[static_cast<size_t>(h)];
    if (Holds(c, sector))
        return true;
    auto matches = [&c, sector](const ST_VSD_INF& x) {
        return Holds(x, sector) && x.sequence <= c.sequence && x.channel == c.channel &&
               x.areaNumber == c.areaNumber && x.groupName2 == c.groupName2 && x.groupName == c.groupName;
    };
    // Every run on the searched side is looked at: a log that continues in a run two or more
    // places away stays readable.
    if (sector >= c.endSector) {
        for (int64_t k = h + 1; k < count; ++k) {
            const ST_VSD_INF& x = t[static_cast<size_t>(k)];
            if (matches(x)) {
                index = static_cast<int32_t>(k);
                return true;
            }
            if (c.sequence < x.sequence && x.channel == c.channel && x.areaNumber == c.areaNumber)
                return false;
        }
    } else if (sector < c.firstSector) {
        for (int64_t k = h - 1; k >= 0; --k) {
            if (matches(t[static_cast<size_t>(k)])) {
                index = static_cast<int32_t>(k);
                return true;
            }
        }
    }
    return false;
}

bool CSourceReader::OpenArea(uint8_t areaCode, uint32_t& firstSector, uint32_t& lastSector,
                             uint32_t& firstSequence, uint32_t& lastSequence, uint32_t& firstAreaNumber,
                             uint32_t& lastAreaNumber, uint8_t& lastChannel)
{
    const std::vector<ST_VSD_INF>* table = CurrentTable();
    if (table == nullptr)
        return false;
    const std::vector<ST_VSD_INF>& t = *table;
    int64_t first = -1;
    int64_t last = -1;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].areaCode != areaCode)
            continue;
        if (first < 0)
            first = static_cast<int64_t>(i);
        last = static_cast<int64_t>(i);
    }
    if (first < 0)
        return false;
    const ST_VSD_INF& f = t[static_cast<size_t>(first)];
    const ST_VSD_INF& l = t[static_cast<size_t>(last)];
    m_nEntry = static_cast<int32_t>(last);
    firstSector = f.firstSector;
    lastSector = l.endSector - 1;
    firstSequence = f.sequence;
    lastSequence = l.sequence;
    firstAreaNumber = f.areaNumber;
    lastAreaNumber = l.areaNumber;
    lastChannel = l.channel;
    return true;
}

bool CSourceReader::StepToPreviousEntry()
{
    const ST_VSD_INF* current = CurrentEntry();
    if (current == nullptr || m_nEntry <= 0)
        return false;
    const ST_VSD_INF* previous = EntryAt(m_nEntry - 1);
    if (previous->areaCode != current->areaCode)
        return false;
    --m_nEntry;
    return true;
}

bool CSourceReader::SeekSectorBackward(uint8_t areaCode, uint32_t& sector, uint32_t& sequence,
                                       uint32_t& areaNumber, uint8_t& channel)
{
    const ST_VSD_INF* current = CurrentEntry();
    if (current == nullptr)
        return false;
    const bool inside = Holds(*current, sector);
    const ST_VSD_INF* previous = m_nEntry > 0 ? EntryAt(m_nEntry - 1) : nullptr;
    if (previous != nullptr && previous->areaCode == areaCode) {
        if (!inside) {
            --m_nEntry;
            sector = previous->endSector - 1;
            current = previous;
        }
    } else if (!inside) {
        return false;
    }
    sequence = current->sequence;
    areaNumber = current->areaNumber;
    channel = current->channel;
    return true;
}

bool CSourceReader::SelectEntryBySector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                        uint32_t& outSequence)
{
    const std::vector<ST_VSD_INF>* table = CurrentTable();
    if (table == nullptr)
        return false;
    const ST_VSD_INF* current = CurrentEntry();
    if (current != nullptr && current->sequence == sequence && Holds(*current, sector)) {
        outSequence = sequence;
        return true;
    }
    const std::vector<ST_VSD_INF>& t = *table;
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& x = t[i];
        if (x.sequence == sequence && Holds(x, sector) && x.channel == channel && x.areaNumber == areaNumber) {
            m_nEntry = static_cast<int32_t>(i);
            outSequence = x.sequence;
            switch (m_kind.load(std::memory_order_relaxed)) {
            case SOURCE_BACKUP:
                return x.path != m_strOpenPath;
            case SOURCE_DATA_FOLDER:
                return x.path == m_strOpenPath;
            default:
                return true;
            }
        }
    }
    return true;
}

bool CSourceReader::SelectLogEntryBySector(uint32_t sector, uint32_t sequence, uint8_t channel,
                                           uint32_t& outSequence)
{
    const std::vector<ST_VSD_INF>* table = CurrentTable();
    if (table == nullptr)
        return false;
    const ST_VSD_INF* current = CurrentEntry();
    if (current != nullptr && current->sequence == sequence && Holds(*current, sector)) {
        outSequence = sequence;
        return true;
    }
    const std::vector<ST_VSD_INF>& t = *table;
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& x = t[i];
        if (x.sequence == sequence && Holds(x, sector) && x.channel == channel) {
            m_nEntry = static_cast<int32_t>(i);
            outSequence = x.sequence;
            return true;
        }
    }
    return false;
}

bool CSourceReader::HasEntryForSector(uint32_t sector, uint32_t sequence) const
{
    const ST_VSD_INF* c = CurrentEntry();
    if (c == nullptr)
        return false;
    const std::vector<ST_VSD_INF>& t = *CurrentTable();
    const int64_t m = m_nEntry;
    const int64_t count = static_cast<int64_t>(t.size());
    auto searchBackward = [&]() {
        for (int64_t k = m - 1; k >= 0; --k) {
            const ST_VSD_INF& x = t[static_cast<size_t>(k)];
            if (x.sequence == sequence && Holds(x, sector))
                return true;
        }
        return false;
    };
    auto searchForward = [&]() {
        for (int64_t k = m + 1; k < count; ++k) {
            const ST_VSD_INF& x = t[static_cast<size_t>(k)];
            if (x.sequence == sequence && Holds(x, sector))
                return true;
        }
        return false;
    };
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER) {
        if (c->sequence == sequence)
            return (c->keyIndex != KEY_INDEX_VERIFIED && sector < c->endSector) || Holds(*c, sector);
        if (sequence < c->sequence)
            return searchBackward();
        return m < count - 1 && searchForward();
    }
    if (c->sequence == sequence && Holds(*c, sector))
        return true;
    if (sector >= c->endSector && sequence <= c->sequence) {
        if (m > 0)
            return searchBackward();
        return m < count - 1 && searchForward();
    }
    if (sector < c->firstSector && sequence >= c->sequence)
        return m < count - 1 && searchForward();
    return false;
}

bool CSourceReader::FindEarlierEntry(uint32_t sector, uint32_t sequence, int32_t& index) const
{
    const ST_VSD_INF* c = EntryAt(index);
    if (c == nullptr || index == 0)
        return false;
    if (c->sequence == sequence && Holds(*c, sector))
        return false;
    const std::vector<ST_VSD_INF>& t = *CurrentTable();
    for (int64_t k = static_cast<int64_t>(index) - 1; k >= 0; --k) {
        const ST_VSD_INF& x = t[static_cast<size_t>(k)];
        if (x.sequence <= sequence && Holds(x, sector)) {
            index = static_cast<int32_t>(k);
            return true;
        }
    }
    return false;
}

bool CSourceReader::FindNextMatchingFile(uint32_t sector, uint8_t areaCode, int32_t& index)
{
    const ST_VSD_INF* current = CurrentEntry();
    if (current == nullptr || index < 0)
        return false;
    const std::vector<ST_VSD_INF>& t = *CurrentTable();
    for (size_t k = static_cast<size_t>(index); k < t.size(); ++k) {
        const ST_VSD_INF& x = t[k];
        if (x.areaCode == areaCode && Holds(x, sector) && x.groupName2 == current->groupName2 &&
            x.groupName == current->groupName) {
            index = static_cast<int32_t>(k);
            m_nFillSlot = index;
            return true;
        }
    }
    return false;
}

bool CSourceReader::FollowFileChain(uint32_t& sector, uint32_t sequence, int32_t& index) const
{
    const uint8_t kind = m_kind.load(std::memory_order_relaxed);
    if (kind == SOURCE_RAW_CARD || kind == SOURCE_BACKUP)
        return true;
    const ST_VSD_INF* c = EntryAt(index);
    if (kind != SOURCE_DATA_FOLDER || c == nullptr)
        return false;
    const std::vector<ST_VSD_INF>& t = *CurrentTable();
    auto inChain = [c](const ST_VSD_INF& x) {
        return x.areaCode == c->areaCode && x.areaNumber == c->areaNumber && x.channel == c->channel;
    };
    if (sector < c->firstSector && index > 0) {
        const ST_VSD_INF& p = t[static_cast<size_t>(index - 1)];
        if (!inChain(p))
            return false;
        // A sector inside the previous file's run belongs to the lap after it.
        const uint32_t expected = sector < p.endSector ? p.sequence + 1 : p.sequence;
        if (sequence != expected)
            return false;
        sector = p.endSector - 1;
        index -= 1;
        return true;
    }
    if (Holds(*c, sector))
        return sequence == c->sequence;
    if (sector >= c->endSector && static_cast<size_t>(index) + 1 < t.size()) {
        const ST_VSD_INF& n = t[static_cast<size_t>(index + 1)];
        if (!inChain(n))
            return false;
        const uint32_t expected = sector > n.firstSector ? n.sequence - 1 : n.sequence;
        if (sequence != expected)
            return false;
        sector = n.firstSector;
        index += 1;
        return true;
    }
    return false;
}
