#pragma once
// Byte-level helpers for the record tests: fixtures are built straight from the layouts' offset
// tables, and parsed fields are compared with the bytes at their offsets.

#include "records/unit_type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recbytes {

inline void PutLE(uint8_t* p, size_t off, size_t width, uint64_t v)
{
    for (size_t i = 0; i < width; ++i)
        p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutText(uint8_t* p, size_t off, const char* text)
{
    std::memcpy(p + off, text, std::strlen(text));
}

// A buffer whose bytes differ from their neighbours and are never 0, so that a field read from
// the wrong offset or a byte left out shows.
inline std::vector<uint8_t> Pattern(size_t n, unsigned seed = 3)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 7 + seed) % 255 + 1);
    return b;
}

// The bytes a field holds.
inline std::string Bytes(const CUnitType& f)
{
    return std::string(reinterpret_cast<const char*>(f.Data()), f.Size());
}

struct FieldAt {
    const char* name;
    size_t offset;
    const CUnitType* field;
};

// Every field holds exactly the bytes of `buffer` at its offset (its Size() of them).
inline void ExpectFieldsAt(const std::vector<FieldAt>& layout, const uint8_t* buffer)
{
    for (const FieldAt& f : layout) {
        const std::string held = Bytes(*f.field);
        const std::string want(reinterpret_cast<const char*>(buffer + f.offset), f.field->Size());
        EXPECT_EQ(held, want) << f.name << " at " << f.offset;
    }
}

} // namespace recbytes
