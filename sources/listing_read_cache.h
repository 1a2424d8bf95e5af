#pragma once
// The reads of a listing, grouped as a card wants them (not part of the library's interface for
// the players).
//
// Listing a card walks a few sectors here and a few there: marks at the segment boundaries, the
// headers of a few blocks, scans of some dozen sectors. On an SD card every read that does not
// continue the one before costs about a millisecond before any byte comes, and each byte costs
// its share of the card's bandwidth; a sector read twice costs twice. While a listing runs, the
// reader's primary reads go through this cache: a request the cache holds is copied from it; one
// it does not hold is read together with the few sectors around it that the walk is about to ask
// for (its reach), and kept. Scans that keep asking for the sectors right below or right above
// what was read last get stretches that double with every step. What a walk marks as wanted
// later (the list builders' reads, which the entry checks read again) is kept apart from what
// serves the walk that reads it, so that the stretches of scans never push it out.
//
// A request gives exactly what a plain read of the file would: the cache keeps only bytes that a
// read returned whole, a stretch that cannot be read whole leaves the request to a plain read of
// its own (and that part of the file to plain reads from then on), and a request that reaches
// past the end of the file is read plainly. A cache lives for one listing, during which the
// medium is only read: the bytes at a place of a file do not change under it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class CSourceReader;

class ListingReadCache {
public:
    // Bytes kept at most of what is wanted later, and of the rest; the stretches read first go
    // first.
    static constexpr size_t kLaterBytes = size_t(16) << 20;
    static constexpr size_t kPassingBytes = size_t(2) << 20;
    // Requests larger than this are read plainly and not kept.
    static constexpr size_t kLargestRequest = size_t(1) << 20;
    // The stretch of a scan starts at kFirstScanStretch sectors and doubles up to kLargestScanStretch.
    static constexpr uint32_t kFirstScanStretch = 8;
    static constexpr uint32_t kLargestScanStretch = 512;

    // Sectors read together with a request that the cache does not hold: `before` below it and
    // `after` above it; when not negative, the byte position of the file that no stretch reaches
    // (the end of what a scan will look at); and whether what is read now is wanted later.
    struct Reach {
        uint32_t before = 0;
        uint32_t after = 0;
        int64_t end = -1;
        bool later = false;
    };
    // For measurements: one request as the reader made it, or one read the cache made of the
    // file; the file is numbered in the order the cache first met it.
    struct Request {
        uint32_t file = 0;
        int64_t position = 0;
        uint64_t length = 0;
        bool fileRead = false;
    };
    struct Counts {
        uint64_t requests = 0; // requests made
        uint64_t served = 0;   // of them, served whole from the cache
        uint64_t reads = 0;    // reads of the file
        uint64_t bytesRead = 0;
    };

    explicit ListingReadCache(size_t laterBytes = kLaterBytes, size_t passingBytes = kPassingBytes)
        : m_budget{passingBytes, laterBytes}
    {
    }
    ListingReadCache(const ListingReadCache&) = delete;
    ListingReadCache& operator=(const ListingReadCache&) = delete;

    // `length` bytes at byte `position` of the file open on `fd`, named `file`, into `buffer`: 0,
    // or the error of the plain read (CSourceReader::ReadFullAt), which also gives `done`.
    int Read(int fd, const std::string& file, void* buffer, size_t length, int64_t position, size_t* done);

    // The reach of the misses from now on; returns the one before.
    Reach SetReach(Reach reach);
    const Counts& Figures() const { return m_counts; }
    // While set, every request and every read of a file is noted in `log`.
    void SetRequestLog(std::vector<Request>* log) { m_log = log; }

private:
    struct Extent {
        int64_t end = 0;
        uint64_t serial = 0;
        bool later = false;
        std::vector<uint8_t> bytes;
    };
    struct File {
        uint32_t number = 0;
        bool sized = false;
        int64_t size = -1; // -1 when the file's end cannot be told
        std::map<int64_t, Extent> extents;
        std::vector<std::pair<int64_t, int64_t>> unreadable; // stretches that could not be read whole
        int64_t lastFirst = -1; // the stretch the last miss read
        int64_t lastEnd = -1;
        uint32_t backwardRun = 0; // sectors of the last stretch of a scan down, or 0
        uint32_t forwardRun = 0;  // the same up
    };

    File& FileNamed(int fd, const std::string& name);
    // Copies [position, end) when the cache holds all of it.
    static bool Copy(const File& file, int64_t position, int64_t end, uint8_t* out);
    void Keep(File& file, int64_t first, std::vector<uint8_t> bytes);
    int ReadPlain(File& file, int fd, uint8_t* out, size_t length, int64_t position, size_t* done);
    void Note(const File* file, int64_t position, uint64_t length, bool fileRead);

    // Per class: [0] passing, [1] wanted later.
    size_t m_budget[2];
    size_t m_bytes[2] = {0, 0};
    uint64_t m_serial = 0;
    Reach m_reach;
    Counts m_counts;
    std::vector<Request>* m_log = nullptr;
    std::map<std::string, File> m_files;
    struct Kept {
        File* file;
        int64_t first;
        uint64_t serial;
    };
    std::deque<Kept> m_order[2]; // oldest first
};

// Attaches a cache to the reader's primary reads for the scope's life (the cache of an enclosing
// scope stays when there is one).
class ListingReadScope {
public:
    explicit ListingReadScope(CSourceReader* reader);
    ~ListingReadScope();
    ListingReadScope(const ListingReadScope&) = delete;
    ListingReadScope& operator=(const ListingReadScope&) = delete;

    ListingReadCache& Cache() { return m_cache; }

private:
    CSourceReader* m_reader;
    ListingReadCache m_cache;
    bool m_attached = false;
};

// Sets the reach of the cache attached to the reader, if any, for the guard's life.
class ListingReach {
public:
    ListingReach(CSourceReader* reader, ListingReadCache::Reach reach);
    ~ListingReach();
    ListingReach(const ListingReach&) = delete;
    ListingReach& operator=(const ListingReach&) = delete;

private:
    ListingReadCache* m_cache;
    ListingReadCache::Reach m_previous;
};
