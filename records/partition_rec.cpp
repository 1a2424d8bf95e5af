#include "records/partition_rec.h"

#include <cstring>

namespace {

// A full 512-byte view of a caller's buffer: the buffer itself when it is large enough, else a
// zero-padded copy of what it holds.
class SectorView {
public:
    SectorView(const uint8_t* buffer, size_t size)
    {
        if (buffer && size >= 512) {
            m_p = buffer;
        } else {
            std::memset(m_copy, 0, sizeof m_copy);
            if (buffer && size)
                std::memcpy(m_copy, buffer, size);
            m_p = m_copy;
        }
    }
    const uint8_t* Get() const { return m_p; }

private:
    uint8_t m_copy[512];
    const uint8_t* m_p;
};

bool HasFatAt(const uint8_t* sector, size_t at)
{
    return sector[at] == 'F' && sector[at + 1] == 'A' && sector[at + 2] == 'T';
}

} // namespace

bool HasNoFatTypeText(const uint8_t* buffer, size_t bufferSize)
{
    SectorView view(buffer, bufferSize);
    const uint8_t* sector = view.Get();
    return !HasFatAt(sector, 54) && !HasFatAt(sector, 82);
}

// ---- CMbrRec ----

CMbrRec::CMbrRec()
{
    for (int k = 0; k < kEntries; ++k) {
        m_firstChs[k].Init(3);
        m_lastChs[k].Init(3);
        m_startSector[k].Init(4);
        m_sectorCount[k].Init(4);
    }
}

bool CMbrRec::Parse(const uint8_t* buffer, size_t bufferSize)
{
    SectorView view(buffer, bufferSize);
    const uint8_t* sector = view.Get();
    m_nState = HasNoFatTypeText(sector) ? 1 : 0;
    if (m_nState != 1) {
        m_nPartitions = 0;
        return false;
    }
    CRecordReader in(sector, kSize);
    in.Read(m_bootCode);
    for (int k = 0; k < kEntries; ++k) {
        in.Read(m_bootIndicator[k]).Read(m_firstChs[k]).Read(m_partitionType[k]);
        in.Read(m_lastChs[k]).Read(m_startSector[k]).Read(m_sectorCount[k]);
    }
    in.Read(m_signature);
    if (m_signature.GetU8(0) != 0x55 || m_signature.GetU8(1) != 0xAA) {
        m_nState = 0;
        m_nPartitions = 0;
        return false;
    }
    int count = 0;
    while (count < kEntries && m_sectorCount[count].GetUInt() != 0)
        ++count;
    m_nPartitions = count;
    return true;
}

uint32_t CMbrRec::GetStartSector(int k) const
{
    return k >= 0 && k < kEntries ? m_startSector[k].GetUInt() : 0;
}

uint32_t CMbrRec::GetSectorCount(int k) const
{
    return k >= 0 && k < kEntries ? m_sectorCount[k].GetUInt() : 0;
}

// ---- CFatBootRec ----

// jump, OEM name, bytes/sector, sectors/cluster, reserved sectors, FATs, root entries,
// total16, media, FAT size 16, sectors/track, heads, hidden, total32, drive, reserved,
// boot signature, volume id, volume label, file-system type, boot code, signature.
const uint16_t CFatBootRec::kFat16Widths[kFat16Fields] = {
    3, 8, 2, 1, 2, 1, 2, 2, 1, 2, 2, 2, 4, 4, 1, 1, 1, 4, 11, 8, 448, 2};

// The same first fourteen, then FAT size 32, extended flags, version, root cluster, FSInfo,
// backup boot sector, reserved 12, drive, reserved, boot signature, volume id, volume label,
// file-system type, boot code, signature.
const uint16_t CFatBootRec::kFat32Widths[kFat32Fields] = {
    3, 8, 2, 1, 2, 1, 2, 2, 1, 2, 2, 2, 4, 4, 4, 2, 2, 4, 2, 2, 12, 1, 1, 1, 4, 11, 8, 420, 2};

void CFatBootRec::SizeFat16()
{
    for (int i = 0; i < kFat16Fields; ++i)
        m_fat16[i].Init(kFat16Widths[i]);
}

void CFatBootRec::SizeFat32()
{
    for (int i = 0; i < kFat32Fields; ++i)
        m_fat32[i].Init(kFat32Widths[i]);
}

bool CFatBootRec::ParseFat16Layout(const uint8_t* buffer, size_t bufferSize)
{
    SectorView view(buffer, bufferSize);
    const uint8_t* sector = view.Get();
    SizeFat16();
    CRecordReader in(sector, kSize);
    for (auto& f : m_fat16)
        in.Read(f);
    const bool signature = sector[510] == 0x55 && sector[511] == 0xAA;
    const bool header = std::memcmp(sector + 1, "QZ", 2) == 0 && std::memcmp(sector + 3, "_FORMAT", 7) == 0;
    return signature || header;
}

bool CFatBootRec::DetectFatType(const uint8_t* sector, size_t bufferSize)
{
    CFatBootRec scratch;
    if (!scratch.ParseFat16Layout(sector, bufferSize)) {
        m_nVariant = VARIANT_REFUSED;
        return false;
    }
    const bool fat16 = scratch.m_fat16[kFat16FatSize].GetUInt() != 0;
    m_nVariant = fat16 ? VARIANT_FAT16 : VARIANT_FAT32;
    if (fat16)
        SizeFat16();
    else
        SizeFat32();
    m_bSized = 1;
    return true;
}
