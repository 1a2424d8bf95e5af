#pragma once
// Block files of a data folder, and patterned stream sectors for byte-exact read tests.
//
// A data folder holds copies of stretches of a card's block stream: "normal" and "event" hold
// recording files (".qfd"), "log" holds log files (".qlog"). A file is the stream's 512-byte
// sectors in stream order; a log file may begin with the second half of a sector, so that its
// length is not a multiple of 512. A file may join stretches of the stream that are not contiguous
// (the end of one lap followed by the start of the next). File names carry 14 decimal digits just
// before the extension, or 14 digits and six further characters.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mw {

// Delivers stream sector `sector` (512 bytes) into `out`; false when it has none.
using SectorSource = std::function<bool(uint64_t sector, uint8_t* out)>;

// A sector whose every byte depends on its stream sector number and its offset: bytes 0..7 hold
// the sector number (little-endian, 64-bit), the rest a mix of both. Two different sectors never
// look alike, so a read of the wrong sector or at a wrong offset shows.
void FillPatternSector(uint64_t sector, uint8_t* out);
// A SectorSource of pattern sectors for every sector number.
SectorSource PatternSectorSource();

// Sub-folders and extensions of a data folder.
constexpr std::string_view kNormalFolder = "normal";
constexpr std::string_view kEventFolder = "event";
constexpr std::string_view kLogFolder = "log";
constexpr std::string_view kRecordingExtension = ".qfd";
constexpr std::string_view kLogExtension = ".qlog";

// "YYYYMMDDhhmmss" + suffix + extension, e.g. "20240506123456.qfd" or "20240506123456_00001.qfd".
std::string BlockFileName(int year, int month, int day, int hour, int minute, int second,
                          std::string_view extension, std::string_view suffix = {});

// A stretch of the stream copied into a file.
struct BlockFileStretch {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
};

struct BlockFileOptions {
    // Leave out the first 256 bytes of the first sector (a log file that begins with a second half).
    bool startWithSecondHalf = false;
    // Cut this many bytes off the end of the file (a file that ends inside a sector).
    uint64_t dropTailBytes = 0;
};

struct BlockFileLayout {
    // File byte position of each stretch's first sector (negative by 256 for a leading second half).
    std::vector<int64_t> stretchFilePositions;
    // For each stretch: file position minus stream byte position (file = stream x 512 + delta).
    std::vector<int64_t> stretchDeltas;
    uint64_t fileSize = 0;
};

// Writes the stretches one after the other into `path` (replacing it). False when the source fails
// for a sector, the options leave nothing, or the file cannot be written (`error` says which).
bool WriteBlockFile(const std::string& path, const SectorSource& source, const std::vector<BlockFileStretch>& stretches,
                    const BlockFileOptions& options, BlockFileLayout* layout, std::string* error);

} // namespace mw
