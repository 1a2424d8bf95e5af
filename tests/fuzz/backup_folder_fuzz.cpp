// Fuzz target: opening backup containers and data folders of block files written from the input.
// Built alone for libFuzzer; a gtest includes this file with DIDO_FUZZ_NO_ENTRY to run the body on
// a small corpus in the normal test run.
//
// Input: byte 0 chooses what to do (low three bits) and two options (bit 6: a "medium removed"
// request waits in the worker's queue; bit 7: the whole loading runs, lists and checks included,
// instead of the opener alone).
//   0  the rest is a container, descrambled (the harness scrambles it with the key its header
//      names); 1  the same, its second half being the container's volume 1;
//   2  the rest is a recording file of a data folder; 3  a log file of a data folder;
//   4  patches (below) on a writer-made container of a small card, descrambled;
//   5  patches on the recording files of the card's data folder; 6  on its log files;
//   7  patches on a two-volume container of the card (the patch's top offset bit picks volume 1).
// Patches, until the input ends: an op byte, then by op % 2
//   0  offset u32, length u8, bytes: write bytes at the offset (modulo the file's size)
//   1  offset u32, value u32: write a 32-bit value (counts, places, laps, links, lengths)
// For the folder modes the op byte's high bits pick the file (op / 2 modulo the number of files).
//
// Speed: the media are those of a small card (fuzz_media.h), written in memory. Writer-made seeds:
// the card's container (one and two volumes), one of its recording files and one of its log
// files as raw media, and every patch mode.

#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "sources/backup_key.h"
#include "sources/record_store.h"
#include "sources/source_reader.h"
#include "tests/fuzz/fuzz_media.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/container_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bakfuzz {

using Bytes = std::vector<uint8_t>;

// The folder of this process for the media (in memory where the machine allows).
inline const std::string& ScratchFolder()
{
    static const fuzzmedia::Scratch scratch("bak-fuzz");
    return scratch.Folder();
}

inline bool ReadAll(const std::string& path, Bytes* out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const off_t size = lseek(fd, 0, SEEK_END);
    out->assign(static_cast<size_t>(size), 0);
    const bool ok = size == 0 || pread(fd, out->data(), out->size(), 0) == ssize_t(out->size());
    close(fd);
    return ok;
}

inline bool WriteAll(const std::string& path, const Bytes& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = bytes.empty() || write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return ok;
}

// The container's bytes as stored <-> descrambled: the header under key byte 122, the rest (and
// every byte of a further volume) under the key byte its header names.
inline void Scramble(Bytes& volume0, Bytes* volume1)
{
    const uint8_t keyIndex = volume0.size() > 22 ? static_cast<uint8_t>(volume0[22]) : 0;
    const uint8_t header = BackupKeyByte(BACKUP_HEADER_KEY_INDEX);
    const uint8_t key = BackupKeyByte(keyIndex);
    for (size_t i = 0; i < volume0.size(); ++i)
        volume0[i] ^= i < 48 ? header : key;
    if (volume1 != nullptr)
        for (uint8_t& b : *volume1)
            b ^= key;
}
inline void Descramble(Bytes& volume0, Bytes* volume1)
{
    const uint8_t header = BackupKeyByte(BACKUP_HEADER_KEY_INDEX);
    const uint8_t keyIndex = volume0.size() > 22 ? static_cast<uint8_t>(volume0[22] ^ header) : 0;
    const uint8_t key = BackupKeyByte(keyIndex);
    for (size_t i = 0; i < volume0.size(); ++i)
        volume0[i] ^= i < 48 ? header : key;
    if (volume1 != nullptr)
        for (uint8_t& b : *volume1)
            b ^= key;
}

struct NamedFile {
    std::string rel; // path inside the medium's folder
    Bytes bytes;
};

// The writer-made media of a small card, descrambled where scrambled.
struct Base {
    Bytes container;              // one volume
    Bytes twoVolumes[2];          // two volumes
    std::vector<NamedFile> recordings;
    std::vector<NamedFile> logs;
    bool ok = false;
};

