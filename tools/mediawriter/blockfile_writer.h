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

// A SectorSource of a disk image file: stream sector s is the image's sector s (false beyond its
// end or when the image cannot be read).
SectorSource ImageSectorSource(const std::string& image);

// ---------------------------------------------------------------------------------------------
// A written card copied into a data folder, as a copy of the card's recordings would hold it.

struct AreaManifest;
struct LogManifest;
struct CardManifest;

// A stretch of the card together with the lap its records carry.
struct CardStretch {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
    uint32_t lap = 0;
};
// The stretches that still hold recording `recording` of an area: the parts of its segments that
// lie in the card's runs (what a later lap left of them), in writing order, contiguous parts of
// one lap joined.
std::vector<CardStretch> SurvivingRecordingStretches(const AreaManifest& area, uint32_t recording);
// The same for log session `session`: the sectors of its records and of its link record that lie
// in the card's log runs.
std::vector<CardStretch> SurvivingLogStretches(const LogManifest& log, uint32_t session);
// Joins `next` to the last stretch when it continues it in the same lap, else appends it.
void AppendStretch(std::vector<CardStretch>& stretches, const CardStretch& next);

struct CardFolderOptions {
    // Names "YYYYMMDDhhmmss_NNNNN.qfd" (the recording's or session's number); false: the 14 digits
    // alone, where a second file of the same second still gets the number.
    bool numberedNames = true;
    // Folder names and extensions in capitals ("NORMAL", ".QFD"), as copies made elsewhere may be.
    bool upperCase = false;
    // Each log session is cut into this many files (whole sectors), a chain of files.
    uint32_t logFilesPerSession = 1;
};

struct ExportedBlockFile {
    std::string path;
    uint8_t area = 0;      // 1 normal, 2 event, 4 log
    uint32_t item = 0;     // the recording's index in its area, or the log session's index
    uint32_t part = 0;     // the file's place in its session's chain
    std::vector<CardStretch> stretches;
    BlockFileLayout layout;
};

// Copies the card image at `image` (written by WriteCard with `manifest`) into the data folder
// `root`: one ".qfd" per recording that survived on the card (in "normal" or "event" by its
// area), one ".qlog" per surviving log session (or several, see the options). A recording that
// spans the ring's wrap gives a file holding the end of one lap followed by the start of the next.
bool ExportCardAsDataFolder(const std::string& image, const CardManifest& manifest, const std::string& root,
                            const CardFolderOptions& options, std::vector<ExportedBlockFile>* files, std::string* error);

} // namespace mw
