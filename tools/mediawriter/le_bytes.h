#pragma once
// Little-endian field writers for building the recorder's structures byte by byte at the offsets
// their layouts give. The writer never uses the readers' record classes, so that an offset mistake
// on one side is caught by the other.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mw {

inline void PutU8(uint8_t* p, size_t off, uint8_t v) { p[off] = v; }
inline void PutU16(uint8_t* p, size_t off, uint16_t v)
{
    p[off] = static_cast<uint8_t>(v);
    p[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* p, size_t off, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI16(uint8_t* p, size_t off, int16_t v) { PutU16(p, off, static_cast<uint16_t>(v)); }
inline void PutI32(uint8_t* p, size_t off, int32_t v) { PutU32(p, off, static_cast<uint32_t>(v)); }
inline void PutI64(uint8_t* p, size_t off, int64_t v) { PutU64(p, off, static_cast<uint64_t>(v)); }
inline void PutF64(uint8_t* p, size_t off, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU64(p, off, bits);
}
// Copies at most `width` bytes of the text and zero-fills the rest of the field.
inline void PutText(uint8_t* p, size_t off, size_t width, std::string_view text)
{
    size_t n = text.size() < width ? text.size() : width;
    std::memcpy(p + off, text.data(), n);
    std::memset(p + off + n, 0, width - n);
}

inline uint16_t GetU16(const uint8_t* p, size_t off) { return static_cast<uint16_t>(p[off] | (p[off + 1] << 8)); }
inline uint32_t GetU32(const uint8_t* p, size_t off)
{
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
           (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}

} // namespace mw
