// Fuzz target: opening a raw card and searching its rings, on card images shaped by the input.
// Built alone for libFuzzer; a gtest includes this file with DIDO_FUZZ_NO_ENTRY to run the body on
// a small corpus in the normal test run.
//
// Input: byte 0 chooses what to do (low two bits) and three options (bit 5: modes 1 and 3 check
// the card's own list entries instead of loading it whole; bit 6: a "medium removed" request
// waits in the worker's queue; bit 7: the header checksum is made right again after the patches,
// so that damaged header values reach the searches).
//   0  the rest of the input is the start of a 2 MiB image, zeros behind it; load it whole.
//   1  patches (below) on a small writer-made card with unwrapped rings; load it whole, or (bit 5)
//      open it and check the card's list entries, rebuilt from its marks, as the loading would.
//   2  P, B, base lap (u32 each) and a channel byte, then patches on the same card; run the ring
//      searches directly with those bounds.
//   3  as 1 on a card whose normal and log rings have wrapped.
// Patches, until the input ends: an op byte, then by op % 4
//   0  sector u16, offset u16, length u8, bytes: write bytes into the sector
//   1  from u16, to u16: copy a sector
//   2  sector u16, offset u16, value u32: write a 32-bit value (links, laps, lengths, numbers)
//   3  sector u16, value u8: fill a sector
// Sector numbers count from the start of the card's recorder partition, modulo the card's size.
//
// Speed: the cards are small (fuzz_media.h) and lie in memory; the patched card is patched in place
// and put back after each input, and the raw image is one file whose last input's bytes are
// zeroed again. Writer-made seeds: the start of a small card as a raw image, each mode on the
// base cards, and direct searches over the base card's areas.

#include "platform/thread_queue.h"
#include "platform/messages.h"
#include "records/sector_header_rec.h"
#include "records/segment_mark_rec.h"
#include "sources/card_area_search.h"
#include "sources/card_log_search.h"
#include "sources/rec_list.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tests/fuzz/fuzz_media.h"
#include "tools/mediawriter/card_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cardfuzz {

constexpr uint32_t kRawImageSectors = 4096;

struct BaseCard {
    std::string path;
    std::vector<uint8_t> bytes; // the image as written
    mw::CardManifest manifest;
    bool ok = false;
};

// The folder of this process for the images (in memory where the machine allows).
const std::string& ScratchFolder()
{
    static const fuzzmedia::Scratch scratch("card-fuzz");
    return scratch.Folder();
}

bool ReadAll(const std::string& path, std::vector<uint8_t>* out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const off_t size = lseek(fd, 0, SEEK_END);
    out->assign(static_cast<size_t>(size), 0);
    const bool ok = pread(fd, out->data(), out->size(), 0) == ssize_t(out->size());
    close(fd);
    return ok;
}

BaseCard MakeBase(bool wrapped)
{
    BaseCard b;
    mw::CardDescription d = fuzzmedia::SmallCardDescription();
    if (wrapped) {
        // The newest lap overwrites the first part of the previous one.
        d.normal.sectors = 200;
        for (int i = 0; i < 5; ++i) {
            mw::RecordingSpec r = d.normalRecordings.front();
            r.start = mw::DateTime{2024, 5, 6, 10, i * 2, 0, 0};
            d.normalRecordings.push_back(r);
        }
        d.log.sectors = 64; // the writer's smallest area
        d.logSessions[0].records = 72;
    }
    b.path = ScratchFolder() + (wrapped ? "/wrapped.img" : "/plain.img");
    std::string error;
    b.ok = mw::WriteCard(b.path, d, &b.manifest, &error) && ReadAll(b.path, &b.bytes);
    return b;
}

BaseCard& Base(bool wrapped)
{
    static BaseCard plain = MakeBase(false);
    static BaseCard wrappedCard = MakeBase(true);
    return wrapped ? wrappedCard : plain;
}

