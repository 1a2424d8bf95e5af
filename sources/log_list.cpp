#include "sources/log_list.h"

#include "platform/thread_queue.h"
#include "records/device_model.h"

#include <cstring>

namespace {

// A record copied as its sector image would be read at `readSector`.
void CopyRecordAt(const CLogRec& from, uint32_t readSector, CLogRec& to)
{
    uint8_t half[CLogRec::kSize];
    std::memset(half, 0, sizeof half);
    from.Serialize(half, sizeof half);
    to.Parse(half, readSector, sizeof half);
}

} // namespace

bool CQZLogList::SetRecords(const CLogRec& first, const CLogRec& last)
{
    m_firstRecord = first;
    m_lastRecord = last;
    m_paths.clear();
    m_firstPositions.clear();
    m_lastPositions.clear();
    m_laps.clear();
    return true;
}

bool CQZLogList::Clear()
{
    m_startTime = 0;
    m_length = 0;
    m_firstRecord.Clear();
    m_lastRecord.Clear();
    m_paths.clear();
    m_firstPositions.clear();
    m_lastPositions.clear();
    m_laps.clear();
    m_nAreaNumber = 0;
    m_timeOffset = 0;
    m_timeBase = 0;
    return true;
}

std::string CQZLogList::GetFilePath() const
{
    return m_paths.empty() ? std::string() : m_paths.front();
}

bool CQZLogList::AppendRun(const CQZLogList& n)
{
    if (m_firstRecord.GetSdCardId() != n.m_firstRecord.GetSdCardId() ||
        m_firstRecord.GetDeviceId() != n.m_firstRecord.GetDeviceId() || m_timeBase != n.m_timeBase ||
        m_nAreaNumber != n.m_nAreaNumber)
        return false;
    // Both logs must hold a run; the arrays of one log always have equal sizes.
    if (m_laps.empty() || n.m_laps.empty() || n.m_lastPositions.empty() || m_paths.size() != m_laps.size() ||
        m_firstPositions.size() != m_laps.size() || m_lastPositions.size() != m_laps.size())
        return false;

    const uint32_t x = n.m_lastRecord.m_lap.Get();
    const std::string path = n.GetFilePath();
    const uint32_t first = n.m_firstRecord.m_readSector;
    const uint32_t last = n.m_lastPositions.front();
    auto insertAt = [&](size_t at) {
        m_paths.insert(m_paths.begin() + at, path);
        m_firstPositions.insert(m_firstPositions.begin() + at, first);
        m_lastPositions.insert(m_lastPositions.begin() + at, last);
        m_laps.insert(m_laps.begin() + at, x);
    };

    if (x <= m_laps.front() && n.m_firstRecord.m_recordNumber.Get() < m_firstRecord.m_recordNumber.Get()) {
        insertAt(0);
        CopyRecordAt(n.m_firstRecord, n.m_firstRecord.m_readSector, m_firstRecord);
        return true;
    }
    if (x >= m_laps.back() && n.m_lastRecord.m_recordNumber.Get() > m_lastRecord.m_recordNumber.Get()) {
        insertAt(m_laps.size());
        CopyRecordAt(n.m_lastRecord, n.m_lastRecord.m_readSector, m_lastRecord);
        return true;
    }
    for (size_t i = 0; i < m_laps.size(); ++i) {
        if (x >= m_laps[i] && n.m_firstRecord.m_recordNumber.Get() > m_lastRecord.m_recordNumber.Get()) {
            insertAt(i);
            return true;
        }
    }
    return false;
}

uint8_t CQZLogList::Validate()
{
    if (const int cancel = PeekWorkerCancel())
        return static_cast<uint8_t>(cancel);

    const bool offsetApplies = m_nAreaNumber != 0;
    const CTime t1 = offsetApplies ? m_firstRecord.GetTimePlusOffset(m_timeOffset) : m_firstRecord.m_recordTime;
    CTime t2 = offsetApplies ? m_lastRecord.GetTimePlusOffset(m_timeOffset) : m_lastRecord.m_recordTime;
    m_startTime = t1;

    const uint32_t records = m_lastRecord.m_recordNumber.Get() - m_firstRecord.m_recordNumber.Get() + 1;
    const int64_t countLength = m_nRecordsPerSecond != 0 ? int64_t(records / m_nRecordsPerSecond) : 1;

    if (t2 <= t1) {
        m_length = countLength;
        return 1;
    }
    if (!offsetApplies && (m_firstRecord.m_gpsState.Get() & 0x02) == 0 && (m_lastRecord.m_gpsState.Get() & 0x02) == 0)
        t2 = m_lastRecord.m_deviceDateTime.GetTime();
    const int64_t span = t2 - t1;
    if (m_nRecordsPerSecond == 0) {
        // The record rate is unknown, so the record count says nothing about the length: the
        // span of the record times is all there is.
        m_length = span > 0 ? span : countLength;
        return 1;
    }
    m_length = (span > 0 && countLength >= span - 30 && countLength <= span + 30) ? span : countLength;
    return 1;
}

bool CQZLogList::SetDeviceCode(int32_t deviceCode)
{
    uint32_t mask = 0;
    if (!ModelIndexFromDeviceCode(deviceCode, nullptr, &mask))
        return false;
    m_nDeviceCode = deviceCode;
    m_nCapabilityMask = mask;
    return true;
}
