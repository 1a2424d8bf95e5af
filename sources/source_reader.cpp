// CSourceReader: construction, the three run tables, their ordered inserts and edits, and the
// entry queries.

#include "sources/source_reader.h"

#include "sources/backup_key.h"

namespace {

bool SameGroup(const ST_VSD_INF& a, const ST_VSD_INF& b)
{
    return a.groupName == b.groupName && a.groupName2 == b.groupName2;
}

} // namespace

CSourceReader::CSourceReader() : m_networkProbe(&CSourceReader::IsOnNetworkFileSystem)
{
    FillBackupKeyTable(m_keyTable);
}

CSourceReader::~CSourceReader()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        EndReadAheadThread();
    }
    CloseHandle(m_hFile, m_strOpenPath);
    CloseHandle(m_hFile2, m_strOpenPath2);
    CloseHandle(m_hFile3, m_strOpenPath3);
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    for (int k = 0; k < 3; ++k)
        m_slotBuffer[k].reset();
}

// ---- Tables ---------------------------------------------------------------------------------

const ST_VSD_INF* CSourceReader::CurrentEntry() const
{
    return EntryAt(m_nEntry);
}

void CSourceReader::ClearEntries()
{
    m_cardEntries.clear();
    m_backupEntries.clear();
    m_folderEntries.clear();
    m_nEntry = 0;
}

bool CSourceReader::AddEntry(const std::string& path, uint32_t firstSector, uint32_t endSector, uint32_t sequence,
                             uint8_t channel, uint32_t areaNumber, uint32_t orderKey, uint32_t extraValue,
                             const std::string& groupName, const std::string& groupName2, uint8_t areaCode,
                             uint8_t kind, uint32_t deviceType, uint8_t keyByte, int64_t fileDelta)
{
    ST_VSD_INF e;
    e.path = path;
    e.firstSector = firstSector;
    e.endSector = endSector;
    e.sequence = sequence;
    e.channel = channel;
    e.areaNumber = areaNumber;
    e.orderKey = orderKey;
    e.extraValue = extraValue;
    e.groupName = groupName;
    e.groupName2 = groupName2;
    e.areaCode = areaCode;
    e.deviceType = deviceType;
    e.fileDelta = fileDelta;
    e.baseValue = 0;
    e.flags = 0;
    // A log file that begins with the second half of a sector: its records lie 256 bytes further.
    if (areaCode == AREA_LOG && (static_cast<uint64_t>(fileDelta) & 0x1FF) != 0) {
        e.fileDelta = static_cast<int64_t>(static_cast<uint64_t>(fileDelta) + 256);
        e.flags |= 0x01;
    }
    if (kind == SOURCE_DATA_FOLDER && areaCode == AREA_LOG) {
        e.keyIndex = KEY_INDEX_VERIFIED;
        e.flags |= keyByte & 0x0C;
    } else {
        e.keyIndex = keyByte;
    }
    InsertEntryOfKind(e, kind);
    return true;
}

void CSourceReader::InsertEntryOfKind(const ST_VSD_INF& e, uint8_t kind)
{
    switch (kind) {
    case SOURCE_RAW_CARD:
        InsertCardEntry(e);
        break;
    case SOURCE_BACKUP:
        InsertBackupEntry(e);
        break;
    case SOURCE_DATA_FOLDER:
        InsertFolderEntry(e);
        break;
    default:
        break;
    }
}

bool CSourceReader::AddBackupEntry(const std::string& path, uint32_t firstSector, uint32_t endSector,
                                   uint32_t sequence, uint8_t channel, uint32_t areaNumber, uint32_t orderKey,
                                   uint32_t extraValue, const std::string& groupName, const std::string& groupName2,
                                   uint8_t areaCode, uint8_t kind, uint32_t deviceType, uint8_t keyByte,
                                   int64_t fileDelta, uint32_t baseValue)
{
    ST_VSD_INF e;
    e.path = path;
    e.firstSector = firstSector;
    e.endSector = endSector;
    e.sequence = sequence;
    e.channel = channel;
    e.areaNumber = areaNumber;
    e.orderKey = orderKey;
    e.extraValue = extraValue;
    e.groupName = groupName;
    e.groupName2 = groupName2;
    e.areaCode = areaCode;
    e.deviceType = deviceType;
    e.fileDelta = fileDelta;
    e.baseValue = baseValue;
    e.flags = 0;
    if (areaCode == AREA_LOG && (static_cast<uint64_t>(fileDelta) & 0x1FF) != 0)
        e.flags |= 0x01;
    e.keyIndex = keyByte;
    InsertEntryOfKind(e, kind);
    return true;
}

