#pragma once
// CSourceReader: every sector of a block-stream source is read through this one object.
//
// The recorder's stream is one sequence of 512-byte sectors numbered by the recorder. Depending on
// the medium it lies in the disk of a raw card (kind 1), in the data area of backup container
// volumes (kind 2) or in copied block files (kind 3). For each kind the reader keeps a table of
// runs (ST_VSD_INF): stream sectors that lie contiguously in one file, with the identity of the
// recording data in them. Readers ask for a sector by number, sequence (lap), channel and area
// number; the reader finds the run, opens its file on the asking thread's handle and reads.
//
// Threads. The tables are built by the loading worker while nothing plays and are only read during
// playback. Each handle triple (handle, entry index, open path) belongs to one thread at a time:
// the primary triple to the loading worker or the playback path, the second to camera-2 decoding
// or the log player, the third to the audio feed, a caller's own triple to its owner. The segment
// cache is shared by all of them and by the read-ahead thread: copies from the cache and changes
// of its slots exclude each other through one mutex, and slot buffers are reference counted and
// never changed once published, so a copy never waits for a read-ahead.
//
// Nothing here writes to a medium: every file and disk is opened read-only.

#include "sources/source_types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QObject;
class ListingReadCache;

// One run of stream sectors in one file.
struct ST_VSD_INF {
    uint32_t firstSector = 0;
    uint32_t endSector = 0;  // exclusive
    int64_t fileDelta = 0;   // file byte position minus stream byte position
    uint32_t baseValue = 0;  // backup runs: byte offset of the container's data area
    uint8_t keyIndex = 0;    // backup: key index; card: 122; folder: 122 = range verified
    uint32_t sequence = 0;   // lap of the run
    uint8_t channel = 0;
    uint32_t areaNumber = 0;
    uint32_t orderKey = 0xFFFFFFFFu;   // block or record number of the run's first block
    uint32_t extraValue = 0xFFFFFFFFu; // the same of its last block
    std::string groupName;   // SD card ID text
    std::string groupName2;  // recorder (device ID) text
    std::string path;        // card root, container volume or block file
    uint8_t areaCode = 0;    // AREA_*
    uint8_t flags = 0;       // 0x01 delta moved by 256 / overlapping run; 0x04, 0x08 log-file flags
    uint32_t deviceType = 0;
};

// A file handle of the reader: a POSIX descriptor, or kNoFile.
using SourceFileHandle = int;
constexpr SourceFileHandle kNoFile = -1;

class CSourceReader {
public:
    CSourceReader();
    // Waits for a running read-ahead and closes every handle the reader still has open.
    ~CSourceReader();
    CSourceReader(const CSourceReader&) = delete;
    CSourceReader& operator=(const CSourceReader&) = delete;

    // ---- Tables -------------------------------------------------------------------------------

    // Builds one run and inserts it into the table of `kind` by that kind's ordering rule (other
    // kinds add nothing). A log run whose delta is not sector-aligned gets 256 added and flag 0x01;
    // a data-folder log run gets key index 122 and keeps bits 0x04 and 0x08 of `keyByte` as flags.
    bool AddEntry(const std::string& path, uint32_t firstSector, uint32_t endSector, uint32_t sequence,
                  uint8_t channel, uint32_t areaNumber, uint32_t orderKey, uint32_t extraValue,
                  const std::string& groupName, const std::string& groupName2, uint8_t areaCode, uint8_t kind,
                  uint32_t deviceType, uint8_t keyByte, int64_t fileDelta);
    // As AddEntry, with a base value; an unaligned log run gets flag 0x01 but keeps its delta, and
    // the key index is always `keyByte`.
    bool AddBackupEntry(const std::string& path, uint32_t firstSector, uint32_t endSector, uint32_t sequence,
                        uint8_t channel, uint32_t areaNumber, uint32_t orderKey, uint32_t extraValue,
                        const std::string& groupName, const std::string& groupName2, uint8_t areaCode,
                        uint8_t kind, uint32_t deviceType, uint8_t keyByte, int64_t fileDelta, uint32_t baseValue);
    // Inserts into the table of `kind` by that kind's ordering rule (other kinds add nothing).
    void InsertEntryOfKind(const ST_VSD_INF& entry, uint8_t kind);
    bool InsertCardEntry(const ST_VSD_INF& entry);
    bool InsertBackupEntry(const ST_VSD_INF& entry);
    // Also makes the inserted entry the current entry.
    bool InsertFolderEntry(const ST_VSD_INF& entry);

