#pragma once
// CRecordStore: the recording store of a block-stream source (a raw SD card, a backup container
// or a data folder of block files). It holds what opening the source found (the card's partition
// table, card-format header and area tables) and the three lists the recordings browser shows:
// normal recordings, event recordings (CQZRecList, oldest first) and logs (CQZLogList).
//
// The playback data set sets the source (root, file count, kind, reader) before every loading,
// has the store loaded on the list job's worker thread, then reads the lists. Every sector is
// read through the main window's CSourceReader, whose address the store keeps (not owned).
//
// On Linux the root of a raw card is the folder the user chose (the card's mount point, whose
// file system also holds config/carpulsetype.ini) or a block device or disk image named directly.

#include "records/area_table_rec.h"
#include "records/card_format_rec.h"
#include "records/partition_rec.h"
#include "sources/data_folder_files.h"
#include "sources/log_list.h"
#include "sources/raw_disk_reader.h"
#include "sources/rec_list.h"
#include "sources/unit_array.h"

#include <cstdint>
#include <fstream>
#include <string>

class CSourceReader;
class QObject;

// The list types of FormatLengthText and RecordingAt.
constexpr uint8_t LIST_NORMAL = 1;
constexpr uint8_t LIST_EVENT = 2;
constexpr uint8_t LIST_LOG = 4;

// The lists are addressed by 16-bit indexes: a builder adds no entry beyond this many.
constexpr uint32_t kMaxListEntries = 0xFFFF;

// Why OpenCard did not accept a card (kept in CRecordStore::m_cardOpenFailure).
enum class CardOpenFailure : uint8_t {
    None = 0,
    NoReader,          // no source reader was set
    NoDrive,           // the disk behind the root could not be opened (m_rawDriveFailure says why)
    Unreadable,        // a sector of the partition table, a header, a table or a mirror could not be read
    NoPartitionTable,  // sector 0 is no partition table (or a FAT boot sector)
    TooFewPartitions,  // fewer than two partitions
    PartitionRefused,  // a partition's first sector is neither a FAT boot sector nor the recorder's header
    BadLayout,         // the recorder partition cannot hold its header, tables, mirrors and copy, or lies off the disk
    ChecksumMismatch,  // the header checksum does not match the header, its copy, the tables and mirrors
};

class CRecordStore {
public:
    CRecordStore();
    ~CRecordStore();
    CRecordStore(const CRecordStore&) = delete;
    CRecordStore& operator=(const CRecordStore&) = delete;

    // Forgets the source and empties the lists and tables; the partition table record and the
    // reader stay. Always true.
    bool Clear();

    // The length column of the lists (code page 932): "%ld秒" below a minute, else whole minutes
    // "%ld分"; parking recordings get their suffix. An unknown list type or an index beyond its
    // list gives " ".
    std::string& FormatLengthText(std::string& text, uint16_t index, uint8_t listType) const;
    // The root of the drive that holds the source: for a raw card the chosen root; for a folder
    // source read through an open file, the mount point that holds it; else the root itself.
    std::string& GetDriveRoot(std::string& text) const;
    // Last record number - first + 1 of a log (modulo 2^32); 0 for an index beyond the list.
    uint32_t GetLogFrameCount(uint16_t index) const;

    // What the hand-over to the block-stream players takes from the store.
    // The entry of a normal (LIST_NORMAL) or event (LIST_EVENT) recording; null when the index
    // does not address one.
    const CQZRecList* RecordingAt(uint8_t listType, uint16_t index) const;
    // The car-pulse divisor and its companion flag of the card-format header (after any override).
    uint8_t CarPulseType() const { return m_cardHeader.m_settings.m_carPulseType.Get(); }
    uint8_t PulseSpeedFlag() const { return m_cardHeader.m_settings.m_pulseSpeedFlag.Get(); }
    // The chosen logs (selection: one byte per log, not 0 = chosen; logs beyond `selectionSize`
    // are not chosen), copied in list order, with the sum of their frame counts. False when the
    // store has no log (count not written) or none is chosen (count 0). For a data folder the
    // area count becomes what the log player expects (0 for device code 51, else 1).
    bool CollectSelectedLogs(const uint8_t* selection, size_t selectionSize, uint16_t& selectedCount,
                             CUnitArray<CQZLogList>& copies, uint32_t& totalFrames);

