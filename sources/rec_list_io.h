#pragma once
// Reading helpers shared by the entry checks (not part of the library's interface).

#include "platform/thread_queue.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/rec_list.h"
#include "sources/source_reader.h"

namespace reclist {

// 0 when no cancel request waits, else 2 (user) or 4 (medium removed).
inline uint8_t Poll()
{
    return static_cast<uint8_t>(PeekWorkerCancel());
}

// Makes the run of `segment` that holds `sector` current and opens its file on the primary
// handle. The run search may fail (the current run then stays); the open decides.
inline bool OpenSegmentFile(CSourceReader* reader, const CQZAreaDat& segment, uint32_t sector)
{
    reader->FindEntry(segment.m_strPath, sector, segment.Lap(), reader->m_nEntry);
    reader->m_nEntry2 = reader->m_nEntry;
    return reader->OpenEntryFile(reader->m_hFile, reader->m_nEntry, reader->m_strOpenPath);
}

inline bool FollowChain(CSourceReader* reader, const CQZAreaDat& segment, uint32_t& sector)
{
    return reader->FollowFileChain(sector, segment.Lap(), reader->m_nEntry);
}

// One sector of the segment's identity into `buffer` (512 bytes).
inline bool ReadSegmentSector(CSourceReader* reader, const CQZAreaDat& segment, uint8_t* buffer, uint32_t sector)
{
    return reader->ReadSector(buffer, sector, segment.Lap(), segment.Channel(), segment.AreaNumber());
}

inline uint32_t TriggerDetails(const CPositionRec& position)
{
    return position.m_triggerDetail1.Get() | (uint32_t(position.m_triggerDetail2.Get()) << 8) |
           (uint32_t(position.m_triggerDetail3.Get()) << 16);
}

} // namespace reclist
