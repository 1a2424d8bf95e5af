// CSourceReader: file handles, the mapping from stream to file positions, every read operation,
// the descrambling of backup data and the report of a lost network drive.

#include "sources/source_reader.h"

#include "platform/messages.h"
#include "platform/read_failures.h"
#include "sources/listing_read_cache.h"
#include "sources/raw_disk_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Drops one trailing slash so the path names the file or device itself. A path of just "/" is kept
// as it is, and "/a//" loses only its last slash, becoming "/a/".
std::string WithoutTrailingSlash(const std::string& path)
{
    if (path.size() > 1 && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

// Stream sector of a byte position, or false when the position is negative or beyond 32 bits.
bool SectorOf(int64_t position, uint32_t& sector)
{
    // The shift gives the sector that holds the byte. For example, position 1536 lies in sector 3,
    // while position 2^41 gives sector 2^32, which does not fit in 32 bits and is refused.
    if (position < 0 || (position >> 9) > 0xFFFFFFFFll)
        return false;
    sector = static_cast<uint32_t>(position >> 9);
    return true;
}

bool ByteLength(uint32_t sectorCount, size_t& length)
{
    // A 32-bit count times the sector size always fits in 64 bits, so the check against SIZE_MAX
    // can only fail where size_t is narrower than 64 bits.
    const uint64_t bytes = static_cast<uint64_t>(sectorCount) * SECTOR_BYTES;
    if (bytes > static_cast<uint64_t>(SIZE_MAX))
        return false;
    length = static_cast<size_t>(bytes);
    return true;
}

} // namespace

// ---- Handles --------------------------------------------------------------------------------

void CSourceReader::CloseHandle(SourceFileHandle& handle, std::string& openPath)
{
    // Closing a handle that is already closed does nothing. Clearing the path stops a later
    // OpenEntryFile from taking the old path as still open on this handle.
    if (handle != kNoFile)
        ::close(handle);
    handle = kNoFile;
    openPath.clear();
}

bool CSourceReader::OpenFileForKind(const std::string& path, uint8_t kind, SourceFileHandle& handle) const
{
    // For a raw card the volume path is turned into its physical drive path. An empty result from
    // that mapping, like an empty path, means nothing is opened and the handle is left as it was.
    std::string file = WithoutTrailingSlash(path);
    if (kind == SOURCE_RAW_CARD)
        file = VolumeToPhysicalDrive(file);
    if (file.empty())
        return false;
    // Read-only: nothing of a medium is ever written, whatever kind it is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    handle = fd;
    return true;
}

// Reuses the primary handle when the same path is already open. Opening a different path goes
// through Close, which also closes the second and third handles, drops the notify window, resets
// the link state and joins the read-ahead thread. rawDrive only chooses whether the path is mapped
// to a physical drive.
bool CSourceReader::OpenSourceFile(const std::string& path, bool rawDrive)
{
    if (path.empty())
        return false;
    if (m_hFile != kNoFile && path == m_strOpenPath)
        return true;
    if (m_hFile != kNoFile)
        Close();
    SourceFileHandle fd = kNoFile;
    if (!OpenFileForKind(path, rawDrive ? SOURCE_RAW_CARD : SOURCE_BACKUP, fd)) {
        CloseHandle(m_hFile, m_strOpenPath);
        return false;
    }
    CloseHandle(m_hFile, m_strOpenPath);
    m_hFile = fd;
    m_strOpenPath = path;
    // The new descriptor has read nothing yet, so the remembered file position starts at its
    // beginning.
    m_nFilePos = 0;
    return true;
}

// The path comes from the run at index, so runs that live in the same file share one open
// descriptor. The old handle is closed before the new open, so a failed open leaves handle as
// kNoFile and openPath empty.
bool CSourceReader::OpenEntryFile(SourceFileHandle& handle, int32_t index, std::string& openPath)
{
    const std::string path = GetEntryPathAt(index);
    if (path.empty())
        return false;
    if (handle != kNoFile && path == openPath)
        return true;
    CloseHandle(handle, openPath);
    SourceFileHandle fd = kNoFile;
    if (!OpenFileForKind(path, m_kind.load(std::memory_order_relaxed), fd))
        return false;
    handle = fd;
    openPath = path;
    // Only the primary handle tracks a file position. The test compares addresses, so a copy of
    // m_hFile passed here does not count.
    if (&handle == &m_hFile)
        m_nFilePos = 0;
    return true;
}

// Handles are closed first and the read-ahead thread is joined last, under the thread mutex, so no
// read-ahead can start while it is being ended. The position of -1 makes GetPrimaryFilePosition
// and ReadNextSector refuse until a primary read sets it again.
bool CSourceReader::Close()
{
    CloseHandle(m_hFile, m_strOpenPath);
    CloseHandle(m_hFile2, m_strOpenPath2);
    CloseHandle(m_hFile3, m_strOpenPath3);
    m_nFilePos = -1;
    m_hNotifyWnd.store(nullptr);
    // Back to 1, the value that ReportReadFailure replaces with 10 when a network drive is lost.
    m_linkState.store(1);
    std::lock_guard<std::mutex> lock(m_threadMutex);
    EndReadAheadThread();
    return true;
}

bool CSourceReader::GetPrimaryFilePosition(int64_t& position) const
{
    // Fails both without a primary handle and after Close, which leaves the position at -1.
    if (m_hFile == kNoFile || m_nFilePos < 0)
        return false;
    position = m_nFilePos;
    return true;
}

// ---- Positions and run selection ------------------------------------------------------------

int64_t CSourceReader::StreamToFilePosition(int64_t position, int32_t index) const
{
    // An unknown run maps to -1, which every caller treats as a refusal.
    const ST_VSD_INF* e = EntryAt(index);
    if (e == nullptr)
        return -1;
    int64_t file = 0;
    // The run's delta turns a stream byte position into a file byte position. Overflow is detected
    // here instead of being left to wrap.
    const bool overflow = __builtin_add_overflow(position, e->fileDelta, &file);
    switch (m_kind.load(std::memory_order_relaxed)) {
    case SOURCE_RAW_CARD:
    case SOURCE_BACKUP:
        return overflow ? -1 : file;
    case SOURCE_DATA_FOLDER:
        // Example of the fallback: position 0x5000 in a run that starts at sector 32, with a delta
        // of -0x6000, gives a negative sum, so the result is 0x5000 - 32 * 512 = 0x1000. The
        // fallback can itself be negative, and callers then refuse the read.
        if (!overflow && file >= 0)
            return file;
        // A block file whose recorded numbers run below its delta: count from the run's start.
        return position - static_cast<int64_t>(e->firstSector) * SECTOR_BYTES;
    // Any other kind maps every position to 0.
    default:
        return 0;
    }
}

// Nothing is seeked. The reads use pread with an explicit offset, so this only checks the handle
// and computes that offset.
bool CSourceReader::SeekEntryPosition(int64_t position, SourceFileHandle handle, int32_t index,
                                      int64_t& filePosition) const
{
    if (handle == kNoFile)
        return false;
    const int64_t file = StreamToFilePosition(position, index);
    if (file < 0)
        return false;
    filePosition = file;
    return true;
}

bool CSourceReader::SelectEntryForSector(uint32_t sector, uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                         SourceFileHandle& handle, int32_t& index, std::string& openPath)
{
    // The run at index already fits, so neither the index nor the handle changes.
    if (EntryHoldsSector(sector, sequence, channel, areaNumber, index))
        return true;
    const ST_VSD_INF* c = EntryAt(index);
    if (c == nullptr)
        return false;
    const std::vector<ST_VSD_INF>& t = *CurrentTable();
    const int64_t count = static_cast<int64_t>(t.size());
    const bool folder = m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER;
    int64_t found = -1;
    auto fits = [&](const ST_VSD_INF& x) {
        return x.channel == channel && x.areaNumber == areaNumber && x.firstSector <= sector && sector < x.endSector;
    };
    // Below the current run, earlier runs are searched from nearest to farthest, and the first
    // whose sequence is not newer than the one asked for is taken. Index 0 has nothing before it.
    if (sector < c->firstSector && index > 0) {
        // In a data folder, a run with nonzero flags never hands over to another run.
        if (folder && c->flags != 0)
            return false;
        for (int64_t k = index - 1; k >= 0 && found < 0; --k)
            if (t[static_cast<size_t>(k)].sequence <= sequence && fits(t[static_cast<size_t>(k)]))
                found = k;
    } else if (sector >= c->endSector && count >= 2 && index < count - 1) {
        if (folder && c->flags != 0)
            return false;
        // A sequence older than the current run's sends the search backward, otherwise it goes
        // forward. In both directions the first run that fits channel, area and sector range wins,
        // with no comparison of sequences.
        if (sequence < c->sequence) {
            for (int64_t k = index - 1; k >= 0 && found < 0; --k)
                if (fits(t[static_cast<size_t>(k)]))
                    found = k;
        } else {
            for (int64_t k = index + 1; k < count && found < 0; ++k)
                if (fits(t[static_cast<size_t>(k)]))
                    found = k;
        }
    }
    if (found < 0)
        return false;
    // The index names the new run before its file is opened, so after a failed open it already
    // points there while the handle is closed.
    index = static_cast<int32_t>(found);
    return OpenEntryFile(handle, index, openPath);
}

// ---- Reading files --------------------------------------------------------------------------

int CSourceReader::ReadFullAt(SourceFileHandle handle, void* buffer, size_t length, int64_t filePosition,
                              size_t* bytesRead)
{
    // Reads the whole length or fails. Short reads are continued, an interrupted call is retried,
    // and a failure returns errno. An end of file before the full length returns -1, which is not
    // an errno value.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (handle == kNoFile || filePosition < 0)
        return EBADF;
    // The end of the read must fit in a signed 64-bit offset. For example, a position of INT64_MAX
    // - 100 with a length of 512 is refused with EINVAL before any read.
    if (static_cast<uint64_t>(filePosition) > static_cast<uint64_t>(INT64_MAX) - length)
        return EINVAL;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    int result = 0;
    while (done < length) {
        const ssize_t r = ::pread(handle, out + done, length - done,
                                  static_cast<off_t>(filePosition) + static_cast<off_t>(done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        if (r == 0) { // the file or device ended first: never taken as data
            result = -1;
            break;
        }
        done += static_cast<size_t>(r);
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    // On any failure the whole buffer is zeroed, so partly read bytes never reach the caller,
    // though bytesRead still reports how many arrived.
    if (result != 0)
        std::memset(out, 0, length);
    return result;
}

int CSourceReader::ReadFileAt(SourceFileHandle handle, void* buffer, size_t length, int64_t filePosition,
                              bool primary)
{
    // done stays 0 when the gate refuses, so the primary position then becomes the requested
    // offset itself. After a partial read it becomes the offset plus the bytes that arrived.
    size_t done = 0;
    int result = EIO; // a gate that fails the read stands for a device's I/O error
    // When a gate is set and refuses, nothing is read: the buffer is zeroed and EIO is returned.
    if (m_readGate && !m_readGate())
        std::memset(buffer, 0, length);
    else
        result = primary && m_listingCache != nullptr
                     ? m_listingCache->Read(handle, m_strOpenPath, buffer, length, filePosition, &done)
                     : ReadFullAt(handle, buffer, length, filePosition, &done);
    // Every nonzero result is counted, including the gate's refusal and the -1 of an early end of
    // file.
    if (result != 0)
        CountReadFailure();
    // Where the primary handle's file pointer would stand after this read.
    if (primary && result != EBADF && result != EINVAL)
        m_nFilePos = filePosition + static_cast<int64_t>(done);
    return result;
}

// These errno values are taken as a possible loss of a remote drive. EIO is among them, so the
// probe in ReportReadFailure decides whether the drive is really gone.
bool CSourceReader::IsNetworkLossError(int error)
{
    switch (error) {
    case EIO:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNRESET:
    case ECONNABORTED:
    case ECOMM:
    case ENOLINK:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

bool CSourceReader::IsOnNetworkFileSystem(int fd)
{
    // The width of f_type differs between platforms, so only its low 32 bits are compared with the
    // file system numbers. A failed fstatfs counts as not networked.
    struct statfs info = {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul) {
    case 0xFF534D42ul: // CIFS
    case 0xFE534D42ul: // SMB2
    case 0x0000517Bul: // SMB
    case 0x00006969ul: // NFS
    case 0x65735546ul: // FUSE (sshfs and other network file systems)
    case 0x5346414Ful: // AFS (OpenAFS)
    case 0x6B414653ul: // AFS (kernel)
    case 0x00C36400ul: // Ceph
    case 0x73757245ul: // Coda
    case 0x0000564Cul: // NCP
    case 0x01021997ul: // 9P
        return true;
    default:
        return false;
    }
}

void CSourceReader::ReportReadFailure(SourceFileHandle handle, int error, bool mayReport)
{
    // Only data folder sources report, and only a positive errno, so the -1 that ReadFullAt
    // returns for an early end of file is never taken for a lost drive.
    if (!mayReport || error <= 0 || m_kind.load(std::memory_order_relaxed) != SOURCE_DATA_FOLDER)
        return;
    // Without a probe callback nothing is reported. The probe is given the handle whose read
    // failed.
    if (!IsNetworkLossError(error) || m_networkProbe == nullptr || !m_networkProbe(handle))
        return;
    // The link state is set before the message is posted, and with no window registered only the
    // state changes.
    m_linkState.store(10);
    if (QObject* window = m_hNotifyWnd.load())
        PostMessageTo(window, UM_NETDRIVE_LOST, 0, 0);
}

// Backup data is XORed with one key byte, chosen by the run's keyIndex. XOR undoes itself, so
// descrambling a buffer twice gives back the scrambled bytes.
void CSourceReader::Descramble(void* buffer, size_t length, int32_t index) const
{
    if (m_kind.load(std::memory_order_relaxed) != SOURCE_BACKUP)
        return;
    const ST_VSD_INF* e = EntryAt(index);
    if (e == nullptr)
        return;
    const uint8_t key = m_keyTable[e->keyIndex];
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i)
        p[i] ^= key;
}

// The common road of the run-based reads: refuse, select the run, try the cache, read, descramble.
bool CSourceReader::ReadThroughTriple(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                                      uint8_t channel, uint32_t areaNumber, SourceFileHandle& handle,
                                      int32_t& index, std::string& openPath, bool selectEntry, CacheLookup lookup,
                                      bool reportNetwork)
{
    // Every refusal before the read returns false without touching the buffer.
    uint32_t sector = 0;
    size_t length = 0;
    if (buffer == nullptr || handle == kNoFile || !SectorOf(position, sector) || !ByteLength(sectorCount, length))
        return false;
    // With selectEntry false the run is only checked, never switched, so the handle and index stay
    // as they are.
    if (selectEntry) {
        if (!SelectEntryForSector(sector, sequence, channel, areaNumber, handle, index, openPath))
            return false;
    } else if (!EntryHoldsSector(sector, sequence, channel, areaNumber, index)) {
        return false;
    }
    // The cache holds descrambled bytes, from ReadBytesAt or from the read-ahead's own XOR, so a
    // hit returns at once without Descramble. A hit also leaves the primary file position
    // unchanged.
    if (lookup == CacheLookup::Single && CacheLookupSingle(buffer, sector))
        return true;
    if (lookup == CacheLookup::Multi && CacheLookupMulti(buffer, position, sectorCount))
        return true;
    int64_t filePosition = 0;
    if (!SeekEntryPosition(position, handle, index, filePosition))
        return false;
    // Only a read through m_hFile itself counts as primary, compared by address. Such a read may
    // go through the listing cache and moves m_nFilePos.
    const int error = ReadFileAt(handle, buffer, length, filePosition, &handle == &m_hFile);
    if (error != 0) {
        ReportReadFailure(handle, error, reportNetwork);
        return false;
    }
    Descramble(buffer, length, index);
    return true;
}

bool CSourceReader::ReadSector(void* buffer, uint32_t sector, uint32_t sequence, uint8_t channel,
                               uint32_t areaNumber)
{
    // NO_SECTOR marks the absence of a sector and is refused before its byte position is formed.
    if (sector == NO_SECTOR)
        return false;
    if (!ReadThroughTriple(buffer, static_cast<int64_t>(sector) * SECTOR_BYTES, 1, sequence, channel, areaNumber,
                           m_hFile, m_nEntry, m_strOpenPath, true, CacheLookup::Single, true))
        return false;
    // In a data folder, ReadNextSector measures its distance from this last sector. A cache hit
    // updates it as well.
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER)
        m_nLastSector = sector;
    return true;
}

bool CSourceReader::ReadBytesAt(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                                uint8_t channel, uint32_t areaNumber)
{
    // A request for a whole segment never hits the cache, so the call that LoadSegmentToCache
    // makes through here reads the file.
    if (!ReadThroughTriple(buffer, position, sectorCount, sequence, channel, areaNumber, m_hFile, m_nEntry,
                           m_strOpenPath, true, CacheLookup::Multi, true))
        return false;
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER)
        m_nLastSector = static_cast<uint32_t>(position >> 9);
    return true;
}

bool CSourceReader::ReadSectorSecondHandle(void* buffer, uint32_t sector, uint32_t sequence, uint8_t channel,
                                           uint32_t areaNumber)
{
    // Works like ReadSector on the second handle, but no network loss is reported and no last
    // sector is recorded.
    if (sector == NO_SECTOR)
        return false;
    return ReadThroughTriple(buffer, static_cast<int64_t>(sector) * SECTOR_BYTES, 1, sequence, channel, areaNumber,
                             m_hFile2, m_nEntry2, m_strOpenPath2, true, CacheLookup::Single, false);
}

bool CSourceReader::ReadBytesAtSecondHandle(void* buffer, int64_t position, uint32_t sectorCount,
                                            uint32_t sequence, uint8_t channel, uint32_t areaNumber)
{
    return ReadThroughTriple(buffer, position, sectorCount, sequence, channel, areaNumber, m_hFile2, m_nEntry2,
                             m_strOpenPath2, true, CacheLookup::Multi, false);
}

bool CSourceReader::ReadBytesAtThirdHandle(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                                           uint8_t channel, uint32_t areaNumber)
{
    // With selectEntry false the third handle never changes run or file. The run at m_nEntry3 must
    // already hold the sector, and the handle must already be open.
    return ReadThroughTriple(buffer, position, sectorCount, sequence, channel, areaNumber, m_hFile3, m_nEntry3,
                             m_strOpenPath3, false, CacheLookup::Multi, true);
}

bool CSourceReader::ReadSectorWithHandle(void* buffer, SourceFileHandle& handle, int32_t& index,
                                         std::string& openPath, uint32_t sector, uint32_t sequence,
                                         uint8_t channel, uint32_t areaNumber)
{
    // Uses the caller's own handle, index and path and skips the cache. In a data folder the
    // sector goes to the atomic m_nLastSector2, not to m_nLastSector.
    if (sector == NO_SECTOR)
        return false;
    if (!ReadThroughTriple(buffer, static_cast<int64_t>(sector) * SECTOR_BYTES, 1, sequence, channel, areaNumber,
                           handle, index, openPath, true, CacheLookup::None, true))
        return false;
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER)
        m_nLastSector2.store(sector, std::memory_order_relaxed);
    return true;
}

bool CSourceReader::ReadBytesAtWithHandle(void* buffer, int64_t position, uint32_t sectorCount, uint32_t sequence,
                                          uint8_t channel, uint32_t areaNumber, SourceFileHandle& handle,
                                          int32_t& index, std::string& openPath)
{
    return ReadThroughTriple(buffer, position, sectorCount, sequence, channel, areaNumber, handle, index, openPath,
                             true, CacheLookup::Multi, false);
}

bool CSourceReader::ReadLogRun(void* buffer, int64_t position, uint32_t sectorCount)
{
    // Reads by sector alone: there is no sequence, channel or area check and no cache.
    uint32_t sector = 0;
    size_t length = 0;
    if (buffer == nullptr || !SectorOf(position, sector) || sector == NO_SECTOR || !ByteLength(sectorCount, length))
        return false;
    // The run search starts from the value in m_nFillSlot. Only this local copy is changed by
    // FindEntryBySector.
    int32_t index = m_nFillSlot;
    if (!FindEntryBySector(sector, index))
        return false;
    const ST_VSD_INF* run = EntryAt(index);
    if (run == nullptr)
        return false;
    // The log player opens the second handle on its run; a run in the primary file is read there.
    const bool primary = run->path == m_strOpenPath;
    // When the second handle is closed, SeekEntryPosition refuses the read. Only a read on the
    // primary handle moves m_nFilePos.
    const SourceFileHandle handle = primary ? m_hFile : m_hFile2;
    int64_t filePosition = 0;
    if (!SeekEntryPosition(position, handle, index, filePosition))
        return false;
    const int error = ReadFileAt(handle, buffer, length, filePosition, primary);
    if (error != 0) {
        ReportReadFailure(handle, error, true);
        return false;
    }
    Descramble(buffer, length, index);
    return true;
}

bool CSourceReader::ReadLogSector(void* buffer, uint32_t sector)
{
    if (sector == NO_SECTOR)
        return false;
    return ReadLogRun(buffer, static_cast<int64_t>(sector) * SECTOR_BYTES, 1);
}

bool CSourceReader::ReadLogSectorRun(void* buffer, int64_t position, uint32_t sectorCount)
{
    return ReadLogRun(buffer, position, sectorCount);
}

bool CSourceReader::Read256BytesAt(void* buffer, int64_t position, uint32_t sequence, uint8_t channel,
                                   uint32_t areaNumber)
{
    // Reads half a sector through the primary handle, without the cache.
    uint32_t sector = 0;
    if (buffer == nullptr || m_hFile == kNoFile || !SectorOf(position, sector))
        return false;
    if (!SelectEntryForSector(sector, sequence, channel, areaNumber, m_hFile, m_nEntry, m_strOpenPath))
        return false;
    const ST_VSD_INF* run = CurrentEntry();
    if (run == nullptr)
        return false;
    // Example: at the run's first sector, a file position of 0x10100 has nonzero low 9 bits, so
    // the read starts at offset 0 instead.
    int64_t filePosition = 0;
    // In a data folder the run's own mapping applies, fallback included. Other kinds add the delta
    // directly and refuse on overflow.
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER)
        filePosition = StreamToFilePosition(position, m_nEntry);
    else if (__builtin_add_overflow(position, run->fileDelta, &filePosition))
        return false;
    // The first record of a log file that begins with a second half lies at the file's start.
    if (run->firstSector == sector && (filePosition & 0x1FF) != 0)
        filePosition = 0;
    if (filePosition < 0)
        return false;
    const int error = ReadFileAt(m_hFile, buffer, 256, filePosition, true);
    if (error != 0) {
        ReportReadFailure(m_hFile, error, true);
        return false;
    }
    Descramble(buffer, 256, m_nEntry);
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER)
        m_nLastSector = sector;
    return true;
}

