// CSourceReader: the three-slot segment cache and its read-ahead thread.
//
// One mutex (m_cacheMutex) guards the slots and the current-slot index. A slot's buffer is
// published as a reference-counted, never-changed block: a lookup of several sectors takes a
// reference under the lock and copies outside it, so emptying or replacing a slot never frees
// bytes that are being copied, and no lookup waits for a read-ahead's file read; a single sector
// is copied under the lock, which is shorter than taking and dropping a reference. Every change
// of a slot's identity bumps its generation, and a read-ahead stores its buffer only into the
// slot generation it was started for. A block whose last reference goes returns to a small pool
// that the next load reads into.

#include "sources/source_reader.h"

#include <cstring>
#include <new>
#include <exception>
#include <system_error>

namespace {

int NextSlot(int slot) { return (slot + 1) % 3; }

// A sector handed out of the cache, copied by the C library's memcpy (wide vector moves). For a
// copy of a constant 512 bytes the compiler would pick a string instruction that takes longer to
// start than the whole copy; the size must stay unknown here for that. (Clang, which builds the
// fuzz targets, has no such attribute: there the copy is only kept out of line.)
#if __has_cpp_attribute(gnu::noipa)
[[gnu::noipa]]
#else
[[gnu::noinline]]
#endif
void CopyOut(void* to, const void* from, size_t length)
{
    std::memcpy(to, from, length);
}
int PreviousSlot(int slot) { return (slot + 2) % 3; }

} // namespace

void CSourceReader::EmptySlotLocked(int slot)
{
    m_slotBuffer[slot].reset();
    ++m_slotGeneration[slot];
}

bool CSourceReader::CacheLookupSingle(void* buffer, uint32_t sector) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    int slot = m_nCurSlot;
    for (int i = 0; i < 3; ++i, slot = NextSlot(slot)) {
        if (!m_slotBuffer[slot])
            continue;
        const uint64_t first = m_slotFirst[slot];
        // The first sector of a segment is always read from the file.
        if (first < sector && sector - first < m_slotCount[slot]) {
            CopyOut(buffer, m_slotBuffer[slot].get() + (sector - first) * SECTOR_BYTES, SECTOR_BYTES);
            return true;
        }
    }
    return false;
}

CSourceReader::BlockPool::~BlockPool()
{
    for (auto& b : spare)
        delete[] b.first;
}

uint8_t* CSourceReader::TakeBlock(size_t bytes, size_t& capacity)
{
    {
        std::lock_guard<std::mutex> lock(m_blockPool->mutex);
        auto& spare = m_blockPool->spare;
        for (size_t k = 0; k < spare.size(); ++k) {
            // A spare much larger than needed would hold memory the load does not use.
            if (spare[k].second >= bytes && spare[k].second / 2 <= bytes) {
                uint8_t* block = spare[k].first;
                capacity = spare[k].second;
                spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(k));
                return block;
            }
        }
    }
    capacity = bytes;
    return new (std::nothrow) uint8_t[bytes];
}

void CSourceReader::GiveBlock(BlockPool& pool, uint8_t* block, size_t capacity)
{
    if (block == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.spare.size() < kSpareBlocks && capacity <= kMaxSpareBlockBytes) {
            pool.spare.emplace_back(block, capacity);
            return;
        }
    }
    delete[] block;
}

std::shared_ptr<const uint8_t[]> CSourceReader::PublishBlock(uint8_t* block, size_t capacity)
{
    std::shared_ptr<BlockPool> pool = m_blockPool;
    try {
        return std::shared_ptr<const uint8_t[]>(block, [pool, capacity](const uint8_t* b) {
            GiveBlock(*pool, const_cast<uint8_t*>(b), capacity);
        });
    } catch (const std::bad_alloc&) {
        // The shared_ptr constructor has already run the deleter.
        return nullptr;
    }
}

bool CSourceReader::CacheLookupMulti(void* buffer, int64_t position, uint32_t sectorCount) const
{
    if (position < 0)
        return false;
    const uint64_t pos = static_cast<uint64_t>(position);
    const uint64_t sector = pos >> 9;
    const uint64_t length = static_cast<uint64_t>(sectorCount) * SECTOR_BYTES;
    std::shared_ptr<const uint8_t[]> block;
    uint64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        int slot = m_nCurSlot;
        for (int i = 0; i < 3; ++i, slot = NextSlot(slot)) {
            if (!m_slotBuffer[slot])
                continue;
            const uint64_t first = m_slotFirst[slot];
            const uint64_t count = m_slotCount[slot];
            // A request for a whole segment goes to the file.
            if (first <= sector && sectorCount < count &&
                (pos - first * SECTOR_BYTES) + length <= count * SECTOR_BYTES) {
                block = m_slotBuffer[slot];
                offset = pos - first * SECTOR_BYTES;
                break;
            }
        }
    }
    if (!block)
        return false;
    std::memcpy(buffer, block.get() + offset, static_cast<size_t>(length));
    return true;
}