// Reads input fields; a field past the end reads as zero and ends the input.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint16_t U16()
    {
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U32()
    {
        const uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
};

// Applies the patches to the image file and remembers which sectors changed.
class Patcher {
public:
    Patcher(const BaseCard& base, int fd) : m_base(base), m_fd(fd) {}

    void Apply(Cursor& in)
    {
        const uint32_t sectors = static_cast<uint32_t>(m_base.bytes.size() / 512);
        const uint32_t origin = m_base.manifest.partitionFirst;
        auto sectorOf = [&](uint16_t v) { return (origin + v) % sectors; };
        int count = 0;
        while (in.More() && count++ < 256) {
            const uint8_t op = in.U8();
            switch (op % 4) {
            case 0: {
                const uint32_t s = sectorOf(in.U16());
                const uint16_t offset = in.U16() % 512;
                const uint8_t length = in.U8();
                uint8_t* sector = Load(s);
                for (uint32_t k = 0; k < length && offset + k < 512; ++k)
                    sector[offset + k] = in.U8();
                break;
            }
            case 1: {
                const uint32_t from = sectorOf(in.U16());
                const uint32_t to = sectorOf(in.U16());
                const std::vector<uint8_t> copy(Load(from), Load(from) + 512);
                std::memcpy(Load(to), copy.data(), 512);
                break;
            }
            case 2: {
                const uint32_t s = sectorOf(in.U16());
                const uint16_t offset = in.U16() % 509;
                const uint32_t value = in.U32();
                uint8_t* sector = Load(s);
                for (int k = 0; k < 4; ++k)
                    sector[offset + k] = uint8_t(value >> (8 * k));
                break;
            }
            default: {
                const uint32_t s = sectorOf(in.U16());
                std::memset(Load(s), in.U8(), 512);
                break;
            }
            }
        }
    }

    // Stores the checksum of the main group that goes with the patched header, copy, tables and
    // mirrors, in both header copies.
    void FixChecksum()
    {
        const uint32_t first = m_base.manifest.partitionFirst;
        const uint32_t last = m_base.manifest.partitionLast;
        uint8_t* header = Load(first);
        const uint8_t n = header[20];
        if (uint64_t(first) + 2 + 2 * uint64_t(n) > uint64_t(last) + 1)
            return;
        auto headerSum = [](const uint8_t* s) {
            uint16_t sum = 0;
            for (int k = 0; k < 512; ++k)
                if (k != 18 && k != 19)
                    sum = uint16_t(sum + s[k]);
            return sum;
        };
        auto fullSum = [](const uint8_t* s) {
            uint16_t sum = 0;
            for (int k = 0; k < 512; ++k)
                sum = uint16_t(sum + s[k]);
            return sum;
        };
        uint16_t total = uint16_t(headerSum(Load(first)) + headerSum(Load(last)));
        for (uint32_t i = 0; i < n; ++i)
            total = uint16_t(total + fullSum(Load(first + 1 + i)) + fullSum(Load(last - 1 - i)));
        for (uint32_t s : {first, last}) {
            uint8_t* h = Load(s);
            h[18] = uint8_t(total);
            h[19] = uint8_t(total >> 8);
        }
    }

    // Writes the changed sectors to the image.
    void Flush()
    {
        for (auto& [s, bytes] : m_changed)
            (void)!pwrite(m_fd, bytes.data(), 512, off_t(s) * 512);
    }
    // Puts the base card's bytes back.
    void Restore()
    {
        for (auto& [s, bytes] : m_changed)
            (void)!pwrite(m_fd, m_base.bytes.data() + size_t(s) * 512, 512, off_t(s) * 512);
        m_changed.clear();
    }

private:
    uint8_t* Load(uint32_t s)
    {
        for (auto& [sector, bytes] : m_changed)
            if (sector == s)
                return bytes.data();
        m_changed.emplace_back(s, std::vector<uint8_t>(m_base.bytes.begin() + size_t(s) * 512,
                                                       m_base.bytes.begin() + size_t(s) * 512 + 512));
        return m_changed.back().second.data();
    }

    const BaseCard& m_base;
    int m_fd;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_changed;
};

// The list entries of one area, their marks read from the (patched) image, checked as the loading
// checks them.
void CheckEntries(const std::string& path, const mw::AreaManifest& area, int32_t deviceCode, bool event,
                  CSourceReader& reader)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (const mw::ExpectedRecEntry& want : area.expected) {
        CQZRecList entry;
        bool ok = true;
        for (size_t i = want.segments.size(); i-- > 0 && ok;) {
            const mw::CardSegment& s = area.segments[want.segments[i]];
            uint8_t a[512];
            uint8_t b[512];
            ok = s.endMarkSector != 0 && pread(fd, a, 512, off_t(s.startMarkSector) * 512) == 512 &&
                 pread(fd, b, 512, off_t(s.endMarkSector) * 512) == 512;
            if (!ok)
                break;
            CSegmentMarkRec start;
            CSegmentMarkRec end;
            start.Parse(a);
            end.Parse(b);
            CQZAreaDat seg;
            seg.SetMarks(start, end);
            seg.m_sourceKind = SOURCE_RAW_CARD;
            seg.m_strPath = path;
            seg.m_deviceType = deviceCode;
            seg.m_nFrameCount = end.m_endSequence.Get();
            entry.AppendSegment(seg);
        }
        if (ok)
            (void)(event ? entry.ValidateEvent(&reader) : entry.ValidateNormal(&reader));
    }
    close(fd);
}

