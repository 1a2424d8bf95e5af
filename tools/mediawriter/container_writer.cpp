#include "tools/mediawriter/container_writer.h"

#include "tools/mediawriter/card_writer.h"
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

std::string ContainerVolumePath(const std::string& path, unsigned volume)
{
    if (volume == 0)
        return path;
    const std::string stem = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
    return stem + "_" + std::to_string(volume) + ".bak";
}

namespace {

// Writes the sectors of `run` at `offset` of `fd`, scrambled with `key`.
bool WriteRun(int fd, const std::string& path, const SectorSource& source, const ContainerRun& run, uint64_t offset,
              uint8_t key, std::string* error)
{
    constexpr size_t kChunkSectors = 256;
    std::vector<uint8_t> chunk(kChunkSectors * 512);
    uint64_t k = 0;
    while (k < run.sectorCount) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(kChunkSectors, run.sectorCount - k));
        for (size_t s = 0; s < take; ++s)
            if (!source(run.firstSector + k + s, chunk.data() + s * 512))
                return SetError(error, "no data for stream sector " + std::to_string(run.firstSector + k + s));
        Scramble(chunk.data(), take * 512, key);
        if (!WriteAll(fd, chunk.data(), take * 512, offset))
            return SetError(error, path + ": " + std::strerror(errno));
        offset += take * 512;
        k += take;
    }
    return true;
}

} // namespace

bool WriteBackupContainer(const std::string& path, const SectorSource& source, const std::vector<ContainerRun>& runs,
                          const ContainerOptions& options, ContainerLayout* layout, std::string* error)
{
    const uint64_t n = runs.size();
    const bool split = !options.runVolumes.empty();
    if (split && options.runVolumes.size() != runs.size())
        return SetError(error, "one volume per run is needed");
    ContainerLayout result;
    result.cardSectorOffset = 48 + 32 * n;
    result.dataOffset = result.cardSectorOffset + 512;
    std::vector<uint64_t> position(256, 0); // next free byte of each volume
    position[0] = result.dataOffset;
    for (size_t i = 0; i < runs.size(); ++i) {
        const ContainerRun& run = runs[i];
        if (run.sectorCount == 0)
            return SetError(error, "empty container run");
        const uint8_t volume = split ? options.runVolumes[i] : 0;
        ContainerPlacement p;
        p.a = run.firstSector * 512;
        p.b = (run.firstSector + run.sectorCount) * 512 - 1;
        const uint8_t named = split ? volume : options.volume;
        p.c = (position[volume] & 0x00FFFFFFFFFFFFFFull) | (static_cast<uint64_t>(named) << 56);
        p.delta = static_cast<int64_t>(position[volume]) - static_cast<int64_t>(p.a);
        p.volume = volume;
        result.runs.push_back(p);
        position[volume] += run.sectorCount * 512;
    }
    result.fileSize = position[0];
    for (unsigned v = 0; v < 256; ++v)
        if (v == 0 || position[v] != 0)
            result.volumePaths.resize(v + 1);
    for (unsigned v = 0; v < result.volumePaths.size(); ++v)
        if (v == 0 || position[v] != 0)
            result.volumePaths[v] = ContainerVolumePath(path, v);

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

    for (unsigned v = 0; v < result.volumePaths.size(); ++v) {
        const std::string& file = result.volumePaths[v];
        if (file.empty())
            continue;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return SetError(error, file + ": " + std::strerror(errno));
        bool ok = true;
        if (v == 0 && !WriteAll(fd, head.data(), head.size(), 0))
            ok = SetError(error, file + ": " + std::strerror(errno));
        for (size_t r = 0; r < runs.size() && ok; ++r)
            if (result.runs[r].volume == v)
                ok = WriteRun(fd, file, source, runs[r], result.runs[r].c & 0x00FFFFFFFFFFFFFFull, dataKey, error);
        ::close(fd);
        if (!ok)
            return false;
    }
    if (layout != nullptr)
        *layout = std::move(result);
    return true;
}

bool ExportCardAsContainer(const std::string& image, const CardManifest& manifest, const std::string& path,
                           const CardContainerOptions& options, CardContainerExport* result, std::string* error)
{
    if (manifest.groups.empty())
        return SetError(error, "the manifest names no card-format header");
    const CardGroupPlacement& group = manifest.groups.front();
    const uint64_t tables = group.tables.size();
    CardContainerExport out;
    auto add = [&out](uint64_t first, uint64_t count, CardRunKind kind) {
        if (count == 0)
            return;
        out.runs.push_back({first, count});
        out.kinds.push_back(kind);
    };
    add(0, 1, CardRunKind::FirstSector);
    add(group.header, 1 + tables, CardRunKind::Header);

    // The areas: the runs the card holds, cut where the recordings' area number changes (the
    // viewer reads a backup run for one area number), or each recording's part of them.
    const struct {
        const AreaManifest* area;
        CardRunKind kind;
    } areas[] = {{&manifest.normal, CardRunKind::Normal}, {&manifest.event, CardRunKind::Event}};
    for (const auto& a : areas) {
        std::vector<CardStretch> stretches;
        uint32_t areaNumber = 0;
        for (uint32_t r = 0; r < a.area->recordings.size(); ++r) {
            const uint32_t number = a.area->recordings[r].areaNumber;
            bool cut = options.runPerRecording || number != areaNumber;
            for (const CardStretch& s : SurvivingRecordingStretches(*a.area, r)) {
                if (cut)
                    stretches.push_back(s);
                else
                    AppendStretch(stretches, s);
                cut = false;
            }
            areaNumber = number;
        }
        for (const CardStretch& s : stretches)
            add(s.firstSector, s.sectorCount, a.kind);
    }
    if (!options.runPerRecording) {
        for (const ExpectedRun& run : manifest.log.runs)
            add(run.first, run.end - run.first, CardRunKind::Log);
    } else {
        for (uint32_t i = 0; i < manifest.log.sessions.size(); ++i)
            for (const CardStretch& s : SurvivingLogStretches(manifest.log, i))
                add(s.firstSector, s.sectorCount, CardRunKind::Log);
    }
    add(group.copy - tables, tables, CardRunKind::Mirrors);
    add(group.copy, 1, CardRunKind::HeaderCopy);

    // Volumes in index order; the mirrors stay in the file of the header copy right behind them.
    const size_t n = out.runs.size();
    const uint32_t volumes = std::clamp<uint32_t>(options.volumes, 1, static_cast<uint32_t>(std::min<size_t>(n, 255)));
    for (size_t i = 0; i < n; ++i)
        out.volumes.push_back(static_cast<uint8_t>(std::min<size_t>(volumes - 1, i * volumes / n)));
    if (tables != 0 && n >= 2)
        out.volumes[n - 2] = out.volumes[n - 1];

    ContainerOptions container = options.container;
    container.cardFirstSector = 0;
    container.runVolumes = out.volumes;
    if (!WriteBackupContainer(path, ImageSectorSource(image), out.runs, container, &out.layout, error))
        return false;
    if (result != nullptr)
        *result = std::move(out);
    return true;
}

} // namespace mw
