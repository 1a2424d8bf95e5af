#pragma once
// A window of stream sectors read ahead through the reader's primary handle, for the walks of the
// list building and the entry checks (not part of the library's interface for the players).
//
// Those walks go a few sectors or a few dozen blocks at a time, each sector chosen by what the one
// before it said. Read one by one that is a read call for every sector; the window reads the
// stretch a walk is about to visit in one call and hands the walk its sectors from there.
//
// A sector is handed out from the window only when a single CSourceReader::ReadSector would have
// read the same bytes: the reader's current run is still the one the stretch was read through
// (same file, same place in it, same key), that run holds the sector for the asked identity, and
// the primary handle is still open on the run's file. The primary handle's position is then left
// where the single read would have left it. Anything else is read as before. A stretch is read only inside the run that holds
// its sector, so it never reaches into another file or another lap's data. Data folders are read
// sector by sector as ever: their reads also mark where the next chained read continues.

#include "sources/source_reader.h"

#include <cstdint>
#include <string>
#include <vector>

class SectorWindow {
public:
    // Largest window kept (sectors).
    static constexpr uint32_t kMaxSectors = 8192;

    // `storage` and `spare` hold the window's bytes (the next window is built in `spare` and the
    // two then swap); they belong to the caller and outlive the window.
    SectorWindow(std::vector<uint8_t>* storage, std::vector<uint8_t>* spare) : m_data(storage), m_spare(spare) {}

    // Whether a read of `sector` for this identity would be served from the window.
    bool Holds(CSourceReader* reader, uint32_t sector, uint32_t lap, uint8_t channel, uint32_t areaNumber) const;

    // `sector` into `buffer` (512 bytes), as CSourceReader::ReadSector gives it. When the window
    // does not hold it, the stretch [wantLow, wantHigh] (which should contain the sector), cut to
    // the run that holds the sector, is read in one call; a stretch that touches the window joins
    // it when it adds on at one end.
    bool Read(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
              uint32_t areaNumber, uint32_t wantLow, uint32_t wantHigh);

    // Whether the window applies to the reader's kind of source at all.
    static bool Applies(const CSourceReader* reader);

    // The sectors held: [First(), First() + Count()); Count() 0 when empty.
    uint32_t First() const { return m_first; }
    uint32_t Count() const { return m_count; }
    // Whether the window was read through the reader's current run and handle.
    bool SameRun(const CSourceReader* reader) const;

private:
    // `count` sectors from `first` of the reader's current run `run` into `out`, from its file.
    static bool ReadRun(CSourceReader* reader, const ST_VSD_INF& run, uint8_t* out, uint32_t first, uint32_t count);
    // Copies a held sector out and leaves the primary position where a single read would.
    void Serve(CSourceReader* reader, uint8_t* buffer, uint32_t sector) const;

    CSourceReader* m_reader = nullptr;
    int32_t m_entry = -1;
    std::string m_path;
    std::string m_runPath;
    int64_t m_delta = 0;
    uint8_t m_keyIndex = 0;
    uint32_t m_baseValue = 0;
    uint32_t m_first = 0;
    uint32_t m_count = 0;
    std::vector<uint8_t>* m_data;
    std::vector<uint8_t>* m_spare;
};
