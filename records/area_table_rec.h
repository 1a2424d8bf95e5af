#pragma once
// One area-table sector of the recorder partition (a table behind the card-format header, or
// its mirror in front of the header copy). Nothing in it is interpreted: its 16-bit byte sum
// enters the card-format checksum.

#include "records/unit_type.h"

class CAreaTableRec {
public:
    static constexpr size_t kSize = 512;

    CAreaTableRec() = default;
    CAreaTableRec(const CAreaTableRec&) = default;
    CAreaTableRec& operator=(const CAreaTableRec&) = default;

    // Copies the 512-byte sector into the fields and recomputes m_nByteSum from 0 over all
    // 512 bytes. Bytes at or beyond bufferSize read as zero; nothing past 512 is read. Always true.
    bool Parse(const uint8_t* sector, size_t bufferSize = kSize);

    // Fields in on-disk order; m_fNNN is the field at sector offset NNN (none is interpreted).
    CUnitTypeVL m_f000{20};
    CUnitTypeByte m_f020;
    CUnitTypeByte m_f021;
    CUnitTypeByte m_f022;
    CUnitTypeByte m_f023;
    CUnitTypeByte m_f024;
    CUnitTypeVL m_f025{7};
    CUnitTypeByte m_f032;
    CUnitTypeByte m_f033;
    CUnitTypeUShort m_f034;
    CUnitTypeByte m_f036;
    CUnitTypeUShort m_f037;
    CUnitTypeVL m_f039{2};
    CUnitTypeByte m_f041;
    CUnitTypeUShort m_f042;
    CUnitTypeByte m_f044;
    CUnitTypeUShort m_f045;
    CUnitTypeUShort m_f047;
    CUnitTypeByte m_f049;
    CUnitTypeUShort m_f050;
    CUnitTypeByte m_f052;
    CUnitTypeUShort m_f053;
    CUnitTypeUShort m_f055;
    CUnitTypeVL m_f057{1};
    CUnitTypeByte m_f058;
    CUnitTypeByte m_f059;
    CUnitTypeVL m_f060{19};
    CUnitTypeByte m_f079;
    CUnitTypeVL m_f080{2};
    CUnitTypeByte m_f082;
    CUnitTypeVL m_f083{7};
    CUnitTypeUShort m_f090;
    CUnitTypeVL m_f092{47};
    CUnitTypeByte m_f139;
    CUnitTypeByte m_f140;
    CUnitTypeUShort m_f141;
    CUnitTypeVL m_f143{15};
    CUnitTypeByte m_f158;
    CUnitTypeUShort m_f159;
    CUnitTypeByte m_f161;
    CUnitTypeUShort m_f162;
    CUnitTypeVL m_f164{1};
    CUnitTypeByte m_f165;
    CUnitTypeByte m_f166;
    CUnitTypeVL m_f167{1};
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
    CUnitTypeVL m_f185{154};
    CUnitTypeByte m_f339;
    CUnitTypeVL m_f340{172};

    // 16-bit wrapping sum of the 512 bytes taken in by the last Parse.
    uint16_t m_nByteSum = 0;
};
