#include "sources/sector_window.h"

#include <algorithm>
#include <cstring>

bool SectorWindow::Applies(const CSourceReader* reader)
{
    const uint8_t kind = reader->m_kind.load(std::memory_order_relaxed);
    return kind == SOURCE_RAW_CARD || kind == SOURCE_BACKUP;
}

bool SectorWindow::SameRun(const CSourceReader* reader) const
{
    if (m_count == 0 || reader != m_reader || reader->m_nEntry != m_entry || reader->m_hFile == kNoFile ||
        reader->m_strOpenPath != m_path)
        return false;
    // The table may have changed under the same index (a run split by the list building): the run
    // must still map sectors to the same place of the same file, with the same key.
    const ST_VSD_INF* run = reader->CurrentEntry();
    return run != nullptr && run->path == m_runPath && run->fileDelta == m_delta && run->keyIndex == m_keyIndex &&
           run->baseValue == m_baseValue;
}

bool SectorWindow::Holds(CSourceReader* reader, uint32_t sector, uint32_t lap, uint8_t channel,
                         uint32_t areaNumber) const
{
    return SameRun(reader) && sector >= m_first && sector - m_first < m_count &&
           reader->EntryHoldsSector(sector, lap, channel, areaNumber, m_entry);
}

bool SectorWindow::ReadRun(CSourceReader* reader, const ST_VSD_INF& run, uint8_t* out, uint32_t first,
                           uint32_t count)
{
    // As the reader's own run reads do it, but never from the segment cache: a sector the cache
    // holds is taken from there before anything is read (see Read).
    const int64_t position = reader->StreamToFilePosition(int64_t(first) * SECTOR_BYTES, reader->m_nEntry);
    if (position < 0 || !reader->ReadRawSectors(out, position, count))
        return false;
    if (reader->m_kind.load(std::memory_order_relaxed) == SOURCE_BACKUP) {
        const uint8_t key = reader->m_keyTable[run.keyIndex];
        for (size_t i = 0, n = size_t(count) * SECTOR_BYTES; i < n; ++i)
            out[i] ^= key;
    }
    return true;
}

bool SectorWindow::Read(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                        uint32_t areaNumber, uint32_t wantLow, uint32_t wantHigh)
{
    if (reader == nullptr)
        return false;
    if (buffer == nullptr || sector == NO_SECTOR || !Applies(reader))
        return reader->ReadSector(buffer, sector, lap, channel, areaNumber);
    // A sector that the segment cache holds is taken from there, as the single read takes it
    // (before it reads the file, and without moving the primary position).
    if (Holds(reader, sector, lap, channel, areaNumber)) {
        if (!reader->PeekCachedSector(buffer, sector))
            Serve(reader, buffer, sector);
        return true;
    }

    // The run is chosen as the single read would choose it; without a handle or a run the single
    // read fails the same way. From here on every read names the chosen run's own identity, so
    // that the reader reads through that run and chooses no other (the single read does not
    // choose twice either).
    if (reader->m_hFile == kNoFile ||
        !reader->SelectEntryForSector(sector, lap, channel, areaNumber, reader->m_hFile, reader->m_nEntry,
                                      reader->m_strOpenPath))
        return reader->ReadSector(buffer, sector, lap, channel, areaNumber);
    const ST_VSD_INF* run = reader->CurrentEntry();
    if (run == nullptr)
        return false;
    if (reader->PeekCachedSector(buffer, sector))
        return true;
    auto readAlone = [&] { return ReadRun(reader, *run, buffer, sector, 1); };
    if (sector < run->firstSector || sector >= run->endSector)
        return readAlone();

    uint32_t low = std::max(wantLow, run->firstSector);
    uint32_t high = std::min(wantHigh, run->endSector - 1);
    if (low > sector || high < sector)
        low = high = sector;
    if (high - low >= kMaxSectors) { // keep the sector, cut the far side
        if (sector - low < kMaxSectors / 2)
            high = low + kMaxSectors - 1;
        else if (high - sector < kMaxSectors / 2)
            low = high - (kMaxSectors - 1);
        else
            low = sector - kMaxSectors / 2, high = low + kMaxSectors - 1;
    }

    // A stretch that adds on at one end of the window joins it; the window keeps at most
    // kMaxSectors, losing sectors at its far end.
    uint32_t first = low;
    uint32_t keptFrom = 0;
    uint32_t keptCount = 0;
    if (SameRun(reader)) {
        const uint32_t last = m_first + m_count - 1;
        if (low < m_first && uint64_t(high) + 1 >= m_first && high <= last) {
            high = m_first - 1;
            keptFrom = m_first;
            keptCount = std::min(m_count, kMaxSectors - (high - low + 1));
        } else if (high > last && low <= uint64_t(last) + 1 && low >= m_first) {
            low = last + 1;
            keptCount = std::min(m_count, kMaxSectors - (high - low + 1));
            keptFrom = last + 1 - keptCount;
            first = keptFrom;
        }
    }
    const uint32_t count = high - low + 1;
    const uint32_t total = count + keptCount;
    m_spare->resize(size_t(total) * SECTOR_BYTES);
    uint8_t* fresh = m_spare->data() + size_t(low - first) * SECTOR_BYTES;
    if (!ReadRun(reader, *run, fresh, low, count)) {
        // A stretch that cannot be read whole (a run reaching past the end of its medium) says
        // nothing about the one sector: that one is read alone.
        m_count = 0;
        return readAlone();
    }
    if (keptCount != 0)
        std::memcpy(m_spare->data() + size_t(keptFrom - first) * SECTOR_BYTES,
                    m_data->data() + size_t(keptFrom - m_first) * SECTOR_BYTES, size_t(keptCount) * SECTOR_BYTES);
    std::swap(m_data, m_spare);
    m_reader = reader;
    m_entry = reader->m_nEntry;
    m_path = reader->m_strOpenPath;
    m_runPath = run->path;
    m_delta = run->fileDelta;
    m_keyIndex = run->keyIndex;
    m_baseValue = run->baseValue;
    m_first = first;
    m_count = total;
    Serve(reader, buffer, sector);
    return true;
}

void SectorWindow::Serve(CSourceReader* reader, uint8_t* buffer, uint32_t sector) const
{
    std::memcpy(buffer, m_data->data() + size_t(sector - m_first) * SECTOR_BYTES, SECTOR_BYTES);
    // The list building takes file positions from where the primary handle's last read ended.
    const int64_t at = reader->StreamToFilePosition(int64_t(sector) * SECTOR_BYTES, m_entry);
    if (at >= 0)
        reader->SetPrimaryFilePosition(at + SECTOR_BYTES);
}
