#include "sources/raw_disk_reader.h"

#include <cerrno>
#include <cstring>

namespace {

std::string Fail(RawDriveFailure* failure, int stage, int error)
{
    if (failure != nullptr) {
        failure->stage = stage;
        failure->error = error != 0 ? error : EIO;
    }
    return std::string();
}

} // namespace

std::string VolumeToPhysicalDrive(const std::string& volume, RawDriveFailure* failure)
{
    if (failure != nullptr)
        *failure = RawDriveFailure();
    if (volume.empty())
        return Fail(failure, 1, ENOENT);

    std::string device;
    int error = 0;
    if (!FolderToBlockDevice(volume, &device, &error))
        return Fail(failure, 1, error);
    std::string disk;
    if (!PartitionToWholeDisk(device, &disk, &error))
        return Fail(failure, 2, error);

    // The disk must open and answer its size query; the answer itself is not kept.
    CRawDevice probe;
    if (!probe.Open(disk))
        return Fail(failure, probe.FailedStep() == 1 ? 3 : 4, probe.LastError());
    return disk;
}

std::string CRawDiskReader::GetPhysicalDrivePath(const std::string& volume, RawDriveFailure* failure) const
{
    return VolumeToPhysicalDrive(volume, failure);
}

bool CRawDiskReader::Open(const std::string& path)
{
    if (m_device.IsOpen())
        return true;
    m_failure = RawDriveFailure();
    std::string volume = path;
    if (volume.size() > 1 && volume.back() == '/')
        volume.pop_back();
    const std::string disk = GetPhysicalDrivePath(volume, &m_failure);
    if (disk.empty())
        return false;
    if (!m_device.Open(disk)) {
        m_failure.stage = m_device.FailedStep() == 1 ? 3 : 4;
        m_failure.error = m_device.LastError();
        return false;
    }
    return true;
}

bool CRawDiskReader::ReadSector(void* buffer, uint32_t sector)
{
    if (buffer == nullptr)
        return false;
    // A failed read leaves zeros, never the bytes of an earlier sector.
    if (!m_device.IsOpen() || sector == 0xFFFFFFFFu) {
        m_failure = RawDriveFailure{0, m_device.IsOpen() ? EINVAL : EBADF};
        std::memset(buffer, 0, 512);
        return false;
    }
    if (!m_device.ReadSectors(sector, 1, buffer)) {
        m_failure = RawDriveFailure{0, m_device.LastError()};
        std::memset(buffer, 0, 512);
        return false;
    }
    return true;
}

void CRawDiskReader::Close()
{
    m_device.Close();
}
