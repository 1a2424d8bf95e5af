#include "platform/raw_device.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

CRawDevice::~CRawDevice()
{
    Close();
}

bool CRawDevice::Fail(int error, int step)
{
    m_lastError = error != 0 ? error : EIO;
    m_failedStep = step;
    return false;
}

void CRawDevice::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_logicalSectorSize = kSectorSize;
    m_isBlockDevice = false;
    m_path.clear();
}

bool CRawDevice::Open(const std::string& path)
{
    Close();
    m_lastError = 0;
    m_failedStep = 0;
    if (path.empty())
        return Fail(ENOENT, 1);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno, 1);

    struct stat st = {};
    uint64_t size = 0;
    uint32_t logical = kSectorSize;
    bool isBlock = false;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISBLK(st.st_mode)) {
        isBlock = true;
        int ssz = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0)
            error = errno;
        else if (::ioctl(fd, BLKSSZGET, &ssz) != 0)
            error = errno;
        else if (size == 0)
            error = ENOMEDIUM; // a card reader with no card in it
        else if (ssz > 0)
            logical = static_cast<uint32_t>(ssz);
    } else if (S_ISREG(st.st_mode)) {
        size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    } else {
        error = ENOTBLK;
    }
    if (error != 0) {
        ::close(fd);
        return Fail(error, 2);
    }
    m_fd = fd;
    m_size = size;
    m_logicalSectorSize = logical;
    m_isBlockDevice = isBlock;
    m_path = path;
    return true;
}

bool CRawDevice::ReadSectors(uint64_t firstSector, uint32_t count, void* buf)
{
    m_lastError = 0;
    if (m_fd < 0)
        return Fail(EBADF, 0);
    if (count == 0)
        return true;
    if (buf == nullptr)
        return Fail(EINVAL, 0);
    const uint64_t length = static_cast<uint64_t>(count) * kSectorSize;
    auto* out = static_cast<unsigned char*>(buf);
    // All positions in bytes; a sector number whose byte position does not fit lies past any end.
    if (firstSector > (UINT64_MAX - length) / kSectorSize || firstSector * kSectorSize + length > m_size ||
        firstSector * kSectorSize + length > static_cast<uint64_t>(INT64_MAX)) {
        // The buffer is not touched: a count taken from a damaged medium must not turn into a
        // large write.
        return Fail(ENXIO, 0);
    }
    uint64_t done = 0;
    const uint64_t start = firstSector * kSectorSize;
    while (done < length) {
        ssize_t r = ::pread(m_fd, out + done, static_cast<size_t>(length - done), static_cast<off_t>(start + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            std::memset(out, 0, length);
            return Fail(error, 0);
        }
        if (r == 0) { // the device or file ended before the range did (e.g. a truncated image)
            std::memset(out, 0, length);
            return Fail(EIO, 0);
        }
        done += static_cast<uint64_t>(r);
    }
    return true;
}

std::string UnescapeMountField(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

namespace {

// The value of "KEY=" in a uevent file, empty when missing.
std::string UeventValue(const fs::path& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return std::string();
}

// A kernel device name that is safe to put below /dev.
bool IsPlainDeviceName(const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return false;
    for (const auto& part : fs::path(name))
        if (part == ".." || part == ".")
            return false;
    return true;
}

bool IsBlockOrRegular(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

// The source of the first mount of device majMin ("8:17") whose source is a usable device path.
std::string MountSourceOf(const std::string& mountInfoPath, const std::string& majMin)
{
    std::ifstream in(mountInfoPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        std::string token;
        while (fields >> token)
            tokens.push_back(token);
        // id parent maj:min root mount-point options [optional...] - fstype source super-options
        if (tokens.size() < 9 || tokens[2] != majMin)
            continue;
        size_t sep = 6;
        while (sep < tokens.size() && tokens[sep] != "-")
            ++sep;
        if (sep + 2 >= tokens.size())
            continue;
        const std::string source = UnescapeMountField(tokens[sep + 2]);
        if (!source.empty() && source.front() == '/' && IsBlockOrRegular(source))
            return source;
    }
    return std::string();
}

bool SetError(int* error, int value)
{
    if (error != nullptr)
        *error = value;
    return false;
}

} // namespace

bool FolderToBlockDevice(const std::string& folder, std::string* device, int* error, const std::string& sysRoot,
                         const std::string& mountInfoPath)
{
    if (error != nullptr)
        *error = 0;
    if (folder.empty())
        return SetError(error, ENOENT);
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0)
        return SetError(error, errno);
    if (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) {
        if (device != nullptr)
            *device = folder;
        return true;
    }
    const std::string majMin = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));

    const std::string name = UeventValue(fs::path(sysRoot) / "dev" / "block" / majMin / "uevent", "DEVNAME");
    if (IsPlainDeviceName(name)) {
        if (device != nullptr)
            *device = "/dev/" + name;
        return true;
    }
    // File systems such as btrfs give their files an anonymous device number; the mount table
    // still names the device behind it.
    const std::string source = MountSourceOf(mountInfoPath, majMin);
    if (!source.empty()) {
        if (device != nullptr)
            *device = source;
        return true;
    }
    return SetError(error, ENODEV);
}

bool PartitionToWholeDisk(const std::string& partitionDevice, std::string* disk, int* error, const std::string& sysRoot)
{
    if (error != nullptr)
        *error = 0;
    if (partitionDevice.empty())
        return SetError(error, ENOENT);
    fs::path devicePath(partitionDevice);
    struct stat st = {};
    const bool exists = ::stat(partitionDevice.c_str(), &st) == 0;
    if (exists) {
        if (S_ISREG(st.st_mode)) {
            if (disk != nullptr)
                *disk = partitionDevice;
            return true;
        }
        if (!S_ISBLK(st.st_mode))
            return SetError(error, ENOTBLK);
        std::error_code ec;
        fs::path canonical = fs::canonical(devicePath, ec);
        if (!ec)
            devicePath = canonical;
    }
    // Without a device node (a container with a bare /dev) the name alone is asked for.
    const std::string name = devicePath.filename().string();
    const fs::path classBlock = fs::path(sysRoot) / "class" / "block";
    std::error_code ec;
    if (name.empty() || name == "." || name == ".." || !fs::exists(classBlock / name, ec))
        return SetError(error, exists ? ENODEV : ENOENT);

    std::string wholeName = name;
    if (fs::exists(classBlock / name / "partition", ec)) {
        const fs::path entry = fs::canonical(classBlock / name, ec);
        const std::string parent = ec ? std::string() : entry.parent_path().filename().string();
        if (parent.empty() || parent == name || !fs::exists(classBlock / parent, ec))
            return SetError(error, ENODEV);
        wholeName = parent;
    }
    if (disk != nullptr)
        *disk = (devicePath.parent_path() / wholeName).string();
    return true;
}
