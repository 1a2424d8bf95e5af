#pragma once
// Helpers of the openers of copied block files (data folders) and backup containers: the file-name
// test, the device code of a recorder text, a read-only byte stream over one file, the area code
// of a record, and folder listings that match names as the recorder's FAT file system does
// (without regard to ASCII case) and come out sorted, so that nothing depends on the order in
// which a directory lists its entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSourceReader;

namespace blockfiles {

// The longest prefix of `text` made of the characters "0123456789".
std::string SpanDigits(const std::string& text);

// Whether a file name (without its folder) carries 14 decimal digits just before its extension,
// or 14 digits followed by six further characters and the extension. `extensionLength` counts
// the dot (4 for ".qfd", 5 for ".qlog").
bool HasBlockFileDigits(const std::string& name, size_t extensionLength);

// Device code chosen by the first three characters of a recorder text: "QVA" 53, "QVB" and "QVC"
// 51, "QVD" 58, "QVE" 59, anything else 52.
int32_t SeriesPrefixDeviceCode(const std::string& deviceId);

// Area code of a record type and flag byte: types 1 and 4 normal, 2, 3 and 5 event, others 0;
// bit 0x02 of the flag byte moves the code to its alternate area (shifted left by four bits).
uint8_t AreaCodeOf(uint8_t recordType, uint8_t flagByte);

// Names in a folder, sorted byte by byte.
struct FolderEntryName {
    std::string name;
    std::string path;
};
// The sub-folders of `folder` whose name equals `name` without regard to ASCII case.
std::vector<FolderEntryName> ChildFoldersNoCase(const std::string& folder, const char* name);
// The regular files of `folder` whose name ends in `extension` without regard to ASCII case.
std::vector<FolderEntryName> FilesWithExtensionNoCase(const std::string& folder, const char* extension);
// The entries of `folder` whose name ends in `extension` that are not regular files (folders,
// named pipes, devices, sockets, dangling links): the openers skip them and say so.
std::vector<FolderEntryName> NonFilesWithExtensionNoCase(const std::string& folder, const char* extension);

// A file opened read-only for the openers' own reads. Every read is a whole one: a read that
// would run past the end of the file, or start before it, fails and leaves zeros in the buffer.
class BlockFileStream {
public:
    BlockFileStream() = default;
    ~BlockFileStream();
    BlockFileStream(const BlockFileStream&) = delete;
    BlockFileStream& operator=(const BlockFileStream&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int64_t Size() const { return m_size; }

    // `length` bytes at `position`; the stream's position becomes position + length either way.
    bool ReadAt(int64_t position, uint8_t* buffer, size_t length);
    // 512 bytes at a position that may lie up to one sector before the file: the bytes that lie
    // before the file read as zero. False when no byte of the sector lies inside the file or the
    // sector runs past its end.
    bool ReadSectorAt(int64_t position, uint8_t* buffer);
    // The position just after the last read.
    int64_t Position() const { return m_position; }

private:
    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

// One cut of a file's run: the earlier part ends (exclusive) at `earlierEnd` with its own area
// number and delta, the later part begins at `splitSector` with `laterSequence`.
struct RunSplit {
    uint32_t earlierEnd = 0;
    uint32_t splitSector = 0;
    uint32_t earlierAreaNumber = 0;
    uint32_t laterSequence = 0;
    int64_t earlierDelta = 0;
};
// The end (exclusive) of the earliest part of a run ending at `end` once `splits` are applied in
// order, as far as every later part stays non-empty.
uint32_t EarliestPartEnd(const std::vector<RunSplit>& splits, uint32_t end);
// Cuts the reader's current run at `splits` in order, each time leaving the earlier part current;
// cuts that would leave a part empty or inverted are not made. Sets the reader's kind to the
// data-folder kind.
void SplitCurrentRun(CSourceReader* reader, const std::vector<RunSplit>& splits);

// The cuts of a recording file at its lap changes, from its end back to lap `firstLap`.
std::vector<RunSplit> FindBlockFileSplits(BlockFileStream& file, uint8_t* buffer, uint32_t firstLap);
// The cuts of a log file, from its end back to lap `firstLap`; `delta` maps the stream sectors of
// the file's newest lap to file positions (file = sector x 512 + delta).
std::vector<RunSplit> FindLogFileSplits(BlockFileStream& file, uint8_t* buffer, uint32_t firstLap, int64_t delta);
// From the stream's position after its last read, up to 32 steps each reading the sector before
// the one read last; the first that holds a log record adds the steps taken before it to `count`.
// 1, or 2/4 when a cancel request waits.
uint8_t FindLastLogRecordInFile(BlockFileStream& file, uint8_t* buffer, uint32_t& count);

} // namespace blockfiles
