#pragma once
// Start and end marks of a recording segment: two 512-byte sectors of one layout that bracket
// the segment's frame blocks. They tell where a segment begins and ends, whether the recording
// begins or ends in it, its area, lap and channel, its audio coding and the identification
// texts. An end mark that was never written can be built from the segment's last closing
// header (BuildEndMarkFromHeader).

#include "records/position_rec.h"
#include "records/sector_header_rec.h"
#include "records/settings_block_rec.h"
#include "records/unit_type.h"

#include <string>

// Tags (little-endian u32 at byte 0).
constexpr uint32_t BT_REC_START = 0xFFFFD103u; // first segment of a recording
constexpr uint32_t BT_REC_END = 0xFFFFD104u;   // last segment; also every built end mark
constexpr uint32_t BT_SEG_START = 0xFFFFD105u; // later segment of a recording
constexpr uint32_t BT_SEG_END = 0xFFFFD106u;   // the recording goes on in a newer segment

// Flag bits of the mark's flags byte (offset 161).
constexpr uint8_t MARK_FLAG_ALT_AREA = 0x02;
constexpr uint8_t MARK_FLAG_TIME_LAPSE = 0x08;
constexpr uint8_t MARK_FLAG_AREA_FROM_CLOSING = 0x40;

class CSegmentMarkRec {
public:
    static constexpr size_t kSize = 512;

    CSegmentMarkRec() = default;
    CSegmentMarkRec(const CSegmentMarkRec&) = default;
    CSegmentMarkRec& operator=(const CSegmentMarkRec&) = default;

    // Copies the fields from the sector (bytes at or beyond bufferSize read as zero; nothing past
    // 512 is read), skipping the reserved runs, and clears the synthesised flag. The frame time
    // keeps its value. Validates nothing; always true.
    bool Parse(const uint8_t* sector, size_t bufferSize = kSize);
    // Writes every field where Parse reads it; reserved bytes keep what the buffer holds.
    // Returns 512.
    size_t Serialize(uint8_t* buffer, size_t bufferSize = kSize) const;

    // A start (end) tag of either kind, a lap not below `lap` (unsigned) and this channel.
    bool IsStartMarkFor(uint32_t lap, uint8_t channel) const;
    bool IsEndMarkFor(uint32_t lap, uint8_t channel) const;

    // Stores the end sequence; a non-zero value also sets the has-end flag.
    bool SetEndSequence(uint32_t value);
    // Stores the sequence number and its copy at 508.
    bool SetSequence(uint32_t value);
    // Stores the area number and the time offset (seconds, signed as stored).
    bool SetTimeBase(uint32_t areaNumber, uint32_t timeOffset);
    // Stores the device ID (cut to 10 bytes) and the SD card ID (cut to 24 bytes), zero-filled.
    bool SetTexts(const std::string& deviceId, const std::string& sdCardId);

    uint32_t Tag() const { return m_tag.Get(); }
    bool IsSynthesised() const { return m_synthesised != 0; }

    // Stored fields in on-disk order (offsets in the sector).
    CUnitTypeUInt m_tag;                  // 0
    CUnitTypeUInt m_sequence;             // 4
    CUnitTypeUInt m_endSequence;          // 8: last block's sequence number + 1
    CUnitTypeByte m_recordType;           // 12: 1, 4 normal; 2, 3, 5 event
    CUnitTypeByte m_f013;                 // 13 (the players read a resolution code here)
    CUnitTypeUShort m_f014;               // 14
    CUnitTypeByte m_f016;                 // 16 (the players read a frame-rate unit here)
    CUnitTypeUShort m_f017;               // 17 (... and the frame rate here)
    CUnitTypeUShort m_f019;               // 19
    CUnitTypeUShort m_audioSampleRate;    // 22: units of 100 Hz
    CUnitTypeByte m_audioChannels;        // 24
    CUnitTypeByte m_audioBitsPerSample;   // 25
    CSettingsBlockRec m_settings;         // 26 (104 bytes; texts at 96 and 120)
    CUnitTypeByte m_groupCount;           // 130: further marks beside this one
    CUnitTypeByte m_continuation;         // 131: index of the mark within its group
    CUnitTypeByte m_hasEnd;               // 132
    CUnitTypeUInt m_f133;                 // 133
    CUnitTypeUInt m_f137;                 // 137
    CUnitTypeShort m_f141;                // 141
    CUnitTypeUInt m_timeOffset;           // 143: signed seconds
    CUnitTypeByte m_f149;                 // 149
    CUnitTypeUShort m_f150;               // 150
    CUnitTypeUInt m_f152;                 // 152
    CUnitTypeUInt m_eventNumber;          // 156
    CUnitTypeByte m_channel;              // 160
    CUnitTypeByte m_flags;                // 161: MARK_FLAG_*
    CPositionRec m_position;              // 164 (111 bytes)
    CUnitTypeUShort m_f320;               // 320
    CParamSetARec m_paramSetA;            // 322 (16 bytes)
    CParamSetBRec m_paramSetB;            // 338 (30 bytes)
    CUnitTypeUInt m_areaNumber;           // 428
    CUnitTypeString m_f432{20};           // 432: text, carried
    CUnitTypeUInt m_f452;                 // 452
    CUnitTypeUInt m_f456;                 // 456
    CUnitTypeUInt m_f460;                 // 460
    CUnitTypeUInt m_startSector;          // 480: sector of the segment's start mark
    CUnitTypeUInt m_endSector;            // 484: sector of its end mark
    CDateTimeWF m_firstDateTime;          // 488: first frame
    CDateTimeWF m_lastDateTime;           // 495: last frame
    CUnitTypeUInt m_lap;                  // 504
    CUnitTypeUInt m_sequenceCopy;         // 508

    // Run-time members, not stored in the sector.
    uint8_t m_synthesised = 0; // 1 when built by BuildEndMarkFromHeader
    CTime m_frameTime = 0;     // time of the segment's last frame (built marks)
};

// Builds an end mark from the segment's last closing header into `mark`, which may hold earlier
// content: fields not named by the synthesis keep it. Always true.
bool BuildEndMarkFromHeader(const CSectorHeaderRec& header, uint32_t endSequence, uint32_t endSector,
                            CSegmentMarkRec& mark);