    // Opens a raw card (kind 1): partition table, card-format header, its copy, the area tables
    // and their mirrors, the checksum, the car-pulse override, then the three ring searches, which
    // fill the reader's card table. When the copy or a mirror cannot be read (only the partition's
    // end may lie beyond the disk), the header and tables alone must pass the checksum (counted
    // as if copy and mirrors were the same as them); the card then opens with m_cardCopyMissing. Posts UM_PROGRESS_POS 10, 20 and 40 to `progressWindow`
    // (nullptr: none). `reader` is not used (m_pReader serves); `buffer` is 512 bytes of scratch
    // (nullptr: a buffer of its own). 0 the card was not accepted (m_cardOpenFailure says why),
    // 1 done, 2/4 a search was cancelled or the medium went away.
    uint8_t OpenCard(QObject* progressWindow, CSourceReader* reader, uint8_t* buffer);
    // Applies <root>/config/carpulsetype.ini (names matched without regard to case) to both
    // header copies. True when a line set the value.
    bool ApplyCarPulseOverride();

    // ---- Members (public: the openers and builders fill them, the playback data set reads them)

    std::string m_strRoot;           // the card's root, the folder of the containers or the data folder
    uint16_t m_nNormalCount = 0;
    uint16_t m_nEventCount = 0;
    uint16_t m_nLogCount = 0;
    uint8_t m_nAreaCount = 0;        // area tables per group (raw card), or the backup volumes' largest
    blockfiles::BlockFileStream m_fileStream; // opened by the backup opener; nothing is read through it
    CMbrRec m_mbr;
    CCardFormatRec m_cardHeader;
    CCardFormatRec m_cardHeaderCopy;
    CUnitArray<CAreaTableRec> m_pAreaTables;     // m_nAreaCount tables behind the header
    CUnitArray<CAreaTableRec> m_pAreaTablesCopy; // their mirrors in front of the header copy
    CUnitArray<CQZRecList> m_normalList;
    CUnitArray<CQZRecList> m_eventList;
    CUnitArray<CQZLogList> m_logList;
    CSourceReader* m_pReader = nullptr;
    uint8_t m_kind = 0;              // SourceKind; 0 none
    uint16_t m_nSourceFiles = 0;     // files the folder scan counted (0 for a raw card)
    int32_t m_nPartitions = 0;
    uint32_t m_nPartitionFirst = 0;  // recorder partition
    uint32_t m_nPartitionLast = 0;

    CardOpenFailure m_cardOpenFailure = CardOpenFailure::None;
    // Set by OpenCard and OpenBackup (and so left by Load for the list job to report) when the
    // card's header copy or a table mirror could not be read (an image or backup that lacks its
    // end) and the card was opened with its primary header and tables, whose checksum passed alone.
    bool m_cardCopyMissing = false;
    RawDriveFailure m_rawDriveFailure;  // where opening the disk failed (diagnostic codes)

    // ---- Loading and list building: segments, normal, event and log lists ----------------------
    // Step results: 0 nothing (found / loaded), 1 done, 2 the user cancelled, 4 the medium went away.

    // One whole loading of the source set on the store (root, file count, kind, reader): opens it
    // by kind, builds the normal, event and log lists and drops the entries whose check fails.
    // Progress goes to `progressWindow` (nullptr: none) through the opener. 1 also with empty
    // lists; 0 for an unknown kind, a folder kind without counted files or without any run.
    uint8_t Load(QObject* progressWindow);

    // One segment ending at `sector` (the last sector of a run, or the sector below the previous
    // segment's start) of the run with `lap`, `channel` and `areaNumber`, into `segment`.
    // `listKind` 1 normal, 2 event list. 1 read, 0 no segment of that list there.
    uint8_t ReadRecordingSegment(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap,
                                 uint8_t channel, uint32_t areaNumber, uint8_t listKind, CQZAreaDat& segment);
    // From a segment's end (an end mark or its last closing header at `sector`) back to its first
    // block; builds the marks that were never written and splits the reader's run where the
    // recorded sector numbers break. 1 stored, 0 no segment.
    uint8_t WalkSegmentFrames(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap,
                              uint8_t channel, uint32_t areaNumber, CQZAreaDat& segment);

