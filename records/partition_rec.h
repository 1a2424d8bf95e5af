#pragma once
// Sector 0 of a raw card (a classic master boot record: 446 bytes of boot code, four 16-byte
// partition entries, signature 0x55 0xAA) and the recogniser of a partition's first sector
// (a FAT12/16 or FAT32 boot sector, or the recorder's card-format header).

#include "records/unit_type.h"

// False when the sector carries the file-system type text "FAT" at offset 54 (FAT12/16) or 82
// (FAT32), i.e. when it is a boot sector rather than a partition table.
// Every routine here reads at most 512 bytes; bytes at or beyond bufferSize read as zero.
bool HasNoFatTypeText(const uint8_t* sector, size_t bufferSize = 512);

class CMbrRec {
public:
    static constexpr size_t kSize = 512;
    static constexpr int kEntries = 4;

    CMbrRec();
    CMbrRec(const CMbrRec&) = default;
    CMbrRec& operator=(const CMbrRec&) = default;

    // Accepts a partition table: refuses a FAT boot sector (nothing copied) and a sector without
    // the signature 0x55 0xAA (entries copied). Sets m_nState (1 accepted, 0 refused) and
    // m_nPartitions (leading entries with a non-zero sector count; 0 when refused).
    bool Parse(const uint8_t* sector, size_t bufferSize = kSize);

    // Start sector and sector count of entry k (0 to 3); 0 for any other k.
    uint32_t GetStartSector(int k) const;
    uint32_t GetSectorCount(int k) const;

    // Grouped by kind; the sector holds them entry by entry at 446 + 16k.
    CUnitTypeByte m_bootIndicator[kEntries];
    CUnitTypeVL m_firstChs[kEntries];
    CUnitTypeByte m_partitionType[kEntries];
    CUnitTypeVL m_lastChs[kEntries];
    CUnitTypeVL m_startSector[kEntries];
    CUnitTypeVL m_sectorCount[kEntries];
    CUnitTypeVL m_bootCode{446};
    CUnitTypeVL m_signature{2};

    uint8_t m_nState = 0;
    int32_t m_nPartitions = 0;
};

class CFatBootRec {
public:
    static constexpr size_t kSize = 512;
    static constexpr int kFat16Fields = 22;
    static constexpr int kFat32Fields = 29;
    // Field widths in sector order, as FAT lays its boot sectors out.
    static const uint16_t kFat16Widths[kFat16Fields];
    static const uint16_t kFat32Widths[kFat32Fields];
    // Index of the 16-bit FAT size (BPB_FATSz16) in the FAT12/16 group.
    static constexpr int kFat16FatSize = 9;

    enum : uint8_t {
        VARIANT_FAT16 = 1, // FAT12 or FAT16
        VARIANT_FAT32 = 2,
        VARIANT_REFUSED = 0xFF,
    };

    CFatBootRec() = default;
    CFatBootRec(const CFatBootRec&) = default;
    CFatBootRec& operator=(const CFatBootRec&) = default;

    // True when the sector is accepted as a partition's first sector (Parse acceptance of
    // ParseFat16Layout); then m_nVariant is 1 when its 16-bit FAT size is non-zero, else 2, and
    // the group of that variant is sized (zeroed, the sector's bytes are not kept). A refused
    // sector gives m_nVariant 0xFF.
    bool DetectFatType(const uint8_t* sector, size_t bufferSize = kSize);
    // Sizes the FAT12/16 group, copies the sector into it and returns the acceptance: bytes
    // 510-511 are 0x55 0xAA, or bytes 1-2 read "QZ" and bytes 3-9 "_FORMAT".
    bool ParseFat16Layout(const uint8_t* sector, size_t bufferSize = kSize);

    CUnitTypeVL m_fat16[kFat16Fields];
    CUnitTypeVL m_fat32[kFat32Fields];
    uint8_t m_nVariant = 0;
    uint8_t m_bSized = 0;

private:
    void SizeFat16();
    void SizeFat32();
};
