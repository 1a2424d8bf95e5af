#pragma once
// Backup containers: a copy of the recorder partition's runs behind a scrambled header and index.
//
// Layout (little-endian):
//   0   12  marker "QMXBACKUP___"
//   12   4  value 1 (not read by the viewer)
//   16   6  date-time (year - 2000, month, day, hour, minute, second)
//   22   1  key index K
//   24   8  N, number of index entries
//   32   8  value 2 (not read by the viewer)
//   40   8  reserved
//   48  32N index: per run A (stream byte of its first byte), B (stream byte of its last byte),
//           C (container byte of its first byte, volume number in bits 56..63), reserved
//   48 + 32N   512 bytes: the card's first sector
//   then the runs' sectors, one run after the other.
// Bytes 0..47 are XORed with key byte 122, everything behind them with key byte K.
//
// A container may be split into volumes: volume 0 is the file above, volume v > 0 the file named
// like it with "_v.bak" in place of ".bak". A further volume holds nothing but the sectors of its
// runs, one after the other from byte 0 (scrambled with K); C of a run gives its byte in its own
// volume and the volume's number.
//
// The key table is computed here on its own from the rule the viewer documents for its table:
// key byte i = ((167 x i + 89) mod 256) XOR 0x3C. Containers of the recorder maker's tools use
// the maker's table and are not what this writer produces.

#include "tools/mediawriter/blockfile_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mw {

constexpr uint8_t kContainerHeaderKeyIndex = 122;
constexpr char kContainerMarker[] = "QMXBACKUP___";

uint8_t ContainerKeyByte(uint8_t index);

// A run of stream sectors saved in the container.
struct ContainerRun {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
};

struct ContainerOptions {
    uint8_t keyIndex = 0x35;
    uint32_t value1 = 0x00010002;
    uint8_t dateTime[6] = {24, 5, 6, 12, 34, 56};
    uint64_t value2 = 0;
    // The N field as written; unset = the number of runs (set it to make a damaged index).
    std::optional<uint64_t> entryCountField;
    // Volume number stored in the top byte of every C (0 = all in this file); used when
    // runVolumes is empty.
    uint8_t volume = 0;
    // The volume each run is written to (one per run); empty: every run in this file.
    std::vector<uint8_t> runVolumes;
    // Stream sector copied in as the card's first sector.
    uint64_t cardFirstSector = 0;
};

struct ContainerPlacement {
    uint64_t a = 0;     // stream byte of the run's first byte
    uint64_t b = 0;     // stream byte of its last byte
    uint64_t c = 0;     // container byte of its first byte (volume bits included)
    int64_t delta = 0;  // container byte minus stream byte
    uint8_t volume = 0; // the file that holds the run
};

struct ContainerLayout {
    uint64_t cardSectorOffset = 0; // 48 + 32N
    uint64_t dataOffset = 0;       // first byte of the first run
    std::vector<ContainerPlacement> runs;
    uint64_t fileSize = 0;                 // of volume 0
    std::vector<std::string> volumePaths;  // by volume number; empty for a volume without runs
};

// The file name of volume `volume` of the container at `path` (volume 0: the path itself).
std::string ContainerVolumePath(const std::string& path, unsigned volume);

// Writes a container at `path` (replacing it and any volume it is given). False when the source
// fails for a sector, runVolumes does not name one volume per run, or a file cannot be written
// (`error` says which).
bool WriteBackupContainer(const std::string& path, const SectorSource& source, const std::vector<ContainerRun>& runs,
                          const ContainerOptions& options, ContainerLayout* layout, std::string* error);

// ---------------------------------------------------------------------------------------------
// A written card saved as a container, as a backup of the card would hold it.

struct CardManifest;

// What a run of a card container holds.
enum class CardRunKind : uint8_t { FirstSector, Header, Normal, Event, Log, Mirrors, HeaderCopy };

struct CardContainerOptions {
    ContainerOptions container;   // key index and carried values; the run volumes are set here
    uint32_t volumes = 1;         // the runs are spread over this many files, in index order
    // Save each recording's and log session's part of the runs as a run of its own instead of
    // the card's runs.
    bool runPerRecording = false;
};

struct CardContainerExport {
    std::vector<ContainerRun> runs;
    std::vector<CardRunKind> kinds;
    std::vector<uint8_t> volumes;
    ContainerLayout layout;
};

// Saves the card image at `image` (written by WriteCard with `manifest`) as a container at `path`:
// the card's first sector, the header with its area tables, the runs of the normal, event and log
// areas the card holds (its manifest's runs: what a later lap left of the older one; recording
// runs are cut where the recordings' area number changes), the tables' mirrors and the header
// copy.
bool ExportCardAsContainer(const std::string& image, const CardManifest& manifest, const std::string& path,
                           const CardContainerOptions& options, CardContainerExport* result, std::string* error);

} // namespace mw
