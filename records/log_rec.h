#pragma once
// The three 256-byte halves of the log (history) stream: the log record of one time step, the
// sample block with the settings of a log run, and the link record that closes a run. Each
// sector of the log area holds two halves; a half is told apart by its head tag at byte 0 and
// its tail tag at byte 252.

#include "records/unit_type.h"

#include <string>

// Head and tail tags of the log halves (little-endian u32 at bytes 0 and 252).
constexpr uint32_t BT_LOG_RECORD = 0xFFFFE201u;     // stored sector compared with the read sector
constexpr uint32_t BT_LOG_RECORD2 = 0xFFFFE202u;    // continuation: sector not compared
constexpr uint32_t BT_LOG_END = 0xFFFFE203u;
constexpr uint32_t BT_LOG_SAMPLE = 0xFFFFE204u;
constexpr uint32_t BT_LOG_SAMPLE_END = 0xFFFFE205u;
constexpr uint32_t BT_LOG_LINK = 0xFFFFE302u;
constexpr uint32_t BT_LOG_LINK_END = 0xFFFFE303u;

// A stream sector number that names no sector.
constexpr uint32_t LOG_NO_SECTOR = 0xFFFFFFFFu;

class CLogRec {
public:
    static constexpr size_t kSize = 256;

    CLogRec() = default;
    CLogRec(const CLogRec&) = default;
    CLogRec& operator=(const CLogRec&) = default;

    // Copies the fields from the 256-byte half (bytes at or beyond bufferSize read as zero;
    // nothing past the half is read). For a log record (head BT_LOG_RECORD or BT_LOG_RECORD2,
    // tail BT_LOG_END) it sets the valid flag and the read sector, converts position, speed and
    // heading and takes the record time (GPS date-time, else device date-time); returns true.
    // Any other half: valid flag 0, false; the run-time values keep their earlier contents.
    bool Parse(const uint8_t* half, uint32_t readSector, size_t bufferSize = kSize);
    // Writes the fields where Parse reads them; reserved bytes are not written. Returns 256.
    size_t Serialize(uint8_t* buffer, size_t bufferSize = kSize) const;
    // Zeroes every stored field; read sector LOG_NO_SECTOR, valid flag 0.
    bool Clear();

    bool IsContinuationRecord() const;
    bool IsRecordInPlace() const;
    bool IsRecordRelocated() const;
    bool IsLogRecord() const;
    // A log record, a link record or a sample block (head and tail of the same half).
    bool IsLogBlock() const;
    // A log record of this channel whose lap is not below `lap` (unsigned).
    bool IsLogRecordFor(uint32_t lap, uint8_t channel) const;
    // The same test for a sample block parsed into this layout (lap, record number, channel and
    // date-time stand at the same offsets in both).
    bool IsSampleBlockFor(uint32_t lap, uint8_t channel) const;

    // The device date-time moved by `offset` seconds; the time alone when the sum is not
    // positive, and 0 when the device date-time is refused.
    CTime GetTimePlusOffset(int64_t offset) const;
    // The device date-time plus the offset, whatever the sign of the sum; 0 when the device
    // date-time is refused.
    CTime GetTimePlusOffsetUnchecked(int64_t offset) const;
    // Tokyo-datum position (1/600000 degree) and height (mm) to WGS-84 degrees and ellipsoidal
    // height in metres; a zero input gives 0 in its member.
    bool ConvertTokyoToWgs84(int32_t latitude, int32_t longitude, int32_t height);

    // Acceleration of axis 0, 1 or 2 (X, Y, Z) in milli-g, the unit of frames, panels and graphs:
    // the record holds 0.01 G, so ten times the field, held to the signed 16-bit range.
    int16_t AccelMilliG(int axis) const;
    uint32_t ExtInputStatus() const { return (m_inputHigh.Get() << 8) | m_inputLow.Get(); }
    // Trigger bits 0 to 23 (the record's event flags).
    uint32_t TriggerBits() const
    {
        return m_trigger0.Get() | (m_trigger1.Get() << 8) | (uint32_t(m_trigger2.Get()) << 16);
    }
    std::string GetSdCardId() const { return m_sdCardId.GetText(); }
    std::string GetDeviceId() const { return m_deviceId.GetText(); }

    // Stored fields in on-disk order; m_fNNN are carried fields at half offset NNN.
    CUnitTypeUInt m_head;
    CUnitTypeByte m_f004;
    CUnitTypeByte m_f005;
    CUnitTypeUInt m_picture1Number;
    CUnitTypeUInt m_picture1Sector;
    CDateTimeMN m_picture1DateTime;
    CUnitTypeByte m_f020;
    CUnitTypeByte m_f021;
    CUnitTypeUInt m_picture2Number;
    CUnitTypeUInt m_picture2Sector;
    CDateTimeMN m_picture2DateTime;
    CUnitTypeByte m_f036;
    CUnitTypeByte m_gpsState; // bit 0x02: GPS fix valid
    CGPSTimeWR m_gpsTime;
    CUnitTypeUInt m_latitude;  // signed, 1/600000 degree, Tokyo datum
    CUnitTypeUInt m_longitude; // signed, 1/600000 degree, Tokyo datum
    CUnitTypeUInt m_speed;     // cm/s
    CUnitTypeUInt m_heading;   // 0.00001 degree
    CUnitTypeUInt m_height;    // signed, mm
    CUnitTypeUInt m_f066;
    CUnitTypeByte m_f070;
    CUnitTypeByte m_f071;
    CSatInfo m_satellites[8]; // 6 bytes each: four values and a reserved byte
    CUnitTypeString m_sdCardId{24};
    CUnitTypeString m_deviceId{10};
    CUnitTypeByte m_inputHigh; // ExtInputStatus bits 8 to 15
    CUnitTypeByte m_trigger0;  // trigger bits 0 to 7
    CUnitTypeByte m_trigger1;  // trigger bits 8 to 15
    CUnitTypeByte m_inputLow;  // ExtInputStatus bits 0 to 7
    CUnitTypeUShort m_pulseCount;
    CUnitTypeByte m_f171;
    CUnitTypeShort m_accelX; // 0.01 G
    CUnitTypeShort m_accelY;
    CUnitTypeShort m_accelZ;
    CUnitTypeUInt m_backLink[5]; // stream sectors of earlier log records; 0 none
    CUnitTypeUInt m_lap;
    CUnitTypeUInt m_recordNumber;
    CUnitTypeUInt m_storedSector; // sector of the first record of the log
    CUnitTypeByte m_channel;
    CDateTimeWF m_deviceDateTime;
    CUnitTypeShort m_f218;
    CUnitTypeShort m_f220;
    CUnitTypeShort m_angularRate; // tenths
    CUnitTypeShort m_f224;
    CUnitTypeShort m_f226;
    CUnitTypeShort m_f228;
    CUnitTypeUInt m_f232;
    CUnitTypeUInt m_f236;
    CUnitTypeByte m_trigger2; // trigger bits 16 to 23
    CUnitTypeUInt m_tail;

