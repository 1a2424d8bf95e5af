#include "tools/mediawriter/sound.h"

#include <cmath>

namespace mw {

std::vector<uint8_t> MakeSinePcm(double frequency, int sampleRate, int channels, int bits, int64_t firstSample,
                                 int64_t sampleCount, double amplitude)
{
    std::vector<uint8_t> out;
    if (!(frequency >= 0) || sampleRate <= 0 || channels < 1 || channels > 8 || (bits != 8 && bits != 16) ||
        firstSample < 0 || sampleCount < 0 || sampleCount > (int64_t{1} << 28) || !(amplitude >= 0 && amplitude <= 1))
        return out;
    const int bytes = bits / 8;
    out.reserve(static_cast<size_t>(sampleCount) * channels * bytes);
    for (int64_t i = 0; i < sampleCount; ++i) {
        // The phase depends only on the absolute sample number, so chunks join without a seam.
        double cycles = frequency * static_cast<double>(firstSample + i) / sampleRate;
        double s = amplitude * std::sin(2.0 * M_PI * (cycles - std::floor(cycles)));
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(std::lround(128.0 + 127.0 * s)));
            } else {
                auto v = static_cast<int16_t>(std::lround(32767.0 * s));
                out.push_back(static_cast<uint8_t>(v & 0xFF));
                out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
            }
        }
    }
    return out;
}

} // namespace mw