    // The normal and event lists, walked from the area's newest sector backwards (oldest entry and
    // oldest segment first in the result). `buffer` holds 512 bytes. 1, or 2/4.
    uint8_t BuildNormalListForCard(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildNormalListForBackup(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildNormalListForFolder(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildEventListForCard(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildEventListForBackup(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildEventListForFolder(CSourceReader* reader, uint8_t* buffer);

    // The log list, one CQZLogList per log (runs of one log merged). 1, or 2/4.
    uint8_t BuildLogListForCard(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildLogListForBackup(CSourceReader* reader, uint8_t* buffer);
    uint8_t BuildLogListForFolder(CSourceReader* reader, uint8_t* buffer);
    // The log whose last record lies at or just below `sector` of the run with `lap`, `channel`
    // and `areaNumber`. 1 built, 0 nothing usable there, 2/4.
    uint8_t BuildLogEntry(CSourceReader* reader, uint8_t* buffer, uint32_t sector, uint32_t lap, uint8_t channel,
                          uint32_t areaNumber, uint8_t storageMode, CQZLogList& log);

    // ---- Backup containers and data folders of block files (openers of kinds 2 and 3) ----------
    // `reader` null: m_pReader serves. `buffer` is 512 bytes of scratch (null: one of their own).
    // Names on the medium (sub-folders, extensions, further volumes) match without regard to case,
    // and every folder listing is sorted, so the tables do not depend on the directory's order.

    // Why a file of a backup or data-folder source gave nothing. The openers report nothing to the
    // user themselves; the shell may show these.
    enum class SkipReason : uint8_t {
        Unreadable,        // the file cannot be opened or is shorter than a sector
        NoMarker,          // a ".bak" file without the container marker
        VolumeOfContainer, // a further volume of a container in the same folder (no failure)
        BadEntryCount,     // a container index of fewer than 2 or more than 65535 runs
        TruncatedIndex,    // the container ends inside its index or the card sector behind it
        MissingVolume,     // a further volume the index names is missing or unreadable (detail: its number)
        ChecksumMismatch,  // the card structures in the container are missing or fail their checksum
        NoRecords,         // a block file without a first and last record or block
        InconsistentRuns,  // a block file whose head lies behind its tail and cannot be split apart
        NotAFile,          // a folder, named pipe, device or dangling link named like a medium file
    };
    struct SkippedFile {
        std::string path;
        SkipReason reason = SkipReason::Unreadable;
        uint32_t detail = 0;
    };
    std::vector<SkippedFile> m_skippedFiles; // of the last OpenBackup or OpenDataFolder
    // One line of English naming the file and the reason.
    static std::string DescribeSkippedFile(const SkippedFile& skipped);

    // Every "*.bak" of m_strRoot: scrambled header and index, the card structures with their
    // checksum, then one backup run per index entry whose head and tail are found. Posts
    // UM_PROGRESS_POS 95 at the end. 0 no container file, 1 done, 2/4 cancelled / medium removed.
    uint8_t OpenBackup(QObject* progressWindow, CSourceReader* reader, uint8_t* buffer);
    // The ".qfd" files of "normal" and "event" and the ".qlog" files of "log", then the links of
    // log-file chains. Posts nothing. 1 (also for missing folders), 2/4.
    uint8_t OpenDataFolder(QObject* progressWindow, CSourceReader* reader, uint8_t* buffer);
    // One recording file: its head and tail give one data-folder run, split where the lap changes.
    // 1, or 0 when the run was split.
    uint8_t ReadBlockFile(CSourceReader* reader, uint8_t* buffer, const std::string& path);
    // Splits the reader's current run (the file's) at every lap change, from the file's end back to
    // the lap `firstLap`. Always 0.
    uint8_t SplitBlockFileRuns(CSourceReader* reader, uint8_t* buffer, const std::string& path, uint32_t firstLap);
    // One log file: its first and last log record give one run, split where the lap changes.
    // 1, 0 when the run was split, 2/4 cancelled.
    uint8_t ReadLogBlockFile(CSourceReader* reader, uint8_t* buffer, const std::string& path);
    // The same split for a log file. Always 0.
    uint8_t SplitLogFileRuns(CSourceReader* reader, uint8_t* buffer, const std::string& path, uint32_t firstLap);
};
