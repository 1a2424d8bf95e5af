// dido-mkmedia: makes test media from the command line.
//
//   dido-mkmedia image PATH SIZE
//       a sparse, all-zero image file of SIZE bytes (suffix K, M, G or T: powers of 1024)
//   dido-mkmedia frames CODEC COUNT OUT [--first N] [--size WxH] [--fps F] [--gop G]
//                       [--quality Q] [--profile baseline|main] [--stream]
//       COUNT test frames coded with CODEC (jpeg, h264, mpeg4): one file per frame in the folder
//       OUT (frame_00000.jpg, ...), or with --stream all packets back to back in the file OUT
//       (an Annex-B stream for h264)

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/mediawriter/sparse_image.h"
#include "tools/mediawriter/video_encoder.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: dido-mkmedia image PATH SIZE[K|M|G|T]\n"
                 "       dido-mkmedia frames jpeg|h264|mpeg4 COUNT OUT [--first N] [--size WxH] [--fps F]\n"
                 "                    [--gop G] [--quality Q] [--profile baseline|main] [--stream]\n");
    return 2;
}

bool ParseUInt(const char* text, uint64_t* out)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool ParseInt(const char* text, int lo, int hi, int* out)
{
    uint64_t v = 0;
    if (!ParseUInt(text, &v) || v < static_cast<uint64_t>(lo) || v > static_cast<uint64_t>(hi))
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseSize(std::string text, uint64_t* out)
{
    int shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        case 'T': case 't': shift = 40; break;
        default: break;
        }
        if (shift)
            text.pop_back();
    }
    uint64_t v = 0;
    if (!ParseUInt(text.c_str(), &v) || v > (UINT64_MAX >> shift))
        return false;
    *out = v << shift;
    return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, bool append)
{
    std::FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int MakeImage(int argc, char** argv)
{
    uint64_t size = 0;
    if (argc != 4 || !ParseSize(argv[3], &size))
        return Usage();
    mw::SparseImage image;
    if (!image.Create(argv[2], size)) {
        std::fprintf(stderr, "dido-mkmedia: %s\n", image.LastError().c_str());
        return 1;
    }
    return 0;
}

int MakeFrames(int argc, char** argv)
{
    if (argc < 5)
        return Usage();
    mw::EncoderSettings settings;
    std::string codec = argv[2];
    if (codec == "jpeg")
        settings.codec = mw::VideoCodec::Jpeg;
    else if (codec == "h264")
        settings.codec = mw::VideoCodec::H264;
    else if (codec == "mpeg4")
        settings.codec = mw::VideoCodec::Mpeg4;
    else
        return Usage();
    int count = 0, first = 0;
    if (!ParseInt(argv[3], 0, 1000000, &count))
        return Usage();
    std::filesystem::path out = argv[4];
    bool stream = false;
    for (int i = 5; i < argc; ++i) {
        std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (opt == "--stream") {
            stream = true;
            continue;
        }
        if (!value)
            return Usage();
        ++i;
        if (opt == "--first") {
            ok = ParseInt(value, 0, 100000000, &first);
        } else if (opt == "--fps") {
            ok = ParseInt(value, 1, 240, &settings.fps);
        } else if (opt == "--gop") {
            ok = ParseInt(value, 1, 10000, &settings.gop);
        } else if (opt == "--quality") {
            ok = ParseInt(value, 0, 51, &settings.quality);
        } else if (opt == "--profile") {
            std::string p = value;
            ok = p == "baseline" || p == "main";
            settings.profile = p == "main" ? mw::H264Profile::Main : mw::H264Profile::Baseline;
        } else if (opt == "--size") {
            std::string v = value;
            size_t x = v.find('x');
            ok = x != std::string::npos && ParseInt(v.substr(0, x).c_str(), 16, 8192, &settings.width) &&
                 ParseInt(v.substr(x + 1).c_str(), 16, 8192, &settings.height);
        } else {
            ok = false;
        }
        if (!ok)
            return Usage();
    }

    std::vector<mw::EncodedFrame> frames;
    std::string error;
    if (!mw::EncodeTestFrames(settings, first, count, &frames, &error)) {
        std::fprintf(stderr, "dido-mkmedia: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    if (stream) {
        if (!WriteFile(out, {}, false)) {
            std::fprintf(stderr, "dido-mkmedia: cannot write %s\n", out.c_str());
            return 1;
        }
    } else {
        std::filesystem::create_directories(out, ec);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        std::filesystem::path target = out;
        if (!stream) {
            char name[64];
            std::snprintf(name, sizeof name, "frame_%05zu.%s", static_cast<size_t>(first) + i,
                          mw::CodecFileExtension(settings.codec));
            target /= name;
        }
        if (!WriteFile(target, frames[i].data, stream)) {
            std::fprintf(stderr, "dido-mkmedia: cannot write %s\n", target.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    if (argc < 2)
        return Usage();
    std::string cmd = argv[1];
    if (cmd == "image")
        return MakeImage(argc, argv);
    if (cmd == "frames")
        return MakeFrames(argc, argv);
    return Usage();
}
