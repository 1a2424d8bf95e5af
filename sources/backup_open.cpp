// Opening backup containers: every "*.bak" of the store's root is read as a container (further
// volumes are listed too and pass over for want of the marker). The header and the index are
// descrambled, the card structures saved in the container are checked by the card's checksum, and
// every index entry whose run begins with a recording or a log record of the card's current laps
// and ends with one becomes a run of the reader's backup table.
//
// The header's counts and the index's places come from the file and are checked before use: a
// container whose index cannot hold its entries, whose entry count cannot be right or whose
// further volumes are missing is skipped with its reason in m_skippedFiles. The heads and tails of
// a run are only looked for inside the run, and each run is read from the volume its place names,
// so a run saved in a further volume is entered with that volume's path.

#include "sources/backup_header_rec.h"
#include "sources/data_folder_files.h"

#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "records/card_format_rec.h"
#include "records/log_rec.h"
#include "records/partition_rec.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"

#include <cstring>
#include <map>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr int64_t kSector = SECTOR_BYTES;
constexpr int64_t kHalf = SECTOR_BYTES / 2;
constexpr uint32_t kMinEntries = 2;      // the card structures are found through entries 1 and N - 1
constexpr uint32_t kMaxEntries = 0xFFFF; // index entries are numbered with 16 bits
constexpr uint32_t kTailScan = 2048;
constexpr uint32_t kLinkLook = 31;
// Runs must lie where 32-bit sector numbers reach.
constexpr uint64_t kMaxStreamByte = (uint64_t{1} << 41) - 1;

