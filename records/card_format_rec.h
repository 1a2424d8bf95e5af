#pragma once
// The card-format header: the first sector of the recorder partition of a block-stream SD card
// (a copy stands in the partition's last sector). It names the channel of the partition's
// recordings, the area-table count, the bounds and base laps of the normal, event and log
// areas, the recorder model, the card password and the recorder settings. Its checksum covers
// both header copies, the area tables and their mirrors.
//
// The stored password fields are secret material: never log or persist them.

#include "records/area_table_rec.h"
#include "records/sector_header_rec.h"
#include "records/settings_block_rec.h"
#include "records/unit_type.h"

#include <span>

class CCardFormatRec {
public:
    static constexpr size_t kSize = 512;
    // The format id preset in both id fields: 16 characters and a terminating zero.
    static constexpr char kFormatId[] = "QZ_FORMAT_1.01__";
    static constexpr size_t kFormatIdLength = 17;

    CCardFormatRec();
    CCardFormatRec(const CCardFormatRec&) = default;
    CCardFormatRec& operator=(const CCardFormatRec&) = default;

    // Copies the sector into the fields (bytes at or beyond bufferSize read as zero; nothing past
    // 512 is read), computes m_nByteSum over every byte but the checksum at 18-19, and sets the
    // device code and capability mask from the model index. Always true.
    bool Parse(const uint8_t* sector, size_t bufferSize = kSize);

    // Stores a device code of the model table (or -2) with its mask and writes its model index;
    // any other code returns false and changes nothing.
    bool SetDeviceCode(int deviceCode);

    // The checksum rule of one group: the 16-bit wrapping sum of this header's byte sum, the
    // copy's byte sum and the byte sums of every table and mirror.
    uint16_t GroupChecksumTotal(const CCardFormatRec& copy, std::span<const CAreaTableRec> tables,
                                std::span<const CAreaTableRec> mirrors) const;
    // True when that total equals this header's stored checksum. The tables and mirrors must be
    // exactly this header's area-table count each; any other count fails the test.
    bool IsGroupChecksumValid(const CCardFormatRec& copy, std::span<const CAreaTableRec> tables,
                              std::span<const CAreaTableRec> mirrors) const;