inline Base MakeBase()
{
    Base b;
    mw::CardDescription d = fuzzmedia::SmallCardDescription();
    // The log ring wraps, so one log file holds the end of one lap and the start of the next.
    d.log.sectors = 64; // the writer's smallest area
    d.logSessions[0].records = 72;
    const std::string folder = ScratchFolder() + "/base";
    mkdir(folder.c_str(), 0700);
    const std::string image = folder + "/card.img";
    mw::CardManifest manifest;
    std::string error;
    if (!mw::WriteCard(image, d, &manifest, &error))
        return b;
    mw::CardContainerOptions one;
    mw::CardContainerOptions two;
    two.volumes = 2;
    two.runPerRecording = true;
    if (!mw::ExportCardAsContainer(image, manifest, folder + "/one.bak", one, nullptr, &error) ||
        !mw::ExportCardAsContainer(image, manifest, folder + "/two.bak", two, nullptr, &error) ||
        !ReadAll(folder + "/one.bak", &b.container) || !ReadAll(folder + "/two.bak", &b.twoVolumes[0]) ||
        !ReadAll(folder + "/two_1.bak", &b.twoVolumes[1]))
        return b;
    Descramble(b.container, nullptr);
    Descramble(b.twoVolumes[0], &b.twoVolumes[1]);
    std::vector<mw::ExportedBlockFile> files;
    if (!mw::ExportCardAsDataFolder(image, manifest, folder + "/data", {}, &files, &error))
        return b;
    for (const mw::ExportedBlockFile& f : files) {
        NamedFile n;
        n.rel = std::filesystem::relative(f.path, folder + "/data").string();
        if (!ReadAll(f.path, &n.bytes))
            return b;
        (f.area == 4 ? b.logs : b.recordings).push_back(std::move(n));
    }
    b.ok = !b.recordings.empty() && !b.logs.empty();
    return b;
}

inline const Base& TheBase()
{
    static const Base base = MakeBase();
    return base;
}

// Reads input fields; a field past the end reads as zero.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(U8()) << (8 * k);
        return v;
    }
    Bytes Rest()
    {
        Bytes out(data + at, data + size);
        at = size;
        return out;
    }
};

// Applies the input's patches to the files; `pick` chooses the file of an op byte.
template <class Pick>
void Patch(Cursor& in, Pick pick)
{
    for (int count = 0; in.More() && count < 64; ++count) {
        const uint8_t op = in.U8();
        const uint32_t offset = in.U32();
        Bytes* file = pick(op, offset);
        if (op % 2 == 0) {
            const uint8_t length = in.U8();
            for (uint32_t k = 0; k < length; ++k) {
                const uint8_t v = in.U8();
                if (file != nullptr && !file->empty())
                    (*file)[(size_t(offset & 0x7FFFFFFF) + k) % file->size()] = v;
            }
        } else {
            const uint32_t value = in.U32();
            if (file != nullptr && !file->empty())
                for (int k = 0; k < 4; ++k)
                    (*file)[(size_t(offset & 0x7FFFFFFF) + k) % file->size()] = uint8_t(value >> (8 * k));
        }
    }
}

inline void Open(const std::string& root, uint8_t kind, bool load)
{
    CSourceReader reader;
    CRecordStore store;
    store.m_strRoot = root;
    store.m_kind = kind;
    store.m_nSourceFiles = 1;
    store.m_pReader = &reader;
    uint8_t buffer[512];
    if (load)
        store.Load(nullptr);
    else if (kind == SOURCE_BACKUP)
        store.OpenBackup(nullptr, &reader, buffer);
    else
        store.OpenDataFolder(nullptr, &reader, buffer);
    // The openers never enter a run that ends before it begins.
    if (!load)
        for (const auto* table : {&reader.BackupEntries(), &reader.FolderEntries()})
            for (const ST_VSD_INF& e : *table)
                if (e.firstSector >= e.endSector)
                    std::abort();
    reader.Close();
}

