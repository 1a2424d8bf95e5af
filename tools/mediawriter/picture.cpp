#include "tools/mediawriter/picture.h"

#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace mw {

namespace {

constexpr int kMarkCells = 20;
// Keeps the motion arithmetic inside int (about 38 days of frames at 30 fps).
constexpr int kMaxFrameIndex = 100000000;

// Position bouncing between 0 and range as t grows.
int Bounce(int t, int range)
{
    if (range <= 0)
        return 0;
    int m = t % (2 * range);
    return m <= range ? m : 2 * range - m;
}

uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// 3x5 digit glyphs, rows top to bottom, 3 bits per row with the left pixel in the high bit.
constexpr uint16_t kDigits[10] = {
    0b111101101101111, 0b010110010010111, 0b111001111100111, 0b111001111001111, 0b101101111001001,
    0b111100111001111, 0b111100111101111, 0b111001010010010, 0b111101111101111, 0b111101111001111,
};

int MarkBandHeight(int height) { return height / 12 > 4 ? height / 12 : 4; }

// Cell values of the frame-index band: white guard, black guard, 16 index bits (high bit first),
// even parity, black end.
void MarkCells(int frameIndex, bool cells[kMarkCells])
{
    unsigned v = static_cast<unsigned>(frameIndex) & 0xFFFF;
    int ones = 0;
    cells[0] = true;
    cells[1] = false;
    for (int b = 0; b < 16; ++b) {
        cells[2 + b] = ((v >> (15 - b)) & 1) != 0;
        ones += cells[2 + b];
    }
    cells[18] = (ones & 1) != 0;
    cells[19] = false;
}

struct Yuv {
    int y, u, v;
};

// Everything of one frame that does not depend on the pixel.
struct Scene {
    int w, h, frame, band;
    bool cells[kMarkCells];
    int sqX, sqY, sqS;
    int dcX, dcY, dcR;
    int tx0, ty0, tx1, ty1, k;
    int nx0, ny0, nx1, ny1;

    Scene(int frameIndex, int width, int height)
        : w(width), h(height), frame(frameIndex), band(MarkBandHeight(height))
    {
        MarkCells(frameIndex, cells);
        sqS = h / 6 > 4 ? h / 6 : 4;
        sqX = Bounce(frame * 6, w - sqS);
        sqY = band + Bounce(frame * 2 + h / 3, h - band - sqS);
        dcR = h / 10 > 3 ? h / 10 : 3;
        dcX = dcR + Bounce(frame * 5 + w / 4, w - 2 * dcR);
        dcY = band + dcR + Bounce(frame * 3, h - band - 2 * dcR);
        tx0 = w * 9 / 16;
        tx1 = w * 15 / 16;
        ty0 = band + h / 12;
        ty1 = h / 2 + h / 12;
        k = h / 160 > 1 ? h / 160 : 1;
        nx0 = w / 16;
        nx1 = w / 16 + w / 4;
        ny0 = h * 5 / 8;
        ny1 = h * 7 / 8;
    }

    uint16_t Glyph(int row, int col) const
    {
        if (row == 0 && col < 6) {
            int digit = frame;
            for (int i = 5; i > col; --i)
                digit /= 10;
            return kDigits[digit % 10];
        }
        if (row == 0 && col == 6)
            return 0;
        // Words of pseudo-random glyphs that change every 8 frames.
        uint32_t r = Hash(static_cast<uint32_t>(row * 131 + col * 7919) ^ Hash(static_cast<uint32_t>(frame / 8)));
        if (r % 6 == 0)
            return 0;
        return static_cast<uint16_t>(((r >> 8) & 0x7FFF) | 0x0010);
    }

    bool Ink(int x, int y) const
    {
        int lx = x - tx0 - 2 * k, ly = y - ty0 - 2 * k;
        if (lx < 0 || ly < 0 || x >= tx1 - 2 * k || y >= ty1 - 2 * k)
            return false;
        int gx = (lx % (4 * k)) / k, gy = (ly % (7 * k)) / k;
        if (gx >= 3 || gy >= 5)
            return false;
        uint16_t g = Glyph(ly / (7 * k), lx / (4 * k));
        return ((g >> (14 - (gy * 3 + gx))) & 1) != 0;
    }

    Yuv Sample(int x, int y) const
    {
        if (y < band)
            return {cells[x * kMarkCells / w] ? 235 : 16, 128, 128};
        int dx = x - dcX, dy = y - dcY;
        if (dx * dx + dy * dy <= dcR * dcR)
            return {45, 190, 110};
        if (x >= sqX && x < sqX + sqS && y >= sqY && y < sqY + sqS)
            return {200, 80, 190};
        if (x >= tx0 && x < tx1 && y >= ty0 && y < ty1)
            return {Ink(x, y) ? 35 : 210, 128, 128};
        Yuv c;
        c.y = 40 + Bounce(x * 3 + y * 2 + frame * 4, 255) * 110 / 255;
        c.u = 128 + (Bounce(x + frame * 3, 255) - 128) / 3;
        c.v = 128 + (Bounce(y * 2 + frame * 2 + 100, 255) - 128) / 3;
        // A fixed patch of fine noise: costly to code, the same in every frame.
        if (x >= nx0 && x < nx1 && y >= ny0 && y < ny1)
            c.y += static_cast<int>(Hash(static_cast<uint32_t>(y * 8192 + x)) % 21) - 10;
        return c;
    }
};

} // namespace