    // Fields in on-disk order; m_fNNN are carried fields at sector offset NNN (summed and copied,
    // never read).
    CUnitTypeByte m_channel; // channel of the partition's recordings
    CUnitTypeString m_formatId{17}; // "QZ_FORMAT_1.01__" and a zero
    CUnitTypeUShort m_checksum; // group checksum (see IsGroupChecksumValid)
    CUnitTypeByte m_areaTableCount; // area tables per group
    CUnitTypeByte m_f021;
    CUnitTypeByte m_f022;
    CUnitTypeByte m_extraGroupCount; // further groups after the first
    CUnitTypeByte m_f024;
    CUnitTypeVL m_f025{7};
    CSettingsBlockRec m_settings; // car-pulse type at sector offset 88, pulse-speed flag at 89
    CUnitTypeByte m_passwordFlag; // non-zero: the card carries a password
    CUnitTypeUShort m_storedPassword; // the password in the recorder's scrambled form
    CUnitTypeByte m_f139;
    CUnitTypeByte m_f140;
    CUnitTypeUShort m_f141;
    CUnitTypeByte m_f143;
    CUnitTypeUShort m_f144;
    CUnitTypeByte m_f146;
    CUnitTypeByte m_f147;
    CUnitTypeByte m_f148;
    CUnitTypeUShort m_f149;
    CUnitTypeByte m_f151;
    CUnitTypeUShort m_f152;
    CUnitTypeByte m_f154;
    CUnitTypeByte m_f155;
    CUnitTypeByte m_f156;
    CUnitTypeByte m_f157;
    CUnitTypeByte m_f158;
    CUnitTypeUShort m_f159;
    CUnitTypeByte m_f161;
    CUnitTypeUShort m_f162;
    CUnitTypeByte m_f164;
    CUnitTypeByte m_f165;
    CUnitTypeByte m_f166;
    CUnitTypeByte m_f167;
    CUnitTypeByte m_f168;
    CUnitTypeUShort m_f169;
    CUnitTypeByte m_f171;
    CUnitTypeUShort m_f172;
    CUnitTypeUShort m_f174;
    CUnitTypeByte m_f176;
    CUnitTypeUShort m_f177;
    CUnitTypeByte m_f179;
    CUnitTypeUShort m_f180;
    CUnitTypeUShort m_f182;
    CUnitTypeByte m_f184;
    CUnitTypeVL m_f185{4};
    CUnitTypeByte m_f189;
    CUnitTypeByte m_f190;
    CUnitTypeVL m_f191{6};
    CUnitTypeByte m_f197;
    CUnitTypeVL m_f198{23};
    CUnitTypeByte m_f221;
    CUnitTypeByte m_f222;
    CUnitTypeUShort m_f223;
    CUnitTypeByte m_f225;
    CUnitTypeUShort m_f226;
    CUnitTypeByte m_f228;
    CUnitTypeByte m_f229;
    CUnitTypeUShort m_f230;
    CUnitTypeByte m_f232;
    CUnitTypeUShort m_f233;
    CUnitTypeByte m_f235;
    CUnitTypeByte m_f236;
    CUnitTypeUShort m_f237;
    CUnitTypeVL m_f239{17};
    CUnitTypeUInt m_f256;
    CUnitTypeUInt m_f260;
    CUnitTypeUInt m_f264;
    CUnitTypeByte m_f268;
    CUnitTypeUShort m_f269;
    CUnitTypeByte m_f271;
    CUnitTypeUShort m_f272;
    CUnitTypeUInt m_f274;
    CUnitTypeUInt m_f278;
    CUnitTypeByte m_f282;
    CUnitTypeUShort m_f283;
    CUnitTypeByte m_f285;
    CUnitTypeUShort m_f286;
    CUnitTypeUShort m_f288;
    CParamSetARec m_paramSetA;
    CParamSetBRec m_paramSetB;
    CUnitTypeByte m_f336;
    CUnitTypeUShort m_f337;
    CUnitTypeByte m_f339;
    CUnitTypeVL m_f340{1};
    CUnitTypeUShort m_f341;
    CUnitTypeVL m_f343{1};
    CUnitTypeByte m_f344;
    CUnitTypeUShort m_f345;
    CUnitTypeVL m_f347{5};
    CUnitTypeByte m_f352;
    CUnitTypeUShort m_f353;
    CUnitTypeByte m_f355;
    CUnitTypeUShort m_f356;
    CUnitTypeByte m_f358;
    CUnitTypeUShort m_f359;
    CUnitTypeByte m_f361;
    CUnitTypeUShort m_f362;
    CUnitTypeByte m_f364;
    CUnitTypeByte m_f365;
    CUnitTypeByte m_f366;
    CUnitTypeByte m_f367;
    CUnitTypeUShort m_f368;
    CUnitTypeVL m_f370{21};
    CUnitTypeUShort m_f391;
    CUnitTypeByte m_f393;
    CUnitTypeByte m_f394;
    CUnitTypeByte m_f395;
    CUnitTypeByte m_f396;
    CUnitTypeVL m_f397{15};
    CUnitTypeUShort m_f412;
    CUnitTypeUInt m_f414;
    CUnitTypeUInt m_f418;
    CUnitTypeUInt m_f422;
    CUnitTypeUInt m_f426;
    CUnitTypeUInt m_f430;
    CUnitTypeUInt m_f434;
    CUnitTypeUInt m_f438;
    CUnitTypeUInt m_f442;
    CUnitTypeUInt m_normalFirstSector;
    CUnitTypeUInt m_normalLastSector;
    CUnitTypeUInt m_eventFirstSector;
    CUnitTypeUInt m_eventLastSector;
    CUnitTypeUInt m_logFirstSector;
    CUnitTypeUInt m_logLastSector;
    CDateTimeMN m_f470;
    CUnitTypeUInt m_modelIndex; // row of the device model table
    CUnitTypeUInt m_normalBaseLap;
    CUnitTypeUInt m_eventBaseLap;
    CUnitTypeUInt m_logBaseLap;
    CUnitTypeString m_formatIdCopy{17}; // the same 17 bytes as m_formatId
    CUnitTypeVL m_f509{2};
    CUnitTypeByte m_f511;

    // Derived by Parse.
    uint16_t m_nByteSum = 0;  // sum of the 510 bytes outside the checksum field
    int32_t m_nDeviceCode = -1; // DeviceCode; -1 unknown model, -2 no model
    uint32_t m_nCapabilityMask = 0;
};