bool CSourceReader::ReadRawSector(void* buffer, uint32_t sector)
{
    // Raw reads use the byte position directly as the file offset, with no run, no descrambling
    // and no cache.
    if (sector == NO_SECTOR)
        return false;
    return ReadRawSectors(buffer, static_cast<int64_t>(sector) * SECTOR_BYTES, 1);
}

bool CSourceReader::ReadRawSectors(void* buffer, int64_t position, uint32_t sectorCount)
{
    size_t length = 0;
    if (buffer == nullptr || m_hFile == kNoFile || position < 0 || !ByteLength(sectorCount, length))
        return false;
    const int error = ReadFileAt(m_hFile, buffer, length, position, true);
    if (error != 0) {
        ReportReadFailure(m_hFile, error, true);
        return false;
    }
    return true;
}

bool CSourceReader::ReadBackupSector(void* buffer, int64_t position, int64_t fileDelta, uint8_t keyIndex)
{
    // The caller supplies the delta and key index, so no run is looked up and no cache is
    // consulted. A failed read returns before any descrambling.
    int64_t filePosition = 0;
    if (buffer == nullptr || m_hFile == kNoFile || __builtin_add_overflow(position, fileDelta, &filePosition) ||
        filePosition < 0)
        return false;
    if (ReadFileAt(m_hFile, buffer, SECTOR_BYTES, filePosition, true) != 0)
        return false;
    const uint8_t kind = m_kind.load(std::memory_order_relaxed);
    // Only backup sources are XORed. A data folder instead remembers the sector for
    // ReadNextSector, when the position is not negative.
    if (kind == SOURCE_BACKUP) {
        const uint8_t key = m_keyTable[keyIndex];
        auto* p = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < SECTOR_BYTES; ++i)
            p[i] ^= key;
    } else if (kind == SOURCE_DATA_FOLDER && position >= 0) {
        m_nLastSector = static_cast<uint32_t>(position >> 9);
    }
    return true;
}

