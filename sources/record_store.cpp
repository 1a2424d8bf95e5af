/*
 * Implements the store's parts that neither open nor load a source: resetting it, the length
 * column text, the drive root, and handing recordings and chosen logs to the players. Two
 * file-local helpers back these: a device-code test for time-lapse parking, and a mount-point
 * search that climbs parent folders while stat reports the same device. Every lookup by index
 * checks the index against its list first, so an out-of-range index gives a placeholder, 0, null
 * or false rather than an element.
 */
#include "sources/record_store.h"

#include "platform/codepage.h"
#include "sources/source_reader.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Recorders whose parking recordings are time-lapse recordings.
bool IsTimeLapseDevice(int32_t deviceCode)
{
    return deviceCode == 35 || deviceCode == 45 || deviceCode == 49;
}

// The mount point that holds `path`: the highest folder above it on the same device. The path
// itself when it cannot be examined.
std::string MountPointOf(const std::string& path)
{
    // A path that is empty or cannot be examined comes back unchanged.
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return path;
    std::string current = path;
    // Trailing slashes are dropped (a lone "/" stays), so the search below finds the parent's
    // separator: "/media/card/" becomes "/media/card".
    while (current.size() > 1 && current.back() == '/')
        current.pop_back();
    const dev_t device = st.st_dev;
    // Climbs one folder at a time while the parent lies on the same device. For "/media/card/data"
    // with a card mounted at "/media/card", "/media/card" still matches the device but "/media"
    // does not, so "/media/card" is returned.
    for (;;) {
        const size_t slash = current.find_last_of('/');
        // A relative name without any slash is returned as it stands.
        if (slash == std::string::npos)
            return current;
        // A slash at position 0 means the parent is the file system root.
        const std::string parent = slash == 0 ? std::string("/") : current.substr(0, slash);
        struct stat up{};
        if (parent == current || ::stat(parent.c_str(), &up) != 0 || up.st_dev != device)
            return current;
        current = parent;
        if (current == "/")
            return current;
    }
}

} // namespace

CRecordStore::CRecordStore() = default;

CRecordStore::~CRecordStore()
{
    m_nNormalCount = m_nEventCount = m_nLogCount = 0;
    m_nSourceFiles = 0;
    m_nPartitions = 0;
    m_nPartitionFirst = m_nPartitionLast = 0;
    m_kind = 0;
    m_pAreaTables.clear();
    m_pAreaTablesCopy.clear();
    m_nAreaCount = 0;
    m_strRoot.clear();
}

bool CRecordStore::Clear()
{
    m_nNormalCount = m_nEventCount = m_nLogCount = 0;
    m_nSourceFiles = 0;
    m_nPartitions = 0;
    m_nPartitionFirst = m_nPartitionLast = 0;
    m_kind = 0;
    m_strRoot.clear();
    m_fileStream.Close();
    m_normalList.clear();
    m_eventList.clear();
    m_logList.clear();
    // Also gives back the log list's capacity, which the other lists keep.
    m_logList.shrink_to_fit();
    for (CCardFormatRec* header : {&m_cardHeader, &m_cardHeaderCopy}) {
        header->m_nByteSum = 0;
        // A device code of -1 matches none of the codes this file tests.
        header->m_nDeviceCode = -1;
        header->m_nCapabilityMask = 0;
    }
    m_pAreaTables.clear();
    m_pAreaTablesCopy.clear();
    m_nAreaCount = 0;
    m_cardOpenFailure = CardOpenFailure::None;
    m_cardCopyMissing = false;
    m_rawDriveFailure = RawDriveFailure();
    return true;
}

