// Recording files of a data folder: each ".qfd" file is a copied stretch of a recording area. Its
// head (the first mark or complete block) and its tail (the last mark or complete block) give one
// run of the reader's data-folder table; a file that holds the end of one lap and the start of the
// next is split at every lap change.
//
// Every number read from a file is hostile input: block lengths of 0, links that do not lead
// downwards and sector numbers that would make a run end before it starts are refused, and every
// scan is bounded. A file whose head lies behind its tail and that cannot be split into well-formed
// runs gives no run at all rather than an inverted one.

#include "sources/data_folder_files.h"

#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blockfiles {

// ---- Names and codes --------------------------------------------------------------------------

std::string SpanDigits(const std::string& text)
{
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    return text.substr(0, n);
}

namespace {

bool DigitFieldPasses(const std::string& name, int64_t start)
{
    const size_t from = start < 0 ? 0 : static_cast<size_t>(start);
    const std::string field = from < name.size() ? name.substr(from, 14) : std::string();
    return field == SpanDigits(field);
}

} // namespace

bool HasBlockFileDigits(const std::string& name, size_t extensionLength)
{
    if (name.empty())
        return false;
    const int64_t length = static_cast<int64_t>(name.size());
    const int64_t e = static_cast<int64_t>(extensionLength);
    return DigitFieldPasses(name, length - e - 14) || DigitFieldPasses(name, length - e - 20);
}

int32_t SeriesPrefixDeviceCode(const std::string& deviceId)
{
    static const struct {
        const char* prefix;
        int32_t code;
    } kSeries[] = {{"QVA", 53}, {"QVB", 51}, {"QVC", 51}, {"QVD", 58}, {"QVE", 59}};
    for (const auto& s : kSeries)
        if (deviceId.compare(0, 3, s.prefix) == 0)
            return s.code;
    return 52;
}

uint8_t AreaCodeOf(uint8_t recordType, uint8_t flagByte)
{
    uint8_t code = 0;
    if (recordType == 1 || recordType == 4)
        code = AREA_NORMAL;
    else if (recordType == 2 || recordType == 3 || recordType == 5)
        code = AREA_EVENT;
    if (code != 0 && (flagByte & 0x02) != 0)
        code = static_cast<uint8_t>(code << 4);
    return code;
}

// ---- Folder listings --------------------------------------------------------------------------

namespace {

template <class Accept>
std::vector<FolderEntryName> ListFolder(const std::string& folder, Accept accept)
{
    std::vector<FolderEntryName> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (accept(*it, name))
            out.push_back({name, it->path().string()});
    }
    std::sort(out.begin(), out.end(),
              [](const FolderEntryName& a, const FolderEntryName& b) { return a.name < b.name; });
    return out;
}

} // namespace

std::vector<FolderEntryName> ChildFoldersNoCase(const std::string& folder, const char* name)
{
    return ListFolder(folder, [name](const std::filesystem::directory_entry& e, const std::string& n) {
        std::error_code ec;
        return ::strcasecmp(n.c_str(), name) == 0 && e.is_directory(ec);
    });
}

std::vector<FolderEntryName> FilesWithExtensionNoCase(const std::string& folder, const char* extension)
{
    const size_t e = std::strlen(extension);
    return ListFolder(folder, [extension, e](const std::filesystem::directory_entry& entry, const std::string& n) {
        std::error_code ec;
        return n.size() >= e && ::strcasecmp(n.c_str() + (n.size() - e), extension) == 0 &&
               entry.is_regular_file(ec);
    });
}

std::vector<FolderEntryName> NonFilesWithExtensionNoCase(const std::string& folder, const char* extension)
{
    const size_t e = std::strlen(extension);
    return ListFolder(folder, [extension, e](const std::filesystem::directory_entry& entry, const std::string& n) {
        std::error_code ec;
        return n.size() >= e && ::strcasecmp(n.c_str() + (n.size() - e), extension) == 0 &&
               !entry.is_regular_file(ec);
    });
}