    // Splits the current entry: it keeps the later part from `splitSector` with `laterSequence`;
    // a copy ending at `earlierEnd` with `earlierAreaNumber` and `earlierDelta` is inserted before
    // it and the current index moves with the later part. False when the split sector lies beyond
    // the entry's end (or there is no current entry).
    bool SplitCurrentEntry(uint32_t earlierEnd, uint32_t splitSector, uint32_t earlierAreaNumber,
                           uint32_t laterSequence, int64_t earlierDelta);
    // Data folders: flags runs that overlap their neighbour. Always false.
    bool MarkOverlappingEntries();
    // Data folders, after the scan: shifts consecutive log runs of one file chain. Always true.
    bool LinkFolderEntries();

    // Queries of the current entry (or of `index`); empty answers when no source kind is set or
    // the index names no entry.
    std::string GetEntryPathAt(int32_t index) const;
    std::string GetEntryPath() const;
    uint32_t GetEntryFirstSector() const;
    int32_t GetEntryDeviceType() const; // -1 when none
    int64_t GetEntryOffset() const;
    int GetEntryKeyIndex() const;
    int64_t GetEntryDataDelta() const; // fileDelta - baseValue
    int64_t GetCurrentFileSize() const { return GetEntryDataDelta(); }
    bool GetEntryBounds(uint32_t& lastSector, uint32_t& sequence, uint32_t& areaNumber, uint8_t& channel) const;

    // The tables themselves (read-only), and the table of the current kind (null for no kind).
    const std::vector<ST_VSD_INF>& CardEntries() const { return m_cardEntries; }
    const std::vector<ST_VSD_INF>& BackupEntries() const { return m_backupEntries; }
    const std::vector<ST_VSD_INF>& FolderEntries() const { return m_folderEntries; }
    const std::vector<ST_VSD_INF>* CurrentTable() const;
    // The current entry, or null.
    const ST_VSD_INF* CurrentEntry() const;
    // Empties all three tables and sets the current entry to 0 (closing a source).
    void ClearEntries();

    // ---- Searches over the current table ------------------------------------------------------

