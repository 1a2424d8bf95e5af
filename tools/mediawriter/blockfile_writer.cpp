#include "tools/mediawriter/blockfile_writer.h"

#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/le_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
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

SectorSource ImageSectorSource(const std::string& image)
{
    struct File {
        int fd = -1;
        ~File()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    auto file = std::make_shared<File>();
    file->fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    return [file](uint64_t sector, uint8_t* out) {
        if (file->fd < 0)
            return false;
        size_t done = 0;
        while (done < 512) {
            const ssize_t r = ::pread(file->fd, out + done, 512 - done, static_cast<off_t>(sector * 512 + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            done += static_cast<size_t>(r);
        }
        return true;
    };
}

void AppendStretch(std::vector<CardStretch>& stretches, const CardStretch& next)
{
    if (next.sectorCount == 0)
        return;
    if (!stretches.empty()) {
        CardStretch& last = stretches.back();
        if (last.lap == next.lap && last.firstSector + last.sectorCount == next.firstSector) {
            last.sectorCount += next.sectorCount;
            return;
        }
    }
    stretches.push_back(next);
}

namespace {

// The part of sectors [first, last] of `lap` that lies inside the card's runs of that lap.
void AppendInsideRuns(const std::vector<ExpectedRun>& runs, uint64_t first, uint64_t last, uint32_t lap,
                      std::vector<CardStretch>& out)
{
    for (const ExpectedRun& run : runs) {
        if (run.lap != lap || run.end == 0)
            continue;
        const uint64_t from = std::max<uint64_t>(first, run.first);
        const uint64_t to = std::min<uint64_t>(last, uint64_t{run.end} - 1);
        if (from <= to)
            AppendStretch(out, {from, to - from + 1, lap});
    }
}

} // namespace

std::vector<CardStretch> SurvivingRecordingStretches(const AreaManifest& area, uint32_t recording)
{
    std::vector<CardStretch> out;
    for (const CardSegment* s : area.SegmentsOf(recording))
        if (s->lastSector >= s->firstSector)
            AppendInsideRuns(area.runs, s->firstSector, s->lastSector, s->lap, out);
    return out;
}

std::vector<CardStretch> SurvivingLogStretches(const LogManifest& log, uint32_t session)
{
    std::vector<CardStretch> out;
    if (session >= log.sessions.size())
        return out;
    const CardLogSession& s = log.sessions[session];
    uint64_t lastSector = UINT64_MAX;
    uint32_t lastLap = 0;
    for (uint32_t i = 0; i < s.recordCount && s.firstRecord + i < log.records.size(); ++i) {
        const CardLogRecord& r = log.records[s.firstRecord + i];
        lastLap = r.lap;
        if (r.sector == lastSector)
            continue;
        lastSector = r.sector;
        AppendInsideRuns(log.runs, r.sector, r.sector, r.lap, out);
    }
    if (s.linkSector != 0)
        AppendInsideRuns(log.runs, s.linkSector, s.linkSector, lastLap, out);
    return out;
}

namespace {

std::string Cased(std::string_view text, bool upper)
{
    std::string out(text);
    if (upper)
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Writes one block file of a data folder and notes it.
bool WriteExported(const SectorSource& image, const std::filesystem::path& folder, const DateTime& when,
                   std::string_view extension, const std::string& number, bool numbered, std::set<std::string>& used,
                   ExportedBlockFile file, std::vector<ExportedBlockFile>* files, std::string* error)
{
    std::string name = BlockFileName(when.year, when.month, when.day, when.hour, when.minute, when.second, extension,
                                     numbered ? std::string_view(number) : std::string_view());
    if (!used.insert(name).second) {
        name = BlockFileName(when.year, when.month, when.day, when.hour, when.minute, when.second, extension, number);
        used.insert(name);
    }
    file.path = (folder / name).string();
    std::vector<BlockFileStretch> stretches;
    for (const CardStretch& s : file.stretches)
        stretches.push_back({s.firstSector, s.sectorCount});
    if (!WriteBlockFile(file.path, image, stretches, {}, &file.layout, error))
        return false;
    if (files != nullptr)
        files->push_back(std::move(file));
    return true;
}

} // namespace

bool ExportCardAsDataFolder(const std::string& image, const CardManifest& manifest, const std::string& root,
                            const CardFolderOptions& options, std::vector<ExportedBlockFile>* files, std::string* error)
{
    const SectorSource source = ImageSectorSource(image);
    const bool upper = options.upperCase;
    const std::string recordingExtension = Cased(kRecordingExtension, upper);
    const std::string logExtension = Cased(kLogExtension, upper);
    std::error_code ec;
    const struct {
        const AreaManifest* area;
        std::string_view folder;
        uint8_t code;
    } areas[] = {{&manifest.normal, kNormalFolder, 1}, {&manifest.event, kEventFolder, 2}};
    for (const auto& a : areas) {
        const std::filesystem::path folder = std::filesystem::path(root) / Cased(a.folder, upper);
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return SetError(error, folder.string() + ": " + ec.message());
        std::set<std::string> used;
        for (uint32_t i = 0; i < a.area->recordings.size(); ++i) {
            ExportedBlockFile file;
            file.area = a.code;
            file.item = i;
            file.stretches = SurvivingRecordingStretches(*a.area, i);
            if (file.stretches.empty())
                continue;
            char number[16];
            std::snprintf(number, sizeof number, "_%05u", i % 100000);
            if (!WriteExported(source, folder, a.area->recordings[i].start, recordingExtension, number,
                               options.numberedNames, used, std::move(file), files, error))
                return false;
        }
    }

    const std::filesystem::path logFolder = std::filesystem::path(root) / Cased(kLogFolder, upper);
    std::filesystem::create_directories(logFolder, ec);
    if (ec)
        return SetError(error, logFolder.string() + ": " + ec.message());
    std::set<std::string> used;
    const uint32_t parts = std::max<uint32_t>(options.logFilesPerSession, 1);
    for (uint32_t i = 0; i < manifest.log.sessions.size(); ++i) {
        const std::vector<CardStretch> whole = SurvivingLogStretches(manifest.log, i);
        std::vector<CardStretch> sectors; // one per sector, to cut the chain
        for (const CardStretch& s : whole)
            for (uint64_t k = 0; k < s.sectorCount; ++k)
                sectors.push_back({s.firstSector + k, 1, s.lap});
        if (sectors.empty())
            continue;
        const CardLogSession& session = manifest.log.sessions[i];
        const DateTime start = manifest.log.records[session.firstRecord].deviceTime;
        const size_t count = std::min<size_t>(parts, sectors.size());
        for (size_t p = 0; p < count; ++p) {
            ExportedBlockFile file;
            file.area = 4;
            file.item = i;
            file.part = static_cast<uint32_t>(p);
            const size_t from = sectors.size() * p / count;
            const size_t to = sectors.size() * (p + 1) / count;
            for (size_t k = from; k < to; ++k)
                AppendStretch(file.stretches, sectors[k]);
            char number[16];
            std::snprintf(number, sizeof number, "_%03u%02u", i % 1000, static_cast<unsigned>(p % 100));
            // Later files of a chain are named after their own first record's second.
            DateTime when = start;
            if (p > 0)
                for (const CardLogRecord& r : manifest.log.records)
                    if (r.session == i && r.sector == sectors[from].firstSector) {
                        when = r.deviceTime;
                        break;
                    }
            if (!WriteExported(source, logFolder, when, logExtension, number, options.numberedNames || count > 1, used,
                               std::move(file), files, error))
                return false;
        }
    }
    return true;
}

} // namespace mw