Picture MakeTestPicture(int frameIndex, int width, int height)
{
    Picture pic;
    if (width < 16 || height < 16 || width > 8192 || height > 8192 || frameIndex < 0 ||
        frameIndex > kMaxFrameIndex)
        return pic;
    pic.width = width;
    pic.height = height;
    const Scene scene(frameIndex, width, height);
    const int cw = pic.ChromaWidth(), ch = pic.ChromaHeight();
    pic.y.resize(static_cast<size_t>(width) * height);
    // Chroma is the mean of each 2x2 block's full-resolution chroma.
    std::vector<int> usum(static_cast<size_t>(cw) * ch, 0), vsum(usum.size(), 0), n(usum.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Yuv c = scene.Sample(x, y);
            pic.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(c.y);
            size_t ci = static_cast<size_t>(y / 2) * cw + x / 2;
            usum[ci] += c.u;
            vsum[ci] += c.v;
            ++n[ci];
        }
    }
    pic.u.resize(usum.size());
    pic.v.resize(usum.size());
    for (size_t i = 0; i < usum.size(); ++i) {
        pic.u[i] = static_cast<uint8_t>((usum[i] + n[i] / 2) / n[i]);
        pic.v[i] = static_cast<uint8_t>((vsum[i] + n[i] / 2) / n[i]);
    }
    return pic;
}

int ReadFrameMark(const uint8_t* data, int stride, int width, int height, int bytesPerPixel)
{
    if (!data || width < kMarkCells || height < 4 || (bytesPerPixel != 1 && bytesPerPixel != 3) ||
        stride < width * bytesPerPixel)
        return -1;
    const int band = MarkBandHeight(height);
    const int y0 = band / 4;
    const int y1 = band * 3 / 4 > y0 ? band * 3 / 4 : y0 + 1;
    bool cells[kMarkCells];
    for (int i = 0; i < kMarkCells; ++i) {
        int x0 = width * i / kMarkCells, x1 = width * (i + 1) / kMarkCells;
        int q = (x1 - x0) / 4;
        x0 += q;
        x1 -= q;
        if (x1 <= x0)
            x1 = x0 + 1;
        long sum = 0, count = 0;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = data + static_cast<size_t>(y) * stride;
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < bytesPerPixel; ++c, ++count)
                    sum += row[x * bytesPerPixel + c];
        }
        long mean = sum / count;
        if (mean > 96 && mean < 160)
            return -1; // neither black nor white: no band here
        cells[i] = mean >= 160;
    }
    int value = 0, ones = 0;
    for (int b = 0; b < 16; ++b) {
        value = (value << 1) | (cells[2 + b] ? 1 : 0);
        ones += cells[2 + b];
    }
    if (!cells[0] || cells[1] || cells[19] || cells[18] != ((ones & 1) != 0))
        return -1;
    return value;
}

double Psnr(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int rowBytes, int rows)
{
    if (!a || !b || rowBytes <= 0 || rows <= 0)
        return 0.0;
    uint64_t sse = 0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* pa = a + static_cast<size_t>(r) * strideA;
        const uint8_t* pb = b + static_cast<size_t>(r) * strideB;
        for (int i = 0; i < rowBytes; ++i) {
            int d = pa[i] - pb[i];
            sse += static_cast<uint64_t>(d * d);
        }
    }
    if (sse == 0)
        return 100.0;
    double mse = static_cast<double>(sse) / (static_cast<double>(rowBytes) * rows);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double PsnrY(const Picture& ref, const uint8_t* y, int stride)
{
    return Psnr(ref.y.data(), ref.width, y, stride, ref.width, ref.height);
}

bool PictureToBgr24(const Picture& pic, int dstWidth, int dstHeight, bool fullRange, std::vector<uint8_t>* out)
{
    if (pic.width <= 0 || pic.height <= 0 || dstWidth <= 0 || dstHeight <= 0 ||
        pic.y.size() != static_cast<size_t>(pic.width) * pic.height ||
        pic.u.size() != static_cast<size_t>(pic.ChromaWidth()) * pic.ChromaHeight() || pic.v.size() != pic.u.size())
        return false;
    SwsContext* sws = sws_getContext(pic.width, pic.height, AV_PIX_FMT_YUV420P, dstWidth, dstHeight, AV_PIX_FMT_BGR24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, coeffs, fullRange ? 1 : 0, coeffs, 1, 0, 1 << 16, 1 << 16);
    out->assign(static_cast<size_t>(dstWidth) * dstHeight * 3, 0);
    const uint8_t* src[4] = {pic.y.data(), pic.u.data(), pic.v.data(), nullptr};
    const int srcStride[4] = {pic.width, pic.ChromaWidth(), pic.ChromaWidth(), 0};
    uint8_t* dst[4] = {out->data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {dstWidth * 3, 0, 0, 0};
    int rows = sws_scale(sws, src, srcStride, 0, pic.height, dst, dstStride);
    sws_freeContext(sws);
    return rows == dstHeight;
}

} // namespace mw