bool CSourceReader::LoadSegmentToCache(uint16_t segment, uint32_t firstSector, uint32_t lastSector,
                                       uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                       const std::string& path)
{
    if (m_kind.load(std::memory_order_relaxed) == SOURCE_DATA_FOLDER || segment == kEmptySlot)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        for (int slot = 0; slot < 3; ++slot) {
            if (m_slotSegment[slot] == segment) {
                m_nCurSlot = static_cast<uint8_t>(slot);
                return true;
            }
        }
        m_nCurSlot = 1;
    }
    FindEntry(path, firstSector, sequence, m_nEntry);

    // Marks of a damaged medium can give an inverted or absurd range: such a segment is not cached.
    const uint64_t count = lastSector >= firstSector ? uint64_t(lastSector) - firstSector + 1 : 0;
    const bool cacheable = count > 0 && count <= kMaxCachedSegmentSectors;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        EmptySlotLocked(1);
        m_slotFirst[1] = firstSector;
        m_slotCount[1] = cacheable ? static_cast<uint32_t>(count) : 0;
        m_slotSegment[1] = cacheable ? segment : kEmptySlot;
        generation = m_slotGeneration[1];
    }
    if (!cacheable)
        return true;

    size_t capacity = 0;
    uint8_t* raw = TakeBlock(static_cast<size_t>(count * SECTOR_BYTES), capacity);
    const bool ok = raw != nullptr && ReadBytesAt(raw, static_cast<int64_t>(firstSector) * SECTOR_BYTES,
                                                  static_cast<uint32_t>(count), sequence, channel, areaNumber);
    std::shared_ptr<const uint8_t[]> block;
    if (ok)
        block = PublishBlock(raw, capacity);
    else
        GiveBlock(*m_blockPool, raw, capacity);
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (m_slotGeneration[1] == generation) {
        if (block)
            m_slotBuffer[1] = std::move(block);
        else
            m_slotSegment[1] = kEmptySlot;
    }
    return true;
}

bool CSourceReader::ReadAheadNextSegment(uint16_t segment, uint32_t firstSector, uint32_t lastSector,
                                         uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                         const std::string& path)
{
    return ReadAheadNeighbour(true, segment, firstSector, lastSector, sequence, channel, areaNumber, path);
}

bool CSourceReader::ReadAheadPreviousSegment(uint16_t segment, uint32_t firstSector, uint32_t lastSector,
                                             uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                             const std::string& path)
{
    return ReadAheadNeighbour(false, segment, firstSector, lastSector, sequence, channel, areaNumber, path);
}

bool CSourceReader::ReadAheadNeighbour(bool forward, uint16_t segment, uint32_t firstSector, uint32_t lastSector,
                                       uint32_t sequence, uint8_t channel, uint32_t areaNumber,
                                       const std::string& path)
{
    const uint8_t kind = m_kind.load(std::memory_order_relaxed);
    if (kind == SOURCE_DATA_FOLDER)
        return true;
    const uint32_t t = segment;
    // Segment numbers run from 0 to 0xFFFE; there is no neighbour beyond them.
    if (t == kEmptySlot || (forward && t + 1 >= kEmptySlot) || (!forward && t == 0))
        return true;
    const uint32_t target = forward ? t + 1 : t - 1;

    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const int c = m_nCurSlot;
        const int neighbour = forward ? NextSlot(c) : PreviousSlot(c);
        if (m_slotSegment[c] == t && m_slotSegment[neighbour] == target)
            return true;
    }
    int32_t entry = m_nEntry;
    FindEntry(path, firstSector, sequence, entry);
    if (!EntryHoldsSector(firstSector, sequence, channel, areaNumber, entry))
        return false;
    const uint64_t count = lastSector >= firstSector ? uint64_t(lastSector) - firstSector + 1 : 0;
    if (count == 0 || count > kMaxCachedSegmentSectors)
        return true;
    const int64_t filePosition = StreamToFilePosition(static_cast<int64_t>(firstSector) * SECTOR_BYTES, entry);
    const ST_VSD_INF* run = EntryAt(entry);
    const uint8_t keyByte = (kind == SOURCE_BACKUP && run != nullptr) ? m_keyTable[run->keyIndex] : 0;

    int fill = 0;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const uint32_t* n = m_slotSegment;
        int c = m_nCurSlot;
        // Turn the ring when the playback has moved on to the neighbour slot.
        if (forward) {
            if (t >= n[NextSlot(c)] && target != n[PreviousSlot(c)] && t != n[c])
                c = NextSlot(c);
        } else {
            const int p = PreviousSlot(c);
            if (n[p] != kEmptySlot && t <= n[p] && target != n[NextSlot(c)] && t != n[c])
                c = p;
        }
        m_nCurSlot = static_cast<uint8_t>(c);
        if (n[c] != t)
            return true; // the current segment is not cached; the caller loads it
        fill = forward ? NextSlot(c) : PreviousSlot(c);
        if (n[fill] == target)
            return true;
    }

    if (m_pReadAheadThread) {
        if (m_readAheadRunning.load(std::memory_order_acquire))
            return true; // one read-ahead at a time; no queue
        EndReadAheadThread();
    }

    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        EmptySlotLocked(fill);
        m_slotFirst[fill] = firstSector;
        m_slotCount[fill] = static_cast<uint32_t>(count);
        m_slotSegment[fill] = target;
        m_slotPath[fill] = path;
        m_readAheadJob.slot = fill;
        m_readAheadJob.segment = target;
        m_readAheadJob.firstSector = firstSector;
        m_readAheadJob.count = static_cast<uint32_t>(count);
        m_readAheadJob.generation = m_slotGeneration[fill];
        m_readAheadJob.path = path;
        m_readAheadJob.kind = kind;
        m_readAheadJob.filePosition = filePosition;
        m_readAheadJob.keyByte = keyByte;
    }
    m_nFillSlot = fill;
    m_nReadAheadEntry = entry;
    m_readAheadRunning.store(true, std::memory_order_release);
    try {
        m_pReadAheadThread = std::make_unique<std::thread>(&CSourceReader::ReadAheadProc, this);
    } catch (const std::exception&) {
        // No thread: the slot stays without data and the reads go to the file.
        m_readAheadRunning.store(false, std::memory_order_release);
        m_pReadAheadThread.reset();
    }
    return true;
}

