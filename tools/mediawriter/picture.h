#pragma once
// Deterministic synthetic pictures for test recordings, and the measures tests compare pictures by.
//
// A test picture is a function of (frame index, width, height) only, so a test can rebuild the
// source of any frame it decoded. Each picture has a scrolling gradient, a fixed noise patch, a
// panel of text-like glyphs with the frame number in digits, a moving square and a moving disc
// (so consecutive frames differ and do not compress to nothing), and along the top edge a band of
// 20 black/white cells that carries the frame index (16 bits with guards and a parity cell), large
// enough to survive lossy coding and scaling; ReadFrameMark() reads it back.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mw {

// A planar YUV 4:2:0 picture with tightly packed planes: Y is width x height, U and V are
// ChromaWidth() x ChromaHeight(). Sample values are plain 8-bit numbers (the generator keeps luma
// in 16..235 and chroma in 16..240, so they read sensibly as limited or full range).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y, u, v;

    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
};

// The test picture of frame `frameIndex` (0..100,000,000) at width x height (each 16..8192); other
// arguments give an empty picture.
Picture MakeTestPicture(int frameIndex, int width, int height);

// Reads the frame-index band of a picture: `data` is the luma plane (bytesPerPixel 1) or a packed
// BGR/RGB picture (bytesPerPixel 3), `stride` the bytes per row. Works on scaled copies too.
// Returns the index modulo 65536, or -1 when the band is missing or damaged.
int ReadFrameMark(const uint8_t* data, int stride, int width, int height, int bytesPerPixel);

// Peak signal-to-noise ratio in dB of two 8-bit sample arrays of `rows` rows of `rowBytes` bytes
// (for BGR24, rowBytes = 3 x width). Equal arrays give 100.
double Psnr(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int rowBytes, int rows);
// PSNR of a picture's luma plane against another luma plane of the same size.
double PsnrY(const Picture& ref, const uint8_t* y, int stride);

// Converts (and scales, bilinear) a picture to packed BGR24 of dstWidth x dstHeight with rows of
// 3 x dstWidth bytes. `fullRange` reads the samples as full-range (JPEG) YUV, else limited range.
bool PictureToBgr24(const Picture& pic, int dstWidth, int dstHeight, bool fullRange, std::vector<uint8_t>* out);

} // namespace mw