    bool EntryHoldsSector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                          int32_t index) const;
    bool FindEntry(const std::string& path, uint32_t sector, uint32_t sequence, int32_t& index) const;
    // Searches outward from the hint m_nFillSlot. Index written only when another run is found.
    bool FindEntryBySector(uint32_t sector, int32_t& index) const;
    bool OpenArea(uint8_t areaCode, uint32_t& firstSector, uint32_t& lastSector, uint32_t& firstSequence,
                  uint32_t& lastSequence, uint32_t& firstAreaNumber, uint32_t& lastAreaNumber,
                  uint8_t& lastChannel);
    bool StepToPreviousEntry();
    bool SeekSectorBackward(uint8_t areaCode, uint32_t& sector, uint32_t& sequence, uint32_t& areaNumber,
                            uint8_t& channel);
    bool SelectEntryBySector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                             uint32_t& outSequence);
    bool SelectLogEntryBySector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t& outSequence);
    bool HasEntryForSector(uint32_t sector, uint32_t sequence) const;
    bool FindEarlierEntry(uint32_t sector, uint32_t sequence, int32_t& index) const;
    // Also stores the found index in m_nFillSlot.
    bool FindNextMatchingFile(uint32_t sector, uint8_t areaCode, int32_t& index);
    bool FollowFileChain(uint32_t& sector, uint32_t sequence, int32_t& index) const;

    // ---- Files ---------------------------------------------------------------------------------

    // Opens the primary handle on a container volume (rawDrive false) or on the disk behind a
    // card's root (rawDrive true). True at once when `path` is open there already; an open primary
    // handle is closed first together with the other two (Close).
    bool OpenSourceFile(const std::string& path, bool rawDrive);
    // Opens `handle` on the file of entry `index` of the current table unless `openPath` says it is
    // open there already.
    bool OpenEntryFile(SourceFileHandle& handle, int32_t index, std::string& openPath);
    // Closes the three handles, forgets the notify window, resets the link state and ends the
    // read-ahead thread. The cache slots and the tables stay. Always true.
    bool Close();
    // Closes a caller's own handle and empties its open path.
    static void CloseHandle(SourceFileHandle& handle, std::string& openPath);

    // File position of stream byte position p for entry `index`; negative when it cannot be formed.
    int64_t StreamToFilePosition(int64_t position, int32_t index) const;
    // The file position a read through `handle` for entry `index` starts at; false when there is no
    // handle or the position is negative.
    bool SeekEntryPosition(int64_t position, SourceFileHandle handle, int32_t index, int64_t& filePosition) const;
    // Makes sure `index` names a run holding the sector and that its file is open on `handle`.
    bool SelectEntryForSector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                              SourceFileHandle& handle, int32_t& index, std::string& openPath);
    // The primary handle's byte position just after its last read; false when nothing is open.
    bool GetPrimaryFilePosition(int64_t& position) const;

    // ---- Reads (true when the buffer was filled completely; backup data comes descrambled) ----

    bool ReadSector(void* buffer, uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber);
    bool ReadBytesAt(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence, uint8_t channel,
                     uint32_t areaNumber);
    bool ReadSectorSecondHandle(void* buffer, uint32_t sector, uint32_t sequence, uint8_t channel,
                                uint32_t areaNumber);
    bool ReadBytesAtSecondHandle(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                                 uint8_t channel, uint32_t areaNumber);
    // Through the third handle on its current entry m_nEntry3, which must hold the data.
    bool ReadBytesAtThirdHandle(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                                uint8_t channel, uint32_t areaNumber);
    // Through a triple the caller owns; never from the cache.
    bool ReadSectorWithHandle(void* buffer, SourceFileHandle& handle, int32_t& index, std::string& openPath,
                              uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber);
    // Sectors through a triple the caller owns (its entry selected as ReadBytesAt selects the
    // primary one), from the segment cache when a slot holds them; a lost network drive is left
    // for the playback path's own reads to report.
    bool ReadBytesAtWithHandle(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                               uint8_t channel, uint32_t areaNumber, SourceFileHandle& handle, int32_t& index,
                               std::string& openPath);
    // Log reads: the run is found from the hint m_nFillSlot by sector alone; read through the
    // primary handle when that run's file is open there, else through the second handle.
    bool ReadLogSector(void* buffer, uint32_t sector);
    bool ReadLogSectorRun(void* buffer, int64_t position, uint32_t sectorCount);
    // 256 bytes of a log half; from file position 0 for the first sector of an unaligned run.
    bool Read256BytesAt(void* buffer, int64_t position, uint32_t sequence, uint8_t channel, uint32_t areaNumber);
    // The primary file read without a run: at sector x 512 / at a byte position; never descrambled.
    bool ReadRawSector(void* buffer, uint32_t sector);
    bool ReadRawSectors(void* buffer, int64_t position, uint32_t sectorCount);
    // 512 bytes of the primary file at position + delta, descrambled (kind 2) with the given key.
    bool ReadBackupSector(void* buffer, int64_t position, int64_t fileDelta, uint8_t keyIndex);
    // Data folders: the sector after the one the last primary read left off at, in the same file.
    // Other kinds: ReadSector.
    bool ReadNextSector(void* buffer, uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber);

    // ---- Segment cache and read-ahead ----------------------------------------------------------

    // Largest segment the cache takes (sectors); a larger or inverted range is never cached.
    static constexpr uint32_t kMaxCachedSegmentSectors = 1u << 20;
    static constexpr uint32_t kEmptySlot = 0xFFFF;

    bool LoadSegmentToCache(uint16_t segment, uint32_t firstSector, uint32_t lastSector, uint32_t sequence,
                            uint8_t channel, uint32_t areaNumber, const std::string& path);
    // `segment` is the current segment; the other values describe the neighbour to read ahead.
    bool ReadAheadNextSegment(uint16_t segment, uint32_t firstSector, uint32_t lastSector, uint32_t sequence,
                              uint8_t channel, uint32_t areaNumber, const std::string& path);
    bool ReadAheadPreviousSegment(uint16_t segment, uint32_t firstSector, uint32_t lastSector, uint32_t sequence,
                                  uint8_t channel, uint32_t areaNumber, const std::string& path);
    static int ReadAheadProc(CSourceReader* reader);
    // Opens the read-ahead's own handle on the file of the segment being read ahead.
    bool OpenReadAheadFile();
    // Waits for a running read-ahead, then empties the three slots. Always true.
    bool ResetFileSlots();

    // Observers of the cache (under its lock).
    uint32_t GetSlotSegment(int slot) const;
    bool IsSlotFilled(int slot) const;
    uint8_t GetCurrentSlot() const;
    // True while a read-ahead thread runs.
    bool IsReadAheadRunning() const { return m_readAheadRunning.load(std::memory_order_acquire); }
    // Waits until a running read-ahead has ended (the thread object stays).
    void WaitForReadAhead();

    // ---- Listing ------------------------------------------------------------------------------

    // Reads `length` bytes at `filePosition`; a short read fails and zeroes the buffer. Returns 0
    // or the errno of the failure (-1 for a file that ended early).
    static int ReadFullAt(SourceFileHandle handle, void* buffer, size_t length, int64_t filePosition,
                          size_t* bytesRead);
    // While a cache is set, the primary handle's reads go through it (sources/listing_read_cache.h).
    void SetListingCache(ListingReadCache* cache) { m_listingCache = cache; }
    ListingReadCache* ListingCache() const { return m_listingCache; }

    // ---- Lost network drive --------------------------------------------------------------------

    // Whether the file behind a descriptor lies on a network file system (CIFS, SMB, NFS, FUSE...).
    // Replaceable so that the report can be exercised without a network share.
    using NetworkProbe = bool (*)(int fd);
    static bool IsOnNetworkFileSystem(int fd);
    void SetNetworkProbe(NetworkProbe probe) { m_networkProbe = probe; }
    // Read errors that mean a network share has gone away.
    static bool IsNetworkLossError(int error);

    // Runs on the reading thread before every read of a file of this reader. Tests hold a read
    // here to stand for one that a dying card reader never answers, or fail it (false) as a card
    // pulled out fails its reads. Set only while nothing reads.
    using ReadGate = std::function<bool()>;
    void SetReadGate(ReadGate gate) { m_readGate = std::move(gate); }

    // ---- Public state (as the openers, list builders and players use it) -----------------------

    SourceFileHandle m_hFile = kNoFile;
    SourceFileHandle m_hFile2 = kNoFile;
    SourceFileHandle m_hFile3 = kNoFile;
    std::string m_strOpenPath;
    std::string m_strOpenPath2;
    std::string m_strOpenPath3;
    uint8_t m_keyTable[256];

    std::atomic<uint8_t> m_kind{SOURCE_NONE};
    int32_t m_nEntry = 0;
    int32_t m_nEntry2 = 0;
    int32_t m_nEntry3 = 0;
    uint32_t m_nLastSector = 0xFFFFFFFFu;
    std::atomic<uint32_t> m_nLastSector2{0xFFFFFFFFu};
    // Slot of the last read-ahead; also the log reads' hint index.
    int32_t m_nFillSlot = 0;
    int32_t m_nReadAheadEntry = 0;
    // Receives UM_NETDRIVE_LOST.
    std::atomic<QObject*> m_hNotifyWnd{nullptr};
    // 1 connected, 10 after a read failed because a network share went away.
    std::atomic<uint8_t> m_linkState{1};

