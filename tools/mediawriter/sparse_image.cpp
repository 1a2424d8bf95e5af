#include "tools/mediawriter/sparse_image.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mw {

namespace {

std::string ErrnoText(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

} // namespace

SparseImage::~SparseImage() { Close(); }

bool SparseImage::Fail(const std::string& text)
{
    m_error = text;
    return false;
}

bool SparseImage::Create(const std::string& path, uint64_t sizeBytes)
{
    Close();
    if (sizeBytes > static_cast<uint64_t>(INT64_MAX))
        return Fail("image size too large");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(ErrnoText("cannot create " + path, errno));
    if (::ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(ErrnoText("cannot size " + path, err));
    }
    m_fd = fd;
    m_size = sizeBytes;
    m_path = path;
    m_error.clear();
    return true;
}

bool SparseImage::Open(const std::string& path)
{
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Fail(ErrnoText("cannot open " + path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail("not a regular file: " + path);
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    m_path = path;
    m_error.clear();
    return true;
}

void SparseImage::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool SparseImage::CheckRange(uint64_t offset, uint64_t length, const char* what)
{
    if (m_fd < 0)
        return Fail(std::string(what) + ": image not open");
    // Written so that neither side can overflow.
    if (offset > m_size || length > m_size - offset)
        return Fail(std::string(what) + " outside the image: offset " + std::to_string(offset) + " length " +
                    std::to_string(length) + " size " + std::to_string(m_size));
    return true;
}

bool SparseImage::SectorOffset(uint64_t sector, uint64_t* offset)
{
    if (sector > m_size / kSectorSize)
        return Fail("sector " + std::to_string(sector) + " outside the image of " +
                    std::to_string(m_size / kSectorSize) + " sectors");
    *offset = sector * kSectorSize;
    return true;
}

bool SparseImage::WriteAt(uint64_t offset, const uint8_t* data, uint64_t length)
{
    if (!CheckRange(offset, length, "write"))
        return false;
    while (length > 0) {
        size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<size_t>(length);
        ssize_t n = ::pwrite(m_fd, data, chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(ErrnoText("write failed at offset " + std::to_string(offset), n < 0 ? errno : EIO));
        data += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool SparseImage::ReadAt(uint64_t offset, uint8_t* out, uint64_t length)
{
    if (!CheckRange(offset, length, "read"))
        return false;
    while (length > 0) {
        size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<size_t>(length);
        ssize_t n = ::pread(m_fd, out, chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(ErrnoText("read failed at offset " + std::to_string(offset), n < 0 ? errno : EIO));
        out += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool SparseImage::WriteBytes(uint64_t sector, const uint8_t* data, uint64_t length)
{
    uint64_t offset = 0;
    return SectorOffset(sector, &offset) && WriteAt(offset, data, length);
}

bool SparseImage::WriteSector(uint64_t sector, const uint8_t* data) { return WriteBytes(sector, data, kSectorSize); }

bool SparseImage::WriteSectors(uint64_t sector, const uint8_t* data, uint64_t count)
{
    if (count > m_size / kSectorSize)
        return Fail("write of " + std::to_string(count) + " sectors outside the image");
    return WriteBytes(sector, data, count * kSectorSize);
}

bool SparseImage::ReadSector(uint64_t sector, uint8_t* out)
{
    uint64_t offset = 0;
    return SectorOffset(sector, &offset) && ReadAt(offset, out, kSectorSize);
}

int64_t SparseImage::AllocatedBytes() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_blocks) * 512;
}

} // namespace mw
