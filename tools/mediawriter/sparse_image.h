#pragma once
// Card images and other fixed-size media files written by sector. A file is created at its full
// size with ftruncate, so a 32 GB card image costs only the blocks actually written: the unwritten
// sectors read back as zeros, as on a freshly formatted card.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mw {

constexpr uint32_t kSectorSize = 512;

// Sectors needed to hold `bytes` bytes (rounded up).
inline uint64_t SectorsFor(uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// A fixed-size file opened read-write. Every write is checked to lie inside the file; a write that
// would cross its end fails and changes nothing. Failures return false and leave a text in LastError().
class SparseImage {
public:
    SparseImage() = default;
    ~SparseImage();
    SparseImage(const SparseImage&) = delete;
    SparseImage& operator=(const SparseImage&) = delete;

    // Creates (or truncates) `path` to `sizeBytes` bytes of zeros without allocating them.
    // The size need not be a multiple of 512 (containers are not); SectorCount() counts whole sectors.
    bool Create(const std::string& path, uint64_t sizeBytes);
    // Opens an existing file for writing at its current size.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    const std::string& Path() const { return m_path; }
    uint64_t SizeBytes() const { return m_size; }
    uint64_t SectorCount() const { return m_size / kSectorSize; }
    const std::string& LastError() const { return m_error; }

    // One 512-byte sector at an absolute sector number.
    bool WriteSector(uint64_t sector, const uint8_t* data);
    // `count` consecutive sectors from `data` (count x 512 bytes).
    bool WriteSectors(uint64_t sector, const uint8_t* data, uint64_t count);
    // A byte run starting at the first byte of `sector`; it may end inside a sector, whose
    // remaining bytes are left as they are.
    bool WriteBytes(uint64_t sector, const uint8_t* data, uint64_t length);
    // A byte run at any byte offset (unaligned container parts).
    bool WriteAt(uint64_t offset, const uint8_t* data, uint64_t length);

    bool ReadSector(uint64_t sector, uint8_t* out);
    bool ReadAt(uint64_t offset, uint8_t* out, uint64_t length);

    // Bytes the file system has allocated for the file (st_blocks x 512); -1 on failure.
    int64_t AllocatedBytes() const;

private:
    bool CheckRange(uint64_t offset, uint64_t length, const char* what);
    bool SectorOffset(uint64_t sector, uint64_t* offset);
    bool Fail(const std::string& text);

    int m_fd = -1;
    uint64_t m_size = 0;
    std::string m_path;
    std::string m_error;
};

} // namespace mw