int CSourceReader::ReadAheadProc(CSourceReader* reader)
{
    if (reader == nullptr)
        return 0;
    // The job was set before the thread started and stays unchanged until it has been joined.
    const ReadAheadJob job = reader->m_readAheadJob;
    reader->OpenReadAheadFile();
    const size_t length = static_cast<size_t>(job.count) * SECTOR_BYTES;
    size_t capacity = 0;
    uint8_t* raw = reader->TakeBlock(length, capacity);
    bool ok = false;
    if (reader->m_hReadAheadFile != kNoFile && raw != nullptr && job.filePosition >= 0) {
        ok = ReadFullAt(reader->m_hReadAheadFile, raw, length, job.filePosition, nullptr) == 0;
        if (ok && job.kind == SOURCE_BACKUP)
            for (size_t i = 0; i < length; ++i)
                raw[i] ^= job.keyByte;
    }
    std::string unused;
    CloseHandle(reader->m_hReadAheadFile, unused);
    std::shared_ptr<const uint8_t[]> block;
    if (ok)
        block = reader->PublishBlock(raw, capacity);
    else
        GiveBlock(*reader->m_blockPool, raw, capacity);
    if (block) {
        std::lock_guard<std::mutex> lock(reader->m_cacheMutex);
        const int slot = job.slot;
        if (reader->m_slotGeneration[slot] == job.generation && reader->m_slotSegment[slot] == job.segment &&
            reader->m_slotFirst[slot] == job.firstSector && reader->m_slotCount[slot] == job.count &&
            !reader->m_slotBuffer[slot])
            reader->m_slotBuffer[slot] = std::move(block);
    }
    reader->m_readAheadRunning.store(false, std::memory_order_release);
    return 0;
}

bool CSourceReader::OpenReadAheadFile()
{
    m_hReadAheadFile = kNoFile;
    return OpenFileForKind(m_readAheadJob.path, m_readAheadJob.kind, m_hReadAheadFile);
}

void CSourceReader::EndReadAheadThread()
{
    if (!m_pReadAheadThread)
        return;
    if (m_pReadAheadThread->joinable())
        m_pReadAheadThread->join();
    m_pReadAheadThread.reset();
}

void CSourceReader::WaitForReadAhead()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_pReadAheadThread && m_pReadAheadThread->joinable())
        m_pReadAheadThread->join();
}

bool CSourceReader::ResetFileSlots()
{
    WaitForReadAhead();
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    for (int slot = 0; slot < 3; ++slot) {
        EmptySlotLocked(slot);
        m_slotFirst[slot] = 0;
        m_slotCount[slot] = 0;
        m_slotSegment[slot] = kEmptySlot;
        m_slotPath[slot].clear();
    }
    return true;
}

uint32_t CSourceReader::GetSlotSegment(int slot) const
{
    if (slot < 0 || slot > 2)
        return kEmptySlot;
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_slotSegment[slot];
}

bool CSourceReader::IsSlotFilled(int slot) const
{
    if (slot < 0 || slot > 2)
        return false;
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return static_cast<bool>(m_slotBuffer[slot]);
}

uint8_t CSourceReader::GetCurrentSlot() const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_nCurSlot;
}
