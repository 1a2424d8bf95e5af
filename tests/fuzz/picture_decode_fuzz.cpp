// Fuzz target: stored pictures of a block-stream recording through one camera's decode slot
// (decode, night view, BGR24 scaling). Built alone for libFuzzer; the players' gtest includes this
// file with DIDO_FUZZ_NO_ENTRY to run the body on real and mutated streams in every test run.
//
// Input: byte 0 options (bit 0 night view, bits 1-2 output size, bit 3 flush before every packet),
// byte 1 the camera's coded size, then packets, each a 16-bit little-endian length and that many
// bytes (the last one takes what is left).

#include "players/picture_decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

int PictureDecodeFuzzOne(const uint8_t* data, size_t size)
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size < 2)
        return 0;
    static const int kCoded[][2] = {{64, 48}, {176, 144}, {640, 480}, {320, 240}};
    static const int kOut[][2] = {{0, 0}, {320, 240}, {160, 120}, {333, 199}};
    const uint8_t options = data[0];
    const int* coded = kCoded[data[1] % 4];
    const int* out = kOut[(options >> 1) & 3];
    const int outWidth = out[0] ? out[0] : coded[0];
    const int outHeight = out[0] ? out[1] : coded[1];

    ST_DECODER_SLOT slot;
    // The night-view graph is built on demand by the first night-view picture.
    if (!OpenDecoder(slot, coded[0], coded[1]))
        return 0;
    size_t at = 2;
    for (int packets = 0; at < size && packets < 64; ++packets) {
        size_t length = size - at;
        if (length >= 2) {
            length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
            at += 2;
            if (length > size - at)
                length = size - at;
        }
        if (options & 8)
            FlushDecoder(slot);
        if (DecodePacket(slot, data + at, length))
            FinishPicture(slot, options & 1, outWidth, outHeight);
        at += length;
    }
    return 0;
}

#ifndef DIDO_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PictureDecodeFuzzOne(data, size);
}

#include "tools/mediawriter/video_encoder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Random bytes almost never make a decodable stream, so the fuzzer starts from real ones: short
// writer-made streams in the input format above, written into the first corpus folder of the
// command line when it holds nothing yet.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    namespace fs = std::filesystem;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        std::error_code ec;
        if (arg[0] == '-' || !fs::is_directory(arg, ec))
            continue;
        if (!fs::is_empty(arg, ec))
            return 0;
        const int sizes[][3] = {{64, 48, 0}, {176, 144, 1}};
        for (const auto& sz : sizes) {
            mw::EncoderSettings settings;
            settings.width = sz[0];
            settings.height = sz[1];
            settings.gop = 3;
            std::vector<mw::EncodedFrame> frames;
            if (!mw::EncodeTestFrames(settings, 0, 5, &frames, nullptr))
                continue;
            for (uint8_t options : {0, 1, 8}) {
                std::vector<uint8_t> input = {options, static_cast<uint8_t>(sz[2])};
                for (const auto& f : frames) {
                    input.push_back(static_cast<uint8_t>(f.data.size()));
                    input.push_back(static_cast<uint8_t>(f.data.size() >> 8));
                    input.insert(input.end(), f.data.begin(), f.data.end());
                }
                const std::string name = "seed-" + std::to_string(sz[0]) + "-" + std::to_string(options);
                std::ofstream(fs::path(arg) / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
            }
        }
        return 0;
    }
    return 0;
}
#endif
