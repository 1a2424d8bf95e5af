#include "sources/backup_header_rec.h"

#include <cstring>

namespace {

uint64_t U64At(const uint8_t* bytes, size_t size, size_t at)
{
    uint64_t v = 0;
    for (size_t k = 0; k < 8; ++k)
        if (at + k < size)
            v |= static_cast<uint64_t>(bytes[at + k]) << (8 * k);
    return v;
}

} // namespace

CBackupHeaderRec::CBackupHeaderRec()
{
    m_keyIndex.Set(kDefaultKeyIndex);
}

bool CBackupHeaderRec::Parse(const uint8_t* sector, size_t size)
{
    CRecordReader in(sector, size < 40 ? size : 40);
    in.Read(m_marker).Read(m_value1).Read(m_dateTime).Read(m_keyIndex).Skip(1).Read(m_entryCountField).Read(m_value2);
    if (HasMarker())
        m_nEntryCount = static_cast<uint32_t>(m_entryCountField.GetValue());
    return true;
}

bool CBackupHeaderRec::HasMarker() const
{
    return m_marker.GetText() == kMarker;
}

bool CBackupHeaderRec::AllocIndex(const std::string& fileName)
{
    m_strFileName = fileName;
    const size_t n = m_nEntryCount;
    m_first.assign(n, 0);
    m_last.assign(n, 0);
    m_place.assign(n, 0);
    m_reserved.assign(n, 0);
    m_fileOffset.assign(n, 0);
    m_bAllocated = true;
    return true;
}

void CBackupHeaderRec::ParseIndex(const uint8_t* bytes, size_t size)
{
    for (uint32_t i = 0; i < m_nEntryCount && i < m_first.size(); ++i) {
        const size_t at = size_t{i} * kEntrySize;
        m_first[i] = U64At(bytes, size, at);
        m_last[i] = U64At(bytes, size, at + 8);
        m_place[i] = U64At(bytes, size, at + 16);
        m_reserved[i] = U64At(bytes, size, at + 24);
        // Two's complement difference: a place below its stream position gives a negative offset.
        m_fileOffset[i] = static_cast<int64_t>(PlaceInVolume(i) - m_first[i]);
        m_nVolumeCount = static_cast<uint16_t>(Volume(i) + 1);
    }
}