// ---- Read-only stream -------------------------------------------------------------------------

BlockFileStream::~BlockFileStream()
{
    Close();
}

bool BlockFileStream::Open(const std::string& path)
{
    Close();
    // Non-blocking, so that a named pipe in place of a file cannot stall the opening.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<int64_t>(st.st_size);
    m_position = 0;
    return true;
}

void BlockFileStream::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_position = 0;
}

bool BlockFileStream::ReadAt(int64_t position, uint8_t* buffer, size_t length)
{
    m_position = position + static_cast<int64_t>(length);
    if (m_fd < 0 || position < 0 || position > m_size || static_cast<int64_t>(length) > m_size - position) {
        std::memset(buffer, 0, length);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t r = ::pread(m_fd, buffer + done, length - done, static_cast<off_t>(position) + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            std::memset(buffer, 0, length);
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

bool BlockFileStream::ReadSectorAt(int64_t position, uint8_t* buffer)
{
    if (position >= 0)
        return ReadAt(position, buffer, SECTOR_BYTES);
    if (position <= -static_cast<int64_t>(SECTOR_BYTES)) {
        m_position = position + SECTOR_BYTES;
        std::memset(buffer, 0, SECTOR_BYTES);
        return false;
    }
    const size_t missing = static_cast<size_t>(-position);
    std::memset(buffer, 0, missing);
    const bool ok = ReadAt(0, buffer + missing, SECTOR_BYTES - missing);
    if (!ok)
        std::memset(buffer, 0, SECTOR_BYTES);
    return ok;
}

} // namespace blockfiles

// ---- Recording files ---------------------------------------------------------------------------

namespace {

using blockfiles::AreaCodeOf;
using blockfiles::BlockFileStream;

constexpr int64_t kSector = SECTOR_BYTES;
constexpr uint32_t kScanLimit = 2048;   // failed probes of a head or tail scan
constexpr uint32_t kLook = 32;          // sectors of the short looks around a lap boundary
constexpr uint32_t kMaxSplits = 4096;   // runs one file may be cut into
constexpr uint32_t kMaxDescentSteps = 1u << 16;

bool IsStartTag(uint32_t tag) { return tag == BT_REC_START || tag == BT_SEG_START; }
bool IsEndTag(uint32_t tag) { return tag == BT_REC_END || tag == BT_SEG_END; }

uint32_t TagOf(const uint8_t* sector)
{
    return static_cast<uint32_t>(sector[0]) | (static_cast<uint32_t>(sector[1]) << 8) |
           (static_cast<uint32_t>(sector[2]) << 16) | (static_cast<uint32_t>(sector[3]) << 24);
}

// Position of the frame header of the block whose closing header `closing` stands at `position`
// ((block length - 1) sectors before it). False for a length of 0 or a block that would begin
// before the file.
bool BlockStart(const CSectorHeaderRec& closing, int64_t position, int64_t& start)
{
    const uint32_t length = closing.m_blockLength.Get();
    if (length == 0)
        return false;
    const int64_t back = static_cast<int64_t>(length - 1) * kSector;
    if (back > position)
        return false;
    start = position - back;
    return true;
}

bool ReadHeaderAt(BlockFileStream& file, int64_t position, uint8_t* buffer, CSectorHeaderRec& header)
{
    if (!file.ReadAt(position, buffer, SECTOR_BYTES))
        return false;
    header.Parse(buffer);
    return true;
}

} // namespace

namespace blockfiles {

namespace {

// How many of `splits` can be applied in order to a run ending (exclusive) at `end` so that every
// later part is non-empty; `earliestEnd` receives the end of the part left current after them.
size_t UsableSplits(const std::vector<RunSplit>& splits, uint32_t end, uint32_t& earliestEnd)
{
    size_t used = 0;
    earliestEnd = end;
    for (const RunSplit& s : splits) {
        if (s.splitSector >= earliestEnd)
            break;
        earliestEnd = s.earlierEnd;
        ++used;
    }
    return used;
}

} // namespace

uint32_t EarliestPartEnd(const std::vector<RunSplit>& splits, uint32_t end)
{
    uint32_t earliestEnd = end;
    UsableSplits(splits, end, earliestEnd);
    return earliestEnd;
}

void SplitCurrentRun(CSourceReader* reader, const std::vector<RunSplit>& splits)
{
    reader->m_kind.store(SOURCE_DATA_FOLDER);
    const ST_VSD_INF* current = reader->CurrentEntry();
    if (current == nullptr)
        return;
    uint32_t earliestEnd = current->endSector;
    size_t usable = UsableSplits(splits, current->endSector, earliestEnd);
    while (usable > 0 && current->firstSector >= earliestEnd) {
        --usable;
        earliestEnd = usable == 0 ? current->endSector : splits[usable - 1].earlierEnd;
    }
    for (size_t i = 0; i < usable; ++i) {
        const RunSplit& s = splits[i];
        if (!reader->SplitCurrentEntry(s.earlierEnd, s.splitSector, s.earlierAreaNumber, s.laterSequence,
                                       s.earlierDelta))
            return;
        --reader->m_nEntry;
    }
}

std::vector<RunSplit> FindBlockFileSplits(BlockFileStream& file, uint8_t* buffer, uint32_t firstLap)
{
    std::vector<RunSplit> splits;
    CSectorHeaderRec current;
    int64_t e = 0;

    // The last complete block, within the last 32 probes.
    bool found = false;
    int64_t p = file.Size() - kSector;
    for (uint32_t probe = 0; probe < kLook && p >= 0 && !found; ++probe) {
        CSectorHeaderRec closing;
        if (!ReadHeaderAt(file, p, buffer, closing) || !closing.IsValidClosing()) {
            p -= kSector;
            continue;
        }
        int64_t q = 0;
        CSectorHeaderRec frame;
        if (BlockStart(closing, p, q) && ReadHeaderAt(file, q, buffer, frame) && frame.IsValid()) {
            current = frame;
            e = q;
            found = true;
        } else {
            p = BlockStart(closing, p, q) && q + kSector < p ? q + kSector : p - kSector;
        }
    }
    if (!found)
        return splits;
    uint32_t lap = current.m_lap.Get();
    uint32_t steps = 0;

    while (lap > firstLap && splits.size() < kMaxSplits) {
        // Descend over the back links to the earliest block of `lap`, then walk sector by sector.
        bool boundary = false;
        int level = 5;
        while (!boundary) {
            if (++steps > kMaxDescentSteps)
                return splits;
            uint32_t link = 0;
            for (int k = level; k >= 1 && link == 0; --k)
                link = current.m_backLink[k - 1].Get();
            if (level <= 0 || link == 0) {
                // Linear scan from the current block down.
                int64_t at = e - kSector;
                uint32_t count = 0;
                for (; count < kScanLimit; ++count, at -= kSector) {
                    CSectorHeaderRec closing;
                    if (at < 0 || !ReadHeaderAt(file, at, buffer, closing))
                        return splits;
                    if (!closing.IsValidClosing())
                        continue;
                    const uint32_t closingLap = closing.m_lap.Get();
                    if (closingLap < lap) {
                        boundary = true;
                        break;
                    }
                    if (closingLap != lap)
                        continue;
                    int64_t q = 0;
                    CSectorHeaderRec frame;
                    if (BlockStart(closing, at, q) && q < e && ReadHeaderAt(file, q, buffer, frame) && frame.IsValid() &&
                        frame.m_lap.Get() == lap) {
                        current = frame;
                        e = q;
                        at = q; // the loop steps below it
                    }
                }
                if (!boundary)
                    return splits;
                break;
            }
            const uint32_t own = current.m_frameHeaderSector.Get();
            if (link > own || static_cast<int64_t>(own - link) * kSector > e) {
                --level;
                continue;
            }
            int64_t at = e - static_cast<int64_t>(own - link + 1) * kSector;
            if (at < 0 || !file.ReadAt(at, buffer, SECTOR_BYTES)) {
                --level;
                continue;
            }
            CSectorHeaderRec closing;
            if (IsEndTag(TagOf(buffer))) {
                CSegmentMarkRec mark;
                mark.Parse(buffer);
                if (mark.m_lap.Get() != lap) {
                    if (level <= 1 && mark.m_lap.Get() < lap)
                        boundary = true;
                    else
                        --level;
                    continue;
                }
                // The marks of a segment's end: the block before them ends a little lower.
                bool haveClosing = false;
                for (uint32_t k = 1; k <= kLook && !haveClosing; ++k) {
                    const int64_t back = at - static_cast<int64_t>(k) * kSector;
                    if (back < 0)
                        break;
                    if (ReadHeaderAt(file, back, buffer, closing) && closing.IsValidClosing()) {
                        haveClosing = true;
                        at = back;
                    }
                }
                if (!haveClosing)
                    return splits;
            } else {
                closing.Parse(buffer);
                if (!closing.IsValidClosing()) {
                    --level;
                    continue;
                }
            }
            const uint32_t closingLap = closing.m_lap.Get();
            if (closingLap == lap) {
                int64_t q = 0;
                CSectorHeaderRec frame;
                if (BlockStart(closing, at, q) && q < e && ReadHeaderAt(file, q, buffer, frame) && frame.IsValid() &&
                    frame.m_lap.Get() == lap) {
                    current = frame;
                    e = q;
                } else {
                    --level;
                }
            } else if (level <= 1 && closingLap < lap) {
                boundary = true;
            } else {
                --level;
            }
        }

        // At the boundary: `current` at `e` is the earliest block of `lap` found.
        uint32_t laterFirst = current.m_frameHeaderSector.Get();
        bool looked = false;
        for (uint32_t k = 1; k <= kLook && !looked; ++k) {
            const int64_t at = e - static_cast<int64_t>(k) * kSector;
            if (at < 0 || !file.ReadAt(at, buffer, SECTOR_BYTES))
                break;
            if (IsStartTag(TagOf(buffer))) {
                CSegmentMarkRec mark;
                mark.Parse(buffer);
                if (mark.m_lap.Get() == lap && mark.m_continuation.Get() == 0) {
                    laterFirst = mark.m_startSector.Get();
                    looked = true;
                }
                continue;
            }
            CSectorHeaderRec closing;
            closing.Parse(buffer);
            if (closing.IsValidClosing() && closing.m_lap.Get() < lap)
                looked = true;
        }
        if (!looked)
            return splits;

        bool haveMark = false;
        CSegmentMarkRec endMark;
        int64_t endMarkAt = 0;
        bool haveX = false;
        CSectorHeaderRec x;
        int64_t xAt = 0;
        for (uint32_t k = 1; k <= kLook && !haveX; ++k) {
            const int64_t at = e - static_cast<int64_t>(k) * kSector;
            if (at < 0 || !file.ReadAt(at, buffer, SECTOR_BYTES))
                break;
            if (IsEndTag(TagOf(buffer))) {
                CSegmentMarkRec mark;
                mark.Parse(buffer);
                if (mark.m_lap.Get() < lap && mark.m_continuation.Get() == 0) {
                    endMark = mark;
                    endMarkAt = at;
                    haveMark = true;
                }
                continue;
            }
            CSectorHeaderRec closing;
            closing.Parse(buffer);
            if (closing.IsValidClosing() && closing.m_lap.Get() < lap) {
                x = closing;
                xAt = at;
                haveX = true;
            }
        }
        if (!haveX)
            return splits;
        const uint32_t earlierLast = haveMark ? endMark.m_endSector.Get() : x.m_closingHeaderSector.Get();
        const int64_t lastAt = haveMark ? endMarkAt : xAt;
        RunSplit s;
        s.earlierEnd = earlierLast + 1;
        s.splitSector = laterFirst;
        s.earlierAreaNumber = x.m_areaNumber.Get();
        s.laterSequence = lap;
        s.earlierDelta = lastAt - static_cast<int64_t>(earlierLast) * kSector;
        splits.push_back(s);

        int64_t q = 0;
        CSectorHeaderRec frame;
        if (!BlockStart(x, xAt, q) || q >= e || !ReadHeaderAt(file, q, buffer, frame) || !frame.IsValid())
            return splits;
        current = frame;
        e = q;
        lap = frame.m_lap.Get();
    }
    return splits;
}

} // namespace blockfiles

uint8_t CRecordStore::ReadBlockFile(CSourceReader* reader, uint8_t* buffer, const std::string& path)
{
    uint8_t ownBuffer[SECTOR_BYTES];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    if (reader == nullptr)
        reader = m_pReader;
    if (reader == nullptr)
        return 1;
    BlockFileStream file;
    if (!file.Open(path) || file.Size() < kSector) {
        m_skippedFiles.push_back({path, SkipReason::Unreadable, 0});
        return 1;
    }

    // Forward scan: the head.
    bool haveHead = false;
    uint8_t areaCode = 0;
    uint32_t first = 0;
    uint32_t headLap = 0;
    uint8_t channel = 0;
    uint32_t orderKey = NO_SECTOR;
    int32_t deviceCode = 52;
    {
        int64_t p = 0;
        uint32_t failures = 0;
        uint32_t marks = 0; // marks are not failures, but a file of nothing else ends the scan too
        while (failures < kScanLimit && marks < kScanLimit) {
            if (!file.ReadAt(p, sector, SECTOR_BYTES))
                break;
            const uint32_t tag = TagOf(sector);
            if (IsStartTag(tag) || IsEndTag(tag)) {
                ++marks;
                CSegmentMarkRec mark;
                mark.Parse(sector);
                areaCode = AreaCodeOf(mark.m_recordType.Get(), mark.m_flags.Get());
                first = IsStartTag(tag) ? mark.m_startSector.Get() : mark.m_endSector.Get();
                headLap = mark.m_lap.Get();
                channel = mark.m_channel.Get();
                haveHead = true;
                p += kSector;
                continue;
            }
            CSectorHeaderRec frame;
            frame.Parse(sector);
            int64_t q = 0;
            if (frame.IsValid() && frame.m_blockLength.Get() != 0) {
                q = p + static_cast<int64_t>(frame.m_blockLength.Get() - 1) * kSector;
                CSectorHeaderRec closing;
                if (ReadHeaderAt(file, q, sector, closing) && closing.IsValidClosing() &&
                    closing.m_blockNumber.Get() == frame.m_blockNumber.Get()) {
                    if (!haveHead) {
                        areaCode = AreaCodeOf(closing.m_recordType.Get(), closing.m_flagByte.Get());
                        first = closing.m_frameHeaderSector.Get();
                        headLap = closing.m_lap.Get();
                        channel = closing.m_position.m_channel.Get();
                        deviceCode = closing.GetDeviceCode();
                        haveHead = true;
                    }
                    orderKey = frame.m_blockNumber.Get();
                    break;
                }
                p = q + 1;
            } else {
                p += 1;
            }
            ++failures;
        }
    }

    // Backward scan: the tail.
    bool haveTail = false;
    bool tailFromMark = false;
    uint32_t last = 0;
    uint32_t lastLap = 0;
    uint32_t areaNumber = 0;
    uint32_t extraValue = NO_SECTOR;
    std::string name1;
    std::string name2;
    int64_t reference = file.Size();
    if (haveHead) {
        int64_t p = file.Size() - kSector;
        uint32_t failures = 0;
        uint32_t marks = 0;
        while (failures < kScanLimit && marks < kScanLimit && p >= 0) {
            if (!file.ReadAt(p, sector, SECTOR_BYTES))
                break;
            const uint32_t tag = TagOf(sector);
            if (IsEndTag(tag) || IsStartTag(tag)) {
                ++marks;
                CSegmentMarkRec mark;
                mark.Parse(sector);
                if (IsStartTag(tag) || mark.m_continuation.Get() == 0) {
                    last = IsStartTag(tag) ? mark.m_startSector.Get() : mark.m_endSector.Get();
                    name1 = mark.m_settings.GetSdCardId();
                    lastLap = mark.m_lap.Get();
                    areaNumber = mark.m_areaNumber.Get();
                    reference = p;
                    haveTail = true;
                    tailFromMark = true;
                }
                p -= kSector;
                continue;
            }
            CSectorHeaderRec closing;
            closing.Parse(sector);
            if (closing.IsValidClosingFor(headLap, channel) && closing.m_blockLength.Get() != 0) {
                const int64_t q = p - static_cast<int64_t>(closing.m_blockLength.Get() - 1) * kSector;
                CSectorHeaderRec frame;
                if (q >= 0 && ReadHeaderAt(file, q, sector, frame) && frame.IsValidFor(headLap, channel) &&
                    frame.m_blockNumber.Get() == closing.m_blockNumber.Get()) {
                    if (!tailFromMark) {
                        last = frame.m_closingHeaderSector.Get();
                        name1 = frame.m_position.m_sdCardId.GetText();
                        lastLap = frame.m_lap.Get();
                        reference = p;
                        haveTail = true;
                    }
                    name2 = frame.m_position.m_deviceId.GetText();
                    deviceCode = frame.GetDeviceCode();
                    areaNumber = frame.m_areaNumber.Get();
                    extraValue = frame.m_blockNumber.Get();
                    break;
                }
                p = q - 1;
            } else {
                p -= 1;
            }
            ++failures;
        }
    }
    if (!haveHead || !haveTail) {
        m_skippedFiles.push_back({path, SkipReason::NoRecords, 0});
        return 1;
    }

    if (deviceCode == 0)
        deviceCode = blockfiles::SeriesPrefixDeviceCode(name2);
    const uint8_t keyByte = headLap == lastLap && first < last ? KEY_INDEX_VERIFIED : KEY_INDEX_UNVERIFIED;
    const int64_t fileDelta = reference - static_cast<int64_t>(last) * kSector;
    const uint32_t end = last + 1;
    const bool split = first > end || headLap != lastLap;

    // A file that must be split is examined before its run is entered, so that a run whose head
    // lies behind its tail never stands in the table.
    std::vector<blockfiles::RunSplit> splits;
    if (split) {
        splits = blockfiles::FindBlockFileSplits(file, sector, headLap);
        if (first >= blockfiles::EarliestPartEnd(splits, end)) {
            m_skippedFiles.push_back({path, SkipReason::InconsistentRuns, 0});
            return 1;
        }
    } else if (first >= end) {
        m_skippedFiles.push_back({path, SkipReason::InconsistentRuns, 0});
        return 1;
    }

    reader->AddEntry(path, first, end, headLap, channel, areaNumber, orderKey, extraValue, name1, name2, areaCode,
                     SOURCE_DATA_FOLDER, static_cast<uint32_t>(deviceCode), keyByte, fileDelta);
    if (m_cardHeader.m_nDeviceCode == -1)
        m_cardHeader.SetDeviceCode(deviceCode);
    if (!split)
        return 1;
    blockfiles::SplitCurrentRun(reader, splits);
    return 0;
}

uint8_t CRecordStore::SplitBlockFileRuns(CSourceReader* reader, uint8_t* buffer, const std::string& path,
                                         uint32_t firstLap)
{
    uint8_t ownBuffer[SECTOR_BYTES];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    if (reader == nullptr)
        reader = m_pReader;
    const ST_VSD_INF* current = reader != nullptr ? reader->CurrentEntry() : nullptr;
    BlockFileStream file;
    if (current == nullptr || !file.Open(path))
        return 0;
    blockfiles::SplitCurrentRun(reader, blockfiles::FindBlockFileSplits(file, sector, firstLap));
    return 0;
}
