#include "sources/listing_read_cache.h"

#include "sources/source_reader.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int64_t kSector = SECTOR_BYTES;

bool Overlap(int64_t a, int64_t b, int64_t c, int64_t d)
{
    return a < d && c < b;
}

} // namespace

ListingReadCache::Reach ListingReadCache::SetReach(Reach reach)
{
    const Reach previous = m_reach;
    m_reach = reach;
    return previous;
}

ListingReadCache::File& ListingReadCache::FileNamed(int fd, const std::string& name)
{
    auto [it, added] = m_files.try_emplace(name);
    File& file = it->second;
    if (added)
        file.number = uint32_t(m_files.size() - 1);
    if (!file.sized) {
        file.sized = true;
        const off_t end = ::lseek(fd, 0, SEEK_END);
        file.size = end < 0 ? -1 : int64_t(end);
    }
    return file;
}

bool ListingReadCache::Copy(const File& file, int64_t position, int64_t end, uint8_t* out)
{
    auto it = file.extents.upper_bound(position);
    if (it == file.extents.begin())
        return false;
    --it;
    for (int64_t at = position; at < end; ++it) {
        if (it == file.extents.end() || it->first > at || it->second.end <= at)
            return false;
        const int64_t n = std::min(end, it->second.end) - at;
        std::memcpy(out + (at - position), it->second.bytes.data() + (at - it->first), size_t(n));
        at += n;
    }
    return true;
}

void ListingReadCache::Keep(File& file, int64_t first, std::vector<uint8_t> bytes)
{
    const int64_t end = first + int64_t(bytes.size());
    // What the new stretch holds replaces what older ones held of it.
    auto it = file.extents.upper_bound(first);
    if (it != file.extents.begin() && std::prev(it)->second.end > first)
        --it;
    while (it != file.extents.end() && it->first < end) {
        m_bytes[it->second.later] -= it->second.bytes.size();
        it = file.extents.erase(it);
    }
    const bool later = m_reach.later;
    const size_t size = bytes.size();
    const uint64_t serial = ++m_serial;
    file.extents.emplace(first, Extent{end, serial, later, std::move(bytes)});
    m_bytes[later] += size;
    std::deque<Kept>& order = m_order[later];
    order.push_back(Kept{&file, first, serial});
    while (m_bytes[later] > m_budget[later] && !order.empty()) {
        const Kept old = order.front();
        order.pop_front();
        auto found = old.file->extents.find(old.first);
        if (found != old.file->extents.end() && found->second.serial == old.serial) {
            m_bytes[later] -= found->second.bytes.size();
            old.file->extents.erase(found);
        }
    }
}

void ListingReadCache::Note(const File* file, int64_t position, uint64_t length, bool fileRead)
{
    if (fileRead) {
        ++m_counts.reads;
        m_counts.bytesRead += length;
    } else {
        ++m_counts.requests;
    }
    if (m_log != nullptr)
        m_log->push_back(Request{file != nullptr ? file->number : 0, position, length, fileRead});
}

int ListingReadCache::ReadPlain(File& file, int fd, uint8_t* out, size_t length, int64_t position, size_t* done)
{
    Note(&file, position, length, true);
    const int result = CSourceReader::ReadFullAt(fd, out, length, position, done);
    if (result == 0)
        Keep(file, position, std::vector<uint8_t>(out, out + length));
    return result;
}