inline int BackupFolderFuzzOne(const uint8_t* data, size_t size)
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
    const bool load = (control & 0x80) != 0;
    const uint8_t mode = control & 0x07;
    const std::string root = ScratchFolder() + "/medium";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root, ec);

    if (mode == 0 || mode == 1 || mode == 4 || mode == 7) {
        Bytes volume0;
        Bytes volume1;
        bool second = false;
        if (mode == 0) {
            volume0 = in.Rest();
        } else if (mode == 1) {
            Bytes all = in.Rest();
            volume0.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2));
            volume1.assign(all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), all.end());
            second = true;
        } else {
            const Base& base = TheBase();
            if (!base.ok)
                return 0;
            if (mode == 4) {
                volume0 = base.container;
            } else {
                volume0 = base.twoVolumes[0];
                volume1 = base.twoVolumes[1];
                second = true;
            }
            Patch(in, [&](uint8_t, uint32_t offset) { return mode == 7 && (offset & 0x80000000u) ? &volume1 : &volume0; });
        }
        Scramble(volume0, second ? &volume1 : nullptr);
        if (!WriteAll(root + "/x.bak", volume0) || (second && !WriteAll(root + "/x_1.bak", volume1)))
            return 0;
        Open(root, SOURCE_BACKUP, load);
        return 0;
    }

    std::vector<NamedFile> files;
    if (mode == 2) {
        files.push_back({"normal/20240506123456.qfd", in.Rest()});
    } else if (mode == 3) {
        files.push_back({"log/20240506123456.qlog", in.Rest()});
    } else {
        const Base& base = TheBase();
        if (!base.ok)
            return 0;
        files = mode == 5 ? base.recordings : base.logs;
        Patch(in, [&](uint8_t op, uint32_t) { return &files[(op / 2) % files.size()].bytes; });
    }
    for (const NamedFile& f : files) {
        const std::filesystem::path path = std::filesystem::path(root) / f.rel;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (!WriteAll(path.string(), f.bytes))
            return 0;
    }
    Open(root, SOURCE_DATA_FOLDER, load);
    return 0;
}

// Writer-made seeds: the small card's container (descrambled, as the input gives it), its two
// volumes as two equal halves, one recording file and one log file of its data folder, each
// opened alone and loaded whole; and every patch mode.
inline void WriteWriterSeeds(const std::string& folder)
{
    const Base& base = TheBase();
    if (!base.ok)
        return;
    for (const int load : {0x00, 0x80}) {
        const std::string suffix = load != 0 ? "-load" : "";
        fuzzmedia::WriteSeed(folder, "container" + suffix, base.container, 0x00 | load);
        Bytes halves[2] = {base.twoVolumes[0], base.twoVolumes[1]};
        const size_t half = std::max(halves[0].size(), halves[1].size());
        halves[0].resize(half, 0);
        halves[1].resize(half, 0);
        halves[0].insert(halves[0].end(), halves[1].begin(), halves[1].end());
        fuzzmedia::WriteSeed(folder, "two-volumes" + suffix, halves[0], 0x01 | load);
        fuzzmedia::WriteSeed(folder, "recording-file" + suffix, base.recordings.front().bytes, 0x02 | load);
        fuzzmedia::WriteSeed(folder, "log-file" + suffix, base.logs.front().bytes, 0x03 | load);
        for (int mode = 4; mode < 8; ++mode)
            fuzzmedia::WriteSeed(folder, "patches-" + std::to_string(mode) + suffix, {}, mode | load);
    }
}

} // namespace bakfuzz

#ifndef DIDO_FUZZ_NO_ENTRY
DIDO_FUZZ_WRITER_SEEDS(bakfuzz::WriteWriterSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return bakfuzz::BackupFolderFuzzOne(data, size);
}
#endif
