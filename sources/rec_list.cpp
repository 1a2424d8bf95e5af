#include "sources/rec_list.h"

#include <cstring>

CQZAreaDat::CQZAreaDat() = default;

bool CQZAreaDat::SetMarks(const CSegmentMarkRec& startMark, const CSegmentMarkRec& endMark)
{
    // Through a sector image, so the stored marks hold exactly what a sector with the given
    // marks would hold, whatever the given records carried beside their fields.
    uint8_t sector[CSegmentMarkRec::kSize];
    std::memset(sector, 0, sizeof sector);
    startMark.Serialize(sector, sizeof sector);
    m_startMark.Parse(sector, sizeof sector);
    std::memset(sector, 0, sizeof sector);
    endMark.Serialize(sector, sizeof sector);
    m_endMark.Parse(sector, sizeof sector);

    m_startMark.m_synthesised = startMark.m_synthesised;
    m_endMark.m_synthesised = endMark.m_synthesised;
    m_endMark.m_frameTime = endMark.m_frameTime;
    m_bValid = 1;
    m_nFirstFrameSeq = 0;
    return true;
}

bool CQZAreaDat::SetSegmentTexts(const std::string& deviceId, const std::string& sdCardId)
{
    return m_endMark.SetTexts(deviceId, sdCardId);
}

bool CQZAreaDat::Clear()
{
    uint8_t zero[CSegmentMarkRec::kSize];
    std::memset(zero, 0, sizeof zero);
    m_startMark.Parse(zero, sizeof zero);
    m_endMark.Parse(zero, sizeof zero);
    m_startMark.m_synthesised = 0;
    m_startMark.m_frameTime = 0;
    m_endMark.m_synthesised = 0;
    m_endMark.m_frameTime = 0;
    m_bValid = 0;
    m_nFileDelta = 0;
    m_nFirstFrame = 0;
    m_reserved = 0;
    m_nFirstFrameSeq = 0;
    return true;
}

bool CQZRecList::ResetBuilder()
{
    m_startTime = 0;
    m_length = 0;
    m_nGroupCount = 0;
    m_recordedCameras = 0;
    m_nFrameCount = 0;
    m_eventFlags = 0;
    m_allEventFlags = 0;
    m_nAreaNumber = 0;
    m_timeOffset = 0;
    m_segments.clear();
    return true;
}

void CQZRecList::AppendSegment(const CQZAreaDat& segment)
{
    m_segments.insert(m_segments.begin(), segment);
}