int ListingReadCache::Read(int fd, const std::string& name, void* buffer, size_t length, int64_t position,
                           size_t* done)
{
    if (done != nullptr)
        *done = 0;
    // What a plain read refuses, or would not be worth keeping, is left to it.
    if (fd < 0 || buffer == nullptr || length == 0 || length > kLargestRequest || position < 0 ||
        position > INT64_MAX - int64_t(kLargestRequest) * 2) {
        Note(nullptr, position, length, false);
        if (fd >= 0 && position >= 0 && length != 0)
            Note(nullptr, position, length, true);
        return CSourceReader::ReadFullAt(fd, buffer, length, position, done);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    File& file = FileNamed(fd, name);
    const int64_t end = position + int64_t(length);
    Note(&file, position, length, false);
    if (Copy(file, position, end, out)) {
        ++m_counts.served;
        if (done != nullptr)
            *done = length;
        return 0;
    }

    // The stretch: whole sectors around the request, on the side of a scan as far as the scan
    // has come, and never what the cache holds already next to the request.
    const int64_t first = position / kSector * kSector;
    const int64_t last = (end + kSector - 1) / kSector * kSector;
    int64_t before = std::min<int64_t>(int64_t(m_reach.before) * kSector, kLargestRequest);
    int64_t after = std::min<int64_t>(int64_t(m_reach.after) * kSector, kLargestRequest);
    if (last == file.lastFirst) {
        file.backwardRun = std::clamp(file.backwardRun * 2, kFirstScanStretch, kLargestScanStretch);
        file.forwardRun = 0;
        before = std::max(before, int64_t(file.backwardRun) * kSector);
    } else if (first == file.lastEnd) {
        file.forwardRun = std::clamp(file.forwardRun * 2, kFirstScanStretch, kLargestScanStretch);
        file.backwardRun = 0;
        after = std::max(after, int64_t(file.forwardRun) * kSector);
    } else {
        file.backwardRun = file.forwardRun = 0;
    }
    int64_t a = std::max<int64_t>(0, first - before);
    int64_t b = last + after;
    if (file.size >= 0 && end > file.size) {
        a = position; // past the end of the file: a plain read tells what it tells
        b = end;
    } else if (file.size >= 0) {
        b = std::min(b, file.size);
    }
    if (m_reach.end >= 0)
        b = std::min(b, m_reach.end);
    auto next = file.extents.lower_bound(last);
    if (next != file.extents.end() && next->first < b)
        b = std::max(last, next->first);
    auto below = file.extents.lower_bound(first);
    if (below != file.extents.begin()) {
        --below;
        if (below->second.end <= first && below->second.end > a)
            a = below->second.end;
    }
    a = std::min(a, position);
    b = std::max(b, end);
    for (const auto& [from, to] : file.unreadable)
        if (Overlap(a, b, from, to)) {
            a = position;
            b = end;
            break;
        }
    file.lastFirst = a;
    file.lastEnd = b;

    if (a == position && b == end)
        return ReadPlain(file, fd, out, length, position, done);
    std::vector<uint8_t> stretch(size_t(b - a));
    Note(&file, a, stretch.size(), true);
    if (CSourceReader::ReadFullAt(fd, stretch.data(), stretch.size(), a, nullptr) != 0) {
        // Somewhere in the stretch lies what cannot be read (or the file ends): the request is
        // read on its own, as it would be without the cache, and so is the rest of that stretch.
        if (file.unreadable.size() >= 64)
            file.unreadable.erase(file.unreadable.begin());
        file.unreadable.emplace_back(a, b);
        return ReadPlain(file, fd, out, length, position, done);
    }
    std::memcpy(out, stretch.data() + (position - a), length);
    if (done != nullptr)
        *done = length;
    Keep(file, a, std::move(stretch));
    return 0;
}

ListingReadScope::ListingReadScope(CSourceReader* reader) : m_reader(reader)
{
    if (m_reader != nullptr && m_reader->ListingCache() == nullptr) {
        m_reader->SetListingCache(&m_cache);
        m_attached = true;
    }
}

ListingReadScope::~ListingReadScope()
{
    if (m_attached)
        m_reader->SetListingCache(nullptr);
}

ListingReach::ListingReach(CSourceReader* reader, ListingReadCache::Reach reach)
    : m_cache(reader != nullptr ? reader->ListingCache() : nullptr)
{
    if (m_cache != nullptr)
        m_previous = m_cache->SetReach(reach);
}

ListingReach::~ListingReach()
{
    if (m_cache != nullptr)
        m_cache->SetReach(m_previous);
}