    // Run-time values, not stored in the half.
    uint32_t m_readSector = LOG_NO_SECTOR;
    CTime m_recordTime = 0;
    uint8_t m_valid = 0;
    double m_wgsLatitude = 0;  // degrees
    double m_wgsLongitude = 0; // degrees
    double m_speedKmh = 0;
    double m_headingDeg = 0;
    double m_wgsHeight = 0; // metres above the WGS-84 ellipsoid

private:
    bool HeadTail(uint32_t head, uint32_t tail) const { return m_head.Get() == head && m_tail.Get() == tail; }
};

class CLogSampleRec {
public:
    static constexpr size_t kSize = 256;

    CLogSampleRec() = default;
    CLogSampleRec(const CLogSampleRec&) = default;
    CLogSampleRec& operator=(const CLogSampleRec&) = default;

    // Copies the fields from the 256-byte half (as CLogRec::Parse reads it); always true.
    bool Parse(const uint8_t* half, size_t bufferSize = kSize);
    size_t Serialize(uint8_t* buffer, size_t bufferSize = kSize) const;
    // A sample block of this record number and channel.
    bool IsSampleFor(uint32_t recordNumber, uint8_t channel) const;
    // The device code of the model index for the models whose logs carry one; 0 otherwise.
    int GetDeviceCode() const;

    CUnitTypeUInt m_head;
    CUnitTypeByte m_f004;
    CUnitTypeByte m_f005;
    CUnitTypeUInt m_link1Value; // first linked recording (AREA_NORMAL_ALT)
    CUnitTypeUInt m_link1Number;
    CDateTimeMN m_link1DateTime;
    CUnitTypeByte m_f020;
    CUnitTypeByte m_f021;
    CUnitTypeUInt m_link2Value; // second linked recording (AREA_EVENT_ALT)
    CUnitTypeUInt m_link2Number;
    CDateTimeMN m_link2DateTime;
    CUnitTypeUInt m_f036;
    CUnitTypeUInt m_f040;
    CUnitTypeUInt m_f044;
    CUnitTypeUInt m_f048;
    CUnitTypeUInt m_areaNumber;
    CUnitTypeUInt m_timeOffset; // signed seconds
    CUnitTypeUInt m_f130;
    CUnitTypeUShort m_f134;
    CUnitTypeByte m_f136;
    CUnitTypeByte m_rateUnit;        // 0: m_rateMinus1 gives the record rate
    CUnitTypeUShort m_rateMinus1;    // records per second - 1
    CUnitTypeByte m_carPulseType;
    CUnitTypeByte m_pulseSpeedFlag;
    CUnitTypeUInt m_lap;
    CUnitTypeUInt m_recordNumber;
    CUnitTypeUInt m_f206;
    CUnitTypeByte m_channel;
    CDateTimeWF m_deviceDateTime;
    CUnitTypeByte m_f222;
    CUnitTypeUShort m_f223;
    CUnitTypeUInt m_f228;
    CUnitTypeUInt m_f232;
    CUnitTypeUInt m_f236;
    CUnitTypeByte m_f240;
    CUnitTypeUInt m_modelIndex;
    CUnitTypeUInt m_tail;
};

class CLogLinkRec {
public:
    static constexpr size_t kSize = 256;

    CLogLinkRec() = default;
    CLogLinkRec(const CLogLinkRec&) = default;
    CLogLinkRec& operator=(const CLogLinkRec&) = default;

    // Copies the fields from the 256-byte half (as CLogRec::Parse reads it); always true.
    bool Parse(const uint8_t* half, size_t bufferSize = kSize);
    size_t Serialize(uint8_t* buffer, size_t bufferSize = kSize) const;
    // Head BT_LOG_LINK and tail BT_LOG_LINK_END.
    bool IsLink() const { return m_head.Get() == BT_LOG_LINK && m_tail.Get() == BT_LOG_LINK_END; }

    CUnitTypeUInt m_head;
    CUnitTypeUInt m_lap;
    CUnitTypeUInt m_lastRecordNumber;
    CUnitTypeUInt m_f012;
    CUnitTypeUShort m_f016;
    CUnitTypeByte m_f018;
    CUnitTypeUInt m_f248;
    CUnitTypeUInt m_tail;
};
