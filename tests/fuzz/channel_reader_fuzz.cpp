// Fuzz target: a channel-folder recording made of hostile bytes (index, frame data, audio index
// and audio data) loaded by the recording reader, then every frame's picture, header and sound
// fetched. Built alone for libFuzzer; a gtest includes this file with DIDO_FUZZ_NO_ENTRY to run
// the body on writer-made seeds and their mutations in the normal test run.
//
// Input: [0] stream kind selector, [1] entries per second, [2] frame count, [3..4] index length,
// [5..6] audio index length, then the index, the audio index, and the frame data (also used as
// the audio data).
//
// Speed: the four files lie in memory and are rewritten in place for each input. Writer-made
// seeds: JPEG and MPEG-4 recordings of the channel-folder writer, with their sound.

#include "channel/channel_folder_store.h"
#include "channel/channel_recording_reader.h"
#include "tests/fuzz/fuzz_media.h"
#include "tools/mediawriter/channel_writer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f)
        return false;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

} // namespace

int ChannelReaderFuzzOne(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    static const uint8_t kinds[] = {1, 3, 2, 255};
    const uint8_t kind = kinds[data[0] & 3];
    const uint16_t rate = data[1];
    const uint32_t frames = data[2] & 0x3F;
    size_t vdxLength = static_cast<size_t>(data[3] | (data[4] << 8));
    size_t adxLength = static_cast<size_t>(data[5] | (data[6] << 8));
    const uint8_t* p = data + 7;
    size_t left = size - 7;
    vdxLength = std::min(vdxLength, left);
    const uint8_t* vdx = p;
    p += vdxLength, left -= vdxLength;
    adxLength = std::min(adxLength, left);
    const uint8_t* adx = p;
    p += adxLength, left -= adxLength;

    namespace fs = std::filesystem;
    static const fuzzmedia::Scratch scratch("reader-fuzz");
    static const fs::path root = scratch.Folder();
    static const std::string title = "R000000001,2020-01-01,10-00-00";
    std::error_code ec;
    static const bool folders = fs::create_directories(root / "CH1" / "normal", ec) &&
                                fs::create_directories(root / "audio" / "normal", ec);
    (void)folders;
    const std::string base = (root / "CH1" / "normal" / title).string();
    const std::string audio = (root / "audio" / "normal" / title).string();
    if (!WriteFuzzFile(base + ".vdx", vdx, vdxLength) || !WriteFuzzFile(base + ".vdd", p, left) ||
        !WriteFuzzFile(audio + ".adx", adx, adxLength) || !WriteFuzzFile(audio + ".add", p, left))
        return 0;

    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    {
        CChannelListEntry entry;
        entry.m_basePaths = {base};
        entry.m_frameCount = frames;
        entry.m_streamKind = kind;
        entry.m_entriesPerSecond = rate;
        CChannelRecordingReader reader;
        reader.SelectEntry(entry);
        if (reader.LoadRecording(nullptr) == 1)
        {
            for (uint32_t i = 0; i <= frames; ++i)
            {
                reader.ReadFrameHeader(i);
                reader.OpenDecoder();
                reader.GetFrameImageNext(i);
                reader.GetAudioForFrame(i);
            }
            for (uint32_t i = frames; i-- > 0;)
                reader.GetFrameImageAt(i);
            for (size_t m = 0; m < reader.m_eventFlags.size(); ++m)
                (void)reader.GetEventNames(m);
        }
    }
    av_log_set_level(level);
    return 0;
}

namespace readerfuzz {

// Writer-made seeds: a JPEG and an MPEG-4 recording of the channel-folder writer with their sound,
// as the input carries them (index, audio index, frame data).
inline void WriteWriterSeeds(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fuzzmedia::Scratch scratch("reader-seeds");
    for (const mw::ChannelVideo video : {mw::ChannelVideo::Jpeg, mw::ChannelVideo::Mpeg4}) {
        const bool mpeg4 = video == mw::ChannelVideo::Mpeg4;
        const fs::path root = fs::path(scratch.Folder()) / (mpeg4 ? "mpeg4" : "jpeg");
        mw::ChannelCardSpec card;
        mw::ChannelRecordingSpec r;
        r.video = video;
        r.width = 64;
        r.height = 48;
        r.gop = 3;
        r.audio = true;
        r.files = {mw::ChannelFileSpec{}};
        r.files[0].frameCount = 6;
        card.recordings = {r};
        card.logFolder = false;
        mw::ChannelCardRecord record;
        std::string error;
        if (!mw::WriteChannelCard(root, card, &record, &error) || record.normal.empty() ||
            record.normal[0].basePaths.empty())
            continue;
        const std::string base = record.normal[0].basePaths[0];
        const std::vector<uint8_t> vdx = fuzzmedia::FileBytes(base + ".vdx");
        const std::vector<uint8_t> vdd = fuzzmedia::FileBytes(base + ".vdd");
        std::vector<uint8_t> adx;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root / "audio", ec))
            if (e.path().extension() == ".adx")
                adx = fuzzmedia::FileBytes(e.path().string());
        if (vdx.size() > 0xFFFF || adx.size() > 0xFFFF)
            continue;
        const uint32_t frames = record.normal[0].frameCount;
        std::vector<uint8_t> input = {uint8_t(mpeg4 ? 1 : 0), uint8_t(r.fps), uint8_t(frames & 0x3F),
                                      uint8_t(vdx.size()), uint8_t(vdx.size() >> 8),
                                      uint8_t(adx.size()), uint8_t(adx.size() >> 8)};
        input.insert(input.end(), vdx.begin(), vdx.end());
        input.insert(input.end(), adx.begin(), adx.end());
        input.insert(input.end(), vdd.begin(), vdd.end());
        fuzzmedia::WriteSeed(folder, mpeg4 ? "mpeg4-recording" : "jpeg-recording", input);
    }
}

} // namespace readerfuzz

#ifndef DIDO_FUZZ_NO_ENTRY
DIDO_FUZZ_WRITER_SEEDS(readerfuzz::WriteWriterSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ChannelReaderFuzzOne(data, size);
}
#endif
