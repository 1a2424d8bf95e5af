// Opening a listed recording or a set of logs in the channel-folder readers.

#include "channel/channel_folder_store.h"
#include "channel/channel_log_reader.h"
#include "channel/channel_recording_reader.h"

#include <algorithm>

namespace {

int OpenEntry(const std::vector<CChannelListEntry>& list, uint16_t count, int i, CChannelRecordingReader& reader,
              QObject* progressWindow)
{
    if (i < 0 || i >= count || static_cast<size_t>(i) >= list.size())
        return 0;
    reader.SelectEntry(CChannelListEntry::CopyConstruct(list[i]));
    return reader.LoadRecording(progressWindow);
}

} // namespace

int CChannelFolderStore::OpenNormalRecording(int i, CChannelRecordingReader& reader, QObject* progressWindow)
{
    return OpenEntry(m_normalEntries, m_normalCount, i, reader, progressWindow);
}

int CChannelFolderStore::OpenEventRecording(int i, CChannelRecordingReader& reader, QObject* progressWindow)
{
    return OpenEntry(m_eventEntries, m_eventCount, i, reader, progressWindow);
}

bool CChannelFolderStore::CollectSelectedLogs(CChannelLogReader& reader, const std::vector<uint8_t>& flags,
                                              uint16_t* chosenCount, QObject* progressWindow)
{
    const size_t logs = std::min<size_t>(m_logCount, m_logEntries.size());
    if (logs == 0)
        return false;
    std::vector<size_t> chosen;
    uint64_t total = 0;
    for (size_t i = 0; i < logs && i < flags.size(); ++i)
    {
        if (flags[i] == 0)
            continue;
        chosen.push_back(i);
        total += m_logEntries[i].m_sampleCount;
    }
    if (chosen.empty())
        return false;
    // The timeline tables are indexed by 32-bit sample numbers.
    if (total > 0xFFFFFFFFu)
        return false;
    if (chosenCount)
        *chosenCount = static_cast<uint16_t>(chosen.size());
    std::vector<CChannelLogEntry> copies;
    copies.reserve(chosen.size());
    for (size_t i : chosen)
        copies.push_back(GetLogEntry(static_cast<int>(i)));
    const uint16_t n = static_cast<uint16_t>(copies.size());
    reader.AllocTimeline(copies, static_cast<uint32_t>(total), n);
    return reader.BuildTimeline(copies, n, progressWindow);
}
