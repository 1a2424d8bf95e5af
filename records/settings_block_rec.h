#pragma once
// The recorder's 104-byte settings block, stored inside the card-format header and inside every
// segment mark. Only the storage mode, the car-pulse pair and the two identification texts are
// read; every other field is carried unchanged through parse, sum, serialise and copy.

#include "records/unit_type.h"

#include <string>

// How a recording or log stores its pictures.
enum StorageMode : uint8_t {
    SM_JPEG = 1,
    SM_H264 = 2,
};

class CSettingsBlockRec {
public:
    static constexpr size_t kSize = 104;
    static constexpr int32_t kSdCardIdLength = 24;
    static constexpr int32_t kDeviceIdLength = 10;

    CSettingsBlockRec() = default;
    CSettingsBlockRec(const CSettingsBlockRec&) = default;
    CSettingsBlockRec& operator=(const CSettingsBlockRec&) = default;

    // Copies the 58 fields from buffer + position; bytes at or beyond bufferSize read as zero.
    // Returns position + 104.
    size_t Parse(const uint8_t* buffer, size_t bufferSize, size_t position);
    // As Parse, and adds every byte copied to a 16-bit running sum (wrapping).
    size_t ParseWithSum(const uint8_t* buffer, size_t bufferSize, size_t position, uint16_t& sum);
    // Writes the fields where Parse reads them; bytes beyond bufferSize are dropped.
    size_t Serialize(uint8_t* buffer, size_t bufferSize, size_t position) const;
    // Adds all 104 bytes of the block to a 16-bit running sum (wrapping).
    bool AddByteSum(uint16_t& sum) const;
    // Zero-fills the SD card ID and copies at most 24 bytes of `text` (code page 932) into it.
    bool SetFirstText(const std::string& text);

    // The identification texts up to their first zero byte, as stored (code page 932).
    std::string GetSdCardId() const { return m_sdCardId.GetText(); }
    std::string GetDeviceId() const { return m_deviceId.GetText(); }

    // Fields in on-disk order; m_fNNN are carried fields at block offset NNN.
    CUnitTypeByte m_storageMode; // StorageMode
    CUnitTypeByte m_f001;
    CUnitTypeUShort m_f002;
    CUnitTypeByte m_f004;
    CUnitTypeUShort m_f005;
    CUnitTypeVL m_f007{2};
    CUnitTypeByte m_f009;
    CUnitTypeUShort m_f010;
    CUnitTypeByte m_f012;
    CUnitTypeUShort m_f013;
    CUnitTypeUShort m_f015;
    CUnitTypeByte m_f017;
    CUnitTypeUShort m_f018;
    CUnitTypeByte m_f020;
    CUnitTypeUShort m_f021;
    CUnitTypeUShort m_f023;
    CUnitTypeByte m_f025[7]; // offsets 25 to 31
    CUnitTypeUShort m_f032;
    CUnitTypeUShort m_f034;
    CUnitTypeByte m_f036;
    CUnitTypeUShort m_f037;
    CUnitTypeByte m_f039[17]; // offsets 39 to 55
    // Divisor of vehicle-speed pulse counts (km/h = count x 5.65149 / type).
    CUnitTypeByte m_carPulseType;
    // Handed to the log player together with the car-pulse type.
    CUnitTypeByte m_pulseSpeedFlag;
    CUnitTypeUShort m_f058;
    CUnitTypeByte m_f060[5]; // offsets 60 to 64
    CUnitTypeVL m_f065{2};
    CUnitTypeByte m_f067[3]; // offsets 67 to 69
    CUnitTypeString m_sdCardId{kSdCardIdLength};
    CUnitTypeString m_deviceId{kDeviceIdLength};
};