uint32_t U32At(const uint8_t* p, size_t at)
{
    return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
           (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

bool IsStartTag(uint32_t tag) { return tag == BT_REC_START || tag == BT_SEG_START; }
bool IsEndTag(uint32_t tag) { return tag == BT_REC_END || tag == BT_SEG_END; }

// Area code of a record type alone (containers know no alternate areas).
uint8_t PlainAreaCode(uint8_t recordType)
{
    if (recordType == 1 || recordType == 4)
        return AREA_NORMAL;
    if (recordType == 2 || recordType == 3 || recordType == 5)
        return AREA_EVENT;
    return 0;
}

bool IsSampleHalf(const uint8_t* half)
{
    return U32At(half, 0) == BT_LOG_SAMPLE && U32At(half, 252) == BT_LOG_SAMPLE_END;
}
bool IsLinkHalf(const uint8_t* half)
{
    return U32At(half, 0) == BT_LOG_LINK && U32At(half, 252) == BT_LOG_LINK_END;
}

int64_t FileSize(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// The name of volume `v` of a container: its name without the last four characters, then "_v.bak".
std::string VolumeName(const std::string& containerName, unsigned v)
{
    const std::string stem = containerName.size() >= 4 ? containerName.substr(0, containerName.size() - 4) : std::string();
    return stem + "_" + std::to_string(v) + ".bak";
}

// Whether `name` is the name of a further volume of another container in `listing`.
bool IsVolumeOfListed(const std::string& name, const std::vector<blockfiles::FolderEntryName>& listing)
{
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || name.size() < 4 || underscore + 5 > name.size())
        return false;
    const std::string digits = name.substr(underscore + 1, name.size() - 4 - underscore - 1);
    if (digits.empty() || blockfiles::SpanDigits(digits) != digits)
        return false;
    const std::string stem = name.substr(0, underscore);
    for (const auto& other : listing)
        if (other.name.size() == stem.size() + 4 && ::strncasecmp(other.name.c_str(), stem.c_str(), stem.size()) == 0 &&
            other.name != name)
            return true;
    return false;
}

// What one container's runs are read with.
struct Container {
    CSourceReader* reader = nullptr;
    uint8_t* buffer = nullptr;
    uint8_t key = 0;
    const CCardFormatRec* header = nullptr;
    std::map<unsigned, std::string> volumes; // volume number -> path
};

// One index entry being examined: its stream bytes and where it lies.
struct RunPlace {
    int64_t a = 0;
    int64_t b = 0;
    int64_t delta = 0;
    std::string path;
};

// The sector at stream position `position` of the run, descrambled into the buffer. Positions
// outside the run are not read: the buffer is cleared and the result is false.
bool ReadRunSector(Container& c, const RunPlace& run, int64_t position)
{
    if (position < run.a || position > run.b - (kSector - 1)) {
        std::memset(c.buffer, 0, SECTOR_BYTES);
        return false;
    }
    if (!c.reader->OpenSourceFile(run.path, false) ||
        !c.reader->ReadBackupSector(c.buffer, position, run.delta, c.key)) {
        std::memset(c.buffer, 0, SECTOR_BYTES);
        return false;
    }
    return true;
}

struct RunEntry {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t lap = 0;
    uint32_t areaNumber = 0;
    uint8_t areaCode = 0;
    std::string name1;
    std::string name2;
};

// The closing-header step of a recording run's tail: the sector at `position`, when it is a
// closing header of the head's lap, area and channel, gives the tail if none is known yet, and in
// any case the recorder text.
void TreatClosing(Container& c, const RunPlace& run, int64_t position, uint32_t baseLap, RunEntry& e, bool& haveTail)
{
    if (!ReadRunSector(c, run, position))
        return;
    CSectorHeaderRec h;
    h.Parse(c.buffer);
    const uint8_t channel = c.header->m_channel.Get();
    if (!(h.IsValidClosing() && h.m_lap.Get() == e.lap && PlainAreaCode(h.m_recordType.Get()) == e.areaCode &&
          h.IsValidClosingFor(baseLap, channel)))
        return;
    if (!haveTail) {
        e.last = h.m_closingHeaderSector.Get();
        e.name1 = h.m_position.m_sdCardId.GetText();
        e.areaNumber = h.m_areaNumber.Get();
        haveTail = true;
    }
    e.name2 = h.m_position.m_deviceId.GetText();
    if (e.areaCode == AREA_NORMAL && e.areaNumber == 0)
        e.areaNumber = h.m_areaNumber.Get();
}

// An end mark at the current buffer that ends the head's segment group: the head's lap, area and
// channel, continuation 0.
bool TakeEndMark(Container& c, const CSegmentMarkRec& mark, uint32_t baseLap, RunEntry& e)
{
    if (!(IsEndTag(mark.m_tag.Get()) && mark.m_lap.Get() == e.lap && mark.m_continuation.Get() == 0 &&
          PlainAreaCode(mark.m_recordType.Get()) == e.areaCode && mark.IsEndMarkFor(baseLap, c.header->m_channel.Get())))
        return false;
    e.last = mark.m_endSector.Get();
    e.name1 = mark.m_settings.GetSdCardId();
    e.areaNumber = mark.m_areaNumber.Get();
    return true;
}

bool RecordingTail(Container& c, const RunPlace& run, RunEntry& e)
{
    const uint32_t baseLap = e.areaCode == AREA_NORMAL ? c.header->m_normalBaseLap.Get() : c.header->m_eventBaseLap.Get();
    bool haveTail = false;
    const int64_t lastSector = run.b - (kSector - 1);
    int64_t closingAt = lastSector - kSector;
    if (ReadRunSector(c, run, lastSector)) {
        CSegmentMarkRec mark;
        mark.Parse(c.buffer);
        if (TakeEndMark(c, mark, baseLap, e)) {
            haveTail = true;
            closingAt = lastSector - (static_cast<int64_t>(mark.m_groupCount.Get()) + 1) * kSector;
        } else {
            // A run that ends with a block's closing header (a segment cut off by a power loss
            // ends so on the card) ends with that block, not with the one before it.
            TreatClosing(c, run, lastSector, baseLap, e, haveTail);
        }
    }
    TreatClosing(c, run, closingAt, baseLap, e, haveTail);

    if (e.first != 0) {
        int64_t p = lastSector - kSector;
        for (uint32_t k = 0; k < kTailScan && p >= run.a; ++k, p -= kSector) {
            if (!ReadRunSector(c, run, p))
                break;
            if (IsEndTag(U32At(c.buffer, 0))) {
                CSegmentMarkRec mark;
                mark.Parse(c.buffer);
                if (mark.m_lap.Get() == e.lap) {
                    if (TakeEndMark(c, mark, baseLap, e))
                        haveTail = true;
                    const int64_t at = haveTail ? p - (static_cast<int64_t>(mark.m_groupCount.Get()) + 1) * kSector
                                                : p - kSector;
                    TreatClosing(c, run, at, baseLap, e, haveTail);
                }
            } else {
                TreatClosing(c, run, p, baseLap, e, haveTail);
            }
            if (haveTail)
                break;
        }
    }
    return haveTail;
}

bool LogTail(Container& c, const RunPlace& run, RunEntry& e)
{
    const uint32_t baseLap = c.header->m_logBaseLap.Get();
    const uint8_t channel = c.header->m_channel.Get();
    auto recordOfHead = [&](const uint8_t* half, CLogRec& r) {
        r.Parse(half, LOG_NO_SECTOR);
        return r.IsLogRecordFor(baseLap, channel) && r.m_lap.Get() == e.lap;
    };
    auto sampleOfHead = [&](const uint8_t* half) {
        CLogRec r;
        r.Parse(half, LOG_NO_SECTOR);
        return IsSampleHalf(half) && r.IsSampleBlockFor(baseLap, channel) && r.m_lap.Get() == e.lap;
    };
    auto sampleArea = [](const uint8_t* half) {
        CLogSampleRec s;
        s.Parse(half);
        return s.m_areaNumber.Get();
    };
    const int64_t lastSector = run.b - (kSector - 1);
    const uint32_t runLast = static_cast<uint32_t>((run.b + 1) / kSector - 1);
    if (!ReadRunSector(c, run, lastSector))
        return false;
    CLogRec r;
    if (recordOfHead(c.buffer, r)) {
        e.last = runLast;
        e.name1 = r.GetSdCardId();
        e.name2 = r.GetDeviceId();
        e.areaNumber = IsSampleHalf(c.buffer + kHalf) ? sampleArea(c.buffer + kHalf) : 0;
        return true;
    }
    if (sampleOfHead(c.buffer)) {
        e.areaNumber = sampleArea(c.buffer);
        if (!ReadRunSector(c, run, lastSector - kSector) || !recordOfHead(c.buffer + kHalf, r))
            return false;
        e.last = r.m_backLink[0].Get() + 2;
        e.name1 = r.GetSdCardId();
        e.name2 = r.GetDeviceId();
        return true;
    }
    if (!IsLinkHalf(c.buffer))
        return false;
    for (uint32_t k = 1; k <= kLinkLook; ++k) {
        if (!ReadRunSector(c, run, lastSector - static_cast<int64_t>(k) * kSector))
            return false;
        if (recordOfHead(c.buffer, r)) {
            e.last = runLast;
            e.name1 = r.GetSdCardId();
            e.name2 = r.GetDeviceId();
            if (IsSampleHalf(c.buffer + kHalf))
                e.areaNumber = sampleArea(c.buffer + kHalf);
            return true;
        }
        if (recordOfHead(c.buffer + kHalf, r)) {
            e.last = r.m_backLink[0].Get() + k;
            e.name1 = r.GetSdCardId();
            e.name2 = r.GetDeviceId();
            if (IsSampleHalf(c.buffer))
                e.areaNumber = sampleArea(c.buffer);
            return true;
        }
        if (sampleOfHead(c.buffer + kHalf))
            e.areaNumber = sampleArea(c.buffer + kHalf);
    }
    return false;
}

// The head of a run: a start mark or a frame header of a recording of the card's current laps, or
// a log record. Then its tail. True with the run's values when both were found.
bool FindRun(Container& c, const RunPlace& run, RunEntry& e)
{
    const CCardFormatRec& h = *c.header;
    const uint8_t channel = h.m_channel.Get();
    auto baseLapOf = [&h](uint8_t area) { return area == AREA_NORMAL ? h.m_normalBaseLap.Get() : h.m_eventBaseLap.Get(); };

    ReadRunSector(c, run, run.a);
    if (IsStartTag(U32At(c.buffer, 0))) {
        CSegmentMarkRec mark;
        mark.Parse(c.buffer);
        if (mark.m_continuation.Get() != 0) {
            ReadRunSector(c, run, run.a + kSector);
        } else {
            const uint8_t area = PlainAreaCode(mark.m_recordType.Get());
            if (area != 0 && mark.m_lap.Get() >= baseLapOf(area) && mark.m_channel.Get() == channel) {
                e.areaCode = area;
                e.first = mark.m_startSector.Get();
                e.lap = mark.m_lap.Get();
                return RecordingTail(c, run, e);
            }
        }
    }
    CSectorHeaderRec frame;
    frame.Parse(c.buffer);
    const uint8_t frameArea = PlainAreaCode(frame.m_recordType.Get());
    if (frame.IsValid() && frameArea != 0 && frame.IsValidFor(baseLapOf(frameArea), channel)) {
        e.areaCode = frameArea;
        e.first = frame.m_frameHeaderSector.Get();
        e.lap = frame.m_lap.Get();
        return RecordingTail(c, run, e);
    }
    ReadRunSector(c, run, run.a);
    for (const uint8_t* half : {c.buffer, c.buffer + kHalf}) {
        CLogRec r;
        r.Parse(half, LOG_NO_SECTOR);
        if (r.IsLogRecordFor(h.m_logBaseLap.Get(), channel)) {
            e.areaCode = AREA_LOG;
            e.first = static_cast<uint32_t>(run.a / kSector);
            e.lap = r.m_lap.Get();
            return LogTail(c, run, e);
        }
    }
    return false;
}

} // namespace

std::string CRecordStore::DescribeSkippedFile(const SkippedFile& skipped)
{
    std::string why;
    switch (skipped.reason) {
    case SkipReason::Unreadable:
        why = "cannot be read or is shorter than one sector";
        break;
    case SkipReason::NoMarker:
        why = "is no backup container (the marker is missing)";
        break;
    case SkipReason::VolumeOfContainer:
        why = "is a further volume of a container";
        break;
    case SkipReason::BadEntryCount:
        why = "names an impossible number of runs (" + std::to_string(skipped.detail) + ")";
        break;
    case SkipReason::TruncatedIndex:
        why = "ends inside its index";
        break;
    case SkipReason::MissingVolume:
        why = "lacks its volume " + std::to_string(skipped.detail);
        break;
    case SkipReason::ChecksumMismatch:
        why = "holds card structures that cannot be read or fail their checksum";
        break;
    case SkipReason::NoRecords:
        why = "holds no complete record at its start or end";
        break;
    case SkipReason::InconsistentRuns:
        why = "holds records whose sector numbers contradict each other";
        break;
    case SkipReason::NotAFile:
        why = "is no regular file (a folder, pipe or device has its name)";
        break;
    }
    return skipped.path + " " + why;
}

uint8_t CRecordStore::OpenBackup(QObject* progressWindow, CSourceReader* reader, uint8_t* buffer)
{
    uint8_t ownBuffer[SECTOR_BYTES];
    uint8_t* sector = buffer != nullptr ? buffer : ownBuffer;
    if (reader == nullptr)
        reader = m_pReader;
    m_skippedFiles.clear();
    m_cardCopyMissing = false;
    auto skip = [this](const std::string& path, SkipReason reason, uint32_t detail = 0) {
        m_skippedFiles.push_back({path, reason, detail});
    };
    // A folder, pipe or device named like a container is no container, and says so.
    for (const blockfiles::FolderEntryName& other : blockfiles::NonFilesWithExtensionNoCase(m_strRoot, ".bak"))
        skip(other.path, SkipReason::NotAFile);
    const std::vector<blockfiles::FolderEntryName> listing = blockfiles::FilesWithExtensionNoCase(m_strRoot, ".bak");
    if (listing.empty() || reader == nullptr)
        return 0;

    for (const blockfiles::FolderEntryName& file : listing) {
        if (const int cancel = PeekWorkerCancel())
            return static_cast<uint8_t>(cancel);
        const std::string& path = file.path;
        reader->m_kind.store(SOURCE_BACKUP);
        if (!reader->OpenSourceFile(path, false)) {
            skip(path, SkipReason::Unreadable);
            continue;
        }
        if (!m_fileStream.IsOpen())
            m_fileStream.Open(path);
        const int64_t size = FileSize(path);

        CBackupHeaderRec backup;
        if (reader->ReadBackupSector(sector, 0, 0, CBackupHeaderRec::kDefaultKeyIndex)) {
            backup.Parse(sector, SECTOR_BYTES);
        } else {
            // Shorter than a sector: a container cut short still shows its header.
            blockfiles::BlockFileStream stream;
            if (!stream.Open(path) || !stream.ReadAt(0, sector, CBackupHeaderRec::kHeaderSize)) {
                skip(path, SkipReason::Unreadable);
                continue;
            }
            for (size_t k = 0; k < CBackupHeaderRec::kHeaderSize; ++k)
                sector[k] ^= reader->m_keyTable[CBackupHeaderRec::kDefaultKeyIndex];
            backup.Parse(sector, CBackupHeaderRec::kHeaderSize);
            skip(path, backup.HasMarker() ? SkipReason::TruncatedIndex : SkipReason::Unreadable);
            continue;
        }
        if (!backup.HasMarker()) {
            skip(path, IsVolumeOfListed(file.name, listing) ? SkipReason::VolumeOfContainer : SkipReason::NoMarker);
            continue;
        }
        const uint32_t n = backup.m_nEntryCount;
        if (n < kMinEntries || n > kMaxEntries) {
            skip(path, SkipReason::BadEntryCount, n);
            continue;
        }
        const int64_t indexBytes = static_cast<int64_t>(n) * static_cast<int64_t>(CBackupHeaderRec::kEntrySize);
        const int64_t dataBase = static_cast<int64_t>(CBackupHeaderRec::kHeaderSize) + indexBytes;
        // The index and the card's first sector behind it must be in the file.
        if (size < dataBase + kSector) {
            skip(path, SkipReason::TruncatedIndex);
            continue;
        }
        backup.AllocIndex(path);
        const uint32_t indexSectors = static_cast<uint32_t>((indexBytes + kSector - 1) / kSector);
        std::vector<uint8_t> index(static_cast<size_t>(indexSectors) * SECTOR_BYTES);
        if (!reader->ReadRawSectors(index.data(), CBackupHeaderRec::kHeaderSize, indexSectors)) {
            skip(path, SkipReason::TruncatedIndex);
            continue;
        }
        const uint8_t keyIndex = backup.m_keyIndex.Get();
        const uint8_t key = reader->m_keyTable[keyIndex];
        for (uint8_t& b : index)
            b ^= key;
        backup.ParseIndex(index.data(), static_cast<size_t>(indexBytes));
        index.clear();

        // Every volume the index names must be there.
        Container c;
        c.reader = reader;
        c.buffer = sector;
        c.key = keyIndex;
        bool volumesFound = true;
        for (uint32_t i = 0; i < n && volumesFound; ++i) {
            const unsigned v = backup.Volume(i);
            if (c.volumes.count(v) != 0)
                continue;
            if (v == 0) {
                c.volumes[v] = path;
                continue;
            }
            const std::string wanted = VolumeName(file.name, v);
            std::string found;
            for (const auto& other : listing)
                if (other.name == wanted || (found.empty() && ::strcasecmp(other.name.c_str(), wanted.c_str()) == 0))
                    found = other.path;
            if (found.empty() || FileSize(found) < 0) {
                skip(path, SkipReason::MissingVolume, v);
                volumesFound = false;
                break;
            }
            c.volumes[v] = found;
        }
        if (!volumesFound)
            continue;

        // The card structures: header and tables from entry 1's place, copy and mirrors from
        // entry N - 1's place, each in the volume that place names.
        {
            CMbrRec mbr;
            reader->OpenSourceFile(path, false);
            if (!reader->ReadBackupSector(sector, dataBase, 0, keyIndex))
                std::memset(sector, 0, SECTOR_BYTES);
            mbr.Parse(sector);
        }
        // A structure that cannot be read is not taken as zeros (zeros would pass the checksum).
        // The header and its tables must be read; the copy and the mirrors at the card's end may
        // be missing (a container that lacks its end), and then the header and tables must pass
        // the checksum alone, counted as if copy and mirrors were the same as them.
        bool primaryRead = true;
        bool copyRead = true;
        auto readStructure = [&](uint32_t entry, int64_t offset, bool& read) {
            const uint64_t place = backup.PlaceInVolume(entry);
            const int64_t at = static_cast<int64_t>(place) + offset;
            if (place > static_cast<uint64_t>(INT64_MAX / 2) || at < 0 ||
                !reader->OpenSourceFile(c.volumes[backup.Volume(entry)], false) ||
                !reader->ReadBackupSector(sector, at, 0, keyIndex)) {
                std::memset(sector, 0, SECTOR_BYTES);
                read = false;
            }
        };
        CCardFormatRec header;
        readStructure(1, 0, primaryRead);
        header.Parse(sector);
        const uint8_t tableCount = header.m_areaTableCount.Get();
        if (tableCount > m_nAreaCount)
            m_nAreaCount = tableCount;
        CCardFormatRec copy;
        readStructure(n - 1, 0, copyRead);
        copy.Parse(sector);
        CUnitArray<CAreaTableRec> tables(tableCount);
        CUnitArray<CAreaTableRec> mirrors(tableCount);
        for (uint32_t i = 1; i <= tableCount; ++i) {
            readStructure(1, static_cast<int64_t>(i) * kSector, primaryRead);
            tables[i - 1].Parse(sector);
            readStructure(n - 1, -static_cast<int64_t>(i) * kSector, copyRead);
            mirrors[i - 1].Parse(sector);
        }
        const bool checked = primaryRead && (copyRead ? header.IsGroupChecksumValid(copy, tables, mirrors)
                                                      : header.IsGroupChecksumValid(header, tables, tables));
        if (!checked) {
            skip(path, SkipReason::ChecksumMismatch);
            continue;
        }
        if (!copyRead)
            m_cardCopyMissing = true;
        if (m_cardHeader.m_nDeviceCode == -1) {
            m_cardHeader = header;
            if (tableCount != 0)
                m_pAreaTables = tables;
        }
        c.header = &header;

        // The runs.
        for (uint32_t i = 0; i < n; ++i) {
            if (const int cancel = PeekWorkerCancel())
                return static_cast<uint8_t>(cancel);
            const uint64_t a = backup.FirstByte(i);
            const uint64_t b = backup.LastByte(i);
            if (b > kMaxStreamByte || a > b || b - a < kSector - 1)
                continue;
            RunPlace run;
            run.a = static_cast<int64_t>(a);
            run.b = static_cast<int64_t>(b);
            run.delta = backup.FileOffset(i);
            run.path = c.volumes[backup.Volume(i)];
            RunEntry e;
            if (!FindRun(c, run, e))
                continue;
            // A run must end after it begins.
            if (e.last == NO_SECTOR || e.first > e.last)
                continue;
            const uint32_t base = backup.Volume(i) == 0 ? static_cast<uint32_t>(dataBase) : 0;
            reader->AddBackupEntry(run.path, e.first, e.last + 1, e.lap, header.m_channel.Get(), e.areaNumber,
                                   NO_SECTOR, NO_SECTOR, e.name1, e.name2, e.areaCode, SOURCE_BACKUP,
                                   static_cast<uint32_t>(header.m_nDeviceCode), keyIndex, run.delta, base);
        }
    }
    if (progressWindow != nullptr)
        PostMessageTo(progressWindow, UM_PROGRESS_POS, 95, 0);
    return 1;
}