bool CSourceReader::InsertCardEntry(const ST_VSD_INF& n)
{
    std::vector<ST_VSD_INF>& t = m_cardEntries;
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& e = t[i];
        if (!SameGroup(n, e))
            continue;
        if (n.sequence == e.sequence && n.areaCode == e.areaCode && n.channel == e.channel &&
            n.areaNumber == e.areaNumber) {
            // Runs of one identity stay in ascending order of their first block.
            for (size_t j = i; j < t.size(); ++j) {
                if (t[j].orderKey > n.orderKey) {
                    t.insert(t.begin() + static_cast<std::ptrdiff_t>(j), n);
                    return true;
                }
            }
            continue;
        }
        if (((n.sequence < e.sequence || n.channel < e.channel || n.areaNumber < e.areaNumber) &&
             n.areaCode == e.areaCode) ||
            (n.channel == e.channel && n.areaCode < e.areaCode && n.orderKey < e.orderKey)) {
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(i), n);
            return true;
        }
    }
    t.push_back(n);
    return true;
}

bool CSourceReader::InsertBackupEntry(const ST_VSD_INF& n)
{
    std::vector<ST_VSD_INF>& t = m_backupEntries;
    auto insertAt = [&t, &n](size_t at) {
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), n);
        return true;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& e = t[i];
        if (!SameGroup(n, e))
            continue;
        if (n.sequence == e.sequence && n.areaCode == e.areaCode && n.channel == e.channel) {
            bool contained = false;
            for (size_t j = i; j < t.size() && !contained; ++j)
                contained = t[j].firstSector <= n.firstSector && n.endSector <= t[j].endSector;
            if (contained) {
                const ST_VSD_INF& last = t.back();
                if (n.firstSector < last.firstSector && n.sequence >= last.sequence) {
                    t.push_back(n);
                    return true;
                }
                uint32_t rememberedFirst = last.firstSector;
                uint32_t rememberedSequence = last.sequence;
                for (size_t w = t.size(); w-- > 0;) {
                    const ST_VSD_INF& we = t[w];
                    if (n.firstSector > we.firstSector && n.sequence >= we.sequence)
                        return insertAt(w + 1);
                    if (we.firstSector > rememberedFirst || we.sequence > rememberedSequence)
                        return insertAt(w);
                    rememberedFirst = we.firstSector;
                    rememberedSequence = we.sequence;
                }
            }
            for (size_t j = i; j < t.size(); ++j)
                if (n.firstSector < t[j].firstSector)
                    return insertAt(j);
            continue;
        }
        if ((n.sequence < e.sequence || n.channel < e.channel || n.areaNumber < e.areaNumber) &&
            n.areaCode == e.areaCode)
            return insertAt(i);
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& e = t[i];
        if (((n.sequence < e.sequence || n.channel < e.channel) && n.areaCode == e.areaCode) ||
            (n.channel == e.channel && n.areaCode < e.areaCode && n.firstSector < e.firstSector))
            return insertAt(i);
    }
    t.push_back(n);
    return true;
}

bool CSourceReader::InsertFolderEntry(const ST_VSD_INF& n)
{
    std::vector<ST_VSD_INF>& t = m_folderEntries;
    auto insertAt = [this, &t, &n](size_t at) {
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), n);
        m_nEntry = static_cast<int32_t>(at);
        return true;
    };
    const uint32_t a = n.orderKey;
    const uint32_t b = n.extraValue;
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& e = t[i];
        if (!(SameGroup(n, e) && n.sequence == e.sequence && n.areaCode == e.areaCode && n.channel == e.channel &&
              n.areaNumber == e.areaNumber))
            continue;
        // Among runs of one identity the block numbers decide.
        for (size_t j = i; j < t.size(); ++j) {
            const uint32_t ka = t[j].orderKey;
            const uint32_t kb = t[j].extraValue;
            if (a >= ka && b <= kb)
                return insertAt(j + 1);
            if (a <= ka && b >= kb)
                return insertAt(j);
            if (a < ka && b <= ka)
                return insertAt(j);
        }
    }
    for (size_t i = 0; i < t.size(); ++i) {
        const ST_VSD_INF& e = t[i];
        if (e.areaCode != n.areaCode)
            continue;
        const bool byRecorder = n.groupName2 == e.groupName2 &&
                                (n.areaNumber < e.areaNumber || (n.areaNumber == e.areaNumber && n.channel < e.channel));
        const bool byCard = n.groupName == e.groupName &&
                            (n.channel < e.channel || (n.channel == e.channel && n.sequence < e.sequence));
        const bool allLessOrEqual = n.sequence <= e.sequence && n.channel <= e.channel && n.areaNumber <= e.areaNumber;
        const bool someLess = n.sequence < e.sequence || n.channel < e.channel || n.areaNumber < e.areaNumber;
        const bool allLess = n.sequence < e.sequence && n.channel < e.channel && n.areaNumber < e.areaNumber;
        if (byRecorder || byCard || (allLessOrEqual && someLess && !allLess))
            return insertAt(i);
    }
    return insertAt(t.size());
}

