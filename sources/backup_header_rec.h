#pragma once
// CBackupHeaderRec: the header and index of a backup container file, as they stand once
// descrambled.
//
// Container layout (little-endian): bytes 0..47 the header (marker "QMXBACKUP___" at 0, a value at
// 12, a date-time at 16, the key index of everything behind the header at 22, the number of index
// entries N at 24, a value at 32), then N index entries of 32 bytes (A: stream byte of a run's
// first byte; B: stream byte of its last byte; C: container byte of its first byte in bits 0..55
// and the number of the volume that holds it in bits 56..63; a reserved value), then the card's
// first sector and the saved runs.

#include "records/unit_type.h"

#include <cstdint>
#include <string>
#include <vector>

class CBackupHeaderRec {
public:
    static constexpr size_t kHeaderSize = 48;
    static constexpr size_t kEntrySize = 32;
    static constexpr char kMarker[] = "QMXBACKUP___";
    static constexpr uint8_t kDefaultKeyIndex = 122;

    CBackupHeaderRec();
    CBackupHeaderRec(const CBackupHeaderRec&) = delete;
    CBackupHeaderRec& operator=(const CBackupHeaderRec&) = delete;

    // Fills the header fields from bytes 0..39 of a descrambled first sector (bytes at or beyond
    // `size` read as zero). The entry count is taken only when the marker matches. Always true.
    bool Parse(const uint8_t* sector, size_t size);
    // The marker read up to its first zero byte equals "QMXBACKUP___".
    bool HasMarker() const;
    // Stores the container's path and makes room for the current entry count in the index
    // arrays (dropping those of an earlier call). Always true.
    bool AllocIndex(const std::string& fileName);
    // Fills the index arrays from the descrambled index bytes: entry i from bytes 32i..32i+31
    // (bytes at or beyond `size` read as zero), its file offset and the volume count.
    void ParseIndex(const uint8_t* bytes, size_t size);

    uint64_t FirstByte(uint32_t i) const { return m_first[i]; }    // A
    uint64_t LastByte(uint32_t i) const { return m_last[i]; }      // B
    uint64_t Place(uint32_t i) const { return m_place[i]; }        // C as stored
    uint64_t PlaceInVolume(uint32_t i) const { return m_place[i] & 0x00FFFFFFFFFFFFFFull; }
    uint8_t Volume(uint32_t i) const { return static_cast<uint8_t>(m_place[i] >> 56); }
    int64_t FileOffset(uint32_t i) const { return m_fileOffset[i]; } // C without volume, minus A

    uint32_t m_nEntryCount = 0;   // N as used; 0 until a header with the marker was parsed
    uint16_t m_nVolumeCount = 0;  // volume number of the last entry + 1
    CUnitTypeString m_marker{12};
    CUnitTypeUInt m_value1;
    CDateTimeMN m_dateTime;
    CUnitTypeByte m_keyIndex;
    CUnitTypeULong m_entryCountField;
    CUnitTypeULong m_value2;
    std::string m_strFileName;
    bool m_bAllocated = false;

private:
    std::vector<uint64_t> m_first;
    std::vector<uint64_t> m_last;
    std::vector<uint64_t> m_place;
    std::vector<uint64_t> m_reserved;
    std::vector<int64_t> m_fileOffset;
};
