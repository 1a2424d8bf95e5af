#pragma once
// The list entries of block-stream recordings: CQZAreaDat describes one segment of a recording
// (its start and end marks and the run of the source that holds it), CQZRecList one normal or
// event recording (its segments, oldest first, and what the checks learn from the medium: start
// time, length, frame counts, cameras, event flags and the event-kind text).
//
// The list builders fill the entries while they walk an area backwards; the checks
// (ValidateNormal, ValidateEvent) then read the first and last frame headers of every recording
// through the source reader and complete the entry. The players take the entries unchanged.
//
// Step results of the checks and their steps: 0 failed (the entry is dropped), 1 done, 2 the
// user cancelled, 4 the medium went away.

#include "records/segment_mark_rec.h"
#include "records/unit_type.h"
#include "sources/unit_array.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CSourceReader;

// Bits of the camera-presence byte of a recording.
constexpr uint8_t RECORDED_CAMERA_1 = 0x01;
constexpr uint8_t RECORDED_CAMERA_2 = 0x02;

// Marks of the event-flag words beside the trigger bits.
constexpr uint32_t EVENT_FLAG_ONE_TOUCH = 0x10;
constexpr uint32_t EVENT_FLAG_NO_KIND = 0x800000;
constexpr uint32_t EVENT_FLAG_BUTTON_ONLY = 0x100000;
constexpr uint32_t EVENT_FLAG_FURTHER = 0x80000000u;

class CQZAreaDat {
public:
    CQZAreaDat();
    CQZAreaDat(const CQZAreaDat& other) = default;
    CQZAreaDat& operator=(const CQZAreaDat& other) = default;
    ~CQZAreaDat() = default;

    void CopyConstruct(const CQZAreaDat& other) { *this = other; }

    // Stores the two marks as exactly the sector images of the given ones (plus their run-time
    // members); valid flag 1, first frame sequence 0. Always true.
    bool SetMarks(const CSegmentMarkRec& startMark, const CSegmentMarkRec& endMark);
    // The end mark's texts (device ID cut to 10 bytes, SD card ID to 24).
    bool SetSegmentTexts(const std::string& deviceId, const std::string& sdCardId);
    // Empties both marks and the per-segment numbers; frame count, key byte, path, source kind,
    // device type and the indexed and own-count flags stay. Always true.
    bool Clear();

    // The identity of the segment's sectors, taken from its end mark.
    uint32_t Lap() const { return m_endMark.m_lap.Get(); }
    uint8_t Channel() const { return m_endMark.m_channel.Get(); }
    uint32_t AreaNumber() const { return m_endMark.m_areaNumber.Get(); }
    uint32_t StartSector() const { return m_endMark.m_startSector.Get(); }
    uint32_t EndSector() const { return m_endMark.m_endSector.Get(); }

    CSegmentMarkRec m_startMark;
    CSegmentMarkRec m_endMark;
    uint32_t m_nFirstFrame = 0;     // frames of the earlier segments of the recording
    uint32_t m_nFrameCount = 0;     // frames of this segment
    int64_t m_nFileDelta = 0;       // file byte position minus stream byte position
    uint8_t m_keyByte = 122;        // key index of the run that holds the segment
    uint8_t m_reserved = 0;
    std::string m_strPath;          // file of that run (code page 932 as the run names it)
    uint32_t m_nFirstFrameSeq = 0;  // sequence number of the segment's first frame header
    uint8_t m_sourceKind = 0;       // SourceKind of the reader when the segment was read
    int32_t m_deviceType = 0;       // device code of the run that holds the segment
    uint8_t m_bValid = 0;           // the marks were stored
    uint8_t m_bIndexed = 0;         // the players' own copies: frames indexed
    uint8_t m_bOwnCount = 0;        // m_nFrameCount, not the end sequence, counts the frames
};

class CQZRecList {
public:
    // The running state of the event walk of one check.
    struct EventAccumulators {
        uint16_t eventCount = 0;
        uint32_t seenKinds = 0;        // trigger bits of every event
        uint8_t seenTriggerFlags = 0;  // trigger flags of every event
        uint8_t firstInput = 0xFF;     // trigger sub-code of the first external input, 0xFF none
    };

    CQZRecList() = default;
    CQZRecList(const CQZRecList& other) = default;
    CQZRecList& operator=(const CQZRecList& other) = default;
    ~CQZRecList() = default;

    void CopyConstruct(const CQZRecList& other) { *this = other; }

    // Forgets what the builder gathered: times, counts, flags and segments; the event-kind text
    // and the device code stay. Always true.
    bool ResetBuilder();
    // Inserts a copy in front of the segments held (the builders walk backwards, so the array
    // comes out oldest first).
    void AppendSegment(const CQZAreaDat& segment);

    // The checks of a normal and an event entry (own 512-byte buffer).
    uint8_t ValidateNormal(CSourceReader* reader);
    uint8_t ValidateEvent(CSourceReader* reader);

    // Steps of the checks; `buffer` holds at least 512 bytes. A segment index beyond the array
    // gives 0.
    uint8_t ReadStartTime(CSourceReader* reader, uint8_t* buffer, CTime& firstFrameTime, uint8_t& hasSound,
                          uint8_t& rateUnit, uint16_t& rate);
    uint8_t ReadEndTime(CSourceReader* reader, uint8_t* buffer, CTime& lastFrameTime);
    uint8_t CountSegmentFrames(CSourceReader* reader, uint8_t* buffer, size_t segment, uint32_t& frameCount);
    uint8_t CountRunFrames(CSourceReader* reader, uint8_t* buffer, uint32_t& sequence);
    uint8_t CollectSegmentEventFlags(CSourceReader* reader, uint8_t* buffer, size_t segment, uint32_t& frameCount,
                                     EventAccumulators& events);
    uint8_t CollectRunEventFlags(CSourceReader* reader, uint8_t* buffer, size_t segment, EventAccumulators& events,
                                 uint8_t& found);
    bool MergeEventFlags(int32_t deviceType, uint32_t triggerBits, uint8_t triggerFlags, uint8_t subCode,
                         EventAccumulators& events);
    // The event-kind text (code page 932) of the accumulated events; also sets the flag marks
    // that go with it.
    void SetEventKindText(const EventAccumulators& events);

    CTime m_startTime = 0;          // first frame
    int64_t m_length = 0;           // seconds
    std::string m_strEventText;     // event kind, code page 932; empty for normal recordings
    uint32_t m_nFrameCount = 0;
    int32_t m_nDeviceCode = 0;
    uint8_t m_nGroupCount = 0;      // further cameras (0: one camera)
    uint8_t m_recordedCameras = 0;  // RECORDED_CAMERA_*
    uint32_t m_eventFlags = 0;      // first event's trigger bits and marks for further events
    uint32_t m_allEventFlags = 0;   // trigger bits of all events
    uint32_t m_nAreaNumber = 0;     // area number the time offset applies to
    int64_t m_timeOffset = 0;       // seconds
    CUnitArray<CQZAreaDat> m_segments; // oldest first
};