bool CSourceReader::ReadNextSector(void* buffer, uint32_t sector, uint32_t sequence, uint8_t channel,
                                   uint32_t areaNumber)
{
    // Other kinds read the sector through the run lookup instead.
    if (m_kind.load(std::memory_order_relaxed) != SOURCE_DATA_FOLDER)
        return ReadSector(buffer, sector, sequence, channel, areaNumber);
    // Continues the file the last primary read left open, relative to where that read ended. The
    // distance is taken in 64 bits, and without a known last sector or position nothing is read.
    if (buffer == nullptr || m_hFile == kNoFile || sector == NO_SECTOR || m_nLastSector == NO_SECTOR ||
        m_nFilePos < 0)
        return false;
    // Example: after sector 50 was read and the position stands at 0x6600, sector 51 is read at
    // 0x6600, sector 53 at 0x6A00 and sector 50 again at 0x6400.
    const int64_t distance = (static_cast<int64_t>(sector) - static_cast<int64_t>(m_nLastSector) - 1) * SECTOR_BYTES;
    const int64_t filePosition = m_nFilePos + distance;
    if (filePosition < 0)
        return false;
    // Only the primary handle is read, with no run check or descrambling. m_nLastSector is kept as
    // it was when the read fails.
    if (ReadFileAt(m_hFile, buffer, SECTOR_BYTES, filePosition, true) != 0)
        return false;
    m_nLastSector = sector;
    return true;
}
