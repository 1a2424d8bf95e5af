#pragma once
// Helpers shared by the list building of a block-stream source: the segment reading, the segment
// boundary walk and the log list building (members of CRecordStore) use them; tests and
// measurements reach them here. Not part of the library's interface for the players.
//
// Everything these routines read comes from the medium and is treated as hostile: a block length,
// a back link, a sector number or a count read from a sector never makes a loop run without end
// or a split leave an inverted run in the reader's table. Every walk is bounded by the windows
// below.

#include "records/log_rec.h"
#include "records/unit_type.h"
#include "sources/source_reader.h"

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace listbuild {

// Backward and forward windows of the segment walks (sectors or steps).
constexpr uint32_t kWindow = 32;
// The final backward search for a segment's first frame header, and the backward log scan.
constexpr uint32_t kLongSearch = 2048;
// Blocks one back-link walk may accept before it falls back to the sector scan; a segment of a
// real recorder holds some thousand blocks and the walk jumps up to sixteen at a time.
constexpr uint32_t kMaxLinkSteps = 1u << 16;
// Steps of one list builder (segments read plus runs stepped over) before it gives up.
constexpr uint32_t kMaxBuilderSteps = 1u << 20;

// The positions a list builder has built from. The runs a builder walks are chosen anew after
// every segment (reads may select another run, walks split runs), so on a damaged medium the walk
// can come back to a position it has passed; a position met again is stepped over, and a builder
// that keeps coming back stops.
class VisitedPositions {
public:
    static constexpr uint32_t kMaxRepeats = 64;
    // True the first time the position is met.
    bool First(uint32_t sector, uint32_t lap, uint8_t channel, uint32_t areaNumber)
    {
        if (m_seen.emplace(sector, lap, channel, areaNumber).second)
            return true;
        ++m_repeats;
        return false;
    }
    bool TooManyRepeats() const { return m_repeats > kMaxRepeats; }

private:
    std::set<std::tuple<uint32_t, uint32_t, uint8_t, uint32_t>> m_seen;
    uint32_t m_repeats = 0;
};

// Reads the list building made on the calling thread since the last reset (for measurements).
struct ListBuildStats {
    uint64_t sectorReads = 0;  // sector reads the builders, segment reading and walks asked for
    uint64_t segmentsRead = 0; // segment reads that gave a segment
    uint64_t walks = 0;        // segments that needed the boundary walk
};
ListBuildStats& ListBuildReadStats();

// The recording list builders read a segment's end mark with the closing header before it, its
// start mark with the frame header after it, and then the previous segment's end mark right below
// that start mark: sectors in pairs and neighbours, at two places of the area at a time, and up
// to a group of marks (one per camera) apart. While a listing's read cache is attached, a sector
// it does not hold is read together with the sectors around it that these reads take, and kept
// for the entry checks, which read a recording's first and last sectors again.
constexpr uint32_t kListReachBelow = 3;
constexpr uint32_t kListReachAbove = 2;

// One sector through the reader's primary handle (CSourceReader::ReadSector), counted.
bool ReadListSector(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                    uint32_t areaNumber);
// The same through CSourceReader::ReadNextSector.
bool ReadListNextSector(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                        uint32_t areaNumber);

// 0 when no cancel request waits, else 2 (user) or 4 (medium removed); nothing is removed.
uint8_t PollCancel();

// The primary handle's byte position after its last read; 0 when it cannot be told.
int64_t PrimaryPosition(CSourceReader* reader, bool* known = nullptr);

// Splits the reader's current run (CSourceReader::SplitCurrentEntry) only when the result is two
// well-formed runs: first <= earlierEnd <= splitSector <= end of the current run. False (and
// nothing changed) otherwise.
bool SplitRunChecked(CSourceReader* reader, uint32_t earlierEnd, uint32_t splitSector, uint32_t earlierAreaNumber,
                     uint32_t laterSequence, int64_t earlierDelta);

// The date-time of the frame header at `sector` (the low 32 bits are used): the frame date-time
// when the header's GPS bit is set, else the recorder clock, each falling back to the other when
// its first six bytes are zero. False when the sector cannot be read (the field is left alone).
bool ReadSectorDateTime(CSourceReader* reader, uint8_t* buffer, uint64_t sector, uint32_t lap, uint8_t channel,
                        uint32_t areaNumber, CDateTimeWF& dateTime);

// From the frame header at `sector`, back sector by sector (at most kLongSearch steps) to the first
// frame header of the same segment (`segmentSequence`, file `path`). True with `first` set.
bool FindSegmentFirstFrame(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                           uint32_t areaNumber, uint32_t segmentSequence, const std::string& path, uint32_t& first);

// The first record of the log to which the record at or below `sector` belongs, by its back links
// (falling back to ScanLogRunBackward). 1 found, 0 none, 2/4 cancelled.
uint8_t WalkLogRunBackLinks(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                            uint32_t areaNumber, CLogRec& record);
// The same by reading backwards sector by sector (at most kLongSearch sectors without a hit).
// 1 found, 0 none.
uint8_t ScanLogRunBackward(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                           uint32_t areaNumber, CLogRec& record);

} // namespace listbuild
