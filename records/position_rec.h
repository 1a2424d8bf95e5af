#pragma once
// The 111-byte telemetry sub-record of a frame (embedded in sector headers and segment marks).

#include "records/unit_type.h"

class CPositionRec {
public:
    static constexpr size_t kSize = 111;

    CPositionRec();

    // Fills the fields from buffer + position, then the converted position and speed.
    // Returns position + 111; bytes beyond bufferSize read as zero.
    size_t Parse(const uint8_t* buffer, size_t bufferSize, size_t position);
    // Writes the fields at buffer + position; the reserved bytes keep what the buffer holds.
    size_t Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const;

    // The frame date-time, or when its six date bytes are all zero the recorder-clock date-time
    // with the frame counter (modulo the frame rate) as seventh byte.
    CDateTimeWF GetDateTime() const;

    // Tokyo datum (1/600000 degree, height in millimetres) to WGS-84 degrees in m_wgsLatitude and
    // m_wgsLongitude. A stored 0 means "none" and gives 0, for each coordinate on its own.
    bool ConvertTokyoToWgs84(int32_t latitude, int32_t longitude, int16_t height);

    // Fields in on-disk order (reserved bytes at 28, 57-58, 60 and 70 are skipped).
    CUnitTypeByte m_pictureType;        // 0
    CDateTimeWF m_frameDateTime;        // 1
    CUnitTypeByte m_channel;            // 8
    CDateTimeMN m_recorderDateTime;     // 9
    CUnitTypeByte m_cameraNumber;       // 15
    CUnitTypeByte m_resolutionCode;     // 16
    CUnitTypeUShort m_posHalfWord1;     // 17
    CUnitTypeByte m_frameRateUnit;      // 19
    CUnitTypeUShort m_frameRate;        // 20
    CUnitTypeUShort m_posHalfWord2;     // 22
    CUnitTypeByte m_posByte1;           // 24
    CUnitTypeByte m_posByte2;           // 25
    CUnitTypeUShort m_posHalfWord3;     // 26
    CUnitTypeUShort m_statusWord;       // 29 (bit 0: GPS position valid)
    CUnitTypeUInt m_latitude;           // 31 signed, 1/600000 degree, Tokyo datum
    CUnitTypeUInt m_longitude;          // 35 signed, 1/600000 degree, Tokyo datum
    CUnitTypeShort m_height;            // 39 millimetres
    CUnitTypeUInt m_speed;              // 41 cm/s
    CUnitTypeUInt m_posWord1;           // 45
    CUnitTypeByte m_inputStatusLow;     // 49
    CUnitTypeUShort m_speedPulses;      // 50
    CUnitTypeByte m_posByte3;           // 52
    CUnitTypeByte m_inputStatusHigh;    // 53
    CUnitTypeByte m_triggerSubCode;     // 54
    CUnitTypeByte m_triggerFlags;       // 55
    CUnitTypeByte m_inputTriggerFlags;  // 56
    CUnitTypeByte m_posByte4;           // 59
    CUnitTypeShort m_accelX;            // 61 milli-g
    CUnitTypeShort m_accelY;            // 63
    CUnitTypeShort m_accelZ;            // 65
    CUnitTypeByte m_triggerDetail1;     // 67
    CUnitTypeByte m_triggerDetail2;     // 68
    CUnitTypeByte m_triggerDetail3;     // 69
    CUnitTypeShort m_posValue1;         // 71
    CUnitTypeShort m_posValue2;         // 73
    CUnitTypeShort m_angularRate;       // 75 tenths
    CUnitTypeString m_sdCardId;         // 77, 24 bytes
    CUnitTypeString m_deviceId;         // 101, 10 bytes

    // Derived by Parse.
    double m_wgsLatitude = 0.0;
    double m_wgsLongitude = 0.0;
    double m_speedKmh = 0.0;
};
