#pragma once
// Read-only raw access to a block device (a card reader's disk, a partition) or to a disk-image
// file, which is accepted wherever a device is. Positions are in 512-byte sectors.
// Error codes are errno values.

#include <cstdint>
#include <string>

class CRawDevice {
public:
    static constexpr uint32_t kSectorSize = 512;

    CRawDevice() = default;
    ~CRawDevice();
    CRawDevice(const CRawDevice&) = delete;
    CRawDevice& operator=(const CRawDevice&) = delete;

    // Opens a block device or a regular file for reading only, and learns its size and logical
    // sector size. A block device that reports size 0 (a reader without a card) fails with
    // ENOMEDIUM; anything but a block device or a regular file fails with ENOTBLK. False on
    // failure, with LastError() and FailedStep() set. An open device is closed first.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Size in bytes and logical sector size (512 for image files) of the open device.
    uint64_t Size() const { return m_size; }
    uint32_t LogicalSectorSize() const { return m_logicalSectorSize; }
    bool IsBlockDevice() const { return m_isBlockDevice; }
    const std::string& Path() const { return m_path; }

    // Reads `count` 512-byte sectors from absolute sector `firstSector` into buf (count * 512
    // bytes). All or nothing: a range reaching past the end of the device fails with ENXIO and
    // leaves the buffer untouched; a read that ends early fails with EIO, other read errors with
    // their errno, and then the buffer is zero-filled so that no partial data can be taken for
    // sectors. Not open: EBADF; no buffer: EINVAL. A count of 0 succeeds without reading.
    bool ReadSectors(uint64_t firstSector, uint32_t count, void* buf);

    // errno of the last failure (0 after a success).
    int LastError() const { return m_lastError; }
    // Step at which the last Open failed: 1 opening the path, 2 asking for its kind and size;
    // 0 when the last Open succeeded.
    int FailedStep() const { return m_failedStep; }

private:
    bool Fail(int error, int step);

    int m_fd = -1;
    uint64_t m_size = 0;
    uint32_t m_logicalSectorSize = kSectorSize;
    bool m_isBlockDevice = false;
    std::string m_path;
    int m_lastError = 0;
    int m_failedStep = 0;
};

// The block device that holds `folder` (a mount point or any path below one), such as
// "/dev/sdb1" (where /dev is not populated, as in some containers, the node named may be missing
// and opening it fails). When `folder` is itself a block device or a regular file (an image), it is the
// answer. The device is found by the folder's st_dev, first through <sysRoot>/dev/block/MAJ:MIN/
// uevent (DEVNAME), then through the mount table (`mountInfoPath`, /proc/self/mountinfo format),
// whose source must be an existing block device or regular file. False with *error set
// (ENOENT and the like from stat, ENODEV when no device holds the folder, e.g. an overlay or
// network file system); `error` may be null.
bool FolderToBlockDevice(const std::string& folder, std::string* device, int* error,
                         const std::string& sysRoot = "/sys",
                         const std::string& mountInfoPath = "/proc/self/mountinfo");

// The whole disk of a partition device ("/dev/sdb1" -> "/dev/sdb", "/dev/mmcblk0p1" ->
// "/dev/mmcblk0"), found in <sysRoot>/class/block/<name>: a partition has a "partition" entry and
// its disk is the parent directory. A whole disk and a regular file (an image) are returned as
// given. A symbolic link such as /dev/disk/by-uuid/... is followed first. False with *error set:
// ENOENT for a path that does not exist, ENODEV for a name the block class does not know, ENOTBLK
// for neither a block device nor a regular file; `error` may be null.
bool PartitionToWholeDisk(const std::string& partitionDevice, std::string* disk, int* error,
                          const std::string& sysRoot = "/sys");

// A field of the mount table with its octal escapes ("\040" for a blank and so on) undone.
std::string UnescapeMountField(const std::string& field);
