#pragma once
// Raw access to the disk that holds a recorder's SD card.
//
// The recorder writes its card below any file system, so the card is read sector by sector
// through the whole disk behind the folder the user chose: the chosen folder (a mount point or a
// path below one) leads to its block device, a partition to its whole disk. A block device or a
// disk-image file can be named directly and serves as its own disk. Everything is opened read-only.

#include "platform/raw_device.h"

#include <cstdint>
#include <string>

// Where the way from a folder to its disk failed, for the caller's diagnostic codes.
struct RawDriveFailure {
    // 1 the folder has no block device (or cannot be examined), 2 the device has no whole disk,
    // 3 the disk cannot be opened, 4 the disk does not answer its size query or holds no medium
    // (error ENOMEDIUM: a card reader without a card); 0 no failure.
    int stage = 0;
    int error = 0; // errno of the failing step
};

// The whole disk (or image file) that holds `volume`, a folder, partition, disk or image path
// without a trailing slash. Empty when it cannot be determined or does not answer; `failure`
// (optional) then says where and why.
std::string VolumeToPhysicalDrive(const std::string& volume, RawDriveFailure* failure = nullptr);

// Reads a few sectors of a card before any source is open (the card opener, the card-password
// check). One reader serves one disk: it is never reopened on another.
class CRawDiskReader {
public:
    CRawDiskReader() = default;
    ~CRawDiskReader() = default;
    CRawDiskReader(const CRawDiskReader&) = delete;
    CRawDiskReader& operator=(const CRawDiskReader&) = delete;

    // The same answer as VolumeToPhysicalDrive.
    std::string GetPhysicalDrivePath(const std::string& volume, RawDriveFailure* failure = nullptr) const;

    // Opens the disk behind `path` (a drive root such as "/media/card/", one trailing slash is
    // dropped). True at once when the reader is open already, whatever the path.
    bool Open(const std::string& path);
    // One 512-byte sector; false when nothing is open, for sector 0xFFFFFFFF and when the sector
    // cannot be read whole (past the end of the disk, a read error). On failure the buffer is zeroed.
    bool ReadSector(void* buffer, uint32_t sector);
    void Close();
    bool IsOpen() const { return m_device.IsOpen(); }

    // The failure of the last Open or ReadSector (stage 0 after a failed read: its error only).
    const RawDriveFailure& LastFailure() const { return m_failure; }
    // Size of the open disk in bytes.
    uint64_t DiskSize() const { return m_device.Size(); }

private:
    CRawDevice m_device;
    RawDriveFailure m_failure;
};