std::string& CRecordStore::FormatLengthText(std::string& text, uint16_t index, uint8_t listType) const
{
    int64_t length = 0;
    bool parking = false;
    const CQZAreaDat* firstSegment = nullptr;
    switch (listType) {
    case LIST_NORMAL:
        if (index >= m_normalList.size()) {
            text = ' ';
            return text;
        }
        length = m_normalList[index].m_length;
        if (!m_normalList[index].m_segments.empty()) {
            firstSegment = &m_normalList[index].m_segments.front();
            // Only normal recordings get a parking suffix, and only from their first segment's end
            // mark (record type 4); an entry without segments gets none.
            parking = firstSegment->m_endMark.m_recordType.Get() == 4;
        }
        break;
    case LIST_EVENT:
        if (index >= m_eventList.size()) {
            text = ' ';
            return text;
        }
        length = m_eventList[index].m_length;
        break;
    case LIST_LOG:
        if (index >= m_logList.size()) {
            text = ' ';
            return text;
        }
        length = m_logList[index].m_length;
        break;
    default:
        text = ' ';
        return text;
    }

    // A recording cannot last less than nothing: a clock that ran backwards shows as 0.
    if (length < 0)
        length = 0;
    // Minutes are truncated: 59 gives "59秒", 125 gives "2分".
    if (length < 60)
        text = std::to_string(length) + Utf8ToCp932("秒");
    else
        text = std::to_string(length / 60) + Utf8ToCp932("分");

    if (parking) {
        // firstSegment is non-null here because parking is set only together with it.
        if (IsTimeLapseDevice(m_cardHeader.m_nDeviceCode) ||
            (firstSegment->m_endMark.m_flags.Get() & MARK_FLAG_TIME_LAPSE) != 0)
            text += Utf8ToCp932(" (タイムラプスモード)");
        else
            text += Utf8ToCp932(" (駐停車記録)");
    }
    return text;
}

std::string& CRecordStore::GetDriveRoot(std::string& text) const
{
    // The mount-point search is used only when neither the store nor the reader is a raw card and
    // the reader holds an open file.
    if (m_kind == SOURCE_RAW_CARD || m_pReader == nullptr || m_pReader->m_hFile == kNoFile ||
        m_pReader->m_kind.load() == SOURCE_RAW_CARD) {
        text = m_strRoot;
        return text;
    }
    text = MountPointOf(m_strRoot);
    return text;
}

uint32_t CRecordStore::GetLogFrameCount(uint16_t index) const
{
    if (index >= m_logList.size())
        return 0;
    return m_logList[index].FrameCount();
}

const CQZRecList* CRecordStore::RecordingAt(uint8_t listType, uint16_t index) const
{
    // LIST_LOG and any other type give no list, hence null.
    const CUnitArray<CQZRecList>* list = listType == LIST_NORMAL ? &m_normalList
                                         : listType == LIST_EVENT ? &m_eventList
                                                                  : nullptr;
    if (list == nullptr || index >= list->size())
        return nullptr;
    return &(*list)[index];
}

bool CRecordStore::CollectSelectedLogs(const uint8_t* selection, size_t selectionSize, uint16_t& selectedCount,
                                       CUnitArray<CQZLogList>& copies, uint32_t& totalFrames)
{
    copies.clear();
    totalFrames = 0;
    // The smaller of the written count and the list's size, so a count above the list never
    // indexes beyond it.
    const size_t logs = std::min<size_t>(m_nLogCount, m_logList.size());
    if (logs == 0)
        return false;
    uint16_t count = 0;
    // A null selection chooses nothing, so the call ends false with a count of 0.
    for (size_t i = 0; i < logs && i < selectionSize && selection != nullptr; ++i) {
        if (selection[i] == 0)
            continue;
        totalFrames += m_logList[i].FrameCount();
        copies.push_back(m_logList[i]);
        ++count;
    }
    // When the store has no log, the early return above leaves selectedCount unchanged.
    selectedCount = count;
    if (count == 0)
        return false;
    // The area count is changed only when the reader's source is a data folder.
    if (m_pReader != nullptr && m_pReader->m_kind.load() == SOURCE_DATA_FOLDER)
        m_nAreaCount = m_cardHeader.m_nDeviceCode == 51 ? 0 : 1;
    return true;
}
