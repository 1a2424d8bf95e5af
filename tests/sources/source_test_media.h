#pragma once
// Small helpers of the source reader tests: patterned card images, runs of a reader's tables and
// the expected bytes of stream sectors. Header-only, so that every test file can stand alone.

#include "sources/source_reader.h"
#include "tools/mediawriter/blockfile_writer.h"
#include "tools/mediawriter/sparse_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The tests build runs with designated initializers that name only the fields a case needs; GCC
// warns about the others although they have default values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace srctest {

// The expected bytes of `count` pattern sectors starting at stream sector `first`.
inline std::vector<uint8_t> PatternBytes(uint64_t first, uint64_t count)
{
    std::vector<uint8_t> out(static_cast<size_t>(count) * 512);
    for (uint64_t k = 0; k < count; ++k)
        mw::FillPatternSector(first + k, out.data() + k * 512);
    return out;
}

// A card image of `totalSectors` sectors whose sectors [first, first + count) hold the pattern.
inline bool MakePatternCard(const std::string& path, uint64_t totalSectors, uint64_t first, uint64_t count)
{
    mw::SparseImage image;
    if (!image.Create(path, totalSectors * 512))
        return false;
    std::vector<uint8_t> chunk;
    const uint64_t step = 1024;
    for (uint64_t s = first; s < first + count; s += step) {
        const uint64_t n = std::min<uint64_t>(step, first + count - s);
        chunk = PatternBytes(s, n);
        if (!image.WriteSectors(s, chunk.data(), n))
            return false;
    }
    return true;
}

// A run with the values the tests care about; the rest as an opener would leave them.
struct RunSpec {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t sequence = 1;
    uint8_t channel = 0;
    uint32_t areaNumber = 0;
    uint8_t areaCode = AREA_NORMAL;
    uint32_t orderKey = 0xFFFFFFFFu;
    uint32_t extraValue = 0xFFFFFFFFu;
    std::string path;
    std::string groupName = "SDCARD-0001";
    std::string groupName2 = "QVB0000001";
    uint8_t keyByte = KEY_INDEX_VERIFIED;
    int64_t fileDelta = 0;
    uint8_t flags = 0;
};

inline void Add(CSourceReader& reader, uint8_t kind, const RunSpec& r)
{
    reader.AddEntry(r.path, r.first, r.end, r.sequence, r.channel, r.areaNumber, r.orderKey, r.extraValue,
                    r.groupName, r.groupName2, r.areaCode, kind, 0, r.keyByte, r.fileDelta);
}

// The first sectors of the runs of a table, in table order.
inline std::vector<uint32_t> Firsts(const std::vector<ST_VSD_INF>& table)
{
    std::vector<uint32_t> out;
    for (const ST_VSD_INF& e : table)
        out.push_back(e.firstSector);
    return out;
}

} // namespace srctest
