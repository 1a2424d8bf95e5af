#include "tools/mediawriter/blockfile_writer.h"

#include "tools/mediawriter/le_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mw {

namespace {

uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

bool SetError(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t w = ::pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

} // namespace

void FillPatternSector(uint64_t sector, uint8_t* out)
{
    PutU64(out, 0, sector);
    for (size_t i = 8; i < 512; i += 8)
        PutU64(out, i, Mix(sector * 64 + i / 8));
}

SectorSource PatternSectorSource()
{
    return [](uint64_t sector, uint8_t* out) {
        FillPatternSector(sector, out);
        return true;
    };
}

std::string BlockFileName(int year, int month, int day, int hour, int minute, int second,
                          std::string_view extension, std::string_view suffix)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", year % 10000, month % 100, day % 100,
                  hour % 100, minute % 100, second % 100);
    std::string name(digits);
    name.append(suffix);
    name.append(extension);
    return name;
}

bool WriteBlockFile(const std::string& path, const SectorSource& source, const std::vector<BlockFileStretch>& stretches,
                    const BlockFileOptions& options, BlockFileLayout* layout, std::string* error)
{
    uint64_t totalSectors = 0;
    for (const BlockFileStretch& stretch : stretches)
        totalSectors += stretch.sectorCount;
    const uint64_t skip = options.startWithSecondHalf ? 256 : 0;
    const uint64_t fullBytes = totalSectors * 512;
    if (fullBytes < skip + options.dropTailBytes || fullBytes == skip + options.dropTailBytes)
        return SetError(error, "block file would be empty");
    const uint64_t fileSize = fullBytes - skip - options.dropTailBytes;

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return SetError(error, path + ": " + std::strerror(errno));
    BlockFileLayout result;
    result.fileSize = fileSize;
    uint8_t sector[512];
    int64_t streamIndex = 0; // sectors of the full stretch written so far
    bool ok = true;
    for (const BlockFileStretch& stretch : stretches) {
        const int64_t filePosition = streamIndex * 512 - static_cast<int64_t>(skip);
        result.stretchFilePositions.push_back(filePosition);
        result.stretchDeltas.push_back(filePosition - static_cast<int64_t>(stretch.firstSector * 512));
        for (uint64_t k = 0; k < stretch.sectorCount && ok; ++k, ++streamIndex) {
            if (!source(stretch.firstSector + k, sector)) {
                SetError(error, "no data for stream sector " + std::to_string(stretch.firstSector + k));
                ok = false;
                break;
            }
            // The part of this sector that lies inside [skip, skip + fileSize) of the full stretch.
            const uint64_t begin = static_cast<uint64_t>(streamIndex) * 512;
            const uint64_t from = begin < skip ? skip - begin : 0;
            const uint64_t endInFull = skip + fileSize;
            const uint64_t to = begin + 512 <= endInFull ? 512 : (endInFull > begin ? endInFull - begin : 0);
            if (from < to && !WriteAll(fd, sector + from, static_cast<size_t>(to - from), begin + from - skip)) {
                SetError(error, path + ": " + std::strerror(errno));
                ok = false;
            }
        }
        if (!ok)
            break;
    }
    if (ok && ::ftruncate(fd, static_cast<off_t>(fileSize)) != 0) {
        SetError(error, path + ": " + std::strerror(errno));
        ok = false;
    }
    ::close(fd);
    if (ok && layout != nullptr)
        *layout = std::move(result);
    return ok;
}

} // namespace mw