int RunRawImage(Cursor& in)
{
    // One image file for every input: the bytes of the last input are zeroed before this input's
    // are written, so the image is this input followed by zeros.
    static size_t s_written = 0;
    const std::string path = ScratchFolder() + "/raw.img";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const size_t length = std::min<size_t>(in.size - in.at, size_t(kRawImageSectors) * 512);
    bool ok = ftruncate(fd, off_t(kRawImageSectors) * 512) == 0;
    if (ok && s_written > length) {
        const std::vector<uint8_t> zeros(s_written - length, 0);
        ok = pwrite(fd, zeros.data(), zeros.size(), off_t(length)) == ssize_t(zeros.size());
    }
    ok = ok && (length == 0 || pwrite(fd, in.data + in.at, length, 0) == ssize_t(length));
    s_written = ok ? length : size_t(kRawImageSectors) * 512;
    close(fd);
    if (!ok)
        return 0;
    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = path;
    store.m_kind = SOURCE_RAW_CARD;
    store.m_pReader = &reader;
    // The whole load: the opening, then the lists of whatever runs it entered.
    store.Load(nullptr);
    reader.Close();
    return 0;
}

int RunOnBase(Cursor& in, uint8_t mode, bool fixChecksum, bool checkEntries)
{
    BaseCard& base = Base(mode == 3);
    if (!base.ok)
        return 0;
    uint32_t p = 0, b = 0, lap = 0;
    uint8_t channel = 0;
    if (mode == 2) {
        p = in.U32();
        b = in.U32();
        lap = in.U32();
        channel = in.U8();
    }
    const int fd = open(base.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    Patcher patcher(base, fd);
    patcher.Apply(in);
    if (fixChecksum)
        patcher.FixChecksum();
    patcher.Flush();

    CSourceReader reader;
    if (mode == 2) {
        uint8_t buffer[512];
        reader.m_kind.store(SOURCE_RAW_CARD);
        if (reader.OpenSourceFile(base.path, true)) {
            FindCardRecordingArea(base.path, &reader, buffer, p, b, lap, channel, 52);
            FindCardLogArea(base.path, &reader, buffer, p, b, lap, channel, 52);
        }
    } else {
        CRecordStore store;
        store.m_strRoot = base.path;
        store.m_kind = SOURCE_RAW_CARD;
        store.m_pReader = &reader;
        if (checkEntries) {
            // The opening, then the card's own entries, rebuilt from its marks, checked as the
            // loading checks them.
            uint8_t buffer[512];
            if (store.OpenCard(nullptr, &reader, buffer) == 1) {
                reader.m_kind.store(SOURCE_RAW_CARD);
                CheckEntries(base.path, base.manifest.normal, base.manifest.deviceCode, false, reader);
                CheckEntries(base.path, base.manifest.event, base.manifest.deviceCode, true, reader);
            }
        } else {
            // The whole load: opening, segment walks, list building and checks.
            store.Load(nullptr);
        }
    }
    reader.Close();
    patcher.Restore();
    close(fd);
    return 0;
}

int CardOpenFuzzOne(const uint8_t* data, size_t size)
{
    Cursor in{data, size};
    const uint8_t control = in.U8();
    std::unique_ptr<CThreadMessageQueue> queue;
    std::unique_ptr<CThreadMessageQueue::Binding> binding;
    if (control & 0x40) {
        queue = std::make_unique<CThreadMessageQueue>();
        binding = std::make_unique<CThreadMessageQueue::Binding>(queue.get());
        queue->Post(UM_SOURCE_REMOVED);
    }
    const uint8_t mode = control & 0x03;
    if (mode == 0)
        return RunRawImage(in);
    return RunOnBase(in, mode, (control & 0x80) != 0, (control & 0x20) != 0);
}

// Writer-made seeds: the start of the small card as a raw image (up to the end of its recorder
// partition), every mode on the base cards, and direct searches over the base card's own areas.
void WriteWriterSeeds(const std::string& folder)
{
    // The raw image: a tiny card (one recording of each kind and a short log) up to the end of
    // its recorder partition, some 180 KiB.
    mw::CardDescription tiny = fuzzmedia::SmallCardDescription();
    tiny.recorderFirstSector = 128;
    tiny.recorderSectors = 240;
    tiny.normal.sectors = tiny.event.sectors = tiny.log.sectors = 64;
    tiny.normalRecordings.resize(1);
    tiny.normalRecordings[0].segments = 1;
    tiny.eventRecordings.resize(1);
    tiny.logSessions.resize(1);
    const std::string tinyPath = ScratchFolder() + "/tiny.img";
    mw::CardManifest tinyManifest;
    std::vector<uint8_t> tinyBytes;
    if (mw::WriteCard(tinyPath, tiny, &tinyManifest, nullptr) && ReadAll(tinyPath, &tinyBytes)) {
        tinyBytes.resize(std::min<size_t>(size_t(tinyManifest.partitionLast + 1) * 512, tinyBytes.size()));
        fuzzmedia::WriteSeed(folder, "raw-card", tinyBytes, 0x00);
    }
    std::remove(tinyPath.c_str());

    const BaseCard& plain = Base(false);
    if (!plain.ok)
        return;
    for (const uint8_t control : {0x01, 0x03, 0x21, 0x23, 0x81, 0xA3})
        fuzzmedia::WriteSeed(folder, "base-" + std::to_string(control), {}, control);
    const mw::CardManifest& m = plain.manifest;
    const std::pair<const char*, std::array<uint32_t, 3>> areas[] = {
        {"normal", {m.normal.first, m.normal.last, m.normal.baseLap}},
        {"event", {m.event.first, m.event.last, m.event.baseLap}},
        {"log", {m.log.first, m.log.last, m.log.baseLap}},
    };
    for (const auto& [name, a] : areas) {
        std::vector<uint8_t> in;
        for (const uint32_t v : a)
            for (int k = 0; k < 4; ++k)
                in.push_back(uint8_t(v >> (8 * k)));
        in.push_back(1); // the card's channel
        fuzzmedia::WriteSeed(folder, std::string("search-") + name, in, 0x02);
    }
}

} // namespace cardfuzz

#ifndef DIDO_FUZZ_NO_ENTRY
DIDO_FUZZ_WRITER_SEEDS(cardfuzz::WriteWriterSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return cardfuzz::CardOpenFuzzOne(data, size);
}
#endif