bool CSourceReader::SplitCurrentEntry(uint32_t earlierEnd, uint32_t splitSector, uint32_t earlierAreaNumber,
                                      uint32_t laterSequence, int64_t earlierDelta)
{
    const uint8_t kind = m_kind.load(std::memory_order_relaxed);
    std::vector<ST_VSD_INF>* table = MutableTable();
    if (table == nullptr)
        return true;
    if (!ValidIndex(m_nEntry))
        return false;
    const size_t m = static_cast<size_t>(m_nEntry);
    ST_VSD_INF current = (*table)[m];
    if (splitSector > current.endSector)
        return false;
    ST_VSD_INF earlier = current;
    current.firstSector = splitSector;
    current.sequence = laterSequence;
    earlier.endSector = earlierEnd;
    earlier.areaNumber = earlierAreaNumber;
    earlier.fileDelta = earlierDelta;
    if (kind == SOURCE_DATA_FOLDER) {
        current.keyIndex = KEY_INDEX_VERIFIED;
        if (current.areaCode == AREA_LOG)
            earlier.flags &= static_cast<uint8_t>(~(0x01 | 0x04));
    }
    (*table)[m] = current;
    table->insert(table->begin() + static_cast<std::ptrdiff_t>(m), earlier);
    m_nEntry = static_cast<int32_t>(m + 1);
    if (kind == SOURCE_DATA_FOLDER)
        MarkOverlappingEntries();
    return true;
}

bool CSourceReader::MarkOverlappingEntries()
{
    if (m_kind.load(std::memory_order_relaxed) != SOURCE_DATA_FOLDER)
        return false;
    std::vector<ST_VSD_INF>& t = m_folderEntries;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        ST_VSD_INF& p = t[i];
        ST_VSD_INF& n = t[i + 1];
        if (p.areaCode != n.areaCode || p.channel != n.channel || p.areaNumber != n.areaNumber ||
            p.sequence != n.sequence)
            continue;
        if (p.firstSector < n.firstSector && n.firstSector < p.endSector && p.endSector != n.endSector) {
            if (n.flags == 0)
                n.flags = 1;
        } else if (p.firstSector >= n.firstSector && n.firstSector < p.endSector && p.endSector > n.endSector) {
            if (n.flags == 0)
                n.flags = 1;
        } else if (p.firstSector >= n.firstSector && n.firstSector < p.endSector && p.endSector < n.endSector) {
            if (p.flags == 0) {
                p.flags = 1;
                n.flags = 0;
            }
        }
    }
    return false;
}

bool CSourceReader::LinkFolderEntries()
{
    std::vector<ST_VSD_INF>& t = m_folderEntries;
    if (t.size() < 2)
        return true;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const ST_VSD_INF& p = t[i];
        ST_VSD_INF& n = t[i + 1];
        if (p.areaCode != AREA_LOG || n.areaCode != AREA_LOG)
            continue;
        if (!(p.endSector >= n.firstSector && static_cast<uint32_t>(p.extraValue + 1) == n.orderKey))
            continue;
        if (!((p.flags & 0x01) != 0 && (p.flags & 0x08) == 0 && (n.flags & 0x04) == 0))
            continue;
        if (!(p.sequence <= n.sequence && p.channel == n.channel && p.areaNumber == n.areaNumber &&
              p.groupName2 == n.groupName2 && p.groupName == n.groupName))
            continue;
        // The next file of the chain continues the half sector the previous one ended with.
        n.fileDelta = static_cast<int64_t>(static_cast<uint64_t>(n.fileDelta) + 256);
        if ((n.flags & 0x01) != 0) {
            if (n.endSector > 0)
                n.endSector -= 1;
            n.flags &= static_cast<uint8_t>(~0x01);
        } else {
            n.flags |= 0x01;
        }
    }
    return true;
}

// ---- Entry queries --------------------------------------------------------------------------

std::string CSourceReader::GetEntryPathAt(int32_t index) const
{
    const ST_VSD_INF* e = EntryAt(index);
    return e != nullptr ? e->path : std::string();
}

std::string CSourceReader::GetEntryPath() const
{
    return GetEntryPathAt(m_nEntry);
}

uint32_t CSourceReader::GetEntryFirstSector() const
{
    const ST_VSD_INF* e = CurrentEntry();
    return e != nullptr ? e->firstSector : 0;
}

int32_t CSourceReader::GetEntryDeviceType() const
{
    const ST_VSD_INF* e = CurrentEntry();
    return e != nullptr ? static_cast<int32_t>(e->deviceType) : -1;
}

int64_t CSourceReader::GetEntryOffset() const
{
    const ST_VSD_INF* e = CurrentEntry();
    return e != nullptr ? e->fileDelta : 0;
}

int CSourceReader::GetEntryKeyIndex() const
{
    const ST_VSD_INF* e = CurrentEntry();
    return e != nullptr ? static_cast<int>(e->keyIndex) : 0;
}

int64_t CSourceReader::GetEntryDataDelta() const
{
    const ST_VSD_INF* e = CurrentEntry();
    if (e == nullptr)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(e->fileDelta) - e->baseValue);
}

bool CSourceReader::GetEntryBounds(uint32_t& lastSector, uint32_t& sequence, uint32_t& areaNumber,
                                   uint8_t& channel) const
{
    const ST_VSD_INF* e = CurrentEntry();
    if (e == nullptr)
        return false;
    lastSector = e->endSector - 1;
    sequence = e->sequence;
    areaNumber = e->areaNumber;
    channel = e->channel;
    return true;
}
