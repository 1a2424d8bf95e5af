// Fuzz target: channel-folder index and audio index bytes, parsed from memory and walked as files.
// Built alone for libFuzzer; a gtest includes this file with DIDO_FUZZ_NO_ENTRY to run the body on
// a small corpus in the normal test run.

#include "channel/frame_info_rec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

int ChannelIndexFuzzOne(const uint8_t* data, size_t size)
{
    // In memory: every record parse at every entry size the probe can choose.
    for (uint8_t entrySize : {66, 69})
    {
        CFrameInfoRec r;
        r.m_entrySize = entrySize;
        for (size_t at = 0; at + entrySize <= size && at < 64 * 69; at += entrySize)
            r.ParseIndexEntry(data + at, size - at);
    }
    for (uint8_t headerSize : {65, 66})
    {
        CFrameInfoRec r;
        r.m_headerSize = headerSize;
        r.ParseFrameHeader(data, size);
    }
    CFrameInfoRec t;
    t.ParseTrailer(data, size);
    t.ParseTrailerForced(data, size, size > 0 ? data[0] & 1 : 0);
    (void)t.m_text1.GetTextFromUtf8();
    CAudioIndexRec a;
    a.ParseEntry(data, size);

    // As files: probe, size-code probe and both walks.
    static const std::string base = "/tmp/dido-index-fuzz-" + std::to_string(getpid());
    for (const char* ext : {".vdx", ".vdd"})
    {
        FILE* f = std::fopen((base + ext).c_str(), "wb");
        if (!f)
            return 0;
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CFrameInfoRec r;
    uint32_t count = 0;
    if (r.ProbeIndexFile(base + ".vdx"))
    {
        r.ProbeSizeCode(base);
        r.WalkIndexFileForced(base + ".vdx", &count, 1);
        r.WalkIndexFile(base + ".vdx", &count);
    }
    std::remove((base + ".vdx").c_str());
    std::remove((base + ".vdd").c_str());
    return 0;
}

#ifndef DIDO_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ChannelIndexFuzzOne(data, size);
}
#endif
