#pragma once
// Ring searches of a raw card's recording areas.
//
// The recorder writes its normal and event areas as rings: from the area's first sector towards
// its last, then again from the first sector one lap higher, overwriting the oldest data. These
// routines find how far a ring has been written and where its oldest intact data begins, and
// enter the valid part as one run (a ring that has not wrapped since its base lap) or two runs (a
// wrapped ring: the older part, then the newer part) in the source reader's card table.
//
// Everything read here comes from the medium and is treated as hostile: every sector a routine
// visits lies inside the area, whatever the records' links, lengths and laps say, and every loop
// ends after a bounded number of reads (a link descent also because each accepted step lowers
// the block number). The routines read through the reader's raw reads (primary handle, not the
// segment cache; during a listing through the listing's read cache) and poll the worker's queue:
// 2 when the user cancelled, 4 when the medium went away.
//
// Step results: 1 done, 0 failed or nothing found, 2 cancelled, 4 medium removed.

#include "sources/source_reader.h"

#include <cstdint>
#include <string>

// The sectors of one area, both ends included.
struct CardAreaBounds {
    uint32_t first = 0;
    uint32_t last = 0;
    bool Holds(uint64_t sector) const { return sector >= first && sector <= last; }
};

// Reads the ring searches asked for on the calling thread since the last reset (for measurements).
struct CardSearchStats {
    uint64_t readCalls = 0;
    uint64_t sectorsRead = 0;
};
CardSearchStats& CardSearchReadStats();

// The raw reads of the searches: false (and a zeroed buffer, so that nothing stale can match)
// when the sectors cannot be read whole. Counted in CardSearchReadStats().
bool CardSearchReadSector(CSourceReader* reader, uint8_t* buffer, uint32_t sector);
bool CardSearchReadSectors(CSourceReader* reader, uint8_t* buffer, uint32_t first, uint32_t count);
// Sectors of the reader's primary file or disk; -1 when that cannot be told.
int64_t CardSearchDeviceSectors(CSourceReader* reader);

// Enters the runs of the recording area [areaFirst, areaLast] with base lap `baseLap`. 1 in
// general (also for an area that holds nothing), 0 when the area's first sector cannot be read,
// or the result of a failed search step. `buffer` holds 512 bytes.
uint8_t FindCardRecordingArea(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer, uint32_t areaFirst,
                              uint32_t areaLast, uint32_t baseLap, uint8_t channel, int32_t deviceCode);

// Bisection over [low, high] for the last block of lap `lap` + 1; out: the sector of its closing
// header.
uint8_t FindLapBoundaryBinary(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t low,
                              uint32_t high, uint32_t lap, uint8_t channel, uint32_t& closingSector);
// The end of the run whose last block's closing header is at `closingSector`: the last of the
// end marks that follow it, or the closing header itself.
uint8_t FindRunEndForward(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t closingSector,
                          uint32_t lap, uint8_t channel, uint32_t& runEnd);
// The first valid frame header from the area's first sector, and the last sector of the previous
// lap's data (found through that header's first back link).
uint8_t FindFirstValidHeaderForward(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t lap,
                                    uint8_t channel, uint32_t& firstHeader, uint32_t& previousLapEnd);
// Descent over the back links from the frame header at `start` to the oldest intact block; 1 when
// an older block than the start was found (out: its sector and lap).
uint8_t WalkBackLinks(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t start,
                      uint32_t lowBound, uint32_t lap, uint8_t channel, uint32_t& oldestSector, uint32_t& oldestLap);
// Below the frame header at `frameHeader`: the last sector of the next lap's data.
uint8_t FindLapEndBackward(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t frameHeader,
                           uint32_t lap, uint8_t channel, uint32_t& lapEnd);
// Adds the run that begins at or below `start` and ends at or near `end`; 1 when added.
uint8_t AddCardAreaEntries(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer,
                           const CardAreaBounds& area, uint32_t start, uint32_t end, uint32_t lap, uint8_t channel,
                           int32_t deviceCode);
