#pragma once
// CQZLogList: one log (a continuous stretch of history records) of a block-stream source, with
// its first and last log record and every run of the source it spans (a wrapped ring gives two,
// a chain of copied files several), oldest run first.

#include "records/log_rec.h"
#include "records/settings_block_rec.h"
#include "records/unit_type.h"
#include "sources/unit_array.h"

#include <cstdint>
#include <string>

class CQZLogList {
public:
    CQZLogList() = default;
    CQZLogList(const CQZLogList& other) = default;
    CQZLogList& operator=(const CQZLogList& other) = default;
    ~CQZLogList() = default;

    void CopyConstruct(const CQZLogList& other) { *this = other; }

    // Copies both records and empties the four run arrays (the extra values stay). True.
    bool SetRecords(const CLogRec& first, const CLogRec& last);
    // Times, records, runs and the time base emptied. True.
    bool Clear();
    // The first run's file, or an empty text.
    std::string GetFilePath() const;
    // Merges the one run of `other` into this log when both belong to the same log (same
    // identification texts, time base and area number); true when merged.
    bool AppendRun(const CQZLogList& other);
    // Sets the start time and the length; 1, or 2/4 when cancelled. Never drops a log.
    uint8_t Validate();
    // A device code of the model table (or -2) with its capability mask; false for any other.
    bool SetDeviceCode(int32_t deviceCode);

    // Frames of the log: last record number - first + 1 (modulo 2^32).
    uint32_t FrameCount() const { return m_lastRecord.m_recordNumber.Get() - m_firstRecord.m_recordNumber.Get() + 1; }
    size_t RunCount() const { return m_paths.size(); }

    uint8_t m_sourceKind = 0;
    CLogRec m_firstRecord;
    CLogRec m_lastRecord;
    uint32_t m_nBuildSector = 0;    // where the list building started for this log
    CTime m_startTime = 0;
    int64_t m_length = 0;           // seconds
    uint16_t m_nRecordsPerSecond = 1; // 0: unknown
    uint32_t m_nAreaNumber = 0;
    int64_t m_timeOffset = 0;       // seconds, applies when the area number is not 0
    CTime m_timeBase = 0;           // date-time of the sample block (offset applied), 0 none
    int32_t m_nDeviceCode = -1;
    uint32_t m_nCapabilityMask = 0;
    uint8_t m_storageMode = 0;      // SM_JPEG or SM_H264
    CUnitArray<std::string> m_paths;        // per run, oldest first
    CUnitArray<uint32_t> m_firstPositions;  // sector of the run's first record
    CUnitArray<uint32_t> m_lastPositions;   // sector of the run's last record
    CUnitArray<uint32_t> m_laps;            // lap of the run's last record
    CUnitArray<int64_t> m_extraValues;
};
