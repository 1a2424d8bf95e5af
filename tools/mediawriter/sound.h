#pragma once
// PCM test sound: a sine tone in the sample formats the recorders store.

#include <cstdint>
#include <vector>

namespace mw {

// `sampleCount` sample frames of a sine of `frequency` Hz at `sampleRate`, starting at sample
// `firstSample` of the tone (so chunks made one after another join without a seam), the same value
// on every channel, interleaved. bits 8: unsigned bytes with silence at 0x80; bits 16: signed
// little-endian. `amplitude` is the peak as a share of full scale (0..1). Invalid arguments give an
// empty result.
std::vector<uint8_t> MakeSinePcm(double frequency, int sampleRate, int channels, int bits, int64_t firstSample,
                                 int64_t sampleCount, double amplitude = 0.5);

} // namespace mw
