#include "tools/mediawriter/container_writer.h"

#include "tools/mediawriter/le_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mw {

namespace {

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

void Scramble(uint8_t* data, size_t length, uint8_t key)
{
    for (size_t i = 0; i < length; ++i)
        data[i] ^= key;
}

} // namespace

uint8_t ContainerKeyByte(uint8_t index)
{
    const unsigned mixed = (167u * index + 89u) % 256u;
    return static_cast<uint8_t>(mixed ^ 0x3Cu);
}

bool WriteBackupContainer(const std::string& path, const SectorSource& source, const std::vector<ContainerRun>& runs,
                          const ContainerOptions& options, ContainerLayout* layout, std::string* error)
{
    const uint64_t n = runs.size();
    ContainerLayout result;
    result.cardSectorOffset = 48 + 32 * n;
    result.dataOffset = result.cardSectorOffset + 512;
    uint64_t position = result.dataOffset;
    for (const ContainerRun& run : runs) {
        if (run.sectorCount == 0)
            return SetError(error, "empty container run");
        ContainerPlacement p;
        p.a = run.firstSector * 512;
        p.b = (run.firstSector + run.sectorCount) * 512 - 1;
        p.c = (position & 0x00FFFFFFFFFFFFFFull) | (static_cast<uint64_t>(options.volume) << 56);
        p.delta = static_cast<int64_t>(position) - static_cast<int64_t>(p.a);
        result.runs.push_back(p);
        position += run.sectorCount * 512;
    }
    result.fileSize = position;

    // Header and index.
    std::vector<uint8_t> head(static_cast<size_t>(result.dataOffset), 0);
    std::memcpy(head.data(), kContainerMarker, 12);
    PutU32(head.data(), 12, options.value1);
    std::memcpy(head.data() + 16, options.dateTime, 6);
    PutU8(head.data(), 22, options.keyIndex);
    PutU64(head.data(), 24, options.entryCountField.value_or(n));
    PutU64(head.data(), 32, options.value2);
    for (size_t i = 0; i < result.runs.size(); ++i) {
        const size_t at = 48 + 32 * i;
        PutU64(head.data(), at, result.runs[i].a);
        PutU64(head.data(), at + 8, result.runs[i].b);
        PutU64(head.data(), at + 16, result.runs[i].c);
        PutU64(head.data(), at + 24, 0);
    }
    if (!source(options.cardFirstSector, head.data() + result.cardSectorOffset))
        return SetError(error, "no data for the card's first sector");
    const uint8_t headerKey = ContainerKeyByte(kContainerHeaderKeyIndex);
    const uint8_t dataKey = ContainerKeyByte(options.keyIndex);
    Scramble(head.data(), 48, headerKey);
    Scramble(head.data() + 48, head.size() - 48, dataKey);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return SetError(error, path + ": " + std::strerror(errno));
    bool ok = WriteAll(fd, head.data(), head.size(), 0);
    if (!ok)
        SetError(error, path + ": " + std::strerror(errno));

    // The runs, a chunk of sectors at a time.
    constexpr size_t kChunkSectors = 256;
    std::vector<uint8_t> chunk(kChunkSectors * 512);
    uint64_t offset = result.dataOffset;
    for (size_t r = 0; r < runs.size() && ok; ++r) {
        uint64_t k = 0;
        while (k < runs[r].sectorCount && ok) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(kChunkSectors, runs[r].sectorCount - k));
            for (size_t s = 0; s < take; ++s) {
                if (!source(runs[r].firstSector + k + s, chunk.data() + s * 512)) {
                    SetError(error, "no data for stream sector " + std::to_string(runs[r].firstSector + k + s));
                    ok = false;
                    break;
                }
            }
            if (!ok)
                break;
            Scramble(chunk.data(), take * 512, dataKey);
            if (!WriteAll(fd, chunk.data(), take * 512, offset)) {
                SetError(error, path + ": " + std::strerror(errno));
                ok = false;
            }
            offset += take * 512;
            k += take;
        }
    }
    ::close(fd);
    if (ok && layout != nullptr)
        *layout = std::move(result);
    return ok;
}

} // namespace mw
