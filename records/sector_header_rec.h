#pragma once
// The 512-byte frame header and closing header of a frame block, and the parameter sub-records
// that also stand in segment marks and the card-format header.

#include "records/position_rec.h"
#include "records/unit_type.h"

constexpr uint32_t BT_FRAME_HEADER = 0xFFFFD101u;
constexpr uint32_t BT_CLOSING_HEADER = 0xFFFFD102u;

// Stream parameters (49 bytes, carried unchanged).
class CSectorParamRec {
public:
    static constexpr size_t kSize = 49;
    size_t Parse(const uint8_t* buffer, size_t bufferSize, size_t position);
    size_t Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const;

    // On disk: half-word 1, bytes 1-9, half-words 2-5, bytes 10-11, half-words 6-9, bytes 12-13,
    // half-words 10-13, bytes 14-15, half-words 14-17 (index 0 is number 1).
    CUnitTypeUShort m_paramHalfWord[17];
    CUnitTypeByte m_paramByte[15];
};

// Parameter set A (16 bytes): four bytes, then six half-words.
class CParamSetARec {
public:
    static constexpr size_t kSize = 16;
    size_t Parse(const uint8_t* buffer, size_t bufferSize, size_t position);
    // Parses and adds every byte to the running 16-bit sum.
    size_t ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum);
    bool AddByteSum(uint16_t& sum) const;
    // The owners of this set write its fields one by one; this does the same walk for them.
    size_t Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const;

    CUnitTypeByte m_byte[4];
    CUnitTypeUShort m_halfWord[6];
};

// Parameter set B (30 bytes): twenty-two bytes, then four half-words.
class CParamSetBRec {
public:
    static constexpr size_t kSize = 30;
    size_t Parse(const uint8_t* buffer, size_t bufferSize, size_t position);
    size_t ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum);
    bool AddByteSum(uint16_t& sum) const;
    size_t Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const;

    CUnitTypeByte m_byte[22];
    CUnitTypeUShort m_halfWord[4];
};

class CSectorHeaderRec {
public:
    static constexpr size_t kSize = 512;

    CSectorHeaderRec() = default;

    // Fills every field from the first 512 bytes of `buffer` (bytes beyond bufferSize read as
    // zero) and sets the frame time from the position sub-record's frame date-time. Never fails.
    bool Parse(const uint8_t* buffer, size_t bufferSize = kSize);
    // Writes every field at its place; reserved bytes keep what the buffer holds.
    size_t Serialize(uint8_t* buffer, size_t bufferSize = kSize) const;

    // Tag and sequence copies: a frame header / closing header that was written completely.
    bool IsValid() const;
    bool IsValidClosing() const;
    // ... of the given channel, written in the given lap or a later one.
    bool IsValidFor(uint32_t lap, uint8_t channel) const;
    bool IsValidClosingFor(uint32_t lap, uint8_t channel) const;

    // Device code of the streamed model index (0 for models that stream none).
    int GetDeviceCode() const;

    // Time routines; `areaNumber` matches only when it is not 0 and equals m_areaNumber.
    // Recorder time is the recorder-clock date-time of the position sub-record.
    CTime GetFrameTime(uint32_t areaNumber, int64_t offset) const;
    CTime GetTimeWithOffset(uint32_t areaNumber, int64_t offset) const;
    CTime GetTimeWithStoredOffset(uint32_t areaNumber) const;
    CTime GetTimeWithStoredOffsetWF(uint32_t areaNumber) const;
    bool SetFrameTimeMember(uint32_t areaNumber);
    CTime GetDateTimeWithOffset(uint32_t areaNumber) const;
    CTime GetRecordTime() const;

    bool AreaMatches(uint32_t areaNumber) const { return areaNumber != 0 && areaNumber == m_areaNumber.Get(); }
    CTime GetRecorderTime() const { return m_position.m_recorderDateTime.GetTime(); }
    int64_t GetStoredOffset() const { return m_timeOffset.GetSigned(); }

    // Fields in on-disk order (offsets in the sector).
    CUnitTypeUInt m_tag;                // 0
    CUnitTypeUInt m_sequence;           // 4
    CUnitTypeByte m_recordType;         // 8
    CPositionRec m_position;            // 9 (111 bytes)
    CUnitTypeUInt m_keyFrameSector;     // 120
    CUnitTypeUInt m_headerWord1;        // 124
    CUnitTypeUInt m_headerWord2;        // 128
    CUnitTypeUInt m_headerWord3;        // 132
    CUnitTypeUInt m_headerWord4;        // 136
    CUnitTypeUInt m_headerWord5;        // 140
    CUnitTypeUInt m_eventNumber;        // 144
    CUnitTypeByte m_headerByte1;        // 148
    CUnitTypeUShort m_headerHalfWord1;  // 149
    CUnitTypeUInt m_headerWord6;        // 151
    CUnitTypeUInt m_headerWord7;        // 155
    CUnitTypeUShort m_headerHalfWord2;  // 159
    CUnitTypeUInt m_timeOffset;         // 192 signed seconds
    CGPSTimeWR m_gpsTime;               // 206
    CUnitTypeUInt m_areaNumber;         // 218
    CUnitTypeByte m_carPulseType;       // 230
    CUnitTypeByte m_pulseSpeedFlag;     // 231
    CUnitTypeUShort m_headerHalfWord3;  // 232
    CSectorParamRec m_streamParam;      // 234 (49 bytes)
    CParamSetARec m_paramSetA;          // 283 (16 bytes)
    CParamSetBRec m_paramSetB;          // 299 (30 bytes)
    CDateTimeWF m_headerDateTime;       // 393
    CUnitTypeUShort m_cameraKind;       // 414 (3: fisheye)
    CUnitTypeShort m_headerValue1;      // 416
    CUnitTypeShort m_headerValue2;      // 418
    CUnitTypeShort m_headerValue3;      // 420
    CUnitTypeUInt m_pictureSize;        // 422
    CUnitTypeByte m_flagByte;           // 426 (0x02: alternate area)
    CUnitTypeUInt m_blockLength;        // 428 sectors
    CUnitTypeUInt m_frameHeaderSector;  // 432
    CUnitTypeUInt m_closingHeaderSector;// 436
    CUnitTypeUInt m_startMarkSector;    // 440
    CUnitTypeUInt m_soundSize;          // 444 bytes
    CUnitTypeUInt m_backLink[5];        // 448, 452, 456, 460, 464 (index 0 is back link 1)
    CUnitTypeUInt m_blockNumber;        // 468
    CUnitTypeUInt m_lap;                // 472
    CUnitTypeUInt m_segmentSequence;    // 476
    CUnitTypeByte m_headerByte2;        // 480
    CUnitTypeUInt m_headerWord8;        // 482
    CUnitTypeUInt m_headerWord9;        // 486
    CUnitTypeULong m_headerLongWord;    // 490
    CUnitTypeUInt m_headerWord10;       // 498
    CUnitTypeUInt m_modelIndex;         // 504
    CUnitTypeUInt m_sequenceCopy;       // 508

    // Set by Parse and SetFrameTimeMember.
    CTime m_frameTime = 0;
};