private:
    enum class CacheLookup { None, Single, Multi };
    struct ReadAheadJob {
        int slot = 0;
        uint32_t segment = kEmptySlot;
        uint64_t firstSector = 0;
        uint32_t count = 0;
        uint64_t generation = 0;
        std::string path;
        uint8_t kind = SOURCE_NONE;
        int64_t filePosition = -1;
        uint8_t keyByte = 0;
    };

    std::vector<ST_VSD_INF>* MutableTable();
    const ST_VSD_INF* EntryAt(int32_t index) const;
    bool ValidIndex(int32_t index) const;
    bool OpenFileForKind(const std::string& path, uint8_t kind, SourceFileHandle& handle) const;
    // ReadFullAt (or the listing cache), keeping the primary handle's position when `primary`. A
    // failure counts for the calling thread (platform/read_failures.h).
    int ReadFileAt(SourceFileHandle handle, void* buffer, size_t length, int64_t filePosition, bool primary);
    void ReportReadFailure(SourceFileHandle handle, int error, bool mayReport);
    void Descramble(void* buffer, size_t length, int32_t index) const;
    bool ReadThroughTriple(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                           uint8_t channel, uint32_t areaNumber, SourceFileHandle& handle, int32_t& index,
                           std::string& openPath, bool selectEntry, CacheLookup lookup, bool reportNetwork);
    bool ReadLogRun(void* buffer, int64_t position, uint32_t sectorCount);
    bool CacheLookupSingle(void* buffer, uint32_t sector) const;
    bool CacheLookupMulti(void* buffer, int64_t position, uint32_t sectorCount) const;
    bool ReadAheadNeighbour(bool forward, uint16_t segment, uint32_t firstSector, uint32_t lastSector,
                            uint32_t sequence, uint8_t channel, uint32_t areaNumber, const std::string& path);
    void EndReadAheadThread(); // caller holds m_threadMutex
    void EmptySlotLocked(int slot);

    std::vector<ST_VSD_INF> m_cardEntries;
    std::vector<ST_VSD_INF> m_backupEntries;
    std::vector<ST_VSD_INF> m_folderEntries;

    // Byte position of the primary handle after its last read (-1 unknown).
    int64_t m_nFilePos = -1;

    // Read-ahead thread; m_threadMutex guards the thread object and the job.
    std::mutex m_threadMutex;
    std::unique_ptr<std::thread> m_pReadAheadThread;
    std::atomic<bool> m_readAheadRunning{false};
    ReadAheadJob m_readAheadJob;
    SourceFileHandle m_hReadAheadFile = kNoFile; // used only by the read-ahead thread

    // Segment blocks the cache let go of, kept for the next load so that a load reads into
    // memory already faulted in instead of a fresh allocation. Shared with the deleters of the
    // published blocks, which run on whichever thread drops the last reference.
    struct BlockPool {
        std::mutex mutex;
        std::vector<std::pair<uint8_t*, size_t>> spare; // buffer and its capacity in bytes
        ~BlockPool();
    };
    // At most this many spare blocks, none larger than kMaxSpareBlockBytes.
    static constexpr size_t kSpareBlocks = 2;
    static constexpr size_t kMaxSpareBlockBytes = size_t(128) << 20;
    // A buffer of at least `bytes` bytes (a spare one when there is one), with its capacity; null
    // when memory runs out.
    uint8_t* TakeBlock(size_t bytes, size_t& capacity);
    // The block as the cache publishes it: its last reference gives it back to the pool.
    std::shared_ptr<const uint8_t[]> PublishBlock(uint8_t* block, size_t capacity);
    static void GiveBlock(BlockPool& pool, uint8_t* block, size_t capacity);
    std::shared_ptr<BlockPool> m_blockPool = std::make_shared<BlockPool>();

    // Segment cache; everything below is guarded by m_cacheMutex.
    mutable std::mutex m_cacheMutex;
    uint8_t m_nCurSlot = 0;
    std::shared_ptr<const uint8_t[]> m_slotBuffer[3];
    uint64_t m_slotFirst[3] = {0, 0, 0};
    uint32_t m_slotCount[3] = {0, 0, 0};
    uint32_t m_slotSegment[3] = {kEmptySlot, kEmptySlot, kEmptySlot};
    std::string m_slotPath[3];
    uint64_t m_slotGeneration[3] = {0, 0, 0};

    NetworkProbe m_networkProbe;
    ReadGate m_readGate;
    ListingReadCache* m_listingCache = nullptr;
};

// The table lookups every read makes, inline.
inline std::vector<ST_VSD_INF>* CSourceReader::MutableTable()
{
    switch (m_kind.load(std::memory_order_relaxed)) {
    case SOURCE_RAW_CARD:
        return &m_cardEntries;
    case SOURCE_BACKUP:
        return &m_backupEntries;
    case SOURCE_DATA_FOLDER:
        return &m_folderEntries;
    default:
        return nullptr;
    }
}

inline const std::vector<ST_VSD_INF>* CSourceReader::CurrentTable() const
{
    return const_cast<CSourceReader*>(this)->MutableTable();
}

inline bool CSourceReader::ValidIndex(int32_t index) const
{
    const std::vector<ST_VSD_INF>* table = CurrentTable();
    return table != nullptr && index >= 0 && static_cast<size_t>(index) < table->size();
}

inline const ST_VSD_INF* CSourceReader::EntryAt(int32_t index) const
{
    if (!ValidIndex(index))
        return nullptr;
    return &(*CurrentTable())[static_cast<size_t>(index)];
}
