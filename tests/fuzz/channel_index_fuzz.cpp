// Fuzz target: channel-folder index and audio index bytes, parsed from memory and walked as files.
// Built alone for libFuzzer; a gtest includes this file with DIDO_FUZZ_NO_ENTRY to run the body on
// a small corpus in the normal test run.

#include "channel/frame_info_rec.h"
#include "tests/fuzz/fuzz_media.h"
#include "tools/mediawriter/channel_writer.h"

#include <algorithm>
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
    static const fuzzmedia::Scratch scratch("index-fuzz");
    static const std::string base = scratch.Folder() + "/R000000001,2020-01-01,10-00-00";
    for (const char* ext : {".vdx", ".vdd"})
    {
        FILE* f = std::fopen((base + ext).c_str(), "wbe");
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
    return 0;
}

namespace indexfuzz {

// Writer-made seeds: the index files of a JPEG and an MPEG-4 recording (66- and 69-byte entries)
// of the channel-folder writer, and the start of a frame data file.
inline void WriteWriterSeeds(const std::string& folder)
{
    const fuzzmedia::Scratch scratch("index-seeds");
    int n = 0;
    for (const mw::ChannelVideo video : {mw::ChannelVideo::Jpeg, mw::ChannelVideo::Mpeg4}) {
        for (const uint8_t version : {uint8_t(1), uint8_t(2)}) {
            const std::string root = scratch.Folder() + "/" + std::to_string(n++);
            mw::ChannelCardSpec card;
            mw::ChannelRecordingSpec r;
            r.video = video;
            r.width = 64;
            r.height = 48;
            r.version = version;
            r.files = {mw::ChannelFileSpec{}};
            r.files[0].frameCount = 6;
            card.recordings = {r};
            card.logFolder = false;
            mw::ChannelCardRecord record;
            std::string error;
            if (!mw::WriteChannelCard(root, card, &record, &error) || record.normalFiles.empty())
                continue;
            const std::string vdx = record.normalFiles[0];
            const std::string name = std::string(video == mw::ChannelVideo::Mpeg4 ? "mpeg4" : "jpeg") + "-v" +
                                     std::to_string(version);
            fuzzmedia::WriteSeed(folder, name + "-index", fuzzmedia::FileBytes(vdx));
            std::vector<uint8_t> vdd = fuzzmedia::FileBytes(vdx.substr(0, vdx.size() - 4) + ".vdd");
            vdd.resize(std::min<size_t>(vdd.size(), 512));
            fuzzmedia::WriteSeed(folder, name + "-frame", vdd);
        }
    }
}

} // namespace indexfuzz

#ifndef DIDO_FUZZ_NO_ENTRY
DIDO_FUZZ_WRITER_SEEDS(indexfuzz::WriteWriterSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ChannelIndexFuzzOne(data, size);
}
#endif
