#pragma once
// What the fuzz targets share: a scratch folder in memory for the media they make, a small card
// (every search and walk over it reads little, so an input runs in milliseconds), and the seeds
// made by the test-media writer.
//
// Seeds. A target with writer-made seeds defines LLVMFuzzerInitialize through
// DIDO_FUZZ_WRITER_SEEDS: before libFuzzer reads its corpus folders, the seeds are written into the
// first folder named on the command line (the run's own work folder), as files "writer-*". The
// replay program of the normal build writes them into a folder of its own and replays them too,
// through DidoFuzzWriteSeeds.

#include "tools/mediawriter/card_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzmedia {

// A folder of this process for the media, removed when the process ends. It lies in memory
// (/dev/shm) where the machine has it, else under TMPDIR or /tmp.
class Scratch {
public:
    explicit Scratch(const char* name)
    {
        std::string base = "/dev/shm";
        if (::access(base.c_str(), W_OK | X_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
        }
        m_folder = base + "/dido-" + name + "-" + std::to_string(::getpid());
        ::mkdir(m_folder.c_str(), 0700);
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The example card made small: a recorder partition of 700 sectors behind a small FAT partition,
// its recordings of four frames a segment (two cameras), three events and two short log sessions.
inline mw::CardDescription SmallCardDescription()
{
    mw::ExampleCardOptions o;
    o.encoded = false;
    o.cardBytes = 2ull << 20; // the writer's smallest card
    mw::CardDescription d = mw::MakeExampleCardDescription(o);
    d.recorderFirstSector = 256;
    d.recorderSectors = 700;
    d.stubPictureBytes = 200;
    for (mw::RecordingSpec& r : d.normalRecordings)
        r.framesPerSegment = 4;
    for (mw::RecordingSpec& r : d.eventRecordings) {
        r.framesPerSegment = 4;
        for (mw::TriggerSpec& t : r.triggers)
            t.frameIndex = 5; // in the second segment, as on the example card
    }
    d.logSessions[0].records = 12;
    d.logSessions[1].records = 8;
    return d;
}

// Writes one seed file; `control` (when not negative) goes in front of the bytes.
inline void WriteSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                      int control = -1)
{
    const std::string path = folder + "/writer-" + name;
    FILE* f = std::fopen(path.c_str(), "wbe");
    if (f == nullptr)
        return;
    if (control >= 0)
        std::fputc(control, f);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The bytes of a file (empty when it cannot be read).
inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr)
        return out;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

// The first folder named on a libFuzzer command line (the run's work corpus); empty when none.
inline std::string FirstCorpusFolder(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] == '-')
            continue;
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec))
            return argv[i];
    }
    return {};
}

} // namespace fuzzmedia

// Defines the entry points that write a target's writer-made seeds (`writeSeeds` takes a folder).
#define DIDO_FUZZ_WRITER_SEEDS(writeSeeds)                                                                 \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                         \
    {                                                                                                    \
        const std::string folder = fuzzmedia::FirstCorpusFolder(*argc, *argv);                           \
        if (!folder.empty())                                                                             \
            writeSeeds(folder);                                                                          \
        return 0;                                                                                        \
    }                                                                                                    \
    extern "C" void DidoFuzzWriteSeeds(const char* folder) { writeSeeds(std::string(folder)); }
